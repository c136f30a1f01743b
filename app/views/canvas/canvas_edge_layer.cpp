/*
 * Feeds the view's state to a short-lived edge painter. The installed callback turns the edge
 * being dragged into a preview and passes it on with the state. The paint function then copies
 * selection, hover and view size into the options, so that edges off the view can be skipped, and
 * paints at once. Nothing is kept between paints.
 */
#include "views/canvas/canvas_edge_layer.h"

#include "views/canvas/infinite_canvas_widget.h"

#include <QPainter>

namespace zd {

void paintCanvasEdges(QPainter &painter, InfiniteCanvasWidgetState &state,
                      const std::optional<CanvasEdgePreview> &dragPreview) {
    const CanvasData &doc = state.data();
    // An edge being drawn must show even on a canvas without edges, so only the absence of both
    // skips the index.
    if (doc.edges.isEmpty() && !dragPreview)
        return;
    const CanvasIndex index(doc);
    CanvasEdgePainter::Options options;
    options.selectedEdgeIds = QSet<QString>(state.selectedEdgeIds.begin(), state.selectedEdgeIds.end());
    options.hoveredEdgeId = state.hoveredEdgeId;
    options.hoveredNodeId = state.hoveredNodeId;
    options.dragPreview = dragPreview;
    options.exportMode = state.exportMode;
    options.defaultEdgeStyle = doc.viewport.defaultEdgeStyle;
    options.visibleRect = QRectF(QPointF(0, 0), state.viewSize);
    // The lookup captures the index by reference, so the index must outlive this painter.
    CanvasEdgePainter edges(state.accentColor(), doc.edges, state.subtleInkColor(),
                            [&index](const QString &id) { return index.node(id); }, state.panOffset, state.zoom,
                            state.paperColor(), std::move(options));
    edges.paint(painter, state.viewSize);
}

void installCanvasEdgeLayer(InfiniteCanvasWidget &view) {
    view.setEdgeLayerPainter([](QPainter &painter, InfiniteCanvasWidgetState &state) {
        std::optional<CanvasEdgePreview> preview;
        if (const std::optional<EdgeDragPreview> &drag = state.dragPreview) {
            preview = CanvasEdgePreview{drag->fromSide, drag->fromPoint, drag->currentPoint, drag->targetNodeId,
                                        drag->targetSide};
        }
        paintCanvasEdges(painter, state, preview);
    });
}

} // namespace zd

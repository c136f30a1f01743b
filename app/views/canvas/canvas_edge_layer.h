#pragma once
// The edge layer of the canvas view: one edge painter per paint over the view's state, with a
// node index built for that paint so every edge resolves its ends in constant time.
#include "views/canvas/canvas_edge_painter.h"

#include <optional>

class QPainter;

namespace zd {

class InfiniteCanvasWidget;
class InfiniteCanvasWidgetState;

// The painter the view paints its edges with: the accent of the paper, the subtle ink as edge
// ink, the offset and zoom, the selection and hover, the edge being drawn and the default style.
void paintCanvasEdges(QPainter &painter, InfiniteCanvasWidgetState &state,
                      const std::optional<CanvasEdgePreview> &dragPreview = std::nullopt);

// Makes the view paint its edges under the nodes.
void installCanvasEdgeLayer(InfiniteCanvasWidget &view);

} // namespace zd

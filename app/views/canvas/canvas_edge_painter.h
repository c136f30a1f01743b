#pragma once
// Paints the edges of one canvas: lines in the four styles, dashed and dotted lines,
// arrowheads, labels, the emphasis of selected and hovered edges and the edge being drawn.
// Edges that share a node side are spread along it in an order that avoids crossings, and
// parallel right-angle edges are moved apart into channels. The painter is immutable: its
// owner builds a new one whenever its inputs change. It can hand each edge's screen path and
// label rectangle back to the caller for hit testing.
#include "core/canvas/canvas_data.h"
#include "core/canvas/edge_geometry.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QFont;
class QPainter;

namespace zd {

enum class EdgePaintLayer { all, linesOnly, labelsOnly };

// The edge the user is drawing, in canvas coordinates.
struct CanvasEdgePreview {
    ConnectionSide fromSide = ConnectionSide::right;
    QPointF fromPoint;
    QPointF currentPoint;
    std::optional<QString> targetNodeId;
    std::optional<ConnectionSide> targetSide;

    bool operator==(const CanvasEdgePreview &) const = default;
};

class CanvasEdgePainter {
public:
    using NodeLookup = std::function<const CanvasNode *(const QString &id)>;

    struct Options {
        QSet<QString> selectedEdgeIds;
        std::optional<QString> hoveredEdgeId;
        std::optional<QString> hoveredNodeId;
        std::optional<CanvasEdgePreview> dragPreview;
        bool exportMode = false;
        std::optional<QString> defaultEdgeStyle;
        QHash<QString, QPainterPath> *pathSink = nullptr;
        std::optional<double> defaultStrokeWidth;
        QSet<QString> linkEdgeIds;
        std::optional<QColor> linkLabelColor;
        QHash<QString, QRectF> *labelSink = nullptr;
        EdgePaintLayer layer = EdgePaintLayer::all;
        // Screen rectangle outside which lines and labels need not be drawn (the view);
        // none paints everything.
        std::optional<QRectF> visibleRect;
    };

    // `nodeLookup` is called several times per edge: give it a constant-time index.
    CanvasEdgePainter(QColor accent, QList<CanvasEdge> edges, QColor edgeInk, NodeLookup nodeLookup, QPointF offset,
                      double scale, QColor paper, Options options);
    CanvasEdgePainter(QColor accent, QList<CanvasEdge> edges, QColor edgeInk, NodeLookup nodeLookup, QPointF offset,
                      double scale, QColor paper)
        : CanvasEdgePainter(accent, std::move(edges), edgeInk, std::move(nodeLookup), offset, scale, paper, Options{}) {}

    void paint(QPainter &painter, const QSizeF &size);
    bool shouldRepaint(const CanvasEdgePainter &old) const;

    QColor dragPreviewColor() const;

    // Helpers, public for their tests.
    static std::optional<QColor> parseHexColor(const QString &text);
    static QPointF distributedPoint(const QRectF &rect, ConnectionSide side, qsizetype index, qsizetype count,
                                    const std::optional<QString> &shape);
    static QPainterPath shortenPath(const QPainterPath &path, double startBy, double endBy);
    static QFont labelFont(double scale);
    // The channel offset of each right-angle edge in a group of parallel ones, after a paint.
    double channelOffset(const QString &edgeId) const { return m_channels.value(edgeId, 0); }
    // The ordered ids of the edges attached at a node side ("nodeId_side"), after a paint.
    QStringList portEdges(const QString &key) const;

    QPointF toScreen(QPointF p) const { return p * m_scale + m_offset; }
    QRectF rectToScreen(const QRectF &r) const {
        return QRectF(toScreen(r.topLeft()), QSizeF(r.width() * m_scale, r.height() * m_scale));
    }

private:
    struct Ends {
        const CanvasNode *from = nullptr;
        const CanvasNode *to = nullptr;
        ConnectionSide fromSide = ConnectionSide::top;
        ConnectionSide toSide = ConnectionSide::top;
    };
    std::optional<Ends> resolve(const CanvasEdge &edge) const;
    QString styleOf(const CanvasEdge &edge) const;
    // Index and count of the edge among those at the node side.
    std::pair<qsizetype, qsizetype> portSlot(qsizetype edgeIndex, const QString &nodeId, ConnectionSide side) const;
    void buildPortMap();
    void buildChannelMap();
    void paintEdge(QPainter &painter, qsizetype edgeIndex);
    void paintLabel(QPainter &painter, const QPainterPath &path, const QString &edgeId, const QString &text,
                    const QColor &color, double alpha);
    void paintDragPreview(QPainter &painter);

    QColor m_accent;
    QList<CanvasEdge> m_edges;
    QColor m_edgeInk;
    NodeLookup m_nodeLookup;
    QPointF m_offset;
    double m_scale = 1;
    QColor m_paper;
    Options m_options;

    // Working state rebuilt by every paint: the edges (by position) at each node side, and
    // the channel offsets of parallel right-angle edges.
    QHash<QString, QList<qsizetype>> m_ports;
    QHash<QString, double> m_channels;
    std::vector<std::optional<Ends>> m_ends;
};

} // namespace zd

/*
 * Paints a scaled-down map of the graph, the line samples of a legend and the connector lines of a
 * tree. The painters take their settings at construction and do not change while painting; the map
 * shares the graph object, so it draws the node positions of the moment. Its paint first derives a
 * mapping from the nodes' bounds and then sends edges, nodes and the frame of the visible part
 * through it. The shouldRepaint methods compare a painter with an earlier one.
 */
#include "ui/graph/graph_minimap.h"

#include "ui/graph/graph_node_access.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <limits>

namespace zd {
namespace graph {

namespace {

QColor alphaF(QColor c, double a) {
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return c;
}
} // namespace

MinimapPainter::MinimapPainter(std::shared_ptr<GraphData> data, double zoom, QPointF pan, QSizeF viewportSize,
                               bool isDark, QColor outlineColor)
    : m_data(std::move(data)), m_zoom(zoom), m_pan(pan), m_viewportSize(viewportSize), m_isDark(isDark),
      m_outlineColor(outlineColor) {}

QPointF MinimapPainter::Mapping::toMap(const QPointF &p) const {
    return {(p.x() - left) * scale + ox, (p.y() - top) * scale + oy};
}

// Inverse of toMap. An area without width or height gives a scale of zero, and the top left of the
// bounds is returned to avoid dividing by it.
QPointF MinimapPainter::Mapping::toGraph(const QPointF &m) const {
    if (scale <= 0)
        return {left, top};
    return {(m.x() - ox) / scale + left, (m.y() - oy) / scale + top};
}

// Fits the nodes' bounds plus a margin of 40 per side into the area and centres them. With x from
// 0 to 120, y from 0 to 20 and an area of 100 by 100, w is 200 and h is 100, so scale is 0.5, ox 0
// and oy 25; the node at (0, 0) lands at (20, 45).
std::optional<MinimapPainter::Mapping> MinimapPainter::mapping(const QSizeF &size) const {
    if (!m_data || m_data->nodes.isEmpty())
        return std::nullopt;
    double minX = std::numeric_limits<double>::max(), minY = minX;
    // lowest() and not min(), which for a double is the smallest positive value and would spoil
    // bounds that are wholly negative.
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    for (const auto &np : m_data->nodes) {
        const GraphNode &n = graphNodeRef(np);
        minX = std::min(minX, n.x);
        maxX = std::max(maxX, n.x);
        minY = std::min(minY, n.y);
        maxY = std::max(maxY, n.y);
    }
    Mapping m;
    m.left = minX - 40;
    m.top = minY - 40;
    // The margin keeps both extents at 80 or more, so a single node does not cause a division by
    // zero.
    const double w = maxX - minX + 80, h = maxY - minY + 80;
    m.scale = std::min(size.width() / w, size.height() / h);
    m.ox = (size.width() - w * m.scale) / 2;
    m.oy = (size.height() - h * m.scale) / 2;
    return m;
}

void MinimapPainter::paint(QPainter &p, const QSizeF &size) const {
    const auto map = mapping(size);
    if (!map)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_isDark ? alphaF(Qt::white, 0.12) : alphaF(m_outlineColor, 0.15), 0.5));
    // Edges go first so that the dots cover their ends. An edge with an unset end node is skipped.
    for (const GraphEdge &e : m_data->edges) {
        const GraphNode *s = graphNodePtr(e.sourceNode), *t = graphNodePtr(e.targetNode);
        if (s && t)
            p.drawLine(map->toMap({s->x, s->y}), map->toMap({t->x, t->y}));
    }
    p.setPen(Qt::NoPen);
    for (const auto &np : m_data->nodes) {
        const GraphNode &n = graphNodeRef(np);
        QColor c;
        if (n.color) {
            c = *n.color;
            c.setAlpha(204);
        } else if (m_isDark) {
            c = QColor(255, 255, 255, 128);
        } else {
            c = alphaF(m_outlineColor, 0.6);
        }
        p.setBrush(c);
        // Radii are in map units and are not scaled, so dots stay visible on a large graph.
        const double r = n.isCurrent ? 2.5 : 1.5;
        p.drawEllipse(map->toMap({n.x, n.y}), r, r);
    }
    if (m_viewportSize.width() > 0 && m_viewportSize.height() > 0 && m_zoom > 0) {
        // Undoes screen = graph * zoom + pan for the corners of the view. With pan (-100, 0), zoom
        // 2 and a view of 800 by 600, the frame runs from (50, 0) to (450, 300) in graph units.
        const QPointF tl(-m_pan.x() / m_zoom, -m_pan.y() / m_zoom);
        const QPointF br = tl + QPointF(m_viewportSize.width() / m_zoom, m_viewportSize.height() / m_zoom);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_isDark ? alphaF(Qt::white, 0.3) : alphaF(m_outlineColor, 0.5), 1));
        p.drawRect(QRectF(map->toMap(tl), map->toMap(br)));
    }
    p.restore();
}

// The graph is compared by pointer, so whoever moves nodes inside the same object has to ask for
// the repaint.
bool MinimapPainter::shouldRepaint(const MinimapPainter &o) const {
    return m_data != o.m_data || m_zoom != o.m_zoom || m_pan != o.m_pan ||
           m_viewportSize.width() != o.m_viewportSize.width() || m_viewportSize.height() != o.m_viewportSize.height() ||
           m_isDark != o.m_isDark;
}

} // namespace graph

void GraphLegendLinePainter::paint(QPainter &p, const QSizeF &size) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Flat caps end a dash exactly at its end point; other caps would reach into the gaps.
    p.setPen(QPen(m_color, 1.6, Qt::SolidLine, Qt::FlatCap));
    const double y = size.height() / 2;
    if (!m_dashed) {
        p.drawLine(QPointF(0, y), QPointF(size.width(), y));
    } else {
        const double dash = m_dotted ? 2 : 5;
        // A dash of 5 and a gap of 3 across a width of 22 draw 0 to 5, 8 to 13 and 16 to 21. The
        // min cuts a last dash that would pass the edge.
        for (double x = 0; x < size.width(); x += dash + 3)
            p.drawLine(QPointF(x, y), QPointF(std::min(x + dash, size.width()), y));
    }
    p.restore();
}

bool GraphLegendLinePainter::shouldRepaint(const GraphLegendLinePainter &o) const {
    return m_color != o.m_color || m_dashed != o.m_dashed || m_dotted != o.m_dotted;
}

// A last row gets an elbow from the top to the middle and out to the right edge. Other rows get a
// line of full height, so stacked rows join up.
void TreeLinePainter::paint(QPainter &p, const QSizeF &size) const {
    p.save();
    p.setPen(QPen(m_color, 1));
    const double m = size.width() / 2;
    if (m_isLast) {
        p.drawLine(QPointF(m, 0), QPointF(m, size.height() / 2));
        p.drawLine(QPointF(m, size.height() / 2), QPointF(size.width(), size.height() / 2));
    } else {
        p.drawLine(QPointF(m, 0), QPointF(m, size.height()));
    }
    p.restore();
}

bool TreeLinePainter::shouldRepaint(const TreeLinePainter &o) const { return m_color != o.m_color || m_isLast != o.m_isLast; }

} // namespace zd

#pragma once
// Small painters of the graph page: the overview map of the graph with the frame of what the
// main view shows, the line samples of the legend and of the inferred-link card, and the
// connector lines in front of a tag of the tag tree.
#include "ui/graph/graph_data.h"
#include "ui/graph/graph_types.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>

class QPainter;

namespace zd {
// The infinite canvas has a minimap painter of the same name; the graph's lives in its own
// namespace so both can be linked into the App.
namespace graph {

class MinimapPainter {
public:
    MinimapPainter(std::shared_ptr<GraphData> data, double zoom, QPointF pan, QSizeF viewportSize, bool isDark,
                   QColor outlineColor);

    void paint(QPainter &canvas, const QSizeF &size) const;
    bool shouldRepaint(const MinimapPainter &previous) const;

    // The mapping of graph points into an area of `size`; none for a graph without nodes.
    struct Mapping {
        double left = 0, top = 0, scale = 1, ox = 0, oy = 0;
        QPointF toMap(const QPointF &graphPoint) const;
        QPointF toGraph(const QPointF &mapPoint) const;
    };
    std::optional<Mapping> mapping(const QSizeF &size) const;

private:
    std::shared_ptr<GraphData> m_data;
    double m_zoom;
    QPointF m_pan;
    QSizeF m_viewportSize;
    bool m_isDark;
    QColor m_outlineColor;
};

} // namespace graph

class GraphLegendLinePainter {
public:
    GraphLegendLinePainter(QColor color, bool dashed, bool dotted) : m_color(color), m_dashed(dashed), m_dotted(dotted) {}
    void paint(QPainter &canvas, const QSizeF &size) const;
    bool shouldRepaint(const GraphLegendLinePainter &previous) const;

private:
    QColor m_color;
    bool m_dashed, m_dotted;
};

class TreeLinePainter {
public:
    TreeLinePainter(QColor color, bool isLast) : m_color(color), m_isLast(isLast) {}
    void paint(QPainter &canvas, const QSizeF &size) const;
    bool shouldRepaint(const TreeLinePainter &previous) const;

private:
    QColor m_color;
    bool m_isLast;
};

} // namespace zd

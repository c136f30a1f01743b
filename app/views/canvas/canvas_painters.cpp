/*
 * Draws the dot grid behind the nodes and the guide lines of a drag, both in view pixels, where a
 * canvas point p lies at p * zoom + pan. The grid's plan() settles spacing, radius, opacity and
 * first dot from pan and zoom, and paint() just repeats that dot over the view. The canvas widget
 * builds both painters as temporaries inside paintContent(), so they keep nothing between paints.
 */
#include "views/canvas/canvas_painters.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// A remainder in 0 … m even for negative values.
double positiveMod(double v, double m) {
    const double r = std::fmod(v, m);
    return r < 0 ? r + m : r;
}

} // namespace

// Zoom 0.25 with spacing 24 gives exactly 6 pixels and still draws, at opacity 0.15 and radius
// 0.5. The negated tests also turn NaN away.
CanvasGridPainter::Plan CanvasGridPainter::plan() const {
    Plan p;
    if (!(zoom >= 0.25) || !std::isfinite(zoom))
        return p;
    const double s = spacing * zoom;
    if (!(s >= 6) || !std::isfinite(s))
        return p;
    p.spacing = s;
    p.opacity = std::clamp(0.6 * zoom, 0.15, 0.6);
    p.radius = std::clamp(zoom * baseDotRadius, 0.5, 1.5);
    const double ox = std::isfinite(panOffset.x()) ? panOffset.x() : 0;
    const double oy = std::isfinite(panOffset.y()) ? panOffset.y() : 0;
    // The first dot lies at or before the view's edge: pan -5 with spacing 24 wraps to 19, so dots
    // start at -5.
    p.first = QPointF(positiveMod(ox, s) - s, positiveMod(oy, s) - s);
    return p;
}

void CanvasGridPainter::paint(QPainter &painter, const QSizeF &size) const {
    const Plan p = plan();
    if (p.spacing <= 0)
        return;
    QColor dot = color;
    dot.setAlphaF(p.opacity);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    for (double x = p.first.x(); x <= size.width() + p.spacing; x += p.spacing)
        for (double y = p.first.y(); y <= size.height() + p.spacing; y += p.spacing)
            painter.drawEllipse(QPointF(x, y), p.radius, p.radius);
    painter.restore();
}

bool CanvasGridPainter::shouldRepaint(const CanvasGridPainter &previous) const {
    return previous.panOffset != panOffset || previous.zoom != zoom;
}

void SmartGuidePainter::paint(QPainter &painter, const QSizeF &) const {
    if (!hit || hit->lines.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(color);
    pen.setWidthF(1);
    painter.setPen(pen);
    const double z = zoom;
    const double ox = panOffset.x();
    const double oy = panOffset.y();
    for (const SmartGuideLine &line : hit->lines) {
        if (line.axis == SmartGuideAxis::vertical)
            painter.drawLine(QPointF(line.pos * z + ox, line.start * z + oy), QPointF(line.pos * z + ox, line.end * z + oy));
        else
            painter.drawLine(QPointF(line.start * z + ox, line.pos * z + oy), QPointF(line.end * z + ox, line.pos * z + oy));
    }
    painter.restore();
}

// Hits are compared as pointers, so a new hit object with equal lines still counts as a change.
bool SmartGuidePainter::shouldRepaint(const SmartGuidePainter &previous) const {
    return !(previous.hit == hit && previous.panOffset == panOffset && previous.zoom == zoom &&
             previous.color == color);
}

} // namespace zd

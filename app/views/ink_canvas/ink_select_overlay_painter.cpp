/*
 * Draws the selection chrome from a snapshot of the selection. fromSelection copies the state that
 * one picture needs, shouldRepaint tells whether it differs from an earlier snapshot, and paint
 * draws it in whatever coordinates the caller has set on the painter. paint shows either the
 * transformed outline or the frame with its handles, then adds the marquee or lasso on top.
 */
#include "views/ink_canvas/ink_select_overlay_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace zd {

namespace {

constexpr double kDashOn = 6;
constexpr double kDashPeriod = 10;
constexpr double kHandleSize = 8;
constexpr double kKnobRadius = 4.5;

// Replaces the colour's alpha instead of scaling it, so a translucent chrome colour loses its own.
QColor fadedChrome(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// Flat caps stop exactly at the endpoints; Qt's default square cap would lengthen each dash by the
// pen width.
QPen chromePen(const QColor &color, double width) {
    QPen p(color, width);
    p.setCapStyle(Qt::FlatCap);
    return p;
}

} // namespace

SelectionOverlayPainter SelectionOverlayPainter::fromSelection(const InkSelection &selection, const QColor &color) {
    SelectionOverlayPainter p;
    p.color = color;
    if (selection.selectMode() == SelectMode::lasso && !selection.lassoPoints().isEmpty())
        p.lassoPoints = selection.lassoPoints();
    if (selection.selectMode() == SelectMode::rect)
        p.marqueeRect = selection.marqueeRect();
    p.selectionRect = selection.frameRect();
    p.showHandles = !selection.isEmpty() && selection.selectedUnionBounds().has_value();
    p.scaleX = selection.transformScaleX();
    p.scaleY = selection.transformScaleY();
    p.rotation = selection.transformRotation();
    // The pivot doubles as the sign that a transform is running: paint takes its absence as leave
    // to show the handles.
    if (selection.isTransforming())
        p.pivot = selection.transformPivot();
    return p;
}

void SelectionOverlayPainter::paint(QPainter &painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (pivot && selectionRect && !isIdentity()) {
        const QRectF &r = *selectionRect;
        QPolygonF quad;
        // Each corner is mapped on its own, so the outline can follow a rotation, which a QRectF
        // cannot express.
        for (const QPointF &corner : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()})
            quad.append(transformPoint(*pivot, corner, rotation, scaleX, scaleY));
        painter.setPen(chromePen(fadedChrome(color, 0.85), 1.0));
        painter.setBrush(fadedChrome(color, 0.08));
        painter.drawPolygon(quad);
    }
    // Never true together with the quad above. A transform that has changed nothing yet still
    // shows the handles.
    if (showHandles && selectionRect && (!pivot || isIdentity()))
        paintHandles(painter, *selectionRect);
    if (marqueeRect) {
        // Filled without a pen, as a solid border would otherwise lie under the dashes.
        painter.setPen(Qt::NoPen);
        painter.setBrush(fadedChrome(color, 0.06));
        painter.drawRect(*marqueeRect);
        painter.setPen(chromePen(fadedChrome(color, 0.85), 1.0));
        painter.setBrush(Qt::NoBrush);
        drawDashedRect(painter, *marqueeRect);
    }
    if (lassoPoints && lassoPoints->size() >= 2) {
        const QList<QPointF> &pts = *lassoPoints;
        QPainterPath path(pts.first());
        for (qsizetype i = 1; i < pts.size(); ++i)
            path.lineTo(pts[i]);
        // fillPath treats the open path as closed, while strokePath leaves the gap; the dashed
        // line below marks that closing side.
        painter.fillPath(path, fadedChrome(color, 0.05));
        QPen line(fadedChrome(color, 0.85), 1.0);
        line.setCapStyle(Qt::RoundCap);
        line.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, line);
        painter.setPen(chromePen(fadedChrome(color, 0.7), 1.0));
        drawDashedLine(painter, pts.last(), pts.first());
    }
    painter.restore();
}

void SelectionOverlayPainter::paintHandles(QPainter &painter, const QRectF &rect) const {
    painter.setPen(chromePen(fadedChrome(color, 0.55), 1.0));
    painter.setBrush(Qt::NoBrush);
    // The outline lies 2 units outside the frame, while the handles are centred on the frame
    // itself.
    painter.drawRect(rect.adjusted(-2, -2, 2, 2));

    const QPointF topMiddle(rect.center().x(), rect.top());
    const QPointF knob(topMiddle.x(), topMiddle.y() - rotateHandleOffset);
    // Drawn before the squares, so the top middle handle covers the start of the stem.
    painter.drawLine(topMiddle, knob);

    painter.setPen(chromePen(color, 1.2));
    painter.setBrush(fadedChrome(color, 0.95));
    const QPointF c = rect.center();
    const QPointF spots[] = {rect.topLeft(),          rect.topRight(),         rect.bottomRight(),
                             rect.bottomLeft(),       topMiddle,               {rect.right(), c.y()},
                             {c.x(), rect.bottom()}, {rect.left(), c.y()}};
    for (const QPointF &p : spots)
        painter.drawRect(QRectF(p.x() - kHandleSize / 2, p.y() - kHandleSize / 2, kHandleSize, kHandleSize));
    painter.drawEllipse(knob, kKnobRadius, kKnobRadius);
}

void SelectionOverlayPainter::drawDashedLine(QPainter &painter, const QPointF &from, const QPointF &to) {
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    // Written as a negation so that NaN is refused too. A zero length would divide by zero, and an
    // infinite one would never end the loop.
    if (!(length > 0) || !std::isfinite(length))
        return;
    const QPointF unit = d / length;
    for (double start = 0; start < length; start += kDashPeriod) {
        // The last dash is cut at the end of the line: a length of 25 gives dashes at 0 to 6, 10
        // to 16 and 20 to 25.
        const double end = std::min(start + kDashOn, length);
        painter.drawLine(from + unit * start, from + unit * end);
    }
}

// The pattern restarts at each corner, so each side begins with a dash.
void SelectionOverlayPainter::drawDashedRect(QPainter &painter, const QRectF &rect) {
    drawDashedLine(painter, rect.topLeft(), rect.topRight());
    drawDashedLine(painter, rect.topRight(), rect.bottomRight());
    drawDashedLine(painter, rect.bottomRight(), rect.bottomLeft());
    drawDashedLine(painter, rect.bottomLeft(), rect.topLeft());
}

// A field added to the snapshot must be compared here as well, or a change in it alone leaves the
// old chrome on screen.
bool SelectionOverlayPainter::shouldRepaint(const SelectionOverlayPainter &old) const {
    return color != old.color || marqueeRect != old.marqueeRect || selectionRect != old.selectionRect ||
           pivot != old.pivot || scaleX != old.scaleX || scaleY != old.scaleY || rotation != old.rotation ||
           showHandles != old.showHandles || lassoPoints != old.lassoPoints;
}

} // namespace zd

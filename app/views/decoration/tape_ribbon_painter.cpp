/*
 * Paints a strip of tape from a colour and a pattern name, and separately a dashed hint outline.
 * For the tape, the whole box is filled first and the pattern is then laid over it, so a name that
 * matches no branch leaves the plain fill. The marks and squares are sized from the strip's height
 * and repeated along its width. Painter state is saved before drawing and restored after it.
 */
#include "views/decoration/tape_ribbon_painter.h"

#include "views/decoration/decoration_colors.h"
#include "views/decoration/decoration_paint_support.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace zd {

// Black takes the tape's own alpha, so the mix darkens a translucent tape without making it more
// opaque.
QColor TapeRibbonPainter::shade() const { return lerpColor(color, QColor(0, 0, 0, color.alpha()), 0.16); }

QPainterPath TapeRibbonPainter::starPath(QPointF c, double m) {
    QPainterPath p;
    for (int k = 0; k < 10; ++k) {
        // Ten points 36 degrees apart, starting at -90, which is straight up because y grows
        // downwards. Even points lie on the outer radius and odd ones at 0.45 of it: k = 5 gives
        // 90 degrees, the notch at the bottom.
        const double a = (k * 36.0 - 90.0) * std::numbers::pi / 180;
        const double r = k % 2 == 0 ? m : 0.45 * m;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (k == 0)
            p.moveTo(pt);
        else
            p.lineTo(pt);
    }
    p.closeSubpath();
    return p;
}

QPainterPath TapeRibbonPainter::heartPath(QPointF c, double m) {
    const double x = c.x(), y = c.y();
    QPainterPath p;
    // Starts at the bottom tip, climbs the left lobe to the dip 0.5 m above the centre, then comes
    // back down the mirrored right lobe.
    p.moveTo(x, y + 0.95 * m);
    p.cubicTo(x - 1.25 * m, y + 0.1 * m, x - 1.05 * m, y - 1.3 * m, x, y - 0.5 * m);
    p.cubicTo(x + 1.05 * m, y - 1.3 * m, x + 1.25 * m, y + 0.1 * m, x, y + 0.95 * m);
    p.closeSubpath();
    return p;
}

void TapeRibbonPainter::paint(QPainter &painter, const QSizeF &size) const {
    const double w = size.width(), h = size.height();
    // NaN would slip past the `<= 0` test below, and an infinite width would keep the pattern
    // loops running for ever.
    if (!std::isfinite(w) || !std::isfinite(h) || w > 1e6 || h > 1e6)
        return;
    if (w <= 0 || h <= 0)
        return;
    painter.save();
    const QRectF box(0, 0, w, h);
    painter.fillRect(box, color);
    // Marks and squares may overhang the box and are cut here. Intersecting keeps a clip the
    // caller has already set.
    painter.setClipRect(box, Qt::IntersectClip);
    if (pattern == QLatin1String("dots") || pattern == QLatin1String("hearts") || pattern == QLatin1String("stars")) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, qRound(0.78 * 255)));
        const double m = pattern == QLatin1String("dots") ? 0.105 * h : 0.14 * h;
        const double d = 0.46 * h;
        // The rows are staggered by half a step and begin left of the box. With h = 100 the step
        // is 46, and the rows at y = 28 and 72 start at x = -34.5 and -11.5.
        for (const auto &[rowY, start] : {std::pair{0.28 * h, 0.25 * d - d}, std::pair{0.72 * h, 0.75 * d - d}}) {
            for (double x = start; x < w + d; x += d) {
                const QPointF c(x, rowY);
                if (pattern == QLatin1String("dots"))
                    painter.drawEllipse(c, m, m);
                else if (pattern == QLatin1String("hearts"))
                    painter.drawPath(heartPath(c, m));
                else
                    painter.drawPath(starPath(c, m));
            }
        }
    } else if (pattern == QLatin1String("gingham")) {
        const double band = h / 4;
        const QColor c = withAlpha(shade(), 0.45);
        // Every second band is filled in both directions. The colour is translucent, so the
        // crossings are painted twice and come out darker, which makes the woven look.
        for (int k = 0; k * band < w; k += 2)
            painter.fillRect(QRectF(k * band, 0, band, h), c);
        for (int k = 0; k * band < h; k += 2)
            painter.fillRect(QRectF(0, k * band, w, band), c);
    } else if (pattern == QLatin1String("checker")) {
        const double cell = h / 3;
        const QColor c = withAlpha(shade(), 0.55);
        for (int row = 0; row * cell < h; ++row)
            for (int column = 0; column * cell < w; ++column)
                if ((row + column) % 2 == 0)
                    painter.fillRect(QRectF(column * cell, row * cell, cell, cell), c);
    } else if (pattern == QLatin1String("stripe")) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, qRound(0.42 * 255)), 2.4));
        // Starting at -h lets the slanted lines also cover the left end, since each one moves h to
        // the right on its way up.
        for (double x = -h; x < w + h; x += 8)
            painter.drawLine(QPointF(x, h), QPointF(x + h, 0));
    }
    painter.restore();
}

void LegacyCanvasHintPainter::paint(QPainter &painter, const QSizeF &size) const {
    const double w = size.width(), h = size.height();
    // Written as negated comparisons so that NaN is refused too. The inset outline needs more than
    // 4 in both directions.
    if (!(w - 4 > 0) || !(h - 4 > 0) || !usableRect(QRectF(0, 0, w, h)))
        return;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(2, 2, w - 4, h - 4), 4, 4);
    QPen pen(QColor(0xFFE67A00), 1.5);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    // Dashes of 6 with gaps of 4 along the outline, the last one shortened at its end.
    QPainterPath dashes;
    const double length = outline.length();
    // An outline 25 long gives dashes 0 to 6, 10 to 16 and 20 to 25.
    for (double at = 0; at < length; at += 10) {
        const double end = std::min(at + 6, length);
        const double t0 = outline.percentAtLength(at), t1 = outline.percentAtLength(end);
        const int steps = 6;
        // Six short segments let a dash bend round a corner instead of cutting across it.
        dashes.moveTo(outline.pointAtPercent(t0));
        for (int i = 1; i <= steps; ++i)
            dashes.lineTo(outline.pointAtPercent(t0 + (t1 - t0) * i / steps));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(dashes, pen);
    painter.restore();
}

} // namespace zd

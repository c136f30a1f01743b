#pragma once
// Small drawing aids the decoration painters share: fonts at fractional pixel sizes, blurred
// drop shadows of any outline (cached), and the checks that keep unusable numbers from
// reaching the painter.
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace zd {

// Text at a pixel size that may be fractional (13.5, 0.13 × s, ...). The platform's font
// engines round sizes to whole pixels, so the text is set at four times the size (a whole
// number of pixels) and drawn scaled by `unit`: measure with `font`, multiply by `unit`, and
// draw after `painter.scale(unit, unit)`.
struct OversampledFont {
    static constexpr double kFactor = 4;
    QFont font;
    double unit = 1.0 / kFactor;
};
OversampledFont oversampledFont(QFont base, double pixelSize);

// The blurred shadow of `shape` in `color`, moved by `offset`, blur radius `blurRadius`
// (standard deviation 0.57735 × radius + 0.5), in the painter's coordinates. The blurred
// picture is made at the painter's device resolution and kept for reuse.
void paintDropShadow(QPainter &painter, const QPainterPath &shape, const QColor &color, QPointF offset,
                     double blurRadius);

// A number a painter may use: finite, and for sizes and scales above 0.
inline bool usableScale(double v) { return v > 0 && v < 1e6; }
bool usableRect(const QRectF &rect);

} // namespace zd

#pragma once
// A rectangle of ink coordinates by its four edges, compared numerically (QRectF compares
// fuzzily, which the ink values must not).
#include <QPointF>
#include <QRectF>

namespace zd {

struct InkRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    QPointF center() const { return {(left + right) / 2, (top + bottom) / 2}; }
    QRectF toRectF() const { return QRectF(left, top, right - left, bottom - top); }
    bool operator==(const InkRect &) const = default;

    static InkRect fromLTWH(double left, double top, double width, double height) {
        return {left, top, left + width, top + height};
    }
};

} // namespace zd

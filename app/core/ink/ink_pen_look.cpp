/*
 * Computes painted widths, opacities and bounds of strokes from their stored width, tool and
 * pressures. Point size comes first: pressure turns the base width into a size, and a per-tool
 * formula turns the size into a width. Means, opacity, half extent and bounds build on these two
 * steps, so a changed formula reaches them all. The inverse and the half extent repeat the
 * formulas in their own form and must be changed along with them.
 */
#include "core/ink/ink_pen_look.h"

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

bool isMarkerLike(InkTool tool) { return tool == InkTool::highlighter || tool == InkTool::marker; }

// Averages the widths of the points, not the width of an average size; the two differ because the
// width formulas have clamps. A stroke without points uses its base width, at least 1.
template <class SizeTo> double meanOverSizes(const InkStroke &stroke, SizeTo &&widthOf) {
    if (stroke.points.isEmpty())
        return widthOf(std::max(1.0, double(stroke.width)));
    double sum = 0;
    for (const InkPoint &p : stroke.points)
        sum += widthOf(pkPointSize(stroke.width, p));
    return sum / double(stroke.points.size());
}

} // namespace

double pkPointSize(double baseWidth, const InkPoint &point) {
    return std::max(1.0, baseWidth * (double(point.pressure.value_or(0.5)) + 0.5));
}

// Is 0 up to size 1.2 and reaches its ceiling of 8 at size 4, since 2.8 × 20 / 7 = 8.
double pkPencilLateralJitter(double size) { return std::clamp((size - 1.2) * 20.0 / 7.0, 0.0, 8.0); }

double pkPencilShownWidth(double size) {
    return std::max(1.0, 1.3 * size - 1.0 + pkPencilLateralJitter(size) * 2.0 / 3.0);
}

double pkShownWidth(InkTool tool, double size) {
    switch (tool) {
    case InkTool::pen:
        return std::max(1.0, 2 * size - 4);
    case InkTool::highlighter:
    case InkTool::marker:
        return 1.35 * size;
    case InkTool::pencil:
        return pkPencilShownWidth(size);
    default:
        return size;
    }
}

double pkVisibleWidth(InkTool tool, double size) {
    if (tool == InkTool::pencil)
        return std::max(1.0, 1.3 * size - 1.0);
    return pkShownWidth(tool, size);
}

double pkMeanShownWidth(const InkStroke &stroke) {
    return meanOverSizes(stroke, [&](double s) { return pkShownWidth(stroke.tool, s); });
}

double pkMeanVisibleWidth(const InkStroke &stroke) {
    return meanOverSizes(stroke, [&](double s) { return pkVisibleWidth(stroke.tool, s); });
}

double pkMeanPointSize(const InkStroke &stroke) {
    return meanOverSizes(stroke, [](double s) { return s; });
}

double pkMarkerAlpha(double meanPointSize) { return std::clamp(0.65 + 0.0094 * meanPointSize, 0.6, 0.85); }

// Rises from 0.44 at size 1.2 to the cap of 0.76 at about size 2.02.
double pkPencilFillAlpha(double meanPointSize) {
    return std::clamp(0.44 + 0.39 * (meanPointSize - 1.2), 0.44, 0.76);
}

double pkStrokeAlpha(const InkStroke &stroke) {
    if (isMarkerLike(stroke.tool))
        return pkMarkerAlpha(pkMeanPointSize(stroke));
    if (stroke.tool == InkTool::pencil)
        return pkPencilFillAlpha(pkMeanPointSize(stroke));
    return 1.0;
}

// Goes back from a width to be shown to the base width to store, taking the point size as equal to
// the base width, which holds at pressure 0.5.
double pkBaseWidthForNominal(InkTool tool, double x) {
    switch (tool) {
    case InkTool::pen:
        // Nominal widths of 4 and more are stored as they are; strokes already stored
        // rely on this, so it stays although the pen then shows 2x − 4.
        return std::max(x, (x + 4) / 2);
    case InkTool::highlighter:
    case InkTool::marker:
        return x / 1.35;
    case InkTool::pencil: {
        const double xp = std::max(1.0, x);
        // Solves pkPencilShownWidth for the size. While the jitter grows, the width is 3.2048 × a
        // − 1 − 16/7; above size 4 the jitter stays at 8 and adds 16/3, so the other formula
        // applies. For x = 20 the first gives 7.27, which is above 4, and the second gives 12.05.
        const double a = (xp + 1 + 16.0 / 7.0) / 3.204761904761905;
        if (a > 4 || std::isnan(a))
            return (xp + 1 - 16.0 / 3.0) / 1.3;
        return a;
    }
    default:
        return x;
    }
}

double pkStrokePaintHalfExtent(const InkStroke &stroke) {
    // Takes the largest point size, and at least the base width, so that light pressure does not
    // shrink the extent below that of the stored width.
    double b = std::max(1.0, double(stroke.width));
    for (const InkPoint &p : stroke.points) {
        const double s = pkPointSize(stroke.width, p);
        if (s > b)
            b = s;
    }
    switch (stroke.tool) {
    case InkTool::pencil: {
        const double c = std::max(1.0, 1.3 * b - 1);
        const double j = pkPencilLateralJitter(b);
        return (c / 2 + 0.3 * j) * 1.4 + j / 2 + 2;
    }
    case InkTool::pen:
        return std::max(1.0, 2 * b - 4) / 2;
    case InkTool::highlighter:
    case InkTool::marker:
        return 1.35 * b / 2;
    default:
        return b / 2;
    }
}

// The pencil can paint well outside its base width. At width 4 and pressure 0.5 the half extent is
// (2.1 + 2.4) × 1.4 + 4 + 2 = 12.3, which then becomes the pad.
double pkStrokeBoundsPad(const InkStroke &stroke) {
    if (stroke.tool == InkTool::pencil)
        return std::max(double(stroke.width), pkStrokePaintHalfExtent(stroke));
    return stroke.width;
}

QRectF pkStrokePaintBounds(const InkStroke &stroke) {
    if (stroke.points.isEmpty() || !isUsableInkStroke(stroke))
        return QRectF(0, 0, 0, 0);
    double left = stroke.points[0].x, right = left, top = stroke.points[0].y, bottom = top;
    for (const InkPoint &p : stroke.points) {
        left = std::min<double>(left, p.x);
        right = std::max<double>(right, p.x);
        top = std::min<double>(top, p.y);
        bottom = std::max<double>(bottom, p.y);
    }
    const double pad = pkStrokeBoundsPad(stroke) + 2;
    const QRectF bounds = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-pad, -pad, pad, pad);
    // Large finite coordinates can still overflow in the width or height, so the finished
    // rectangle is checked too.
    const bool finite = std::isfinite(bounds.x()) && std::isfinite(bounds.y()) && std::isfinite(bounds.width()) &&
                        std::isfinite(bounds.height());
    return finite ? bounds : QRectF(0, 0, 0, 0);
}

} // namespace zd

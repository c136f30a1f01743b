#include "views/pane/page_geometry.h"

#include <algorithm>
#include <cmath>

namespace zd::page_geometry {

namespace {

std::optional<QSizeF> presetMm(const QString &id) {
    if (id == QLatin1String("A4"))
        return QSizeF(210, 297);
    if (id == QLatin1String("Letter"))
        return QSizeF(215.9, 279.4);
    if (id == QLatin1String("Legal"))
        return QSizeF(215.9, 355.6);
    if (id == QLatin1String("A5"))
        return QSizeF(148, 210);
    return std::nullopt; // "Custom" and unknown ids use the given size
}

bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

} // namespace

QSizeF calculatePageSize(const PageSizeInput &input) {
    QSizeF mm = presetMm(input.paperPreset).value_or(QSizeF(input.widthMm, input.heightMm));
    if (input.orientation == QLatin1String("landscape"))
        mm.transpose();
    return mm * kPxPerMm;
}

std::optional<double> editorReadableBoxWidth(double fontSize, double available) {
    if (!positiveFinite(fontSize) || !positiveFinite(available))
        return std::nullopt;
    const double base = 42 * fontSize;
    struct Class {
        double left, right, from, to;
    };
    static constexpr Class classes[] = {{14, 10, 0, 600}, {28, 24, 600, 960}, {60, 48, 960, INFINITY}};
    std::optional<double> width;
    for (const Class &c : classes) {
        const double w = std::ceil(base + c.left + c.right);
        if (w >= c.from && w < c.to) {
            width = w;
            break;
        }
    }
    if (!width)
        width = std::ceil(base + 108);
    return available > *width ? width : std::nullopt;
}

LayoutFit pageInkResolveLayout(std::optional<double> width, double available) {
    if (width && positiveFinite(*width) && available > 0)
        return {available >= *width ? 1.0 : std::max(0.0, available / *width), *width};
    return {1.0, available};
}

bool hasNoPageMarks(const PageMarks &marks) {
    if (marks.pageInk)
        return false;
    if (marks.decorations && !marks.pageLayoutPending)
        return false;
    return !marks.lockedTypeset;
}

FlowingLayout flowingLayout(double viewWidth, std::optional<double> pageInkWidth, bool limitLineWidth, double fontSize,
                            const PageMarks &marks) {
    FlowingLayout out;
    const double a = std::max(0.0, viewWidth);
    out.gutter = a >= 600 ? 16 : 0;
    out.availableWidth = std::clamp(a - out.gutter, 0.0, a);
    std::optional<double> basis = pageInkWidth;
    if (!basis && limitLineWidth && hasNoPageMarks(marks))
        basis = editorReadableBoxWidth(fontSize, out.availableWidth);
    const LayoutFit fit = pageInkResolveLayout(basis, out.availableWidth);
    out.layoutWidth = fit.width;
    out.scale = fit.scale;
    return out;
}

std::optional<int> bodyFont(std::optional<double> pageInkWidth, const PageMarks &marks, bool latinBodyDefault) {
    if (!pageInkWidth && hasNoPageMarks(marks))
        return latinBodyDefault ? 4 : 2;
    return std::nullopt;
}

std::optional<int> blockRhythm(std::optional<double> pageInkWidth, const PageMarks &marks) {
    if (!pageInkWidth && hasNoPageMarks(marks))
        return 3;
    return std::nullopt;
}

} // namespace zd::page_geometry

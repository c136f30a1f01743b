/*
 * Computes a toolbar's position from plain numbers, without any widget or state. The metrics
 * function estimates height, gap, shift and width limit from the window width and the toolbar's
 * state, and the placement function takes these values to try positions in order of preference.
 * The height is an estimate, so the result is only as exact as that.
 */
#include "core/links/selection_toolbar_placement.h"

#include <algorithm>

namespace zd {

namespace {

constexpr double kMargin = 10;

// Strict comparisons: a toolbar ending at 90 does not overlap a selection starting at 90.
bool overlaps(double x, double top, double width, double height, const QRectF &s) {
    return s.left() < x + width && x < s.right() && s.top() < top + height && top < s.bottom();
}

} // namespace

QString SelectionToolbarPlacement::toString() const {
    return QStringLiteral("SelectionToolbarPlacement(left: %1, top: %2, overlapsSelection: %3)")
        .arg(left)
        .arg(top)
        .arg(overlapsSelection ? QStringLiteral("true") : QStringLiteral("false"));
}

SelectionToolbarPlacement computeSelectionToolbarPlacement(std::optional<double> editorLeft,
                                                           std::optional<double> editorRight, const QRectF &selection,
                                                           const QSizeF &screen, double gap, double leftShift,
                                                           double toolbarHeight, double toolbarWidth) {
    const double minLeft = editorLeft && *editorLeft > kMargin ? *editorLeft : kMargin;
    double maxLeft = screen.width() - toolbarWidth - kMargin;
    if (editorRight && *editorRight - toolbarWidth < maxLeft)
        maxLeft = *editorRight - toolbarWidth;
    // std::clamp needs its lower bound not above the upper one. In a narrow editor the left limit
    // wins, even if the toolbar then runs past the right edge.
    if (maxLeft < minLeft)
        maxLeft = minLeft;
    const double left = std::clamp(selection.left() - leftShift, minLeft, maxLeft);

    const double maxTop = std::max(kMargin, screen.height() - toolbarHeight - kMargin);
    auto result = [&](double x, double top) {
        return SelectionToolbarPlacement{x, top, overlaps(x, top, toolbarWidth, toolbarHeight, selection)};
    };
    const double above = selection.top() - toolbarHeight - gap;
    // With a selection top of 200, height 48 and gap 10 the toolbar goes to 142; a top of 60 gives
    // 2, inside the margin, so below is tried.
    if (above >= kMargin && above <= maxTop)
        return result(left, above);
    const double below = selection.bottom() + gap;
    if (below >= kMargin && below <= maxTop)
        return result(left, below);
    // Neither side fits, so the toolbar sticks to a window edge. A selection from 20 to 780 in an
    // 800 high window, with height 48 and gap 10, gives -38 above and 790 below, so it is held at
    // 742.
    const double top = (above >= kMargin || below > maxTop) ? maxTop : kMargin;
    if (overlaps(left, top, toolbarWidth, toolbarHeight, selection)) {
        // Stepping aside is tried to the right first, then to the left; if neither fits, the
        // overlap is accepted and reported in the result.
        const double right = selection.right() + gap;
        if (right >= minLeft && right <= maxLeft)
            return result(right, top);
        const double before = selection.left() - toolbarWidth - gap;
        if (before >= minLeft && before <= maxLeft)
            return result(before, top);
    }
    return result(left, top);
}

SelectionToolbarMetrics selectionToolbarMetrics(double windowWidth, const QString &kind, bool expanded,
                                                const QString &panel) {
    SelectionToolbarMetrics m;
    m.widthLimit = std::min(windowWidth - 20, 520.0);
    m.gap = windowWidth >= 600 ? 10 : 14;
    const bool block = kind == QLatin1String("block");
    m.leftShift = block ? 0 : 90;
    // The estimate adds up: an expanded toolbar for a mixed selection with the text colour panel
    // open is 96 + 48 + 96 = 240. A block stays at 48 before any panel, expanded or not.
    m.estimatedHeight = (!expanded || block) ? 48 : 96;
    if (expanded && kind == QLatin1String("mixed"))
        m.estimatedHeight += 48;
    if (panel == QLatin1String("highlight") || panel == QLatin1String("textColor"))
        m.estimatedHeight += 96;
    else if (!panel.isEmpty())
        m.estimatedHeight += 48;
    return m;
}

} // namespace zd

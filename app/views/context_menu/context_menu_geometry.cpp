/*
 * Computes menu positions from plain numbers, without touching a widget. The main menu's height
 * estimate goes into its placement; a submenu is then placed from the resulting corner, its
 * opener's offset and its own estimated size. In each placement the top and left minimums are
 * applied last, so they win when the space is too small.
 */
#include "views/context_menu/context_menu_geometry.h"

#include <algorithm>

namespace zd {

// With the default rows only insertOrCard counts: 12 rows of 38 plus 22 make 478.
double contextMenuEstimatedHeight(const ContextMenuOptionalRows &rows) {
    const int n = 11 + int(rows.ai) + int(rows.listNumber) + int(rows.insertOrCard) + int(rows.reminder) +
                  int(rows.deleteSelection);
    return n * kContextMenuRowHeight + 8 + 14;
}

ContextMenuPlacement placeContextMenu(QPointF pointer, double estimatedHeight, const ContextMenuLimits &limits) {
    ContextMenuPlacement out;
    double left = pointer.x();
    double top = pointer.y();
    if (left + kContextMenuWidth + kContextMenuEdge > limits.overlayWidth)
        left = limits.overlayWidth - kContextMenuWidth - kContextMenuEdge;
    if (left < kContextMenuEdge)
        left = kContextMenuEdge;
    // With limits 8 and 800, a pointer at 600 and a height of 478, only 200 is free below but 592
    // above, so the top becomes 122.
    if (estimatedHeight > limits.bottom - top) {
        if (estimatedHeight > top - limits.top)
            top = limits.top;
        else
            top = top - estimatedHeight;
    }
    if (top < limits.top)
        top = limits.top;
    out.left = left;
    out.top = top;
    out.maxHeight = limits.bottom - limits.top;
    out.needsScroll = estimatedHeight > out.maxHeight;
    return out;
}

double contextSubmenuHeight(int rows, int gaps) { return rows * kContextMenuRowHeight + gaps * 7 + 29 + 8; }

// The requested width is a floor, even in a narrow overlay. For 200 requested and a fit of 230, an
// overlay of 1000 gives 234 and one of 220 gives 204.
double contextSubmenuWidth(double requested, double fit, double overlayWidth) {
    return std::max(requested, std::min(fit + 4, overlayWidth - 16));
}

QPointF placeContextSubmenu(double mainMenuLeft, double mainMenuTop, double itemTop, double width, double height,
                            const ContextMenuLimits &limits) {
    double left = mainMenuLeft + kContextMenuWidth - 4;
    double top = mainMenuTop + itemTop - 4;
    if (left + width + kContextMenuEdge > limits.overlayWidth)
        left = mainMenuLeft - width + 4;
    if (left < kContextMenuEdge) {
        // The upper bound is raised to at least the edge margin, since std::clamp requires its low
        // bound not to exceed its high one. In an overlay of 400, a submenu 240 wide that fits on
        // neither side lands at 80.
        const double high = std::max(kContextMenuEdge, limits.overlayWidth - width - kContextMenuEdge);
        left = std::clamp((limits.overlayWidth - width) / 2, kContextMenuEdge, high);
    }
    if (top + height + kContextMenuEdge > limits.bottom)
        top = limits.bottom - height;
    if (top < limits.top)
        top = limits.top;
    return {left, top};
}

// These counts follow the menu's row order, so a row added or moved there must be matched here.
// With deleteSelection, insertOrCard and ai shown, the list number opener has 6 + 1 + 1 + 1 = 9
// rows above it.
int formatOpenerRowsAbove(const ContextMenuOptionalRows &rows) { return 4 + int(rows.deleteSelection); }
int paragraphOpenerRowsAbove(const ContextMenuOptionalRows &rows) { return 5 + int(rows.deleteSelection); }
int insertOpenerRowsAbove(const ContextMenuOptionalRows &rows) { return 6 + int(rows.deleteSelection); }
int aiOpenerRowsAbove(const ContextMenuOptionalRows &rows) { return insertOpenerRowsAbove(rows) + int(rows.insertOrCard); }
int listNumberOpenerRowsAbove(const ContextMenuOptionalRows &rows) { return aiOpenerRowsAbove(rows) + int(rows.ai); }

} // namespace zd

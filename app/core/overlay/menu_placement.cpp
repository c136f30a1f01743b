/*
 * Computes menu geometry from plain numbers and keeps no state. A menu goes below its anchor if it
 * fits there, else above, or along the bottom limit when it needs more height than either side
 * has. Submenus overlap their parent slightly and change sides when the right is too narrow.
 */
#include "core/overlay/menu_placement.h"

#include <algorithm>

namespace zd {

double estimateMenuHeight(const QList<MenuRowShape> &rows) {
    double total = 8;
    for (const MenuRowShape &r : rows) {
        // Dividers and headers ignore a height of their own, and a divider wins if both flags are
        // set.
        if (r.isDivider)
            total += kMenuDividerHeight;
        else if (r.isHeader)
            total += kMenuHeaderHeight;
        else
            total += r.height.value_or(kMenuRowHeight);
    }
    return total;
}

MenuPlacement placeFrostedMenu(const MenuPlacementInput &in) {
    MenuPlacement p;
    const double W = in.overlay.width();
    const double H = in.overlay.height();
    const double ax = in.anchor.left(), ay = in.anchor.top();
    const double aw = in.anchor.width(), ah = in.anchor.height();
    const double ox = in.offset.x(), oy = in.offset.y();
    const double c = in.contentHeight;

    const double t = in.keepClearOf.top() + kMenuEdge;
    const double b = H - kMenuEdge - in.keepClearOf.bottom();
    const double A = std::max(0.0, b - t);
    const double yb = ay + ah + oy;
    // Room below and above the anchor, either of which may be negative. In an overlay 600 high
    // with an anchor from 300 to 330, an offset of 6 and no margins, the limits are 8 and 592,
    // with 256 below and 286 above.
    const double sb = b - yb;
    const double sa = ay - oy - t;
    const double L = std::max({0.0, sb, sa});
    const double usable = std::min(in.menuMaxHeight, A);

    p.topLimit = t;
    p.bottomLimit = b;
    p.available = A;
    // Continuing those numbers, content of 400 fits neither side but fits the 584 between the
    // limits, so it is shown whole from 192 to 592, across the anchor.
    p.fitsWhole = c > sb && c > sa && c <= A && c <= in.menuMaxHeight;
    // Content too tall even for that may cover the anchor only when a keep-clear margin is set;
    // otherwise it is limited to the larger side.
    p.useFullHeight = !in.keepClearOf.isNull() && !p.fitsWhole && c > L && usable > L;
    const double cap = p.fitsWhole ? c : p.useFullHeight ? usable : std::min(in.menuMaxHeight, L);
    p.height = std::clamp(c, 0.0, std::max(0.0, cap));

    double x = in.alignRight ? ax + aw - in.menuWidth - ox : ax + ox;
    // The right edge is corrected first and the left last, so a menu too wide for the overlay
    // starts at 8 and runs over on the right.
    if (x + in.menuWidth + kMenuEdge > W)
        x = W - in.menuWidth - kMenuEdge;
    if (x < kMenuEdge)
        x = kMenuEdge;
    p.left = x;

    double y;
    if (p.fitsWhole || p.useFullHeight) {
        y = b - p.height;
    } else if (p.height > sb) {
        y = std::max(ay - oy - p.height, t);
    } else {
        y = yb;
    }
    p.top = y;
    p.maxHeight = std::clamp(b - y, 0.0, std::max(0.0, cap));
    return p;
}

SubmenuSides submenuSides(double menuLeft, double menuWidth, double submenuWidth, double overlayWidth) {
    SubmenuSides s;
    // A menu at 100, 220 wide, with a submenu of 200 needs an overlay of at least 524: 316 + 200 +
    // 8.
    s.fitsRight = menuLeft + menuWidth - 4 + submenuWidth + kMenuEdge <= overlayWidth;
    s.fitsLeft = menuLeft - submenuWidth + 4 >= kMenuEdge;
    return s;
}

FlyoutPlacement placeSubmenuFlyout(double menuLeft, double menuWidth, double submenuWidth, double overlayWidth,
                                   const QRectF &rowRect, double estimatedHeight, double topLimit,
                                   double bottomLimit) {
    FlyoutPlacement f;
    const double available = std::max(0.0, bottomLimit - topLimit);
    double left = menuLeft + menuWidth - 4;
    if (left + submenuWidth + kMenuEdge > overlayWidth)
        left = menuLeft - submenuWidth + 4;
    f.left = std::max(left, kMenuEdge);
    f.height = std::clamp(estimatedHeight, 0.0, available);
    double top = rowRect.top() - 4;
    if (top + f.height > bottomLimit)
        top = bottomLimit - f.height;
    // The top limit is applied last and wins over the bottom one.
    f.top = std::max(top, topLimit);
    return f;
}

std::optional<double> menuPeekHeight(double columnHeight, double maxHeight, const QList<MenuRowExtent> &rows) {
    // Half a pixel of excess still counts as fitting.
    if (!(columnHeight > maxHeight + 0.5))
        return std::nullopt;
    std::optional<double> peek;
    for (const MenuRowExtent &r : rows) {
        // Rows below 16, such as dividers, are too thin to show a visible cut.
        if (r.height < 16)
            continue;
        if (maxHeight > r.top + r.height * 0.25 && maxHeight < r.top + r.height * 0.75)
            return std::nullopt;
        // Rows must come from top to bottom, since the last middle that fits wins. With rows of 38
        // and a limit of 195, the row at 152 gives 171.
        const double mid = r.top + r.height / 2;
        if (mid <= maxHeight)
            peek = mid;
    }
    return peek;
}

} // namespace zd

#pragma once
// Where a frosted menu and its flying-out submenu go inside the window's overlay, how tall
// they may be, and where a long list is cut to show that it scrolls. All values are
// logical pixels in the overlay's coordinates.
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <limits>
#include <optional>

namespace zd {

inline constexpr double kMenuEdge = 8;
inline constexpr double kMenuRowHeight = 38;
inline constexpr double kMenuDividerHeight = 7;
inline constexpr double kMenuHeaderHeight = 30;

// What the height estimate needs of one entry.
struct MenuRowShape {
    bool isDivider = false;
    bool isHeader = false;
    std::optional<double> height;
};

// 8 plus 7 per separator, 30 per header, else the entry's height or 38.
double estimateMenuHeight(const QList<MenuRowShape> &rows);

struct MenuPlacementInput {
    QSizeF overlay;
    QRectF anchor; // a point has size zero
    QPointF offset{0, 6};
    QMarginsF keepClearOf;
    double menuMaxHeight = std::numeric_limits<double>::infinity();
    bool alignRight = false;
    double menuWidth = 220;
    double contentHeight = 0; // measured, else estimated
};

struct MenuPlacement {
    double left = 0;
    double top = 0;
    double height = 0;    // the content height clamped to the cap
    double maxHeight = 0; // the panel's height limit from its top
    double topLimit = 0;
    double bottomLimit = 0;
    double available = 0;
    bool fitsWhole = false;
    bool useFullHeight = false;
};

MenuPlacement placeFrostedMenu(const MenuPlacementInput &in);

// Whether a submenu of `submenuWidth` fits to the right or left of the menu; with neither
// the submenu replaces the menu's rows ("drilled in").
struct SubmenuSides {
    bool fitsRight = false;
    bool fitsLeft = false;
    bool drillIn() const { return !fitsRight && !fitsLeft; }
};
SubmenuSides submenuSides(double menuLeft, double menuWidth, double submenuWidth, double overlayWidth);

// The flying-out panel beside the row `rowRect`: its top-left and height.
struct FlyoutPlacement {
    double left = 0;
    double top = 0;
    double height = 0;
};
FlyoutPlacement placeSubmenuFlyout(double menuLeft, double menuWidth, double submenuWidth, double overlayWidth,
                                   const QRectF &rowRect, double estimatedHeight, double topLimit,
                                   double bottomLimit);

// A row's extent inside a scrolling column.
struct MenuRowExtent {
    double top = 0;
    double height = 0;
};
// The visible height that cuts a row through its middle when the column (`columnHeight`)
// is taller than `maxHeight`; none when it fits or when `maxHeight` already falls in a
// row's middle half.
std::optional<double> menuPeekHeight(double columnHeight, double maxHeight, const QList<MenuRowExtent> &rows);

} // namespace zd

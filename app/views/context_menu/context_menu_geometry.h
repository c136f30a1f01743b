#pragma once
// Where the editor's context menu and its submenus go: the main menu's height estimate, its
// corner against the window's edges, the submenus' width, corner and height estimates, and
// the distance of each submenu opener from the menu's top edge. All in the coordinates of
// the window's overlay.
#include <QPointF>

namespace zd {

inline constexpr double kContextMenuWidth = 260;
inline constexpr double kContextMenuRowHeight = 38;
inline constexpr double kContextMenuEdge = 8;

// Which of the rows that come and go the main menu shows.
struct ContextMenuOptionalRows {
    bool ai = false;
    bool listNumber = false;
    bool insertOrCard = true;
    bool reminder = false;
    bool deleteSelection = false;
};

// The edges menus keep to: the top and bottom limits and the overlay's width.
struct ContextMenuLimits {
    double top = kContextMenuEdge;
    double bottom = 0;
    double overlayWidth = 0;
};

struct ContextMenuPlacement {
    double left = 0;
    double top = 0;
    // The rows do not fit between the limits: they scroll in a panel that tall.
    bool needsScroll = false;
    double maxHeight = 0;
};

// Eleven fixed rows, one more for each optional row shown, and the four gaps (4 + 7 + 7 + 4).
double contextMenuEstimatedHeight(const ContextMenuOptionalRows &rows);
// Below the pointer when it fits, else above it (its bottom edge at the pointer), else at the
// top limit; moved left to end 8 px from the right edge, never left of 8 px.
ContextMenuPlacement placeContextMenu(QPointF pointer, double estimatedHeight, const ContextMenuLimits &limits);

// Rows of 38, gaps of 7 and 37 for the title: the estimate the submenus are placed by.
double contextSubmenuHeight(int rows, int gaps);
// The requested width, grown to fit the longest label (plus 4) up to the overlay width less 16.
double contextSubmenuWidth(double requested, double fit, double overlayWidth);
// Beside the main menu's right edge (4 px over it), else beside its left edge, else centred;
// moved up to end at the bottom limit, never above the top limit.
QPointF placeContextSubmenu(double mainMenuLeft, double mainMenuTop, double itemTop, double width, double height,
                            const ContextMenuLimits &limits);

// The distance of a submenu opener from the main menu's top edge, with `rowsAbove` 38 px rows
// above it.
inline double contextMenuItemTop(int rowsAbove) { return 4 + 7 + rowsAbove * kContextMenuRowHeight; }
// The rows above each opener.
int formatOpenerRowsAbove(const ContextMenuOptionalRows &rows);
int paragraphOpenerRowsAbove(const ContextMenuOptionalRows &rows);
int insertOpenerRowsAbove(const ContextMenuOptionalRows &rows);
int aiOpenerRowsAbove(const ContextMenuOptionalRows &rows);
int listNumberOpenerRowsAbove(const ContextMenuOptionalRows &rows);

} // namespace zd

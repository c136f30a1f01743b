#pragma once
// The small plain menu of custom blocks: a frosted list of entries opened where the user asked
// for a block's context menu, kept inside the window, completing with the chosen entry's id, or
// none when the user taps or right-clicks outside it (that tap still reaches what lies below).
// Disabled entries are drawn faint and cannot be chosen; there is no keyboard handling and no
// time-out.
#include "views/editor/custom_blocks.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

struct BlockCleanMenuMetrics {
    static constexpr double kWidth = 220;
    static constexpr double kRowHeight = 34;
    static constexpr double kSeparatorHeight = 9;
    static constexpr double kListPadding = 4;
    static constexpr double kMargin = 8;
    static constexpr double kMinimumMaxHeight = 102;
    static constexpr double kRadius = 12;
};

// Where the menu stands in an overlay of `overlay` size when asked at `point` (overlay
// coordinates): its height is the entries' height up to the overlay's height less 16 (at least
// 102), and it moves left and up to stay 8 px inside.
QRectF blockCleanMenuGeometry(QSizeF overlay, QPointF point, const std::vector<BlockMenuItem> &items);

// The colours the menu derives from the ink and surface it is given.
struct BlockCleanMenuColors {
    QColor label;     // ink at 92 %
    QColor icon;      // ink at 85 %
    QColor disabled;  // ink at 30 %
    QColor highlight; // ink at 8 %
    QColor trailing;  // ink at 60 %
    QColor danger;    // the theme's error colour, readable on the surface (ratio 3)
};
BlockCleanMenuColors blockCleanMenuColors(const QColor &ink, const QColor &surface);

// Opens the menu over the window of `context` at `globalPosition`; `done` runs exactly once with
// the chosen id or none. Without a window of some size it runs with none on the next turn and
// shows nothing. Answers the menu's panel (null when nothing shows).
QWidget *openBlockCleanMenu(QWidget *context, const QColor &ink, std::vector<BlockMenuItem> items,
                            const QColor &surface, QPointF globalPosition,
                            std::function<void(std::optional<QString>)> done);
QCoro::Task<std::optional<QString>> showBlockCleanMenu(QWidget *context, QColor ink, std::vector<BlockMenuItem> items,
                                                       QColor surface, QPointF globalPosition);

// The open block menu's panel, if any (callers and tests that place things beside it).
QWidget *openBlockCleanMenuPanel();

} // namespace zd

// Where the context menu and its submenus go, against the window's edges.
#include "views/context_menu/context_menu_geometry.h"
#include "views/context_menu/editor_context_menu.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// Eleven fixed rows of 38 plus 22 make 440, and each optional row that is on adds 38. With the
// five flags set that is 16 * 38 + 22 = 630.
TEST(ContextMenuGeometryTest, HeightCountsEveryOptionalRow) {
    struct Case {
        ContextMenuOptionalRows rows;
        double height;
    };
    const Case cases[] = {
        {{false, false, false, false, false}, 11 * 38 + 22},
        {{false, false, true, false, false}, 12 * 38 + 22},
        {{true, true, true, true, true}, 630},
        {{false, true, true, false, true}, 14 * 38 + 22},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(contextMenuEstimatedHeight(c.rows), c.height);
}

// Checks one rule at a time for where the menu goes relative to the pointer. The limits are top,
// bottom and overlay width, in that order.
TEST(ContextMenuGeometryTest, MainMenuKeepsInsideTheLimits) {
    struct Case {
        const char *what;
        QPointF pointer;
        double height;
        ContextMenuLimits limits;
        double left, top;
        bool scroll;
    };
    // Upwards: 892 + 630 passes 992, so the top is 892 - 630 = 262. At 500 the same step gives
    // -130, so the top limit 8 is used; the space of 692 - 8 = 684 still holds 630, hence no
    // scrolling. Between 8 and 400 there are only 392, so that menu scrolls. In the narrow overlay
    // 200 - 268 is negative, and the left edge stays at 8.
    const Case cases[] = {
        {"fits below", {100, 100}, 630, {8, 992, 1200}, 100, 100, false},
        {"200 px from the right edge", {1000, 100}, 630, {8, 992, 1200}, 1200 - 268, 100, false},
        {"100 px above the bottom: opens upwards", {300, 892}, 630, {8, 992, 1200}, 300, 892 - 630, false},
        {"no room above either: at the top limit", {300, 500}, 630, {8, 692, 1200}, 300, 8, false},
        {"taller than the limits: scrolls", {300, 300}, 630, {8, 400, 1200}, 300, 8, true},
        {"left of 8", {2, 50}, 200, {8, 992, 1200}, 8, 50, false},
        {"overlay narrower than the menu", {10, 50}, 200, {8, 992, 200}, 8, 50, false},
    };
    for (const Case &c : cases) {
        const ContextMenuPlacement p = placeContextMenu(c.pointer, c.height, c.limits);
        EXPECT_DOUBLE_EQ(p.left, c.left) << c.what;
        EXPECT_DOUBLE_EQ(p.top, c.top) << c.what;
        EXPECT_EQ(p.needsScroll, c.scroll) << c.what;
        // The largest height is the whole span between the limits, whether or not the menu
        // scrolls.
        EXPECT_DOUBLE_EQ(p.maxHeight, c.limits.bottom - c.limits.top) << c.what;
    }
}

// The submenu starts 4 above its opener: 100 + 11 - 4 = 107. The right side is tried first, then
// the left, then the middle.
TEST(ContextMenuGeometryTest, SubmenusOpenRightLeftOrCentred) {
    struct Case {
        const char *what;
        double mainLeft, mainTop, itemTop, width, height;
        ContextMenuLimits limits;
        QPointF at;
    };
    // To the right, x is 100 + 256 = 356. From 900 that would end at 1376, past 1200, so x becomes
    // 900 - 220 + 4 = 684. With a width of 500 neither side fits, and (500 - 220) / 2 = 140
    // centres it. A submenu too low is moved up to end at 992, but not above 8.
    const Case cases[] = {
        {"to the right", 100, 100, 11, 220, 300, {8, 992, 1200}, {356, 107}},
        {"no room right: to the left", 900, 100, 11, 220, 300, {8, 992, 1200}, {684, 107}},
        {"no room either side: centred", 100, 100, 11, 220, 300, {8, 992, 500}, {140, 107}},
        {"near the bottom: ends at the limit", 100, 700, 200, 220, 628, {8, 992, 1200}, {356, 992 - 628}},
        {"taller than the window: at the top limit", 100, 100, 11, 220, 1500, {8, 992, 1200}, {356, 8}},
    };
    for (const Case &c : cases) {
        const QPointF at = placeContextSubmenu(c.mainLeft, c.mainTop, c.itemTop, c.width, c.height, c.limits);
        EXPECT_DOUBLE_EQ(at.x(), c.at.x()) << c.what;
        EXPECT_DOUBLE_EQ(at.y(), c.at.y()) << c.what;
    }
}

TEST(ContextMenuGeometryTest, SubmenuSizesAndOpenerOffsets) {
    EXPECT_DOUBLE_EQ(contextSubmenuHeight(21, 4), 863);
    EXPECT_DOUBLE_EQ(contextSubmenuHeight(18, 3), 742);
    // The first argument is the least width. A wider content gets 4 added, 300 giving 304, and the
    // result is held to 16 less than the third argument, 500 giving 484.
    EXPECT_DOUBLE_EQ(contextSubmenuWidth(200, 150, 1000), 200);
    EXPECT_DOUBLE_EQ(contextSubmenuWidth(200, 300, 1000), 304);
    EXPECT_DOUBLE_EQ(contextSubmenuWidth(200, 900, 500), 484);
    ContextMenuOptionalRows rows;
    rows.deleteSelection = true;
    rows.ai = true;
    // An item's top is 11 plus 38 for each row above it, here 11 + 190 = 201. The optional rows
    // above an opener count too, so turning ai off moves the list number opener up by one row,
    // from 353 to 315.
    EXPECT_DOUBLE_EQ(contextMenuItemTop(formatOpenerRowsAbove(rows)), 11 + 5 * 38);
    EXPECT_DOUBLE_EQ(contextMenuItemTop(listNumberOpenerRowsAbove(rows)), 11 + 9 * 38);
    rows.ai = false;
    EXPECT_DOUBLE_EQ(contextMenuItemTop(listNumberOpenerRowsAbove(rows)), 11 + 8 * 38);
}

// Runs each text through both functions. Parsing takes any whole number that fits, while accepting
// also asks for at least 1, so 0 and -3 are parsed but not accepted.
TEST(ContextMenuGeometryTest, StartValuesAreIntegersOfOneOrMore) {
    struct Case {
        const char *text;
        std::optional<qint64> parsed;
        std::optional<qint64> accepted;
    };
    // Empty braces stand for no value. Spaces around the number, a plus sign and the 0x prefix are
    // read, 0x10 giving 16. An exponent, a fraction and a number too large for 64 bits give
    // nothing.
    const Case cases[] = {
        {"5", 5, 5},        {" 5 ", 5, 5},     {"+7", 7, 7},           {"0x10", 16, 16},
        {"0", 0, {}},       {"-3", -3, {}},    {"1e9", {}, {}},        {"abc", {}, {}},
        {"", {}, {}},       {"5.5", {}, {}},   {"99999999999999999999", {}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EditorContextMenu::parseStartNumber(QString::fromLatin1(c.text)), c.parsed) << c.text;
        EXPECT_EQ(EditorContextMenu::acceptedStartNumber(QString::fromLatin1(c.text)), c.accepted) << c.text;
    }
}

} // namespace
} // namespace zd

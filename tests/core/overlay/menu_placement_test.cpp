/*
 * Checks menu placement as plain geometry, without a window. An input with overlay size, anchor
 * and content height goes in, and a position and height come out, with 8 kept free at the window
 * edges and 6 between menu and anchor. A menu goes below the anchor, else above, else over it if
 * the window can hold it, else it is cut to the larger side. Submenus and the cut through a
 * half-visible row have functions of their own.
 */
#include "core/overlay/menu_placement.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

MenuPlacementInput input(QSizeF overlay, QRectF anchor, double content, double width = 220) {
    MenuPlacementInput in;
    in.overlay = overlay;
    in.anchor = anchor;
    in.contentHeight = content;
    in.menuWidth = width;
    return in;
}

} // namespace

TEST(MenuPlacement, HeightEstimateCountsRowKinds) {
    EXPECT_DOUBLE_EQ(estimateMenuHeight({}), 8);
    // An empty menu is 8 high. A plain row adds 38, the first flag makes a row 7 high, the second
    // 30, and an explicit height of 50 is taken as it is.
    EXPECT_DOUBLE_EQ(estimateMenuHeight({{}, {true, false, {}}, {false, true, {}}, {false, false, 50.0}}), 8 + 38 + 7 + 30 + 50);
}

TEST(MenuPlacement, OpensBelowTheAnchorWhenItFits) {
    const auto p = placeFrostedMenu(input({800, 600}, QRectF(100, 100, 40, 20), 200));
    EXPECT_DOUBLE_EQ(p.left, 100);
    EXPECT_DOUBLE_EQ(p.top, 126);
    EXPECT_DOUBLE_EQ(p.height, 200);
    // The flag marks only a menu that fits the window but neither side, so it is false here
    // although all 200 are shown.
    EXPECT_FALSE(p.fitsWhole);
}

TEST(MenuPlacement, OpensAboveWhenBelowIsShort) {
    // Anchor near the bottom: 600 - 8 - (520 + 20 + 6) = 46 below, 520 - 6 - 8 = 506 above.
    const auto p = placeFrostedMenu(input({800, 600}, QRectF(100, 520, 40, 20), 200));
    EXPECT_DOUBLE_EQ(p.top, 520 - 6 - 200);
    EXPECT_DOUBLE_EQ(p.height, 200);
}

TEST(MenuPlacement, TallerThanEitherSideButFittingSitsOnTheBottomLimit) {
    // 300 above and below each (roughly); 500 content fits the 584 usable height.
    const auto p = placeFrostedMenu(input({800, 600}, QRectF(100, 290, 40, 20), 500));
    EXPECT_TRUE(p.fitsWhole);
    EXPECT_DOUBLE_EQ(p.height, 500);
    // The top is 92, so the menu covers the anchor at 290 to 310.
    EXPECT_DOUBLE_EQ(p.top + p.height, 592);
}

TEST(MenuPlacement, TallerThanTheWindowIsCappedToTheLargerSide) {
    const auto p = placeFrostedMenu(input({800, 600}, QRectF(100, 100, 40, 20), 2000));
    EXPECT_FALSE(p.fitsWhole);
    // Below there is 466, above only 100 - 6 - 8 = 86.
    const double below = 592 - 126;
    EXPECT_DOUBLE_EQ(p.height, below);
    EXPECT_DOUBLE_EQ(p.top, 126);
    EXPECT_DOUBLE_EQ(p.maxHeight, below);
}

TEST(MenuPlacement, KeepClearOfUsesTheFullHeightWhenThatHelps) {
    // Below the anchor there is 592 - 276 = 316 and above it 236, both less than the maximum of
    // 450. Between the kept-clear margins 450 fits, so the menu leaves the anchor and ends at 532,
    // with its top at 82.
    auto in = input({800, 600}, QRectF(100, 250, 40, 20), 2000);
    in.keepClearOf = QMarginsF(0, 40, 0, 60);
    in.menuMaxHeight = 450;
    const auto p = placeFrostedMenu(in);
    EXPECT_TRUE(p.useFullHeight);
    EXPECT_DOUBLE_EQ(p.height, 450);
    EXPECT_DOUBLE_EQ(p.top, 600 - 8 - 60 - 450);
}

TEST(MenuPlacement, HorizontalEdgesAndAlignRight) {
    struct Case {
        QRectF anchor;
        bool alignRight;
        double width;
        double left;
    };
    const Case cases[] = {
        {QRectF(700, 10, 40, 20), false, 220, 800 - 220 - 8}, // pushed in from the right edge
        {QRectF(2, 10, 40, 20), true, 220, 8},                 // never closer than 8 on the left
        {QRectF(400, 10, 100, 20), true, 220, 500 - 220},      // right edges line up
        {QRectF(10, 10, 10, 20), false, 900, 8},               // wider than the window: left edge wins
    };
    // For the 900 wide menu the right limit gives 800 - 900 - 8 = -108, so the left limit of 8 has
    // to be applied after it.
    for (const Case &c : cases) {
        auto in = input({800, 600}, c.anchor, 100, c.width);
        in.alignRight = c.alignRight;
        EXPECT_DOUBLE_EQ(placeFrostedMenu(in).left, c.left) << c.anchor.x();
    }
}

TEST(MenuPlacement, SubmenuFliesRightThenLeftThenDrillsIn) {
    // On the right the submenu would span 316 to 536, inside 800. From a menu at 560 it would
    // reach 996, but on the left it starts at 344.
    auto s = submenuSides(100, 220, 220, 800);
    EXPECT_TRUE(s.fitsRight);
    s = submenuSides(560, 220, 220, 800);
    EXPECT_FALSE(s.fitsRight);
    EXPECT_TRUE(s.fitsLeft);
    const auto f = placeSubmenuFlyout(560, 220, 220, 800, QRectF(560, 100, 220, 38), 200, 8, 592);
    EXPECT_DOUBLE_EQ(f.left, 560 - 220 + 4) << "overlaps the menu by 4";
    EXPECT_DOUBLE_EQ(f.top, 96);
    // In a window 400 wide neither side has room: the right ends at 536 and the left starts at
    // -116.
    s = submenuSides(100, 220, 220, 400);
    EXPECT_TRUE(s.drillIn());
}

TEST(MenuPlacement, FlyoutStaysAboveTheBottomLimit) {
    // Starting 4 above its row the flyout would run from 496 to 796, so it is moved up until it
    // ends at 592.
    const auto f = placeSubmenuFlyout(100, 220, 220, 800, QRectF(100, 500, 220, 38), 300, 8, 592);
    EXPECT_DOUBLE_EQ(f.left, 316);
    EXPECT_DOUBLE_EQ(f.top, 592 - 300);
}

TEST(MenuPlacement, PeekCutsTheLastRowThatFitsThroughItsMiddle) {
    QList<MenuRowExtent> rows;
    for (int i = 0; i < 10; ++i)
        rows << MenuRowExtent{4.0 + i * 38, 38};
    // Ten rows of 38 with 4 above and below make 388, which is under the limit of 400 in the first
    // check.
    const double column = 4 + 380 + 4;
    EXPECT_FALSE(menuPeekHeight(column, 400, rows).has_value()) << "fits: no cut";
    // 150 lies in the last quarter of row 3 (118..156), so the cut goes through the middle
    // of the last row whose middle is above it: row 3 itself, at 137.
    const auto peek = menuPeekHeight(column, 150, rows);
    ASSERT_TRUE(peek.has_value());
    EXPECT_DOUBLE_EQ(*peek, 4 + 3 * 38 + 19);
    // Feeding the result back in gives no further cut, so applying the function twice does not
    // shrink the menu again.
    EXPECT_FALSE(menuPeekHeight(column, 4 + 3 * 38 + 19, rows).has_value()) << "already cut through a middle";
}

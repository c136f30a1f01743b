#include "ui/common/brand_scaffold.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <limits>

using namespace zd;

TEST(BrandLayout, ColumnMarginsTopAndOverflow) {
    BrandLayoutInput in;
    in.width = 300;
    in.viewportHeight = 700;
    in.maxWidth = 400;
    in.brandHeight = 150;
    in.bodyHeight = 100;
    BrandLayoutGeometry g = brandLayoutGeometry(in);
    EXPECT_DOUBLE_EQ(g.columnWidth, 252);
    EXPECT_DOUBLE_EQ(g.sideMargin, 24);
    // Content that fits: the brand block at 0.22 of the usable height.
    EXPECT_DOUBLE_EQ(g.brandTop, 0.22 * 700);
    EXPECT_DOUBLE_EQ(g.bodyTop, 0.22 * 700 + 150 + 32);
    EXPECT_DOUBLE_EQ(g.height, 700);

    // Taller than the window: the block moves up to 16 at most and the rest scrolls.
    in.bodyHeight = 900;
    in.footerHeight = 100;
    in.safeBottom = 10;
    g = brandLayoutGeometry(in);
    EXPECT_DOUBLE_EQ(g.brandTop, 16);
    EXPECT_DOUBLE_EQ(g.footerTop, 16 + 150 + 32 + 900 + 32);
    EXPECT_DOUBLE_EQ(g.height, g.footerTop + 100 + 24 + 10);

    // Slightly too tall: moved up by exactly the excess.
    in = {};
    in.width = 800;
    in.viewportHeight = 600;
    in.brandHeight = 150;
    in.bodyHeight = 300;
    const double top = 0.22 * 600;
    const double excess = top + 150 + 32 + 300 + 24 - 600;
    g = brandLayoutGeometry(in);
    EXPECT_DOUBLE_EQ(g.brandTop, top - excess);
    EXPECT_DOUBLE_EQ(g.columnWidth, 480);

    // No height limit: laid out as if 800 high.
    in.viewportHeight = std::numeric_limits<double>::infinity();
    g = brandLayoutGeometry(in);
    EXPECT_DOUBLE_EQ(g.brandTop, 0.22 * 800);
}

// The divider over the action bar shows only while the form is taller than its viewport;
// the primary action takes the width the secondary ones leave.
TEST(MobileFormScaffold, DividerFollowsWhetherTheFormScrolls) {
    auto *body = new QWidget;
    body->setMinimumHeight(100);
    auto *primary = new QPushButton(QStringLiteral("Create Vault"));
    auto *secondary = new QPushButton(QStringLiteral("Cancel"));
    MobileFormScaffold page(QStringLiteral("Create New Vault"), body, primary, {secondary});
    page.resize(400, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto *divider = page.findChild<QWidget *>(QStringLiteral("mobileFormDivider"));
    ASSERT_NE(divider, nullptr);
    EXPECT_FALSE(page.scrollable());
    EXPECT_FALSE(divider->isVisible());
    EXPECT_LT(secondary->x(), primary->x());
    EXPECT_GT(primary->width(), secondary->width());
    body->setMinimumHeight(1500);
    ASSERT_TRUE(test::waitUntil([&] { return page.scrollable(); }));
    EXPECT_TRUE(divider->isVisible());
    body->setMinimumHeight(100);
    ASSERT_TRUE(test::waitUntil([&] { return !page.scrollable(); }));
    EXPECT_FALSE(divider->isVisible());
}

// The scaffold places its blocks where the layout rule says, and a body taller than the
// window scrolls with the rest.
TEST(BrandScaffold, PlacesBodyAndFooterInTheColumn) {
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("body"));
    body->setMinimumHeight(120);
    auto *footer = new QPushButton(QStringLiteral("Go"));
    BrandScaffold page(body, {footer}, std::nullopt, 400);
    page.resize(300, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(test::waitUntil([&] { return body->width() == 252; }));
    EXPECT_EQ(body->x(), 24);
    const BrandLayoutGeometry &g = page.geometryUsed();
    EXPECT_EQ(body->y(), int(g.bodyTop));
    EXPECT_EQ(footer->parentWidget()->y(), int(g.footerTop));
    EXPECT_EQ(footer->width(), 252);
    auto *scroll = page.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    body->setMinimumHeight(2000);
    ASSERT_TRUE(test::waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
    EXPECT_EQ(int(page.geometryUsed().brandTop), 16);
}

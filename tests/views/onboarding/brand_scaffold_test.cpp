#include "ui/common/brand_scaffold.h"

#include <gtest/gtest.h>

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

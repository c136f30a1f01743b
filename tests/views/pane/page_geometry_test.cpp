// The pane's page geometry: page sizes by preset and orientation, the readable width that
// caps a flowing column, and the column's width, gutter and scale for a view width.
#include "views/pane/page_geometry.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::page_geometry;

TEST(PageGeometry, PageSizeFollowsPresetOrientationAndCustomSize) {
    struct Case {
        const char *preset;
        const char *orientation;
        double widthMm, heightMm;
        double w, h;
    };
    const Case cases[] = {
        {"A4", "portrait", 1, 1, 793.7, 1122.5},
        {"Letter", "landscape", 1, 1, 1056.0, 816.0},
        {"A5", "portrait", 1, 1, 559.4, 793.7},
        {"Custom", "portrait", 100, 50, 378.0, 189.0},
        {"letter", "landscape", 100, 50, 189.0, 378.0}, // ids are case-sensitive: unknown uses the given size
    };
    for (const Case &c : cases) {
        const QSizeF size = calculatePageSize({QString::fromLatin1(c.preset), QString::fromLatin1(c.orientation), c.widthMm, c.heightMm});
        EXPECT_NEAR(size.width(), c.w, 0.05) << c.preset << " " << c.orientation;
        EXPECT_NEAR(size.height(), c.h, 0.05) << c.preset << " " << c.orientation;
    }
}

TEST(PageGeometry, ReadableWidthCapsOnlyWiderViews) {
    struct Case {
        double font, available;
        std::optional<double> width;
    };
    const Case cases[] = {
        {16, 800, 724.0},        // 672 + 28 + 24 lies in the middle class
        {16, 724, std::nullopt}, // not wider than the cap: no cap
        {12, 700, 528.0},        // 504 + 14 + 10 lies in the narrow class
        {24, 2000, 1116.0},      // 1008 + 60 + 48 lies in the wide class
        {0, 800, std::nullopt},
        {16, -1, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(editorReadableBoxWidth(c.font, c.available), c.width) << c.font << " in " << c.available;
}

TEST(PageGeometry, FlowingColumnTakesTheReadableWidthOnlyWhenLimited) {
    const FlowingLayout limited = flowingLayout(1000, std::nullopt, true, 16, PageMarks{});
    EXPECT_EQ(limited.gutter, 16);
    EXPECT_EQ(limited.availableWidth, 984);
    EXPECT_EQ(limited.layoutWidth, 724);
    EXPECT_EQ(limited.scale, 1);

    const FlowingLayout free = flowingLayout(1000, std::nullopt, false, 16, PageMarks{});
    EXPECT_EQ(free.layoutWidth, 984);

    const FlowingLayout narrow = flowingLayout(500, std::nullopt, true, 16, PageMarks{});
    EXPECT_EQ(narrow.gutter, 0);
    EXPECT_EQ(narrow.layoutWidth, 500);

    // A page-ink layout width wider than the view is shown scaled down to fit.
    const FlowingLayout inked = flowingLayout(616, 800.0, true, 16, PageMarks{true});
    EXPECT_EQ(inked.layoutWidth, 800);
    EXPECT_DOUBLE_EQ(inked.scale, 600.0 / 800.0);
    EXPECT_DOUBLE_EQ(inked.scaledWidth(), 600);
}

TEST(PageGeometry, PageMarksDecideBodyFontAndRhythm) {
    EXPECT_EQ(bodyFont(std::nullopt, PageMarks{}, true), 4);
    EXPECT_EQ(bodyFont(std::nullopt, PageMarks{}, false), 2);
    EXPECT_EQ(bodyFont(700.0, PageMarks{}, true), std::nullopt);
    EXPECT_EQ(blockRhythm(std::nullopt, PageMarks{}), 3);
    EXPECT_EQ(blockRhythm(std::nullopt, PageMarks{false, true}), std::nullopt);
    // Decorations do not count while a page layout lock is pending.
    EXPECT_TRUE(hasNoPageMarks(PageMarks{false, true, false, true}));
    EXPECT_FALSE(hasNoPageMarks(PageMarks{false, false, true, false}));
}

// The pane's page geometry: page sizes by preset and orientation, the readable width that
// caps a flowing column, and the column's width, gutter and scale for a view width.
#include "views/pane/page_geometry.h"

#include "core/settings/app_settings.h"
#include "models/note/note_meta.h"

#include <nlohmann/json.hpp>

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

// The column at a zoom: centred while it fits the area less the scroll bar's gutter, else
// shown at its own width and scrolled sideways over what is wider than the whole area.
TEST(PageGeometry, TheFlowingColumnAtAZoomFitsOrScrollsSideways) {
    struct Case {
        double view;
        bool limited;
        double zoom;
        bool overflow;
        double shown, left, range;
    };
    const Case cases[] = {
        {1000, true, 1.0, false, 724, 130, 0},
        {1000, true, 1.35, false, 977.4, 3.3, 0},
        {1000, true, 1.36, true, 984.64, 0, 0}, // wider than the area less the gutter, not than the area
        {1000, true, 2.0, true, 1448, 0, 448},
        {1000, false, 0.5, false, 492, 246, 0},
        {1000, false, 1.1, true, 1082.4, 0, 82.4},
        {500, false, 0.25, false, 125, 187.5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.view << (c.limited ? " limited" : " free") << " at " << c.zoom);
        const PagePlacement p = placeFlowing(flowingLayout(c.view, std::nullopt, c.limited, 16, PageMarks{}), c.view, c.zoom);
        EXPECT_FALSE(p.fixedPage);
        EXPECT_EQ(p.overflow, c.overflow);
        EXPECT_NEAR(p.shownWidth, c.shown, 0.01);
        EXPECT_NEAR(p.left, c.left, 0.01);
        EXPECT_NEAR(p.scrollRange, c.range, 0.01);
        EXPECT_DOUBLE_EQ(p.scale(), c.zoom);
    }
}

// Paper pages: the page at its size, centred in the area less the scroll bar's strip while it
// fits, scrolled sideways once the page itself is wider than that.
TEST(PageGeometry, FixedPagesAtAZoomFitOrScrollSideways) {
    PageSettings a4;
    a4.sizeMode = QStringLiteral("fixed");
    PageSettings letterLandscape = a4;
    letterLandscape.size = {QStringLiteral("Letter"), QStringLiteral("landscape"), 1, 1};
    letterLandscape.marginLeftMm = letterLandscape.marginRightMm = 10;
    struct Case {
        const char *name;
        PageSettings page;
        double view, zoom;
        bool overflow;
        double shown, left, range, contentWidth;
    };
    const Case cases[] = {
        {"A4 at 100%", a4, 1000, 1.0, false, 817.70, 83.15, 0, 599.70},
        {"A4 at 124%", a4, 1000, 1.24, false, 1013.95, -14.97, 0, 599.70}, // the page fits; its shadow strip does not
        {"A4 at 125%", a4, 1000, 1.25, true, 1022.13, 0, 22.13, 599.70},
        {"A4 at 25%", a4, 400, 0.25, false, 204.43, 97.79, 0, 599.70},
        {"Letter landscape in a narrow area", letterLandscape, 500, 0.5, true, 540, 0, 40, 978.41},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PagePlacement p = placeFixed(c.page, c.view, c.zoom, 12);
        EXPECT_TRUE(p.fixedPage);
        EXPECT_EQ(p.overflow, c.overflow);
        EXPECT_NEAR(p.shownWidth, c.shown, 0.05);
        EXPECT_NEAR(p.left, c.left, 0.05);
        EXPECT_NEAR(p.scrollRange, c.range, 0.05);
        EXPECT_NEAR(p.pageContentWidth, c.contentWidth, 0.05);
        EXPECT_DOUBLE_EQ(p.scale(), c.zoom);
    }
}

// The note's own style override wins over the theme of its kind, which wins over the
// application's settings; an unreadable theme is passed over.
TEST(PageGeometry, PageSettingsComeFromTheNoteOverItsKindOverTheApp) {
    AppSettings settings;
    Json theme = Json::object();
    theme["page_size_mode"] = "fixed";
    theme["page_paper_preset"] = "Letter";
    theme["page_margin_top_mm"] = 10.0;
    settings.kindThemes.insert(QStringLiteral("task"), JsonBox(theme));
    Json broken = Json::object();
    broken["page_size_mode"] = "fixed";
    broken["font_family"] = 7;
    settings.kindThemes.insert(QStringLiteral("meeting"), JsonBox(broken));

    NoteMeta plain;
    EXPECT_FALSE(resolvePageSettings(settings, plain).fixed());

    NoteMeta task;
    task.kind = NoteKind::Task;
    PageSettings page = resolvePageSettings(settings, task);
    EXPECT_TRUE(page.fixed());
    EXPECT_EQ(page.size.paperPreset, QStringLiteral("Letter"));
    EXPECT_EQ(page.marginTopMm, 10);
    EXPECT_EQ(page.marginLeftMm, 25.4);

    NoteStyleOverride own;
    own.pageSizeMode = QStringLiteral("adaptive");
    own.pageOrientation = QStringLiteral("landscape");
    task.styleOverride = own;
    page = resolvePageSettings(settings, task);
    EXPECT_FALSE(page.fixed());
    EXPECT_EQ(page.size.orientation, QStringLiteral("landscape"));
    EXPECT_EQ(page.size.paperPreset, QStringLiteral("Letter"));

    NoteMeta meeting;
    meeting.kind = NoteKind::Meeting;
    EXPECT_FALSE(resolvePageSettings(settings, meeting).fixed());
}

/*
 * Checks the geometry that lets an export repeat the page layout locked in the editor. Widths,
 * insets and optional paper come from note metadata or from explicit lock values. Later steps use
 * block rectangles, page numbers and block tops to place decorations on pages and to tie a
 * vertical position to a block.
 */
#include "export/layout/locked_page_geometry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

TEST(LockedPageGeometry, EditorInsetsByWidth) {
    struct Case {
        double width, content, left;
    };
    // The cases sit on both sides of the steps at 600 and 960. Content loses 24, 52 or 108, which
    // is not twice the left inset of 14, 28 or 60, so neither can be worked out from the other.
    for (const Case c : {Case{599, 575, 14}, Case{600, 548, 28}, Case{959, 907, 28}, Case{960, 852, 60}}) {
        const auto g = LockedPageGeometry::fromLock({}, std::nullopt, c.width, 0);
        EXPECT_DOUBLE_EQ(g.contentWidthPx, c.content) << c.width;
        EXPECT_DOUBLE_EQ(g.leftInsetPx, c.left);
        EXPECT_DOUBLE_EQ(g.topInsetPx, 20);
        EXPECT_FALSE(g.paper);
    }
}

TEST(LockedPageGeometry, FromMetaReadsPaperTopsAndInset) {
    const Json meta = Json::parse(R"({"page_ink_layout_width":700,"page_layout_typeset":{"page_size_mode":"fixed"},)"
                                  R"("_export_lock_block_tops":{"a":0,"b":512.5,"c":"x"},"_export_page_top_inset":12})");
    const auto g = LockedPageGeometry::fromMeta(&meta);
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->contentWidthPx, 700);
    // With paper the side and top insets are zero, and the paper carries its own margins.
    EXPECT_DOUBLE_EQ(g->leftInsetPx, 0);
    EXPECT_DOUBLE_EQ(g->topInsetPx, 0);
    ASSERT_TRUE(g->paper);
    // No preset is named, so the paper is A4: 210 mm × 96 / 25.4 = 793.70 px.
    EXPECT_NEAR(g->paper->sizePx.width(), 793.70, 0.01);
    EXPECT_NEAR(g->paper->sizePx.height(), 1122.52, 0.01);
    EXPECT_NEAR(g->paper->marginLeftPx, 97.0, 1e-9);
    EXPECT_NEAR(g->paper->marginBottomPx, 97.0, 1e-9);
    // The entry whose top is text is dropped, and the other two are kept.
    EXPECT_EQ(g->blockTops.size(), 2);
    EXPECT_DOUBLE_EQ(g->blockTops.value("b"), 512.5);
    EXPECT_DOUBLE_EQ(g->pageTopInset, 12);

    // A missing, zero or non-numeric width means there is no lock to read, so no geometry is
    // returned.
    for (const char *bad : {R"({})", R"({"page_ink_layout_width":0})", R"({"page_ink_layout_width":"700"})"}) {
        const Json m = Json::parse(bad);
        EXPECT_FALSE(LockedPageGeometry::fromMeta(&m)) << bad;
    }
    EXPECT_FALSE(LockedPageGeometry::fromMeta(nullptr));
    // A damaged style override is read as none rather than failing the export.
    const Json damaged = Json::parse(R"({"page_ink_layout_width":700,"page_layout_typeset":{"font_size":"big"}})");
    const auto d = LockedPageGeometry::fromMeta(&damaged);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->pageLayoutTypeset);
    // Without paper the editor insets apply again, 28 for this width.
    EXPECT_DOUBLE_EQ(d->leftInsetPx, 28);
}

TEST(LockedPageGeometry, PaperPresetsOrientationAndCustom) {
    NoteStyleOverride custom;
    custom.pagePaperPreset = QStringLiteral("Custom");
    custom.pageWidthMm = 100;
    custom.pageHeightMm = 150;
    // Custom takes the given millimetres: 100 × 96 / 25.4 = 377.95 px.
    const LockedPaper c = lockedPaperOf(custom);
    EXPECT_NEAR(c.sizePx.width(), 377.95, 0.01);
    EXPECT_NEAR(c.sizePx.height(), 566.93, 0.01);

    NoteStyleOverride letter;
    letter.pagePaperPreset = QStringLiteral("Letter");
    letter.pageWidthMm = 100; // the preset wins
    letter.pageOrientation = QStringLiteral("landscape");
    letter.pageMarginTopMm = 0;
    const LockedPaper l = lockedPaperOf(letter);
    EXPECT_NEAR(l.sizePx.width(), 279.4 * 96 / 25.4, 1e-6);
    EXPECT_NEAR(l.sizePx.height(), 215.9 * 96 / 25.4, 1e-6);
    // A margin of 0 mm still comes out as 1 px.
    EXPECT_DOUBLE_EQ(l.marginTopPx, 1);
    // The 194 is the left and right default margins, 97 px each.
    EXPECT_NEAR(l.contentSizePx().width(), 279.4 * 96 / 25.4 - 194, 1e-6);
}

TEST(LockedPageGeometry, SpotsWalkDownPages) {
    const QHash<QString, int> pages{{"a", 0}};
    const QHash<QString, QRectF> rects{{"a", QRectF(10, 0, 100, 20)}};
    auto at = [](double y) { return [y](const QRectF &r) { return QPointF(r.left(), y); }; };
    EXPECT_EQ(lockedSpotForBlock("a", pages, rects, at(1000), {}, 1000), (LockedSpot{0, QPointF(10, 1000)}));
    // The entry for page 0 sets how far that page advances the mark, so 1001 - 900 = 101 on page
    // 1.
    EXPECT_EQ(lockedSpotForBlock("a", pages, rects, at(1001), {900}, 1000), (LockedSpot{1, QPointF(10, 101)}));
    // Entries of zero or less fall back to the full height: 2500 - 1000 - 1000 = 500 on page 2.
    EXPECT_EQ(lockedSpotForBlock("a", pages, rects, at(2500), {0, -5}, 1000), (LockedSpot{2, QPointF(10, 500)}));
    EXPECT_FALSE(lockedSpotForBlock("b", pages, rects, at(0), {}, 1000));
    // A zero content height cannot move the mark: the walk ends instead of looping.
    EXPECT_EQ(lockedSpotForBlock("a", pages, rects, at(5), {}, 0), (LockedSpot{0, QPointF(10, 5)}));
    // The walk stops after 4096 pages.
    EXPECT_EQ(lockedSpotForBlock("a", pages, rects, at(1e12), {}, 1)->page, 4096);
}

TEST(LockedPageGeometry, AnchorPointsAndPinEquivalent) {
    const QRectF r(10, 20, 100, 40);
    auto anchor = [](AnchorRelation rel) {
        DecorationAnchor a;
        a.rel = rel;
        a.dx = 1;
        a.dy = 2;
        return a;
    };
    // The offset (1, 2) is added to the top-left corner for before, the bottom-left for after and
    // the centre for overlay; free ignores the rectangle.
    EXPECT_EQ(lockedAnchorPoint(anchor(AnchorRelation::before), r), QPointF(11, 22));
    EXPECT_EQ(lockedAnchorPoint(anchor(AnchorRelation::after), r), QPointF(11, 62));
    EXPECT_EQ(lockedAnchorPoint(anchor(AnchorRelation::overlay), r), QPointF(61, 42));
    EXPECT_EQ(lockedAnchorPoint(anchor(AnchorRelation::free), r), QPointF(1, 2));

    const QHash<QString, double> tops{{"a", 0}, {"b", 500}, {"n", std::nan("")}};
    // The closest block top above the position wins, 700 - 500 = 200 below b. A position above
    // every top uses the first block with a negative offset, and NaN tops are skipped.
    EXPECT_EQ(lockedPinEquivalent(tops, 700), (std::pair<QString, double>{"b", 200}));
    EXPECT_EQ(lockedPinEquivalent(tops, -10), (std::pair<QString, double>{"a", -10}));
    EXPECT_FALSE(lockedPinEquivalent({{"n", std::nan("")}}, 3));
}

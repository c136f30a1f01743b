/*
 * Checks the free functions behind page ink and the page layout lock: decoding and encoding
 * anchors, stroke geometry, choosing a block for a new figure, widths and scales, typesets, and
 * the flag that marks a lock as pending. Each test builds its own small input and shares no state
 * with the others, so they can run in any order. The geometry tests use two-point strokes whose
 * bounds are easy to read off, which lets margins and overlaps be checked by hand. Many checks sit
 * on either side of a limit, so a change to a constant shows up here.
 */
#include "core/ink/page_ink_layout.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

InkStroke strokeThrough(qint64 id, std::initializer_list<std::pair<double, double>> points) {
    InkStroke s;
    s.id = id;
    for (const auto &[x, y] : points)
        s.points << InkPoint::at(x, y);
    return s;
}

// A horizontal box-shaped stroke from (x, top) to (x + 50, top + height).
InkStroke box(qint64 id, double top, double height, double x = 0) {
    // Two opposite corners are enough, since the functions tested look at a stroke's bounds. The
    // reference y of a box is its top as long as height is not negative.
    return strokeThrough(id, {{x, top}, {x + 50, top + height}});
}

} // namespace

// Input that is not an array decodes to an empty list, and a bad entry is skipped without losing
// its neighbours. Here 3.7 is cut to 3, id 4 goes because its block is a number, "junk" because it
// is no object, and id 6 because it has no dy. Id 5 occurs twice and the later entry, block y,
// wins.
TEST(PageInkAnchors, DecodeNeverFailsAndKeepsTheLastOfAnId) {
    EXPECT_TRUE(decodePageInkAnchors(*parseJson(QByteArray(R"({"id":1})"))).isEmpty());
    const PageInkAnchors anchors = decodePageInkAnchors(*parseJson(QByteArray(
        R"([{"id":3.7,"block":"a","dy":1.5},{"id":4,"block":7,"dy":0},{"id":5,"block":"x","dy":1},"junk",
            {"id":6,"block":"b"},{"id":5,"block":"y","dy":2}])")));
    ASSERT_EQ(anchors.size(), 2);
    EXPECT_EQ(anchors[0].first, 3);
    EXPECT_EQ(anchors[0].second, (PageInkAnchor{"a", 1.5}));
    EXPECT_EQ(anchors[1].first, 5);
    EXPECT_EQ(anchors[1].second, (PageInkAnchor{"y", 2}));
    EXPECT_EQ(dumpJson(encodePageInkAnchors({})), "[]");
    // The text is compared exactly, so the order of the keys and the form of the numbers matter: a
    // whole dy is written as 2.0.
    EXPECT_EQ(dumpJson(encodePageInkAnchors(anchors)), R"([{"id":3,"block":"a","dy":1.5},{"id":5,"block":"y","dy":2.0}])");
    EXPECT_EQ(pageInkAnchorText({"b1", 12.5}), "PageInkAnchor(block: b1, dy: 12.5)");
}

TEST(PageInkGeometry, StrokesAndWindows) {
    // The reference y is the smallest y of all points, not that of the first one. A stroke without
    // points has none.
    EXPECT_EQ(pageInkStrokeRefY(strokeThrough(1, {{0, 40}, {1, 12}, {2, 30}})), 12.0);
    EXPECT_EQ(pageInkStrokeRefY(InkStroke{}), std::nullopt);
    EXPECT_EQ(pageInkStrokeBounds(strokeThrough(1, {{5, 40}, {1, 12}, {9, 30}})), QRectF(QPointF(1, 12), QPointF(9, 40)));
    const QList<InkStroke> strokes{box(1, 0, 100), box(2, 450, 100), box(3, 600, 10), InkStroke{}};
    EXPECT_TRUE(pageInkStrokesOutsideWindow(strokes, 500, 500).isEmpty());
    // The two numbers are the window's top and bottom. Box 1 ends at 100, above 200, and box 3
    // starts at 600, below 580, so both are outside. The stroke without points has no position and
    // is not reported. The window above, with top equal to bottom, reports nothing at all.
    const QList<InkStroke> outside = pageInkStrokesOutsideWindow(strokes, 200, 580);
    ASSERT_EQ(outside.size(), 2) << "the stroke across the window's edge is inside";
    EXPECT_EQ(outside[0].id, 1);
    EXPECT_EQ(outside[1].id, 3);
    // The index counts from zero, so 2500 at 1000 a page gives 2. A zero page height or a negative
    // extent gives 0 instead of a bad division, and a quotient too large for a double is held at a
    // million before it becomes an integer.
    EXPECT_EQ(pageInkMaxPageIndex(0, 2500, 1000), 2);
    EXPECT_EQ(pageInkMaxPageIndex(0, 2500, 0), 0);
    EXPECT_EQ(pageInkMaxPageIndex(0, -1, 1000), 0);
    EXPECT_EQ(pageInkMaxPageIndex(0, 1e300, 1e-300), 1'000'000);
    // Each of the three false cases changes just one argument of this true one, so every condition
    // is shown to be needed by itself.
    EXPECT_TRUE(pageInkShouldReloadForLateBlobId(std::nullopt, QString("b"), std::nullopt, 0));
    EXPECT_FALSE(pageInkShouldReloadForLateBlobId(std::nullopt, QString("b"), std::nullopt, 1));
    EXPECT_FALSE(pageInkShouldReloadForLateBlobId(std::nullopt, QString("b"), QString("b"), 0));
    EXPECT_FALSE(pageInkShouldReloadForLateBlobId(QString("a"), QString("b"), std::nullopt, 0));
}

TEST(PageInkGeometry, FigureAnchors) {
    const QHash<qint64, PageInkAnchor> anchors{{1, {"low", 0}}, {2, {"high", 0}}, {3, {"tall", 0}}};
    // A dash 0.5 high touching an anchored stroke counts with almost no overlap.
    const InkStroke dash = box(10, 105.8, 0.5);
    // The length of the overlap alone does not decide: half a unit is enough for this flat dash,
    // while 16 units are too little for the two tall strokes below.
    EXPECT_EQ(pageInkFigureAnchorBlockId({box(1, 100, 40), dash}, anchors, dash), QString("low"));
    // Two 40-high strokes overlapping by 10 (16 with the margin) do not count.
    const InkStroke tall = box(11, 200, 40);
    EXPECT_EQ(pageInkFigureAnchorBlockId({box(3, 230, 40), tall}, anchors, tall), std::nullopt);
    // Of two counting candidates, the upper one.
    const InkStroke figure = box(12, 80, 40);
    // Stroke 1 comes first in the list and overlaps the figure from 100 to 120, yet stroke 2 wins
    // because its top is at 80. List order does not settle the choice.
    EXPECT_EQ(pageInkFigureAnchorBlockId({box(1, 100, 40), box(2, 80, 40), figure}, anchors, figure), QString("high"));
    // Touching only the margin of 6 still touches.
    const InkStroke near = box(13, 300, 20);
    // The figure spans x 0 to 50, so a neighbour at 56 is exactly 6 away and still touches. At
    // 56.5 it no longer does.
    EXPECT_EQ(pageInkFigureAnchorBlockId({box(1, 300, 20, 56), near}, anchors, near), QString("low"));
    EXPECT_EQ(pageInkFigureAnchorBlockId({box(1, 300, 20, 56.5), near}, anchors, near), std::nullopt);
    // Unanchored strokes and the stroke itself are not candidates.
    EXPECT_EQ(pageInkFigureAnchorBlockId({box(12, 80, 40), box(99, 80, 40)}, anchors, figure), std::nullopt);
}

TEST(PageLayoutLock, WidthsAndScales) {
    // A page locked at 800 on a 600 wide host shrinks by 600 / 800 = 0.75. On a wider host the
    // scale stops at 1, so ink is not enlarged. With no usable locked width, absent or infinite,
    // the host's own width is taken at scale 1.
    EXPECT_EQ(pageInkResolveLayout(800, 600), (PageInkLayout{0.75, 800}));
    EXPECT_EQ(pageInkResolveLayout(800, 1000), (PageInkLayout{1, 800}));
    EXPECT_EQ(pageInkResolveLayout(std::nullopt, 1000), (PageInkLayout{1, 1000}));
    EXPECT_EQ(pageInkResolveLayout(qInf(), 1000), (PageInkLayout{1, 1000}));
    // The widths may differ by less than one unit, which absorbs rounding: 0.9 still matches and a
    // full 1 does not.
    EXPECT_TRUE(pageLayoutIsLockingDevice(800, 800.9));
    EXPECT_FALSE(pageLayoutIsLockingDevice(800, 801));
    EXPECT_FALSE(pageLayoutIsLockingDevice(std::nullopt, 800));
    EXPECT_EQ(pageLayoutFitWidth(500, 1200), 1200);
    // The content is wider than the host, so the result is the content plus a margin that depends
    // on the width: 1300 + 48 here and 590 + 24 below. A NaN content width falls back to the
    // host's width.
    EXPECT_EQ(pageLayoutFitWidth(1300, 900), 1348);
    EXPECT_EQ(pageLayoutFitWidth(590, 400), 614) << "590 + 10 is past the narrow bracket, 590 + 24 lands in the middle one";
    EXPECT_EQ(pageLayoutFitWidth(qQNaN(), 700), 700);
    EXPECT_EQ(editorReadableBoxWidth(16, 2000), 724.0);
    // No value means that no narrower box is needed: at exactly 724 the box would fill the space.
    // A font size of 0 gives none as well.
    EXPECT_EQ(editorReadableBoxWidth(16, 724), std::nullopt);
    EXPECT_EQ(editorReadableBoxWidth(10, 2000), 444.0);
    EXPECT_EQ(editorReadableBoxWidth(0, 2000), std::nullopt);
}

TEST(PageLayoutLock, TypesetsTakeAndGiveTheSettings) {
    AppSettings s;
    s.editorFontFamily = QStringLiteral("Serif");
    s.editorFontSize = 18;
    s.editorLineHeight = 1.5;
    s.pageWidthMm = 100;
    // The settings hold a page width of 100, but a flowing page must not store it, so the field
    // stays unset. Only the paper typeset further down carries it.
    const NoteStyleOverride flowing = pageLayoutTypesetFrom(s, false, 3);
    EXPECT_EQ(flowing.pageSizeMode, QString("adaptive"));
    EXPECT_EQ(flowing.pageWidthMm, std::nullopt);
    EXPECT_EQ(flowing.blockRhythm, 3);
    EXPECT_EQ(flowing.bodyFont, std::nullopt);
    const NoteStyleOverride paper = pageLayoutTypesetFrom(s, true);
    EXPECT_TRUE(pageLayoutIsPaper(paper));
    EXPECT_TRUE(pageLayoutHasTypesetting(paper));
    EXPECT_EQ(paper.pageWidthMm, 100);
    EXPECT_FALSE(pageLayoutHasTypesetting(NoteStyleOverride{}));
    EXPECT_FALSE(pageLayoutIsPaper(std::nullopt));

    AppSettings other;
    NoteStyleOverride locked;
    locked.fontSize = 14;
    locked.pageSizeMode = QStringLiteral("fixed");
    // Only fields set in the typeset replace a setting. The line height is unset in it and so
    // comes through from the settings passed in.
    const AppSettings applied = pageLayoutApplyTypeset(other, locked);
    EXPECT_EQ(applied.editorFontSize, 14);
    EXPECT_EQ(applied.pageSizeMode, "fixed");
    EXPECT_EQ(applied.editorLineHeight, other.editorLineHeight) << "unset fields keep the setting";
}

// The flag becomes true only when decorations remain and the note had no page ink, typeset or
// decorations before and has no locked width now. The first row shows that an explicit false is
// overwritten, and the last that an empty page ink id counts as no ink.
TEST(PageLayoutLock, PendingFlagOnDecorationWrites) {
    struct Case {
        const char *name;
        const char *after;
        const char *before;
        bool remain;
        bool pending;
    };
    const Case cases[] = {
        {"first decorations", R"({"page_layout_lock_pending":false})", R"({})", true, true},
        {"none remain", R"({"page_layout_lock_pending":true})", R"({})", false, false},
        {"already locked", R"({"page_ink_layout_width":800,"page_layout_lock_pending":true})", R"({})", true, false},
        {"had page ink", R"({})", R"({"page_ink_blob_id":"res_ink_x"})", true, false},
        {"had a typeset", R"({})", R"({"page_layout_typeset":{}})", true, false},
        {"had decorations", R"({})", R"({"decorations":[{}]})", true, false},
        {"empty page ink id", R"({})", R"({"page_ink_blob_id":""})", true, true},
    };
    for (const Case &c : cases) {
        Json after = *parseJson(QByteArray(c.after));
        pageLayoutUpdatePendingOnDecorationWrite(after, *parseJson(QByteArray(c.before)), c.remain);
        // A missing key reads as false here, so this check cannot tell a removed flag from one set
        // to false. The next one does that.
        EXPECT_EQ(after.value("page_layout_lock_pending", false), c.pending) << c.name;
        // Picks the rows that came in with the flag and must lose it: "none remain" and "already
        // locked".
        if (!c.pending && QByteArray(c.after).contains("pending") && (!c.remain || QByteArray(c.after).contains("width")))
            EXPECT_FALSE(after.contains("page_layout_lock_pending")) << c.name << ": removed, not set false";
    }
}

TEST(InkFingerInputs, NamesRoundTripAndUnknownIsAuto) {
    for (const InkFingerInput p : {InkFingerInput::autoMode, InkFingerInput::draw, InkFingerInput::scroll})
        EXPECT_EQ(parseInkFingerInput(encodeInkFingerInput(p)), p);
    // Names are matched with their case, so "Scroll" is unknown. Unknown and absent values both
    // fall back to auto instead of failing.
    EXPECT_EQ(parseInkFingerInput(QString("Scroll")), InkFingerInput::autoMode);
    EXPECT_EQ(parseInkFingerInput(std::nullopt), InkFingerInput::autoMode);
    EXPECT_EQ(encodeInkFingerInput(InkFingerInput::autoMode), "auto");
}

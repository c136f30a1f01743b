/*
 * Builds small documents from JSON blocks, lays them out with the thumbnail renderer and checks
 * the rectangles, text pieces and pixels that result. Layout results are read back under keys made
 * of "block:" and the block id, in the pixels of a page that is 300 by 400 unless a test changes
 * it. The tests go from single pages through spacing, numbering and drop caps to damaged and very
 * large input. The metrics cache belongs to the class and not to one renderer, so its entries
 * carry over, and the test that counts them empties it first.
 */
#include "thumbnail_test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>

using namespace zd;
using namespace zd::thumbtest;

TEST(ThumbnailDocumentRenderer, HeadingSitsAboveParagraphOnThePage) {
    ThumbnailDocumentRenderer renderer(
        inputsWith({{"h", textBlock("heading", "Head", {{"level", 1}})}, {"p", paragraph("Body text")}}));
    const QHash<QString, QRectF> rects = renderer.blockRects();
    ASSERT_TRUE(rects.contains(QStringLiteral("block:h")));
    ASSERT_TRUE(rects.contains(QStringLiteral("block:p")));
    const QRectF h = rects.value(QStringLiteral("block:h"));
    const QRectF p = rects.value(QStringLiteral("block:p"));
    EXPECT_LT(h.bottom(), p.top());
    // The page is 300 wide with a margin of 14 on either side, which leaves 300 - 28 = 272 for a
    // block.
    EXPECT_NEAR(h.left(), 14, 0.01);
    EXPECT_NEAR(h.width(), 300 - 28, 0.01);
    EXPECT_EQ(renderer.blockRectsById().value(QStringLiteral("p")), p);
}

TEST(ThumbnailDocumentRenderer, StaticPageHasThePageSizeAndPaperColour) {
    ThumbnailRenderInputs in = inputsWith({{"p", paragraph("Body")}});
    in.paperColor = QColor(0x12, 0x34, 0x56);
    ThumbnailDocumentRenderer renderer(std::move(in));
    EXPECT_EQ(renderer.paperColorText(), QStringLiteral("#123456"));
    const QImage image = renderer.renderToImage(1);
    ASSERT_EQ(image.size(), QSize(300, 400));
    // The point lies left of the 14 px margin and far below a single line of text, so only paper
    // can be there.
    EXPECT_EQ(image.pixelColor(5, 395).rgb(), QColor(0x12, 0x34, 0x56).rgb());
    EXPECT_EQ(renderer.renderToImage(2).size(), QSize(600, 800));
}

struct GapCase {
    const char *name;
    Json first;
    Json second;
    double gap;
};

// The gap depends on the pair, not on one block: a paragraph follows a paragraph at 3.85 but an h1
// at twice that, 7.7, and list items touch. An h2 after a paragraph gets 19.25.
TEST(ThumbnailDocumentRenderer, BlocksAreSeparatedByTheEditorsRhythm) {
    const std::vector<GapCase> cases = {
        {"paragraph after paragraph", paragraph("a"), paragraph("b"), 3.85},
        {"list after list", textBlock("list_item", "a"), textBlock("list_item", "b"), 0},
        {"paragraph after h1", textBlock("heading", "a", {{"level", 1}}), paragraph("b"), 7.7},
        {"h2 after paragraph", paragraph("a"), textBlock("heading", "b", {{"level", 2}}), 19.25},
        {"caption after image", Json{{"type", "image"}, {"content", {{"resource_id", "r"}}}},
         textBlock("image_caption", "c"), 3.85},
        {"caption after paragraph counts as paragraph", paragraph("a"), textBlock("image_caption", "c"), 3.85},
    };
    for (const GapCase &c : cases) {
        SCOPED_TRACE(c.name);
        ThumbnailDocumentRenderer renderer(inputsWith({{"a", c.first}, {"b", c.second}}));
        const QRectF a = renderer.blockRects().value(QStringLiteral("block:a"));
        const QRectF b = renderer.blockRects().value(QStringLiteral("block:b"));
        ASSERT_FALSE(b.isNull());
        EXPECT_NEAR(b.top() - a.bottom(), c.gap, 0.01);
    }
}

TEST(ThumbnailDocumentRenderer, LinedPaperAndLockedPagesHaveNoGaps) {
    // The pair is an h2 after a paragraph, which would have a gap of 19.25 on a plain page, so
    // touching edges can come only from the lined or locked setting.
    for (const bool lined : {true, false}) {
        SCOPED_TRACE(lined ? "lined" : "locked");
        ThumbnailRenderInputs in = inputsWith({{"a", paragraph("a")}, {"b", textBlock("heading", "b", {{"level", 2}})}});
        if (lined)
            in.lined = true;
        else
            in.lockedTypeset = lockedTypeset(14);
        ThumbnailDocumentRenderer renderer(std::move(in));
        const QRectF a = renderer.blockRects().value(QStringLiteral("block:a"));
        const QRectF b = renderer.blockRects().value(QStringLiteral("block:b"));
        EXPECT_NEAR(b.top(), a.bottom(), 0.01);
        if (lined) {
            // Every block is a whole number of rule units high.
            const double unit = renderer.ruleUnit();
            // The tiny addition guards against rounding: a quotient such as 1.9999999999 would
            // leave a remainder near 1, but pushed just past 2 it leaves one near 0.
            EXPECT_NEAR(std::fmod(a.height() / unit + 1e-9, 1.0), 0, 1e-6);
        }
    }
}

TEST(ThumbnailDocumentRenderer, DrawsAtMostMaxBlocksAndSkipsWhatItCannotDraw) {
    Blocks blocks;
    // Four entries that cannot be drawn come ahead of the good ones: no type, a type that is not
    // text, an unknown type and a block that is a list. The root list gets two more below, an id
    // with no block and a number.
    blocks.push_back({"missing-type", Json{{"content", {{"text", "x"}}}}});
    blocks.push_back({"number-type", Json{{"type", 7}, {"content", {{"text", "x"}}}}});
    blocks.push_back({"unknown", textBlock("widget", "x")});
    blocks.push_back({"not-a-map", Json::array({1, 2})});
    for (int i = 0; i < 40; ++i)
        blocks.push_back({"p" + std::to_string(i), paragraph("line " + std::to_string(i))});
    ThumbnailRenderInputs in = inputsWith(blocks);
    in.rootIds.insert(in.rootIds.begin(), "no-such-block");
    in.rootIds.insert(in.rootIds.begin(), 42);
    // Tall enough for more than 30 lines, so the block limit ends the page and not its height.
    // Skipped entries do not use up the limit: the thirty drawn blocks are p0 to p29.
    in.height = 4000;
    ThumbnailDocumentRenderer renderer(std::move(in));
    const QStringList keys = renderer.drawnBlockKeys();
    ASSERT_EQ(keys.size(), 30);
    EXPECT_EQ(keys.first(), QStringLiteral("block:p0"));
    EXPECT_EQ(keys.last(), QStringLiteral("block:p29"));
    EXPECT_FALSE(renderer.blockRects().contains(QStringLiteral("block:unknown")));
    // The first drawn block has no gap above it: skipped entries leave no rhythm behind.
    ThumbnailDocumentRenderer alone(inputsWith({{"p0", paragraph("line 0")}}));
    EXPECT_NEAR(renderer.blockRects().value(QStringLiteral("block:p0")).top(),
                alone.blockRects().value(QStringLiteral("block:p0")).top(), 1e-9);
}

TEST(ThumbnailDocumentRenderer, StaticPageStopsLayingOutBelowThePageWhileLiveGrows) {
    Blocks blocks;
    // 29 stays one below the default limit of 30, so only the page height can cut the static page
    // short.
    for (int i = 0; i < 29; ++i)
        blocks.push_back({"p" + std::to_string(i), paragraph("line " + std::to_string(i))});
    ThumbnailRenderInputs in = inputsWith(blocks);
    ThumbnailDocumentRenderer staticPage(in);
    EXPECT_EQ(staticPage.height(), 400);
    EXPECT_LT(staticPage.drawnBlockKeys().size(), 29);
    EXPECT_GT(staticPage.drawnBlockKeys().size(), 10);
    in.live = true;
    ThumbnailDocumentRenderer livePage(in);
    EXPECT_EQ(livePage.drawnBlockKeys().size(), 29);
    EXPECT_GT(livePage.height(), 400);
    EXPECT_EQ(livePage.renderToImage(1).height(), int(std::ceil(livePage.height())));
}

TEST(ThumbnailDocumentRenderer, OrderedItemsAreNumberedPerRun) {
    const Json ordered = {{"list_type", "ordered"}};
    ThumbnailRenderInputs in = inputsWith({{"a", textBlock("list_item", "a", ordered)},
                                           {"b", textBlock("list_item", "b", ordered)},
                                           {"c", textBlock("list_item", "c", ordered)},
                                           {"d", textBlock("list_item", "d")},
                                           {"e", textBlock("list_item", "e", ordered)},
                                           {"f", paragraph("para")},
                                           {"g", textBlock("list_item", "g", Json{{"list_type", "ordered"}, {"indent", 2}})},
                                           {"h", textBlock("todo_item", "h", Json{{"checked", true}})},
                                           {"i", textBlock("todo_item", "i", Json{{"checked", "yes"}})}});
    ThumbnailDocumentRenderer renderer(std::move(in));
    const std::vector<std::pair<QString, QString>> expected = {
        {"a", "1."}, {"b", "2."}, {"c", "3."}, {"d", "•"}, {"e", "1."}, {"g", "1."}, {"h", "☑"}, {"i", "☐"}};
    for (const auto &[id, marker] : expected) {
        SCOPED_TRACE(id.toStdString());
        const QStringList texts = plainTexts(textsOfBlock(renderer, id));
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.first(), marker);
    }
    // Indent 2: the marker starts 20 px + 4 px from the left of the body.
    const std::vector<const ThumbText *> g = textsOfBlock(renderer, QStringLiteral("g"));
    const QRectF block = renderer.blockRects().value(QStringLiteral("block:g"));
    ASSERT_FALSE(g.empty());
    double markerLeft = -1;
    visitAll(*renderer.contentRoot(), renderer.contentOrigin(), [&](const ThumbBox &box, const QPointF &at) {
        if (&box == g.front())
            markerLeft = at.x();
    });
    EXPECT_NEAR(markerLeft - block.left(), 24, 0.01);
}

TEST(ThumbnailDocumentRenderer, DropCapGoesToTheFirstParagraphWithText) {
    // The heading and the paragraph of blanks are passed over, so "Hello world" gets the drop cap:
    // one text in two pieces, "H" at size 24 and the rest. The bold span would cover "Hello" and
    // must leave no trace. The last paragraph checks that the cap is given once.
    ThumbnailRenderInputs in = inputsWith({{"h", textBlock("heading", "Head")},
                                           {"blank", paragraph("   ")},
                                           {"p", paragraph("Hello world", Json::array({span("bold", 0, 5)}))},
                                           {"q", paragraph("Later")}});
    in.dropCapEnabled = true;
    ThumbnailDocumentRenderer renderer(std::move(in));
    const std::vector<const ThumbText *> p = textsOfBlock(renderer, QStringLiteral("p"));
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p.front()->pieces().size(), 2u);
    EXPECT_EQ(p.front()->pieces()[0].text, QStringLiteral("H"));
    EXPECT_EQ(p.front()->pieces()[0].style.fontSize.value_or(0), 24);
    // Spans are not applied to a paragraph with a drop cap.
    EXPECT_FALSE(p.front()->pieces()[1].style.fontWeight.has_value());
    const std::vector<const ThumbText *> q = textsOfBlock(renderer, QStringLiteral("q"));
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q.front()->pieces().size(), 1u);
}

// The result counts UTF-16 units, as QString does. An e with a combining accent is one character
// of 2 units; the thumb with a skin tone is two surrogate pairs, so 4. An opening quote counts as
// a character of its own.
TEST(ThumbnailDocumentRenderer, FirstGlyphLengthCountsWholeCharacters) {
    EXPECT_EQ(thumbnailFirstGlyphLen(QString()), 0);
    EXPECT_EQ(thumbnailFirstGlyphLen(QStringLiteral("abc")), 1);
    EXPECT_EQ(thumbnailFirstGlyphLen(QStringLiteral("\u201CHi")), 1);
    EXPECT_EQ(thumbnailFirstGlyphLen(QStringLiteral("e\u0301x")), 2);
    EXPECT_EQ(thumbnailFirstGlyphLen(QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!")), 4);
}

TEST(ThumbnailDocumentRenderer, PaperLineSpacingAndMetricsCache) {
    ThumbnailRenderInputs in;
    // A small value is a factor and a large one a length: 1.7 gives 1.7 x 11 = 18.7, while 24 is
    // used as it is.
    in.paperLineHeight = 1.7;
    EXPECT_NEAR(ThumbnailDocumentRenderer(in).paperLineSpacing(), 18.7, 1e-9);
    in.paperLineHeight = 24;
    EXPECT_NEAR(ThumbnailDocumentRenderer(in).paperLineSpacing(), 24, 1e-9);

    ThumbnailDocumentRenderer::clearMetricsCache();
    ThumbnailRenderInputs live;
    live.live = true;
    // Each scale from 1.00 to 1.32 gives its own key, so 33 entries build up. Scale 1 repeats the
    // key of the first round. Scale 3 is the 34th key, and storing it drops the earlier entries,
    // which leaves 1.
    for (int i = 0; i < 33; ++i) {
        live.fontScale = 1 + i * 0.01;
        ThumbnailDocumentRenderer(live).bodyMetrics();
    }
    EXPECT_EQ(ThumbnailDocumentRenderer::metricsCacheSize(), 33);
    live.fontScale = 1;
    ThumbnailDocumentRenderer(live).bodyMetrics();
    EXPECT_EQ(ThumbnailDocumentRenderer::metricsCacheSize(), 33) << "a known key is not stored again";
    live.fontScale = 3;
    ThumbnailDocumentRenderer(live).bodyMetrics();
    EXPECT_EQ(ThumbnailDocumentRenderer::metricsCacheSize(), 1);

    // The rule unit is measured at the live text scale.
    live.fontScale = 1;
    const double unit = ThumbnailDocumentRenderer(live).ruleUnit();
    live.fontScale = 1.2;
    EXPECT_NEAR(ThumbnailDocumentRenderer(live).ruleUnit(), unit * 1.2, 0.5);
    EXPECT_NEAR(unit, 15.4, 0.5);
}

namespace {

// A large document read from its text in one pass (inserting keys one by one into the
// ordered JSON map would take quadratic time in the test itself).
ThumbnailRenderInputs manyBlocks(int count, const std::string &type) {
    std::string roots = "[", blocks = "{";
    for (int i = 0; i < count; ++i) {
        const std::string id = "b" + std::to_string(i);
        roots += (i ? ",\"" : "\"") + id + "\"";
        blocks += (i ? ",\"" : "\"") + id + "\":{\"type\":\"" + type + "\",\"content\":{\"text\":\"text " +
                  std::to_string(i) + "\"}}";
    }
    ThumbnailRenderInputs in;
    in.rootIds = parseJson(QByteArray::fromStdString(roots + "]")).value_or(Json::array());
    in.blocks = parseJson(QByteArray::fromStdString(blocks + "}")).value_or(Json::object());
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A failed parse
    // gives an empty value through value_or, and these counts reveal it.
    EXPECT_EQ(in.rootIds.size(), size_t(count));
    EXPECT_EQ(in.blocks.size(), size_t(count));
    return in;
}

} // namespace

// Damaged documents: each finishes, without a crash, well within a generous time-out.
TEST(ThumbnailDocumentRenderer, DamagedDocumentsFinishWithoutCrashing) {
    // The input comes from a function so that each large document is created only when its case
    // runs, not all of them at once.
    struct DamageCase {
        const char *name;
        std::function<ThumbnailRenderInputs()> make;
    };
    const std::string longText(1'000'000, 'a');
    // Ten characters, 100,000 times over: a million, the same length as longText but with a place
    // to break after each word.
    std::string spaced;
    for (int i = 0; i < 100'000; ++i)
        spaced += "word word ";
    const std::vector<DamageCase> cases = {
        {"100,000 root blocks",
         [] {
             ThumbnailRenderInputs in = manyBlocks(100'000, "paragraph");
             // Lifts the limit of 30, so that it is not the block count that ends the layout
             // early.
             in.maxBlocks = 1'000'000;
             return in;
         }},
        {"100,000 unknown blocks",
         [] {
             // None of these is drawn, and skipped blocks do not use up the limit, so the limit
             // does not stop the walk down the list.
             return manyBlocks(100'000, "mystery");
         }},
        {"1 MB paragraph without breaks", [&] { return inputsWith({{"p", paragraph(longText)}}); }},
        {"1 MB paragraph, locked", [&] {
             ThumbnailRenderInputs in = inputsWith({{"p", paragraph(spaced)}});
             in.lockedTypeset = lockedTypeset(12);
             return in;
         }},
        {"1 MB paragraph, live", [&] {
             ThumbnailRenderInputs in = inputsWith({{"p", paragraph(spaced)}, {"c", textBlock("code_block", spaced)}});
             in.live = true;
             return in;
         }},
        {"5,000 x 50 table", [] {
             Json rows = Json::array();
             for (int r = 0; r < 5000; ++r) {
                 Json row = Json::array();
                 for (int c = 0; c < 50; ++c)
                     row.push_back(Json{{"text", "cell text"}});
                 rows.push_back(std::move(row));
             }
             ThumbnailRenderInputs in = inputsWith({{"t", Json{{"type", "table"}, {"content", {{"cells", rows}}}}}});
             return in;
         }},
        {"5,000 x 50 table, locked", [] {
             Json rows = Json::array();
             for (int r = 0; r < 5000; ++r) {
                 Json row = Json::array();
                 for (int c = 0; c < 50; ++c)
                     row.push_back(Json{{"text", "cell text that wraps over a few lines of the column"}});
                 rows.push_back(std::move(row));
             }
             ThumbnailRenderInputs in = inputsWith({{"t", Json{{"type", "table"}, {"content", {{"cells", rows}}}}}});
             in.lockedTypeset = lockedTypeset(11);
             return in;
         }},
        {"spans with negative, crossed and huge positions", [] {
             // The text has 19 characters, so some of these spans start before it, end before they
             // start, or run far past it; 1e12 and 1e300 do not fit a 32-bit integer either. The
             // others carry odd colour values, a negative scale and values of the wrong type.
             Json spans = Json::array({span("bold", -5, 3), span("italic", 8, 2), span("underline", 0, 1e12),
                                       span("text_color", 1, 4, {{"color", "#zzz"}}), span("highlight", 2, 6, {{"color", "red"}}),
                                       span("font_size", 0, 5, {{"scale", -2}}), Json("not a map"),
                                       Json{{"kind", "bold"}, {"start", "zero"}, {"end", Json::array()}},
                                       span("math_inline_new", 1e300, 2, {{"latex", "x"}})});
             return inputsWith({{"p", paragraph("Hello damaged world", spans)}});
         }},
        {"wrong JSON types", [] {
             // Each block has a text, a number or the like where another kind of value belongs,
             // and the root list itself ends in an object and a null.
             ThumbnailRenderInputs in;
             in.rootIds = Json::array({"a", "b", "c", "d", "e", "f", "g", Json::object(), nullptr});
             in.blocks["a"] = Json{{"type", "paragraph"}, {"content", "not a map"}};
             in.blocks["b"] = Json{{"type", "paragraph"}, {"content", {{"text", 12}, {"spans", 5}}}};
             in.blocks["c"] = Json{{"type", "heading"}, {"attrs", {{"level", "big"}}}, {"content", {{"text", "h"}}}};
             in.blocks["d"] = Json{{"type", "table"}, {"content", {{"cells", "x"}}}};
             in.blocks["e"] = Json{{"type", "list_item"}, {"attrs", {{"indent", "deep"}}}, {"content", {{"text", "i"}}}};
             in.blocks["f"] = Json{{"type", "image"}, {"content", {{"resource_id", 3}}}};
             in.blocks["g"] = Json{{"type", "asset"}, {"attrs", {{"mime", 4}}}};
             return in;
         }},
        {"root list and blocks of the wrong kind", [] {
             ThumbnailRenderInputs in;
             // The two containers are swapped: an object stands where the list of ids belongs, and
             // an array where the map of blocks does.
             in.rootIds = Json::object({{"a", 1}});
             in.blocks = Json::array();
             return in;
         }},
    };
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The input is made before the timer starts, so the 20 seconds cover only layout and
        // drawing at double scale.
        ThumbnailRenderInputs in = c.make();
        QElapsedTimer timer;
        timer.start();
        ThumbnailDocumentRenderer renderer(std::move(in));
        const QImage image = renderer.renderToImage(2);
        EXPECT_FALSE(image.isNull());
        EXPECT_LT(timer.elapsed(), 20'000);
    }
}

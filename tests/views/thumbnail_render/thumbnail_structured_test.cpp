/*
 * Checks how blocks with structured content are drawn: canvases, ink, diagrams, formulas,
 * references, collapsibles, images and spatial sections. Small helpers build the block JSON,
 * inputsWith turns it into renderer inputs, and the results are looked up by the key "block:" plus
 * the block's id in the inputs. Texts are compared where a block shows words, and pixels or
 * rectangles where it shows a picture. Section tests must set sectionsEnabled before building the
 * renderer, and tests of the full-size layout must set lockedTypeset.
 */
#include "thumbnail_test_support.h"

#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::thumbtest;

namespace {

// The data is passed on unchecked, so a test can also hand in a malformed canvas.
Json canvasBlock(Json canvasData) {
    return Json{{"type", "canvas"}, {"content", {{"canvas_data", std::move(canvasData)}}}};
}

// The text is empty so that a node adds no words to the block's text list. Without a colour the
// key is left out altogether instead of being stored as an empty string.
Json canvasNode(const std::string &id, double x, double y, double w, double h, const std::string &color = "") {
    Json n{{"id", id}, {"type", "text"}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"text", ""}};
    if (!color.empty())
        n["color"] = color;
    return n;
}

// Children are block ids; the member blocks themselves must be added to the inputs separately.
// Entries of extra are copied last, so one named "layout" or "children" would replace the value
// set here.
Json section(const std::string &layout, Json children, Json extra = Json::object()) {
    Json attrs{{"children", std::move(children)}, {"layout", layout}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        attrs[it.key()] = it.value();
    return Json{{"type", "spatial_section"}, {"attrs", std::move(attrs)}};
}

// The spatial object is written after attrs is taken over, so it replaces any "spatial" entry in
// attrs. With the default argument the entry is still present, as an empty object.
Json member(const std::string &text, Json spatial = Json::object(), const std::string &type = "paragraph",
            Json attrs = Json::object()) {
    attrs["spatial"] = std::move(spatial);
    return Json{{"type", type}, {"content", {{"text", text}}}, {"attrs", std::move(attrs)}};
}

} // namespace

TEST(ThumbnailStructured, CanvasPlaceholdersAndMiniature) {
    struct Case {
        const char *name;
        Json block;
        QStringList texts;
    };
    // Missing data and a node list of the wrong type share one placeholder, while a valid but
    // empty list has its own text. The last row expects no text, which also selects the pixel
    // checks in the loop.
    const std::vector<Case> cases = {
        {"no canvas data", Json{{"type", "canvas"}, {"content", Json::object()}}, {S::current().thumbnail_render_canvas_placeholder()}},
        {"unreadable canvas data", canvasBlock(Json{{"nodes", "broken"}}), {S::current().thumbnail_render_canvas_placeholder()}},
        {"no nodes", canvasBlock(Json{{"nodes", Json::array()}}), {S::current().thumbnail_render_canvas_empty()}},
        {"one node", canvasBlock(Json{{"nodes", Json::array({canvasNode("n", 0, 0, 200, 120, "#FF0000")})}}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ThumbnailDocumentRenderer renderer(inputsWith({{"c", c.block}}));
        EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("c"))), c.texts);
        if (c.texts.isEmpty()) {
            const QRectF frame = renderer.blockRects().value(QStringLiteral("block:c"));
            EXPECT_EQ(frame.height(), 110);
            // The red node is centred in the frame: red at the centre, none at the far edges.
            const QImage image = renderer.renderToImage(1);
            // The square holds 400 pixels, of which more than 300 must be close to red.
            EXPECT_GT(pixelsNear(image, QRectF(frame.center() - QPointF(10, 10), QSizeF(20, 20)), QColor(255, 0, 0), 30), 300);
            EXPECT_EQ(pixelsNear(image, QRectF(frame.left() + 2, frame.top() + 2, 20, 100), QColor(255, 0, 0), 30), 0);
        }
    }
}

TEST(ThumbnailStructured, InkCanvasFrames) {
    InkLoadResultLoaded loaded;
    InkStroke stroke;
    // The map key and the "id" field differ on purpose: ink data is found under the field ("i1"),
    // while the rectangle is found under the key ("block:locked"). The block with "i2" gets no ink
    // entry at all.
    ThumbnailRenderInputs in = inputsWith({{"locked", Json{{"type", "ink_canvas"}, {"id", "i1"}}},
                                           {"none", Json{{"type", "ink_canvas"}, {"id", "i2"}}},
                                           {"failed", Json{{"type", "ink_canvas"}, {"id", "i3"}}}});
    in.inkData.insert(QStringLiteral("i1"), InkLoadResultLocked{});
    in.inkData.insert(QStringLiteral("i3"), InkLoadResultError{QStringLiteral("bad")});
    in.paperColor = QColor(0x20, 0x60, 0x20);
    // Three frames of 110 px need 330 px besides the header, so the page is made tall enough to
    // show them all.
    in.height = 800;
    ThumbnailDocumentRenderer renderer(std::move(in));
    for (const char *id : {"locked", "none", "failed"}) {
        SCOPED_TRACE(id);
        const QRectF frame = renderer.blockRects().value(QStringLiteral("block:") + QLatin1String(id));
        EXPECT_EQ(frame.height(), 110);
        // The inset leaves out the edge of the frame and keeps 102 rows, so 5000 pixels mean about
        // 49 per row in the paper colour. That colour is an unusual green, so a match is unlikely
        // to come from anything else.
        EXPECT_GT(pixelsNear(renderer.renderToImage(1), frame.adjusted(4, 4, -4, -4), QColor(0x20, 0x60, 0x20), 2), 5000);
    }
}

TEST(ThumbnailStructured, DiagramRenderOrCodeCard) {
    QImage render(200, 100, QImage::Format_RGB32);
    render.fill(Qt::blue);
    ThumbnailRenderInputs in = inputsWith({{"d1", Json{{"type", "diagram"}, {"id", "d1"}, {"content", {{"text", "graph TD"}}}}},
                                           {"d2", Json{{"type", "diagram"}, {"id", "d2"}, {"content", {{"text", "graph LR"}}}}},
                                           {"d3", Json{{"type", "diagram"}, {"id", "d3"}, {"content", {{"text", "  \n "}}}}}});
    // Only the first diagram gets a picture; the second falls back to a card with its source.
    in.diagramImages.insert(QStringLiteral("d1"), render);
    ThumbnailDocumentRenderer renderer(std::move(in));
    const QRectF d1 = renderer.blockRects().value(QStringLiteral("block:d1"));
    // The 200 × 100 picture keeps its ratio, so the height is half of whatever width the block
    // gets.
    EXPECT_NEAR(d1.height(), d1.width() / 2, 0.01);
    EXPECT_TRUE(textsOfBlock(renderer, QStringLiteral("d1")).empty());
    EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("d2"))),
              (QStringList{QStringLiteral("mermaid"), QStringLiteral("graph LR")}));
    // A source of blanks and line breaks counts as empty. QHash::value() returns a null rectangle
    // for an absent key, so this holds both for a block of zero height and for one without a
    // rectangle.
    EXPECT_EQ(renderer.blockRects().value(QStringLiteral("block:d3")).height(), 0);
}

TEST(ThumbnailStructured, MathReferenceAndCollapsible) {
    ThumbnailRenderInputs in = inputsWith(
        {{"m", Json{{"type", "math_block"}, {"content", {{"text", " x^2 "}}}}},
         {"empty", Json{{"type", "math_block"}, {"content", {{"text", "  "}}}}},
         {"r1", Json{{"type", "ref_block"}, {"content", {{"text", "body"}}}}},
         {"r2", Json{{"type", "ref_block"}, {"content", {{"text", "body"}}}, {"attrs", {{"target_title", "Target"}}}}},
         {"r3", Json{{"type", "ref_block"}}},
         {"c1", Json{{"type", "collapsible"}, {"content", {{"title", {{"text", " Details "}}}}}}},
         {"c2", Json{{"type", "collapsible"}, {"content", {{"title", "not a map"}}}}}});
    // Seven blocks are stacked here, and the tall page keeps the later ones within view.
    in.height = 1000;
    ThumbnailDocumentRenderer renderer(std::move(in));
    // Without a typesetter the formula shows its source.
    EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("m"))), QStringList{QStringLiteral("x^2")});
    EXPECT_EQ(renderer.blockRects().value(QStringLiteral("block:empty")).height(), 0);
    // A reference without a target title shows its own text in italics. A title takes precedence
    // over the text, as r2 shows, and with neither the block takes no height.
    const std::vector<const ThumbText *> r1 = textsOfBlock(renderer, QStringLiteral("r1"));
    ASSERT_EQ(r1.size(), 1u);
    EXPECT_EQ(r1.front()->text(), QStringLiteral("body"));
    EXPECT_TRUE(r1.front()->baseStyle().italic.value_or(false));
    EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("r2"))), QStringList{QStringLiteral("Target")});
    EXPECT_EQ(renderer.blockRects().value(QStringLiteral("block:r3")).height(), 0);
    // The title is trimmed before it is shown. If it is not an object with a text, as in c2, the
    // localised fallback appears.
    EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("c1"))), QStringList{QStringLiteral("Details")});
    EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("c2"))),
              QStringList{S::current().thumbnail_render_collapsible_untitled()});
}

TEST(ThumbnailStructured, LockedMathKeysItsFormula) {
    ThumbnailRenderInputs in = inputsWith({{"m", Json{{"type", "math_block"}, {"content", {{"text", "\\frac{1}{2}"}}}}}});
    in.lockedTypeset = lockedTypeset(15);
    ThumbnailDocumentRenderer renderer(std::move(in));
    // In the locked layout the formula has its own rectangle, under the block's key with "#cell00"
    // added.
    const QRectF cell = renderer.blockRects().value(QStringLiteral("block:m#cell00"));
    const QRectF block = renderer.blockRects().value(QStringLiteral("block:m"));
    // An absent key would give a null rectangle, and the distance below would then be measured
    // from the wrong place, so the test stops here.
    ASSERT_FALSE(cell.isNull());
    // The formula starts half a rule unit below the top of its block, which ties it to the ruling
    // of the page.
    EXPECT_NEAR(cell.top() - block.top(), renderer.ruleUnit() * 0.5, 1e-6);
    const std::vector<const ThumbText *> texts = textsOfBlock(renderer, QStringLiteral("m"));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts.front()->text().startsWith(QStringLiteral("LaTeX: ")));
    // The source text is set at 0.7 × 18 = 12.6 for a locked size of 15.
    EXPECT_NEAR(texts.front()->baseStyle().fontSize.value_or(0), 0.7 * 18, 1e-9);
}

TEST(ThumbnailStructured, LockedImageGeometry) {
    struct Case {
        QSize pixels;
        double pageWidth;
        double height;
        double frameWidth;
    };
    // Page width W gives a body W − 28 wide.
    for (const Case &c : {Case{{1000, 2000}, 528, 800, 400}, Case{{300, 200}, 228, 196 / 1.5, 200}}) {
        SCOPED_TRACE(c.pageWidth);
        QImage image(c.pixels, QImage::Format_RGB32);
        image.fill(Qt::red);
        ThumbnailRenderInputs in = inputsWith({{"i", Json{{"type", "image"}, {"content", {{"resource_id", "r"}}}}}});
        in.images.insert(QStringLiteral("r"), image);
        in.width = c.pageWidth;
        in.height = 2000;
        in.lockedTypeset = lockedTypeset(11);
        ThumbnailDocumentRenderer renderer(std::move(in));
        const QRectF block = renderer.blockRects().value(QStringLiteral("block:i"));
        // The block is 4 px taller than the image area, just as the frame is 4 px wider than the
        // red part counted below.
        EXPECT_NEAR(block.height(), c.height + 4, 0.01);
        const QImage drawn = renderer.renderToImage(1);
        // Counts exactly red pixels along the row through the middle of the block; each true
        // comparison adds one. This relies on nothing else in that row being pure red.
        const int redColumns = [&] {
            int n = 0;
            const int y = int(block.center().y());
            for (int x = 0; x < drawn.width(); ++x)
                n += drawn.pixelColor(x, y) == QColor(Qt::red);
            return n;
        }();
        // The expected counts are 396 and 196 columns. The tolerance of 2 allows for blended
        // pixels at the two edges.
        EXPECT_NEAR(redColumns, c.frameWidth - 4, 2);
    }
}

TEST(ThumbnailSections, ColumnsSectionDrawsItsMembersOnce) {
    const Json ordered{{"list_type", "ordered"}};
    // The section names itself as its last child, which must lead neither to endless nesting nor
    // to a second drawing. Member "d" asks for column 7 although there are only two.
    ThumbnailRenderInputs in = inputsWith({{"s", section("columns", Json::array({"a", "b", "c", "d", "s"}), {{"title", " Plan "}, {"column_count", 2}})},
                                           {"a", member("one", Json::object(), "list_item", ordered)},
                                           {"b", member("two", Json::object(), "list_item", ordered)},
                                           {"c", member("three", Json::object(), "list_item", ordered)},
                                           {"d", member("right", Json{{"column", 7}})},
                                           {"after", paragraph("after")}});
    in.sectionsEnabled = true;
    ThumbnailDocumentRenderer renderer(in);
    // Only top-level blocks are listed here. The members are drawn as part of the section, yet
    // they still have rectangles of their own, as the loop below checks.
    EXPECT_EQ(renderer.drawnBlockKeys(), (QStringList{QStringLiteral("block:s"), QStringLiteral("block:after")}));
    const QHash<QString, QRectF> rects = renderer.blockRects();
    for (const char *id : {"a", "b", "c", "d"})
        EXPECT_TRUE(rects.contains(QStringLiteral("block:") + QLatin1String(id))) << id;
    // The out-of-range column must still be drawn, to the right of the first one.
    EXPECT_GT(rects.value(QStringLiteral("block:d")).left(), rects.value(QStringLiteral("block:a")).right());
    const QStringList texts = plainTexts(textsOfBlock(renderer, QStringLiteral("s")));
    EXPECT_EQ(texts.first(), QStringLiteral("Plan"));
    // The marker "3." shows that numbering runs on through the three list items inside the
    // section.
    EXPECT_TRUE(texts.contains(QStringLiteral("3.")));

    // With sections switched off the same inputs give a flat page: the members become ordinary
    // blocks and the section has no rectangle. The first renderer was given a copy so that the
    // inputs could be reused here.
    in.sectionsEnabled = false;
    ThumbnailDocumentRenderer flat(std::move(in));
    EXPECT_FALSE(flat.blockRects().contains(QStringLiteral("block:s")));
    EXPECT_TRUE(flat.blockRects().contains(QStringLiteral("block:a")));
}

TEST(ThumbnailSections, FreeSectionScalesCardsAndStacksByLayer) {
    // Member "f" stands last in the list of children but directly after "a" among the blocks. It
    // has no position of its own, only the follow flag, and is expected on the card of "a".
    ThumbnailRenderInputs in = inputsWith({{"s", section("free", Json::array({"a", "b", "c", "f"}))},
                                           {"a", member("top card", Json{{"x", 0}, {"y", 0}, {"w", 1600}, {"z", 2}})},
                                           {"f", member("follows", Json{{"follow", true}})},
                                           {"b", member("", Json{{"x", 0}, {"y", 400}, {"w", 400}})},
                                           {"c", member("", Json{{"x", 800}, {"y", 400}, {"w", 400}, {"z", 1}}, "image")}});
    in.sectionsEnabled = true;
    in.editorFontSize = 16.5;
    // The side margins take 28 px, which leaves a body of exactly 300 px for the scale worked out
    // below.
    in.width = 300 + 28;
    ThumbnailDocumentRenderer renderer(std::move(in));
    const QHash<QString, QRectF> rects = renderer.blockRects();
    const QRectF a = rects.value(QStringLiteral("block:a"));
    const QRectF c = rects.value(QStringLiteral("block:c"));
    // s = min(11 ÷ 16.5, 300 ÷ 1600) = 0.1875.
    EXPECT_NEAR(a.width(), 1600 * 0.1875, 1e-6);
    // Positions scale like sizes: 800 × 0.1875 puts card "c" 150 px to the right of "a".
    EXPECT_NEAR(c.left() - a.left(), 800 * 0.1875, 1e-6);
    // An image card without a stored height takes 0.6 of its width: 400 × 0.1875 = 75 px wide, so
    // 45 px high.
    EXPECT_NEAR(c.height(), 0.6 * c.width(), 1e-6);
    // The follower is found at its card's place.
    EXPECT_EQ(rects.value(QStringLiteral("block:f")), rects.value(QStringLiteral("block:a")));
    // The two members form one text. U+2028 breaks the line without starting a new paragraph.
    EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("a"))), QStringList{QStringLiteral("top card\u2028follows")});
}

TEST(ThumbnailSections, CardTextJoinsTheMembersLines) {
    // Empty lines must not leave gaps: member "b" has no text, and the middle line of "c" holds
    // only a zero-width space. Both vanish, so three lines remain.
    ThumbnailRenderInputs in = inputsWith({{"s", section("free", Json::array({"a", "b", "c"}))},
                                           {"a", member("a", Json{{"x", 0}, {"y", 0}, {"w", 200}})},
                                           {"b", member("", Json{{"follow", true}})},
                                           {"c", member("b\n\u200B\nc", Json{{"follow", true}})}});
    in.sectionsEnabled = true;
    ThumbnailDocumentRenderer renderer(std::move(in));
    EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("a"))), QStringList{QStringLiteral("a\u2028b\u2028c")});

    // The only child id has no block behind it, so the section has nothing to show and is left out
    // of the drawn blocks.
    ThumbnailRenderInputs empty = inputsWith({{"s", section("free", Json::array({"zz"}))}, {"p", paragraph("p")}});
    empty.sectionsEnabled = true;
    ThumbnailDocumentRenderer none(std::move(empty));
    EXPECT_EQ(none.drawnBlockKeys(), QStringList{QStringLiteral("block:p")});
}

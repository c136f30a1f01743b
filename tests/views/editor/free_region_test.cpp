// Free sections in the real editor: a stored board opens as a region of cards at their boxes,
// clicks reach the card on top, damaged boxes and column counts are laid out safely without
// being rewritten, and a narrow window shows the board as an overview.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/section_rows.h"
#include "views/editor/free_card_chrome.h"
#include "views/editor/free_region_queries.h"
#include "core/editor/metadata_json.h"

#include <nlohmann/json.hpp>

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/model/document_node.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

namespace zd {
namespace {

using namespace folivane;

// A note as stored block JSON: a paragraph, a section header with the given attributes, three
// members with the given spatial records (raw JSON, or empty for none) and a last paragraph.
QString boardDraft(const QString &sectionAttrs, const QStringList &spatial) {
    // An empty string gives a block without attrs. `QStringList::value` gives an empty string past
    // the end of the list too, so a shorter list leaves the remaining members without a record.
    auto attrs = [&](int i) {
        return spatial.value(i).isEmpty() ? QString() : QStringLiteral(R"(, "attrs": {"spatial": %1})").arg(spatial.value(i));
    };
    // All blocks, members included, lie flat in the root list; what makes a, b and c members is
    // the `children` list in the section's attributes. The four texts go in through one `arg`
    // call, which replaces the markers in a single pass, so a percent sign inside an attribute
    // would not be taken for another marker.
    return QStringLiteral(R"({"format": "qxnote.draft", "schema_version": 1, "payload_kind": "blocks_v1_sub", "updated_at": 1,
 "doc": {"root": ["p0", "s", "a", "b", "c", "p9"], "blocks": {
  "p0": {"id": "p0", "type": "paragraph", "content": {"text": "Before the board", "spans": []}},
  "s": {"id": "s", "type": "spatial_section", "content": {}, "attrs": %1},
  "a": {"id": "a", "type": "paragraph", "content": {"text": "First card with enough words to take two or three lines in a card of its width", "spans": []}%2},
  "b": {"id": "b", "type": "paragraph", "content": {"text": "Second card", "spans": []}%3},
  "c": {"id": "c", "type": "paragraph", "content": {"text": "Third block", "spans": []}%4},
  "p9": {"id": "p9", "type": "paragraph", "content": {"text": "After the board", "spans": []}}}}})")
        .arg(sectionAttrs, attrs(0), attrs(1), attrs(2));
}

// No appearance is given, so tests that need a look other than the default write their own
// attributes.
const QString kFree = QStringLiteral(R"({"layout": "free", "children": ["a", "b", "c"]})");

// Each test opens a stored draft in a real, shown editor and then compares three things: the
// geometry the layout reports, the node that holds the caret after a click, and the metadata kept
// in the document. Rects are in document coordinates and are turned into viewport points just
// before an event is sent.
class FreeRegionTest : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> editor;

    // The params carry both a markdown text and a draft. Waiting for p9, the draft's last block,
    // shows that the draft is what was loaded. The closing `ensureLaidOut` matters because callers
    // read card rects right after this returns.
    void open(const QString &draft, int width = 1200) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.draftJson = draft;
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(width, 800);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        ASSERT_TRUE(test::waitUntil([&] { return !editor->loading() && editor->editorView() &&
                                                 editor->state().tryGetNodeById("p9"); }));
        QTest::qWait(50);
        view().ensureLaidOut();
    }
    FolivaneView &view() { return *editor->editorView(); }
    SingleColumnDocumentLayout &layout() { return view().documentLayout(); }
    // A block without a rect fails the test here but still gives an empty rect, so the caller goes
    // on and reports its other checks as well.
    QRectF rectOf(const QString &id) {
        auto r = layout().componentRect(id);
        EXPECT_TRUE(r.has_value()) << id.toStdString();
        return r.value_or(QRectF());
    }
    // Gives null if the layout has no group of that id. The waiting loops in the tests look the
    // group up again after each layout instead of holding on to the pointer.
    const LayoutRowGroup *group(const QString &id) {
        for (const LayoutRowGroup &g : layout().rowGroups())
            if (g.id == id) return &g;
        return nullptr;
    }
    // Gives the metadata value as text, so that a record can be compared before and after an edit.
    // JSON values are dumped, others go through `toString`. A missing node gives a marker of its
    // own, which can't be mistaken for a node without the value, whose text is empty.
    QString stored(const QString &id, const char *key) {
        const auto node = editor->state().tryGetNodeById(id);
        if (!node) return QStringLiteral("<missing>");
        const QVariant held = node->getMetadataValue(QString::fromLatin1(key));
        const Json *j = variantJson(held);
        return j ? QString::fromStdString(j->dump()) : held.toString();
    }
    QPoint viewportPoint(QPointF doc) { return view().documentToViewport(doc).toPoint(); }
    void clickAt(QPointF doc) {
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, viewportPoint(doc));
        QTest::qWait(400); // past the double-click interval
    }
    // The extent is the moving end of the selection, so after a plain click it names the clicked
    // block. No selection gives an empty string, which matches no block id.
    QString caretNode() {
        const auto s = editor->state().composer()->selection();
        return s ? s->extent().nodeId() : QString();
    }
};

TEST_F(FreeRegionTest, StoredBoardShowsCardsAtTheirBoxes) {
    // Card a starts at x 0 and card b at (400, 16). The member c has no box, just `follow`, and
    // joins the card of the member before it in `children`, which is b.
    open(boardDraft(kFree, {R"({"x": 0, "y": 0, "w": 320})", R"({"x": 400, "y": 16, "w": 240})", R"({"follow": true})"}));
    const LayoutRowGroup *g = group("s");
    ASSERT_TRUE(g && g->freeRegion) << "the free section is a region of cards";
    EXPECT_FALSE(g->freeRegion->overview);
    const auto geometry = layout().freeRegionGeometry("s");
    ASSERT_TRUE(geometry);
    EXPECT_DOUBLE_EQ(geometry->displayScale, 1);
    const QRectF region = geometry->region, a = rectOf("a"), b = rectOf("b"), c = rectOf("c");
    // `cardRects` is keyed by the member that leads the card. The block rects from `rectOf` lie
    // inside these, so distances between boxes are measured on the cards and not on the
    // paragraphs.
    const QRectF cardA = geometry->cardRects.value("a"), cardB = geometry->cardRects.value("b");
    EXPECT_NEAR(cardA.left() - region.left(), 40, 0.5) << "a card at x 0 leaves the grip room of 40 at its left";
    EXPECT_NEAR(cardB.left() - cardA.left(), 400, 0.5) << "storage units are display units at scale 1";
    EXPECT_NEAR(cardB.top() - cardA.top(), 16, 0.5);
    EXPECT_NEAR(cardB.width(), 240, 0.5);
    EXPECT_FALSE(geometry->cardRects.contains("c")) << "a follower is part of its head's card";
    EXPECT_GE(c.top(), b.bottom()) << "the follower is shown under its head";
    EXPECT_NEAR(c.left(), b.left(), 0.5);
    EXPECT_LE(a.right(), cardA.right() + 0.5);
    EXPECT_GE(rectOf("p9").top(), region.bottom()) << "the next block comes below the region";
    // The region keeps a minimum height of 120, even if its cards need less.
    EXPECT_GE(region.height(), 120);
    // The order differs from the document's, and each id differs from the one before it, so the
    // caret has to move for each click to pass.
    for (const char *id : {"b", "a", "c", "p9"}) {
        SCOPED_TRACE(id);
        clickAt(rectOf(id).center());
        EXPECT_EQ(caretNode(), id);
    }
}

// Card a spans x 0 to 320 and b 100 to 420, so they share 100 to 320. The third card starts at 600
// and stays out of the way. Card b is later in the document, so it wins on equal layers, and `z` 2
// on a has to outrank that order.
TEST_F(FreeRegionTest, OverlappingCardsGiveTheClickToTheOneOnTop) {
    struct Row {
        const char *name;
        const char *a;
        const char *onTop;
    };
    const Row rows[] = {
        {"equal layers: the later card is on top", R"({"x": 0, "y": 0, "w": 320})", "b"},
        {"a higher layer is on top", R"({"x": 0, "y": 0, "w": 320, "z": 2})", "a"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        open(boardDraft(kFree, {r.a, R"({"x": 100, "y": 0, "w": 320})", R"({"x": 600, "y": 0, "w": 200})"}));
        const QRectF a = rectOf("a"), b = rectOf("b");
        ASSERT_TRUE(a.intersects(b)) << "fixture: the cards overlap";
        // Halfway between b's left and a's right edge is about x 210 on the board, well inside the
        // shared strip.
        clickAt(QPointF((b.left() + a.right()) / 2, b.top() + 4));
        EXPECT_EQ(caretNode(), r.onTop);
        // Near 416 on the board a has ended, so this click must reach b whichever card is on top
        // in the strip.
        clickAt(QPointF(b.right() - 4, b.top() + 4));
        EXPECT_EQ(caretNode(), "b") << "outside the overlap";
        // `open` builds the new editor before the assignment would destroy the old one. Resetting
        // here closes the old window first, so two editors are not on screen together.
        editor.reset();
    }
}

// `boardDraft` writes paragraphs only, so this board is built as nodes in a separate editor state,
// and the draft captured from that state is what gets opened. The caption side thus goes through
// storage as well as layout.
TEST_F(FreeRegionTest, AnImageCardShowsItsCaptionOnItsStoredSide) {
    auto meta = [](const char *json) { return jsonToVariant(Json::parse(json)); };
    struct Row {
        const char *side;
        const char *expect; // "below", "top", "left", "right"
    };
    for (const Row &r : {Row{"bottom", "below"}, Row{"top", "top"}, Row{"left", "left"}, Row{"right", "right"}}) {
        SCOPED_TRACE(r.side);
        // The side is stored in the image's own record. The caption's record says just `follow`,
        // and `_captionFor` names the image it belongs to.
        const QString spatial = QStringLiteral(R"({"x": 40, "y": 0, "w": 400, "caption": "%1"})").arg(r.side);
        RichDocEditorState writer;
        writer.open().initEditorWithNodes(
            {std::make_shared<ParagraphNode>("p0", AttributedText(QStringLiteral("before"))),
             std::make_shared<ParagraphNode>("s", AttributedText(QString()),
                                             QVariantMap{{"qxBlockType", "spatial_section"},
                                                         {"sectionAttrs", meta(R"({"layout": "free", "children": ["img", "cap", "c"]})")}}),
             std::make_shared<ImageNode>("img", QStringLiteral("att://missing.png"), QString(),
                                         QVariantMap{{"qxSpatial", meta(spatial.toUtf8().constData())}}),
             std::make_shared<ParagraphNode>("cap", AttributedText(QStringLiteral("A cat")),
                                             QVariantMap{{"qxBlockType", "image_caption"}, {"_captionFor", "img"},
                                                         {"qxSpatial", meta(R"({"follow": true})")}}),
             std::make_shared<ParagraphNode>("c", AttributedText(QStringLiteral("More")),
                                             QVariantMap{{"qxSpatial", meta(R"({"follow": true})")}}),
             std::make_shared<ParagraphNode>("p9", AttributedText(QStringLiteral("after")))});
        open(writer.history().captureDraftJsonForSnapshot());
        const auto geometry = layout().freeRegionGeometry("s");
        ASSERT_TRUE(geometry);
        ASSERT_TRUE(geometry->cardRects.contains("img")) << "image, caption and follower make one card";
        const QRectF card = geometry->cardRects.value("img"), img = rectOf("img"), cap = rectOf("cap"), c = rectOf("c");
        const QString expect = QString::fromLatin1(r.expect);
        if (expect == "below") EXPECT_GE(cap.top(), img.bottom());
        if (expect == "top") EXPECT_GE(img.top(), cap.bottom());
        if (expect == "left" || expect == "right") {
            EXPECT_LE(std::abs(cap.top() - img.top()), 0.5) << "side by side";
            // Naming the left and right partner once lets the same two checks serve both sides.
            // The gap is compared with 11, not 12, which leaves a unit for rounding.
            const QRectF &first = expect == "left" ? cap : img, &second = expect == "left" ? img : cap;
            EXPECT_GE(second.left(), first.right() + 11) << "12 apart";
            // For the card 400 wide this allows (400 - 12) * 2 / 5 = 155.2, plus the tolerance of
            // one half. It is an upper bound, so a caption block narrower than its share passes
            // too.
            EXPECT_LE(cap.width(), (card.width() - 12) * 2 / 5 + 0.5) << "the caption takes two fifths";
        }
        // c also follows the image but is not its caption. It has to clear the taller of the two,
        // so neither side may cover it when image and caption stand next to each other.
        EXPECT_GE(c.top(), std::max(img.bottom(), cap.bottom())) << "further members come below";
        EXPECT_LE(c.bottom(), card.bottom() + 0.5);
        editor.reset();
    }
}

// `left` and `top` in the rows are the least distances from the card's edge to its content. A
// colour alone gives a quiet card the same insets as the paper look, while a quiet card with
// neither keeps nothing but the room on the right.
TEST_F(FreeRegionTest, CardsKeepTheirContentInsideTheirChromeAndLightUpWhenHovered) {
    struct Row {
        const char *name;
        const char *attrs;
        const char *spatial;
        double left, top;
    };
    const Row rows[] = {
        {"quiet, no look: only the right inset", R"({"layout": "free", "appearance": "quiet", "children": ["a", "b", "c"]})",
         R"({"x": 40, "y": 0, "w": 320})", 0, 0},
        {"paper", R"({"layout": "free", "appearance": "paper", "children": ["a", "b", "c"]})", R"({"x": 40, "y": 0, "w": 320})", 10, 6},
        {"quiet with a colour", R"({"layout": "free", "children": ["a", "b", "c"]})",
         R"({"x": 40, "y": 0, "w": 320, "color": "#3366cc"})", 10, 6},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        open(boardDraft(QString::fromLatin1(r.attrs), {r.spatial, R"({"x": 500, "y": 0, "w": 320})", R"({"follow": true})"}));
        const auto geometry = layout().freeRegionGeometry("s");
        ASSERT_TRUE(geometry);
        const QRectF card = geometry->cardRects.value("a"), a = rectOf("a");
        // The block's own padding sits inside the card's inset.
        EXPECT_GE(a.left() - card.left(), r.left - 0.5);
        EXPECT_GE(a.top() - card.top(), r.top - 0.5);
        EXPECT_LE(a.right(), card.right() - 6 + 0.5) << "room for the width handle on the right";
        // The last row's editor is closed before the hover part opens its own, so the mouse moves
        // below reach the new window.
        editor.reset();
    }
    // Hovering a paper card draws its highlight border.
    open(boardDraft(QStringLiteral(R"({"layout": "free", "appearance": "paper", "children": ["a", "b", "c"]})"),
                    {R"({"x": 40, "y": 0, "w": 320})", R"({"x": 500, "y": 0, "w": 320})", ""}));
    const QRectF card = layout().freeRegionGeometry("s")->cardRects.value("b");
    // The sample point lies half a unit below the card's top edge, at mid width, where the border
    // is drawn and no text can change the colour.
    const QPoint edge = viewportPoint(QPointF(card.center().x(), card.top() + 0.5));
    // The pointer is first moved 200 below the region. Without this it might already rest on the
    // card, and the first picture would show the highlight too.
    QTest::mouseMove(view().viewport(), viewportPoint(QPointF(card.center().x(), layout().rowGroupRect("s")->bottom() + 200)));
    QTest::qWait(50);
    const QColor before = view().viewport()->grab().toImage().pixelColor(edge);
    QTest::mouseMove(view().viewport(), viewportPoint(card.center()));
    ASSERT_TRUE(test::waitUntil([&] { return layout().freeRegionGeometry("s")->hoveredCardId == "b"; }));
    // The hovered id is known to the layout before the card is repainted, so the picture is taken
    // a moment later.
    QTest::qWait(50);
    const QColor after = view().viewport()->grab().toImage().pixelColor(edge);
    EXPECT_NE(before, after) << "the hovered card's border changes";
}

// Checks the insets as plain values, without an editor. In the row without a look the single 6 is
// the room on the right that the width handle needs; the other two rows agree on all values, so a
// colour counts as a look.
TEST(FreeCardChrome, InsetsFollowTheLook) {
    struct Row {
        const char *name;
        SpatialAppearance appearance;
        std::optional<QString> color;
        FreeCardInsets insets;
    };
    const Row rows[] = {
        {"quiet without a look", SpatialAppearance::quiet, std::nullopt, {0, 0, 6, 0, 0}},
        {"board", SpatialAppearance::board, std::nullopt, {10, 6, 6, 6, 0}},
        {"quiet with a colour", SpatialAppearance::quiet, QStringLiteral("#ff8800"), {10, 6, 6, 6, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        FreeCardChromeInput card;
        card.appearance = r.appearance;
        card.color = r.color;
        EXPECT_EQ(freeCardInsets(card, 320), r.insets);
    }
    FreeCardChromeInput circle;
    circle.shape = QStringLiteral("circle");
    const FreeCardInsets shaped = freeCardInsets(circle, 320);
    // 16 is the 10 on the left plus the 6 at the top that a plain card with a look has. The sum
    // includes `fraction`, so the check holds whether the circle's extra room is given as a fixed
    // length or as a share.
    EXPECT_GT(shaped.left + shaped.top + shaped.fraction, 16) << "a circle keeps its content further in than a plain card";
}

// A laid-out region with its cards' space at (100, 200), `width` display units wide.
FreeRegionView regionAt(double scale, double width, QHash<QString, QRectF> cards = {}) {
    // The cards are given relative to the region's top-left corner and moved by (100, 200) here. A
    // query that forgets to subtract the region's origin therefore gives wrong numbers instead of
    // passing by chance. The cards' space is the whole region.
    folivane::FreeRegionGeometry g;
    g.region = QRectF(100, 200, width, 400);
    g.cardArea = g.region;
    g.displayScale = scale;
    for (auto it = cards.cbegin(); it != cards.cend(); ++it) g.cardRects.insert(it.key(), it->translated(100, 200));
    return FreeRegionView(g);
}

// A drop point is taken relative to the region, lowered by the 24 high top band, divided by the
// scale and rounded to the grid of 8. With (16, 54) at scale 1, y is 30 and becomes 32, while x is
// 16 and is brought up to the grip room of 40. In a region 340 wide a box of 320 leaves just 20,
// so x stops there rather than push the box out on the right.
TEST(FreeRegionQueries, DropBoxesSnapClampAndKeepGripRoom) {
    struct Row {
        const char *name;
        double scale, width;
        QPointF local; // from the region's top-left
        double w;
        std::optional<FreeCardBox> box;
    };
    const Row rows[] = {
        // (30 / 0.5, (54 - 24) / 0.5) = (60, 60); 7.5 grid steps round away from zero.
        {"scaled by one half", 0.5, 500, QPointF(30, 54), 320, FreeCardBox(64, 64, 320)},
        {"grip room in a wide region", 1, 1000, QPointF(16, 54), 320, FreeCardBox(40, 32, 320)},
        {"grip room in a region just wider than the box", 1, 340, QPointF(16, 54), 320, FreeCardBox(20, 32, 320)},
        {"the top band gives y 0", 1, 1000, QPointF(200, 10), 320, FreeCardBox(200, 0, 320)},
        {"outside the region", 1, 1000, QPointF(200, -5), 320, std::nullopt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const auto box = regionAt(r.scale, r.width).dropBoxAt(QPointF(100, 200) + r.local, {}, {}, r.w);
        // Comparing presence first ends the test on a mismatch, so the next line may read both
        // values when the box exists.
        ASSERT_EQ(box.has_value(), r.box.has_value());
        if (box) EXPECT_EQ(*box, *r.box) << box->x() << "," << box->y() << "," << box->w();
    }
}

// At scale 0.5 a display length counts double in storage. Card a, at 20 from the left and 10 below
// the top band, 100 wide, becomes left 40, top 20, width 200. Its height of 10 is first raised to
// 28 and then divided by the scale, which gives 56; b's 80 becomes 160.
TEST(FreeRegionQueries, BandsOfOtherCardsAreInStorageUnitsAndAtLeastAGripHigh) {
    const FreeRegionView region = regionAt(0.5, 500, {{"a", QRectF(20, 24 + 10, 100, 10)}, {"b", QRectF(200, 24, 100, 80)}});
    const auto bands = region.otherCardBands(QStringLiteral("b"));
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_DOUBLE_EQ(bands[0].left, 40);
    EXPECT_DOUBLE_EQ(bands[0].top, 20);
    EXPECT_DOUBLE_EQ(bands[0].width, 200);
    EXPECT_DOUBLE_EQ(bands[0].height, 56) << "a 10 high card still has a 28 high grip band";
    // Without a card to leave out, as for a box that comes from elsewhere, both cards give a band.
    EXPECT_EQ(region.otherCardBands(std::nullopt).size(), 2u);
    EXPECT_DOUBLE_EQ(region.cardStorageHeightOf("b").value_or(-1), 160);
    EXPECT_FALSE(region.cardStorageHeightOf("zz"));
    EXPECT_DOUBLE_EQ(region.gripBandStorageHeight(QStringLiteral("a")), 56);
    EXPECT_DOUBLE_EQ(region.availableWidth(), 1000);
    // A drop beside b that would crowd its grip moves to the nearest free side.
    const auto crowded = region.dropBoxAt(QPointF(100, 200) + QPointF(180, 24 + 8), {}, {}, 200);
    ASSERT_TRUE(crowded);
    // In storage units b spans x 400 to 600, and the drop asks for x 360 with a width of 200,
    // which would cover b's left part. To the left, the box and b's grip room of 40 must end by
    // 400, so x is at most 160; to the right, the box's own grip needs 40 after 600, so x is at
    // least 640. Either side passes.
    EXPECT_TRUE(crowded->x() + 200 + 40 <= 400 + 0.01 || crowded->x() >= 600 + 40 - 0.01) << crowded->x();
}

// The same queries, now over the editor's own layout instead of a geometry made by hand.
// `FreeRegionQueries` finds the region itself from a document point or a block id.
TEST_F(FreeRegionTest, QueriesSeeTheRegionsOnScreen) {
    open(boardDraft(kFree, {R"({"x": 40, "y": 0, "w": 320})", R"({"x": 500, "y": 0, "w": 240})", R"({"follow": true})"}));
    const FreeRegionQueries queries(layout());
    const auto geometry = layout().freeRegionGeometry("s");
    ASSERT_TRUE(geometry);
    EXPECT_TRUE(queries.isOffsetInFreeRegion(geometry->region.center()));
    EXPECT_FALSE(queries.isOffsetInFreeRegion(rectOf("p9").center()));
    EXPECT_TRUE(queries.isStandaloneRow("p0"));
    EXPECT_FALSE(queries.isStandaloneRow("c"));
    // The stored height equals the shown one here because a window 1200 wide shows the board at
    // scale 1.
    EXPECT_NEAR(queries.freeCardStorageHeight("b").value_or(-1), geometry->cardRects.value("b").height(), 0.01);
    EXPECT_FALSE(queries.freeCardStorageHeight("c")) << "a follower is no card";
    // The point lies 4 above the region's bottom edge, still inside it, so a drop into the board's
    // empty lower part is accepted too. The answer pairs the box with the id of the section that
    // takes it.
    const QPointF inside(geometry->cardArea.left() + 200, geometry->region.bottom() - 4);
    const auto drop = queries.freeSectionDropBoxAt(inside);
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->second, "s");
    EXPECT_FALSE(queries.freeSectionDropBoxAt(inside, QStringLiteral("s"))) << "the excluded section takes nothing";
    EXPECT_FALSE(queries.freeSectionDropBoxAt(rectOf("p9").center()));
}

// Adds real mouse drags to the fixture. The helpers and `view` are public because the end steps in
// one test's table are lambdas that get the fixture as a parameter, and protected members can't be
// reached through such a reference.
class FreeCardMoveTest : public FreeRegionTest {
public:
    using FreeRegionTest::view;
    // Where the latest grip drag ended, in document coordinates. Tests that leave the button down
    // send their own release or further moves from here.
    QPointF last;
    // Mirrors what Qt reports: `button` is the one that changed, so a move has none, and `buttons`
    // is the state after the event, so a press passes the left button and a release passes none.
    // `sendEvent` delivers at once, before this returns.
    void send(QEvent::Type type, QPointF doc, Qt::MouseButtons buttons) {
        const QPointF at = view().documentToViewport(doc);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view().viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view().viewport(), &event);
    }
    // Presses the card's grip, moves by `by` in a dozen steps and lets go (unless `release` is false).
    void dragGrip(const QString &card, QPointF by, bool release = true) {
        const QRectF r = layout().freeRegionGeometry("s")->cardRects.value(card);
        // The grip lies in the room left of the card. 12 to the left and 14 down hits the middle
        // of its 28 high band.
        const QPointF from(r.left() - 12, r.top() + 14);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 12; ++i) {
            send(QEvent::MouseMove, from + by * (i / 12.0), Qt::LeftButton);
            // Events are handled after each step, so work that the move puts off is done before
            // the next one, as in a real drag.
            QApplication::processEvents();
        }
        last = from + by;
        if (release) send(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
        QApplication::processEvents();
        view().ensureLaidOut();
    }
    // Gives a null `Json` for a block without a record. The node must exist, since it is not
    // checked.
    Json spatialOf(const QString &id) {
        const QVariant held = editor->state().tryGetNodeById(id)->getMetadataValue("qxSpatial");
        const Json *j = variantJson(held);
        return j ? *j : Json();
    }
};

// The pointer moves b from (480, 0) to (541, 45). The nearest places on the grid of 8 are 544 and
// 48, and 4.01 in the checks is half a grid step with a little slack. Card a ends at 360, so
// nothing is close enough to push b elsewhere.
TEST_F(FreeCardMoveTest, AGripDragStoresTheSnappedPlaceInOneUndoStep) {
    open(boardDraft(kFree, {R"({"x": 40, "y": 0, "w": 320})", R"({"x": 480, "y": 0, "w": 240})", R"({"follow": true})"}));
    const QRectF before = layout().freeRegionGeometry("s")->cardRects.value("b");
    dragGrip("b", QPointF(61, 45));
    const Json moved = spatialOf("b");
    ASSERT_TRUE(moved.is_object());
    const double x = moved.value("x", -1.0), y = moved.value("y", -1.0);
    EXPECT_EQ(std::fmod(x, 8), 0) << x;
    EXPECT_EQ(std::fmod(y, 8), 0) << y;
    EXPECT_NEAR(x, 480 + 61, 4.01);
    EXPECT_NEAR(y, 45, 4.01);
    EXPECT_EQ(moved.value("w", -1.0), 240) << "the width stays";
    EXPECT_EQ(spatialOf("c"), Json::parse(R"({"follow": true})")) << "the follower goes with its head";
    ASSERT_TRUE(test::waitUntil([&] {
        view().ensureLaidOut();
        // The new left edge is derived from the old one and the stored x, so the check ties what
        // is shown to what was stored. The layout may need another pass after the release, hence
        // the waiting.
        return std::abs(layout().freeRegionGeometry("s")->cardRects.value("b").left() - (before.left() + x - 480)) < 0.5;
    })) << "the card is shown at its new place";
    EXPECT_NEAR(rectOf("c").left(), rectOf("b").left(), 0.5);
    editor->state().history().undo();
    // The whole record is compared, so the undo has to bring back x and y together and leave no
    // extra key behind.
    ASSERT_TRUE(test::waitUntil([&] { return spatialOf("b") == Json::parse(R"({"x": 480, "y": 0, "w": 240})"); }))
        << "one undo step puts the card back";
}

// Four ways a press on the grip can end without a move: too short a way to count as a drag, Escape
// far outside the board, Escape over the board, and a release that the editor did not get. In all
// four the record and the shown place of b must be as before.
TEST_F(FreeCardMoveTest, MovesThatEndOddlyStoreNothing) {
    struct Row {
        const char *name;
        QPointF by;
        std::function<void(FreeCardMoveTest &)> end; // none: released where it is
    };
    const Row rows[] = {
        {"a click on the grip", QPointF(1, 1), nullptr},
        // Off the board the card is a block drag into the flow, which Escape ends too.
        {"the centre dragged far above the region, then Escape",
         QPointF(0, -900),
         [](FreeCardMoveTest &t) {
             QTest::keyClick(t.view().viewport(), Qt::Key_Escape);
             t.send(QEvent::MouseButtonRelease, t.last, Qt::NoButton);
         }},
        {"Escape before the release",
         QPointF(60, 60),
         [](FreeCardMoveTest &t) {
             QTest::keyClick(t.view().viewport(), Qt::Key_Escape);
             // This release is sent at the document's origin, not at the pointer's last place.
             // After Escape the drag is over, so a release anywhere has to be ignored.
             t.send(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::NoButton);
         }},
        {"a lost release",
         QPointF(60, 60),
         [](FreeCardMoveTest &t) { t.send(QEvent::MouseMove, t.last + QPointF(8, 0), Qt::NoButton); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        open(boardDraft(kFree, {R"({"x": 40, "y": 0, "w": 320})", R"({"x": 480, "y": 0, "w": 240})", ""}));
        const QRectF before = layout().freeRegionGeometry("s")->cardRects.value("b");
        // A row without an `end` function lets `dragGrip` release as usual; the others leave the
        // button down for their own ending.
        dragGrip("b", r.by, !r.end);
        if (r.end) r.end(*this);
        QApplication::processEvents();
        view().ensureLaidOut();
        EXPECT_EQ(spatialOf("b"), Json::parse(R"({"x": 480, "y": 0, "w": 240})"));
        EXPECT_EQ(layout().freeRegionGeometry("s")->cardRects.value("b").topLeft(), before.topLeft()) << "shown where it was";
        editor.reset();
    }
}

// Card b grows from 240 by 83 to 323, and 320 is the nearest step of 8. Whole records are
// compared, so x and y must stay as they were. Card a would reach 620 but is held to 400 by its
// neighbour.
TEST_F(FreeCardMoveTest, TheWidthHandleStoresANewWidthOnly) {
    struct Row {
        const char *card;
        double by;
        Json expected;
    };
    const Row rows[] = {
        {"b", 83, Json::parse(R"({"x": 480, "y": 0, "w": 320})")},
        // a grows toward b's grip and stops 40 short of it: 480 - 40 - 40.
        {"a", 300, Json::parse(R"({"x": 40, "y": 0, "w": 400})")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.card);
        open(boardDraft(kFree, {R"({"x": 40, "y": 0, "w": 320})", R"({"x": 480, "y": 0, "w": 240})", ""}));
        const QString card = QString::fromLatin1(r.card);
        const QRectF box = layout().freeRegionGeometry("s")->cardRects.value(card);
        // 2 inside the right edge falls within the 6 that the card keeps free for the handle, and
        // mid height is clear of the card's corners.
        const QPointF from(box.right() - 2, box.center().y());
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 12; ++i) send(QEvent::MouseMove, from + QPointF(r.by * i / 12.0, 0), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + QPointF(r.by, 0), Qt::NoButton);
        QApplication::processEvents();
        EXPECT_EQ(spatialOf(card), r.expected) << spatialOf(card).dump();
        editor.reset();
    }
}

// `value` gives the cursor for what lies under the pointer, while `held` belongs to a drag in
// progress. The drag is left open on purpose, so the closed hand can be seen before the release
// takes it away.
TEST_F(FreeCardMoveTest, GripsAndHandlesShowTheirCursors) {
    open(boardDraft(kFree, {R"({"x": 40, "y": 0, "w": 320})", R"({"x": 480, "y": 0, "w": 240})", ""}));
    const QRectF b = layout().freeRegionGeometry("s")->cardRects.value("b");
    struct Row {
        const char *name;
        QPointF at;
        std::optional<Qt::CursorShape> hover;
    };
    const Row rows[] = {
        {"on the grip", QPointF(b.left() - 12, b.top() + 14), Qt::OpenHandCursor},
        {"on the width handle", QPointF(b.right() - 2, b.center().y()), Qt::SizeHorCursor},
        {"on the card's text", b.center(), std::nullopt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        send(QEvent::MouseMove, r.at, Qt::NoButton);
        QApplication::processEvents();
        // Over text the test says just that the grip's open hand is gone, as the text has a cursor
        // of its own that is not at issue here.
        if (r.hover)
            EXPECT_EQ(editor->hoverCursor().value(), r.hover);
        else
            EXPECT_NE(editor->hoverCursor().value(), std::optional(Qt::OpenHandCursor));
    }
    dragGrip("b", QPointF(40, 40), false);
    EXPECT_EQ(editor->hoverCursor().held(), std::optional(Qt::ClosedHandCursor)) << "held while the card moves";
    send(QEvent::MouseButtonRelease, last, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_NE(editor->hoverCursor().held(), std::optional(Qt::ClosedHandCursor)) << "given back at the release";
}

// Three connectors are drawn from b's left port: one to a, the same one again, and one that ends
// between the cards. `draw` tells whether a preview was shown before the button was let go, and
// `edges` reads the connectors straight from the section's stored attributes.
TEST_F(FreeCardMoveTest, AConnectorDrawnFromAPortJoinsTwoCardsOnce) {
    open(boardDraft(kFree, {R"({"x": 40, "y": 0, "w": 320})", R"({"x": 480, "y": 0, "w": 240})", R"({"follow": true})"}));
    auto draw = [&](QPointF to) {
        const auto geometry = layout().freeRegionGeometry("s");
        const QRectF b = geometry->cardRects.value("b");
        const QPointF port(b.left(), b.center().y());
        // The press comes after a hover and a layout, because the port has to be shown before it
        // can be grabbed.
        send(QEvent::MouseMove, b.center(), Qt::NoButton); // the hovered card shows its ports
        QApplication::processEvents();
        view().ensureLaidOut();
        send(QEvent::MouseButtonPress, port, Qt::LeftButton);
        for (int i = 1; i <= 12; ++i) send(QEvent::MouseMove, port + (to - port) * (i / 12.0), Qt::LeftButton);
        view().ensureLaidOut();
        const bool previewed = layout().freeRegionGeometry("s")->connectPreview.has_value();
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        QApplication::processEvents();
        view().ensureLaidOut();
        return previewed;
    };
    auto edges = [&] {
        const Json attrs = Json::parse(stored("s", "sectionAttrs").toStdString());
        // A section that has no `edges` key gives null here, which the last check of the test
        // relies on.
        return attrs.value("edges", Json());
    };
    const QRectF a = layout().freeRegionGeometry("s")->cardRects.value("a");
    // The end point is 4 outside a's right edge, so a near miss still joins the card.
    EXPECT_TRUE(draw(QPointF(a.right() + 4, a.center().y()))) << "the connector follows the pointer while drawn";
    Json stored1 = edges();
    ASSERT_TRUE(stored1.is_array());
    ASSERT_EQ(stored1.size(), 1u);
    EXPECT_EQ(stored1[0].value("from", ""), "b");
    EXPECT_EQ(stored1[0].value("to", ""), "a");
    EXPECT_FALSE(stored1[0].value("id", "").empty());
    EXPECT_FALSE(layout().freeRegionGeometry("s")->connectPreview) << "gone once let go";
    // The stored attributes change first, and the region takes the connector over with a later
    // layout. The layout holds the region's data by a base type, so the cast is needed to reach
    // the editor's own `edges`.
    ASSERT_TRUE(test::waitUntil([&] {
        view().ensureLaidOut();
        const LayoutRowGroup *g = group("s");
        const auto *spec = g ? dynamic_cast<const FreeLayoutSpec *>(g->freeRegion.get()) : nullptr;
        return spec && spec->edges.size() == 1;
    })) << "the region draws the new connector";
    draw(QPointF(a.center().x(), a.center().y()));
    EXPECT_EQ(edges().size(), 1u) << "the same two cards are joined once";
    // 60 right of a is about x 420 on the board, between a's end at 360 and b's start at 480, and
    // 4 above the region's bottom.
    draw(QPointF(a.right() + 60, layout().rowGroupRect("s")->bottom() - 4));
    EXPECT_EQ(edges().size(), 1u) << "let go over no card: nothing is drawn";
    // A single undo is enough after three draws, which also shows that the two refused ones left
    // no step of their own in the history.
    editor->state().history().undo();
    ASSERT_TRUE(test::waitUntil([&] { return edges().is_null(); })) << "one undo step takes the connector away";
}

// a and b share the column from x 40 to 360, with b starting at y 160, so a taller a would run
// into it. c also starts at 160 but at x 600, so nothing from a can reach it and its record must
// stay untouched.
TEST_F(FreeCardMoveTest, TypingThatGrowsACardPushesTheCardsBelowIt) {
    open(boardDraft(kFree, {R"({"x": 40, "y": 0, "w": 320})", R"({"x": 40, "y": 160, "w": 320})", R"({"x": 600, "y": 160, "w": 200})"}));
    const QRectF a = layout().freeRegionGeometry("s")->cardRects.value("a");
    ASSERT_LT(a.bottom(), layout().freeRegionGeometry("s")->cardRects.value("b").top()) << "fixture: b starts below a";
    clickAt(QPointF(rectOf("a").right() - 2, rectOf("a").bottom() - 4));
    ASSERT_EQ(caretNode(), "a");
    QTest::keyClick(view().viewport(), Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 6; ++i) {
        QTest::keyClicks(view().viewport(), " and more words to make this card grow");
        QApplication::processEvents();
        view().ensureLaidOut();
    }
    // Two waits, as the push shows up twice: first as a larger y in b's stored record, then in the
    // card rects once the layout has caught up.
    ASSERT_TRUE(test::waitUntil([&] {
        view().ensureLaidOut();
        return spatialOf("b").value("y", 0.0) > 160;
    })) << "b was pushed down";
    ASSERT_TRUE(test::waitUntil([&] {
        view().ensureLaidOut();
        const auto g = layout().freeRegionGeometry("s");
        return g->cardRects.value("b").top() >= g->cardRects.value("a").bottom();
    })) << "a no longer covers b";
    EXPECT_EQ(spatialOf("c"), Json::parse(R"({"x": 600, "y": 160, "w": 200})")) << "a card beside the grown one stays";
}

// Opening the board leaves the huge y in the record. It takes a move by the user to replace it,
// and then the new place is counted from where b is shown, not from the stored number.
TEST_F(FreeCardMoveTest, MovingADamagedCardStoresItsRepairedBox) {
    // A card far below the others shows stacked under them; moved, it is stored where it shows.
    open(boardDraft(kFree, {R"({"x": 40, "y": 0, "w": 320})", R"({"x": 480, "y": 1e12, "w": 240})", ""}));
    const QString untouched = stored("a", "qxSpatial");
    const QRectF shown = layout().freeRegionGeometry("s")->cardRects.value("b");
    EXPECT_LT(shown.top() - layout().freeRegionGeometry("s")->region.top(), 400) << "shown near the other cards";
    dragGrip("b", QPointF(-40, 30));
    const Json moved = spatialOf("b");
    ASSERT_TRUE(moved.is_object());
    // The fallback values are chosen to fail: a record without y would give 1e13 and one without x
    // would give -1.
    EXPECT_LT(moved.value("y", 1e13), 400);
    EXPECT_GE(moved.value("x", -1.0), 40);
    // The shown width is divided by the scale because the record holds storage units.
    EXPECT_NEAR(moved.value("w", -1.0), shown.width() / layout().freeRegionGeometry("s")->displayScale, 0.01)
        << "the default box it was shown with";
    EXPECT_EQ(stored("a", "qxSpatial"), untouched) << "the other card's record is kept";
}

// Each row damages one or more records in a different way: numbers far out of range, a text in
// place of a number, a record that is not an object, or followers without a head. The layout has
// to fall back to usable boxes, and neither opening nor typing may write those back.
TEST_F(FreeRegionTest, DamagedBoxesAreLaidOutSafelyAndKept) {
    struct Row {
        const char *name;
        QStringList spatial;
    };
    const Row rows[] = {
        {"x 1e300", {R"({"x": 1e300, "y": 0, "w": 320})", R"({"x": 0, "y": 80, "w": 320})", ""}},
        {"w 1e9", {R"({"x": 0, "y": 0, "w": 1e9})", R"({"x": 10, "y": 80, "w": 320})", ""}},
        {"y 1e12", {R"({"x": 0, "y": 1e12, "w": 320})", R"({"x": 0, "y": 0, "w": 320})", ""}},
        {"x not a number", {R"({"x": "NaN", "y": 0, "w": 320})", R"({"x": 0, "y": 0, "w": 320})", ""}},
        {"record a string", {R"("x=0")", R"({"x": 0, "y": 0, "w": 320})", ""}},
        {"record an array", {R"([0, 0, 320])", R"([1, 2])", ""}},
        {"follow on every member", {R"({"follow": true, "x": 0, "y": 0, "w": 320})", R"({"follow": true})", R"({"follow": true})"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        open(boardDraft(kFree, r.spatial));
        // Taken after opening, so the later comparison tells whether typing changed the records.
        const QStringList before = {stored("a", "qxSpatial"), stored("b", "qxSpatial"), stored("c", "qxSpatial")};
        const auto geometry = layout().freeRegionGeometry("s");
        ASSERT_TRUE(geometry);
        // The bounds are loose on purpose. A board scaled to hold 1e300 or 1e9 units would have a
        // scale near zero, and one that honoured y 1e12 would be far higher than 5000.
        EXPECT_GT(geometry->displayScale, 0.2) << "no stored number shrinks the cards to nothing";
        EXPECT_LT(geometry->region.height(), 5000) << "no stored number makes a region of that height";
        for (const char *id : {"a", "b", "c"}) {
            const QRectF box = rectOf(id);
            EXPECT_GT(box.width(), 100) << id;
            EXPECT_GT(box.height(), 0) << id;
            EXPECT_TRUE(geometry->region.contains(box)) << id << " is inside its region";
        }
        EXPECT_TRUE(geometry->cardRects.contains("a")) << "the first member leads a card";
        // Typing in a card edits the text, not the stored boxes.
        clickAt(rectOf("b").center());
        QTest::keyClicks(view().viewport(), "xy");
        QApplication::processEvents();
        EXPECT_EQ((QStringList{stored("a", "qxSpatial"), stored("b", "qxSpatial"), stored("c", "qxSpatial")}), before);
        // The constant is parsed and dumped again so that both sides have the same spacing and key
        // order.
        EXPECT_EQ(stored("s", "sectionAttrs"), QString::fromStdString(Json::parse(kFree.toStdString()).dump()));
        editor.reset();
    }
}

// Counts above 3 are cut to 3, while a text, zero or a negative number gives the default of 2.
// There are three members in columns 0 to 2, so the number of members doesn't limit the result in
// any row. The odd count stays in the attributes as it was stored.
TEST_F(FreeRegionTest, StoredColumnCountsAreLaidOutWithAtMostThreeColumnsAndKept) {
    struct Row {
        const char *count;
        size_t columns;
    };
    const Row rows[] = {{"2000000000", 3}, {R"("3")", 2}, {"-1", 2}, {"0", 2}, {"1", 1}, {"3", 3}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.count);
        const QString attrs = QStringLiteral(R"({"layout": "columns", "column_count": %1, "children": ["a", "b", "c"]})").arg(r.count);
        open(boardDraft(attrs, {R"({"column": 0})", R"({"column": 1})", R"({"column": 2})"}));
        const LayoutRowGroup *g = group("s");
        ASSERT_TRUE(g);
        EXPECT_EQ(g->columns.size(), r.columns);
        EXPECT_EQ(stored("s", "sectionAttrs"), QString::fromStdString(Json::parse(attrs.toStdString()).dump()));
        editor.reset();
    }
}

// The board spans x 0 to 700, as b starts at 380 and is 320 wide, and a window of 680 can't hold
// that at full size. Going narrow, wide and narrow again shows that the mode follows the width
// both ways and that no switch leaves a trace in the stored attributes or boxes.
TEST_F(FreeRegionTest, NarrowWindowShowsTheOverviewAndAWideOneTheRegion) {
    const QString draft = boardDraft(kFree, {R"({"x": 0, "y": 0, "w": 320})", R"({"x": 380, "y": 0, "w": 320})", ""});
    open(draft, 680);
    const QString attrsBefore = stored("s", "sectionAttrs"), spatialBefore = stored("b", "qxSpatial");
    struct Step {
        int width;
        bool overview;
    };
    for (const Step &step : {Step{680, true}, Step{1200, false}, Step{680, true}}) {
        SCOPED_TRACE(step.width);
        editor->resize(step.width, 800);
        ASSERT_TRUE(test::waitUntil([&] {
            view().ensureLaidOut();
            const LayoutRowGroup *g = group("s");
            return g && g->freeRegion && g->freeRegion->overview == step.overview;
        }));
        const auto geometry = layout().freeRegionGeometry("s");
        ASSERT_TRUE(geometry);
        const QRectF b = geometry->cardRects.value("b");
        EXPECT_LE(b.right(), geometry->region.right() + 0.5) << "every card fits the region";
        EXPECT_EQ(geometry->displayScale < 1, step.overview) << "only the overview is scaled down";
        if (step.overview) {
            // Grip room 24, the board 700 wide and 16 on the right, scaled to the region's width.
            EXPECT_NEAR(geometry->displayScale, geometry->region.width() / (24 + 700 + 16), 1e-9);
            // The overview leaves 24 at the left instead of 40, and this room is scaled together
            // with the cards.
            EXPECT_NEAR(geometry->cardRects.value("a").left() - geometry->region.left(), 24 * geometry->displayScale, 0.5);
        }
        EXPECT_EQ(stored("s", "sectionAttrs"), attrsBefore);
        EXPECT_EQ(stored("b", "qxSpatial"), spatialBefore);
    }
}

// Resolution over a bare document: ids -> (text, metadata JSON per key).
struct Block {
    // `attrs` turns the block into a section header, `spatial` gives it a member's record, and a
    // block with neither is a plain paragraph. The pointers are not owned, so the texts have to
    // outlive the table.
    const char *id;
    const char *attrs = nullptr;   // sectionAttrs of a header
    const char *spatial = nullptr; // qxSpatial of a member
};
// Builds the document directly from nodes, without storage or an editor, so the tests below see
// just what the resolution makes of the metadata.
std::unique_ptr<MutableDocument> documentOf(const std::vector<Block> &blocks) {
    std::vector<DocumentNodePtr> nodes;
    for (const Block &b : blocks) {
        QVariantMap meta;
        if (b.attrs) {
            meta.insert("qxBlockType", QStringLiteral("spatial_section"));
            meta.insert("sectionAttrs", jsonToVariant(Json::parse(b.attrs)));
        }
        if (b.spatial) meta.insert("qxSpatial", jsonToVariant(Json::parse(b.spatial)));
        nodes.push_back(std::make_shared<ParagraphNode>(QString::fromLatin1(b.id), AttributedText(QStringLiteral("text")), meta));
    }
    return std::make_unique<MutableDocument>(std::move(nodes));
}
QStringList idsOf(const MutableDocument &d) {
    QStringList ids;
    for (const auto &n : d.nodes()) ids.push_back(n->id());
    return ids;
}
// Gives null both for a group without a free region and for a region of another type, so a test
// has to check it before use.
const FreeLayoutSpec *specOf(const LayoutRowGroup &g) { return dynamic_cast<const FreeLayoutSpec *>(g.freeRegion.get()); }

// b is listed by both s and t. It goes to s, the first header, which leaves t with c alone and
// therefore with one column. Below 600 neither section forms a group.
TEST(SectionRowResolution, ColumnSectionsNeedRoomAndMembersBelongToTheFirstHeader) {
    const auto doc = documentOf({{"s", R"({"children": ["a", "b"]})"}, {"a", nullptr, R"({"column": 0})"},
                                 {"b", nullptr, R"({"column": 1})"}, {"t", R"({"children": ["b", "c"]})"}, {"c"}});
    struct Row {
        const char *name;
        double width;
        bool enabled;
        QStringList groups; // "id=columns"
    };
    const Row rows[] = {
        {"sections switched off", 900, false, {}},
        {"width 599: no group, members stay claimed", 599, true, {}},
        {"width 600", 600, true, {"s=a|b", "t=c"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SectionRowContext context;
        context.sectionsEnabled = r.enabled;
        QStringList got;
        for (const LayoutRowGroup &g : resolveRowGroups(*doc, idsOf(*doc), r.width, context)) {
            QStringList columns;
            for (const QStringList &c : g.columns) columns.push_back(c.join(","));
            got.push_back(g.id + "=" + columns.join("|"));
        }
        EXPECT_EQ(got, r.groups);
    }
}

// Column 7 is past the end of three columns, so a lands in the last one. b asks for column 0 but
// follows a, and the head's place wins. The first column is left empty and is still kept, so the
// others don't shift.
TEST(SectionRowResolution, FollowersStayInTheirHeadsColumn) {
    const auto doc = documentOf({{"s", R"({"column_count": 3, "children": ["a", "b", "c"]})"},
                                 {"a", nullptr, R"({"column": 7})"}, {"b", nullptr, R"({"follow": true, "column": 0})"},
                                 {"c", nullptr, R"({"column": 1})"}});
    const auto groups = resolveRowGroups(*doc, idsOf(*doc), 900);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].columns, (std::vector<QStringList>{{}, {"c"}, {"a", "b"}}));
}

// The number of columns is limited twice, by three and by the number of members, and 1.5 gives 2.
// The members ask for columns 0 to 4, so the first row has two that point past the last column.
TEST(SectionRowResolution, ColumnCountsAreHeldToThreeAndToTheMembers) {
    struct Row {
        const char *attrs;
        int members;
        size_t columns;
    };
    const Row rows[] = {
        {R"({"column_count": 2000000000, "children": ["m0", "m1", "m2", "m3", "m4"]})", 5, 3},
        {R"({"column_count": 3, "children": ["m0", "m1"]})", 2, 2},
        {R"({"column_count": 1.5, "children": ["m0", "m1", "m2"]})", 3, 2},
        {R"({"column_count": 2, "children": ["m0"]})", 1, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.attrs);
        std::vector<Block> blocks = {{"s", r.attrs}};
        static const char *const ids[] = {"m0", "m1", "m2", "m3", "m4"};
        static const char *const places[] = {R"({"column": 0})", R"({"column": 1})", R"({"column": 2})",
                                             R"({"column": 3})", R"({"column": 4})"};
        for (int i = 0; i < r.members; ++i) blocks.push_back({ids[i], nullptr, places[i]});
        const auto doc = documentOf(blocks);
        const auto groups = resolveRowGroups(*doc, idsOf(*doc), 900);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].columns.size(), r.columns);
        // Members whose column doesn't exist must be put in another one and not dropped, so the
        // count over all columns has to match.
        EXPECT_EQ(groups[0].memberNodeIds().size(), r.members) << "every member is shown";
    }
}

// The pad is what the leftmost card lacks to a grip room of 40: x 10 needs 30 more and x 60 needs
// none. Left of the edge it stops at 40, so -5 doesn't give 45. An infinite x is left out, which
// is the same as having no boxes.
TEST(SectionRowResolution, GripRoomFollowsTheLeftmostCard) {
    struct Row {
        const char *name;
        FreeBoxMap boxes;
        double pad;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {"x 10 and 80", {{"a", FreeCardBox(10, 0, 200)}, {"b", FreeCardBox(80, 0, 200)}}, 30},
        {"left of the edge", {{"a", FreeCardBox(-5, 0, 200)}}, 40},
        {"x 60 only", {{"a", FreeCardBox(60, 0, 200)}}, 0},
        {"no finite x", {{"a", FreeCardBox(inf, 0, 200)}}, 0},
        {"no boxes", {}, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_DOUBLE_EQ(legacyGripPad(r.boxes), r.pad);
    }
    // A box ending at 100 gives the least width of 320. One that ends at 500 + 100 = 600 gives
    // 660, which is 60 past its right edge.
    EXPECT_DOUBLE_EQ(freeSectionContentWidth({{"a", FreeCardBox(0, 0, 100)}}), 320);
    EXPECT_DOUBLE_EQ(freeSectionContentWidth({{"a", FreeCardBox(500, 0, 100)}}), 660);
    EXPECT_DOUBLE_EQ(freeSectionContentWidth({{"a", FreeCardBox(500, 0, inf)}}), 320) << "an infinite width is ignored";
}

// The connectors cover the cases in turn: e1 is drawn, e2 joins b to itself, e3 ends at an unknown
// card and the last entry is no object. The link ids are gathered before that sorting out, so e2
// counts as a link although it isn't drawn.
TEST(SectionRowResolution, FreeSectionsGoNarrowWhenTheirBoardDoesNotFit) {
    const auto doc = documentOf({{"s", R"({"layout": "free", "children": ["a", "b"], "edges": [
        {"id": "e1", "from": "a", "to": "b", "link": true}, {"id": "e2", "from": "b", "to": "b", "link": true},
        {"id": "e3", "from": "a", "to": "zz"}, "junk"]})"},
                                 {"a", nullptr, R"({"x": 0, "y": 0, "w": 300, "shape": "rounded", "color": "#ff0000"})"},
                                 {"b", nullptr, R"({"x": 400, "y": 0, "w": 300, "shape": "circle"})"}});
    // One state goes through all the rows, so their order matters. The generation rises when the
    // set of narrow sections changes: to 1 on entering at 730, not again at 730 or 599, and to 2
    // on leaving at 1200.
    SectionRowState state;
    struct Row {
        double width;
        bool narrow;
        int generation;
    };
    // 24 + 700 + 16 = 740.
    for (const Row &r : {Row{740, false, 0}, Row{730, true, 1}, Row{730, true, 1}, Row{599, true, 1}, Row{1200, false, 2}}) {
        SCOPED_TRACE(r.width);
        const auto groups = resolveRowGroups(*doc, idsOf(*doc), r.width, {}, &state);
        ASSERT_EQ(groups.size(), 1u);
        const FreeLayoutSpec *spec = specOf(groups[0]);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->overview, r.narrow);
        EXPECT_EQ(state.narrowSections.contains("s"), r.narrow);
        EXPECT_EQ(state.narrowGeneration, r.generation) << "the same narrow sections bump the generation once";
        EXPECT_EQ(state.freeSectionMembers, (QSet<QString>{"a", "b"}));
        EXPECT_EQ(state.lastLayoutWidth, r.width);
        ASSERT_EQ(spec->edges.size(), 1) << "self connectors, unknown ends and junk are dropped";
        EXPECT_EQ(spec->edges[0].id, "e1");
        EXPECT_EQ(spec->linkEdgeIds, (QSet<QString>{"e1", "e2"})) << "links count whether or not they are drawn";
        EXPECT_EQ(spec->cardShapes, (QHash<QString, QString>{{"b", "circle"}})) << "the default shape gives no entry";
        EXPECT_EQ(spec->cardColors, (QHash<QString, QString>{{"a", "#ff0000"}}));
    }
}

} // namespace
} // namespace zd

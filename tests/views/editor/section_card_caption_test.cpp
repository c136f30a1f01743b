// The caption of an image card in the real editor: added once under the image with the caret in
// it, taken back by one undo, joining the image's card; and aligned the way its image is.
#include "section_editor_fixture.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_card_caption.h"
#include "core/editor/snapshot_history.h"
#include "views/editor/free_layout_board.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

namespace zd {
namespace section_card_caption_test {

using namespace folivane;

// Adds a single lookup to the shared editor fixture; opening the document, reading it back and the
// editor itself come from the base class.
class CardCaptionTest : public test::SectionEditorFixture {
protected:
    // Finds the layout row group with the header's id, s, and casts its free region. The result is
    // null when there is no such group and also when the region is of another type, so callers
    // assert it first. The pointer belongs to the current layout, so fetch it again after an edit
    // instead of keeping it.
    const FreeLayoutSpec *board() {
        for (const LayoutRowGroup &g : editor->editorView()->documentLayout().rowGroups())
            if (g.id == "s") return dynamic_cast<const FreeLayoutSpec *>(g.freeRegion.get());
        return nullptr;
    }
};

// Builds a board with the image card at x 0 to 320 and the text card at x 400 to 720, so the two
// do not overlap. The block p9 is not among the header's children and stands outside the board.
NodeList imageBoard(const char *align) {
    QVariantMap meta{{"qxSpatial", jsonVariant(Json::parse(R"({"x": 0, "y": 0, "w": 320})"))}};
    // A null align leaves the key out altogether, which is a different case from storing "left".
    if (align) meta.insert("align", QString::fromLatin1(align));
    return {test::sectionHeader(R"({"layout": "free", "children": ["img", "t"]})"),
            std::make_shared<ImageNode>("img", QStringLiteral("att://r1.png"), QString(), meta),
            test::sectionBlock("t", QStringLiteral("Text card"), R"({"x": 400, "y": 0, "w": 320})"),
            test::sectionBlock("p9", QStringLiteral("After"))};
}

TEST_F(CardCaptionTest, ACaptionIsAddedOnceUnderTheImageAndJoinsItsCard) {
    open(imageBoard(nullptr));
    ASSERT_TRUE(board());
    EXPECT_TRUE(board()->uncaptionedImageCards.contains("img"));
    SectionCardCaption(editor->state()).addSectionCardCaption("img");
    // The test does not know the new node's id beforehand, so it finds the caption by its place
    // directly after the image.
    const DocumentNodePtr caption = doc().getNodeAt(doc().getNodeIndexById("img") + 1);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->getMetadataValue("qxBlockType").toString(), "image_caption");
    EXPECT_EQ(caption->getMetadataValue("_captionFor").toString(), "img");
    EXPECT_TRUE(nodeAs<TextNode>(caption)->text().text().isEmpty());
    const auto selection = editor->state().composer()->selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->extent().nodeId(), caption->id()) << "the caret is in the new caption";
    // The layout may trail the document, so each poll lays out again and fetches the board anew.
    EXPECT_TRUE(test::waitUntil([&] {
        editor->editorView()->ensureLaidOut();
        return board() && board()->captionOfImage.value("img") == caption->id();
    })) << "the caption is part of the image's card";

    // A second time: the image has its caption, nothing is added and no step is taken.
    const int count = doc().nodeCount();
    // Each of these calls is refused for its own reason: the image has a caption already, t is a
    // text block, and no node has the id gone.
    SectionCardCaption(editor->state()).addSectionCardCaption("img");
    SectionCardCaption(editor->state()).addSectionCardCaption("t");
    SectionCardCaption(editor->state()).addSectionCardCaption("gone");
    EXPECT_EQ(doc().nodeCount(), count);

    // One undo takes the caption away again.
    editor->state().history().undo();
    // The count was taken with the caption in the document, so one node fewer means that only the
    // caption went.
    EXPECT_TRUE(test::waitUntil([&] { return doc().nodeCount() == count - 1; }));
    EXPECT_EQ(doc().getNodeAt(doc().getNodeIndexById("img") + 1)->id(), "t");
}

TEST_F(CardCaptionTest, AClickOnTheCaptionLineOfTheCardWithTheCaretAddsTheCaption) {
    open(imageBoard(nullptr));
    // Lays out on every call and returns the geometry as it is then, so two calls around an edit
    // can be compared.
    auto geometry = [&] {
        editor->editorView()->ensureLaidOut();
        return editor->editorView()->documentLayout().freeRegionGeometry("s");
    };
    ASSERT_TRUE(geometry());
    EXPECT_TRUE(geometry()->captionSlots.isEmpty()) << "no line while the card does not hold the caret";
    // Taken before the caret enters the card, as the height the grown card is measured against
    // below.
    const QRectF image = geometry()->cardRects.value("img");
    // The caret is set through the composer, without a click, at the position after the image.
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition("img", UpstreamDownstreamNodePosition::downstream())));
    ASSERT_TRUE(test::waitUntil([&] { return geometry() && geometry()->captionSlots.contains("img"); }))
        << "the image card holding the caret offers its caption line";
    // The slot is in document coordinates, so its centre has to be converted before the mouse can
    // click there.
    const QRectF line = geometry()->captionSlots.value("img");
    EXPECT_GE(line.top(), image.top());
    EXPECT_LE(line.bottom(), geometry()->cardRects.value("img").bottom() + 0.5) << "inside the card";
    EXPECT_GT(geometry()->cardRects.value("img").height(), image.height()) << "the card grew by the line";
    QTest::mouseClick(editor->editorView()->viewport(), Qt::LeftButton, {},
                      editor->editorView()->documentToViewport(line.center()).toPoint());
    const DocumentNodePtr caption = doc().getNodeAt(doc().getNodeIndexById("img") + 1);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->getMetadataValue("qxBlockType").toString(), "image_caption");
    EXPECT_EQ(editor->state().composer()->selection()->extent().nodeId(), caption->id());
    EXPECT_TRUE(test::waitUntil([&] { return geometry() && geometry()->captionSlots.isEmpty(); }))
        << "the line goes once the image has its caption";
}

TEST_F(CardCaptionTest, ACaptionIsAlignedLikeItsImage) {
    struct Row {
        const char *align;
        std::optional<TextAlign> caption;
    };
    // Only center and right carry over to the caption. An image aligned left and one without the
    // key both give no alignment of the caption's own.
    const Row rows[] = {{"center", TextAlign::center}, {"right", TextAlign::right}, {"left", std::nullopt}, {nullptr, std::nullopt}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.align ? r.align : "none");
        open(imageBoard(r.align));
        SectionCardCaption(editor->state()).addSectionCardCaption("img");
        const DocumentNodePtr caption = doc().getNodeAt(doc().getNodeIndexById("img") + 1);
        ASSERT_TRUE(caption);
        EXPECT_EQ(captionAlignFollowingImage(doc(), *caption), r.caption);
        EXPECT_EQ(captionAlignFollowingImage(doc(), *doc().getNodeById("t")), std::nullopt) << "not a caption";
        // Drops this row's editor so that the next row opens its board in a fresh one.
        editor.reset();
    }
}

} // namespace section_card_caption_test
} // namespace zd

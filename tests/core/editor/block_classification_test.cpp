/*
 * Checks how blocks are sorted into kinds such as atomic, edit-guarded, textless, embedded or fit
 * for composition, and how captions relate to images. Most checks hand a freshly built node
 * straight to a static predicate, because the answer depends only on the node's type, metadata,
 * text and attributions. The last test opens an editor state instead, since a caption's standing
 * depends on the block before it and the structural check on the current selection. Several
 * predicates are asked about the same node, so a change to one rule can show up in more than one
 * of them.
 */
#include "codec_test_support.h"

#include "folivane/editor/composer.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// Writes the kind last, so it replaces a qxBlockType already present in extra. The text is the
// same for every kind and is listed under RuleTexts as not being a rule, so "hr" is recognised
// here by its kind and not by its text.
DocumentNodePtr kindBlock(const QString &kind, QVariantMap extra = {}) {
    extra.insert(QStringLiteral("qxBlockType"), kind);
    return para(QStringLiteral("n_") + kind, AttributedText(Z), extra);
}

// One kind with the expected answers, in the order the loop checks them. The rows are filled by
// position and all the answers are bool, so swapping two fields would still compile and shift the
// meaning of every row.
struct MatrixRow {
    const char *kind; // "" for none
    bool atomic, guarded, textless, surface, embedded, composition;
};

// The classification matrix of paragraph-backed blocks.
TEST(BlockClassification, ParagraphKindMatrix) {
    // The columns are independent of each other. code_block is atomic but neither guarded nor for
    // composition, ref_block is for composition without being atomic, and math_block is guarded
    // although it is not textless.
    const MatrixRow rows[] = {
        {"hr", true, true, true, false, false, true},
        {"asset", true, false, false, false, false, true},
        {"math_block", true, true, false, false, false, true},
        {"code_block", true, false, false, false, false, false},
        {"diagram", true, true, false, true, true, true},
        {"canvas", true, true, true, true, true, true},
        {"ink_canvas", true, true, true, true, true, true},
        {"deck", true, true, true, false, false, true},
        {"opaque", true, true, true, false, true, true},
        {"spatial_section", true, true, true, false, true, true},
        {"ref_block", false, false, false, false, false, true},
        {"image_caption", false, false, false, false, false, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.kind);
        QVariantMap extra;
        // A diagram carries its blockType attribution too; that is what makes it embedded.
        if (QLatin1String(r.kind) == QLatin1String("diagram")) extra.insert(QStringLiteral("blockType"), QStringLiteral("diagram"));
        const auto node = kindBlock(r.kind, extra);
        EXPECT_EQ(isAtomicParagraphNode(node), r.atomic);
        EXPECT_EQ(EditGuards::isEditGuardedNode(node), r.guarded);
        EXPECT_EQ(BlockClassification::isTextlessPlaceholderNode(node), r.textless);
        EXPECT_EQ(EditGuards::isSurfaceBlockNode(node), r.surface);
        EXPECT_EQ(BlockClassification::isEmbeddedBlockNode(node), r.embedded);
        EXPECT_EQ(BlockClassification::isBlockForComposition(node), r.composition);
        // Has no column of its own because it follows from two others: math_block is uneditable
        // through its guard alone, while asset is neither textless nor guarded and stays editable.
        EXPECT_EQ(BlockClassification::isUneditableSurfaceNode(node), r.textless || r.guarded);
    }
    EXPECT_FALSE(BlockClassification::isEmbeddedBlockNode(kindBlock("diagram"))) << "recognised by blockType alone";
    EXPECT_TRUE(BlockClassification::isOpaqueBlockNode(kindBlock("opaque")));
    // A deck is textless and guarded just like an opaque block, but those shared traits do not
    // make it opaque.
    EXPECT_FALSE(BlockClassification::isOpaqueBlockNode(kindBlock("deck")));
    EXPECT_TRUE(BlockClassification::isCodeBlockNode(kindBlock("code_block")));
    // Typing a code fence into a plain paragraph is not enough; the kind in the metadata decides.
    EXPECT_FALSE(BlockClassification::isCodeBlockNode(para("p", AttributedText("```"))));
    // The type of the value matters: a string under embedTarget makes the paragraph a placeholder,
    // the number 3 under the same key does not.
    EXPECT_TRUE(BlockClassification::isTextlessPlaceholderNode(para("e", AttributedText("x"), {{"embedTarget", ""}})));
    EXPECT_FALSE(BlockClassification::isTextlessPlaceholderNode(para("e", AttributedText("x"), {{"embedTarget", 3}})));
}

// A plain paragraph becomes a rule through its text alone: at least three of the same character
// out of -, * and _, with spaces or tabs around them ignored. "  ***  " passes, "--" is too short,
// "-*-" mixes characters and "- - -" has gaps inside. All five predicates must agree, or a typed
// rule would be treated differently from one place to the next.
TEST(BlockClassification, RuleTexts) {
    struct Case {
        QString text;
        bool rule;
    } const cases[] = {{"---", true},   {"  ***  ", true}, {"_____", true}, {"\t----\t", true}, {"--", false},
                       {"-*-", false},  {"--- x", false},  {Z, false},      {"", false},        {"**", false},
                       {"- - -", false}};
    for (const auto &c : cases) {
        const auto node = para("r", AttributedText(c.text));
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(isHrNode(node), c.rule);
        EXPECT_EQ(isAtomicParagraphNode(node), c.rule);
        EXPECT_EQ(EditGuards::isEditGuardedNode(node), c.rule);
        EXPECT_EQ(BlockClassification::isTextlessPlaceholderNode(node), c.rule);
        EXPECT_EQ(BlockClassification::isBlockForComposition(node), c.rule);
    }
    // A rule glyph marked at its end counts; one that stops before the last character's
    // span start still counts when a span starts at or before it.
    EXPECT_TRUE(isHrNode(para("h", styledText("xyz", {{named("hr_line"), 2, 2}}))));
    // The span covers only "x", at index 0 of three characters, and the text itself is no rule, so
    // the attribution alone decides.
    EXPECT_TRUE(isHrNode(para("h", styledText("xyz", {{named("hr_line"), 0, 0}}))));
    // The same text that makes a paragraph a rule leaves a list item a list item.
    EXPECT_FALSE(isHrNode(std::make_shared<ListItemNode>("l", ListItemType::unordered, AttributedText("---"))));
}

TEST(BlockClassification, TextNodesImagesAndTables) {
    // isDeletable set to false guards list items and tasks too, not only paragraphs. The item l2
    // below is the unmarked counterpart that stays unguarded.
    const auto guardedItem =
        std::make_shared<ListItemNode>("l", ListItemType::ordered, AttributedText("x"), QVariantMap{{"isDeletable", false}});
    const auto guardedTask = std::make_shared<TaskNode>("t", AttributedText("x"), false, QVariantMap{{"isDeletable", false}});
    const auto item = std::make_shared<ListItemNode>("l2", ListItemType::ordered, AttributedText("x"));
    const auto image = std::make_shared<ImageNode>("i", "att://x");
    const auto table = std::make_shared<TableNode>("tb", std::vector<TableNode::Row>{{AttributedText("a")}});
    EXPECT_TRUE(EditGuards::isEditGuardedNode(guardedItem));
    EXPECT_TRUE(EditGuards::isEditGuardedNode(guardedTask));
    EXPECT_FALSE(EditGuards::isEditGuardedNode(item));
    EXPECT_FALSE(isAtomicParagraphNode(item));
    EXPECT_FALSE(EditGuards::isEditGuardedNode(image));
    EXPECT_FALSE(EditGuards::isEditGuardedNode(table));
    // Images and tables are embedded and fit for composition by their node type, with no metadata
    // needed, yet they are not edit-guarded.
    EXPECT_TRUE(BlockClassification::isEmbeddedBlockNode(image));
    EXPECT_TRUE(BlockClassification::isEmbeddedBlockNode(table));
    // A null node is a valid argument and counts as not embedded.
    EXPECT_FALSE(BlockClassification::isEmbeddedBlockNode(nullptr));
    EXPECT_TRUE(BlockClassification::isBlockForComposition(image));
    EXPECT_TRUE(BlockClassification::isBlockForComposition(table));
    EXPECT_FALSE(BlockClassification::isBlockForComposition(item));
    EXPECT_FALSE(BlockClassification::isUneditableSurfaceNode(guardedItem)) << "only paragraphs are surfaces";
    // The same isDeletable flag that leaves the guarded list item out makes a paragraph an
    // uneditable surface.
    EXPECT_TRUE(BlockClassification::isUneditableSurfaceNode(para("g", AttributedText("x"), {{"isDeletable", false}})));
}

TEST(BlockClassification, CaptionsAndTheCaretBlock) {
    RichDocEditorState state;
    const auto caption = [](const QString &id, const QString &text) {
        return para(id, AttributedText(text), {{"qxBlockType", "image_caption"}});
    };
    // The order is the test data: top 0, img 1, cap 2, p 3, lone 4, q 5, last 6. Only cap directly
    // follows an image; top has nothing before it, and last has nothing after it.
    state.open().initEditorWithNodes({caption("top", "Orphan at top"), std::make_shared<ImageNode>("img", "att://a"),
                               caption("cap", "A caption"), para("p", AttributedText("Body")), caption("lone", Z),
                               para("q", AttributedText("Quoted"), {{"blockType", "blockquote"}}),
                               std::make_shared<ImageNode>("last", "att://b")});
    const auto &doc = *state.tryGetDocumentOrNull();
    const auto index = [&](const QString &id) { return doc.getNodeIndexById(id); };
    EXPECT_FALSE(state.blockClassification().isImageCaptionAt(0));
    EXPECT_FALSE(state.blockClassification().isImageCaptionAt(index("top")));
    EXPECT_TRUE(state.blockClassification().isImageCaptionAt(index("cap")));
    EXPECT_FALSE(state.blockClassification().isImageCaptionAt(index("lone"))) << "after a paragraph";
    // Positions just outside the document, -1 and the node count 7, answer false, so callers may
    // probe a neighbour without a range check.
    EXPECT_FALSE(state.blockClassification().isImageCaptionAt(-1));
    EXPECT_FALSE(state.blockClassification().isImageCaptionAt(doc.nodeCount()));
    EXPECT_TRUE(state.blockClassification().imageHasCaption("img"));
    // The image is the final block, so there is no next block that could be its caption.
    EXPECT_FALSE(state.blockClassification().imageHasCaption("last"));
    EXPECT_FALSE(state.blockClassification().imageHasCaption("missing"));
    // Looks at the block's kind and text, not its place: lone follows a paragraph and still
    // counts, while p fails for not being a caption.
    EXPECT_TRUE(state.blockClassification().isEmptyCaptionNode("lone"));
    EXPECT_FALSE(state.blockClassification().isEmptyCaptionNode("cap"));
    EXPECT_FALSE(state.blockClassification().isEmptyCaptionNode("p"));
    EXPECT_FALSE(state.blockClassification().isEmptyCaptionNode("missing"));

    // The second argument stands for the block before the caption. A caption is kept only when it
    // has text and follows an image: lone fails even behind img because it is empty, and cap fails
    // behind nothing or behind a paragraph.
    EXPECT_FALSE(BlockClassification::captionShouldBeDemoted(doc.getNodeById("cap"), doc.getNodeById("img")));
    EXPECT_TRUE(BlockClassification::captionShouldBeDemoted(doc.getNodeById("lone"), doc.getNodeById("img")));
    EXPECT_TRUE(BlockClassification::captionShouldBeDemoted(doc.getNodeById("cap"), nullptr));
    EXPECT_TRUE(BlockClassification::captionShouldBeDemoted(doc.getNodeById("cap"), doc.getNodeById("p")));

    // Has to come before the first caretIn call, which moves the selection.
    EXPECT_FALSE(state.blockClassification().isCaretInStructuralBlock());
    // Places the caret at the start of the block and then asks, so each call also changes the
    // state for the next one. The blockquote counts as structural; a plain paragraph and an image
    // caption do not.
    const auto caretIn = [&](const QString &id) {
        state.composer()->setSelectionWithReason(
            DocumentSelection::collapsed(DocumentPosition(id, NodePosition(TextNodePosition(0)))),
            SelectionReason::userInteraction);
        return state.blockClassification().isCaretInStructuralBlock();
    };
    EXPECT_TRUE(caretIn("q"));
    EXPECT_FALSE(caretIn("p"));
    EXPECT_FALSE(caretIn("cap"));
}

} // namespace

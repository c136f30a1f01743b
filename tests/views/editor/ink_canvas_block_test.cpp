// The ink canvas block in the real rich editor, headless: the block is laid out at the height
// its attributes give, its callbacks reach the editor bound to its node id, its selection
// rectangle holder lives across builds, and a right click inside a mixed selection opens the
// editor's menu.
#include "views/editor/ink_canvas_block_builder.h"
#include "views/editor/rich_doc_editor.h"

#include "core/editor/metadata_json.h"
#include "core/editor/wys_controller.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>
#include <nlohmann/json.hpp>

namespace zd {
namespace ink_canvas_block_test {

using namespace folivane;

// Runs the ink block builder and component inside a real RichDocEditor and checks block height,
// callbacks, selection rectangle holders and the context menu. A test opens the editor with nodes
// it made itself, waits in componentOf for the laid-out component, then calls that component's
// callbacks directly. Effects are read from the document, the composer's selection or the editor's
// holder map. A change of attributes replaces the component, so a component pointer is good only
// until the next change.
const QString kZwsp = QString(QChar(0x200B));

DocumentNodePtr para(const QString &id, const QString &text) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text));
}

// The block has no node type of its own: it is a paragraph holding one zero-width space, marked by
// qxBlockType, with its attributes kept as JSON in the metadata.
DocumentNodePtr inkBlock(const QString &id, const InkCanvasAttrs &attrs) {
    return std::make_shared<ParagraphNode>(
        id, AttributedText(kZwsp), QVariantMap{{"qxBlockType", "ink_canvas"}, {"qxInkCanvasAttrs", jsonVariant(attrs.toJson())}});
}

InkCanvasAttrs fixedAttrs(std::optional<double> embedHeight) {
    InkCanvasAttrs a;
    a.pageMode = QStringLiteral("fixed");
    a.embedHeight = embedHeight;
    return a;
}

InkCanvasAttrs autoAttrs(double height) {
    InkCanvasAttrs a;
    a.pageMode = QStringLiteral("auto");
    a.height = height;
    return a;
}

TEST(InkCanvasBlockHeight, AutoPagesFollowTheCanvasFixedPagesTheEmbedHeight) {
    // Automatic pages take the canvas height held within 200 to 20000, fixed pages the embed
    // height within 200 to 1600. So 50000 becomes 20000 and 5000 becomes 1600; a fixed page
    // without an embed height gets 400.
    const std::pair<InkCanvasAttrs, double> cases[] = {
        {autoAttrs(50000), 20000}, {autoAttrs(100), 200}, {autoAttrs(1500), 1500},
        {fixedAttrs(100), 200},    {fixedAttrs(5000), 1600}, {fixedAttrs(std::nullopt), 400}, {fixedAttrs(700), 700},
    };
    for (const auto &[attrs, height] : cases)
        EXPECT_DOUBLE_EQ(InkCanvasBlockBuilder::blockHeight(attrs), height) << attrs.pageMode.toStdString();
}

class InkCanvasBlockTest : public ::testing::Test {
protected:
    WysController controller;
    std::unique_ptr<RichDocEditor> editor;
    std::vector<QString> drafts;

    void open(NodeList nodes) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        params.controller = &controller;
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 700);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        // Nodes go in directly instead of through Markdown, which lets tests look blocks up by ids
        // they chose.
        editor->state().open().initEditorWithNodes(nodes);
        QTest::qWait(40);
        QApplication::processEvents();
    }

    // Looks the component up anew on each poll, as layout follows the document with a delay, and
    // requires a box so that callers can ask for rectangles. Returns null on timeout, even if a
    // component without a box was found.
    InkCanvasBlockComponent *componentOf(const QString &id) {
        InkCanvasBlockComponent *component = nullptr;
        const bool ready = test::waitUntil(
            [&] {
                if (!editor->editorView())
                    return false;
                component = dynamic_cast<InkCanvasBlockComponent *>(
                    editor->editorView()->documentLayout().getViewComponentByNodeId(id));
                return component && component->hasBox();
            });
        return ready ? component : nullptr;
    }

    // Reads from the document, so it shows what was really written back. The node has to exist and
    // carry ink attributes.
    InkCanvasAttrs storedAttrs(const QString &id) {
        const auto node = editor->state().tryGetDocumentOrNull()->getNodeById(id);
        return InkCanvasAttrs::fromJson(*variantJson(node->getMetadataValue("qxInkCanvasAttrs")));
    }
};

TEST_F(InkCanvasBlockTest, BlockIsLaidOutAtTheHeightOfItsAttributes) {
    open({para("a", "before"), inkBlock("ink", fixedAttrs(100)), para("b", "after")});
    InkCanvasBlockComponent *component = componentOf("ink");
    ASSERT_TRUE(component);
    const auto rect = editor->editorView()->documentLayout().componentRect("ink");
    ASSERT_TRUE(rect);
    // The embed height of 100 is raised to the minimum of 200.
    EXPECT_DOUBLE_EQ(rect->height(), 200);
    // The caret stands only before or after it.
    EXPECT_EQ(component->getBeginningPosition(), NodePosition(TextNodePosition(0)));
}

TEST_F(InkCanvasBlockTest, CallbacksWriteBackToTheirOwnBlock) {
    open({para("a", "before"), inkBlock("ink", fixedAttrs(400)), inkBlock("other", fixedAttrs(400)), para("b", "after")});
    InkCanvasBlockComponent *component = componentOf("ink");
    ASSERT_TRUE(component);
    // A copy, because writing attributes can replace the component while the calls below go on.
    const InkCanvasBlockCallbacks callbacks = component->callbacks();
    InkCanvasAttrs changed = fixedAttrs(400);
    changed.strokeCount = 3;
    callbacks.attrsChanged(changed);
    EXPECT_EQ(storedAttrs("ink").strokeCount, 3);
    EXPECT_EQ(storedAttrs("other").strokeCount, 0);
    callbacks.insertText({"hello"});
    // Four blocks plus the new paragraph make five; it lands at index 2, right after the ink block
    // at index 1.
    ASSERT_TRUE(test::waitUntil([&] { return editor->state().bodyNodes().getCurrentBodyNodes().size() == 5; }));
    EXPECT_EQ(nodeAs<TextNode>(editor->state().bodyNodes().getCurrentBodyNodes()[2])->text().text(), QStringLiteral("hello"));

    callbacks.deleteBlock();
    ASSERT_TRUE(test::waitUntil([&] { return !editor->state().tryGetDocumentOrNull()->getNodeById("ink"); }));
    EXPECT_TRUE(editor->state().tryGetDocumentOrNull()->getNodeById("other"));
}

TEST_F(InkCanvasBlockTest, SelectionRectangleHolderIsKeptAcrossBuildsAndDroppedWithTheBlock) {
    open({para("a", "before"), inkBlock("ink", fixedAttrs(400)), para("b", "after")});
    InkCanvasBlockComponent *first = componentOf("ink");
    ASSERT_TRUE(first);
    const std::shared_ptr<RectNotifier> holder = first->callbacks().selectionRect;
    ASSERT_TRUE(holder);
    EXPECT_TRUE(holder->value().has_value());
    EXPECT_EQ(editor->inkSelectionRects()->value("ink"), holder);

    // A change of the block builds its component anew with the same holder.
    InkCanvasAttrs changed = fixedAttrs(600);
    first->callbacks().attrsChanged(changed);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto *c = componentOf("ink");
            // The old component can still be found for a while, so the wait asks for another
            // object that already shows height 600.
            return c && c != first && c->attrs().embedHeight == 600.0;
        }));
    EXPECT_EQ(componentOf("ink")->callbacks().selectionRect, holder);

    // Once it is an ordinary paragraph its holder goes.
    editor->state().editor()->execute(std::make_shared<ReplaceNodeRequest>("ink", para("ink", "plain now")));
    // The id ink is still in the document at this point, so the holder goes because of the block's
    // kind, not because its id vanished.
    ASSERT_TRUE(test::waitUntil([&] { return !editor->inkSelectionRects()->contains("ink"); }));
}

TEST_F(InkCanvasBlockTest, RightClickInAMixedSelectionOpensTheEditorsMenu) {
    open({para("a", "before"), inkBlock("ink", fixedAttrs(400)), para("b", "after")});
    InkCanvasBlockComponent *component = componentOf("ink");
    ASSERT_TRUE(component);
    std::vector<QPointF> menus;
    // Replaces the editor's menu by a recorder, so no popup opens in the test.
    editor->blockSelectionContext()->showContextMenu = [&menus](QPointF p) { menus.push_back(p); };
    auto &composer = *editor->state().composer();

    // A caret in another paragraph does not cover the block: the click is left unhandled and no
    // menu is asked for.
    composer.setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition("a", TextNodePosition(2))));
    EXPECT_FALSE(component->callbacks().secondaryClick(QPointF(10, 10)));
    EXPECT_TRUE(menus.empty());

    // From a to b the selection runs across the ink block, so the block takes the click and passes
    // its position on.
    composer.setSelectionWithReason(DocumentSelection(DocumentPosition("a", TextNodePosition(2)), DocumentPosition("b", TextNodePosition(3))));
    EXPECT_TRUE(component->callbacks().secondaryClick(QPointF(10, 10)));
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], QPointF(10, 10));

    component->callbacks().selectWholeBlock();
    const auto sel = composer.selection();
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->base().nodeId(), QStringLiteral("ink"));
    EXPECT_EQ(sel->extent().nodeId(), QStringLiteral("ink"));
}

} // namespace ink_canvas_block_test
} // namespace zd

// The selection toolbar's row for a block selected whole: which buttons it offers, and in the
// real editor that a math block's "Block Menu" opens the block's own menu while the toolbar
// waits, and that selections without a row show no toolbar at all.
#include "views/editor/block_clean_menu.h"
#include "views/editor/block_toolbar_row.h"
#include "views/editor/math_block_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/links/rich_doc_links.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

// Returns the accessible names in the order findChildren gives the buttons, so comparing lists
// also checks their order. A null row gives an empty list, which lets the case without buttons use
// the same comparison.
QStringList rowLabels(QWidget *row) {
    QStringList out;
    if (row)
        for (QToolButton *b : row->findChildren<QToolButton *>())
            out << b->accessibleName();
    return out;
}

TEST(BlockToolbarRow, OffersOnlyWhatTheBlockHasAndNothingWithoutAnyOfIt) {
    auto noop = [] {};
    // This menu reports itself closed at once, so no caller is left waiting for it.
    auto menu = [](QPointF, std::function<void()> closed) { closed(); };
    struct Case {
        const char *name;
        bool text, deletable, withMenu;
        QStringList labels;
    };
    // Copy and Cut follow the text flag, Delete follows the deletable flag and "Block Menu"
    // follows the presence of a menu callback. A block with text that is not deletable therefore
    // still offers Cut.
    const std::vector<Case> cases{
        {"everything", true, true, true, {"Copy", "Cut", "Delete", "Block Menu"}},
        {"no text", false, true, true, {"Delete", "Block Menu"}},
        {"only the menu", false, false, true, {"Block Menu"}},
        {"text, not deletable", true, false, false, {"Copy", "Cut"}},
        {"nothing", false, false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlockToolbarRowActions actions;
        actions.localeName = QStringLiteral("en_US");
        actions.hasText = c.text;
        actions.canDelete = c.deletable;
        // These callbacks are set in each case, so having one does not make its button appear; the
        // two flags decide. The menu is different: it has no flag, and leaving blockMenu empty is
        // what hides its button.
        actions.copy = actions.cut = actions.remove = noop;
        if (c.withMenu)
            actions.blockMenu = menu;
        // The row comes back without a parent, so the unique_ptr owns it. With nothing to offer
        // the builder returns null rather than an empty widget.
        std::unique_ptr<QWidget> row(buildBlockToolbarRow(actions, Qt::black, Qt::white));
        EXPECT_EQ(row == nullptr, c.labels.isEmpty());
        EXPECT_EQ(rowLabels(row.get()), c.labels);
        if (row)
            for (QToolButton *b : row->findChildren<QToolButton *>())
                EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << "a tap leaves the keyboard in the editor";
    }
    BlockToolbarRowActions german;
    german.localeName = QStringLiteral("de_DE");
    // Text and deletable stay at their defaults here, and the expected single label shows that
    // those defaults offer no other button.
    german.blockMenu = menu;
    std::unique_ptr<QWidget> row(buildBlockToolbarRow(german, Qt::black, Qt::white));
    EXPECT_EQ(rowLabels(row.get()), QStringList{QStringLiteral("Blockmenü")});
}

class BlockToolbarInEditor : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> editor;
    // A separate state writes the nodes and captures them as draft JSON, and the editor loads that
    // draft. Node ids survive the trip, which is why tests can address "p1" or "m" afterwards. The
    // last wait is needed because the composer and the view may not exist yet when the window is
    // exposed.
    void open(const NodeList &nodes) {
        RichDocEditorState writer;
        writer.open().initEditorWithNodes(nodes);
        RichDocEditorParams params;
        params.draftJson = writer.history().captureDraftJsonForSnapshot();
        params.paperColorHex = QStringLiteral("#FFFFFF");
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 600);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        ASSERT_TRUE(test::waitUntil([&] { return editor->state().composer() != nullptr && editor->editorView(); }));
    }
    // Searches the whole window for visible rows and returns null when no visible button has the
    // label, so tests can poll it until the toolbar appears.
    QToolButton *rowButton(const QString &label) const {
        for (QWidget *row : editor->window()->findChildren<QWidget *>(QStringLiteral("blockToolbarRow")))
            if (row->isVisible())
                for (QToolButton *b : row->findChildren<QToolButton *>())
                    if (b->accessibleName() == label && b->isVisible())
                        return b;
        return nullptr;
    }
    // A test that stopped at a failed ASSERT can leave the menu open. It is closed by a click in
    // the editor, and its destruction is awaited, before the editor goes away.
    void TearDown() override {
        if (QWidget *panel = openBlockCleanMenuPanel()) {
            QPointer<QWidget> guard(panel);
            QTest::mouseClick(editor->editorView()->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
            test::waitUntil([&] { return guard.isNull(); });
        }
        editor.reset();
    }
};

DocumentNodePtr btParagraph(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}

TEST_F(BlockToolbarInEditor, AMathBlocksBlockMenuButtonOpensItsOwnMenuAndTheToolbarWaitsForIt) {
    open({btParagraph("p1", "before"), btParagraph("m", "x^2", {{"blockType", "math_block"}, {"qxBlockType", "math_block"}}),
          btParagraph("p2", "after")});
    SelectionToolbarController &toolbar = editor->links().toolbar();
    // The menu has to be registered before the block is selected, since the row's "Block Menu"
    // button depends on it.
    ASSERT_TRUE(test::waitUntil([&] { return toolbar.embeddedBlockMenus().contains(QStringLiteral("m")); }))
        << "a laid-out math block registers its menu";
    editor->blockSelectionContext()->selectWholeNode(QStringLiteral("m"));
    QToolButton *button = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (button = rowButton(QStringLiteral("Block Menu"))) != nullptr; }));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QWidget *panel = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (panel = openBlockCleanMenuPanel()) != nullptr; }));
    EXPECT_NE(panel->findChild<QWidget *>(QStringLiteral("blockCleanMenuRow_edit")), nullptr) << "the math block's own menu";
    EXPECT_TRUE(toolbar.selToolbarSuppressed);
    EXPECT_FALSE(toolbar.shown());
    // The guard turns null when the panel is destroyed, so the wait below sees the real end of the
    // menu and not just its hiding. Only then is the toolbar expected to be released.
    QPointer<QWidget> guard(panel);
    QTest::mouseClick(editor->editorView()->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(test::waitUntil([&] { return guard.isNull(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !toolbar.selToolbarSuppressed; }));
}

TEST_F(BlockToolbarInEditor, ATextSelectionShowsTheFormattingRowsNotTheBlockRow) {
    open({btParagraph("p1", "some words here"), btParagraph("p2", "after")});
    // Offsets 0 to 4 cover the word "some", a plain text selection inside one paragraph.
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection(DocumentPosition("p1", TextNodePosition(0)), DocumentPosition("p1", TextNodePosition(4))));
    ASSERT_TRUE(test::waitUntil([&] { return editor->links().toolbar().shown(); }));
    ASSERT_TRUE(test::waitUntil([&] {
        return !editor->window()->findChildren<QWidget *>(QStringLiteral("selToolbarRows")).isEmpty();
    }));
    EXPECT_TRUE(editor->window()->findChildren<QWidget *>(QStringLiteral("blockToolbarRow")).isEmpty());
}

} // namespace
} // namespace zd

// A table cell being typed into when the note is saved: Ctrl+S on the pane commits the cell
// before the draft is taken, so the saved draft holds what was typed.
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/table/inline_cell_editor.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_cell_inline.h"

#include "core/editor/table_cell_editing.h"
#include "core/editor/table_node.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "pane_window_test.h"

#include "folivane/editor/requests.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Checks that text typed into a table cell that is still being edited is in the saved draft after
// Ctrl+S. Both cases insert a table with id tbl, a "Head" row and an empty row under it, at index
// 0 of the open body. The first case builds the edit session by hand and registers its commit
// callback with the editor state; the second types through the inline editor of the table on
// screen. Each reads the draft only after the pane's manualSaveFinished signal, because the save
// ends some time after the key press.
class PaneCellFlush : public test::PaneWindowTest {
protected:
    PaneCellFlush() : PaneWindowTest(QStringLiteral("Cells")) {}
};

TEST_F(PaneCellFlush, SavingCommitsTheCellBeingEdited) {
    EditorPaneInputs inputs;
    ASSERT_TRUE(openPane(std::move(inputs)));
    RichDocEditorState &state = m_pane->body()->editor()->state();
    state.editor()->execute(std::make_shared<folivane::InsertNodeAtIndexRequest>(
        0, std::make_shared<TableNode>("tbl", std::vector<TableNode::Row>{{folivane::AttributedText("Head")}, {folivane::AttributedText()}})));
    // The table was inserted by a request run directly on the editor, with no typing, so the edit
    // is reported here by hand.
    state.input().noteEdit();

    // The edit the table component keeps open while the user types into row 2.
    CellEditSession session("tbl", 1, 0, folivane::AttributedText());
    // The callback borrows the session and the state by reference, so the registration must not
    // outlive them. The token is what ends it in the last line of the test.
    const int token = state.openCellEdits().open([&] { session.commit(*state.editor()); });
    // 15 is the length of the text, which puts the caret at its end. The value lives only in the
    // session's controller until the callback commits it, hence the check that the draft lacks it.
    session.controller().setValue(CellEditValue::caretAt(QStringLiteral("typed in a cell"), 15));
    EXPECT_FALSE(state.drafts().lastDraftText().contains(QStringLiteral("typed in a cell")));

    // The spy has to exist before the key press, or a quick save could finish unseen.
    QSignalSpy saved(m_pane, &EditorPane::manualSaveFinished);
    QTest::qWait(50);
    // The shortcut is sent to the body's input widget and not to a cell, so the commit can come
    // only through the registered callback.
    m_pane->body()->focusAtEnd();
    QApplication::processEvents();
    QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return saved.count() > 0; }, 10s));
    EXPECT_TRUE(saved.front().at(0).toBool());
    EXPECT_TRUE(state.drafts().lastDraftText().contains(QStringLiteral("typed in a cell"))) << state.drafts().lastDraftText().left(400).toStdString();
    auto table = folivane::nodeAs<TableNode>(state.tryGetDocumentOrNull()->getNodeById("tbl"));
    ASSERT_TRUE(table);
    // Rows and columns count from 0, so (1, 0) is the empty cell under "Head".
    EXPECT_EQ(table->cellAt(1, 0).text(), QStringLiteral("typed in a cell"));
    state.openCellEdits().close(token);
}

// The same with the table on screen: the cell is typed into through its inline editor and
// Control+S is pressed there; the save holds the text and the cell stays open for typing.
TEST_F(PaneCellFlush, ControlSInTheInlineCellEditorSavesWhatIsTyped) {
    EditorPaneInputs inputs;
    ASSERT_TRUE(openPane(std::move(inputs)));
    RichDocEditor *editor = m_pane->body()->editor();
    RichDocEditorState &state = editor->state();
    state.editor()->execute(std::make_shared<folivane::InsertNodeAtIndexRequest>(
        0, std::make_shared<TableNode>("tbl", std::vector<TableNode::Row>{{folivane::AttributedText("Head")}, {folivane::AttributedText()}})));
    state.input().noteEdit();
    TableComponentState *table = nullptr;
    // The state object can exist before the table is drawn. Keys are sent only after a frame has
    // painted some cells.
    ASSERT_TRUE(waitUntil([&] {
        table = editor->tableHost().states().value(QStringLiteral("tbl"));
        return table && table->isVisible() && table->grid().cellsPaintedLastFrame() > 0;
    }, 10s));
    table->selectThisNode();
    QApplication::processEvents();
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClicks(table, QStringLiteral("typed live"));
    ASSERT_TRUE(table->inlineEditing);
    // The shortcut below is sent to this widget, so it must exist and hold the focus first.
    ASSERT_TRUE(waitUntil([&] { return table->inlineEdit().inlineCellEditor() && table->inlineEdit().inlineCellEditor()->hasFocus(); }));

    QSignalSpy saved(m_pane, &EditorPane::manualSaveFinished);
    QTest::keyClick(table->inlineEdit().inlineCellEditor(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return saved.count() > 0; }, 10s));
    EXPECT_TRUE(saved.front().at(0).toBool());
    EXPECT_TRUE(state.drafts().lastDraftText().contains(QStringLiteral("typed live"))) << state.drafts().lastDraftText().left(400).toStdString();
    EXPECT_TRUE(table->inlineEditing) << "saving does not end the edit";
    EXPECT_EQ(table->cellEditingController.text(), QStringLiteral("typed live"));
}

} // namespace
} // namespace zd

// A table cell being typed into when the note is saved: Ctrl+S on the pane commits the cell
// before the draft is taken, so the saved draft holds what was typed.
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"

#include "core/editor/table_cell_editing.h"
#include "core/editor/table_node.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "vault_note_test.h"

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

class PaneCellFlush : public test::VaultNoteTest {
protected:
    PaneCellFlush() : VaultNoteTest(QStringLiteral("Cells")) {}
    void TearDown() override {
        delete m_window;
        VaultNoteTest::TearDown();
    }
    ManualClock m_clock;
    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
};

TEST_F(PaneCellFlush, SavingCommitsTheCellBeingEdited) {
    m_window = new QWidget;
    auto *layout = new QVBoxLayout(m_window);
    EditorPaneInputs inputs;
    inputs.clock = &m_clock;
    m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
    layout->addWidget(m_pane);
    m_window->resize(800, 420);
    m_window->show();
    ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
    RichDocEditorState &state = m_pane->body()->editor()->state();
    state.editor()->execute(std::make_shared<folivane::InsertNodeAtIndexRequest>(
        0, std::make_shared<QXTableNode>("tbl", std::vector<QXTableNode::Row>{{folivane::AttributedText("Head")}, {folivane::AttributedText()}})));
    state.noteEdit();

    // The edit the table component keeps open while the user types into row 2.
    QXCellEditSession session("tbl", 1, 0, folivane::AttributedText());
    const int token = state.openCellEdits().open([&] { session.commit(*state.editor()); });
    session.controller().setValue(QXCellEditValue::caretAt(QStringLiteral("typed in a cell"), 15));
    EXPECT_FALSE(state.lastDraftText().contains(QStringLiteral("typed in a cell")));

    QSignalSpy saved(m_pane, &EditorPane::manualSaveFinished);
    QTest::qWait(50);
    m_pane->body()->focusAtEnd();
    QApplication::processEvents();
    QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return saved.count() > 0; }, 10s));
    EXPECT_TRUE(saved.front().at(0).toBool());
    EXPECT_TRUE(state.lastDraftText().contains(QStringLiteral("typed in a cell"))) << state.lastDraftText().left(400).toStdString();
    auto table = folivane::nodeAs<QXTableNode>(state.tryGetDocumentOrNull()->getNodeById("tbl"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->cellAt(1, 0).text(), QStringLiteral("typed in a cell"));
    state.openCellEdits().close(token);
}

} // namespace
} // namespace zd

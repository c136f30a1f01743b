// A live table driven by real key, mouse and focus events: the grid's keys, the inline editor
// opened, typed into, committed, cancelled and reverted, Tab and Enter at the table's edges,
// leaving the table, the focus loss and draft flush that commit, and cell image aspects kept per
// editor. The table's document changes run as edit requests through a real editor.
#include "views/table/inline_cell_editor.h"
#include "views/table/table_cell_content.h"
#include "views/table/table_cell_render.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_cell_state.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_navigation.h"

#include "core/editor/cell_markup.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/table_cell_editing.h"
#include "core/editor/table_node.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/model/document_node.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QClipboard>
#include <QTest>

namespace zd {
namespace {

using folivane::AttributedText;
using test::waitUntil;

// The editor's side of a table: runs every change as an edit request and hands the new node
// to the table's state, as the editor's layout does after each change.
class RecordingTableHost final : public TableEditHost {
public:
    // The host keeps a reference only, so the editor state must outlive it. The fixture meets this
    // by declaring m_editorState before m_host.
    explicit RecordingTableHost(RichDocEditorState &state) : m_state(state) {}
    // Null until a test attaches a table. refresh() then returns early, so a host can also be used
    // with no table at all, as the second host in the image aspect test is.
    TableComponentState *table = nullptr;
    // Short tags in call order, which tests search or compare by position. Only some overrides add
    // one: image, column, merge, move, sort and metadata changes run without leaving a tag.
    std::vector<QString> calls;
    int dirty = 0;
    OpenCellEditRegistry registry;

    // Executes the request and refreshes before returning, so the table's code that asked for the
    // change already sees the new node on its next line. An action that appends a row and then
    // moves into it depends on this.
    void run(folivane::EditRequestPtr request) {
        m_state.editor()->execute(std::move(request));
        refresh();
    }
    // Looks the table up again by id, because a change puts a new node in the document and leaves
    // the old one as it was. The pointer comparison is enough to tell whether anything changed. A
    // lookup that finds no table also ends here, leaving the state with its last node.
    void refresh() {
        if (!table)
            return;
        auto current = folivane::nodeAs<TableNode>(m_state.editor()->document().getNodeById(table->nodeId()));
        if (!current || current == table->node())
            return;
        // Works on a copy so that the component the state still holds keeps its old node while
        // didUpdateWidget runs. Changing the shared one in place would make old and new look
        // alike.
        auto next = std::make_shared<TableComponent>(*table->component());
        next->node = current;
        table->didUpdateWidget(next);
        // No layout pass runs here, so the list is rebuilt to the new row count by hand. After a
        // row is appended to a two-row table it holds three entries of 44, and heights a test had
        // set itself are lost.
        table->layoutRowHeights.assign(size_t(current->rowCount()), 44.0);
    }
    void updateCellText(const QString &t, int r, int c, const QString &text) override {
        calls.push_back(QStringLiteral("text %1,%2").arg(r).arg(c));
        run(std::make_shared<UpdateTableCellTextRequest>(t, r, c, text));
    }
    void updateCellTexts(const QString &t, std::vector<TableCellWrite> writes) override {
        // The count has to be read before the next line moves the writes away, otherwise the tag
        // would report an emptied vector.
        calls.push_back(QStringLiteral("texts %1").arg(writes.size()));
        run(std::make_shared<UpdateTableCellTextsRequest>(t, std::move(writes)));
    }
    void updateCellAttributedText(const QString &t, int r, int c, const AttributedText &text) override {
        calls.push_back(QStringLiteral("cell %1,%2").arg(r).arg(c));
        run(std::make_shared<UpdateTableCellAttributedTextRequest>(t, r, c, text));
    }
    void updateCellImage(const QString &t, int r, int c, const std::optional<QString> &ref) override {
        run(std::make_shared<UpdateTableCellImageRequest>(t, r, c, ref));
    }
    void insertRow(const QString &t, int i) override {
        calls.push_back(QStringLiteral("row+ %1").arg(i));
        run(std::make_shared<InsertTableRowRequest>(t, i));
    }
    void removeRow(const QString &t, int i) override {
        calls.push_back(QStringLiteral("row- %1").arg(i));
        run(std::make_shared<RemoveTableRowRequest>(t, i));
    }
    void insertColumn(const QString &t, int i) override { run(std::make_shared<InsertTableColumnRequest>(t, i)); }
    void removeColumn(const QString &t, int i) override { run(std::make_shared<RemoveTableColumnRequest>(t, i)); }
    void mergeCells(const QString &t, int a, int b, int c, int d) override { run(std::make_shared<MergeTableCellsRequest>(t, a, b, c, d)); }
    void unmergeCells(const QString &t, int r, int c) override { run(std::make_shared<UnmergeTableCellsRequest>(t, r, c)); }
    void moveRow(const QString &t, int a, int b) override { run(std::make_shared<MoveTableRowRequest>(t, a, b)); }
    void moveColumn(const QString &t, int a, int b) override { run(std::make_shared<MoveTableColumnRequest>(t, a, b)); }
    void sortByColumn(const QString &t, int c, bool asc, bool o) override { run(std::make_shared<SortTableByColumnRequest>(t, c, asc, o)); }
    void updateMetadata(const QString &t, const QString &k, const QVariant &v) override {
        run(std::make_shared<UpdateTableMetadataRequest>(t, k, v));
    }
    // Counts calls instead of setting a flag, so a test can tell one commit from several and can
    // prove that a cancelled edit made none.
    void markDocumentDirty() override { ++dirty; }
    void reportActiveCell(const QString &t, int r, int c) override {
        m_active = t;
        m_activeCell = {r, c};
    }
    // An empty id stands for no active table, which is the state before the first reportActiveCell
    // call.
    std::optional<QString> activeCellTable() const override { return m_active.isEmpty() ? std::nullopt : std::optional<QString>(m_active); }
    // Ignores the table id and goes to the paragraph that open() places under the table. The tag
    // is logged first, so it stands last in calls once the caret has left.
    void placeCaretAfterTable(const QString &) override {
        calls.push_back(QStringLiteral("after"));
        caretTo(QStringLiteral("after"), 0);
    }
    void placeCaretBeforeTable(const QString &) override {
        calls.push_back(QStringLiteral("before"));
        // Offset 6 is the end of the six-letter text "before", so leaving upwards lands behind the
        // last character of the paragraph above.
        caretTo(QStringLiteral("before"), 6);
    }
    // A suspend adds one and a resume takes one away, so zero means the two calls are balanced. A
    // missing resume leaves 1, and a doubled one leaves -1.
    void suspendEditorImeForOverlay(bool) override { ++imeSuspended; }
    void resumeEditorImeAfterOverlay() override { --imeSuspended; }
    // Undo and redo are only logged, not run. Tests can check that the request reached the host
    // without the document changing under them.
    void requestEditorUndo() override { calls.push_back(QStringLiteral("undo")); }
    void requestEditorRedo() override { calls.push_back(QStringLiteral("redo")); }
    QString paperColorHex() const override { return QStringLiteral("#ffffff"); }
    bool nightPaper() const override { return false; }
    void registerBlockMenu(const QString &, BlockMenuOpener) override {}
    void registerCellFormatter(const QString &, CellFormatter) override {}
    void registerCellLinkInserter(const QString &, std::optional<CellLinkInserter>) override {}
    void showFloatingChrome(const void *, FloatingChromeEntry) override {}
    void hideFloatingChrome(const void *) override {}
    folivane::Editor *editor() const override { return m_state.editor(); }
    // Answers with the one attached table whatever id is asked for, so this host suits documents
    // with a single table.
    TableComponentState *stateFor(const QString &) override { return table; }
    // Nothing is ever saved or handed back, so a test's starting cell does not depend on an
    // earlier table state.
    std::optional<std::pair<int, int>> takeSavedActiveCell(const QString &) override { return std::nullopt; }
    void saveActiveCell(const QString &, int, int) override {}
    OpenCellEditRegistry *openCellEdits() override { return &registry; }
    std::optional<QRectF> blockDocRect(const QString &) const override { return std::nullopt; }

    int imeSuspended = 0;
    std::pair<int, int> m_activeCell;

private:
    // Moves the document selection itself, not just a record of it. That is what makes the table
    // report that the selection has left it.
    void caretTo(const QString &id, int offset) {
        m_state.editor()->composer().setSelectionWithReason(
            folivane::DocumentSelection::collapsed(folivane::DocumentPosition(id, folivane::TextNodePosition(offset))));
    }
    RichDocEditorState &m_state;
    QString m_active;
};

// Builds a fresh editor, host and window for each test. Members are destroyed in reverse order of
// declaration, so the window takes the table with it while the host, the editor state and the
// clock still exist. Keep that order when adding members.
class LiveTable : public ::testing::Test {
protected:
    // Sets up a document of three nodes with the ids "before", "tb" and "after", then a shown
    // table with the document selection in it. Grid strings are cell markup, so "**a**" becomes
    // bold text. At least one row is needed for keys to have a cell to act on.
    void open(const std::vector<QStringList> &grid, QVariantMap meta = {}) {
        std::vector<TableNode::Row> rows;
        for (const QStringList &r : grid) {
            TableNode::Row row;
            for (const QString &m : r)
                row.push_back(cellTextToAttributed(m));
            rows.push_back(row);
        }
        m_editorState.open().initEditorWithNodes({std::make_shared<folivane::ParagraphNode>("before", AttributedText("before")),
                                           std::make_shared<TableNode>("tb", rows, meta),
                                           std::make_shared<folivane::ParagraphNode>("after", AttributedText("after"))});
        m_window = std::make_unique<QWidget>();
        m_window->resize(600, 400);
        // The window is the parent and deletes the table, so m_table stays a plain pointer and
        // must not be deleted by a test.
        m_table = new TableComponentState(m_window.get());
        // Set before initState, so that a call the table makes to its host while starting up can
        // already find it.
        m_host.table = m_table;
        auto component = std::make_shared<TableComponent>();
        component->node = tableNode();
        component->editor = m_editorState.editor();
        component->tableHost = &m_host;
        component->fontSize = 16;
        component->textColor = Qt::black;
        m_table->initState(component);
        // These sizes stand in for a layout pass, and tests count on them: a cell merged over two
        // columns is 2 x 150 = 300 wide, and 22 is the vertical middle of a row.
        m_table->layoutColumnWidths.assign(size_t(tableNode()->colCount()), 150.0);
        m_table->layoutRowHeights.assign(size_t(tableNode()->rowCount()), 44.0);
        m_table->setGeometry(0, 0, 450, 300);
        m_window->show();
        // Widgets gain keyboard focus only in the active window. Without this, the hasFocus checks
        // and the focus loss test could not work.
        QApplication::setActiveWindow(m_window.get());
        // The grid ignores keys while the document selection is elsewhere, so the selection has to
        // be put on the table before a test sends any.
        m_table->selectThisNode();
        QApplication::processEvents();
    }
    // Asks the document each time, because edits replace the node. A pointer kept from before an
    // edit goes on showing the old content.
    std::shared_ptr<const TableNode> tableNode() const {
        return folivane::nodeAs<TableNode>(m_editorState.editor()->document().getNodeById("tb"));
    }
    // Returns the text as the inline editor would show it, markup included, so bold text reads
    // "**bold**" and not "bold".
    QString cell(int r, int c) const { return cellEditText(tableNode()->cellAt(r, c)); }
    InlineCellEditor *inlineEditor() const { return m_table->inlineEdit().inlineCellEditor(); }
    // Sends the key to the inline editor while a cell is being edited and to the grid otherwise,
    // as focus would. Pending events run before it returns, so checks can follow directly.
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget *target = m_table->inlineEditing && inlineEditor() ? static_cast<QWidget *>(inlineEditor()) : m_table;
        QTest::keyClick(target, k, m);
        QApplication::processEvents();
    }
    void type(const QString &text) {
        // The target is chosen once for the whole string. When typing starts an edit, the later
        // letters still go to the grid widget, and the tests expect them in the cell too: "apples"
        // arrives complete.
        QWidget *target = m_table->inlineEditing && inlineEditor() ? static_cast<QWidget *>(inlineEditor()) : m_table;
        QTest::keyClicks(target, text);
        QApplication::processEvents();
    }
    ::testing::AssertionResult editorFocused() {
        // Focus may arrive some event loop turns after the edit opens, so this polls. Tests call
        // it before they send further keys to a new edit.
        return waitUntil([&] { return inlineEditor() && inlineEditor()->hasFocus(); });
    }

    ManualClock m_clock{1'700'000'000'000};
    RichDocEditorState m_editorState{m_clock};
    RecordingTableHost m_host{m_editorState};
    std::unique_ptr<QWidget> m_window;
    TableComponentState *m_table = nullptr;
};

TEST_F(LiveTable, TypingEnterAndTabMoveThroughTheTableAsASpreadsheet) {
    open({{"Name", "Qty"}, {"", ""}});
    key(Qt::Key_Down);
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(1, 0));
    type("apples");
    ASSERT_TRUE(m_table->inlineEditing) << "a printable key starts an edit";
    ASSERT_TRUE(editorFocused());
    type(" red");
    EXPECT_EQ(m_table->cellEditingController.text(), "apples red");
    EXPECT_EQ(cell(1, 0), "") << "the node only changes at commit";
    key(Qt::Key_Tab);
    EXPECT_FALSE(m_table->inlineEditing);
    EXPECT_EQ(cell(1, 0), "apples red");
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(1, 1));
    // Ten characters were typed, yet the count is one: the document is marked dirty by the commit
    // and not by each key or by moving between cells.
    EXPECT_EQ(m_host.dirty, 1);
    // Tab in the last cell appends a row and moves into its first cell.
    key(Qt::Key_Tab);
    EXPECT_EQ(tableNode()->rowCount(), 3);
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(2, 0));
    // Shift+Tab in a first cell goes to the last cell of the row above.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(1, 1));
    // Enter opens the cell, typed text goes in at the end, Enter commits and moves down.
    key(Qt::Key_Return);
    ASSERT_TRUE(editorFocused());
    type("5");
    key(Qt::Key_Return);
    EXPECT_EQ(cell(1, 1), "5");
    // Enter keeps the column, so (1, 1) leads to (2, 1), the row that Tab appended earlier. No
    // further row is added.
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(2, 1));
}

TEST_F(LiveTable, EnterOnABlankLastRowLeavesTheTableWithoutIt) {
    open({{"H"}, {""}});
    key(Qt::Key_Down);
    type("x");
    ASSERT_TRUE(editorFocused());
    key(Qt::Key_Return); // commits, appends a row, the new cell is active (not edited)
    EXPECT_EQ(tableNode()->rowCount(), 3);
    EXPECT_EQ(m_table->activeRow, 2);
    EXPECT_FALSE(m_table->inlineEditing);
    key(Qt::Key_Return); // opens the new cell
    ASSERT_TRUE(editorFocused());
    // The size of the log now is the index of the first call the next key causes, so earlier tags
    // do not matter below.
    const auto writes = m_host.calls.size();
    key(Qt::Key_Return); // blank: the row goes and the caret leaves below
    EXPECT_EQ(tableNode()->rowCount(), 2);
    // Stops the test before the index below could run past the end. Two calls are the least
    // expected: the row removal and the caret leaving.
    ASSERT_GE(m_host.calls.size(), writes + 2);
    EXPECT_EQ(m_host.calls[writes], "row- 2") << "an unchanged cell writes nothing";
    EXPECT_EQ(m_host.calls.back(), "after");
    EXPECT_FALSE(m_table->documentSelectionInTable());
}

// A blank last row is normally removed by Enter, but here it is the only one and removing it would
// leave a table without rows. The table grows instead, from one row to two.
TEST_F(LiveTable, EnterOnTheLastRowOfAOneRowTableAppends) {
    open({{""}});
    key(Qt::Key_Return);
    ASSERT_TRUE(editorFocused());
    key(Qt::Key_Return);
    EXPECT_EQ(tableNode()->rowCount(), 2);
    EXPECT_EQ(m_table->activeRow, 1);
}

TEST_F(LiveTable, EscapeRestoresTheCellAndWritesNothing) {
    open({{"H"}, {"**bold** and $x^2$"}});
    key(Qt::Key_Down);
    // A copy of the attributed text, not its markup, so the comparison after Escape also covers
    // styles and the formula.
    const AttributedText before = tableNode()->cellAt(1, 0);
    type("z");
    ASSERT_TRUE(editorFocused());
    EXPECT_EQ(m_table->cellEditingController.text(), "z") << "typing replaces the cell";
    type("zz");
    key(Qt::Key_Escape);
    EXPECT_FALSE(m_table->inlineEditing);
    EXPECT_FALSE(inlineEditor()->isVisible());
    EXPECT_EQ(tableNode()->cellAt(1, 0), before);
    // The controller must be restored as well as the node. Were the typed text left in it, a later
    // commit could write what the user had cancelled.
    EXPECT_EQ(cellEditText(m_table->cellEditingController.model()), "**bold** and $x^2$");
    EXPECT_EQ(m_host.dirty, 0);
    // A commit goes through updateCellAttributedText, which logs "cell r,c". No such tag means the
    // node is equal because nothing was written, not because the same content was written back.
    EXPECT_TRUE(std::none_of(m_host.calls.begin(), m_host.calls.end(), [](const QString &c) { return c.startsWith("cell"); }));
    EXPECT_EQ(m_host.imeSuspended, 0) << "the input method is resumed";
    EXPECT_TRUE(m_table->hasFocus()) << "the grid takes the keys again";
}

// Undo has two stages. With changed text it restores the text the edit opened with and stays open;
// with nothing left to revert it closes the edit and passes the request to the host.
TEST_F(LiveTable, UndoInsideAnEditRevertsFirstThenUndoesInTheEditor) {
    open({{"H"}, {"old"}});
    key(Qt::Key_Down);
    // F2 opens the cell with its text kept, unlike a printable key, which replaces it. The text is
    // therefore "old text" before the first undo.
    key(Qt::Key_F2);
    ASSERT_TRUE(editorFocused());
    type(" text");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(m_table->inlineEditing);
    EXPECT_EQ(m_table->cellEditingController.text(), "old");
    EXPECT_TRUE(std::find(m_host.calls.begin(), m_host.calls.end(), "undo") == m_host.calls.end());
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(m_table->inlineEditing);
    EXPECT_EQ(m_host.calls.back(), "undo");
    EXPECT_EQ(m_host.dirty, 0) << "nothing changed, nothing written";
}

TEST_F(LiveTable, ArrowsInsideTheEditorLeaveAtTheTextEdgesButNotInFormulas) {
    open({{"H", "I"}, {"ab", "=1+1"}});
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(editorFocused());
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_TRUE(m_table->inlineEditing);
    // The caret starts behind "ab" at offset 2, so two presses bring it to 0 and a third one has
    // no character left to cross.
    EXPECT_EQ(m_table->cellEditingController.value().selectionExtent, 0);
    key(Qt::Key_Left); // at the start of the first column of a later row: commits, stays
    EXPECT_FALSE(m_table->inlineEditing);
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(1, 0));
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    ASSERT_TRUE(editorFocused());
    // The caret is at the end of "=1+1", where Right would leave a plain cell. The same keys must
    // do nothing of the kind in a formula.
    key(Qt::Key_Up);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_TRUE(m_table->inlineEditing) << "a formula keeps its arrows";
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(1, 1));
    key(Qt::Key_Escape);
    key(Qt::Key_Up); // grid: up one row
    key(Qt::Key_Up); // first row: leaves above
    EXPECT_EQ(m_host.calls.back(), "before");
}

TEST_F(LiveTable, GridKeysExtendClearAndRespectTheDocumentSelection) {
    open({{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    // The first extended move fixes the anchor at the starting cell (0, 0), and the active cell
    // then travels to (0, 1) and (1, 1). The selected range is the 2 x 2 block between them.
    EXPECT_EQ(m_table->anchorRow, 0);
    EXPECT_EQ(m_table->anchorCol, 0);
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(1, 1));
    key(Qt::Key_Delete);
    EXPECT_EQ(cell(0, 0), "");
    EXPECT_EQ(cell(1, 1), "");
    // Column 2 lies outside the block, so its text shows that Delete cleared the range and not
    // whole rows.
    EXPECT_EQ(cell(0, 2), "c");
    key(Qt::Key_Escape);
    EXPECT_FALSE(m_table->anchorRow.has_value());
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(1, 1));
    // Mod+Shift+= adds a row below the active one, Mod+- removes the active row.
    key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tableNode()->rowCount(), 4);
    EXPECT_EQ(cell(2, 0), "");
    // The new row takes index 2, so the old row 2 with "g" moves to index 3.
    EXPECT_EQ(cell(3, 0), "g");
    key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(tableNode()->rowCount(), 3);
    // With the document selection elsewhere the table ignores keys.
    m_editorState.editor()->composer().setSelectionWithReason(
        folivane::DocumentSelection::collapsed(folivane::DocumentPosition("after", folivane::TextNodePosition(0))));
    const int before = m_table->activeRow;
    // Sent by hand because QTest::keyClick does not hand back the event. An event that is not
    // accepted can still be handled by someone else, which is what the editor needs when its caret
    // is outside the table.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(m_table, &down);
    EXPECT_FALSE(down.isAccepted());
    EXPECT_EQ(m_table->activeRow, before);
    type("q");
    EXPECT_FALSE(m_table->inlineEditing);
}

TEST_F(LiveTable, ModMinusKeepsTheLastRowAndDuplicateCopiesTexts) {
    open({{"**a**", ""}});
    key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(tableNode()->rowCount(), 1);
    m_table->duplicateActiveRow();
    EXPECT_EQ(tableNode()->rowCount(), 2);
    // The copy keeps its markup, so duplicating goes through the cell's edit text and not through
    // its bare characters.
    EXPECT_EQ(cell(1, 0), "**a**");
    EXPECT_EQ(m_table->activeRow, 1);
}

TEST_F(LiveTable, FocusLossCommitsUnlessAnOverlayIsOpen) {
    open({{"H"}, {""}});
    // A focusable sibling placed under the table, which ends at 300. Focus can move to it without
    // the window or the table being hidden.
    auto *outside = new QWidget(m_window.get());
    outside->setFocusPolicy(Qt::StrongFocus);
    outside->setGeometry(0, 320, 100, 30);
    outside->show();
    key(Qt::Key_Down);
    type("kept");
    ASSERT_TRUE(editorFocused());
    m_table->overlayOpen = true;
    outside->setFocus();
    // The edit is expected to stay open, so there is no change to poll for. The short wait gives a
    // delayed commit time to show up.
    QTest::qWait(30);
    EXPECT_TRUE(m_table->inlineEditing) << "a dialog of the editor keeps the edit open";
    // Focus has to return to the editor first, because only a new focus loss can trigger the
    // commit now that no overlay is open.
    m_table->overlayOpen = false;
    inlineEditor()->setFocus();
    QApplication::processEvents();
    outside->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !m_table->inlineEditing; }));
    EXPECT_EQ(cell(1, 0), "kept");
}

TEST_F(LiveTable, DraftFlushWritesTheOpenCellAndKeepsEditing) {
    open({{"H"}, {""}});
    key(Qt::Key_Down);
    type("half typed");
    ASSERT_TRUE(editorFocused());
    ASSERT_FALSE(m_host.registry.isEmpty()) << "the open edit is listed for draft flushes";
    // Writes the open cell without closing it. The flushed text then counts as saved: Escape drops
    // " more" but does not bring back the empty cell.
    m_host.registry.commitAll();
    EXPECT_EQ(cell(1, 0), "half typed");
    EXPECT_TRUE(m_table->inlineEditing);
    type(" more");
    key(Qt::Key_Escape);
    EXPECT_EQ(cell(1, 0), "half typed") << "cancel after a flush keeps what the flush wrote";
    EXPECT_TRUE(m_host.registry.isEmpty()) << "a closed edit leaves the list";
}

// The merged range covers rows 0 to 1 and columns 1 to 2, so its anchor is (0, 1), and a tap on
// (1, 2) has to be redirected there.
TEST_F(LiveTable, TapsSelectThenEditAndCoveredCellsEditTheirAnchor) {
    open({{"a", "b", "c"}, {"d", "e", "f"}},
         QVariantMap{{"mergedCells", QVariantList{QVariantMap{{"startRow", 0}, {"startCol", 1}, {"endRow", 1}, {"endCol", 2}}}}});
    m_table->cells().onCellTap(1, 0, Qt::NoModifier);
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(1, 0));
    EXPECT_FALSE(m_table->inlineEditing);
    // The same tap means something else now: the first made the cell active, and a tap on the
    // active cell opens it.
    m_table->cells().onCellTap(1, 0, Qt::NoModifier);
    EXPECT_TRUE(m_table->inlineEditing);
    EXPECT_EQ(m_table->editingRow, 1);
    ASSERT_TRUE(editorFocused());
    type("!");
    m_table->cells().onCellTap(1, 2, Qt::NoModifier); // covered: commits and edits the anchor
    EXPECT_EQ(cell(1, 0), "d!");
    EXPECT_EQ(m_table->editingRow, 0);
    EXPECT_EQ(m_table->editingCol, 1);
    ASSERT_TRUE(editorFocused());
    EXPECT_EQ(inlineEditor()->width(), 300) << "the editor spans the merged range";
    key(Qt::Key_Escape);
    m_table->cells().onCellTap(0, 0, Qt::ControlModifier);
    m_table->cells().onCellTap(1, 0, Qt::ControlModifier);
    m_table->cells().onCellTap(0, 0, Qt::ControlModifier);
    // Ctrl taps toggle. (0, 0) is added, (1, 0) is added, then (0, 0) is removed, which leaves one
    // cell. The active cell still follows the last tap, even though that tap deselected it.
    EXPECT_EQ(m_table->multiSelectedCells, (QSet<TableCellIndex>{{1, 0}}));
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(0, 0));
}

TEST_F(LiveTable, CheckboxTapWritesTheToggledLine) {
    open({{"H"}, {"[ ] task"}});
    // The position decides the outcome. Without one, a tap selects or edits the cell; at 17 px
    // across and 22 px down it hits the checkbox and writes straight to the node.
    m_table->cells().onCellTap(1, 0, Qt::NoModifier, QPointF(12 + 5, 22));
    EXPECT_EQ(cell(1, 0), "[x] task");
    m_table->cells().onCellTap(1, 0, Qt::NoModifier, QPointF(12 + 5, 22));
    EXPECT_EQ(cell(1, 0), "[ ] task");
}

TEST_F(LiveTable, RowGrowsWhileTypingLines) {
    open({{"H"}, {"x"}});
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(editorFocused());
    int relayouts = 0;
    // Connected after the edit is open, so only layouts requested by the keys below are counted.
    QObject::connect(m_table, &TableComponentState::relayoutRequested, [&] { ++relayouts; });
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(m_table->cellEditingController.text(), "x\n");
    EXPECT_TRUE(m_table->inlineEditing);
    EXPECT_GE(relayouts, 1) << "two lines no longer fit the 44 px row";
    relayouts = 0;
    const CellTextStyle style{m_table->cells().cellGridBuild().font, 1.35};
    // Gives row 1 the height its two lines really need, as a layout pass would. Without this the
    // row would still be too low and the next key would rightly ask for a layout again.
    m_table->layoutRowHeights[1] = m_table->sizes.measureRowHeight(*tableNode(), style, 1, m_table->layoutColumnWidths, style, 1, 44, 0.0);
    key(Qt::Key_Left);
    EXPECT_TRUE(m_table->inlineEditing);
    EXPECT_EQ(relayouts, 0) << "no change of height, no new layout";
}

TEST_F(LiveTable, ImageAspectsAreKeptPerEditorAndReportedOnce) {
    open({{"H"}});
    const int start = m_table->imageAspectRevision;
    // A picture's height is its width divided by the aspect, so zero, negative, infinite and
    // undefined values cannot give a usable box. They must not raise the revision either.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        m_table->navigation().onCellImageAspect("img", bad);
    EXPECT_EQ(m_table->imageAspectRevision, start);
    m_table->navigation().onCellImageAspect("img", 1.5);
    // Differs from the stored 1.5 by a tiny rounding amount and must count as the same shape,
    // otherwise each report could set off another layout. Together the two calls raise the
    // revision by one.
    m_table->navigation().onCellImageAspect("img", 1.5000000001);
    EXPECT_EQ(m_table->imageAspectRevision, start + 1);
    m_table->navigation().onCellImageAspect("img", 2.0);
    EXPECT_EQ(m_table->imageAspectRevision, start + 2);
    EXPECT_EQ(m_host.imageAspectCache().value("img"), 2.0);
    ManualClock otherClock{1};
    RichDocEditorState other(otherClock);
    RecordingTableHost otherHost(other);
    EXPECT_FALSE(otherHost.imageAspectCache().contains("img")) << "another editor keeps its own";
}

TEST_F(LiveTable, AFormulaUnderEditTintsItsReferencesAndASecondaryPressOpensTheCellMenu) {
    open({{"a", "b"}, {"1", "2"}, {"3", ""}});
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Right);
    type("=A1+A2:B2");
    ASSERT_TRUE(editorFocused());
    ASSERT_EQ(m_table->formulaReferences.size(), 2);
    // Indexes count from zero, so A2:B2 is row 1, columns 0 to 1. A1 is the first entry in the
    // list and the range is the second.
    EXPECT_EQ(m_table->formulaReferences[1], (FormulaReference{1, 0, 1, 1, 1}));
    const CellLook tinted = buildCellLook(*tableNode(), 1, 1, m_table->cells().cellGridBuild(), m_table->cells().cellSelectionView(), {});
    // Compares against an empty selection view. Cell (1, 1) is not the active one, which is (2,
    // 1), so the different fill comes from the reference tint.
    EXPECT_NE(tinted.fill, buildCellLook(*tableNode(), 1, 1, m_table->cells().cellGridBuild(), CellSelectionView{}, {}).fill);
    int relayouts = 0;
    QObject::connect(m_table, &TableComponentState::relayoutRequested, [&] { ++relayouts; });
    type("*");
    EXPECT_EQ(relayouts, 0) << "the same references: no new build";
    type("A1");
    // A1 already occurs at the start of the formula but is listed again, so entries follow
    // occurrences in the text and not distinct cells.
    EXPECT_EQ(m_table->formulaReferences.size(), 3);
    EXPECT_GE(relayouts, 1);
    key(Qt::Key_A, Qt::ControlModifier);
    type("x");
    EXPECT_TRUE(m_table->formulaReferences.isEmpty()) << "plain text has no references";

    std::optional<std::pair<QPointF, bool>> menu;
    m_table->openCellContextMenu = [&](QPointF at, bool inlineForm) { menu = std::pair(at, inlineForm); };
    QTest::mouseClick(inlineEditor(), Qt::RightButton, {}, QPoint(20, 20));
    ASSERT_TRUE(menu.has_value());
    EXPECT_TRUE(menu->second) << "the menu's editing form";
    EXPECT_TRUE(m_table->secondaryClickClaimed);
    EXPECT_TRUE(m_table->inlineEditing);
}

// Encodes a plain picture of one colour in memory, so the image tests decode real PNG data. The
// width and height set the aspect they expect: 200 x 100 gives 2.0.
QByteArray pngOf(int w, int h, QColor colour) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

TEST_F(LiveTable, CellImageViewsLoadOnceReportTheirShapeAndShowWhatCameBack) {
    struct Case {
        const char *name;
        std::optional<QByteArray> bytes;
        TableCellImageWidget::Status status;
        // Empty when no shape may be reported, which is the case for each answer that is not a
        // picture.
        std::optional<double> aspect;
    };
    const std::vector<Case> cases = {
        {"picture", pngOf(200, 100, Qt::red), TableCellImageWidget::Status::image, 2.0},
        {"no bytes", std::nullopt, TableCellImageWidget::Status::missing, std::nullopt},
        {"empty bytes", QByteArray(), TableCellImageWidget::Status::missing, std::nullopt},
        {"not a picture", QByteArray("definitely not png"), TableCellImageWidget::Status::missing, std::nullopt},
    };
    open({{"H"}});
    for (const Case &c : cases) {
        // Requests are collected and not answered, so the test decides when each answer arrives
        // and can see the pending state in between.
        std::vector<std::pair<QString, RecordingTableHost::ResourceDone>> asked;
        m_host.resolveResourceBytes = [&](const QString &id, RecordingTableHost::ResourceDone done) { asked.emplace_back(id, std::move(done)); };
        std::vector<std::pair<QString, double>> aspects;
        int changes = 0;
        TableCellImageWidget view("img-1", &m_host, [&](const QString &id, double a) { aspects.emplace_back(id, a); });
        view.onChanged = [&] { ++changes; };
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(view.status(), TableCellImageWidget::Status::pending) << c.name;
        view.setImageId("img-1");
        EXPECT_EQ(asked.size(), 1u) << "the same id loads once: " << c.name;
        asked.front().second(c.bytes);
        EXPECT_EQ(view.status(), c.status) << c.name;
        EXPECT_EQ(changes, 1) << c.name;
        if (c.aspect) {
            ASSERT_EQ(aspects.size(), 1u) << c.name;
            EXPECT_EQ(aspects.front(), std::pair(QString("img-1"), *c.aspect)) << c.name;
        } else {
            EXPECT_TRUE(aspects.empty()) << c.name;
        }
        view.setImageId("img-2");
        EXPECT_EQ(asked.size(), 2u) << "another id loads again: " << c.name;
        EXPECT_EQ(view.status(), TableCellImageWidget::Status::pending);
        // A late answer for the old id changes nothing.
        asked.front().second(pngOf(10, 10, Qt::blue));
        EXPECT_EQ(view.status(), TableCellImageWidget::Status::pending) << c.name;
    }
    // The handler refers to a list that lived inside the loop, while the host lives on until the
    // fixture is destroyed, so it must not stay installed.
    m_host.resolveResourceBytes = nullptr;
}

TEST_F(LiveTable, AnImageCellStacksItsPictureAboveItsText) {
    // Keys are (row, column). Rows 1 and 2 share one image id, which lets the test see that it is
    // loaded once. open() takes no images, so the document is built by hand here.
    QHash<QPair<int, int>, QString> images{{{1, 0}, QStringLiteral("pic")}, {{2, 0}, QStringLiteral("pic")}};
    std::vector<TableNode::Row> rows = {{cellTextToAttributed("H")}, {cellTextToAttributed("")}, {cellTextToAttributed("caption")}};
    m_editorState.open().initEditorWithNodes({std::make_shared<TableNode>("tb", rows, QVariantMap{}, images)});
    m_window = std::make_unique<QWidget>();
    m_table = new TableComponentState(m_window.get());
    m_host.table = m_table;
    std::vector<RecordingTableHost::ResourceDone> pending;
    m_host.resolveResourceBytes = [&](const QString &, RecordingTableHost::ResourceDone done) { pending.push_back(std::move(done)); };
    auto component = std::make_shared<TableComponent>();
    component->node = tableNode();
    component->editor = m_editorState.editor();
    component->tableHost = &m_host;
    m_table->initState(component);
    m_table->layoutColumnWidths = {224};
    m_table->layoutRowHeights = {44, 300, 300};
    // The column is 224 wide and the box 200, the width left after the 24 px that the expected
    // heights below also subtract.
    const QRectF box(0, 0, 200, 280);
    // Unknown shape: 80 high; no text means no gap.
    auto bare = m_table->cells().cellContent(1, 0);
    ASSERT_TRUE(bare->imageRect(box).has_value());
    EXPECT_EQ(*bare->imageRect(box), QRectF(0, 0, 200, 80));
    EXPECT_FALSE(bare->textFollowsImage());
    ASSERT_EQ(pending.size(), 1u) << "one load for the image id, shared by its cells";
    // Answers the shared request with a 400 x 100 picture, aspect 4.0. The next content is built
    // after this, so its box is 200 / 4 = 50 high and no longer 80.
    pending.front()(pngOf(400, 100, Qt::red));
    EXPECT_DOUBLE_EQ(m_host.imageAspectCache().value("pic"), 4.0);
    auto captioned = m_table->cells().cellContent(2, 0);
    EXPECT_TRUE(captioned->textFollowsImage());
    EXPECT_EQ(*captioned->imageRect(box), QRectF(0, 0, 200, (224 - 24) / 4.0)) << "the shape now sizes the box";
    // A low row caps the picture and leaves 4 px for the text.
    EXPECT_EQ(captioned->imageRect(QRectF(0, 0, 200, 30))->height(), 26);
    QImage canvas(200, 280, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        captioned->paint(p, box);
    }
    // The point (100, 25) is the middle of the 200 x 50 picture, well away from its edges and from
    // the caption.
    EXPECT_EQ(canvas.pixelColor(100, 25), QColor(Qt::red)) << "the picture is drawn in its box";
    // Editing the captioned cell keeps its picture above the text.
    m_window->resize(400, 400);
    m_table->setGeometry(0, 0, 300, 400);
    m_window->show();
    m_table->inlineEdit().beginInlineCellEdit(2, 0, false);
    ASSERT_TRUE(editorFocused());
    const double pictureHeight = (224 - 24) / 4.0;
    // With a picture 50 high the caret may start no higher than 9 + 50 + 4 = 63.
    EXPECT_GE(inlineEditor()->caretRect().top(), 9 + pictureHeight + 4) << "the text starts below the picture";
    const QImage shot = inlineEditor()->grab().toImage();
    // Samples the middle of the picture inside the editor, at 9 + 25 = 34 from the top.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, int(9 + pictureHeight / 2)), QColor(Qt::red));
    m_host.resolveResourceBytes = nullptr;
}

} // namespace
} // namespace zd

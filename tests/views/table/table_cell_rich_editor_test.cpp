// Typing into a table in the real rich editor with real keys: a click selects a cell, typing
// fills it, Tab wraps to the next row, Enter on the last row appends one and on a blank last
// row leaves the table below, Escape gives the cell back, and the stored draft holds the grid.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/table/inline_cell_editor.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_cell_inline.h"

#include "core/editor/cell_markup.h"
#include "core/editor/table_node.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

// The nodes take a detour through a second, short-lived editor state, whose history turns them
// into draft JSON. RichDocEditor is opened from such a draft, so a test's table has been read back
// from its stored form before the first key is sent.
QString draftOfNodes(const NodeList &nodes) {
    RichDocEditorState writer;
    writer.open().initEditorWithNodes(nodes);
    return writer.history().captureDraftJsonForSnapshot();
}

class CellsInRichEditor : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> m_editor;
    // Borrowed from the edit host's map of states, which openNodes polls. It stays null until the
    // host lists the table, and the editor must outlive every use of it.
    TableComponentState *m_table = nullptr;

    // Cell strings are parsed as edit text, so "[ ] task" arrives as a checkbox cell. The
    // paragraphs on either side give the caret somewhere to go; p2 is where it lands when the
    // table is left downwards.
    void open(const std::vector<QStringList> &grid) {
        std::vector<TableNode::Row> rows;
        for (const QStringList &r : grid) {
            TableNode::Row row;
            for (const QString &m : r)
                row.push_back(cellTextToAttributed(m));
            rows.push_back(row);
        }
        openNodes({std::make_shared<ParagraphNode>("p0", AttributedText("above")), std::make_shared<TableNode>("tb", rows),
                   std::make_shared<ParagraphNode>("p2", AttributedText("below"))});
    }
    // An editor on a white page holding `nodes`, among them the table "tb", once its cells are painted.
    void openNodes(const NodeList &nodes) {
        RichDocEditorParams params;
        params.draftJson = draftOfNodes(nodes);
        params.paperColorHex = QStringLiteral("#FFFFFF");
        m_editor = std::make_unique<RichDocEditor>(std::move(params));
        m_editor->resize(800, 600);
        m_editor->show();
        // Qt gives keyboard focus to widgets of the active window. Without this, focusWidget()
        // could stay null and keyTarget would keep sending keys to the table even while a cell
        // editor is open.
        QApplication::setActiveWindow(m_editor.get());
        // The map is read again on each poll because the state appears some time after show().
        // Waiting for painted cells, not mere visibility, lets clickCell rely on the grid's
        // geometry.
        ASSERT_TRUE(test::waitUntil([&] {
            m_table = m_editor->tableHost().states().value(QStringLiteral("tb"));
            return m_table && m_table->isVisible() && m_table->grid().cellsPaintedLastFrame() > 0;
        }, 10s));
    }
    // Looked up anew on each call because an edit puts a new node into the document under the same
    // id; a kept pointer would go on showing the old text.
    std::shared_ptr<const TableNode> table() const {
        return nodeAs<TableNode>(m_editor->state().tryGetDocumentOrNull()->getNodeById("tb"));
    }
    // Converts back to edit markup, so a ticked checkbox compares as "[x] task".
    QString cell(int r, int c) const { return cellEditText(table()->cellAt(r, c)); }
    // The widget with the keyboard: the cell editor while a cell is edited, else the table.
    QWidget *keyTarget() const {
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus : static_cast<QWidget *>(m_table);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(keyTarget(), key, mods);
        // Running the event loop here lets focus changes and queued work settle before the next
        // call asks keyTarget for its widget.
        QTest::qWait(20);
    }
    void type(const QString &text) {
        QTest::keyClicks(keyTarget(), text);
        QTest::qWait(20);
    }
    void clickCell(int row, int col) {
        // The rectangle is read at the moment of the click, since edits can move cells. Its
        // coordinates are the table widget's own, as mouseClick expects.
        const QRectF rect = m_table->grid().cellRectInComponent(row, col);
        QTest::mouseClick(m_table, Qt::LeftButton, {}, rect.center().toPoint());
        QTest::qWait(20);
    }
};

TEST_F(CellsInRichEditor, TypingTabEnterAndEscapeInTheRealEditor) {
    open({{"Fruit", "Count"}, {"", ""}});
    clickCell(1, 0);
    ASSERT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(1, 0));
    ASSERT_TRUE(test::waitUntil([&] { return m_table->hasFocus(); })) << "a click gives the table the keyboard";
    // keyTarget is evaluated once for the whole word, so all four keys are sent to the table, even
    // if the first one opens the cell editor. The check after Tab proves that no letter is lost on
    // the way.
    type("kiwi");
    ASSERT_TRUE(test::waitUntil([&] { return m_table->inlineEditing && m_table->inlineEdit().inlineCellEditor()->hasFocus(); }));
    press(Qt::Key_Tab);
    ASSERT_TRUE(test::waitUntil([&] { return cell(1, 0) == "kiwi"; }));
    type("3");
    press(Qt::Key_Tab); // the last cell: a row is appended and its first cell becomes active
    ASSERT_TRUE(test::waitUntil([&] { return table()->rowCount() == 3 && m_table->activeRow == 2 && m_table->activeCol == 0; }));
    EXPECT_EQ(cell(1, 1), "3");

    // Escape gives back what the cell held.
    press(Qt::Key_Up);
    // Up led from (2, 0) to (1, 0), the cell holding "kiwi"; "zzz" must stay in the cell editor
    // and not reach the node.
    type("zzz");
    ASSERT_TRUE(test::waitUntil([&] { return m_table->inlineEditing; }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !m_table->inlineEditing; }));
    EXPECT_EQ(cell(1, 0), "kiwi");

    // Enter on the blank last row: it goes and the caret continues below the table.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    // The first Return opens the blank cell of row 2 for editing; the second, sent while it is
    // open, takes the row away, so the count drops from 3 to 2.
    ASSERT_TRUE(test::waitUntil([&] { return m_table->inlineEditing; }));
    press(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return table()->rowCount() == 2; }));
    const auto selection = m_editor->state().composer()->selection();
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->extent().nodeId(), QStringLiteral("p2"));

    // The stored draft holds the grid.
    m_editor->state().drafts().flushDraftNow(QStringLiteral("manual_flush"));
    EXPECT_TRUE(m_editor->state().drafts().lastDraftText().contains(QStringLiteral("kiwi")));
}

TEST_F(CellsInRichEditor, AFirstClickSelectsACellAndASecondEditsIt) {
    open({{"A", "B"}, {"one", "[ ] task"}});
    clickCell(1, 0);
    ASSERT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(1, 0));
    EXPECT_FALSE(m_table->inlineEditing);
    clickCell(1, 0);
    ASSERT_TRUE(test::waitUntil([&] { return m_table->inlineEditing && m_table->inlineEdit().inlineCellEditor()->hasFocus(); }));
    // "one" has three characters, so an extent of 3 puts the caret behind them and " more" is
    // appended.
    EXPECT_EQ(m_table->cellEditingController.value().selectionExtent, 3) << "the caret at the end";
    type(" more");
    // A click on another cell commits and selects it; the checkbox of a cell toggles on its box.
    clickCell(0, 1);
    ASSERT_TRUE(test::waitUntil([&] { return cell(1, 0) == "one more" && !m_table->inlineEditing; }));
    const QRectF box = m_table->grid().cellRectInComponent(1, 1);
    // The point lies 21 px in from the cell's left edge at half its height, on the box instead of
    // the text. The click before went to (0, 1), so the box toggles without (1, 1) being selected
    // first.
    QTest::mouseClick(m_table, Qt::LeftButton, {}, (box.topLeft() + QPointF(12 + 9, box.height() / 2)).toPoint());
    ASSERT_TRUE(test::waitUntil([&] { return cell(1, 1) == "[x] task"; })) << cell(1, 1).toStdString();
}

TEST_F(CellsInRichEditor, ClicksOnACoveredCellEditTheMergedRange) {
    std::vector<TableNode::Row> rows = {{cellTextToAttributed("a"), cellTextToAttributed("b")},
                                          {cellTextToAttributed("merged text"), cellTextToAttributed("")},
                                          {cellTextToAttributed("c"), cellTextToAttributed("d")}};
    // Both ends are inclusive: the range is row 1, columns 0 to 1, so (1, 0) holds the text and
    // (1, 1) is covered.
    const QVariantMap meta{{"mergedCells", QVariantList{QVariantMap{{"startRow", 1}, {"startCol", 0}, {"endRow", 1}, {"endCol", 1}}}}};
    // A failed ASSERT inside openNodes returns from that helper alone. The wrapper stops the test
    // as well, before m_table is dereferenced while still null.
    ASSERT_NO_FATAL_FAILURE(
        openNodes({std::make_shared<TableNode>("tb", rows, meta), std::make_shared<ParagraphNode>("p2", AttributedText("below"))}));
    const QPoint covered = m_table->grid().cellRectInComponent(1, 1).center().toPoint();
    QTest::mouseClick(m_table, Qt::LeftButton, {}, covered);
    ASSERT_TRUE(test::waitUntil([&] { return m_table->inlineEditing; })) << "one click on a covered cell edits the range";
    EXPECT_EQ(std::pair(m_table->editingRow.value_or(-1), m_table->editingCol.value_or(-1)), std::pair(1, 0));
    ASSERT_TRUE(test::waitUntil([&] { return m_table->inlineEdit().inlineCellEditor()->hasFocus(); }));
    // Closing the editor first means the double click has to open it again by itself.
    press(Qt::Key_Escape);
    QTest::mouseDClick(m_table, Qt::LeftButton, {}, covered);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto v = m_table->cellEditingController.value();
        // "merged text" is 11 characters long, so a selection from 0 to 11 covers all of it.
        return m_table->inlineEditing && v.selectionStart() == 0 && v.selectionEnd() == 11;
    })) << "a double click selects the whole text";
}

TEST_F(CellsInRichEditor, MovingDownALongTableKeepsTheActiveRowInView) {
    std::vector<QStringList> grid;
    for (int r = 0; r < 60; ++r)
        grid.push_back({QStringLiteral("r%1").arg(r), QString()});
    open(grid);
    clickCell(1, 0);
    ASSERT_TRUE(test::waitUntil([&] { return m_table->hasFocus(); }));
    for (int i = 0; i < 30; ++i)
        press(Qt::Key_Down);
    // The click started at row 1 and each of the 30 presses moves one row: 1 + 30 = 31.
    ASSERT_EQ(m_table->activeRow, 31);
    auto &position = m_editor->editorView()->documentScrollPosition();
    // Scrolling may lag behind the keys, hence the wait. Both edges of row 31 are mapped into the
    // viewport and must lie inside it; an offset above zero shows that the page really moved.
    ASSERT_TRUE(test::waitUntil([&] {
        const QRectF row = m_table->grid().cellRectInComponent(31, 0);
        const QPoint top = m_table->mapTo(m_editor->editorView()->viewport(), row.topLeft().toPoint());
        const QPoint bottom = m_table->mapTo(m_editor->editorView()->viewport(), row.bottomLeft().toPoint());
        return position.pixels() > 0 && top.y() >= 0 && bottom.y() <= m_editor->editorView()->viewport()->height();
    })) << "scrolled to " << position.pixels();
}

} // namespace
} // namespace zd

// Tables in the real rich editor after the page has scrolled, driven through the window the
// way a user meets them: the block row of the selection toolbar follows its table and goes
// when the table leaves the view, a click on a cell in view selects it and typing fills it,
// a double click edits it, and an undo keeps the view where it was.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/links/rich_doc_links.h"
#include "views/table/inline_cell_editor.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_cell_inline.h"

#include "core/editor/cell_markup.h"
#include "core/editor/table_node.h"
#include "core/links/selection_toolbar.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/scroll_position.h"
#include "folivane/view/single_column_document_layout.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

class ScrolledTableInRichEditor : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> m_editor;
    TableComponentState *m_table = nullptr;

    // An editor on a white page: `before` paragraphs, the table "tb" of `rows` x `cols` cells
    // ("r<row>c<col>"), then `after` paragraphs; ready once the table's cells are painted.
    void open(int before, int rows, int cols, int after) {
        NodeList nodes;
        for (int i = 0; i < before; ++i)
            nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("a%1").arg(i), AttributedText(QStringLiteral("above %1").arg(i))));
        std::vector<TableNode::Row> cells;
        for (int r = 0; r < rows; ++r) {
            TableNode::Row row;
            for (int c = 0; c < cols; ++c)
                row.push_back(cellTextToAttributed(QStringLiteral("r%1c%2").arg(r).arg(c)));
            cells.push_back(row);
        }
        nodes.push_back(std::make_shared<TableNode>("tb", std::move(cells)));
        for (int i = 0; i < after; ++i)
            nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("b%1").arg(i), AttributedText(QStringLiteral("below %1").arg(i))));
        RichDocEditorState writer;
        writer.open().initEditorWithNodes(nodes);
        RichDocEditorParams params;
        params.draftJson = writer.history().captureDraftJsonForSnapshot();
        params.paperColorHex = QStringLiteral("#FFFFFF");
        m_editor = std::make_unique<RichDocEditor>(std::move(params));
        m_editor->resize(800, 600);
        m_editor->show();
        QApplication::setActiveWindow(m_editor.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
        ASSERT_TRUE(test::waitUntil([&] {
            m_table = m_editor->tableHost().states().value(QStringLiteral("tb"));
            return m_table && m_table->isVisible() && m_table->grid().cellsPaintedLastFrame() > 0;
        }, 10s));
    }
    FolivaneView *view() const { return m_editor->editorView(); }
    ScrollPosition &scroll() const { return view()->documentScrollPosition(); }
    QString cell(int r, int c) const {
        const auto table = nodeAs<TableNode>(m_editor->state().tryGetDocumentOrNull()->getNodeById("tb"));
        return cellEditText(table->cellAt(r, c));
    }
    // The table's top in the window, wherever the table is now.
    double tableTopInWindow() const {
        const auto box = view()->documentLayout().componentRect("tb");
        return box ? view()->viewport()->mapTo(m_editor->window(), view()->documentToViewport(*box).topLeft().toPoint()).y() : NAN;
    }
    // The cell's centre in the window, found afresh (the table may have been placed again).
    QPoint cellCenterInWindow(int row, int col) const {
        return m_table->mapTo(m_editor->window(), m_table->grid().cellRectInComponent(row, col).center().toPoint());
    }
    bool cellInView(int row, int col) const {
        const QPoint p = m_table->mapTo(view()->viewport(), m_table->grid().cellRectInComponent(row, col).center().toPoint());
        return view()->viewport()->rect().contains(p);
    }
    // Presses and releases go to the window and reach whatever widget is under the pointer.
    void clickCell(int row, int col) {
        QTest::mouseClick(m_editor->window()->windowHandle(), Qt::LeftButton, {}, cellCenterInWindow(row, col));
        QTest::qWait(20);
    }
    void doubleClickCell(int row, int col) {
        QTest::mouseDClick(m_editor->window()->windowHandle(), Qt::LeftButton, {}, cellCenterInWindow(row, col));
        QTest::qWait(20);
    }
    QWidget *keyTarget() const {
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus : m_editor.get();
    }
    void type(const QString &text) {
        QTest::keyClicks(keyTarget(), text);
        QTest::qWait(20);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(keyTarget(), key, mods);
        QTest::qWait(20);
    }
    // The selection toolbar's block row that shows now, if any.
    QWidget *shownBlockRow() const {
        for (QWidget *row : m_editor->window()->findChildren<QWidget *>(QStringLiteral("blockToolbarRow")))
            if (row->isVisible())
                return row;
        return nullptr;
    }
    double blockRowTopInWindow() const {
        QWidget *row = shownBlockRow();
        return row ? row->mapTo(m_editor->window(), QPoint(0, 0)).y() : NAN;
    }
};

TEST_F(ScrolledTableInRichEditor, TheCellsToolbarFollowsItsTableAndGoesWhenTheTableLeavesTheView) {
    ASSERT_NO_FATAL_FAILURE(open(8, 6, 3, 60));
    clickCell(1, 1);
    ASSERT_TRUE(test::waitUntil([&] { return shownBlockRow() != nullptr; })) << "a selected cell shows the toolbar";
    const double offset = blockRowTopInWindow() - tableTopInWindow();
    ASSERT_TRUE(std::isfinite(offset));

    // A small scroll keeps the table in view: the toolbar moves with it.
    scroll().jumpTo(scroll().pixels() + 60);
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(blockRowTopInWindow() - tableTopInWindow() - offset) <= 1; }, 5s))
        << "toolbar at " << blockRowTopInWindow() << ", table at " << tableTopInWindow() << ", offset was " << offset;

    // Scrolled past the table's end, nothing of it shows: neither does its toolbar.
    const QRectF box = *view()->documentLayout().componentRect("tb");
    scroll().jumpTo(box.bottom() + 50);
    EXPECT_TRUE(test::waitUntil([&] { return shownBlockRow() == nullptr; }, 5s)) << "the toolbar stayed over other lines";

    // Back to the table, the toolbar returns beside it.
    scroll().jumpTo(box.top() - 200);
    EXPECT_TRUE(test::waitUntil([&] {
        return shownBlockRow() != nullptr && std::abs(blockRowTopInWindow() - tableTopInWindow() - offset) <= 1;
    }, 5s));
}

TEST_F(ScrolledTableInRichEditor, AfterScrollingALongTableAClickSelectsTheCellAndTypingFillsIt) {
    ASSERT_NO_FATAL_FAILURE(open(1, 80, 3, 2));
    scroll().jumpTo(1500);
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(scroll().pixels() - 1500) < 1; }));
    // The first row whose middle is in view, a few rows down.
    int row = -1;
    ASSERT_TRUE(test::waitUntil([&] {
        for (int r = 1; r < 80; ++r)
            if (cellInView(r, 1) && cellInView(r + 3, 1)) {
                row = r + 3;
                return true;
            }
        return false;
    }));
    // The first thing done after the scroll: a double click edits the cell under it.
    doubleClickCell(row + 1, 2);
    EXPECT_TRUE(test::waitUntil([&] { return m_table->inlineEditing && m_table->editingRow == row + 1 && m_table->editingCol == 2; }, 5s));
    press(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !m_table->inlineEditing; }, 5s));
    clickCell(row, 1);
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(row, 1)) << "the first click selects the cell";
    ASSERT_TRUE(test::waitUntil([&] { return m_table->hasFocus(); }, 5s)) << "the table takes the keyboard";
    type("Z");
    press(Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return cell(row, 1) == QStringLiteral("Z"); }, 5s)) << cell(row, 1).toStdString();
    EXPECT_NEAR(scroll().pixels(), 1500, 300) << "the view stays at the table";

    // A double click on another cell in view edits it.
    doubleClickCell(row + 1, 2);
    EXPECT_TRUE(test::waitUntil([&] { return m_table->inlineEditing && m_table->editingRow == row + 1 && m_table->editingCol == 2; }, 5s));
}

TEST_F(ScrolledTableInRichEditor, UndoInALongTableKeepsTheViewAtTheUndoneCell) {
    ASSERT_NO_FATAL_FAILURE(open(1, 80, 3, 2));
    scroll().jumpTo(1500);
    int row = -1;
    ASSERT_TRUE(test::waitUntil([&] {
        for (int r = 1; r + 3 < 80; ++r)
            if (cellInView(r, 0) && cellInView(r + 3, 0)) {
                row = r + 3;
                return true;
            }
        return false;
    }));
    const QString before = cell(row, 0);
    clickCell(row, 0);
    ASSERT_TRUE(test::waitUntil([&] { return m_table->hasFocus(); }, 5s));
    type("undo me");
    press(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return cell(row, 0) == QStringLiteral("undo me"); }, 5s));
    const double at = scroll().pixels();
    press(Qt::Key_Z, Qt::ControlModifier);
    // The restore puts a caret back after its frame, and with it the view.
    ASSERT_TRUE(test::waitUntil([&] {
        auto *composer = m_editor->state().composer();
        return cell(row, 0) == before && composer && composer->selection().has_value();
    }, 5s)) << "undo gives the cell back";
    EXPECT_GT(scroll().pixels(), 500) << "the view jumped towards the top, from " << at;
    EXPECT_TRUE(cellInView(row, 0)) << "the undone cell left the view; scrolled " << at << " -> " << scroll().pixels();
}

TEST_F(ScrolledTableInRichEditor, ATableWiderThanThePageScrollsSidewaysToTheCellTheKeysMoveTo) {
    ASSERT_NO_FATAL_FAILURE(open(1, 4, 10, 2));
    // Whether the cell shows whole inside both the table and the editor's view.
    auto shown = [&](int row, int col) {
        const QRectF cellRect = m_table->grid().cellRectInComponent(row, col);
        const QRect inTable = cellRect.toAlignedRect().adjusted(1, 1, -1, -1);
        const QRect inView(m_table->mapTo(view()->viewport(), inTable.topLeft()), inTable.size());
        return m_table->rect().contains(inTable) && view()->viewport()->rect().contains(inView);
    };
    ASSERT_FALSE(shown(1, 9)) << "ten columns of 140 do not fit an 800 px editor";
    clickCell(1, 0);
    ASSERT_TRUE(test::waitUntil([&] { return m_table->hasFocus(); }, 5s));
    for (int i = 0; i < 9; ++i)
        press(Qt::Key_Right);
    ASSERT_EQ(m_table->activeCol, 9);
    EXPECT_TRUE(test::waitUntil([&] { return shown(1, 9); }, 5s)) << "scrolled sideways by " << m_table->hScrollOffset;
    // Typing edits it where it shows.
    type("far");
    ASSERT_TRUE(test::waitUntil([&] { return m_table->inlineEditing; }, 5s));
    QWidget *editor = m_table->inlineEdit().inlineCellEditor();
    EXPECT_TRUE(m_table->rect().contains(editor->geometry().adjusted(1, 1, -1, -1))) << "the cell editor is cut off";
    press(Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return cell(1, 9) == QStringLiteral("far"); }, 5s));
    // And back to the first column.
    for (int i = 0; i < 9; ++i)
        press(Qt::Key_Left);
    ASSERT_EQ(m_table->activeCol, 0);
    EXPECT_TRUE(test::waitUntil([&] { return shown(m_table->activeRow, 0); }, 5s)) << "scrolled sideways by " << m_table->hScrollOffset;
}

} // namespace
} // namespace zd

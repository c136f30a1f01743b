// The fill handle in the real rich editor, driven with real mouse and key events: a drag down
// the column continues the series, a quick second press fills the column as far as its
// neighbour is filled and selects what it wrote, Control+Z takes a whole fill back, and seeds
// from a pasted sheet that only look like numbers are filled as text.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/table/inline_cell_editor.h"
#include "views/table/table_autofill.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_cell_render.h"
#include "views/table/table_cell_state.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_handles.h"

#include "core/editor/cell_markup.h"
#include "core/editor/table_node.h"

#include "folivane/model/mutable_document.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

class AutoFillInRichEditor : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> m_editor;
    TableComponentState *m_table = nullptr;

    void open(const std::vector<QStringList> &grid) {
        std::vector<TableNode::Row> rows;
        for (const QStringList &r : grid) {
            TableNode::Row row;
            for (const QString &m : r)
                row.push_back(cellTextToAttributed(m));
            rows.push_back(row);
        }
        RichDocEditorState writer;
        writer.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p0", AttributedText("above")), std::make_shared<TableNode>("tb", rows),
                                    std::make_shared<ParagraphNode>("p2", AttributedText("below"))});
        RichDocEditorParams params;
        params.draftJson = writer.history().captureDraftJsonForSnapshot();
        params.paperColorHex = QStringLiteral("#FFFFFF");
        m_editor = std::make_unique<RichDocEditor>(std::move(params));
        m_editor->resize(900, 700);
        m_editor->show();
        QApplication::setActiveWindow(m_editor.get());
        ASSERT_TRUE(test::waitUntil([&] {
            m_table = m_editor->tableHost().states().value(QStringLiteral("tb"));
            return m_table && m_table->isVisible() && m_table->grid().cellsPaintedLastFrame() > 0;
        }, 10s));
    }
    std::shared_ptr<const TableNode> table() const {
        return nodeAs<TableNode>(m_editor->state().tryGetDocumentOrNull()->getNodeById("tb"));
    }
    QString cell(int r, int c) const { return cellEditText(table()->cellAt(r, c)); }
    QStringList column(int c, int from, int to) const {
        QStringList out;
        for (int r = from; r <= to; ++r)
            out << cell(r, c);
        return out;
    }
    QPoint cellCenter(int row, int col) const { return m_table->grid().cellRectInComponent(row, col).center().toPoint(); }
    void clickCell(int row, int col) {
        QTest::mouseClick(m_table, Qt::LeftButton, {}, cellCenter(row, col));
        QTest::qWait(20);
    }
    // Edits the cell (a click selects it, a second one opens its editor) until its handle shows.
    FillHandleWidget *editCell(int row, int col) {
        // A press on a handle this soon after the last one would count as its second press.
        QTest::qWait(int(TableAutoFill::kQuickPressMs) + 10);
        clickCell(row, col);
        clickCell(row, col);
        FillHandleWidget *handle = nullptr;
        const bool shown = test::waitUntil([&] {
            handle = m_table->autoFill().handle();
            return m_table->inlineEditing && handle && handle->isVisible();
        });
        EXPECT_TRUE(shown) << "the edited cell shows its fill handle";
        return shown ? handle : nullptr;
    }
    // Points in the window: the mouse goes to whatever lies on top there, as on a screen.
    QWindow *screen() const { return m_editor->windowHandle(); }
    QPoint handleCenter(FillHandleWidget *handle) const { return handle->mapTo(m_editor.get(), handle->rect().center()); }
    QPoint overCell(FillHandleWidget *, int row, int col) const { return m_table->mapTo(m_editor.get(), cellCenter(row, col)); }
    void pressAt(QPoint at) { QTest::mousePress(screen(), Qt::LeftButton, {}, at); }
    void moveTo(QPoint at) { QTest::mouseMove(screen(), at); }
    void releaseAt(QPoint at) { QTest::mouseRelease(screen(), Qt::LeftButton, {}, at); }
    void clickAt(QPoint at) {
        QTest::mouseClick(screen(), Qt::LeftButton, {}, at);
        QTest::qWait(10);
    }
    // Drags the edited cell's handle to the cell (row, col) and lets go there.
    void dragHandle(FillHandleWidget *handle, int row, int col) {
        pressAt(handleCenter(handle));
        moveTo(overCell(handle, row, col));
        QTest::qWait(10);
        releaseAt(overCell(handle, row, col));
        QTest::qWait(20);
    }
    void pressKey(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(m_table), key, mods);
        QTest::qWait(20);
    }
};

TEST_F(AutoFillInRichEditor, DraggingTheHandleContinuesTheSeriesAndOneUndoTakesItBack) {
    open({{"Item", "Qty"}, {"Item 9", "5"}, {"", ""}, {"", ""}, {"", ""}, {"", "x"}});
    FillHandleWidget *handle = editCell(1, 0);
    ASSERT_TRUE(handle);
    const QRect box = m_table->inlineEdit().inlineCellEditor()->geometry();
    EXPECT_EQ(handle->geometry().center(), box.bottomRight()) << "on the edited box's bottom-right corner";

    // While the handle is dragged the rectangle to the pointer is tinted, the source excepted.
    pressAt(handleCenter(handle));
    moveTo(overCell(handle, 4, 0));
    ASSERT_TRUE(test::waitUntil([&] { return m_table->autoFillTarget == TableCellIndex{4, 0}; }));
    const CellSelectionView view = m_table->cells().cellSelectionView();
    const CellGridBuild grid = m_table->cells().cellGridBuild();
    EXPECT_TRUE(view.autoFilling);
    EXPECT_NE(buildCellLook(*table(), 3, 0, grid, view, TablePaper{}).fill, buildCellLook(*table(), 3, 1, grid, view, TablePaper{}).fill)
        << "a target cell is tinted, the cell beside it is not";
    EXPECT_TRUE(m_table->inlineEditing) << "the edit stays open during the drag";
    releaseAt(overCell(handle, 4, 0));

    ASSERT_TRUE(test::waitUntil([&] { return column(0, 2, 4) == QStringList{"Item 10", "Item 11", "Item 12"}; }))
        << column(0, 2, 4).join(u'|').toStdString();
    EXPECT_EQ(cell(1, 0), "Item 9");
    EXPECT_TRUE(m_table->inlineEdit().inlineCellEditor()->hasFocus()) << "the keyboard stays with the edited cell";
    EXPECT_EQ(column(1, 2, 5), (QStringList{"", "", "", "x"})) << "only the source column is filled";
    EXPECT_FALSE(m_table->autoFilling);
    EXPECT_FALSE(m_table->autoFillTarget.has_value());

    // The number beside it, dragged up: counts down, diagonally only along its column.
    handle = editCell(5, 1);
    ASSERT_TRUE(handle);
    dragHandle(handle, 3, 0);
    ASSERT_TRUE(test::waitUntil([&] { return column(1, 3, 4) == QStringList{"x", "x"}; })) << column(1, 3, 4).join(u'|').toStdString();
    EXPECT_EQ(column(0, 2, 4), (QStringList{"Item 10", "Item 11", "Item 12"}));

    // One Control+Z takes the last fill back whole, a second the first one.
    QTest::qWait(50);
    pressKey(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return column(1, 3, 4) == QStringList{"", ""}; })) << column(1, 3, 4).join(u'|').toStdString();
    EXPECT_EQ(column(0, 2, 4), (QStringList{"Item 10", "Item 11", "Item 12"}));
    QTest::qWait(50);
    pressKey(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return column(0, 2, 4) == QStringList{"", "", ""}; })) << column(0, 2, 4).join(u'|').toStdString();
    EXPECT_EQ(cell(1, 0), "Item 9");
}

TEST_F(AutoFillInRichEditor, AQuickSecondPressFillsTheColumnBesideAFilledOneAndSelectsIt) {
    open({{"Name", "N"}, {"a", "5"}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}, {"", ""}, {"", "keep"}});
    FillHandleWidget *handle = editCell(1, 1);
    ASSERT_TRUE(handle);
    clickAt(handleCenter(handle));
    clickAt(handleCenter(handle));
    ASSERT_TRUE(test::waitUntil([&] { return column(1, 2, 5) == QStringList{"6", "7", "8", "9"}; })) << column(1, 2, 5).join(u'|').toStdString();
    EXPECT_EQ(column(1, 6, 7), (QStringList{"", "keep"})) << "the fill stops where column A does";
    EXPECT_FALSE(m_table->inlineEditing) << "the open edit is committed first";
    EXPECT_EQ(m_table->anchorRow, 1);
    EXPECT_EQ(m_table->anchorCol, 1);
    EXPECT_EQ(std::pair(m_table->activeRow, m_table->activeCol), std::pair(5, 1));
    EXPECT_EQ(m_table->selectionBounds(), (std::array<int, 4>{1, 5, 1, 1}));

    QTest::qWait(50);
    pressKey(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return column(1, 2, 5) == QStringList{"", "", "", ""}; })) << column(1, 2, 5).join(u'|').toStdString();
    EXPECT_EQ(cell(1, 1), "5");
}

TEST_F(AutoFillInRichEditor, OnlyAPressWithin300MsFillsTheColumn) {
    open({{"", "1"}, {"x", ""}, {"x", ""}, {"", ""}});
    struct Case {
        qint64 gap;
        bool columnFill;
    } cases[] = {{300, false}, {299, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gap);
        FillHandleWidget *handle = editCell(0, 1);
        ASSERT_TRUE(handle);
        qint64 now = 1'000'000;
        m_table->autoFill().nowMs = [&now] { return now; };
        m_table->lastFillHandleDown.reset();
        clickAt(handleCenter(handle));
        now += c.gap;
        pressAt(handleCenter(handle));
        EXPECT_EQ(m_table->autoFilling, !c.columnFill) << "a slow second press starts a new drag";
        if (handle->isVisible())
            releaseAt(handleCenter(handle));
        QTest::qWait(20);
        EXPECT_EQ(column(1, 1, 2), c.columnFill ? (QStringList{"2", "3"}) : (QStringList{"", ""}));
        clickCell(3, 0); // another cell: the next round starts from a plain selection
        ASSERT_TRUE(test::waitUntil([&] { return !m_table->inlineEditing; }));
    }
}

TEST_F(AutoFillInRichEditor, AColumnFillBesideBlankColumnsTakesTenRowsAndNothingFromABlankOrLastCell) {
    std::vector<QStringList> grid(14, QStringList{"", "", ""});
    grid[1][1] = "1";
    grid[13][1] = "last";
    open(grid);
    struct Case {
        int row;
        bool writes;
        bool stillEditing;
    } cases[] = {
        {0, false, true},   // a blank seed: nothing, the edit stays open
        {13, false, false}, // the last row: committed, nothing written
        {1, true, false},   // both neighbours blank: the next ten rows
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        FillHandleWidget *handle = editCell(c.row, 1);
        ASSERT_TRUE(handle);
        clickAt(handleCenter(handle));
        clickAt(handleCenter(handle));
        QTest::qWait(50);
        EXPECT_EQ(m_table->inlineEditing, c.stillEditing);
        if (c.writes) {
            ASSERT_TRUE(test::waitUntil([&] { return cell(11, 1) == "11"; })) << column(1, 0, 13).join(u'|').toStdString();
            EXPECT_EQ(cell(2, 1), "2");
            EXPECT_EQ(cell(12, 1), "") << "ten rows, no more";
        } else {
            EXPECT_EQ(column(1, 0, 13).join(u'|'), QStringLiteral("|1||||||||||||last"));
        }
        clickCell(5, 0);
        ASSERT_TRUE(test::waitUntil([&] { return !m_table->inlineEditing; }));
    }
}

// While a cell is edited but the grid has the keyboard (a press beside the editor took it), a key
// goes on to the editor once; one the editor leaves does not come back to it again and again.
TEST_F(AutoFillInRichEditor, KeysOnTheGridDuringAnEditReachTheEditorOnce) {
    open({{"ab", ""}, {"", ""}});
    ASSERT_TRUE(editCell(0, 0));
    m_table->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return m_table->hasFocus(); }));
    QTest::keyClick(m_table, Qt::Key_X);
    EXPECT_EQ(m_table->cellEditingController.text(), "abx");
    m_table->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(m_table, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(m_table, Qt::Key_F7);
    QTest::qWait(50);
    EXPECT_EQ(table()->rowCount(), 2) << "the table is still there, and the program with it";
}

// Seeds of a pasted sheet: an exponent, "nan" and a 40-digit run are not numbers; the fill
// writes them as text patterns, and a digit run too long to count stays as it is.
TEST_F(AutoFillInRichEditor, SeedsThatOnlyLookLikeNumbersAreFilledAsText) {
    const QString forty = QStringLiteral("1234567890").repeated(4);
    const QString item = QStringLiteral("Item ") + forty;
    open({{"1e308", "nan", item, "2.5"}, {"", "", "", ""}, {"", "", "", ""}});
    const struct Case {
        int col;
        QStringList expected;
    } cases[] = {
        {0, {"1e309", "1e310"}},
        {1, {"nan", "nan"}},
        {2, {item, item}},
        {3, {"3.50", "4.50"}},
    };
    for (const Case &c : cases) {
        FillHandleWidget *handle = editCell(0, c.col);
        ASSERT_TRUE(handle);
        dragHandle(handle, 2, c.col);
        ASSERT_TRUE(test::waitUntil([&] { return column(c.col, 1, 2) == c.expected; })) << column(c.col, 1, 2).join(u'|').toStdString();
        pressKey(Qt::Key_Escape);
    }
}

TEST_F(AutoFillInRichEditor, ReleasingOnTheSourceOrLosingThePointerWritesNothing) {
    open({{"7", ""}, {"", ""}, {"", ""}});
    FillHandleWidget *handle = editCell(0, 0);
    ASSERT_TRUE(handle);
    dragHandle(handle, 0, 0);
    EXPECT_EQ(column(0, 1, 2), (QStringList{"", ""}));

    // The handle goes while held (the edit cancelled under it): the drag ends without a fill.
    m_table->lastFillHandleDown.reset();
    pressAt(handleCenter(handle));
    moveTo(overCell(handle, 2, 0));
    ASSERT_TRUE(test::waitUntil([&] { return m_table->autoFillTarget == TableCellIndex{2, 0}; }));
    m_table->inlineEdit().cancelInlineCellEdit();
    ASSERT_TRUE(test::waitUntil([&] { return !handle->isVisible(); }));
    EXPECT_FALSE(m_table->autoFilling);
    EXPECT_FALSE(m_table->fillDragging);
    releaseAt(overCell(handle, 2, 0));
    QTest::qWait(50);
    EXPECT_EQ(column(0, 1, 2), (QStringList{"", ""}));
}

} // namespace
} // namespace zd

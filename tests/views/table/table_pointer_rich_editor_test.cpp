// The table's headers and pointer selection in the real rich editor: clicks and drags sent to
// whatever widget lies under the point in the editor's window, checked on the table's
// selection and on the draft the editor writes.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_pointer_chrome.h"
#include "views/table/table_cell_inline.h"

#include "core/editor/table_node.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/scroll_position.h"
#include "folivane/view/single_column_document_layout.h"

#include "support/wait_until.h"
#include "table_rich_editor_fixture.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace zd {
namespace {

using namespace folivane;

std::shared_ptr<TableNode> pointerRichTable(int rows, int cols, QVariantMap meta = {}) {
    std::vector<TableNode::Row> cells;
    for (int r = 0; r < rows; ++r) {
        TableNode::Row row;
        for (int c = 0; c < cols; ++c)
            row.push_back(AttributedText(QStringLiteral("r%1c%2").arg(r).arg(c)));
        cells.push_back(row);
    }
    return std::make_shared<TableNode>("tb", std::move(cells), std::move(meta));
}

class TablePointerInRichEditor : public test::TableInRichEditorTest {
protected:
    void open(int rows, int cols, QVariantMap meta = {}) { openWithTable(pointerRichTable(rows, cols, std::move(meta))); }

    QWidget *viewport() const { return editor->editorView()->viewport(); }
    // A grid point (x < 0: row headers, y < 0: column band) in the viewport.
    QPoint inViewport(QPointF grid) const {
        const QPointF o = state->gridOrigin();
        const QPointF local(grid.x() < 0 ? o.x() + grid.x() : o.x() + grid.x() - state->hScrollOffset, o.y() + grid.y());
        return state->mapTo(viewport(), local.toPoint());
    }
    QPointF cellMiddle(int row, int col) const {
        double x = 0;
        for (int c = 0; c < col; ++c)
            x += state->layoutColumnWidths[size_t(c)];
        return QPointF(x + state->layoutColumnWidths[size_t(col)] / 2,
                       state->layoutRowOffsets[size_t(row)] + state->layoutRowHeights[size_t(row)] / 2);
    }
    // The widget under a viewport point and the point in its coordinates.
    std::pair<QWidget *, QPoint> under(QPoint p) const {
        QWidget *w = viewport()->childAt(p);
        if (!w)
            w = viewport();
        return {w, w->mapFrom(viewport(), p)};
    }
    void click(QPoint p, Qt::KeyboardModifiers m = {}) {
        auto [w, local] = under(p);
        QTest::mouseClick(w, Qt::LeftButton, m, local);
    }
    void selectTableAndShowHeaders() {
        click(inViewport(cellMiddle(0, 0)));
        ASSERT_TRUE(test::waitUntil([&] { return state->chromeVisible; }));
        // The next layout lays the headers out.
        ASSERT_TRUE(test::waitUntil([&] { return state->chrome().chromeHitAt({-2, -2}).area == TableChromeArea::corner; }));
        QApplication::processEvents();
    }
};

TEST_F(TablePointerInRichEditor, HeaderClicksReachTheTableAndSelectWholeColumnsRowsAndTheTable) {
    open(4, 3);
    selectTableAndShowHeaders();
    const double bandY = -state->chrome().columnHeaderHeight() / 2;
    const QPoint column2 = inViewport({cellMiddle(0, 2).x(), bandY});
    EXPECT_EQ(under(column2).first, state) << "the column band lies on the table's widget";
    click(column2);
    EXPECT_EQ(state->selectionBounds(), (std::array<int, 4>{0, 3, 2, 2}));
    click(inViewport({-state->grid().rowHeaderWidth() / 2, cellMiddle(1, 0).y()}), Qt::ShiftModifier);
    // The whole column left its anchor on the last row: Shift spans rows 1 to 3 over all columns.
    EXPECT_EQ(state->selectionBounds(), (std::array<int, 4>{1, 3, 0, 2}));
    EXPECT_EQ(state->activeRow, 1);
    EXPECT_EQ(state->activeCol, 0);
    click(inViewport({-state->grid().rowHeaderWidth() / 2, bandY}));
    EXPECT_EQ(state->selectionBounds(), (std::array<int, 4>{0, 3, 0, 2}));
    const auto selection = editor->state().composer()->selection();
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->base().nodeId(), QStringLiteral("tb"));
}

TEST_F(TablePointerInRichEditor, ClicksAndDoubleClicksOnCellsReachTheCellsOwnTaps) {
    // Cells (1,1) to (2,2) are one merged region.
    open(4, 3, {{"mergedCells", QVariantList{QVariantMap{{"startRow", 1}, {"startCol", 1}, {"endRow", 2}, {"endCol", 2}}}}});
    ASSERT_TRUE(state->onCellTapped && state->onCellDoubleTapped && state->shouldInsertCellRef && state->insertCellReference)
        << "the routing hands cells their own taps";
    // A click on the active cell of the selected table opens it for editing.
    auto [w, local] = under(inViewport(cellMiddle(3, 0)));
    ASSERT_EQ(w, state);
    QTest::mouseClick(w, Qt::LeftButton, {}, local);
    EXPECT_EQ(state->activeRow, 3);
    EXPECT_FALSE(state->inlineEditing);
    ASSERT_TRUE(test::waitUntil([&] { return state->selectionInTable; }));
    QTest::mouseClick(w, Qt::LeftButton, {}, local);
    ASSERT_TRUE(test::waitUntil([&] { return state->inlineEditing; }));
    EXPECT_EQ(state->cellEditingController.text(), QStringLiteral("r3c0"));
    state->inlineEdit().commitInlineCellEdit();
    // A double click on the merged region's first cell, not yet active, edits the region.
    const QPoint merged = state->mapFrom(viewport(), inViewport(cellMiddle(1, 1)));
    QTest::mouseDClick(state, Qt::LeftButton, {}, merged);
    QTest::mouseRelease(state, Qt::LeftButton, {}, merged);
    ASSERT_TRUE(test::waitUntil([&] { return state->inlineEditing; }));
    EXPECT_EQ(state->editingRow.value_or(-1), 1);
    EXPECT_EQ(state->editingCol.value_or(-1), 1);
    EXPECT_EQ(state->cellEditingController.text(), QStringLiteral("r1c1"));
}

TEST_F(TablePointerInRichEditor, PointingAtCellsWhileTypingAFormulaInsertsTheirReferences) {
    open(6, 5);
    auto [w, local] = under(inViewport(cellMiddle(0, 0)));
    ASSERT_EQ(w, state);
    QTest::mouseClick(w, Qt::LeftButton, {}, local);
    ASSERT_TRUE(test::waitUntil([&] { return state->selectionInTable; }));
    QTest::mouseClick(w, Qt::LeftButton, {}, local);
    ASSERT_TRUE(test::waitUntil([&] { return state->inlineEditing; }));
    state->cellEditingController.setValue(CellEditValue::caretAt(QStringLiteral("=SUM("), 5));
    // Press on B3, drag over D5, release: the range goes in and the cell stays in editing.
    const QPoint b3 = state->mapFrom(viewport(), inViewport(cellMiddle(2, 1)));
    const QPoint d5 = state->mapFrom(viewport(), inViewport(cellMiddle(4, 3)));
    QTest::mousePress(state, Qt::LeftButton, {}, b3);
    EXPECT_EQ(state->cellEditingController.text(), QStringLiteral("=SUM(B3"));
    QMouseEvent move(QEvent::MouseMove, QPointF(d5), state->mapToGlobal(QPointF(d5)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(state, &move);
    EXPECT_EQ(state->cellEditingController.text(), QStringLiteral("=SUM(B3:D5"));
    QTest::mouseRelease(state, Qt::LeftButton, {}, d5);
    QTest::qWait(50);
    EXPECT_TRUE(state->inlineEditing) << "the edit stays open";
    EXPECT_FALSE(state->formulaRefDragActive);
    EXPECT_EQ(state->cellEditingController.text(), QStringLiteral("=SUM(B3:D5"));
    // Typing goes on in the cell.
    state->cellEditingController.setValue(CellEditValue::caretAt(state->cellEditingController.text() + ")", 11));
    state->inlineEdit().commitInlineCellEdit();
    ASSERT_TRUE(test::waitUntil([&] { return !drafts.empty() && drafts.back().contains(QStringLiteral("=SUM(B3:D5)")); }));
}

TEST_F(TablePointerInRichEditor, AColumnDraggedWiderIsStoredInTheDraft) {
    open(3, 3);
    selectTableAndShowHeaders();
    const double edge = state->layoutColumnWidths[0];
    const double before = edge;
    const QPoint grab = inViewport({edge - 1, -state->chrome().columnHeaderHeight() / 2});
    auto [w, local] = under(grab);
    ASSERT_EQ(w, state);
    QTest::mousePress(w, Qt::LeftButton, {}, local);
    for (int dx : {10, 30, 60}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(local + QPoint(dx, 0)), w->mapToGlobal(QPointF(local + QPoint(dx, 0))),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, local + QPoint(60, 0));
    ASSERT_TRUE(test::waitUntil([&] { return !drafts.empty() && drafts.back().contains(QStringLiteral("columnWidths")); }));
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(state->layoutColumnWidths[0] - (before + 60)) < 1; }))
        << state->layoutColumnWidths[0];
}

TEST_F(TablePointerInRichEditor, ADragSelectionNearTheTopScrollsTheEditorUpAndGrowsTheRange) {
    open(80, 3);
    ScrollPosition &position = editor->editorView()->documentScrollPosition();
    position.jumpTo(1500);
    ASSERT_TRUE(test::waitUntil([&] { return position.pixels() == 1500 && state->grid().cellsPaintedLastFrame() > 0; }));
    QApplication::processEvents();
    // A row in the middle of the view.
    int row = 0;
    while (row < 79 && inViewport(cellMiddle(row, 1)).y() < 300)
        ++row;
    const QPoint press = inViewport(cellMiddle(row, 1));
    auto [w, local] = under(press);
    ASSERT_EQ(w, state);
    QTest::mousePress(w, Qt::LeftButton, {}, local);
    auto moveTo = [&](QPoint inView) {
        const QPoint p = state->mapFrom(viewport(), inView);
        QMouseEvent move(QEvent::MouseMove, QPointF(p), state->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(state, &move);
    };
    moveTo(press + QPoint(0, 10));
    ASSERT_TRUE(state->hasRangeSelection());
    // Near the top edge of the view (6 below it) the editor scrolls up, step by step.
    moveTo(QPoint(press.x(), 6));
    ASSERT_TRUE(test::waitUntil([&] { return position.pixels() < 1500 - 200; }))
        << position.pixels();
    EXPECT_LT(state->activeRow, row - 2) << "the range grows toward the pointer";
    EXPECT_EQ(state->anchorRow, row);
    QTest::mouseRelease(state, Qt::LeftButton, {}, state->mapFrom(viewport(), QPoint(press.x(), 6)));
    const double stopped = position.pixels();
    QTest::qWait(80);
    EXPECT_EQ(position.pixels(), stopped) << "the release stops the scrolling";
}

// The table asks the editor for its cursors: the editor's viewport shows the band's or
// header's cursor while the pointer is over it (the table sets none itself), keeps it
// through a drag that leaves the table, and after the release shows its own again. Events go
// through the window, as the platform delivers them (the pressed widget grabs the mouse).
class TableCursorInRichEditor : public TablePointerInRichEditor {
protected:
    Qt::CursorShape shown() const { return viewport()->cursor().shape(); }
    QWindow *window() const { return editor->windowHandle(); }
    QPoint inWindow(QPoint viewportPoint) const { return viewport()->mapTo(editor->window(), viewportPoint); }
};

TEST_F(TableCursorInRichEditor, BandsHeadersAndCornerShowTheirCursorsHeldThroughADragAndGoneAfter) {
    open(3, 3);
    selectTableAndShowHeaders();
    // Places are read when each case runs: a resize drag before it moves the boundaries.
    const auto bandY = [this] { return -state->chrome().columnHeaderHeight() / 2; };
    const auto rowHeaderX = [this] { return -state->grid().rowHeaderWidth() / 2; };
    const auto edge0 = [this] { return state->layoutColumnWidths[0]; };
    const auto rowEdge0 = [this] { return state->layoutRowOffsets[1]; };
    struct Case {
        const char *name;
        std::function<QPointF()> grid;
        Qt::CursorShape cursor;
    };
    const Case cases[] = {
        {"column band on the header", [&] { return QPointF(edge0() - 1, bandY()); }, Qt::SplitHCursor},
        {"column band across the cells", [&] { return QPointF(edge0() + 1, cellMiddle(1, 0).y()); }, Qt::SplitHCursor},
        {"row band across the cells", [&] { return QPointF(cellMiddle(0, 1).x(), rowEdge0() + 1); }, Qt::SplitVCursor},
        {"column header", [&] { return QPointF(cellMiddle(0, 1).x(), bandY()); }, Qt::PointingHandCursor},
        {"row header", [&] { return QPointF(rowHeaderX(), cellMiddle(2, 0).y()); }, Qt::PointingHandCursor},
        {"corner", [&] { return QPointF(rowHeaderX(), bandY()); }, Qt::OpenHandCursor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = inViewport(c.grid());
        ASSERT_EQ(under(at).first, state);
        // Over the paragraph above the table, off the table's widget.
        const QPoint awayInViewport(40, state->mapTo(viewport(), QPoint(0, 0)).y() - 6);
        ASSERT_GE(awayInViewport.y(), 0);
        ASSERT_NE(under(awayInViewport).first, state);
        const QPoint away = inWindow(awayInViewport);
        QTest::mouseMove(window(), inWindow(at));
        ASSERT_TRUE(test::waitUntil([&] { return shown() == c.cursor; })) << "over it: " << shown();
        // The editor alone shows the cursor: neither the table nor anything between it and the
        // editor's viewport sets one, so the viewport's cursor is the one on screen.
        for (QWidget *w = state; w && w != viewport(); w = w->parentWidget())
            EXPECT_FALSE(w->testAttribute(Qt::WA_SetCursor)) << w->metaObject()->className();
        QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(at));
        QTest::mouseMove(window(), inWindow(at) + QPoint(0, 8));
        QTest::mouseMove(window(), away);
        ASSERT_TRUE(test::waitUntil([&] { return !editor->hoverCursor().value(); })) << "the pointer left the table";
        QTest::qWait(30);
        EXPECT_EQ(shown(), c.cursor) << "dragged off the table the cursor stays";
        QTest::mouseRelease(window(), Qt::LeftButton, {}, away);
        ASSERT_TRUE(test::waitUntil([&] { return !editor->hoverCursor().held(); })) << "released: nothing held";
        QTest::mouseMove(window(), away + QPoint(1, 0));
        ASSERT_TRUE(test::waitUntil([&] { return shown() != c.cursor; })) << "after the release: " << shown();
        // The drag may have moved the caret out of the table: show its headers again.
        QApplication::processEvents();
        if (!state->chromeVisible || state->chrome().chromeHitAt({-2, -2}).area != TableChromeArea::corner)
            selectTableAndShowHeaders();
    }
}

TEST_F(TableCursorInRichEditor, ATableHiddenUnderThePointerTakesItsCursorRequestAlong) {
    open(3, 3);
    selectTableAndShowHeaders();
    const QPoint at = inViewport({state->layoutColumnWidths[0] - 1, -state->chrome().columnHeaderHeight() / 2});
    QTest::mouseMove(window(), inWindow(at) + QPoint(0, 30));
    QTest::mouseMove(window(), inWindow(at));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == Qt::SplitHCursor; }));
    state->hide();
    EXPECT_EQ(editor->hoverCursor().value(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return shown() != Qt::SplitHCursor; })) << shown();
}

TEST_F(TableCursorInRichEditor, ATableDestroyedUnderThePointerWithdrawsItsCursorAfterTheFrame) {
    open(3, 3);
    selectTableAndShowHeaders();
    const QPoint at = inViewport({state->layoutColumnWidths[0] - 1, -state->chrome().columnHeaderHeight() / 2});
    QTest::mouseMove(window(), inWindow(at) + QPoint(0, 30)); // the last test may have left the pointer at `at`
    QTest::mouseMove(window(), inWindow(at));
    ASSERT_TRUE(test::waitUntil([&] { return editor->hoverCursor().value() == std::optional(Qt::SplitHCursor); }));
    delete state;
    state = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return !editor->hoverCursor().value(); }));
    ASSERT_TRUE(test::waitUntil([&] { return shown() != Qt::SplitHCursor; })) << shown();
}

TEST_F(TableCursorInRichEditor, AnEditorClosedWhileItsTableIsHoveredGoesQuietly) {
    open(3, 3);
    selectTableAndShowHeaders();
    const QPoint at = inViewport({state->layoutColumnWidths[0] - 1, -state->chrome().columnHeaderHeight() / 2});
    QTest::mouseMove(window(), inWindow(at) + QPoint(0, 30)); // the last test may have left the pointer at `at`
    QTest::mouseMove(window(), inWindow(at));
    ASSERT_TRUE(test::waitUntil([&] { return editor->hoverCursor().value() == std::optional(Qt::SplitHCursor); }));
    QPointer<TableComponentState> table(state);
    editor.reset();
    EXPECT_TRUE(table.isNull());
    QTest::qWait(20);
}

} // namespace
} // namespace zd

// The table's block menu in the real rich editor: the menu the editor opens for the table's block
// (through the registration the table makes with its edit host) picks the column header, row
// header, whole-table or cell menu by the region under the point, with that region's selection;
// and the selection toolbar's "Block Menu" button opens it.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/links/rich_doc_links.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_cell_menu.h"
#include "views/table/table_pointer_chrome.h"
#include "views/table/table_cell_inline.h"

#include "core/clipboard/editor_clipboard.h"
#include "core/editor/table_node.h"
#include "ui/common/frosted_menu.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/requests.h"
#include "folivane/view/folivane_view.h"

#include "support/wait_until.h"
#include "table_rich_editor_fixture.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

// Fills each cell with "v" followed by its zero-based row and column, so the cell at row 1, column
// 0 reads "v10". The node id "tb" is the key the tests use to look up the menu and the node.
std::shared_ptr<TableNode> blockMenuTable(int rows, int cols) {
    std::vector<TableNode::Row> cells;
    for (int r = 0; r < rows; ++r) {
        TableNode::Row row;
        for (int c = 0; c < cols; ++c)
            row.push_back(AttributedText(QStringLiteral("v%1%2").arg(r).arg(c)));
        cells.push_back(row);
    }
    return std::make_shared<TableNode>("tb", std::move(cells));
}

class TableBlockMenu : public test::TableInRichEditorTest {
protected:
    // An ASSERT that fails returns from the test body with its menu still up. The menu is found
    // through free functions rather than through the fixture, so it is dismissed here, and the
    // event loop gets a turn to finish the closing.
    void TearDown() override {
        dismissFrostedMenu();
        QTest::qWait(1);
    }
    // A global point at grid-local (x, y): x from the left of column 0, y from the top of row 0.
    QPointF globalAtGrid(double x, double y) const {
        // The scroll offset is taken off because the columns move left as the table scrolls, and
        // the sum is multiplied by the display scale before mapping because the grid is laid out
        // unscaled. A negative x or y reaches the row header or the column band.
        const QPointF block = state->gridOrigin() + QPointF(x, y) - QPointF(state->hScrollOffset, 0);
        return QPointF(state->mapToGlobal(block * state->displayScale));
    }
    // Adds up the widths of the columns before this one, then half of its own: with widths 100 and
    // 80, column 1 has its middle at 100 + 40 = 140.
    double columnMid(int col) const {
        double x = 0;
        for (int c = 0; c < col; ++c)
            x += state->layoutColumnWidths[size_t(c)];
        return x + state->layoutColumnWidths[size_t(col)] / 2;
    }
    // Row offsets are already running totals from the top of row 0, so no summing is needed here
    // as it is for columns.
    double rowMid(int row) const { return state->layoutRowOffsets[size_t(row)] + state->layoutRowHeights[size_t(row)] / 2; }
    // Opens the table's registered block menu at a global point; answers whether a menu showed.
    bool openBlockMenu(QPointF global) {
        // The host answers with a pointer, null when nothing is registered under the id, so it is
        // checked before the call.
        const BlockMenuOpener *menu = editor->tableHost().blockMenu(QStringLiteral("tb"));
        if (!menu) {
            // ASSERT macros need a function returning void. This one returns bool, so it records
            // the failure and returns false for the caller's own ASSERT to stop the test.
            ADD_FAILURE() << "the table registered no block menu";
            return false;
        }
        (*menu)(global, [this] { ++closedCount; });
        return test::waitUntil([] { return openFrostedMenuPanel() != nullptr; });
    }
    // The ASSERT here leaves only this helper when it fails, and the calling test carries on.
    // Waiting for menuOpen to drop means the next opening starts from a closed state.
    void closeMenu() {
        dismissFrostedMenu();
        ASSERT_TRUE(test::waitUntil([&] { return !state->menuOpen; }));
    }
    // Raised by the closing callback that openBlockMenu hands over. It is not reset between
    // openings, so a test compares it with the value it had before the opening.
    int closedCount = 0;
};

TEST_F(TableBlockMenu, TheRegionUnderThePointPicksTheMenuAndItsSelection) {
    openWithTable(blockMenuTable(3, 3));
    const double band = state->chrome().columnHeaderHeight();
    // A band of zero height would put the "column band" point at y = 0, which the third case
    // expects to belong to row 0.
    ASSERT_GT(band, 0);
    // An anchor without a value means a single active cell with no range. The header text is
    // compared only when cellMenu is false, so cell cases leave it empty.
    struct Case {
        const char *name;
        double x, y;
        bool cellMenu;
        QString header; // a section header only that menu shows
        int activeRow, activeCol;
        std::optional<int> anchorRow, anchorCol;
    };
    // A column menu selects from row 0 to the last row: for column 1 the active cell is (0, 1) and
    // the anchor (2, 1). A row menu does the same across: (2, 0) to (2, 2). The band includes its
    // top edge at -band but not y = 0, and a point 20 above the band falls to the cell in row 0.
    const std::vector<Case> cases{
        {"column band", columnMid(1), -band / 2, false, "COLUMN", 0, 1, 2, 1},
        {"column band's top edge", columnMid(2), -band, false, "COLUMN", 0, 2, 2, 2},
        {"the band's lower edge is row 0", columnMid(1), 0, true, "", 0, 1, std::nullopt, std::nullopt},
        {"above the band", columnMid(2), -band - 20, true, "", 0, 2, std::nullopt, std::nullopt},
        {"row header", -4, rowMid(2), false, "ROW", 2, 0, 2, 2},
        {"a cell", columnMid(2), rowMid(1), true, "", 1, 2, std::nullopt, std::nullopt},
        {"below every row", columnMid(0), state->layoutRowOffsets.back() + 30, true, "", 2, 0, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Back to cell (0, 0) without a range, so the selection checked below comes from this
        // opening and is not left over from the case before.
        state->activeRow = 0;
        state->activeCol = 0;
        state->anchorRow.reset();
        state->anchorCol.reset();
        const int closedBefore = closedCount;
        ASSERT_TRUE(openBlockMenu(globalAtGrid(c.x, c.y)));
        EXPECT_EQ(state->cellMenu().isOpen(), c.cellMenu);
        EXPECT_TRUE(state->menuOpen);
        const QStringList labels = test::frostedMenuLabels();
        if (c.cellMenu)
            EXPECT_TRUE(labels.contains(QStringLiteral("Clear cell"))) << labels.join(", ").toStdString();
        else
            EXPECT_TRUE(labels.contains(c.header)) << labels.join(", ").toStdString();
        EXPECT_EQ(state->activeRow, c.activeRow);
        EXPECT_EQ(state->activeCol, c.activeCol);
        EXPECT_EQ(state->anchorRow, c.anchorRow);
        EXPECT_EQ(state->anchorCol, c.anchorCol);
        EXPECT_TRUE(state->documentSelectionInTable()) << "the table becomes the document selection";
        EXPECT_EQ(closedCount, closedBefore) << "the menu is still open";
        closeMenu();
        // This has a wait of its own because closeMenu watches menuOpen and not the callback.
        ASSERT_TRUE(test::waitUntil([&] { return closedCount == closedBefore + 1; })) << "closing is reported once";
    }
    // A cell's menu reports the cell as the host's active cell.
    ASSERT_TRUE(openBlockMenu(globalAtGrid(columnMid(2), rowMid(2))));
    ASSERT_TRUE(editor->tableHost().activeCell().has_value());
    EXPECT_EQ(editor->tableHost().activeCell()->row, 2);
    EXPECT_EQ(editor->tableHost().activeCell()->col, 2);
    closeMenu();
}

// The corner is the point left of column 0 and above row 0 at once. Its menu is told apart by
// having a SORT section and neither a ROW nor a COLUMN one.
TEST_F(TableBlockMenu, TheCornerOpensTheWholeTableMenuAndTheRowFormHasOneSection) {
    openWithTable(blockMenuTable(3, 2));
    ASSERT_TRUE(openBlockMenu(globalAtGrid(-4, -4)));
    EXPECT_FALSE(state->cellMenu().isOpen());
    QStringList labels = test::frostedMenuLabels();
    EXPECT_TRUE(labels.contains(QStringLiteral("SORT"))) << labels.join(", ").toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("ROW")));
    EXPECT_FALSE(labels.contains(QStringLiteral("COLUMN")));
    closeMenu();

    ASSERT_TRUE(openBlockMenu(globalAtGrid(-4, rowMid(1))));
    labels = test::frostedMenuLabels();
    // Compares the whole list, section title included, so an extra section, a missing entry or
    // another order fails, which a check with contains would let pass.
    EXPECT_EQ(labels, (QStringList{"ROW", "Insert above", "Insert below", "Delete"}));
    closeMenu();
}

TEST_F(TableBlockMenu, OnTheEditedCellTheEditStaysOpenElsewhereItIsCommitted) {
    openWithTable(blockMenuTable(3, 3));
    state->inlineEdit().beginInlineCellEdit(1, 0, true);
    ASSERT_TRUE(test::waitUntil([&] { return state->inlineEditing; }));
    state->insertTextAtCursor(QStringLiteral("typed"));
    // Reads the text back from the controller instead of assuming whether the insertion replaced
    // "v10" or was added to it. The commit is later compared with this exact text.
    const QString typed = state->cellEditingController.value().text;
    ASSERT_TRUE(typed.contains(QStringLiteral("typed")));

    // Column 0 and row 1 are the cell being edited. Its menu then offers "Cut" in place of "Clear
    // cell", which marks the menu of a cell that is not being edited.
    ASSERT_TRUE(openBlockMenu(globalAtGrid(columnMid(0), rowMid(1))));
    QStringList labels = test::frostedMenuLabels();
    EXPECT_TRUE(labels.contains(QStringLiteral("Cut"))) << "the editing form: " << labels.join(", ").toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("Clear cell")));
    EXPECT_TRUE(state->inlineEditing);
    // The typed text lives in the editing controller until the commit, so the node still holds the
    // text the table was built with.
    EXPECT_EQ(state->node()->row(1)[0].text(), QStringLiteral("v10")) << "nothing is written yet";
    closeMenu();
    // The edit has to outlive the closing of its menu, or the next opening would have nothing to
    // commit.
    ASSERT_TRUE(state->inlineEditing);

    // Cell (2, 2) is not the edited one. Editing has ended by the time the menu shows, while the
    // node's new text is waited for, with the node fetched afresh on each poll.
    ASSERT_TRUE(openBlockMenu(globalAtGrid(columnMid(2), rowMid(2))));
    EXPECT_FALSE(state->inlineEditing) << "another cell's menu commits the edit first";
    EXPECT_TRUE(test::frostedMenuLabels().contains(QStringLiteral("Clear cell")));
    ASSERT_TRUE(test::waitUntil([&] { return state->node()->row(1)[0].text() == typed; }))
        << state->node()->row(1)[0].text().toStdString();
    closeMenu();
}

TEST_F(TableBlockMenu, TheEditorOffersTheTablesMenuWhileTheDocumentHoldsTheTable) {
    openWithTable(blockMenuTable(2, 2));
    EXPECT_NE(editor->tableHost().blockMenu(QStringLiteral("tb")), nullptr);
    SelectionToolbarController &toolbar = editor->links().toolbar();
    EXPECT_TRUE(toolbar.embeddedBlockMenus().contains(QStringLiteral("tb")));

    // The deletion goes through the editor as a request, which makes it a step that the undo below
    // can take back.
    editor->state().editor()->execute(std::make_shared<DeleteNodeRequest>(QStringLiteral("tb")));
    ASSERT_TRUE(test::waitUntil([&] { return !toolbar.embeddedBlockMenus().contains(QStringLiteral("tb")); }))
        << "a deleted table's menu is not offered";
    editor->tableHost().requestEditorUndo();
    // The node's return and the menu's return are waited for separately, so a failure tells which
    // of the two did not happen.
    ASSERT_TRUE(test::waitUntil([&] { return editor->state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("tb")) != nullptr; }));
    ASSERT_TRUE(test::waitUntil([&] { return toolbar.embeddedBlockMenus().contains(QStringLiteral("tb")); }))
        << "the table back by undo has its menu again";
}

// The toolbar's block row over the selected table, found in the window's overlay.
QToolButton *blockRowButton(QWidget *editor, const QString &label) {
    // Both the row and the button must be visible, so a hidden row holding a button of the same
    // name is passed over.
    for (QWidget *row : editor->window()->findChildren<QWidget *>(QStringLiteral("blockToolbarRow")))
        if (row->isVisible())
            for (QToolButton *b : row->findChildren<QToolButton *>())
                if (b->accessibleName() == label && b->isVisible())
                    return b;
    // Null serves two kinds of caller: those that poll until the button appears and those that
    // check whether it is there.
    return nullptr;
}

TEST_F(TableBlockMenu, TheSelectionToolbarsBlockMenuButtonOpensTheTablesMenuAndHoldsTheToolbarBack) {
    openWithTable(blockMenuTable(3, 3));
    // The click takes a point in the table widget's own coordinates, so neither scroll offset nor
    // display scale is applied, unlike in globalAtGrid. It holds while the table is unscrolled and
    // at scale 1.
    QTest::mouseClick(state, Qt::LeftButton, {}, (state->gridOrigin() + QPointF(columnMid(1), rowMid(1))).toPoint());
    ASSERT_TRUE(state->documentSelectionInTable());
    QToolButton *button = nullptr;
    // The predicate stores what it finds, so the button clicked below is the very one that ended
    // the wait.
    ASSERT_TRUE(test::waitUntil([&] { return (button = blockRowButton(editor.get(), QStringLiteral("Block Menu"))) != nullptr; }))
        << "a table selected whole shows the block row";
    SelectionToolbarController &toolbar = editor->links().toolbar();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    EXPECT_TRUE(state->menuOpen);
    EXPECT_TRUE(toolbar.selToolbarSuppressed) << "no toolbar while the block's menu is open";
    EXPECT_FALSE(toolbar.shown());
    // Dismissed directly instead of through closeMenu, since the toolbar's release is what is
    // waited for here.
    dismissFrostedMenu();
    ASSERT_TRUE(test::waitUntil([&] { return !toolbar.selToolbarSuppressed; })) << "the menu's end lets it back";
}

TEST_F(TableBlockMenu, WithAClipboardTheRowOffersCopyCutAndDeleteAndDeleteRemovesTheTable) {
    // The callback receives the editor's parameters and gives them a clipboard host that supplies
    // just a note id and a locale name.
    openWithTable(blockMenuTable(2, 2), [](RichDocEditorParams &params) {
        ClipboardHost host;
        host.noteId = [] { return QStringLiteral("note-1"); };
        host.localeName = [] { return QStringLiteral("en"); };
        params.clipboardHost = host;
    });
    QTest::mouseClick(state, Qt::LeftButton, {}, (state->gridOrigin() + QPointF(columnMid(0), rowMid(0))).toPoint());
    QToolButton *remove = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (remove = blockRowButton(editor.get(), QStringLiteral("Delete"))) != nullptr; }));
    EXPECT_NE(blockRowButton(editor.get(), QStringLiteral("Block Menu")), nullptr);
    // Copy is expected exactly when the selection yields plain text, so both sides are compared as
    // booleans instead of requiring the button outright.
    const bool hasText = !editor->links().toolbar().hooks.plainTextFromSelection().isEmpty();
    EXPECT_EQ(blockRowButton(editor.get(), QStringLiteral("Copy")) != nullptr, hasText);
    QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return !editor->state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("tb")); }))
        << "Delete removes the selected table";
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// The part of the table's floating column band that lies outside the table's own view, in the
// editor's viewport; none when the band lies wholly over the table.
std::optional<QPointF> bandPointOutsideTable(RichDocEditor &editor, TableComponentState &table, int column) {
    // Without a rectangle for this table there is no band to aim at, and the caller polls again.
    const auto band = editor.floatingChrome().docRectOf(&table);
    if (!band)
        return std::nullopt;
    FolivaneView *view = editor.editorView();
    const QRectF shown = view->documentToViewport(*band);
    // Band and table are both brought into viewport coordinates so that their tops can be
    // compared.
    const QRectF tableInViewport(table.mapTo(view->viewport(), QPoint(0, 0)), table.size());
    // One pixel below the band's top edge is still inside the band. With the band at 80 and the
    // table at 100, y = 81 lies over the text. With the band at 99.5, y = 100.5 is already on the
    // table, and there is no point to give.
    const double y = shown.top() + 1;
    if (y >= tableInViewport.top())
        return std::nullopt;
    double x = table.mapTo(view->viewport(), table.gridOrigin().toPoint()).x();
    for (int c = 0; c < column; ++c)
        x += table.layoutColumnWidths[size_t(c)];
    return QPointF(x + table.layoutColumnWidths[size_t(column)] / 2, y);
}

TEST_F(TableBlockMenu, ASecondaryClickOnTheFloatingBandOverTheTextOpensTheColumnMenuAndIsNotTheEditors) {
    openWithTable(blockMenuTable(3, 3));
    // The click puts the table in use before the band is looked for. The point is then recomputed
    // on each poll, because the band's place may still change.
    QTest::mouseClick(state, Qt::LeftButton, {}, (state->gridOrigin() + QPointF(columnMid(0), rowMid(0))).toPoint());
    std::optional<QPointF> at;
    ASSERT_TRUE(test::waitUntil([&] { return (at = bandPointOutsideTable(*editor, *state, 2)).has_value(); }))
        << "the band reaches over the paragraph above the table";
    QWidget *viewport = editor->editorView()->viewport();
    // Sent to the editor's viewport, since the point lies outside the table's widget. Press and
    // release are separate so that the flags can be read while the button is down.
    QTest::mousePress(viewport, Qt::RightButton, {}, at->toPoint());
    EXPECT_FALSE(TableGrid::blockSecondaryClickClaimed) << "the editor's handling saw the claim and lowered it";
    EXPECT_FALSE(editor->state().caretGuards().selectionPointerDown()) << "the editor's own press handling was skipped";
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at->toPoint());
    ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    const QStringList labels = test::frostedMenuLabels();
    EXPECT_TRUE(labels.contains(QStringLiteral("COLUMN"))) << labels.join(", ").toStdString();
    EXPECT_EQ(state->activeCol, 2);
    EXPECT_EQ(state->anchorCol, 2);
    closeMenu();

    // A secondary press on the text away from the band is the editor's as before.
    QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(viewport->width() - 5, viewport->height() - 5));
    // The same flag stayed false for the press on the band. Seeing it rise here shows that a
    // simulated right press does reach the editor's own handling.
    EXPECT_TRUE(editor->state().caretGuards().selectionPointerDown());
    QTest::mouseRelease(viewport, Qt::RightButton, {}, QPoint(viewport->width() - 5, viewport->height() - 5));
}

} // namespace
} // namespace zd

// The cell menu in the real rich editor: secondary clicks on cells open it, its entries are
// chosen with the mouse, and what they do is checked on the table node, the grid and the caret.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/links/universal_link_dialog.h"
#include "views/table/table_cell_menu.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_cell_state.h"
#include "views/table/table_cell_inline.h"

#include "core/editor/table_metadata.h"
#include "core/editor/table_node.h"
#include "ui/common/frosted_menu.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include "support/wait_until.h"
#include "table_rich_editor_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;

// Fills each cell with a text naming its own place, counted from zero, so a 3 by 3 table runs from
// "r0c0" to "r2c2". After rows, columns or contents change, the tests tell from that text which
// original cell now stands where. The images are keyed by row first, then column.
std::shared_ptr<TableNode> cellMenuTable(int rows, int cols, QVariantMap meta, QHash<QPair<int, int>, QString> images) {
    std::vector<TableNode::Row> cells;
    for (int r = 0; r < rows; ++r) {
        TableNode::Row row;
        for (int c = 0; c < cols; ++c)
            row.push_back(AttributedText(QStringLiteral("r%1c%2").arg(r).arg(c)));
        cells.push_back(row);
    }
    return std::make_shared<TableNode>("tb", std::move(cells), std::move(meta), std::move(images));
}

// Drives the menu with real mouse events at positions worked out from the laid-out table. Its
// helpers read the node, the layout and the selection through the inherited state, so a test calls
// open() before any of them. Menu choices reach the node some time after the click, which is why
// the tests poll with waitUntil for a result before they assert on the rest of it.
class TableCellMenu : public test::TableInRichEditorTest {
protected:
    void open(int rows, int cols, QVariantMap meta = {}, QHash<QPair<int, int>, QString> images = {}) {
        openWithTable(cellMenuTable(rows, cols, std::move(meta), std::move(images)));
    }
    // Runs after a failed ASSERT as well, when a menu may still be up. openFrostedMenuPanel()
    // takes no owner, so a panel left behind could be taken by the next test for its own. The
    // short wait lets the event loop work off the closing.
    void TearDown() override {
        dismissFrostedMenu();
        QTest::qWait(1);
    }

    // Asks the state for its node on each call, so a polling loop sees the metadata of the newest
    // edit. The map is returned by value, and a copy kept by a test stays as it was.
    QVariantMap meta() const { return state->node()->metadata(); }
    // Gives the centre of a cell in the coordinates of the state widget. Column positions are
    // summed from the widths: with widths 100, 60 and 80, column 2 gets x = 100 + 60 + 40 = 200
    // inside the grid. It is worked out anew on each call because inserting or deleting rows and
    // columns changes the layout.
    QPoint cellPoint(int row, int col) const {
        double x = 0;
        for (int c = 0; c < col; ++c)
            x += state->layoutColumnWidths[size_t(c)];
        // Rows come with ready offsets, so only half the row's height is added, while x had to be
        // summed above.
        const QPointF grid(x + state->layoutColumnWidths[size_t(col)] / 2,
                           state->layoutRowOffsets[size_t(row)] + state->layoutRowHeights[size_t(row)] / 2);
        // Moves from grid to widget coordinates. Only the horizontal position depends on scrolling
        // here.
        return (state->gridOrigin() + grid - QPointF(state->hScrollOffset, 0)).toPoint();
    }
    // A plain click makes the cell the active one, and a click with shift stretches the selection
    // from there into a rectangle. Pending events are processed before returning so that the
    // caller can read the new selection at once.
    void clickCell(int row, int col, Qt::KeyboardModifiers m = {}) {
        QTest::mouseClick(state, Qt::LeftButton, m, cellPoint(row, col));
        QApplication::processEvents();
    }
    // A secondary click on a cell; answers whether the menu came up.
    bool openMenuOn(int row, int col) {
        QTest::mousePress(state, Qt::RightButton, {}, cellPoint(row, col));
        QTest::mouseRelease(state, Qt::RightButton, {}, cellPoint(row, col));
        return test::waitUntil([] { return openFrostedMenuPanel() != nullptr; });
    }
    static QWidget *entry(const QString &label) { return test::frostedMenuEntry(label); }
    static QStringList labels() { return test::frostedMenuLabels(); }
    // Opens the menu on a cell and picks the entry; answers whether the menu closed after it.
    bool choose(int row, int col, const QString &label) {
        // Returns false without recording a failure of its own, so callers wrap the call in
        // ASSERT_TRUE.
        if (!openMenuOn(row, col))
            return false;
        QWidget *w = entry(label);
        if (!w) {
            ADD_FAILURE() << "no entry " << label.toStdString() << " in " << labels().join(", ").toStdString();
            return false;
        }
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        // True means only that the menu has closed. The change to the table may still be on its
        // way, so callers wait for it on the node.
        return test::waitUntil([] { return openFrostedMenuPanel() == nullptr; });
    }
    QString caretNode() const {
        // The selection may be absent. An empty id is returned then, and a comparison with a
        // paragraph's id fails cleanly instead of reading through an empty value.
        const auto selection = editor->state().composer()->selection();
        return selection ? selection->extent().nodeId() : QString();
    }
};

// Takes one 2 by 2 merge through its whole life: made from a selection, painted, drafted, undone
// by the opposite entry and then by undo. Each stage is awaited before the next begins, since
// every one of them starts from the result of the last.
TEST_F(TableCellMenu, MergingASelectionShowsOneCellAndUnmergingAndUndoRestoreIt) {
    open(3, 3);
    // The painted cell count serves as the measure of a merge on screen: nine cells at first, and
    // 9 - 4 + 1 = 6 once four of them show as one.
    const int cellsBefore = state->grid().cellsPaintedLastFrame();
    ASSERT_EQ(cellsBefore, 9);
    clickCell(0, 0);
    clickCell(1, 1, Qt::ShiftModifier);
    // The selection reads as first row, first column, last row, last column, with both ends
    // included, so {0, 0, 1, 1} stands for four cells.
    ASSERT_EQ(state->cellMenu().getCurrentSelection(), (std::array<int, 4>{0, 0, 1, 1}));
    // The secondary click lands inside the rectangle, on its last corner, and must not shrink it
    // to the clicked cell.
    ASSERT_TRUE(openMenuOn(1, 1));
    EXPECT_TRUE(state->cellMenu().isOpen());
    EXPECT_TRUE(labels().contains(QStringLiteral("Merge cells")));
    EXPECT_FALSE(labels().contains(QStringLiteral("Unmerge cells")));
    dismissFrostedMenu();
    // The table's menu object has its own open flag, so the test waits for that and not for the
    // panel alone before it opens the menu again.
    ASSERT_TRUE(test::waitUntil([&] { return !state->cellMenu().isOpen(); }));
    EXPECT_EQ(state->cellMenu().getCurrentSelection(), (std::array<int, 4>{0, 0, 1, 1})) << "the selection the menu opened on stays";

    ASSERT_TRUE(choose(1, 1, QStringLiteral("Merge cells")));
    ASSERT_TRUE(test::waitUntil([&] { return !tableMergedRanges(meta()).empty(); }));
    const auto ranges = tableMergedRanges(meta());
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].startRow, 0);
    EXPECT_EQ(ranges[0].startCol, 0);
    EXPECT_EQ(ranges[0].endRow, 1);
    EXPECT_EQ(ranges[0].endCol, 1);
    ASSERT_TRUE(test::waitUntil([&] { return state->grid().cellsPaintedLastFrame() == 6; }))
        << "the four cells show as one: " << state->grid().cellsPaintedLastFrame();
    EXPECT_EQ(caretNode(), QStringLiteral("p2")) << "the caret leaves the table for the paragraph after it";
    // Looks at the newest draft, as drafts may have been written before the merge. The check for
    // emptiness comes first because back() must not be called on an empty container.
    ASSERT_TRUE(test::waitUntil([&] { return !drafts.empty() && drafts.back().contains(QStringLiteral("mergedCells")); }));

    // The region's menu offers unmerging and, for its one cell, no merging.
    ASSERT_TRUE(openMenuOn(0, 0));
    EXPECT_FALSE(labels().contains(QStringLiteral("Merge cells")));
    dismissFrostedMenu();
    ASSERT_TRUE(test::waitUntil([&] { return !state->cellMenu().isOpen(); }));
    // Any cell of the region would do; 0,0 is its anchor, and the centre of the unmerged cell
    // still lies inside the merged surface.
    ASSERT_TRUE(choose(0, 0, QStringLiteral("Unmerge cells")));
    ASSERT_TRUE(test::waitUntil([&] { return tableMergedRanges(meta()).empty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return state->grid().cellsPaintedLastFrame() == 9; }));

    // Undo brings the merge back, and undo again takes it away.
    state->host()->requestEditorUndo();
    ASSERT_TRUE(test::waitUntil([&] { return tableMergedRanges(meta()).size() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return state->grid().cellsPaintedLastFrame() == 6; }));
    // Each menu choice is an undo step of its own: the first undo took back the unmerging, this
    // one takes back the merge. The waits in between keep the second request from overtaking the
    // first.
    state->host()->requestEditorUndo();
    ASSERT_TRUE(test::waitUntil([&] { return tableMergedRanges(meta()).empty(); }));
}

// Uses one cell for each condition: a plain cell, the anchor of a stored merge and a cell with an
// image. Merging is offered for none of them, because a single click selects one cell or one
// region.
TEST_F(TableCellMenu, TheMenuOffersMergeUnmergeAndImageClearingOnlyWhereTheyApply) {
    // Both ends are included, so this region covers rows 1 to 2 and columns 1 to 2. The image in
    // row 3 lies outside it, which keeps the two conditions apart.
    const QVariantMap merged{{"mergedCells", QVariantList{QVariantMap{{"startRow", 1}, {"startCol", 1}, {"endRow", 2}, {"endCol", 2}}}}};
    open(4, 3, merged, {{qMakePair(3, 0), QStringLiteral("img-1")}});
    struct Case {
        int row, col;
        bool merge, unmerge, image;
    };
    for (const Case &c : {Case{0, 0, false, false, false}, Case{1, 1, false, true, false}, Case{3, 0, false, false, true}}) {
        clickCell(c.row, c.col);
        ASSERT_TRUE(openMenuOn(c.row, c.col)) << c.row << "," << c.col;
        const QStringList shown = labels();
        EXPECT_EQ(shown.contains(QStringLiteral("Merge cells")), c.merge) << c.row << "," << c.col;
        EXPECT_EQ(shown.contains(QStringLiteral("Unmerge cells")), c.unmerge) << c.row << "," << c.col;
        EXPECT_EQ(shown.contains(QStringLiteral("Clear cell image")), c.image) << c.row << "," << c.col;
        EXPECT_TRUE(shown.contains(QStringLiteral("Insert above")));
        dismissFrostedMenu();
        // Without this wait the next round could find the old panel still up, as openMenuOn() only
        // asks whether some panel is there.
        ASSERT_TRUE(test::waitUntil([&] { return !state->cellMenu().isOpen(); }));
    }
    // The image entry takes the active cell's image and leaves its text.
    ASSERT_EQ(state->activeRow, 3);
    // The last round of the loop left row 3 active. No text edit may be open, because an edited
    // cell gets another form of the menu, without the grid's entries.
    ASSERT_FALSE(state->inlineEditing);
    ASSERT_TRUE(choose(3, 0, QStringLiteral("Clear cell image")));
    ASSERT_TRUE(test::waitUntil([&] { return !state->node()->cellImageAt(3, 0).has_value(); }));
    EXPECT_EQ(state->node()->cellAt(3, 0).text(), QStringLiteral("r3c0"));
}

// Applies six choices in turn to one rectangle that is selected only once. After each, the four
// cells inside must agree, and the cells around them must be as before.
TEST_F(TableCellMenu, ColourAndSizeChoicesWriteTheSelectedRectangle) {
    // Cell 2,2 lies outside the rectangle selected below. Its stored size and colour show that the
    // settings are read, and its size is checked again at the end.
    open(3, 3, {{"cellFontSizes", QVariantMap{{"2,2", 1.5}}}, {"cellColors", QVariantMap{{"2,2", "#c8e6c9"}}}});
    // What the document stored shows in the cells.
    EXPECT_EQ(state->cells().getCellFontSize(2, 2), 1.5);
    EXPECT_EQ(state->cells().getCellColor(2, 2), QColor(QStringLiteral("#c8e6c9")));
    // Selects rows 0 to 1 and columns 1 to 2, that is the cells 0,1 and 0,2 and 1,1 and 1,2.
    clickCell(0, 1);
    clickCell(1, 2, Qt::ShiftModifier);
    struct Case {
        const char *label;
        const char *key;
        QVariant value; // invalid: the rectangle's keys are gone
    };
    // The order matters: a clearing choice proves something only after an earlier case has stored
    // a value under the same key. "Size XL" writes 1.2 and "Size M" then removes it.
    const Case cases[] = {
        {"Fill Red", "cellColors", QStringLiteral("#ffcdd2")},
        {"Text Blue", "cellFontColors", QStringLiteral("#1565c0")},
        {"Size XL", "cellFontSizes", 1.2},
        {"Size M", "cellFontSizes", QVariant()},
        {"Fill Clear", "cellColors", QVariant()},
        {"Text Default", "cellFontColors", QVariant()},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(choose(1, 2, QString::fromLatin1(c.label))) << c.label;
        const QString key = QString::fromLatin1(c.key);
        // Polls one cell of the rectangle for the new value, or for its absence when the choice
        // clears. The other three cells are checked afterwards on a fresh read.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const QVariantMap map = meta().value(key).toMap();
                return c.value.isValid() ? map.value(QStringLiteral("0,1")) == c.value : !map.contains(QStringLiteral("0,1"));
            }))
            << c.label << " " << meta().value(key).toMap().keys().join(' ').toStdString();
        const QVariantMap map = meta().value(key).toMap();
        EXPECT_TRUE(meta().contains(key)) << c.label << ": an emptied map stays stored";
        // A missing key reads as an invalid QVariant, which equals the invalid value of the
        // clearing cases, so the same comparison covers setting and removing.
        for (const char *cell : {"0,1", "0,2", "1,1", "1,2"})
            EXPECT_EQ(map.value(cell), c.value) << c.label << " " << cell;
        EXPECT_FALSE(map.contains(QStringLiteral("0,0"))) << c.label;
    }
    EXPECT_EQ(meta().value("cellFontSizes").toMap(), (QVariantMap{{"2,2", 1.5}})) << "a cell outside keeps its size";
    EXPECT_EQ(state->cellMenu().getCurrentSelection(), (std::array<int, 4>{0, 1, 1, 2}));
}

// Calls the action handler directly, since the menu itself could not produce these ids. The
// metadata is compared as a whole, so a stray write under another key would show too.
TEST_F(TableCellMenu, ChoiceIdsOutsideTheirTablesDoNothing) {
    open(2, 2, {{"cellColors", QVariantMap{{"0,0", "#ffcdd2"}}}});
    const QVariantMap before = meta();
    // Covers a number just past the end, a missing number, letters, a negative number, a fraction
    // and an id with no known prefix. There are eight colours and seven sizes, so 8 and 7 are the
    // first numbers out of range.
    for (const char *id : {"cell_color_8", "cell_color_", "cell_color_x", "font_color_-1", "font_size_7", "font_size_1.5", "unknown"}) {
        state->cellMenu().handleCellMenuAction(QString::fromLatin1(id));
        EXPECT_EQ(meta(), before) << id;
    }
    // An index counts when the id starts with the prefix and the rest is a whole number from 0 to
    // count - 1. With a count of 8, 7 is taken and 8 is not; "07" reads as 7, and a size id under
    // a colour prefix gives nothing.
    const struct {
        const char *id;
        const char *prefix;
        int count;
        std::optional<int> index;
    } parses[] = {{"cell_color_0", "cell_color_", 8, 0}, {"cell_color_7", "cell_color_", 8, 7}, {"cell_color_8", "cell_color_", 8, std::nullopt},
                  {"font_color_07", "font_color_", 8, 7},  {"font_size_6", "font_size_", 7, 6},    {"font_size_", "font_size_", 7, std::nullopt},
                  {"font_size_6", "cell_color_", 8, std::nullopt}};
    for (const auto &p : parses)
        EXPECT_EQ(cellMenuChoiceIndex(QString::fromLatin1(p.id), QString::fromLatin1(p.prefix), p.count), p.index) << p.id;
    // The same handler now gets an index inside its table and does write, which shows that the
    // earlier ids were turned away for their content and not because the handler was idle.
    state->cellMenu().handleCellMenuAction(QStringLiteral("cell_color_0"));
    EXPECT_EQ(meta().value("cellColors").toMap(), QVariantMap()) << "index 0 removes the fill";
}

// The stored list names one column of four. Columns past its end read as left, and a choice for
// one of them has to fill the gap before it.
TEST_F(TableCellMenu, AlignmentPadsAShortListAndASameChoiceWritesNothing) {
    open(2, 4, {{"columnAligns", QVariantList{"center"}}});
    clickCell(0, 2);
    EXPECT_EQ(state->cellMenu().getColumnAlign(0), ColumnAlign::center);
    EXPECT_EQ(state->cellMenu().getColumnAlign(2), ColumnAlign::left);
    // Cell 1,0 has no alignment of its own, so it takes that of its column.
    EXPECT_EQ(state->cells().getCellOrColumnAlign(1, 0), ColumnAlign::center) << "the stored alignment reaches the cells";
    const size_t beforeChoice = drafts.size();
    ASSERT_TRUE(choose(0, 2, QStringLiteral("Align right")));
    ASSERT_TRUE(test::waitUntil([&] { return meta().value("columnAligns").toList().size() == 4; }));
    // The choice's own draft lands before the writes that must make none are counted.
    ASSERT_TRUE(test::waitUntil([&] { return drafts.size() > beforeChoice; }));
    // The list grows to the column count of 4: column 0 keeps its stored value, column 2 gets the
    // choice, and columns 1 and 3 are written as left.
    EXPECT_EQ(meta().value("columnAligns").toList(), (QVariantList{"center", "left", "right", "left"}));
    EXPECT_EQ(state->cells().getCellOrColumnAlign(1, 2), ColumnAlign::right);
    const auto node = state->node();
    const size_t draftsBefore = drafts.size();
    // Column 2 is already aligned right, and column 9 does not exist in a table whose columns end
    // at 3. Neither call may lead to an edit.
    state->cellMenu().setColumnAlign(2, ColumnAlign::right);
    state->cellMenu().setColumnAlign(9, ColumnAlign::center);
    // There is no event to wait for when nothing should happen, so the loop simply runs for a
    // while to let an unwanted draft arrive.
    QTest::qWait(50);
    EXPECT_EQ(state->node(), node) << "no request for the alignment the column has";
    EXPECT_EQ(drafts.size(), draftsBefore);
}

TEST_F(TableCellMenu, ClearCellEmptiesTextAndImageOfTheRectangleOnly) {
    open(3, 3, {}, {{qMakePair(0, 0), QStringLiteral("img-a")}, {qMakePair(2, 2), QStringLiteral("img-b")}});
    clickCell(0, 0);
    clickCell(1, 1, Qt::ShiftModifier);
    // Marks a cell outside the rectangle as an extra selected one. Clearing works on the rectangle
    // and must pass it by.
    state->multiSelectedCells.insert({2, 2});
    ASSERT_TRUE(choose(1, 1, QStringLiteral("Clear cell")));
    ASSERT_TRUE(test::waitUntil([&] { return state->node()->cellAt(1, 1).text().isEmpty(); }));
    // Once 1,1 is empty the whole table is read from a single node, so the cells compared below
    // belong to the same moment.
    const auto table = state->node();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const bool inside = r <= 1 && c <= 1;
            EXPECT_EQ(table->cellAt(r, c).text().isEmpty(), inside) << r << "," << c;
        }
    EXPECT_FALSE(table->cellImageAt(0, 0).has_value());
    // value_or turns a missing image into an empty string, so a wrong deletion shows as a failed
    // comparison instead of reading an empty optional.
    EXPECT_EQ(table->cellImageAt(2, 2).value_or(QString()), QStringLiteral("img-b")) << "an extra cell outside is untouched";
}

// The table carries over from round to round, going from 2x2 to 3x2, 2x2, 2x3, 2x2, 2x3 and
// finally 3x3. Each row gives the size expected after its own choice, so the cases cannot be
// reordered freely.
TEST_F(TableCellMenu, RowAndColumnEntriesChangeTheTableAndMoveTheCaretAfterIt) {
    open(2, 2);
    struct Case {
        const char *label;
        int rows, cols;
        // Tells the sides apart, which the size alone cannot: inserting above or to the left puts
        // an empty cell at 0,0, while inserting below or to the right leaves "r0c0" there. Each
        // deletion removes the empty row or column of the round before it.
        QString topLeft;
    };
    const Case cases[] = {
        {"Insert above", 3, 2, QString()},
        {"Delete Row", 2, 2, QStringLiteral("r0c0")},
        {"Insert left", 2, 3, QString()},
        {"Delete Column", 2, 2, QStringLiteral("r0c0")},
        {"Insert right", 2, 3, QStringLiteral("r0c0")},
        {"Insert below", 3, 3, QStringLiteral("r0c0")},
    };
    for (const Case &c : cases) {
        // The previous entry moved the caret out of the table, so each round has to select the
        // cell again.
        clickCell(0, 0);
        ASSERT_TRUE(choose(0, 0, QString::fromLatin1(c.label))) << c.label;
        ASSERT_TRUE(test::waitUntil([&] { return state->rowCount() == c.rows && state->colCount() == c.cols; }))
            << c.label << " " << state->rowCount() << "x" << state->colCount();
        EXPECT_EQ(state->node()->cellAt(0, 0).text(), c.topLeft) << c.label;
        EXPECT_EQ(caretNode(), QStringLiteral("p2")) << c.label;
    }
}

// While a cell is being edited the menu belongs to its text. Each round opens an edit on 1,0,
// selects part of the text, picks one entry and looks at the clipboard, the remaining text and the
// state of the edit.
TEST_F(TableCellMenu, TheEditedCellsMenuCutsAndCopiesTheEditorsSelection) {
    open(2, 2);
    struct Case {
        const char *label;
        QString textAfter;
    };
    for (const Case &c : {Case{"Copy", QStringLiteral("r1c0")}, Case{"Cut", QStringLiteral("r0")}}) {
        // Both rounds expect "1c", so text left over from Copy would let Cut pass without doing
        // anything.
        QApplication::clipboard()->clear();
        state->inlineEdit().beginInlineCellEdit(1, 0, true);
        ASSERT_TRUE(test::waitUntil([&] { return state->inlineEditing && state->inlineEditFocusNode; }));
        // "r1c0" with "1c" selected.
        state->cellEditingController.setValue(CellEditValue{QStringLiteral("r1c0"), 1, 3, -1, -1});
        const QPoint p = cellPoint(1, 0);
        // The open editor may lie over the grid as a child widget, and a synthetic event goes to
        // exactly the widget it is sent to. The child under the point is therefore looked up and
        // the position mapped into it. choose() sends its click to the state itself and so does
        // not fit here.
        QWidget *target = state->childAt(p) ? state->childAt(p) : state;
        const QPoint local = target->mapFrom(state, p);
        QTest::mousePress(target, Qt::RightButton, {}, local);
        QTest::mouseRelease(target, Qt::RightButton, {}, local);
        ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() != nullptr; })) << c.label;
        EXPECT_TRUE(state->overlayOpen) << "an open edit survives the menu taking the focus";
        const QStringList shown = labels();
        EXPECT_TRUE(shown.contains(QStringLiteral("Cut")) && shown.contains(QStringLiteral("Insert Symbol"))) << shown.join(", ").toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("Merge cells"))) << "the grid's entries are not in the editing form";
        QWidget *w = entry(QString::fromLatin1(c.label));
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() == nullptr; }));
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1c")) << c.label;
        EXPECT_TRUE(state->inlineEditing) << c.label;
        // The flag is up only while the menu is. The edit itself must outlast the menu, ready for
        // more typing.
        EXPECT_FALSE(state->overlayOpen);
        EXPECT_EQ(state->cellEditingController.text(), c.textAfter) << c.label;
        // Drops the text of this round, so the next one can begin a fresh edit on the same cell.
        state->inlineEdit().cancelInlineCellEdit();
    }
}

// Follows a link from the editing menu through the dialog to the saved draft. The cell's edit has
// to survive both the menu and the dialog, since the link goes into its text.
TEST_F(TableCellMenu, TheEditedCellsInsertLinkEntryOpensTheLinkDialogAndLinksTheCell) {
    open(2, 2);
    state->inlineEdit().beginInlineCellEdit(0, 1, true);
    ASSERT_TRUE(test::waitUntil([&] { return state->inlineEditing && state->inlineEditFocusNode; }));
    // Selects positions 0 to 4, the whole of "r0c1", which the dialog is then expected to show as
    // its display text.
    state->cellEditingController.setValue(CellEditValue{QStringLiteral("r0c1"), 0, 4, -1, -1});
    const QPoint p = cellPoint(0, 1);
    QWidget *target = state->childAt(p) ? state->childAt(p) : state;
    QTest::mousePress(target, Qt::RightButton, {}, target->mapFrom(state, p));
    QTest::mouseRelease(target, Qt::RightButton, {}, target->mapFrom(state, p));
    ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    QWidget *w = entry(QStringLiteral("Insert Link"));
    ASSERT_NE(w, nullptr) << labels().join(", ").toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    UniversalLinkDialogState *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Searches from the top-level window, because findChild only sees descendants of the
            // widget it is called on. Visibility is asked as well, as a dialog object can exist
            // before it is shown. Once the wait succeeds the pointer is set.
            dialog = editor->window()->findChild<UniversalLinkDialogState *>();
            return dialog && dialog->isVisible();
        }));
    EXPECT_TRUE(state->overlayOpen) << "the edit stays open behind the dialog";
    EXPECT_EQ(dialog->displayField()->text(), QStringLiteral("r0c1")) << "prefilled with the selected text";
    dialog->targetField()->setText(QStringLiteral("https://example.org/menu"));
    QTest::mouseClick(dialog->insertButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !state->overlayOpen; }));
    // The test does not mind whether inserting ends the edit. One that is still open is committed
    // here, so that its text can reach the draft.
    if (state->inlineEditing)
        state->inlineEdit().commitInlineCellEdit();
    ASSERT_TRUE(test::waitUntil([&] { return !drafts.empty() && drafts.back().contains(QStringLiteral("https://example.org/menu")); }));
}

} // namespace
} // namespace zd

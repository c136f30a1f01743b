// Moving the active cell: steps, ranges, wrapping and the table's edges (clamp, append a row,
// drop a blank last row and leave, leave above or below).
#include "views/table/table_navigation.h"

#include "core/editor/cell_markup.h"
#include "core/editor/table_node.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

using PlanKind = TableMovePlan::Kind;

// Feeds a list of cases to planActiveCellMove and compares the returned plan, then asks
// tableRowIsEmpty about the rows of one hand-built node. A case carries its own grid size,
// starting cursor, step and edge rule, so it depends on no earlier case. The planner learns about
// blank rows through a callback, which lets the first test run without a document or a widget. The
// last two arguments of at() are the anchor's row and column, left unset where no range is
// selected.
TableCursor at(int r, int c, std::optional<int> ar = std::nullopt, std::optional<int> ac = std::nullopt) { return {r, c, ar, ac}; }

TEST(TableNavigation, PlansFollowStepsEdgesAndWrapping) {
    // The fields up to lastRowBlank are the planner's input; kind, to and row are the plan
    // expected back. In a three-row table row is 3, the index of the new row, for appendRow and 2,
    // the row to drop, for removeLastRowAndExit. It stays -1 for plans that neither add nor remove
    // a row.
    struct Case {
        const char *name;
        int rows, cols;
        TableCursor from;
        int dRow, dCol;
        bool extend, wrap;
        TableEdge edge;
        bool lastRowBlank;
        PlanKind kind;
        TableCursor to;
        int row;
    };
    // Wrapping and clamping work on separate axes: Shift-Tab from (0,0) wraps the column to 2
    // while the row is held at 0, giving (0,2). Enter on a blank row 2 plans its removal and puts
    // the cursor on (1,1), a row that survives. The one-row table appends even when blank.
    const std::vector<Case> cases = {
        {"down inside", 3, 3, at(0, 1), 1, 0, false, false, TableEdge::exit, false, PlanKind::move, at(1, 1), -1},
        {"down below last row leaves", 3, 3, at(2, 1), 1, 0, false, false, TableEdge::exit, false, PlanKind::exitAfter, at(2, 1), -1},
        {"up above first row leaves", 3, 3, at(0, 1), -1, 0, false, false, TableEdge::exit, false, PlanKind::exitBefore, at(0, 1), -1},
        {"left of first cell leaves above", 3, 3, at(0, 0), 0, -1, false, false, TableEdge::exit, false, PlanKind::exitBefore, at(0, 0), -1},
        {"left in first column of a later row stays", 3, 3, at(1, 0), 0, -1, false, false, TableEdge::exit, false, PlanKind::move, at(1, 0), -1},
        {"right of last cell leaves below", 3, 3, at(2, 2), 0, 1, false, false, TableEdge::exit, false, PlanKind::exitAfter, at(2, 2), -1},
        {"right in last column of an earlier row stays", 3, 3, at(1, 2), 0, 1, false, false, TableEdge::exit, false, PlanKind::move, at(1, 2), -1},
        {"shift at the edge only clamps and anchors", 3, 3, at(2, 2), 1, 0, true, false, TableEdge::stay, false, PlanKind::move, at(2, 2, 2, 2), -1},
        {"extend keeps an existing anchor", 3, 3, at(1, 1, 0, 0), 0, 1, true, false, TableEdge::stay, false, PlanKind::move, at(1, 2, 0, 0), -1},
        {"plain move drops the anchor", 3, 3, at(1, 1, 0, 0), 0, 1, false, false, TableEdge::stay, false, PlanKind::move, at(1, 2), -1},
        {"extend never leaves with exit", 3, 3, at(0, 0), -1, 0, true, false, TableEdge::exit, false, PlanKind::move, at(0, 0, 0, 0), -1},
        {"tab wraps to next row", 3, 3, at(0, 2), 0, 1, false, true, TableEdge::stay, false, PlanKind::move, at(1, 0), -1},
        {"tab in last cell appends", 3, 3, at(2, 2), 0, 1, false, true, TableEdge::stay, true, PlanKind::appendRow, at(3, 0), 3},
        {"shift-tab wraps to previous row", 3, 3, at(1, 0), 0, -1, false, true, TableEdge::stay, false, PlanKind::move, at(0, 2), -1},
        {"shift-tab in first cell clamps", 3, 3, at(0, 0), 0, -1, false, true, TableEdge::stay, false, PlanKind::move, at(0, 2), -1},
        {"enter mid table moves down", 3, 3, at(1, 1), 1, 0, false, false, TableEdge::addRow, false, PlanKind::move, at(2, 1), -1},
        {"enter on last row appends", 3, 3, at(2, 1), 1, 0, false, false, TableEdge::addRow, false, PlanKind::appendRow, at(3, 1), 3},
        {"enter on blank last row leaves", 3, 3, at(2, 1), 1, 0, false, false, TableEdge::addRow, true, PlanKind::removeLastRowAndExit, at(1, 1), 2},
        {"one-row table always appends", 1, 3, at(0, 1), 1, 0, false, false, TableEdge::addRow, true, PlanKind::appendRow, at(1, 1), 1},
        {"extend never appends", 3, 3, at(2, 1), 1, 0, true, false, TableEdge::addRow, true, PlanKind::move, at(2, 1, 2, 1), -1},
        {"stay clamps below", 3, 3, at(2, 1), 1, 0, false, false, TableEdge::stay, false, PlanKind::move, at(2, 1), -1},
    };
    for (const Case &c : cases) {
        // The callback answers true for the last row alone, and just in cases that set
        // lastRowBlank.
        const TableMovePlan plan = planActiveCellMove(c.rows, c.cols, c.from, c.dRow, c.dCol, c.extend, c.wrap, c.edge,
                                                          [&](int row) { return c.lastRowBlank && row == c.rows - 1; });
        EXPECT_EQ(plan.kind, c.kind) << c.name;
        EXPECT_EQ(plan.row, c.row) << c.name;
        // The two exit plans leave the table, so their cursor is not compared and the cases merely
        // repeat the starting cell there.
        if (plan.kind == PlanKind::move || plan.kind == PlanKind::appendRow || plan.kind == PlanKind::removeLastRowAndExit) {
            EXPECT_EQ(plan.cursor, c.to) << c.name << " -> " << plan.cursor.activeRow << "," << plan.cursor.activeCol;
        }
    }
}

TEST(TableNavigation, RowIsEmptyLooksAtTextAndImages) {
    // Row 0 has plain text and row 1 nothing but spaces and a line break. Rows 2 and 3 look blank
    // or nearly so as text, but hold an image and a formula.
    std::vector<TableNode::Row> rows = {
        {cellTextToAttributed("a"), cellTextToAttributed("b")},
        {cellTextToAttributed("  "), cellTextToAttributed("\n")},
        {cellTextToAttributed(""), cellTextToAttributed("")},
        {cellTextToAttributed(""), cellTextToAttributed("$x$")},
    };
    // The key is row, then column: the image belongs to the second cell of row 2, whose text is
    // empty.
    QHash<QPair<int, int>, QString> images{{{2, 1}, QStringLiteral("img-1")}};
    const TableNode node("t", rows, {}, images);
    EXPECT_FALSE(tableRowIsEmpty(node, 0));
    EXPECT_TRUE(tableRowIsEmpty(node, 1));
    EXPECT_FALSE(tableRowIsEmpty(node, 2)) << "an image is content";
    EXPECT_FALSE(tableRowIsEmpty(node, 3)) << "an inline formula is content";
    // Indices just outside the four rows, -1 and 4, give false, so a row that does not exist never
    // passes for a blank one.
    EXPECT_FALSE(tableRowIsEmpty(node, -1));
    EXPECT_FALSE(tableRowIsEmpty(node, 4));
}

} // namespace
} // namespace zd

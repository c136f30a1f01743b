// Selection arithmetic of the table grid: column letters, the cell under a point, whole-row
// and whole-column selections with Shift, header drag extension, header fills, the drag
// auto-scroll speed, the uniform-cell estimate and the formula reference dragged over cells.
#include "views/table/table_selection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zd {
namespace {

// Columns count from zero, so label "A" belongs to column 0.
struct LabelCase {
    int column;
    const char *label;
};
class ColumnLabelTest : public ::testing::TestWithParam<LabelCase> {};
TEST_P(ColumnLabelTest, BijectiveBase26) { EXPECT_EQ(columnLabelLocal(GetParam().column), QString::fromLatin1(GetParam().label)); }
// The cases sit where a label grows or a letter carries. One letter covers 0 to 25, two letters
// the next 676 columns up to 26 + 676 - 1 = 701, and three letters the next 17576 up to 18277. No
// letter stands for zero, which is why 26 is AA and not BA.
INSTANTIATE_TEST_SUITE_P(Letters, ColumnLabelTest,
                         ::testing::Values(LabelCase{0, "A"}, LabelCase{25, "Z"}, LabelCase{26, "AA"}, LabelCase{27, "AB"},
                                           LabelCase{51, "AZ"}, LabelCase{52, "BA"}, LabelCase{701, "ZZ"},
                                           LabelCase{702, "AAA"}, LabelCase{18277, "ZZZ"}));

// The sizes are column widths or row heights in order, and `at` is measured from the start of the
// first one.
struct AxisCase {
    std::vector<double> sizes;
    double at;
    int index;
};
class CellUnderPointTest : public ::testing::TestWithParam<AxisCase> {};
// Three lookups must agree on one answer. rowFromY takes running offsets where the other two take
// the sizes, so its input is converted first; passing it raw sizes would give wrong rows.
TEST_P(CellUnderPointTest, ColumnsAndRowsAgree) {
    const AxisCase &c = GetParam();
    EXPECT_EQ(colFromX(c.sizes, c.at), c.index);
    EXPECT_EQ(rowFromY(runningOffsets(c.sizes), c.at), c.index);
    EXPECT_EQ(indexAtLocalOffset(c.sizes, c.at), c.index);
}
// A border belongs to the cell after it: 99.9 is still in cell 0, 100 is in cell 1. Points before
// the start or past the end clamp to the first or last cell. A cell of size zero cannot be hit, so
// 30 in {30, 0, 20} gives 2, and an empty list gives 0 rather than an invalid index.
INSTANTIATE_TEST_SUITE_P(Edges, CellUnderPointTest,
                         ::testing::Values(AxisCase{{100, 100}, 99.9, 0}, AxisCase{{100, 100}, 100, 1},
                                           AxisCase{{100, 100}, 500, 1}, AxisCase{{100, 100}, -10, 0},
                                           AxisCase{{30, 50, 20}, 79.99, 1}, AxisCase{{30, 50, 20}, 80, 2},
                                           AxisCase{{30, 0, 20}, 30, 2}, AxisCase{{}, 10, 0}));

// There is one entry more than there are sizes: entry i is where cell i starts and the last is the
// total, here 0, 10, 10 + 20 = 30 and 30 + 5 = 35.
TEST(TableSelection, RunningOffsetsStartAtZeroAndEndAtTheTotal) {
    EXPECT_EQ(runningOffsets({10, 20, 5}), (std::vector<double>{0, 10, 30, 35}));
    EXPECT_EQ(runningOffsets({}), (std::vector<double>{0}));
}

// Sets the table's size and leaves the active cell and the range anchor at their defaults, which
// means no range yet.
TableSelectionValues selectionOf(int rows, int cols) {
    TableSelectionValues v;
    v.rowCount = rows;
    v.colCount = cols;
    return v;
}

TEST(TableSelection, SelectAllPutsTheAnchorAtTheLastCellAndTheActiveCellAtTheFirst) {
    TableSelectionValues v = selectionOf(4, 3);
    // The active cell starts away from both corners, so the check on row 0 and column 0 shows that
    // it was moved.
    v.activeRow = 2;
    v.activeCol = 1;
    selectAllValues(v);
    EXPECT_EQ(v.activeRow, 0);
    EXPECT_EQ(v.activeCol, 0);
    EXPECT_EQ(v.rangeAnchorRow, 3);
    EXPECT_EQ(v.rangeAnchorCol, 2);
}

TEST(TableSelection, ShiftClickOnAColumnHeaderSpansFromTheEarlierColumn) {
    TableSelectionValues v = selectionOf(5, 6);
    selectWholeColumnValues(v, 3, false);
    // The values read rows, columns, active row, active column, anchor row, anchor column. A whole
    // column runs from the active cell in row 0 to the anchor in the last row, here row 4 of 5.
    EXPECT_EQ(v, (TableSelectionValues{5, 6, 0, 3, 4, 3}));
    selectWholeColumnValues(v, 1, true);
    // Columns 1 to 3 over all rows; the active cell in row 0, column 1.
    EXPECT_EQ(v, (TableSelectionValues{5, 6, 0, 1, 4, 3}));
}

// With no anchor set, Shift starts from the active cell. Active row 2 and a click on row 5 make
// row 5 active and row 2 the anchor, with the anchor column at the last one, 2. The columns work
// the same way with rows and columns swapped.
TEST(TableSelection, ShiftWithoutARangeSpansFromTheActiveRowOrColumn) {
    TableSelectionValues rows = selectionOf(8, 3);
    rows.activeRow = 2;
    rows.activeCol = 1;
    selectWholeRowValues(rows, 5, true);
    EXPECT_EQ(rows, (TableSelectionValues{8, 3, 5, 0, 2, 2}));

    TableSelectionValues cols = selectionOf(3, 8);
    cols.activeCol = 6;
    selectWholeColumnValues(cols, 2, true);
    EXPECT_EQ(cols, (TableSelectionValues{3, 8, 0, 2, 2, 6}));
}

TEST(TableSelection, WholeRowWithoutShiftAnchorsOnTheRowItself) {
    TableSelectionValues v = selectionOf(8, 3);
    // A range left over from before must not survive a plain click: the anchor goes from row 6 to
    // the clicked row 4.
    v.rangeAnchorRow = 6;
    v.rangeAnchorCol = 0;
    selectWholeRowValues(v, 4, false);
    EXPECT_EQ(v, (TableSelectionValues{8, 3, 4, 0, 4, 2}));
}

// The second argument is the row or column where the drag began and the third the one under the
// pointer. The anchor stays at the start while the active index follows the pointer, and the
// result tells whether the selection changed.
TEST(TableSelection, HeaderDragExtendsOverWholeRowsAndColumns) {
    TableSelectionValues v = selectionOf(6, 4);
    // A drag from row 3's header up to row 1.
    EXPECT_TRUE(extendRowHeaderDragValues(v, 3, 1));
    EXPECT_EQ(v, (TableSelectionValues{6, 4, 1, 0, 3, 3}));
    EXPECT_FALSE(extendRowHeaderDragValues(v, 3, 1)) << "the same row again changes nothing";
    EXPECT_TRUE(extendRowHeaderDragValues(v, 3, 4));
    EXPECT_EQ(v.activeRow, 4);

    TableSelectionValues c = selectionOf(6, 4);
    EXPECT_TRUE(extendColumnHeaderDragValues(c, 0, 2));
    EXPECT_EQ(c, (TableSelectionValues{6, 4, 0, 2, 5, 0}));
    EXPECT_FALSE(extendColumnHeaderDragValues(c, 0, 2));
    // A new start column with the same pointer column still re-anchors.
    EXPECT_TRUE(extendColumnHeaderDragValues(c, 1, 2));
    EXPECT_EQ(c.rangeAnchorCol, 1);
}

// The arguments are the header's index, the active index, the anchor and whether a range exists.
// With a range, the headers between anchor and active index count in either direction: 1 lies in 0
// to 2, 4 lies in 2 to 5, 6 lies outside.
TEST(TableSelection, HeaderSelectedFollowsTheActiveIndexAndTheRange) {
    EXPECT_TRUE(tableHeaderSelected(2, 2, std::nullopt, false));
    EXPECT_FALSE(tableHeaderSelected(1, 2, 0, false)) << "an anchor without a range selects nothing more";
    EXPECT_TRUE(tableHeaderSelected(1, 2, 0, true));
    EXPECT_TRUE(tableHeaderSelected(4, 2, 5, true));
    EXPECT_FALSE(tableHeaderSelected(6, 2, 5, true));
}

TEST(TableSelection, HeaderFillTintsSelectedHeadersMoreOnDarkThemes) {
    TableHeaderColors light{QColor(0, 0, 0), QColor(0, 0, 255), true};
    TableHeaderColors dark{QColor(255, 255, 255), QColor(0, 0, 255), false};
    EXPECT_NEAR(headerFillFor(light, false).alphaF(), 0.06, 0.005);
    EXPECT_NEAR(light.border().alphaF(), 0.10, 0.005);
    // 0.08 over 0.06: 0.08 + 0.06 x 0.92.
    EXPECT_NEAR(headerFillFor(light, true).alphaF(), 0.08 + 0.06 * 0.92, 0.005);
    EXPECT_NEAR(headerFillFor(dark, true).alphaF(), 0.10 + 0.06 * 0.90, 0.005);
    // rgb() leaves the alpha out, so this compares the colour alone: the fill stays white and
    // takes nothing of the blue.
    EXPECT_EQ(headerFillFor(dark, true).rgb(), QColor(255, 255, 255).rgb());
}

// The speed is signed: negative scrolls towards the start, positive towards the end.
struct SpeedCase {
    double v;
    double extent;
    double speed;
};
class AutoScrollSpeedTest : public ::testing::TestWithParam<SpeedCase> {};
TEST_P(AutoScrollSpeedTest, QuadraticNearTheEdges) {
    EXPECT_NEAR(dragAutoScrollSpeed(GetParam().v, GetParam().extent), GetParam().speed, 0.01);
}
// Scrolling begins 36 from an edge and grows with the square of the depth into that band, up to
// 18. At 18 from the start the depth is half the band, so the speed is 18 x 0.5 x 0.5 = 4.5,
// negative on that side. At the edge or beyond it the speed stays at 18.
INSTANTIATE_TEST_SUITE_P(
    Edges, AutoScrollSpeedTest,
    ::testing::Values(SpeedCase{390, 400, 18 * (26.0 / 36) * (26.0 / 36)}, // 10 inside the right edge: 9.39
                      SpeedCase{360, 400, 0}, SpeedCase{200, 400, 0}, SpeedCase{400, 400, 18}, SpeedCase{450, 400, 18},
                      SpeedCase{-20, 400, -18}, SpeedCase{0, 400, -18}, SpeedCase{18, 400, -4.5},
                      SpeedCase{36, 400, 0}, SpeedCase{382, 400, 4.5}));

// The point is x then y but the answer is row then column: 130 / 40 gives row 3 and 250 / 100
// gives column 2. A cell size of zero or less gives no answer, since there is nothing to divide
// by.
TEST(TableSelection, UniformEstimateClampsIntoTheTable) {
    EXPECT_EQ(estimateCellAt({250, 130}, 100, 40, 10, 4), std::make_pair(3, 2));
    EXPECT_EQ(estimateCellAt({-5, -5}, 100, 40, 10, 4), std::make_pair(0, 0));
    EXPECT_EQ(estimateCellAt({1e6, 1e6}, 100, 40, 10, 4), std::make_pair(9, 3));
    EXPECT_FALSE(estimateCellAt({10, 10}, 0, 40, 10, 4).has_value());
    EXPECT_FALSE(estimateCellAt({10, 10}, 100, -1, 10, 4).has_value());
}

TEST(TableSelection, FormulaDragReplacesExactlyThePreviousReference) {
    // "=SUM(" then B3 was inserted at offset 5; the caret sits after it.
    QString text = QStringLiteral("=SUM(B3)");
    // Offset 5 plus the two characters of "B3".
    int caret = 7;
    struct Step {
        int row, col;
        const char *text;
    };
    // Rows and columns count from zero, so (4, 3) is D5. The last step returns to the starting
    // cell (2, 1), where the range shrinks back to the single reference B3.
    const Step steps[] = {{4, 3, "=SUM(B3:D5)"}, {2, 3, "=SUM(B3:D3)"}, {2, 1, "=SUM(B3)"}};
    for (const Step &s : steps) {
        // The text between offset 5 and the caret is what gets replaced. Each step therefore
        // passes on the text and caret of the step before; an old caret would leave part of a
        // longer reference behind.
        const FormulaDragEdit edit = formulaDragEdit(text, caret, 5, 2, 1, s.row, s.col);
        EXPECT_EQ(edit.text, QString::fromLatin1(s.text));
        EXPECT_EQ(edit.caret, edit.text.indexOf(u')'));
        text = edit.text;
        caret = edit.caret;
    }
    // A caret past the end keeps nothing after the reference.
    EXPECT_EQ(formulaDragEdit(QStringLiteral("=A1"), 10, 1, 0, 0, 1, 1).text, QStringLiteral("=A1:B2"));
}

} // namespace
} // namespace zd

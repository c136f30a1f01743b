#pragma once
// Selection arithmetic of a table grid on screen, over plain values: spreadsheet column
// labels, the cell under a point, whole-row and whole-column selections, header drag
// extension, the header fill, the drag auto-scroll speed, the uniform-cell estimate used
// while auto-scrolling and the text edit of a formula reference dragged over cells.
// The component state calls these; they hold no state of their own.
#include <QColor>
#include <QPointF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zd {

// The selection part of a table's on-screen state. A range exists only when both anchor
// fields are set; the active cell is then its moving corner.
struct TableSelectionValues {
    int rowCount = 0;
    int colCount = 0;
    int activeRow = 0;
    int activeCol = 0;
    std::optional<int> rangeAnchorRow;
    std::optional<int> rangeAnchorCol;

    bool hasRange() const { return rangeAnchorRow.has_value() && rangeAnchorCol.has_value(); }
    bool operator==(const TableSelectionValues &) const = default;
};

// Spreadsheet letters of a column index from 0: A … Z, AA, AB, … (bijective base 26).
QString columnLabelLocal(int column);

// The column whose right edge (running sum of the widths) first exceeds x; at or past the
// last edge the last column; left of the grid column 0. No columns give 0.
int colFromX(const std::vector<double> &columnWidths, double x);
// The row whose bottom offset first exceeds y. rowOffsets holds the top of every row and
// then the bottom of the last one (row count + 1 entries, the first 0). Past the last row
// the last row; above the grid row 0.
int rowFromY(const std::vector<double> &rowOffsets, double y);
// The running offsets of a list of sizes: 0, s0, s0 + s1, … (size + 1 entries).
std::vector<double> runningOffsets(const std::vector<double> &sizes);
// Walks the sizes from 0 and returns the first index whose running end exceeds local;
// past the end the last index (0 when there are none).
int indexAtLocalOffset(const std::vector<double> &sizes, double local);

// Header colours of a grid, from its text colour.
struct TableHeaderColors {
    QColor text;
    QColor primary;
    bool lightTheme = true;

    QColor border() const;     // text at 10 %
    QColor headerFill() const; // text at 6 %
};
// The header fill, or with the selection tint (text at 10 %, 8 % on a light theme) laid
// over it when the header's row or column is selected.
QColor headerFillFor(const TableHeaderColors &colors, bool selected);
// Source-over blend of top onto bottom.
QColor blendOver(const QColor &top, const QColor &bottom);

// Whether a row (or column) header shows as selected: its index is the active one or lies
// between the range anchor and the active index while a range exists.
bool tableHeaderSelected(int index, int activeIndex, std::optional<int> anchorIndex, bool rangeExists);

// Whole-table selection: anchor at the last cell, active cell at (0, 0).
void selectAllValues(TableSelectionValues &v);
// Whole column over all rows. With shift the anchor column keeps its value (or takes the
// active column when there was none), so the selection spans from there to column.
void selectWholeColumnValues(TableSelectionValues &v, int column, bool shift);
// Whole row; rows and columns exchanged.
void selectWholeRowValues(TableSelectionValues &v, int row, bool shift);
// A header drag from startRow with the pointer over row: whole rows from startRow to row,
// active cell at (row, 0). Returns false (and changes nothing) when already so.
bool extendRowHeaderDragValues(TableSelectionValues &v, int startRow, int row);
bool extendColumnHeaderDragValues(TableSelectionValues &v, int startColumn, int column);

// Auto-scroll speed in logical pixels per step for a coordinate v inside an extent: up to
// 18 toward the nearer edge within 36 of it (quadratic), 0 farther in.
double dragAutoScrollSpeed(double v, double extent);

// The cell under a grid point when every cell has the average width and the estimated
// height, clamped into the table. nullopt when either size is not above 0.
std::optional<std::pair<int, int>> estimateCellAt(QPointF gridPoint, double averageColumnWidth,
                                                  double rowHeightEstimate, int rowCount, int colCount);

// A cell reference "B3", or the range "B3:D5" when (row, column) differs from the start.
QString formulaDragReference(int startRow, int startCol, int row, int column);
struct FormulaDragEdit {
    QString text;
    int caret = 0;
};
// Replaces the reference that starts at offset and ends at the caret (base) with the
// reference for the current cell; the caret lands right after it.
FormulaDragEdit formulaDragEdit(const QString &text, int base, int offset, int startRow, int startCol, int row,
                                  int column);

} // namespace zd

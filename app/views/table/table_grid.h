#pragma once
// The arithmetic of a table's grid that needs no widget: the row under a height, merged regions
// widening a range of rows, and which rows a long table builds.
#include "views/table/table_component_state.h"

#include <QVariantMap>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

// The largest row i with offsets[i] <= y (offsets holds one running sum more than there are
// rows): 0 above the table, the last row below it.
int qxBisectRow(const std::vector<double> &offsets, double y);
// Widens first .. last (inclusive) by every merged region of "mergedCells" that overlaps it, in
// the list's order, then clamps both ends to the table.
std::pair<int, int> qxExpandRowRangeForMerges(const QVariantMap &metadata, int first, int last, int rowCount);
// The rows to build for a visible range and, when the active row must show too, its range:
// before it as a range of its own, after it, or merged with it when they touch.
QXGridRowsPlan qxPlanGridRows(const std::vector<double> &offsets, int rowCount, std::pair<int, int> range,
                              std::optional<std::pair<int, int>> activeRange);
// [first row, last row, first column, last column] between the anchor (the active cell where
// none) and the active cell.
std::array<int, 4> qxSelectionBoundsOf(std::optional<int> anchorRow, std::optional<int> anchorCol, int activeRow, int activeCol);

} // namespace zd

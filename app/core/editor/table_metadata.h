#pragma once
// Index-keyed table settings follow the grid when rows or columns are inserted, removed, moved
// or sorted: the per-row and per-column lists ("rowHeights", "columnWidths", "columnAligns"),
// the maps keyed by cell ("cellAligns", "cellColors", "cellFontColors", "cellFontSizes") and
// the merged ranges ("mergedCells"). Values of another shape than the table writes are kept as
// they are; every key keeps its shape.
#include <QVariantMap>

#include <optional>
#include <vector>

namespace zd {

enum class TableAxis { rows, columns };

// A merged range, inclusive, top-left to bottom-right.
struct TableMergeRange {
    int startRow = 0;
    int startCol = 0;
    int endRow = 0;
    int endCol = 0;
    bool contains(int row, int col) const { return startRow <= row && row <= endRow && startCol <= col && col <= endCol; }
    bool operator==(const TableMergeRange &) const = default;
};

// The readable ranges of "mergedCells": a missing start counts as 0 and a missing end as its
// start; entries that are not maps are skipped. Corners are ordered.
std::vector<TableMergeRange> tableMergedRanges(const QVariantMap &metadata);

// The settings after a row or column was inserted at index (new entries take the defaults:
// row height 36, column width 140, alignment "left"); a merge the insert falls inside grows.
QVariantMap shiftTableMetadataForInsert(const QVariantMap &metadata, TableAxis axis, int index);
// The settings after the row or column at index was removed: its entries go, later ones move
// up, merges shrink (and go when one cell is left).
QVariantMap shiftTableMetadataForRemove(const QVariantMap &metadata, TableAxis axis, int index);
// The settings after the rows or columns were reordered: newIndexOf[old] is where the old row
// or column went (a permutation of 0 .. count - 1). A merge whose rows or columns are no longer
// side by side is dropped.
QVariantMap permuteTableMetadata(const QVariantMap &metadata, TableAxis axis, const std::vector<int> &newIndexOf);

// A metadata value with stored JSON arrays and objects turned into Qt lists and maps (all the
// way down); other values as they are.
QVariant tableMetadataPlain(const QVariant &value);

// The cell key "row,col" of the table's per-cell maps.
QString tableCellKey(int row, int col);
std::optional<std::pair<int, int>> parseTableCellKey(const QString &key);

} // namespace zd

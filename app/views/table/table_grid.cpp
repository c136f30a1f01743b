// The table's grid: column widths from the width mode or the stored widths, row heights, the
// rows to build (a long table builds only those near the view), the floating band of column
// labels, the grid's own pointer release and wheel handling, and its paint.
#include "views/table/table_grid.h"
#include "views/table/table_cell_inline.h"

#include "views/table/table_component.h"
#include "views/table/table_component_state.h"

#include <utility>
#include "views/table/table_cell_render.h"

#include "core/editor/table_formula_evaluator.h"
#include "core/editor/table_metadata.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zd {

// Both ends of a range are included, so a range 3..7 counts 5 rows. A range whose last lies before
// its first counts 0 rather than lowering the sum.
int GridRowsPlan::rowsBuilt() const {
    int n = 0;
    for (const auto &r : ranges)
        n += std::max(0, r.last - r.first + 1);
    return n;
}

// Finds the row at a height by binary search. The offsets hold one entry per row plus the total
// height, so the last row is size - 2. With offsets {0, 44, 88, 132} and y = 50, mid is first 1
// (44 <= 50, lo = 1), then 2 (88 > 50, hi = 1), and row 1 is returned. The single entry of an
// empty grid gives 0.
int bisectRow(const std::vector<double> &offsets, double y) {
    const int last = int(offsets.size()) - 2;
    if (last < 0)
        return 0;
    // Largest i in 0 .. last with offsets[i] <= y; 0 above the table, the last row below it.
    int lo = 0;
    int hi = last;
    // Written as a negation so that a NaN height ends here as well, as row 0.
    if (!(y >= offsets[0]))
        return 0;
    while (lo < hi) {
        // The middle is rounded up because lo is set to mid itself. Rounded down, lo = 4 and hi =
        // 5 would give mid = 4 again and the loop would not end.
        const int mid = lo + (hi - lo + 1) / 2;
        if (offsets[size_t(mid)] <= y)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Widens a span of rows so that a merged region touching it is taken in from its first row to its
// last: rows 10..20 with a region over rows 8..12 become 8..20. The span grows while the loop
// runs, so later regions are tested against the widened one.
std::pair<int, int> expandRowsForMerges(const QVariantMap &metadata, int first, int last, int rowCount) {
    if (metadata.value(QStringLiteral("mergedCells")).metaType().id() == QMetaType::QVariantList) {
        for (const auto &range : tableMergedRanges(metadata)) {
            if (range.endRow >= first && range.startRow <= last) {
                first = std::min(first, range.startRow);
                last = std::max(last, range.endRow);
            }
        }
    }
    // Regions may have pushed the span past the table, so both ends are cut to its rows. With no
    // rows, both become 0.
    const int top = std::max(0, rowCount - 1);
    return {std::clamp(first, 0, top), std::clamp(last, 0, top)};
}

// Turns the rows to build into ranges in ascending order, with the heights of the gaps between
// them. For 500 rows of 44 px, a view of 100..120 and an active row 3, the ranges are 3..3 and
// 100..120, the spacers before them are 132 and 96 * 44 = 4224, and the spacer after is 379 * 44 =
// 16676. Built rows and spacers together keep the full height of the table.
GridRowsPlan planGridRows(const std::vector<double> &offsets, int rowCount, std::pair<int, int> range,
                              std::optional<std::pair<int, int>> activeRange) {
    std::vector<std::pair<int, int>> ranges{range};
    if (activeRange) {
        const auto ar = *activeRange;
        // The active row gets a range of its own only if at least one row lies between it and the
        // view. Beside a view of 100..120, row 98 stays apart, while row 99 touches it and gives
        // one range 99..120. Overlapping ranges would build a row twice.
        if (ar.second < range.first - 1)
            ranges.insert(ranges.begin(), ar);
        else if (range.second < ar.first - 1)
            ranges.push_back(ar);
        else
            ranges[0] = {std::min(range.first, ar.first), std::max(range.second, ar.second)};
    }
    GridRowsPlan plan;
    int next = 0;
    // A row past the end reads the last entry, the total height. This is what makes the spacer
    // after the last row come out as 0.
    auto offsetAt = [&](int row) { return offsets[size_t(std::clamp(row, 0, int(offsets.size()) - 1))]; };
    for (const auto &[first, last] : ranges) {
        GridRowsPlan::Range r;
        r.first = first;
        r.last = last;
        r.spacerBefore = std::max(0.0, offsetAt(first) - offsetAt(next));
        plan.ranges.push_back(r);
        next = last + 1;
    }
    plan.spacerAfter = std::max(0.0, offsetAt(rowCount) - offsetAt(next));
    return plan;
}

// ---- state: layout

QSizeF TableGrid::layoutGrid(double width, const CellTextStyle &cellStyle, const QColor &ink, bool showHeaders) {
    // The order matters from here on: the column widths are settled first, the row heights are
    // measured with them, the grid's size is taken from both, and the column band is synced last
    // because it copies the widths and the scroll offset.
    const auto table = m_state.node();
    const int rows = m_state.rowCount();
    const int cols = m_state.colCount();
    m_state.m_cellStyle = cellStyle;
    m_state.m_ink = ink;
    m_state.m_showHeaders = showHeaders;
    // With nothing to lay out, the offsets still keep one entry of 0, so code that reads back()
    // has a value and bisectRow answers 0. The column band is hidden too, as there are no columns
    // to label.
    if (!table || rows == 0 || cols == 0) {
        m_state.layoutColumnWidths.clear();
        m_state.layoutRowHeights.clear();
        m_state.layoutRowOffsets.assign(1, 0.0);
        // The revision goes up wherever this code rewrites the row offsets, so a holder of values
        // derived from them can tell that they are stale.
        ++m_state.m_rowOffsetsRevision;
        m_state.m_gridSize = QSizeF(0, 0);
        m_state.m_gridOverflow = false;
        syncFloatingColumnBand(false);
        return m_state.m_gridSize;
    }
    const double fontSize = m_state.m_component ? m_state.m_component->fontSize : 16;
    m_state.m_rowHeaderWidth = TableSizes::kRowHeaderW(fontSize, rows);
    // The columns share what the row labels leave. If the labels take up the whole width, the full
    // width is used instead, so the available width does not turn zero or negative on their
    // account.
    double avail = width - m_state.m_rowHeaderWidth;
    if (!(avail > 0))
        avail = width;
    m_state.availableGridWidth = avail;
    m_state.minimumGridWidth = cols * 140.0;
    // The width to share out depends on the mode, with a floor of 140 px a column. For 3 columns
    // and 900 px available, the default gives 300 each and fitContent 140 each. A custom frame of
    // 700 with 40 px of row labels and a padding of 10 leaves 640, about 213 each. A custom mode
    // without a frame width falls back to the available width.
    double target = avail;
    if (m_state.widthMode == TableWidthMode::fitContent)
        target = cols * 140.0;
    else if (m_state.widthMode == TableWidthMode::custom)
        target = m_state.frameWidth ? *m_state.frameWidth - m_state.m_rowHeaderWidth - 2 * m_state.framePadding : avail;
    target = std::max(target, cols * 140.0);

    const QVariant stored = table->metadata().value(QStringLiteral("columnWidths"));
    // Widths count as explicit when there are overrides in the size state or a stored list that is
    // not empty. They are then read column by column, and the target width worked out above has no
    // part in them.
    const bool explicitWidths =
        m_state.sizes.columnWidthOverrides.has_value() ||
        ((stored.metaType().id() == QMetaType::QVariantList && !stored.toList().isEmpty()) || storedJsonListNonEmpty(stored));
    std::vector<double> widths(static_cast<size_t>(cols), 0.0);
    for (int c = 0; c < cols; ++c)
        widths[size_t(c)] = explicitWidths ? m_state.sizes.getColumnWidth(*table, c) : std::max(target / cols, 140.0);
    double total = 0;
    for (double w : widths)
        total += w;
    // The half pixel of slack keeps rounding in the sum of divided widths from counting as an
    // overflow, which would bring up the scrollbar.
    m_state.m_gridOverflow = total > avail + 0.5;
    m_state.defaultColumnWidth = total / cols;
    m_state.defaultRowHeight = 44;
    m_state.layoutColumnWidths = widths;
    m_state.totalColumnsWidth = total;
    // The heights are measured with the widths just settled, so this has to come after them and
    // before the offsets are read for the grid's height.
    solveRowHeightsFor(table, cellStyle, widths);
    m_state.hScrollOffset = std::clamp(m_state.hScrollOffset, 0.0, maxHScrollOffset());

    double stackWidth = (m_state.widthMode == TableWidthMode::fitWindow && !m_state.m_gridOverflow) ? std::max(avail, total) : total;
    const double scrollerWidth = std::max(0.0, width - m_state.m_rowHeaderWidth);
    Q_UNUSED(stackWidth)
    const double height = m_state.layoutRowOffsets.back() + (m_state.m_gridOverflow ? 16.0 : 0.0);
    // The width is that of the visible part, not of the columns' sum; maxHScrollOffset() takes the
    // difference of the two. An overflowing grid is 16 px taller than its rows, which is the room
    // hScrollbarRects() places its bar in.
    m_state.m_gridSize = QSizeF(m_state.m_rowHeaderWidth + scrollerWidth, height);
    syncFloatingColumnBand(showHeaders);
    return m_state.m_gridSize;
}

// Brings the row heights and offsets up to date in one of three ways. If just the node or the
// edited text changed, the affected rows are measured again. If the node, widths or style changed
// where that shortcut does not apply, or heights are stored, a cell is being edited, or the row
// count differs, every row is solved. Otherwise the heights stay as they are. What was measured is
// then remembered for the next call.
void TableGrid::solveRowHeightsFor(const std::shared_ptr<const TableNode> &table, const CellTextStyle &style,
                                               const std::vector<double> &widths) {
    const int rows = table->rowCount();
    const int cols = table->colCount();
    const QVariant stored = table->metadata().value(QStringLiteral("rowHeights"));
    const bool storedHeights = m_state.sizes.rowHeightOverrides.has_value() ||
                               ((stored.metaType().id() == QMetaType::QVariantList && !stored.toList().isEmpty()) || storedJsonListNonEmpty(stored));
    // The node of the last measurement is held by a shared pointer, so it can still be compared
    // with the new one, row by row, after the table has moved on.
    const auto previous = m_heightsNode;
    // The edited cell is measured with the editor's text in its place.
    const std::optional<int> editRow =
        m_state.inlineEditing && m_state.sizes.inlineEditing && m_state.sizes.cellEditingController ? m_state.sizes.editingRow : std::nullopt;
    const QString editText = editRow ? m_state.sizes.cellEditingController->text() : QString();
    // True when the editor opened, closed or changed rows, and when the text in it changed. The
    // text is compared only while a row is being edited.
    const bool editMoved = editRow != m_heightsEditRow || (editRow && editText != m_heightsEditText);
    // A node that differs from the last one in a few cells (a commit) re-measures only the rows
    // holding them, and an edit opened, typed into or closed only the edited row: the heights of
    // measured rows depend on nothing but their texts and images, the widths and the style.
    const bool incremental = previous && !storedHeights && !m_heightsStored && previous->rowCount() == rows &&
                             previous->colCount() == cols && m_heightsWidths == widths && m_heightsStyle == style.hash() &&
                             m_heightsAspectRevision == m_state.imageAspectRevision && m_state.layoutRowHeights.size() == size_t(rows);
    if (incremental && (previous != table || editMoved)) {
        const CellTextStyle headerStyle = style.withWeight(600);
        bool changed = false;
        // Measures one row again and notes a change only if the height really differs. An equal
        // height leaves the offsets alone and allows a repaint of single cells instead of the
        // whole grid.
        auto remeasure = [&](int r) {
            const double h = m_state.sizes.measureRowHeight(*table, style, cols, widths, headerStyle, r, 44);
            if (h != m_state.layoutRowHeights[size_t(r)]) {
                m_state.layoutRowHeights[size_t(r)] = h;
                changed = true;
            }
            ++m_rowsRemeasured;
        };
        // Remembers the last row the comparison below measured, so that after a commit to one row
        // the edited row is not measured a second time.
        std::optional<int> measuredRow;
        if (previous != table) {
            const auto &nowRows = table->sharedRows();
            const auto &beforeRows = previous->sharedRows();
            for (int r = 0; r < rows; ++r) {
                // Rows the commit did not touch are the very rows of the previous node, a chunk of
                // them at a time.
                if (size_t(r) % TableRows::kChunk == 0 && nowRows.sameChunk(beforeRows, size_t(r) / TableRows::kChunk)) {
                    // Skips to the last row of the shared chunk, and the loop's own step then
                    // enters the next one. With chunks of 64, r = 64 becomes 127 and then 128.
                    // Going past the last row simply ends the loop.
                    r += int(TableRows::kChunk) - 1;
                    continue;
                }
                // Within a chunk that was replaced, most rows may still be the same objects as
                // before, and those need no cell by cell comparison.
                if (table->sharesRowWith(*previous, r))
                    continue;
                const auto &now = nowRows[size_t(r)];
                const auto &before = beforeRows[size_t(r)];
                // Tells whether the row can keep its height, which rests on texts and images. The
                // loop does not stop at the first difference, because each differing cell has to
                // be listed for the repaint.
                bool same = true;
                for (int c = 0; c < cols; ++c) {
                    const bool sameText = now.cells[size_t(c)].text() == before.cells[size_t(c)].text();
                    same = same && sameText && now.images[size_t(c)] == before.images[size_t(c)];
                    // Styles alone keep the height but not the look.
                    if (!sameText || now.images[size_t(c)] != before.images[size_t(c)] || !(now.cells[size_t(c)] == before.cells[size_t(c)]))
                        m_state.m_changedCells.push_back({r, c});
                }
                // A row that differs in styles alone has its cells listed for painting by now, but
                // needs no new measurement.
                if (same)
                    continue;
                remeasure(r);
                measuredRow = r;
            }
        }
        // The row the editor was measured in and the row it is measured in now.
        if (editMoved) {
            // When the editor moves from row 4 to row 7, both are measured: row 4 goes back to its
            // own text and row 7 takes the editor's. Typing within one row adds that row once. The
            // range check below covers a remembered row that no longer exists.
            std::vector<int> editRows;
            if (m_heightsEditRow)
                editRows.push_back(*m_heightsEditRow);
            if (editRow && editRow != m_heightsEditRow)
                editRows.push_back(*editRow);
            for (const int r : editRows)
                if (r >= 0 && r < rows && r != measuredRow)
                    remeasure(r);
        }
        // The cells above are all that changed unless a height did (then the rows below move).
        if (!changed && !m_repaintSince)
            m_repaintSince = previous;
        // One new height moves the rows below it, so the offsets are summed afresh and the whole
        // grid is painted. Heights of 44, 60 and 44 give the offsets 0, 44, 104 and 148.
        if (changed) {
            m_state.m_repaintWhole = true;
            m_state.layoutRowOffsets.assign(size_t(rows) + 1, 0.0);
            ++m_state.m_rowOffsetsRevision;
            for (int r = 0; r < rows; ++r)
                m_state.layoutRowOffsets[size_t(r) + 1] = m_state.layoutRowOffsets[size_t(r)] + m_state.layoutRowHeights[size_t(r)];
        }
    } else if (!incremental && (previous != table || m_heightsWidths != widths || m_heightsStyle != style.hash() || storedHeights ||
                                m_state.inlineEditing || m_state.layoutRowHeights.size() != size_t(rows))) {
        // The full solve replaces heights and offsets together, so they cannot disagree, and
        // counts all rows as measured.
        const auto &solved = m_state.sizes.solveRowHeights(table, style, cols, widths, rows);
        m_state.layoutRowHeights = solved.heights;
        m_state.layoutRowOffsets = solved.offsets;
        ++m_state.m_rowOffsetsRevision;
        m_rowsRemeasured += rows;
        m_state.m_repaintWhole = true;
    }
    // Stored on every call, even when nothing was measured, so that the next call compares with
    // the state the present heights stand for. A new input to the measurement needs its own entry
    // here and in the test above.
    m_heightsNode = table;
    m_heightsWidths = widths;
    m_heightsStyle = style.hash();
    m_heightsStored = storedHeights;
    m_heightsAspectRevision = m_state.imageAspectRevision;
    m_heightsEditRow = editRow;
    m_heightsEditText = editText;
}

// The claim is made only when the right button is the one button down. A press with the left
// button held as well does not match.
void TableGrid::onColumnBandPointerDown(Qt::MouseButtons buttons) {
    if (buttons == Qt::RightButton)
        blockSecondaryClickClaimed = true;
}

// Reading the claim also clears it, so one press on the column band answers for one secondary
// click and not for a later one.
bool TableGrid::takeBlockSecondaryClickClaim() {
    return std::exchange(blockSecondaryClickClaimed, false);
}

// How far the columns can be scrolled: their total width less the visible part beside the row
// labels. Columns of 700 px in a grid 600 px wide with 40 px of labels give 700 - 560 = 140. A
// grid that does not overflow gives 0, which also brings a left-over offset back to 0 when it is
// clamped.
double TableGrid::maxHScrollOffset() const {
    if (!m_state.m_gridOverflow)
        return 0;
    return std::max(0.0, m_state.totalColumnsWidth - (m_state.m_gridSize.width() - m_state.m_rowHeaderWidth));
}

std::pair<int, int> TableGrid::expandRowRangeForMerges(int first, int last, int rows) const {
    const auto table = m_state.node();
    if (!table)
        return {first, last};
    return expandRowsForMerges(table->metadata(), first, last, rows);
}

// Stands in for the visible range while the grid's place in the scroller cannot be measured. It
// takes the rows from the top that fill the height of the primary screen, or 1200 px if there is
// none, plus 5. At 1080 px and rows of 44 px that is row 24, so rows 0..29.
std::pair<int, int> TableGrid::firstFrameRowRange(int rows) const {
    double h = 0;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        h = screen->size().height();
    if (!(h > 0))
        h = 1200;
    auto *self = &m_state;
    // The flag lets many calls within one frame ask for a single rebuild. It is cleared before the
    // rebuild runs, so a rebuild that ends up here again, still without a place, can ask for
    // another.
    if (!m_state.firstFrameRebuildScheduled) {
        self->firstFrameRebuildScheduled = true;
        self->afterFrame([self] {
            self->firstFrameRebuildScheduled = false;
            self->rebuild();
        });
    }
    return {0, std::clamp(bisectRow(m_state.layoutRowOffsets, h) + 5, 0, std::max(0, rows - 1))};
}

// Gives the rows in the scroller's view with 5 more on each side, widened so that merged regions
// are whole. Without a scroller every row counts as visible.
std::pair<int, int> TableGrid::computeVisibleRowRange(int rows) const {
    QWidget *scroller = m_state.virtualScrollable.data();
    if (!scroller && m_state.findScrollable)
        scroller = m_state.findScrollable().scrollable.data();
    if (!scroller)
        return {0, rows - 1};
    // The grid is laid out and placed in (or under) the scroller's viewport.
    if (m_state.layoutRowOffsets.size() < 2 || !m_state.parentWidget() || !m_state.isVisible() || scroller->height() <= 0 ||
        (m_state.parentWidget() != scroller && !scroller->isAncestorOf(&m_state)))
        return firstFrameRowRange(rows);
    // The grid's top in the scroller's own coordinates, negative once it has scrolled off the top.
    // With top = -4400, a view of 800 px and rows of 44 px, the heights 4400 and 5200 fall in rows
    // 100 and 118, so rows 95..123 are built.
    const double top = m_state.mapTo(scroller, QPointF(0, m_state.m_gridOrigin.y())).y();
    const double h = scroller->height();
    const int first = bisectRow(m_state.layoutRowOffsets, -top);
    const int last = bisectRow(m_state.layoutRowOffsets, h - top);
    const int maxRow = std::max(0, rows - 1);
    return expandRowRangeForMerges(std::clamp(first - 5, 0, maxRow), std::clamp(last + 5, 0, maxRow), rows);
}

// The active row stays built outside the view while something depends on it: an open editor or
// menu, the keyboard focus, or the document's selection. An active row outside the table asks for
// nothing.
bool TableGrid::activeRowMustRender(int rows) const {
    if (m_state.activeRow < 0 || m_state.activeRow >= rows)
        return false;
    return m_state.inlineEditing || m_state.menuOpen || m_state.hasFocus() || m_state.documentSelectionInTable();
}

// Decides which rows exist for painting. Up to the threshold that is the whole table in one range.
// Above it, it is the rows near the view, and the active row is passed on separately only if it
// lies outside them and must be kept. paintGrid and takeRepaintRects both go by this plan.
GridRowsPlan TableGrid::buildGridRows(int rows) const {
    if (rows <= 0)
        return {};
    if (rows <= TableComponentState::kVirtualRowThreshold)
        return planGridRows(m_state.layoutRowOffsets, rows, {0, rows - 1}, std::nullopt);
    const auto range = computeVisibleRowRange(rows);
    std::optional<std::pair<int, int>> active;
    if (activeRowMustRender(rows) && (m_state.activeRow < range.first || m_state.activeRow > range.second))
        active = expandRowRangeForMerges(m_state.activeRow, m_state.activeRow, rows);
    return planGridRows(m_state.layoutRowOffsets, rows, range, active);
}

// Returns first row, last row, first column, last column, both ends included, whichever way the
// selection was drawn. An anchor at (5, 3) with the active cell at (2, 4) gives {2, 5, 3, 4}. A
// missing anchor falls back to the active cell, so the bounds hold that one cell.
std::array<int, 4> selectionBoundsOf(std::optional<int> anchorRow, std::optional<int> anchorCol, int activeRow, int activeCol) {
    const int aRow = anchorRow.value_or(activeRow);
    const int aCol = anchorCol.value_or(activeCol);
    return {std::min(aRow, activeRow), std::max(aRow, activeRow), std::min(aCol, activeCol), std::max(aCol, activeCol)};
}

// ---- hit tests

QRectF TableGrid::cellRectInComponent(int row, int col) const {
    // The layout may be older or smaller than the table the caller has in mind, so the indexes are
    // checked against the laid out sizes. Outside them the rectangle is empty.
    if (row < 0 || col < 0 || row >= int(m_state.layoutRowHeights.size()) || col >= int(m_state.layoutColumnWidths.size()))
        return {};
    double x = 0;
    for (int c = 0; c < col; ++c)
        x += m_state.layoutColumnWidths[size_t(c)];
    // The rectangle is that of the cell alone, even inside a merged region, and it is not cut to
    // the view: scrolled sideways, it may lie partly or wholly under the row labels.
    return QRectF(m_state.m_gridOrigin.x() + x - m_state.hScrollOffset, m_state.m_gridOrigin.y() + m_state.layoutRowOffsets[size_t(row)],
                  m_state.layoutColumnWidths[size_t(col)], m_state.layoutRowHeights[size_t(row)]);
}

std::optional<TableCellIndex> TableGrid::cellAtComponentPoint(QPointF point) const {
    if (m_state.layoutRowHeights.empty() || m_state.layoutColumnWidths.empty())
        return std::nullopt;
    const double y = point.y() - m_state.m_gridOrigin.y();
    const double x = point.x() - m_state.m_gridOrigin.x() + m_state.hScrollOffset;
    // The last test keeps the row labels out. With the columns scrolled by 100, a point 20 px left
    // of the origin has x = 80, which would otherwise hit a column hidden under the labels.
    if (y < 0 || y >= m_state.layoutRowOffsets.back() || x < 0 || x >= m_state.totalColumnsWidth ||
        point.x() < m_state.m_gridOrigin.x())
        return std::nullopt;
    const int row = bisectRow(m_state.layoutRowOffsets, y);
    int col = 0;
    double acc = 0;
    // The loop stops at the last column, which takes whatever is left of the width, so the index
    // stays valid even if the sums differ by rounding.
    for (; col < int(m_state.layoutColumnWidths.size()) - 1; ++col) {
        if (x < acc + m_state.layoutColumnWidths[size_t(col)])
            break;
        acc += m_state.layoutColumnWidths[size_t(col)];
    }
    // A point anywhere in a merged region answers with the region's first cell. A stored region
    // may start before the table, hence the floor at 0.
    if (const auto table = m_state.node()) {
        for (const auto &range : tableMergedRanges(table->metadata()))
            if (range.contains(row, col))
                return TableCellIndex{std::max(0, range.startRow), std::max(0, range.startCol)};
    }
    return TableCellIndex{row, col};
}

// ---- floating band of column labels

void TableGrid::syncFloatingColumnBand(bool showHeaders) {
    TableEditHost *tableHost = m_state.host();
    if (!tableHost)
        return;
    // Forgetting the last look along with hiding the band makes sure that the next call to show it
    // is not taken for a repeat.
    if (!showHeaders) {
        m_bandShown.reset();
        tableHost->hideFloatingChrome(&m_state);
        return;
    }
    // Showing the band again paints it again: a cell commit or an editor opened on a cell leaves
    // a band that would paint the same as it is.
    BandLook look;
    look.anchor = m_state.m_bandAnchor ? m_state.m_bandAnchor() : std::nullopt;
    look.columnWidths = m_state.layoutColumnWidths;
    look.hScroll = m_state.hScrollOffset;
    look.rowHeaderWidth = m_state.m_rowHeaderWidth;
    look.fontSize = m_state.m_component ? m_state.m_component->fontSize : 16;
    look.activeCol = m_state.activeCol;
    look.anchorCol = m_state.anchorCol;
    look.selection = m_state.hasRangeSelection() ? std::optional(m_state.selectionBounds()) : std::nullopt;
    // An unchanged look is enough to skip only when this repaint is about single cells. In other
    // repaints the band is shown again even with the same look, since its painting also reads
    // things the look does not hold, such as the ink and the cell font.
    if (m_state.m_cellsOnlyRepaint && m_bandShown == look)
        return;
    m_bandShown = std::move(look);
    FloatingChromeEntry entry;
    entry.ownerNodeId = m_state.nodeId();
    // The host keeps these callbacks and may call them after the component is gone. The guarded
    // pointer is null by then, and they do nothing.
    QPointer<TableComponentState> self(&m_state);
    const double headerHeight = TableSizes::kColHeaderH(m_state.m_component ? m_state.m_component->fontSize : 16);
    entry.anchorRect = [self]() -> std::optional<QRectF> {
        if (!self || !self->m_bandAnchor)
            return std::nullopt;
        return self->m_bandAnchor();
    };
    const double rowHeader = m_state.m_rowHeaderWidth;
    // The band sits on top of the anchor and reaches left over the row labels. An anchor from
    // (100, 200) to (700, 600) with labels of 40 and a header height of 28 gives a band from (60,
    // 172) to (700, 200). Both sizes are copied here, so the band has to be shown again when they
    // change; the look compares the label width and font size for that.
    entry.placement = [rowHeader, headerHeight](const QRectF &a) {
        return QRectF(QPointF(a.left() - rowHeader, a.top() - headerHeight), QPointF(a.right(), a.top()));
    };
    entry.paint = [self](QPainter &painter, const QRectF &rect) {
        if (self)
            self->grid().paintColumnBand(painter, rect);
    };
    tableHost->showFloatingChrome(&m_state, std::move(entry));
}

// A new place moves the anchor, so the band is synced again, provided the component is mounted and
// its headers are shown.
void TableGrid::onPlaced() {
    if (m_state.m_mounted && m_state.m_showHeaders)
        syncFloatingColumnBand(true);
}

// Paints the labels of the columns, unless a painter has been set for the band, which then does
// all of it. Without a valid paper colour the labels go straight onto what lies below.
void TableGrid::paintColumnBand(QPainter &painter, const QRectF &rect) const {
    if (m_state.columnBandPainter) {
        m_state.columnBandPainter(painter, rect);
        return;
    }
    const TableEditHost *tableHost = m_state.host();
    QColor paper = tableHost ? QColor(tableHost->paperColorHex()) : QColor();
    painter.save();
    painter.setClipRect(rect);
    if (paper.isValid())
        painter.fillRect(rect, paper);
    QFont font = m_state.m_cellStyle.font;
    font.setPointSizeF(TableSizes::kHeaderFontSize(m_state.m_component ? m_state.m_component->fontSize : 16));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    QColor ink = m_state.m_ink;
    ink.setAlphaF(0.9f);
    painter.setPen(ink);
    double x = rect.left() + m_state.m_rowHeaderWidth - m_state.hScrollOffset;
    // This clip replaces the one used for the paper: the fill covers the corner above the row
    // labels too, but column labels scrolled to the left must not run into that corner.
    painter.setClipRect(QRectF(rect.left() + m_state.m_rowHeaderWidth, rect.top(), rect.width() - m_state.m_rowHeaderWidth, rect.height()));
    for (int c = 0; c < int(m_state.layoutColumnWidths.size()); ++c) {
        const double w = m_state.layoutColumnWidths[size_t(c)];
        if (x + w >= rect.left() && x <= rect.right())
            painter.drawText(QRectF(x, rect.top(), w, rect.height()), Qt::AlignCenter, TableFormulaEvaluator::columnLabel(c));
        x += w;
    }
    painter.restore();
}

// ---- pointer release, cancel and wheel over the grid

void TableGrid::stopDragAutoScroll() {
    m_state.dragAutoScrollTimer->stop();
    m_state.dragPointerPosition.reset();
    m_state.verticalScrollable = nullptr;
}

// The pending menu is dropped before the pointer ends, so a cancelled press cannot open it later.
// The rest is the same clean-up as on a release.
void TableGrid::onGridPointerCancel(int pointerId) {
    m_state.pendingMenuPosition.reset();
    m_state.pendingMenuRow.reset();
    m_state.pendingMenuCol.reset();
    endGridPointer(pointerId);
}

// Ends whichever drag is running. A drag picking cells for a formula comes first, ends whatever
// the pointer id, and hands the focus back to the inline editor. A selection drag ends only for
// the pointer that began it, and the cells it selected stay selected, as the anchor and the active
// cell are not touched.
void TableGrid::endGridPointer(int pointerId) {
    if (m_state.formulaRefDragActive) {
        m_state.formulaRefDragActive = false;
        m_state.formulaRefDragRow.reset();
        m_state.formulaRefDragCol.reset();
        m_state.formulaRefDragEndRow.reset();
        m_state.formulaRefDragEndCol.reset();
        if (m_state.inlineEditFocusNode)
            m_state.inlineEditFocusNode->setFocus(Qt::OtherFocusReason);
    } else if (m_state.dragSelectPointer && *m_state.dragSelectPointer == pointerId) {
        m_state.dragSelectPointer.reset();
        m_state.dragSelectOrigin.reset();
        m_state.dragSelectRow.reset();
        m_state.dragSelectCol.reset();
        m_state.dragSelectMoved = false;
        stopDragAutoScroll();
    }
}

// A release opens the context menu if a press left one pending, and otherwise just ends the drag.
// The pending values are copied out and cleared before anything is called, so a callback that
// leads back here does not find them again.
void TableGrid::onGridPointerUp(int pointerId) {
    if (!m_state.pendingMenuPosition) {
        endGridPointer(pointerId);
        return;
    }
    const QPointF position = *m_state.pendingMenuPosition;
    int row = m_state.pendingMenuRow.value_or(m_state.activeRow);
    int col = m_state.pendingMenuCol.value_or(m_state.activeCol);
    m_state.pendingMenuPosition.reset();
    m_state.pendingMenuRow.reset();
    m_state.pendingMenuCol.reset();
    // A merged region is handled by its first cell, the cell that the selection and the paint
    // compare with.
    if (const auto table = m_state.node()) {
        for (const auto &range : tableMergedRanges(table->metadata()))
            if (range.contains(row, col)) {
                row = range.startRow;
                col = range.startCol;
                break;
            }
    }
    // On the very cell being edited, the menu opens with the edit still running and is told so by
    // the true flag. On another cell, the edit is committed before the selection moves, so the
    // text goes to the cell it was typed in.
    if (m_state.inlineEditing) {
        if (m_state.editingRow.value_or(m_state.activeRow) == row && m_state.editingCol.value_or(m_state.activeCol) == col) {
            if (m_state.openCellContextMenu)
                m_state.openCellContextMenu(position, true);
            return;
        }
        m_state.inlineEdit().commitInlineCellEdit();
    }
    // A menu inside a selected range keeps the range. With rows 1..3 and columns 0..2 selected,
    // cell (2, 1) leaves it as it is, while cell (5, 1) drops the anchor and becomes the active
    // cell. With no range, the cell under the pointer becomes active.
    const auto b = m_state.selectionBounds();
    if (!m_state.hasRangeSelection() || row < b[0] || row > b[1] || col < b[2] || col > b[3]) {
        m_state.anchorRow.reset();
        m_state.anchorCol.reset();
        m_state.activeRow = row;
        m_state.activeCol = col;
    }
    if (m_state.openCellContextMenu)
        m_state.openCellContextMenu(position, false);
}

// Handles sideways scrolling and returns whether the wheel was used. A plain vertical wheel
// returns false, so the caller can let the page scroll. Shift turns a vertical wheel sideways, and
// one step of 120 moves 48 px.
bool TableGrid::onGridWheel(QPointF angleDelta, bool shiftHeld) {
    if (!m_state.m_gridOverflow || maxHScrollOffset() <= 0)
        return false;
    if (angleDelta.x() == 0 && !shiftHeld)
        return false;
    const double delta = angleDelta.x() != 0 ? angleDelta.x() : angleDelta.y();
    // A wheel turned away from the user scrolls to the left, as a page scroll would go up.
    const double next = std::clamp(m_state.hScrollOffset - delta / 120.0 * 48.0, 0.0, maxHScrollOffset());
    // At either end the wheel still counts as used though nothing moves, so the caller does not
    // pass it on as a page scroll.
    if (next == m_state.hScrollOffset)
        return true;
    m_state.hScrollOffset = next;
    m_state.requestPaint();
    return true;
}

// ---- paint

std::optional<std::vector<QRectF>> TableGrid::takeRepaintRects() {
    // Everything gathered since the last paint is taken and cleared before the first return, so
    // nothing of it leaks into the next paint. No value means that the whole grid must be painted;
    // a list holds the only rectangles that need it.
    const bool whole = std::exchange(m_state.m_repaintWhole, false);
    const bool cellsOnly = std::exchange(m_state.m_cellsOnlyRepaint, false);
    const std::vector<TableCellIndex> changed = std::exchange(m_state.m_changedCells, {});
    std::vector<QRectF> extra = std::exchange(m_state.m_extraRepaintRects, {});
    // The node from before the first small change since the last take, not the latest one, so that
    // several commits between two paints are still compared with what is on screen.
    const std::shared_ptr<const TableNode> before = std::exchange(m_repaintSince, nullptr);
    const auto table = m_state.node();
    if (whole || !table)
        return std::nullopt;
    if (cellsOnly && (!before || before == table)) {
        // A commit that kept the text: the active cell moved, nothing else.
        std::vector<QRectF> rects = std::move(extra);
        for (const TableCellIndex &cell : changed)
            if (cell.row >= 0 && cell.col >= 0 && cell.row < table->rowCount() && cell.col < table->colCount())
                rects.push_back(activeCellPaintRect(cell.row, cell.col));
        return rects;
    }
    if (!before || before == table)
        return std::nullopt;
    const int rows = table->rowCount();
    const int cols = table->colCount();
    // Styles, sizes and merges live in the metadata: a change there may reach any cell.
    if (before->rowCount() != rows || before->colCount() != cols || before->metadata() != table->metadata() ||
        !tableMergedRanges(table->metadata()).empty() || m_state.layoutRowHeights.size() != size_t(rows))
        return std::nullopt;
    std::vector<QRectF> rects = std::move(extra);
    // Changed cells are in the list already, and a formula among them must not be added a second
    // time below.
    QSet<TableCellIndex> done;
    for (const TableCellIndex &cell : changed) {
        done.insert(cell);
        rects.push_back(cellsOnly ? activeCellPaintRect(cell.row, cell.col) : cellRectInComponent(cell.row, cell.col));
    }
    // Formula cells in view show results that may rest on the changed cells: those whose result
    // differs from what the last paint showed (or that it did not show) are painted again.
    TableFormulaEvaluator::Pass *shown = nullptr;
    // The cached results are of use only if they belong to the node that was painted. Those of
    // another node would say nothing about what the screen shows.
    if (m_state.cellSurfacePainter && m_state.cellFormulaPass && m_state.cellFormulaPassNode.lock() == before)
        shown = m_state.cellFormulaPass.get();
    else if (!m_state.cellSurfacePainter && m_formulaPass && m_formulaPassNode.lock() == before)
        shown = m_formulaPass.get();
    // paintFormulaPass() replaces the cached pass when the node has changed, which would destroy
    // the one that shown points to. Holding on to both kinds keeps the old results readable until
    // the comparison is done.
    std::unique_ptr<TableFormulaEvaluator::Pass> keptShown;
    if (shown == m_formulaPass.get())
        keptShown = std::move(m_formulaPass);
    std::shared_ptr<TableFormulaEvaluator::Pass> keptCellPass = m_state.cellFormulaPass;
    TableFormulaEvaluator::Pass &now = paintFormulaPass();
    // Only built rows are searched, so in a long table the formulas far from the view are not
    // worked out here.
    const GridRowsPlan plan = buildGridRows(rows);
    for (const auto &range : plan.ranges)
        for (int r = std::max(0, range.first); r <= std::min(range.last, rows - 1); ++r)
            for (int c = 0; c < cols; ++c) {
                const QString &text = table->cellAt(r, c).text();
                // A formula: "=" after any leading white space (looked at in place, not copied).
                const auto first = std::find_if(text.cbegin(), text.cend(), [](QChar ch) { return !ch.isSpace(); });
                if (first == text.cend() || *first != u'=' || done.contains({r, c}))
                    continue;
                // A formula cell that is not among the changed ones kept its text, so the old pass
                // can be asked with the new node's text. No known result means that the cell was
                // not shown.
                const auto was = shown ? shown->knownResult(text, c, r) : std::nullopt;
                if (!was || *was != now.evaluate(text, c, r))
                    rects.push_back(cellRectInComponent(r, c));
            }
    return rects;
}

QRectF TableGrid::activeCellPaintRect(int row, int col) const {
    // The active cell's ring reaches past its lines, and its row label shows it too.
    const QRectF cell = cellRectInComponent(row, col).adjusted(-4, -4, 4, 4);
    return QRectF(QPointF(std::min(cell.left(), gridRect().left()), cell.top()), cell.bottomRight());
}

// Gives the formula results for the current node, creating a new pass when the node is not the one
// the cached pass was made for. With a cell surface painter the pass lives in the component's
// state, otherwise in the grid itself, so the two ways of painting do not mix their caches.
TableFormulaEvaluator::Pass &TableGrid::paintFormulaPass() {
    const auto table = m_state.node();
    // The reader holds the node weakly, so a cached pass does not keep a replaced table alive. If
    // the node is gone, or the formula refers to a cell outside the table, it reads empty text.
    auto reader = [weak = std::weak_ptr<const TableNode>(table)](int r, int c) -> QString {
        const auto t = weak.lock();
        if (!t || r < 0 || c < 0 || r >= t->rowCount() || c >= t->colCount())
            return QString();
        return t->cellAt(r, c).text();
    };
    const int cols = table ? table->colCount() : 0;
    const int rows = table ? table->rowCount() : 0;
    if (m_state.cellSurfacePainter) {
        if (!m_state.cellFormulaPass || m_state.cellFormulaPassNode.lock() != table) {
            m_state.cellFormulaPass = std::make_shared<TableFormulaEvaluator::Pass>(reader, cols, rows);
            m_state.cellFormulaPassNode = table;
        }
        return *m_state.cellFormulaPass;
    }
    if (!m_formulaPass || m_formulaPassNode.lock() != table) {
        m_formulaPass = std::make_unique<TableFormulaEvaluator::Pass>(reader, cols, rows);
        m_formulaPassNode = table;
    }
    return *m_formulaPass;
}

// Plain text is returned untouched, white space included. A formula is replaced by its result, or
// shown as written if there is none. The cast is needed because asking may create or fill the
// cached pass.
QString TableGrid::displayTextOf(int row, int col) const {
    const auto table = m_state.node();
    if (!table || row < 0 || col < 0 || row >= table->rowCount() || col >= table->colCount())
        return {};
    const QString text = table->cellAt(row, col).text();
    if (!text.trimmed().startsWith(u'='))
        return text;
    return const_cast<TableGrid *>(this)->paintFormulaPass().evaluate(text, col, row).value_or(text);
}

void TableGrid::paintGrid(QPainter &painter, const QPointF &blockTopLeft) const {
    m_cellsPainted = 0;
    const auto table = m_state.node();
    const int rows = m_state.rowCount();
    const int cols = m_state.colCount();
    // After a change of node, the layout may still have the old number of rows. Nothing is painted
    // then, as the row indexes would not fit the heights.
    if (!table || rows == 0 || cols == 0 || m_state.layoutRowHeights.size() != size_t(rows))
        return;
    GridRowsPlan plan = buildGridRows(rows);
    // A paint of part of the view (one changed cell) draws only the rows it reaches: those of
    // each of its rectangles, not of all that lies between them (a changed cell far below the
    // pixel a layout pass asks for at the view's top).
    if (painter.hasClipping()) {
        const QRegion clip = painter.clipRegion();
        if (!clip.isEmpty()) {
            const double gridTop = blockTopLeft.y() + m_state.m_gridOrigin.y();
            std::vector<std::pair<int, int>> reached;
            for (const QRect &r : clip)
                // A pixel more on each side: the region's rectangles are whole pixels.
                reached.emplace_back(bisectRow(m_state.layoutRowOffsets, r.top() - 1 - gridTop),
                                     bisectRow(m_state.layoutRowOffsets, r.top() + r.height() + 1 - gridTop));
            // Sorted, the spans can be joined in one pass: 2..4, 3..6 and 9..9 become 2..6 and
            // 9..9. Left overlapping, they would paint a row twice, and the translucent fills
            // would come out darker.
            std::sort(reached.begin(), reached.end());
            std::vector<std::pair<int, int>> merged;
            for (const auto &span : reached) {
                if (!merged.empty() && span.first <= merged.back().second + 1)
                    merged.back().second = std::max(merged.back().second, span.second);
                else
                    merged.push_back(span);
            }
            // Keeps the parts of the planned rows that the clip reaches. The spacer is set to 0
            // because the paint takes its positions from the row offsets, not from spacers.
            std::vector<GridRowsPlan::Range> cut;
            for (const auto &range : plan.ranges)
                for (const auto &[first, last] : merged)
                    if (std::max(range.first, first) <= std::min(range.last, last))
                        cut.push_back({std::max(range.first, first), std::min(range.last, last), 0});
            plan.ranges = std::move(cut);
        }
    }
    // The pixels this paint may change: a cell holding none of them is not painted (a commit
    // paints its cell and a few formula cells, not the rows they sit in).
    std::optional<QRegion> reach;
    if (painter.hasClipping())
        reach = painter.transform().map(painter.clipRegion());
    // Whether the paint reaches the pixels a cell fills, or only the ring of pixels around them
    // that the ends of its lines may touch (then its surface is painted without its content).
    enum class Reach { none, ring, cell };
    auto reaches = [&](const QRectF &rect) {
        if (!reach)
            return Reach::cell;
        const QRectF device = painter.transform().mapRect(rect);
        // Neighbours round their shared edge alike, and the right and bottom edges are taken one
        // pixel back, so no pixel belongs to two cells. An edge at 100.4 gives pixel 99 to the
        // left cell and 100 to the right one.
        const QRect owned(QPoint(qRound(device.left()), qRound(device.top())),
                          QPoint(qRound(device.right()) - 1, qRound(device.bottom()) - 1));
        if (!owned.isValid())
            return Reach::none;
        if (reach->intersects(owned))
            return Reach::cell;
        return reach->intersects(owned.adjusted(-1, -1, 1, 1)) ? Reach::ring : Reach::none;
    };
    const auto bounds = m_state.selectionBounds();
    const QPointF origin = blockTopLeft + m_state.m_gridOrigin;
    const QRectF scrollerClip(origin.x(), origin.y(), m_state.m_gridSize.width() - m_state.m_rowHeaderWidth, m_state.layoutRowOffsets.back());
    QColor grid = m_state.m_ink;
    grid.setAlphaF(0.18f);
    QColor stripe = m_state.m_ink;
    stripe.setAlphaF(0.035f);
    QColor headerFill = m_state.m_ink;
    headerFill.setAlphaF(0.055f);
    QColor selectedFill = m_state.m_ink;
    selectedFill.setAlphaF(0.1f);
    QColor accent = m_state.m_ink;
    accent.setAlphaF(0.45f);
    const auto merges = tableMergedRanges(table->metadata());
    // Returns a pointer into the list of regions, and the loop below tells regions apart by these
    // pointers. The list must therefore stay unchanged while the paint runs.
    auto mergeOf = [&](int r, int c) -> const TableMergeRange * {
        for (const auto &m : merges)
            if (m.contains(r, c))
                return &m;
        return nullptr;
    };
    // Columns in view of the horizontal scroller.
    std::vector<double> colX(size_t(cols) + 1, 0.0);
    for (int c = 0; c < cols; ++c)
        colX[size_t(c) + 1] = colX[size_t(c)] + m_state.layoutColumnWidths[size_t(c)];
    // Finds the columns in view. With five columns of 140, an offset of 300 and a view of 400,
    // columns 0 and 1 end left of the view, so the paint starts at column 2 and goes on to column
    // 4. Both loops stop at the last column.
    int firstCol = 0;
    while (firstCol < cols - 1 && colX[size_t(firstCol) + 1] - m_state.hScrollOffset < 0)
        ++firstCol;
    int lastCol = firstCol;
    while (lastCol < cols - 1 && colX[size_t(lastCol) + 1] - m_state.hScrollOffset < scrollerClip.width())
        ++lastCol;

    std::vector<const TableMergeRange *> drawnMerges;
    painter.save();
    // The selection and the active cell are marked only while the table is in use; the stored
    // active cell remains but is not shown otherwise.
    const bool showing = m_state.selectionInTable || m_state.inlineEditing || m_state.menuOpen || m_state.chromeVisible;
    for (const auto &range : plan.ranges) {
        for (int r = range.first; r <= range.last; ++r) {
            const double y = origin.y() + m_state.layoutRowOffsets[size_t(r)];
            const double h = m_state.layoutRowHeights[size_t(r)];
            if (m_state.m_showHeaders) {
                // The row label lies outside the area of the cells, so it is painted before the
                // clip to that area is set.
                const QRectF gutter(origin.x() - m_state.m_rowHeaderWidth, y, m_state.m_rowHeaderWidth, h);
                if (m_state.rowHeaderPainter) {
                    m_state.rowHeaderPainter(painter, gutter, r);
                } else {
                    painter.setPen(accent);
                    QFont f = m_state.m_cellStyle.font;
                    f.setPointSizeF(TableSizes::kHeaderFontSize(m_state.m_component ? m_state.m_component->fontSize : 16));
                    painter.setFont(f);
                    painter.drawText(gutter, Qt::AlignCenter, QString::number(r + 1));
                }
            }
            painter.save();
            // This replaces the clip on the painter rather than narrowing it. Within the row, the
            // test with reaches() is what holds back the cells that the caller's clip leaves out.
            painter.setClipRect(scrollerClip);
            for (int c = firstCol; c <= lastCol; ++c) {
                const TableMergeRange *merge = mergeOf(r, c);
                // A merged region is drawn once, from its first cell that is built.
                if (merge) {
                    if (std::find(drawnMerges.begin(), drawnMerges.end(), merge) != drawnMerges.end())
                        continue;
                    drawnMerges.push_back(merge);
                }
                int r0 = r, c0 = c, r1 = r, c1 = c;
                if (merge) {
                    // Stored regions may reach outside the table: they are cut to it.
                    r0 = std::clamp(merge->startRow, 0, rows - 1);
                    c0 = std::clamp(merge->startCol, 0, cols - 1);
                    r1 = std::clamp(merge->endRow, r0, rows - 1);
                    c1 = std::clamp(merge->endCol, c0, cols - 1);
                }
                // The rectangle covers the whole region from its first cell. If a region spans
                // rows 2..4 and the first row painted is 3, it still starts at the top of row 2.
                const QRectF rect(origin.x() + colX[size_t(c0)] - m_state.hScrollOffset, origin.y() + m_state.layoutRowOffsets[size_t(r0)],
                                  colX[size_t(c1) + 1] - colX[size_t(c0)], m_state.layoutRowOffsets[size_t(r1) + 1] - m_state.layoutRowOffsets[size_t(r0)]);
                const Reach reached = reaches(rect);
                if (reached == Reach::none)
                    continue;
                const bool selected = showing && r0 >= bounds[0] && r0 <= bounds[1] && c0 >= bounds[2] && c0 <= bounds[3];
                const bool active = showing && r0 == m_state.activeRow && c0 == m_state.activeCol;
                if (m_state.cellSurfacePainter) {
                    // The flag is raised just for this call, so a painter called from elsewhere
                    // finds it off. A cell of which only the outer ring is reached does not count
                    // as painted.
                    m_state.m_paintSurfaceOnly = reached == Reach::ring;
                    m_state.cellSurfacePainter(painter, r0, c0, rect.topLeft());
                    m_state.m_paintSurfaceOnly = false;
                    m_cellsPainted += reached == Reach::cell;
                    continue;
                }
                // The first row has its own fill and is never striped, so the stripes fall on rows
                // 2, 4, 6 and so on.
                if (r0 == 0)
                    painter.fillRect(rect, headerFill);
                else if (m_state.zebraStripes && r0 % 2 == 0)
                    painter.fillRect(rect, stripe);
                if (selected)
                    painter.fillRect(rect, selectedFill);
                painter.setPen(QPen(grid, 1));
                painter.drawRect(rect);
                TableCellPaintContext cell;
                cell.row = r0;
                cell.col = c0;
                cell.rect = rect;
                cell.font = m_state.m_cellStyle.font;
                if (r0 == 0)
                    cell.font.setWeight(QFont::DemiBold);
                cell.ink = m_state.m_ink;
                cell.active = active;
                cell.selected = selected;
                cell.header = r0 == 0;
                // The cell being edited still gets its fill, lines and ring, but not its text,
                // which would otherwise show along with the editor's.
                const bool editingThis = m_state.inlineEditing && m_state.editingRow.value_or(m_state.activeRow) == r0 && m_state.editingCol.value_or(m_state.activeCol) == c0;
                if (!editingThis) {
                    cell.displayText = displayTextOf(r0, c0);
                    if (m_state.cellPainter) {
                        m_state.cellPainter(painter, cell);
                    } else {
                        painter.setFont(cell.font);
                        painter.setPen(m_state.m_ink);
                        painter.drawText(rect.adjusted(12, 10, -12, -10), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                         cell.displayText);
                    }
                }
                if (active) {
                    painter.setPen(QPen(accent, 2));
                    painter.drawRect(rect.adjusted(1, 1, -1, -1));
                }
                ++m_cellsPainted;
            }
            painter.restore();
        }
    }
    painter.restore();
    // The scrollbar of an overflowing grid, track and thumb always shown.
    if (const auto bar = hScrollbarRects()) {
        QColor track = m_state.m_ink;
        track.setAlphaF(0.06f);
        QColor thumb = m_state.m_ink;
        thumb.setAlphaF(m_hScrollDrag ? 0.45f : 0.3f);
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(track);
        painter.drawRoundedRect(bar->first.translated(blockTopLeft), 6, 6);
        painter.setBrush(thumb);
        painter.drawRoundedRect(bar->second.translated(blockTopLeft), 6, 6);
        painter.restore();
    }
}

// Gives the track and the thumb, or nothing if there is nothing to scroll. With 560 px in view of
// 700, the thumb is 560 * 560 / 700 = 448 wide. At an offset of 70 out of 140 it stands halfway
// along the 112 px left over, 56 px from the track's start.
std::optional<std::pair<QRectF, QRectF>> TableGrid::hScrollbarRects() const {
    const double maxOffset = maxHScrollOffset();
    if (!m_state.m_gridOverflow || maxOffset <= 0 || m_state.layoutRowOffsets.empty())
        return std::nullopt;
    const double width = m_state.m_gridSize.width() - m_state.m_rowHeaderWidth;
    if (width <= 0)
        return std::nullopt;
    // In the 16 px left under the rows: a 10 px bar.
    const QRectF track(m_state.m_gridOrigin.x(), m_state.m_gridOrigin.y() + m_state.layoutRowOffsets.back() + 3, width, 10);
    // The thumb is at least 24 px wide so that it can still be grabbed. The inner maximum keeps
    // the divisor from falling below the visible width.
    const double thumbWidth = std::max(24.0, width * width / std::max(m_state.totalColumnsWidth, width));
    const double x = track.left() + (width - thumbWidth) * (m_state.hScrollOffset / maxOffset);
    return std::pair{track, QRectF(x, track.top(), thumbWidth, track.height())};
}

// Starts a drag and returns true if the point is on the bar. The area reaches 3 px above and below
// the 10 px track, which makes up the full 16 px under the rows.
bool TableGrid::onHScrollbarPress(QPointF blockPoint) {
    const auto bar = hScrollbarRects();
    if (!bar || !bar->first.adjusted(0, -3, 0, 3).contains(blockPoint))
        return false;
    if (!bar->second.contains(blockPoint)) {
        // A press on the track jumps the thumb's middle to it.
        const double span = bar->first.width() - bar->second.width();
        // With a track of 560 and a thumb of 448, a press 280 px along the track, if off the
        // thumb, puts it at 280 - 224 = 56 of 112, which is half of the largest offset. Presses
        // near the ends are clamped.
        const double x = blockPoint.x() - bar->first.left() - bar->second.width() / 2;
        m_state.hScrollOffset = span > 0 ? std::clamp(x / span, 0.0, 1.0) * maxHScrollOffset() : 0.0;
    }
    // Remembered after a possible jump, so the moves that follow are counted from where the thumb
    // now stands.
    m_hScrollDrag = std::pair{blockPoint.x(), m_state.hScrollOffset};
    m_state.requestPaint();
    return true;
}

// The offset is worked out from the start of the drag, not from the last move, so a pointer that
// overshot the end and comes back finds the thumb where it left it. With 112 px of play and a
// largest offset of 140, a move of 28 px adds 35. While a drag runs the move counts as used, even
// if the bar is gone.
bool TableGrid::onHScrollbarMove(QPointF blockPoint) {
    if (!m_hScrollDrag)
        return false;
    const auto bar = hScrollbarRects();
    if (bar) {
        const double span = bar->first.width() - bar->second.width();
        const double dx = blockPoint.x() - m_hScrollDrag->first;
        m_state.hScrollOffset = std::clamp(m_hScrollDrag->second + (span > 0 ? dx / span * maxHScrollOffset() : 0.0), 0.0,
                                   maxHScrollOffset());
        m_state.requestPaint();
    }
    return true;
}

// The repaint brings the thumb back from its darker shade. Without a running drag the release is
// left to others.
bool TableGrid::onHScrollbarRelease() {
    if (!m_hScrollDrag)
        return false;
    m_hScrollDrag.reset();
    m_state.requestPaint();
    return true;
}

// The origin is the corner of the first cell's area, so the rectangle starts further left by the
// width of the row labels, which the grid's size includes.
QRectF TableGrid::gridRect() const {
    return QRectF(m_state.m_gridOrigin - QPointF(m_state.m_rowHeaderWidth, 0), m_state.m_gridSize);
}

double TableGrid::rowHeaderWidth() const { return m_state.m_rowHeaderWidth; }

bool TableGrid::gridOverflows() const { return m_state.m_gridOverflow; }

} // namespace zd

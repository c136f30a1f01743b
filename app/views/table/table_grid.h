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
int bisectRow(const std::vector<double> &offsets, double y);
// Widens first .. last (inclusive) by every merged region of "mergedCells" that overlaps it, in
// the list's order, then clamps both ends to the table.
std::pair<int, int> expandRowsForMerges(const QVariantMap &metadata, int first, int last, int rowCount);
// The rows to build for a visible range and, when the active row must show too, its range:
// before it as a range of its own, after it, or merged with it when they touch.
GridRowsPlan planGridRows(const std::vector<double> &offsets, int rowCount, std::pair<int, int> range,
                              std::optional<std::pair<int, int>> activeRange);
// [first row, last row, first column, last column] between the anchor (the active cell where
// none) and the active cell.
std::array<int, 4> selectionBoundsOf(std::optional<int> anchorRow, std::optional<int> anchorCol, int activeRow, int activeCol);

// The grid of one table on screen: its layout (column widths, row heights, the rows a long
// table builds), its paint and the repaint record, the floating band of column labels, the
// horizontal scroll and the pointer's end over the cells. The state owns it and lends it
// itself.
class TableGrid {
public:
    explicit TableGrid(TableComponentState &state) : m_state(state) {}
    TableGrid(const TableGrid &) = delete;
    TableGrid &operator=(const TableGrid &) = delete;

    // Lays the grid out in `width` (the row-number gutter included); answers the grid's size.
    QSizeF layoutGrid(double width, const CellTextStyle &cellStyle, const QColor &ink, bool showHeaders);
    // Rows to build, both ends inclusive, and the spacers around them.
    GridRowsPlan buildGridRows(int rowCount) const;
    std::pair<int, int> computeVisibleRowRange(int rowCount) const;
    std::pair<int, int> firstFrameRowRange(int rowCount) const;
    std::pair<int, int> expandRowRangeForMerges(int first, int last, int rowCount) const;
    bool activeRowMustRender(int rowCount) const;
    // The grid's rectangle inside the block; the horizontally scrolling part starts after the
    // row-number gutter.
    QRectF gridRect() const;
    double rowHeaderWidth() const;
    // The last layout's columns overflow the width and scroll sideways.
    bool gridOverflows() const;
    double maxHScrollOffset() const;
    // The cell under a point of the block (merged regions answer their own cell); none outside.
    std::optional<TableCellIndex> cellAtComponentPoint(QPointF point) const;
    // A cell's rectangle in the block at the current horizontal scroll.
    QRectF cellRectInComponent(int row, int col) const;
    // Shows or hides the floating band of column labels for the last layout.
    void syncFloatingColumnBand(bool showHeaders);
    // Set when a press with exactly the secondary button lands on a table's floating column
    // band: the editor's own pointer handling skips that click once and lowers the flag.
    static inline bool blockSecondaryClickClaimed = false;
    // A press on the floating band, with the buttons it holds.
    void onColumnBandPointerDown(Qt::MouseButtons buttons);
    // Answers the flag and lowers it.
    static bool takeBlockSecondaryClickClaim();
    // The editor moved the state over its block (a scroll): a shown band is placed again.
    void onPlaced();
    void stopDragAutoScroll();
    // Pointer release or cancel over the grid (the drag selection, formula drag and pending
    // secondary press end); `pointerId` names the pointer.
    void onGridPointerCancel(int pointerId);
    void onGridPointerUp(int pointerId);
    // The horizontal scrollbar of an overflowing grid: its track and thumb in the block; none
    // while the columns fit. A press on it (true when taken) drags the thumb or jumps to it.
    std::optional<std::pair<QRectF, QRectF>> hScrollbarRects() const;
    bool onHScrollbarPress(QPointF blockPoint);
    bool onHScrollbarMove(QPointF blockPoint);
    bool onHScrollbarRelease();
    // A wheel over the grid: true when the grid scrolled sideways with it.
    bool onGridWheel(QPointF angleDelta, bool shiftHeld);
    // How many rows the layouts have measured so far (a commit re-measures the rows it changed).
    int rowsRemeasured() const { return m_rowsRemeasured; }
    // How many cells the last paint drew (the virtual rows keep it near what is in view).
    int cellsPaintedLastFrame() const { return m_cellsPainted; }
    // The text a cell shows: its own text, or a formula's result worked out for the paint.
    QString displayTextOf(int row, int col) const;
    // Asked by the block after each layout: the parts of the block to paint again. A new node
    // that differs from the last one laid out only in the content of a few cells, with nothing
    // moved, answers those cells and the formula cells in view whose results changed; anything
    // else (a rebuild, a paint asked for, sizes or the selection changed) answers none: the
    // whole block. Starts the record afresh.
    std::optional<std::vector<QRectF>> takeRepaintRects();
    // The formula results the paint uses for the current node (made when missing).
    TableFormulaEvaluator::Pass &paintFormulaPass();
    // The part of the block a cell's paint may change as it becomes or stops being active.
    QRectF activeCellPaintRect(int row, int col) const;
    void paintGrid(QPainter &painter, const QPointF &blockTopLeft) const;
    // The band is hidden: the next show paints it again.
    void forgetColumnBand() { m_bandShown.reset(); }

private:
    void paintColumnBand(QPainter &painter, const QRectF &rect) const;
    void solveRowHeightsFor(const std::shared_ptr<const TableNode> &table, const CellTextStyle &style,
                            const std::vector<double> &widths);
    void endGridPointer(int pointerId);

    TableComponentState &m_state;
    // What the band was last shown with (none while it is hidden); the band's paint reads these.
    struct BandLook {
        std::optional<QRectF> anchor;
        std::vector<double> columnWidths;
        double hScroll = 0;
        double rowHeaderWidth = 0;
        double fontSize = 0;
        int activeCol = 0;
        std::optional<int> anchorCol;
        std::optional<std::array<int, 4>> selection;
        bool operator==(const BandLook &) const = default;
    };
    std::optional<BandLook> m_bandShown;
    // Formula results of the current node, worked out as cells are painted.
    std::unique_ptr<TableFormulaEvaluator::Pass> m_formulaPass;
    std::weak_ptr<const TableNode> m_formulaPassNode;
    // What the row heights of the last layout were worked out for.
    // Kept alive until the next layout compares the new node with it.
    std::shared_ptr<const TableNode> m_heightsNode;
    std::vector<double> m_heightsWidths;
    // The row measured with the inline editor's text in its cell's place, and that text.
    std::optional<int> m_heightsEditRow;
    QString m_heightsEditText;
    size_t m_heightsStyle = 0;
    bool m_heightsStored = false;
    int m_heightsAspectRevision = 0;
    int m_rowsRemeasured = 0;
    mutable int m_cellsPainted = 0;
    // A scrollbar thumb drag: where it began and the offset then.
    std::optional<std::pair<double, double>> m_hScrollDrag;
    // The node laid out before the current one, whose cells the repaint record compares (see
    // the state's m_repaintWhole).
    std::shared_ptr<const TableNode> m_repaintSince;
};

} // namespace zd

// Whole-table, whole-row and whole-column selection, header drags and header moves of a
// table's state.
#include "views/table/table_component.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_component_state.h"
#include "views/table/table_selection_ops.h"

#include <QGuiApplication>

#include <algorithm>

namespace zd {

// The copy is detached from the state: the selection functions change it freely, and nothing
// reaches the screen until applySelectionValues writes it back.
TableSelectionValues TableSelectionOps::selectionValues() const {
    TableSelectionValues v;
    v.rowCount = m_state.rowCount();
    v.colCount = m_state.colCount();
    v.activeRow = m_state.activeRow;
    v.activeCol = m_state.activeCol;
    v.rangeAnchorRow = m_state.anchorRow;
    v.rangeAnchorCol = m_state.anchorCol;
    return v;
}

// Only the active cell and the anchor are written; rowCount and colCount are input for the
// arithmetic and are ignored here. Each call rebuilds, so callers that may have nothing to change
// check that first, as the header drags do.
void TableSelectionOps::applySelectionValues(const TableSelectionValues &values) {
    m_state.activeRow = values.activeRow;
    m_state.activeCol = values.activeCol;
    m_state.anchorRow = values.rangeAnchorRow;
    m_state.anchorCol = values.rangeAnchorCol;
    m_state.rebuild();
}

static bool shiftKeyHeldNow() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); }

void TableSelectionOps::selectAll(std::optional<QPointF> menuGlobalPos) {
    // The open edit is committed before the snapshot is taken, so the values come from the state
    // as the commit left it.
    if (m_state.inlineEditing)
        commitOpenCellEdit(m_state);
    TableSelectionValues v = selectionValues();
    selectAllValues(v);
    applySelectionValues(v);
    m_state.selectThisNode();
    if (menuGlobalPos) {
        // The claim is set before the menu opens and does not depend on a menu callback being
        // there.
        m_state.secondaryClickClaimed = true;
        if (m_state.openTableMenu)
            m_state.openTableMenu(*menuGlobalPos);
    }
}

void TableSelectionOps::selectWholeColumn(int column, std::optional<QPointF> menuGlobalPos,
                                              std::optional<bool> shift) {
    if (m_state.inlineEditing)
        commitOpenCellEdit(m_state);
    TableSelectionValues v = selectionValues();
    // A given shift value wins, but value_or evaluates its argument first, so the keyboard is
    // queried either way.
    selectWholeColumnValues(v, column, shift.value_or(shiftKeyHeldNow()));
    applySelectionValues(v);
    if (menuGlobalPos)
        m_state.secondaryClickClaimed = true;
    m_state.selectThisNode();
    if (menuGlobalPos && m_state.openColumnHeaderMenu)
        m_state.openColumnHeaderMenu(*menuGlobalPos, column);
}

void TableSelectionOps::selectWholeRow(int row, std::optional<QPointF> menuGlobalPos, std::optional<bool> shift) {
    if (m_state.inlineEditing)
        commitOpenCellEdit(m_state);
    TableSelectionValues v = selectionValues();
    selectWholeRowValues(v, row, shift.value_or(shiftKeyHeldNow()));
    applySelectionValues(v);
    if (menuGlobalPos)
        m_state.secondaryClickClaimed = true;
    m_state.selectThisNode();
    if (menuGlobalPos && m_state.openRowHeaderMenu)
        m_state.openRowHeaderMenu(*menuGlobalPos, row);
}

int TableSelectionOps::gridColFromX(double x) const { return colFromX(m_state.layoutColumnWidths, x); }

int TableSelectionOps::gridRowFromY(double y) const {
    // Offsets with fewer than two entries describe no row, so they are then summed from the
    // heights: heights 20 and 30 give 0, 20, 50, and y = 25 falls in row 1.
    if (m_state.layoutRowOffsets.size() >= 2)
        return rowFromY(m_state.layoutRowOffsets, y);
    return rowFromY(runningOffsets(m_state.layoutRowHeights), y);
}

TableHeaderColors TableSelectionOps::headerColors() const {
    TableHeaderColors colors;
    // The component's own text colour comes first; without a component or a valid colour the
    // palette's window text stands in. lightTheme is derived from whichever was taken.
    colors.text = m_state.m_component && m_state.m_component->textColor.isValid() ? m_state.m_component->textColor : m_state.palette().color(QPalette::WindowText);
    colors.primary = m_state.palette().color(QPalette::Highlight);
    // Dark ink is written on light paper.
    colors.lightTheme = colors.text.lightnessF() < 0.5;
    return colors;
}

// The zd:: prefix is needed: inside the class the plain name finds this one-argument member and
// hides the free function.
QColor TableSelectionOps::headerFillFor(bool selected) const { return zd::headerFillFor(headerColors(), selected); }

std::optional<QPointF> TableSelectionOps::gridPointFromGlobal(QPointF global) const {
    if (m_state.layoutColumnWidths.empty() || m_state.layoutRowHeights.empty())
        return std::nullopt;
    const QPointF local = m_state.mapFromGlobal(global);
    // Only x is corrected for scrolling. A local x of 150 with the grid origin at 30 and a scroll
    // offset of 200 gives grid x 320.
    return local - m_state.m_gridOrigin + QPointF(m_state.hScrollOffset, 0);
}

// Only y of the mapped point is read, so the x of 0 is a filler. Before the first layout the
// active row is returned, which gives a drag a valid row to work with.
int TableSelectionOps::rowAtGlobalY(double globalY) const {
    const auto grid = gridPointFromGlobal(QPointF(0, globalY));
    if (!grid)
        return m_state.activeRow;
    return gridRowFromY(grid->y());
}

int TableSelectionOps::colAtGlobalX(double globalX) const {
    const auto grid = gridPointFromGlobal(QPointF(globalX, 0));
    if (!grid)
        return m_state.activeCol;
    return indexAtLocalOffset(m_state.layoutColumnWidths, grid->x());
}

// The values function reports whether anything changed, so pointer moves within one row cause no
// further rebuild.
void TableSelectionOps::extendRowHeaderDrag(int startRow, double globalY) {
    TableSelectionValues v = selectionValues();
    if (extendRowHeaderDragValues(v, startRow, rowAtGlobalY(globalY)))
        applySelectionValues(v);
}

void TableSelectionOps::extendColumnHeaderDrag(int startColumn, double globalX) {
    TableSelectionValues v = selectionValues();
    if (extendColumnHeaderDragValues(v, startColumn, colAtGlobalX(globalX)))
        applySelectionValues(v);
}

void TableSelectionOps::prepareForStructuralEdit() {
    if (auto *tableHost = m_state.host())
        tableHost->suspendEditorImeForOverlay(true);
}

// The drag markers are cleared before the host moves the row, so code running during that call
// finds no drag in progress, and once more afterwards. The active row then follows the moved row
// to its new index, and the rebuild comes last to show all of it.
void TableSelectionOps::moveRowTo(int from, int to) {
    if (from == to)
        return;
    prepareForStructuralEdit();
    m_state.dragRowSource = -1;
    m_state.dragRowTarget = -1;
    if (auto *tableHost = m_state.host())
        tableHost->moveRow(m_state.nodeId(), from, to);
    m_state.activeRow = to;
    m_state.dragRowSource = -1;
    m_state.dragRowTarget = -1;
    m_state.rebuild();
}

// Runs in the same order as moveRowTo, with one extra step for the widths before the rebuild.
void TableSelectionOps::moveColumnTo(int from, int to) {
    if (from == to)
        return;
    prepareForStructuralEdit();
    m_state.dragColSource = -1;
    m_state.dragColTarget = -1;
    if (auto *tableHost = m_state.host())
        tableHost->moveColumn(m_state.nodeId(), from, to);
    m_state.activeCol = to;
    m_state.dragColSource = -1;
    m_state.dragColTarget = -1;
    // The stored widths moved with the column; the grid reads them again.
    m_state.sizes.columnWidthOverrides.reset();
    m_state.rebuild();
}

} // namespace zd

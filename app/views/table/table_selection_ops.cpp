// Whole-table, whole-row and whole-column selection, header drags and header moves of a
// table's state.
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"

#include <QGuiApplication>

#include <algorithm>

namespace zd {

QXTableSelectionValues QXTableComponentState::selectionValues() const {
    QXTableSelectionValues v;
    v.rowCount = rowCount();
    v.colCount = colCount();
    v.activeRow = activeRow;
    v.activeCol = activeCol;
    v.rangeAnchorRow = anchorRow;
    v.rangeAnchorCol = anchorCol;
    return v;
}

void QXTableComponentState::applySelectionValues(const QXTableSelectionValues &values) {
    activeRow = values.activeRow;
    activeCol = values.activeCol;
    anchorRow = values.rangeAnchorRow;
    anchorCol = values.rangeAnchorCol;
    rebuild();
}

static bool shiftKeyHeldNow() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); }

void QXTableComponentState::selectAll(std::optional<QPointF> menuGlobalPos) {
    if (inlineEditing)
        commitOpenCellEdit(*this);
    QXTableSelectionValues v = selectionValues();
    selectAllValues(v);
    applySelectionValues(v);
    selectThisNode();
    if (menuGlobalPos) {
        secondaryClickClaimed = true;
        if (openTableMenu)
            openTableMenu(*menuGlobalPos);
    }
}

void QXTableComponentState::selectWholeColumn(int column, std::optional<QPointF> menuGlobalPos,
                                              std::optional<bool> shift) {
    if (inlineEditing)
        commitOpenCellEdit(*this);
    QXTableSelectionValues v = selectionValues();
    selectWholeColumnValues(v, column, shift.value_or(shiftKeyHeldNow()));
    applySelectionValues(v);
    if (menuGlobalPos)
        secondaryClickClaimed = true;
    selectThisNode();
    if (menuGlobalPos && openColumnHeaderMenu)
        openColumnHeaderMenu(*menuGlobalPos, column);
}

void QXTableComponentState::selectWholeRow(int row, std::optional<QPointF> menuGlobalPos, std::optional<bool> shift) {
    if (inlineEditing)
        commitOpenCellEdit(*this);
    QXTableSelectionValues v = selectionValues();
    selectWholeRowValues(v, row, shift.value_or(shiftKeyHeldNow()));
    applySelectionValues(v);
    if (menuGlobalPos)
        secondaryClickClaimed = true;
    selectThisNode();
    if (menuGlobalPos && openRowHeaderMenu)
        openRowHeaderMenu(*menuGlobalPos, row);
}

int QXTableComponentState::gridColFromX(double x) const { return colFromX(layoutColumnWidths, x); }

int QXTableComponentState::gridRowFromY(double y) const {
    if (layoutRowOffsets.size() >= 2)
        return rowFromY(layoutRowOffsets, y);
    return rowFromY(runningOffsets(layoutRowHeights), y);
}

QXTableHeaderColors QXTableComponentState::headerColors() const {
    QXTableHeaderColors colors;
    colors.text = m_component && m_component->textColor.isValid() ? m_component->textColor : palette().color(QPalette::WindowText);
    colors.primary = palette().color(QPalette::Highlight);
    // Dark ink is written on light paper.
    colors.lightTheme = colors.text.lightnessF() < 0.5;
    return colors;
}

QColor QXTableComponentState::headerFillFor(bool selected) const { return zd::headerFillFor(headerColors(), selected); }

std::optional<QPointF> QXTableComponentState::gridPointFromGlobal(QPointF global) const {
    if (layoutColumnWidths.empty() || layoutRowHeights.empty())
        return std::nullopt;
    const QPointF local = mapFromGlobal(global);
    return local - m_gridOrigin + QPointF(hScrollOffset, 0);
}

int QXTableComponentState::rowAtGlobalY(double globalY) const {
    const auto grid = gridPointFromGlobal(QPointF(0, globalY));
    if (!grid)
        return activeRow;
    return gridRowFromY(grid->y());
}

int QXTableComponentState::colAtGlobalX(double globalX) const {
    const auto grid = gridPointFromGlobal(QPointF(globalX, 0));
    if (!grid)
        return activeCol;
    return indexAtLocalOffset(layoutColumnWidths, grid->x());
}

void QXTableComponentState::extendRowHeaderDrag(int startRow, double globalY) {
    QXTableSelectionValues v = selectionValues();
    if (extendRowHeaderDragValues(v, startRow, rowAtGlobalY(globalY)))
        applySelectionValues(v);
}

void QXTableComponentState::extendColumnHeaderDrag(int startColumn, double globalX) {
    QXTableSelectionValues v = selectionValues();
    if (extendColumnHeaderDragValues(v, startColumn, colAtGlobalX(globalX)))
        applySelectionValues(v);
}

void QXTableComponentState::prepareForStructuralEdit() {
    if (auto *tableHost = host())
        tableHost->suspendEditorImeForOverlay(true);
}

void QXTableComponentState::moveRowTo(int from, int to) {
    if (from == to)
        return;
    prepareForStructuralEdit();
    dragRowSource = -1;
    dragRowTarget = -1;
    if (auto *tableHost = host())
        tableHost->moveRow(nodeId(), from, to);
    activeRow = to;
    dragRowSource = -1;
    dragRowTarget = -1;
    rebuild();
}

void QXTableComponentState::moveColumnTo(int from, int to) {
    if (from == to)
        return;
    prepareForStructuralEdit();
    dragColSource = -1;
    dragColTarget = -1;
    if (auto *tableHost = host())
        tableHost->moveColumn(nodeId(), from, to);
    activeCol = to;
    dragColSource = -1;
    dragColTarget = -1;
    // The stored widths moved with the column; the grid reads them again.
    sizes.columnWidthOverrides.reset();
    rebuild();
}

} // namespace zd

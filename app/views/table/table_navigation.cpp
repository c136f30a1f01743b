#include "views/table/table_navigation.h"

#include "core/editor/table_node.h"

#include <algorithm>

namespace zd {

QXTableMovePlan qxPlanActiveCellMove(int rowCount, int colCount, const QXTableCursor &cursor, int rowStep, int colStep, bool extend,
                                     bool wrap, TableEdge edge, const std::function<bool(int)> &rowIsEmpty) {
    const int R = std::max(1, rowCount);
    const int C = std::max(1, colCount);
    QXTableMovePlan plan;
    QXTableCursor next = cursor;
    if (extend) {
        if (!next.anchorRow)
            next.anchorRow = cursor.activeRow;
        if (!next.anchorCol)
            next.anchorCol = cursor.activeCol;
    } else {
        next.anchorRow.reset();
        next.anchorCol.reset();
    }
    int newRow = cursor.activeRow + rowStep;
    int newCol = cursor.activeCol + colStep;
    if (wrap) {
        if (colStep > 0 && newCol >= C) {
            newCol = 0;
            ++newRow;
        } else if (colStep < 0 && newCol < 0) {
            newCol = C - 1;
            --newRow;
        }
    }
    const bool pastEnd = newRow >= R;
    const bool pastRight = !wrap && newCol >= C;
    const bool pastLeft = !wrap && newCol < 0;

    if (pastEnd && !extend && ((wrap && colStep > 0) || edge == TableEdge::addRow)) {
        if (edge == TableEdge::addRow && R > 1 && rowIsEmpty && rowIsEmpty(R - 1)) {
            plan.kind = QXTableMovePlan::Kind::removeLastRowAndExit;
            plan.row = R - 1;
            next.activeRow = std::clamp(R - 2, 0, R - 1);
            plan.cursor = next;
            return plan;
        }
        plan.kind = QXTableMovePlan::Kind::appendRow;
        plan.row = R;
        next.activeRow = R;
        if (wrap && colStep > 0)
            next.activeCol = 0;
        plan.cursor = next;
        return plan;
    }
    if (edge == TableEdge::exit && !extend) {
        if (newRow < 0 || (pastLeft && cursor.activeRow == 0)) {
            plan.kind = QXTableMovePlan::Kind::exitBefore;
            plan.cursor = next;
            return plan;
        }
        if (pastEnd || (pastRight && cursor.activeRow == R - 1)) {
            plan.kind = QXTableMovePlan::Kind::exitAfter;
            plan.cursor = next;
            return plan;
        }
    }
    next.activeRow = std::clamp(newRow, 0, R - 1);
    next.activeCol = std::clamp(newCol, 0, C - 1);
    plan.kind = QXTableMovePlan::Kind::move;
    plan.cursor = next;
    return plan;
}

bool qxTableRowIsEmpty(const QXTableNode &node, int row) {
    if (row < 0 || row >= node.rowCount())
        return false;
    for (int c = 0; c < node.colCount(); ++c) {
        if (const auto image = node.cellImageAt(row, c); image && !image->isEmpty())
            return false;
        if (!node.cellAt(row, c).text().trimmed().isEmpty())
            return false;
    }
    return true;
}

} // namespace zd

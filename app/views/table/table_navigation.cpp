/*
 * Plans one step of a table's active cell and carries the plan out. The planner is a pure function
 * of table size, cursor and step; moveActiveCell copies the cursor out of the shared component
 * state, asks for a plan, writes the result back and has the host insert or remove rows. Row edits
 * go to the host before the state is rebuilt, and scrolling the cell into view waits until after
 * the frame. The host can be null, so calls to it are guarded.
 */
#include "views/table/table_navigation.h"
#include "views/table/table_cell_inline.h"

#include "views/table/table_component.h"
#include "views/table/table_grid.h"

#include "core/editor/table_node.h"

#include "folivane/editor/editor.h"
#include "folivane/model/mutable_document.h"

#include <QAbstractScrollArea>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace zd {

// The cases are tried in order: wrap, append or drop a row, leave, clamp. In a 3 x 4 table, a
// wrapping step right from (0, 3) gives column 4, which becomes (1, 0). From (2, 3) it gives row
// 3, past the end, so a row is appended at 3 and the cursor lands on (3, 0).
TableMovePlan planActiveCellMove(int rowCount, int colCount, const TableCursor &cursor, int rowStep, int colStep, bool extend,
                                     bool wrap, TableEdge edge, const std::function<bool(int)> &rowIsEmpty) {
    // A size of 0 counts as 1, since std::clamp needs an upper bound that is not below the lower
    // one.
    const int R = std::max(1, rowCount);
    const int C = std::max(1, colCount);
    TableMovePlan plan;
    TableCursor next = cursor;
    if (extend) {
        // The first extending step pins the anchor to the cell it starts from. Later steps keep
        // it, so the range grows and shrinks around that cell.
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
    // Taken after the wrap, so a step that wrapped off the last row counts as past the end.
    const bool pastEnd = newRow >= R;
    const bool pastRight = !wrap && newCol >= C;
    const bool pastLeft = !wrap && newCol < 0;

    // Wrapping forward off the last row appends whatever `edge` says; an extending step never
    // does.
    if (pastEnd && !extend && ((wrap && colStep > 0) || edge == TableEdge::addRow)) {
        // Stepping down from a blank last row takes it away again instead of adding another: with
        // 3 rows, row 2 goes and row 1 becomes active. The R > 1 test keeps the last remaining
        // row.
        if (edge == TableEdge::addRow && R > 1 && rowIsEmpty && rowIsEmpty(R - 1)) {
            plan.kind = TableMovePlan::Kind::removeLastRowAndExit;
            plan.row = R - 1;
            next.activeRow = std::clamp(R - 2, 0, R - 1);
            plan.cursor = next;
            return plan;
        }
        plan.kind = TableMovePlan::Kind::appendRow;
        plan.row = R;
        next.activeRow = R;
        if (wrap && colStep > 0)
            next.activeCol = 0;
        plan.cursor = next;
        return plan;
    }
    if (edge == TableEdge::exit && !extend) {
        // Sideways steps leave only at the outer corners. In a 3 x 4 table, left from (0, 0)
        // exits, while left from (1, 0) falls through to the clamp and stays.
        if (newRow < 0 || (pastLeft && cursor.activeRow == 0)) {
            plan.kind = TableMovePlan::Kind::exitBefore;
            plan.cursor = next;
            return plan;
        }
        if (pastEnd || (pastRight && cursor.activeRow == R - 1)) {
            plan.kind = TableMovePlan::Kind::exitAfter;
            plan.cursor = next;
            return plan;
        }
    }
    // A step blocked by the edge is still a `move`, with the cursor unchanged on that axis.
    next.activeRow = std::clamp(newRow, 0, R - 1);
    next.activeCol = std::clamp(newCol, 0, C - 1);
    plan.kind = TableMovePlan::Kind::move;
    plan.cursor = next;
    return plan;
}

// With no columns the loop doesn't run, and a row inside the table counts as empty.
bool tableRowIsEmpty(const TableNode &node, int row) {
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

// ---- the state's moves, commits and leaving the table

namespace zd {

bool TableNavigation::rowIsEmpty(int row) const {
    // The document's current node comes first; the state's own node is the fallback. With neither,
    // the answer is false, so the planner removes no row.
    std::shared_ptr<const TableNode> table;
    if (m_state.m_component && m_state.m_component->editor)
        if (const auto *doc = m_state.m_component->editor->maybeDocument())
            table = folivane::nodeAs<TableNode>(doc->getNodeById(m_state.nodeId()));
    if (!table)
        table = m_state.node();
    return table && tableRowIsEmpty(*table, row);
}

void TableNavigation::clearRectSelection(bool notify) {
    // Callers that rebuild later themselves, as exitTable does, pass `notify` as false.
    if (!m_state.anchorRow || !m_state.anchorCol)
        return;
    m_state.anchorRow.reset();
    m_state.anchorCol.reset();
    if (notify)
        m_state.rebuild();
}

void TableNavigation::notifyActiveCell() {
    if (auto *h = m_state.host())
        h->reportActiveCell(m_state.nodeId(), m_state.activeRow, m_state.activeCol);
}

void TableNavigation::updateFormulaBarForActiveCell() {
    if (m_state.m_mounted)
        m_state.formulaReferences.clear();
}

void TableNavigation::moveActiveCell(int rowStep, int colStep, bool extend, bool wrap, TableEdge edge) {
    const TableCursor from{m_state.activeRow, m_state.activeCol, m_state.anchorRow, m_state.anchorCol};
    const TableMovePlan plan =
        planActiveCellMove(m_state.rowCount(), m_state.colCount(), from, rowStep, colStep, extend, wrap, edge, [this](int row) { return rowIsEmpty(row); });
    // Written before the switch, so a step that doesn't extend drops the old range even when it
    // leaves the table.
    m_state.anchorRow = plan.cursor.anchorRow;
    m_state.anchorCol = plan.cursor.anchorCol;
    auto *h = m_state.host();
    const QString id = m_state.nodeId();
    switch (plan.kind) {
    case TableMovePlan::Kind::removeLastRowAndExit:
        if (h)
            h->removeRow(id, plan.row);
        m_state.activeRow = plan.cursor.activeRow;
        exitTable(false);
        return;
    case TableMovePlan::Kind::appendRow:
        // The new active row is an index that exists only once this insert is done, so it must
        // come before the rebuild.
        if (h)
            h->insertRow(id, plan.row);
        m_state.activeRow = plan.cursor.activeRow;
        m_state.activeCol = plan.cursor.activeCol;
        m_state.rebuild();
        notifyActiveCell();
        m_state.selectThisNode();
        scheduleEnsureActiveCellVisible();
        return;
    case TableMovePlan::Kind::exitBefore:
        exitTable(true);
        return;
    case TableMovePlan::Kind::exitAfter:
        exitTable(false);
        return;
    case TableMovePlan::Kind::move:
        break;
    }
    // notifyActiveCell reads the position from the state, so both indices are set first.
    m_state.activeRow = plan.cursor.activeRow;
    m_state.activeCol = plan.cursor.activeCol;
    m_state.rebuild();
    notifyActiveCell();
    m_state.selectThisNode();
    updateFormulaBarForActiveCell();
    scheduleEnsureActiveCellVisible();
}

void TableNavigation::exitTable(bool before) {
    // The open edit is committed before focus is given up and the caret moves out.
    m_state.inlineEdit().commitInlineCellEdit();
    clearRectSelection(false);
    m_state.multiSelectedCells.clear();
    if (m_state.hasFocus())
        m_state.clearFocus();
    if (auto *h = m_state.host()) {
        if (before)
            h->placeCaretBeforeTable(m_state.nodeId());
        else
            h->placeCaretAfterTable(m_state.nodeId());
    }
    m_state.rebuild();
}

void TableNavigation::scheduleEnsureActiveCellVisible() {
    // The check works from laid-out row heights and gives up when the active row has none yet.
    m_state.afterFrame([this] { ensureActiveCellVisible(); });
}

void TableNavigation::ensureActiveCellVisible() {
    if (m_state.activeRow < 0 || m_state.activeRow >= int(m_state.layoutRowHeights.size()))
        return;
    // A grid wider than its table scrolls sideways until the active cell's column shows.
    if (m_state.m_gridOverflow && m_state.activeCol >= 0 && m_state.activeCol < int(m_state.layoutColumnWidths.size())) {
        double left = 0;
        for (int c = 0; c < m_state.activeCol; ++c)
            left += m_state.layoutColumnWidths[size_t(c)];
        const double right = left + m_state.layoutColumnWidths[size_t(m_state.activeCol)];
        const double shown = m_state.m_gridSize.width() - m_state.m_rowHeaderWidth;
        // Scrolls by the least that shows the column. With columns of 100, 250 shown and offset 0,
        // column 3 spans 300 to 400, so the offset becomes 150. For a column wider than the view,
        // the minimum picks its left side.
        double next = m_state.hScrollOffset;
        if (left < next)
            next = left;
        else if (right > next + shown)
            next = std::min(left, right - shown);
        next = std::clamp(next, 0.0, m_state.grid().maxHScrollOffset());
        // Shifts under half a pixel are dropped. Otherwise an inline editor has to be placed again
        // for the new offset.
        if (std::abs(next - m_state.hScrollOffset) >= 0.5) {
            m_state.hScrollOffset = next;
            m_state.inlineEdit().positionInlineEditor();
            m_state.requestPaint();
        }
    }
    if (auto *h = m_state.host(); h && h->revealInTable) {
        double rowTop = m_state.m_gridOrigin.y();
        for (int i = 0; i < m_state.activeRow; ++i)
            rowTop += m_state.layoutRowHeights[size_t(i)];
        h->revealInTable(m_state.nodeId(), rowTop - 16, rowTop + m_state.layoutRowHeights[size_t(m_state.activeRow)] + 16);
        return;
    }
    QAbstractScrollArea *area = nullptr;
    for (QWidget *w = m_state.parentWidget(); w; w = w->parentWidget())
        if ((area = qobject_cast<QAbstractScrollArea *>(w)))
            break;
    if (!area || !area->verticalScrollBar())
        return;
    // `top` starts 16 px early, so the 32 added below leaves 16 px under the row: with origin 0
    // and rows of 30, row 2 spans 60 to 90 and the band is 44 to 106.
    double top = m_state.m_gridOrigin.y() - 16;
    for (int i = 0; i < m_state.activeRow; ++i)
        top += m_state.layoutRowHeights[size_t(i)];
    const double bottom = top + m_state.layoutRowHeights[size_t(m_state.activeRow)] + 32;
    const QPoint inViewport = m_state.mapTo(area->viewport(), QPoint(0, 0));
    QScrollBar *bar = area->verticalScrollBar();
    const int current = bar->value();
    // `a` is the scroll value that puts the band's top at the viewport's top, `b` the one that
    // puts its bottom at the viewport's bottom. If both would apply, the top wins.
    const double a = current + inViewport.y() + top;
    const double b = current + inViewport.y() + bottom - area->viewport()->height();
    double target = current;
    if (a < current)
        target = a;
    else if (b > current)
        target = b;
    target = std::clamp(target, double(bar->minimum()), double(bar->maximum()));
    if (std::abs(target - current) < 1)
        return;
    // The bar is the parent, so the animation goes with it if it is destroyed midway.
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(120);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(current);
    animation->setEndValue(int(std::lround(target)));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TableNavigation::onCellImageAspect(const QString &imageRef, double aspect) {
    if (!std::isfinite(aspect) || aspect <= 0)
        return;
    auto *h = m_state.host();
    if (!h)
        return;
    QHash<QString, double> &cache = h->imageAspectCache();
    const auto it = cache.constFind(imageRef);
    // An aspect already known ends here, which spares a rebuild for each repeated report.
    if (it != cache.constEnd() && std::abs(it.value() - aspect) < 0.000001)
        return;
    cache.insert(imageRef, aspect);
    // A pointer to the host's own cache, not a copy, so the cache has to outlive its use here.
    m_state.sizes.imageAspects = &cache;
    if (m_state.m_mounted) {
        // The pointer stays the same when the cache changes; the revision number marks the
        // difference.
        ++m_state.imageAspectRevision;
        m_state.sizes.imageAspectRevision = m_state.imageAspectRevision;
        m_state.rebuild();
    }
}

} // namespace zd

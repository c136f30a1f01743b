/*
 * Turns presses on a small handle at the inline editor's corner into writes to the table. A press
 * either starts a drag or, when it quickly follows another, fills the column; moves change the
 * target cell, and release passes source and target to the fill. The drag's progress is kept in
 * the shared TableComponentState, and its changes are followed by a rebuild. Both kinds of fill
 * compute their texts with a FillSeries, hand them to the host in one updateCellTexts call and
 * then mark the document dirty.
 */
#include "views/table/table_autofill.h"

#include "views/table/table_cell_inline.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_handles.h"

#include "core/editor/table_fill_series.h"
#include "core/editor/table_node.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zd {

// ---- the fills

namespace {

// Keeps the handle on the inline editor's bottom-right corner.
class EditorFollower final : public QObject {
public:
    // The parent is the editor being watched, so the follower is destroyed along with it.
    EditorFollower(QObject *parent, std::function<void()> follow) : QObject(parent), m_follow(std::move(follow)) {}

protected:
    // The result of the base class is passed on, so the editor still receives the events that
    // moved the handle.
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange: // raised over the handle: the handle goes back on top
            m_follow();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_follow;
};

bool blankText(const QString &text) { return text.trimmed().isEmpty(); }

} // namespace

TableAutoFill::TableAutoFill(TableComponentState &state) : m_state(state) {}

TableAutoFill::~TableAutoFill() {
    // The editor and the handle outlive this piece by a little (they go with the state's
    // widget): they call nothing of it from now on.
    delete m_follower.data();
    // The handle is held in a QPointer, which turns null if its parent widget was destroyed first,
    // so it cannot be deleted twice here.
    if (m_handle) {
        m_handle->onPointerDown = nullptr;
        m_handle->onPointerMove = nullptr;
        m_handle->onPointerUp = nullptr;
        m_handle->onPointerCancel = nullptr;
        delete m_handle.data();
    }
}

// Attaching the same editor again changes nothing. The handle is created once and reused for later
// editors; only its focus proxy and its follower are renewed.
void TableAutoFill::attachToEditor(QWidget *editor) {
    if (!editor || m_editor == editor)
        return;
    m_editor = editor;
    if (!m_handle) {
        m_handle = new FillHandleWidget(&m_state);
        m_handle->hide();
        m_handle->setObjectName(QStringLiteral("QXFillHandle"));
        m_handle->color = QApplication::palette().color(QPalette::Highlight);
        // The mouse is the handle's one pointer.
        m_handle->onPointerDown = [this](QPointF) { onHandleDown(kMousePointer); };
        m_handle->onPointerMove = [this](QPointF global) { onHandleMove(kMousePointer, global); };
        m_handle->onPointerUp = [this](QPointF) { onHandleUp(kMousePointer); };
        m_handle->onPointerCancel = [this] { onHandleCancel(kMousePointer); };
    }
    // A press on the handle leaves the keyboard with the editor (not the table around it).
    m_handle->setFocusPolicy(Qt::ClickFocus);
    m_handle->setFocusProxy(editor);
    // Destroying the old follower also takes it off the previous editor, whose moves then no
    // longer place the handle.
    delete m_follower.data();
    m_follower = new EditorFollower(editor, [this] { placeHandle(); });
    editor->installEventFilter(m_follower);
    placeHandle();
}

// Puts the centre of the handle's hit area on the editor's bottom-right corner. The editor's
// geometry is used as it is, so the editor and the handle must share one parent.
void TableAutoFill::placeHandle() {
    if (!m_handle)
        return;
    if (!m_editor || !m_editor->isVisible() || !m_state.inlineEditing) {
        m_handle->hide();
        return;
    }
    const QRect box = m_editor->geometry();
    // Left plus width is used because QRect::right() is one less: a box at 100 with width 80 ends
    // at 180 here, while right() gives 179.
    m_handle->move(box.left() + box.width() - FillHandleWidget::kHitSize / 2, box.top() + box.height() - FillHandleWidget::kHitSize / 2);
    m_handle->show();
    m_handle->raise();
}

// Tells a drag from a quick second press by the time since the last drag start. With presses at
// 1000 and 1200 ms the second fills the column; had it come at 1300 ms, it would have started a
// new drag.
void TableAutoFill::onHandleDown(int pointer) {
    if (!m_state.inlineEditing)
        return;
    const int row = m_state.editingRow.value_or(m_state.activeRow);
    const int col = m_state.editingCol.value_or(m_state.activeCol);
    m_state.fillDragging = true;
    const qint64 now = nowMs();
    if (!m_state.lastFillHandleDown || now - *m_state.lastFillHandleDown >= kQuickPressMs) {
        m_state.lastFillHandleDown = now;
        m_state.fillHandlePointer = pointer;
        startAutoFill(row, col);
        return;
    }
    // Forgetting the time makes a third quick press start a drag again instead of filling the
    // column twice.
    m_state.lastFillHandleDown.reset();
    m_state.fillDragging = false;
    autoFillEntireColumn(row, col);
}

// Without a press the stored pointer is empty and equals no id, so stray moves end here.
void TableAutoFill::onHandleMove(int pointer, QPointF global) {
    if (m_state.fillHandlePointer != pointer || !m_state.autoFilling)
        return;
    updateAutoFill(global);
}

void TableAutoFill::onHandleUp(int pointer) {
    if (m_state.fillHandlePointer != pointer)
        return;
    m_state.fillHandlePointer.reset();
    m_state.fillDragging = false;
    if (m_state.autoFilling)
        endAutoFill();
}

// Drops the drag without writing to the table; the rebuild is needed only when a fill was under
// way.
void TableAutoFill::onHandleCancel(int pointer) {
    if (m_state.fillHandlePointer != pointer)
        return;
    m_state.fillHandlePointer.reset();
    m_state.fillDragging = false;
    if (!m_state.autoFilling)
        return;
    m_state.autoFilling = false;
    m_state.autoFillSource.reset();
    m_state.autoFillTarget.reset();
    m_state.rebuild();
}

// Source and target start out equal, which is how endAutoFill recognises a press released without
// leaving the cell.
void TableAutoFill::startAutoFill(int row, int col) {
    m_state.autoFilling = true;
    m_state.autoFillSource = TableCellIndex{row, col};
    m_state.autoFillTarget = TableCellIndex{row, col};
    m_state.rebuild();
}

void TableAutoFill::updateAutoFill(QPointF global) {
    if (!m_state.autoFilling || !m_state.mounted() || m_state.m_gridSize.isEmpty())
        return;
    const QPointF local = m_state.gridLocalOf(m_state.mapFromGlobal(global));
    const auto [row, col] = hitTestCell(local);
    // Moves inside the same cell stop here, so a rebuild happens only when the target changes.
    if (m_state.autoFillTarget == TableCellIndex{row, col})
        return;
    m_state.autoFillTarget = TableCellIndex{row, col};
    m_state.rebuild();
}

// Walks the laid-out sizes until their running sum passes the point. With heights 30, 40 and 50, a
// y of 35 gives row 1, a y of 30 also gives row 1, and 200 gives the last row, 2. Before any sizes
// exist the default size divides the point: 75 at 30 a row gives row 2.
std::pair<int, int> TableAutoFill::hitTestCell(QPointF gridPoint) const {
    const int rows = m_state.rowCount();
    const int cols = m_state.colCount();
    auto walk = [](const std::vector<double> &sizes, int count, double at, double fallback) {
        if (sizes.empty())
            return fallback > 0 ? int(std::floor(at / fallback)) : 0;
        double sum = 0;
        int i = 0;
        const int n = std::min(int(sizes.size()), count);
        for (; i < n; ++i) {
            sum += sizes[size_t(i)];
            if (at < sum)
                return i;
        }
        return i - 1;
    };
    const int row = walk(m_state.layoutRowHeights, rows, gridPoint.y(), m_state.defaultRowHeight);
    const int col = walk(m_state.layoutColumnWidths, cols, gridPoint.x(), m_state.defaultColumnWidth);
    // Points left of or above the grid become index 0, and so does the result for a table without
    // rows or columns.
    return {std::clamp(row, 0, std::max(0, rows - 1)), std::clamp(col, 0, std::max(0, cols - 1))};
}

void TableAutoFill::endAutoFill() {
    if (!m_state.autoFilling)
        return;
    // Both cells are copied before the state is reset, so the write happens with the drag already
    // over.
    const auto source = m_state.autoFillSource;
    const auto target = m_state.autoFillTarget;
    m_state.autoFilling = false;
    m_state.autoFillSource.reset();
    m_state.autoFillTarget.reset();
    m_state.rebuild();
    if (!source || !target || source == target)
        return;
    performAutoFill(source->row, source->col, target->row, target->col);
}

// Fills along one axis only. A diagonal drag counts as vertical: from row 2, column 1 to row 5,
// column 3 it writes rows 3, 4 and 5 of column 1. A source outside the table ends the fill, while
// the target is clamped into it.
void TableAutoFill::performAutoFill(int sourceRow, int sourceCol, int targetRow, int targetCol) {
    const auto table = m_state.node();
    TableEditHost *host = m_state.host();
    if (!table || !host || sourceRow < 0 || sourceCol < 0 || sourceRow >= table->rowCount() || sourceCol >= table->colCount())
        return;
    targetRow = std::clamp(targetRow, 0, table->rowCount() - 1);
    targetCol = std::clamp(targetCol, 0, table->colCount() - 1);
    const FillSeries series(table->cellAt(sourceRow, sourceCol).text());
    std::vector<TableCellWrite> writes;
    if (targetRow != sourceRow) {
        const int step = targetRow > sourceRow ? 1 : -1;
        writes.reserve(size_t(std::abs(targetRow - sourceRow)));
        // The loop ends by reaching the target, so the step must point towards it. The distance k
        // counts up from 1 in both directions; going up or left is told to the series by the flag.
        for (int r = sourceRow + step, k = 1;; r += step, ++k) {
            writes.push_back({r, sourceCol, series.at(k, step < 0)});
            if (r == targetRow)
                break;
        }
    } else if (targetCol != sourceCol) {
        const int step = targetCol > sourceCol ? 1 : -1;
        writes.reserve(size_t(std::abs(targetCol - sourceCol)));
        for (int c = sourceCol + step, k = 1;; c += step, ++k) {
            writes.push_back({sourceRow, c, series.at(k, step < 0)});
            if (c == targetCol)
                break;
        }
    }
    if (writes.empty())
        return;
    host->updateCellTexts(m_state.nodeId(), std::move(writes));
    host->markDocumentDirty();
}

// A missing table counts as blank, which ends a walk down a neighbouring column.
bool TableAutoFill::cellBlank(int row, int col) const {
    const auto table = m_state.node();
    return !table || blankText(table->cellAt(row, col).text());
}

// Fills downwards from the cell below the seed. A blank seed leaves the table untouched and the
// inline edit open.
void TableAutoFill::autoFillEntireColumn(int row, int col) {
    const auto table = m_state.node();
    TableEditHost *host = m_state.host();
    if (!table || !host || row < 0 || col < 0 || row >= table->rowCount() || col >= table->colCount())
        return;
    const QString seed = table->cellAt(row, col).text();
    if (blankText(seed))
        return;
    m_state.inlineEdit().commitInlineCellEdit();
    const int rows = table->rowCount();
    const int cols = table->colCount();
    // Finds the last row of the unbroken filled stretch below the seed. From row 2 with rows 3 to
    // 6 filled and 7 blank it gives 6; if row 3 is blank it gives 2, meaning nothing was found.
    auto walkBeside = [&](int neighbour) {
        int last = row;
        for (int r = row + 1; r < rows && !cellBlank(r, neighbour); ++r)
            last = r;
        return last;
    };
    int last = row;
    if (col > 0)
        last = walkBeside(col - 1);
    // The right neighbour is asked only when the left one gave no length.
    if (last == row && col < cols - 1)
        last = walkBeside(col + 1);
    // With neither neighbour filled, the default of 10 rows is cut at the table's end: from row 95
    // of 100 rows it stops at 99.
    if (last == row)
        last = std::clamp(row + kDefaultColumnFill, row, rows - 1);
    if (last == row)
        return;
    const FillSeries series(seed);
    std::vector<TableCellWrite> writes;
    writes.reserve(size_t(last - row));
    for (int r = row + 1, k = 1; r <= last; ++r, ++k)
        writes.push_back({r, col, series.at(k, false)});
    host->updateCellTexts(m_state.nodeId(), std::move(writes));
    host->markDocumentDirty();
    // The anchor stays on the seed and the active cell moves to the last filled row, so the two
    // mark the ends of the filled stretch.
    m_state.anchorRow = row;
    m_state.anchorCol = col;
    m_state.activeRow = last;
    m_state.activeCol = col;
    m_state.rebuild();
}

} // namespace zd

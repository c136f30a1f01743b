// The table widget's mouse events, routed to the header chrome and the cell area: presses,
// double clicks, drags, hovers and the mouse leaving; the release of a press on a cell that
// neither dragged nor pointed at a formula reference is the cell's tap.
#include "views/table/table_cell_state.h"
#include "views/table/table_component.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_actions.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_pointer_chrome.h"
#include "views/editor/editor_hover_cursor.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointingDevice>

namespace zd {

namespace {
// Sees the mouse leave the table (hover ends), and the table hidden or its window left while
// a button is down (the press is cancelled: no tap, no move, no menu).
class TableLeaveWatcher final : public QObject {
public:
    explicit TableLeaveWatcher(TableComponentState *state)
        : QObject(state), m_state(state), m_live(state->liveness.flag()) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The widget base sends a last leave while it is destroyed: the table is gone by then.
        if (watched != m_state || !*m_live)
            return false;
        switch (event->type()) {
        case QEvent::Leave:
            m_state->chrome().onChromeHover(QPointF(-1e9, -1e9));
            m_state->onCellAreaExit();
            break;
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            m_state->cancelPointer();
            break;
        default:
            break;
        }
        return false;
    }

private:
    TableComponentState *m_state;
    std::shared_ptr<const bool> m_live;
};
} // namespace

QPointF TableComponentState::gridLocalOf(QPointF componentPoint) const {
    const double x = componentPoint.x() - m_gridOrigin.x();
    // The row headers left of the cells do not scroll sideways.
    return QPointF(x < 0 ? x : x + hScrollOffset, componentPoint.y() - m_gridOrigin.y());
}

TablePointerEvent TableComponentState::pointerEventOf(const QMouseEvent &event) const {
    TablePointerEvent e;
    e.pointerId = 0;
    const QPointingDevice *device = event.pointingDevice();
    e.isMouse = event.source() == Qt::MouseEventNotSynthesized &&
                (!device || device->type() == QInputDevice::DeviceType::Mouse ||
                 device->type() == QInputDevice::DeviceType::TouchPad);
    e.button = event.button();
    e.buttons = event.buttons();
    e.modifiers = event.modifiers();
    e.gridLocal = gridLocalOf(event.position());
    e.global = event.globalPosition();
    return e;
}

void TableComponentState::installGridPointerRouting() {
    setMouseTracking(true);
    installEventFilter(new TableLeaveWatcher(this));
    // Going away under the pointer, the table gets no leave: its hover cursor goes after the frame.
    liveness.onGoing = [this] {
        if (!publishedChromeCursor)
            return;
        if (EditorHoverCursorController *controller = EditorHoverCursorScope::maybeRead(this); controller && !controller->disposed())
            controller->clearAfterDispose();
    };
    installPointerOverlay();
    pointerHandler = [this](QMouseEvent *event) { return routeGridPointer(event); };
    columnBandPainter = [this](QPainter &painter, const QRectF &rect) { chrome().paintColumnHeaderBand(painter, rect); };
    rowHeaderPainter = [this](QPainter &painter, const QRectF &rect, int row) { chrome().paintRowHeader(painter, rect, row); };
    // The cells' own taps must be found here: connectCellPieces skips what a state lacks.
    static_assert(requires(TableComponentState &s) { s.cells().onCellTap(0, 0, Qt::KeyboardModifiers(), std::nullopt); });
    connectCellPieces(*this);
    openTableMenu = [this](QPointF global) { actions().showTableGlobalContextMenu(global); };
    openRowHeaderMenu = [this](QPointF global, int) { actions().showRowHeaderContextMenu(global); };
    openColumnHeaderMenu = [this](QPointF global, int) { actions().showColumnHeaderContextMenu(global); };
}

void TableComponentState::cancelPointer() {
    m_tapCell.reset();
    if (chromePress.area != TableChromeArea::none || headerDragImage)
        chrome().onChromePointerCancel();
    if (dragSelectPointer || formulaRefDragActive || pendingMenuPosition)
        grid().onGridPointerCancel(0);
}

void TableComponentState::moveActiveCellTo(int row, int col, bool extend) {
    if (extend) {
        if (!anchorRow)
            anchorRow = activeRow;
        if (!anchorCol)
            anchorCol = activeCol;
    } else {
        anchorRow.reset();
        anchorCol.reset();
    }
    activeRow = row;
    activeCol = col;
}

void TableComponentState::tapCell(int row, int col, Qt::KeyboardModifiers modifiers, QPointF pointInCell) {
    // Shift on a cell extends the range from the anchor (or the active cell) to it.
    const bool extend = modifiers.testFlag(Qt::ShiftModifier) && !inlineEditing;
    if (onCellTapped && !extend) {
        onCellTapped(row, col, modifiers, pointInCell);
        return;
    }
    if (inlineEditing)
        commitOpenCellEdit(*this);
    moveActiveCellTo(row, col, extend);
    if (auto *tableHost = host())
        tableHost->reportActiveCell(nodeId(), activeRow, activeCol);
    if (!inlineEditing)
        selectThisNode();
    rebuild();
}

bool TableComponentState::routeGridPointer(QMouseEvent *event) {
    const TablePointerEvent e = pointerEventOf(*event);
    const bool headersShown = m_showHeaders;
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (chrome().onChromeDoubleClick(e))
            return true;
        // The cell's double tap (a merged region opens for editing); the second press is then
        // a press like any other, whose release taps the cell the first click made active.
        if (e.button == Qt::LeftButton && onCellDoubleTapped && !inlineEditing) {
            if (const auto cell = grid().cellAtComponentPoint(event->position()))
                onCellDoubleTapped(cell->row, cell->col);
            if (inlineEditing) {
                event->accept();
                return true;
            }
        }
        [[fallthrough]];
    case QEvent::MouseButtonPress: {
        m_tapCell.reset();
        const TableChromeHit hit = chrome().chromeHitAt(e.gridLocal);
        const bool headerArea = hit.area == TableChromeArea::corner || hit.area == TableChromeArea::rowHeader ||
                                hit.area == TableChromeArea::columnHeader;
        if ((!headerArea || headersShown) && chrome().onChromePointerDown(e)) {
            // The band's or header's cursor stays for the whole drag, wherever the pointer goes.
            if (chromePress.area != TableChromeArea::none && e.button == Qt::LeftButton) {
                if (const auto cursor = chrome().chromeCursorFor(chromePress))
                    holdCursorUntilUp(this, *event, *cursor);
            }
            event->accept();
            return true;
        }
        const auto cell = grid().cellAtComponentPoint(event->position());
        if (!cell)
            return false;
        onCellAreaPointerDown(e);
        if (e.button == Qt::RightButton)
            secondaryPressPending = true;
        else if (e.button == Qt::LeftButton && e.isMouse && !formulaRefDragActive && dragSelectPointer)
            m_tapCell = TableCellIndex{cell->row, cell->col};
        event->accept();
        return true;
    }
    case QEvent::MouseMove:
        if (chromePress.area != TableChromeArea::none) {
            // The hover follows the pointer through the drag; the press's hold keeps the cursor.
            chrome().publishChromeCursor(rect().contains(event->position().toPoint()) ? chrome().chromeCursorFor(chrome().chromeHitAt(e.gridLocal))
                                                                             : std::nullopt);
            chrome().onChromePointerMove(e);
            event->accept();
            return true;
        }
        if (!(e.buttons & (Qt::LeftButton | Qt::RightButton))) {
            // One hit test serves the resize bands and the cells.
            const TableChromeHit hit = chrome().chromeHitAt(e.gridLocal);
            chrome().onChromeHoverHit(hit);
            const bool overCells = hit.area == TableChromeArea::none && e.gridLocal.x() >= 0 && e.gridLocal.y() >= 0 &&
                                   e.gridLocal.x() < totalColumnsWidth && !layoutRowOffsets.empty() &&
                                   e.gridLocal.y() < layoutRowOffsets.back();
            if (overCells)
                onCellAreaHover(e.gridLocal);
            else
                onCellAreaExit();
            return false;
        }
        onCellAreaPointerMove(e);
        if (dragSelectMoved)
            m_tapCell.reset();
        event->accept();
        return true;
    case QEvent::MouseButtonRelease: {
        if (chromePress.area != TableChromeArea::none) {
            chrome().onChromePointerUp(e);
            event->accept();
            return true;
        }
        const auto tap = m_tapCell;
        m_tapCell.reset();
        if (tap && e.button == Qt::LeftButton && !dragSelectMoved && !formulaRefDragActive) {
            const QRectF rect = grid().cellRectInComponent(tap->row, tap->col);
            tapCell(tap->row, tap->col, e.modifiers, event->position() - rect.topLeft());
        }
        // The release of the drag, the formula drag and the pending menu.
        return false;
    }
    default:
        return false;
    }
}

} // namespace zd

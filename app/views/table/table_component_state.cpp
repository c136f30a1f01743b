/*
 * Keeps the on-screen state of one table in step with its node, the document selection and the
 * enclosing scroller. initState() subscribes and hands the edit host callbacks under the node id,
 * didUpdateWidget() refits the stored cell indexes to a new node, and dispose() withdraws the
 * registrations and stops the timers. The active cell travels through the host from deactivate()
 * to a later initState(). A selection entering or leaving the table ends in rebuild(), a scroll
 * only in requestPaint(). The rectangles near the end are computed from sizes the last layout left
 * in shared fields, so they are empty before it.
 */
#include "views/table/table_actions.h"
#include "views/table/table_autofill.h"
#include "views/table/table_formula_entry.h"
#include "views/table/table_component_state.h"

#include "views/table/table_cell_menu.h"
#include "views/table/table_cell_state.h"
#include "views/table/table_component.h"
#include "views/table/table_navigation.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_pointer_resize.h"
#include "views/table/table_grid.h"
#include "views/table/table_pointer_chrome.h"
#include "views/table/table_selection_ops.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zd {

// The text is spelled out by hand, not derived from the C++ name, so renaming an enumerator leaves
// the string as it was.
QString tableEnumText(TableWidthMode value) {
    switch (value) {
    case TableWidthMode::fitWindow: return QStringLiteral("QXTableWidthMode.fitWindow");
    case TableWidthMode::fitContent: return QStringLiteral("QXTableWidthMode.fitContent");
    case TableWidthMode::custom: return QStringLiteral("QXTableWidthMode.custom");
    }
    // Reached only by a value outside the enumerators, such as a bad cast; the answer is then a
    // null string.
    return {};
}

QString tableEnumText(TableFrameAlign value) {
    switch (value) {
    case TableFrameAlign::left: return QStringLiteral("QXTableFrameAlign.left");
    case TableFrameAlign::center: return QStringLiteral("QXTableFrameAlign.center");
    case TableFrameAlign::right: return QStringLiteral("QXTableFrameAlign.right");
    }
    return {};
}

QString tableEnumText(ColumnAlign value) {
    switch (value) {
    case ColumnAlign::left: return QStringLiteral("QXColumnAlign.left");
    case ColumnAlign::center: return QStringLiteral("QXColumnAlign.center");
    case ColumnAlign::right: return QStringLiteral("QXColumnAlign.right");
    }
    return {};
}

QString tableEnumText(TableEdge value) {
    switch (value) {
    case TableEdge::stay: return QStringLiteral("TableEdge.stay");
    case TableEdge::exit: return QStringLiteral("TableEdge.exit");
    case TableEdge::addRow: return QStringLiteral("TableEdge.addRow");
    }
    return {};
}

// Each piece receives a reference to a state that is still being built: the pieces are created in
// the order of their member declarations, so a piece's constructor must not reach for one created
// after it.
TableComponentState::TableComponentState(QWidget *parent)
    : QWidget(parent), m_grid(std::make_unique<TableGrid>(*this)),
      m_cellMenu(std::make_unique<TableCellMenu>(*this)), m_cells(std::make_unique<TableCellState>(*this)),
      m_chrome(std::make_unique<TableHeaderChrome>(*this)), m_selection(std::make_unique<TableSelectionOps>(*this)),
      m_sizing(std::make_unique<TableSizing>(*this)),
      m_inlineEdit(std::make_unique<TableInlineEdit>(*this)),
      m_navigation(std::make_unique<TableNavigation>(*this)), m_actions(std::make_unique<TableActions>(*this)),
      m_autoFill(std::make_unique<TableAutoFill>(*this)), m_formulaEntry(std::make_unique<TableFormulaEntry>(*this)) {
    // Focus comes by click or by an explicit setFocus(), as in selectThisNode(); Tab traversal
    // does not stop here.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The timers are children of the widget, so Qt deletes them with it. None is started here.
    chromeHideTimer = new QTimer(this);
    chromeHideTimer->setSingleShot(true);
    chromeHideTimer->setInterval(100);
    connect(chromeHideTimer, &QTimer::timeout, this, &TableComponentState::onChromeHideTimeout);
    dragAutoScrollTimer = new QTimer(this);
    // Repeats about 60 times a second until stopped, unlike the single-shot timers around it.
    dragAutoScrollTimer->setInterval(16);
    formulaRefTimer = new QTimer(this);
    formulaRefTimer->setSingleShot(true);
    formulaRefTimer->setInterval(80);
    cellFadeTimer = new QTimer(this);
    cellFadeTimer->setInterval(16);
    installGridPointerRouting();
}

TableComponentState::~TableComponentState() {
    // Runs in the destructor's body, while the component, the timers and the pieces that dispose()
    // uses still exist. A state already disposed skips it.
    if (m_mounted)
        dispose();
}

// With no component this answers null, and the id and counts below answer empty and 0, so callers
// can ask before the first configuration.
std::shared_ptr<const TableNode> TableComponentState::node() const {
    return m_component ? m_component->node : nullptr;
}

QString TableComponentState::nodeId() const {
    return m_component && m_component->node ? m_component->node->id() : QString();
}

int TableComponentState::rowCount() const {
    return m_component && m_component->node ? m_component->node->rowCount() : 0;
}

int TableComponentState::colCount() const {
    return m_component && m_component->node ? m_component->node->colCount() : 0;
}

TableEditHost *TableComponentState::host() const {
    return m_component ? m_component->tableHost : nullptr;
}

// Safe to repeat with each configuration: the same live composer keeps its listener. The stored
// pointer is a QPointer, which turns null when its composer dies, so a new composer at the same
// address is not mistaken for the old one. A null editor just ends the listening.
void TableComponentState::listenToSelection(folivane::Editor *editor) {
    folivane::MutableDocumentComposer *composer = editor ? &editor->composer() : nullptr;
    if (m_listenedComposer == composer && composer)
        return;
    stopListeningToSelection();
    if (!composer)
        return;
    m_listenedComposer = composer;
    // The callback holds a bare `this`, so the listener has to be removed before the state is
    // destroyed; dispose() does that.
    m_selectionListener = composer->selectionNotifier().addListener([this] { onDocumentSelectionChanged(); });
}

void TableComponentState::stopListeningToSelection() {
    // A composer that went with its editor (a note reopened) took its listeners along.
    if (m_listenedComposer && m_selectionListener)
        m_listenedComposer->selectionNotifier().removeListener(m_selectionListener);
    m_listenedComposer = nullptr;
    m_selectionListener = 0;
}

void TableComponentState::initState(std::shared_ptr<const TableComponent> component) {
    m_component = std::move(component);
    m_mounted = true;
    if (!m_component)
        return;
    // Has to come before documentSelectionInTable() below, which reads the composer stored here
    // and answers false without one.
    listenToSelection(m_component->editor);
    cells().installCellPieces();
    cellMenu().installCellMenu();
    if (auto *tableHost = host()) {
        if (auto saved = tableHost->takeSavedActiveCell(nodeId())) {
            // The table may have shrunk since the cell was saved: row 9 in a table of 4 rows
            // becomes 3. The inner max keeps the upper bound at 0 for an empty table, as
            // std::clamp is undefined when the upper bound is below the lower.
            activeRow = std::clamp(saved->first, 0, std::max(0, rowCount() - 1));
            activeCol = std::clamp(saved->second, 0, std::max(0, colCount() - 1));
        }
    }
    selectionInTable = documentSelectionInTable();
    syncVirtualScrollListener();
    if (auto *tableHost = host()) {
        // The registrations are keyed by node id; dispose() replaces them with empty ones under
        // the same id.
        tableHost->registerCellLinkInserter(nodeId(), cellLinkInserter());
        // The editor's style commands reach the cell being edited through this.
        QPointer<TableComponentState> self(this);
        // Answers false when no cell is being edited or the toggle did nothing, so the caller can
        // tell that the style was not applied here. The guarded pointer covers a callback the host
        // keeps longer than the widget.
        tableHost->registerCellFormatter(nodeId(), [self](const folivane::AttributionPtr &style) {
            if (!self || !self->inlineEditing)
                return false;
            const bool acted = self->cellEditingController.toggleStyle(style);
            if (acted)
                self->requestPaint();
            return acted;
        });
        // The editor's block menu for the table: the menu of the region under the point.
        tableHost->registerBlockMenu(nodeId(), [self](QPointF global, std::function<void()> closed) {
            // `closed` is still called when the state is gone, so a caller waiting for the menu to
            // end is not left waiting.
            if (!self) {
                if (closed)
                    closed();
                return;
            }
            self->actions().showLongPressMenuAt(global, std::move(closed));
        });
    }
    openSymbolPanelForCell = [this] { showSymbolPanelForCell(); };
}

void TableComponentState::didUpdateWidget(std::shared_ptr<const TableComponent> component) {
    // Covers both a first configuration and one that arrives after dispose(), since both need the
    // registrations made anew.
    if (!m_mounted) {
        initState(std::move(component));
        return;
    }
    // Holds the old component alive so that its node can be compared with the new one below.
    auto previous = m_component;
    m_component = std::move(component);
    if (!m_component)
        return;
    listenToSelection(m_component->editor);
    // Pointer equality is tried first to spare the full comparison. A rebuilt but equal node
    // counts as the same, so working widths and heights survive it.
    const bool sameNode = previous && previous->node && m_component->node &&
                          (previous->node == m_component->node || previous->node->equals(*m_component->node));
    if (!sameNode) {
        columnAlignCache.clear();
        sizes.columnWidthOverrides.reset();
        sizes.rowHeightOverrides.reset();
    }
    syncVirtualScrollListener();
    const int rows = rowCount();
    const int cols = colCount();
    // The upper bound is applied before the lower one: with 3 rows, row 5 becomes 2; with no rows,
    // row 0 first becomes -1 and then 0 again.
    if (activeRow >= rows)
        activeRow = rows - 1;
    if (activeRow < 0)
        activeRow = 0;
    if (activeCol >= cols)
        activeCol = cols - 1;
    if (activeCol < 0)
        activeCol = 0;
    // An anchor outside the table is dropped, not clamped. hasRangeSelection() needs both anchors,
    // so losing one ends the range.
    if (anchorRow && (*anchorRow < 0 || *anchorRow >= rows))
        anchorRow.reset();
    if (anchorCol && (*anchorCol < 0 || *anchorCol >= cols))
        anchorCol.reset();
    if (inlineEditing) {
        const int row = editingRow.value_or(activeRow);
        const int col = editingCol.value_or(activeCol);
        // The edited cell no longer exists, so the edit is discarded without being stored. The
        // fields are reset before onEditDropped runs, so the handler already sees a state that is
        // not editing.
        if (row < 0 || row >= rows || col < 0 || col >= cols) {
            inlineEditing = false;
            editingRow.reset();
            editingCol.reset();
            contentBeforeEdit.reset();
            cellEditingController.loadPlain(QString());
            if (onEditDropped)
                onEditDropped();
            // Setting the selection can lead through onDocumentSelectionChanged() back into
            // rebuild(), so it waits until this update has finished.
            afterFrame([this] { selectThisNode(); });
        }
    }
    if (hoverRow && (*hoverRow < 0 || *hoverRow >= rows))
        hoverRow.reset();
    if (hoverCol && (*hoverCol < 0 || *hoverCol >= cols))
        hoverCol.reset();
}

// Unlike dispose(), this leaves the state mounted, with its registrations, listeners and timers in
// place.
void TableComponentState::deactivate() {
    if (auto *tableHost = host()) {
        tableHost->saveActiveCell(nodeId(), activeRow, activeCol);
        m_grid->forgetColumnBand();
        tableHost->hideFloatingChrome(this);
    }
    if (hideAutocomplete)
        hideAutocomplete();
}

void TableComponentState::dispose() {
    // Makes a second call harmless, for instance an explicit dispose() followed by the destructor.
    if (!m_mounted)
        return;
    stopListeningToSelection();
    if (auto *tableHost = host()) {
        tableHost->registerCellFormatter(nodeId(), {});
        tableHost->registerCellLinkInserter(nodeId(), std::nullopt);
        tableHost->registerBlockMenu(nodeId(), {});
        m_grid->forgetColumnBand();
        tableHost->hideFloatingChrome(this);
        if (inlineEditing)
            tableHost->resumeEditorImeAfterOverlay();
        // The report is cleared only if it names this table; another table's active cell stays
        // reported.
        if (tableHost->activeCellTable() == nodeId())
            tableHost->reportActiveCell(QString(), 0, 0);
    }
    dragAutoScrollTimer->stop();
    chromeHideTimer->stop();
    formulaRefTimer->stop();
    cellFadeTimer->stop();
    if (cellTipTimer)
        cellTipTimer->stop();
    if (hideAutocomplete)
        hideAutocomplete();
    detachVirtualScrollListener();
    // From here on, steps still queued by afterFrame() are dropped when their turn comes.
    m_mounted = false;
}

void TableComponentState::rebuild() {
    // During a cells-only change the flag is left alone, so the layout pass can repaint just the
    // changed cells. It is set even before mounting, where the rest of the method does nothing.
    if (!m_inCellsOnlyChange)
        m_repaintWhole = true;
    if (!m_mounted)
        return;
    if (onLayoutInvalidated)
        onLayoutInvalidated();
    requestPaint();
    emit relayoutRequested();
}

void TableComponentState::afterFrame(std::function<void()> step) {
    QPointer<TableComponentState> self(this);
    // A zero timer fires on a later turn of the event loop. Passing `this` as context cancels it
    // if the widget is destroyed, and the mounted check covers a widget that was disposed but
    // still exists.
    QTimer::singleShot(0, this, [self, step = std::move(step)] {
        if (self && self->m_mounted)
            step();
    });
}

void TableComponentState::selectThisNode() {
    if (!m_listenedComposer)
        return;
    auto &composer = *m_listenedComposer;
    const folivane::DocumentPosition position(nodeId(), folivane::UpstreamDownstreamNodePosition::upstream());
    // Running from the upstream to the downstream edge of the same node, the selection covers the
    // whole table block.
    composer.setSelectionWithReason(folivane::DocumentSelection(
        position, folivane::DocumentPosition(nodeId(), folivane::UpstreamDownstreamNodePosition::downstream())));
    setFocus(Qt::OtherFocusReason);
}

bool TableComponentState::documentSelectionInTable() const {
    if (!m_listenedComposer)
        return false;
    const auto selection = m_listenedComposer->selectionNotifier().value();
    if (!selection)
        return false;
    const QString id = nodeId();
    // One end inside is enough. A selection that starts above the table and ends below it has
    // neither end here and answers false, though it spans the table.
    return selection->base().nodeId() == id || selection->extent().nodeId() == id;
}

void TableComponentState::onDocumentSelectionChanged() {
    if (!m_mounted || !m_listenedComposer)
        return;
    const bool inTable = documentSelectionInTable();
    // Moves that stay inside or stay outside the table cost no rebuild; only crossing its border
    // does.
    if (inTable != selectionInTable) {
        selectionInTable = inTable;
        rebuild();
    }
    const auto selection = m_listenedComposer->selectionNotifier().value();
    // With no selection at all the reported cell is kept; it is cleared only once the selection
    // lies somewhere else.
    if (selection && !inTable) {
        if (auto *tableHost = host(); tableHost && tableHost->activeCellTable() == nodeId())
            tableHost->reportActiveCell(QString(), 0, 0);
    }
}

void TableComponentState::syncVirtualScrollListener() {
    // 30 rows still go without a listener, 31 get one. Repeated calls change nothing while the row
    // count stays on the same side.
    if (rowCount() > kVirtualRowThreshold) {
        if (!virtualScrollListener)
            attachVirtualScrollListener();
    } else if (virtualScrollListener) {
        detachVirtualScrollListener();
    }
}

void TableComponentState::attachVirtualScrollListener() {
    detachVirtualScrollListener();
    // Without a scroller no listener is stored, so the next syncVirtualScrollListener() tries
    // again.
    if (!findScrollable)
        return;
    auto found = findScrollable();
    if (!found.scrollable)
        return;
    virtualScrollable = found.scrollable;
    QPointer<TableComponentState> self(this);
    auto listen = found.listen;
    virtualScrollListener = listen([self] {
        // Scroll events that come before the queued step has run are ignored: ten in a row give
        // one count and one paint.
        if (!self || !self->m_mounted || self->virtualRebuildScheduled)
            return;
        self->virtualRebuildScheduled = true;
        ++self->m_virtualRebuilds;
        // The inner step uses `self` unchecked because afterFrame() runs it only while the state
        // exists and is mounted.
        self->afterFrame([self] {
            self->virtualRebuildScheduled = false;
            self->requestPaint();
        });
    });
}

void TableComponentState::detachVirtualScrollListener() {
    if (virtualScrollListener) {
        // Moved out and cleared before the call, so that a nested detach finds nothing left to
        // stop. The explicit null is needed because a moved-from std::function has no specified
        // content.
        auto stop = std::move(virtualScrollListener);
        virtualScrollListener = nullptr;
        stop();
    }
    virtualScrollable = nullptr;
}

std::array<int, 4> TableComponentState::selectionBounds() const {
    return selectionBoundsOf(anchorRow, anchorCol, activeRow, activeCol);
}

bool TableComponentState::positionIsUpstreamAt(QPointF componentOffset) const {
    // A not-a-number height fails the comparison and answers downstream.
    return componentOffset.y() < m_componentSize.height() / 2.0;
}

QRectF TableComponentState::wholeComponentRect() const {
    if (m_componentSize.isEmpty())
        return {};
    return QRectF(QPointF(0, 0), m_componentSize);
}

std::optional<QRectF> TableComponentState::activeCellRectInComponent() const {
    if (m_componentSize.isEmpty() || layoutRowHeights.empty() || layoutColumnWidths.empty())
        return std::nullopt;
    // The active cell can change between layouts, so it is clamped to the rows and columns the
    // last layout measured.
    const int row = std::clamp(activeRow, 0, int(layoutRowHeights.size()) - 1);
    const int col = std::clamp(activeCol, 0, int(layoutColumnWidths.size()) - 1);
    double x = 0;
    for (int i = 0; i < col; ++i)
        x += layoutColumnWidths[size_t(i)];
    double y = 0;
    for (int i = 0; i < row; ++i)
        y += layoutRowHeights[size_t(i)];
    // Only x takes the scroll offset, as the grid itself scrolls sideways only. With widths 100,
    // 80 and 60, column 2 starts at 180; scrolled by 30 it lies 150 right of the grid's origin. A
    // cell scrolled out to the left gets an x before that origin.
    const QPointF origin = m_gridOrigin + QPointF(x - hScrollOffset, y);
    return QRectF(origin, QSizeF(layoutColumnWidths[size_t(col)], layoutRowHeights[size_t(row)]));
}

QRectF TableComponentState::getRectForPosition() const {
    if (auto cell = activeCellRectInComponent())
        return *cell;
    return wholeComponentRect();
}

std::optional<QRectF> TableComponentState::editingCellGlobalRect() const {
    // An edit can be open while its widget is missing, hidden or not yet sized; there is no usable
    // rectangle then.
    if (!inlineEditing || !inlineEditFocusNode || !inlineEditFocusNode->isVisible() || inlineEditFocusNode->size().isEmpty())
        return std::nullopt;
    // Screen coordinates, unlike the rectangles above, which are relative to the table's block.
    const QPoint topLeft = inlineEditFocusNode->mapToGlobal(QPoint(0, 0));
    return QRectF(QPointF(topLeft), QSizeF(inlineEditFocusNode->size()));
}

} // namespace zd

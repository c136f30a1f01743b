/*
 * Turns pointer movement into a drop decision and carries that decision out on release. Pointer
 * events and external calls both end in onDragUpdate, which records the position, recomputes the
 * target and starts or stops edge scrolling; each scroll step recomputes the target again, because
 * the content moves under a still pointer. At most one of section drop, side drop and gap index is
 * set at a time, and onDragEnd acts on whichever it finds. Gap indexes count body blocks, while
 * the editor and the move engine take document indexes, so the index of the first body block is
 * added or subtracted between them.
 */
#include "core/editor/block_drag_controller.h"

#include "core/editor/block_move_engine.h"
#include "core/editor/rich_doc_editor_state.h"
#include "utils/clock.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace zd {

DropZone calculateDropZone(double y, double top, double height) {
    // Clamping sends a y above the block to 0 and one below it to 1. With top 100 and height 40, y
    // 117 gives 0.425 (before), 120 gives 0.5 (dead zone) and 90 gives 0 (before). The height test
    // avoids dividing by zero.
    const double f = height > 0 ? std::clamp((y - top) / height, 0.0, 1.0) : 0.5;
    if (f < 0.45)
        return DropZone::before;
    if (f > 0.55)
        return DropZone::after;
    return DropZone::deadZone;
}

double calculateAutoScrollDelta(double y, double editorHeight) {
    constexpr double edge = 48;
    constexpr double top = 10;
    // At y 24, t is 0.5 and the result is -2.5; at 0 or above the editor it stays at -10. The top
    // edge is tested first, so it wins in an editor too low to keep the two bands apart.
    if (y < edge) {
        const double t = std::clamp(1 - y / edge, 0.0, 1.0);
        return -top * t * t;
    }
    if (y > editorHeight - edge) {
        // In an editor 600 high, y 588 leaves 12 to the edge: t is 0.75 and the step 5.625.
        const double t = std::clamp(1 - (editorHeight - y) / edge, 0.0, 1.0);
        return top * t * t;
    }
    return 0;
}

void BlockDropGapNotifier::set(Value value, bool instant) {
    if (value != m_value) {
        m_value = std::move(value);
        notify();
    } else if (instant) {
        // The controller stores only empty gaps, so without this branch the closing call of a drag
        // would pass unheard when the gap is already empty.
        notify();
    }
}

BlockDragController::BlockDragController(BlockDragEditorOps &editor, BlockDragLayoutProvider &layout,
                                         BlockMoveContext &moves, Clock *clock)
    : m_editor(editor), m_layout(layout), m_moves(moves), m_clock(clock ? *clock : Clock::system()) {}

// A pending tick holds this object's pointer, so it must not outlive the controller.
BlockDragController::~BlockDragController() { stopAutoScroll(); }

bool BlockDragController::autoScrolling() const { return m_scrollTimer.has_value(); }

// Ignored after dispose, during a running drag and for the virtual header and footer, which are
// not body blocks.
void BlockDragController::startDrag(const QString &nodeId, QPointF globalPosition, std::optional<int> pointer) {
    if (m_disposed || m_dragging || nodeId == kVirtualHeaderId || nodeId == kVirtualFooterId)
        return;
    m_dragging = true;
    m_draggedNodeId = nodeId;
    // A group moves together only when the pressed block is one of at least two selected blocks.
    const QStringList group = m_editor.dragGroupFor(nodeId);
    m_draggedIds = group.size() >= 2 && group.contains(nodeId) ? group : QStringList{nodeId};
    m_startPosition = m_currentPosition = globalPosition;
    m_moved = false;
    m_pointer = pointer;
    // No target exists until the first move, so a press released without moving has nothing to
    // drop on.
    m_dropIndex.reset();
    m_lastDropIndex.reset();
    m_dropLineY.reset();
    m_sectionDrop.reset();
    m_sideDrop.reset();
    m_probeY.reset();
    m_gap.set(std::nullopt);
    // Only a drag begun with a pointer listens to routePointerEvent.
    m_routed = pointer.has_value();
    changed();
}

// Events of other pointers are dropped, so a second finger can neither move nor end the drag.
void BlockDragController::routePointerEvent(int pointer, PointerEvent event, QPointF globalPosition) {
    if (!m_dragging || !m_routed || !m_pointer || *m_pointer != pointer)
        return;
    switch (event) {
    case PointerEvent::move:
        onDragUpdate(globalPosition);
        break;
    case PointerEvent::up:
        onDragEnd();
        break;
    case PointerEvent::cancel:
        cancelDrag();
        break;
    case PointerEvent::other:
        break;
    }
}

void BlockDragController::dragMoveExternal(QPointF globalPosition, std::optional<double> probeY) {
    if (!m_dragging)
        return;
    // Stored anew on every call, so leaving it out clears the previous probe. It replaces the
    // pointer's y for gap targets only; section and side drops use the real position.
    m_probeY = probeY;
    onDragUpdate(globalPosition);
}

void BlockDragController::dragEndExternal() {
    if (m_dragging)
        onDragEnd();
}

void BlockDragController::onDragUpdate(QPointF globalPosition) {
    m_currentPosition = globalPosition;
    // Once set, this holds for the rest of the drag, so returning to the start does not turn it
    // into a tap. A distance of exactly 4 is not yet a move.
    if (QLineF(m_startPosition, m_currentPosition).length() > kMoveSlop)
        m_moved = true;
    refreshTarget();
    updateAutoScroll();
    changed();
}

void BlockDragController::refreshTarget() {
    // A free section under the pointer wins over a side drop, which wins over a gap.
    m_sectionDrop = m_draggedNodeId ? m_editor.sectionDropAt(*m_draggedNodeId, m_currentPosition) : std::nullopt;
    if (m_sectionDrop) {
        m_gap.set(std::nullopt);
        m_sideDrop.reset();
        m_dropIndex.reset();
        m_lastDropIndex.reset();
        m_dropLineY.reset();
        return;
    }
    // Side drops need 24 of sideways travel from the press, in either direction, so a mostly
    // vertical drag keeps choosing gaps.
    m_sideDrop = std::abs(m_currentPosition.x() - m_startPosition.x()) >= kSideDropDistance
                     ? m_editor.sideDropAt(m_draggedIds, m_currentPosition)
                     : std::nullopt;
    if (m_sideDrop) {
        m_gap.set(std::nullopt);
        m_dropIndex.reset();
        m_lastDropIndex.reset();
        m_dropLineY.reset();
        return;
    }
    updateDropTarget(QPointF(m_currentPosition.x(), m_probeY.value_or(m_currentPosition.y())));
}

// The editor's own hit test comes first, then the layout's search by y alone. When neither finds a
// body block, the earlier target stays as it is.
void BlockDragController::updateDropTarget(QPointF globalPoint) {
    std::optional<BlockHit> hit = m_editor.hitTestNodeAt(globalPoint);
    if (!hit)
        hit = m_layout.hitTestNodeAtGlobalY(globalPoint.y());
    if (!hit)
        return;
    const QStringList body = m_layout.bodyNodeIds();
    const int a = int(body.indexOf(hit->nodeId));
    if (a < 0)
        return;
    const QRectF rect = hit->globalRect;
    const DropZone zone = calculateDropZone(globalPoint.y(), rect.top(), rect.height());
    const bool overDragged =
        hit->nodeId == m_draggedNodeId || (m_draggedIds.size() >= 2 && m_draggedIds.contains(hit->nodeId));
    int index = a;
    double line = rect.top();
    if (zone == DropZone::after) {
        // A gap index names the body block the drop goes before, so the lower part of block 2
        // gives 3, with the line at that block's bottom.
        index = a + 1;
        line = rect.bottom();
    } else if (zone == DropZone::deadZone) {
        // The middle band keeps the target already chosen; over another block with none yet
        // it counts as the gap before that block.
        if (overDragged)
            return;
        if (m_lastDropIndex) {
            m_dropIndex = m_lastDropIndex;
            return;
        }
    }
    setDropTarget(index, body, line);
}

// Lets the editor correct the gap before it is shown, so the line stands where the drop will land.
// Only the corrected index is used here; corrected ids matter at the commit.
void BlockDragController::setDropTarget(int index, const QStringList &bodyIds, double lineY) {
    if (!m_draggedIds.isEmpty() && !bodyIds.isEmpty()) {
        const int first = m_layout.documentIndexOf(bodyIds.first());
        if (const std::optional<DragMoveAdjustment> adjusted = m_editor.adjustDragMove(m_draggedIds, index + first)) {
            // With the first body block at document index 1, body gap 3 is asked about as 4; an
            // answer of 6 comes back as 5. The upper bound is the gap after the last block.
            const int e = std::clamp(adjusted->targetIndex - first, 0, int(bodyIds.size()));
            if (e != index) {
                const std::optional<QRectF> at = e < bodyIds.size() ? m_layout.globalRectOf(bodyIds[e]) : std::nullopt;
                if (at) {
                    lineY = at->top();
                } else {
                    // There is no block to take a top from, either because the gap is past the end
                    // or because the block has no rectangle. The line then goes to the lowest
                    // bottom found from the block above the old gap onward, or stays put if none
                    // is known.
                    std::optional<double> lowest;
                    for (qsizetype i = std::max(index - 1, 0); i < bodyIds.size(); ++i)
                        if (const std::optional<QRectF> r = m_layout.globalRectOf(bodyIds[i]))
                            lowest = std::max(lowest.value_or(r->bottom()), r->bottom());
                    if (lowest)
                        lineY = *lowest;
                }
                index = e;
            }
        }
    }
    m_dropIndex = index;
    m_lastDropIndex = index;
    m_dropLineY = lineY;
    // No gap opens in the layout: the indicator line alone shows the target.
    m_gap.set(std::nullopt);
}

void BlockDragController::updateAutoScroll() {
    const std::optional<QRectF> editor = m_layout.editorGlobalRect();
    if (!editor)
        return;
    // A tick already pending is left alone, so a stream of moves near the edge does not speed up
    // the scrolling.
    if (calculateAutoScrollDelta(m_currentPosition.y() - editor->top(), editor->height()) == 0)
        stopAutoScroll();
    else if (!m_scrollTimer)
        scheduleAutoScrollTick();
}

void BlockDragController::scheduleAutoScrollTick() {
    m_scrollTimer = m_clock.startTimer(kAutoScrollTickMs, [this] {
        // The timer has fired, so its id is forgotten first; otherwise stopAutoScroll would cancel
        // a spent id and updateAutoScroll would think a tick is still due.
        m_scrollTimer.reset();
        doAutoScroll();
    });
}

void BlockDragController::doAutoScroll() {
    const std::optional<QRectF> editor = m_layout.editorGlobalRect();
    const double delta = editor ? calculateAutoScrollDelta(m_currentPosition.y() - editor->top(), editor->height()) : 0;
    if (!m_dragging || delta == 0) {
        stopAutoScroll();
        return;
    }
    // The next tick is due whatever this one does; a scroll position may attach meanwhile.
    scheduleAutoScrollTick();
    const std::optional<double> offset = m_layout.scrollOffset();
    if (!offset)
        return;
    const double next = std::clamp(*offset + delta, 0.0, std::max(0.0, m_layout.maxScrollExtent()));
    // At the end of the scroll range nothing moves, but the ticks go on while the pointer stays
    // near the edge.
    if (next == *offset)
        return;
    m_layout.jumpTo(next);
    // The probe was given for the content before the scroll, so the target now follows the pointer
    // until the next external move brings another.
    m_probeY.reset();
    refreshTarget();
    changed();
}

void BlockDragController::stopAutoScroll() {
    if (m_scrollTimer)
        m_clock.cancelTimer(*m_scrollTimer);
    m_scrollTimer.reset();
}

void BlockDragController::onDragEnd() {
    m_routed = false;
    stopAutoScroll();
    m_gap.set(std::nullopt, true);
    // Copies keep the arguments valid if an editor callback cancels the drag and clears the
    // members.
    const std::optional<QString> dragged = m_draggedNodeId;
    const QStringList ids = m_draggedIds;
    const std::optional<SectionDropTarget> section = m_sectionDrop;
    const std::optional<SideDropTarget> side = m_sideDrop;
    // Only a drag with a pointer can end as a tap. An external drag that barely moved still drops
    // on its target, if it has one.
    if (m_pointer && !m_moved) {
        if (dragged)
            m_editor.onBlockHandleTap(*dragged);
    } else if (dragged) {
        if (section)
            m_editor.onSectionDrop(*dragged, *section);
        else if (side)
            m_editor.onSideDrop(ids, *side);
        else if (m_dropIndex)
            commitPlainMove();
    }
    // The reset comes after the drop, so during the editor's callbacks the controller still
    // reports a running drag.
    resetDragState();
    changed();
}

// Needs the dragged block to be still in the body, which also guarantees that body.first() exists.
void BlockDragController::commitPlainMove() {
    const QStringList body = m_layout.bodyNodeIds();
    if (!m_draggedNodeId || !body.contains(*m_draggedNodeId) || !m_dropIndex)
        return;
    const int base = m_layout.documentIndexOf(body.first());
    QStringList ids = m_draggedIds;
    int target = base + *m_dropIndex;
    int a = *m_dropIndex;
    bool forced = false;
    // Asked again at the commit, because the ids and the forced flag were not kept when the target
    // was chosen.
    if (const std::optional<DragMoveAdjustment> adjusted = m_editor.adjustDragMove(ids, target)) {
        ids = adjusted->ids;
        target = adjusted->targetIndex;
        forced = adjusted->forced;
        a = target - base;
    }
    if (ids.isEmpty())
        return;
    // Dropped where the blocks already stand. A drop below the last body block is never this
    // (unless the editor fixed its target): the blocks then end the body, apart from the block
    // above them.
    const bool noMove = (forced || a < body.size()) &&
                        (target == m_layout.documentIndexOf(ids.first()) || target == m_layout.documentIndexOf(ids.last()) + 1);
    // The editor is asked first, even when the indexes suggest no move, since a change into or out
    // of a section may keep the same index. For a single block at document index 4, targets 4 and
    // 5 both leave it in place.
    if (m_editor.commitDragMove(ids, target) || noMove)
        return;
    BlockMoveEngine::moveBlocks(m_moves, ids, std::nullopt, target);
}

void BlockDragController::cancelDrag() {
    m_routed = false;
    stopAutoScroll();
    m_gap.set(std::nullopt, true);
    resetDragState();
    changed();
}

// The positions and the moved flag keep their last values until the next startDrag sets them.
void BlockDragController::resetDragState() {
    m_dragging = false;
    m_draggedNodeId.reset();
    m_dropIndex.reset();
    m_dropLineY.reset();
    m_pointer.reset();
    m_lastDropIndex.reset();
    m_sectionDrop.reset();
    m_sideDrop.reset();
    m_probeY.reset();
    m_draggedIds.clear();
}

void BlockDragController::onBlockHover(const std::optional<QString> &nodeId) {
    // The hover chrome keeps still while a drag runs.
    if (m_dragging || nodeId == m_hoveredNodeId)
        return;
    m_hoveredNodeId = nodeId;
    changed();
}

void BlockDragController::dispose() {
    if (m_disposed)
        return;
    // Cancelling comes before the listeners are removed, so they still hear that the drag has
    // ended.
    if (m_dragging)
        cancelDrag();
    stopAutoScroll();
    m_gap.disposeListeners();
    disposeListeners();
    m_disposed = true;
}

} // namespace zd

/*
 * Turns pointer events over the editor's left inset into calls on the drag controller, and turns
 * the controller's state back into a handle, a cursor and overlay drawings. A hover names the
 * block to the controller; the controller's notification then leads to updateHandlePosition, which
 * stores the block's rectangle, and rebuild places the handle from it. A press needs that
 * rectangle, so it hovers first, then takes the grab and starts the drag. From then on moves and
 * the release are routed by pointer id, while an application-wide filter and a timer watch for the
 * loss of the grab. Every end of a drag passes through endTracking, which may be called again
 * without effect.
 */
#include "views/editor/block_drag_gutter_strip.h"

#include "l10n/localization_scope.h"
#include "ui/common/overlay_layer.h"
#include "utils/clock.h"
#include "views/editor/block_drag_overlays.h"
#include "views/editor/editor_hover_cursor.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// An event without points counts as pointer 0, so press, move and release of such events still
// match each other.
int pointerIdOf(const QMouseEvent &event) { return event.points().isEmpty() ? 0 : event.points().first().id(); }

} // namespace

// Builds the handle before the final rebuild, which already uses it. The constructor sets no
// geometry; followInset does that.
BlockDragGutterStrip::BlockDragGutterStrip(BlockDragController &controller, BlockDragLayoutProvider &layout,
                                           BlockDragGutterQueries &queries, const BlockDragColors &colors,
                                           QWidget *parent, Clock *clock)
    : QWidget(parent), m_controller(controller), m_layout(layout), m_queries(queries), m_colors(colors),
      m_clock(clock ? *clock : Clock::system()) {
    setObjectName(QStringLiteral("blockDragGutterStrip"));
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    m_handle = new BlockHandleGlyph(m_colors, this);
    m_handle->hide();
    m_grabCheck.setInterval(kGrabCheckMs);
    connect(&m_grabCheck, &QTimer::timeout, this, &BlockDragGutterStrip::checkGrab);
    // Read before the listener is added, so a strip created while a drag runs does not take the
    // first notification for the start of a drag.
    m_wasDragging = m_controller.isDragging();
    m_controllerListener = m_controller.addListener([this] { onControllerChanged(); });
    m_gapListener = m_controller.gapNotifier().addListener([this] { onDropGapChanged(); });
    // The parent's resizes arrive through eventFilter, which keeps the strip as tall as its
    // parent.
    if (parent)
        parent->installEventFilter(this);
    rebuild();
}

// Both listeners go first, so the cancelDrag below cannot call back into a strip that is being
// destroyed. That also means onControllerChanged does not tidy up here, and the cursor hold and
// the overlays are released by hand.
BlockDragGutterStrip::~BlockDragGutterStrip() {
    m_controller.removeListener(m_controllerListener);
    m_controller.gapNotifier().removeListener(m_gapListener);
    if (m_gapTimer)
        m_clock.cancelTimer(*m_gapTimer);
    m_gapTimer.reset();
    // The strip's grab goes with it: the release of this drag can no longer arrive.
    if (tracking()) {
        endTracking();
        m_controller.cancelDrag();
    }
    // m_heldCursor is a plain pointer; it may be used only while the life token shows that its
    // controller still exists.
    if (m_heldCursor && !m_heldCursorLife.expired())
        m_heldCursor->releaseAfterDispose(this);
    m_heldCursor = nullptr;
    if (m_overlay)
        m_overlay->removeAll();
}

void BlockDragGutterStrip::followInset() {
    const double inset = m_queries.leftInset();
    QWidget *host = parentWidget();
    if (inset <= 0 || !host) {
        hide();
        return;
    }
    // Rounded up so that a fractional inset is covered whole: 40.2 gives a strip 41 px wide.
    setGeometry(0, 0, int(std::ceil(inset)), host->height());
    raise();
    show();
}

// Created on first need and then kept. Code that only hides or refreshes tests m_overlay instead,
// since nothing can have been drawn before it exists.
BlockDragOverlayManager &BlockDragGutterStrip::ensureOverlayManager() {
    if (!m_overlay)
        m_overlay = std::make_unique<BlockDragOverlayManager>(overlayFor(this));
    return *m_overlay;
}

// ── pointer ──

void BlockDragGutterStrip::mouseMoveEvent(QMouseEvent *event) {
    // During a drag only the pointer that pressed steers it; moves of another pointer are accepted
    // and dropped, and hovering stands still.
    if (tracking()) {
        if (pointerIdOf(*event) == *m_pointer)
            m_controller.routePointerEvent(*m_pointer, BlockDragController::PointerEvent::move, event->globalPosition());
        event->accept();
        return;
    }
    onPointerHover(event->globalPosition());
    setHandleHovered(m_handle->isVisible() && m_handle->geometry().contains(event->position().toPoint()));
    // The editor under the strip sees the hover too.
    event->ignore();
}

// Starts a drag of the block at the pointer, or ignores the press so that it can go on to the
// parent.
void BlockDragGutterStrip::mousePressEvent(QMouseEvent *event) {
    // The whole set of held buttons is compared: a left press while the right button is down gives
    // both, and starts nothing.
    if (tracking() || event->buttons() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press need not follow a move (the window just got the pointer): find the block first.
    onPointerHover(event->globalPosition());
    const std::optional<QString> hovered = m_controller.hoveredNodeId();
    if (!hovered || !m_handleRect) {
        event->ignore();
        return;
    }
    ensureOverlayManager();
    const int pointer = pointerIdOf(*event);
    // Tracking begins before startDrag, so the grab is already held when the controller's
    // listeners hear of the drag. The controller may still refuse, which only isDragging tells,
    // and then the grab is given back.
    beginTracking(pointer);
    m_controller.startDrag(*hovered, event->globalPosition(), pointer);
    if (!m_controller.isDragging()) {
        endTracking();
        event->ignore();
        return;
    }
    event->accept();
}

void BlockDragGutterStrip::mouseReleaseEvent(QMouseEvent *event) {
    if (!tracking() || pointerIdOf(*event) != *m_pointer) {
        event->ignore();
        return;
    }
    // The id is copied because endTracking clears m_pointer. Tracking ends before the release is
    // routed, so nothing that happens while the drop is carried out can be taken for a lost grab
    // and cancel it.
    const int pointer = *m_pointer;
    endTracking();
    m_controller.routePointerEvent(pointer, BlockDragController::PointerEvent::up, event->globalPosition());
    // With the grab the strip heard of no exit; a release outside it is one.
    if (!rect().contains(event->position().toPoint()))
        onPointerExit();
    event->accept();
}

void BlockDragGutterStrip::leaveEvent(QEvent *event) {
    if (!tracking())
        onPointerExit();
    QWidget::leaveEvent(event);
}

// Runs for each untracked move and once before a press. The grip state comes first since it alone
// can change the cursor, then the hovered block, then the handle's height.
void BlockDragGutterStrip::onPointerHover(QPointF p) {
    const bool over = m_queries.isOverFreeCardGrip(p);
    if (over != m_overFreeCardGrip) {
        m_overFreeCardGrip = over;
        rebuild();
    }
    hitTestAndUpdateHover(p);
    if (m_handleHovered)
        return; // the handle stays where it is while the pointer rests on it
    if (m_pointerY == p.y())
        return;
    m_pointerY = p.y();
    // The pointer's height matters only for tall blocks, whose handle follows it, but the layout
    // decides that; here a shown handle is enough to place it again.
    if (m_handleOpacity > 0 && m_handleRect)
        rebuild();
}

void BlockDragGutterStrip::onPointerExit() {
    m_controller.onBlockHover(std::nullopt);
    if (m_handleHovered)
        setHandleHovered(false);
}

// The editor's own test has the first word; the test by height answers only when that finds
// nothing.
std::optional<BlockHit> BlockDragGutterStrip::hitAt(QPointF p) const {
    if (std::optional<BlockHit> hit = m_queries.hitTestNodeAt(p))
        return hit;
    return m_layout.hitTestNodeAtGlobalY(p.y());
}

void BlockDragGutterStrip::hitTestAndUpdateHover(QPointF p) {
    const std::optional<BlockHit> hit = hitAt(p);
    m_controller.onBlockHover(hit ? std::optional<QString>(hit->nodeId) : std::nullopt);
}

// Acts only on a change, so repeated moves over the handle do not redraw the outline. The outline
// needs a known rectangle and no running drag; otherwise it is hidden.
void BlockDragGutterStrip::setHandleHovered(bool hovered) {
    if (hovered == m_handleHovered)
        return;
    m_handleHovered = hovered;
    rebuild();
    BlockDragOverlayManager &manager = ensureOverlayManager();
    if (hovered && m_handleRect && !m_controller.isDragging())
        manager.showBlockOutline(*m_handleRect, m_colors);
    else
        manager.hideBlockOutline();
}

// ── the grab of a running drag ──

void BlockDragGutterStrip::beginTracking(int pointer) {
    m_pointer = pointer;
    grabMouse();
    qApp->installEventFilter(this);
    m_filteredWindow = window();
    m_grabCheck.start();
}

// Clears m_pointer first, so that events caused by giving the mouse back find no tracking and
// cancel nothing. The filter on the parent stays, since resizes matter without a drag too. The
// mouse is released only if the strip still holds it.
void BlockDragGutterStrip::endTracking() {
    if (!m_pointer)
        return;
    m_pointer.reset();
    m_grabCheck.stop();
    qApp->removeEventFilter(this);
    m_filteredWindow = nullptr;
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
}

// The grab goes before the controller is told, so the endTracking in onControllerChanged finds
// nothing left to do.
void BlockDragGutterStrip::cancelTrackedDrag() {
    if (!tracking())
        return;
    endTracking();
    m_controller.cancelDrag();
}

// Polled every 50 ms while tracking, for a grab that moves away or a strip that gets hidden
// without an event the filter handles.
void BlockDragGutterStrip::checkGrab() {
    if (tracking() && (QWidget::mouseGrabber() != this || !isVisible()))
        cancelTrackedDrag();
}

// Serves two filters: the one on the parent for its resizes, and the one on the application that
// exists only while tracking. Apart from Escape during a drag, events are passed on.
bool BlockDragGutterStrip::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        followInset();
        return false;
    }
    if (!tracking())
        return false;
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        // Other windows of the program may be deactivated without harm to the drag.
        if (watched == m_filteredWindow)
            cancelTrackedDrag();
        break;
    case QEvent::ApplicationDeactivate:
        cancelTrackedDrag();
        break;
    case QEvent::FocusOut: {
        // The window losing the focus, or a popup taking it: either takes the pointer with it.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == m_filteredWindow &&
            (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason))
            cancelTrackedDrag();
        break;
    }
    case QEvent::ShortcutOverride:
        // Escape belongs to the drag: no shortcut takes it, so the key press below arrives.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            cancelTrackedDrag();
            return true;
        }
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // A mouse event seen while another widget, or none, holds the grab means the release may
        // not come back here. The event still reaches its own target.
        if (QWidget::mouseGrabber() != this)
            cancelTrackedDrag();
        break;
    default:
        break;
    }
    return false;
}

// ── the controller ──

void BlockDragGutterStrip::onControllerChanged() {
    const bool previous = m_wasDragging;
    const bool dragging = m_controller.isDragging();
    // Stored before anything else is called, so a nested notification does not see the same start
    // or end again.
    m_wasDragging = dragging;
    if (dragging && !previous) {
        m_heldCursor = EditorHoverCursorScope::maybeRead(this);
        m_heldCursorLife = m_heldCursor ? m_heldCursor->life() : std::weak_ptr<const bool>();
        if (m_heldCursor)
            m_heldCursor->hold(this, Qt::ClosedHandCursor);
    }
    if (!dragging && previous) {
        if (m_heldCursor && !m_heldCursorLife.expired())
            m_heldCursor->hold(this, std::nullopt);
        m_heldCursor = nullptr;
        // The drag ended elsewhere (the controller was disposed, the editor ended it): the grab goes.
        endTracking();
    }
    if (dragging) {
        BlockDragOverlayManager &manager = ensureOverlayManager();
        // The ghost is made once, when the dragged block is known; later notifications only move
        // it.
        if (!manager.ghost() && m_controller.draggedNodeId())
            showGhostFor(manager, m_controller.currentPosition());
        manager.updateGhost(m_controller.currentPosition());
        if (const std::optional<QRectF> veil = draggedUnionRect())
            manager.showSourceVeil(*veil, m_colors);
        else
            manager.hideSourceVeil();
        if (const std::optional<SideDropTarget> &side = m_controller.sideDrop())
            manager.showSideIndicator(side->indicator, m_colors);
        else
            manager.hideSideIndicator();
        // An open drop gap shows the place itself.
        const std::optional<double> lineY =
            m_controller.gapNotifier().value() ? std::nullopt : m_controller.dropLineY();
        if (!lineY) {
            manager.hideIndicator();
        } else if (const std::optional<QRectF> editor = m_layout.editorGlobalRect()) {
            // The line takes the extent of the target block when that is wide enough, else the
            // text column: with the editor at 100 and an offset of 40 it starts at 140.
            const std::optional<QRectF> span = indicatorSpanFromBlock();
            const double left = span ? span->left() : editor->left() + m_queries.contentLeftOffset();
            const double width = span ? span->width() : m_queries.contentAreaWidth();
            manager.showIndicator(m_colors, *lineY, left, width);
        }
    } else if (m_overlay) {
        m_overlay->hideGhost();
        m_overlay->hideIndicator();
        m_overlay->hideSideIndicator();
        m_overlay->hideSourceVeil();
    }
    if (!dragging && previous && m_handleHovered) {
        // The block has moved; its new place is known after the next layout.
        QTimer::singleShot(0, this, [this] { afterDragEnded(); });
    }
    updateHandlePosition();
}

// Runs one event-loop turn after the drag, so everything is asked again: by then a new drag may
// have begun or the pointer may have left the handle.
void BlockDragGutterStrip::afterDragEnded() {
    if (m_controller.isDragging() || !m_handleHovered || !m_overlay || !m_controller.hoveredNodeId())
        return;
    const std::optional<QRectF> rect = m_layout.globalRectOf(*m_controller.hoveredNodeId());
    if (!rect)
        return;
    m_handleRect = rect;
    rebuild();
    m_overlay->showBlockOutline(*rect, m_colors);
}

// Derives the handle's opacity and rectangle from the hovered block. A drag hides the handle but
// keeps the rectangle; a block without a rectangle hides the handle and drops it.
void BlockDragGutterStrip::updateHandlePosition() {
    if (m_controller.isDragging()) {
        if (m_handleOpacity != 0) {
            m_handleOpacity = 0;
            rebuild();
        }
        if (m_overlay)
            m_overlay->hideBlockOutline();
        return;
    }
    const std::optional<QString> hovered = m_controller.hoveredNodeId();
    const std::optional<QRectF> rect = hovered ? m_layout.globalRectOf(*hovered) : std::nullopt;
    if (!rect) {
        if (m_handleOpacity != 0) {
            m_handleOpacity = 0;
            m_handleRect.reset();
            rebuild();
        }
        return;
    }
    // Compared before m_handleRect is overwritten, so a resting pointer has its outline redrawn
    // only when the block moved or changed size.
    const bool changed = rect != m_handleRect;
    m_handleOpacity = 1;
    m_handleRect = rect;
    rebuild();
    if (m_handleHovered && m_overlay && changed)
        m_overlay->showBlockOutline(*rect, m_colors);
}

// The smallest rectangle around all dragged blocks that have one, including the space between
// them: blocks at 50 to 70 and 90 to 120 give 50 to 120. None when no dragged block is laid out.
std::optional<QRectF> BlockDragGutterStrip::draggedUnionRect() const {
    std::optional<QRectF> united;
    for (const QString &id : m_controller.draggedIds())
        if (const std::optional<QRectF> r = m_layout.globalRectOf(id))
            united = united ? united->united(*r) : *r;
    return united;
}

std::optional<QRectF> BlockDragGutterStrip::indicatorSpanFromBlock() const {
    const std::optional<int> index = m_controller.dropIndex();
    const QStringList body = m_layout.bodyNodeIds();
    if (!index || body.isEmpty())
        return std::nullopt;
    // An index at or past the end, a drop after everything, takes the last block's extent.
    const QString &id = *index >= 0 && *index < body.size() ? body[*index] : body.last();
    const std::optional<QRectF> rect = m_layout.globalRectOf(id);
    // A block narrower than half the text column, such as one in a narrow column, would give a
    // stub of a line. With a column of 600, a block of 300 is used and one of 280 is not.
    if (rect && rect->width() >= m_queries.contentAreaWidth() / 2)
        return rect;
    return std::nullopt;
}

// Previews the first dragged block; a single block is labelled with its type, a group with its
// count. The last argument is 0.6 of the text column, 360 for a column of 600.
void BlockDragGutterStrip::showGhostFor(BlockDragOverlayManager &manager, QPointF globalPosition) {
    const QStringList &group = m_controller.draggedIds();
    const int n = int(group.size());
    if (n == 0)
        return;
    const QString &first = group.first();
    const QString label = n == 1 ? m_queries.nodeTypeName(first) : S::current().editor_drag_block_count(n);
    manager.showGhost(m_colors, globalPosition, m_queries.nodePreviewText(first), label,
                      0.6 * m_queries.contentAreaWidth());
}

// ── drop-gap ticks ──

void BlockDragGutterStrip::onDropGapChanged() {
    if (m_deactivated || m_gapTimer)
        return; // a change while the ticker runs does not extend it
    m_gapTickerStart = m_clock.nowMs();
    m_gapTimer = m_clock.startTimer(kGapTickMs, [this] { onGapTick(); });
}

void BlockDragGutterStrip::onGapTick() {
    m_gapTimer.reset();
    // Each timer fires once and is armed again while at most 230 ms have passed. With exact 16 ms
    // steps the tick at 224 arms one more, and the tick at 240 is the last.
    if (m_clock.nowMs() - m_gapTickerStart <= kGapTickerSpanMs)
        m_gapTimer = m_clock.startTimer(kGapTickMs, [this] { onGapTick(); });
    // Only a veil that is already shown is moved; the ticker never brings one up.
    if (!m_overlay || !m_controller.isDragging() || !m_overlay->veil())
        return;
    if (const std::optional<QRectF> rect = draggedUnionRect())
        m_overlay->showSourceVeil(*rect, m_colors);
}

// ── what the strip shows ──

void BlockDragGutterStrip::rebuild() {
    layoutHandle();
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (m_controller.isDragging())
        shape = Qt::ClosedHandCursor;
    else if (m_handleOpacity > 0 || m_overFreeCardGrip)
        shape = Qt::OpenHandCursor;
    if (cursor().shape() != shape)
        setCursor(shape);
}

// Places the handle from the block's global rectangle, which is mapped to the strip here, so the
// strip may have moved since it was stored.
void BlockDragGutterStrip::layoutHandle() {
    if (m_handleOpacity <= 0 || !m_handleRect || width() <= 0 || height() <= 0) {
        m_handle->setTargetOpacity(0);
        m_handle->hide();
        return;
    }
    const double top = mapFromGlobal(m_handleRect->topLeft()).y();
    const double h = m_handleRect->height();
    double offset;
    if (h > 80 && m_pointerY) {
        // A tall block: the handle's centre follows the pointer, 24 px inside the block's ends.
        const double pointer = mapFromGlobal(QPointF(0, *m_pointerY)).y();
        // For a block 200 px tall with the pointer 100 below its top, the offset is 88, within 12
        // to 164.
        offset = std::clamp(pointer - top - 12, 12.0, std::max(12.0, h - 36));
    } else {
        // Blocks of up to 80 px, and taller ones before a pointer height is known, centre the
        // handle in their first 40 px at most, near the first line.
        offset = (std::clamp(h, 0.0, 40.0) - BlockHandleGlyph::kHeight) / 2;
    }
    // A block that begins above the strip keeps its handle visible: a top of -30 with an offset of
    // 12 gives 0, not -18.
    const int y = int(std::lround(std::max(0.0, top + offset)));
    m_handle->move(width() - kHandleRightInset - BlockHandleGlyph::kWidth, y);
    m_handle->setActive(m_handleHovered);
    m_handle->show();
    m_handle->setTargetOpacity(1);
}

void BlockDragGutterStrip::showEvent(QShowEvent *event) {
    m_deactivated = false;
    QWidget::showEvent(event);
}

void BlockDragGutterStrip::hideEvent(QHideEvent *event) {
    m_deactivated = true;
    QWidget::hideEvent(event);
}

void BlockDragGutterStrip::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The handle is placed from the right edge, so a new width moves it.
    layoutHandle();
}

// The viewport becomes the strip's parent and deletes it. followInset is needed here for the first
// geometry; later ones come with the parent's resizes.
BlockDragGutterStrip *attachBlockDragGutterStrip(QWidget *editorViewport, BlockDragController &controller,
                                                 BlockDragLayoutProvider &layout, BlockDragGutterQueries &queries,
                                                 const BlockDragColors &colors) {
    auto *strip = new BlockDragGutterStrip(controller, layout, queries, colors, editorViewport);
    strip->followInset();
    return strip;
}

} // namespace zd

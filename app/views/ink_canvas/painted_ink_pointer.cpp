// Which pointer does what on an ink canvas block. Outside edit mode a click selects the
// block, a double click enters edit mode, the wheel scrolls the document. In edit mode the
// stroke collector takes pen, primary mouse and (when allowed) finger strokes; a listener
// beside it pans with the middle button, zooms with the wheel about the pointer, hands
// touch to the multi-finger detector (pan and zoom, two-finger undo, three-finger redo)
// and a secondary click to the canvas menu. A press outside the block leaves edit mode.
#include "views/ink_canvas/painted_ink_renderer.h"

#include "views/ink_canvas/ink_select_overlay.h"
#include "views/ink_canvas/ink_stroke_collector.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>

namespace zd {

InkMultiFingerGestureDetector &PaintedInkRendererState::multiFingerGesture() {
    if (!m_multiFinger) {
        QPointer<PaintedInkRendererState> self(this);
        InkMultiFingerCallbacks c;
        // A second finger ends the stroke the first one began.
        c.onMultiFingerStart = [self] {
            if (self)
                self->m_collectorController.cancelActiveStroke();
        };
        c.onPanZoomStart = [self](QPointF focal, double spread) {
            if (self)
                self->onTouchPanZoomStart(focal, spread);
        };
        c.onPanZoomUpdate = [self](QPointF focal, double spread) {
            if (self)
                self->onTouchPanZoomUpdate(focal, spread);
        };
        c.onPanZoomEnd = [self] {
            if (self)
                self->onTouchPanZoomEnd();
        };
        c.onPanZoomCancelled = [self] {
            if (self)
                self->onTouchPanZoomCancelled();
        };
        c.onTwoFingerTap = [self] {
            if (self && !self->m_disposed && !self->m_in.readOnly && self->m_editing && self->m_undoStack.canUndo())
                self->undo();
        };
        c.onThreeFingerTap = [self] {
            if (self && !self->m_disposed && !self->m_in.readOnly && self->m_editing && self->m_undoStack.canRedo())
                self->redo();
        };
        m_multiFinger = std::make_unique<InkMultiFingerGestureDetector>(std::move(c), m_nowMs);
    }
    return *m_multiFinger;
}

void PaintedInkRendererState::handleCanvasPointerDown(QMouseEvent *event) {
    if (event->source() != Qt::MouseEventNotSynthesized)
        return;
    if (event->button() == Qt::MiddleButton || (m_panMode && event->button() == Qt::LeftButton)) {
        if (!m_middlePanLast)
            m_middlePanLast = event->position();
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (!m_editing) {
            if (m_in.onDeferRightClick && m_in.onDeferRightClick(event->globalPosition()))
                return;
            return;
        }
        QPointer<PaintedInkRendererState> self(this);
        const QPointF global = event->globalPosition();
        QTimer::singleShot(0, this, [self, global] {
            if (self && !self->m_disposed)
                self->showInkContextMenuAt(global);
        });
    }
}

void PaintedInkRendererState::handleCanvasPointerMove(QMouseEvent *event) {
    if (!m_middlePanLast)
        return;
    const QPointF now = event->position();
    panByDelta(now - *m_middlePanLast);
    m_middlePanLast = now;
}

void PaintedInkRendererState::handleCanvasPointerUp(QMouseEvent *event) {
    if (m_middlePanLast && (event->button() == Qt::MiddleButton || (m_panMode && event->button() == Qt::LeftButton)))
        m_middlePanLast.reset();
}

void PaintedInkRendererState::handleCanvasPointerSignal(QWheelEvent *event) {
    if (!m_editing) {
        // The document scrolls.
        if (m_in.forwardWheel) {
            m_in.forwardWheel(event);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    event->accept();
    const int dy = event->angleDelta().y();
    if (dy == 0)
        return;
    // Wheel away from the user (a scroll up) zooms in.
    zoomByFactor(event->position(), dy > 0 ? 1.1 : 1 / 1.1);
}

void PaintedInkRendererState::routeTouch(QTouchEvent *event) {
    if (!m_editing || m_in.readOnly)
        return;
    InkMultiFingerGestureDetector &detector = multiFingerGesture();
    const bool cancel = event->type() == QEvent::TouchCancel;
    for (const QEventPoint &point : event->points()) {
        const quint64 id = quint64(point.id());
        const QPointF at = mapFromGlobal(point.globalPosition());
        if (cancel) {
            detector.onPointerUp(id, true);
            continue;
        }
        switch (point.state()) {
        case QEventPoint::Pressed:
            detector.onPointerDown(id, InkPointerKind::touch, at);
            break;
        case QEventPoint::Updated:
            detector.onPointerMove(id, at);
            break;
        case QEventPoint::Released:
            detector.onPointerUp(id, false);
            break;
        default:
            break;
        }
    }
}

// The listener beside the collector; never consumes what the collector needs.
bool PaintedInkRendererState::handlePointerListener(QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_editing && !m_in.readOnly && !hasFocus())
            setFocus(Qt::MouseFocusReason);
        handleCanvasPointerDown(mouse);
        // A middle-button or pan-mode press is the pan's, not a stroke's.
        return mouse->button() == Qt::MiddleButton || mouse->button() == Qt::RightButton;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool panning = middlePanning();
        handleCanvasPointerMove(mouse);
        return panning;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool panning = middlePanning() && mouse->button() == Qt::MiddleButton;
        handleCanvasPointerUp(mouse);
        return panning || mouse->button() == Qt::RightButton;
    }
    case QEvent::Wheel:
        handleCanvasPointerSignal(static_cast<QWheelEvent *>(event));
        return event->isAccepted();
    case QEvent::TabletPress: {
        auto *tablet = static_cast<QTabletEvent *>(event);
        if (m_editing && !m_in.readOnly && !hasFocus())
            setFocus(Qt::MouseFocusReason);
        const bool inverted = tablet->pointingDevice() &&
                              tablet->pointingDevice()->pointerType() == QPointingDevice::PointerType::Eraser;
        multiFingerGesture().onPointerDown(quint64(tablet->pointingDevice() ? tablet->pointingDevice()->uniqueId().numericId() : 0) ^ 0x5157,
                                           inverted ? InkPointerKind::invertedPen : InkPointerKind::pen, tablet->position());
        return false;
    }
    case QEvent::TabletRelease: {
        auto *tablet = static_cast<QTabletEvent *>(event);
        multiFingerGesture().onPointerUp(quint64(tablet->pointingDevice() ? tablet->pointingDevice()->uniqueId().numericId() : 0) ^ 0x5157);
        return false;
    }
    default:
        // Touch reaches the gestures after the collector took it.
        return false;
    }
}

// The listener beside the select overlay: the overlay keeps the primary button, the pen
// and one finger; the middle button pans, the secondary one is the canvas menu's, the
// wheel zooms and fingers also reach the multi-finger gestures.
bool PaintedInkRendererState::handleOverlayListener(QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_editing && !m_in.readOnly && !hasFocus())
            setFocus(Qt::MouseFocusReason);
        if (mouse->button() == Qt::LeftButton && !m_panMode)
            return false;
        handleCanvasPointerDown(mouse);
        return mouse->button() == Qt::MiddleButton || mouse->button() == Qt::RightButton;
    }
    case QEvent::MouseMove: {
        if (!middlePanning())
            return false;
        handleCanvasPointerMove(static_cast<QMouseEvent *>(event));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool panning = middlePanning() && mouse->button() == Qt::MiddleButton;
        handleCanvasPointerUp(mouse);
        return panning || mouse->button() == Qt::RightButton;
    }
    case QEvent::Wheel:
        handleCanvasPointerSignal(static_cast<QWheelEvent *>(event));
        return event->isAccepted();
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        routeTouch(static_cast<QTouchEvent *>(event));
        return false;
    default:
        return false;
    }
}

// A single finger while fingers do not draw is not the canvas's: it travels on to the
// document around the block (which scrolls with it). Two or more fingers landing together
// stay the canvas's pan, zoom and undo gestures.
bool PaintedInkRendererState::leavesFingerToDocument(const QEvent *event) const {
    if (event->type() != QEvent::TouchBegin || m_in.fingerDraws || m_selectOverlay)
        return false;
    const auto *touch = static_cast<const QTouchEvent *>(event);
    return touch->points().size() == 1;
}

bool PaintedInkRendererState::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_collector && m_collector) {
        if (leavesFingerToDocument(event)) {
            event->ignore();
            return true;
        }
        return handlePointerListener(event);
    }
    if (watched == m_selectOverlay && m_selectOverlay)
        return handleOverlayListener(event);
    if (m_watchingOutside && m_editing) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::TabletPress || type == QEvent::TouchBegin) {
            auto *target = qobject_cast<QWidget *>(watched);
            // Presses reach the window first and then its widgets; only a widget's counts.
            if (target && !target->isWindow() && target != this && !isAncestorOf(target)) {
                QPointer<PaintedInkRendererState> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self && !self->m_disposed)
                        self->leaveEditMode();
                });
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool PaintedInkRendererState::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // Outside edit mode a finger taps like the mouse (Qt makes mouse events of it).
        if (!m_editing || m_in.readOnly || leavesFingerToDocument(event)) {
            event->ignore();
            return false;
        }
        // No collector takes the fingers here: only the gestures do.
        routeTouch(static_cast<QTouchEvent *>(event));
        event->accept();
        return true;
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        // The select overlay takes the pen as the mouse Qt makes of it.
        if (m_editing && !m_selectOverlay) {
            if (event->type() != QEvent::TabletMove)
                handlePointerListener(event);
            event->accept();
            return true;
        }
        // Outside edit mode the pen acts as a mouse.
        event->ignore();
        return false;
    default:
        return QWidget::event(event);
    }
}

void PaintedInkRendererState::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (m_editing) {
        if (!m_in.readOnly && !hasFocus())
            setFocus(Qt::MouseFocusReason);
        handleCanvasPointerDown(event);
        return;
    }
    if (event->button() == Qt::RightButton) {
        handleCanvasPointerDown(event);
        return;
    }
    m_pressedInside = event->button() == Qt::LeftButton;
}

void PaintedInkRendererState::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (m_editing)
        handleCanvasPointerMove(event);
}

void PaintedInkRendererState::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (m_editing) {
        handleCanvasPointerUp(event);
        return;
    }
    // A single primary tap selects the whole block.
    if (m_pressedInside && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_in.onSelectBlock)
        m_in.onSelectBlock();
    m_pressedInside = false;
}

void PaintedInkRendererState::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
    if (!m_editing && event->button() == Qt::LeftButton && !m_in.readOnly)
        enterEditMode();
    else if (m_editing)
        handleCanvasPointerDown(event);
}

void PaintedInkRendererState::wheelEvent(QWheelEvent *event) { handleCanvasPointerSignal(event); }

} // namespace zd

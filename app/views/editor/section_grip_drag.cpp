/*
 * Follows the mouse from a press, waits until it has travelled far enough, then passes start,
 * moves and end or cancel on to the ops object. The stored press point doubles as the sign that a
 * press is being tracked. Release, cancel and destruction all go through stopTracking, which
 * clears the state before the change callback or the ops run, so they already see an ended drag.
 * An application-wide event filter and a timer watch for whatever would keep the release from
 * arriving.
 */
#include "views/editor/section_grip_drag.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineF>
#include <QWidget>

namespace zd {

namespace {

// How often the grab is checked while the pointer rests.
constexpr int kGrabCheckMs = 50;

} // namespace

SectionGripDrag::SectionGripDrag(SectionPillDragOps &ops, std::function<void()> changed)
    : m_ops(ops), m_changed(std::move(changed)) {
    m_grabCheck.setInterval(kGrabCheckMs);
    connect(&m_grabCheck, &QTimer::timeout, this, [this] { checkGrab(); });
}

SectionGripDrag::~SectionGripDrag() {
    // The editor goes away: its drag ends with it, only the grab is given back here.
    m_changed = nullptr;
    stopTracking();
}

void SectionGripDrag::press(const QString &sectionId, QPointF globalPosition, QWidget *grabber) {
    // An earlier press still being tracked is cleaned up first, so its ops drag is cancelled and
    // its grab given back before the new one begins.
    if (tracking())
        cancel();
    m_sectionId = sectionId;
    m_origin = globalPosition;
    m_grabber = grabber;
    m_window = grabber ? grabber->window() : nullptr;
    if (grabber)
        grabber->grabMouse();
    qApp->installEventFilter(this);
    m_grabCheck.start();
}

void SectionGripDrag::move(QPointF globalPosition) {
    if (!m_origin)
        return;
    if (!m_dragging) {
        // From (100, 100), a move to (102, 102) is about 2.83 away and waits; (103, 100) is
        // exactly 3 and starts the drag.
        if (QLineF(*m_origin, globalPosition).length() < kSectionGripDragSlop)
            return;
        m_dragging = true;
        if (m_changed)
            m_changed();
        // The drag starts at the press point, not here; the move call below then carries it to the
        // present position, so the distance already travelled is not lost.
        m_ops.onSectionPillDragStart(m_sectionId, *m_origin, false);
    }
    m_ops.onSectionPillDragMove(globalPosition);
}

void SectionGripDrag::release() {
    // False also covers a press that never became a drag: its tracking is cleaned up, but neither
    // the callback nor the ops hear of it.
    if (!stopTracking())
        return;
    if (m_changed)
        m_changed();
    m_ops.onSectionPillDragEnd();
}

void SectionGripDrag::cancel() {
    if (!stopTracking())
        return;
    if (m_changed)
        m_changed();
    m_ops.onSectionPillDragCancel();
}

bool SectionGripDrag::stopTracking() {
    const bool wasDragging = m_dragging;
    if (!m_origin)
        return false;
    m_origin.reset();
    m_dragging = false;
    m_grabCheck.stop();
    qApp->removeEventFilter(this);
    // A grab that has meanwhile passed to another widget is left alone.
    if (m_grabber && QWidget::mouseGrabber() == m_grabber)
        m_grabber->releaseMouse();
    m_grabber = nullptr;
    m_window = nullptr;
    return wasDragging;
}

void SectionGripDrag::checkGrab() {
    // Polling catches a grab lost without an event the filter would act on. The pointer to the
    // grabber turns null by itself when the widget is destroyed.
    if (tracking() && (!m_grabber || QWidget::mouseGrabber() != m_grabber || !m_grabber->isVisible()))
        cancel();
}

bool SectionGripDrag::eventFilter(QObject *watched, QEvent *event) {
    if (!tracking())
        return false;
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        if (watched == m_window)
            cancel();
        break;
    case QEvent::ApplicationDeactivate:
        cancel();
        break;
    case QEvent::FocusOut: {
        // The window losing the focus, or a popup taking it: either takes the pointer with it.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == m_window &&
            (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason))
            cancel();
        break;
    }
    case QEvent::ShortcutOverride:
        // Escape belongs to a drag under way: no shortcut takes it, so the key press below arrives.
        if (m_dragging && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (m_dragging && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            cancel();
            return true;
        }
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // While the grab holds, the event passes on unfiltered, so the grabber still receives it.
        if (!m_grabber || QWidget::mouseGrabber() != m_grabber)
            cancel();
        break;
    default:
        break;
    }
    return false;
}

} // namespace zd

/*
 * Provides the layer a menu sits on and the cells it is made of. The layer covers its overlay and
 * follows its size; with a barrier it takes the mouse events that land on it and reports presses,
 * without one it lets them through. A cell leaves its drawing to a paint callback and turns a left
 * press and release into a tap.
 */
#include "views/context_menu/context_menu_widgets.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zd {

ContextMenuLayer::ContextMenuLayer(QWidget *overlay, bool barrier, std::function<void()> onBarrierPress)
    : QWidget(overlay), m_barrier(barrier), m_onBarrierPress(std::move(onBarrierPress)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(overlay->rect());
    // The first geometry is set by hand above; later changes arrive only through this filter.
    overlay->installEventFilter(this);
}

bool ContextMenuLayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The event is only observed, so the overlay still handles its own resize.
    return false;
}

void ContextMenuLayer::paintEvent(QPaintEvent *) {
    if (!m_barrier)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 1));
}

void ContextMenuLayer::mousePressEvent(QMouseEvent *event) {
    if (!m_barrier) {
        // An ignored mouse event is passed on to the parent widget, here the overlay.
        event->ignore();
        return;
    }
    event->accept();
    // The callback runs last and no member is touched after it.
    if (m_onBarrierPress)
        m_onBarrierPress();
}

void ContextMenuLayer::mouseReleaseEvent(QMouseEvent *event) { event->setAccepted(m_barrier); }
void ContextMenuLayer::mouseDoubleClickEvent(QMouseEvent *event) { event->setAccepted(m_barrier); }
void ContextMenuLayer::wheelEvent(QWheelEvent *event) { event->setAccepted(m_barrier); }

ContextMenuCell::ContextMenuCell(QWidget *parent, Paint paint, std::function<void()> onTap, bool enabled)
    : QWidget(parent), m_paint(std::move(paint)), m_onTap(std::move(onTap)), m_enabled(enabled) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // The cursor is chosen once, at construction.
    if (tappable())
        setCursor(Qt::PointingHandCursor);
}

void ContextMenuCell::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The hover flag is passed on only for a tappable cell, so a disabled one is never drawn
    // highlighted.
    if (m_paint)
        m_paint(p, QRectF(rect()), m_hovered && tappable());
}

void ContextMenuCell::enterEvent(QEnterEvent *) {
    m_hovered = true;
    update();
}

void ContextMenuCell::leaveEvent(QEvent *) {
    m_hovered = false;
    m_pressed = false;
    update();
}

void ContextMenuCell::mousePressEvent(QMouseEvent *event) {
    // A press on the menu never reaches the barrier under it.
    event->accept();
    m_pressed = event->button() == Qt::LeftButton;
}

void ContextMenuCell::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    // A tap needs the left button pressed on this cell and released inside it; dragging out before
    // letting go cancels it.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the callback runs, so no press is left over and the cell's state is not
    // written afterwards.
    m_pressed = false;
    if (tap && tappable())
        m_onTap();
}

} // namespace zd

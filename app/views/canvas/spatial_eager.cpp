/*
 * Wraps a child widget in an area that handles the left button itself and reports it as a tap or a
 * drag. The child is stretched over the area and only draws, while the area accepts press, move
 * and release so they do not travel on to the parent. Both classes raise a flag at the press, and
 * nothing more is reported once it is cleared.
 */
#include "views/canvas/spatial_eager.h"

#include <QHideEvent>
#include <QMouseEvent>

#include <cmath>

namespace zd {

namespace {

void adopt(QWidget *area, QWidget *child) {
    if (!child)
        return;
    child->setParent(area);
    // The child draws; the area takes every press.
    child->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Setting a parent hides a widget, so the child has to be shown again.
    child->show();
}

} // namespace

SpatialEagerTap::SpatialEagerTap(QWidget *child, std::function<void(QPointF)> onTap, QWidget *parent)
    : QWidget(parent), m_child(child), m_onTap(std::move(onTap)) {
    adopt(this, m_child);
}

void SpatialEagerTap::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_child)
        m_child->setGeometry(rect());
}

void SpatialEagerTap::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_tracking = true;
    m_down = event->position();
}

void SpatialEagerTap::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (m_tracking) {
        const QPointF d = event->position() - m_down;
        // Leaving the slop ends the tap even if the pointer comes back: a move of (12, 14) is
        // about 18.4 away and cancels, (10, 14) is about 17.2 and does not.
        if (std::hypot(d.x(), d.y()) > kSlop)
            m_tracking = false;
    }
}

void SpatialEagerTap::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    m_tracking = false;
    if (m_onTap)
        m_onTap(event->position());
}

SpatialEagerPan::SpatialEagerPan(QWidget *child, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_child(child), m_callbacks(std::move(callbacks)) {
    adopt(this, m_child);
}

void SpatialEagerPan::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_child)
        m_child->setGeometry(rect());
}

void SpatialEagerPan::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_started = false;
    m_last = event->position();
    if (m_callbacks.onDown)
        m_callbacks.onDown(m_last);
}

// Hiding and losing the grab can both lead here for one press; the flag lets only the first report
// it.
void SpatialEagerPan::cancel() {
    if (!m_pressed)
        return;
    m_pressed = false;
    m_started = false;
    if (m_callbacks.onCancel)
        m_callbacks.onCancel();
}

void SpatialEagerPan::hideEvent(QHideEvent *event) {
    cancel();
    QWidget::hideEvent(event);
}

bool SpatialEagerPan::event(QEvent *event) {
    if (event->type() == QEvent::UngrabMouse)
        cancel();
    return QWidget::event(event);
}

void SpatialEagerPan::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (!m_pressed)
        return;
    const QPointF position = event->position();
    // The first move reports the start at the press point and then its whole step: a press at (10,
    // 10) moved to (13, 14) gives onStart (10, 10), then onUpdate with delta (3, 4).
    if (!m_started) {
        m_started = true;
        if (m_callbacks.onStart)
            m_callbacks.onStart(m_last);
    }
    const QPointF delta = position - m_last;
    m_last = position;
    if (m_callbacks.onUpdate)
        m_callbacks.onUpdate(delta, position);
}

void SpatialEagerPan::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    // Cleared before onEnd, so hiding the area from that callback does not also report a cancel.
    m_pressed = false;
    if (m_started && m_callbacks.onEnd)
        m_callbacks.onEnd();
    m_started = false;
}

} // namespace zd

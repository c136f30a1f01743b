/*
 * Slows scroll jumps while a mouse button is held in the editor body. The tracker watches
 * application events and sets the position's pointer flag; jumpTo reads that flag, shortens the
 * target through limitScrollJumpTarget if needed, and applies it.
 */
#include "views/editor/drag_auto_scroll_limit.h"

#include "utils/clock.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zd {

// From 100 towards 500 after 10 ms, the step is 0.01 * 600 = 6, giving 106. An elapsed time of 0
// still allows about 2.5 px, and a long pause at most 19.8.
double limitScrollJumpTarget(std::chrono::microseconds elapsed, double current, double target) {
    const double d = target - current;
    if (d == 0)
        return target;
    const auto dt = std::clamp(elapsed, DragAutoScrollLimitedPosition::kMinInterval,
                               DragAutoScrollLimitedPosition::kMaxInterval);
    const double maxStep = std::chrono::duration<double>(dt).count() * DragAutoScrollLimitedPosition::kPixelsPerSecond;
    if (std::abs(d) <= maxStep)
        return target;
    return current + std::copysign(maxStep, d);
}

DragAutoScrollLimitedPosition::DragAutoScrollLimitedPosition(ScrollJumpTarget &scroll, Clock *clock)
    : m_scroll(scroll), m_clock(clock ? *clock : Clock::system()) {}

double DragAutoScrollLimitedPosition::jumpTo(double target) {
    if (m_pointerDown) {
        const long long now = m_clock.nowMs();
        // Not measuring (the first limited jump, or one after an unlimited jump): no time has passed.
        const std::chrono::microseconds elapsed =
            m_lastLimitedJumpMs ? std::chrono::milliseconds(now - *m_lastLimitedJumpMs) : std::chrono::microseconds(0);
        target = limitScrollJumpTarget(elapsed, m_scroll.scrollOffset(), target);
        m_lastLimitedJumpMs = now;
    } else {
        // Forgets the old time, so the next limited jump starts with the smallest step.
        m_lastLimitedJumpMs.reset();
    }
    m_scroll.applyScrollOffset(target);
    return target;
}

// Leaves the time of the last limited jump as it is.
void DragAutoScrollLimitedPosition::jumpToImmediately(double target) { m_scroll.applyScrollOffset(target); }

PointerDownTracker::PointerDownTracker(QWidget *body, DragAutoScrollLimitedPosition &position)
    : QObject(body), m_body(body), m_position(position) {
    // Presses reach the body's children first (the gutter strip takes the one that starts a
    // block drag), so the whole application is watched for presses inside the body.
    qApp->installEventFilter(this);
}

PointerDownTracker::~PointerDownTracker() { qApp->removeEventFilter(this); }

bool PointerDownTracker::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && m_body && (widget == m_body || m_body->isAncestorOf(widget)))
            m_position.setPointerDown(true);
        break;
    case QEvent::MouseButtonRelease:
        // buttons() holds those still down, so releasing one of two keeps the limit. Releases
        // count anywhere, since a drag may end outside the body.
        if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
            m_position.setPointerDown(false);
        break;
    default:
        break;
    }
    // Events are only observed and go on to their receiver.
    return false;
}

} // namespace zd

#include "views/editor/drag_auto_scroll_limit.h"

#include "utils/clock.h"

#include <algorithm>
#include <cmath>

namespace zd {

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
        m_lastLimitedJumpMs.reset();
    }
    m_scroll.applyScrollOffset(target);
    return target;
}

void DragAutoScrollLimitedPosition::jumpToImmediately(double target) { m_scroll.applyScrollOffset(target); }

} // namespace zd

#pragma once
// Real time that a test can move ahead or hold still: timers run on the system clock, while
// the time it answers is shifted by what the test asked, or held where it was held.
#include "utils/clock.h"

#include <optional>

namespace zd::test {

class ShiftedClock : public Clock {
public:
    qint64 nowMs() const override { return m_heldAt ? *m_heldAt : Clock::system().nowMs() + m_shiftMs; }
    TimerId startTimer(qint64 delayMs, std::function<void()> callback) override {
        return Clock::system().startTimer(delayMs, std::move(callback));
    }
    void cancelTimer(TimerId id) override { Clock::system().cancelTimer(id); }
    bool isActive(TimerId id) const override { return Clock::system().isActive(id); }
    void shift(qint64 ms) { m_shiftMs += ms; }
    // The time stays what it is now until `release`.
    void hold() { m_heldAt = nowMs(); }
    void release() { m_heldAt.reset(); }

private:
    qint64 m_shiftMs = 0;
    std::optional<qint64> m_heldAt;
};

} // namespace zd::test

#pragma once
// Time for the pointer recognizers: the current time and one-shot timers. The system clock
// runs on QTimer; tests use the manual clock and move time by hand.
#include <QtGlobal>

#include <functional>
#include <map>

namespace folivane {

class InputClock {
public:
    using TimerId = quint64;
    virtual ~InputClock() = default;
    virtual qint64 nowMs() const = 0;
    virtual TimerId startTimer(qint64 delayMs, std::function<void()> callback) = 0;
    virtual void cancelTimer(TimerId id) = 0;

    static InputClock &system();
};

class ManualInputClock final : public InputClock {
public:
    explicit ManualInputClock(qint64 startMs = 1'000'000) : m_now(startMs) {}
    qint64 nowMs() const override { return m_now; }
    TimerId startTimer(qint64 delayMs, std::function<void()> callback) override;
    void cancelTimer(TimerId id) override { m_timers.erase(id); }
    // Moves time on, firing due timers in order.
    void advance(qint64 ms);
    int pendingTimers() const { return int(m_timers.size()); }

private:
    struct Timer {
        qint64 due;
        std::function<void()> callback;
    };
    qint64 m_now;
    TimerId m_next = 1;
    std::map<TimerId, Timer> m_timers;
};

} // namespace folivane

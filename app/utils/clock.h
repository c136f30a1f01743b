#pragma once
// The seam between time-driven logic and real time. Logic asks a Clock for the time and
// for one-shot timers; production uses SystemClock (QTimer), tests a ManualClock that
// they advance by hand, so debounces and polls are tested without sleeping.
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

namespace zd {

class Clock {
public:
    using TimerId = quint64;
    virtual ~Clock() = default;

    // Milliseconds since the epoch.
    virtual qint64 nowMs() const = 0;
    // Runs `callback` once after `delayMs` on the owning thread; the id cancels it.
    virtual TimerId startTimer(qint64 delayMs, std::function<void()> callback) = 0;
    virtual void cancelTimer(TimerId id) = 0;
    virtual bool isActive(TimerId id) const = 0;

    // The process-wide system clock.
    static Clock &system();
};

class SystemClock : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    qint64 nowMs() const override;
    TimerId startTimer(qint64 delayMs, std::function<void()> callback) override;
    void cancelTimer(TimerId id) override;
    bool isActive(TimerId id) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A clock that moves only when told. Timers due at or before the new time fire in due
// order (ties in start order); a callback may start or cancel timers.
class ManualClock : public Clock {
public:
    explicit ManualClock(qint64 startMs = 1'700'000'000'000);
    qint64 nowMs() const override { return m_now; }
    TimerId startTimer(qint64 delayMs, std::function<void()> callback) override;
    void cancelTimer(TimerId id) override;
    bool isActive(TimerId id) const override;

    void advance(qint64 ms);
    void setNow(qint64 ms) { advance(ms - m_now); }
    int pendingTimers() const { return static_cast<int>(m_timers.size()); }

private:
    struct Timer {
        qint64 due;
        std::function<void()> callback;
    };
    qint64 m_now;
    TimerId m_nextId = 1;
    std::map<TimerId, Timer> m_timers;
};

} // namespace zd

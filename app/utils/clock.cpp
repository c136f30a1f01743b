#include "utils/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace zd {

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}

// Every timer of the clock shares one Qt timer set to the earliest deadline: starting and
// cancelling one is a map update, not a Qt object made, connected and deleted. Due callbacks
// run earliest first (ties in start order).
struct SystemClock::Impl {
    QTimer timer;
    QElapsedTimer since;
    std::map<std::pair<qint64, TimerId>, std::function<void()>> queue;
    std::unordered_map<TimerId, qint64> dueOf;
    TimerId nextId = 1;
    std::optional<qint64> armedFor;

    // Deadlines are kept in nanoseconds: rounding them to milliseconds would let a timer
    // fire up to a millisecond before its delay has passed.
    qint64 elapsedNs() const { return since.nsecsElapsed(); }

    void arm() {
        if (queue.empty()) {
            timer.stop();
            armedFor.reset();
            return;
        }
        const qint64 due = queue.begin()->first.first;
        if (armedFor == due && timer.isActive())
            return;
        armedFor = due;
        const qint64 waitNs = std::max<qint64>(0, due - elapsedNs());
        const qint64 waitMs = (waitNs + 999'999) / 1'000'000;
        timer.start(int(std::min<qint64>(waitMs, std::numeric_limits<int>::max())));
    }

    // Runs every callback due now, earliest first, as Qt runs all its due timers in one
    // pass; timers started by these callbacks wait for a later pass even when due at once.
    // A callback may start or cancel timers, and may enter a nested event loop.
    void fire() {
        armedFor.reset();
        const qint64 now = elapsedNs();
        const TimerId startedBefore = nextId;
        while (!queue.empty()) {
            const auto first = queue.begin();
            if (first->first.first > now || first->first.second >= startedBefore)
                break;
            std::function<void()> callback = std::move(first->second);
            dueOf.erase(first->first.second);
            queue.erase(first);
            // Armed before the callback: one that runs a nested event loop (a dialog) does
            // not hold up the timers falling due meanwhile.
            arm();
            callback();
        }
        arm();
    }
};

SystemClock::SystemClock() : d(std::make_unique<Impl>()) {
    d->since.start();
    d->timer.setSingleShot(true);
    d->timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&d->timer, &QTimer::timeout, [impl = d.get()] { impl->fire(); });
}
SystemClock::~SystemClock() = default;

qint64 SystemClock::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

Clock::TimerId SystemClock::startTimer(qint64 delayMs, std::function<void()> callback) {
    const TimerId id = d->nextId++;
    // Clamped so that a far-off timer (centuries) cannot overflow the nanosecond deadline.
    const qint64 delay = std::clamp<qint64>(delayMs, 0, qint64(1) << 42);
    const qint64 due = d->elapsedNs() + delay * 1'000'000;
    d->queue.emplace(std::make_pair(due, id), std::move(callback));
    d->dueOf.emplace(id, due);
    d->arm();
    return id;
}

void SystemClock::cancelTimer(TimerId id) {
    const auto it = d->dueOf.find(id);
    if (it == d->dueOf.end())
        return;
    d->queue.erase(std::make_pair(it->second, id));
    d->dueOf.erase(it);
    d->arm();
}

bool SystemClock::isActive(TimerId id) const {
    return d->dueOf.count(id) != 0;
}

ManualClock::ManualClock(qint64 startMs) : m_now(startMs) {}

Clock::TimerId ManualClock::startTimer(qint64 delayMs, std::function<void()> callback) {
    const TimerId id = m_nextId++;
    m_timers.emplace(id, Timer{m_now + std::max<qint64>(0, delayMs), std::move(callback)});
    return id;
}

void ManualClock::cancelTimer(TimerId id) {
    m_timers.erase(id);
}

bool ManualClock::isActive(TimerId id) const {
    return m_timers.count(id) != 0;
}

void ManualClock::advance(qint64 ms) {
    const qint64 target = m_now + std::max<qint64>(0, ms);
    for (;;) {
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        if (next == m_timers.end())
            break;
        m_now = std::max(m_now, next->second.due);
        auto cb = std::move(next->second.callback);
        m_timers.erase(next);
        cb();
    }
    m_now = target;
}

} // namespace zd

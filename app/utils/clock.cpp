#include "utils/clock.h"

#include <QDateTime>
#include <QTimer>
#include <unordered_map>

namespace zd {

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}

struct SystemClock::Impl {
    QObject context;
    std::unordered_map<TimerId, QPointer<QTimer>> timers;
    TimerId nextId = 1;
};

SystemClock::SystemClock() : d(std::make_unique<Impl>()) {}
SystemClock::~SystemClock() = default;

qint64 SystemClock::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

Clock::TimerId SystemClock::startTimer(qint64 delayMs, std::function<void()> callback) {
    const TimerId id = d->nextId++;
    auto *timer = new QTimer(&d->context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &d->context, [this, id, timer, cb = std::move(callback)] {
        d->timers.erase(id);
        timer->deleteLater();
        cb();
    });
    d->timers.emplace(id, timer);
    timer->start(static_cast<int>(std::max<qint64>(0, delayMs)));
    return id;
}

void SystemClock::cancelTimer(TimerId id) {
    const auto it = d->timers.find(id);
    if (it == d->timers.end())
        return;
    if (it->second) {
        it->second->stop();
        it->second->deleteLater();
    }
    d->timers.erase(it);
}

bool SystemClock::isActive(TimerId id) const {
    return d->timers.count(id) != 0;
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

/*
 * Implements two clocks with one-shot timers: one runs on QTimer and real time, the other moves
 * only when advance() is called. Both keep pending timers in a map keyed by increasing ids and
 * remove an entry before its callback runs, so a callback may start or cancel timers.
 */
#include "folivane/input/input_clock.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace folivane {

namespace {

class SystemInputClock final : public InputClock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    TimerId startTimer(qint64 delayMs, std::function<void()> callback) override {
        const TimerId id = m_next++;
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, callback = std::move(callback)] {
            auto it = m_timers.find(id);
            if (it == m_timers.end())
                return;
            // Deletion is deferred because this code runs inside the timer's own signal, and the
            // lambda holding the callback belongs to that connection.
            it->second->deleteLater();
            m_timers.erase(it);
            callback();
        });
        m_timers.emplace(id, timer);
        timer->start(int(delayMs));
        return id;
    }
    void cancelTimer(TimerId id) override {
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        m_timers.erase(it);
    }

private:
    TimerId m_next = 1;
    std::map<TimerId, QTimer *> m_timers;
};

} // namespace

InputClock &InputClock::system() {
    static SystemInputClock clock;
    return clock;
}

InputClock::TimerId ManualInputClock::startTimer(qint64 delayMs, std::function<void()> callback) {
    const TimerId id = m_next++;
    m_timers.emplace(id, Timer{m_now + delayMs, std::move(callback)});
    return id;
}

void ManualInputClock::advance(qint64 ms) {
    const qint64 target = m_now + ms;
    for (;;) {
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            // The strict comparison lets the lower id win when two timers are due at the same
            // time.
            if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_timers.end())
            break;
        // Callbacks see their due time as the current time. After advance(300), a timer due at
        // +100 that starts another with a delay of 150 makes that one fire at +250, within the
        // same call.
        m_now = std::max(m_now, next->second.due);
        auto callback = std::move(next->second.callback);
        m_timers.erase(next);
        callback();
    }
    m_now = target;
}

} // namespace folivane

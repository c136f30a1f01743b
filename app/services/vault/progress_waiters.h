#pragma once
// A counter that only grows, and the coroutines waiting for it to reach a value. Each
// waiter is taken off the list when the counter reaches its value and resumed exactly
// once, on a later turn of the context's event loop; a waiter whose context is gone by
// then is never resumed.
#include <QMetaObject>
#include <QObject>
#include <coroutine>
#include <vector>

namespace zd {

class ProgressWaiters {
public:
    explicit ProgressWaiters(QObject *context) : m_context(context) {}
    ProgressWaiters(const ProgressWaiters &) = delete;
    ProgressWaiters &operator=(const ProgressWaiters &) = delete;

    qint64 reached() const { return m_reached; }

    struct Awaiter {
        ProgressWaiters &waiters;
        qint64 target;
        bool await_ready() const noexcept { return waiters.m_reached >= target; }
        void await_suspend(std::coroutine_handle<> handle) { waiters.m_waiting.push_back({target, handle}); }
        void await_resume() const noexcept {}
    };
    // Completes once the counter is at least `target`.
    Awaiter until(qint64 target) { return Awaiter{*this, target}; }

    // Raises the counter to `value` (never lowers it) and schedules every waiter it satisfies.
    void reach(qint64 value) {
        if (value > m_reached)
            m_reached = value;
        std::vector<std::coroutine_handle<>> ready;
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if (it->target <= m_reached) {
                ready.push_back(it->handle);
                it = m_waiting.erase(it);
            } else {
                ++it;
            }
        }
        for (std::coroutine_handle<> handle : ready)
            QMetaObject::invokeMethod(m_context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

private:
    struct Waiting {
        qint64 target;
        std::coroutine_handle<> handle;
    };
    QObject *m_context;
    qint64 m_reached = 0;
    std::vector<Waiting> m_waiting;
};

} // namespace zd

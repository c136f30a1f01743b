#pragma once
// A lock for coroutines on one event loop: `co_await mutex.lock()` gives a guard that holds
// it until destroyed. Waiters get the lock in the order they asked; it is not re-entrant
// (a holder that asks again waits for itself forever).
#include <coroutine>
#include <deque>
#include <utility>

namespace zd {

class AsyncMutex {
public:
    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex *mutex) : m_mutex(mutex) {}
        Guard(Guard &&other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Guard &operator=(Guard &&other) noexcept {
            if (this != &other) {
                release();
                m_mutex = std::exchange(other.m_mutex, nullptr);
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { release(); }
        void release() {
            if (auto *m = std::exchange(m_mutex, nullptr))
                m->unlock();
        }
        bool ownsLock() const { return m_mutex != nullptr; }

    private:
        AsyncMutex *m_mutex = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncMutex &mutex) : m_mutex(mutex) {}
        bool await_ready() {
            if (m_mutex.m_locked)
                return false;
            m_mutex.m_locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { m_mutex.m_waiters.push_back(handle); }
        Guard await_resume() { return Guard(&m_mutex); }

    private:
        AsyncMutex &m_mutex;
    };

    Awaiter lock() { return Awaiter(*this); }
    bool isLocked() const { return m_locked; }
    int waiterCount() const { return static_cast<int>(m_waiters.size()); }

private:
    // The next waiter takes the lock over without it being free in between.
    void unlock() {
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        const auto next = m_waiters.front();
        m_waiters.pop_front();
        next.resume();
    }

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace zd

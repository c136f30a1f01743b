#pragma once
// One render at a time per renderer: a renderer keeps state for the render it is doing, so a
// second run (the panel, a locked-note print and a headless export may overlap) waits for its
// turn. Turns are given in the order they were asked for.
#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>

namespace zd {

class RenderQueue {
    struct State {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;
    };

public:
    // Held for the length of one render; letting it go (or destroying it) hands the turn on.
    class Turn {
    public:
        Turn() = default;
        explicit Turn(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Turn(Turn &&other) noexcept : m_state(std::move(other.m_state)) {}
        Turn &operator=(Turn &&other) noexcept;
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        ~Turn() { release(); }
        void release();
        bool isHeld() const { return bool(m_state); }

    private:
        std::shared_ptr<State> m_state;
    };

    RenderQueue() : m_state(std::make_shared<State>()) {}

    // Resumes when every earlier turn has been let go. A run keeps its waiting task alive
    // until it resumes; the queue resumes it from the event loop.
    QCoro::Task<Turn> waitForTurn();
    bool isBusy() const { return m_state->busy; }
    int waitingCount() const { return int(m_state->waiting.size()); }

private:
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };
    std::shared_ptr<State> m_state;
};

} // namespace zd

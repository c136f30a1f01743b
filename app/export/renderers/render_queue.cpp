#include "export/renderers/render_queue.h"

#include <QTimer>

namespace zd {

RenderQueue::Turn &RenderQueue::Turn::operator=(Turn &&other) noexcept {
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void RenderQueue::Turn::release() {
    if (!m_state)
        return;
    std::shared_ptr<State> state = std::move(m_state);
    m_state.reset();
    if (state->waiting.empty()) {
        state->busy = false;
        return;
    }
    // The queue stays busy: the turn passes straight to the next waiter, resumed from the
    // event loop rather than inside the code that let the turn go.
    std::coroutine_handle<> next = state->waiting.front();
    state->waiting.pop_front();
    QTimer::singleShot(0, [next] { next.resume(); });
}

bool RenderQueue::Awaiter::await_ready() const noexcept {
    if (state->busy)
        return false;
    state->busy = true;
    return true;
}

void RenderQueue::Awaiter::await_suspend(std::coroutine_handle<> handle) { state->waiting.push_back(handle); }

QCoro::Task<RenderQueue::Turn> RenderQueue::waitForTurn() {
    std::shared_ptr<State> state = m_state;
    Awaiter awaiter{state};
    co_await awaiter;
    co_return Turn(state);
}

} // namespace zd

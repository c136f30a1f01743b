#pragma once
// A value given once and awaited once: the user's decision on an offer, the first of a
// callback's answer and its time limit. The first `give` wins; later ones change nothing.
// The awaiting coroutine is resumed from inside `give`, on the giver's (the one) thread.
#include <coroutine>
#include <memory>
#include <optional>

namespace zd {

template <typename T> class NearbyOneShot {
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    NearbyOneShot() : m_state(std::make_shared<State>()) {}

    // True for copies of one value.
    bool sameAs(const NearbyOneShot &other) const noexcept { return m_state == other.m_state; }
    bool given() const noexcept { return m_state->value.has_value(); }
    // True when this call gave the value.
    bool give(T value) const {
        const std::shared_ptr<State> state = m_state; // the waiter may drop the last other copy
        if (state->value)
            return false;
        state->value = std::move(value);
        if (auto waiter = std::exchange(state->waiter, {}))
            waiter.resume();
        return true;
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        T await_resume() { return *state->value; }
    };
    // Awaits the value; one awaiter at a time.
    Awaiter operator co_await() const noexcept { return Awaiter{m_state}; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace zd

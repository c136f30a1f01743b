#pragma once
// Pieces the controller's source files share.
#include <coroutine>
#include <optional>
#include <utility>

namespace zd {

// A one-time answer to a tool approval. The waiting turn is resumed by the first answer;
// later answers do nothing.
struct AiChatApproval {
    std::optional<bool> value;
    std::coroutine_handle<> waiter;

    bool answered() const { return value.has_value(); }
    void answer(bool approved) {
        if (value)
            return;
        value = approved;
        if (waiter)
            std::exchange(waiter, {}).resume();
    }

    struct Awaiter {
        AiChatApproval &approval;
        bool await_ready() const noexcept { return approval.value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { approval.waiter = h; }
        bool await_resume() const noexcept { return *approval.value; }
    };
    Awaiter wait() { return Awaiter{*this}; }
};

} // namespace zd

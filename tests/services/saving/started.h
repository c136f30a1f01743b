#pragma once
// A task started now and watched: tests move time forward by hand and look at whether it
// finished and how, without blocking on it.
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace zd::test {

template <typename T> struct Started {
    struct State {
        bool done = false;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    // Resumptions after a signal are queued: a few rounds let chains of awaits settle.
    bool done() const {
        for (int i = 0; i < 20 && !state->done; ++i)
            QCoreApplication::processEvents();
        return state->done;
    }
    bool failed() const { return done() && state->error; }
};

template <typename T> Started<T> start(QCoro::Task<T> task) {
    Started<T> s;
    [](QCoro::Task<T> t, std::shared_ptr<typename Started<T>::State> st) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
                st->value.emplace(true);
            } else {
                st->value.emplace(co_await t);
            }
        } catch (...) {
            st->error = std::current_exception();
        }
        st->done = true;
    }(std::move(task), s.state);
    return s;
}

} // namespace zd::test

#pragma once
// Runs a QCoro task from plain code: the task is owned by a runner that shares its state, so a
// task that finishes late writes into memory that is still alive, and the caller spins an event
// loop until it ends or a time limit passes. Needs no test framework (fuzz entry points use it).
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace zd::test::detail {

template <typename T> struct WaitState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> out;
    std::exception_ptr err;
    bool done = false;
    QEventLoop *loop = nullptr;
};

template <typename T> QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<WaitState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->out.emplace(true);
        } else {
            state->out.emplace(co_await task);
        }
    } catch (...) {
        state->err = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

// Spins an event loop until the task has ended or `limit` has passed; whether it ended.
template <typename T> bool spinUntilDone(WaitState<T> &state, std::chrono::milliseconds limit) {
    if (state.done)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    state.loop = &loop;
    timer.start(limit);
    loop.exec();
    state.loop = nullptr;
    return state.done;
}

// The task's result, or its error raised; for a task that has ended.
template <typename T> T resultOf(WaitState<T> &state) {
    if (state.err)
        std::rethrow_exception(state.err);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state.out);
}

} // namespace zd::test::detail

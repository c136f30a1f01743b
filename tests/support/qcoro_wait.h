#pragma once
// Blocking wait for a QCoro task in tests that also carries the task's exception to the
// caller (QCoro::waitFor alone swallows it and never returns).
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace zd::test {

namespace detail {
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> &task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> &out,
                          std::exception_ptr &err) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out.emplace(true);
        } else {
            out.emplace(co_await task);
        }
    } catch (...) {
        err = std::current_exception();
    }
}
} // namespace detail

template <typename T> T wait(QCoro::Task<T> &&task) {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> out;
    std::exception_ptr err;
    QCoro::waitFor(detail::capture(task, out, err));
    if (err)
        std::rethrow_exception(err);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out);
}

template <typename T> T wait(QCoro::Task<T> &task) {
    return wait(std::move(task));
}

} // namespace zd::test

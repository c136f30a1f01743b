#pragma once
// Blocking wait for a QCoro task in tests that also carries the task's exception to the
// caller (QCoro::waitFor alone swallows it and never returns). A task that does not finish
// within the time-out fails the test where `wait` was called and throws `WaitTimedOut`, so a
// hang shows up in seconds instead of at CTest's limit.
#include "support/task_run.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

namespace zd::test {

// Thrown by `wait` when the task is still running at the time-out; not a std::runtime_error,
// so a test expecting the task's own error does not take it for one.
class WaitTimedOut : public std::exception {
public:
    explicit WaitTimedOut(std::string message) : m_message(std::move(message)) {}
    const char *what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// How long a task that missed its time-out may still take to end before the run is stopped.
inline constexpr std::chrono::milliseconds kAbandonedTaskGrace{60000};

template <typename T>
T wait(QCoro::Task<T> &&task, std::chrono::milliseconds timeout = kDefaultWaitTimeout,
       std::source_location where = std::source_location::current()) {
    auto state = std::make_shared<detail::WaitState<T>>();
    auto runner = detail::capture(std::move(task), state);
    if (!detail::spinUntilDone(*state, timeout)) {
        const std::string message = "task did not finish within " + std::to_string(timeout.count()) + " ms";
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
        // The task may hold references to what the caller made (the object it runs on, the
        // test's fakes); throwing now destroys them while the task is only suspended, and it
        // resumes later, in another test, on freed memory. So the test waits for it to end
        // before it fails; one that runs on past that is ended with the process, which says why.
        if (!detail::spinUntilDone(*state, kAbandonedTaskGrace)) {
            std::fprintf(stderr, "%s:%u: the task still runs %lld ms after its time-out; ending the run, since it may "
                                 "hold references to this test's objects\n",
                         where.file_name(), static_cast<unsigned>(where.line()),
                         static_cast<long long>(kAbandonedTaskGrace.count()));
            std::fflush(stderr);
            std::_Exit(1);
        }
        throw WaitTimedOut(message);
    }
    return detail::resultOf(*state);
}

template <typename T>
T wait(QCoro::Task<T> &task, std::chrono::milliseconds timeout = kDefaultWaitTimeout,
       std::source_location where = std::source_location::current()) {
    return wait(std::move(task), timeout, where);
}

} // namespace zd::test

#pragma once
// Small helpers of the benchmark programs that drive asynchronous code: an integer from the
// environment, a fatal error, and running one task to its end on the event loop.
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace zd::bench {

inline int envInt(const char *name, int fallback) {
    const char *v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

[[noreturn]] inline void die(const char *program, const QString &why) {
    std::fprintf(stderr, "%s: %s\n", program, qPrintable(why));
    std::exit(1);
}

// Runs the task to its end on the event loop; a failure ends the program.
template <typename T> void runToEnd(const char *program, QCoro::Task<T> task) {
    bool done = false;
    std::exception_ptr failure;
    auto wrap = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto runner = wrap(std::move(task));
    QEventLoop loop;
    while (!done)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        die(program, errorMessage(failure));
}

} // namespace zd::bench

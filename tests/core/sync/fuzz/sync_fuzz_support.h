#pragma once
// What the sync fuzz entry points share: a Qt application for the event loop, and running a
// task to its end with its error kept.
#include "utils/errors.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace zd::sync::fuzz {

[[noreturn]] inline void fail(const char *entry, const char *what) {
    std::fprintf(stderr, "%s: %s\n", entry, what);
    std::abort();
}

inline void ensureApp() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "sync_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

template <typename T> struct Ran {
    std::optional<T> value;
    std::optional<QString> error;
};

template <typename T> QCoro::Task<void> capture(QCoro::Task<T> task, Ran<T> *out, bool *done) {
    try {
        out->value.emplace(co_await task);
    } catch (const std::exception &e) {
        out->error = errorMessage(e);
    }
    *done = true;
}

// Runs `task` on the event loop to its end; one that never ends is a fault.
template <typename T> Ran<T> run(const char *entry, QCoro::Task<T> task) {
    Ran<T> out;
    bool done = false;
    auto runner = capture(std::move(task), &out, &done);
    for (int i = 0; i < 100000 && !done; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (!done)
        fail(entry, "a task never ended");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
}

} // namespace zd::sync::fuzz

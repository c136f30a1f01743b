#pragma once
// Shared pieces of the vault benchmarks: a Qt application for the event loop, a blocking
// wait for store tasks, and the ratio line printed after the run.
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

namespace zd::bench {

template <typename T> QCoro::Task<void> captureInto(QCoro::Task<T> &task, std::optional<T> &out, std::exception_ptr &err) {
    try {
        out.emplace(co_await task);
    } catch (...) {
        err = std::current_exception();
    }
}
inline QCoro::Task<void> captureVoid(QCoro::Task<void> &task, std::exception_ptr &err) {
    try {
        co_await task;
    } catch (...) {
        err = std::current_exception();
    }
}
template <typename T> T run(QCoro::Task<T> &&task) {
    std::optional<T> out;
    std::exception_ptr err;
    QCoro::waitFor(captureInto(task, out, err));
    if (err)
        std::rethrow_exception(err);
    return std::move(*out);
}
inline void run(QCoro::Task<void> &&task) {
    std::exception_ptr err;
    QCoro::waitFor(captureVoid(task, err));
    if (err)
        std::rethrow_exception(err);
}

// Mean seconds per iteration of each side, measured by the benchmark bodies.
struct Side {
    double seconds = 0;
    long iterations = 0;
    double mean() const { return iterations ? seconds / static_cast<double>(iterations) : 0; }
};

inline void printRatio(const char *what, const Side &subject, const Side &baseline, double goal) {
    const double ratio = baseline.mean() > 0 ? subject.mean() / baseline.mean() : 0;
    std::printf("%s: %.3f ms vs baseline %.3f ms\nratio: %.3f (goal <= %.2f)\n", what, subject.mean() * 1e3,
                baseline.mean() * 1e3, ratio, goal);
}

using Clock = std::chrono::steady_clock;
inline double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

} // namespace zd::bench

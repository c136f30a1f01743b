// The shared wait helper: results and errors reach the caller, and a task that does not
// finish fails the test at the time-out instead of hanging it.
#include "support/qcoro_wait.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTest>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;

bool gSlowTaskFinished = false;

QCoro::Task<int> answerLater() {
    co_await QCoro::sleepFor(20ms);
    co_return 42;
}

QCoro::Task<void> failLater() {
    co_await QCoro::sleepFor(20ms);
    throw std::runtime_error("broken");
}

QCoro::Task<int> slowTask() {
    co_await QCoro::sleepFor(400ms);
    gSlowTaskFinished = true;
    co_return 1;
}

void waitForSlowTaskBriefly() {
    zd::test::wait(slowTask(), 50ms);
}

TEST(QCoroWait, ReturnsTheResultAndCarriesTheError) {
    EXPECT_EQ(zd::test::wait(answerLater()), 42);
    EXPECT_THROW(zd::test::wait(failLater()), std::runtime_error);
}

TEST(QCoroWait, TaskStillRunningAtTheTimeOutFailsTheTestAndThrowsOnceItHasEnded) {
    gSlowTaskFinished = false;
    QElapsedTimer clock;
    clock.start();
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW(waitForSlowTaskBriefly(), zd::test::WaitTimedOut),
                            "task did not finish within 50 ms");
    // The task may hold references to what the caller made, which the throw destroys: the
    // wait lets it end first, so that it never resumes later on freed memory.
    EXPECT_TRUE(gSlowTaskFinished);
    EXPECT_GE(clock.elapsed(), 300); // the task sleeps 400 ms on a coarse timer
}

} // namespace

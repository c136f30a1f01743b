#include "services/vault/progress_waiters.h"

#include <QCoreApplication>
#include <QObject>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <vector>

using namespace zd;

namespace {

QCoro::Task<void> waitFor(ProgressWaiters &waiters, qint64 target, std::vector<qint64> &resumed) {
    co_await waiters.until(target);
    resumed.push_back(target);
}

} // namespace

// The index save and the journal write wait on these counters: a waiter whose target is
// passed several times before its queued resume runs must still resume exactly once (a
// second resume would run a finished coroutine on freed memory).
TEST(ProgressWaiters, EachWaiterResumesOnceWhateverTheCounterDoesMeanwhile) {
    QObject context;
    ProgressWaiters waiters(&context);
    std::vector<qint64> resumed;
    auto first = waitFor(waiters, 1, resumed);
    auto second = waitFor(waiters, 3, resumed);
    EXPECT_TRUE(resumed.empty());

    waiters.reach(1);
    waiters.reach(2);
    waiters.reach(4); // passes both targets before either queued resume has run
    EXPECT_TRUE(resumed.empty()) << "resumes are queued on the context, never run inside reach";
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(resumed, (std::vector<qint64>{1, 3}));

    waiters.reach(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(resumed.size(), 2u);
    EXPECT_EQ(waiters.reached(), 5);

    // A target already reached completes without waiting; the counter never goes back.
    auto done = waitFor(waiters, 2, resumed);
    EXPECT_EQ(resumed.back(), 2);
    waiters.reach(1);
    EXPECT_EQ(waiters.reached(), 5);
}

// A waiter whose context is gone before its resume runs is never resumed.
TEST(ProgressWaiters, AWaiterOfAContextThatIsGoneIsNotResumed) {
    std::vector<qint64> resumed;
    auto *context = new QObject;
    ProgressWaiters waiters(context);
    auto task = waitFor(waiters, 1, resumed);
    waiters.reach(1);
    delete context;
    QCoreApplication::processEvents();
    EXPECT_TRUE(resumed.empty());
}

#include "utils/clock.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <vector>
#include <QEventLoop>
#include <QTimer>
#include <QSignalSpy>

using namespace zd;

TEST(ManualClock, FiresDueTimersInOrderAndAllowsRescheduling) {
    ManualClock clock(1000);
    QStringList log;
    clock.startTimer(300, [&] { log << QStringLiteral("b@%1").arg(clock.nowMs()); });
    const auto cancelled = clock.startTimer(200, [&] { log << QStringLiteral("never"); });
    clock.startTimer(100, [&] {
        log << QStringLiteral("a@%1").arg(clock.nowMs());
        clock.startTimer(50, [&] { log << QStringLiteral("nested@%1").arg(clock.nowMs()); });
    });
    clock.cancelTimer(cancelled);
    clock.advance(250);
    EXPECT_EQ(log, (QStringList{"a@1100", "nested@1150"}));
    EXPECT_EQ(clock.nowMs(), 1250);
    clock.advance(50);
    EXPECT_EQ(log.last(), QStringLiteral("b@1300"));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(SystemClock, TimersRunOnTheEventLoopAndCanBeCancelled) {
    SystemClock clock;
    int fired = 0;
    const auto keep = clock.startTimer(5, [&] { ++fired; });
    const auto drop = clock.startTimer(5, [&] { fired += 100; });
    clock.cancelTimer(drop);
    EXPECT_TRUE(clock.isActive(keep));
    EXPECT_TRUE(test::waitUntil([&] { return fired != 0; })) << "the kept timer never fired";
    EXPECT_EQ(fired, 1) << "only the kept timer fires, once";
    EXPECT_FALSE(clock.isActive(keep));
}

// Many timers share the clock: they fire in deadline order (ties in start order), a callback
// may cancel a later one or start a new one, and an earlier timer started after a later one
// still fires first.
TEST(SystemClock, ManyTimersFireInDeadlineOrderAndCallbacksMayChangeTheQueue) {
    SystemClock clock;
    QStringList log;
    Clock::TimerId late = 0;
    clock.startTimer(60, [&] { log << QStringLiteral("60"); });
    late = clock.startTimer(80, [&] { log << QStringLiteral("80 (cancelled)"); });
    clock.startTimer(20, [&] {
        log << QStringLiteral("20");
        clock.cancelTimer(late);
        clock.startTimer(0, [&] { log << QStringLiteral("20+0"); });
    });
    clock.startTimer(20, [&] { log << QStringLiteral("20 second"); });
    clock.startTimer(5, [&] { log << QStringLiteral("5"); });
    clock.startTimer(100, [&] { log << QStringLiteral("100"); });
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("100")); }))
        << log.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(log, (QStringList{"5", "20", "20 second", "20+0", "60", "100"}));
    EXPECT_FALSE(clock.isActive(late));
}

// A timer fires no earlier than its delay.
TEST(SystemClock, ATimerWaitsAtLeastItsDelay) {
    SystemClock clock;
    QElapsedTimer since;
    since.start();
    qint64 firedAfter = -1;
    clock.startTimer(40, [&] { firedAfter = since.elapsed(); });
    ASSERT_TRUE(test::waitUntil([&] { return firedAfter >= 0; }));
    EXPECT_GE(firedAfter, 40);
}

// Timers started at any point inside a millisecond still wait their whole delay: deadlines
// are not rounded to the millisecond the timer was started in.
TEST(SystemClock, TimersStartedMidMillisecondWaitTheirWholeDelay) {
    SystemClock clock;
    constexpr int kTimers = 40;
    std::vector<qint64> waitedNs(kTimers, -1);
    std::vector<QElapsedTimer> started(kTimers);
    for (int i = 0; i < kTimers; ++i) {
        // Spread the starts over sub-millisecond offsets.
        QElapsedTimer spin;
        spin.start();
        while (spin.nsecsElapsed() < 170'000) {
        }
        started[i].start();
        clock.startTimer(3 + i % 5, [&, i] { waitedNs[i] = started[i].nsecsElapsed(); });
    }
    ASSERT_TRUE(test::waitUntil([&] { return std::count(waitedNs.begin(), waitedNs.end(), -1) == 0; }));
    for (int i = 0; i < kTimers; ++i)
        EXPECT_GE(waitedNs[i], qint64(3 + i % 5) * 1'000'000) << "timer " << i << " fired early";
}

// A callback that waits in a nested event loop (a dialog) does not hold up the other timers.
TEST(SystemClock, ACallbackInANestedEventLoopLetsLaterTimersFire) {
    SystemClock clock;
    bool laterFired = false;
    bool sawLaterInside = false;
    QEventLoop *inside = nullptr;
    clock.startTimer(5, [&] {
        QEventLoop nested;
        inside = &nested;
        QTimer::singleShot(2000, &nested, &QEventLoop::quit);
        nested.exec();
        inside = nullptr;
        sawLaterInside = laterFired;
    });
    clock.startTimer(20, [&] {
        laterFired = true;
        if (inside)
            inside->quit();
    });
    ASSERT_TRUE(test::waitUntil([&] { return laterFired; }));
    EXPECT_TRUE(sawLaterInside) << "the later timer waited for the nested loop to end";
}

#include "utils/clock.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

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

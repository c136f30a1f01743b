// The activity record and holds that the auto-lock timers read, and the rule that fires the lock.
#include "services/vault/auto_lock_activity.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

// The activity record is one process-wide instance, so the fixture runs it on a hand-moved clock
// and resets it around each test; a hold or a feed from one test would otherwise change the idle
// time and tags that the next one reads.
class AutoLock : public ::testing::Test {
protected:
    void SetUp() override {
        activity.setClockForTesting(&clock);
        activity.resetForTesting();
    }
    // The instance outlives the fixture while clock is a member of it, so the pointer must be
    // taken out here or the record would be left with a destroyed clock.
    void TearDown() override {
        activity.resetForTesting();
        activity.setClockForTesting(nullptr);
    }
    ManualClock clock;
    AutoLockActivity &activity = AutoLockActivity::instance();
};

TEST(AutoLockRule, FiresOnWholeIdleMinutesOnlyWhenOnOpenAndUnheld) {
    constexpr qint64 min = 60'000;
    struct Case {
        bool held, open;
        qint64 idle;
        int minutes;
        bool fires;
    };
    // With a limit of 15 minutes, 899,000 ms is short of it, 900,000 ms reaches it, and 959,999 ms
    // still counts as 15 whole minutes. A limit of zero or below means off, however long the idle
    // time.
    const QList<Case> cases{
        {false, true, 1'000 * min, 0, false},
        {false, true, 1'000 * min, -5, false},
        {false, true, 15 * min - 1'000, 15, false},
        {false, true, 15 * min, 15, true},
        {false, true, 16 * min - 1, 15, true},
        {true, true, 60 * min, 15, false},
        {false, false, 60 * min, 15, false},
        {false, true, -min, 1, false}, // a clock that went back
    };
    for (const auto &c : cases)
        EXPECT_EQ(autoLockShouldFire(c.held, c.open, c.idle, c.minutes), c.fires) << c.idle << " " << c.minutes;
}

TEST_F(AutoLock, FeedRestartsIdleTimeAndHoldsCountPerAcquisition) {
    // 899,000 ms idle, one second short of 15 minutes; the next advance reaches exactly 900,000
    // ms.
    clock.advance(14 * 60'000 + 59'000);
    EXPECT_FALSE(autoLockShouldFire(activity.isHeld(), true, activity.idleMs(), 15));
    clock.advance(1'000);
    EXPECT_TRUE(autoLockShouldFire(activity.isHeld(), true, activity.idleMs(), 15));
    activity.feed();
    EXPECT_EQ(activity.idleMs(), 0);
    EXPECT_EQ(activity.lastActivity().toMSecsSinceEpoch(), clock.nowMs());

    // The same tag taken twice gives two separate holds, so releasing one handle removes a single
    // entry and leaves the other in force.
    const auto a = activity.acquire(QStringLiteral("export"));
    const auto b = activity.acquire(QStringLiteral("export"));
    const auto c = activity.acquire(QStringLiteral("backup"));
    EXPECT_EQ(activity.holdTags(), (QStringList{QStringLiteral("export"), QStringLiteral("export"), QStringLiteral("backup")}));
    activity.release(a);
    EXPECT_EQ(activity.holdTags(), (QStringList{QStringLiteral("export"), QStringLiteral("backup")}));
    // Without this step the idle time would already be 0, and the check below could not show that
    // the second release still feeds.
    clock.advance(5'000);
    activity.release(a, true); // twice: nothing but the feed
    EXPECT_EQ(activity.holdTags().size(), 2);
    EXPECT_EQ(activity.idleMs(), 0);
    activity.release(b);
    activity.release(c);
    EXPECT_FALSE(activity.isHeld());
}

QCoro::Task<int> holdsDuring(AutoLockActivity &activity, QStringList *seen, bool raise) {
    *seen = activity.holdTags();
    co_await QCoro::sleepFor(std::chrono::milliseconds(1)); // the hold stays across waits
    *seen += activity.holdTags();
    if (raise)
        throw StateError(QStringLiteral("export failed"));
    co_return 7;
}

TEST_F(AutoLock, GuardReleasesOnSuccessAndOnErrorAndFeedsOnlyWhenAsked) {
    QStringList seen;
    clock.advance(10 * 60'000);
    EXPECT_EQ(wait(activity.guard(QStringLiteral("import"), [&] { return holdsDuring(activity, &seen, false); }, true)), 7);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("import"), QStringLiteral("import")}));
    EXPECT_FALSE(activity.isHeld());
    EXPECT_EQ(activity.idleMs(), 0);

    // The feed above set the idle time to 0, so exactly these ten minutes must remain after an
    // unfed guard.
    clock.advance(10 * 60'000);
    try {
        wait(activity.guard(QStringLiteral("export"), [&] { return holdsDuring(activity, &seen, true); }));
        ADD_FAILURE() << "the action's error must pass on";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("export failed"));
    }
    EXPECT_FALSE(activity.isHeld());
    EXPECT_EQ(activity.idleMs(), 10 * 60'000) << "no feed without feedOnDone";

    // An action without a result.
    bool ran = false;
    wait(activity.guard(QStringLiteral("backup"), [&]() -> QCoro::Task<void> {
        ran = activity.holdTags() == QStringList{QStringLiteral("backup")};
        co_return;
    }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(activity.isHeld());
}

} // namespace

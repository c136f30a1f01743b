// When rounds run: the session guard across callers and processes, push debounce and
// deadline, heartbeat back-off, barrier retries, failure texts and local change records.
#include "core/sync/sync_errors.h"
#include "core/sync/sync_scheduler.h"
#include "core/sync/sync_status.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zd::sync {
namespace {

struct FakeService {
    int calls = 0;
    int rounds = 0;
    bool fail = false;
    std::vector<qint64> firedAt;
    SyncScheduler::Hooks hooks(ManualClock &clock) {
        SyncScheduler::Hooks h;
        h.syncNow = [this, &clock]() -> QCoro::Task<void> {
            ++calls;
            firedAt.push_back(clock.nowMs());
            if (fail)
                throw HttpError(QStringLiteral("PROPFIND => 503 Service Unavailable"));
            ++rounds;
            co_return;
        };
        h.roundsCompleted = [this] { return rounds; };
        h.unresolvedConflicts = [] { return 0; };
        h.stopped = [] { return false; };
        return h;
    }
};

TEST(SyncSchedulerTest, PushDebounceAndDeadline) {
    ManualClock clock;
    const qint64 t0 = clock.nowMs();
    // A single save: one round 1,500 ms later.
    {
        FakeService svc;
        SyncScheduler s(svc.hooks(clock), clock, nullptr, 900);
        const qint64 start = clock.nowMs();
        s.schedulePushSoon();
        clock.advance(1499);
        EXPECT_EQ(svc.calls, 0);
        clock.advance(1);
        ASSERT_EQ(svc.calls, 1);
        EXPECT_EQ(svc.firedAt[0] - start, 1500);
    }
    // A save every second: the round comes at the 10 s deadline, not 1,500 ms after the last.
    {
        FakeService svc;
        SyncScheduler s(svc.hooks(clock), clock, nullptr, 900);
        const qint64 start = clock.nowMs();
        for (int i = 0; i < 15 && svc.calls == 0; ++i) {
            s.schedulePushSoon();
            clock.advance(1000);
        }
        ASSERT_EQ(svc.calls, 1);
        EXPECT_EQ(svc.firedAt[0] - start, 10'000);
    }
    // A save during the round's pre-round flush arms nothing.
    {
        FakeService svc;
        SyncScheduler s(svc.hooks(clock), clock, nullptr, 900);
        s.setFlushInProgress(true);
        s.schedulePushSoon();
        EXPECT_FALSE(s.pushArmed());
        s.setFlushInProgress(false);
        s.schedulePushSoon();
        EXPECT_TRUE(s.pushArmed());
    }
    EXPECT_GT(clock.nowMs(), t0);
}

TEST(SyncSchedulerTest, HeartbeatBacksOffAfterFailuresAndRecovers) {
    ManualClock clock;
    FakeService svc;
    SyncStatusService status;
    SyncScheduler s(svc.hooks(clock), clock, &status, 900);
    const std::vector<std::pair<int, qint64>> delays = {{0, 900}, {1, 1800}, {2, 3600}, {3, 7200},
                                                        {4, 14400}, {5, 28800}, {9, 28800}};
    for (const auto &[n, seconds] : delays)
        EXPECT_EQ(s.heartbeatDelayAfterFailures(n), seconds * 1000) << n;

    svc.fail = true;
    s.startHeartbeat();
    clock.advance(900'000);      // first failure
    clock.advance(1'800'000);    // second
    clock.advance(3'600'000);    // third
    ASSERT_EQ(svc.calls, 3);
    EXPECT_EQ(s.consecutiveFailures(), 3);
    EXPECT_EQ(status.status().state, SyncState::error);
    EXPECT_EQ(status.status().errorText, QStringLiteral("Server error"));
    // The next heartbeat comes 7,200 s after the third failure.
    const qint64 third = clock.nowMs();
    EXPECT_EQ(s.decorateFailureText(QStringLiteral("x")),
              QStringLiteral("x (consecutive failure #4, next retry in ~240 min)"));
    // A successful ordinary round clears the count and re-arms the normal interval at once.
    svc.fail = false;
    clock.advance(1000);
    s.noteRoundSucceeded();
    EXPECT_EQ(s.consecutiveFailures(), 0);
    clock.advance(899'999);
    EXPECT_EQ(svc.calls, 3);
    clock.advance(1);
    ASSERT_EQ(svc.calls, 4);
    EXPECT_LT(svc.firedAt[3] - third, 7'200'000);
    EXPECT_EQ(status.status().state, SyncState::synced);
    // A disposed scheduler arms nothing more.
    s.dispose();
    EXPECT_FALSE(s.heartbeatArmed());
    clock.advance(3'600'000);
    EXPECT_EQ(svc.calls, 4);
}

TEST(SyncSchedulerTest, BarrierRetriesStopAfterFiveAndSkipAfterAnotherRound) {
    const std::vector<std::pair<int, qint64>> bases = {{0, 3000}, {1, 3000}, {2, 6000}, {3, 12000},
                                                       {4, 24000}, {5, 48000}, {7, 48000}};
    for (const auto &[n, ms] : bases)
        EXPECT_EQ(SyncScheduler::barrierRetryBaseDelay(n), ms) << n;
    EXPECT_EQ(SyncScheduler::withJitter(3000, 0.0), 1800);
    EXPECT_EQ(SyncScheduler::withJitter(3000, 0.999999), 4200);
    EXPECT_EQ(SyncScheduler::withJitter(3000, 0.5), 3000);
    for (int i = 0; i < 200; ++i) {
        const qint64 j = SyncScheduler::withJitter(3000);
        ASSERT_GE(j, 1800);
        ASSERT_LE(j, 4200);
    }

    ManualClock clock;
    FakeService svc;
    SyncScheduler s(svc.hooks(clock), clock, nullptr, 900);
    // Each retry's round finds the other device still there and arms the next one.
    auto hooks = svc.hooks(clock);
    std::vector<qint64> gaps;
    qint64 last = clock.nowMs();
    for (int i = 0; i < 7; ++i) {
        s.armBarrierRetry();
        if (!s.pushArmed())
            break;
        const int before = svc.calls;
        while (svc.calls == before)
            clock.advance(100);
        gaps.push_back(clock.nowMs() - last);
        last = clock.nowMs();
        svc.rounds = 0; // the round met the barrier: it did not complete
    }
    ASSERT_EQ(gaps.size(), 5u);
    const qint64 expected[] = {3000, 6000, 12000, 24000, 48000};
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(gaps[i], expected[i] * 6 / 10 - 100) << i;
        EXPECT_LE(gaps[i], expected[i] * 14 / 10 + 100) << i;
    }
    // A push request resets the count; a retry fired after another round completed does nothing.
    s.schedulePushSoon();
    EXPECT_EQ(s.barrierRetries(), 0);
    clock.advance(2000);
    const int calls = svc.calls;
    s.armBarrierRetry();
    ++svc.rounds;
    clock.advance(60'000);
    EXPECT_EQ(svc.calls, calls);
}

// A round outlives the controller that made its scheduler (the window closed mid-round): the
// round's hooks reach the scheduler through a shared slot, which its end empties, so they
// skip it instead of writing into freed memory. A slot that points elsewhere is left alone.
TEST(SyncSchedulerTest, ItsEndEmptiesTheSlotThatRoundsReachItThrough) {
    ManualClock clock;
    FakeService svc;
    auto slot = std::make_shared<SyncScheduler *>(nullptr);
    auto s = std::make_unique<SyncScheduler>(svc.hooks(clock), clock, nullptr, 900);
    *slot = s.get();
    s->clearOnDestruction(slot);
    // The round's hook, as the controller writes it.
    const auto preRoundFlush = [slot](bool on) {
        if (*slot)
            (*slot)->setFlushInProgress(on);
    };
    preRoundFlush(true);
    EXPECT_EQ(*slot, s.get());
    s.reset();
    EXPECT_EQ(*slot, nullptr);
    preRoundFlush(false); // skipped

    // A slot handed on to a newer scheduler keeps pointing at it when an older one goes.
    SyncScheduler newer(svc.hooks(clock), clock, nullptr, 900);
    auto older = std::make_unique<SyncScheduler>(svc.hooks(clock), clock, nullptr, 900);
    older->clearOnDestruction(slot);
    *slot = &newer;
    older.reset();
    EXPECT_EQ(*slot, &newer);
}

TEST(SyncSchedulerTest, FriendlyErrorTexts) {
    const QString sixty(60, QLatin1Char('a'));
    const QString sixtyOne(61, QLatin1Char('b'));
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("HTTP 401 Unauthorized"), QStringLiteral("Authentication failed")},
        {QStringLiteral("Connection refused"), QStringLiteral("Network unavailable")},
        {QStringLiteral("Network is unreachable"), QStringLiteral("Network unavailable")},
        {QStringLiteral("request timed out after 503 tries"), QStringLiteral("Connection timed out")},
        {QStringLiteral("CERTIFICATE_VERIFY_FAILED"), QStringLiteral("SSL certificate error")},
        {QStringLiteral("PUT => 502"), QStringLiteral("Server error")},
        {QStringLiteral("getaddrinfo failed"), QStringLiteral("Server not found")},
        {sixty, sixty},
        {sixtyOne, QString(57, QLatin1Char('b')) + QStringLiteral("...")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(friendlyErrorMessage(in, false), out) << in.toStdString();
    EXPECT_EQ(friendlyErrorMessage(std::make_exception_ptr(AuthRequired(QStringLiteral("nope")))),
              QStringLiteral("Authentication failed"));
}

TEST(SyncSchedulerTest, LocalChangeRecords) {
    SyncLocalChanges two;
    two.down = 2;
    const SyncLocalChanges merged = mergeLocalChanges({std::nullopt, two});
    EXPECT_TRUE(merged.untracked);
    EXPECT_EQ(merged.down, 2);
    EXPECT_EQ(localChangesToString(merged), QStringLiteral("SyncLocalChanges(untracked)"));
    SyncLocalChanges a;
    a.del = 1;
    a.vmeta = true;
    addAllLocalChanges(a, two);
    EXPECT_EQ(localChangesToString(a), QStringLiteral("SyncLocalChanges(down=2 del=1 conf=0 vmeta=true)"));
    EXPECT_TRUE(localChangesChangedVault(a));
    resetLocalChanges(a);
    EXPECT_FALSE(localChangesChangedVault(a));
}

TEST(SyncSessionGuardTest, SecondCallerWaitsThroughALinkAndAnyCallerMayRelease) {
    QTemporaryDir tmp;
    const QString vault = tmp.path() + QStringLiteral("/vault");
    QDir().mkpath(vault);
    const QString link = tmp.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(vault, link));
    auto &guard = SyncSessionGuard::instance();
    guard.release(vault); // not held: nothing
    test::wait(guard.acquire(vault));
    bool second = false;
    // Parameters, not captures: the lambda is gone once the statement ends, its coroutine not.
    auto waiter = [](SyncSessionGuard &g, QString path, bool &taken) -> QCoro::Task<void> {
        co_await g.acquire(path);
        taken = true;
    }(guard, link, second);
    EXPECT_FALSE(second);
    guard.release(link); // another caller frees it
    EXPECT_TRUE(second);
    EXPECT_TRUE(guard.isHeld(vault));
    guard.release(vault);
    EXPECT_FALSE(guard.isHeld(vault));
    EXPECT_TRUE(QFileInfo::exists(vault + QStringLiteral("/.sync/lock")));
}

TEST(SyncSessionGuardTest, AnotherProcessHoldingTheLockFailsAtOnce) {
    QTemporaryDir tmp;
    const QString vault = tmp.path() + QStringLiteral("/vault");
    QDir().mkpath(vault + QStringLiteral("/.sync"));
    const QByteArray lockPath = QFile::encodeName(vault + QStringLiteral("/.sync/lock"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(lockPath.constData(), O_CREAT | O_WRONLY, 0600);
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    auto &guard = SyncSessionGuard::instance();
    EXPECT_THROW(test::wait(guard.acquire(vault)), IoError);
    EXPECT_FALSE(guard.isHeld(vault)) << "a failed acquisition frees the guard in this process";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The holder is gone (a crash releases its lock too): the guard is taken now.
    test::wait(guard.acquire(vault));
    EXPECT_TRUE(guard.isHeld(vault));
    guard.release(vault);
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
} // namespace zd::sync

// The poke client's loop on a hand-moved clock, over a scripted poll: what counts as a
// change, the jitter, the throttle and its one retry, the back-off after failures, and an
// answer that arrives after the client was stopped.
#include "core/lan_hub_client/lan_hub_poke_client.h"
#include "core/nearby/nearby_one_shot.h"
#include "core/sync/sync_errors.h"

#include "support/qcoro_wait.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <deque>

using namespace zd;
using namespace zd::sync;

namespace {

// One scripted outcome: with a result the poll returns it, without one the poll throws an
// HttpError carrying the error text.
struct PokeAnswer {
    std::optional<LanHubPokeResult> result;
    QString error;
};

// Each poll waits until the test answers it.
struct ScriptedPolls {
    // Unanswered polls, oldest first. The queue holds a copy of the one-shot the coroutine awaits,
    // and an answer given through the copy reaches the waiting poll.
    std::deque<NearbyOneShot<PokeAnswer>> open;
    // The since value of each poll in starting order; its size is the number of polls begun so
    // far.
    QList<std::optional<QString>> sinces;

    LanHubPokeClient::PokeFn fn() {
        ScriptedPolls *self = this;
        return [self](std::optional<QString> since) -> QCoro::Task<LanHubPokeResult> {
            // Lambda captures live in the lambda object and not in the coroutine frame, so the
            // pointer is copied to a local before the first suspension.
            ScriptedPolls *polls = self;
            // Recorded before the wait, so a test can count a poll while it is still open.
            polls->sinces << since;
            NearbyOneShot<PokeAnswer> shot;
            polls->open.push_back(shot);
            const PokeAnswer answer = co_await shot;
            if (!answer.result)
                throw HttpError(answer.error);
            co_return *answer.result;
        };
    }
    // The entry leaves the queue before the answer is given, because the resumed loop may open
    // another poll and append to the same queue. The tests rely on the loop having handled the
    // answer when this returns.
    void answer(bool changed, std::optional<QString> etag) {
        ASSERT_FALSE(open.empty()) << "no poll is open";
        NearbyOneShot<PokeAnswer> shot = open.front();
        open.pop_front();
        shot.give(PokeAnswer{LanHubPokeResult{changed, std::move(etag)}, {}});
    }
    void fail(const QString &why) {
        ASSERT_FALSE(open.empty()) << "no poll is open";
        NearbyOneShot<PokeAnswer> shot = open.front();
        open.pop_front();
        shot.give(PokeAnswer{std::nullopt, why});
    }
};

// The client's callbacks read these fields at each call, so a test steers it by plain assignment.
// The clock and the polls are declared before the client and outlive it.
struct LanHubPokeClientTest : ::testing::Test {
    ManualClock clock;
    ScriptedPolls polls;
    bool configured = true;
    bool busy = false;
    int rounds = 0;
    int jitter = 0;
    std::optional<QString> adapterEtag;
    std::unique_ptr<LanHubPokeClient> client;

    void SetUp() override {
        client = std::make_unique<LanHubPokeClient>(
            nullptr, [this] { return configured; }, [this] { return busy; }, [this] { ++rounds; }, QStringLiteral("v1"),
            clock);
        // The three hooks replace the poll, the adapter's index tag and the random delay. They are
        // in place before a test calls start(), whose first poll already uses the tag.
        client->setPokeForTesting(polls.fn());
        client->setLastIndexEtagForTesting([this] { return adapterEtag; });
        client->setJitterForTesting([this] { return jitter; });
    }
    // The loop is stopped before the client is destroyed, even when a test leaves a poll open.
    void TearDown() override {
        test::wait(client->stop());
        client.reset();
    }
    // The loop leaves a second between the starts of two successful polls.
    void nextPoll() { clock.advance(LanHubPokeClient::kMinPollGap.count()); }
};

} // namespace

TEST(LanHubPokeBackoff, DoublesFromOneSecondUpToFiveMinutes) {
    // The delay is 2^(failures - 1) seconds: 5 failures give 16 s and 9 give 256 s. Ten would give
    // 512 s and are capped at 300. Zero and negative counts mean no delay, and 1000 shows that a
    // large count must not overflow the doubling.
    const std::vector<std::pair<int, qint64>> cases = {{-3, 0},   {0, 0},    {1, 1},    {2, 2},     {3, 4},  {5, 16},
                                                       {9, 256}, {10, 300}, {11, 300}, {1000, 300}};
    for (const auto &[failures, seconds] : cases)
        EXPECT_EQ(pokeBackoffFor(failures), std::chrono::milliseconds(seconds * 1000)) << failures;
}

TEST_F(LanHubPokeClientTest, OwnIndexIsNoChangeButBecomesTheNextSince) {
    adapterEtag = QStringLiteral("e1");
    test::wait(client->start());
    ASSERT_EQ(polls.sinces.size(), 1);
    EXPECT_EQ(polls.sinces[0], adapterEtag) << "seeded from the adapter";
    adapterEtag = QStringLiteral("e2"); // a round of this device wrote e2
    // The hub reports a change, but its tag equals the one the adapter holds, so this device wrote
    // that index itself. No round starts, yet the tag is still taken as the next since.
    polls.answer(true, QStringLiteral("e2"));
    EXPECT_EQ(rounds, 0);
    EXPECT_EQ(client->sinceEtag(), std::optional<QString>(QStringLiteral("e2")));
    clock.advance(LanHubPokeClient::kMinPollGap.count() - 1);
    EXPECT_EQ(polls.sinces.size(), 1) << "a poll answered at once is not repeated at once";
    clock.advance(1);
    ASSERT_EQ(polls.sinces.size(), 2);
    EXPECT_EQ(polls.sinces[1], std::optional<QString>(QStringLiteral("e2")));
    // e3 differs from the adapter's e2, so another device wrote it. No round has run before, so
    // the throttle doesn't hold it back.
    polls.answer(true, QStringLiteral("e3"));
    EXPECT_EQ(rounds, 1);
    EXPECT_FALSE(client->pendingEtag());
}

TEST_F(LanHubPokeClientTest, FirstPollWithoutSinceTriggersForAnIndexThatExists) {
    test::wait(client->start());
    ASSERT_EQ(polls.sinces.size(), 1);
    EXPECT_FALSE(polls.sinces[0]) << "no since without an index read or written";
    // Neither the client nor the adapter has a tag to compare with, so an existing index counts as
    // a change.
    polls.answer(true, QStringLiteral("e1"));
    EXPECT_EQ(rounds, 1);
    // With zero jitter the round starts at the moment of the answer, and the clock hasn't moved
    // since.
    EXPECT_EQ(client->lastTriggerAtMs(), clock.nowMs());
}

TEST_F(LanHubPokeClientTest, JitteredRoundWaitsAndNeverStartsAfterStop) {
    jitter = 400;
    test::wait(client->start());
    polls.answer(true, QStringLiteral("e1"));
    clock.advance(399);
    EXPECT_EQ(rounds, 0);
    clock.advance(1);
    EXPECT_EQ(rounds, 1);

    // Five seconds clear both the poll gap and the 3 s throttle, so only the jitter can delay the
    // next round.
    clock.advance(5000);
    polls.answer(true, QStringLiteral("e2"));
    test::wait(client->stop());
    // Well past the 400 ms jitter: a delayed round that had survived stop() would have fired by
    // now.
    clock.advance(1000);
    EXPECT_EQ(rounds, 1) << "a stopped client starts no jittered round";
}

TEST_F(LanHubPokeClientTest, ChangeDuringARoundArmsOneRetryAfterTheThrottle) {
    test::wait(client->start());
    busy = true;
    // At 0 ms the change meets a running round, is skipped, and arms a retry for 3000 ms.
    polls.answer(true, QStringLiteral("e2"));
    EXPECT_EQ(rounds, 0);
    EXPECT_TRUE(client->retryArmed());
    nextPoll();
    polls.answer(true, QStringLiteral("e3")); // a second change meanwhile: still one retry
    EXPECT_TRUE(client->retryArmed());
    EXPECT_EQ(client->pendingEtag(), std::optional<QString>(QStringLiteral("e3")));
    busy = false;
    // The second change came at 1000 ms and did not push the retry back. This step of 1999 ms ends
    // at 2999 ms, and the next one reaches 3000.
    clock.advance(3000 - LanHubPokeClient::kMinPollGap.count() - 1);
    EXPECT_EQ(rounds, 0);
    clock.advance(1);
    EXPECT_EQ(rounds, 1) << "the retry 3 s after the first skip starts the round";
    EXPECT_FALSE(client->retryArmed());
    EXPECT_FALSE(client->pendingEtag());
}

TEST_F(LanHubPokeClientTest, ThrottledChangeRetriesForTheRestOfTheGap) {
    test::wait(client->start());
    polls.answer(true, QStringLiteral("e1"));
    ASSERT_EQ(rounds, 1);
    nextPoll(); // 1 s after that round
    polls.answer(true, QStringLiteral("e2"));
    EXPECT_EQ(rounds, 1) << "throttled";
    clock.advance(1999);
    EXPECT_EQ(rounds, 1);
    clock.advance(1);
    EXPECT_EQ(rounds, 2) << "the retry waits the remaining 2 s of the 3 s gap";
}

TEST_F(LanHubPokeClientTest, RetryGivesUpWhenTheIndexWasFetchedOrNoTagIsPending) {
    test::wait(client->start());
    busy = true;
    polls.answer(true, QStringLiteral("e2"));
    // The retry compares the pending tag with the adapter's. Once they match, the index has been
    // read and another round would fetch nothing new.
    adapterEtag = QStringLiteral("e2"); // the running round fetched it
    busy = false;
    clock.advance(3000);
    EXPECT_EQ(rounds, 0);
    EXPECT_FALSE(client->pendingEtag());
    EXPECT_FALSE(client->retryArmed());

    busy = true;
    // The retry is armed although no tag is pending. When it fires it finds nothing to fetch and
    // starts no round.
    polls.answer(true, std::nullopt);
    EXPECT_TRUE(client->retryArmed());
    busy = false;
    clock.advance(3000);
    EXPECT_EQ(rounds, 0) << "a change without a tag leaves the retry nothing to wait for";
}

TEST_F(LanHubPokeClientTest, NotConfiguredDropsTheChangeWithoutRetry) {
    // Unlike a busy sync, a missing configuration is not expected to pass within seconds, so the
    // change is dropped and no retry is armed.
    configured = false;
    test::wait(client->start());
    polls.answer(true, QStringLiteral("e1"));
    EXPECT_EQ(rounds, 0);
    EXPECT_FALSE(client->retryArmed());
}

TEST_F(LanHubPokeClientTest, FailuresBackOffAndASuccessResetsTheCount) {
    test::wait(client->start());
    polls.fail(QStringLiteral("GET poke => 500"));
    EXPECT_EQ(client->consecutiveFailures(), 1);
    clock.advance(999);
    EXPECT_EQ(polls.sinces.size(), 1) << "one second of back-off first";
    clock.advance(1);
    ASSERT_EQ(polls.sinces.size(), 2);
    polls.fail(QStringLiteral("timed out"));
    EXPECT_EQ(client->consecutiveFailures(), 2);
    clock.advance(1999);
    EXPECT_EQ(polls.sinces.size(), 2);
    clock.advance(1);
    ASSERT_EQ(polls.sinces.size(), 3);
    // A poll that reports no change is still a success and clears the failure count.
    polls.answer(false, QStringLiteral("e1"));
    EXPECT_EQ(client->consecutiveFailures(), 0);
    EXPECT_TRUE(client->running()) << "the loop never ends on its own";
}

TEST_F(LanHubPokeClientTest, AnswerAfterStopIsDroppedAndRestartPollsAgain) {
    test::wait(client->start());
    // stop() finishes while the poll is still open, so the answer below reaches a client that has
    // already stopped. It may neither start a round nor store the tag.
    test::wait(client->stop());
    polls.answer(true, QStringLiteral("e9"));
    EXPECT_EQ(rounds, 0);
    EXPECT_FALSE(client->sinceEtag());
    EXPECT_FALSE(client->pendingEtag());
    clock.advance(5000);
    EXPECT_EQ(polls.sinces.size(), 1) << "the stopped loop polls no more";
    // The same object can be started again and polls at once.
    test::wait(client->start());
    EXPECT_EQ(polls.sinces.size(), 2);
}

// The review prompt over an environment the test records and a clock it moves by hand: the
// gates of each trigger, the timers that collapse bursts, the state kept across launches and
// the rollback of a failed request with its retry on the next return to the foreground.
#include "core/review/review_prompt_service.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/sync/sync_status.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// One day in milliseconds, the unit of the clock.
constexpr qint64 kDay = 86'400'000;

// Stands in for the app around the service. The public fields are switches a test may flip at any
// moment, even while a timer is running, and the state plays the part of the storage that outlives
// a launch. With the defaults every condition for asking is met except the age of the
// installation.
class RecordedEnvironment : public ReviewPromptEnvironment {
public:
    bool inForeground() const override { return foreground; }
    QCoro::Task<bool> canRequest() override {
        // The local copy keeps co_return away from the member, for the reason given at loadState.
        const bool copy = available;
        co_return copy;
    }
    QCoro::Task<void> requestReview() override {
        // Counted before the throw, so a failed request is included in the number.
        ++requests;
        if (failRequest)
            throw std::runtime_error("the request sheet is not there");
        co_return;
    }
    QCoro::Task<std::optional<int>> noteCount() override {
        std::optional<int> copy = notes;
        co_return copy;
    }
    bool editorFocused() const override { return focused; }
    // A copy: g++ 12 moves a member named in co_return.
    QCoro::Task<Json> loadState() override {
        Json copy = state;
        co_return copy;
    }
    QCoro::Task<void> saveState(Json s) override {
        // An empty object is ignored, so a save can replace the recorded state but not clear it.
        if (!s.empty())
            state = std::move(s);
        co_return;
    }

    bool foreground = true;
    bool available = true;
    bool failRequest = false;
    bool focused = false;
    std::optional<int> notes = 10;
    int requests = 0;
    Json state = Json::object();
};

// Holds what survives a launch: environment, clock and sync stream. Each service is a local of its
// test and is therefore destroyed before the clock and the stream it was given pointers to.
class ReviewPrompt : public ::testing::Test {
protected:
    // Returns once start has finished, so the state is already prepared when the test goes on.
    // Launching again with the same env acts as a restart that finds what the earlier run saved.
    std::unique_ptr<ReviewPromptService> launch(const QString &version = QStringLiteral("2.0")) {
        auto service = std::make_unique<ReviewPromptService>(env, version, &clock);
        test::wait(service->start(&stream));
        return service;
    }
    // The state of an installation first started `days` ago.
    void installedDaysAgo(double days) {
        // Has to run before launch, because start records the current time as the first one when
        // none is stored.
        env->state["firstSeenAt"] = reviewPromptTimeText(clock.nowMs() - qint64(days * kDay)).toStdString();
    }
    // Runs the task to its end and gives the decision as text, which makes a failed comparison
    // readable.
    static std::string decided(QCoro::Task<ReviewPromptDecision> task) {
        return reviewPromptDecisionName(test::wait(std::move(task))).toStdString();
    }
    // The decision lines logged since `from`.
    static std::string logged(int from) {
        // The log is shared by the whole process, so a test notes logSize() first and looks only
        // at later entries. Whatever stands before the tag in an entry is cut off, which allows
        // comparing whole lines.
        const QStringList entries = DiagnosticLog::instance().entries();
        QStringList out;
        for (int i = from; i < entries.size(); ++i)
            if (entries[i].contains(QLatin1String("[ReviewPrompt]")))
                out << entries[i].mid(entries[i].indexOf(QLatin1String("[ReviewPrompt]")));
        return out.join(QLatin1Char('\n')).toStdString();
    }
    static int logSize() { return DiagnosticLog::instance().entries().size(); }

    std::shared_ptr<RecordedEnvironment> env = std::make_shared<RecordedEnvironment>();
    ManualClock clock;
    sync::SyncStatusService stream;
};

TEST_F(ReviewPrompt, AFreshInstallationIsNotAskedForThreeDays) {
    auto service = launch();
    ASSERT_TRUE(env->state["firstSeenAt"].is_string());
    // One hour short of three days. The next step reaches exactly three days, which is already
    // enough.
    clock.advance(2 * kDay + 23 * 3'600'000);
    EXPECT_EQ(decided(service->maybeRequest()), "tooEarlyAfterInstall");
    EXPECT_EQ(decided(service->maybeRequestAfterEdits()), "tooEarlyAfterInstall");
    clock.advance(3'600'000);
    EXPECT_EQ(decided(service->maybeRequest()), "requested");
    EXPECT_EQ(env->state["lastRequestedVersion"], "2.0");
    // The stored version would refuse as well, so this answer shows that the session is checked
    // before the version.
    EXPECT_EQ(decided(service->maybeRequest()), "alreadyRequestedThisSession");
    EXPECT_EQ(env->requests, 1);
}

TEST_F(ReviewPrompt, EachGateRefusesWhatItGuards) {
    // Each case starts from a state that would be granted and changes what its name says. The
    // waiting time between two versions ends somewhere between 100 and 121 days.
    const struct {
        const char *name;
        std::function<void(RecordedEnvironment &, qint64 now)> arrange;
        const char *decision;
    } cases[] = {
        {"same version", [](RecordedEnvironment &e, qint64) { e.state["lastRequestedVersion"] = "2.0"; },
         "sameVersionAlreadyRequested"},
        {"another version 100 days ago",
         [](RecordedEnvironment &e, qint64 now) {
             e.state["lastRequestedVersion"] = "1.0";
             e.state["lastRequestedAt"] = reviewPromptTimeText(now - 100 * kDay).toStdString();
         },
         "recentlyRequested"},
        {"another version 121 days ago",
         [](RecordedEnvironment &e, qint64 now) {
             e.state["lastRequestedVersion"] = "1.0";
             e.state["lastRequestedAt"] = reviewPromptTimeText(now - 121 * kDay).toStdString();
         },
         "requested"},
        {"a stored time that is no time", [](RecordedEnvironment &e, qint64) { e.state["lastRequestedAt"] = "yesterday"; },
         "requested"},
        {"locked", [](RecordedEnvironment &e, qint64) { e.notes.reset(); }, "vaultLocked"},
        {"two notes", [](RecordedEnvironment &e, qint64) { e.notes = 2; }, "tooFewNotes"},
        {"no request here", [](RecordedEnvironment &e, qint64) { e.available = false; }, "notStoreInstall"},
        {"typing", [](RecordedEnvironment &e, qint64) { e.focused = true; }, "editorFocused"},
        {"in the background", [](RecordedEnvironment &e, qint64) { e.foreground = false; }, "notInForeground"},
        {"first start not a text", [](RecordedEnvironment &e, qint64) { e.state["firstSeenAt"] = 5; },
         "tooEarlyAfterInstall"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment for each case, so that no stored version or request carries over from
        // the one before.
        env = std::make_shared<RecordedEnvironment>();
        installedDaysAgo(10);
        auto service = launch();
        // Arranged after the start and still effective, so the service has to look at the
        // environment again for each decision.
        c.arrange(*env, clock.nowMs());
        EXPECT_EQ(decided(service->maybeRequest()), c.decision);
    }
}

TEST_F(ReviewPrompt, OnlyACompletedSyncFollowedByQuietAsks) {
    installedDaysAgo(10);
    auto service = launch();
    int from = logSize();
    stream.setSyncing();
    stream.setSynced();
    // One second before the 180 seconds of quiet are over.
    clock.advance(179'000);
    stream.setSynced(); // any later status, even another synced, cancels the timer
    // Long enough for a new timer to run out, so the second synced status, which had no syncing
    // before it, must not have started one.
    clock.advance(200'000);
    EXPECT_EQ(env->requests, 0);
    EXPECT_EQ(logged(from), "");

    stream.setSyncing();
    stream.setSynced();
    // Set while the timer is running: the focus counts at the moment of asking, not when the sync
    // ends. The refusal does not use up the session, so the next sync may ask again.
    env->focused = true;
    clock.advance(180'000);
    EXPECT_EQ(logged(from), std::string("[ReviewPrompt] settled after sync ok → editorFocused"));
    env->focused = false;
    from = logSize();
    stream.setSyncing();
    stream.setSynced();
    clock.advance(180'000);
    EXPECT_EQ(logged(from), std::string("[ReviewPrompt] settled after sync ok → requested"));
    EXPECT_EQ(env->requests, 1);
}

TEST_F(ReviewPrompt, SyncTroubleSilencesEveryTriggerForTheLaunch) {
    installedDaysAgo(10);
    auto service = launch();
    // A successful sync afterwards does not take this back. The waits of 400 seconds exceed both
    // the quiet time and the minimum length of a run, so neither of those can be the reason for
    // the silence.
    stream.setError(QStringLiteral("server gone"));
    stream.setSyncing();
    stream.setSynced();
    clock.advance(400'000);
    ReviewPromptService::notifyUserEdit();
    clock.advance(400'000);
    ReviewPromptService::notifyInkToTextConverted();
    clock.advance(5'000);
    EXPECT_EQ(env->requests, 0);
    EXPECT_TRUE(service->hadSyncTrouble());
    // Even the handwriting trigger, which is free of the three-day wait, is held back.
    EXPECT_EQ(decided(service->maybeRequestAfterInkToText()), "sessionHadTrouble");
}

TEST_F(ReviewPrompt, EditsAskThreeMinutesAfterTheLastOneOnceTheRunIsFiveMinutesOld) {
    installedDaysAgo(10);
    auto service = launch();
    int from = logSize();
    // The attempt comes at 60 + 180 = 240 seconds, before the run is 300 seconds old.
    clock.advance(60'000);
    ReviewPromptService::notifyUserEdit();
    clock.advance(180'000);
    EXPECT_EQ(logged(from), std::string("[ReviewPrompt] settled after edits → sessionTooShort"));

    env = std::make_shared<RecordedEnvironment>();
    installedDaysAgo(10);
    // The new service is built before the assignment destroys the old one. The static notify calls
    // must still reach the new one afterwards, so the old destructor may not disconnect it.
    service = launch();
    from = logSize();
    // The edits come at 150 and 250 seconds of this run. The first alone would have asked at 330;
    // the second moves that to 430, and up to 429 nothing is logged.
    clock.advance(150'000);
    ReviewPromptService::notifyUserEdit();
    clock.advance(100'000);
    ReviewPromptService::notifyUserEdit(); // a burst collapses into one attempt
    clock.advance(179'000);
    EXPECT_EQ(logged(from), "");
    clock.advance(1'000);
    EXPECT_EQ(logged(from), std::string("[ReviewPrompt] settled after edits → requested"));
    EXPECT_EQ(env->requests, 1);
}

TEST_F(ReviewPrompt, TheFirstHandwritingConversionClaimsItsMomentOnce) {
    auto service = launch(); // installed just now: only this trigger may ask on the first day
    const int from = logSize();
    ReviewPromptService::notifyInkToTextConverted();
    ReviewPromptService::notifyInkToTextConverted();
    // This trigger waits two seconds at most, and the two calls above end in a single log line.
    clock.advance(2'000);
    EXPECT_EQ(logged(from), std::string("[ReviewPrompt] settled after ink-to-text → requested"));
    EXPECT_TRUE(env->state["inkToTextMomentAt"].is_string());
    ReviewPromptService::notifyInkToTextConverted();
    clock.advance(5'000);
    EXPECT_EQ(env->requests, 1);

    // The next launch of another version: the moment is used.
    service = launch(QStringLiteral("3.0"));
    // The version is a new one, so the refusal comes from the stored moment and not from the check
    // for the same version.
    EXPECT_EQ(decided(service->maybeRequestAfterInkToText()), "inkToTextMomentUsed");
}

TEST_F(ReviewPrompt, AFailedRequestIsUndoneAndRetriedAfterTheReturnToTheForeground) {
    auto service = launch();
    // Taken after the start, so it already contains the first-seen time, which the rollback has to
    // leave in place.
    const Json before = env->state;
    env->failRequest = true;
    EXPECT_EQ(decided(service->maybeRequestAfterInkToText()), "requestFailed");
    EXPECT_EQ(env->state, before) << env->state.dump();
    // The mark for this session has to be undone too, or the retry would be refused as already
    // requested.
    EXPECT_FALSE(service->requestedThisSession());
    env->failRequest = false;
    const int from = logSize();
    service->onAppResumed();
    // The retry waits a full second after the return. The count of 1 is the failed request from
    // before.
    clock.advance(999);
    EXPECT_EQ(env->requests, 1);
    clock.advance(1);
    EXPECT_EQ(env->requests, 2);
    EXPECT_EQ(logged(from), std::string("[ReviewPrompt] retried on resume → requested"));
    EXPECT_TRUE(env->state["inkToTextMomentAt"].is_string());
    EXPECT_EQ(env->state["lastRequestedVersion"], "2.0");
}

TEST_F(ReviewPrompt, InTheBackgroundTheClaimIsUndoneUntilTheReturn) {
    auto service = launch();
    env->foreground = false;
    EXPECT_EQ(decided(service->maybeRequestAfterInkToText()), "notInForeground");
    // The key itself is gone rather than set to null, so the moment can be claimed again.
    EXPECT_FALSE(env->state.contains("inkToTextMomentAt"));
    env->foreground = true;
    service->onAppResumed();
    clock.advance(1'000);
    // The refusal in the background never reached the request, so this is the first one.
    EXPECT_EQ(env->requests, 1);
}

} // namespace

namespace {

TEST(ReviewPromptTime, StoredTimesReadBackAndOthersCountAsAbsent) {
    // The last three digits are milliseconds and have to survive the way through the text.
    const qint64 t = 1'700'000'123'456;
    Json state = Json::object();
    state["a"] = reviewPromptTimeText(t).toStdString();
    // A number is not taken as a time, even though the clock itself counts in whole milliseconds.
    state["b"] = 12;
    state["c"] = "not a time";
    EXPECT_EQ(reviewPromptTimeText(t).toStdString(), "2023-11-14T22:15:23.456Z");
    EXPECT_EQ(reviewPromptStoredTime(state, "a"), t);
    // What an absent time means depends on the gate: an unusable last request does not hold a new
    // one back, while an unusable first start counts as too early.
    EXPECT_EQ(reviewPromptStoredTime(state, "b"), std::nullopt);
    EXPECT_EQ(reviewPromptStoredTime(state, "c"), std::nullopt);
    EXPECT_EQ(reviewPromptStoredTime(state, "d"), std::nullopt);
}

} // namespace

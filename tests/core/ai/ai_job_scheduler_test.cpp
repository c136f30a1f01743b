/*
 * Tries the scheduler's limits, superseding, retries, cancelling and history without a provider.
 * Jobs run a coroutine that waits on a gate, so a test decides when an attempt ends and whether it
 * fails, while waitUntil lets the event loop run. Cancelling changes a job's status at once, but
 * its coroutine goes on polling until the gate opens; tests that cancel running jobs therefore
 * open the gates and wait before they return.
 */
#include "core/ai/ai_job_scheduler.h"

#include "support/wait_until.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zd;

namespace {

// A job whose attempts wait until the test lets them end (or fail).
struct Gate {
    bool open = false;
    // Read only after the gate has opened, so a failing attempt needs both flags.
    bool fail = false;
    int attempts = 0;
    // The latest attempt has returned (the scheduler has seen its end).
    bool ended = true;
};

// The gate is taken by value so that the coroutine's frame shares its ownership; a reference could
// dangle across the suspensions. An open gate skips the loop, and the attempt then ends without
// waiting.
QCoro::Task<void> waitFor(std::shared_ptr<Gate> gate) {
    ++gate->attempts;
    gate->ended = false;
    while (!gate->open) {
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(1);
        co_await tick;
    }
    // Set before the throw, so a failed attempt counts as ended too.
    gate->ended = true;
    if (gate->fail)
        throw std::runtime_error("provider down");
}

struct Made {
    std::shared_ptr<AiJob> job;
    std::shared_ptr<Gate> gate;
    int errors = 0;
    int completions = 0;
};

// The default of 2 retries allows three attempts in all, the first one included.
std::shared_ptr<Made> makeJob(AiJobScheduler &s, const QString &name, const QString &note, int maxRetries = 2) {
    auto made = std::make_shared<Made>();
    made->gate = std::make_shared<Gate>();
    auto gate = made->gate;
    // The job's callbacks hold a plain pointer because a shared one would form a cycle: Made owns
    // the job, and the job owns the callbacks. A Made must therefore outlive any callback of its
    // job.
    Made *raw = made.get();
    made->job = std::make_shared<AiJob>(
        s.nextJobId(), name, note, [gate](std::shared_ptr<AiJob>) { return waitFor(gate); },
        [raw](std::exception_ptr) { ++raw->errors; }, maxRetries, [raw] { ++raw->completions; });
    return made;
}

// A job that was cancelled in the queue and did not start also passes, because a gate begins as
// ended.
bool allEnded(std::initializer_list<const Made *> made) {
    for (const Made *m : made)
        if (!m->gate->ended)
            return false;
    return true;
}

} // namespace

TEST(AiJobScheduler, AtMostTwoRunAndTheThirdStartsWhenASlotFrees) {
    AiJobScheduler s;
    auto a = makeJob(s, "rewrite", "n1"), b = makeJob(s, "rewrite", "n2"), c = makeJob(s, "rewrite", "n3");
    s.enqueue(a->job);
    s.enqueue(b->job);
    s.enqueue(c->job);
    EXPECT_EQ(s.runningIds(), (QList<QString>{a->job->id, b->job->id}));
    EXPECT_EQ(s.queuedIds(), QList<QString>{c->job->id});
    // The second job ends first, so the freed slot does not depend on the order in which the jobs
    // started.
    b->gate->open = true;
    ASSERT_TRUE(test::waitUntil([&] { return c->job->status == AiJobStatus::running; }));
    EXPECT_EQ(b->job->status, AiJobStatus::completed);
    EXPECT_EQ(b->completions, 1);
    a->gate->open = c->gate->open = true;
    ASSERT_TRUE(test::waitUntil([&] { return s.runningIds().isEmpty() && allEnded({a.get(), b.get(), c.get()}); }));
    EXPECT_EQ(aiJobStatusText(c->job->status), QStringLiteral("AiJobStatus.completed"));
}

TEST(AiJobScheduler, SupersedeCancelsOnlyTheSameKindOnTheSameNote) {
    AiJobScheduler s;
    auto old = makeJob(s, "rewrite", "n1"), other = makeJob(s, "translate", "n1"), queued = makeJob(s, "rewrite", "n1");
    s.enqueue(old->job);
    s.enqueue(other->job);
    s.enqueue(queued->job);
    auto fresh = makeJob(s, "rewrite", "n1");
    // One call cancels both the running and the queued rewrite of n1. The running one gives up its
    // slot at once, so the new job starts while the old coroutine is still waiting on its gate.
    s.enqueue(fresh->job, true);
    EXPECT_EQ(old->job->status, AiJobStatus::cancelled);
    EXPECT_EQ(queued->job->status, AiJobStatus::cancelled);
    EXPECT_EQ(other->job->status, AiJobStatus::running);
    EXPECT_EQ(s.runningIds(), (QList<QString>{other->job->id, fresh->job->id}));
    // No note: never supersedes.
    auto loose1 = makeJob(s, "ghost_text", ""), loose2 = makeJob(s, "ghost_text", "");
    s.enqueue(loose1->job);
    s.enqueue(loose2->job, true);
    EXPECT_FALSE(loose1->job->cancelled);
    for (auto *m : {old.get(), other.get(), queued.get(), fresh.get(), loose1.get(), loose2.get()})
        m->gate->open = true;
    ASSERT_TRUE(test::waitUntil([&] {
        return s.runningIds().isEmpty() && s.queuedIds().isEmpty()
               && allEnded({old.get(), other.get(), queued.get(), fresh.get(), loose1.get(), loose2.get()});
    }));
    EXPECT_EQ(old->completions, 0); // cancelled jobs get no completion
}

TEST(AiJobScheduler, FailingJobIsTriedThreeTimesThenReportedOnce) {
    AiJobScheduler s;
    s.setRetryDelayUnitMs(5);
    auto j = makeJob(s, "summarize", "n1");
    // Open and failing before the job is queued, so each attempt fails without a wait and only the
    // retry pauses take time; the 5 ms unit keeps those short.
    j->gate->open = j->gate->fail = true;
    s.enqueue(j->job);
    ASSERT_TRUE(test::waitUntil([&] { return j->job->status == AiJobStatus::failed; }));
    EXPECT_EQ(j->gate->attempts, 3);
    EXPECT_EQ(j->errors, 1);
    EXPECT_EQ(j->job->retryCount, 2);
    // Each attempt leaves its own entry, so one job with two retries fills three, though its error
    // is reported once.
    EXPECT_EQ(s.stats().size(), 3u);
}

// The scheduler's cancel also reaches a job waiting out its retry pause: it never runs again.
TEST(AiJobScheduler, CancelReachesAJobWaitingToRetry) {
    for (const bool byNote : {false, true}) {
        AiJobScheduler s;
        s.setRetryDelayUnitMs(50);
        auto j = makeJob(s, "summarize", "n1");
        j->gate->open = j->gate->fail = true;
        s.enqueue(j->job);
        ASSERT_TRUE(test::waitUntil([&] { return !s.retryingIds().isEmpty(); }));
        // A job in its retry pause holds no slot, so a cancel that looked only at running and
        // queued jobs would miss it.
        EXPECT_TRUE(s.runningIds().isEmpty());
        if (byNote)
            s.cancelAllForNote("n1");
        else
            s.cancel(j->job->id);
        EXPECT_TRUE(s.retryingIds().isEmpty());
        EXPECT_EQ(j->job->status, AiJobStatus::cancelled);
        // Well past the pause: no second attempt, no error report.
        bool passed = false;
        QTimer::singleShot(200, [&] { passed = true; });
        ASSERT_TRUE(test::waitUntil([&] { return passed; }));
        EXPECT_EQ(j->gate->attempts, 1) << "byNote=" << byNote;
        EXPECT_EQ(j->errors, 0);
        EXPECT_TRUE(s.queuedIds().isEmpty());
    }
}

TEST(AiJobScheduler, UnknownIdsChangeNothingAndIdsDiffer) {
    AiJobScheduler s;
    auto a = makeJob(s, "rewrite", "n1");
    s.enqueue(a->job);
    s.cancel("aj_0_999");
    s.cancelAllForNote("elsewhere");
    EXPECT_EQ(a->job->status, AiJobStatus::running);
    // History is written when an attempt ends or is cancelled, so a job that is still running has
    // no entry.
    EXPECT_TRUE(s.stats().empty());
    const QString x = s.nextJobId(), y = s.nextJobId();
    EXPECT_NE(x, y);
    EXPECT_TRUE(x.startsWith("aj_"));
    a->gate->open = true;
    ASSERT_TRUE(test::waitUntil([&] { return s.runningIds().isEmpty() && allEnded({a.get()}); }));
}

TEST(AiJobScheduler, HistoryKeepsTheLatestHundred) {
    AiJobScheduler s;
    QList<std::shared_ptr<Made>> made;
    for (int i = 0; i < 101; ++i) {
        made.append(makeJob(s, "rewrite", QStringLiteral("n%1").arg(i)));
        s.enqueue(made.last()->job);
    }
    // Cancelling in order files 101 entries, one more than are kept. The entry of job 0 drops out,
    // which leaves job 1 at the front.
    for (int i = 0; i < 101; ++i)
        s.cancel(made[i]->job->id);
    ASSERT_EQ(s.stats().size(), 100u);
    EXPECT_EQ(s.stats().front().id, made[1]->job->id);
    for (auto &m : made)
        m->gate->open = true;
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto &m : made)
            if (!m->gate->ended)
                return false;
        return true;
    }));
    // Checked after the gates have opened: a coroutine that finishes normally after its job was
    // cancelled must still not report completion.
    for (const auto &m : made)
        EXPECT_EQ(m->completions, 0);
}

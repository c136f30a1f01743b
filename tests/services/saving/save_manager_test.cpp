// The debounced file writer: bursts fold into one write, unchanged content is skipped
// unless forced, writes of one file keep their gap, a failed write keeps its content for
// the next flush, and dispose drops what has not started.
#include "services/saving/save_manager.h"
#include "started.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;
using zd::test::start;
using zd::test::wait;

namespace {

class SaveManagerTest : public ::testing::Test {
protected:
    // Records every write; a write may be held open by a gate or made to fail.
    SaveManager::Writer recorder() {
        return [this](QString path, QByteArray bytes) -> QCoro::Task<void> {
            writes.append({path, QString::fromUtf8(bytes), clock.nowMs() - t0});
            if (gate)
                co_await Completion::wait(gate);
            if (failNext) {
                failNext = false;
                throw IoError("disk full");
            }
            co_return;
        };
    }
    struct Write {
        QString path;
        QString content;
        qint64 atMs;
    };
    ManualClock clock{1'700'000'000'000};
    qint64 t0 = clock.nowMs();
    QList<Write> writes;
    CompletionPtr gate;
    bool failNext = false;
};

TEST_F(SaveManagerTest, BurstFoldsIntoOneWriteAfterTheQuietTime) {
    SaveManager m(800, 2000, {}, &clock, recorder());
    auto a = start(m.save("/d/x", "one"));
    clock.advance(300);
    auto b = start(m.save("/d/x", "two"));
    clock.advance(300);
    auto c = start(m.save("/d/x", "three"));
    clock.advance(799);
    EXPECT_TRUE(writes.isEmpty());
    clock.advance(1);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].content, "three");
    EXPECT_EQ(writes[0].atMs, 1400);
    ASSERT_TRUE(a.done() && b.done() && c.done());
    EXPECT_TRUE(*a.state->value && *b.state->value && *c.state->value);
}

TEST_F(SaveManagerTest, UnchangedContentIsSkippedUnlessFlushedAndWritesKeepTheirGap) {
    SaveManager m(800, 2000, {}, &clock, recorder());
    auto first = start(m.save("/d/x", "same"));
    clock.advance(800);
    ASSERT_EQ(writes.size(), 1);

    auto again = start(m.save("/d/x", "same"));
    clock.advance(800);
    ASSERT_TRUE(again.done());
    EXPECT_FALSE(*again.state->value) << "the content is already on disk";
    EXPECT_EQ(writes.size(), 1);

    // New content queued 1600 ms after the first write waits for the 2 s gap.
    auto changed = start(m.save("/d/x", "new"));
    clock.advance(800);
    EXPECT_EQ(writes.size(), 1);
    clock.advance(399);
    EXPECT_EQ(writes.size(), 1);
    clock.advance(1);
    changed.done();
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[1].atMs, 2800);

    // A flush writes at once, even unchanged content and inside the gap.
    auto forced = start(m.save("/d/x", "new"));
    wait(m.flushAll());
    ASSERT_EQ(writes.size(), 3);
    EXPECT_EQ(writes[2].atMs, 2800);
    EXPECT_TRUE(forced.done() && *forced.state->value);
}

// Content that changes while a write waits for its gap: the newest is written, and it is what
// later saves are compared with, so the content it replaced is written again when it returns.
TEST_F(SaveManagerTest, ContentReplacedDuringTheGapIsWrittenAndRemembered) {
    SaveManager m(800, 2000, {}, &clock, recorder());
    // The writer's steps resume through the event loop.
    const auto advance = [&](int ms) {
        clock.advance(ms);
        for (int k = 0; k < 20; ++k)
            QCoreApplication::processEvents();
    };
    auto a = start(m.save("/d/x", "a"));
    advance(800);
    ASSERT_EQ(writes.size(), 1);
    advance(800);
    auto b = start(m.save("/d/x", "b"));
    advance(800); // at 2400 the write of "b" waits for the gap until 2800
    ASSERT_EQ(writes.size(), 1);
    advance(100);
    auto c = start(m.save("/d/x", "c"));
    advance(300);
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[1].content, "c");
    advance(2000);
    EXPECT_EQ(writes.size(), 2) << "\"c\" is on disk already";
    auto again = start(m.save("/d/x", "b"));
    advance(800);
    ASSERT_EQ(writes.size(), 3) << "\"b\" never reached the disk";
    EXPECT_EQ(writes[2].content, "b");
    EXPECT_TRUE(a.done() && b.done() && c.done() && again.done());
}

TEST_F(SaveManagerTest, FlushWithNothingPendingCompletesAtOnce) {
    SaveManager m(800, 2000, {}, &clock, recorder());
    auto f = start(m.flushAll());
    EXPECT_TRUE(f.done());
}

TEST_F(SaveManagerTest, FailedWriteStaysPendingAndTheNextFlushWritesIt) {
    QTemporaryDir dir;
    const QString target = dir.filePath("drafts/n.draft.json.enc");
    SaveManager m(800, 2000, {}, &clock); // the file service's atomic writer
    auto v1 = start(m.save(target, "v1"));
    clock.advance(800);
    ASSERT_TRUE(v1.done() && !v1.failed());
    // Fault: the disk fills up after the temporary copy was written.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempWritten; });
    auto lost = start(m.save(target, "v2"));
    EXPECT_THROW(wait(m.flushAll()), IoError);
    EXPECT_TRUE(lost.failed());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "v1") << "the old content survives a failed write";
    f.close();
    EXPECT_TRUE(m.hasPending());

    setAtomicWriteFaultHookForTesting({});
    wait(m.flushAll());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "v2");
    EXPECT_FALSE(m.hasPending());
}

TEST_F(SaveManagerTest, DisposeLetsTheRunningWriteFinishAndDropsTheRest) {
    SaveManager m(800, 2000, {}, &clock, recorder());
    gate = std::make_shared<Completion>();
    auto running = start(m.save("/d/a", "a"));
    auto queued = start(m.save("/d/b", "b"));
    auto flush = start(m.flushAll());
    ASSERT_EQ(writes.size(), 1);
    auto debounced = start(m.save("/d/c", "c"));
    m.dispose();
    EXPECT_TRUE(flush.done());
    gate->complete();
    ASSERT_TRUE(running.done());
    EXPECT_TRUE(*running.state->value);
    EXPECT_TRUE(queued.done());
    EXPECT_FALSE(*queued.state->value);
    EXPECT_TRUE(debounced.done());
    clock.advance(5000);
    EXPECT_EQ(writes.size(), 1);
}

TEST_F(SaveManagerTest, ContentArrivingDuringAWriteIsWrittenAfterIt) {
    SaveManager m(800, 2000, {}, &clock, recorder());
    gate = std::make_shared<Completion>();
    auto first = start(m.save("/d/x", "old"));
    clock.advance(800);
    ASSERT_EQ(writes.size(), 1);
    auto second = start(m.save("/d/x", "newer"));
    auto flush = start(m.flushAll());
    gate->complete();
    gate.reset();
    ASSERT_TRUE(flush.done());
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[1].content, "newer");
    EXPECT_TRUE(second.done() && *second.state->value);
}

} // namespace

// The debounced file writer: bursts fold into one write, unchanged content is skipped
// unless forced, writes of one file keep their gap, a failed write keeps its content for
// the next flush, and dispose drops what has not started. Long texts are encoded on a
// worker: the same bytes and answers, in the same order, and flushes wait for them.
#include "services/saving/save_manager.h"
#include "started.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;
using zd::test::start;
using zd::test::wait;
using zd::test::waitUntil;

namespace {

class SaveManagerTest : public ::testing::Test {
protected:
    // Records every write; a write may be held open by a gate or made to fail.
    SaveManager::Writer recorder() {
        return [this](QString path, QByteArray bytes) -> QCoro::Task<void> {
            writes.append({path, QString::fromUtf8(bytes), clock.nowMs() - t0, bytes});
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
        QByteArray bytes;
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

// A text of `length` characters, not all of them ASCII, different for each seed.
QString longText(qsizetype length, QChar seed) {
    QString text;
    text.reserve(length);
    const QString pattern = QStringLiteral("[word](https://example.com/p) \u00e9\u4e2d ") + seed;
    while (text.size() < length)
        text += pattern;
    text.truncate(length);
    return text;
}

// Short and long texts alike: the bytes written are the text's UTF-8, the answers are those of
// a write and of a skip, and the hash kept is the one a later save of the same text is found
// unchanged by.
TEST_F(SaveManagerTest, TextsOfEveryLengthAreWrittenAsUtf8AndFoundUnchangedAfter) {
    const qsizetype threshold = SaveManager::kOffThreadChars;
    const QList<QString> texts{QString(), QStringLiteral("\U0001F600 one"), longText(threshold - 1, u'a'),
                               longText(threshold, u'b'), longText(threshold * 8 + 1, u'c')};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.size());
        writes.clear();
        SaveManager m(800, 0, {}, &clock, recorder());
        auto first = start(m.save("/d/x", text));
        clock.advance(800);
        ASSERT_TRUE(waitUntil([&] { return first.done(); }));
        EXPECT_TRUE(*first.state->value);
        ASSERT_EQ(writes.size(), 1);
        EXPECT_EQ(writes[0].bytes, text.toUtf8());

        auto again = start(m.save("/d/x", QString(text))); // an equal text, not the same one
        clock.advance(800);
        ASSERT_TRUE(waitUntil([&] { return again.done(); }));
        EXPECT_FALSE(*again.state->value) << "the content is already on disk";
        EXPECT_EQ(writes.size(), 1);

        // A flush writes it anyway, and waits for its encoding.
        auto forced = start(m.save("/d/x", text));
        wait(m.flushAll());
        ASSERT_EQ(writes.size(), 2);
        EXPECT_EQ(writes[1].bytes, text.toUtf8());
        EXPECT_TRUE(forced.done() && *forced.state->value);
    }
}

// A long text is encoded off the event loop: nothing is written before the loop runs again, and
// a flush called meanwhile returns only once every pending text is written, in order.
TEST_F(SaveManagerTest, FlushWaitsForLongTextsBeingEncodedAndWritesThemInOrder) {
    SaveManager m(800, 2000, {}, &clock, recorder());
    const QString a = longText(SaveManager::kOffThreadChars * 4, u'a');
    const QString b = longText(SaveManager::kOffThreadChars * 4, u'b');
    auto savedA = start(m.save("/d/a", a));
    auto savedB = start(m.save("/d/b", b));
    clock.advance(800);
    EXPECT_TRUE(writes.isEmpty()) << "the text was encoded inside the timer's call";
    EXPECT_TRUE(m.busy());
    wait(m.flushAll());
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[0].path, "/d/a");
    EXPECT_EQ(writes[0].bytes, a.toUtf8());
    EXPECT_EQ(writes[1].path, "/d/b");
    EXPECT_EQ(writes[1].bytes, b.toUtf8());
    EXPECT_TRUE(savedA.done() && *savedA.state->value && savedB.done() && *savedB.state->value);
    EXPECT_FALSE(m.hasPending());
}

// Content that replaces a long text while it is encoded is what gets written, under its own
// hash: the old text saved again is written again.
TEST_F(SaveManagerTest, ContentReplacedWhileALongTextIsEncodedIsWhatIsWritten) {
    SaveManager m(800, 0, {}, &clock, recorder());
    const QString older = longText(SaveManager::kOffThreadChars * 4, u'o');
    const QString newer = longText(SaveManager::kOffThreadChars * 4, u'n');
    auto first = start(m.save("/d/x", older));
    clock.advance(800);
    ASSERT_TRUE(writes.isEmpty());
    auto second = start(m.save("/d/x", newer));
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].bytes, newer.toUtf8());
    EXPECT_TRUE(*first.state->value && *second.state->value);
    clock.advance(800); // the newer text's own quiet time ends: it is on disk already
    ASSERT_TRUE(waitUntil([&] { return !m.busy(); }));
    EXPECT_EQ(writes.size(), 1);
    auto back = start(m.save("/d/x", older));
    clock.advance(800);
    ASSERT_TRUE(waitUntil([&] { return back.done(); }));
    EXPECT_TRUE(*back.state->value) << "the older text never reached the disk";
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[1].bytes, older.toUtf8());
}

// Dispose or destruction while a long text is encoded: its waiter answers false, nothing is
// written when the encoding ends, and a failed write of a long text is still reported.
TEST_F(SaveManagerTest, LongTextsEndedWhileEncodedAreNotWrittenAndTheirErrorsReported) {
    const QString text = longText(SaveManager::kOffThreadChars * 4, u'd');
    {
        SaveManager m(800, 0, {}, &clock, recorder());
        auto saved = start(m.save("/d/x", text));
        clock.advance(800);
        m.dispose();
        ASSERT_TRUE(saved.done());
        EXPECT_FALSE(*saved.state->value);
    }
    {
        auto m = std::make_unique<SaveManager>(800, 0, SaveManager::AfterWrite(), &clock, recorder());
        auto saved = start(m->save("/d/y", text));
        clock.advance(800);
        m.reset();
        ASSERT_TRUE(saved.done());
    }
    QTest::qWait(200);
    EXPECT_TRUE(writes.isEmpty());

    SaveManager m(800, 0, {}, &clock, recorder());
    failNext = true;
    auto lost = start(m.save("/d/z", text));
    EXPECT_THROW(wait(m.flushAll()), IoError);
    EXPECT_TRUE(lost.failed());
    EXPECT_TRUE(m.hasPending());
    wait(m.flushAll());
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[1].bytes, text.toUtf8());
}

} // namespace

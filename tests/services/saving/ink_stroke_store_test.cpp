// The ink stroke store with a scripted vault and a hand-moved clock: debounce and forced
// writes, loads that see unwritten strokes, missing/error/locked loads, and a failed
// write kept pending and retried, with the user told once.
#include "services/saving/ink_stroke_store.h"
#include "started.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zd;
using zd::test::start;
using zd::test::wait;

namespace {

QList<InkStroke> strokes(int n, quint64 firstId = 1) {
    QList<InkStroke> out;
    for (int i = 0; i < n; ++i) {
        InkStroke s;
        s.id = firstId + quint64(i);
        s.points = {InkPoint::at(1, 2), InkPoint::at(3, 4)};
        out.append(s);
    }
    return out;
}

class InkStoreTest : public ::testing::Test {
protected:
    InkStoreTest() {
        InkVaultAccess v;
        v.read = [this](QString note, QString blob) -> QCoro::Task<QByteArray> {
            ++reads;
            const QString key = note + "/" + blob;
            if (!files.contains(key))
                throw StateError("readAttachment returned no bytes for " + key);
            co_return files.value(key);
        };
        v.write = [this](QByteArray bytes, QString note, QString blob) -> QCoro::Task<void> {
            writeTimes.append(clock.nowMs() - t0);
            if (failWrites)
                throw IoError("disk full");
            files.insert(note + "/" + blob, bytes);
            co_return;
        };
        v.exists = [this](QString note, QString blob) -> QCoro::Task<std::optional<bool>> {
            if (childWindow)
                co_return std::nullopt;
            co_return files.contains(note + "/" + blob);
        };
        v.hasNotePassword = [this](QString note) -> QCoro::Task<bool> { co_return lockedNotes.contains(note); };
        v.cachedNotePassword = [this](QString note) -> std::optional<QString> {
            return cached.contains(note) ? std::optional<QString>("pw") : std::nullopt;
        };
        v.available = [] { return true; };
        store = std::make_unique<InkStrokeStore>(v, &clock);
    }
    int strokeCountOnDisk(const QString &key) {
        return int(decodeEntityBlob(files.value(key)).size());
    }
    void settle() {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    ManualClock clock{1'700'000'000'000};
    qint64 t0 = clock.nowMs();
    QHash<QString, QByteArray> files;
    QList<qint64> writeTimes;
    QSet<QString> lockedNotes, cached;
    bool failWrites = false;
    bool childWindow = false;
    int reads = 0;
    std::unique_ptr<InkStrokeStore> store;
};

TEST_F(InkStoreTest, ThreeSchedulesFoldIntoOneWriteAfterTheLast) {
    const QString id = store->schedule("n", strokes(1), QString("b"));
    EXPECT_EQ(id, "b");
    clock.advance(300);
    store->schedule("n", strokes(2), id);
    clock.advance(300);
    store->schedule("n", strokes(3), id);
    clock.advance(800);
    settle();
    EXPECT_EQ(writeTimes, QList<qint64>({1400}));
    EXPECT_EQ(strokeCountOnDisk("n/b"), 3);
}

TEST_F(InkStoreTest, SteadyDrawingWritesEveryFiveSecondsAndLargeSetsAtTheirSecondChange) {
    for (int t = 0; t <= 6000; t += 300) {
        clock.setNow(t0 + t);
        store->schedule("n", strokes(1 + t / 300), QString("b"));
        settle();
    }
    ASSERT_FALSE(writeTimes.isEmpty());
    EXPECT_EQ(writeTimes.first(), 5100);

    const QString big = store->schedule("n", strokes(80));
    settle();
    EXPECT_EQ(writeTimes.size(), 1) << "a first schedule never writes at once";
    store->schedule("n", strokes(81), big);
    settle();
    EXPECT_EQ(writeTimes.size(), 2);
    EXPECT_TRUE(big.startsWith("res_ink_"));
}

TEST_F(InkStoreTest, LoadsSeeUnwrittenStrokesAndTellMissingErrorAndLocked) {
    store->schedule("n", strokes(2, 40), QString("b"));
    auto loaded = wait(store->load("n", "b"));
    ASSERT_TRUE(std::holds_alternative<InkLoadResultLoaded>(loaded));
    EXPECT_EQ(std::get<InkLoadResultLoaded>(loaded).strokes, strokes(2, 40));
    EXPECT_EQ(reads, 0);

    wait(store->flushAll());
    auto fromDisk = wait(store->load("n", "b"));
    EXPECT_EQ(std::get<InkLoadResultLoaded>(fromDisk).strokes, strokes(2, 40));
    EXPECT_EQ(reads, 1);

    EXPECT_TRUE(std::holds_alternative<InkLoadResultMissing>(wait(store->load("n", "nothing"))));
    files.insert("n/broken", "QXINK");
    EXPECT_TRUE(std::holds_alternative<InkLoadResultError>(wait(store->load("n", "broken"))));
    childWindow = true;
    EXPECT_TRUE(std::holds_alternative<InkLoadResultError>(wait(store->load("n", "nothing"))));

    lockedNotes.insert("n");
    EXPECT_TRUE(std::holds_alternative<InkLoadResultLocked>(wait(store->load("n", "b"))));
    cached.insert("n");
    EXPECT_TRUE(std::holds_alternative<InkLoadResultLoaded>(wait(store->load("n", "b"))));
}

TEST_F(InkStoreTest, FailedWriteStaysPendingIsRetriedAndTheUserIsToldOnce) {
    QSignalSpy told(store.get(), &InkStrokeStore::writeFailureChanged);
    failWrites = true;
    store->schedule("n", strokes(5), QString("b"));
    clock.advance(800);
    settle();
    EXPECT_EQ(told.count(), 1);
    EXPECT_TRUE(store->hasPending()) << "the strokes are kept";
    EXPECT_THROW(wait(store->flushAll()), IoError);
    EXPECT_EQ(told.count(), 1) << "told once, not once per failure";
    auto stillThere = wait(store->load("n", "b"));
    EXPECT_EQ(std::get<InkLoadResultLoaded>(stillThere).strokes.size(), 5);

    failWrites = false;
    wait(store->flushAll());
    EXPECT_FALSE(store->hasPending());
    EXPECT_EQ(strokeCountOnDisk("n/b"), 5);
    ASSERT_EQ(told.count(), 2);
    EXPECT_FALSE(told.at(1).at(0).toBool());
}

} // namespace

// The ink stroke store with a scripted vault and a hand-moved clock: debounce and forced
// writes, loads that see unwritten strokes, missing/error/locked loads, and a failed
// write kept pending and retried, with the user told once.
#include "services/saving/ink_stroke_store.h"
#include "started.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <QSignalSpy>
#include <map>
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
            if (!disk().contains(key))
                throw StateError("readAttachment returned no bytes for " + key);
            co_return disk().value(key);
        };
        v.write = [this](QByteArray bytes, QString note, QString blob) -> QCoro::Task<void> {
            writeTimes.append(clock.nowMs() - t0);
            if (!gates.isEmpty()) {
                const CompletionPtr gate = gates.takeFirst();
                co_await Completion::wait(gate);
            }
            if (failWrites)
                throw IoError("disk full");
            disk().insert(note + "/" + blob, bytes);
        };
        v.exists = [this](QString note, QString blob) -> QCoro::Task<std::optional<bool>> {
            if (childWindow)
                co_return std::nullopt;
            co_return disk().contains(note + "/" + blob);
        };
        v.currentVault = [this] { return openVault; };
        v.hasNotePassword = [this](QString note) -> QCoro::Task<bool> { co_return lockedNotes.contains(note); };
        v.cachedNotePassword = [this](QString note) -> std::optional<QString> {
            return cached.contains(note) ? std::optional<QString>("pw") : std::nullopt;
        };
        v.available = [] { return true; };
        store = std::make_unique<InkStrokeStore>(v, &clock);
    }
    // The files of the open vault; a store that writes with no vault open fails like the real one.
    QHash<QString, QByteArray> &disk() {
        if (!openVault)
            throw StateError("Vault not unlocked: write prohibited");
        return disks[*openVault];
    }
    int strokeCountOnDisk(const QString &key, const QString &vault = "A") {
        return int(decodeEntityBlob(disks[vault].value(key)).size());
    }
    void settle() {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    ManualClock clock{1'700'000'000'000};
    qint64 t0 = clock.nowMs();
    std::optional<QString> openVault = QString("A");
    std::map<QString, QHash<QString, QByteArray>> disks;
    QHash<QString, QByteArray> &files = disks["A"];
    // Each write waits for the next gate, when there is one.
    QList<CompletionPtr> gates;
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

namespace {

int strokesIn(const InkLoadResult &r) {
    return std::holds_alternative<InkLoadResultLoaded>(r) ? int(std::get<InkLoadResultLoaded>(r).strokes.size()) : -1;
}

// A set that failed in vault A is held while B (a copy of A, with the same note and set ids)
// is open or while no vault is: it is never written there, never shown there, and B's own
// successful writes do not tell the user A's ink is saved. When A opens again it is written
// there, and the user hears once that ink is saved again.
TEST_F(InkStoreTest, AFailedSetIsHeldForItsOwnVaultAndWrittenWhenThatVaultOpensAgain) {
    QSignalSpy told(store.get(), &InkStrokeStore::writeFailureChanged);
    failWrites = true;
    store->schedule("n", strokes(5), QString("b"));
    clock.advance(800);
    settle();
    ASSERT_EQ(told.count(), 1);
    EXPECT_TRUE(told.at(0).at(0).toBool());
    failWrites = false;

    struct Step {
        const char *what;
        std::optional<QString> vault;
    } elsewhere[] = {{"a copy of the vault is open", QString("B")}, {"no vault is open (locked)", std::nullopt}};
    for (const Step &step : elsewhere) {
        openVault = step.vault;
        store->retryHeldWrites();
        clock.advance(10'000);
        settle();
        EXPECT_THROW(wait(store->flushAll()), StateError) << step.what << ": the flush reports the held set";
        EXPECT_FALSE(disks["B"].contains("n/b")) << step.what;
        EXPECT_FALSE(disks["A"].contains("n/b")) << step.what;
        EXPECT_TRUE(store->hasPending()) << step.what;
    }

    openVault = QString("B");
    EXPECT_TRUE(std::holds_alternative<InkLoadResultMissing>(wait(store->load("n", "b"))))
        << "B never shows the strokes held for A";
    store->schedule("n", strokes(2), QString("b"));
    store->schedule("other", strokes(1), QString("c"));
    clock.advance(800);
    settle();
    EXPECT_EQ(strokeCountOnDisk("n/b", "B"), 2) << "B's own drawing of the same set is written to B";
    EXPECT_EQ(told.count(), 1) << "B's writes succeed, but A's ink is still not saved";
    EXPECT_TRUE(store->writesFailing());

    openVault = QString("A");
    EXPECT_EQ(strokesIn(wait(store->load("n", "b"))), 5) << "A shows its unwritten strokes again";
    store->retryHeldWrites();
    settle();
    EXPECT_EQ(strokeCountOnDisk("n/b", "A"), 5);
    EXPECT_EQ(strokeCountOnDisk("n/b", "B"), 2) << "B keeps its own";
    EXPECT_FALSE(store->hasPending());
    ASSERT_EQ(told.count(), 2);
    EXPECT_FALSE(told.at(1).at(0).toBool());
    wait(store->flushAll());
}

// Strokes drawn while no vault is open belong to none: no vault opened later receives them.
TEST_F(InkStoreTest, InkDrawnWhileNoVaultIsOpenIsWrittenIntoNone) {
    QSignalSpy told(store.get(), &InkStrokeStore::writeFailureChanged);
    openVault = std::nullopt;
    store->schedule("n", strokes(4), QString("b"));
    clock.advance(800);
    settle();
    EXPECT_EQ(told.count(), 1) << "the user hears the ink is not saved";
    for (const QString vault : {"A", "B"}) {
        openVault = vault;
        store->retryHeldWrites();
        settle();
        EXPECT_THROW(wait(store->flushAll()), StateError);
        EXPECT_FALSE(disks[vault].contains("n/b")) << vault.toStdString();
    }
    EXPECT_TRUE(writeTimes.isEmpty());
}

// The flush of everything waits for writes already running (a timer started them), raises
// their failure, and a load during a second write sees that write's strokes, not the first's.
TEST_F(InkStoreTest, FlushAllWaitsForRunningWritesAndLoadsSeeTheNewestRunningOne) {
    auto first = std::make_shared<Completion>();
    auto second = std::make_shared<Completion>();
    gates = {first, second};
    store->schedule("n", strokes(1), QString("b"));
    clock.advance(800);
    settle();
    ASSERT_EQ(writeTimes.size(), 1) << "the timer's write is running";
    auto all = start(store->flushAll());
    EXPECT_FALSE(all.done()) << "a running write is waited for";

    store->schedule("n", strokes(60), QString("b"));
    store->schedule("n", strokes(61), QString("b")); // a large set: written at once, after the first
    first->complete();
    settle();
    EXPECT_TRUE(all.done());
    EXPECT_EQ(strokeCountOnDisk("n/b"), 1);
    EXPECT_EQ(strokesIn(wait(store->load("n", "b"))), 61) << "the second write is still running";
    EXPECT_EQ(reads, 0);

    failWrites = true;
    auto again = start(store->flushAll());
    EXPECT_FALSE(again.done());
    second->complete();
    EXPECT_TRUE(again.failed()) << "the running write's failure reaches the flush";
    EXPECT_TRUE(store->hasPending());
    failWrites = false;
    wait(store->flushAll());
    EXPECT_EQ(strokeCountOnDisk("n/b"), 61);
}

} // namespace

#include "services/files/file_service.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/notes/note_creation_service.h"
#include "services/vault/vault_fixture.h"
#include "support/wait_until.h"
#include "utils/atomic_file.h"

namespace {

void copyFolder(const QString &from, const QString &to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(path, target)) << target.toStdString();
    }
}

// The set's attachment files in the folder (a failed write may leave its temporary file).
QStringList filesNamed(const QString &root, const QString &blob) {
    QStringList out;
    for (const auto &[name, bytes] : test::folderBytes(root))
        if (name.endsWith(blob + ".enc"))
            out << name;
    return out;
}

class InkStoreVaults : public test::VaultTest {
protected:
    void TearDown() override {
        FileService::instance().resetForTesting();
        EncryptedRepo::setCurrent(nullptr);
        test::VaultTest::TearDown();
    }
    void openWithFileService(const QString &folder) {
        test::wait(FileService::instance().init(folder, [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return QString("pw");
        }));
        // Handed to the process's ink store, which retries what it holds, as the open vault's
        // session does.
        inkVaultStore().bind(FileService::instance().repo());
        notesVaultStore().bind(FileService::instance().repo());
        InkStrokeStore::instance().retryHeldWrites();
    }
};

// The process's own store against real vaults opened by the file service: a set whose write
// fails in vault A is not written into B, a copy of A with the same note and set ids, and is
// written into A by itself once A is opened again.
TEST_F(InkStoreVaults, HeldInkReachesItsOwnVaultWhenItOpensAgainAndNeverTheCopy) {
    useFastKdf();
    const QString copy = dir.filePath("copy");
    openWithFileService(vault);
    EncryptedRepoNoteStore::install();
    auto &creation = NoteCreationService::instance();
    NoteCreationResult r = test::wait(creation.createInMemory("note", masterKeyFor("pw"), {}, "Sketch", vault));
    test::wait(creation.persistToStorage(r, {}));
    const QString id = r.record.id;
    copyFolder(vault, copy);

    InkStrokeStore &store = InkStrokeStore::instance();
    QSignalSpy told(&store, &InkStrokeStore::writeFailureChanged);
    const QString blob = store.schedule(id, strokes(3, 70));
    setAtomicWriteFaultHookForTesting([blob](AtomicWriteStep, const QString &temp) { return !temp.contains(blob); });
    EXPECT_THROW(test::wait(store.flushAll()), std::exception);
    ASSERT_EQ(told.count(), 1);
    setAtomicWriteFaultHookForTesting({});

    openWithFileService(copy);
    EXPECT_THROW(test::wait(store.flushAll()), StateError) << "the held set is reported, not written";
    EXPECT_TRUE(std::holds_alternative<InkLoadResultMissing>(test::wait(store.load(id, blob))));
    EXPECT_TRUE(filesNamed(copy, blob).isEmpty()) << filesNamed(copy, blob).join(", ").toStdString();
    EXPECT_TRUE(filesNamed(vault, blob).isEmpty());

    openWithFileService(vault);
    ASSERT_TRUE(test::waitUntil([&] { return !store.hasPending(); })) << "the held set was not retried";
    const auto loaded = test::wait(store.load(id, blob));
    ASSERT_TRUE(std::holds_alternative<InkLoadResultLoaded>(loaded));
    EXPECT_EQ(std::get<InkLoadResultLoaded>(loaded).strokes, strokes(3, 70));
    EXPECT_EQ(filesNamed(vault, blob).size(), 1);
    EXPECT_TRUE(filesNamed(copy, blob).isEmpty());
    ASSERT_EQ(told.count(), 2);
    EXPECT_FALSE(told.at(1).at(0).toBool());
}

} // namespace

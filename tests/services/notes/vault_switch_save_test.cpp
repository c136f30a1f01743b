// A save that failed in one vault and is still pending when another vault opens: the retry
// never writes it into the vault now open; it stays pending, the failure stays told, and it
// is written once its own vault is open again.
#include "note_service_test_support.h"

#include "utils/atomic_file.h"

#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::FakeNoteStore;
using zd::test::NoteServiceFixture;

using VaultSwitchSave = NoteServiceFixture;

TEST_F(VaultSwitchSave, PendingSaveOfTheLeftVaultNeverLandsInTheOpenedOne) {
    QTemporaryDir otherDir;
    auto other = std::make_unique<FakeNoteStore>(otherDir.path());
    QList<QPair<bool, QString>> told;
    QObject::connect(service.get(), &NoteService::saveFailureChanged,
                     [&told](bool failing, const QString &error) { told.append({failing, error}); });

    // The first vault's save fails on the disk.
    auto left = entry("n1");
    service->savePrimaryJsonDebounced("n1", left, blocks("typed in the first vault"));
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempWritten; });
    test::wait(service->flushPrimaryJson("n1"));
    setAtomicWriteFaultHookForTesting({});
    ASSERT_TRUE(service->hasPendingPrimaryJson("n1"));
    ASSERT_TRUE(service->savesFailing());

    // The window switches to the second vault; its store becomes the note services' store.
    NoteStore::setCurrent(other.get());
    service->resetSwapReconcileState();

    // Every later road retries it: the debounce timer, a flush of all, the flush of the note.
    clock.advance(NoteService::kPrimaryJsonMaxWaitMs);
    test::wait(service->flushAllPrimaryJsonBarrier());
    test::wait(service->flushPrimaryJson("n1"));
    EXPECT_FALSE(QFile::exists(other->pathOf("n1"))) << "the first vault's note was written into the second vault";
    EXPECT_EQ(other->writes, 0);
    EXPECT_TRUE(service->hasPendingPrimaryJson("n1"));
    EXPECT_TRUE(service->savesFailing());
    EXPECT_TRUE(storageResults().contains("flushPJ other-vault"));
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told.last().first);

    // Notes of the second vault save there as usual.
    auto right = std::make_shared<NoteEntry>(otherDir.path() + "/notes/n2.md.enc", std::make_shared<NoteMeta>("R"), QString());
    service->savePrimaryJsonDebounced("n2", right, blocks("typed in the second vault"));
    test::wait(service->flushPrimaryJson("n2"));
    EXPECT_TRUE(QFile::exists(other->pathOf("n2")));
    EXPECT_FALSE(QFile::exists(other->pathOf("n1")));
    // ... which does not claim that everything is saved: the first vault's edit still waits.
    EXPECT_TRUE(service->savesFailing());
    EXPECT_TRUE(told.last().first);

    // Back in the first vault, the kept save is written where it belongs.
    NoteStore::setCurrent(store.get());
    service->resetSwapReconcileState();
    test::wait(service->flushAllPrimaryJsonBarrier());
    EXPECT_FALSE(service->hasPendingPrimaryJson("n1"));
    EXPECT_FALSE(service->savesFailing());
    EXPECT_EQ(textOf(onDisk("n1")), "typed in the first vault");
    EXPECT_FALSE(QFile::exists(other->pathOf("n1")));
}

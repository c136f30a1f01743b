// The note services over a real encrypted vault: creation, debounced saves, reads and a
// write that fails between the atomic writer's steps.
#include "services/notes/unlocked_vault_fixture.h"
#include "core/tags/tag_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/notes/signal_service.h"

#include <nlohmann/json.hpp>

using namespace zd;

namespace {

QCoro::Task<bool> enabledNow() {
    co_return true;
}

// Gives only the inner document. In the stored file it sits under "doc", beside "meta", and that
// is the level paragraphText() starts from. The block id "p" is the link between the two helpers.
SharedJson paragraph(const QString &text) {
    Json doc = Json::parse(R"({"root":["p"],"blocks":{"p":{"id":"p","type":"paragraph","content":{"text":"","spans":[]},"attrs":{}}}})");
    doc["blocks"]["p"]["content"]["text"] = toStd(text);
    return SharedJson(doc);
}

// Takes the whole stored JSON. "<no p>" marks a document that opened but does not hold the block
// paragraph() makes, as with a note just created.
QString paragraphText(const Json &stored) {
    // The check must come first: operator[] on a const Json does not insert a missing key, it is
    // undefined behaviour.
    if (!stored["doc"]["blocks"].contains("p"))
        return QStringLiteral("<no p>");
    return fromStd(stored["doc"]["blocks"]["p"]["content"]["text"].get<std::string>());
}

class VaultNotePipeline : public test::UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        service = std::make_unique<NoteService>(clock);
        service->handedTags().hand(TagService::instance());
        service->primaryJsonEnabledReader = enabledNow;
    }
    void TearDown() override {
        service.reset();
        UnlockedVaultTest::TearDown();
    }

    // Creates the note in memory, then persists it, using the key of the password the fixture's
    // vault was opened with. The member entry is replaced on each call, so later saves in a test
    // go to the newest note.
    QString newNote(const QString &title, const QString &text) {
        auto &creation = NoteCreationService::instance();
        NoteCreationResult r = test::wait(
            creation.createInMemory("note", masterKeyFor(QStringLiteral("pw")), {}, title, repo->rootPath()));
        NotePersistOptions p;
        p.initialContent = text;
        test::wait(creation.persistToStorage(r, p));
        entry = r.entry;
        return r.record.id;
    }

    // Reads the note as a fresh process would: no cache, through the store.
    QString readFresh(const QString &id) {
        service->clearPrimaryJsonCache(id);
        const auto doc = test::wait(service->tryReadPrimaryJson(id));
        // "<unreadable>" means the service returned no document, while "<no p>" means it returned
        // one without the test's paragraph.
        return doc ? paragraphText(doc->get()) : QStringLiteral("<unreadable>");
    }

    // Declared before the service, so it is destroyed after it. Time moves only when a test calls
    // advance().
    ManualClock clock{1'700'000'000'000};
    std::unique_ptr<NoteService> service;
    std::shared_ptr<NoteEntry> entry;
};

} // namespace

TEST_F(VaultNotePipeline, CreatedNoteIsEncryptedIndexedAndReadable) {
    const QString id = newNote("Secret plan", "first line");
    EXPECT_TRUE(service->primaryJsonExists(id));
    EXPECT_TRUE(test::wait(repo->index().hasIndexRecord(id)));
    const QByteArray onDisk = test::readBytes(path("notes/" + id + ".json.enc"));
    // Title and text are both searched for in the raw bytes; the reads below then find the title
    // again through the service.
    EXPECT_FALSE(onDisk.contains("Secret plan"));
    EXPECT_FALSE(onDisk.contains("first line"));
    const auto doc = test::wait(service->tryReadPrimaryJson(id));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->get()["meta"]["title"], "Secret plan");
    EXPECT_EQ(doc->get()["doc"]["root"].size(), 1u);
}

TEST_F(VaultNotePipeline, DebouncedSaveReachesTheVaultAndTheIndex) {
    const QString id = newNote("Plan", "");
    entry->meta().title = "Plan B";
    service->savePrimaryJsonDebounced(id, entry, paragraph("typed"));
    clock.advance(799);
    // Clearing the cache does not drop the waiting save: "typed" still arrives after the flushes
    // below.
    EXPECT_EQ(readFresh(id), "<no p>"); // still the created document
    test::wait(service->flushAllPrimaryJson());
    clock.advance(1);
    test::wait(service->flushAllPrimaryJson());
    EXPECT_EQ(readFresh(id), "typed");
    // The title was changed only in the entry's meta, so the save also has to carry it into the
    // index record.
    EXPECT_EQ(test::wait(repo->index().getRecord(id)).title, "Plan B");
}

TEST_F(VaultNotePipeline, WriteFailingBetweenStepsLeavesTheNoteReadable) {
    const QString id = newNote("Plan", "");
    service->savePrimaryJsonDebounced(id, entry, paragraph("v1"));
    // The clock has not moved since the edit was queued, so this flush writes without waiting for
    // the debounce.
    test::wait(service->flushPrimaryJson(id));
    ASSERT_EQ(readFresh(id), "v1");

    for (const AtomicWriteStep failAt : {AtomicWriteStep::TempOpened, AtomicWriteStep::TempWritten, AtomicWriteStep::TempSynced}) {
        // The hook returns false at the chosen step only, which makes the write fail there; the
        // steps before it go through.
        setAtomicWriteFaultHookForTesting([failAt](AtomicWriteStep step, const QString &) { return step != failAt; });
        service->savePrimaryJsonDebounced(id, entry, paragraph("v2"));
        // The failed write does not throw here. The test sees it only through the note still
        // reading "v1".
        test::wait(service->flushPrimaryJson(id));
        // The hook is global, so it is removed before anything else is written.
        setAtomicWriteFaultHookForTesting({});
        EXPECT_EQ(readFresh(id), "v1") << "failed at step " << int(failAt);
    }
    // The edit was not lost for good: saving it again works once the disk does.
    service->savePrimaryJsonDebounced(id, entry, paragraph("v2"));
    test::wait(service->flushPrimaryJson(id));
    EXPECT_EQ(readFresh(id), "v2");
}

TEST_F(VaultNotePipeline, LockedVaultRefusesTheSaveAndKeepsTheFile) {
    const QString id = newNote("Plan", "");
    service->savePrimaryJsonDebounced(id, entry, paragraph("v1"));
    test::wait(service->flushPrimaryJson(id));
    const QByteArray before = test::readBytes(path("notes/" + id + ".json.enc"));
    auto other = makeRepo({}, false); // a second, locked store takes over
    // Both the current repo and the notes' store binding are switched, and both are switched back
    // while the second store still exists.
    EncryptedRepo::setCurrent(other.get());
    notesVaultStore().bind(*other);
    service->savePrimaryJsonDebounced(id, entry, paragraph("v2"));
    test::wait(service->flushPrimaryJson(id));
    EXPECT_EQ(test::readBytes(path("notes/" + id + ".json.enc")), before);
    EncryptedRepo::setCurrent(repo.get());
    notesVaultStore().bind(*repo);
}

TEST_F(VaultNotePipeline, SilentWritePassesStoreFailuresToItsCaller) {
    const QString id = newNote("Plan", "");
    auto other = makeRepo({}, false);
    EncryptedRepo::setCurrent(other.get());
    notesVaultStore().bind(*other);
    // Unlike the debounced path, which ends quietly on a locked store, this call throws to its
    // caller. The same write returns true once the open vault is bound again.
    EXPECT_THROW(test::wait(service->writePrimaryJsonSilent(paragraph("bg"), entry, id)), StateError);
    EncryptedRepo::setCurrent(repo.get());
    notesVaultStore().bind(*repo);
    EXPECT_TRUE(test::wait(service->writePrimaryJsonSilent(paragraph("bg"), entry, id)));
    EXPECT_EQ(readFresh(id), "bg");
}

TEST_F(VaultNotePipeline, BarrierWaitsForCreationsStillBeingPersisted) {
    auto &creation = NoteCreationService::instance();
    NoteCreationResult r = test::wait(creation.createInMemory("note", masterKeyFor(QStringLiteral("pw")), {}, "New", repo->rootPath()));
    bool persisted = false;
    // The lambda captures nothing, because captures would die with the temporary closure while the
    // coroutine is suspended. The result is passed by value into the coroutine's frame; the two
    // references name objects that outlive it.
    auto persist = [](NoteCreationService &c, NoteCreationResult r, bool &done) -> QCoro::Task<void> {
        co_await c.persistToStorage(r);
        done = true;
    }(creation, r, persisted);
    test::wait(service->flushAllPrimaryJsonBarrier());
    // The flag is set only after persistToStorage() has finished, and the task itself has not been
    // awaited yet, so the barrier must have done the waiting.
    EXPECT_TRUE(persisted);
    EXPECT_TRUE(service->primaryJsonExists(r.record.id));
    test::wait(std::move(persist));
}

TEST_F(VaultNotePipeline, EditSavesCoalesceTheirIndexWriteAndTitleChangesWriteAtOnce) {
    const QString id = newNote("Plan", "");
    // The store knows what the created file holds: the first save reads nothing back.
    EXPECT_TRUE(repo->notes().writerGatePassesWithoutLooking(id));
    const qint64 writes = repo->index().indexWritesDone();
    const qint64 updatedBefore = test::wait(repo->index().getRecord(id)).updated;
    for (int i = 0; i < 3; ++i) {
        service->savePrimaryJsonDebounced(id, entry, paragraph(QStringLiteral("typed %1").arg(i)));
        // Moves past the debounce and the minimum gap, so each edit is written in its own turn
        // instead of being replaced by the next.
        clock.advance(NoteService::kDefaultDebounceMs + NoteService::kMinGapMs);
    }
    EXPECT_EQ(readFresh(id), "typed 2");
    EXPECT_EQ(repo->index().indexWritesDone(), writes); // three saves, no index write yet
    EXPECT_TRUE(repo->index().indexSaveScheduled());
    const qint64 updatedInMemory = test::wait(repo->index().getRecord(id)).updated;
    EXPECT_GT(updatedInMemory, updatedBefore);
    test::wait(service->flushAllPrimaryJson()); // the barrier writes the due index save
    EXPECT_EQ(repo->index().indexWritesDone(), writes + 1);
    EXPECT_FALSE(repo->index().indexSaveScheduled());
    {
        // A second store over the same folder reads the index from disk, which shows that the
        // single write carried the newest time.
        auto reopened = makeRepo({QStringLiteral("pw")});
        test::wait(reopened->init(vault));
        EXPECT_EQ(test::wait(reopened->index().getRecord(id)).updated, updatedInMemory);
    }
    entry->meta().title = "Plan B";
    service->savePrimaryJsonDebounced(id, entry, paragraph("typed 3"));
    clock.advance(NoteService::kDefaultDebounceMs + NoteService::kMinGapMs);
    // No flush comes before this check, so the second index write was made by the save itself.
    EXPECT_EQ(repo->index().indexWritesDone(), writes + 2); // what the index shows changed: written at once
}

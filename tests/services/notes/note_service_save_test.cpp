/*
 * Checks the way of a save through NoteService, from the debounced request over the timer or an
 * explicit flush to the store, the index and the cache. A save stays pending until a flush writes
 * it, skips it as unchanged, drops it or defers it, and the storage log names the outcome. Writes
 * of one note are serialised by a lock, while different notes proceed independently. The tests
 * move a manual clock to trigger timers and close the store's gate to hold a write in flight. The
 * older saveNote path, with its index records and Markdown files, is covered as well.
 */
#include "note_service_test_support.h"

#include "services/notes/note_creation_service.h"

#include <QCoro/QCoroTimer>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::NoteServiceFixture;

using SavePipeline = NoteServiceFixture;

// The second save at 500 ms restarts the wait, so the write is due at 500 + 800 = 1300 ms. Nothing
// is written at 1299 ms, and the one write that follows holds the later text.
TEST_F(SavePipeline, DebouncesEightHundredMillisecondsAfterTheLastChange) {
    auto e = entry("n1");
    service->savePrimaryJsonDebounced("n1", e, blocks("a"));
    clock.advance(500);
    service->savePrimaryJsonDebounced("n1", e, blocks("ab"));
    clock.advance(799);
    EXPECT_EQ(store->writes, 0);
    clock.advance(1);
    EXPECT_EQ(store->writes, 1);
    EXPECT_EQ(textOf(onDisk("n1")), "ab");
    EXPECT_FALSE(service->hasPendingPrimaryJson("n1"));
}

TEST_F(SavePipeline, ContinuousTypingIsWrittenAboutEveryThirtySeconds) {
    auto e = entry("n1");
    QList<qint64> writeTimes;
    // Subtracts the clock's starting value so that the recorded times count from the beginning of
    // the test.
    service->onPrimaryJsonWritten = [&](const QString &) { writeTimes << clock.nowMs() - 1'700'000'000'000; };
    // Saves come every 500 ms, sooner than the 800 ms debounce, so the debounce alone would not
    // fire during the loop. The 120 rounds last 60,000 ms, which reaches the second deadline
    // exactly; by debounce alone the last save would be due at 60,300 ms.
    for (int i = 0; i < 120; ++i) {
        service->savePrimaryJsonDebounced("n1", e, blocks(QString::number(i)));
        clock.advance(500);
    }
    // The last save (at 59.5 s) is due at the second burst deadline.
    EXPECT_EQ(writeTimes, (QList<qint64>{30'000, 60'000}));
    EXPECT_EQ(textOf(onDisk("n1")), "119");
    EXPECT_FALSE(service->hasPendingPrimaryJson("n1"));
}

TEST_F(SavePipeline, TimerFlushKeepsTheMinimumGapButFlushOnDemandDoesNot) {
    auto e = entry("n1");
    service->savePrimaryJsonDebounced("n1", e, blocks("a"));
    clock.advance(800);
    ASSERT_EQ(store->writes, 1);
    service->savePrimaryJsonDebounced("n1", e, blocks("b"));
    clock.advance(800); // 800 ms after the write: postponed by the rest of the 2 s
    EXPECT_EQ(store->writes, 1);
    EXPECT_TRUE(service->hasPendingPrimaryJson("n1"));
    // The first write happened at 800 ms, so the next timer write may come at 2800 ms. The clock
    // stands at 1600 ms here; 1199 ms more is one short of that.
    clock.advance(1199);
    EXPECT_EQ(store->writes, 1);
    clock.advance(1);
    EXPECT_EQ(store->writes, 2);

    service->savePrimaryJsonDebounced("n1", e, blocks("c"));
    // An explicit flush ignores the 2 s gap, although the last write was at this very moment. It
    // also leaves no timer behind, or the check of pending timers below would fail.
    test::wait(service->flushPrimaryJson("n1"));
    EXPECT_EQ(store->writes, 3);
    EXPECT_EQ(textOf(onDisk("n1")), "c");
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(SavePipeline, SkipsUnchangedContentAndContentTheFileAlreadyHolds) {
    auto e = entry("n1");
    service->savePrimaryJsonDebounced("n1", e, blocks("same"));
    test::wait(service->flushPrimaryJson("n1"));
    service->savePrimaryJsonDebounced("n1", e, blocks("same"));
    test::wait(service->flushPrimaryJson("n1"));
    EXPECT_EQ(store->writes, 1);

    // A fresh run (no remembered hash) that reads the file first skips it as disk-equal.
    service->cleanupDebounceState("n1");
    // Both memories must go: the hash of the last write and the cached document with its disk
    // state. The read that follows rebuilds the disk state from the file, and the save is then
    // compared with that.
    service->clearPrimaryJsonCache("n1");
    test::wait(service->tryReadPrimaryJson("n1"));
    service->savePrimaryJsonDebounced("n1", e, blocks("same"));
    test::wait(service->flushPrimaryJson("n1"));
    EXPECT_EQ(store->writes, 1);

    // A page setting is content.
    e->meta().pageZoom = 1.5;
    service->savePrimaryJsonDebounced("n1", e, blocks("same"));
    test::wait(service->flushPrimaryJson("n1"));
    EXPECT_EQ(store->writes, 2);
    // Four flushes leave five results, so one of them logs twice. The last entry is the write
    // caused by the changed zoom, with the blocks themselves unchanged.
    const QStringList results = storageResults();
    EXPECT_EQ(results.filter("flushPJ").join(','),
              "flushPJ written,flushPJ hash-skip,flushPJ disk-equal-skip,flushPJ hash-skip,flushPJ written");
}

// A long document's text is hashed in parts: the same text is still skipped, and a change in
// any part is still written.
TEST_F(SavePipeline, LongDocumentsAreSkippedOnlyWhenUnchanged) {
    auto e = entry("n1");
    QString text(5 * 1024 * 1024, QLatin1Char('w'));
    // Saving and flushing in one step avoids the timer. Every call captures the current text, so
    // the loop below can edit it in place.
    const auto save = [&] {
        service->savePrimaryJsonDebounced("n1", e, blocks(text));
        test::wait(service->flushPrimaryJson("n1"));
    };
    save();
    save();
    EXPECT_EQ(store->writes, 1);
    // Changes the last, the first and the middle character in turn, to reach different hashed
    // parts. Each change is saved twice and must be written once, so the count goes from 1 to 4.
    for (qsizetype at : {text.size() - 1, qsizetype(0), text.size() / 2}) {
        text[at] = QLatin1Char('x');
        save();
        save();
    }
    EXPECT_EQ(store->writes, 4);
    EXPECT_TRUE(textOf(onDisk("n1")) == text);
}

TEST_F(SavePipeline, WritesOfOneNoteRunOneAfterTheOther) {
    auto e = entry("n1");
    // The closed gate holds the first write inside the store, so the later flushes of this note
    // have to queue behind it.
    store->gate = std::make_shared<Completion>();
    service->savePrimaryJsonDebounced("n1", e, blocks("first"));
    auto f1 = service->flushPrimaryJson("n1");
    // The first flush has already taken its save, so this one becomes a new pending save and does
    // not replace the content being written. That is why two writes follow, and the third flush
    // finds nothing left.
    service->savePrimaryJsonDebounced("n1", e, blocks("second"));
    auto f2 = service->flushPrimaryJson("n1");
    auto f3 = service->flushPrimaryJson("n1");
    EXPECT_EQ(store->writes, 0);
    store->gate->complete();
    test::wait(std::move(f1));
    test::wait(std::move(f2));
    test::wait(std::move(f3));
    EXPECT_EQ(store->writes, 2);
    EXPECT_EQ(textOf(onDisk("n1")), "second");
    EXPECT_EQ(storageResults().filter("flushPJ").join(','), "flushPJ written,flushPJ written,flushPJ no-pending");
}

// If one lock covered all notes, the second write would wait for the first. Holding both at the
// gate also shows that a save counts as pending until its write has ended, not just until it has
// started.
TEST_F(SavePipeline, DifferentNotesAreWrittenConcurrently) {
    store->gate = std::make_shared<Completion>();
    service->savePrimaryJsonDebounced("a", entry("a"), blocks("a"));
    service->savePrimaryJsonDebounced("b", entry("b"), blocks("b"));
    auto all = service->flushAllPrimaryJson();
    // Both writes are on their way: each stays pending until its write finished.
    EXPECT_TRUE(service->hasPendingPrimaryJson("a"));
    EXPECT_TRUE(service->hasPendingPrimaryJson("b"));
    store->gate->complete();
    test::wait(std::move(all));
    EXPECT_EQ(store->writes, 2);
    EXPECT_FALSE(service->hasPendingPrimaryJson("a"));
    EXPECT_FALSE(service->hasPendingPrimaryJson("b"));
}

// One row of the table: a save is pending, another arrives for the same note, and the flag tells
// whether the later one takes its place.
struct OriginCase {
    PrimaryJsonWriteOrigin pending;
    PrimaryJsonWriteOrigin incoming;
    bool replaces;
};

class OriginStrength : public NoteServiceFixture, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(OriginStrength, KeepsTheStrongerPendingSave) {
    auto e = entry("n1");
    service->savePrimaryJsonDebounced("n1", e, blocks("pending"), std::nullopt, std::nullopt, GetParam().pending);
    service->savePrimaryJsonDebounced("n1", e, blocks("incoming"), std::nullopt, std::nullopt, GetParam().incoming);
    // Caching the pending save makes the surviving content readable without a write, which matters
    // because a reloadReemit save does not reach the file.
    service->eagerCachePendingPrimaryJson("n1");
    const auto doc = test::wait(service->tryReadPrimaryJson("n1"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(textOf(doc->get()), GetParam().replaces ? "incoming" : "pending");
}

using O = PrimaryJsonWriteOrigin;
// An incoming save replaces the pending one when it is at least as strong, so equal origins
// replace each other, as the rows for reloadReemit and migration show. A migration replaces a
// reloadReemit but gives way to a userEdit or an externalInject. No row compares userEdit with
// externalInject.
INSTANTIATE_TEST_SUITE_P(Table, OriginStrength,
                         ::testing::Values(OriginCase{O::userEdit, O::reloadReemit, false},
                                           OriginCase{O::reloadReemit, O::reloadReemit, true},
                                           OriginCase{O::reloadReemit, O::migration, true},
                                           OriginCase{O::userEdit, O::migration, false},
                                           OriginCase{O::externalInject, O::migration, false},
                                           OriginCase{O::migration, O::migration, true},
                                           OriginCase{O::migration, O::userEdit, true},
                                           OriginCase{O::reloadReemit, O::externalInject, true}));

// The content of a reloadReemit save is still flushed as a request, but it ends in a skip result
// and the store is not called.
TEST_F(SavePipeline, ReloadReemitIsNeverWritten) {
    service->savePrimaryJsonDebounced("n1", entry("n1"), blocks("x"), std::nullopt, std::nullopt, O::reloadReemit);
    test::wait(service->flushPrimaryJson("n1"));
    EXPECT_EQ(store->writes, 0);
    EXPECT_TRUE(storageResults().contains("flushPJ reload-reemit-skip"));
}

TEST_F(SavePipeline, DisabledSettingDropsPendingSaves) {
    service->primaryJsonEnabledReader = []() -> QCoro::Task<bool> { co_return false; };
    service->savePrimaryJsonDebounced("n1", entry("n1"), blocks("x"));
    test::wait(service->flushAllPrimaryJson());
    EXPECT_EQ(store->writes, 0);
    EXPECT_FALSE(service->hasPendingPrimaryJson("n1"));

    // The co_return after the throw is unreachable, yet it makes the lambda a coroutine. The error
    // then travels in the returned task and surfaces when the service awaits it, not at the call
    // itself.
    service->primaryJsonEnabledReader = []() -> QCoro::Task<bool> {
        throw StateError("settings unreadable");
        co_return false;
    };
    service->savePrimaryJsonDebounced("n1", entry("n1"), blocks("x"));
    test::wait(service->flushAllPrimaryJson());
    EXPECT_EQ(store->writes, 1); // unreadable settings count as enabled
}

TEST_F(SavePipeline, WrittenSaveUpdatesIndexRecordAndStampsTheLibrary) {
    auto e = entry("n1", "Title");
    e->meta().tags = {"t"};
    e->meta().kind = NoteKind::Task;
    QStringList stamped;
    // Keeps the id together with the time, so that one comparison covers both the note and the
    // moment of its stamp.
    service->onNoteIndexStamped = [&](const QString &id, qint64 at) { stamped << id + "@" + QString::number(at); };
    service->savePrimaryJsonDebounced("n1", e, blocks("x"));
    clock.advance(800);
    const IndexRecord r = store->records.value("n1");
    EXPECT_EQ(r.title, "Title");
    EXPECT_EQ(r.tags, QStringList{"t"});
    EXPECT_EQ(r.kind, "task");
    // The clock has not moved since the timer fired, so the index record, the stamp callback, the
    // document and the tag assignment must all carry this same time.
    EXPECT_EQ(r.updated, clock.nowMs());
    EXPECT_EQ(stamped, QStringList{"n1@" + QString::number(clock.nowMs())});
    const Json disk = onDisk("n1");
    EXPECT_EQ(disk["meta"]["updated_at"].get<qint64>(), clock.nowMs());
    EXPECT_EQ(disk["format"], "qxnote.primary");
    EXPECT_EQ(disk["tags"]["assignments"][0]["created_at"].get<qint64>(), clock.nowMs());

    // The next save keeps the tag's first time from the disk state.
    clock.advance(5000);
    service->savePrimaryJsonDebounced("n1", e, blocks("y"));
    test::wait(service->flushPrimaryJson("n1"));
    // The save happens 5000 ms later, but the tag was already on the note, so its assignment keeps
    // the time of the first write instead of the current one.
    EXPECT_EQ(onDisk("n1")["tags"]["assignments"][0]["created_at"].get<qint64>(), clock.nowMs() - 5000);
}

TEST_F(SavePipeline, SilentWriteKeepsTheUpdateTimeAndDoesNotStamp) {
    auto e = entry("n1");
    // A value far from the clock's time, so that a fresh stamp could not be mistaken for the kept
    // one.
    e->meta().updatedMs = 4242;
    int stamps = 0;
    int written = 0;
    service->onNoteIndexStamped = [&](const QString &, qint64) { ++stamps; };
    service->onPrimaryJsonWritten = [&](const QString &) { ++written; };
    EXPECT_TRUE(test::wait(service->writePrimaryJsonSilent(blocks("x"), e, "n1", true)));
    EXPECT_EQ(onDisk("n1")["meta"]["updated_at"].get<qint64>(), 4242);
    EXPECT_EQ(stamps, 0);
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(store->lastOptions.silent);
    EXPECT_TRUE(store->lastOptions.deferIndexSave);
    // The content equals what was just written, so the call reports false: nothing was written.
    EXPECT_FALSE(test::wait(service->writePrimaryJsonSilent(blocks("x"), e, "n1")));
}

// A scan forgets what the service knew of the files; the note's record may then be older than
// its file (a save landed after the record was read), and a silent write takes the file's time.
TEST_F(SavePipeline, SilentWriteAfterTheCachesWereClearedKeepsTheFilesTime) {
    auto e = entry("n1");
    service->savePrimaryJsonDebounced("n1", e, blocks("typed"));
    test::wait(service->flushPrimaryJson("n1"));
    const qint64 saved = onDisk("n1")["meta"]["updated_at"].get<qint64>();
    // The record is now 25 ms behind the file and the clock 1000 ms ahead of it. The file's time
    // can therefore be told apart both from a stale record and from a fresh stamp.
    e->meta().updatedMs = saved - 25;
    clock.advance(1000);
    service->clearAllPrimaryJsonCache();
    EXPECT_TRUE(test::wait(service->writePrimaryJsonSilent(blocks("typed, zoomed"), e, "n1")));
    EXPECT_EQ(onDisk("n1")["meta"]["updated_at"].get<qint64>(), saved);
}

TEST_F(SavePipeline, AWriteWithoutTheVaultsTagsRaisesAndWritesNothing) {
    auto e = entry("n1");
    e->meta().tags = {"work"};
    // Without the handed tags the service cannot store the tag "work" correctly, so it raises
    // before touching the file. Handing them over again is enough for the same write to succeed.
    service->handedTags().takeBack(TagService::instance());
    EXPECT_THROW(test::wait(service->writePrimaryJsonSilent(blocks("x"), e, "n1")), StateError);
    EXPECT_FALSE(store->primaryJsonExists("n1"));
    EXPECT_THROW(service->serialize(e->meta(), QStringLiteral("body")), StateError);
    service->handedTags().hand(TagService::instance());
    EXPECT_TRUE(test::wait(service->writePrimaryJsonSilent(blocks("x"), e, "n1")));
    EXPECT_TRUE(store->primaryJsonExists("n1"));
}

TEST_F(SavePipeline, SaveOfANoteStillBeingCreatedWaitsForItsPersist) {
    auto e = entry("fresh");
    // From here until the matching end call the note counts as being created. The creation service
    // is a shared instance, so the id has to be ended again, or it would stay marked for later
    // tests.
    const CompletionPtr creation = NoteCreationService::instance().beginOpenBeforePersist("fresh");
    service->savePrimaryJsonDebounced("fresh", e, blocks("x"));
    clock.advance(800);
    EXPECT_EQ(store->writes, 0);
    NoteCreationService::instance().endOpenBeforePersist("fresh");
    // The write may still be on its way after the creation has ended, so flush and wait before
    // counting.
    test::wait(service->flushAllPrimaryJson());
    EXPECT_EQ(store->writes, 1);
}

TEST_F(SavePipeline, StalePendingSaveIsNeverWrittenOverANewerFile) {
    auto e = entry("n1");
    service->savePrimaryJsonDebounced("n1", e, blocks("old edit"), /*expectedDiskGen=*/0);
    // The save was made against disk generation 0. An outside replacement makes that generation
    // outdated, so writing the pending edit would destroy newer content.
    service->recordOutsideReplacement("n1");
    clock.advance(800);
    EXPECT_EQ(store->writes, 0);
    EXPECT_TRUE(service->hasPendingPrimaryJson("n1")); // deferred, not lost
    test::wait(service->flushPrimaryJson("n1"));       // no conflict-copy writer: kept
    EXPECT_EQ(store->writes, 0);
    EXPECT_TRUE(service->hasPendingPrimaryJson("n1"));
    // The two paths end differently: the timer defers the stale save, while the explicit flush
    // tries to set the edit aside as a conflict copy and fails for want of a writer. In both cases
    // the edit stays pending.
    EXPECT_EQ(storageResults().filter("flushPJ").join(','), "flushPJ stale-defer,flushPJ stale-artifact-failed");
}

TEST_F(SavePipeline, FailedWriteKeepsTheOldFileAndTheNextSaveSucceeds) {
    auto e = entry("n1");
    service->savePrimaryJsonDebounced("n1", e, blocks("v1"));
    test::wait(service->flushPrimaryJson("n1"));

    for (const AtomicWriteStep failAt : {AtomicWriteStep::TempOpened, AtomicWriteStep::TempWritten, AtomicWriteStep::TempSynced}) {
        // The hook makes the atomic write fail at the chosen step by returning false there. The
        // loop covers the steps in which the temporary file is opened, written and synced, before
        // the target is replaced.
        setAtomicWriteFaultHookForTesting([failAt](AtomicWriteStep step, const QString &) { return step != failAt; });
        service->savePrimaryJsonDebounced("n1", e, blocks("v2"));
        test::wait(service->flushPrimaryJson("n1"));
        // The hook applies to all atomic writes, so it is removed before the checks; a failed
        // assertion must not leave it in place for other tests.
        setAtomicWriteFaultHookForTesting({});
        EXPECT_EQ(textOf(onDisk("n1")), "v1") << int(failAt);
        // The listing must show the note's own file and no second one with the same ending left
        // over from the failed attempt.
        EXPECT_EQ(QDir(dir.path() + "/notes").entryList({"*.json.enc"}, QDir::Files), QStringList{"n1.json.enc"});
        const auto read = test::wait(service->tryReadPrimaryJson("n1"));
        ASSERT_TRUE(read);
        EXPECT_EQ(textOf(read->get()), "v1"); // the cache does not claim the failed content
    }
    EXPECT_TRUE(storageResults().contains("flushPJ error"));
    service->savePrimaryJsonDebounced("n1", e, blocks("v2"));
    test::wait(service->flushPrimaryJson("n1"));
    EXPECT_EQ(textOf(onDisk("n1")), "v2");
}

TEST_F(SavePipeline, LockWaitLongerThanFiveSecondsIsLogged) {
    auto e = entry("n1");
    store->gate = std::make_shared<Completion>();
    service->savePrimaryJsonDebounced("n1", e, blocks("a"));
    auto first = service->flushPrimaryJson("n1");
    service->savePrimaryJsonDebounced("n1", e, blocks("b"));
    auto second = service->flushPrimaryJson("n1");
    // The second flush has been waiting for the lock since before this step. Exactly 5000 ms on
    // the manual clock is already enough for the log entry.
    clock.advance(5000);
    store->gate->complete();
    test::wait(std::move(first));
    test::wait(std::move(second));
    EXPECT_TRUE(storageResults().contains("pjWriteLock waited>5s"));
    EXPECT_EQ(textOf(onDisk("n1")), "b");
}

TEST_F(SavePipeline, LegacySaveRefusesMaskedEntriesAndStampsOnlyOnChange) {
    auto masked = entry("m");
    masked->setMasked(true);
    // The index knows this note, so the refusal below comes from the masking and not from a
    // missing record.
    store->records.insert("m", IndexRecord{});
    EXPECT_FALSE(test::wait(service->saveNote(masked)));
    EXPECT_EQ(store->indexSaves, 0);

    auto e = entry("n1", "Legacy");
    store->records["n1"].id = "n1";
    clock.advance(10);
    EXPECT_TRUE(test::wait(service->saveNote(e)));
    const qint64 firstStamp = *e->meta().updatedMs;
    EXPECT_EQ(firstStamp, clock.nowMs());
    EXPECT_EQ(store->records.value("n1").title, "Legacy");
    // Moves the clock before an unchanged save: a new stamp would be 10 ms later, so an equal
    // value proves that none was set.
    clock.advance(10);
    EXPECT_TRUE(test::wait(service->saveNote(e)));
    EXPECT_EQ(*e->meta().updatedMs, firstStamp);
    EXPECT_FALSE(e->dirty());

    store->failIndex = true;
    e->setTitle("Changed");
    // The index save fails, so the entry must stay dirty; otherwise the changed title would look
    // saved and a later save could pass it over.
    EXPECT_THROW(test::wait(service->saveNote(e)), IoError);
    EXPECT_TRUE(e->dirty());

    NoteStore::setCurrent(nullptr);
    EXPECT_THROW(test::wait(service->saveNote(e)), StateError);
}

// The stored bytes reuse the text of the editor's document inside the stored document; they
// are the serialisation of the document the store is handed, whatever the editor's document
// holds: the usual members, none, extra members, its own "payload_kind", escapes and UTF-8.
TEST_F(SavePipeline, StoredBytesAreTheSerialisationOfTheStoredDocument) {
    std::vector<std::string> docs = {
        R"({"root":["a"],"blocks":{"a":{"id":"a","type":"paragraph","content":{"text":"x\"\\\n\u00e9\ud83d\ude00","spans":[]},"attrs":{}}}})",
        R"({})",
        R"({"root":[],"blocks":{},"extra":{"k":[1,2.5,null]}})",
        R"({"root":["a"],"payload_kind":"other","blocks":{}})",
        R"({"blocks":{"b":{"id":"b","type":"heading","attrs":{"level":2}}},"root":["b"]})"};
    // A document long enough to be copied on a worker.
    Json longDoc = Json::object({{"root", Json::array()}, {"blocks", Json::object()}});
    // Ten blocks above the threshold, so that the copy takes the worker path. The result has to be
    // the same as for the short documents.
    for (std::size_t i = 0; i < NoteService::kBackgroundCopyBlocks + 10; ++i) {
        const std::string id = "b" + std::to_string(i);
        longDoc["root"].push_back(id);
        longDoc["blocks"][id] = Json::object({{"id", id}, {"type", "paragraph"}, {"content", {{"text", "line " + id}}}});
    }
    docs.push_back(longDoc.dump());
    int n = 0;
    for (const std::string &text : docs) {
        // Each document gets its own note id, so no remembered hash or disk state from the one
        // before can affect it.
        const QString id = QStringLiteral("n%1").arg(++n);
        service->savePrimaryJsonDebounced(id, entry(id), SharedJson(Json::parse(text)));
        test::wait(service->flushPrimaryJson(id));
        ASSERT_TRUE(store->lastOptions.preEncodedJson.has_value()) << text;
        const Json stored = *parseJson(*store->lastOptions.preEncodedJson);
        // Parsing the bytes and writing them out again must give the same bytes, which shows that
        // splicing in existing text leaves no difference in spacing, escapes or key order.
        EXPECT_EQ(*store->lastOptions.preEncodedJson, dumpJson(stored)) << text;
        Json expectedDoc = Json::parse(text);
        // The kind is set first and the document's own members are copied over it. For the fourth
        // document the stored kind is therefore "other" and not the default.
        Json withKind = Json::object({{"payload_kind", "blocks_v2_primary"}});
        for (auto &[k, v] : expectedDoc.items())
            withKind[k] = v;
        EXPECT_EQ(dumpJson(stored["doc"]), dumpJson(withKind)) << text;
        const auto cached = test::wait(service->tryReadPrimaryJson(id));
        ASSERT_TRUE(cached.has_value());
        EXPECT_EQ(dumpJson(cached->get()), *store->lastOptions.preEncodedJson) << text; // the cache holds what was written
        // The same document again is not written (a long one's copy is dropped).
        const int writes = store->writes;
        service->savePrimaryJsonDebounced(id, entry(id), SharedJson(Json::parse(text)));
        test::wait(service->flushPrimaryJson(id));
        EXPECT_EQ(store->writes, writes) << text;
    }
}

// A document handed with its text (as the editor's drafts come) is stored with that very text
// instead of being written out again; what is stored reads back as the document.
TEST_F(SavePipeline, DocumentHandedWithItsTextIsStoredWithThatText) {
    // The escape is a form dumpJson does not write, so the bytes tell which text was stored.
    const std::string text =
        R"({"root":["b1"],"blocks":{"b1":{"id":"b1","type":"paragraph","content":{"text":"caf\u00e9","spans":[]},"attrs":{}}}})";
    const SharedJson value(Json::parse(text));
    service->savePrimaryJsonDebounced("n1", entry("n1"), SharedJson::withText(value, QByteArray::fromStdString(text)));
    test::wait(service->flushPrimaryJson("n1"));
    ASSERT_TRUE(store->lastOptions.preEncodedJson.has_value());
    const QByteArray stored = *store->lastOptions.preEncodedJson;
    EXPECT_TRUE(stored.contains(R"("doc":{"payload_kind":"blocks_v2_primary","root":["b1"],"blocks":{"b1":{"id":"b1","type":"paragraph","content":{"text":"caf\u00e9")"))
        << stored.toStdString();
    const std::optional<Json> parsed = parseJson(stored);
    ASSERT_TRUE(parsed.has_value());
    Json doc = (*parsed)["doc"];
    // The kind was added on storing and is not part of the handed document, so it is removed
    // before the comparison.
    doc.erase("payload_kind");
    EXPECT_EQ(doc, value.get());
    EXPECT_EQ(textOf(onDisk("n1")), QString::fromUtf8("caf\xC3\xA9"));
    // Without a text, the same document is written out as dumpJson writes it.
    service->savePrimaryJsonDebounced("n2", entry("n2"), value);
    test::wait(service->flushPrimaryJson("n2"));
    ASSERT_TRUE(store->lastOptions.preEncodedJson.has_value());
    EXPECT_TRUE(store->lastOptions.preEncodedJson->contains(QByteArray("\"text\":\"caf\xC3\xA9\"")));
}

TEST_F(SavePipeline, AWriteUnderTheNoteLockNeverInterleavesWithASaveOfThatNote) {
    auto e = entry("n1");
    auto release = std::make_shared<Completion>();
    QList<int> writesSeenInside;
    // A coroutine lambda reaches its captures through the closure object. Keeping it in a named
    // local makes it last until the task has been waited for.
    std::function<QCoro::Task<void>()> body = [&]() -> QCoro::Task<void> {
        writesSeenInside << store->writes;
        co_await Completion::wait(release);
        writesSeenInside << store->writes;
    };
    auto outside = service->runUnderNoteWriteLock("n1", body);
    service->savePrimaryJsonDebounced("n1", e, blocks("typed"));
    auto flush = service->flushPrimaryJson("n1");
    service->savePrimaryJsonDebounced("other", entry("other"), blocks("x"));
    test::wait(service->flushPrimaryJson("other"));
    EXPECT_EQ(store->writes, 1) << "another note's save is not held up";
    release->complete();
    test::wait(std::move(outside));
    test::wait(std::move(flush));
    // The 0 is read on entry. The 1 is the other note's write, which went through while the lock
    // was held; had this note's save slipped in as well, the second value would be 2.
    EXPECT_EQ(writesSeenInside, (QList<int>{0, 1})) << "the note's save waited for the lock";
    EXPECT_EQ(store->writes, 2);
    EXPECT_EQ(textOf(onDisk("n1")), "typed");
}

// A writer from outside the editor (the agent API) holds the note's write lock across its
// read and write: a debounced save that falls due meanwhile waits and then lands after it.
TEST_F(SavePipeline, SaveFallingDueUnderAnOutsideWriteWaitsForIt) {
    auto e = entry("n1");
    service->savePrimaryJsonDebounced("n1", e, blocks("typed"));
    QStringList order;
    bool release = false;
    std::function<QCoro::Task<void>()> body = [&]() -> QCoro::Task<void> {
        order << QStringLiteral("outside start");
        // Polls in real time because the manual clock drives the service's timers but not this
        // sleep. The lock stays held for as long as the loop runs.
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        order << QStringLiteral("outside end");
    };
    service->onPrimaryJsonWritten = [&](const QString &) { order << QStringLiteral("save"); };
    // The lock is taken before the clock moves, so the save that falls due at 800 ms finds it
    // held.
    auto held = service->runUnderNoteWriteLock(QStringLiteral("n1"), body);
    clock.advance(800);
    // Lets the event loop run for a while, so that a save that ignored the lock would have had the
    // chance to write.
    QTest::qWait(30);
    EXPECT_EQ(store->writes, 0) << "the save waits for the lock";
    release = true;
    test::wait(std::move(held));
    // The timer started this save, so the test has no task to wait for and polls the write counter
    // instead.
    EXPECT_TRUE(test::waitUntil([&] { return store->writes == 1; }));
    EXPECT_EQ(order, (QStringList{"outside start", "outside end", "save"}));
    EXPECT_EQ(textOf(onDisk("n1")), "typed");
}

// A note kept as Markdown text has its content in its body: the save writes an edited body to
// the note's file, keeps a front-matter header the file opens with, and never writes a body
// that was only loaded (or is a list's placeholder), a ".md.enc" note's body, or a file
// outside the vault.
TEST_F(SavePipeline, AMarkdownNotesEditedBodyReachesItsFile) {
    const auto fileText = [](const QString &path) {
        QFile f(path);
        // The marker stands for a file that cannot be opened, which keeps a missing file distinct
        // from an empty one.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
    };
    const auto writeFile = [](const QString &path, const QString &text) {
        QFile f(path);
        // A fatal assertion merely returns from this lambda, so the caller wraps the call to stop
        // the test as well.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    };
    struct Case {
        const char *name;
        const char *onDisk;
        bool edit;
        const char *wantStart;
        const char *wantEnd;
    };
    int n = 0;
    // The entry's title is "Plain" throughout. In the second case the kept header is rewritten
    // from "title: Old" to "title: Plain" while the body is replaced; the two cases without an
    // edit must leave the file's text as it was.
    for (const Case &c : {Case{"edited plain file", "old body", true, "new body", "new body"},
                          Case{"edited file with a header", "---\ntitle: Old\n---\nold body", true, "---\ntitle: Plain", "new body"},
                          Case{"loaded and pinned only", "old body", false, "old body", "old body"},
                          Case{"placeholder pinned only", "keep me", false, "keep me", "keep me"}}) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("md%1").arg(n++);
        const QString path = dir.path() + "/notes/" + id + ".md";
        ASSERT_NO_FATAL_FAILURE(writeFile(path, QString::fromUtf8(c.onDisk)));
        store->records[id].id = id;
        auto e = std::make_shared<NoteEntry>(path, std::make_shared<NoteMeta>(QStringLiteral("Plain")), QString());
        // The placeholder case keeps the empty body it was built with. Writing that body would
        // wipe "keep me", so the save must go by whether the body was edited and not by whether it
        // differs from the file.
        if (QLatin1String(c.name) != QLatin1String("placeholder pinned only"))
            e->setBodyFromLoad(QStringLiteral("old body"));
        // Pinning gives the save a change to store even when the body was not edited, so the last
        // two cases do exercise a real save.
        e->setPinned(true);
        if (c.edit)
            e->setBody(QStringLiteral("new body"));
        ASSERT_TRUE(test::wait(service->saveNote(e)));
        const QString written = fileText(path);
        EXPECT_TRUE(written.startsWith(QString::fromUtf8(c.wantStart))) << written.toStdString();
        EXPECT_TRUE(written.endsWith(QString::fromUtf8(c.wantEnd))) << written.toStdString();
        EXPECT_FALSE(e->bodyEdited());
        EXPECT_FALSE(e->dirty());
    }

    // A document note's body is never its file's content.
    auto document = entry("doc1");
    store->records["doc1"].id = "doc1";
    document->setBody(QStringLiteral("typed"));
    ASSERT_TRUE(test::wait(service->saveNote(document)));
    // The body was edited, but the entry's file is a ".md.enc" one. The save succeeds without
    // creating that file.
    EXPECT_EQ(fileText(document->file()), QStringLiteral("<none>"));

    // A Markdown note whose file lies outside the vault is refused, and nothing is written.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("away.md"));
    store->records["away"].id = "away";
    auto away = std::make_shared<NoteEntry>(outside, std::make_shared<NoteMeta>(QStringLiteral("Away")), QString());
    away->setBody(QStringLiteral("typed"));
    // The save fails with an error instead of returning false, so the caller cannot take the
    // unsaved edit for a save that had nothing to do.
    EXPECT_THROW(test::wait(service->saveNote(away)), IoError);
    EXPECT_EQ(fileText(outside), QStringLiteral("<none>"));
    EXPECT_TRUE(away->bodyEdited()) << "the edit still waits to be written";
}

// What is on disk stays encrypted, interrupted writes lose nothing, and the index's
// maintenance: snapshots, the deferred journal, orphans, sync merges, removed records.
#include "vault_fixture.h"

#include "services/vault/vault_crypto.h"

#include <QThread>
#include <QTimer>
#include <QCoroTimer>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {
// Works on a copy, so the caller's document keeps its text. The document needs at least one root
// block: with an empty root the lookup yields null and get<std::string>() throws.
Json docWithBody(const Json &doc, const QString &text) {
    Json d = doc;
    const std::string first = d["doc"]["root"][0].get<std::string>();
    d["doc"]["blocks"][first]["content"]["text"] = toStd(text);
    return d;
}
} // namespace

TEST_F(VaultTest, NoNoteTextAppearsInAnyFileOfTheVault) {
    useFastKdf();
    // Each needle enters by its own route: note titles, a note body, attachment bytes and a blob.
    // The titles get a suffix ("0" to "2", or "md"), so the search for the bare needle matches any
    // of them.
    const QStringList needles{"Zebra-Title-41", "Quokka body sentence 97", "Secret-Attachment-Bytes", "Blob-Plain-73"};
    {
        // The inner scope closes this store before the vault is opened again below, so the scan
        // sees what two separate runs leave on disk.
        auto repo = open("pw");
        for (int i = 0; i < 3; ++i) {
            const IndexRecord r = wait(repo->notes().create("note", {"tag-x"}, needles[0] + QString::number(i)));
            auto doc = wait(repo->notes().readPrimaryJson(r.id));
            wait(repo->notes().writePrimaryJson(r.id, docWithBody(*doc, needles[1]), {}));
            (void)wait(repo->saveAttachment(needles[2].toUtf8(), r.id, "f_abcdefghijklmnop.png"));
        }
        (void)wait(repo->notes().create("note", {}, needles[0] + "md", needles[1]));
        wait(repo->writeVaultBlob("derived/some_blob", needles[3].toUtf8()));
        wait(repo->index().journalDeferredIndexRecord(repo->index().items().first().id));
        wait(repo->index().saveIndex());
    }
    auto repo = open("pw"); // a second open also snapshots and seals
    // These files may be something other than a cipher box, but they are still searched for the
    // needles, because that loop runs before this list is consulted.
    const QStringList plainAllowed{"mk.json", ".keyguard/mk.sealed", ".keyguard/mk.fingerprint", ".keyguard/vault_id"};
    int encryptedFiles = 0;
    for (const auto &[rel, bytes] : folderBytes(vault)) {
        for (const QString &n : needles) {
            EXPECT_FALSE(bytes.contains(n.toUtf8())) << rel.toStdString() << " holds " << n.toStdString();
            EXPECT_FALSE(bytes.contains(n.toUtf8().toBase64())) << rel.toStdString();
        }
        if (!plainAllowed.contains(rel)) {
            EXPECT_TRUE(crypto::looksLikeBox(bytes)) << rel.toStdString() << " is not a cipher box";
            ++encryptedFiles;
        }
    }
    // A lower bound of 10 and not an exact count, since snapshots and other upkeep files are
    // sealed as well and raise the number.
    EXPECT_GE(encryptedFiles, 3 + 3 + 1 + 1 + 1 + 1); // notes, attachments, md note, blob, index, data key
    // Three notes from the loop plus the markdown one. Attachments and blobs add no index record.
    EXPECT_EQ(repo->index().items().size(), 4);
}

// A write stopped between any two steps of the atomic writer leaves the note readable in
// its old or its new form, and the index readable too.
class InterruptedWrite : public VaultTest, public ::testing::WithParamInterface<AtomicWriteStep> {};

// Runs once for each step of the atomic writer. The note is first saved whole with "old body",
// then a second write is stopped at the step under test, and a fresh store reads what is left.
TEST_P(InterruptedWrite, LeavesOldOrNewContent) {
    useFastKdf();
    QString id;
    {
        auto repo = open("pw");
        id = wait(repo->notes().create("note", {}, "Title")).id;
        auto doc = wait(repo->notes().readPrimaryJson(id));
        wait(repo->notes().writePrimaryJson(id, docWithBody(*doc, "old body"), {}));
        doc = wait(repo->notes().readPrimaryJson(id));
        const AtomicWriteStep failAt = GetParam();
        // The hook is asked at each step and returning false stops the write there. It is set only
        // after the old body is on disk, so the setup writes go through untouched.
        setAtomicWriteFaultHookForTesting([failAt](AtomicWriteStep s, const QString &) { return s != failAt; });
        PrimaryJsonWriteOptions opts;
        // The interrupted write changes the record's title along with the body, so it concerns the
        // index as well as the note file.
        opts.mutateMeta = [](IndexRecord &r) { r.title = "New title"; };
        bool failed = false;
        // Only IoError counts as the expected failure; an exception of another type leaves the
        // block and fails the test.
        try {
            wait(repo->notes().writePrimaryJson(id, docWithBody(*doc, "new body"), opts));
        } catch (const IoError &) {
            failed = true;
        }
        // The hook must be cleared before the vault is opened again, or writes made by that open
        // would stop at the same step.
        setAtomicWriteFaultHookForTesting({});
        EXPECT_TRUE(failed); // stopped after the rename too: the write is reported failed, the content is new
    }
    // A new store has nothing in memory from the failed write, so the checks below judge the files
    // alone.
    auto repo = open("pw");
    auto doc = wait(repo->notes().readPrimaryJson(id));
    ASSERT_TRUE(doc);
    const std::string first = (*doc)["doc"]["root"][0].get<std::string>();
    const QString body = fromStd((*doc)["doc"]["blocks"][first]["content"]["text"].get<std::string>());
    // The rename is what replaces the target. Stopped at TempOpened, TempWritten or TempSynced,
    // the note file still has its old bytes; stopped at Renamed, it already has the new ones.
    if (GetParam() == AtomicWriteStep::Renamed)
        EXPECT_EQ(body, "new body");
    else
        EXPECT_EQ(body, "old body");
    // The index still opens and lists the note once: it was neither lost nor added a second time
    // by the interrupted write.
    EXPECT_EQ(repo->index().items().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, InterruptedWrite,
                         ::testing::Values(AtomicWriteStep::TempOpened, AtomicWriteStep::TempWritten,
                                           AtomicWriteStep::TempSynced, AtomicWriteStep::Renamed));

TEST_F(VaultTest, FailedIndexWriteKeepsPreviousIndexAndRecordInMemory) {
    useFastKdf();
    auto repo = open("pw");
    // The raw bytes are kept for comparison, which is stricter than checking that the index still
    // decodes to the same records.
    const QByteArray before = readBytes(path("index.json.enc"));
    // This hook ignores the path, so whichever file is written first fails once its temporary has
    // been synced and before it replaces the target.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep s, const QString &) { return s != AtomicWriteStep::TempSynced; });
    EXPECT_THROW((void)wait(repo->notes().create("note", {}, "During full disk")), IoError);
    setAtomicWriteFaultHookForTesting({});
    // The note file was written first and failed as well, so nothing was added.
    EXPECT_EQ(readBytes(path("index.json.enc")), before);
    // A failed create must not leave a record in memory either; a later index save would otherwise
    // store an entry whose note file was never written.
    EXPECT_TRUE(repo->index().items().isEmpty());
}

TEST_F(VaultTest, LostIndexRecoveredFromNewestReadableSnapshot) {
    useFastKdf();
    auto repo = open("pw");
    (void)wait(repo->notes().create("note", {}, "One"));
    (void)wait(repo->notes().create("note", {}, "Two"));
    wait(repo->index().saveIndex()); // the snapshot taken now holds both notes
    const QDir snaps(path(".keyguard/index_snapshots"));
    // QDir sorts by name by default, so files.last() below is the snapshot with the highest name.
    // The assertion guards that call against an empty list.
    QStringList files = snaps.entryList({"*.enc"}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    // Three snapshots of different ages: the newest is damaged.
    const QByteArray good = readBytes(snaps.filePath(files.last()));
    // The store's own snapshots go away, so that recovery can choose only among the three placed
    // here.
    for (const QString &f : files)
        QFile::remove(snaps.filePath(f));
    const QDateTime now = QDateTime::currentDateTime();
    // Writes a snapshot and sets its modification time back. The names rise with the times, so
    // ordering by name or by time gives the same newest file. ASSERT_TRUE inside the lambda leaves
    // only the lambda, not the test.
    auto place = [&](const QString &name, const QByteArray &bytes, int secondsAgo) {
        writeBytes(snaps.filePath(name), bytes);
        QFile f(snaps.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(now.addSecs(-secondsAgo), QFileDevice::FileModificationTime);
    };
    // Recovery has to pass over this one: it is the newest, but with its last 10 bytes cut off the
    // box no longer opens. The file placed next, 20 seconds old, is the one to be used.
    place("20200101-000003.enc", good.left(good.size() - 10), 10);
    place("20200101-000002.enc", good, 20);
    // A well-formed box sealed with a random key. It is the oldest, and choosing it would show up
    // as an index without the two notes.
    place("20200101-000001.enc", crypto::sealBox(randBytes(32), "{}"), 30);
    writeBytes(path("index.json.enc"), "lost");

    EXPECT_TRUE(wait(repo->index().recoverIndexFromSnapshot()));
    EXPECT_TRUE(repo->isUnlocked());
    EXPECT_EQ(repo->index().items().size(), 2);
    // Byte equality shows that the snapshot is put back as it was, not decrypted and sealed anew.
    EXPECT_EQ(readBytes(path("index.json.enc")), good);
}

TEST_F(VaultTest, SnapshotRecoveryWithoutSnapshotsChangesNothing) {
    useFastKdf();
    auto repo = open("pw");
    // Opening the vault may already have taken a snapshot, so the folder is emptied by removing it
    // and making it again.
    QDir(path(".keyguard/index_snapshots")).removeRecursively();
    QDir().mkpath(path(".keyguard/index_snapshots"));
    const QByteArray before = readBytes(path("index.json.enc"));
    // With nothing to recover from, the call reports false instead of throwing, and the index file
    // keeps its bytes.
    EXPECT_FALSE(wait(repo->index().recoverIndexFromSnapshot()));
    EXPECT_EQ(readBytes(path("index.json.enc")), before);
}

TEST_F(VaultTest, DeferredRecordsSurviveACrashBeforeTheIndexSave) {
    useFastKdf();
    QStringList ids;
    QString stale;
    {
        auto repo = open("pw");
        stale = wait(repo->notes().create("note", {}, "Saved")).id;
        // Records wrapped under the vault's real master key count as its own when the journal is
        // read back; the foreign record below uses a random key instead.
        const QByteArray mk = masterKeyFor("pw");
        QList<IndexRecord> batch;
        for (int i = 0; i < 10; ++i) {
            // The records are built by hand and not with notes().create(), since the test needs
            // them in the index in memory and in the journal, but not in the saved index file.
            IndexRecord r = IndexRecord::make(QStringLiteral("bulk-%1").arg(i), "note", QStringLiteral("Bulk %1").arg(i), {},
                                              false, false, false, 1, 1, wrapDekNow(mk, randBytes(32)));
            writeBytes(repo->notes().primaryJsonPath(r.id), "{}"); // the note file exists
            repo->index().insertIndexRecord(r);
            batch.append(r);
            ids.append(r.id);
        }
        // A foreign record, a record without a file and one already in the index are dropped.
        IndexRecord foreign = IndexRecord::make("foreign", "note", "F", {}, false, false, false, 1, 1,
                                                wrapDekNow(randBytes(32), randBytes(32)));
        writeBytes(repo->notes().primaryJsonPath("foreign"), "{}");
        // This one has a valid wrap and lacks only its note file, while "foreign" has a file and
        // lacks only a valid wrap, so each is dropped for a single reason.
        IndexRecord noFile = IndexRecord::make("nofile", "note", "N", {}, false, false, false, 1, 1,
                                               wrapDekNow(mk, randBytes(32)));
        // New records go in front, so the last item is the first note created, "Saved". Its
        // journal copy carries another title to show which version wins.
        IndexRecord dup = repo->index().items().last();
        dup.title = "journal copy";
        wait(repo->index().journalDeferredIndexRecords(batch + QList<IndexRecord>{foreign, noFile, dup}));
        // The process ends before the batch's index save.
    }
    auto repo = open("pw");
    // One saved note plus the ten bulk records. The foreign record, the one without a file and the
    // duplicate add nothing.
    EXPECT_EQ(repo->index().items().size(), 11);
    for (const QString &id : ids)
        EXPECT_TRUE(wait(repo->index().hasIndexRecord(id))) << id.toStdString();
    EXPECT_FALSE(wait(repo->index().hasIndexRecord("foreign")));
    // The index on disk takes precedence over the journal: a record found in both keeps the title
    // from the index.
    EXPECT_EQ(wait(repo->index().getRecord(stale)).title, "Saved");
    const auto journal = wait(repo->readVaultBlob("derived/pending_index_records"));
    ASSERT_TRUE(journal);
    // Once its records are taken over, the journal is written back as an empty object; the blob
    // itself stays and is not deleted.
    EXPECT_EQ(*journal, QByteArray("{}"));
}

TEST_F(VaultTest, JournallingAnUnknownIdWritesNothing) {
    useFastKdf();
    auto repo = open("pw");
    // The call takes only an id and needs the matching record from the index. For an id that is
    // not there it neither throws nor creates the journal file.
    wait(repo->index().journalDeferredIndexRecord("nobody"));
    EXPECT_FALSE(QFileInfo::exists(path("derived/pending_index_records.enc.json")));
}

// records is the number of notes created, missing how many of their files are then deleted, and
// removed the count that pruning should report.
struct PruneCase {
    const char *name;
    int records, missing;
    qint64 removed;
};
class Prune : public VaultTest, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(Prune, RemovesOrphansOnlyBelowTheSafetyRatio) {
    useFastKdf();
    auto repo = open("pw");
    QStringList ids;
    for (int i = 0; i < GetParam().records; ++i)
        ids.append(wait(repo->notes().create("note", {}, QStringLiteral("N%1").arg(i))).id);
    // Deletes the files of the first notes behind the store's back, leaving their records
    // orphaned. missing must not exceed records, as it indexes ids.
    for (int i = 0; i < GetParam().missing; ++i)
        QFile::remove(repo->notes().primaryJsonPath(ids[i]));
    // Pruning is all or nothing. Below the limit every orphan goes; at or above it the call
    // returns 0 and keeps all records, not just some of them.
    EXPECT_EQ(wait(repo->index().pruneOrphanedRecords()), GetParam().removed);
    EXPECT_EQ(repo->index().items().size(), GetParam().records - GetParam().removed);
}

// The cases bracket the limit: 4 of 10 missing is still pruned, 5 of 10 is refused, so it lies
// above 40 percent and at most at 50. The last argument names the cases, and gtest requires such
// names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Ratios, Prune,
                         ::testing::Values(PruneCase{"fourOfTen", 10, 4, 4}, PruneCase{"fiveOfTen", 10, 5, 0},
                                           PruneCase{"threeOfThree", 3, 3, 0}, PruneCase{"threeOfTen", 10, 3, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(VaultTest, PruneSkipsTrashedAndPlainMarkdownNotes) {
    useFastKdf();
    auto repo = open("pw");
    const QString a = wait(repo->notes().create("note", {}, "A")).id;
    const QString b = wait(repo->notes().create("note", {}, "B")).id;
    const QString c = wait(repo->notes().create("note", {}, "C")).id;
    // Note A loses its encrypted file but gets a markdown file under the same id, which counts as
    // its note file, so its record is no orphan.
    QFile::remove(repo->notes().primaryJsonPath(a));
    writeBytes(QDir(repo->notes().notesDir()).filePath(a + ".md"), "plain");
    QFile::remove(repo->notes().primaryJsonPath(b));
    // Note B has no file at all; only the trashed flag set here exempts its record.
    wait(repo->updateIndexMeta(b, [](IndexRecord &r) { r.trashed = true; }));
    EXPECT_EQ(wait(repo->index().pruneOrphanedRecords()), 0);
    EXPECT_EQ(repo->index().items().size(), 3);
    Q_UNUSED(c);
}

// A removed record takes the note's key with it; it is kept encrypted and comes back
// when the note file does.
TEST_F(VaultTest, PrunedRecordReturnsWhenItsFileReappears) {
    useFastKdf();
    QString gone;
    QByteArray savedFile;
    {
        auto repo = open("pw");
        // Four notes that keep their files make the orphan 1 of 5, well under the ratio at which
        // pruning refuses to act.
        for (int i = 0; i < 4; ++i)
            (void)wait(repo->notes().create("note", {}, QStringLiteral("Stay %1").arg(i)));
        gone = wait(repo->notes().create("note", {}, "Comes back")).id;
        // The encrypted bytes are saved before the file is removed. They can be read again only
        // with the key held in the note's index record, the very thing that pruning takes out.
        savedFile = readBytes(repo->notes().primaryJsonPath(gone));
        QFile::remove(repo->notes().primaryJsonPath(gone));
        EXPECT_EQ(wait(repo->index().pruneOrphanedRecords()), 1);
        EXPECT_FALSE(wait(repo->index().hasIndexRecord(gone)));
    }
    writeBytes(QDir(path("notes")).filePath(gone + ".json.enc"), savedFile); // e.g. sync brings it back
    auto repo = open("pw");
    // Opening the vault is enough to bring the record back; the test makes no explicit restore
    // call.
    ASSERT_TRUE(wait(repo->index().hasIndexRecord(gone)));
    // Decrypting the old file proves that the record returned with its original key and not merely
    // with its id and title.
    auto doc = wait(repo->notes().readPrimaryJson(gone));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["meta"]["title"], "Comes back");
}

TEST_F(VaultTest, SyncMergeKeepsLocalInsertsLetsRemoteWinAndKeepsDroppedRecords) {
    useFastKdf();
    auto repo = open("pw");
    // Both notes are created through this store, which makes them local inserts: a peer's list
    // that lacks them does not remove them.
    const IndexRecord shared = wait(repo->notes().create("note", {}, "Local title"));
    const IndexRecord mine = wait(repo->notes().create("note", {}, "Created here"));
    IndexRecord other = IndexRecord::make("old-local", "note", "Neither", {}, false, false, false, 1, 1,
                                          wrapDekNow(masterKeyFor("pw"), randBytes(32)));
    // A record loaded from the index: neither pending nor created during this store's life.
    wait(repo->index().mergeIndexFromSync(repo->index().exportIndexItemsForSync() + QList<Json>{other.toJson()}));
    // The remote list has the shared note under a new title and one unknown note. It leaves out
    // "Created here" and "old-local", which must fare differently.
    IndexRecord remoteShared = shared;
    remoteShared.title = "Remote title";
    IndexRecord remoteNew = IndexRecord::make("remote-new", "note", "From peer", {}, false, false, false, 1, 1,
                                              wrapDekNow(masterKeyFor("pw"), randBytes(32)));
    wait(repo->index().mergeIndexFromSync({remoteShared.toJson(), remoteNew.toJson()}));
    QStringList order;
    for (const auto &r : repo->index().items())
        order.append(r.id);
    // The local insert missing from the remote list comes first, followed by the remote items in
    // their own order.
    EXPECT_EQ(order, (QStringList{mine.id, shared.id, "remote-new"}));
    EXPECT_EQ(wait(repo->index().getRecord(shared.id)).title, "Remote title");
    // "old-local" also carries this vault's key, but it came in through a merge, so its absence
    // from the remote list counts as a removal.
    EXPECT_FALSE(wait(repo->index().hasIndexRecord("old-local")));
    // An item without an id and title is rejected with FormatError instead of being skipped.
    EXPECT_THROW(wait(repo->index().mergeIndexFromSync({Json::object()})), FormatError);
    // The dropped record is kept and comes back once its note file exists.
    writeBytes(repo->notes().primaryJsonPath("old-local"), "{}");
    // Returns the number of records put back. The note file written just above is what makes this
    // record eligible.
    EXPECT_EQ(wait(repo->index().restoreRemovedRecords()), 1);
    EXPECT_TRUE(wait(repo->index().hasIndexRecord("old-local")));
}

TEST_F(VaultTest, SyncFilterDropsOnlyProvenForeignItems) {
    useFastKdf();
    auto repo = open("pw");
    const IndexRecord own = wait(repo->notes().create("note", {}, "Own"));
    IndexRecord ownTwin = own;
    // The twin has an id the index does not know but a key wrap that this vault's key opens, and
    // the wrap alone is enough to keep it.
    ownTwin.id = "twin";
    // Without wraps nothing can be proven by key, so the id decides: the first of these two is in
    // the local index and is kept, the second is unknown and is dropped.
    Json noWrapsLocal = Json::object({{"id", toStd(own.id)}, {"title", "x"}});
    Json noWrapsMissing = Json::object({{"id", "missing"}, {"title", "x"}});
    IndexRecord foreign = IndexRecord::make("foreign", "note", "F", {}, false, false, false, 1, 1,
                                            wrapDekNow(randBytes(32), randBytes(32)));
    const auto kept = wait(repo->index().filterOwnVaultItems(
        {own.toJson(), ownTwin.toJson(), noWrapsLocal, noWrapsMissing, foreign.toJson()}));
    QStringList ids;
    for (const Json &j : kept)
        ids.append(fromStd(j["id"].get<std::string>()));
    // The output keeps the input order and is not reduced to unique ids: own.id appears once for
    // the full record and once for the item without wraps.
    EXPECT_EQ(ids, (QStringList{own.id, "twin", own.id}));
    const auto diag = wait(repo->index().diagnoseForeignIndexEntries());
    // Filtering adds nothing to the index: it still holds the one note, whose key opens, so no
    // foreign entry is reported.
    EXPECT_EQ(diag.totalRecords, 1);
    EXPECT_TRUE(diag.entries.isEmpty());
}

TEST_F(VaultTest, CreationTimeKeepsTimeOfDayAndIsClamped) {
    useFastKdf();
    auto repo = open("pw");
    const QString id = wait(repo->notes().create("note", {}, "Dated")).id;
    const QDateTime at1430(QDate(2024, 3, 5), QTime(14, 30), Qt::LocalTime);
    wait(repo->updateIndexMeta(id, [&](IndexRecord &r) { r.created = at1430.toMSecsSinceEpoch(); }, true));
    // Only the date of the new value is used. The 03:00 given here is ignored and the 14:30 stored
    // before is carried over to 2025-07-01.
    wait(repo->updateCreatedMs(id, QDateTime(QDate(2025, 7, 1), QTime(3, 0), Qt::LocalTime)));
    const QDateTime moved = QDateTime::fromMSecsSinceEpoch(wait(repo->index().getRecord(id)).created, Qt::LocalTime);
    EXPECT_EQ(moved.date(), QDate(2025, 7, 1));
    EXPECT_EQ(moved.time(), QTime(14, 30));
    // A date past the upper bound is cut to the last millisecond before 2100-01-01 local time. The
    // time of day is not kept in that case.
    wait(repo->updateCreatedMs(id, QDateTime(QDate(2200, 1, 1), QTime(0, 0), Qt::LocalTime)));
    EXPECT_EQ(wait(repo->index().getRecord(id)).created,
              QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch() - 1);
    EXPECT_THROW(wait(repo->updateCreatedMs("nobody", QDateTime::currentDateTime())), StateError);
}

TEST_F(VaultTest, RecordJournalledDuringAnIndexSaveSurvivesItsTrim) {
    useFastKdf();
    // A writer that gives way to the event loop before each index write.
    AtomicWriter slow = [](QString p, QString text) -> QCoro::Task<void> {
        // Only the index write waits. Journal writes go straight through, so one can finish while
        // an index save is suspended here.
        if (p.endsWith("index.json.enc")) {
            QTimer t;
            t.setSingleShot(true);
            t.start(5);
            co_await t;
        }
        writeFileAtomic(p, text.toUtf8());
    };
    PasswordPrompt ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); };
    // The store is built directly and not through the open() helper because it needs the slow
    // writer.
    EncryptedRepo repo(ask, slow, false);
    wait(repo.init(vault));
    const QByteArray mk = masterKeyFor("pw");
    // Puts a record into the index in memory without saving it, which leaves its id among the
    // pending inserts. The note file is written too, so that the record is not an orphan.
    auto pending = [&](const QString &id) {
        IndexRecord r = IndexRecord::make(id, "note", id, {}, false, false, false, 1, 1, wrapDekNow(mk, randBytes(32)));
        writeBytes(repo.notes().primaryJsonPath(id), "{}");
        repo.index().insertIndexRecord(r);
        return r;
    };
    wait(repo.index().journalDeferredIndexRecords({pending("early")}));
    const qint64 writes = repo.index().indexWritesDone();
    // A QCoro task runs at once up to its first suspension. The content to be written is therefore
    // settled, with "early" and without "late", before the next line adds the second record.
    auto save = repo.index().saveIndex(); // starts, then waits inside the index write
    wait(repo.index().journalDeferredIndexRecords({pending("late")}));
    // Guards the premise of the test: had the save finished already, "late" would not have been
    // journalled in the middle of it.
    EXPECT_EQ(repo.index().indexWritesDone(), writes); // the save is still running
    wait(std::move(save));
    EXPECT_EQ(repo.index().indexWritesDone(), writes + 1);
    // The trim after a save may remove only what that save wrote. Clearing the whole journal would
    // lose "late", which is not in the index file yet.
    const Json journal = wait(repo.index().loadDeferredIndexJournal());
    EXPECT_FALSE(journal.contains("early"));
    EXPECT_TRUE(journal.contains("late"));
    // "late" also stays pending in memory, while "early" is released because the file now has it.
    EXPECT_TRUE(repo.index().pendingInsertIds().contains("late"));
    EXPECT_FALSE(repo.index().pendingInsertIds().contains("early"));
}

// The three ways records leave the index all keep what they remove; when keeping fails
// the operation fails and neither the index in memory nor the file changes.
enum class Removal { SyncMerge, Purge, Prune };

// keepingFails makes the write of the removed-records blob fail, so that each path is tried with
// and without a working store for what it removes.
struct RemovalCase {
    Removal removal;
    bool keepingFails;
};

class RemovedRecordKeeping : public VaultTest, public ::testing::WithParamInterface<RemovalCase> {
protected:
    // Runs one of the three paths so that exactly the "stray" record is affected. The checks are
    // EXPECT and not ASSERT because ASSERT uses a plain return, which a coroutine does not allow.
    // When keeping fails, co_await throws before the count is checked.
    QCoro::Task<void> remove(EncryptedRepo &repo, Removal removal) {
        switch (removal) {
        // The remote list is the store's own export without "stray", which looks like a peer that
        // has dropped that record.
        case Removal::SyncMerge: {
            QList<Json> remote;
            for (const Json &j : repo.index().exportIndexItemsForSync())
                if (j["id"] != "stray")
                    remote.append(j);
            co_await repo.index().mergeIndexFromSync(remote);
            break;
        }
        case Removal::Purge: {
            const qint64 purged = co_await repo.index().purgeForeignIndexEntries();
            EXPECT_EQ(purged, 1);
            break;
        }
        // Stray is the only record without a note file, 1 of 5, so the safety ratio does not stop
        // the pruning.
        case Removal::Prune: {
            const qint64 pruned = co_await repo.index().pruneOrphanedRecords();
            EXPECT_EQ(pruned, 1);
            break;
        }
        }
    }
};

TEST_P(RemovedRecordKeeping, RemovedRecordIsKeptOrNothingChanges) {
    useFastKdf();
    {
        auto repo = open("pw");
        for (int i = 0; i < 4; ++i)
            wait(repo->notes().create("note", {}, QStringLiteral("Real %1").arg(i)));
        // No note file, and a key wrap this vault's key does not open.
        repo->index().insertIndexRecord(IndexRecord::make("stray", "note", "Stray", {}, false, false, false, 1, 1,
                                                  wrapDekNow(randBytes(32), randBytes(32))));
        wait(repo->index().saveIndex());
    }
    auto repo = open("pw"); // loaded records: none pending, none unsynced
    const QList<IndexRecord> before = repo->index().items();
    const QByteArray indexBefore = readBytes(path("index.json.enc"));
    // Opening the vault must not have dropped the stray record by itself, or the removal below
    // would have nothing to act on.
    ASSERT_EQ(before.size(), 5);
    // Only files of the removed-records blob fail; a write of the index would still succeed. An
    // unchanged index thus shows that keeping comes before any change to it.
    if (GetParam().keepingFails)
        setAtomicWriteFaultHookForTesting([](AtomicWriteStep, const QString &temp) {
            return !temp.contains("removed_index_records");
        });
    // The exception is stored and not checked on the spot, so that the hook is cleared before any
    // assertion can leave the test.
    std::exception_ptr error;
    try {
        wait(remove(*repo, GetParam().removal));
    } catch (...) {
        error = std::current_exception();
    }
    setAtomicWriteFaultHookForTesting({});
    if (GetParam().keepingFails) {
        EXPECT_TRUE(error);
        EXPECT_EQ(repo->index().items(), before);
        EXPECT_EQ(readBytes(path("index.json.enc")), indexBefore);
        // The failed write leaves no blob behind, so the record is not both kept and still in the
        // index.
        EXPECT_FALSE(wait(repo->readVaultBlob(VaultIndexStore::removedRecordsBlobKey())));
        return;
    }
    ASSERT_FALSE(error);
    EXPECT_FALSE(wait(repo->index().hasIndexRecord("stray")));
    EXPECT_EQ(repo->index().items().size(), 4);
    const auto kept = wait(repo->readVaultBlob(VaultIndexStore::removedRecordsBlobKey()));
    ASSERT_TRUE(kept);
    const auto keptJson = parseJson(*kept);
    // The kept records form an object keyed by id, each holding the record's own JSON, from which
    // it can be restored.
    ASSERT_TRUE(keptJson && keptJson->contains("stray"));
    EXPECT_EQ((*keptJson)["stray"]["title"], "Stray");
}

INSTANTIATE_TEST_SUITE_P(Paths, RemovedRecordKeeping,
                         ::testing::Values(RemovalCase{Removal::SyncMerge, false}, RemovalCase{Removal::SyncMerge, true},
                                           RemovalCase{Removal::Purge, false}, RemovalCase{Removal::Purge, true},
                                           RemovalCase{Removal::Prune, false}, RemovalCase{Removal::Prune, true}));

TEST_F(VaultTest, SnapshotSweepRemovesTemporariesOfInterruptedCopies) {
    useFastKdf();
    auto repo = open("pw");
    wait(repo->notes().create("note", {}, "One"));
    const QDir snaps(path(".keyguard/index_snapshots"));
    // A copy of this process cut short (the index save itself goes on) ...
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &temp) {
        // Stops just the snapshot copy, after its temporary is written, so the partial file stays
        // in the folder. The index save that triggered the copy must not throw.
        return !(temp.contains("index_snapshots") && step == AtomicWriteStep::TempWritten);
    });
    wait(repo->index().saveIndex());
    setAtomicWriteFaultHookForTesting({});
    // Temporaries carry the token of the process that wrote them, which tells this process's
    // leftovers from those of others.
    const QStringList ownLeft = snaps.entryList({"*." + atomicWriteToken() + ".tmp"}, QDir::Files);
    ASSERT_EQ(ownLeft.size(), 1);
    const QString own = snaps.filePath(ownLeft.first());
    // ... one of a crashed earlier run, and one another running process is writing now.
    const QString crashed = snaps.filePath("20240101-000001.enc.1234-5678.tmp");
    const QString inFlight = snaps.filePath("20240101-000002.enc.4321-8765.tmp");
    for (const QString &p : {crashed, inFlight})
        writeBytes(p, "partial");
    {
        // Age is the only thing that separates the two foreign temporaries: this one is set back
        // by an hour, the other keeps the time of its writing.
        QFile f(crashed);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    wait(repo->index().saveIndex()); // takes a snapshot, then sweeps
    // Its own leftover goes even though it is only moments old, while the equally fresh file with
    // another token stays.
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_FALSE(QFileInfo::exists(crashed));
    EXPECT_TRUE(QFileInfo::exists(inFlight));
    EXPECT_FALSE(snaps.entryList({"*.enc"}, QDir::Files).isEmpty()); // the snapshots themselves stay
}

// Reading a note (its record, then its file) leaves the index's records shared with a copy
// a caller holds, as the library does while it lists them: the whole list is not copied to
// hand out one record. Each read gives the record of the note asked for.
TEST_F(VaultTest, ReadingNotesLeavesTheRecordsSharedWithACopyHeldOutside) {
    useFastKdf();
    auto repo = open("pw");
    QStringList ids;
    for (const char *title : {"First", "Second", "Third"})
        ids << wait(repo->notes().create("note", {}, QString::fromLatin1(title))).id;
    // QList is implicitly shared, so this copy costs no record copies until one side is modified
    // or accessed in a way that detaches it.
    const QList<IndexRecord> held = repo->index().items();
    ASSERT_TRUE(held.isSharedWith(repo->index().items()));
    // The order differs from both creation order and list order, so a lookup that returned a fixed
    // position would be noticed.
    for (const QString &id : {ids[2], ids[0], ids[1]}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(wait(repo->index().getRecord(id)).id, id);
        const std::optional<Json> doc = wait(repo->notes().readPrimaryJson(id));
        ASSERT_TRUE(doc.has_value());
        EXPECT_EQ(QString::fromStdString((*doc)["note_id"].get<std::string>()), id);
        // A single non-const access to the list on the read path would detach it and copy every
        // record; that makes this check false.
        EXPECT_TRUE(held.isSharedWith(repo->index().items()));
    }
    // An unknown id reloads the index from its file first, then fails.
    EXPECT_THROW((void)wait(repo->index().getRecord(QStringLiteral("no-such-note"))), StateError);
    // The reload caused by the unknown id brings back the same three records, with none lost or
    // doubled.
    EXPECT_EQ(repo->index().items().size(), 3);
}

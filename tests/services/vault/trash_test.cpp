// Moving notes to the vault's trash, restoring them and deleting them for good, checked on
// the files of a real vault folder and on the index read back by a fresh store.
#include "vault_fixture.h"

#include <QDateTime>

using namespace zd;
using namespace zd::test;

namespace {

// Gives each test an unlocked vault and helpers to look at it from outside. Results are read from
// the folder or through a second store, since the index in the memory of the working store could
// be right while nothing was saved.
class TrashTest : public VaultTest {
protected:
    // The base set-up runs first because the store is opened on the vault it prepares.
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = open(QStringLiteral("pw"));
    }

    QString makeNote(const QString &title) {
        return wait(repo->notes().create(QStringLiteral("note"), {}, title, QStringLiteral("body of ") + title)).id;
    }
    // The suffix selects the stored form: ".md.enc" for current notes and ".md" for the oldest
    // plain ones. A file keeps its name in the trash, so trashFile differs only in the folder.
    QString notesFile(const QString &id, const char *suffix = ".md.enc") const {
        return path(QStringLiteral("notes/") + id + QString::fromLatin1(suffix));
    }
    QString trashFile(const QString &id, const char *suffix = ".md.enc") const {
        return path(QStringLiteral(".trash/") + id + QString::fromLatin1(suffix));
    }
    // The index as a new store opened on the folder reads it.
    QList<IndexRecord> recordsOnDisk() {
        auto fresh = makeRepo({QStringLiteral("pw")});
        wait(fresh->init(vault));
        return fresh->index().items();
    }
    // The result points into the list passed in, so keep that list in a variable while the pointer
    // is used. A temporary list is good only within the same statement, as in
    // byId(recordsOnDisk(), id)->trashed. Returns null for an unknown id.
    static const IndexRecord *byId(const QList<IndexRecord> &records, const QString &id) {
        for (const auto &r : records)
            if (r.id == id)
                return &r;
        return nullptr;
    }

    // A member of the derived fixture, so it is destroyed before the members of VaultTest.
    std::unique_ptr<EncryptedRepo> repo;
};

TEST_F(TrashTest, MoveRestoreRoundTripMovesFilesKeepsAttachmentsAndStampsTheTrashingTime) {
    const QString id = makeNote(QStringLiteral("Plan"));
    const QByteArray noteBytes = readBytes(notesFile(id));
    // Without this an unreadable file could compare equal to another unreadable file, and the
    // later byte checks would prove nothing.
    ASSERT_FALSE(noteBytes.isEmpty());
    writeBytes(path(QStringLiteral("notes/attachments/") + id + QStringLiteral("/a.png.enc")), "att");
    // Trash expiry counts from the trashing: the record's update time is stamped then.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    wait(repo->moveToTrash(id));
    EXPECT_FALSE(QFileInfo::exists(notesFile(id)));
    EXPECT_EQ(readBytes(trashFile(id)), noteBytes); // moved, not re-encrypted
    EXPECT_EQ(readBytes(path(QStringLiteral("notes/attachments/") + id + QStringLiteral("/a.png.enc"))), "att");
    {
        const auto records = recordsOnDisk();
        const IndexRecord *r = byId(records, id);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->trashed);
        EXPECT_GE(r->updated, before);
        EXPECT_LE(r->updated, QDateTime::currentMSecsSinceEpoch());
        EXPECT_EQ(r->title, QStringLiteral("Plan"));
    }
    // One index serves both listings: the trashed flag moves the note from list to listTrash.
    EXPECT_EQ(wait(repo->listTrash()).size(), 1);
    EXPECT_TRUE(wait(repo->list()).isEmpty());

    wait(repo->restoreFromTrash(id));
    EXPECT_EQ(readBytes(notesFile(id)), noteBytes);
    EXPECT_FALSE(QFileInfo::exists(trashFile(id)));
    const auto records = recordsOnDisk();
    ASSERT_NE(byId(records, id), nullptr);
    EXPECT_FALSE(byId(records, id)->trashed);
    // Matching bytes show that the file came back; reading the text through a new store shows that
    // it can still be decrypted.
    auto reopened = makeRepo({QStringLiteral("pw")});
    wait(reopened->init(vault));
    EXPECT_EQ(wait(reopened->notes().readPlain(id)), QStringLiteral("body of Plan"));
}

TEST_F(TrashTest, MissingRecordGetsTrashedPlaceholderAndOldestFormsMoveToo) {
    const QString known = makeNote(QStringLiteral("Known"));
    // Only the oldest plain form, and no index record.
    const QString loose = QStringLiteral("0123456789abcdef-loose");
    writeBytes(notesFile(loose, ".md"), "# plain");
    wait(repo->moveToTrash(loose));
    EXPECT_EQ(readBytes(trashFile(loose, ".md")), "# plain");
    EXPECT_FALSE(QFileInfo::exists(notesFile(loose, ".md")));
    // A note with no file at all is still marked trashed.
    const QString ghost = QStringLiteral("ghost");
    wait(repo->moveToTrash(ghost));

    const auto records = recordsOnDisk();
    const IndexRecord *p = byId(records, loose);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->title, QStringLiteral("01234567"));
    EXPECT_TRUE(p->trashed);
    EXPECT_EQ(p->kind, QStringLiteral("note"));
    EXPECT_EQ(p->mkWrap, byId(records, known)->mkWrap) << "placeholder copies the first record's mk wrap";
    // Both times come from one reading of the clock, so they are equal and not merely close.
    EXPECT_EQ(p->created, p->updated);
    ASSERT_NE(byId(records, ghost), nullptr);
    EXPECT_EQ(byId(records, ghost)->title, QStringLiteral("ghost"));
    EXPECT_EQ(records.last().id, ghost) << "placeholders go to the end";
}

TEST_F(TrashTest, BatchReportsFailuresGoesOnAndSavesTheIndexOnce) {
    const QString a = makeNote(QStringLiteral("A"));
    const QString b = makeNote(QStringLiteral("B"));
    const qint64 writesBefore = repo->index().indexWritesDone();
    // The bad id stands between two good ones, so b is moved only if the batch goes on after a
    // failure.
    const auto result = wait(repo->batchMoveToTrash({a, QStringLiteral("../escape"), b}));
    EXPECT_EQ(result.moved, 2);
    EXPECT_EQ(result.failedIds, QStringList{QStringLiteral("../escape")});
    // One save covers the whole batch; a save per note would add two.
    EXPECT_EQ(repo->index().indexWritesDone(), writesBefore + 1);
    EXPECT_TRUE(QFileInfo::exists(trashFile(a)));
    EXPECT_TRUE(QFileInfo::exists(trashFile(b)));
    const auto records = recordsOnDisk();
    EXPECT_EQ(byId(records, a)->updated, byId(records, b)->updated) << "one time for the whole batch";
    EXPECT_EQ(byId(records, QStringLiteral("../escape")), nullptr);

    // Nothing moved: nothing saved.
    const auto dumpBefore = folderDump(vault);
    const auto none = wait(repo->batchMoveToTrash({QStringLiteral("a/b"), QStringLiteral("..")}));
    EXPECT_EQ(none.moved, 0);
    EXPECT_EQ(none.failedIds.size(), 2);
    // A batch in which every id fails must not even rewrite the index, as a new write would change
    // the folder.
    EXPECT_EQ(folderDump(vault), dumpBefore);
}

TEST_F(TrashTest, RefusalsNameTheirCauseAndLeaveEveryByteAsItWas) {
    const QString id = makeNote(QStringLiteral("Kept"));
    wait(repo->moveToTrash(id));
    QFile::remove(trashFile(id)); // the trash file went missing
    struct Case {
        const char *what;
        // Held as a function because a QCoro task starts running as soon as it is called. The
        // operation must begin inside the loop, after the folder has been dumped.
        std::function<QCoro::Task<void>()> run;
        QString message;
    };
    // The messages also fix the order of the checks. "nope" has neither record nor trash file and
    // the error names the record, so the index is asked before the file. "a/b" has no record
    // either but is refused for its form, so the id is checked before the index.
    const QList<Case> cases{
        {"restore without trash file", [&] { return repo->restoreFromTrash(id); },
         QStringLiteral("Trash file missing for id=") + id},
        {"restore unknown id", [&] { return repo->restoreFromTrash(QStringLiteral("nope")); },
         QStringLiteral("Index missing record for id=nope")},
        {"delete unknown id", [&] { return repo->deleteForever(QStringLiteral("nope")); },
         QStringLiteral("Index missing record for id=nope")},
        {"id climbing out of the notes folder", [&] { return repo->moveToTrash(QStringLiteral("../mk")); },
         QStringLiteral("Invalid note id: ../mk")},
        {"id naming a sub-folder", [&] { return repo->deleteForever(QStringLiteral("a/b")); },
         QStringLiteral("Invalid note id: a/b")},
    };
    for (const auto &c : cases) {
        const auto before = folderDump(vault);
        try {
            wait(c.run());
            ADD_FAILURE() << c.what << ": no error";
        } catch (const StateError &e) {
            EXPECT_EQ(e.message(), c.message) << c.what;
        }
        EXPECT_EQ(folderDump(vault), before) << c.what;
    }
    // The failed restore must not clear the flag, or the index would list a live note that has no
    // file.
    EXPECT_TRUE(byId(recordsOnDisk(), id)->trashed);
}

TEST_F(TrashTest, LockedStoreRefusesEveryOperationWithoutAskingOrWriting) {
    makeNote(QStringLiteral("X"));
    const auto before = folderDump(vault);
    auto locked = makeRepo({}); // cancels the password
    EXPECT_THROW(wait(locked->init(vault)), StateError);
    // Opening already asked for a password once. Forgetting that prompt makes the later check
    // count only prompts raised by the refused operations.
    prompts->clear();
    const QString msg = QStringLiteral("Vault not unlocked: modifications prohibited");
    // Generic because the operations return tasks of different types. A task can only be moved,
    // hence the std::move into wait.
    auto expectRefused = [&](auto task) {
        try {
            wait(std::move(task));
            ADD_FAILURE() << "no error";
        } catch (const StateError &e) {
            EXPECT_EQ(e.message(), msg);
        }
    };
    expectRefused(locked->moveToTrash(QStringLiteral("x")));
    expectRefused(locked->batchMoveToTrash({QStringLiteral("x")}));
    expectRefused(locked->restoreFromTrash(QStringLiteral("x")));
    // No note "x" exists, yet the message is about the lock: the lock is checked before the id is
    // looked up.
    expectRefused(locked->deleteForever(QStringLiteral("x")));
    expectRefused(locked->deleteAllTrashed());
    EXPECT_TRUE(prompts->isEmpty());
    EXPECT_EQ(folderDump(vault), before);
}

TEST_F(TrashTest, DeleteForeverAndEmptyTrashRemoveFilesHistoryAndRecordsButNotAttachments) {
    const QString a = makeNote(QStringLiteral("A"));
    const QString b = makeNote(QStringLiteral("B"));
    const QString live = makeNote(QStringLiteral("Live"));
    // The live note gets the same extra files as the other two, so a deletion that reaches too far
    // shows up.
    for (const QString &id : {a, b, live}) {
        writeBytes(path(QStringLiteral("history/") + id + QStringLiteral("/1.enc")), "h");
        writeBytes(path(QStringLiteral("notes/attachments/") + id + QStringLiteral("/x.enc")), "x");
    }
    // Emptying an empty trash writes nothing.
    const auto emptyBefore = folderDump(vault);
    EXPECT_EQ(wait(repo->deleteAllTrashed()), 0);
    EXPECT_EQ(folderDump(vault), emptyBefore);

    wait(repo->moveToTrash(a));
    wait(repo->deleteForever(a));
    EXPECT_FALSE(QFileInfo::exists(trashFile(a)));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("history/") + a)));
    // Attachments stay behind on purpose of the contract checked here: deleting a note for good
    // removes its trash file, history and record, but nothing under notes/attachments.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("notes/attachments/") + a + QStringLiteral("/x.enc"))));
    EXPECT_EQ(byId(recordsOnDisk(), a), nullptr);

    // A live note deleted forever keeps its files in notes (only the trash is cleared).
    wait(repo->moveToTrash(b));
    EXPECT_EQ(wait(repo->deleteAllTrashed()), 1);
    const auto records = recordsOnDisk();
    // Only the live record is left: a went by deleteForever and b by emptying the trash, which
    // returned 1 for it.
    EXPECT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().id, live);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("history/") + b)));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("history/") + live)));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("notes/attachments/") + b + QStringLiteral("/x.enc"))));
    EXPECT_TRUE(QDir(path(QStringLiteral(".trash"))).isEmpty());
    wait(repo->deleteForever(live));
    EXPECT_TRUE(QFileInfo::exists(notesFile(live)));
}

TEST_F(TrashTest, MoveReplacesAStaleFileOfTheSameNameInTheTrash) {
    const QString id = makeNote(QStringLiteral("Twice"));
    // A trash file can already exist under the note's name. QFile::rename refuses an existing
    // target, so a move built on it alone would fail here; the current note must win over the old
    // copy.
    writeBytes(trashFile(id), "stale copy");
    const QByteArray current = readBytes(notesFile(id));
    wait(repo->moveToTrash(id));
    EXPECT_EQ(readBytes(trashFile(id)), current);
}

} // namespace

namespace {

TEST_F(TrashTest, ExpiryCountsFromTheTrashingTimeNotFromTheFileAndDeletesAsDeleteForever) {
    // 86,400,000 milliseconds. The LL suffix keeps the arithmetic in 64 bits, as 40 days are
    // 3,456,000,000 and exceed a 32-bit integer.
    constexpr qint64 day = 24LL * 3600 * 1000;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Untouched for 40 days, trashed just now: stays.
    const QString fresh = makeNote(QStringLiteral("Old but just trashed"));
    {
        // setFileTime needs an open file, and the scope closes it again before the note is moved.
        QFile f(notesFile(fresh));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(now - 40 * day), QFileDevice::FileModificationTime));
    }
    wait(repo->moveToTrash(fresh));
    // Makes sure the trap is set: the move kept the old file time, so an expiry that looked at the
    // file would wrongly delete this note.
    ASSERT_LT(QFileInfo(trashFile(fresh)).lastModified().toMSecsSinceEpoch(), now - 30 * day);
    // Trashed 31 days ago (as a synced record says), its file touched today: goes.
    const QString expired = QStringLiteral("expired-note");
    // The opposite trap: the record's update time is 31 days old while the trash file is written
    // today. It goes into the index directly, since moveToTrash would stamp the current time.
    IndexRecord r = IndexRecord::make(expired, QStringLiteral("note"), QStringLiteral("E"), {}, false, false, false,
                                      now - 60 * day, now - 31 * day, std::nullopt);
    r.trashed = true;
    repo->index().insertIndexRecord(r);
    writeBytes(trashFile(expired), "old box");
    writeBytes(path(QStringLiteral("history/") + expired + QStringLiteral("/h.enc")), "h");
    writeBytes(path(QStringLiteral("notes/attachments/") + expired + QStringLiteral("/a.enc")), "a");
    // A note last updated 40 days ago by its record, trashed now: the trashing restamps it.
    const QString stale = QStringLiteral("stale-note");
    repo->index().insertIndexRecord(IndexRecord::make(stale, QStringLiteral("note"), QStringLiteral("S"), {}, false, false, false,
                                              now - 50 * day, now - 40 * day, std::nullopt));
    writeBytes(notesFile(stale), "stale box");
    wait(repo->moveToTrash(stale));
    // A live note with an old update time is not trash.
    const QString live = makeNote(QStringLiteral("Live"));

    // The limit is compared with the update time of trashed records. Only the one stamped 31 days
    // ago lies before the 30-day limit; the fresh and stale notes were stamped by their move a
    // moment ago.
    EXPECT_EQ(wait(repo->deleteTrashedBefore(now - 30 * day)), 1);
    EXPECT_FALSE(QFileInfo::exists(trashFile(expired)));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("history/") + expired)));
    // Expiry follows deleteForever in this as well: file, history and record go, attachments stay.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("notes/attachments/") + expired + QStringLiteral("/a.enc"))));
    EXPECT_TRUE(QFileInfo::exists(trashFile(fresh)));
    EXPECT_TRUE(QFileInfo::exists(notesFile(live)));
    const auto records = recordsOnDisk();
    EXPECT_EQ(byId(records, expired), nullptr);
    ASSERT_NE(byId(records, fresh), nullptr);
    EXPECT_TRUE(byId(records, fresh)->trashed);
    ASSERT_NE(byId(records, live), nullptr);
    ASSERT_NE(byId(records, stale), nullptr);
    EXPECT_GE(byId(records, stale)->updated, now);
    EXPECT_EQ(readBytes(trashFile(stale)), "stale box");

    // Nothing expired: nothing written.
    const auto before = folderDump(vault);
    // The same limit again finds nothing left, and a run that deletes nothing must not save the
    // index.
    EXPECT_EQ(wait(repo->deleteTrashedBefore(now - 30 * day)), 0);
    EXPECT_EQ(folderDump(vault), before);
}

} // namespace

/*
 * Writes imported notes into a vault on disk and checks the files, the index and the ledger of
 * import keys that result. Writing a note puts its record in the index in memory, and flushIndex
 * ends a batch by saving it. To see what really reached the disk, a test drops the repo, makes a
 * new one, binds it to the notes store and calls init, in that order. The largest test breaks an
 * import in four ways and checks that a second one completes it.
 */
#include "import/other_apps/notes/note_import_sink.h"
#include "import/imported_note_writer.h"

#include "core/tags/tag_service.h"
#include "qstring_print.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/unlocked_vault_fixture.h"
#include "services/vault/vault_index_store.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Fails by file name, so a test chooses which attachment of a note breaks. Others go through the
// default writer and really land on disk.
QCoro::Task<void> failingWriter(EncryptedRepo &store, QString noteId, ResolvedAttachment attachment) {
    if (attachment.fileName == QLatin1String("bad.png"))
        throw IoError(QStringLiteral("disk full"));
    co_await EncryptedRepoNoteImportSink::defaultAttachmentWriter(store, noteId, attachment);
}

// The tag service is one instance for the whole process, so it is emptied before and after each
// test; tags left by one would otherwise show up in the next.
class ImportSink : public test::UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        TagService::instance().load({}, {});
    }
    void TearDown() override {
        // The sink was built on the repo, so it goes before the base class takes the vault down.
        m_sink.reset();
        TagService::instance().load({}, {});
        UnlockedVaultTest::TearDown();
    }

    // The times are fixed at 1000 and 2000, different from each other so that a mix-up of created
    // and updated would show.
    QString write(EncryptedRepoNoteImportSink &s, const QString &key, QList<ResolvedAttachment> attachments = {}) {
        ImportedNoteWrite note;
        note.importKey = key;
        note.title = QStringLiteral("Note ") + key;
        note.tags = {QStringLiteral("Evernote")};
        note.createdMs = 1000;
        note.updatedMs = 2000;
        note.attachments = std::move(attachments);
        return test::wait(s.writeNote(note, plainTextDoc(QStringLiteral("body"))));
    }

    // Looks in the index of the current repo, so after a reopen it tells what was read back from
    // disk. The record is returned as a copy.
    std::optional<IndexRecord> record(const QString &id) {
        for (const IndexRecord &r : repo->index().items())
            if (r.id == id)
                return r;
        return std::nullopt;
    }

    // Every file under the vault's notes, trash and attachment folders.
    QStringList noteFiles() {
        QStringList out;
        for (const QString &dir : {repo->notes().notesDir(), repo->notes().trashDir(), repo->notes().attRoot()}) {
            QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                out.append(it.next());
        }
        return out;
    }

    // Built at the first call, on the repo of that moment. A test that replaces the repo must not
    // call this afterwards and builds its own sink instead.
    EncryptedRepoNoteImportSink &sink() {
        if (!m_sink)
            m_sink = std::make_unique<EncryptedRepoNoteImportSink>(*repo, TagService::instance());
        return *m_sink;
    }

    std::unique_ptr<EncryptedRepoNoteImportSink> m_sink;
};

// Both attachments have the same bytes but different ids. Each must get its own file: sharing one
// by content would leave a single name in the list below.
TEST_F(ImportSink, WritesNoteTimesKeyAndAttachmentsEachInItsOwnFile) {
    const QByteArray png("\x89PNG same bytes");
    const QString id = write(sink(), QStringLiteral("md:a.md"),
                             {{QStringLiteral("m_faaaaaaaaaaaaaaaa.png"), QStringLiteral("a.png"), png},
                              {QStringLiteral("m_fbbbbbbbbbbbbbbbb.png"), QStringLiteral("b.png"), png}});
    const auto r = record(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->importKey, QStringLiteral("md:a.md"));
    EXPECT_EQ(r->created, 1000);
    EXPECT_EQ(r->updated, 2000);
    EXPECT_EQ(r->title, QStringLiteral("Note md:a.md"));
    EXPECT_EQ(test::wait(repo->notes().readAttachment(id, QStringLiteral("m_faaaaaaaaaaaaaaaa.png"))), png);
    EXPECT_EQ(test::wait(repo->notes().readAttachment(id, QStringLiteral("m_fbbbbbbbbbbbbbbbb.png"))), png);
    QStringList names = test::wait(repo->notes().listAttachmentNames(id));
    names.sort();
    EXPECT_EQ(names.size(), 2) << names.join(u',').toStdString();
    // The record reaches the index file at the flush that ends the batch.
    test::wait(sink().flushIndex());
    // The old repo is gone before the new one opens the same folder, so what is found next can
    // only come from the files.
    repo.reset();
    repo = makeRepo({QStringLiteral("pw")}, true);
    notesVaultStore().bind(*repo);
    test::wait(repo->init(vault));
    ASSERT_TRUE(record(id));
    EXPECT_EQ(test::wait(repo->notes().readAttachment(id, QStringLiteral("m_faaaaaaaaaaaaaaaa.png"))), png);
}

// The order of the attachments matters: ok.png is already on disk when bad.png throws, so there is
// something to clean up. The comparison of file lists shows that it was removed, and the empty
// trash that it was not just moved there.
TEST_F(ImportSink, FailedAttachmentLeavesNoNoteRecordOrTrashEntry) {
    sink().setAttachmentWriter(&failingWriter);
    const QStringList before = noteFiles();
    const qsizetype records = repo->index().items().size();
    ImportedNoteWrite note;
    note.importKey = QStringLiteral("md:x");
    note.title = QStringLiteral("X");
    note.attachments = {{QStringLiteral("m_fcccccccccccccccc.png"), QStringLiteral("ok.png"), QByteArray("ok")},
                        {QStringLiteral("m_fdddddddddddddddd.png"), QStringLiteral("bad.png"), QByteArray("bad")}};
    EXPECT_THROW(test::wait(sink().writeNote(note, plainTextDoc(QStringLiteral("x")))), IoError);
    EXPECT_EQ(repo->index().items().size(), records);
    EXPECT_TRUE(test::wait(repo->listTrash()).isEmpty());
    EXPECT_EQ(noteFiles(), before);
}

// Once a note is deleted for good its index record is gone, and only the ledger still knows the
// key; without it the next import would bring the note back.
TEST_F(ImportSink, LedgerKeepsKeysOfNotesDeletedForGood) {
    const QString id = write(sink(), QStringLiteral("evernote:0123"));
    write(sink(), QStringLiteral(""));
    // The empty key must not be stored: it would make notes without a key look as if they had been
    // imported.
    test::wait(sink().recordImportKeys({QStringLiteral("evernote:0123"), QString()}));
    test::wait(repo->moveToTrash(id));
    EXPECT_TRUE(test::wait(sink().existingImportKeys()).contains(QStringLiteral("evernote:0123")));
    test::wait(repo->deleteForever(id));
    const QSet<QString> known = test::wait(sink().existingImportKeys());
    EXPECT_EQ(known, QSet<QString>{QStringLiteral("evernote:0123")});
    // New keys go to the end in the order given, and one already in the list is not repeated or
    // moved.
    test::wait(sink().recordImportKeys({QStringLiteral("md:b"), QStringLiteral("evernote:0123"), QStringLiteral("md:a")}));
    EXPECT_EQ(test::wait(sink().readLedger()), (QStringList{"evernote:0123", "md:b", "md:a"}));
}

TEST_F(ImportSink, DamagedLedgerReadsEmptyAndIsReplaced) {
    // Valid JSON, but an object where a list is expected. It reads as an empty list and does not
    // throw, so a damaged ledger cannot block an import.
    test::wait(repo->writeVaultBlob(EncryptedRepoNoteImportSink::ledgerBlobKey(), QByteArray("{\"not\":\"a list\"}")));
    EXPECT_TRUE(test::wait(sink().readLedger()).isEmpty());
    test::wait(sink().recordImportKeys({QStringLiteral("md:n")}));
    const auto stored = test::wait(repo->readVaultBlob(EncryptedRepoNoteImportSink::ledgerBlobKey()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, QByteArray("[\"md:n\"]"));
    EXPECT_TRUE(QFile::exists(repo->rootPath() + QStringLiteral("/derived/import_keys.enc.json")));
    // The key is in the ledger by now and the note is written all the same: writeNote does not
    // look for duplicates, the caller does that with existingImportKeys.
    const QString id = write(sink(), QStringLiteral("md:n"));
    EXPECT_FALSE(id.isEmpty());
}

// An import broken in the middle of a batch, by a disk that stops taking writes (as a power
// cut leaves it), by one note file that cannot be written or by the process killed between
// two notes, and the vault opened afresh from its files: every note its index lists reads
// whole (after a kill, every note written), and importing again brings in the rest, each
// note once.
struct BrokenImportCase {
    const char *name;
    bool diskStops;         // every write from the broken note file on fails
    int killedAfter;        // the process dies after this many notes (0: no kill), nothing written after
    bool batchJournalLost;  // the batch journal, never flushed to disk, is left torn (a power cut)
    int listedAfterReopen;  // records of the reopened index before the second import
};

class ImportSinkBrokenBatch : public ImportSink, public ::testing::WithParamInterface<BrokenImportCase> {};

// Runs in five stages: an import that breaks, a reopen, a check of what is listed, a second
// import, and another reopen with the same check. With batches of 50, the break at note 74 falls
// between the first save and the second.
TEST_P(ImportSinkBrokenBatch, ReopenedVaultListsOnlyWholeNotesAndASecondImportCompletesIt) {
    constexpr int kNotes = 120;
    constexpr int kBatch = 50;
    constexpr int kBrokenNote = 74; // the 75th note file, in the second batch
    const BrokenImportCase c = GetParam();
    const QString notesDir = repo->notes().notesDir();
    int noteFilesStarted = 0;
    bool broken = false;
    bool killed = false;
    // The hook is asked at each step of an atomic write: true lets the step go on, false makes it
    // fail. It captures locals by reference, so it has to be removed before the test ends.
    setAtomicWriteFaultHookForTesting([&](AtomicWriteStep step, const QString &temp) {
        if (killed)
            return false; // a dead process writes nothing
        if (c.killedAfter > 0)
            return true;
        const bool noteFile = QFileInfo(temp).path() == notesDir && temp.contains(QStringLiteral(".json.enc."));
        // The counter moves only when a note file is opened, because the tests before it in the
        // condition stop the evaluation otherwise. It is 74 when the 75th file opens, and 75
        // afterwards.
        if (noteFile && step == AtomicWriteStep::TempOpened && noteFilesStarted++ == kBrokenNote) {
            broken = true;
            return true; // the file is half written when it fails below
        }
        if (!broken)
            return true;
        if (c.diskStops)
            return false;
        // One file fails: the one opened last of the note folder, right after its bytes.
        if (noteFile && noteFilesStarted == kBrokenNote + 1 && step == AtomicWriteStep::TempWritten) {
            broken = false;
            return false;
        }
        return true;
    });
    // Used for both imports: it skips the known keys and saves the index after every 50 notes
    // written, not every 50 tried. If note 74 fails, the second save therefore comes after note
    // 100 and not after note 99.
    auto importAll = [&](EncryptedRepoNoteImportSink &s, const QSet<QString> &existing) {
        int written = 0;
        for (int i = 0; i < kNotes; ++i) {
            const QString key = QStringLiteral("md:%1.md").arg(i);
            if (existing.contains(key))
                continue;
            ImportedNoteWrite note;
            note.importKey = key;
            note.title = QStringLiteral("Note %1").arg(i);
            // Every tenth note has a picture. Its number is padded with the letter a to 16
            // characters, so note 70 gets 14 of them before the 70; checkListed builds the same
            // name again.
            if (i % 10 == 0)
                note.attachments = {{QStringLiteral("m_f%1.png").arg(i, 16, 10, QLatin1Char('a')), QStringLiteral("p.png"),
                                     QByteArray("picture ") + QByteArray::number(i)}};
            try {
                test::wait(s.writeNote(note, plainTextDoc(QStringLiteral("body %1").arg(i))));
            } catch (const IoError &) {
                if (c.diskStops)
                    break; // nothing more reaches the disk
                continue;
            }
            if (++written % kBatch == 0)
                test::wait(s.flushIndex());
            // The empty set of known keys marks the first import, so the second is not killed.
            // Returning here also leaves out the closing save, as a dead process would.
            if (c.killedAfter > 0 && written == c.killedAfter && existing.isEmpty()) {
                killed = true;
                return;
            }
        }
        try {
            test::wait(s.flushIndex());
        } catch (const IoError &) {
            // After the disk has stopped, this save is bound to fail as well; in the other cases a
            // failure here is a real one.
            EXPECT_TRUE(c.diskStops) << "the closing index save failed";
        }
    };
    {
        EncryptedRepoNoteImportSink first(*repo, TagService::instance());
        importAll(first, {});
    }
    // The hook stays in force while the sink and the repo go away, so nothing they might write on
    // the way out can repair the broken state. It comes off before the vault is opened again.
    repo.reset();
    setAtomicWriteFaultHookForTesting({});
    killed = false;
    if (c.batchJournalLost) {
        // Its entries never reached the disk; the end of one did.
        QFile torn(QDir(vault).filePath(VaultIndexStore::batchJournalBlobKey() + QStringLiteral(".enc.log")));
        ASSERT_TRUE(torn.exists());
        const QByteArray lines = [&] {
            torn.open(QIODevice::ReadOnly);
            return torn.readAll();
        }();
        torn.close();
        // More than one line makes sure that there were entries to lose; with an empty journal the
        // case would prove nothing.
        ASSERT_GT(lines.count('\n'), 1);
        ASSERT_TRUE(torn.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Keeps the first half of the first line: with the line break at 200, bytes 0 to 99 stay.
        // No whole entry is left, so the reopened index has to fall back on the last save.
        torn.write(lines.left(lines.indexOf('\n') / 2));
        torn.close();
    }

    // Every listed note reads whole: its title, its text, its attachment.
    auto checkListed = [&]() -> QSet<QString> {
        // This lambda returns a value, so the ASSERT macros, which return nothing, cannot be used
        // in it. Where the next lines need a result, it reports a failure and goes on to the next
        // record.
        QSet<QString> keys;
        for (const IndexRecord &r : repo->index().items()) {
            // Gets the number back from the key: "md:74.md" gives "74.md" after the colon and 74
            // before the dot. Title, text and picture are then checked against that number.
            const int i = r.importKey.section(u':', 1).section(u'.', 0, 0).toInt();
            EXPECT_EQ(r.title, QStringLiteral("Note %1").arg(i));
            EXPECT_FALSE(keys.contains(r.importKey)) << "listed twice: " << r.importKey.toStdString();
            keys.insert(r.importKey);
            const std::optional<Json> doc = test::wait(repo->notes().readPrimaryJson(r.id));
            if (!doc) {
                ADD_FAILURE() << "listed note does not read: " << r.importKey.toStdString();
                continue;
            }
            EXPECT_EQ(doc->at("meta").at("title").get<std::string>(), r.title.toStdString());
            const Json &blocks = doc->at("doc").at("blocks");
            // The body is one line of text and so one block; the check also guards the use of
            // begin() below.
            if (blocks.size() != 1u) {
                ADD_FAILURE() << "listed note has " << blocks.size() << " blocks: " << r.importKey.toStdString();
                continue;
            }
            EXPECT_EQ(blocks.begin()->at("content").at("text").get<std::string>(), QStringLiteral("body %1").arg(i).toStdString());
            if (i % 10 == 0)
                EXPECT_EQ(test::wait(repo->notes().readAttachment(r.id, QStringLiteral("m_f%1.png").arg(i, 16, 10, QLatin1Char('a')))),
                          QByteArray("picture ") + QByteArray::number(i));
        }
        return keys;
    };
    repo = makeRepo({QStringLiteral("pw")}, true);
    notesVaultStore().bind(*repo);
    test::wait(repo->init(vault));
    const QSet<QString> listed = checkListed();
    EXPECT_EQ(listed.size(), c.listedAfterReopen);

    {
        EncryptedRepoNoteImportSink second(*repo, TagService::instance());
        // No import here has called recordImportKeys, so what is skipped rests on the notes that
        // were found again. With 74 listed, 46 are written now; after the power cut, with 50
        // listed, it is 70.
        importAll(second, test::wait(second.existingImportKeys()));
    }
    // Reopens once more, so that the final count of 120 comes from the files and not from what the
    // second import left in memory.
    repo.reset();
    repo = makeRepo({QStringLiteral("pw")}, true);
    notesVaultStore().bind(*repo);
    test::wait(repo->init(vault));
    EXPECT_EQ(checkListed().size(), kNotes);
}

// OneNoteFileFails loses just note 74 and lists 119. ProcessKilled lists 70: the 50 of the first
// save and the 20 written since, which shows that notes survive without a closing save. The last
// argument makes the case name the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Breaks, ImportSinkBrokenBatch,
                         // The disk stops at the 75th note file: the 74 before are whole, and
                         // back; after a power cut only those of the last flush are sure to be.
                         ::testing::Values(BrokenImportCase{"DiskStops", true, 0, false, 74},
                                           BrokenImportCase{"PowerCut", true, 0, true, 50},
                                           BrokenImportCase{"OneNoteFileFails", false, 0, false, 119},
                                           BrokenImportCase{"ProcessKilled", false, 70, false, 70}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ImportSink, LockedVaultIsRefusedBeforeWriting) {
    repo.reset();
    // Made without the password that the other tests pass, and init is not called, so the vault
    // stays locked.
    repo = makeRepo({}, true);
    notesVaultStore().bind(*repo);
    ImportedNoteWrite note;
    note.title = QStringLiteral("T");
    EncryptedRepoNoteImportSink locked(*repo, TagService::instance());
    // A try block instead of EXPECT_THROW, because the message is checked too. Any other type of
    // exception is not caught here and fails the test.
    try {
        test::wait(locked.writeNote(note, plainTextDoc(QString())));
        ADD_FAILURE() << "wrote into a locked vault";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Vault not unlocked"));
    }
}

} // namespace
} // namespace zd

#include "import/other_apps/notes/note_import_sink.h"
#include "import/imported_note_writer.h"

#include "core/tags/tag_service_v2.h"
#include "qstring_print.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/unlocked_vault_fixture.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QDirIterator>

#include <nlohmann/json.hpp>

namespace zd {
namespace {

QCoro::Task<void> failingWriter(EncryptedRepo &store, QString noteId, ResolvedAttachment attachment) {
    if (attachment.fileName == QLatin1String("bad.png"))
        throw IoError(QStringLiteral("disk full"));
    co_await EncryptedRepoNoteImportSink::defaultAttachmentWriter(store, noteId, attachment);
}

class ImportSink : public test::UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        TagServiceV2::instance().load({}, {});
    }
    void TearDown() override {
        TagServiceV2::instance().load({}, {});
        UnlockedVaultTest::TearDown();
    }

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

    std::optional<IndexRecord> record(const QString &id) {
        for (const IndexRecord &r : repo->items())
            if (r.id == id)
                return r;
        return std::nullopt;
    }

    // Every file under the vault's notes, trash and attachment folders.
    QStringList noteFiles() {
        QStringList out;
        for (const QString &dir : {repo->notesDir(), repo->trashDir(), repo->attRoot()}) {
            QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                out.append(it.next());
        }
        return out;
    }

    EncryptedRepoNoteImportSink sink;
};

TEST_F(ImportSink, WritesNoteTimesKeyAndAttachmentsEachInItsOwnFile) {
    const QByteArray png("\x89PNG same bytes");
    const QString id = write(sink, QStringLiteral("md:a.md"),
                             {{QStringLiteral("m_faaaaaaaaaaaaaaaa.png"), QStringLiteral("a.png"), png},
                              {QStringLiteral("m_fbbbbbbbbbbbbbbbb.png"), QStringLiteral("b.png"), png}});
    const auto r = record(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->importKey, QStringLiteral("md:a.md"));
    EXPECT_EQ(r->created, 1000);
    EXPECT_EQ(r->updated, 2000);
    EXPECT_EQ(r->title, QStringLiteral("Note md:a.md"));
    EXPECT_EQ(test::wait(repo->readAttachment(id, QStringLiteral("m_faaaaaaaaaaaaaaaa.png"))), png);
    EXPECT_EQ(test::wait(repo->readAttachment(id, QStringLiteral("m_fbbbbbbbbbbbbbbbb.png"))), png);
    QStringList names = test::wait(repo->listAttachmentNames(id));
    names.sort();
    EXPECT_EQ(names.size(), 2) << names.join(u',').toStdString();
    // The record waits in the deferred journal until the index is saved.
    const auto journal = test::wait(repo->loadDeferredIndexJournal());
    EXPECT_TRUE(journal.contains(id.toStdString()));
    test::wait(sink.flushIndex());
}

TEST_F(ImportSink, FailedAttachmentLeavesNoNoteRecordOrTrashEntry) {
    sink.setAttachmentWriter(&failingWriter);
    const QStringList before = noteFiles();
    const qsizetype records = repo->items().size();
    ImportedNoteWrite note;
    note.importKey = QStringLiteral("md:x");
    note.title = QStringLiteral("X");
    note.attachments = {{QStringLiteral("m_fcccccccccccccccc.png"), QStringLiteral("ok.png"), QByteArray("ok")},
                        {QStringLiteral("m_fdddddddddddddddd.png"), QStringLiteral("bad.png"), QByteArray("bad")}};
    EXPECT_THROW(test::wait(sink.writeNote(note, plainTextDoc(QStringLiteral("x")))), IoError);
    EXPECT_EQ(repo->items().size(), records);
    EXPECT_TRUE(test::wait(repo->listTrash()).isEmpty());
    EXPECT_EQ(noteFiles(), before);
}

TEST_F(ImportSink, LedgerKeepsKeysOfNotesDeletedForGood) {
    const QString id = write(sink, QStringLiteral("evernote:0123"));
    write(sink, QStringLiteral(""));
    test::wait(sink.recordImportKeys({QStringLiteral("evernote:0123"), QString()}));
    test::wait(repo->moveToTrash(id));
    EXPECT_TRUE(test::wait(sink.existingImportKeys()).contains(QStringLiteral("evernote:0123")));
    test::wait(repo->deleteForever(id));
    const QSet<QString> known = test::wait(sink.existingImportKeys());
    EXPECT_EQ(known, QSet<QString>{QStringLiteral("evernote:0123")});
    test::wait(sink.recordImportKeys({QStringLiteral("md:b"), QStringLiteral("evernote:0123"), QStringLiteral("md:a")}));
    EXPECT_EQ(test::wait(sink.readLedger()), (QStringList{"evernote:0123", "md:b", "md:a"}));
}

TEST_F(ImportSink, DamagedLedgerReadsEmptyAndIsReplaced) {
    test::wait(repo->writeVaultBlob(EncryptedRepoNoteImportSink::ledgerBlobKey(), QByteArray("{\"not\":\"a list\"}")));
    EXPECT_TRUE(test::wait(sink.readLedger()).isEmpty());
    test::wait(sink.recordImportKeys({QStringLiteral("md:n")}));
    const auto stored = test::wait(repo->readVaultBlob(EncryptedRepoNoteImportSink::ledgerBlobKey()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, QByteArray("[\"md:n\"]"));
    EXPECT_TRUE(QFile::exists(repo->rootPath() + QStringLiteral("/derived/import_keys.enc.json")));
    const QString id = write(sink, QStringLiteral("md:n"));
    EXPECT_FALSE(id.isEmpty());
}

TEST_F(ImportSink, LockedVaultIsRefusedBeforeWriting) {
    repo.reset();
    repo = makeRepo({}, true);
    ImportedNoteWrite note;
    note.title = QStringLiteral("T");
    try {
        test::wait(sink.writeNote(note, plainTextDoc(QString())));
        ADD_FAILURE() << "wrote into a locked vault";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Vault not unlocked"));
    }
}

} // namespace
} // namespace zd

#pragma once
// Where the note import writes: each imported note with its document and attachments in one
// step that is undone when an attachment fails, and the ledger of import keys that lets a
// second import of the same export skip what came in before.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class EncryptedRepo;
class TagService;
class FolderSyncHold;
struct InitialDoc;

// An attachment whose bytes have been read, ready to be stored under its resource id.
struct ResolvedAttachment {
    QString resourceId;
    QString fileName;
    QByteArray bytes;
};

struct ImportedNoteWrite {
    QList<ResolvedAttachment> attachments;
    std::optional<qint64> createdMs;
    std::optional<qint64> updatedMs;
    QString importKey;
    QStringList tags; // tag names
    QString title;
};

class NoteImportSink {
public:
    virtual ~NoteImportSink() = default;
    // Answers the new note's id; nothing of the note stays when it fails. The note is in the
    // index at once and on disk with it at the next flushIndex.
    virtual QCoro::Task<QString> writeNote(ImportedNoteWrite note, InitialDoc document) = 0;
    // Runs the action with the store's batched saves held until it ends.
    virtual QCoro::Task<void> runBatch(std::function<QCoro::Task<void>()> action) = 0;
    virtual QCoro::Task<QSet<QString>> existingImportKeys() = 0;
    virtual QCoro::Task<void> recordImportKeys(QStringList keys) = 0;
    virtual QCoro::Task<void> flushIndex() = 0;
};

// The sink of an encrypted vault store, the tags named through its tag service. The notes written between two
// index flushes are one batch: each note file is flushed to disk as it is written, the
// vault folders' syncs wait for the flush, and the flush then writes the batch's records,
// once all its notes are on disk, to the store's deferred-index journal (which an open puts
// back into the index); every kJournalledBeforeIndexSave records the index itself is saved
// and the journal emptied, so a long import does not write the whole index for every batch.
// Each note's record is also kept, as the note is written, in the store's batch journal,
// replaced without a flush to disk: after the process is killed an open puts every written
// note back. A power cut or a failing disk in the middle of a batch leaves at least the
// index and journal of the last flush, every note they name readable; notes of the broken
// batch that are not back are brought in by a second import.
class EncryptedRepoNoteImportSink : public NoteImportSink {
public:
    using AttachmentWriter = std::function<QCoro::Task<void>(EncryptedRepo &store, QString noteId, ResolvedAttachment attachment)>;

    static QString ledgerBlobKey() { return QStringLiteral("derived/import_keys"); }
    static constexpr qsizetype kJournalledBeforeIndexSave = 1000;

    EncryptedRepoNoteImportSink(EncryptedRepo &store, TagService &tags);
    ~EncryptedRepoNoteImportSink() override;
    // Each imported attachment gets its own encrypted file, also when another attachment of
    // the note has the same content.
    static QCoro::Task<void> defaultAttachmentWriter(EncryptedRepo &store, QString noteId, ResolvedAttachment attachment);
    void setAttachmentWriter(AttachmentWriter writer) { m_attachmentWriter = std::move(writer); }

    QCoro::Task<QString> writeNote(ImportedNoteWrite note, InitialDoc document) override;
    QCoro::Task<void> runBatch(std::function<QCoro::Task<void>()> action) override;
    QCoro::Task<QSet<QString>> existingImportKeys() override;
    // The ledger in its stored order; anything unreadable reads as empty (and is logged).
    QCoro::Task<QStringList> readLedger();
    QCoro::Task<void> recordImportKeys(QStringList keys) override;
    QCoro::Task<void> flushIndex() override;

private:
    EncryptedRepo &m_store;
    TagService &m_tags;
    AttachmentWriter m_attachmentWriter;
    std::unique_ptr<FolderSyncHold> m_folderSyncs; // while a batch is being written
    QString m_heldRoot;
    QStringList m_batchIds;       // notes written since the last flush
    qsizetype m_journalled = 0;   // records flushed to the journal since the last index save
};

} // namespace zd

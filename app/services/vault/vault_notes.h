#pragma once
// What the rest of the app sees of an open vault's note files: each note's stored document
// and older plain-text body, the writer gate's cached verdicts, draft payloads sealed with
// the note's key, new notes, and the note's encrypted attachments. NoteFiles implements
// it; the store hands it out as notes(). Saving an attachment stays with the store, which
// tells the attachment-written hook.
#include "core/crypto/crypto.h"
#include "models/note/shared_json.h"
#include "services/vault/index_record.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zd {

struct AttachmentStamp {
    qint64 modifiedMs = 0;
    qint64 size = 0;
    bool operator==(const AttachmentStamp &) const = default;
};

// Options of VaultNotes::writePrimaryJson.
struct PrimaryJsonWriteOptions {
    std::optional<QByteArray> preEncodedJson;          // the document's JSON text (UTF-8), when the caller has it
    std::function<void(IndexRecord &)> mutateMeta;     // edits the note's index record
    bool silent = false;
    bool deferIndexSave = false;
};

class VaultNotes {
public:
    virtual ~VaultNotes() = default;

    // Where the note documents, the trashed ones and the attachments are kept.
    virtual QString notesDir() const = 0;
    virtual QString trashDir() const = 0;
    virtual QString attRoot() const = 0;

    // Seals the plain bytes under the key and writes the box through the store's writers.
    virtual QCoro::Task<void> writeSealed(QString path, QByteArray key, QByteArray plain) = 0;

    // ---- stored note documents ----
    virtual bool primaryJsonExists(const QString &noteId) const = 0;
    virtual QString primaryJsonPath(const QString &noteId) const = 0;
    virtual QCoro::Task<std::optional<Json>> readPrimaryJson(QString noteId,
                                                             std::optional<QString> npPassword = std::nullopt,
                                                             std::optional<QString> npKeyB64 = std::nullopt) = 0;
    virtual QCoro::Task<QString> readPlain(QString noteId, std::optional<QString> npPassword = std::nullopt) = 0;
    // The stored document of a note the index knows; none for an unknown id (where
    // readPrimaryJson raises) or a note without a document.
    virtual QCoro::Task<std::optional<Json>> readPrimaryJsonOfKnownNote(QString noteId) = 0;
    virtual QCoro::Task<std::optional<Json>> decryptPrimaryJsonFile(QString noteId, QString file) = 0;
    virtual QCoro::Task<std::optional<Json>> decryptPrimaryJsonContent(QString noteId, QString boxText) = 0;
    virtual QCoro::Task<std::optional<QString>> encryptPrimaryJsonContent(QString noteId, Json document) = 0;
    // Raises PrimaryJsonNeedsNewerAppException when the write would drop content that only
    // a newer version understands; the file is then left as it is.
    // With deferIndexSave the index is saved at once only when the record changed beyond
    // its update time; a new update time alone rides on the next coalesced index save.
    virtual QCoro::Task<void> writePrimaryJson(QString noteId, SharedJson document,
                                               PrimaryJsonWriteOptions options = {}) = 0;
    // True when the writer gate's cached verdict on the note's current file lets any write pass.
    virtual bool writerGatePassesWithoutLooking(const QString &noteId) const = 0;
    // Caches the gate's verdict on a document just read from (or written to) `file`.
    virtual void recordWriterGate(const QString &noteId, const QString &file, const Json &document) = 0;

    // ---- note keys, drafts and new notes ----
    // Wraps a note key under the master key; raises StateError while locked. The master
    // key itself never leaves the store otherwise.
    virtual QCoro::Task<Wrapped> wrapNoteKey(QByteArray noteKey) const = 0;
    virtual QCoro::Task<QString> encryptDraftPayloadWithNoteDek(QString text, QString noteId) = 0;
    virtual QCoro::Task<QString> decryptDraftPayloadWithNoteDek(QString noteId, QString box,
                                                                std::optional<QString> npPassword = std::nullopt) = 0;
    // Seals UTF-8 text under the note key (vault unlocked, never the note's own password)
    // and writes the box to `path` crash-safely; a long text is sealed as it is written.
    virtual QCoro::Task<void> writeDraftPayloadSealedWithNoteDek(QString noteId, QString path, QByteArray utf8) = 0;
    // Creates a note with its own key, first file and index record (the record is returned).
    virtual QCoro::Task<IndexRecord> create(QString kind, QStringList tags, QString title,
                                            std::optional<QString> initialPlain = std::nullopt) = 0;

    // ---- attachments ----
    virtual QCoro::Task<QStringList> listAttachmentNames(QString noteId) = 0;
    virtual QString attPath(const QString &noteId, const QString &name) const = 0;
    virtual std::optional<AttachmentStamp> attachmentStamp(const QString &noteId, const QString &resourceId) const = 0;
    virtual QCoro::Task<QByteArray> readAttachment(QString noteId, QString name,
                                                   std::optional<QString> npPassword = std::nullopt) = 0;
    // The attachment the stored file names when it is an alias, else none; raises when the
    // file is missing or does not decrypt.
    virtual QCoro::Task<std::optional<QString>> attachmentAliasTarget(QString noteId, QString name,
                                                                      std::optional<QString> npPassword = std::nullopt) = 0;
    // A second file of the note with the same encrypted bytes under `to` (written
    // crash-safely); raises when `from` is missing or `to` exists.
    virtual QCoro::Task<void> copyAttachmentFile(QString noteId, QString from, QString to) = 0;
    // Removes the note's file of that name (nothing when there is none); raises when it stays.
    virtual void removeAttachmentFile(const QString &noteId, const QString &name) = 0;
};

} // namespace zd

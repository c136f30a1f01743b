#pragma once
#include <memory>
// The note files of an open vault: each note's key (unwrapped under the master key or the
// note's own password), its stored document and older plain-text body, the writer gate
// that keeps content only a newer version understands, draft payloads sealed with the
// note's key, new notes, and the note's encrypted attachments. Owned by the store, which
// hands in its master key, its index and its queued writer.
#include "core/crypto/crypto.h"
#include "models/note/shared_json.h"
#include "models/note/writer_version_gate.h"
#include "services/vault/index_record.h"
#include "services/vault/vault_index_store.h"
#include "services/vault/vault_io.h"
#include "services/vault/vault_notes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

namespace zd {

class AppLocalizations;

class NoteFiles : public VaultNotes {
public:
    // `mk` and `writeText` are the store's master key and queued writer, referred to (not
    // copied); `index` is the store's index.
    NoteFiles(const crypto::SecretKey &mk, VaultIndexStore &index, const AtomicWriter &writeText,
              const AtomicByteWriter &writeBytes, const AtomicSealWriter &writeSealed);
    NoteFiles(const NoteFiles &) = delete;
    // Reads still in flight when the vault closes end with a StateError instead of
    // resuming into a closed store.
    ~NoteFiles() { *m_alive = false; }
    NoteFiles &operator=(const NoteFiles &) = delete;

    void bind(const QString &notesDir, const QString &trashDir, const QString &attRoot, const QString &indexPath);
    QString notesDir() const override { return m_notesDir; }
    QString trashDir() const override { return m_trashDir; }
    QString attRoot() const override { return m_attRoot; }
    // Seals the plain bytes under the key and writes the box: through the sealed writer when
    // the store has one, else sealed whole and written as bytes.
    QCoro::Task<void> writeSealed(QString path, QByteArray key, QByteArray plain) override;

    // The version the writer gate judges stored documents against.
    static QString appVersion() { return appVersionRef(); }
    static void setAppVersion(const QString &version) { appVersionRef() = version; }
    // Called after a note's stored document was written; its errors are logged only.
    static void setOutsideWriteHook(std::function<void(const QString &noteId)> hook) {
        outsideWriteHookRef() = std::move(hook);
    }

    // ---- stored note documents ----
    bool primaryJsonExists(const QString &noteId) const override;
    QString primaryJsonPath(const QString &noteId) const override;
    QCoro::Task<std::optional<Json>> readPrimaryJson(QString noteId, std::optional<QString> npPassword,
                                                     std::optional<QString> npKeyB64) override;
    QCoro::Task<QString> readPlain(QString noteId, std::optional<QString> npPassword) override;
    QCoro::Task<std::optional<Json>> readPrimaryJsonOfKnownNote(QString noteId) override;
    QCoro::Task<std::optional<Json>> decryptPrimaryJsonFile(QString noteId, QString file) override;
    QCoro::Task<std::optional<Json>> decryptPrimaryJsonContent(QString noteId, QString boxText) override;
    QCoro::Task<std::optional<QString>> encryptPrimaryJsonContent(QString noteId, Json document) override;
    // Raises PrimaryJsonNeedsNewerAppException when the write would drop content that only
    // a newer version understands; the file is then left as it is.
    QCoro::Task<void> writePrimaryJson(QString noteId, SharedJson document, PrimaryJsonWriteOptions options) override;
    // The writer gate run first by writePrimaryJson; a missing or unreadable file passes.
    QCoro::Task<void> refuseIfWriteDropsNewerContent(QString noteId, SharedJson incoming);
    // True when the gate's cached verdict on the note's current file lets any write pass.
    bool writerGatePassesWithoutLooking(const QString &noteId) const override;
    // Caches the gate's verdict on a document just read from (or written to) `file`.
    void recordWriterGate(const QString &noteId, const QString &file, const Json &document) override;

    // ---- note keys, drafts and new notes ----
    QCoro::Task<Wrapped> wrapNoteKey(QByteArray noteKey) const override;
    QCoro::Task<QString> encryptDraftPayloadWithNoteDek(QString text, QString noteId) override;
    QCoro::Task<QString> decryptDraftPayloadWithNoteDek(QString noteId, QString box,
                                                        std::optional<QString> npPassword) override;
    // Seals UTF-8 text under the note key as encryptDraftPayloadWithNoteDek does and writes
    // the box to `path` through the writer of sealed bytes (a long text is sealed as written).
    QCoro::Task<void> writeDraftPayloadSealedWithNoteDek(QString noteId, QString path, QByteArray utf8) override;
    // Creates a note with its own key, first file and index record (the record is returned).
    QCoro::Task<IndexRecord> create(QString kind, QStringList tags, QString title,
                                    std::optional<QString> initialPlain) override;

    // ---- attachments ----
    QCoro::Task<QStringList> listAttachmentNames(QString noteId) override;
    QString attPath(const QString &noteId, const QString &name) const override;
    std::optional<AttachmentStamp> attachmentStamp(const QString &noteId, const QString &resourceId) const override;
    QCoro::Task<QByteArray> readAttachment(QString noteId, QString name, std::optional<QString> npPassword) override;
    QCoro::Task<QString> saveAttachment(QByteArray bytes, QString noteId, QString name, bool allowAlias);
    // The attachment the stored file names when it is an alias, else none; raises when the
    // file is missing or does not decrypt.
    QCoro::Task<std::optional<QString>> attachmentAliasTarget(QString noteId, QString name,
                                                              std::optional<QString> npPassword) override;
    // A second file of the note with the same encrypted bytes under `to` (written
    // crash-safely); raises when `from` is missing or `to` exists.
    QCoro::Task<void> copyAttachmentFile(QString noteId, QString from, QString to) override;
    // Removes the note's file of that name (nothing when there is none); raises when it stays.
    void removeAttachmentFile(const QString &noteId, const QString &name) override;
    // Told of every attachment read (note id, the name asked for); errors are logged only.
    void setAttachmentReadHook(std::function<void(const QString &noteId, const QString &name)> hook) {
        m_attachmentReadHook = std::move(hook);
    }
    static QByteArray buildAttachmentAliasPayload(const QString &target);
    static std::optional<QString> tryParseAttachmentAliasTarget(const QByteArray &bytes);

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::function<void(const QString &, const QString &)> m_attachmentReadHook;
    void tellAttachmentRead(const QString &noteId, const QString &name) const;
    static QString &appVersionRef();
    static std::function<void(const QString &)> &outsideWriteHookRef();
    bool isUnlocked() const { return !m_mk.isNull(); }
    void requireUnlocked(QString (AppLocalizations::*message)() const) const;
    QCoro::Task<QByteArray> noteKey(const IndexRecord &record, std::optional<QString> npPassword,
                                    std::optional<QString> npKeyB64);
    QCoro::Task<QByteArray> noteKeyForWrite(QString noteId, QString prompt, QString missingWrapMessage);
    // The note key through the vault key's wrap alone; none for a note without one.
    QCoro::Task<std::optional<QByteArray>> vaultWrappedNoteKey(QString noteId);
    // The first file of a new note: its legacy text, or an empty stored document.
    QCoro::Task<void> writeFirstFile(QString id, QString kind, QString title, qint64 now, QByteArray noteKeyBytes,
                                     std::optional<QString> initialPlain);
    // A note file as it was before a write: its bytes, none when there was no file.
    struct EarlierNoteFile {
        std::optional<QByteArray> bytes;
    };
    // Whether writePrimaryJson writes the index right after the note file.
    bool indexWriteFollows(const QString &noteId, const PrimaryJsonWriteOptions &options);
    // The note file's bytes before a write; nothing (and a log line) when they cannot be read.
    std::optional<EarlierNoteFile> keepEarlierFile(const QString &noteId, const QString &file);
    // Puts the note file back as it was after the index write that follows it failed.
    QCoro::Task<void> putBackEarlierFile(QString noteId, QString file, std::optional<EarlierNoteFile> earlier);
    // Reads the note's file and caches the writer gate's verdict on it.
    QCoro::Task<void> cacheWriterGateVerdict(QString noteId);
    // The gate's verdict on `document`; nothing (and a log line) when it cannot be taken.
    static std::optional<WriterGateVerdict> writerGateVerdictOf(const QString &noteId, const Json &document);
    // Remembers `verdict` for the file as it now is; forgets the note's entry without one.
    void recordWriterGate(const QString &noteId, const QString &file, std::optional<WriterGateVerdict> verdict);
    IndexRecord *findRecord(const QString &id) { return m_index.find(id); }
    QCoro::Task<IndexRecord> getRecord(QString noteId) { return m_indexStore.getRecord(std::move(noteId)); }
    QCoro::Task<void> loadIndex() { return m_indexStore.loadIndex(); }
    QCoro::Task<void> saveIndex() { return m_indexStore.saveIndex(); }
    void scheduleIndexSave() { m_indexStore.scheduleIndexSave(); }
    QCoro::Task<void> writeText(QString path, QString text) { return m_atomicWriter(std::move(path), std::move(text)); }
    // Writes bytes as they are when the store has a byte writer, else through the text writer.
    QCoro::Task<void> writeBytes(QString path, QByteArray bytes);

    const crypto::SecretKey &m_mk;
    VaultIndexStore &m_indexStore;
    VaultIndex &m_index = m_indexStore.index();
    const AtomicWriter &m_atomicWriter;
    const AtomicByteWriter &m_byteWriter;
    const AtomicSealWriter &m_sealWriter;
    QString m_notesDir, m_trashDir, m_attRoot, m_indexEnc;

    std::map<QString, QByteArray> m_noteKeyCache; // note id + wrap ct → unwrapped note key
    struct WriterGateEntry {
        qint64 size = 0;
        qint64 modifiedSecs = 0;
        WriterGateVerdict verdict;
    };
    QHash<QString, WriterGateEntry> m_writerGateCache; // note id → verdict on its current file
};

} // namespace zd

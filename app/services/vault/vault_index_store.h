#pragma once
// The note index of an open vault on disk: loading and saving `index.json.enc` (saves
// coalesced, each waiter of an overtaken save woken once), the journal of records saved
// with their note but not yet in the index file, the snapshots the index is recovered
// from, the pruning of orphaned and foreign records, the records kept when removed, and
// the merge of a synced index. Owned by the store, which hands in its key and blob calls.
#include "core/crypto/crypto.h"
#include "models/note/shared_json.h"
#include "services/vault/index_record.h"
#include "services/vault/index_reminder_fields.h"
#include "services/vault/note_index.h"
#include "services/vault/progress_waiters.h"
#include "services/vault/vault_index.h"
#include "services/vault/vault_io.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class QObject;
class QTimer;

namespace zd {

class AppLocalizations;

class VaultIndexStore : public NoteIndex {
public:
    // What the index needs of the store that owns it.
    struct Host {
        // Forgets the master key (one that does not open the index).
        std::function<void()> dropKey;
        // The key guard's snapshot folder and sealed data key, and whether a key rotation
        // is running.
        std::function<QString()> snapshotsDir;
        std::function<QString()> vaultDekSealedPath;
        std::function<bool()> rotationActive;
        // Seals mk.json afresh before an index write when it changed.
        std::function<QCoro::Task<void>()> sealMkIfChanged;
        // The queued crash-safe text write (the file service's).
        std::function<QCoro::Task<void>(QString path, QString text)> writeText;
        // The store's encrypted vault blobs.
        std::function<QCoro::Task<std::optional<QByteArray>>(QString key)> readVaultBlob;
        std::function<QCoro::Task<void>(QString key, QByteArray bytes)> writeVaultBlob;
        // The store's vault logs (appended entries, not flushed to disk).
        std::function<QCoro::Task<void>(QString key, QByteArray bytes)> appendVaultLogEntry;
        std::function<QCoro::Task<QList<QByteArray>>(QString key)> readVaultLog;
        std::function<QCoro::Task<void>(QString key, QList<QByteArray> entries)> replaceVaultLog;
        std::function<bool(const QString &key)> removeVaultLog;
        // Told, once an index write completed, of the notes whose reminder fields it changed.
        std::function<void(const QList<IndexReminderChange> &changes)> reminderFieldsWritten;
    };

    // Index writes asked for by deferred note saves are coalesced: one save runs
    // kIndexSaveCoalesceMs after the first request and carries every record changed
    // meanwhile; any index save that starts earlier carries them and cancels it.
    static constexpr int kIndexSaveCoalesceMs = 800;
    using ExistsTest = std::function<bool(const QString &id, bool trashed)>;

    // `context` runs the queued resumes and the coalescing timer; `mk` and `write` are the
    // store's master key and immediate writer, referred to (not copied).
    VaultIndexStore(QObject *context, const crypto::SecretKey &mk, const FileWriter &write, Host host);
    ~VaultIndexStore();
    VaultIndexStore(const VaultIndexStore &) = delete;
    VaultIndexStore &operator=(const VaultIndexStore &) = delete;

    void bind(const QString &indexPath, const QString &notesDir, const QString &trashDir);

    VaultIndex &index() { return m_index; }
    const VaultIndex &index() const { return m_index; }
    const QList<IndexRecord> &items() const override { return m_index.records(); }
    const QSet<QString> &pendingInsertIds() const override { return m_index.pendingInsertIds(); }
    const QSet<QString> &unsyncedInsertIds() const override { return m_index.unsyncedInsertIds(); }
    qint64 indexWritesDone() const override { return m_indexWritesDone; }
    void insertIndexRecord(const IndexRecord &record) override;
    void withdrawIndexRecords(const QSet<QString> &noteIds) override;

    // ---- the index file ----
    QString indexPath() const override { return m_indexEnc; }
    QCoro::Task<void> loadIndex() override;
    QCoro::Task<void> saveIndex() override;
    void scheduleIndexSave() override;
    bool indexSaveScheduled() const override;
    // Runs a scheduled index save now; nothing when none is scheduled.
    QCoro::Task<void> flushScheduledIndexSave() override;
    // Waits for the index saves running now; then saves the index again when a save is
    // scheduled or the last one failed. Raises when the index could not be written.
    QCoro::Task<void> settleIndexSaves() override;
    // True when the vault's index was encrypted before (a sealed data key, or a snapshot
    // in cipher form): an unencrypted index is then refused.
    bool vaultHadEncryptedIndex() const;
    // The index file's plain bytes under `key`; nullopt when the key does not open it.
    std::optional<QByteArray> decryptIndexFile(const QByteArray &fileBytes, const QByteArray &key) const;
    // Takes the records of an index file's JSON; pending inserts missing from it are kept
    // and saved on a later turn.
    void adoptIndexJson(const Json &root);
    // The same with records read directly from the index text (readPlainIndexRecords).
    void adoptIndexRecords(QList<IndexRecord> records);
    // A copy of the note's record, the index read again when it lacks one; raises
    // StateError "Index missing record for id=..." when there is none.
    QCoro::Task<IndexRecord> getRecord(QString noteId) override;
    QCoro::Task<bool> hasIndexRecord(QString noteId) override;
    QCoro::Task<bool> hasMkWrap(QString noteId) override;
    QCoro::Task<bool> hasNotePassword(QString noteId) override;
    std::optional<QString> getNpHint(const QString &noteId) const override;
    QCoro::Task<void> clearNotePassword(QString noteId) override;

    // ---- deferred index journal ----
    QCoro::Task<void> journalDeferredIndexRecord(QString noteId) override;
    QCoro::Task<void> journalDeferredIndexRecords(QList<IndexRecord> records) override;
    // The journal: an object from note id to record JSON, in first-added order.
    QCoro::Task<Json> loadDeferredIndexJournal() override;
    QCoro::Task<void> writeDeferredIndexJournal() override;
    QCoro::Task<void> recoverDeferredIndexRecords() override;
    // The records of notes written since the last durable journal or index write (an import
    // batch), each appended as its note is written to a vault log that is not flushed to
    // disk: an open after the process was killed puts them back like the journal's. The
    // journal or index write that carries them empties it.
    QCoro::Task<void> journalBatchRecord(QString noteId) override;
    // The same for a record not yet in the index (a new note whose file is written next).
    QCoro::Task<void> journalBatchRecord(IndexRecord record);
    static QString batchJournalBlobKey() { return QStringLiteral("derived/pending_index_batch"); }
    // Forgets the batch records the index or journal now carries and replaces (or removes)
    // the batch log; failures are logged (the durable write is done).
    QCoro::Task<void> dropFromBatchJournal(QStringList ids);

    // ---- note files no record names ----
    // Note files in the notes folder that no record names (a process killed between a
    // note's file and its record, a file dropped in from elsewhere) are moved into the
    // folder "set_aside_notes" of the vault under their own names and logged. Runs once the
    // open has put back what the journals and the kept records hold; refuses (and logs) when
    // every or most note files look unnamed, as a lost or wrongly read index would make them,
    // and leaves them (logged) in a synced vault, where one may be a download whose record
    // comes next and a file moved away would be synced as a deletion. Returns the count moved.
    QCoro::Task<qint64> setAsideUnindexedNoteFiles();
    // A file set aside comes back once a record names it again (a synced index brought the
    // record of a note whose file came first): moved back into the notes folder, logged.
    // Returns the count moved back.
    qint64 reclaimSetAsideNoteFiles();
    QString setAsideDir() const;

    // ---- removed records, orphans and foreign entries ----
    // Records removed from the index (prune, purge, sync merge) are kept in an encrypted
    // vault blob; this puts back those whose note file exists again. Returns the count.
    QCoro::Task<qint64> restoreRemovedRecords() override;
    QCoro::Task<void> rememberRemovedRecords(QList<IndexRecord> removed);
    static QString removedRecordsBlobKey() { return QStringLiteral("derived/removed_index_records"); }
    QCoro::Task<qint64> pruneOrphanedRecords() override;
    static QCoro::Task<bool> isForeignVaultItem(QByteArray key, QString id, Json mkWrap, ExistsTest exists, bool trashed,
                                                QSet<QString> *unwrapOkCache = nullptr);
    bool noteJsonExistsForDiagnosis(const QString &id, bool trashed) const override;
    QCoro::Task<QList<Json>> filterOwnVaultItems(QList<Json> items) override;
    static QCoro::Task<QList<Json>> filterDecryptableItems(QByteArray key, QList<Json> items, ExistsTest exists,
                                                           QSet<QString> *cache);
    QCoro::Task<ForeignIndexDiagnosis> diagnoseForeignIndexEntries() override;
    QCoro::Task<qint64> purgeForeignIndexEntries() override;

    // ---- sync exchange and recovery ----
    QList<Json> exportIndexItemsForSync() const override;
    QCoro::Task<void> mergeIndexFromSync(QList<Json> remoteItems) override;
    QCoro::Task<bool> recoverIndexFromSnapshot() override;

private:
    bool isUnlocked() const { return !m_mk.isNull(); }
    void requireUnlocked(QString (AppLocalizations::*message)() const) const;
    // Saves, on a later turn, the pending inserts an adopted index lacked (`kept` of them).
    void saveKeptInserts(qsizetype kept);
    void dropKey() { m_host.dropKey(); }
    IndexRecord *findRecord(const QString &id) { return m_index.find(id); }
    QString primaryJsonPath(const QString &noteId) const;
    QCoro::Task<void> writeText(QString path, QString text) { return m_host.writeText(std::move(path), std::move(text)); }
    void writeFileNow(const QString &path, const QByteArray &bytes) { m_fileWriter(path, bytes); }
    QCoro::Task<void> sealMkIfChanged() { return m_host.sealMkIfChanged(); }
    QCoro::Task<std::optional<QByteArray>> readVaultBlob(QString key) { return m_host.readVaultBlob(std::move(key)); }
    QCoro::Task<void> writeVaultBlob(QString key, QByteArray bytes) {
        return m_host.writeVaultBlob(std::move(key), std::move(bytes));
    }

    QObject *m_context;
    const crypto::SecretKey &m_mk;
    const FileWriter &m_fileWriter;
    Host m_host;
    QString m_indexEnc, m_notesDir, m_trashDir;

    VaultIndex m_index; // the records, found by id, with the ids not yet saved or synced
    qint64 m_indexSaveGeneration = 0;
    ProgressWaiters m_indexSavesDone{m_context}; // generations of index saves that completed
    QTimer *m_indexSaveTimer = nullptr;          // armed while a coalesced index save is due
    QString m_lastIndexSaveError;
    qint64 m_lastIndexSaveErrorGen = 0;
    qint64 m_indexWritesDone = 0;
    QSet<QString> m_ownItemIdsVerified;
    crypto::SecretKey m_ownItemIdsKey;
    qint64 m_journalWriteSeq = 0;
    // The batch log's records (note id to record JSON) and the number of its writes begun.
    std::shared_ptr<Json> m_batchJournal;
    qint64 m_batchWriteSeq = 0;
    ProgressWaiters m_batchWritesDone{m_context};
    // Runs one change of the batch log after the ones begun before it.
    QCoro::Task<void> changeBatchLog(std::function<QCoro::Task<void>()> change);
    ProgressWaiters m_journalWritesDone{m_context};
    IndexReminderWatch m_reminderWatch; // the reminder fields of the last index on disk
    void reportReminderChanges(const QList<IndexReminderChange> &changes);
};

} // namespace zd

#pragma once
// What the rest of the app sees of an open vault's note index: the records, the index
// file's loads and (coalesced) saves, the journal of records saved with their note but not
// yet in the index file, and the index's maintenance and sync exchange. VaultIndexStore
// implements it; the store hands it out as index().
#include "models/note/shared_json.h"
#include "services/vault/index_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace zd {

struct ForeignIndexEntry {
    QString id;
    QString title;
};
struct ForeignIndexDiagnosis {
    qint64 totalRecords = 0;
    QList<ForeignIndexEntry> entries;
};

class NoteIndex {
public:
    virtual ~NoteIndex() = default;

    // ---- the records ----
    virtual const QList<IndexRecord> &items() const = 0;
    // Ids of records inserted since the last index save, and of those not yet synced.
    virtual const QSet<QString> &pendingInsertIds() const = 0;
    virtual const QSet<QString> &unsyncedInsertIds() const = 0;
    virtual qint64 indexWritesDone() const = 0;
    // Puts a new note's record in front of the others, in memory: it counts as inserted
    // (saved with the next index save, handed to sync once).
    virtual void insertIndexRecord(const IndexRecord &record) = 0;
    // Takes records inserted but not yet saved out of the open index again (an import whose
    // files could not all be put in place).
    virtual void withdrawIndexRecords(const QSet<QString> &noteIds) = 0;

    // ---- the index file ----
    virtual QString indexPath() const = 0;
    virtual QCoro::Task<void> loadIndex() = 0;
    virtual QCoro::Task<void> saveIndex() = 0;
    // Index writes asked for by deferred note saves are coalesced: one save runs a moment
    // after the first request and carries every record changed meanwhile; any index save
    // that starts earlier carries them and cancels it.
    virtual void scheduleIndexSave() = 0;
    virtual bool indexSaveScheduled() const = 0;
    // Runs a scheduled index save now; nothing when none is scheduled.
    virtual QCoro::Task<void> flushScheduledIndexSave() = 0;
    // Waits for running index saves and saves again when one is due or the last failed;
    // raises when the index could not be written.
    virtual QCoro::Task<void> settleIndexSaves() = 0;
    // A copy of the note's record, the index read again when it lacks one; raises
    // StateError "Index missing record for id=..." when there is none.
    virtual QCoro::Task<IndexRecord> getRecord(QString noteId) = 0;
    // Whether the index (read again when it lacks the note) has a record for the note; for
    // a note it has, whether the record holds the key wrapped under the master key, and
    // whether it holds a note-password wrap (this one raises getRecord's StateError for an
    // unknown note).
    virtual QCoro::Task<bool> hasIndexRecord(QString noteId) = 0;
    virtual QCoro::Task<bool> hasMkWrap(QString noteId) = 0;
    virtual QCoro::Task<bool> hasNotePassword(QString noteId) = 0;
    // The note-password hint of the note's record; none without a record or a hint.
    virtual std::optional<QString> getNpHint(const QString &noteId) const = 0;
    // Drops the note's password wrap and hint from its record and saves the index; raises
    // getRecord's StateError for an unknown note.
    virtual QCoro::Task<void> clearNotePassword(QString noteId) = 0;

    // ---- deferred index journal ----
    virtual QCoro::Task<void> journalDeferredIndexRecord(QString noteId) = 0;
    virtual QCoro::Task<void> journalDeferredIndexRecords(QList<IndexRecord> records) = 0;
    // Keeps the record of a note just written in the batch journal (see VaultIndexStore).
    virtual QCoro::Task<void> journalBatchRecord(QString noteId) = 0;
    // The journal: an object from note id to record JSON, in first-added order.
    virtual QCoro::Task<Json> loadDeferredIndexJournal() = 0;
    virtual QCoro::Task<void> writeDeferredIndexJournal() = 0;
    virtual QCoro::Task<void> recoverDeferredIndexRecords() = 0;

    // ---- maintenance and sync exchange ----
    // Records removed from the index (prune, purge, sync merge) are kept in an encrypted
    // vault blob; this puts back those whose note file exists again. Returns the count.
    virtual QCoro::Task<qint64> restoreRemovedRecords() = 0;
    virtual QCoro::Task<qint64> pruneOrphanedRecords() = 0;
    virtual bool noteJsonExistsForDiagnosis(const QString &id, bool trashed) const = 0;
    virtual QCoro::Task<QList<Json>> filterOwnVaultItems(QList<Json> items) = 0;
    virtual QCoro::Task<ForeignIndexDiagnosis> diagnoseForeignIndexEntries() = 0;
    virtual QCoro::Task<qint64> purgeForeignIndexEntries() = 0;
    virtual QList<Json> exportIndexItemsForSync() const = 0;
    virtual QCoro::Task<void> mergeIndexFromSync(QList<Json> remoteItems) = 0;
    virtual QCoro::Task<bool> recoverIndexFromSnapshot() = 0;
};

} // namespace zd

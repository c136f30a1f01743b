#pragma once
// The note index of an open vault as records in file order, found by note id, with the
// ids inserted since the last index save and those not yet handed to sync.
#include "models/note/shared_json.h"
#include "services/vault/index_record.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zd {

class VaultIndex {
public:
    QList<IndexRecord> &records() { return m_records; }
    const QList<IndexRecord> &records() const { return m_records; }
    // The record of the note, or null.
    IndexRecord *find(const QString &id);
    // The same, for reading: a list shared with a caller's copy stays shared.
    const IndexRecord *find(const QString &id) const;
    // Puts the record in front of the others (where new notes go), found at once.
    void prepend(const IndexRecord &record);

    QSet<QString> &pendingInsertIds() { return m_pendingInsertIds; }
    const QSet<QString> &pendingInsertIds() const { return m_pendingInsertIds; }
    QSet<QString> &unsyncedInsertIds() { return m_unsyncedInsertIds; }
    const QSet<QString> &unsyncedInsertIds() const { return m_unsyncedInsertIds; }

    // Takes the records of an index file's JSON; records inserted since the last save and
    // missing from it are kept ahead of them. Returns how many were kept that way.
    qsizetype adopt(const Json &root);
    // The same with the records already read.
    qsizetype adoptRecords(QList<IndexRecord> loaded);
    // Every record as the JSON the index file holds.
    QList<Json> toJsonItems() const;
    // The index file's plain JSON text (a record's note-password flag is brought in line
    // with its password wrap first).
    QByteArray serialize();

    // ---- snapshots ----
    // The index snapshots in `dir`, newest first (by time, then by name).
    static QStringList snapshotsNewestFirst(const QString &dir);
    // True when every record of an index file's JSON reads; logs the first that does not.
    static bool recordsRead(const Json &root, const QString &label);

    // ---- sync merge ----
    // Local records the remote list lacks: `preserved` those inserted here and not yet
    // saved or synced, `dropped` (when given) the others.
    void splitLocalOnly(const QSet<QString> &incomingIds, QList<IndexRecord> *preserved,
                        QList<IndexRecord> *dropped) const;
    // Replaces the records with the remote ones, keeping local records not yet saved or
    // synced ahead of them; returns how many were kept that way.
    qsizetype takeRemote(const QList<IndexRecord> &incoming);

    // ---- deferred index journal: records saved with their note but not yet in the index file ----
    bool journalLoaded() const { return m_journal != nullptr; }
    // The journal, an object from note id to record JSON in first-added order; empty
    // while not loaded.
    Json journal() const;
    // Takes the journal blob's bytes (none: an empty journal); entries that are not
    // objects are left out.
    void adoptJournal(const std::optional<QByteArray> &bytes);
    void forgetJournal() { m_journal.reset(); }
    // Puts the records in the loaded journal, replacing those of the same notes.
    void journalRecords(const QList<IndexRecord> &records);
    // Ids of index records the loaded journal holds, in index order.
    QStringList journalledRecordIds() const;
    void dropFromJournal(const QStringList &ids);
    QByteArray journalBytes() const;

private:
    QList<IndexRecord> m_records;
    mutable QHash<QString, qsizetype> m_idPositions;
    qsizetype positionOf(const QString &id) const;
    QSet<QString> m_pendingInsertIds;
    QSet<QString> m_unsyncedInsertIds;
    std::shared_ptr<Json> m_journal; // absent until loaded
};

} // namespace zd

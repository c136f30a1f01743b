#pragma once
// The reminder fields of the note index ("remind_at", "remind_fired", the recurrence, the
// due date and "reminder_minutes", with the trash flag that silences them) as they were
// last written to disk. After each index write the records whose fields changed since the
// write before are handed to whoever keeps reminder timers, so a reminder written while
// the application runs fires at its time; they are told only once the write completed, so
// they never read the old time.
#include "services/vault/index_record.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace zd {

struct IndexReminderFields {
    std::optional<qint64> remindAt;
    std::optional<qint64> remindFiredMs;
    QString recurringPattern;
    QString recurringDays;
    std::optional<qint64> recurringEnd;
    std::optional<qint64> dueDate;
    std::optional<qint64> reminderMinutes;
    bool trashed = false;

    static IndexReminderFields of(const IndexRecord &record);
    // No reminder field is set (the trash flag alone counts as none).
    bool none() const;
    bool operator==(const IndexReminderFields &) const = default;
};

// One note whose reminder fields changed with an index write.
struct IndexReminderChange {
    QString noteId;
    QString title;
    IndexReminderFields fields; // as written; all empty when the record lost them or left the index
};

class IndexReminderWatch {
public:
    struct Entry {
        QString title;
        IndexReminderFields fields;
    };
    using Snapshot = QHash<QString, Entry>;

    // The fields of the records that carry any; records without reminder fields are left out.
    static Snapshot take(const QList<IndexRecord> &records);
    // The index was read from disk: what it holds is the new point of comparison.
    void reset(Snapshot baseline, qint64 writeGeneration);
    // The write numbered `writeGeneration` put `written` on disk: the changes since the
    // last one, which `written` replaces. A write older than the last one reported gives none.
    QList<IndexReminderChange> advance(Snapshot written, qint64 writeGeneration);

private:
    Snapshot m_saved;
    qint64 m_generation = 0;
};

} // namespace zd

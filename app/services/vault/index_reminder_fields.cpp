/*
 * Finds which notes had their reminder fields changed between index writes. Records are reduced to
 * a snapshot keyed by note id; a reset installs one as the baseline, and each advance compares a
 * newer one with it and then makes that the baseline. The generation number never goes down.
 */
#include "services/vault/index_reminder_fields.h"

#include <algorithm>

namespace zd {

IndexReminderFields IndexReminderFields::of(const IndexRecord &r) {
    IndexReminderFields f;
    f.remindAt = r.remindAt;
    f.remindFiredMs = r.remindFiredMs;
    f.recurringPattern = r.recurringPattern;
    f.recurringDays = r.recurringDays;
    f.recurringEnd = r.recurringEnd;
    f.dueDate = r.dueDate;
    f.reminderMinutes = r.reminderMinutes;
    f.trashed = r.trashed;
    return f;
}

bool IndexReminderFields::none() const {
    return !remindAt && !remindFiredMs && recurringPattern.isEmpty() && recurringDays.isEmpty() && !recurringEnd &&
           !dueDate && !reminderMinutes;
}

IndexReminderWatch::Snapshot IndexReminderWatch::take(const QList<IndexRecord> &records) {
    Snapshot out;
    for (const IndexRecord &r : records) {
        // The same test as none(); a field added there belongs here too, or records carrying only
        // that field are missed.
        if (!r.remindAt && !r.remindFiredMs && !r.dueDate && !r.reminderMinutes && r.recurringPattern.isEmpty() &&
            r.recurringDays.isEmpty() && !r.recurringEnd)
            continue; // the common case, checked without building the fields
        out.insert(r.id, Entry{r.title, IndexReminderFields::of(r)});
    }
    return out;
}

void IndexReminderWatch::reset(Snapshot baseline, qint64 writeGeneration) {
    m_saved = std::move(baseline);
    // After write 7, a reset numbered 5 leaves 7, so write 6 still reports nothing.
    m_generation = std::max(m_generation, writeGeneration);
}

QList<IndexReminderChange> IndexReminderWatch::advance(Snapshot written, qint64 writeGeneration) {
    QList<IndexReminderChange> changes;
    if (writeGeneration <= m_generation)
        return changes;
    m_generation = writeGeneration;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        const auto before = m_saved.constFind(it.key());
        // A changed title alone is not reported.
        if (before == m_saved.constEnd() || !(before->fields == it->fields))
            changes.append(IndexReminderChange{it.key(), it->title, it->fields});
    }
    // Notes that dropped out are reported with their last known title.
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it)
        if (!written.contains(it.key()))
            changes.append(IndexReminderChange{it.key(), it->title, IndexReminderFields{}});
    m_saved = std::move(written);
    return changes;
}

} // namespace zd

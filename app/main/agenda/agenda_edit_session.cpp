/*
 * Holds the rows of an edit session and records changes as flags on them plus a list of deleted
 * ids. The created, modified and dirty answers are worked out from these on each call. Rows are
 * shared pointers, so code that edits one directly must also set isModified for the save to see
 * it.
 */
#include "main/agenda/agenda_edit_session.h"

#include "utils/clock.h"

#include <QDateTime>
#include <QUuid>

namespace zd {

std::shared_ptr<EditableReminderRow> EditableReminderRow::newRow(const Clock *clock) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch((clock ? clock : &Clock::system())->nowMs());
    const QTime t = now.time();
    // The next quarter hour strictly after the current one; 60 minutes carry into the next
    // hour and, from 23:45, into the next day.
    const int minutes = t.hour() * 60 + (t.minute() / 15) * 15 + 15;
    // 10:07 gives 615 minutes, so 10:15; 10:15 gives 10:30; 23:50 gives 1440, so 00:00 on the next
    // day.
    const QDateTime at(now.date().addDays(minutes / (24 * 60)), QTime((minutes % (24 * 60)) / 60, minutes % 60));
    auto row = std::make_shared<EditableReminderRow>();
    row->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    row->sourceType = QStringLiteral("new");
    row->startAtMs = at.toMSecsSinceEpoch();
    row->isModified = true;
    row->isNew = true;
    return row;
}

AgendaEditSession::AgendaEditSession(QList<EditableReminderRowPtr> rows, const Clock *clock)
    : m_rows(std::move(rows)), m_clock(clock) {}

EditableReminderRowPtr AgendaEditSession::find(const QString &id) const {
    for (const EditableReminderRowPtr &row : m_rows)
        if (row->id == id)
            return row;
    return nullptr;
}

EditableReminderRowPtr AgendaEditSession::addNewRow() {
    EditableReminderRowPtr row = EditableReminderRow::newRow(m_clock);
    m_rows.append(row);
    return row;
}

void AgendaEditSession::deleteRow(const QString &id) {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i]->id != id)
            continue;
        // A new row was never stored, so it leaves no id behind; the local pointer keeps the row
        // alive after takeAt().
        const EditableReminderRowPtr row = m_rows.takeAt(i);
        if (!row->isNew)
            m_deletedIds.append(row->id);
        return;
    }
}

void AgendaEditSession::toggleComplete(const QString &id) {
    if (EditableReminderRowPtr row = find(id)) {
        row->isCompleted = !row->isCompleted;
        // Toggling twice restores the value but leaves the row marked as modified.
        row->isModified = true;
    }
}

int AgendaEditSession::dirtyCount() const {
    // Untitled new rows count here although createdRows() leaves them out: one deletion, one
    // untitled new row and two changed rows give 4, while the save gets 3 of them.
    int count = int(m_deletedIds.size());
    for (const EditableReminderRowPtr &row : m_rows)
        if (row->isNew || row->isModified)
            ++count;
    return count;
}

QList<EditableReminderRowPtr> AgendaEditSession::createdRows() const {
    QList<EditableReminderRowPtr> out;
    for (const EditableReminderRowPtr &row : m_rows)
        if (row->isNew && !row->title.trimmed().isEmpty())
            out.append(row);
    return out;
}

QList<EditableReminderRowPtr> AgendaEditSession::modifiedRows() const {
    QList<EditableReminderRowPtr> out;
    for (const EditableReminderRowPtr &row : m_rows)
        if (row->isModified && !row->isNew)
            out.append(row);
    return out;
}

} // namespace zd

/*
 * Turns notes, standalone reminders and reminder history into the rows the agenda shows. Upcoming
 * entries are collected into one time-sorted list, can then be narrowed by type and title, and are
 * finally split into date groups; both later steps keep the order they receive. Completed rows are
 * built separately from finished reminders and the history. The current time comes in as `nowMs`,
 * while calendar dates are worked out in the local time zone.
 */
#include "main/agenda/agenda_items.h"

#include "core/reminders/overdue_rule.h"
#include "main/agenda/agenda_time.h"
#include "models/note/note_entry.h"

#include <QDateTime>

#include <QSet>
#include <algorithm>

namespace zd {

namespace {

constexpr qint64 kDayMs = 86'400'000;

// A task without a status counts as open, so its reminder and due date stay listed.
bool isCompletedTask(const NoteMeta &meta) {
    return meta.kind == NoteKind::Task && meta.taskStatus && *meta.taskStatus == QLatin1String("completed");
}

} // namespace

// A note entry needs the time in its key because one note can yield both a reminder and a due
// date: note "n1" at 1000 becomes "n1_1000". Moving the time therefore changes the key.
QString CalReminderItem::itemKey() const {
    if (reminderId)
        return *reminderId;
    return noteId.value_or(QString()) + u'_' + QString::number(startAtMs);
}

bool CalReminderItem::isOverdue(qint64 nowMs) const {
    return isReminderOverdue(startAtMs, endAtMs, isAllDay, isFired, nowMs);
}

QString untitledReminderText() { return QStringLiteral("Untitled Reminder"); }

QString standaloneDisplayTitle(const StandaloneReminder &reminder) {
    if (!reminder.title.isEmpty())
        return reminder.title;
    if (reminder.linkedNoteTitleSnapshot && !reminder.linkedNoteTitleSnapshot->isEmpty())
        return *reminder.linkedNoteTitleSnapshot;
    return untitledReminderText();
}

QList<CalReminderItem> collectAgendaItems(const QList<std::shared_ptr<NoteEntry>> &notes,
                                          const QList<StandaloneReminder> &pending, qint64 nowMs) {
    QList<CalReminderItem> items;
    // Only a capacity guess that one note in eight has an entry; the list grows if there are more.
    items.reserve(notes.size() / 8 + pending.size());
    for (const auto &note : notes) {
        const NoteMeta &meta = note->meta();
        if (!meta.remindAtMs || isCompletedTask(meta))
            continue;
        const bool fired = meta.remindFiredMs.has_value();
        // The division drops part days, so a fired reminder stays through 30 days and 23 hours and
        // goes at 31 full days. Unfired ones are kept whatever their age.
        if (fired && (nowMs - *meta.remindAtMs) / kDayMs >= 31)
            continue;
        CalReminderItem item;
        item.noteId = note->id();
        item.title = meta.title;
        item.startAtMs = *meta.remindAtMs;
        item.isFired = fired;
        item.isRecurring = meta.recurringPattern && !meta.recurringPattern->isEmpty();
        items.append(std::move(item));
    }
    // The status is not checked here, so the caller must pass active reminders only. `isFired`
    // stays false, and such an entry can need action only by being overdue.
    for (const StandaloneReminder &r : pending) {
        CalReminderItem item;
        item.reminderId = r.id;
        item.noteId = r.linkedNoteId;
        item.title = standaloneDisplayTitle(r);
        item.startAtMs = r.startAtMs;
        item.endAtMs = r.endAtMs;
        item.isAllDay = r.isAllDay;
        item.isRecurring = r.isRecurring();
        item.isStandalone = true;
        item.color = r.color;
        items.append(std::move(item));
    }
    // A second pass over the notes, so a note with both a reminder and a past due date appears
    // twice.
    for (const auto &note : notes) {
        const NoteMeta &meta = note->meta();
        if (!meta.dueDateMs || isCompletedTask(meta))
            continue;
        const qint64 due = *meta.dueDateMs;
        // Only due dates already past are listed. Whole days are compared: 7 days and 23 hours
        // overdue gives 7 and stays, 8 full days is dropped.
        if (due >= nowMs || (nowMs - due) / kDayMs > 7)
            continue;
        CalReminderItem item;
        item.noteId = note->id();
        item.title = meta.title;
        item.startAtMs = due;
        item.isDueDate = true;
        items.append(std::move(item));
    }
    // The stable sort keeps entries of equal time in the order added: note reminders, standalone
    // reminders, due dates.
    std::stable_sort(items.begin(), items.end(),
                     [](const CalReminderItem &a, const CalReminderItem &b) { return a.startAtMs < b.startAtMs; });
    return items;
}

QList<CalReminderItem> filterAgendaItems(const QList<CalReminderItem> &items, const QString &filter,
                                         const QString &query) {
    const QString needle = query.toLower();
    QList<CalReminderItem> out;
    out.reserve(items.size());
    for (const CalReminderItem &item : items) {
        // Note reminders have no flag of their own; they are the entries with neither of the other
        // two flags.
        if (filter == QLatin1String("note") && (item.isStandalone || item.isDueDate))
            continue;
        if (filter == QLatin1String("standalone") && !item.isStandalone)
            continue;
        if (filter == QLatin1String("due") && !item.isDueDate)
            continue;
        if (!needle.isEmpty() && !item.title.toLower().contains(needle))
            continue;
        out.append(item);
    }
    return out;
}

// Compares calendar dates, not a 24-hour span: 23:59 and 00:01 two minutes later are different
// days.
bool isAgendaToday(qint64 timeMs, qint64 nowMs) {
    return QDateTime::fromMSecsSinceEpoch(timeMs).date() == QDateTime::fromMSecsSinceEpoch(nowMs).date();
}

bool isAgendaTomorrow(qint64 timeMs, qint64 nowMs) {
    return QDateTime::fromMSecsSinceEpoch(timeMs).date() == QDateTime::fromMSecsSinceEpoch(nowMs).date().addDays(1);
}

bool isAgendaThisWeek(qint64 timeMs, qint64 nowMs) {
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
    // Qt counts Monday as 1 and Sunday as 7, so Wednesday adds 5 days, Monday 7 and Sunday 1. The
    // end is exclusive. Later today and tomorrow can pass this test too, so grouping must check
    // those first.
    const QDate nextMonday = today.addDays(8 - today.dayOfWeek());
    const qint64 end = QDateTime(nextMonday, QTime(0, 0)).toMSecsSinceEpoch();
    return timeMs > nowMs && timeMs < end;
}

AgendaGroups groupAgendaItems(const QList<CalReminderItem> &items, qint64 nowMs) {
    AgendaGroups groups;
    for (const CalReminderItem &item : items) {
        // The first matching group wins, so an overdue standalone reminder from this morning lands
        // here and not under today. A note reminder has to be fired: one whose time passed earlier
        // today without firing stays under today.
        const bool needsAction = item.isFired || ((item.isStandalone || item.isDueDate) && item.isOverdue(nowMs));
        if (needsAction)
            groups.needsAction.append(item);
        else if (isAgendaToday(item.startAtMs, nowMs))
            groups.today.append(item);
        else if (isAgendaTomorrow(item.startAtMs, nowMs))
            groups.tomorrow.append(item);
        else if (isAgendaThisWeek(item.startAtMs, nowMs))
            groups.thisWeek.append(item);
        else
            groups.later.append(item);
    }
    return groups;
}

QString formatAgendaTodayHeader(qint64 nowMs) {
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
    const AgendaLanguage language = agendaLanguage();
    const QString weekday = shortWeekdayName(today.dayOfWeek(), language);
    const QString m = QString::number(today.month());
    const QString d = QString::number(today.day());
    switch (language) {
    case AgendaLanguage::chinese:
        return weekday + QChar(u'\uFF0C') + m + QChar(u'月') + d + QChar(u'日');
    case AgendaLanguage::german:
        return weekday + QStringLiteral(", ") + d + u'.' + m + u'.';
    case AgendaLanguage::english:
        break;
    }
    return weekday + QStringLiteral(", ") + m + u'/' + d;
}

bool isCompletedOrDismissed(const StandaloneReminder &reminder) {
    return reminder.status == ReminderStatus::completed || reminder.status == ReminderStatus::dismissed;
}

QList<AgendaCompletedRow> collectCompletedRows(const QList<StandaloneReminder> &reminders,
                                               const QList<ReminderHistoryEntry> &history, qint64 nowMs) {
    QList<AgendaCompletedRow> rows;
    QSet<QString> archiveKeys;
    for (const StandaloneReminder &r : reminders) {
        if (!isCompletedOrDismissed(r))
            continue;
        // Remembers note and time of reminders that came from a note, as "n1:1000", so that the
        // history loop does not list the same dismissal again.
        if (r.source == ReminderSource::linkedNote && r.linkedNoteId)
            archiveKeys.insert(*r.linkedNoteId + u':' + QString::number(r.startAtMs));
        AgendaCompletedRow row;
        row.isAllDay = r.isAllDay;
        row.isCompleted = r.status == ReminderStatus::completed;
        row.noteId = r.linkedNoteId;
        row.remindAtMs = r.startAtMs;
        row.reminderId = r.id;
        // The dismissal time wins over the completion time; the last update stands in when neither
        // is set.
        row.sortMs = r.dismissedMs ? *r.dismissedMs : r.completedMs ? *r.completedMs : r.updatedMs;
        row.title = standaloneDisplayTitle(r);
        rows.append(std::move(row));
    }
    const qint64 cutOff = nowMs - kCompletedWindowMs;
    int seen = 0;
    // The limit counts entries examined, not rows added, and relies on the history being newest
    // first.
    for (const ReminderHistoryEntry &e : history) {
        if (++seen > kCompletedHistoryLimit)
            break;
        // Keeps only dismissals that set no new time, lie within the window (one exactly at the
        // cut-off stays) and are not already listed from the store.
        if (e.action != QLatin1String("dismissed") || e.newRemindAtMs || e.actionAtMs < cutOff ||
            archiveKeys.contains(e.noteId + u':' + QString::number(e.remindAtMs)))
            continue;
        AgendaCompletedRow row;
        row.noteId = e.noteId;
        row.remindAtMs = e.remindAtMs;
        row.sortMs = e.actionAtMs;
        row.title = e.title;
        rows.append(std::move(row));
    }
    // Newest first; on equal times the store's reminders stay ahead of history rows.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const AgendaCompletedRow &a, const AgendaCompletedRow &b) { return a.sortMs > b.sortMs; });
    return rows;
}

} // namespace zd

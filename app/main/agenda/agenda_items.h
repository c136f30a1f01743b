#pragma once
// The agenda's entries: note reminders, active standalone reminders and due dates of the
// last week, gathered afresh from the note list and the reminder store on every redraw,
// ordered by time; then the type filter and the search over titles. The rows of the
// Completed tab: completed or dismissed standalone reminders and note reminders dismissed
// in the last 30 days, newest first.
#include "models/reminders/standalone_reminder.h"
#include "services/reminders/reminder_history.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace zd {

class NoteEntry;

struct CalReminderItem {
    std::optional<QString> reminderId;
    std::optional<QString> noteId;
    QString title;
    qint64 startAtMs = 0;
    std::optional<qint64> endAtMs;
    bool isAllDay = false;
    bool isFired = false;
    bool isRecurring = false;
    bool isDueDate = false;
    bool isStandalone = false;
    std::optional<QString> color;

    // The reminder id, else the note id, "_" and the time in decimal.
    QString itemKey() const;
    bool isOverdue(qint64 nowMs) const;
};

// "Untitled Reminder" in every language.
QString untitledReminderText();
// A standalone reminder's title, else its linked note's title snapshot, else "Untitled Reminder".
QString standaloneDisplayTitle(const StandaloneReminder &reminder);

// All entries sorted by time. `pending` are the store's active reminders; none while the
// store is closed.
QList<CalReminderItem> collectAgendaItems(const QList<std::shared_ptr<NoteEntry>> &notes,
                                          const QList<StandaloneReminder> &pending, qint64 nowMs);
// The type filter ("all", "note", "standalone", "due"; any other keeps all) and the
// case-insensitive substring search (an empty query keeps all).
QList<CalReminderItem> filterAgendaItems(const QList<CalReminderItem> &items, const QString &filter,
                                         const QString &query);

// The Upcoming tab's five groups, each in the list's order. Needs action: fired, or a
// standalone reminder or due date that is overdue at `nowMs`. The rest by local date:
// today, tomorrow, after tomorrow until the next Monday 00:00, else later.
struct AgendaGroups {
    QList<CalReminderItem> needsAction;
    QList<CalReminderItem> today;
    QList<CalReminderItem> tomorrow;
    QList<CalReminderItem> thisWeek;
    QList<CalReminderItem> later;
};
AgendaGroups groupAgendaItems(const QList<CalReminderItem> &items, qint64 nowMs);
bool isAgendaToday(qint64 timeMs, qint64 nowMs);
bool isAgendaTomorrow(qint64 timeMs, qint64 nowMs);
bool isAgendaThisWeek(qint64 timeMs, qint64 nowMs);
// Today's heading: "Mon, 3/7", "周一，3月7日", "Mo, 7.3.".
QString formatAgendaTodayHeader(qint64 nowMs);

struct AgendaCompletedRow {
    bool isAllDay = false;
    bool isCompleted = false;
    std::optional<QString> noteId;
    qint64 remindAtMs = 0;
    std::optional<QString> reminderId;
    qint64 sortMs = 0;
    QString title;
};

inline constexpr qint64 kCompletedWindowMs = 2'592'000'000; // 30 days
inline constexpr int kCompletedHistoryLimit = 200;

// `reminders` are all reminders of the store (none while it is closed); `history` the
// newest history entries, newest first.
QList<AgendaCompletedRow> collectCompletedRows(const QList<StandaloneReminder> &reminders,
                                               const QList<ReminderHistoryEntry> &history, qint64 nowMs);
bool isCompletedOrDismissed(const StandaloneReminder &reminder);

} // namespace zd

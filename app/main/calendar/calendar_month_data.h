#pragma once
// What the calendar month view shows, gathered afresh on every rebuild: the 42 grid days,
// notes by creation day (over the library's narrowed list), note reminders, pending
// standalone reminders and due dates by day (over all notes), notes by id, and the entries
// whose dates could not be read. Every map is keyed by the day key of local time.
#include "main/agenda/agenda_items.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class NoteEntry;
using CalendarNoteList = QList<std::shared_ptr<NoteEntry>>;

struct CalendarMonthInputs {
    // Any day of the displayed month.
    QDate month;
    std::optional<QDate> selectedDay;
    qint64 nowMs = 0;
    // 0 = Sunday … 6 = Saturday (7 also Sunday).
    int firstDayOfWeek = 0;
    // The library's list after its filters and search: the notes layer.
    CalendarNoteList narrowed;
    // Every note of the library in library order: reminders, due dates, notes by id.
    CalendarNoteList all;
    bool showHidden = false;
    // The store's pending reminders; none while the store is not loaded for the vault.
    std::optional<QList<StandaloneReminder>> pending;
    // While a search is active, the score that orders the selected day's notes.
    std::function<double(const NoteEntry &)> searchScore;
};

struct CalendarMonthData {
    QList<QDate> gridDays;
    QDate today;
    QDate selectedDay;
    QString selectedKey;
    QHash<QString, CalendarNoteList> dayNotes;
    QHash<QString, QList<CalReminderItem>> dayReminders;
    QHash<QString, QList<CalReminderItem>> dayDue;
    QHash<QString, std::shared_ptr<NoteEntry>> notesById;
    QStringList failures;
    // The selected day's notes in the order they are listed.
    CalendarNoteList selectedNotes;

    int createdCount(const QString &key) const { return int(dayNotes.value(key).size()); }
};

inline constexpr qint64 kCalendarFiredWindowDays = 7;

CalendarMonthData collectCalendarMonth(const CalendarMonthInputs &in);

// The local day of an instant; none (with `error` set) when it lies outside the dates the
// calendar can show.
std::optional<QDate> calendarLocalDay(qint64 ms, QString *error);

} // namespace zd

/*
 * Turns a library's notes and the pending standalone reminders into per-day lists for one
 * displayed month. calendarLocalDay maps an instant to a local date or rejects it.
 * collectCalendarMonth sends the items' dates through it and files them under the resulting day
 * key, so an unreadable date costs one entry and adds a line to the failures while the gathering
 * goes on. The selected day is settled after the lists are filled, because its notes are looked up
 * there and then sorted.
 */
#include "main/calendar/calendar_month_data.h"

#include "main/calendar/calendar_labels.h"
#include "models/note/note_entry.h"
#include "utils/calendar_days.h"

#include <QDateTime>
#include <algorithm>

namespace zd {

namespace {

constexpr qint64 kCalDayMs = 86'400'000;
// Qt represents dates far beyond this; the calendar keeps to years with four digits.
constexpr qint64 kCalMaxAbsMs = 253'402'300'799'000; // 9999-12-31T23:59:59Z

// Falls back from creation time to update time to 0, so a note with neither is filed under the
// local day of the epoch instead of being dropped.
qint64 calCreationMs(const NoteEntry &note) {
    const NoteMeta &meta = note.meta();
    if (meta.createdMs)
        return *meta.createdMs;
    if (meta.updatedMs)
        return *meta.updatedMs;
    return 0;
}

} // namespace

std::optional<QDate> calendarLocalDay(qint64 ms, QString *error) {
    // Checked before the conversion, so the error text can tell an out-of-range instant from one
    // without a local date. The error pointer may be null.
    if (ms > kCalMaxAbsMs || ms < -kCalMaxAbsMs) {
        if (error)
            *error = QStringLiteral("time %1 is outside the calendar's range").arg(ms);
        return std::nullopt;
    }
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).date();
    if (!day.isValid()) {
        if (error)
            *error = QStringLiteral("time %1 has no local date").arg(ms);
        return std::nullopt;
    }
    return day;
}

CalendarMonthData collectCalendarMonth(const CalendarMonthInputs &in) {
    CalendarMonthData data;
    const QDate first(in.month.year(), in.month.month(), 1);
    // Noon keeps the starting point clear of zones whose clock change skips midnight.
    for (const QDateTime &day : calendarMonthGridDays(QDateTime(first, QTime(12, 0)), in.firstDayOfWeek))
        data.gridDays.append(day.date());
    data.today = QDateTime::fromMSecsSinceEpoch(in.nowMs, Qt::LocalTime).date();

    // Days repeat a lot (a vault's notes share far fewer days than they have notes), so the
    // keys of local days are kept per build.
    QHash<QDate, QString> keys;
    const auto keyOf = [&keys](const QDate &day) -> const QString & {
        // The reference points into the hash and holds until the next insertion; dayKey copies the
        // string out at once.
        auto it = keys.find(day);
        if (it == keys.end())
            it = keys.insert(day, calendarDayKey(day));
        return *it;
    };
    const auto dayKey = [&](qint64 ms, const char *what, const QString &id) -> std::optional<QString> {
        QString error;
        const std::optional<QDate> day = calendarLocalDay(ms, &error);
        if (!day) {
            data.failures.append(QLatin1String(what) + id + QStringLiteral(": ") + error);
            return std::nullopt;
        }
        return keyOf(*day);
    };

    // Not limited to the grid: a note from another year is filed too, so a selected day outside
    // the month still finds its notes.
    for (const auto &note : in.narrowed) {
        if (!note)
            continue;
        if (const std::optional<QString> key = dayKey(calCreationMs(*note), "note ", note->id()))
            data.dayNotes[*key].append(note);
    }
    for (const auto &note : in.all) {
        if (!note)
            continue;
        const NoteMeta &meta = note->meta();
        if ((meta.hidden && !in.showHidden) || !meta.remindAtMs)
            continue;
        // The division drops part days: a fired reminder 7 days 23 hours old gives 7 and stays,
        // one 8 days old gives 8 and goes. Unfired reminders stay at any age.
        if (meta.remindFiredMs && (in.nowMs - *meta.remindAtMs) / kCalDayMs > kCalendarFiredWindowDays)
            continue;
        const std::optional<QString> key = dayKey(*meta.remindAtMs, "reminder ", note->id());
        if (!key)
            continue;
        CalReminderItem item;
        item.noteId = note->id();
        item.title = meta.title;
        item.startAtMs = *meta.remindAtMs;
        item.isFired = meta.remindFiredMs.has_value();
        item.isRecurring = meta.recurringPattern && !meta.recurringPattern->isEmpty();
        data.dayReminders[*key].append(std::move(item));
    }
    // Appended after the note reminders, so within a day standalone ones come later.
    if (in.pending) {
        for (const StandaloneReminder &r : *in.pending) {
            const std::optional<QString> key = dayKey(r.startAtMs, "standalone ", r.id);
            if (!key)
                continue;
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
            data.dayReminders[*key].append(std::move(item));
        }
    }
    for (const auto &note : in.all) {
        if (!note)
            continue;
        const NoteMeta &meta = note->meta();
        if ((meta.hidden && !in.showHidden) || !meta.dueDateMs)
            continue;
        const std::optional<QString> key = dayKey(*meta.dueDateMs, "due ", note->id());
        if (!key)
            continue;
        CalReminderItem item;
        item.noteId = note->id();
        item.title = meta.title;
        item.startAtMs = *meta.dueDateMs;
        item.isDueDate = true;
        data.dayDue[*key].append(std::move(item));
    }

    const bool currentMonth = first.year() == data.today.year() && first.month() == data.today.month();
    // An explicit choice wins; otherwise today if the month contains it, else the 1st.
    data.selectedDay = in.selectedDay ? *in.selectedDay : (currentMonth ? data.today : first);
    data.selectedKey = calendarDayKey(data.selectedDay);
    data.selectedNotes = data.dayNotes.value(data.selectedKey);
    const auto updatedMs = [](const NoteEntry &n) { return n.updated().toMSecsSinceEpoch(); };
    // Scores are computed once per note before sorting, which keeps the comparison consistent and
    // cheap. Equal scores fall back to the latest update.
    if (in.searchScore) {
        QHash<const NoteEntry *, double> scores;
        for (const auto &n : data.selectedNotes)
            scores.insert(n.get(), in.searchScore(*n));
        std::stable_sort(data.selectedNotes.begin(), data.selectedNotes.end(), [&](const auto &a, const auto &b) {
            const double sa = scores.value(a.get()), sb = scores.value(b.get());
            if (sa != sb)
                return sa > sb;
            return updatedMs(*a) > updatedMs(*b);
        });
    } else {
        std::stable_sort(data.selectedNotes.begin(), data.selectedNotes.end(),
                         [&](const auto &a, const auto &b) { return updatedMs(*a) > updatedMs(*b); });
    }
    // With duplicate ids the first note in library order wins.
    data.notesById.reserve(in.all.size());
    for (const auto &note : in.all)
        if (note && !data.notesById.contains(note->id()))
            data.notesById.insert(note->id(), note);
    return data;
}

} // namespace zd

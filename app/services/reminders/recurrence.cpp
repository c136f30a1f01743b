/*
 * Works out when a repeating reminder comes round next. nextOf turns one pattern into one step on
 * the local wall clock, computeNextOccurrence adds the validity and series-end checks, and
 * computeNextOccurrenceAfter repeats that step until a test says the result is no longer past.
 * advanceRecurringStandalone uses the stepping to build a changed copy of a standalone reminder.
 * No state is kept between calls, and an empty result means the series has no further occurrence.
 */
#include "services/reminders/recurrence.h"

#include "core/reminders/overdue_rule.h"
#include "services/reminders/lunar_calendar.h"
#include "utils/calendar_days.h"

#include <QSet>

namespace zd {
namespace {

QDateTime localOf(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

// Day 31 asked of April gives 30, and 29 February moved to a common year gives the 28th. Without
// the clamp QDate would be invalid and the series would end there.
QDate clampedDate(int year, int month, int day) {
    const QDate first(year, month, 1);
    return QDate(year, month, std::min(day, first.daysInMonth()));
}

// The search starts at the day after t, so t's own day is not returned. From a Friday with days 1
// to 5 it tries Saturday and Sunday and stops at i = 3, Monday. Seconds are dropped from the time,
// and a set holding only numbers outside 1 to 7 finds nothing.
std::optional<QDateTime> firstWeekdayAfter(const QDateTime &t, int span, const QSet<int> &days) {
    const QTime at(t.time().hour(), t.time().minute());
    for (int i = 1; i <= span; ++i) {
        const QDate d = t.date().addDays(i);
        if (days.contains(d.dayOfWeek()))
            return localDateTimeFromWallClock(d, at);
    }
    return std::nullopt;
}

std::optional<QDate> nextLunarDate(const QDate &date) {
    const std::optional<LunarDate> lunar = solarToLunar(date);
    if (!lunar)
        return std::nullopt;
    const LunarDate next = nextLunarYear(*lunar);
    if (std::optional<QDate> solar = lunarToSolar(next))
        return solar;
    if (next.day == 30) {
        // The month exists next year but has 29 days: keep to its last day, so a reminder on
        // the eve of the new year stays on the eve.
        LunarDate first = next;
        first.day = 1;
        // Day 1 tells the two failures apart: if it converts, the month exists and is only short;
        // if not, the month itself is missing and the caller falls back to the solar date.
        if (lunarToSolar(first)) {
            LunarDate last = next;
            last.day = 29;
            return lunarToSolar(last);
        }
    }
    return std::nullopt;
}

std::optional<QDateTime> nextOf(const QDateTime &t, const std::optional<QString> &customDays, const QString &pattern) {
    const QTime hm(t.time().hour(), t.time().minute());
    const QDate d = t.date();
    if (pattern == QLatin1String("daily"))
        return addCalendarDays(t, 1);
    if (pattern == QLatin1String("weekly"))
        return addCalendarDays(t, 7);
    if (pattern == QLatin1String("biweekly"))
        return addCalendarDays(t, 14);
    if (pattern == QLatin1String("monthly")) {
        // December wraps: 15 December 2024 becomes month 1 of 2025.
        const int month = d.month() == 12 ? 1 : d.month() + 1;
        const int year = d.month() == 12 ? d.year() + 1 : d.year();
        return localDateTimeFromWallClock(clampedDate(year, month, d.day()), hm);
    }
    if (pattern == QLatin1String("weekdays"))
        return firstWeekdayAfter(t, 7, {1, 2, 3, 4, 5});
    if (pattern == QLatin1String("yearly"))
        return localDateTimeFromWallClock(clampedDate(d.year() + 1, d.month(), d.day()), hm);
    if (pattern == QLatin1String("lunar_yearly")) {
        if (const std::optional<QDate> next = nextLunarDate(d))
            return localDateTimeFromWallClock(*next, hm);
        // No lunar counterpart: the same month and day next year, unclamped (29 February
        // rolls over to 1 March).
        return localDateTimeFromWallClock(QDate(d.year() + 1, d.month(), 1).addDays(d.day() - 1), hm);
    }
    if (pattern == QLatin1String("custom")) {
        if (!customDays || customDays->isEmpty())
            return std::nullopt;
        QSet<int> days;
        // Parts that are not numbers are skipped and duplicates merge, so "1, x,5,5" gives {1, 5}.
        // If nothing usable remains, there is no next occurrence.
        for (const QString &part : customDays->split(QLatin1Char(','))) {
            bool ok = false;
            const int n = part.trimmed().toInt(&ok);
            if (ok)
                days.insert(n);
        }
        if (days.isEmpty())
            return std::nullopt;
        return firstWeekdayAfter(t, 8, days);
    }
    return std::nullopt;
}

} // namespace

std::optional<QDateTime> computeNextOccurrence(qint64 fromMs, const std::optional<QString> &customDays,
                                               std::optional<qint64> endMs, const QString &pattern) {
    std::optional<QDateTime> next = nextOf(localOf(fromMs), customDays, pattern);
    if (next && !next->isValid())
        return std::nullopt;
    // The end is inclusive: an occurrence exactly at endMs still counts.
    if (next && endMs && next->toMSecsSinceEpoch() > *endMs)
        return std::nullopt;
    return next;
}

// At least one step is taken, even when fromMs lies in the future. For a daily 09:00 series
// starting Monday, with now at Wednesday 10:00, Tuesday and Wednesday are stepped over and
// Thursday 09:00 is returned. The series end is checked at each step.
std::optional<QDateTime> computeNextOccurrenceAfter(qint64 fromMs, const QDateTime &now,
                                                    const std::optional<QString> &customDays,
                                                    std::optional<qint64> endMs, const QString &pattern,
                                                    std::function<bool(const QDateTime &)> isStillPast) {
    const qint64 nowMs = now.toMSecsSinceEpoch();
    if (!isStillPast)
        isStillPast = [nowMs](const QDateTime &t) { return t.toMSecsSinceEpoch() <= nowMs; };
    qint64 from = fromMs;
    for (int step = 0; step < 100000; ++step) {
        const std::optional<QDateTime> next = computeNextOccurrence(from, customDays, endMs, pattern);
        if (!next)
            return std::nullopt;
        if (!isStillPast(*next))
            return next;
        // A step that does not move forward in time would repeat without end, so the loop stops
        // here.
        if (next->toMSecsSinceEpoch() <= from)
            return next;
        from = next->toMSecsSinceEpoch();
    }
    return localOf(from);
}

StandaloneReminder advanceRecurringStandalone(const StandaloneReminder &r, const QString &action,
                                              const QDateTime &now) {
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // The length is kept apart from the start so it can move along: 10:00 to 11:30 is 5,400,000
    // ms, and the next occurrence also ends 90 minutes after it begins.
    const std::optional<qint64> duration =
        r.endAtMs ? std::optional<qint64>(*r.endAtMs - r.startAtMs) : std::nullopt;
    const bool allDay = r.isAllDay;
    // Each candidate is judged with its own shifted end and the all-day flag, not by its start
    // alone as in the default test.
    const auto stillPast = [duration, allDay, nowMs](const QDateTime &t) {
        const qint64 at = t.toMSecsSinceEpoch();
        const std::optional<qint64> end = duration ? std::optional<qint64>(at + *duration) : std::nullopt;
        return isReminderOverdue(at, end, allDay, false, nowMs);
    };
    // A reminder without a pattern passes an empty string, which matches no pattern, so it takes
    // the dismissal branch below.
    const std::optional<QDateTime> next = computeNextOccurrenceAfter(
        r.startAtMs, now, r.recurringDays, r.recurringEndMs, r.recurringPattern.value_or(QString()), stillPast);

    QList<OccurrenceException> exceptions = r.exceptions;
    OccurrenceException e;
    e.occurrenceStartMs = r.startAtMs;
    e.action = action;
    e.actionAtMs = nowMs;
    exceptions.append(e);

    StandaloneReminder::Changes c;
    c.exceptions = exceptions;
    c.updatedMs = nowMs;
    if (!next) {
        c.status = ReminderStatus::dismissed;
        c.dismissedMs = nowMs;
        return r.copyWith(c);
    }
    const qint64 nextMs = next->toMSecsSinceEpoch();
    c.startAtMs = nextMs;
    if (duration)
        c.endAtMs = nextMs + *duration;
    return r.copyWith(c);
}

} // namespace zd

// Every recurrence pattern, run once per time zone (the CTest entries set TZ): rows marked
// with a zone run only there, since their daylight-saving days differ.
#include "core/reminders/overdue_rule.h"
#include "services/reminders/lunar_calendar.h"
#include "services/reminders/recurrence.h"
#include "utils/calendar_days.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// The length picks the format: 16 characters reach the minute, 19 the second, and anything longer
// has milliseconds. The parser supplies only the date and the time; localDateTimeFromWallClock()
// turns them into an instant, also where the clocks change.
QDateTime wall(const QString &text) {
    const QString format = text.size() > 19 ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                           : text.size() > 16 ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                              : QStringLiteral("yyyy-MM-dd HH:mm");
    const QDateTime parsed = QDateTime::fromString(text, format);
    return localDateTimeFromWallClock(parsed.date(), parsed.time());
}

// The result depends on the zone of the run, since the text is read as local time.
qint64 ms(const QString &text) {
    return wall(text).toMSecsSinceEpoch();
}

// Without TZ this is empty and matches no marked row, so only the rows for every zone run.
QString zone() {
    return QString::fromLocal8Bit(qgetenv("TZ"));
}

// Text for failure messages; the abbreviation and the offset in minutes tell apart two instants
// that show the same clock time.
QString shown(const std::optional<QDateTime> &t) {
    return t ? t->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz t")) + QStringLiteral(" offset ") +
                   QString::number(t->offsetFromUtc() / 60)
             : QStringLiteral("none");
}

struct NextCase {
    const char *name;
    const char *zone; // "" for every zone
    const char *pattern;
    // Weekday numbers separated by commas, with 1 for Monday, 3 for Wednesday and 5 for Friday;
    // the custom pattern reads them.
    std::optional<QString> days;
    const char *from;
    const char *expected;         // "" for none
    std::optional<int> offsetMin; // the expected UTC offset, where a wall-clock time is ambiguous
    // With 0 the end falls exactly on the occurrence, which still counts.
    std::optional<qint64> endDeltaMs = std::nullopt; // end time relative to the expected occurrence
};

} // namespace

// Each row takes one step and compares the clock time down to the millisecond. An offset is
// compared as well where given, because in the repeated autumn hour the same clock time fits two
// instants; the earlier one must win, so 02:30 in Berlin has offset 120, not 60. A time inside the
// spring gap moves on by an hour, 02:30 to 03:30, and the series then stays at 03:30, because a
// step knows only the occurrence before it.
TEST(Recurrence, NextOccurrenceOfEveryPattern) {
    // Daily keeps seconds and milliseconds, while the monthly and weekdays rows drop them:
    // 10:30:45 becomes 10:30:00. Monthly clamps to the last day of a short month and goes on from
    // there, so 31 January gives 28 February and that gives 28 March. Custom skips entries it
    // cannot use: " 3 , x " leaves only Wednesday, so a Wednesday leads to the one a week later,
    // and with no usable day at all there is no next occurrence.
    const std::vector<NextCase> cases = {
        {"daily keeps seconds", "", "daily", {}, "2024-05-01 09:00:12.345", "2024-05-02 09:00:12.345", {}},
        {"weekly", "", "weekly", {}, "2024-05-01 09:00", "2024-05-08 09:00", {}},
        {"biweekly", "", "biweekly", {}, "2024-05-01 09:00", "2024-05-15 09:00", {}},
        {"monthly clamps to a leap February", "", "monthly", {}, "2024-01-31 10:30:45", "2024-02-29 10:30", {}},
        {"monthly clamps to February", "", "monthly", {}, "2023-01-31 10:30:45", "2023-02-28 10:30", {}},
        {"monthly drifts from the clamp", "", "monthly", {}, "2023-02-28 10:30", "2023-03-28 10:30", {}},
        {"monthly over the year end", "", "monthly", {}, "2023-12-15 07:05", "2024-01-15 07:05", {}},
        {"yearly from 29 February", "", "yearly", {}, "2024-02-29 09:00", "2025-02-28 09:00", {}},
        {"yearly", "", "yearly", {}, "2023-07-04 09:00", "2024-07-04 09:00", {}},
        {"weekdays from Friday", "", "weekdays", {}, "2024-05-03 18:00:30", "2024-05-06 18:00", {}},
        {"weekdays from Saturday", "", "weekdays", {}, "2024-05-04 18:00", "2024-05-06 18:00", {}},
        {"weekdays from Sunday", "", "weekdays", {}, "2024-05-05 18:00", "2024-05-06 18:00", {}},
        {"weekdays from Wednesday", "", "weekdays", {}, "2024-05-01 18:00", "2024-05-02 18:00", {}},
        {"custom from Wednesday", "", "custom", QString("1,3,5"), "2024-05-01 08:00", "2024-05-03 08:00", {}},
        {"custom from Friday", "", "custom", QString("1,3,5"), "2024-05-03 08:00", "2024-05-06 08:00", {}},
        {"custom with blanks and junk", "", "custom", QString(" 3 , x "), "2024-05-01 08:00", "2024-05-08 08:00", {}},
        {"custom out of range", "", "custom", QString("0,9"), "2024-05-01 08:00", "", {}},
        {"custom empty", "", "custom", QString(""), "2024-05-01 08:00", "", {}},
        {"custom without days", "", "custom", std::nullopt, "2024-05-01 08:00", "", {}},
        {"end at the occurrence", "", "daily", {}, "2024-05-01 09:00", "2024-05-02 09:00", {}, 0},
        {"end just before", "", "daily", {}, "2024-05-01 09:00", "", {}, -1},
        {"unknown pattern", "", "hourly", {}, "2024-05-01 09:00", "", {}},
        {"empty pattern", "", "", {}, "2024-05-01 09:00", "", {}},
        {"lunar new year", "", "lunar_yearly", {}, "2024-02-10 08:00", "2025-01-29 08:00", {}},
        {"lunar eve, day 30 to the last day", "", "lunar_yearly", {}, "2024-02-09 20:00", "2025-01-28 20:00", {}},
        {"lunar leap month falls back to solar", "", "lunar_yearly", {}, "2023-03-22 07:30", "2024-03-22 07:30", {}},
        {"lunar mid-autumn", "", "lunar_yearly", {}, "2023-09-29 19:00", "2024-09-17 19:00", {}},
        // Europe/Berlin: clocks go forward 2024-03-31 02:00 → 03:00, back 2024-10-27 03:00 → 02:00.
        {"daily into summer time", "Europe/Berlin", "daily", {}, "2024-03-30 09:00", "2024-03-31 09:00", 120},
        {"daily into winter time", "Europe/Berlin", "daily", {}, "2024-10-26 09:00", "2024-10-27 09:00", 60},
        {"weekly into summer time", "Europe/Berlin", "weekly", {}, "2024-03-24 09:00", "2024-03-31 09:00", 120},
        {"biweekly into summer time", "Europe/Berlin", "biweekly", {}, "2024-03-17 09:00", "2024-03-31 09:00", 120},
        {"in the gap: after it", "Europe/Berlin", "daily", {}, "2024-03-30 02:30", "2024-03-31 03:30", 120},
        {"after the gap the series keeps it", "Europe/Berlin", "daily", {}, "2024-03-31 03:30", "2024-04-01 03:30",
         120},
        {"monthly into the gap", "Europe/Berlin", "monthly", {}, "2024-02-29 02:15", "2024-03-29 02:15", 60},
        {"in the overlap: first instant", "Europe/Berlin", "daily", {}, "2024-10-26 02:30", "2024-10-27 02:30", 120},
        // America/New_York: forward 2024-03-10 02:00 → 03:00, back 2024-11-03 02:00 → 01:00.
        {"daily into summer time", "America/New_York", "daily", {}, "2024-03-09 09:00", "2024-03-10 09:00", -240},
        {"daily into winter time", "America/New_York", "daily", {}, "2024-11-02 09:00", "2024-11-03 09:00", -300},
        {"weekly into summer time", "America/New_York", "weekly", {}, "2024-03-03 09:00", "2024-03-10 09:00", -240},
        {"in the gap: after it", "America/New_York", "daily", {}, "2024-03-09 02:30", "2024-03-10 03:30", -240},
        {"after the gap the series keeps it", "America/New_York", "daily", {}, "2024-03-10 03:30",
         "2024-03-11 03:30", -240},
        {"in the overlap: first instant", "America/New_York", "daily", {}, "2024-11-02 01:30", "2024-11-03 01:30",
         -240},
    };
    int ran = 0;
    for (const NextCase &c : cases) {
        // An empty zone text starts with its terminating zero, so the first test is false and the
        // row runs everywhere.
        if (*c.zone && zone() != QLatin1String(c.zone))
            continue;
        ++ran;
        SCOPED_TRACE(std::string(c.name) + " in " + zone().toStdString());
        std::optional<qint64> end;
        if (c.endDeltaMs)
            end = ms(c.expected) + *c.endDeltaMs;
        const std::optional<QDateTime> next = computeNextOccurrence(ms(c.from), c.days, end, c.pattern);
        // An empty expected text stands for a series without a next occurrence.
        if (!*c.expected) {
            EXPECT_FALSE(next.has_value()) << shown(next).toStdString();
            continue;
        }
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                  wall(c.expected).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
            << shown(next).toStdString();
        if (c.offsetMin) {
            EXPECT_EQ(next->offsetFromUtc(), *c.offsetMin * 60) << shown(next).toStdString();
        }
    }
    // 27 rows run in every zone; New York adds 6 and Berlin 8, which makes 33 and 35. The bound is
    // the smaller sum, so in New York the loss of a single row fails here.
    if (zone() == QLatin1String("Europe/Berlin") || zone() == QLatin1String("America/New_York")) {
        EXPECT_GE(ran, 33);
    }
}

TEST(Recurrence, OverlapFiresOnceAndDailyTimeStaysAcrossBothChanges) {
    // A year of a daily 09:00 series and a daily series in the repeated hour: every
    // occurrence on its own day, 09:00 throughout, the repeated hour taken once.
    qint64 at = ms(QStringLiteral("2024-01-01 09:00"));
    // 2024 has 366 days, so the loop ends on 1 January 2025 and passes both clock changes. Steps
    // of a fixed 24 hours would show 10:00 after the spring change and 08:00 after the autumn one.
    for (int i = 0; i < 366; ++i) {
        const std::optional<QDateTime> next = computeNextOccurrence(at, {}, {}, QStringLiteral("daily"));
        ASSERT_TRUE(next);
        ASSERT_EQ(next->time(), QTime(9, 0)) << shown(next).toStdString();
        ASSERT_EQ(next->date(), QDateTime::fromMSecsSinceEpoch(at).date().addDays(1));
        at = next->toMSecsSinceEpoch();
    }
    // Starts on the day before the repeated hour, so that first falls inside it in the zone
    // concerned; elsewhere these are ordinary days.
    const QString repeated = zone() == QLatin1String("America/New_York") ? QStringLiteral("2024-11-02 01:30")
                                                                          : QStringLiteral("2024-10-26 02:30");
    const std::optional<QDateTime> first = computeNextOccurrence(ms(repeated), {}, {}, QStringLiteral("daily"));
    ASSERT_TRUE(first);
    // The next step must reach the following day. One that took the second pass through the
    // repeated hour would have the same clock time but also the same date, and the reminder would
    // fire twice.
    const std::optional<QDateTime> second = computeNextOccurrence(first->toMSecsSinceEpoch(), {}, {}, "daily");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->date(), first->date().addDays(1));
    EXPECT_EQ(second->time(), first->time());
}

TEST(Recurrence, LunarConversionsTellLeapMonthsApart) {
    const std::optional<LunarDate> leap = solarToLunar(QDate(2023, 3, 22));
    ASSERT_TRUE(leap);
    EXPECT_EQ(leap->month, 2);
    EXPECT_TRUE(leap->isLeapMonth);
    EXPECT_EQ(leap->day, 1);
    // Month 2 occurs twice in 2023, so only isLeapMonth separates 20 February from 22 March.
    const std::optional<LunarDate> regular = solarToLunar(QDate(2023, 2, 20));
    ASSERT_TRUE(regular);
    EXPECT_EQ(regular->month, 2);
    EXPECT_FALSE(regular->isLeapMonth);
    EXPECT_EQ(lunarToSolar(*leap), QDate(2023, 3, 22));
    // The conversion alone gives nothing here, as for day 30 below. The table above shows that
    // computeNextOccurrence() still finds a date: the same solar day for the leap month, and the
    // last day of the shorter month for day 30.
    EXPECT_EQ(lunarToSolar(nextLunarYear(*leap)), std::nullopt); // 2024 has no leap second month
    // 9 February 2024 still belongs to the lunar year before, since the new one begins on the
    // 10th; a year later therefore means the twelfth month of lunar 2024.
    LunarDate day30 = *solarToLunar(QDate(2024, 2, 9));
    EXPECT_EQ(day30.day, 30);
    EXPECT_EQ(lunarToSolar(nextLunarYear(day30)), std::nullopt); // the twelfth month of 2024 has 29 days
}

TEST(Recurrence, EveryLunarDateOfSevenYearsGoesBackToItsDay) {
    // Ordinary dates (day 29 or less, no leap month) skip the round-trip check: each must
    // still land on its own solar day, and on a real day a year later.
    int ordinary = 0;
    for (QDate d(2020, 1, 1); d < QDate(2027, 1, 1); d = d.addDays(1)) {
        const std::optional<LunarDate> l = solarToLunar(d);
        ASSERT_TRUE(l) << d.toString(Qt::ISODate).toStdString();
        // This covers leap months and day 30 as well, so the way back must respect both.
        ASSERT_EQ(lunarToSolar(*l), d) << d.toString(Qt::ISODate).toStdString();
        // Leap months and day 30 are left out because the following year may have neither, and
        // then there is no day to land on.
        if (!l->isLeapMonth && l->day <= 29) {
            ++ordinary;
            const std::optional<QDate> next = lunarToSolar(nextLunarYear(*l));
            ASSERT_TRUE(next) << d.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(solarToLunar(*next), nextLunarYear(*l)) << d.toString(Qt::ISODate).toStdString();
        }
    }
    // 2020 to 2026 has 2557 days. The bound leaves room for the dates left out and makes sure that
    // the checks for the next year really ran.
    EXPECT_GT(ordinary, 2000);
}

TEST(Recurrence, SteppingToTheFirstOccurrenceNotPast) {
    ManualClock clock(ms(QStringLiteral("2024-06-15 12:00")));
    const QDateTime noon = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    const qint64 tenDaysAgo = ms(QStringLiteral("2024-06-05 09:00"));
    // Daily steps from 5 June reach 09:00 on the 15th, which is past at noon, so the answer is the
    // 16th. At 08:00 below, the same steps stop on the 15th.
    EXPECT_EQ(computeNextOccurrenceAfter(tenDaysAgo, noon, {}, {}, "daily"), wall("2024-06-16 09:00"));
    ManualClock early(ms(QStringLiteral("2024-06-15 08:00")));
    const QDateTime morning = QDateTime::fromMSecsSinceEpoch(early.nowMs());
    EXPECT_EQ(computeNextOccurrenceAfter(tenDaysAgo, morning, {}, {}, "daily"), wall("2024-06-15 09:00"));
    // Brings the clock to exactly 09:00, the time of the occurrence itself.
    early.advance(3'600'000);
    EXPECT_EQ(computeNextOccurrenceAfter(tenDaysAgo, QDateTime::fromMSecsSinceEpoch(early.nowMs()), {}, {}, "daily"),
              wall("2024-06-16 09:00")); // an occurrence equal to now is past
    // A pattern without a next occurrence has to end the stepping with no result, and so does an
    // end time reached before now, as on 10 June below.
    EXPECT_EQ(computeNextOccurrenceAfter(tenDaysAgo, noon, {}, {}, "hourly"), std::nullopt);
    EXPECT_EQ(computeNextOccurrenceAfter(tenDaysAgo, noon, {}, ms("2024-06-10 09:00"), "daily"), std::nullopt);
}

TEST(Recurrence, AdvancingAStandaloneSeries) {
    ManualClock clock(ms(QStringLiteral("2024-06-15 14:00")));
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    StandaloneReminder allDay;
    allDay.id = "a";
    allDay.isAllDay = true;
    allDay.recurringPattern = "daily";
    allDay.startAtMs = ms("2024-06-12 00:00");
    StandaloneReminder moved = advanceRecurringStandalone(allDay, "completed", now);
    // An all-day occurrence is judged by its day: at 14:00 the midnight of 15 June is past, but
    // today still counts, so the series moves from the 12th to the 15th and not to the 16th.
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(moved.startAtMs), wall("2024-06-15 00:00"));
    ASSERT_EQ(moved.exceptions.size(), 1);
    // The exception is filed under the start time before the move, which identifies the occurrence
    // that was handled.
    EXPECT_EQ(moved.exceptions[0], (OccurrenceException{allDay.startAtMs, "completed", now.toMSecsSinceEpoch(), {}, {}}));
    EXPECT_EQ(moved.updatedMs, now.toMSecsSinceEpoch());
    EXPECT_EQ(moved.status, ReminderStatus::active);
    // The series passed in stays as it was; the changes are in the returned copy.
    EXPECT_TRUE(allDay.exceptions.isEmpty());

    StandaloneReminder today = allDay.copyWith();
    // A series already standing on today must go on to tomorrow, or handling today's occurrence
    // would leave it where it is.
    today.startAtMs = ms("2024-06-15 00:00");
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(advanceRecurringStandalone(today, "skipped", now).startAtMs),
              wall("2024-06-16 00:00"));

    StandaloneReminder timed;
    timed.id = "t";
    timed.recurringPattern = "daily";
    timed.startAtMs = ms("2024-06-10 09:00");
    timed.endAtMs = ms("2024-06-10 09:45");
    StandaloneReminder t2 = advanceRecurringStandalone(timed, "dismissed", now);
    // A timed occurrence at 09:00 is past at 14:00, so the 16th is next. The end moves by the same
    // distance and the length stays 45 minutes.
    EXPECT_EQ(t2.startAtMs, ms("2024-06-16 09:00"));
    EXPECT_EQ(t2.endAtMs, std::optional<qint64>(ms("2024-06-16 09:45")));

    StandaloneReminder over = timed.copyWith();
    // The series ends on 12 June, so nothing is left after now. It is then closed as dismissed
    // whatever action was passed, keeps its last start time, and still records the action as an
    // exception.
    over.recurringEndMs = ms("2024-06-12 00:00");
    StandaloneReminder ended = advanceRecurringStandalone(over, "skipped", now);
    EXPECT_EQ(ended.status, ReminderStatus::dismissed);
    EXPECT_EQ(ended.dismissedMs, std::optional<qint64>(now.toMSecsSinceEpoch()));
    EXPECT_EQ(ended.startAtMs, over.startAtMs);
    ASSERT_EQ(ended.exceptions.size(), 1);
    EXPECT_EQ(ended.exceptions[0].action, QStringLiteral("skipped"));
}

TEST(OverdueRule, BoundariesOfTimedAndAllDayReminders) {
    const qint64 ten = ms("2024-06-15 10:00:00.000");
    EXPECT_FALSE(isReminderOverdue(ten, {}, false, false, ten));
    // The reminder's own millisecond is not late yet; the next one is.
    EXPECT_TRUE(isReminderOverdue(ten, {}, false, false, ten + 1));
    // With the fourth argument true the answer is yes even 100 seconds before the time.
    EXPECT_TRUE(isReminderOverdue(ten, {}, false, true, ten - 100000));
    // An all-day reminder lasts through the last millisecond of its day, whatever its time of day.
    EXPECT_FALSE(isReminderOverdue(ten, {}, true, false, ms("2024-06-15 23:59:59.999")));
    EXPECT_TRUE(isReminderOverdue(ten, {}, true, false, ms("2024-06-16 00:00:00.000")));
    // With an end time the day of the end counts, so a reminder from the 15th to the 17th is not
    // overdue until the 18th.
    EXPECT_FALSE(isReminderOverdue(ten, ms("2024-06-17 08:00"), true, false, ms("2024-06-17 23:59:59.999")));
    EXPECT_EQ(overdueBoundaryMs({}, false, ten), ten);
    // Where clocks go back the day has 25 hours; its last millisecond is still that day's.
    const QString autumn = zone() == QLatin1String("America/New_York") ? "2024-11-03" : "2024-10-27";
    // Midnight plus a fixed 24 hours less a millisecond would show 22:59:59.999 on such a day.
    const qint64 boundary = overdueBoundaryMs({}, true, ms(autumn + " 12:00"));
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(boundary).toString("yyyy-MM-dd HH:mm:ss.zzz"), autumn + " 23:59:59.999");
}

TEST(CalendarDays, UtcStaysUtcAndLocalKeepsItsWallClock) {
    const QDateTime utc(QDate(2024, 3, 30), QTime(9, 0, 1, 2), Qt::UTC);
    // Going through local time would be wrong here: in Berlin 09:00 UTC is 10:00, and keeping
    // 10:00 over the spring change would give 08:00 UTC.
    EXPECT_EQ(addCalendarDays(utc, 1), QDateTime(QDate(2024, 3, 31), QTime(9, 0, 1, 2), Qt::UTC));
    const QDateTime local = wall("2024-03-09 09:15:07.250");
    // Thirty days from 9 March cross the spring change of New York on the 10th and that of Berlin
    // on the 31st, and the clock time must survive both down to the millisecond.
    const QDateTime later = addCalendarDays(local, 30);
    EXPECT_EQ(later.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(later.time(), QTime(9, 15, 7, 250));
    EXPECT_EQ(later.date(), QDate(2024, 4, 8));
}

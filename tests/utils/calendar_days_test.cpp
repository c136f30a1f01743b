// The quick ISO form of a local time against Qt's own, over instants on both sides of the
// daylight-saving changes, before 1970, at milliseconds and at the ends of days and years.
#include "utils/calendar_days.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace zd;

TEST(IsoLocalWithMs, MatchesQtsOwnFormInEveryZone) {
    const QByteArray saved = qgetenv("TZ");
    for (const char *zone : {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "UTC", "Pacific/Chatham"}) {
        qputenv("TZ", zone);
        tzset();
        const qint64 starts[] = {
            QDateTime(QDate(2024, 3, 31), QTime(0, 0), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch(),
            QDateTime(QDate(2024, 11, 3), QTime(0, 0), QTimeZone("America/New_York")).toMSecsSinceEpoch(),
            QDateTime(QDate(1969, 12, 31), QTime(23, 0), QTimeZone::utc()).toMSecsSinceEpoch(),
            QDateTime(QDate(1900, 2, 28), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch(),
            QDateTime(QDate(2099, 12, 31), QTime(22, 0), QTimeZone::utc()).toMSecsSinceEpoch(),
        };
        int compared = 0;
        for (const qint64 start : starts)
            for (qint64 step = 0; step < 6 * 3'600'000; step += 7 * 60'000 + 123) {
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(start + step, Qt::LocalTime);
                ASSERT_EQ(isoLocalWithMs(local), local.toString(Qt::ISODateWithMs)) << zone << " " << start + step;
                ASSERT_EQ(isoLocalWithMs(start + step), local.toString(Qt::ISODateWithMs)) << zone << " " << start + step;
                ++compared;
            }
        EXPECT_GT(compared, 200);
    }
    // Other time specs keep Qt's form.
    const QDateTime utc = QDateTime(QDate(2024, 5, 1), QTime(8, 30, 15, 7), QTimeZone::utc());
    EXPECT_EQ(isoLocalWithMs(utc), utc.toString(Qt::ISODateWithMs));
    if (saved.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

namespace {

// Runs the body with the local zone set to `zone`, restoring the previous zone afterwards.
class CalendarZone {
public:
    explicit CalendarZone(const char *zone) : m_saved(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~CalendarZone() {
        if (m_saved.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_saved);
        tzset();
    }

private:
    QByteArray m_saved;
};

} // namespace

TEST(CalendarDayStart, StepsByCalendarDaysAcrossMonthAndYearEnds) {
    CalendarZone zone("Europe/Berlin");
    struct Case {
        QDate from;
        QTime at;
        qint64 days;
        QDate expected;
    };
    const Case cases[] = {
        {{2024, 5, 10}, {15, 45}, 0, {2024, 5, 10}},  {{2024, 5, 10}, {0, 0}, 1, {2024, 5, 11}},
        {{2024, 5, 10}, {23, 59}, -1, {2024, 5, 9}},  {{2024, 1, 1}, {8, 0}, -1, {2023, 12, 31}},
        {{2023, 12, 31}, {8, 0}, 1, {2024, 1, 1}},    {{2024, 1, 31}, {8, 0}, 1, {2024, 2, 1}},
        {{2024, 3, 1}, {8, 0}, -1, {2024, 2, 29}},    {{2024, 3, 30}, {12, 0}, 1, {2024, 3, 31}},
        {{2024, 3, 31}, {12, 0}, 1, {2024, 4, 1}},    {{2024, 1, 15}, {12, 0}, 400, {2025, 2, 18}},
    };
    for (const Case &c : cases) {
        const QDateTime start = calendarDayStart(QDateTime(c.from, c.at, Qt::LocalTime), c.days);
        EXPECT_EQ(start.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(start.date(), c.expected) << c.from.toString(Qt::ISODate).toStdString() << " " << c.days;
        EXPECT_EQ(start.time(), QTime(0, 0)) << c.from.toString(Qt::ISODate).toStdString() << " " << c.days;
    }
    // A UTC date counts by its UTC fields: 23:30 UTC on 10 May is already 11 May in Berlin.
    const QDateTime utcLate(QDate(2024, 5, 10), QTime(23, 30), QTimeZone::utc());
    const QDateTime fromUtc = calendarDayStart(utcLate, 0);
    EXPECT_EQ(fromUtc.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(fromUtc.date(), QDate(2024, 5, 10));
    EXPECT_EQ(fromUtc.time(), QTime(0, 0));
    EXPECT_FALSE(calendarDayStart(QDateTime(), 1).isValid());
}

TEST(AddCalendarDays, KeepsTheWallClockAcrossDaylightSavingChanges) {
    CalendarZone zone("Europe/Berlin");
    // Berlin moves to summer time on 31 March 2024 and back on 27 October 2024.
    const QDateTime spring(QDate(2024, 3, 30), QTime(12, 30, 15, 250), Qt::LocalTime);
    const QDateTime springNext = addCalendarDays(spring, 1);
    EXPECT_EQ(springNext.date(), QDate(2024, 3, 31));
    EXPECT_EQ(springNext.time(), QTime(12, 30, 15, 250));
    EXPECT_EQ(spring.msecsTo(springNext), 23 * 3'600'000LL);
    const QDateTime autumn(QDate(2024, 10, 26), QTime(12, 30), Qt::LocalTime);
    const QDateTime autumnNext = addCalendarDays(autumn, 1);
    EXPECT_EQ(autumnNext.time(), QTime(12, 30));
    EXPECT_EQ(autumn.msecsTo(autumnNext), 25 * 3'600'000LL);
    // UTC stays UTC and steps whole days.
    const QDateTime utc(QDate(2024, 3, 30), QTime(12, 30), QTimeZone::utc());
    const QDateTime utcNext = addCalendarDays(utc, 1);
    EXPECT_EQ(utcNext.timeSpec(), utc.timeSpec());
    EXPECT_EQ(utcNext.offsetFromUtc(), 0);
    EXPECT_EQ(utc.msecsTo(utcNext), 24 * 3'600'000LL);
    // Day 32 of January rolls into February, negative steps into the year before.
    EXPECT_EQ(addCalendarDays(QDateTime(QDate(2024, 1, 31), QTime(9, 0), Qt::LocalTime), 1).date(), QDate(2024, 2, 1));
    EXPECT_EQ(addCalendarDays(QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::LocalTime), -1).date(),
              QDate(2023, 12, 31));
}

TEST(CalendarMonthGridDays, StartsOnTheChosenWeekdayAndHoldsSixWeeks) {
    CalendarZone zone("Europe/Berlin");
    struct Case {
        QDate inMonth;
        int firstDay;
        QDate firstCell;
    };
    const Case cases[] = {
        // September 2024 starts on a Sunday.
        {{2024, 9, 17}, 0, {2024, 9, 1}},
        {{2024, 9, 17}, 7, {2024, 9, 1}},
        {{2024, 9, 17}, 1, {2024, 8, 26}},
        // June 2024 starts on a Saturday: six days of May with Sunday first.
        {{2024, 6, 30}, 0, {2024, 5, 26}},
        {{2024, 6, 30}, 6, {2024, 6, 1}},
        // April 2024 starts on a Monday.
        {{2024, 4, 1}, 1, {2024, 4, 1}},
        // … and with Saturday first, two days of March lead.
        {{2024, 4, 1}, 6, {2024, 3, 30}},
        // February 2026 starts on a Sunday and fills four rows; the grid still has six.
        {{2026, 2, 10}, 0, {2026, 2, 1}},
        // January: the lead days come from December of the year before.
        {{2025, 1, 20}, 1, {2024, 12, 30}},
    };
    for (const Case &c : cases) {
        const QList<QDateTime> days = calendarMonthGridDays(QDateTime(c.inMonth, QTime(18, 5), Qt::LocalTime), c.firstDay);
        ASSERT_EQ(days.size(), 42);
        EXPECT_EQ(days.first().date(), c.firstCell) << c.inMonth.toString(Qt::ISODate).toStdString() << " " << c.firstDay;
        for (int i = 0; i < 42; ++i) {
            EXPECT_EQ(days[i].date(), c.firstCell.addDays(i));
            EXPECT_EQ(days[i].time(), QTime(0, 0));
            EXPECT_EQ(days[i].timeSpec(), Qt::LocalTime);
        }
    }
    // A month that starts on the first weekday ends the grid with days of the next month.
    const QList<QDateTime> april = calendarMonthGridDays(QDateTime(QDate(2024, 4, 9), QTime(0, 0)), 1);
    EXPECT_EQ(april.last().date(), QDate(2024, 5, 12));
    EXPECT_TRUE(calendarMonthGridDays(QDateTime(), 0).isEmpty());
}

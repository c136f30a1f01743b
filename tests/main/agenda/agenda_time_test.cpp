/*
 * Checks the texts the home page shows for a reminder's time, both the day-and-time form and the
 * overdue form, in several display locales. Each check builds a page on a manual clock, so now is
 * fixed and the result depends on the given time, the locale and the process's time zone. The
 * tables rely on a zone with daylight saving, which the first test verifies. The last test ties
 * the two forms together for times that are not yet past.
 */
#include "main/agenda/agenda_time.h"
#include "main/home/home_page_state.h"
#include "utils/clock.h"
#include "utils/date_display.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

using namespace zd;

namespace {

// Reads the fields as wall time in the process's zone, so the tables follow TZ.
qint64 local(int y, int mo, int d, int h = 0, int mi = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi)).toMSecsSinceEpoch();
}

// Sets the display locale for one table row. The destructor goes to en_US, not to the locale that
// was set before, so scopes must not be nested.
struct LocaleScope {
    explicit LocaleScope(const QString &name) { setDisplayLocale(name); }
    ~LocaleScope() { setDisplayLocale(QStringLiteral("en_US")); }
};

struct HumanCase {
    const char *name;
    const char *locale;
    qint64 now;
    qint64 at;
    bool allDay;
    QString expectedDay; // the day part
    bool withTime;       // the time part follows (checked against the locale's clock)
    // Left empty by the cases whose time part is built with timeText instead.
    QString zhTime = {}; // the Chinese time part, checked literally
};

} // namespace

// Guards the tables below: in a zone without the clock change, the spring cases would span
// ordinary 24-hour days and prove nothing.
TEST(AgendaTimeTest, RunsInAZoneWithDaylightSavingDays) {
    // 2026-03-29 is a day of 23 hours in Berlin.
    EXPECT_EQ(local(2026, 3, 30) - local(2026, 3, 29), 23 * 3'600'000) << "TZ=Europe/Berlin is expected";
}

TEST(AgendaTimeTest, HumanTimeTable) {
    const qint64 wed = local(2026, 6, 10, 10, 0); // a Wednesday
    // Yesterday, today and tomorrow get words, two to six days ahead a weekday, and the rest a
    // date, with the year only if it differs. From Wednesday 10 June, the 16th is "Tue" but the
    // 17th is "6/17". Past days get no weekday, so the 8th is "6/8". The spring case from 29 March
    // 10:00 to 30 March 9:30 spans 23.5 hours, and dividing by 24 would give day 0 instead of
    // "Tomorrow".
    const HumanCase cases[] = {
        {"zh afternoon", "zh_CN", wed, local(2026, 6, 10, 15, 5), false, QStringLiteral("今天"), true, QStringLiteral("下午 3:05")},
        {"zh small hours", "zh_CN", wed, local(2026, 6, 10, 0, 15), false, QStringLiteral("今天"), true, QStringLiteral("凌晨 12:15")},
        {"zh noon", "zh_CN", wed, local(2026, 6, 10, 12, 0), false, QStringLiteral("今天"), true, QStringLiteral("下午 12:00")},
        {"zh morning", "zh_CN", wed, local(2026, 6, 11, 6, 0), false, QStringLiteral("明天"), true, QStringLiteral("上午 6:00")},
        {"zh evening", "zh_CN", wed, local(2026, 6, 9, 23, 59), false, QStringLiteral("昨天"), true, QStringLiteral("晚上 11:59")},
        {"zh weekday", "zh_CN", wed, local(2026, 6, 14), true, QStringLiteral("周日"), false},
        {"zh other year", "zh_CN", wed, local(2027, 1, 5), true, QStringLiteral("2027年1月5日"), false},
        {"zh this year", "zh_CN", wed, local(2026, 6, 17), true, QStringLiteral("6月17日"), false},
        {"en in three days", "en_US", wed, local(2026, 6, 13, 9, 0), false, QStringLiteral("Sat"), true},
        {"en in six days", "en_US", wed, local(2026, 6, 16, 9, 0), false, QStringLiteral("Tue"), true},
        {"en in seven days", "en_US", wed, local(2026, 6, 17, 9, 0), false, QStringLiteral("6/17"), true},
        {"en two days ago", "en_US", wed, local(2026, 6, 8, 9, 0), false, QStringLiteral("6/8"), true},
        {"en next year", "en_US", wed, local(2027, 1, 5, 9, 0), false, QStringLiteral("2027/1/5"), true},
        {"en all-day tomorrow", "en_US", wed, local(2026, 6, 11), true, QStringLiteral("Tomorrow"), false},
        {"en today", "en_US", wed, local(2026, 6, 10, 23, 0), false, QStringLiteral("Today"), true},
        {"fr shows English", "fr_FR", wed, local(2026, 6, 12), true, QStringLiteral("Fri"), false},
        {"de yesterday", "de_DE", wed, local(2026, 6, 9), true, QStringLiteral("Gestern"), false},
        {"de tomorrow", "de_DE", wed, local(2026, 6, 11, 8, 0), false, QStringLiteral("Morgen"), true},
        {"de weekday", "de_DE", wed, local(2026, 6, 15), true, QStringLiteral("Mo"), false},
        {"de this year", "de_DE", wed, local(2026, 6, 17), true, QStringLiteral("17.6."), false},
        {"de other year", "de_DE", wed, local(2027, 1, 5), true, QStringLiteral("5.1.2027"), false},
        // The 23-hour day: calendar days, not 24-hour periods.
        {"spring day, next day", "en_US", local(2026, 3, 29, 10, 0), local(2026, 3, 30, 9, 30), false, QStringLiteral("Tomorrow"), true},
        {"spring day, three later", "en_US", local(2026, 3, 29, 10, 0), local(2026, 4, 1, 9, 30), true, QStringLiteral("Wed"), false},
        {"over the short night, yesterday", "en_US", local(2026, 3, 30, 0, 30), local(2026, 3, 29, 0, 45), true, QStringLiteral("Yesterday"), false},
        {"autumn day, next day", "en_US", local(2026, 10, 25, 23, 30), local(2026, 10, 26, 0, 10), true, QStringLiteral("Tomorrow"), false},
    };
    for (const HumanCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the expected text is built, since timeText below has to use the same
        // locale as the page.
        LocaleScope scope(QString::fromLatin1(c.locale));
        ManualClock clock(c.now);
        DefaultHomePageHost pageHost;
        HomePageState page(AppSettings{}, pageHost, &clock);
        QString expected = c.expectedDay;
        // With timeText on the expected side, this checks only that the page agrees with it; the
        // literal Chinese texts also pin the wording and the 12-hour form.
        if (c.withTime)
            expected += u' ' + (c.zhTime.isEmpty() ? timeText(QDateTime::fromMSecsSinceEpoch(c.at)) : c.zhTime);
        EXPECT_EQ(page.formatHumanTime(c.at, c.allDay), expected);
    }
}

// The largest whole unit is shown, rounded down: 59 min 59 s stays "59m" and 49 hours gives "2d".
// Days here are 24 elapsed hours, not calendar days, so 23 h 59 min reads "23h" although it began
// yesterday.
TEST(AgendaTimeTest, OverdueTable) {
    const qint64 now = local(2026, 6, 10, 10, 0);
    const struct {
        const char *locale;
        qint64 agoMs;
        QString expected;
    } cases[] = {
        {"en_US", 30'000, QStringLiteral("0m overdue")},
        {"en_US", 90'000, QStringLiteral("1m overdue")},
        {"en_US", 59 * 60'000 + 59'000, QStringLiteral("59m overdue")},
        {"en_US", 60 * 60'000, QStringLiteral("1h overdue")},
        {"en_US", 23 * 3'600'000 + 59 * 60'000, QStringLiteral("23h overdue")},
        {"en_US", 24 * 3'600'000, QStringLiteral("1d overdue")},
        {"en_US", 49 * 3'600'000, QStringLiteral("2d overdue")},
        {"zh_CN", 5 * 60'000, QStringLiteral("过期 5 分钟")},
        {"zh_CN", 3 * 3'600'000, QStringLiteral("过期 3 小时")},
        {"zh_CN", 72 * 3'600'000, QStringLiteral("过期 3 天")},
        {"de_DE", 5 * 60'000, QStringLiteral("5 Min. überfällig")},
        {"de_DE", 2 * 3'600'000, QStringLiteral("2 Std. überfällig")},
        {"de_DE", 48 * 3'600'000, QStringLiteral("2 Tg. überfällig")},
        {"fr_FR", 48 * 3'600'000, QStringLiteral("2d overdue")},
    };
    ManualClock clock(now);
    DefaultHomePageHost pageHost;
    // One page serves all the rows while the locale changes around it, so the text must follow the
    // locale at the time of the call.
    HomePageState page(AppSettings{}, pageHost, &clock);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.agoMs));
        LocaleScope scope(QString::fromLatin1(c.locale));
        EXPECT_EQ(page.formatOverdueTime(now - c.agoMs), c.expected);
    }
}

TEST(AgendaTimeTest, OverdueOfAFutureOrPresentTimeReadsLikeTheHumanTime) {
    const qint64 now = local(2026, 6, 10, 10, 0);
    ManualClock clock(now);
    DefaultHomePageHost pageHost;
    HomePageState page(AppSettings{}, pageHost, &clock);
    // The first value is the boundary: a time equal to now does not count as overdue.
    for (qint64 at : {now, now + 3'600'000, now + 3 * 86'400'000LL}) {
        EXPECT_EQ(page.formatOverdueTime(at), page.formatHumanTime(at));
        // Equality alone would also hold if both calls returned an overdue text.
        EXPECT_FALSE(page.formatOverdueTime(at).contains(QStringLiteral("overdue")));
    }
    // The page reads its own clock: moving it changes the text.
    const qint64 at = now + 60'000;
    // The reminder was one minute ahead; three minutes later it is two minutes past.
    clock.advance(3 * 60'000);
    EXPECT_EQ(page.formatOverdueTime(at), QStringLiteral("2m overdue"));
}

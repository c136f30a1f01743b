// Date and time display in fixed locales and time zones: the medium, time, numeric and
// smart forms, including the turn of a year in a zone far from UTC.
#include "utils/date_display.h"
#include "utils/text_stats.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace zd;

namespace {

const QTimeZone kShanghai("Asia/Shanghai");
const QTimeZone kNewYork("America/New_York");

// Builds the value from the wall clock of the given zone, not from UTC: at(kShanghai, 2027, 1, 1,
// 8, 0) is midnight UTC on that day.
QDateTime at(const QTimeZone &zone, int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), zone);
}

// The display locale is shared state that outlives a test, so every test that sets it goes through
// this fixture, whose TearDown keeps the setting from reaching the next one.
class DisplayLocale : public ::testing::Test {
protected:
    void TearDown() override { setDisplayLocale(QString()); }
};

// One locale and the UTF-8 texts expected for the same moment. The two short forms differ only in
// the year of the "now" they are compared with.
struct FormCase {
    const char *locale;
    const char *date;
    const char *time;
    const char *monthDay;
    const char *shortThisYear;
    const char *shortOtherYear;
    const char *yearMonth;
    const char *stamp;
};

// Takes the parameter through WithParamInterface because DisplayLocale already brings in
// testing::Test; TestWithParam would add it a second time.
class FormsTest : public DisplayLocale, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormsTest, FormatsTheWallClockOfTheValue) {
    const FormCase &c = GetParam();
    setDisplayLocale(QLatin1String(c.locale));
    // Single-digit month, day and minute with an afternoon hour expose zero padding and the 12 or
    // 24 hour clock: 15:05 becomes 3:05 PM in en_US, and the day 07/03 in en_GB but 7.3. in de_DE.
    const QDateTime dt = at(kShanghai, 2026, 3, 7, 15, 5);
    const QDateTime now = at(kShanghai, 2026, 12, 17, 9, 0);
    EXPECT_EQ(dateText(dt), QString::fromUtf8(c.date));
    EXPECT_EQ(dateText(dt.date()), QString::fromUtf8(c.date));
    EXPECT_EQ(timeText(dt), QString::fromUtf8(c.time));
    EXPECT_EQ(dateTimeText(dt), QString::fromUtf8(c.date) + QLatin1Char(' ') + QString::fromUtf8(c.time));
    EXPECT_EQ(monthDayText(dt), QString::fromUtf8(c.monthDay));
    EXPECT_EQ(shortDateText(dt, now), QString::fromUtf8(c.shortThisYear));
    // A year later "now" is in 2027 while the value stays in 2026, so the year has to appear: 3/7
    // turns into 3/7/26 in en_US.
    EXPECT_EQ(shortDateText(dt, now.addYears(1)), QString::fromUtf8(c.shortOtherYear));
    EXPECT_EQ(yearMonthNumericText(dt), QString::fromUtf8(c.yearMonth));
    EXPECT_EQ(stampDate(dt), QString::fromUtf8(c.stamp));
    for (const QString &text : {dateText(dt), timeText(dt), dateTimeText(dt), monthDayText(dt)}) {
        // Locale data may put a narrow or plain no-break space between parts, for example before
        // AM or PM. It looks like a space but does not compare equal to one, so the output must
        // hold neither.
        EXPECT_FALSE(text.contains(QChar(0x202F))) << text.toStdString();
        EXPECT_FALSE(text.contains(QChar(0x00A0))) << text.toStdString();
    }
}

// The locale doubles as the test name, so each may appear once and needs the underscore spelling:
// gtest names take no hyphen.
INSTANTIATE_TEST_SUITE_P(
    Locales, FormsTest,
    ::testing::Values(
        FormCase{"en_US", "Mar 7, 2026", "3:05 PM", "Mar 7", "3/7", "3/7/26", "3/2026", "MAR 7"},
        FormCase{"en_GB", "7 Mar 2026", "15:05", "7 Mar", "07/03", "07/03/26", "03/2026", "7 MAR"},
        FormCase{"de_DE", "7. März 2026", "15:05", "7. März", "7.3.", "7.3.26", "03/2026", "7. MÄRZ"},
        FormCase{"zh_CN", "2026年3月7日", "15:05", "3月7日", "3/7", "26/3/7", "2026年3月", "03.07"},
        FormCase{"fr_FR", "7 mars 2026", "15:05", "7 mars", "07/03", "07/03/26", "03/2026", "7 MARS"}),
    [](const auto &info) { return std::string(info.param.locale); });

TEST_F(DisplayLocale, NoLanguageFormatsAsUsEnglishAndAnUnknownOneStillFormats) {
    // Half past midnight checks that hour 0 reads as 12 AM on the 12-hour clock.
    const QDateTime dt = at(kNewYork, 2025, 11, 2, 0, 30);
    for (const char *name : {"C", "system"}) {
        setDisplayLocale(QLatin1String(name));
        EXPECT_EQ(dateTimeText(dt), QStringLiteral("Nov 2, 2025 12:30 AM")) << name;
    }
    setDisplayLocale(QStringLiteral("xx_INVALID@@"));
    // Only the year is checked, since the form used for an unknown locale is left open.
    EXPECT_TRUE(dateTimeText(dt).contains(QStringLiteral("2025"))) << dateTimeText(dt).toStdString();
    setDisplayLocale(QStringLiteral("en-US"));
    EXPECT_EQ(dateText(dt), QStringLiteral("Nov 2, 2025"));
}

TEST_F(DisplayLocale, ShowsTheValueInItsOwnZone) {
    setDisplayLocale(QStringLiteral("en_US"));
    // 20:30 UTC on New Year's Eve is already the next morning in Shanghai.
    const QDateTime utc(QDate(2026, 12, 31), QTime(20, 30), Qt::UTC);
    EXPECT_EQ(dateTimeText(utc.toTimeZone(kShanghai)), QStringLiteral("Jan 1, 2027 4:30 AM"));
    // New York is five hours behind UTC in winter, so the same instant is still 15:30 on the old
    // year's last day.
    EXPECT_EQ(dateTimeText(utc.toTimeZone(kNewYork)), QStringLiteral("Dec 31, 2026 3:30 PM"));
    EXPECT_EQ(dateTimeText(QDateTime()), QString());
}

struct SmartCase {
    const char *name;
    QDateTime value;
    const char *dateSmart;
    const char *dateTimeSmart;
};

class SmartTest : public DisplayLocale, public ::testing::WithParamInterface<SmartCase> {};

// "Now" is 09:15 on 1 January 2027 in Shanghai.
TEST_P(SmartTest, MonthAndDayWithinNowsYearElseTheFullForm) {
    setDisplayLocale(QStringLiteral("en_US"));
    const QDateTime now = at(kShanghai, 2027, 1, 1, 9, 15);
    EXPECT_EQ(smartDateText(GetParam().value, now), QString::fromUtf8(GetParam().dateSmart));
    EXPECT_EQ(smartDateTimeText(GetParam().value, now), QString::fromUtf8(GetParam().dateTimeSmart));
}

// The calendar year decides, not the distance: yesterday_last_year lies about nine hours before
// "now" yet shows 2026, while a date six months ahead in 2027 does not show its year.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmartTest,
    ::testing::Values(
        SmartCase{"today", at(kShanghai, 2027, 1, 1, 8, 0), "Jan 1", "Jan 1 8:00 AM"},
        SmartCase{"yesterday_last_year", at(kShanghai, 2026, 12, 31, 23, 59), "Dec 31, 2026", "Dec 31, 2026 11:59 PM"},
        SmartCase{"later_this_year", at(kShanghai, 2027, 7, 4, 12, 0), "Jul 4", "Jul 4 12:00 PM"},
        SmartCase{"other_year", at(kShanghai, 2019, 2, 28, 18, 45), "Feb 28, 2019", "Feb 28, 2019 6:45 PM"},
        // In New York both the value and "now" still fall in 2026: the year is judged in
        // the value's own zone.
        SmartCase{"same_instant_other_zone", at(kShanghai, 2027, 1, 1, 8, 0).toTimeZone(kNewYork), "Dec 31",
                  "Dec 31 7:00 PM"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DisplayLocale, SmartFormsDayBeforeWithinTheSameYear) {
    setDisplayLocale(QStringLiteral("de_DE"));
    const QDateTime now = at(kNewYork, 2026, 6, 15, 10, 0);
    // addDays and addYears keep the 10:00 wall clock, so only the date part moves.
    EXPECT_EQ(smartDateText(now.addDays(-1), now), QStringLiteral("14. Juni"));
    EXPECT_EQ(smartDateTimeText(now.addDays(-1), now), QStringLiteral("14. Juni 10:00"));
    EXPECT_EQ(smartDateText(now.addYears(-1), now), QStringLiteral("15. Juni 2025"));
}

struct WordCase {
    const char *text;
    int words;
};

class CountWordsTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(CountWordsTest, CountsRunsAndCjkCharacters) {
    EXPECT_EQ(countWords(QString::fromUtf8(GetParam().text)), GetParam().words) << GetParam().text;
}

// A run of non-space characters counts once and each CJK character, kana or Hangul syllable counts
// by itself: abc你好def is 1 + 2 + 1 = 4. 𠀋 takes two UTF-16 units but is one word, so 𠀋𠀋 x gives 3.
// Apostrophes and hyphens do not split a run; a no-break space does.
INSTANTIATE_TEST_SUITE_P(Table, CountWordsTest,
                         ::testing::Values(WordCase{"", 0}, WordCase{"   \n\t ", 0}, WordCase{"hello", 1},
                                           WordCase{"Hello, world!", 2}, WordCase{"  two   words  ", 2},
                                           WordCase{"don't stop-me now", 3}, WordCase{"你好世界", 4},
                                           WordCase{"Qt 框架很好", 5}, WordCase{"ひらがなカタカナ", 8},
                                           WordCase{"한국어 단어", 5}, WordCase{"abc你好def", 4},
                                           WordCase{"𠀋𠀋 x", 3}, WordCase{"emoji 😀 here", 3},
                                           WordCase{"line\nbreak\u00a0nbsp", 3}));

TEST(GroupedNumber, GroupsOfThreeFromTheRight) {
    // A negative count is shown as zero, without a sign.
    EXPECT_EQ(groupedNumber(-5), QStringLiteral("0"));
    EXPECT_EQ(groupedNumber(0), QStringLiteral("0"));
    EXPECT_EQ(groupedNumber(7), QStringLiteral("7"));
    EXPECT_EQ(groupedNumber(999), QStringLiteral("999"));
    EXPECT_EQ(groupedNumber(1000), QStringLiteral("1,000"));
    EXPECT_EQ(groupedNumber(1234567), QStringLiteral("1,234,567"));
    EXPECT_EQ(groupedNumber(12345678), QStringLiteral("12,345,678"));
    // The largest qint64 has 19 digits: a single leading one and six full groups.
    EXPECT_EQ(groupedNumber(Q_INT64_C(9223372036854775807)), QStringLiteral("9,223,372,036,854,775,807"));
}

} // namespace

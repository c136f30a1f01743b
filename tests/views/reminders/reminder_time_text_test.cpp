// The readers of typed dates and times, the day count, the chip's natural label and the
// picker's summary, in English, German and Chinese.
#include "views/reminders/reminder_time_text.h"

#include "reminder_view_fixture.h"

using namespace zd;

namespace {

// Checks the functions that turn typed text into dates and times and turn moments into labels.
// They are called directly; the base fixture is there for the interface language and display
// locale, English unless a test calls useLanguage() first. The current moment or year goes in as
// an argument, so these results do not hang on the fixture's clock. The readers answer a text they
// cannot accept with an empty optional, and the labels choose their wording by the number of
// calendar days from now.
class ReminderTimeTextTest : public test::ReminderViewTest {};

// An empty expected value means that the text must be refused.
struct DateCase {
    const char *text;
    std::optional<QDate> expected;
};

} // namespace

TEST_F(ReminderTimeTextTest, TypedDatesReadInEveryAcceptedShapeAndNothingElse) {
    // A number of four digits in front is the year; otherwise the order is month, day, year. A day
    // past the month's end rolls over, as 2/30 does to 2 March, but day 0, month 13 and year 0 are
    // refused. The eleven-digit number is too large for a 32-bit int and must not wrap round to
    // some valid year.
    const DateCase cases[] = {
        {"3/15", QDate(2026, 3, 15)},
        {"2025-03-15", QDate(2025, 3, 15)},
        {"2025/3/15", QDate(2025, 3, 15)},
        {"03-15-2025", QDate(2025, 3, 15)},
        {"3/7/2025", QDate(2025, 3, 7)},
        {"3/7/25", QDate(25, 3, 7)},
        {"2/30", QDate(2026, 3, 2)},
        {"13/1", std::nullopt},
        {"3/0", std::nullopt},
        {"3//2025", std::nullopt},
        {"1/2/3/4", std::nullopt},
        {"3/7/", std::nullopt},
        {"31/02/2025", std::nullopt},
        {"", std::nullopt},
        {"Mar 7", std::nullopt},
        {"3/7/0", std::nullopt},
        {"99999999999/1/1", std::nullopt},
    };
    // 2026 is the year for texts that name none, so 3/15 becomes 15 March 2026.
    for (const DateCase &c : cases)
        EXPECT_EQ(parseDate(QString::fromLatin1(c.text), 2026), c.expected) << c.text;
}

TEST_F(ReminderTimeTextTest, TypedTimesReadWithOrWithoutAMarkAndRefuseOutOfRange) {
    // The mark matters up to 12: 9pm adds twelve hours, 12am is midnight and 12pm noon, while 13pm
    // stays 13:00. Blanks at the ends are ignored. A colon needs digits on both sides, and 24 is
    // refused, not read as midnight.
    const std::pair<const char *, std::optional<QTime>> cases[] = {
        {"9", QTime(9, 0)},        {"9pm", QTime(21, 0)},   {"9:30PM", QTime(21, 30)}, {"12am", QTime(0, 0)},
        {"12pm", QTime(12, 0)},    {"13pm", QTime(13, 0)},  {"0am", QTime(0, 0)},      {" 7:05 ", QTime(7, 5)},
        {"24", std::nullopt},      {"7:60", std::nullopt},  {"7:", std::nullopt},      {":30", std::nullopt},
        {"25:99", std::nullopt},   {"", std::nullopt},      {"pm", std::nullopt},      {"-1", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(parseTime(QString::fromLatin1(text)), expected) << text;
}

TEST_F(ReminderTimeTextTest, DaysCountCalendarDatesNotElapsedHours) {
    // Two minutes apart, but midnight lies between them, so the count is 1.
    EXPECT_EQ(daysBetween(QDateTime(QDate(2026, 3, 5), QTime(0, 1)), QDateTime(QDate(2026, 3, 4), QTime(23, 59))), 1);
    // The count runs from the second date to the first, so an earlier first date gives a negative
    // number.
    EXPECT_EQ(daysBetween(QDate(2026, 3, 2), QDate(2026, 3, 4)), -2);
    EXPECT_EQ(daysBetween(QDate(2027, 1, 1), QDate(2026, 12, 31)), 1);
    // Across the spring change of clocks in Europe and America.
    EXPECT_EQ(daysBetween(QDate(2026, 4, 1), QDate(2026, 3, 1)), 31);
}

TEST_F(ReminderTimeTextTest, NextMondayIsAlwaysAfterTheDay) {
    // A Monday gives the Monday a week later, not itself.
    EXPECT_EQ(nextMonday(QDate(2026, 3, 2)), QDateTime(QDate(2026, 3, 9), QTime(9, 0)));  // a Monday
    EXPECT_EQ(nextMonday(QDate(2026, 3, 8)), QDateTime(QDate(2026, 3, 9), QTime(9, 0)));  // a Sunday
    EXPECT_EQ(nextMonday(QDate(2026, 3, 4)), QDateTime(QDate(2026, 3, 9), QTime(9, 0)));
}

TEST_F(ReminderTimeTextTest, ChipLabelNamesTheDayAndTime) {
    const QDateTime now(QDate(2026, 3, 4), QTime(10, 0)); // a Wednesday
    // Gives local time as milliseconds, the form the chip's label takes; 15:05 serves where the
    // test is about the day.
    auto at = [](int y, int m, int d, int h = 15, int min = 5) {
        return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
    };
    EXPECT_EQ(formatChipNaturalTime(at(2026, 3, 4), false, now), "Today " + timeText(QDateTime::fromMSecsSinceEpoch(at(2026, 3, 4))));
    EXPECT_TRUE(formatChipNaturalTime(at(2026, 3, 5), false, now).startsWith("Tomorrow "));
    EXPECT_TRUE(formatChipNaturalTime(at(2026, 3, 3), false, now).startsWith("Yesterday "));
    EXPECT_TRUE(formatChipNaturalTime(at(2026, 3, 10), false, now).startsWith("Tue ")); // 6 days ahead
    // Seven days ahead is a Wednesday again, like today, so the label changes from the weekday to
    // month and day.
    EXPECT_TRUE(formatChipNaturalTime(at(2026, 3, 11), false, now).startsWith(monthDayText(QDateTime(QDate(2026, 3, 11), QTime()))));
    // Weekday names are for days ahead: two days back is already written as month and day.
    EXPECT_TRUE(formatChipNaturalTime(at(2026, 3, 2), false, now).startsWith(monthDayText(QDateTime(QDate(2026, 3, 2), QTime()))));
    EXPECT_TRUE(formatChipNaturalTime(at(2027, 5, 1), false, now).startsWith(dateText(QDate(2027, 5, 1))));
    // On the chip the all-day words come before the day; the picker's summary has them the other
    // way round.
    EXPECT_EQ(formatChipNaturalTime(at(2026, 3, 5), true, now), QStringLiteral("All day \u00B7 Tomorrow"));
    const QDateTime newYearsEve(QDate(2026, 12, 31), QTime(22, 0));
    // Nearness comes before the year: 1 January is in another year, but one day away, so it is
    // still called tomorrow.
    EXPECT_TRUE(formatChipNaturalTime(at(2027, 1, 1, 8, 0), false, newYearsEve).startsWith("Tomorrow "));
}

TEST_F(ReminderTimeTextTest, SummaryPartsInEnglish) {
    // One minute before midnight, so a moment two minutes later already belongs to tomorrow.
    const QDateTime now(QDate(2026, 3, 4), QTime(23, 59));
    const QDateTime soon(QDate(2026, 3, 5), QTime(0, 1));
    EXPECT_EQ(formatTimeSummaryParts(soon, false, now), (TimeSummaryParts{"Tomorrow", timeText(soon)}));
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 6), QTime(9, 0)), false, now).datePart, "Day after tomorrow");
    // From the third day ahead to the sixth the weekday is used; the seventh, 11 March, is written
    // in figures.
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 7), QTime(9, 0)), false, now).datePart, "Sat");
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 11), QTime(9, 0)), false, now).datePart, "3/11");
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 2), QTime(9, 0)), false, now).datePart, "3/2");
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 3), QTime(9, 0)), false, now).datePart, "Yesterday");
    const TimeSummaryParts allDay = formatTimeSummaryParts(QDateTime(QDate(2026, 3, 4), QTime(9, 0)), true, now);
    EXPECT_EQ(allDay.datePart, QStringLiteral("Today \u00B7 All day"));
    // An all-day summary has no time part, and its words are in the date part, so toString() adds
    // no comma.
    EXPECT_FALSE(allDay.timePart.has_value());
    EXPECT_EQ(allDay.toString(), allDay.datePart);
    const TimeSummaryParts timed = formatTimeSummaryParts(soon, false, now);
    EXPECT_EQ(timed.toString(), "Tomorrow, " + *timed.timePart);
    // Across New Year: six days ahead the weekday, seven the full date.
    const QDateTime lateDecember(QDate(2026, 12, 28), QTime(12, 0));
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2027, 1, 3), QTime(9, 0)), false, lateDecember).datePart, "Sun");
    // One day further than the weekday reaches, and in another year, so the year is written as
    // well.
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2027, 1, 4), QTime(9, 0)), false, lateDecember).datePart, "2027/1/4");
}

TEST_F(ReminderTimeTextTest, SummaryPartsInChineseUsePeriodWordsAndInGermanDayFirst) {
    useLanguage("zh");
    const QDateTime now(QDate(2026, 3, 4), QTime(10, 0));
    // The hour is on a twelve-hour clock behind a word for the part of the day, so 00:30 is
    // written as 12:30 with the word for the small hours.
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 4), QTime(0, 30)), false, now).timePart, QStringLiteral("凌晨 12:30"));
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 4), QTime(12, 5)), false, now).timePart, QStringLiteral("下午 12:05"));
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 4), QTime(18, 0)), false, now).timePart, QStringLiteral("晚上 6:00"));
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 4), QTime(9, 0)), false, now).timePart, QStringLiteral("上午 9:00"));
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 14), QTime(9, 0)), false, now).datePart, QStringLiteral("3月14日"));
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2027, 3, 7), QTime(9, 0)), false, now).datePart, QStringLiteral("2027年3月7日"));
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 4), QTime(9, 0)), true, now).datePart, QStringLiteral("今天 · 全天"));
    // The language can change within a test because the functions look their texts up at the call,
    // and there is no view here built with the old ones.
    useLanguage("de");
    // The German order is day before month with a dot after each; the year follows when it is not
    // the current one.
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 14), QTime(9, 0)), false, now).datePart, "14.3.");
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2027, 3, 7), QTime(9, 0)), false, now).datePart, "7.3.2027");
    EXPECT_EQ(formatTimeSummaryParts(QDateTime(QDate(2026, 3, 6), QTime(9, 0)), false, now).datePart, QStringLiteral("Übermorgen"));
}

TEST_F(ReminderTimeTextTest, EditableTextsAndCustomDays) {
    // The year is left out when it equals the second argument. Both forms can be read back by
    // parseDate() with the same year.
    EXPECT_EQ(fmtDateEditable(QDateTime(QDate(2026, 3, 7), QTime(9, 5)), 2026), "3/7");
    EXPECT_EQ(fmtDateEditable(QDateTime(QDate(2027, 3, 7), QTime(9, 5)), 2026), "2027/3/7");
    EXPECT_EQ(fmtTimeEditable(QDateTime(QDate(2026, 3, 7), QTime(9, 5))), "09:05");
    const QSet<int> days = readCustomDays(QStringLiteral("5, 1,x,3"));
    EXPECT_EQ(days, (QSet<int>{1, 3, 5}));
    EXPECT_EQ(writeCustomDays(QStringLiteral("custom"), days), QStringLiteral("1,3,5"));
    EXPECT_EQ(writeCustomDays(QStringLiteral("weekly"), days), std::nullopt);
    // Custom without any day gives no value, not an empty text.
    EXPECT_EQ(writeCustomDays(QStringLiteral("custom"), {}), std::nullopt);
    EXPECT_TRUE(readCustomDays(std::nullopt).isEmpty());
    // The repeated 2 counts once, and 9 is taken over as the number it is.
    EXPECT_EQ(readCustomDays(QStringLiteral("9,2,2")), (QSet<int>{2, 9}));
}

TEST_F(ReminderTimeTextTest, LunarLabelNamesMonthAndDayAndTheLeapMonth) {
    // 17 February 2026 is the first day of the first lunar month.
    EXPECT_EQ(lunarDateLabel(QDate(2026, 2, 17)), QStringLiteral("Lunar正月初一"));
    useLanguage("zh");
    EXPECT_EQ(lunarDateLabel(QDate(2026, 2, 17)), QStringLiteral("农历正月初一"));
    // 2025 has a leap sixth month; 25 July 2025 is its first day.
    EXPECT_EQ(lunarDateLabel(QDate(2025, 7, 25)), QStringLiteral("农历闰六月初一"));
    // 21 days after the first day of the month, so this is its 22nd.
    EXPECT_EQ(lunarDateLabel(QDate(2026, 3, 10)), QStringLiteral("农历正月廿二"));
}

TEST_F(ReminderTimeTextTest, PatternNamesAndUnknownKeysAsStored) {
    EXPECT_EQ(repeatPatternLabel(std::nullopt), "No repeat");
    // An empty text counts as no pattern, just like an absent one.
    EXPECT_EQ(repeatPatternLabel(QString()), "No repeat");
    EXPECT_EQ(repeatPatternLabel(QStringLiteral("biweekly")), "Biweekly");
    // A key without a name of its own is shown unchanged, so the label is not left blank.
    EXPECT_EQ(repeatPatternLabel(QStringLiteral("every_full_moon")), "every_full_moon");
}

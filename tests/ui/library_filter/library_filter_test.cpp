/*
 * Pins the helpers behind the filter panel with fixed inputs: the date ranges, the on-off rule of
 * the chips, and the split of tags into chips and sheet. Day and month ranges include their last
 * millisecond, so neighbouring ones do not share a moment. Tags are ranked by use; the chips take
 * the front of that ranking and the sheet the rest.
 */
#include "ui/library_filter/library_filter.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace libraryfilter;

QDateTime at(int y, int m, int d, int h, int min, int s, int ms) { return QDateTime(QDate(y, m, d), QTime(h, min, s, ms)); }

TEST(LibraryFilter, DaysSpansAndMonthsRunFromMidnightToTheLastMillisecond) {
    const TimeRange day = dayRange(QDate(2026, 3, 5));
    EXPECT_EQ(day.start, at(2026, 3, 5, 0, 0, 0, 0));
    EXPECT_EQ(day.end, at(2026, 3, 5, 23, 59, 59, 999));
    const TimeRange span = spanRange(QDate(2026, 2, 27), QDate(2026, 3, 2));
    EXPECT_EQ(span.start, at(2026, 2, 27, 0, 0, 0, 0));
    EXPECT_EQ(span.end, at(2026, 3, 2, 23, 59, 59, 999));
    const TimeRange december = monthRange(QDate(2026, 12, 17));
    EXPECT_EQ(december.start, at(2026, 12, 1, 0, 0, 0, 0));
    EXPECT_EQ(december.end, at(2026, 12, 31, 23, 59, 59, 999));
    // 2028 is a leap year, so February ends on the 29th.
    const TimeRange february = monthRange(QDate(2028, 2, 10));
    EXPECT_EQ(february.end, at(2028, 2, 29, 23, 59, 59, 999));
    const QDateTime now = at(2026, 12, 17, 10, 0, 0, 0);
    // With no range chosen yet the span is seven days counting today: 17 - 6 = 11 December, ending
    // at now and not at midnight.
    EXPECT_EQ(initialSpan(std::nullopt, now).start, at(2026, 12, 11, 0, 0, 0, 0));
    EXPECT_EQ(initialSpan(std::nullopt, now).end, now);
    EXPECT_EQ(initialSpan(day, now).start, day.start);
}

TEST(LibraryFilter, ChipsToggleTheirValue) {
    EXPECT_EQ(toggled(std::nullopt, QStringLiteral("pending")), QStringLiteral("pending"));
    EXPECT_EQ(toggled(QStringLiteral("pending"), QStringLiteral("pending")), std::nullopt);
    EXPECT_EQ(toggled(QStringLiteral("pending"), QStringLiteral("completed")), QStringLiteral("completed"));
}

TEST(LibraryFilter, TheMostUsedTagsGetChipsAndTheSheetListsTheRest) {
    const QStringList six{"a", "b", "c", "d", "e", "f"};
    EXPECT_EQ(chipTags(six, {}), six);
    EXPECT_TRUE(sheetTags(six, {}).isEmpty());
    const QStringList all{"zeta", "work", "Alpha", "homework", "beta", "gamma", "delta"};
    const QHash<QString, int> usage{{"zeta", 9}, {"work", 5}, {"homework", 5}, {"delta", 1}};
    // The count decides first (9, 5, 5, 1); homework and work tie and go by name, and tags without
    // a count follow, again by name.
    EXPECT_EQ(tagsByUsage(all, usage), (QStringList{"zeta", "homework", "work", "delta", "Alpha", "beta", "gamma"}));
    EXPECT_EQ(chipTags(all, usage), (QStringList{"zeta", "homework", "work", "delta", "Alpha", "beta"}));
    EXPECT_EQ(sheetTags(all, usage), QStringList{"gamma"});
    // Matches inside words and ignores case; the input order stays, so work comes before homework.
    EXPECT_EQ(searchTags(all, QStringLiteral("WOR")), (QStringList{"work", "homework"}));
    EXPECT_EQ(searchTags(all, QStringLiteral("  ")), all);
    EXPECT_TRUE(searchTags(all, QStringLiteral("xyz")).isEmpty());
}

} // namespace
} // namespace zd

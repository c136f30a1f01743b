// The properties tab's figures and texts as tables of cases: counts and sizes with units,
// reading time, relative times, the due-date line and the stored document's path.
#include "views/toolbox/properties/properties_figures.h"

#include "support/english_texts.h"
#include "utils/date_display.h"

#include <gtest/gtest.h>

namespace zd::props {
namespace {

// Checks the pure functions behind the properties tab's figures without any widget: each test runs
// a table of inputs against the expected texts, with values placed on both sides of the limits
// where a unit or wording changes. Times are counted from a fixed moment passed in as now, so
// results don't depend on when the test runs. The failing input is printed with each case.
TEST(PropertiesFigures, NumbersAndSizesWithTheirUnits) {
    // The unit follows the raw number, before rounding: 9999 still counts in thousands and shows
    // 9.999 as 10.0 k, while 12345 is divided by 10000 and shows 1.2 万.
    const std::pair<qint64, Figure> nums[] = {
        {0, {"0", ""}}, {999, {"999", ""}}, {1000, {"1.0", "k"}}, {1234, {"1.2", "k"}}, {9999, {"10.0", "k"}}, {12345, {"1.2", "万"}},
    };
    for (const auto &[n, f] : nums)
        EXPECT_EQ(fmtNum(n), f) << n;
    // Sizes behave alike: 1048575 is one byte short of a megabyte, so it shows as 1024.0 KB. An
    // unknown size and a size of zero both show a dash.
    const std::pair<std::optional<qint64>, Figure> sizes[] = {
        {std::nullopt, {"-", ""}}, {0, {"-", ""}},          {800, {"800", "B"}},        {1023, {"1023", "B"}},
        {1024, {"1.0", "KB"}},     {2848, {"2.8", "KB"}},   {1048575, {"1024.0", "KB"}}, {1048576, {"1.0", "MB"}},
    };
    for (const auto &[n, f] : sizes)
        EXPECT_EQ(fmtSizeNum(n), f) << n.value_or(-1);
    // The full form writes zero out as a size, unlike the figure above, which shows a dash.
    EXPECT_EQ(fmtSizeFull(0), "0 B");
    EXPECT_EQ(fmtSizeFull(800), "800 B");
    EXPECT_EQ(fmtSizeFull(2048), "2.0 KB");
}

TEST(PropertiesFigures, CharactersAndReadingTime) {
    EXPECT_EQ(characterCount(""), 0);
    // Blanks, tabs and line breaks are not counted, which leaves the four letters.
    EXPECT_EQ(characterCount(" a b\tc\n d "), 4);
    EXPECT_EQ(characterCount(QStringLiteral("学习 😀")), 4) << "code units, the emoji counts two";
    // The table fits 250 words a minute, rounded up, with at least one minute: 251 words take 2.
    // The last case would give 8,000,000 minutes and is held at 999999.
    const std::pair<int, int> minutes[] = {{0, 1}, {1, 1}, {250, 1}, {251, 2}, {500, 2}, {501, 3}, {2'000'000'000, 999999}};
    for (const auto &[words, m] : minutes)
        EXPECT_EQ(readingMinutes(words), m) << words;
}

TEST(PropertiesFigures, RelativeTimes) {
    test::EnglishTexts texts;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
    const auto ago = [&](qint64 seconds) { return relativeTime(now.addSecs(-seconds), now); };
    // Whole units are counted and the rest dropped: 61 minutes is 1 hour, 29 days is 4 weeks and
    // 364 days, at 30 to a month, is 12 months. A moment in the future reads as just now.
    const std::pair<qint64, const char *> cases[] = {
        {-3600, "Just now"},          {59, "Just now"},          {60, "1 minute ago"},
        {59 * 60, "59 minutes ago"},  {61 * 60, "1 hour ago"},   {5 * 3600, "5 hours ago"}, {86400, "1 day ago"},
        {6 * 86400, "6 days ago"},    {8 * 86400, "1 week ago"}, {29 * 86400, "4 weeks ago"}, {45 * 86400, "1 month ago"},
        {364 * 86400, "12 months ago"}, {400 * 86400, "1 year ago"}, {800 * 86400, "2 years ago"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(ago(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(PropertiesFigures, TheDueDateLine) {
    test::EnglishTexts texts;
    const qint64 now = 1'800'000'000'000;
    const qint64 minute = 60'000, hour = 60 * minute, day = 24 * hour;
    // The expected clock time comes from the same formatter as the line, so the case does not fix
    // a time format.
    const auto at = [&](qint64 d) { return timeText(QDateTime::fromMSecsSinceEpoch(now + d)); };
    struct Case {
        std::optional<qint64> offset;
        QString text;
        DueState state;
    };
    // Overdue times drop the remainder as well: 50 hours is 2 days and 2 hours, shown as 2 days.
    const Case cases[] = {
        {std::nullopt, "Set due date", DueState::none},
        {30 * minute, "Due in 30 minutes", DueState::dueSoon},
        {5 * hour, "Due today at " + at(5 * hour), DueState::dueSoon},
        {30 * hour, "Due tomorrow at " + at(30 * hour), DueState::normal},
        {3 * day, "Due in 3 days", DueState::normal},
        {10 * day, smartDateTimeText(QDateTime::fromMSecsSinceEpoch(now + 10 * day), QDateTime::fromMSecsSinceEpoch(now)),
         DueState::normal},
        {-2 * hour, "Overdue by 2 hours", DueState::overdue},
        {-50 * hour, "Overdue by 2 days", DueState::overdue},
        {-1 * hour, "Overdue by 1 hours", DueState::overdue},
    };
    for (const Case &c : cases) {
        const DueLine line = dueLine(c.offset ? std::optional<qint64>(now + *c.offset) : std::nullopt, now);
        EXPECT_EQ(line.text, c.text) << c.offset.value_or(0);
        EXPECT_EQ(line.state, c.state) << c.offset.value_or(0);
    }
}

TEST(PropertiesFigures, OnlyTheFileNamesSuffixTurnsIntoTheStoredDocuments) {
    // The folders in two of the paths contain the suffix themselves and must stay as they are, and
    // a name with .md in the middle changes only at its end. Other suffixes pass through
    // unchanged.
    const std::pair<const char *, const char *> stored[] = {
        {"/v/notes/a.md.enc", "/v/notes/a.json.enc"},
        {"/v/notes/a.md", "/v/notes/a.json"},
        {"/v/old.md.enc/a.md.enc", "/v/old.md.enc/a.json.enc"},
        {"/v/my.md notes/plan.md.draft.md", "/v/my.md notes/plan.md.draft.json"},
        {"/v/notes/a.txt", "/v/notes/a.txt"},
    };
    for (const auto &[path, expected] : stored)
        EXPECT_EQ(storedDocumentPath(path), expected) << path;
    EXPECT_EQ(shownDocumentPath("/v/x.md.enc/a.md.enc"), "/v/x.md.enc/a.json.enc");
    // The shown path keeps a plain .md name, whereas the stored path above turns the same ending
    // into .json.
    EXPECT_EQ(shownDocumentPath("/v/a.md"), "/v/a.md");
}

} // namespace
} // namespace zd::props

// The outline and the title the source text gives: heading lines with their level, trimmed text
// and offset; the title only from a first line of one "#" and text.
#include "core/source/source_outline.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace zd {
namespace {

TEST(SourceOutlineTest, HeadingsCarryLevelTrimmedTextAndTheOffsetOfTheirFirstMark) {
    const QString text = QStringLiteral("# Top  \nbody\n## Second\n####### seven\n#nospace\n  # indented\n###### Six\n#\n\nafter");
    const QList<SourceHeading> h = sourceHeadings(text);
    ASSERT_EQ(h.size(), 3);
    EXPECT_EQ(h[0], (SourceHeading{1, QStringLiteral("Top"), 0}));
    EXPECT_EQ(h[1], (SourceHeading{2, QStringLiteral("Second"), int(text.indexOf(QStringLiteral("## Second")))}));
    EXPECT_EQ(h[2], (SourceHeading{6, QStringLiteral("Six"), int(text.indexOf(QStringLiteral("###### Six")))}));
    EXPECT_TRUE(sourceHeadings(QString()).isEmpty());
}

struct HeadingCase {
    const char *text;
    // Each heading as level, text and the offset of its line.
    std::vector<std::tuple<int, const char *, int>> headings;
};

class SourceHeadingLinesTest : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(SourceHeadingLinesTest, AHeadingIsOneLineOfMarksBlanksAndText) {
    const HeadingCase &c = GetParam();
    QList<SourceHeading> want;
    for (const auto &[level, text, offset] : c.headings)
        want.append({level, QString::fromUtf8(text), offset});
    EXPECT_EQ(sourceHeadings(QString::fromUtf8(c.text)), want) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceHeadingLinesTest,
    ::testing::Values(
        // Marks alone, or marks and blanks, never take the next line's text.
        HeadingCase{"#\nNext line", {}}, HeadingCase{"##   \nNext line", {}}, HeadingCase{"# \t \n## Real", {{2, "Real", 5}}},
        HeadingCase{"####### seven marks", {}}, HeadingCase{"#glued", {}},
        HeadingCase{"## Title with trailing blanks   ", {{2, "Title with trailing blanks", 0}}},
        HeadingCase{"#\tTabbed\r\n", {{1, "Tabbed", 0}}},
        // Inside fenced code too, and equal headings at different offsets stay apart.
        HeadingCase{"```\n# in code\n```\n# A\n# A", {{1, "in code", 4}, {1, "A", 18}, {1, "A", 22}}},
        HeadingCase{"text\n\n### Third", {{3, "Third", 6}}}));

struct TitleCase {
    const char *text;
    std::optional<const char *> title;
};

class SourceTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(SourceTitleTest, OnlyAFirstLineOfOneMarkAndTextGivesATitle) {
    const TitleCase &c = GetParam();
    const std::optional<QString> title = titleFromSource(QString::fromUtf8(c.text));
    if (c.title)
        EXPECT_EQ(title.value_or(QStringLiteral("<none>")), QString::fromUtf8(*c.title)) << c.text;
    else
        EXPECT_FALSE(title) << c.text << " gave " << title->toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceTitleTest,
                         ::testing::Values(TitleCase{"# Plan\nbody", "Plan"}, TitleCase{"\n\n  #   Spaced out  \n", "Spaced out"},
                                           TitleCase{"#\tTabbed", "Tabbed"}, TitleCase{"## Two", std::nullopt},
                                           TitleCase{"#Glued", std::nullopt}, TitleCase{"# ", std::nullopt},
                                           TitleCase{"text\n# Later", std::nullopt}, TitleCase{"", std::nullopt},
                                           TitleCase{"#   \nnext line", std::nullopt}));

} // namespace
} // namespace zd

// The outline and the title the source text gives: heading lines with their level, trimmed text
// and offset; the title only from a first line of one "#" and text.
#include "core/source/source_outline.h"

#include <gtest/gtest.h>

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

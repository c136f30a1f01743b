// Find and replace over the source text: plain, case-sensitive matches that never overlap, the
// current match wrapping both ways, replacing one match (a match the text no longer holds is
// left alone) and replacing all of them.
#include "core/source/source_find.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

struct MatchCase {
    const char *text;
    const char *query;
    QList<int> expected;
};

class SourceMatchesTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(SourceMatchesTest, FindsEveryNonOverlappingOccurrenceAsTyped) {
    const MatchCase &c = GetParam();
    EXPECT_EQ(findSourceMatches(QString::fromUtf8(c.text), QString::fromUtf8(c.query)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceMatchesTest,
                         ::testing::Values(MatchCase{"aaaa", "aa", {0, 2}}, MatchCase{"aaaa", "AA", {}},
                                           MatchCase{"aaa", "aa", {0}}, MatchCase{"abc", "", {}},
                                           MatchCase{"x b x", " x", {3}}, MatchCase{"a b a", "a ", {0}},
                                           MatchCase{"one\ntwo one", "one", {0, 8}},
                                           MatchCase{"\u00e9t\u00e9 \u00e9t\u00e9", "\u00e9t\u00e9", {0, 4}}));

TEST(SourceFindModelTest, RebuildKeepsOrResetsTheIndexAndSelectsTheCurrentMatch) {
    SourceFindModel m;
    const QString text = QStringLiteral("ab ab ab ab");
    m.setQuery(QStringLiteral("ab"));
    m.rebuild(text);
    ASSERT_EQ(m.count(), 4);
    EXPECT_EQ(m.index(), 0);
    ASSERT_TRUE(m.next() && m.next() && m.next());
    EXPECT_EQ(m.index(), 3);
    // Kept, clamped to a shorter list.
    m.rebuild(QStringLiteral("ab ab"), true);
    EXPECT_EQ(m.index(), 1);
    m.rebuild(text, true);
    EXPECT_EQ(m.index(), 1);
    m.rebuild(text);
    EXPECT_EQ(m.index(), 0);
    m.rebuild(QStringLiteral("none"), true);
    EXPECT_EQ(m.index(), 0);
    EXPECT_FALSE(m.selectCurrent(QStringLiteral("none")));

    m.rebuild(text);
    ASSERT_TRUE(m.next());
    const std::optional<SourceTextValue> sel = m.selectCurrent(text);
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->base, 3);
    EXPECT_EQ(sel->extent, 5);
    EXPECT_EQ(sel->selectedText(), QStringLiteral("ab"));
}

TEST(SourceFindModelTest, NextAndPreviousWrap) {
    SourceFindModel m;
    EXPECT_FALSE(m.next());
    EXPECT_FALSE(m.previous());
    m.setQuery(QStringLiteral("x"));
    m.rebuild(QStringLiteral("x x x"));
    EXPECT_TRUE(m.previous());
    EXPECT_EQ(m.index(), 2);
    EXPECT_TRUE(m.next());
    EXPECT_EQ(m.index(), 0);
    EXPECT_TRUE(m.next());
    EXPECT_TRUE(m.next());
    EXPECT_EQ(m.index(), 2);
    EXPECT_TRUE(m.next());
    EXPECT_EQ(m.index(), 0);
}

TEST(SourceFindModelTest, ReplaceOneSelectsTheMatchAtTheKeptIndexOrLeavesTheCaretAfterTheReplacement) {
    SourceFindModel m;
    m.setQuery(QStringLiteral("cat"));
    m.setReplacement(QStringLiteral("dog"));
    QString text = QStringLiteral("cat cat cat");
    m.rebuild(text);
    ASSERT_TRUE(m.next());
    std::optional<SourceTextValue> v = m.replaceOne(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, QStringLiteral("cat dog cat"));
    // The kept index 1 now names the last match.
    EXPECT_EQ(m.index(), 1);
    EXPECT_EQ(v->base, 8);
    EXPECT_EQ(v->extent, 11);
    text = v->text;
    // Replacing the last match selects the new last one.
    v = m.replaceOne(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, QStringLiteral("cat dog dog"));
    EXPECT_EQ(m.count(), 1);
    EXPECT_EQ(v->selectedText(), QStringLiteral("cat"));
    EXPECT_EQ(v->base, 0);
    text = v->text;
    // The last remaining match: no matches left, the caret after the replacement.
    v = m.replaceOne(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, QStringLiteral("dog dog dog"));
    EXPECT_EQ(m.count(), 0);
    EXPECT_EQ(m.index(), 0);
    EXPECT_TRUE(v->collapsed());
    EXPECT_EQ(v->base, 3);
    EXPECT_FALSE(m.replaceOne(v->text));
}

TEST(SourceFindModelTest, AMatchTheTextNoLongerHoldsIsNotReplaced) {
    SourceFindModel m;
    m.setQuery(QStringLiteral("cat"));
    m.setReplacement(QStringLiteral("dog"));
    m.rebuild(QStringLiteral("xx cat"));
    ASSERT_EQ(m.matches(), QList<int>{3});
    // Beyond the end of a shorter text, and inside the text but over other characters.
    EXPECT_FALSE(m.replaceOne(QStringLiteral("cat")));
    EXPECT_EQ(m.matches(), QList<int>{0});
    m.rebuild(QStringLiteral("xx cat"));
    EXPECT_FALSE(m.replaceOne(QStringLiteral("abcdef cat")));
    EXPECT_EQ(m.matches(), QList<int>{7});
    EXPECT_EQ(m.index(), 0);
}

TEST(SourceFindModelTest, ReplaceAllReplacesEveryOccurrenceAndScansTheResult) {
    SourceFindModel m;
    m.setQuery(QStringLiteral("aa"));
    m.setReplacement(QStringLiteral("b"));
    std::optional<SourceTextValue> v = m.replaceAll(QStringLiteral("aaaa"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, QStringLiteral("bb"));
    EXPECT_EQ(m.count(), 0);
    EXPECT_EQ(v->base, 0);
    EXPECT_TRUE(v->collapsed());

    // A replacement holding the query leaves matches; the caret goes to the start.
    m.setQuery(QStringLiteral("x"));
    m.setReplacement(QStringLiteral("[x]"));
    v = m.replaceAll(QStringLiteral("ax bx"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, QStringLiteral("a[x] b[x]"));
    EXPECT_EQ(m.matches(), (QList<int>{2, 7}));
    EXPECT_EQ(m.index(), 0);
    EXPECT_EQ(v->base, 0);

    EXPECT_FALSE(m.replaceAll(QStringLiteral("nothing here")));
    m.setQuery(QString());
    EXPECT_FALSE(m.replaceAll(QStringLiteral("abc")));
}

} // namespace
} // namespace zd

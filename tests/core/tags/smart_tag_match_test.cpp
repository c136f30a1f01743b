// Completion of a typed tag name: the scores of exact, prefix, contained and scattered
// matches, the order and the limit, excluded and deleted tags, and the hierarchy path.
#include "core/tags/smart_tag_match.h"
#include "core/tags/tag_graph.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::SmartTagMatching;

namespace {

TagGraph graphOf(std::initializer_list<std::pair<const char *, QStringList>> tags) {
    TagGraph g;
    for (const auto &[id, parents] : tags)
        g.addTag(TagNode(QString::fromUtf8(id), QString::fromUtf8(id), parents));
    return g;
}

QStringList idsOf(const QList<TagMatch> &matches) {
    QStringList out;
    for (const TagMatch &m : matches)
        out << m.tagId;
    return out;
}

} // namespace

TEST(SmartTagMatch, ScattersScoreOnlyWhenCloseEnough) {
    struct Case {
        const char *q, *s;
        double score;
    } cases[] = {
        {"wk", "work", 0.5 * 2 / 4},                // w, k not adjacent
        {"wor", "work", 0.5 * 3 / 4 + 0.05 * 2},    // two adjacent pairs
        {"xyz", "work", 0},                        // not all of it
        {"kw", "work", 0},                         // out of order
        {"abcdefgh", "abcdefgh", 0.6},              // clamped
        {"ab", "a-very-long-name-b", 0.5 * 2 / 18}, // too far apart to count
    };
    for (const Case &c : cases)
        EXPECT_NEAR(fuzzyMatch(QString::fromLatin1(c.q), QString::fromLatin1(c.s)), c.score, 1e-9) << c.q << " in " << c.s;
}

TEST(SmartTagMatch, BestFirstLimitedAndWithoutExcludedOrDeletedTags) {
    TagGraph g = graphOf({{"Work", {}}, {"homework", {}}, {"workshop", {}}, {"w-o-r-k", {}}, {"play", {}}, {"old", {}}});
    g.softDeleteTag(QStringLiteral("old"));
    const QList<TagMatch> found = matches(g, QStringLiteral("work"), {});
    EXPECT_EQ(idsOf(found), (QStringList{"Work", "workshop", "homework"}));
    ASSERT_EQ(found.size(), 3);
    EXPECT_TRUE(found[0].exact) << "letter case is ignored";
    EXPECT_DOUBLE_EQ(found[1].score, 0.9 - 0.01 * 4);
    EXPECT_DOUBLE_EQ(found[2].score, 0.7 - 0.01 * 4);
    EXPECT_FALSE(found[1].exact);
    EXPECT_EQ(idsOf(matches(g, QStringLiteral("work"), {QStringLiteral("Work")})), (QStringList{"workshop", "homework"}));
    EXPECT_TRUE(matches(g, QString(), {}).isEmpty());
    EXPECT_TRUE(matches(g, QStringLiteral("old"), {}).isEmpty()) << "a deleted tag is never offered";

    TagGraph many;
    for (int i = 0; i < 20; ++i)
        many.addTag(TagNode(QStringLiteral("tag%1").arg(i), QString()));
    EXPECT_EQ(matches(many, QStringLiteral("tag"), {}).size(), kMaxMatches);
}

TEST(SmartTagMatch, PathsFollowFirstParentsAndStopAtACycle) {
    TagGraph g = graphOf({{"root", {}}, {"mid", {"root", "other"}}, {"leaf", {"mid"}}, {"a", {"b"}}, {"b", {"a"}}, {"x/y/z", {}}});
    struct Case {
        const char *id;
        QStringList path;
    } cases[] = {
        {"leaf", {"root", "mid", "leaf"}},
        {"root", {"root"}},
        {"unknown", {"unknown"}},
        {"x/y/z", {"x", "y", "z"}},
        {"a", {"b", "a"}}, // a's first parent is b, whose first parent a is already on the path
    };
    for (const Case &c : cases)
        EXPECT_EQ(getTagPath(g, QString::fromUtf8(c.id)), c.path) << c.id;
    const QList<TagMatch> leaf = matches(g, QStringLiteral("leaf"), {});
    ASSERT_EQ(leaf.size(), 1);
    EXPECT_EQ(leaf[0].pathDisplay(), QStringLiteral("root > mid"));
    EXPECT_EQ(matches(g, QStringLiteral("root"), {})[0].pathDisplay(), QString());
}

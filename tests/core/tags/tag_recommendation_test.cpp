// Tag recommendations: the rule-based matchers, the AI provider without an AI, and the
// service's merge of the providers' answers into suggestions.
#include "core/tags/recommendation/ai_tag_provider.h"
#include "core/tags/recommendation/rule_based_provider.h"
#include "core/tags/tag_service.h"

#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// Milliseconds, the unit that nowMs and lastUsedAt also use.
constexpr qint64 kNow = 1'700'000'000'000;
constexpr qint64 kDay = 24LL * 3600 * 1000;

TagService &service() {
    return TagService::instance();
}

// The service is one shared instance, so whatever a test loads or replaces would leak into the
// next one. This fixture empties it on both sides of a test and fixes the clock, which makes rules
// that depend on a tag's last use repeatable.
class Recommendations : public ::testing::Test {
protected:
    void SetUp() override {
        service().unload();
        service().nowMs = [] { return kNow; };
    }
    void TearDown() override {
        service().unload();
        service().nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
        // Some tests install fixed providers, and the test of the default providers relies on this
        // pair being back in place.
        service().setRecommendationProviders({std::make_shared<RuleBasedProvider>(service()),
                                              std::make_shared<AiTagProvider>(service())});
    }
    // Asks the rule matchers directly, past the service's merge and recording. The provider is new
    // for each call but reads the shared service, so load the tags first.
    QList<TagRecommendation> rules(const QString &content, const QStringList &current = {},
                                   const QString &title = {}) {
        return RuleBasedProvider(service()).recommend(content, current, title);
    }
    // The result points into the list passed in, so that list must outlive it. Null means that the
    // tag was not recommended.
    static const TagRecommendation *find(const QList<TagRecommendation> &list, const char *tag) {
        for (const TagRecommendation &r : list)
            if (r.tagId == QLatin1String(tag))
                return &r;
        return nullptr;
    }
};

// One row of the matcher table: title, content and current tags go in, and one tag of the answer
// is checked. A null firstReason skips the check of the reason.
struct RuleCase {
    const char *name;
    const char *title;
    const char *content;
    QStringList current;
    const char *tag;
    double confidence; // 0: the tag must not be recommended
    const char *firstReason;
};
// WithParamInterface adds only the parameter, so the fixture's set-up and clean-up still run for
// each row. TestWithParam would bring in a second test base class.
class RuleMatchers : public Recommendations, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleMatchers, ScoreTheTagAsTheTablesSay) {
    const RuleCase &c = GetParam();
    // An empty library leaves only the built-in tables to match.
    service().load({}, {});
    const QList<TagRecommendation> out =
        rules(QString::fromUtf8(c.content), c.current, QString::fromUtf8(c.title));
    const TagRecommendation *r = find(out, c.tag);
    if (c.confidence == 0) {
        // The message is built only if the check fails, and then r is not null, so it can be
        // dereferenced.
        EXPECT_EQ(r, nullptr) << r->toString().toStdString();
        return;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(r->confidence, c.confidence);
    EXPECT_EQ(r->source, QStringLiteral("rule"));
    if (c.firstReason) {
        // value(0) gives an empty string for an empty list, so a missing reason fails the
        // comparison instead of stopping the run.
        EXPECT_EQ(r->reasons.value(0), QString::fromUtf8(c.firstReason));
    }
    for (const QString &t : c.current)
        EXPECT_EQ(find(out, t.toUtf8().constData()), nullptr);
}

const char *kTwoPythonBlocks = "```python\nx = 1\n```\n\n```python\ny = 2\n```\n";

// One keyword is expected to give 0.6 and three 0.8, while the capped row stops at 0.95. "apis and
// meetings" contains two keywords only as parts of longer words and must not match, but the
// Chinese keyword must match inside a run of text without spaces. The name of each row becomes
// part of the test name, so it must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleMatchers,
    ::testing::Values(
        RuleCase{"title_keyword", "Team Meeting", "", {}, "Work", 0.6, "Contains keyword \"meeting\""},
        RuleCase{"three_keywords", "", "a bug, an error and a fix", {}, "Debug", 0.8, "Contains keyword \"bug\""},
        RuleCase{"capped", "", "bug error fix code api", {}, "Tech", 0.95, nullptr},
        RuleCase{"whole_words_only", "", "apis and meetings", {}, "Work", 0, nullptr},
        RuleCase{"whole_words_only_tech", "", "apis and meetings", {}, "Tech", 0, nullptr},
        RuleCase{"cjk_substring", "", "今天的会议记录", {}, "Work", 0.6, "Contains keyword \"会议\""},
        RuleCase{"fenced_python_tech", "", kTwoPythonBlocks, {}, "Tech", 0.8, "Document structure: ```(?:py|python)"},
        RuleCase{"fenced_python", "", kTwoPythonBlocks, {}, "Python", 0.6, nullptr},
        RuleCase{"tasks", "", "- [x] one\n- [ ] two\n", {}, "Done", 0.55, "Document structure: - \\[x\\]"},
        RuleCase{"heading_at_line_start", "", "intro\n## Summary\n", {}, "Summary", 0.55, nullptr},
        RuleCase{"static_table", "", "", {"Flutter"}, "Dart", 0.55, "Often appears with \"Flutter\""},
        RuleCase{"static_table_is_case_sensitive", "", "", {"flutter"}, "Dart", 0, nullptr},
        RuleCase{"current_tags_never_return", "", "meeting", {"Work"}, "Work", 0, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Recommendations, TagLibraryMatchesNamesAndAliasesOfLiveTags) {
    QList<TagNode> nodes;
    TagNode recent("rc", "Roadmap");
    // Six days before the fixed clock, so the outcome does not depend on when the test runs.
    recent.lastUsedAt = kNow - 6 * kDay;
    // The text contains both "a" and "budgetary" as whole words. The first must still be left out
    // as a one-letter name, and the second because its tag is deleted.
    nodes << recent << TagNode("a", "a") << TagNode("al", "Zeta") << TagNode("gone", "Budgetary", {}, 5);
    nodes.last().deletedAt = 5;
    // Index 2 is the tag "al". Its name Zeta is not in the text, so only the alias "Gamma Ray" can
    // match.
    nodes[2].aliases = {"x", "Gamma Ray"};
    service().load(nodes, {});
    service().graph().totalNotes = 8;
    const QList<TagRecommendation> out = rules("the roadmap and a gamma ray; budgetary", {}, "");
    ASSERT_NE(find(out, "rc"), nullptr);
    EXPECT_DOUBLE_EQ(find(out, "rc")->confidence, 0.7);
    // The reason quotes the name as the tag spells it, although the text has it in lower case.
    EXPECT_EQ(find(out, "rc")->reasons, QStringList{"Tag name \"Roadmap\" found in content"});
    ASSERT_NE(find(out, "al"), nullptr);
    EXPECT_DOUBLE_EQ(find(out, "al")->confidence, 0.65);
    EXPECT_EQ(tagEvidenceText(find(out, "al")->evidence), QStringLiteral("{library_match: Gamma Ray, tag_id: al}"));
    EXPECT_EQ(find(out, "a"), nullptr);
    EXPECT_EQ(find(out, "gone"), nullptr);

    // Many notes: a tag on more than 30 % of them counts for less.
    service().graph().totalNotes = 20;
    // 7 of 20 notes is 35 %, just over the limit, and the expected score falls by 0.2 from 0.65 to
    // 0.45.
    service().graph().tagCounts.insert("al", 7);
    // The list from rules lives only until the end of this expression, so the pointer from find
    // must not be stored.
    EXPECT_DOUBLE_EQ(find(rules("gamma ray"), "al")->confidence, 0.45);
}

// Ten of the 10,000 tag names occur in the text, and only the first five in load order may come
// back. Whole-word matching matters too: if "word1" matched inside "word1000", t1 would take one
// of the five places.
TEST_F(Recommendations, TagLibraryStopsAfterFiveMatches) {
    QList<TagNode> nodes;
    QString text;
    for (int i = 0; i < 10'000; ++i) {
        nodes << TagNode(QStringLiteral("t%1").arg(i), QStringLiteral("word%1").arg(i));
        if (i % 1000 == 0)
            text += QStringLiteral("word%1 ").arg(i);
    }
    service().load(nodes, {});
    const QList<TagRecommendation> out = rules(text);
    QStringList library;
    for (const TagRecommendation &r : out)
        if (r.tagId.startsWith(QLatin1Char('t')))
            library << r.tagId;
    EXPECT_EQ(library, (QStringList{"t0", "t1000", "t2000", "t3000", "t4000"}));
}

TEST_F(Recommendations, HierarchyProposesAncestorsAndSiblings) {
    // The chain is root, mid, leaf, with sib beside leaf under mid. From leaf, the grandparent
    // root is expected at 0.6 and the sibling at 0.4.
    service().load({TagNode("root", "root"), TagNode("mid", "mid", {"root"}), TagNode("leaf", "leaf", {"mid"}),
                    TagNode("sib", "sib", {"mid"})},
                   {});
    const QList<TagRecommendation> out = rules("", {"leaf"});
    ASSERT_NE(find(out, "root"), nullptr);
    EXPECT_DOUBLE_EQ(find(out, "root")->confidence, 0.6);
    EXPECT_EQ(find(out, "mid")->reasons, QStringList{"Parent of \"leaf\" tag"});
    EXPECT_DOUBLE_EQ(find(out, "sib")->confidence, 0.4);
    EXPECT_EQ(find(out, "sib")->reasons, QStringList{"Sibling of \"leaf\" (under \"mid\")"});
}

TEST_F(Recommendations, LearnedCoOccurrenceNeedsFiveNotesAndTwentyPercent) {
    service().load({TagNode("a", "a"), TagNode("b", "b"), TagNode("dead", "dead", {}, 1)}, {});
    TagGraph &g = service().graph();
    // The counts are written straight into the graph, with no notes behind them. Of the 5 notes
    // with a, b shares 1 (20 %), while dead and c share 4 each (80 %).
    g.tagCounts.insert("a", 5);
    g.coCounts.insert("a::b", 1);
    g.coCounts.insert("a::dead", 4);
    g.coCounts.insert("a::c", 4);
    // Four notes are one short of the minimum, so even the 80 % pairs give nothing.
    g.totalNotes = 4;
    EXPECT_TRUE(rules("", {"a"}).isEmpty());
    g.totalNotes = 10;
    const QList<TagRecommendation> out = rules("", {"a"});
    ASSERT_NE(find(out, "b"), nullptr);
    // Exactly 20 % is enough. The 0.64 expected for c below equals 0.8 * 0.8, whereas the same
    // product for b would be 0.16, so 0.3 acts as a lower bound.
    EXPECT_DOUBLE_EQ(find(out, "b")->confidence, 0.3);
    EXPECT_EQ(find(out, "b")->reasons, QStringList{"Often used with \"a\" (20% co-occurrence)"});
    // This tag shares as many notes with a as c does, but it is in the graph as deleted. An
    // unknown id is allowed, a deleted one is not.
    EXPECT_EQ(find(out, "dead"), nullptr);
    ASSERT_NE(find(out, "c"), nullptr); // not in the graph: allowed
    EXPECT_DOUBLE_EQ(find(out, "c")->confidence, 0.64);
}

// Answers fixed recommendations, or fails.
class FixedProvider : public TagRecommendationProvider {
public:
    FixedProvider(QString id, QList<std::pair<const char *, double>> recs, bool fail = false)
        : m_id(std::move(id)), m_recs(std::move(recs)), m_fail(fail) {}
    QString providerId() const override { return m_id; }
    // The co_return makes this a coroutine on the failing path as well, so the exception is kept
    // in the task and reaches whoever awaits it, not the code that merely calls suggest.
    QCoro::Task<QList<TagRecommendation>> suggest(QString, QStringList, QString, QString) override {
        if (m_fail)
            throw StateError(QStringLiteral("offline"));
        QList<TagRecommendation> out;
        for (const auto &[tag, confidence] : m_recs) {
            TagRecommendation r;
            r.tagId = QString::fromUtf8(tag);
            r.confidence = confidence;
            r.source = m_id;
            // Names the provider in the evidence, so a test can tell whose evidence survives a
            // merge.
            r.evidence = {{QStringLiteral("provider"), m_id}};
            out.append(r);
        }
        co_return out;
    }

private:
    QString m_id;
    QList<std::pair<const char *, double>> m_recs;
    bool m_fail;
};

// The rule list is R1, R2, X, R3, R1 and the AI list A1, X, A2. Two rules and one AI answer give
// R1, R2, A1; the next rules are X and R3, then A2 follows because X is already placed. X keeps
// its place from the rule list but is credited to the AI, and the second R1 is dropped.
TEST_F(Recommendations, MergeInterleavesTwoRulesToOneAiAndCreditsSharedTagsToTheAi) {
    service().load({}, {});
    service().setRecommendationProviders(
        {std::make_shared<FixedProvider>("rule", QList<std::pair<const char *, double>>{
                                                     {"R1", 0.9}, {"R2", 0.8}, {"X", 0.7}, {"R3", 0.3}, {"R1", 0.2}}),
         std::make_shared<FixedProvider>("ai", QList<std::pair<const char *, double>>{
                                                   {"A1", 0.95}, {"X", 0.6}, {"A2", 0.49}})});
    const QList<TagRecommendation> merged = test::wait(service().getRecommendations("c", {}, "n", "t"));
    QStringList order;
    for (const TagRecommendation &r : merged)
        order << r.tagId + '/' + r.source;
    EXPECT_EQ(order, (QStringList{"R1/rule", "R2/rule", "A1/ai", "X/ai", "R3/rule", "A2/ai"}));
    // Recorded: confidence 0.5 and more only.
    QStringList recorded;
    for (const TagSuggestion &s : *service().suggestions().find("n"))
        recorded << s.tagId;
    // R3 at 0.3 and A2 at 0.49 are shown to the caller but not stored for the note.
    EXPECT_EQ(recorded, (QStringList{"R1", "R2", "A1", "X"}));
    // Only the source of a shared tag changes to the AI; the evidence is still that of the rule,
    // which came first.
    EXPECT_EQ(service().findSuggestionSafe("n", "X")->evidence, QStringLiteral("{provider: rule}"));
    EXPECT_EQ(service().findSuggestionSafe("n", "X")->source, QStringLiteral("ai"));

    // The last argument turns recording off: the answer has the same size, but nothing is stored
    // for note m.
    const QList<TagRecommendation> again = test::wait(service().getRecommendations("c", {}, "m", "t", false));
    EXPECT_EQ(again.size(), merged.size());
    EXPECT_EQ(service().suggestions().find("m"), nullptr);
}

TEST_F(Recommendations, AFailingProviderIsReportedAndTheOthersStillAnswer) {
    service().load({}, {});
    service().setRecommendationProviders(
        {std::make_shared<FixedProvider>("rule", QList<std::pair<const char *, double>>{}, true),
         std::make_shared<FixedProvider>("ai", QList<std::pair<const char *, double>>{{"A", 0.7}})});
    QStringList errors;
    // The callback receives the provider's id and the text of its exception. It captures errors by
    // reference, which works because wait returns only after the merge is done.
    const QList<TagRecommendation> merged = test::wait(service().getRecommendations(
        "c", {}, "n", "t", true, [&errors](QString id, QString error) { errors << id + ": " + error; }));
    EXPECT_EQ(errors, QStringList{"rule: offline"});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0].tagId, QStringLiteral("A"));
}

TEST_F(Recommendations, WithoutAnAiTheDefaultProvidersGiveRuleRecommendationsOnly) {
    service().load({}, {});
    const QList<TagRecommendation> merged = test::wait(
        service().getRecommendations("Notes of the weekly meeting about the project budget", {}, "n", "Weekly", false));
    // Without this check an empty answer would pass the loop below unnoticed.
    ASSERT_FALSE(merged.isEmpty());
    for (const TagRecommendation &r : merged)
        EXPECT_EQ(r.source, QStringLiteral("rule"));
    // No error callback was passed above, so a failing AI provider would look the same as one with
    // no answer. The direct call shows that it returns an empty list and does not throw.
    EXPECT_TRUE(test::wait(AiTagProvider(service()).suggest("a long enough note text here", {}, "n", "t")).isEmpty());
}

// The graph is local and countOrphanTags takes all it needs as arguments, so the service fixture
// is not used here.
TEST(TagOrphans, CountsLiveTagsWithoutNotesOrLiveChildren) {
    TagGraph g;
    g.addTag(TagNode("used", "used"));
    g.addTag(TagNode("parent", "parent"));
    g.addTag(TagNode("child", "child", {"parent"}));
    g.addTag(TagNode("lonely", "lonely"));
    g.addTag(TagNode("zero", "zero"));
    g.addTag(TagNode("binned-parent", "bp"));
    g.addTag(TagNode("binned-child", "bc", {"binned-parent"}, 7));
    g.addTag(TagNode("binned", "binned", {}, 7));
    OrderedMap<int> counts;
    counts.insert("used", 3);
    // The tag zero has an explicit count of 0, while child and lonely have no entry at all; both
    // mean no notes. The deleted tags have no notes either, but they are not counted.
    counts.insert("zero", 0);
    // child, lonely, zero and binned-parent (its only child is binned).
    EXPECT_EQ(countOrphanTags(g, counts), 4);
}

} // namespace

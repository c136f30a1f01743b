/*
 * Checks how a tag graph infers parent tags from the tags that notes share. Each test builds a
 * graph and, where counts matter, feeds it synthetic notes through rebuildCounts before
 * recomputeInference turns those counts into edges, states and a primary parent. The number of
 * runs matters as much as the counts, because edge and primary states advance by one run per
 * recomputeInference call. The last tests cover the exported cache, which must restore the same
 * state or, when it is malformed, leave the graph as it was.
 */
#include "core/tags/tag_graph.h"

#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// `total` notes; the first `both` carry child and parent, the parent is on `parentNotes`
// notes in all; every note also carries a filler tag so that none is empty.
OrderedMap<QSet<QString>> notesOf(int total, int both, int parentNotes, int childOnly = 0) {
    // With (40, 8, 20), notes 0 to 7 carry c and p, notes 8 to 19 only p, and the rest only the
    // filler. So c is on 8 notes, p on 20, and they meet on 8. Keep both <= parentNotes <= total,
    // or the counts no longer match the arguments.
    OrderedMap<QSet<QString>> notes;
    for (int i = 0; i < total; ++i) {
        QSet<QString> tags{QStringLiteral("filler")};
        if (i < both)
            tags << "c" << "p";
        else if (i < parentNotes)
            tags << "p";
        else if (i < parentNotes + childOnly)
            tags << "c";
        // The index makes each key unique, so the map ends up with exactly `total` notes.
        notes.insert(QStringLiteral("n%1").arg(i), tags);
    }
    return notes;
}

TagGraph graphWith(const QStringList &ids) {
    TagGraph g;
    for (const QString &id : ids)
        g.addTag(TagNode(id, id));
    return g;
}

// The result points into the graph's own edge list, so look it up again after each
// recomputeInference instead of keeping it. Null means that the child has no such edge.
const InferredEdge *edgeTo(const TagGraph &g, const QString &child, const QString &parent) {
    if (const auto *edges = g.inferredParents.find(child))
        for (const InferredEdge &e : *edges)
            if (e.parentId == parent)
                return &e;
    return nullptr;
}

} // namespace

TEST(TagInference, TooFewNotesInferNothingButMakeInferenceReady) {
    TagGraph g = graphWith({"c", "p", "filler"});
    // A leftover edge is planted by hand to show that a run with too few notes clears old results
    // rather than keeping them.
    g.inferredParents.insert("c", {InferredEdge{"p"}});
    g.rebuildCounts(notesOf(9, 9, 9));
    g.recomputeInference();
    EXPECT_TRUE(g.inferredParents.isEmpty());
    EXPECT_TRUE(g.inferenceReady);
    EXPECT_EQ(g.getEffectiveParent("c"), std::nullopt);
}

TEST(TagInference, ScoresTheWorkedExample) {
    TagGraph g = graphWith({"c", "p", "filler"});
    g.rebuildCounts(notesOf(40, 8, 20));
    // Asked with the parent first, while edge keys put the child first: the co-count does not
    // depend on the order of the pair.
    EXPECT_EQ(g.getCoCount("p", "c"), 8);
    g.recomputeInference();
    const InferredEdge *e = edgeTo(g, "c", "p");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->support, 8);
    // The numbers agree with add-one smoothing: (8+1)/(8+2) = 0.9, and less (8+1)/(20+2) = 0.409
    // this leaves the asymmetry of 0.4909. The lift is 8*40 / (8*20) = 2.
    EXPECT_DOUBLE_EQ(e->contain, 0.9);
    EXPECT_NEAR(e->asym, 0.4909, 1e-3);
    EXPECT_DOUBLE_EQ(e->lift, 2.0);
    EXPECT_NEAR(e->score, 0.560, 1e-3);
    EXPECT_EQ(e->state, InferredEdgeState::Pending);
    EXPECT_EQ(g.getEffectiveParent("c"), QStringLiteral("p"));
}

TEST(TagInference, VeryFrequentParentIsDampedUnlessAllowed) {
    TagGraph g = graphWith({"c", "p", "filler"});
    // The parent is now on 30 of 40 notes, against 20 in the worked example. Both graphs get the
    // same notes, so the 0.3 factor comes from allowedSuperParents alone.
    g.rebuildCounts(notesOf(40, 8, 30));
    g.recomputeInference();
    const double damped = edgeTo(g, "c", "p")->score;
    TagGraph allowed = graphWith({"c", "p", "filler"});
    allowed.allowedSuperParents.insert("p");
    allowed.rebuildCounts(notesOf(40, 8, 30));
    allowed.recomputeInference();
    EXPECT_NEAR(damped, edgeTo(allowed, "c", "p")->score * 0.3, 1e-9);
}

TEST(TagInference, EdgesTurnActiveOnRecurrenceAndRestartAfterAGap) {
    TagGraph g = graphWith({"c", "p", "filler"});
    g.rebuildCounts(notesOf(40, 8, 20));
    g.recomputeInference();
    g.recomputeInference();
    EXPECT_EQ(edgeTo(g, "c", "p")->state, InferredEdgeState::Active);
    // One run without the proposal, then it is back as a new pending edge.
    g.blockedEdges.insert("c::p");
    g.recomputeInference();
    EXPECT_EQ(edgeTo(g, "c", "p"), nullptr);
    // The key is child, two colons, parent. The state entry outlives the edge it describes, which
    // is how the gap is remembered.
    EXPECT_EQ(g.edgeStates.find("c::p")->state, InferredEdgeState::Fading);
    g.blockedEdges.remove("c::p");
    g.recomputeInference();
    EXPECT_EQ(edgeTo(g, "c", "p")->state, InferredEdgeState::Pending);
    EXPECT_EQ(g.edgeStates.find("c::p")->consecutiveCount, 1);
}

TEST(TagInference, PrimaryIsSetOnTheSecondWinningActiveRun) {
    TagGraph g = graphWith({"c", "p", "filler"});
    g.rebuildCounts(notesOf(40, 8, 20));
    g.recomputeInference(); // pending
    g.recomputeInference(); // active, challenger once
    // The entry for c already exists after the second run, but it holds only a challenger and no
    // current parent.
    EXPECT_EQ(g.primaryStates.find("c")->current, std::nullopt);
    g.recomputeInference(); // second win
    EXPECT_EQ(g.primaryStates.find("c")->current, QStringLiteral("p"));
    EXPECT_GT(g.primaryStates.find("c")->lastSwitchMs, 0);
}

TEST(TagInference, SuppressionLiftsOnlyAfterThreeMoreCoOccurrences) {
    // The suppression stores a co-count of 5. At 7 only two notes have been added, so it holds; at
    // 8 the third arrives, the edge is proposed and the entry is removed.
    for (const auto &[both, proposed] : {std::pair{7, false}, std::pair{8, true}}) {
        TagGraph g = graphWith({"c", "p", "filler"});
        g.suppressedEdges.insert("c::p", 5);
        g.rebuildCounts(notesOf(40, both, 20));
        g.recomputeInference();
        EXPECT_EQ(edgeTo(g, "c", "p") != nullptr, proposed) << both;
        EXPECT_EQ(g.suppressedEdges.contains("c::p"), !proposed) << both;
    }
}

TEST(TagInference, ManualDescendantIsNeverProposedAsParent) {
    TagGraph g = graphWith({"c", "filler"});
    // By hand, p is a child of c. The counts are those of the worked example, which do propose p
    // as parent of c, so only the manual link can prevent it here, where the edge would close a
    // cycle.
    g.addTag(TagNode("p", "p", {"c"}));
    g.rebuildCounts(notesOf(40, 8, 20));
    g.recomputeInference();
    EXPECT_EQ(edgeTo(g, "c", "p"), nullptr);
}

TEST(TagInference, CacheRoundTripsAndVersionZeroChangesNothing) {
    TagGraph g = graphWith({"c", "p", "filler"});
    g.rebuildCounts(notesOf(40, 8, 20));
    g.recomputeInference();
    // The second run makes the edge active, so the cache carries more than first-run states.
    g.recomputeInference();
    const Json cache = g.exportInferenceCache();

    TagGraph copy = graphWith({"c", "p", "filler"});
    copy.importInferenceCache(cache);
    EXPECT_TRUE(copy.inferenceReady);
    EXPECT_EQ(copy.exportInferenceCache(), cache);
    EXPECT_EQ(copy.getEffectiveParent("c"), QStringLiteral("p"));

    Json zero = cache;
    zero["cache_version"] = 0;
    // A changed total makes a wrongly accepted cache visible: totalNotes would be 1 instead of 0.
    zero["total_notes"] = 1;
    TagGraph untouched = graphWith({"c"});
    untouched.importInferenceCache(zero);
    EXPECT_FALSE(untouched.inferenceReady);
    EXPECT_EQ(untouched.totalNotes, 0);
}

class TagInferenceDamagedCache : public ::testing::TestWithParam<const char *> {};
TEST_P(TagInferenceDamagedCache, MalformedCacheChangesNothing) {
    TagGraph g = graphWith({"c", "p", "filler"});
    // The graph holds real results first, so a partly applied import would show up in the second
    // export.
    g.rebuildCounts(notesOf(40, 8, 20));
    g.recomputeInference();
    const Json before = g.exportInferenceCache();
    EXPECT_THROW(g.importInferenceCache(Json::parse(GetParam())), FormatError);
    EXPECT_EQ(g.exportInferenceCache(), before);
}
// Each text is valid JSON, so the FormatError has to come from the import and not from parsing.
// Several rows put well-formed fields beside the bad one, which catches an import that stores
// values before it has checked them all.
INSTANTIATE_TEST_SUITE_P(
    Table, TagInferenceDamagedCache,
    ::testing::Values(R"({"cache_version":1,"total_notes":3,"tag_counts":{"a":"x"}})",
                      R"({"cache_version":1,"total_notes":3,"tag_counts":{"a":1},"co_counts":[]})",
                      R"({"cache_version":1,"total_notes":"many"})",
                      R"({"cache_version":1,"tag_counts":{"a":1},"inferred_parents":{"a":{}}})",
                      R"({"cache_version":1,"inferred_parents":{"a":[{"support":"x"}]}})",
                      R"({"cache_version":1,"primary_states":{"a":{"current":4}}})",
                      R"({"cache_version":"1"})"));

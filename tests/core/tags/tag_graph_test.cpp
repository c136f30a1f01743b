/*
 * Checks the in-memory tag graph: its JSON form, its parent links, and the edits that confirm,
 * block, delete or purge. Graphs come either from parsed JSON, which can hold states the editing
 * calls would refuse, such as cycles, or from a small builder. Change stamps are taken when the
 * graph is written, by comparing nodes with what was last read or written, so tests edit first and
 * then write under a fixed clock. That clock is a static member shared by all graphs, so a test
 * that replaces it must put the default back. Edges in the side tables are keyed as
 * "child::parent".
 */
#include "core/tags/tag_graph.h"

#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

Json parse(const char *text) {
    return Json::parse(text);
}

// Replaces the shared clock for the length of a scope. The destructor restores the default clock
// and not the one found before, so when two of these overlap, the end of the inner one also ends
// the effect of the outer one.
struct FixedClock {
    explicit FixedClock(qint64 ms) { TagGraph::clock = [ms] { return ms; }; }
    ~FixedClock() { TagGraph::clock = &TagGraph::defaultClock; }
};

// The id doubles as the name. Parents may name tags that come later in the list or do not exist,
// since addTag stores them unchecked; the cycle tests rely on this to build loops that addParent
// would refuse.
TagGraph graphOf(std::initializer_list<std::pair<const char *, QStringList>> tags) {
    TagGraph g;
    for (const auto &[id, parents] : tags)
        g.addTag(TagNode(QString::fromUtf8(id), QString::fromUtf8(id), parents));
    return g;
}

} // namespace

TEST(TagGraphJson, DocumentReadAndWrittenBackKeepsEveryStamp) {
    const Json doc = parse(R"({"version":3,"tags":{
        "a":{"tag_id":"a","name":"Alpha","parents":["b"],"created_at":5,"aliases":["x"],"description":"",
             "sort_order":100,"updated_at":700},
        "b":{"tag_id":"b","name":"Beta","deleted_at":9,"updated_at":800}},
        "blocked_edges":["a::c"],"suppressed_edges":{"a::d":4},"allowed_super_parents":["b"],
        "purged_tag_ids":{"z":12},"inference_version":1})");
    // Far above the stamps 700 and 800 in the document, so a node stamped without need would show
    // up in the comparison.
    FixedClock clock(99'999);
    TagGraph g = TagGraph::fromJson(doc);
    EXPECT_EQ(g.toJson(), doc);
}

TEST(TagGraphJson, EmptyGraphWritesOnlyTheFixedKeys) {
    TagGraph g;
    EXPECT_EQ(dumpJsonString(g.toJson()), QStringLiteral(R"({"version":3,"tags":{},"inference_version":1})"));
}

// The stamp a node had before the edit and the one expected after a write at clock 1000. The
// result is the larger of the clock and the old stamp plus one: 900 gives 1000, 1000 gives 1001
// and 5000 gives 5001. A changed node thus rises even when the clock is behind its old stamp.
struct StampCase {
    std::optional<qint64> before;
    qint64 after;
};
class TagGraphStamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(TagGraphStamp, ChangedNodeRisesPastTheClock) {
    Json doc = parse(R"({"version":3,"tags":{"t":{"tag_id":"t","name":"T"}}})");
    if (GetParam().before)
        doc["tags"]["t"]["updated_at"] = *GetParam().before;
    TagGraph g = TagGraph::fromJson(doc);
    g.getNode("t")->name = "Renamed";
    // The clock is set after the edit because the stamp is taken in toJson, not when the name is
    // assigned.
    FixedClock clock(1000);
    EXPECT_EQ(g.toJson()["tags"]["t"]["updated_at"].get<qint64>(), GetParam().after);
}
INSTANTIATE_TEST_SUITE_P(Clock1000, TagGraphStamp,
                         ::testing::Values(StampCase{std::nullopt, 1000}, StampCase{900, 1000},
                                           StampCase{1000, 1001}, StampCase{5000, 5001}));

TEST(TagGraphJson, OnlyStructuralChangesStamp) {
    const Json doc = parse(R"({"version":3,"tags":{
        "p":{"tag_id":"p","name":"P","parents":["a","b"],"updated_at":1},
        "u":{"tag_id":"u","name":"U","updated_at":1},
        "d":{"tag_id":"d","name":"D","updated_at":1}}})");
    TagGraph g = TagGraph::fromJson(doc);
    // The same two parents in another order count as a change, because the first parent is the
    // primary one.
    g.getNode("p")->parents = QStringList{"b", "a"};
    // Usage is no structural change, so u keeps its stamp 1 below while p and d get 50.
    g.getNode("u")->lastUsedAt = 77;
    g.getNode("d")->description = QStringLiteral("in place");
    FixedClock clock(50);
    const Json out = g.toJson();
    EXPECT_EQ(out["tags"]["p"]["updated_at"], 50);
    EXPECT_EQ(out["tags"]["u"]["updated_at"], 1);
    EXPECT_EQ(out["tags"]["d"]["updated_at"], 50);
    // A second write finds nothing new.
    FixedClock later(60);
    // The first write must also have renewed the state that nodes are compared with. Otherwise p
    // and d would still look changed and would be stamped again, with 60.
    EXPECT_EQ(g.toJson(), out);
}

// Nodes added in code have no earlier read or write to be compared with, so they count as changed
// on the first write.
TEST(TagGraphJson, NewGraphStampsEveryNodeOnFirstWrite) {
    TagGraph g = graphOf({{"a", {}}, {"b", {"a"}}});
    FixedClock clock(42);
    const Json out = g.toJson();
    EXPECT_EQ(out["tags"]["a"]["updated_at"], 42);
    EXPECT_EQ(out["tags"]["b"]["updated_at"], 42);
    EXPECT_EQ(out["tags"]["b"]["parents"], Json::array({"a"}));
}

// Some wrong values are dropped or adapted instead of refusing the whole document: the fraction
// 12.75 is cut to 12, the number among the parents is left out, aliases that are no list become
// empty, and a tag entry that is no object is skipped.
TEST(TagGraphJson, ReadingToleratesWhatItMayDrop) {
    const TagGraph g = TagGraph::fromJson(parse(R"({"version":3,"tags":{
        "k":{"updated_at":12.75,"parents":["a",3,"b"],"aliases":"no"},
        "skip":7},
        "blocked_edges":["x::y",5],"purged_tag_ids":{"k":1,"gone":2,"bad":"x"}})"));
    const TagNode *k = g.getNode("k");
    ASSERT_NE(k, nullptr);
    // The node is found under its map key although it carries no tag_id of its own; the key is not
    // copied into the node.
    EXPECT_EQ(k->tagId, QString());
    EXPECT_EQ(k->name, QString());
    EXPECT_EQ(k->updatedAt, 12);
    EXPECT_EQ(k->parents, (QStringList{"a", "b"}));
    EXPECT_TRUE(k->aliases.isEmpty());
    EXPECT_FALSE(g.hasTag("skip"));
    EXPECT_EQ(g.blockedEdges.values(), QStringList{"x::y"});
    // A tag that is present in the document outweighs a purge mark for the same id.
    EXPECT_FALSE(g.isPurged("k"));
    EXPECT_TRUE(g.isPurged("gone"));
    EXPECT_FALSE(g.isPurged("bad"));
}

// At version 3 a blocked_edges value of the wrong type makes reading throw. Here the string passes
// because the key is not looked at for version 2, while the purge marks are read in either
// version.
TEST(TagGraphJson, OlderVersionSkipsEdgeKeysButReadsPurges) {
    const TagGraph g = TagGraph::fromJson(
        parse(R"({"version":2,"tags":{},"blocked_edges":"not read","purged_tag_ids":{"p":3}})"));
    EXPECT_TRUE(g.blockedEdges.isEmpty());
    EXPECT_TRUE(g.isPurged("p"));
}

// The strict counterpart to the tolerant cases above. A fraction in updated_at is cut, but one in
// created_at or sort_order refuses the document, and so does a parsed value that is no object at
// all. Several rows carry no version, so these checks do not depend on one.
class TagGraphDamaged : public ::testing::TestWithParam<const char *> {};
TEST_P(TagGraphDamaged, WrongTypesRefuseTheDocument) {
    EXPECT_THROW(TagGraph::fromJson(parse(GetParam())), FormatError);
}
INSTANTIATE_TEST_SUITE_P(
    Table, TagGraphDamaged,
    ::testing::Values(R"({"tags":[]})", R"({"tags":"x"})", R"({"version":3,"blocked_edges":{}})",
                      R"({"version":3,"suppressed_edges":[]})", R"({"version":3,"suppressed_edges":{"a::b":"3"}})",
                      R"({"version":3,"allowed_super_parents":"a"})", R"({"tags":{"a":{"tag_id":5}}})",
                      R"({"tags":{"a":{"name":["x"]}}})", R"({"tags":{"a":{"style_id":1}}})",
                      R"({"tags":{"a":{"description":true}}})", R"({"tags":{"a":{"created_at":1.5}}})",
                      R"({"tags":{"a":{"last_used_at":"1"}}})", R"({"tags":{"a":{"deleted_at":{}}}})",
                      R"({"tags":{"a":{"sort_order":2.5}}})", R"([1,2])"));

// ---- hierarchy -------------------------------------------------------------------------------

TEST(TagGraphHierarchy, AddTagKeepsExistingNodesAndClearsPurgeMarks) {
    TagGraph g = graphOf({{"a", {}}});
    g.softDeleteTag("a");
    // A tag in the recycle bin still holds its id: addTag refuses, and neither revives nor renames
    // it.
    EXPECT_FALSE(g.addTag(TagNode("a", "again")));
    EXPECT_EQ(g.getNode("a")->name, QStringLiteral("a"));
    EXPECT_FALSE(g.getNode("a")->isLive());

    g.addTag(TagNode("p", "p"));
    g.purgeTag("p");
    EXPECT_TRUE(g.isPurged("p"));
    // After a purge the id is free again. Adding it must also clear the mark, or the live tag
    // would still be reported as purged.
    EXPECT_TRUE(g.addTag(TagNode("p", "p")));
    EXPECT_FALSE(g.isPurged("p"));
}

// An empty result stands for an accepted link; otherwise it is the exact message expected.
struct ParentCase {
    const char *child;
    const char *parent;
    std::optional<QString> result;
};
class TagGraphAddParent : public ::testing::TestWithParam<ParentCase> {};
TEST_P(TagGraphAddParent, ChecksExistenceAndCycles) {
    // b under a, c under b; d deleted.
    TagGraph g = graphOf({{"a", {}}, {"b", {"a"}}, {"c", {"b"}}, {"d", {}}});
    g.softDeleteTag("d");
    // Taken before the call so that a refused link can be shown to leave the graph as it was. For
    // accepted links no comparison is made, since the graph may change.
    const Json before = g.toJsonUnstamped();
    const ParentCase &p = GetParam();
    const std::optional<QString> r = g.addParent(p.child, p.parent);
    EXPECT_EQ(r, p.result);
    if (r) {
        EXPECT_EQ(g.toJsonUnstamped(), before);
    }
}
// The cycle text runs from the child down through its descendants to the wanted parent and back: c
// lies under b under a, so a under c gives a → b → c → a. With both tags missing, the child is
// reported first. Deleted d is accepted on either side, and repeating the existing link from b to
// a is no error.
INSTANTIATE_TEST_SUITE_P(
    Table, TagGraphAddParent,
    ::testing::Values(ParentCase{"a", "a", QStringLiteral("Cycle detected: a → a")},
                      ParentCase{"a", "b", QStringLiteral("Cycle detected: a → b → a")},
                      ParentCase{"a", "c", QStringLiteral("Cycle detected: a → b → c → a")},
                      ParentCase{"x", "y", QStringLiteral("Child tag not found: x")},
                      ParentCase{"a", "y", QStringLiteral("Parent tag not found: y")},
                      ParentCase{"c", "d", std::nullopt}, ParentCase{"d", "c", std::nullopt},
                      ParentCase{"b", "a", std::nullopt}));

TEST(TagGraphHierarchy, NewestParentBecomesPrimaryAndRepeatsChangeNothing) {
    TagGraph g = graphOf({{"x", {}}, {"y", {}}, {"t", {"x"}}});
    // A new parent goes to the front and becomes primary, so [x] turns into [y, x]. Adding x again
    // below does not move it back to the front.
    EXPECT_EQ(g.addParent("t", "y"), std::nullopt);
    EXPECT_EQ(g.getNode("t")->parents, (QStringList{"y", "x"}));
    EXPECT_EQ(g.addParent("t", "x"), std::nullopt);
    EXPECT_EQ(g.getNode("t")->parents, (QStringList{"y", "x"}));
    EXPECT_EQ(g.getEffectiveChildren("y"), QStringList{"t"});
    // Effective children follow the primary parent only, so t no longer shows under x although x
    // is still among its parents.
    EXPECT_TRUE(g.getEffectiveChildren("x").isEmpty());
}

TEST(TagGraphHierarchy, DeletedPrimaryParentStaysEffective) {
    TagGraph g = graphOf({{"p", {}}, {"c", {"p"}}, {"r", {}}});
    g.softDeleteTag("p");
    EXPECT_EQ(g.getEffectiveParent("c"), QStringLiteral("p"));
    // c is not a root: its effective parent is p even though p is deleted. A caller that lists
    // only live tags from the roots down would therefore not meet c.
    EXPECT_EQ(g.getRoots(), QStringList{"r"});
    EXPECT_EQ(g.getEffectiveChildren("p"), QStringList{"c"});
    EXPECT_TRUE(g.getChildren("p").contains("c"));
    EXPECT_FALSE(g.tagIds().contains("p"));
    // getNode finds deleted tags too, while getActiveNode answers null for them, so the choice
    // between the two decides whether the recycle bin is visible.
    EXPECT_NE(g.getNode("p"), nullptr);
    EXPECT_EQ(g.getActiveNode("p"), nullptr);
}

TEST(TagGraphHierarchy, RemoveTagDropsLinksAndEdgeEntries) {
    TagGraph g = graphOf({{"a", {}}, {"b", {"a"}}});
    // The removed tag stands on the parent side here and on the child side in a::q below. Entries
    // go in both cases, while x::y, which does not name it, stays.
    g.blockedEdges.insert("b::a");
    g.blockedEdges.insert("x::y");
    g.suppressedEdges.insert("a::q", 1);
    g.removeTag("a");
    EXPECT_TRUE(g.getNode("b")->parents.isEmpty());
    EXPECT_EQ(g.blockedEdges.values(), QStringList{"x::y"});
    EXPECT_TRUE(g.suppressedEdges.isEmpty());
}

// Loading does not check for cycles, so the walks must end by themselves. They stop at tags
// already met, and the start is reported as its own descendant and ancestor: from a the children
// give b, c and then a again.
TEST(TagGraphHierarchy, StoredCycleLoadsAndWalksEnd) {
    const TagGraph g = TagGraph::fromJson(parse(R"({"version":3,"tags":{
        "a":{"tag_id":"a","name":"a","parents":["c"]},
        "b":{"tag_id":"b","name":"b","parents":["a"]},
        "c":{"tag_id":"c","name":"c","parents":["b"]}}})"));
    const CycleCheckResult cycle = g.validateNoCycles();
    EXPECT_TRUE(cycle.hasCycle);
    ASSERT_TRUE(cycle.path.has_value());
    EXPECT_EQ(cycle.path->first(), cycle.path->last());
    EXPECT_EQ(g.getDescendants("a").values(), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(g.getEffectiveAncestors("a").values(), (QStringList{"c", "b", "a"}));
    EXPECT_TRUE(g.getRoots().isEmpty());
    EXPECT_EQ(g.findPath("a", "c"), (QStringList{"a", "b", "c"}));
}

// Guards the walks against depth and cost that grow badly with the length of a chain; a walk that
// recursed once per tag would need ten thousand nested calls here.
TEST(TagGraphHierarchy, TenThousandTagsInOneChainStayWorkable) {
    constexpr int n = 10'000;
    // The last tag is also the parent of the first: one long stored cycle.
    QByteArray text = R"({"version":3,"tags":{)";
    for (int i = 0; i < n; ++i) {
        const QByteArray id = "t" + QByteArray::number(i);
        // For i = 0 the parent is t9999, which closes the loop; otherwise it is the tag before.
        const QByteArray parent = "t" + QByteArray::number(i == 0 ? n - 1 : i - 1);
        if (i > 0)
            text += ',';
        text += '"' + id + R"(":{"tag_id":")" + id + R"(","name":")" + id + R"(","parents":[")" + parent + R"("]})";
    }
    text += "}}";
    const Json doc = *parseJson(text);
    TagGraph g = TagGraph::fromJson(doc);
    g.rebuildEffectiveChildrenIndex();
    EXPECT_TRUE(g.validateNoCycles().hasCycle);
    // The result is n and not n - 1, because the loop leads back to t0 itself.
    EXPECT_EQ(g.getDescendants("t0").size(), n);
    EXPECT_EQ(g.getEffectiveAncestors("t5").size(), n);
    // t17 lies below t0, so the link is refused after a walk through the long chain.
    EXPECT_TRUE(g.addParent("t0", "t17").has_value());
    EXPECT_EQ(g.toJson()["tags"].size(), size_t(n));
}

// Until inferenceReady is set, the inferred edges are ignored by getEffectiveParent. Afterwards
// the Pending edge supplies a parent, but the Fading one still does not.
TEST(TagGraphHierarchy, InferredEdgesCountOnlyOnceInferenceIsReady) {
    TagGraph g = graphOf({{"c", {}}, {"p", {}}, {"f", {}}});
    g.inferredParents.insert("c", {InferredEdge{"p", 0, 0, 0, 0, 0, 0, 0, 1, InferredEdgeState::Pending}});
    g.inferredParents.insert("f", {InferredEdge{"p", 0, 0, 0, 0, 0, 0, 0, 1, InferredEdgeState::Fading}});
    EXPECT_EQ(g.getEffectiveParent("c"), std::nullopt);
    g.inferenceReady = true;
    EXPECT_EQ(g.getEffectiveParent("c"), QStringLiteral("p"));
    EXPECT_EQ(g.getEffectiveParent("f"), std::nullopt);
}

TEST(TagGraphEdits, InferredEdgesAreBlockedOrConfirmed) {
    TagGraph g = graphOf({{"c", {}}, {"p", {}}, {"q", {}}});
    g.inferenceReady = true;
    g.inferredParents.insert("c", {InferredEdge{"p", 5, 5, 9, 0, 0, 0, 0, 0.5, InferredEdgeState::Active},
                                   InferredEdge{"q", 5, 5, 9, 0, 0, 0, 0, 0.4, InferredEdgeState::Active}});
    g.edgeStates.insert("c::p", EdgeStateRecord{InferredEdgeState::Active, 0, 1});
    g.primaryStates.insert("c", InferredPrimaryState{QStringLiteral("p"), std::nullopt, 0, 1});
    // The inferred edges were written straight into the map, past the methods that keep the
    // children index current, so the index is rebuilt by hand before it is asked.
    g.rebuildEffectiveChildrenIndex();
    EXPECT_EQ(g.getEffectiveChildren("p"), QStringList{"c"});

    // Blocking must clear what was recorded for the edge as well: its state, and its place as
    // current primary. The remaining edge to q then takes over, and the children index follows
    // without another rebuild.
    g.blockEdge("c", "p");
    EXPECT_TRUE(g.blockedEdges.contains("c::p"));
    EXPECT_FALSE(g.edgeStates.contains("c::p"));
    EXPECT_EQ(g.primaryStates.find("c")->current, std::nullopt);
    EXPECT_EQ(g.getEffectiveParent("c"), QStringLiteral("q"));
    EXPECT_EQ(g.getEffectiveChildren("q"), QStringList{"c"});

    g.suppressedEdges.insert("c::q", 2);
    g.confirmInferredEdge("c", "q");
    EXPECT_EQ(g.getNode("c")->parents, QStringList{"q"});
    // The whole entry for c is gone, not merely emptied: the link to q is now an ordinary parent
    // and the one to p was blocked.
    EXPECT_FALSE(g.inferredParents.contains("c"));
    EXPECT_FALSE(g.suppressedEdges.contains("c::q"));
}

TEST(TagGraphEdits, RecycleBinPurgeReorderAndReplace) {
    // Set by hand and not through FixedClock, so the last line of this test has to restore the
    // default, or later tests would read 777.
    TagGraph::clock = [] { return qint64(777); };
    TagGraph g = graphOf({{"a", {}}, {"b", {"a"}}, {"c", {}}});
    g.softDeleteTag("a");
    EXPECT_EQ(g.getNode("a")->deletedAt, 777);
    EXPECT_EQ(g.deletedNodes().size(), 1);
    g.restoreTag("a");
    EXPECT_TRUE(g.getNode("a")->isLive());
    g.softDeleteTag("a");
    g.emptyRecycleBin();
    EXPECT_FALSE(g.hasTag("a"));
    EXPECT_EQ(g.purgedTagIds.value("a"), 777);
    EXPECT_TRUE(g.getNode("b")->parents.isEmpty());
    // The order is the place in the list times 100, counted from one. The unknown zzz still uses
    // up its place, so c gets 100 and b gets 300.
    g.reorderSiblings({"c", "zzz", "b"});
    EXPECT_EQ(g.getNode("c")->sortOrder, 100);
    EXPECT_EQ(g.getNode("b")->sortOrder, 300);
    g.getNode("b")->updatedAt = 55;
    TagNode replacement("b", "Bee");
    g.updateNode("b", replacement);
    EXPECT_EQ(g.getNode("b")->name, QStringLiteral("Bee"));
    // updateNode keeps the stored stamp and does not take the replacement's, which was left unset.
    EXPECT_EQ(g.getNode("b")->updatedAt, 55);
    // The flag empties a field that held 100; the copy gets the changes and c itself is not
    // assigned to.
    TagNode::Changes clear;
    clear.clearSortOrder = true;
    clear.description = QStringLiteral("d");
    const TagNode copy = g.getNode("c")->copyWith(clear);
    EXPECT_FALSE(copy.sortOrder.has_value());
    EXPECT_EQ(copy.description, QStringLiteral("d"));
    TagGraph::clock = &TagGraph::defaultClock;
}

namespace {

// Only the parent and the state vary; the numbers are fixed so that tests can ignore them.
InferredEdge edgeTo(const char *parent, InferredEdgeState state) {
    return InferredEdge{QString::fromUtf8(parent), 5, 5, 9, 0, 0, 0, 0, 0.5, state};
}

} // namespace

TEST(TagGraphEdits, ConfirmingAnEdgeThatClosesACycleIsRefusedAndChangesNothing) {
    // b lies under a; an inferred link putting a under b would close a → b → a.
    TagGraph g = graphOf({{"a", {}}, {"b", {"a"}}});
    g.inferredParents.insert("a", {edgeTo("b", InferredEdgeState::Active)});
    g.edgeStates.insert("a::b", EdgeStateRecord{InferredEdgeState::Active, 0, 1});
    EXPECT_EQ(g.confirmInferredEdge("a", "b"), QStringLiteral("Cycle detected: a → b → a"));
    // A refusal must leave everything in place: no parent is added, and the inferred edge and its
    // state stay.
    EXPECT_TRUE(g.getNode("a")->parents.isEmpty());
    EXPECT_EQ(g.getInferredEdges("a").size(), 1);
    EXPECT_TRUE(g.edgeStates.contains("a::b"));
    EXPECT_EQ(g.confirmInferredEdge("a", "a"), QStringLiteral("Cycle detected: a → a"));
    EXPECT_FALSE(g.validateNoCycles().hasCycle);
}

// The link is already there by hand, so confirming only tidies up: the inferred copy and the block
// go, and p is not moved ahead of q, which would change the primary parent.
TEST(TagGraphEdits, ConfirmingAnEdgeAlreadyManualKeepsTheParentOrder) {
    TagGraph g = graphOf({{"p", {}}, {"q", {}}, {"c", {"q", "p"}}});
    g.inferredParents.insert("c", {edgeTo("p", InferredEdgeState::Active)});
    g.blockedEdges.insert("c::p");
    EXPECT_EQ(g.confirmInferredEdge("c", "p"), std::nullopt);
    EXPECT_EQ(g.getNode("c")->parents, (QStringList{"q", "p"}));
    EXPECT_TRUE(g.getInferredEdges("c").isEmpty());
    EXPECT_FALSE(g.blockedEdges.contains("c::p"));
    // A missing child also gives an empty result, so that result means no cycle was found and does
    // not prove that a link was made.
    EXPECT_EQ(g.confirmInferredEdge("missing", "p"), std::nullopt);
}

struct CyclePathCase {
    const char *name;
    std::vector<std::pair<const char *, QStringList>> tags;
    QString text;
};
class TagGraphCyclePath : public ::testing::TestWithParam<CyclePathCase> {};

TEST_P(TagGraphCyclePath, WholeGraphCheckGivesTheWalkThatClosesTheCycle) {
    TagGraph g;
    for (const auto &[id, parents] : GetParam().tags)
        g.addTag(TagNode(QString::fromUtf8(id), QString::fromUtf8(id), parents));
    EXPECT_EQ(g.validateNoCycles().toString(), GetParam().text);
}

// The walk goes from parent to child: in the case "three", b names a as parent and c names b,
// which gives a → b → c → a. In "none", c is reached both directly from a and through b; meeting a
// tag twice on different branches is no cycle.
INSTANTIATE_TEST_SUITE_P(
    Table, TagGraphCyclePath,
    ::testing::Values(
        CyclePathCase{"none", {{"a", {}}, {"b", {"a"}}, {"c", {"b", "a"}}}, "No cycle"},
        CyclePathCase{"three", {{"a", {"c"}}, {"b", {"a"}}, {"c", {"b"}}}, "Cycle detected: a → b → c → a"},
        CyclePathCase{"self", {{"x", {}}, {"a", {"a"}}}, "Cycle detected: a → a"},
        // The walk starts at r, which leads into the cycle without belonging to it.
        CyclePathCase{"lead_in", {{"r", {}}, {"a", {"r", "b"}}, {"b", {"a"}}}, "Cycle detected: r → a → b → a"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TagGraphHierarchy, AncestorsFollowStoredParentsBreadthFirst) {
    TagGraph g = graphOf({{"top", {}}, {"mid", {"top"}}, {"side", {"gone"}}, {"leaf", {"mid", "side"}}});
    g.softDeleteTag("mid");
    // Both parents of leaf come before the next level. The walk passes through the deleted mid to
    // reach top, and lists gone although no such node exists.
    EXPECT_EQ(g.getAncestors("leaf").values(), (QStringList{"mid", "side", "top", "gone"}));
    EXPECT_TRUE(g.getAncestors("nowhere").isEmpty());
    EXPECT_TRUE(g.getAncestors("top").isEmpty());
}

TEST(TagGraphEdits, PurgingTakesEffectOnTheIndexAtOnce) {
    FixedClock clock(500);
    TagGraph g = graphOf({{"a", {}}, {"b", {"a"}}, {"c", {}}});
    EXPECT_EQ(g.getRoots(), (QStringList{"a", "c"}));
    // Only a tag already in the recycle bin can be deleted for good, so softDeleteTag has to come
    // first.
    g.permanentlyDeleteTag("a"); // live: left alone
    EXPECT_TRUE(g.hasTag("a"));
    g.softDeleteTag("a");
    EXPECT_EQ(g.deletedTagIds().values(), QStringList{"a"});
    EXPECT_EQ(g.getRoots(), QStringList{"c"}); // b still hangs under the deleted a
    g.permanentlyDeleteTag("a");
    EXPECT_FALSE(g.hasTag("a"));
    EXPECT_EQ(g.purgedTagIds.value("a"), 500);
    // Purging a also takes it out of b's parents, so b turns into a root at once, with no rebuild
    // asked for.
    EXPECT_EQ(g.getRoots(), (QStringList{"b", "c"}));
    g.emptyRecycleBin(); // nothing left in the bin: no purge record
    EXPECT_EQ(g.purgedTagIds.size(), 1);
}

// The state decides which inferred edge may name a parent: the Pending one is passed over for c,
// and for d the Fading edge is skipped although it comes first, leaving q. The count is 2 for
// three edges of which only one is Pending.
TEST(TagGraphHierarchy, PendingEdgesCountButAreNoInferredParent) {
    TagGraph g = graphOf({{"c", {}}, {"d", {}}, {"p", {}}, {"q", {}}});
    g.inferredParents.insert("c", {edgeTo("p", InferredEdgeState::Pending)});
    g.inferredParents.insert("d", {edgeTo("p", InferredEdgeState::Fading), edgeTo("q", InferredEdgeState::Active)});
    EXPECT_EQ(g.getInferredParent("c"), std::nullopt);
    EXPECT_EQ(g.getInferredParent("d"), QStringLiteral("q"));
    EXPECT_EQ(g.pendingInferredCount(), 2);
}

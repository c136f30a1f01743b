// The tag hierarchy manifest (its JSON both ways, also from hostile documents), tag paths
// for export, merge plans and applying them to a bare graph and to the loaded tag service.
#include "core/tags/tag_hierarchy_transfer.h"

#include "core/tags/tag_service_v2.h"
#include "support/qcoro_wait.h"
#include "tag_vault_fixture.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace zd;

namespace {

TagGraph graphOf(const QList<TagNode> &nodes) {
    TagGraph g;
    for (const TagNode &n : nodes)
        g.addTag(n);
    return g;
}

TagNode deleted(const QString &id, const QString &name) { return TagNode(id, name, {}, 5); }

Json js(const char *text) { return *parseJson(QByteArray(text)); }

TagStyle redStyle() {
    TagStyle s;
    s.colorHex = QStringLiteral("#FF0000");
    return s;
}

} // namespace

TEST(TagManifest, ClosesUpwardOverLiveParentsOnlyInIdOrder) {
    TagGraph g = graphOf({TagNode("c", "C", {"b", "x"}), TagNode("b", "B", {"a"}), TagNode("a", "A"), deleted("x", "X")});
    OrderedMap<TagStyle> styles;
    styles["b"] = redStyle();
    const std::optional<Json> doc = buildTagHierarchyManifest(g, {"C"}, styles);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ((*doc)["version"], 1);
    const Json &tags = (*doc)["tags"];
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0]["tag_id"], "a");
    EXPECT_FALSE(tags[0].contains("parents"));
    EXPECT_EQ(tags[1]["tag_id"], "b");
    EXPECT_EQ(tags[1]["style"], redStyle().toJson());
    EXPECT_EQ(tags[2]["parents"], js(R"(["b"])"));
    // Keys in their fixed order.
    EXPECT_EQ(dumpJsonString(tags[1]).left(29), QStringLiteral(R"({"tag_id":"b","name":"B","par)"));
}

TEST(TagManifest, ReferencesNamingNothingLiveGiveNone) {
    TagGraph g = graphOf({TagNode("a", "A"), deleted("x", "X")});
    EXPECT_FALSE(buildTagHierarchyManifest(g, {"X", "  ", "", "nope"}, {}).has_value());
    EXPECT_TRUE(buildTagHierarchyManifest(g, {"  A  "}, {}).has_value());
}

TEST(TagManifest, NameWinsOverAnotherTagsId) {
    TagGraph g = graphOf({TagNode("one", "two"), TagNode("two", "Other")});
    EXPECT_EQ(resolveActiveTagRef(g, " two ")->tagId, QStringLiteral("one"));
    EXPECT_EQ(resolveActiveTagRef(g, "one")->tagId, QStringLiteral("one"));
    EXPECT_EQ(resolveActiveTagRef(g, "ghost"), nullptr);
}

TEST(TagManifest, RoundTripsThroughItsJson) {
    TagGraph g = graphOf({TagNode("c", "C", {"b", "a"}), TagNode("b", "B", {"a"}), TagNode("a", "A")});
    OrderedMap<TagStyle> styles;
    styles["a"] = redStyle();
    const Json doc = *buildTagHierarchyManifest(g, {"c"}, styles);
    const std::optional<TagHierarchyManifest> read = parseTagHierarchyManifest(*parseJson(dumpJson(doc)));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->graph.nodes().size(), 3);
    EXPECT_EQ(read->graph.getNode("c")->parents, QStringList({"b", "a"}));
    EXPECT_EQ(read->styles.value("a"), redStyle());
    EXPECT_EQ(*buildTagHierarchyManifest(read->graph, {"c"}, read->styles), doc);
}

TEST(TagManifest, HostileDocumentsAreReadSafely) {
    struct Case { const char *json; int tags; };
    const Case cases[] = {
        {R"([])", -1},
        {R"("tags")", -1},
        {R"({"tags":{}})", -1},
        {R"({"tags":[]})", -1},
        {R"({"tags":[1,"x",null,[],{"tag_id":5,"name":"n"},{"tag_id":"a"},{"tag_id":" ","name":"n"},{"tag_id":"a","name":"  "}]})", -1},
        {R"({"tags":[{"tag_id":"a","name":"A"},{"tag_id":"a","name":"Second"}]})", 1},
        {R"({"tags":[{"tag_id":"a","name":"A","parents":"b"},{"tag_id":"b","name":"B","parents":[1,null,"b","a","a"]}]})", 2},
        {R"({"tags":[{"tag_id":"a","name":"A","style":{"color_hex":7}},{"tag_id":"b","name":"B","style":[1]}]})", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<TagHierarchyManifest> m = parseTagHierarchyManifest(js(c.json));
        if (c.tags < 0) {
            EXPECT_FALSE(m.has_value());
            continue;
        }
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->graph.nodes().size(), c.tags);
    }
    const auto dup = parseTagHierarchyManifest(js(R"({"tags":[{"tag_id":"a","name":"A"},{"tag_id":"a","name":"Second"}]})"));
    EXPECT_EQ(dup->graph.getNode("a")->name, QStringLiteral("A"));
    const auto parents = parseTagHierarchyManifest(
        js(R"({"tags":[{"tag_id":"b","name":"B","parents":[1,null,"b","a","a"]}]})"));
    EXPECT_EQ(parents->graph.getNode("b")->parents, QStringList({"a"}));
    const auto styled = parseTagHierarchyManifest(js(R"({"tags":[{"tag_id":"a","name":"A","style":{"color_hex":7}}]})"));
    EXPECT_FALSE(styled->styles.contains("a"));

    // At most 5000 tags are read.
    Json many = Json::object();
    many["tags"] = Json::array();
    for (int i = 0; i < 6000; ++i)
        many["tags"].push_back(Json{{"tag_id", "t" + std::to_string(i)}, {"name", "T" + std::to_string(i)}});
    EXPECT_EQ(parseTagHierarchyManifest(many)->graph.nodes().size(), kTagManifestMaxTags);
}

TEST(TagPath, FollowsFirstParentsRootFirstAndStopsAtLoops) {
    TagGraph g = graphOf({TagNode("c", "C", {"b", "z"}), TagNode("b", "B", {"a"}), TagNode("a", "A"), TagNode("z", "Z")});
    EXPECT_EQ(tagPathForExport(g, "c"), QStringLiteral("A/B/C"));
    EXPECT_EQ(tagPathForExport(g, "A"), QStringLiteral("A"));
    EXPECT_EQ(tagPathForExport(g, " ghost "), QStringLiteral(" ghost "));
    TagGraph loop = graphOf({TagNode("p", "P", {"q"}), TagNode("q", "Q", {"r"}), TagNode("r", "R", {"p"})});
    EXPECT_EQ(tagPathForExport(loop, "p"), QStringLiteral("R/Q/P"));
    // A deleted first parent ends the chain.
    TagGraph gone = graphOf({TagNode("c", "C", {"x", "a"}), TagNode("a", "A"), deleted("x", "X")});
    EXPECT_EQ(tagPathForExport(gone, "c"), QStringLiteral("C"));
}

TEST(TagMerge, PlannedParentsGoInPlanOrderAheadAndThePrimaryStays) {
    TagGraph g = graphOf({TagNode("c", "C", {"p0"}), TagNode("p0", "P0"), TagNode("p1", "P1"), TagNode("p2", "P2"),
                          TagNode("d", "D"), deleted("gone", "Gone")});
    OrderedMap<TagStyle> styles;
    GraphSink sink(g, styles);
    TagHierarchyMergePlan plan;
    plan.parentEdges = {{"c", "p1"}, {"c", "p2"}, {"d", "p1"}, {"d", "p2"}, {"d", "gone"}, {"gone", "p1"}};
    plan.tagsMatched = 4;
    const TagHierarchyMergeResult r = test::wait(applyPlan(plan, sink));
    EXPECT_EQ(g.getNode("c")->parents, QStringList({"p0", "p1", "p2"}));
    EXPECT_EQ(g.getNode("d")->parents, QStringList({"p1", "p2"}));
    EXPECT_EQ(r.parentsAdded, 4);
    EXPECT_EQ(r.tagsMatched, 4);
}

TEST(TagMerge, CreationSkipsHeldIdsAndRefusedLinksOnlyMissFromCounts) {
    TagGraph g = graphOf({TagNode("a", "A", {"b"}), TagNode("b", "B"), deleted("x", "X")});
    OrderedMap<TagStyle> styles;
    GraphSink sink(g, styles);
    TagHierarchyMergePlan plan;
    plan.tagsToCreate = {{"x", "X again"}, {"n", "New"}};
    plan.parentEdges = {{"b", "a"}, {"n", "a"}}; // b -> a closes a cycle
    plan.styles["n"] = redStyle();
    const TagHierarchyMergeResult r = test::wait(applyPlan(plan, sink));
    EXPECT_EQ(r.tagsCreated, 1);
    EXPECT_TRUE(g.getNode("x")->deletedAt.has_value());
    EXPECT_EQ(r.parentsAdded, 1);
    EXPECT_TRUE(g.getNode("b")->parents.isEmpty());
    EXPECT_EQ(r.stylesApplied, 1);
    EXPECT_EQ(styles.value("n"), redStyle());
}

TEST(TagMerge, PlanMatchesByIdNameAndFoldedNameAndLeavesOutRecycledOnes) {
    TagGraph source = graphOf({TagNode("s1", "Work"), TagNode("s2", "PROJECTS", {"s1"}), TagNode("s3", "Old"),
                               TagNode("s4", "Fresh", {"s2"}), TagNode("t9", "Anything", {"s1"}), TagNode("s5", "Lonely")});
    TagGraph target = graphOf({TagNode("w", "Work"), TagNode("p", "projects"), deleted("o", "old"), TagNode("t9", "Nine")});
    OrderedMap<TagStyle> sourceStyles;
    sourceStyles["s1"] = redStyle();
    const TagHierarchyMergePlan plan = planTagHierarchyMerge(source, sourceStyles, target, {});
    EXPECT_EQ(plan.tagsMatched, 3); // Work by name, PROJECTS folded, t9 by id
    EXPECT_TRUE(plan.tagsToCreate.isEmpty()); // Fresh and Lonely are no ancestors of a matched tag
    EXPECT_EQ(plan.parentEdges, (QList<TagParentEdge>{{"p", "w"}, {"t9", "w"}}));
    EXPECT_TRUE(plan.styles.contains("w"));

    const TagHierarchyMergePlan all = planTagHierarchyMerge(source, {}, target, {}, {.createAllSourceTags = true});
    EXPECT_EQ(all.tagsToCreate, (QList<TagToCreate>{{"s4", "Fresh"}, {"s5", "Lonely"}}));
    EXPECT_TRUE(all.parentEdges.contains(TagParentEdge{"s4", "p"}));
}

class TagMergeService : public test::TagVault {};

TEST_F(TagMergeService, ManifestMergesIntoTheLoadedServiceInOneBatch) {
    EXPECT_FALSE(test::wait(mergeTagHierarchyManifestIntoService(
                                *parseTagHierarchyManifest(js(R"({"tags":[{"tag_id":"a","name":"A"}]})"))))
                     .has_value());
    load();
    test::wait(service().createTag("Work", "w"));
    writes.clear();
    const auto manifest = parseTagHierarchyManifest(js(
        R"({"version":1,"tags":[{"tag_id":"m1","name":"work"},{"tag_id":"m2","name":"Plans","parents":["m1"],"style":{"color_hex":"#00FF00"}}]})"));
    const std::optional<TagHierarchyMergeResult> r = test::wait(mergeTagHierarchyManifestIntoService(*manifest));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->tagsMatched, 1);
    EXPECT_EQ(r->tagsCreated, 1);
    EXPECT_EQ(r->parentsAdded, 1);
    EXPECT_EQ(r->stylesApplied, 1);
    EXPECT_EQ(service().graph().getNode("m2")->parents, QStringList({"w"}));
    EXPECT_FALSE(service().isBatchMode());
    EXPECT_FALSE(writes.isEmpty());

    // Already in batch mode: the merge leaves it open for the caller.
    service().beginBatch();
    TagGraph other = graphOf({TagNode("q", "Quiet")});
    test::wait(mergeTagHierarchy(service(), other, {.createAllSourceTags = true}));
    EXPECT_TRUE(service().isBatchMode());
    EXPECT_TRUE(service().graph().getActiveNode("q"));
    test::wait(service().endBatch());

    const auto doc = buildTagHierarchyManifestFromService({"Plans"});
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ((*doc)["tags"].size(), 2u);
    EXPECT_EQ(tagPathForExportFromService("Plans"), QStringLiteral("Work/Plans"));
}

TEST_F(TagMergeService, NotLoadedGivesNoManifestAndTheReferenceBack) {
    EXPECT_FALSE(buildTagHierarchyManifestFromService({"a"}).has_value());
    EXPECT_EQ(tagPathForExportFromService(" a "), QStringLiteral(" a "));
}

// The tag hierarchy manifest (its JSON both ways, also from hostile documents), tag paths
// for export, merge plans and applying them to a bare graph and to the loaded tag service.
#include "core/tags/tag_hierarchy_transfer.h"

#include "core/tags/tag_service.h"
#include "support/qcoro_wait.h"
#include "tag_vault_fixture.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// Nodes go in by list order, and a parent may be named before its own node is added. Links are not
// checked, so loops can be built.
TagGraph graphOf(const QList<TagNode> &nodes) {
    TagGraph g;
    for (const TagNode &n : nodes)
        g.addTag(n);
    return g;
}

// The fourth argument is the deletion stamp; having one puts the tag in the recycle bin.
TagNode deleted(const QString &id, const QString &name) { return TagNode(id, name, {}, 5); }

// The parse result is dereferenced unchecked, so the text must be valid JSON, even where the
// document is meant to be rejected later.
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
    // Starting from the name C, the parents are followed up to b and a. The deleted x is left out
    // of the tags and also out of c's parent list, so the manifest does not point at it.
    const std::optional<Json> doc = buildTagHierarchyManifest(g, {"C"}, styles);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ((*doc)["version"], 1);
    const Json &tags = (*doc)["tags"];
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0]["tag_id"], "a");
    // A tag without parents has no parents key at all, in place of an empty list.
    EXPECT_FALSE(tags[0].contains("parents"));
    EXPECT_EQ(tags[1]["tag_id"], "b");
    EXPECT_EQ(tags[1]["style"], redStyle().toJson());
    EXPECT_EQ(tags[2]["parents"], js(R"(["b"])"));
    // Keys in their fixed order.
    EXPECT_EQ(dumpJsonString(tags[1]).left(29), QStringLiteral(R"({"tag_id":"b","name":"B","par)"));
}

// Names of deleted tags, blank references and unknown ones are dropped one by one; when none is
// left there is no document. Spaces around a reference are ignored, so "  A  " still finds A.
TEST(TagManifest, ReferencesNamingNothingLiveGiveNone) {
    TagGraph g = graphOf({TagNode("a", "A"), deleted("x", "X")});
    EXPECT_FALSE(buildTagHierarchyManifest(g, {"X", "  ", "", "nope"}, {}).has_value());
    EXPECT_TRUE(buildTagHierarchyManifest(g, {"  A  "}, {}).has_value());
}

// The text "two" is both the name of tag one and the id of another tag. Names are tried first, so
// tag one is found; an id counts only when no name matches.
TEST(TagManifest, NameWinsOverAnotherTagsId) {
    TagGraph g = graphOf({TagNode("one", "two"), TagNode("two", "Other")});
    EXPECT_EQ(resolveActiveTagRef(g, " two ")->tagId, QStringLiteral("one"));
    EXPECT_EQ(resolveActiveTagRef(g, "one")->tagId, QStringLiteral("one"));
    EXPECT_EQ(resolveActiveTagRef(g, "ghost"), nullptr);
}

// The manifest goes out as text, is read back, and a second manifest built from the result must
// equal the first. The order of c's parents has to survive, since the first one is the primary.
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
    // A tags value of -1 means that the whole document is refused; otherwise it is the number of
    // tags expected.
    struct Case { const char *json; int tags; };
    // Bad entries are skipped one at a time. The fifth document is refused only because none of
    // its entries has both a usable id and a name that is not blank. A bad style or parent list
    // costs the tag that part and not its place.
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
    // For a repeated id the first entry wins.
    EXPECT_EQ(dup->graph.getNode("a")->name, QStringLiteral("A"));
    const auto parents = parseTagHierarchyManifest(
        js(R"({"tags":[{"tag_id":"b","name":"B","parents":[1,null,"b","a","a"]}]})"));
    // Of the five entries the number, the null, the tag itself and the repeated a are dropped.
    // What is left names a tag the document does not hold, so parents are not checked for
    // existence here.
    EXPECT_EQ(parents->graph.getNode("b")->parents, QStringList({"a"}));
    const auto styled = parseTagHierarchyManifest(js(R"({"tags":[{"tag_id":"a","name":"A","style":{"color_hex":7}}]})"));
    EXPECT_FALSE(styled->styles.contains("a"));

    // At most 5000 tags are read.
    Json many = Json::object();
    many["tags"] = Json::array();
    for (int i = 0; i < 6000; ++i)
        many["tags"].push_back(Json{{"tag_id", "t" + std::to_string(i)}, {"name", "T" + std::to_string(i)}});
    // A document with more entries than the limit is still accepted: reading stops at the limit,
    // and the remaining entries of the 6000 are left out.
    EXPECT_EQ(parseTagHierarchyManifest(many)->graph.nodes().size(), kTagManifestMaxTags);
}

TEST(TagPath, FollowsFirstParentsRootFirstAndStopsAtLoops) {
    TagGraph g = graphOf({TagNode("c", "C", {"b", "z"}), TagNode("b", "B", {"a"}), TagNode("a", "A"), TagNode("z", "Z")});
    // Only the first parent is followed, c to b to a, so z does not show up; the names are then
    // put root first.
    EXPECT_EQ(tagPathForExport(g, "c"), QStringLiteral("A/B/C"));
    EXPECT_EQ(tagPathForExport(g, "A"), QStringLiteral("A"));
    // A reference that finds no tag comes back unchanged, spaces included, so an export still has
    // a text to write.
    EXPECT_EQ(tagPathForExport(g, " ghost "), QStringLiteral(" ghost "));
    TagGraph loop = graphOf({TagNode("p", "P", {"q"}), TagNode("q", "Q", {"r"}), TagNode("r", "R", {"p"})});
    // The walk goes p, q, r and ends when p would come round again, so each name appears once.
    EXPECT_EQ(tagPathForExport(loop, "p"), QStringLiteral("R/Q/P"));
    // A deleted first parent ends the chain.
    TagGraph gone = graphOf({TagNode("c", "C", {"x", "a"}), TagNode("a", "A"), deleted("x", "X")});
    // The live second parent a is not tried in place of the deleted one.
    EXPECT_EQ(tagPathForExport(gone, "c"), QStringLiteral("C"));
}

TEST(TagMerge, PlannedParentsGoInPlanOrderAheadAndThePrimaryStays) {
    TagGraph g = graphOf({TagNode("c", "C", {"p0"}), TagNode("p0", "P0"), TagNode("p1", "P1"), TagNode("p2", "P2"),
                          TagNode("d", "D"), deleted("gone", "Gone")});
    OrderedMap<TagStyle> styles;
    // The sink works on g and styles themselves, so the expectations read the outcome from them.
    GraphSink sink(g, styles);
    TagHierarchyMergePlan plan;
    // Two of the six links touch the deleted tag and are not made, which leaves the four counted
    // below. c already has p0, so its planned parents go behind it; d has none, so the first
    // planned one becomes primary. Since addParent puts the newest parent first, adding the links
    // one after another would give another order.
    plan.parentEdges = {{"c", "p1"}, {"c", "p2"}, {"d", "p1"}, {"d", "p2"}, {"d", "gone"}, {"gone", "p1"}};
    plan.matchedCount = 4;
    const TagHierarchyMergeResult r = test::wait(applyPlan(plan, sink));
    EXPECT_EQ(g.getNode("c")->parents, QStringList({"p0", "p1", "p2"}));
    EXPECT_EQ(g.getNode("d")->parents, QStringList({"p1", "p2"}));
    EXPECT_EQ(r.linksAdded, 4);
    EXPECT_EQ(r.matchedCount, 4);
}

TEST(TagMerge, CreationSkipsHeldIdsAndRefusedLinksOnlyMissFromCounts) {
    TagGraph g = graphOf({TagNode("a", "A", {"b"}), TagNode("b", "B"), deleted("x", "X")});
    OrderedMap<TagStyle> styles;
    GraphSink sink(g, styles);
    TagHierarchyMergePlan plan;
    // The id x is held by a tag in the recycle bin, so it is neither created again nor revived;
    // only n counts as created.
    plan.tagsToCreate = {{"x", "X again"}, {"n", "New"}};
    plan.parentEdges = {{"b", "a"}, {"n", "a"}}; // b -> a closes a cycle
    plan.styles["n"] = redStyle();
    const TagHierarchyMergeResult r = test::wait(applyPlan(plan, sink));
    EXPECT_EQ(r.tagsCreated, 1);
    EXPECT_TRUE(g.getNode("x")->deletedAt.has_value());
    // b under a is refused because a already lies under b. The refusal does not stop the rest: n
    // still gets its link and its style.
    EXPECT_EQ(r.linksAdded, 1);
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
    // Old is not matched: its only namesake in the target lies in the recycle bin, so it is left
    // out instead of being created afresh.
    EXPECT_EQ(plan.matchedCount, 3); // Work by name, PROJECTS folded, t9 by id
    EXPECT_TRUE(plan.tagsToCreate.isEmpty()); // Fresh and Lonely are no ancestors of a matched tag
    // Links are given in target ids: s2 under s1 becomes p under w, and t9 keeps its id because
    // the target holds it too. The style of s1 is filed under w in the same way.
    EXPECT_EQ(plan.parentEdges, (QList<TagParentEdge>{{"p", "w"}, {"t9", "w"}}));
    EXPECT_TRUE(plan.styles.contains("w"));

    const TagHierarchyMergePlan all = planTagHierarchyMerge(source, {}, target, {}, {.createAllSourceTags = true});
    // Old stays out even when everything is to be created, because of the binned tag of the same
    // name.
    EXPECT_EQ(all.tagsToCreate, (QList<TagToCreate>{{"s4", "Fresh"}, {"s5", "Lonely"}}));
    EXPECT_TRUE(all.parentEdges.contains(TagParentEdge{"s4", "p"}));
}

class TagMergeService : public test::TagVault {};

TEST_F(TagMergeService, ManifestMergesIntoTheLoadedServiceInOneBatch) {
    // Before load() the service has no tags to merge into, so there is no result at all, which a
    // caller can tell from a merge that changed nothing.
    EXPECT_FALSE(test::wait(mergeTagHierarchyManifestIntoService(
                                *parseTagHierarchyManifest(js(R"({"tags":[{"tag_id":"a","name":"A"}]})")), &TagService::instance()))
                     .has_value());
    load();
    test::wait(service().createTag("Work", "w"));
    // Drops the writes made by createTag, so that the check further down sees only those of the
    // merge.
    writes.clear();
    const auto manifest = parseTagHierarchyManifest(js(
        R"({"version":1,"tags":[{"tag_id":"m1","name":"work"},{"tag_id":"m2","name":"Plans","parents":["m1"],"style":{"color_hex":"#00FF00"}}]})"));
    // m1 matches the existing Work by its lower-cased name, so it is counted and not created. m2
    // is new, and its parent m1 is translated to w.
    const std::optional<TagHierarchyMergeResult> r = test::wait(mergeTagHierarchyManifestIntoService(*manifest, &TagService::instance()));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->matchedCount, 1);
    EXPECT_EQ(r->tagsCreated, 1);
    EXPECT_EQ(r->linksAdded, 1);
    EXPECT_EQ(r->stylesApplied, 1);
    EXPECT_EQ(service().graph().getNode("m2")->parents, QStringList({"w"}));
    // The merge opened the batch itself, so it must also close it.
    EXPECT_FALSE(service().isBatchMode());
    EXPECT_FALSE(writes.isEmpty());

    // Already in batch mode: the merge leaves it open for the caller.
    service().beginBatch();
    TagGraph other = graphOf({TagNode("q", "Quiet")});
    test::wait(mergeTagHierarchy(service(), other, {.createAllSourceTags = true}));
    EXPECT_TRUE(service().isBatchMode());
    EXPECT_TRUE(service().graph().getActiveNode("q"));
    // The caller ends the batch it began, since the merge has left it open.
    test::wait(service().endBatch());

    const auto doc = buildTagHierarchyManifestFromService({"Plans"}, &TagService::instance());
    ASSERT_TRUE(doc.has_value());
    // Asking for Plans alone gives two tags, because its parent Work is drawn in.
    EXPECT_EQ((*doc)["tags"].size(), 2u);
    EXPECT_EQ(tagPathForExportFromService("Plans", &TagService::instance()), QStringLiteral("Work/Plans"));
}

// load() is left out on purpose: the service exists but holds no vault's tags. The reference comes
// back with its spaces, so export can go on without a tag path.
TEST_F(TagMergeService, NotLoadedGivesNoManifestAndTheReferenceBack) {
    EXPECT_FALSE(buildTagHierarchyManifestFromService({"a"}, &TagService::instance()).has_value());
    EXPECT_EQ(tagPathForExportFromService(" a ", &TagService::instance()), QStringLiteral(" a "));
}

TEST_F(TagMergeService, WithoutTheOpenVaultsTagsNothingIsMergedOrResolved) {
    load();
    test::wait(service().createTag("Work", "w"));
    const auto manifest = parseTagHierarchyManifest(js(R"({"tags":[{"tag_id":"m1","name":"Plans","parents":["w"]}]})"));
    ASSERT_TRUE(manifest.has_value());
    // A null service is answered like one that is not loaded, although the shared service has tags
    // at this moment; the merge must not fall back to it.
    EXPECT_FALSE(test::wait(mergeTagHierarchyManifestIntoService(*manifest, nullptr)).has_value());
    EXPECT_FALSE(buildTagHierarchyManifestFromService({"Work"}, nullptr).has_value());
    EXPECT_EQ(tagPathForExportFromService("Work", nullptr), QStringLiteral("Work"));
    // The import still gives the last path segment as a name for the note, but creates no tags,
    // which the two lookups below confirm.
    EXPECT_EQ(test::wait(importTagsFromMarkdownFrontMatter({"Projects/Alpha"}, nullptr)), QStringList({"Alpha"}));
    EXPECT_FALSE(service().findActiveTagIdByName("Plans"));
    EXPECT_FALSE(service().findActiveTagIdByName("Projects"));
}

TEST(TagMergePlan, MappingCreationLinksAndCountsFollowTheRules) {
    // Source tag ids live in the target map to themselves and keep the target's name; names
    // match exactly, then lower-cased; a name in the recycle bin keeps the tag and its links out.
    TagGraph source = graphOf({TagNode("keep", "Renamed"), TagNode("s-work", "Work"), TagNode("s-bin", "Trash me"),
                               TagNode("s-child", "Child", {"s-bin", "s-work"}), TagNode("s-lone", "Lone")});
    TagGraph target = graphOf({TagNode("keep", "Kept"), TagNode("t-work", "work"), deleted("t-bin", "trash ME")});
    TagHierarchyMergePlan plan = planTagHierarchyMerge(source, {}, target, {});
    // keep is matched by its id although its name differs, and s-work by its lower-cased name.
    EXPECT_EQ(plan.matchedCount, 2);
    EXPECT_TRUE(plan.tagsToCreate.isEmpty());
    EXPECT_EQ(plan.skippedDeleted, 1); // the bin tag itself; the child is unmapped without a match
    EXPECT_EQ(target.getNode("keep")->name, QStringLiteral("Kept"));

    // Without creating all: the missing ancestors of matched tags only.
    TagGraph chain = graphOf({TagNode("a", "A"), TagNode("b", "B", {"a"}), TagNode("c", "Existing", {"b"}),
                              TagNode("e", "Elsewhere")});
    TagGraph held = graphOf({TagNode("t-c", "existing")});
    plan = planTagHierarchyMerge(chain, {}, held, {});
    // Existing matches t-c, and its missing ancestors b and a are created so that the chain above
    // it can be linked. Elsewhere is not above a matched tag and stays out.
    EXPECT_EQ(plan.tagsToCreate, (QList<TagToCreate>{{"a", "A"}, {"b", "B"}}));
    EXPECT_EQ(plan.parentEdges, (QList<TagParentEdge>{{"b", "a"}, {"t-c", "b"}}));

    // Two new tags whose names differ only in case become one, with the smaller id; the
    // other's links go to it.
    TagGraph twins = graphOf({TagNode("g2", "go"), TagNode("g1", "Go"), TagNode("kid", "Kid", {"g2"})});
    TagGraph empty;
    plan = planTagHierarchyMerge(twins, {}, empty, {}, {.createAllSourceTags = true});
    // g1 is chosen although g2 comes first in the source, so the outcome does not hang on the
    // order of the nodes. The link from kid named g2 and has to be turned to g1 below.
    EXPECT_EQ(plan.tagsToCreate, (QList<TagToCreate>{{"g1", "Go"}, {"kid", "Kid"}}));
    EXPECT_EQ(plan.parentEdges, (QList<TagParentEdge>{{"kid", "g1"}}));

    // A link closing a cycle with the target's links, and one between two tags that map to
    // the same target tag, are skipped.
    TagGraph loopSource = graphOf({TagNode("x", "X", {"y"}), TagNode("y", "Y"), TagNode("y2", "y", {"y"})});
    TagGraph loopTarget = graphOf({TagNode("x", "X"), TagNode("y", "Y", {"x"})});
    plan = planTagHierarchyMerge(loopSource, {}, loopTarget, {});
    EXPECT_TRUE(plan.parentEdges.isEmpty());
    // One is x under y, which would close a loop with the target's y under x. The other is y2
    // under y: both map to y, so the tag would become its own parent.
    EXPECT_EQ(plan.skippedLinks, 2);
}

TEST(TagMergePlan, BinnedParentsCountOnceAndStylesNeverOverwrite) {
    TagGraph source = graphOf({TagNode("old", "Old"), TagNode("p", "P", {"old"}), TagNode("q", "Q", {"old"})});
    TagGraph target = graphOf({deleted("old", "Old"), TagNode("p", "P"), TagNode("q", "Q")});
    OrderedMap<TagStyle> sourceStyles, targetStyles;
    sourceStyles["p"] = redStyle();
    sourceStyles["q"] = redStyle();
    TagStyle blue;
    blue.colorHex = QStringLiteral("#0000FF");
    targetStyles["q"] = blue;
    TagHierarchyMergePlan plan = planTagHierarchyMerge(source, sourceStyles, target, targetStyles);
    // Made up of the tag old itself plus the links from p and from q.
    EXPECT_EQ(plan.skippedDeleted, 3); // the tag and each link to it
    EXPECT_TRUE(plan.styles.contains("p"));
    // q already has a style in the target, so the source's red one is left out of the plan unless
    // overwriting is asked for, as it is below.
    EXPECT_FALSE(plan.styles.contains("q"));
    plan = planTagHierarchyMerge(source, sourceStyles, target, targetStyles, {.overwriteStyles = true});
    EXPECT_TRUE(plan.styles.contains("q"));

    TagGraph none;
    const TagHierarchyMergePlan emptyPlan = planTagHierarchyMerge(none, {}, target, {});
    EXPECT_TRUE(emptyPlan.tagsToCreate.isEmpty() && emptyPlan.parentEdges.isEmpty() && emptyPlan.styles.isEmpty());
    // An empty source must leave the counters at zero too, even though the target holds a tag in
    // the recycle bin.
    EXPECT_EQ(emptyPlan.matchedCount + emptyPlan.skippedLinks + emptyPlan.skippedDeleted, 0);
}

TEST(TagMergePlan, CountsOnlyLinksBetweenLiveTags) {
    TagGraph g = graphOf({TagNode("a", "A"), TagNode("b", "B", {"a", "gone", "missing"}), deleted("gone", "Gone"),
                          TagNode("d", "D", {"b", "a"}), TagNode("x", "X", {"a"}, 9)});
    // The three are b under a, d under b and d under a. The links of b to a deleted and to a
    // missing tag do not count, nor does the one from x, which is deleted itself.
    EXPECT_EQ(countParentRelations(g), 3);
}

TEST(TagManifest, BlankIdsSelfAndEmptyParentsAreLeftOut) {
    const auto m = parseTagHierarchyManifest(js(
        R"({"tags":[{"tag_id":"   ","name":"Blank"},{"tag_id":" s ","name":"Spaced","parents":["", " s ", "elsewhere"]}]})"));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->graph.nodes().size(), 1);
    // An id is refused when it is blank, but is otherwise kept with its spaces. The parent " s "
    // is therefore recognised as the tag itself and dropped, along with the empty one.
    EXPECT_EQ(m->graph.getNode(" s ")->parents, QStringList({"elsewhere"}));
    EXPECT_FALSE(parseTagHierarchyManifest(js(R"({"tags":[{"tag_id":1},{"name":"x"},[]]})")).has_value());
}

class ClosedVaultMerge : public test::TagVault {
protected:
    // Merges a manifest given as text into the vault folder without the tag service. The text must
    // parse to a manifest, since the result is dereferenced unchecked. The writer notes each file
    // name before writing, so tests can tell an untouched file from one written again with the
    // same content.
    std::optional<TagHierarchyMergeResult> merge(const char *manifest) {
        return test::wait(mergeTagHierarchyIntoClosedVault(test::kVaultKey, *parseTagHierarchyManifest(js(manifest)),
                                                           dir.path(), [this](QString p, QString text) -> QCoro::Task<void> {
                                                               writes << QFileInfo(p).fileName();
                                                               writeFileAtomic(p, text.toUtf8());
                                                               co_return;
                                                           }));
    }
};

TEST_F(ClosedVaultMerge, WritesOnlyWhatChangedUnderTheVaultKey) {
    auto r = merge(R"({"tags":[{"tag_id":"a","name":"A"},{"tag_id":"b","name":"B","parents":["a"]}]})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->tagsCreated, 2);
    EXPECT_EQ(r->linksAdded, 1);
    // The manifest carries no styles, so only the graph file is written.
    EXPECT_EQ(writes, QStringList({"tag_graph_v2.json.enc"}));
    // Reading the file back shows that it was sealed in a form the vault can open, which the names
    // in writes alone would not prove.
    const TagGraph written = TagGraph::fromJson(opened("tag_graph_v2"));
    EXPECT_EQ(written.getNode("b")->parents, QStringList({"a"}));

    // The same again changes nothing and writes nothing, but still answers.
    writes.clear();
    r = merge(R"({"tags":[{"tag_id":"a","name":"A"}]})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->matchedCount, 1);
    // A matched tag without new links or styles leaves the graph as it was, so the file is not
    // sealed and written again.
    EXPECT_TRUE(writes.isEmpty());

    // A style for a tag that has none writes the styles file only.
    r = merge(R"({"tags":[{"tag_id":"a","name":"A","style":{"color_hex":"#FF0000"}}]})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->stylesApplied, 1);
    // The graph did not change this time, so its file is left out: the two files are judged
    // separately.
    EXPECT_EQ(writes, QStringList({"tag_styles_v2.json.enc"}));
    EXPECT_EQ(TagStyleRegistry::fromJson(opened("tag_styles_v2")).find("a")->colorHex, QStringLiteral("#FF0000"));
}

TEST_F(ClosedVaultMerge, UnreadableTagFilesAreLeftAlone) {
    // A graph file in plain text, without the sealed form, makes the merge give up and write
    // nothing.
    put("tag_graph_v2.json", R"({"version":3,"tags":{}})");
    EXPECT_FALSE(merge(R"({"tags":[{"tag_id":"a","name":"A"}]})").has_value());
    EXPECT_TRUE(writes.isEmpty());
    // Removed so that the next cases fail because of the sealed file and not because of this one.
    QFile::remove(path("tag_graph_v2.json"));

    // Sealed under another vault's key, or not a graph object: none, the file as it was.
    for (const auto &[plain, key] : {std::pair<QByteArray, QByteArray>{R"({"version":3})", test::kOtherKey},
                                     std::pair<QByteArray, QByteArray>{"[1,2]", test::kVaultKey}}) {
        putSealed("tag_graph_v2", plain, key);
        // The bytes are compared because sealed text that cannot be opened can only be checked as
        // a whole.
        const QByteArray before = bytes(test::enc("tag_graph_v2"));
        EXPECT_FALSE(merge(R"({"tags":[{"tag_id":"a","name":"A"}]})").has_value());
        EXPECT_EQ(before, bytes(test::enc("tag_graph_v2")));
    }
    putSealed("tag_styles_v2", "not json");
    // With the graph file gone, the styles file is what stops the merge. The manifest brings no
    // style, yet the graph is not written either, so a bad styles file is noticed before the first
    // write.
    QFile::remove(path(test::enc("tag_graph_v2")));
    EXPECT_FALSE(merge(R"({"tags":[{"tag_id":"a","name":"A"}]})").has_value());
    EXPECT_TRUE(writes.isEmpty());
}

TEST(TagPaths, SegmentsAndGraphsFromPaths) {
    // Segments are trimmed and empty ones dropped, so a doubled slash adds no nameless level and a
    // lone slash gives no segments.
    EXPECT_EQ(tagPathSegments(QStringLiteral(" a / b //c ")), QStringList({"a", "b", "c"}));
    EXPECT_EQ(tagPathSegments(QStringLiteral("plain")), QStringList({"plain"}));
    EXPECT_TRUE(tagPathSegments(QStringLiteral(" / ")).isEmpty());

    // a/b and c/b: b under a (primary) and c.
    TagGraph twoParents = buildTagGraphFromPaths({{"a", "b"}, {"c", "b"}});
    // The parent from the first path stays in front and is the primary one; later parents go
    // behind it.
    EXPECT_EQ(twoParents.getNode("b")->parents, QStringList({"a", "c"}));
    // a/b and b/a: b under a only.
    TagGraph loop = buildTagGraphFromPaths({{"a", "b"}, {"b", "a"}});
    // The second path would close a loop, so its link is dropped and the order of the paths
    // decides which one holds.
    EXPECT_EQ(loop.getNode("b")->parents, QStringList({"a"}));
    EXPECT_TRUE(loop.getNode("a")->parents.isEmpty());
    // The first spelling names the tag; later ones join it.
    TagGraph cased = buildTagGraphFromPaths({{"Projects", "Alpha"}, {"projects", "alpha"}});
    EXPECT_EQ(cased.nodes().size(), 2);
    EXPECT_EQ(activeNameFor(cased, "alpha"), QStringLiteral("Alpha"));
    // The lookup ignores case but answers with the stored spelling, so differently typed names end
    // up as one.
    EXPECT_EQ(activeNameFor(cased, "ALPHA"), QStringLiteral("Alpha"));
    EXPECT_EQ(activeNameFor(cased, "Beta"), std::nullopt);
}

TEST_F(TagMergeService, FrontMatterPathsBecomeNestedTagsAndNames) {
    // Before the vault's tags are loaded: the last segments as they are, nothing merged.
    EXPECT_EQ(test::wait(importTagsFromMarkdownFrontMatter({"Projects/Alpha", "inbox", "projects/alpha"}, &TagService::instance())),
              QStringList({"Alpha", "inbox", "alpha"}));
    load();
    // Once tags are loaded, both spellings of the path lead to the same tag and its name is given
    // once. The last entry has no segments and adds nothing.
    EXPECT_EQ(test::wait(importTagsFromMarkdownFrontMatter({"Projects/Alpha", "inbox", "projects/alpha", " / "}, &TagService::instance())),
              QStringList({"Alpha", "inbox"}));
    // The import picks the ids, so the new tag has to be looked up by its name.
    const TagNode *alpha = nullptr;
    for (TagNode *n : service().graph().nodes())
        if (n->name == QStringLiteral("Alpha"))
            alpha = n;
    // An ASSERT and not an EXPECT, because the lines below dereference the pointer and take the
    // first parent.
    ASSERT_TRUE(alpha);
    ASSERT_EQ(alpha->parents.size(), 1);
    EXPECT_EQ(service().graph().getNode(alpha->parents.first())->name, QStringLiteral("Projects"));
    EXPECT_TRUE(test::wait(importTagsFromMarkdownFrontMatter({}, &TagService::instance())).isEmpty());
}

// Building the knowledge graph from notes and the derived link index: nodes, one edge per
// linked pair, degrees, radii, isolated notes, refreshes that keep positions, inferred edges
// and node colours.
#include "graph_test_support.h"
#include "core/tags/tag_service.h"
#include "ui/graph/graph_view_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zd {
namespace {

using kg::InferredEdge;
using kg::InferredKind;
using kg::SemanticEvidence;
using kg::inferredPairKey;

using test::derivedWithLinks;
using test::graphNote;

// Pads to three digits, so nid(7) is n007 and the ids sort as text in the same order as their
// numbers.
QString nid(int i) {
    return QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0'));
}

TEST(GraphData, TwoHundredLinkedNotes) {
    // Each note links to the next two; every tenth note links back to its predecessor, which
    // must not make a second edge for the pair.
    QList<std::pair<QString, QString>> links;
    for (int i = 0; i < 200; ++i) {
        links.append({nid(i), nid((i + 1) % 200)});
        links.append({nid(i), nid((i + 2) % 200)});
        // For i = 10 this links back to n009, which already links to n010. For i = 0 the modulo
        // wraps to n199, whose own link to n000 comes later.
        if (i % 10 == 0) links.append({nid(i), nid((i + 199) % 200)});
    }
    // The target is not among the notes below, so this link must add neither an edge nor a degree;
    // the count of 400 would show it.
    links.append({nid(5), "not-shown"});
    auto derived = derivedWithLinks(links);
    GraphViewState state;
    // The state gets a plain pointer, so derived has to outlive it; declaring it first takes care
    // of that.
    state.derived = derived.get();
    state.tags = nullptr;
    for (int i = 0; i < 200; ++i) state.notes.append(graphNote(nid(i), QStringLiteral("Note %1").arg(i)));
    state.currentNoteId = nid(7);
    state.buildGraphData();

    ASSERT_TRUE(state.graphData);
    const GraphData &g = *state.graphData;
    ASSERT_EQ(g.nodes.size(), 200);
    EXPECT_EQ(g.nodes.first()->id, nid(0));
    EXPECT_EQ(g.nodes.at(3)->title, "Note 3");
    EXPECT_EQ(g.edges.size(), 400); // the back links are pairs already seen
    // A set drops repeated keys, so 400 keys for 400 edges means that no pair has a second edge.
    QSet<QString> pairs;
    for (const GraphEdge &e : g.edges) {
        EXPECT_TRUE(e.sourceNode && e.targetNode);
        pairs.insert(inferredPairKey(e.source, e.target));
    }
    EXPECT_EQ(pairs.size(), 400);
    EXPECT_TRUE(g.getNode(nid(7))->isCurrent);
    EXPECT_FALSE(g.getNode(nid(8))->isCurrent);
    // n000 links to 1, 2 and back to 199 before n199's own link to it is met, so that pair
    // keeps n000's direction; 198 links in.
    EXPECT_EQ(g.getNode(nid(0))->outDegree, 3);
    EXPECT_EQ(g.getNode(nid(0))->inDegree, 1);
    EXPECT_EQ(g.getNode(nid(10))->outDegree, 2); // its link back to n009 is a pair already met
    EXPECT_EQ(g.getNode(nid(11))->outDegree, 2);
    // The links in come from n009, two before, and n010, one before.
    EXPECT_EQ(g.getNode(nid(11))->inDegree, 2);
    int maxDegree = 0;
    for (const auto &n : g.nodes) maxDegree = std::max(maxDegree, n->degree());
    for (const auto &n : g.nodes) {
        // The radius grows with the square root of the degree relative to the highest. In this
        // ring each note belongs to four pairs, two on either side, so the root is 1 and the
        // formula gives 3 + 31 = 34.
        EXPECT_NEAR(n->radius, 3 + std::sqrt(double(n->degree()) / maxDegree) * 31, 1e-9) << n->id.toStdString();
    }
    EXPECT_NEAR(g.getNode(nid(0))->radius, 34, 1e-9); // 150 notes or more: largest radius 34
}

TEST(GraphData, MutualLinksGiveOneEdgeInTheFirstDirection) {
    auto derived = derivedWithLinks({{"b", "a"}, {"a", "b"}, {"a", "hidden"}, {"c", "c"}});
    GraphViewState state;
    state.derived = derived.get();
    state.tags = nullptr;
    state.notes = {graphNote("a", "A"), graphNote("b", "B"), graphNote("c", "C")};
    state.buildGraphData();
    const GraphData &g = *state.graphData;
    ASSERT_EQ(g.edges.size(), 2);
    // The link from b is listed first, yet the edge runs from a, the first of the notes. The
    // dropped second direction must not count in the degrees either, so b has no link out.
    EXPECT_EQ(g.edges.at(0).key(), "a->b");
    EXPECT_EQ(g.getNode("a")->outDegree, 1);
    EXPECT_EQ(g.getNode("b")->inDegree, 1);
    EXPECT_EQ(g.getNode("b")->outDegree, 0);
    // A note that links to itself keeps its edge, and that one edge counts both as a link in and
    // as a link out.
    EXPECT_EQ(g.edges.at(1).key(), "c->c");
    EXPECT_EQ(g.getNode("c")->inDegree, 1);
    EXPECT_EQ(g.getNode("c")->outDegree, 1);
}

// Degrees are set on the nodes by hand and the edge list stays empty, so the test covers just the
// step from degree and node count to radius.
TEST(GraphData, RadiiByNodeCount) {
    struct Case {
        int count;
        double hub;
        double spoke;
    };
    // The hub has degree 4 and each spoke 1, so a spoke's root is sqrt(1/4) = 0.5. With 5 nodes
    // the largest radius is 18 and the spoke gets 3 + 0.5 * 15 = 10.5; 30 nodes raise the largest
    // to 26 and 150 to 34.
    for (const Case c : {Case{5, 18, 10.5}, Case{30, 26, 3 + std::sqrt(0.25) * 23}, Case{150, 34, 3 + std::sqrt(0.25) * 31}}) {
        SCOPED_TRACE(c.count);
        QList<std::shared_ptr<GraphNode>> nodes;
        QList<GraphEdge> edges;
        for (int i = 0; i < c.count; ++i) {
            auto n = std::make_shared<GraphNode>();
            n->id = QString::number(i);
            n->outDegree = i == 0 ? 4 : 0;
            n->inDegree = (i >= 1 && i <= 4) ? 1 : 0;
            nodes.append(n);
        }
        GraphData g(nodes, edges);
        EXPECT_DOUBLE_EQ(g.nodes.at(0)->radius, c.hub);
        EXPECT_DOUBLE_EQ(g.nodes.at(1)->radius, c.spoke);
        // Five nodes are the hub and its four spokes, so index 5 exists only in the larger graphs.
        // That node has no links and gets the smallest radius.
        if (c.count > 5) {
            EXPECT_DOUBLE_EQ(g.nodes.at(5)->radius, 3);
        }
    }
    QList<std::shared_ptr<GraphNode>> loose = {std::make_shared<GraphNode>(), std::make_shared<GraphNode>()};
    // A value the constructor has to overwrite. With no links at all there is no highest degree to
    // divide by, and the nodes get a fixed radius of 5.
    loose[0]->radius = 9;
    GraphData g(loose, {});
    EXPECT_EQ(g.nodes.at(0)->radius, 5);
}

TEST(GraphData, HideIsolatedKeepsTheOpenNote) {
    auto derived = derivedWithLinks({{"a", "b"}});
    GraphViewState state;
    state.derived = derived.get();
    state.tags = nullptr;
    state.notes = {graphNote("a", "A"), graphNote("b", "B"), graphNote("c", "C"), graphNote("d", "D")};
    state.currentNoteId = "c";
    state.hideIsolated = true;
    state.buildGraphData();
    QStringList ids;
    for (const auto &n : state.graphData->nodes) ids << n->id;
    // Neither c nor d has a link; c stays because it is the open note.
    EXPECT_EQ(ids, (QStringList{"a", "b", "c"}));

    // Only inferred links count as connections when only inferred links are shown.
    state.linkSource = GraphLinkSource::inferred;
    // This edge gives d, left out of the first graph, a connection, so it has to come back.
    state.inferredEdges = {InferredEdge{"d", "a", InferredKind::mention, "A", "see A", {}, {}}};
    state.buildGraphData();
    ids.clear();
    for (const auto &n : state.graphData->nodes) ids << n->id;
    EXPECT_EQ(ids, (QStringList{"a", "b", "c", "d"}));
    ASSERT_EQ(state.graphData->inferredEdges.size(), 1);
    EXPECT_TRUE(state.graphData->inferredEdges.at(0).hasMention());
}

TEST(GraphData, UnchangedGraphIsRefreshedInPlace) {
    auto derived = derivedWithLinks({{"a", "b"}});
    GraphViewState state;
    state.derived = derived.get();
    state.tags = nullptr;
    int layouts = 0, repaints = 0;
    // Counting both callbacks tells a refresh from a rebuild: each build repaints, but a layout is
    // scheduled only when a new graph is made.
    state.scheduleLayout = [&] { ++layouts; };
    state.repaint = [&] { ++repaints; };
    state.notes = {graphNote("a", "A"), graphNote("b", "B")};
    state.buildGraphData();
    EXPECT_EQ(layouts, 1);
    // A second owner keeps the first graph alive, so its address can be compared safely after
    // later builds.
    auto first = state.graphData;
    first->getNode("a")->x = 40;
    // A radius that no calculation here would give, so finding it again proves that the refresh
    // did not recompute it.
    first->getNode("a")->radius = 99;
    state.notes = {graphNote("a", "Renamed"), graphNote("b", "B")};
    state.currentNoteId = "b";
    state.colorMode = NodeColorMode::byDegree;
    state.buildGraphData();
    EXPECT_EQ(state.graphData, first);
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(repaints, 2);
    // The refresh updates the open note and the colours but leaves the title and radius of the
    // existing nodes; the new title arrives with the next new graph.
    EXPECT_EQ(first->getNode("a")->title, "A");
    EXPECT_EQ(first->getNode("a")->radius, 99);
    EXPECT_TRUE(first->getNode("b")->isCurrent);
    EXPECT_EQ(first->getNode("a")->color, QColor(0xE9, 0xC4, 0x6A));

    // A new note makes a new graph; surviving notes keep their places.
    state.notes.append(graphNote("c", "C"));
    state.buildGraphData();
    EXPECT_NE(state.graphData, first);
    // The position is carried over by id into a new node object, while the rest is read from the
    // notes again.
    EXPECT_EQ(state.graphData->getNode("a")->x, 40);
    EXPECT_EQ(state.graphData->getNode("a")->title, "Renamed");
    EXPECT_EQ(layouts, 2);
}

TEST(GraphData, InferredEdgesToHiddenNotesAreDropped) {
    auto a = std::make_shared<GraphNode>(), b = std::make_shared<GraphNode>();
    a->id = "a";
    b->id = "b";
    GraphData g({a, b}, {});
    GraphEdge in = GraphEdge::fromInferred({"a", "b", InferredKind::semantic, {}, {}, SemanticEvidence{2}, {}});
    GraphEdge out = GraphEdge::fromInferred({"a", "zz", InferredKind::mention, {}, {}, {}, {}});
    // The edge to the unknown node comes first, so the one that is kept must move to index 0.
    g.setInferredEdges({out, in});
    ASSERT_EQ(g.inferredEdges.size(), 1);
    EXPECT_EQ(g.inferredEdges.at(0).targetNode, g.getNode("b"));
    EXPECT_FALSE(g.inferredEdges.at(0).hasMention());
    // The two calls differ in the second argument alone. The graph has no plain edges, so b can be
    // reached only through the inferred one, which that argument lets in.
    EXPECT_EQ(g.getConnectedNodeIds("a", false, true), QStringList());
    EXPECT_EQ(g.getConnectedNodeIds("a", true, true), QStringList{"b"});
}

TEST(GraphData, ColourModes) {
    auto derived = derivedWithLinks({});
    GraphViewState state;
    state.derived = derived.get();
    state.tags = nullptr;
    state.notes = {graphNote("old", "Old", 1000, {"work"}), graphNote("new", "New", 5000, {"work"}),
                   graphNote("mid", "Mid", 3000, {"home"}), graphNote("undated", "U")};
    state.colorMode = NodeColorMode::byAge;
    state.buildGraphData();
    const GraphData &g = *state.graphData;
    EXPECT_EQ(g.getNode("old")->color->hslHue(), 240);
    EXPECT_EQ(g.getNode("new")->color->hslHue(), 30);
    // The hue runs evenly from 240 for the oldest to 30 for the newest: 3000 lies halfway between
    // 1000 and 5000, so 240 - 0.5 * 210 = 135. A note without a date gets the hue of the oldest.
    EXPECT_EQ(g.getNode("mid")->color->hslHue(), 135);
    EXPECT_EQ(g.getNode("undated")->color->hslHue(), 240);

    state.colorMode = NodeColorMode::byTag;
    // Recolours the nodes of the existing graph without a build, so the reference g stays valid
    // through the rest of the test.
    state.assignNodeColors();
    EXPECT_EQ(g.getNode("old")->color, g.getNode("new")->color);
    // The hue comes from the tag's hash, so a tag keeps its colour whatever other tags or notes
    // there are.
    EXPECT_EQ(g.getNode("old")->color->hslHue(), int(fnv1a32("work") % 360));
    EXPECT_FALSE(g.getNode("undated")->color.has_value());

    state.colorMode = NodeColorMode::byDegree;
    state.assignNodeColors();
    // There are no links, so this is the colour at the low end, for a degree of 0 when the highest
    // is 0 too.
    EXPECT_EQ(*g.getNode("mid")->color, QColor(0x2C, 0x3E, 0x6B));
    state.colorMode = NodeColorMode::uniform;
    state.assignNodeColors();
    EXPECT_FALSE(g.getNode("mid")->color.has_value());
}

TEST(GraphData, GroupsAreRootTags) {
    // work (root) > project > alpha; home (root); a loose tag that is a root of its own.
    TagService &tags = TagService::instance();
    // The third argument names the parents; a tag without any is a root. The service is a single
    // shared instance, so what is loaded here stays until the unload below.
    tags.load({TagNode("work", "Work"), TagNode("project", "Project", {"work"}), TagNode("alpha", "Alpha", {"project"}),
               TagNode("home", "Home")},
              {});
    auto derived = derivedWithLinks({{"a", "b"}, {"c", "d"}});
    GraphViewState state;
    state.derived = derived.get();
    state.tags = &tags;
    state.notes = {graphNote("a", "A", {}, {"alpha"}), graphNote("b", "B", {}, {"work"}), graphNote("c", "C", {}, {"home"}),
                   graphNote("d", "D", {}, {"missing", "project"}), graphNote("e", "E")};
    state.buildGraphData();
    const GraphData &g = *state.graphData;
    EXPECT_EQ(g.getNode("a")->group, "work");
    EXPECT_EQ(g.getNode("b")->group, "work");
    EXPECT_EQ(g.getNode("c")->group, "home");
    // The first tag of d is not in the tree and is passed over; its second leads through project
    // to work.
    EXPECT_EQ(g.getNode("d")->group, "work");
    EXPECT_FALSE(g.getNode("e")->group.has_value());
    EXPECT_TRUE(g.edges.at(0).sameGroup);  // a and b
    EXPECT_FALSE(g.edges.at(1).sameGroup); // c and d
    // Tags not loaded: groups stay as they were.
    tags.unload();
    ASSERT_FALSE(tags.isLoaded());
    state.assignGroups();
    EXPECT_EQ(g.getNode("a")->group, "work");
}

TEST(GraphData, FnvHashIsTheStandardOne) {
    // FNV-1a over 16-bit units: for ASCII the same as over bytes.
    EXPECT_EQ(fnv1a32(""), 0x811C9DC5u);
    // Fixed values matter because the hue of a tag is taken from this hash: a different result
    // would recolour the notes.
    EXPECT_EQ(fnv1a32("a"), 0xE40C292Cu);
    EXPECT_EQ(fnv1a32("foobar"), 0xBF9CF968u);
}

} // namespace
} // namespace zd

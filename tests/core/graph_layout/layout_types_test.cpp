// Topology classification and the first-parent forest that layouts read out of any graph.
#include "core/graph_layout/layout_types.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// Checks how a graph is classified and how layouts reduce it to a forest and a bounding box. Each
// TopologyCase pairs ids and edges with the expected kind, roots, component count and cycle flag,
// and one loop runs analyze over the table. Further tests cover a very long chain, the choice of
// one parent per node, and bounds taken from centres and sizes.
struct TopologyCase {
    const char *name;
    QStringList ids;
    QList<TopologyEdge> edges;
    TopologyKind kind;
    QStringList roots;
    int components;
    bool cycle;
};

TEST(TopologyDetector, ClassifiesGraphs) {
    const QStringList abcd{"a", "b", "c", "d"};
    // A tree needs one component and at most one incoming edge per node, so a doubled edge already
    // makes a dag. Roots are nodes without incoming edges: a two-cycle has none, while a self loop
    // does not cost its node that place. Edges to missing nodes are ignored.
    const QList<TopologyCase> cases = {
        {"no nodes", {}, {}, TopologyKind::empty, {}, 0, false},
        {"one node", {"a"}, {}, TopologyKind::tree, {"a"}, 1, false},
        {"two loose nodes", {"a", "b"}, {}, TopologyKind::dag, {"a", "b"}, 2, false},
        {"chain", abcd, {{"a", "b"}, {"b", "c"}, {"c", "d"}}, TopologyKind::tree, {"a"}, 1, false},
        {"self loop", {"a"}, {{"a", "a"}}, TopologyKind::cyclic, {"a"}, 1, true},
        {"two-cycle", {"a", "b"}, {{"a", "b"}, {"b", "a"}}, TopologyKind::cyclic, {}, 1, true},
        {"diamond", abcd, {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}}, TopologyKind::dag, {"a"}, 1, false},
        {"doubled edge", {"a", "b"}, {{"a", "b"}, {"a", "b"}}, TopologyKind::dag, {"a"}, 1, false},
        {"edge to a missing node", {"a", "b"}, {{"a", "b"}, {"a", "x"}}, TopologyKind::tree, {"a"}, 1, false},
        {"long cycle", abcd, {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "b"}}, TopologyKind::cyclic, {"a"}, 1, true},
    };
    for (const TopologyCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TopologyAnalysis a = TopologyDetector::analyze(c.ids, c.edges);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.roots, c.roots);
        EXPECT_EQ(a.componentCount, c.components);
        EXPECT_EQ(a.hasCycle, c.cycle);
    }
}

TEST(TopologyDetector, LongChainNeedsNoDeepStack) {
    QStringList ids;
    QList<TopologyEdge> edges;
    for (int i = 0; i < 50000; ++i) {
        ids << QString::number(i);
        if (i > 0) edges.append({QString::number(i - 1), QString::number(i)});
    }
    EXPECT_EQ(TopologyDetector::analyze(ids, edges).kind, TopologyKind::tree);
    // One closing edge makes the whole chain a cycle, so the cycle search also has to cope with
    // the full depth.
    edges.append({QString::number(49999), QString::number(0)});
    EXPECT_EQ(TopologyDetector::analyze(ids, edges).kind, TopologyKind::cyclic);
}

TEST(FirstParentForest, FirstIncomingEdgeDecidesTheParent) {
    LayoutInput in;
    for (const char *id : {"a", "b", "c", "d"}) in.nodes.append({id, {}, 10, 10, {}, false, {}});
    // For c the edge from a comes first and wins over b. For d the first edge comes from the
    // missing x, so b becomes its parent. The self edge on c is skipped.
    in.edges = {{"a", "c"}, {"b", "c"}, {"c", "c"}, {"x", "d"}, {"b", "d"}};
    const FirstParentForest f = FirstParentForest::build(in);
    EXPECT_EQ(f.parent.value("c"), "a");
    EXPECT_EQ(f.parent.value("d"), "b");
    EXPECT_EQ(f.roots, (QStringList{"a", "b"}));
    EXPECT_EQ(f.children.value("b"), QStringList{"d"});
}

TEST(LayoutResult, BoundsCoverEveryPositionedBox) {
    LayoutInput in;
    in.nodes = {{"a", {}, 10, 20, {}, false, {}}, {"b", {}, 4, 4, {}, false, {}}};
    LayoutPositions p;
    // Nodes without a position add nothing, so the result is the default rectangle.
    EXPECT_EQ(LayoutResult::boundsOf(in, p), LayoutRect{});
    p.insert("a", {0, 0});
    p.insert("b", {100, 50});
    // Box a sets the left and top at -5 and -10; b sets the right and bottom at 100 + 2 and 50 +
    // 2.
    EXPECT_EQ(LayoutResult::boundsOf(in, p), (LayoutRect{-5, -10, 102, 52}));
}

} // namespace
} // namespace zd

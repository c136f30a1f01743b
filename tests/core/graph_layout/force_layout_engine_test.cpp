// One-shot force layouts: stress majorization over hop distances, its starts, overlap removal,
// pinned nodes and the hand-over to the simulation for large graphs.
#include "core/graph_layout/force_layout_engine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zd {
namespace {

// Runs the one-shot force engine on small made-up graphs and measures where the nodes land.
// forceGraph names its nodes n0, n1 and so on and gives them one shared size, so edges and checks
// can refer to them by id. A test may set options or a start layout on the engine before it calls
// compute; switching off the overlap pass and the stress iterations uncovers the earlier stages.
// The last test also steps a ForceSimulation by hand and compares it with the engine.
LayoutInput forceGraph(int count, const QList<LayoutRawEdge> &edges, double w = 200, double h = 120) {
    LayoutInput in;
    for (int i = 0; i < count; ++i) {
        LayoutNode n;
        n.id = QStringLiteral("n%1").arg(i);
        n.width = w;
        n.height = h;
        in.nodes.append(n);
    }
    in.edges = edges;
    return in;
}

double gap(const LayoutResult &r, const QString &a, const QString &b) {
    const QPointF d = r.positions.at(a) - r.positions.at(b);
    return std::hypot(d.x(), d.y());
}

TEST(ForceLayoutEngine, PlacesSmallGraphsByHopDistance) {
    EXPECT_TRUE(ForceLayoutEngine().compute({}).isEmpty());
    const LayoutResult one = ForceLayoutEngine().compute(forceGraph(1, {}));
    EXPECT_EQ(one.positions.at("n0"), QPointF(0, 0));
    // Positions are box centres: a 200 by 120 box at the origin reaches 100 to either side and 60
    // up and down.
    EXPECT_EQ(one.bounds, (LayoutRect{-100, -60, 100, 60}));

    const LayoutInput pair = forceGraph(2, {{"n0", "n1", EdgeKind::inferredActive}});
    ForceLayoutOptions noOverlapPass;
    noOverlapPass.removeOverlaps = false;
    EXPECT_NEAR(gap(ForceLayoutEngine(noOverlapPass).compute(pair), "n0", "n1"), 160, 1e-6);
    const LayoutResult apart = ForceLayoutEngine().compute(pair);
    // At 160 apart the 200 wide boxes still overlap; the pass spreads them to 240, their width
    // plus 40 of padding.
    EXPECT_NEAR(gap(apart, "n0", "n1"), 240, 1e-6);
    EXPECT_NEAR(apart.positions.at("n0").y(), apart.positions.at("n1").y(), 1e-6);
    ASSERT_EQ(apart.routedEdges.size(), 1);
    EXPECT_EQ(apart.routedEdges.first().kind, EdgeKind::inferredActive);
    EXPECT_TRUE(apart.routedEdges.first().points.isEmpty());

    // A path of five small nodes stretches to 160 per hop; loose components sit farther off.
    QList<LayoutRawEdge> path;
    for (int i = 0; i < 4; ++i) path.append({QStringLiteral("n%1").arg(i), QStringLiteral("n%1").arg(i + 1)});
    // Boxes of 10 by 10 are far smaller than a hop, so overlap removal has nothing to push and
    // four hops give 4 * 160 = 640.
    const LayoutResult line = ForceLayoutEngine().compute(forceGraph(5, path, 10, 10));
    EXPECT_NEAR(gap(line, "n0", "n4"), 640, 640 * 0.02);
    EXPECT_NEAR(gap(line, "n1", "n2"), 160, 160 * 0.05);
}

TEST(ForceLayoutEngine, HopMatrixMarksUnreachablePairs) {
    // The adjacency lists join 0-1-2 and leave 3 alone. Row i counts the hops from node i: 0 for
    // itself, -1 where no path leads.
    const ForceLayoutEngine::HopMatrix hops = ForceLayoutEngine::allPairsHops(4, {{1}, {0, 2}, {1}, {}});
    EXPECT_EQ(hops[0], (std::vector<int>{0, 1, 2, -1}));
    EXPECT_EQ(hops[3], (std::vector<int>{-1, -1, -1, 0}));
}

TEST(ForceLayoutEngine, PinnedNodesStayAndOthersMoveTheWholeOverlap) {
    LayoutInput in = forceGraph(2, {{"n0", "n1"}});
    in.nodes[0].pinned = true;
    in.nodes[0].pinnedPosition = QPointF(500, 300);
    const LayoutResult r = ForceLayoutEngine().compute(in);
    EXPECT_EQ(r.positions.at("n0"), QPointF(500, 300));
    // The free node took the whole push: its padded box now just touches the pinned one.
    const QPointF d = r.positions.at("n0") - r.positions.at("n1");
    // Clearing one axis is enough to part two boxes, so the smaller overlap must be zero: above
    // zero they still overlap, below zero the push went too far.
    const double overlapX = 240 - std::abs(d.x()), overlapY = 160 - std::abs(d.y());
    EXPECT_NEAR(std::min(overlapX, overlapY), 0, 1e-6);

    // Two pinned boxes on one spot stay overlapping.
    std::vector<double> x{0, 0}, y{0, 0};
    LayoutInput both = forceGraph(2, {});
    both.nodes[0].pinned = both.nodes[1].pinned = true;
    ForceLayoutEngine::collisionPass(both.nodes, x, y);
    EXPECT_EQ(x, (std::vector<double>{0, 0}));
}

TEST(ForceLayoutEngine, SeedsAndStartsAreDeterministic) {
    LayoutResult seed;
    seed.positions.insert("n0", QPointF(1000, 1000));
    ForceLayoutOptions raw;
    raw.removeOverlaps = false;
    // With no stress iterations and no overlap pass, compute returns its starting positions, which
    // are what this test is after.
    raw.stressMaxIterations = 0;
    const LayoutResult start = ForceLayoutEngine(raw, seed).compute(forceGraph(3, {}));
    EXPECT_EQ(start.positions.at("n0"), QPointF(1000, 1000));
    // Nodes the seed leaves out start within 80 of the origin on either axis, however far away the
    // seeded node is.
    for (const QString id : {"n1", "n2"}) {
        EXPECT_LE(std::abs(start.positions.at(id).x()), 80);
        EXPECT_LE(std::abs(start.positions.at(id).y()), 80);
    }
    // A hundred nodes start from three pivots: a path lies on a line.
    QList<LayoutRawEdge> path;
    for (int i = 0; i < 99; ++i) path.append({QStringLiteral("n%1").arg(i), QStringLiteral("n%1").arg(i + 1)});
    const LayoutResult pivots = ForceLayoutEngine(raw).compute(forceGraph(100, path, 10, 10));
    // 99 hops * 160 = 15840, reached before a single stress iteration has run.
    EXPECT_NEAR(pivots.positions.at("n99").x(), 99 * 160, 1e-6);
    EXPECT_NEAR(pivots.positions.at("n50").y(), 0, 1e-6);
    // Twenty-nine links join the thirty nodes in an open path; two separate engines must place
    // them alike.
    const LayoutInput ring = forceGraph(30, path.mid(0, 29), 10, 10);
    const LayoutResult a = ForceLayoutEngine().compute(ring), b = ForceLayoutEngine().compute(ring);
    EXPECT_EQ(a.positions.points(), b.positions.points());
}

TEST(ForceLayoutEngine, LargeGraphsRunTheSimulation) {
    QList<LayoutRawEdge> edges;
    for (int i = 1; i < 501; ++i) edges.append({"n0", QStringLiteral("n%1").arg(i)});
    ForceLayoutOptions quick;
    quick.maxTicks = 3;
    const LayoutInput big = forceGraph(501, edges, 20, 20);
    const LayoutResult r = ForceLayoutEngine(quick).compute(big);
    ForceSimulation sim(big);
    // The simulation needs the engine's settings and as many ticks as maxTicks, or the two runs
    // would drift apart.
    sim.repulsion = quick.repulsion;
    sim.springStrength = quick.springStrength;
    sim.centerGravity = quick.centerGravity;
    sim.nodePadding = quick.nodePadding;
    sim.convergenceThreshold = quick.convergenceThreshold;
    sim.stableTicksRequired = quick.stableTicksRequired;
    for (int i = 0; i < 3; ++i) sim.tick();
    EXPECT_EQ(r.positions.points(), sim.currentResult().positions.points());
    // At 500 nodes the stress path keeps 160 per hop along a path.
    QList<LayoutRawEdge> path;
    for (int i = 0; i < 499; ++i) path.append({QStringLiteral("n%1").arg(i), QStringLiteral("n%1").arg(i + 1)});
    const LayoutResult stress = ForceLayoutEngine().compute(forceGraph(500, path, 1, 1));
    EXPECT_NEAR(gap(stress, "n0", "n1"), 160, 1);
    EXPECT_NEAR(gap(stress, "n0", "n499"), 499 * 160, 1);
}

} // namespace
} // namespace zd

// The interactive force simulation: convergence, pins and drags, hierarchy, overlap removal,
// the spatial grid, and determinism.
#include "core/graph_layout/force_simulation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zd {
namespace {

// Steps the interactive simulation tick by tick and reads its state between steps. The graphs come
// from box and ringOf, and an optional seed layout fixes where the nodes start. Tests set the
// public strengths on the simulation before the first tick; putting them to zero leaves a single
// effect at work, so its result can be worked out by hand. currentResult gives the positions,
// routed edges and bounds reached so far. Two runs with equal input serve as a check on each
// other, and the spatial grid is also tested on its own.
LayoutNode box(const QString &id, double w = 20, double h = 20, std::optional<QString> group = {}) {
    LayoutNode n;
    n.id = id;
    n.width = w;
    n.height = h;
    n.group = group;
    return n;
}

// The modulo closes the ring: with four nodes the last edge runs from n3 back to n0.
LayoutInput ringOf(int count) {
    LayoutInput in;
    for (int i = 0; i < count; ++i) {
        in.nodes.append(box(QStringLiteral("n%1").arg(i)));
        in.edges.append({QStringLiteral("n%1").arg(i), QStringLiteral("n%1").arg((i + 1) % count)});
    }
    return in;
}

TEST(ForceSimulation, EmptySimulationConvergesAtOnce) {
    ForceSimulation sim(LayoutInput{});
    // Even with nothing to move, convergence is settled by a tick and not by the constructor.
    EXPECT_FALSE(sim.converged());
    sim.tick();
    EXPECT_TRUE(sim.converged());
    EXPECT_TRUE(sim.currentResult().isEmpty());
    EXPECT_EQ(sim.currentResult().bounds, LayoutRect{});
}

TEST(ForceSimulation, GraphConvergesWithSpringsNearRestLength) {
    LayoutInput in = ringOf(30);
    // A chord across the ring brings the edge count to 31 and gives the springs two loops to
    // balance.
    in.edges.append(LayoutRawEdge{"n0", "n15", EdgeKind::manual});
    ForceSimulation sim(in);
    // The knowledge graph's tuning.
    sim.repulsion = 480;
    sim.springStrength = 0.05;
    sim.centerGravity = 0.012;
    int ticks = 0;
    // The cap turns a run that fails to settle into a failed assertion instead of an endless loop.
    while (!sim.converged() && ticks < 2000) {
        sim.tick();
        ++ticks;
    }
    ASSERT_TRUE(sim.converged()) << "still moving after " << ticks << " ticks";
    EXPECT_GT(ticks, 20);
    EXPECT_LT(sim.lastMaxDisplacement(), sim.convergenceThreshold);
    const LayoutResult r = sim.currentResult();
    ASSERT_EQ(r.positions.size(), 30);
    EXPECT_EQ(r.routedEdges.size(), 31);
    // No two boxes overlap (with half the padding around each) once it has settled.
    const double reach = 20 + sim.nodePadding;
    for (int i = 0; i < 30; ++i) {
        for (int j = i + 1; j < 30; ++j) {
            const QPointF a = r.positions.at(QStringLiteral("n%1").arg(i)), b = r.positions.at(QStringLiteral("n%1").arg(j));
            // Boxes overlap when they are too close on both axes at once. The 0.5 allows for the
            // small motion that convergence still permits.
            EXPECT_FALSE(std::abs(a.x() - b.x()) < reach - 0.5 && std::abs(a.y() - b.y()) < reach - 0.5) << i << " " << j;
        }
    }
    // Linked neighbours sit much closer than the graph is wide.
    const double width = r.bounds.right - r.bounds.left;
    const QPointF a = r.positions.at("n3"), b = r.positions.at("n4");
    EXPECT_LT(std::hypot(a.x() - b.x(), a.y() - b.y()), width / 2);
}

TEST(ForceSimulation, SameSeedSameRun) {
    // Neither run gets a seed layout, so the simulation's own starting positions must repeat as
    // well.
    ForceSimulation a(ringOf(12)), b(ringOf(12));
    for (int i = 0; i < 40; ++i) {
        a.tick();
        b.tick();
    }
    const LayoutResult ra = a.currentResult(), rb = b.currentResult();
    for (const QString &id : ra.positions.ids()) EXPECT_EQ(ra.positions.at(id), rb.positions.at(id));
}

TEST(ForceSimulation, CoincidentNodesArePushedApart) {
    LayoutInput in;
    in.nodes = {box("a"), box("b")};
    LayoutResult seed;
    seed.positions.insert("a", {5, 5});
    seed.positions.insert("b", {5, 5});
    ForceSimulation sim(in, false, seed);
    // Two centres on one spot give no direction to push in, yet a single tick has to part them.
    sim.tick();
    const LayoutResult r = sim.currentResult();
    const QPointF d = r.positions.at("a") - r.positions.at("b");
    EXPECT_GE(std::max(std::abs(d.x()), std::abs(d.y())), 20 + sim.nodePadding - 1e-9);
}

TEST(ForceSimulation, PinnedNodeStaysAndOthersMoveTheFullOverlap) {
    LayoutInput in;
    in.nodes = {box("a"), box("b")};
    LayoutResult seed;
    seed.positions.insert("a", {0, 0});
    seed.positions.insert("b", {10, 0});
    ForceSimulation sim(in, false, seed);
    // With no edges, repulsion or gravity, overlap removal is left as the sole cause of movement.
    sim.repulsion = 0;
    sim.centerGravity = 0;
    sim.pinNode("a", {0, 0});
    // Pinning an unknown id has no effect: the list checked below holds just a.
    sim.pinNode("missing", {1, 1});
    sim.tick();
    const LayoutResult r = sim.currentResult();
    EXPECT_EQ(r.positions.at("a"), QPointF(0, 0));
    // Overlap in x: (10 + 4) * 2 - 10 = 18; b moves all of it.
    EXPECT_DOUBLE_EQ(r.positions.at("b").x(), 28);
    EXPECT_EQ(sim.pinnedNodeIds(), QStringList{"a"});
    for (int i = 0; i < 50; ++i) sim.tick();
    EXPECT_EQ(sim.currentResult().positions.at("a"), QPointF(0, 0));
}

TEST(ForceSimulation, DragPinsTheNodeAndResetsQuietTicks) {
    ForceSimulation sim(ringOf(4));
    for (int i = 0; i < 400 && !sim.converged(); ++i) sim.tick();
    ASSERT_TRUE(sim.converged());
    // Picking a node up already ends the converged state, before it has moved.
    sim.startDrag("n1");
    EXPECT_FALSE(sim.converged());
    sim.updateDrag("n1", {500, 500});
    // Ending the drag clears the dragged id but leaves the node pinned where it was dropped, so
    // the springs of its two neighbours cannot pull it back.
    sim.endDrag();
    EXPECT_FALSE(sim.draggedNodeId().has_value());
    EXPECT_EQ(sim.pinnedNodeIds(), QStringList{"n1"});
    sim.tick();
    EXPECT_EQ(sim.currentResult().positions.at("n1"), QPointF(500, 500));
    sim.restart();
    EXPECT_EQ(sim.tickCount(), 0);
}

TEST(ForceSimulation, HierarchyMovesChildAndParentByAQuarterEach) {
    LayoutInput in;
    in.nodes = {box("p", 20, 20), box("c", 20, 20)};
    in.edges = {{"p", "c"}};
    LayoutResult seed;
    seed.positions.insert("p", {0, 0});
    seed.positions.insert("c", {300, 0}); // far apart: no overlap, no repulsion
    ForceSimulation sim(in, true, seed);
    // The remaining forces are switched off so that the hierarchy rule alone moves the nodes.
    sim.repulsion = 0;
    sim.springStrength = 0;
    sim.centerGravity = 0;
    sim.edgeNodeStrength = 0;
    sim.tick();
    // Shortfall: gap 20 + 24 = 44 minus dy 0; a quarter of it each way.
    const LayoutResult r = sim.currentResult();
    // A quarter of 44 is 11. The parent goes up and the child down, so one tick closes 22 of the
    // gap and leaves the other half for later ticks.
    EXPECT_DOUBLE_EQ(r.positions.at("p").y(), -11);
    EXPECT_DOUBLE_EQ(r.positions.at("c").y(), 11);
}

TEST(ForceSimulation, EdgesToMissingNodesAndSelfLoops) {
    LayoutInput in;
    in.nodes = {box("a"), box("b")};
    // The edge to x has no end node and is dropped. The self loop stays, so two springs and two
    // routed edges remain, in input order.
    in.edges = {{"a", "x"}, {"a", "a"}, {"a", "b"}};
    ForceSimulation sim(in);
    EXPECT_EQ(sim.springs().size(), 2u);
    const LayoutResult r = sim.currentResult();
    ASSERT_EQ(r.routedEdges.size(), 2);
    EXPECT_EQ(r.routedEdges.at(0).to, "a");
    EXPECT_EQ(r.routedEdges.at(1).to, "b");
    // Degrees count every edge: a has 4 ends, so with the default factor 0 the rest stays 20 + 8 + 24.
    EXPECT_DOUBLE_EQ(sim.springs()[1].restLength, 52);
}

// Edges push only the nodes within their reach, so finding those nodes through the grid
// must give exactly the positions of the walk over every node.
TEST(ForceSimulation, EdgePushThroughTheGridMatchesTheFullWalk) {
    LayoutInput in;
    for (int i = 0; i < 120; ++i) {
        // Five widths and three heights vary the boxes, so nodes differ in how close they may come
        // to an edge.
        in.nodes.append(box(QStringLiteral("n%1").arg(i), 10 + (i % 5) * 12, 10 + (i % 3) * 9));
        if (i > 0) in.edges.append({QStringLiteral("n%1").arg(i / 2), QStringLiteral("n%1").arg(i)});
        // Every seventh node gets an extra link: n7 goes to (7 * 13) % 120 = n91, while n0 and n70
        // link to themselves.
        if (i % 7 == 0) in.edges.append({QStringLiteral("n%1").arg(i), QStringLiteral("n%1").arg((i * 13) % 120)});
    }
    // Spread over many cells on both sides of zero, with some nodes right on an edge.
    LayoutResult seed;
    // Eleven columns 60 apart run from -330 to 270, and the rows cover the same range.
    for (int i = 0; i < 120; ++i) seed.positions.insert(QStringLiteral("n%1").arg(i), QPointF((i % 11) * 60 - 330, (i / 11) * 60 - 330));
    ForceSimulation grid(in, false, seed), full(in, false, seed);
    full.edgePushThroughGrid = false;
    for (ForceSimulation *sim : {&grid, &full}) {
        sim->repulsion = 480;
        sim->springStrength = 0.05;
        sim->centerGravity = 0.012;
        sim->pinNode("n3", {10, 10});
    }
    for (int t = 0; t < 200; ++t) {
        grid.tick();
        full.tick();
    }
    const LayoutResult a = grid.currentResult(), b = full.currentResult();
    for (const QString &id : a.positions.ids()) ASSERT_EQ(a.positions.at(id), b.positions.at(id)) << id.toStdString();
    // Qt compares QPointF values with a small tolerance, but this is a plain double and has to
    // match to the last bit after 200 ticks.
    EXPECT_EQ(grid.lastMaxDisplacement(), full.lastMaxDisplacement());
}

TEST(SpatialHashGrid, CellsAndKeys) {
    // Cells are 100 wide and the division cuts toward zero, so cell 0 covers everything between
    // -100 and 100, twice the width of the others.
    EXPECT_EQ(SpatialHashGrid::cellOf(99), 0);
    EXPECT_EQ(SpatialHashGrid::cellOf(-99), 0);
    EXPECT_EQ(SpatialHashGrid::cellOf(-100), -1);
    EXPECT_EQ(SpatialHashGrid::cellOf(250), 2);
    // Keys repeat after 65536 columns, so an equal key does not prove that two cells are the same.
    EXPECT_EQ(SpatialHashGrid::keyOf(0, 0), SpatialHashGrid::keyOf(65536, 0));
    EXPECT_NE(SpatialHashGrid::keyOf(0, 0), SpatialHashGrid::keyOf(1, 0));

    std::vector<SimNode> nodes(3);
    for (int i = 0; i < 3; ++i) {
        nodes[size_t(i)].index = i;
        nodes[size_t(i)].width = nodes[size_t(i)].height = 10;
    }
    nodes[0].x = 0;
    nodes[1].x = 150; // a neighbouring cell
    nodes[2].x = 450; // too far
    SpatialHashGrid grid;
    grid.rebuild(nodes);
    // The search covers the cell of the point and those around it: 150 lies in cell 1, 450 in cell
    // 4. The results point into the vector, which must not be resized while they are in use.
    const std::vector<SimNode *> near = grid.getNeighbors(0, 0);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(near[0], &nodes[0]);
    EXPECT_EQ(near[1], &nodes[1]);
    EXPECT_EQ(grid.nodesInCells(-10, -10, 460, 10, 100), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(grid.nodesInCells(120, -10, 160, 10, 100), (std::vector<int>{1}));
    // From -10 to 460 the range spans cells 0 to 4. Under a limit of 3 there is no value at all,
    // which callers must tell apart from an empty list.
    EXPECT_FALSE(grid.nodesInCells(-10, -10, 460, 10, 3).has_value());
}

TEST(ForceSimulation, FarNodesDoNotRepel) {
    LayoutInput in;
    in.nodes = {box("a"), box("b")};
    LayoutResult seed;
    seed.positions.insert("a", {0, 0});
    seed.positions.insert("b", {190, 0}); // neighbouring cells but beyond repulsion range? no: 190 < 300
    ForceSimulation near(in, false, seed);
    near.centerGravity = 0;
    near.tick();
    EXPECT_LT(near.currentResult().positions.at("a").x(), 0);
    LayoutResult farSeed;
    farSeed.positions.insert("a", {0, 0});
    // 350 is past the repulsion range of 300, so a must not move at all, not even slightly.
    farSeed.positions.insert("b", {350, 0});
    ForceSimulation far(in, false, farSeed);
    far.centerGravity = 0;
    far.tick();
    EXPECT_EQ(far.currentResult().positions.at("a").x(), 0);
}

} // namespace
} // namespace zd

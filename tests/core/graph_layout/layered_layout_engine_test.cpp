// Layered layouts: cycle breaking, longest-path ranks, waypoints for long links, fewer
// crossings, and packed coordinates.
#include "core/graph_layout/layered_layout_engine.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// Checks layered layouts against coordinates worked out by hand. Nodes are ranked by their longest
// incoming path once cycles are broken, each rank becomes a row, and links that skip a row get
// waypoints there. Sized gives a node 100 by 40 unless a test says otherwise, and layeredGraph
// turns a list of them into engine input. The tests go from exact positions through routing and
// crossing counts to graphs of 50,000 nodes.
struct Sized {
    QString id;
    double width = 100;
    double height = 40;
};

LayoutInput layeredGraph(const QList<Sized> &nodes, const QList<LayoutRawEdge> &edges) {
    LayoutInput in;
    for (const Sized &s : nodes) {
        LayoutNode n;
        n.id = s.id;
        n.width = s.width;
        n.height = s.height;
        in.nodes.append(n);
    }
    in.edges = edges;
    return in;
}

TEST(LayeredLayoutEngine, PlacesLayersAndPacksThem) {
    struct Case {
        const char *name;
        LayoutInput input;
        QList<std::pair<QString, QPointF>> centres;
        LayoutRect bounds;
    };
    // Rows are 100 apart. In the chain of heights, a takes 0 to 40, b 140 to 200 and c 300 to 320,
    // which gives centres 20, 170 and 310. Neighbours in a row are 72 apart: b starts at 172 and
    // has its centre at 197. A row is at least 8 tall, so flat nodes lie at 4 and at 108 + 4 =
    // 112, though their own bounds have no height to add.
    const QList<Case> cases = {
        {"one node", layeredGraph({{"a", 120, 40}}, {}), {{"a", {60, 20}}}, {0, 0, 120, 40}},
        {"two loose nodes", layeredGraph({{"a", 100, 40}, {"b", 50, 20}}, {}), {{"a", {50, 20}}, {"b", {197, 20}}},
         {0, 0, 222, 40}},
        {"chain of heights", layeredGraph({{"a", 10, 40}, {"b", 10, 60}, {"c", 10, 20}}, {{"a", "b"}, {"b", "c"}}),
         {{"a", {5, 20}}, {"b", {5, 170}}, {"c", {5, 310}}}, {0, 0, 10, 320}},
        {"cycle", layeredGraph({{"a"}, {"b"}, {"c"}}, {{"a", "b"}, {"b", "c"}, {"c", "a"}}),
         {{"a", {50, 20}}, {"b", {50, 160}}, {"c", {50, 300}}}, {0, 0, 100, 320}},
        {"two-cycle", layeredGraph({{"a"}, {"b"}}, {{"a", "b"}, {"b", "a"}}), {{"a", {50, 20}}, {"b", {50, 160}}},
         {0, 0, 100, 180}},
        {"flat nodes", layeredGraph({{"a", 10, 0}, {"b", 10, 0}}, {{"a", "b"}}), {{"a", {5, 4}}, {"b", {5, 112}}},
         {0, 4, 10, 112}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutResult r = LayeredLayoutEngine().compute(c.input);
        // Waypoints of long links must not show up as extra positions.
        ASSERT_EQ(r.positions.size(), c.centres.size());
        for (const auto &[id, p] : c.centres) EXPECT_EQ(r.positions.at(id), p) << id.toStdString();
        EXPECT_EQ(r.bounds, c.bounds);
    }
    EXPECT_TRUE(LayeredLayoutEngine().compute({}).isEmpty());
}

TEST(LayeredLayoutEngine, RoutesLongLinksAndKeepsDroppedOnes) {
    const LayoutInput in = layeredGraph({{"a"}, {"b"}, {"c"}, {"d"}},
                                        {{"a", "b"}, {"b", "c"}, {"a", "c", EdgeKind::inferredPending}, {"c", "a"},
                                         {"a", "a"}, {"a", "ghost"}, {"c", "d"}});
    const LayoutResult r = LayeredLayoutEngine().compute(in);
    // Of seven edges, the self loop and the one to a missing node are left out; the link that
    // closes the cycle stays.
    ASSERT_EQ(r.routedEdges.size(), 5);
    // The longest path decides: c is two rows down by way of b, although a also links to it
    // directly. Two rows of 140 plus half a height give 300.
    EXPECT_EQ(r.positions.at("c").y(), 300);
    const LayoutRoutedEdge &skip = r.routedEdges.at(2);
    EXPECT_EQ(skip.from, "a");
    EXPECT_EQ(skip.kind, EdgeKind::inferredPending);
    ASSERT_EQ(skip.points.size(), 1);
    EXPECT_EQ(skip.points.first().y(), r.positions.at("b").y());
    // The link that was set aside to break the cycle keeps its own direction and gets no waypoint,
    // even though it passes a row.
    const LayoutRoutedEdge &back = r.routedEdges.at(3);
    EXPECT_EQ(back.from, "c");
    EXPECT_EQ(back.to, "a");
    EXPECT_TRUE(back.points.isEmpty());
    EXPECT_TRUE(r.routedEdges.at(0).points.isEmpty());
    EXPECT_EQ(r.routedEdges.at(4).to, "d");
}

TEST(LayeredLayoutEngine, OrdersLayersToUncross) {
    // a→y and b→x cross in the first order; the sweeps swap one layer.
    const LayoutInput in = layeredGraph({{"a"}, {"b"}, {"x"}, {"y"}}, {{"a", "y"}, {"b", "x"}});
    const LayoutResult r = LayeredLayoutEngine().compute(in);
    // Swapping either row removes the crossing, so the check compares the two orders and does not
    // fix one of them.
    EXPECT_EQ(r.positions.at("a").x() < r.positions.at("b").x(), r.positions.at("y").x() < r.positions.at("x").x());
    LayeredLayoutOptions fixed;
    fixed.reduceCrossings = false;
    // Without the sweeps the rows keep input order and the crossing stays.
    const LayoutResult first = LayeredLayoutEngine(fixed).compute(in);
    EXPECT_LT(first.positions.at("a").x(), first.positions.at("b").x());
    EXPECT_LT(first.positions.at("x").x(), first.positions.at("y").x());
}

TEST(LayeredLayoutEngine, CountsCrossingsAndMedians) {
    struct MedianCase {
        std::vector<int> values;
        double median;
    };
    // An even count takes the mean of the middle two, so 1 and 4 give 2.5; an empty list gives 0.
    for (const MedianCase &c : {MedianCase{{}, 0}, MedianCase{{3}, 3}, MedianCase{{1, 4}, 2.5}, MedianCase{{0, 2, 9}, 2}})
        EXPECT_EQ(LayeredLayoutEngine::medianInt(c.values), c.median);
    // One node listing its farther target first counts as a crossing.
    LayeredLayoutEngine::Layers layers{{0}, {1, 2}};
    LayeredLayoutEngine::Lists successors{{2, 1}, {}, {}};
    const std::vector<int> position{0, 0, 1}, rank{0, 1, 1};
    // Two links from one node cannot cross when drawn, but the counter goes by list order.
    // Successors must be sorted by position first, or the count comes out too high.
    EXPECT_EQ(LayeredLayoutEngine::countBilayerCrossings(layers, successors, position, rank), 1);
    successors[0] = {1, 2};
    EXPECT_EQ(LayeredLayoutEngine::countBilayerCrossings(layers, successors, position, rank), 0);
}

TEST(LayeredLayoutEngine, LongChainsAndWideStarsFinish) {
    QList<Sized> nodes;
    QList<LayoutRawEdge> chain, star;
    for (int i = 0; i < 50000; ++i) {
        nodes.append(Sized{QString::number(i), 10, 10});
        if (i > 0) {
            chain.append({QString::number(i - 1), QString::number(i)});
            star.append({QString::number(i), "0"});
        }
    }
    // The closing link turns the chain into one long cycle.
    chain.append(LayoutRawEdge{"49999", "0"});
    const LayoutResult c = LayeredLayoutEngine().compute(layeredGraph(nodes, chain));
    // A row step is 10 of height plus 100 of gap. At this depth, a walk that recursed once per
    // node could run out of stack.
    EXPECT_EQ(c.positions.at("49999").y(), 5 + 49999 * 110.0);
    EXPECT_TRUE(c.routedEdges.last().points.isEmpty());
    // Notes linking both ways along a chain break a cycle at every step.
    QList<LayoutRawEdge> both;
    for (int i = 1; i < 50000; ++i) {
        both.append({QString::number(i - 1), QString::number(i)});
        both.append({QString::number(i), QString::number(i - 1)});
    }
    const LayoutResult twoWay = LayeredLayoutEngine().compute(layeredGraph(nodes, both));
    // The backward links must not change the ranks, so the last node lies as deep as in the plain
    // chain.
    EXPECT_EQ(twoWay.positions.at("49999").y(), 5 + 49999 * 110.0);
    const LayoutResult s = LayeredLayoutEngine().compute(layeredGraph(nodes, star));
    // The links point at node 0, which puts it below the 49,999 others: 10 + 100 + 5 = 115.
    EXPECT_EQ(s.positions.at("0").y(), 115);
    EXPECT_EQ(s.positions.size(), 50000);
}

} // namespace
} // namespace zd

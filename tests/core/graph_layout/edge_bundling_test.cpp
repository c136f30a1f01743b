// Edge bundling: the schedule, straight fall-backs, parallel edges drawn together and
// incompatible edges left alone.
#include "core/graph_layout/edge_bundling.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zd {
namespace {

// Checks the routes bundleEdges returns, looked up by edge id, through their point counts and how
// far they leave the straight line between their ends. Small inputs give 34 points per edge, 800
// edges give 6, and 801 edges or a zero-length edge give plain two-point lines. The
// bundling::visibility and bundling::resample helpers are also called directly for their edge
// cases.
double maxOffsetFromChord(const QList<QPointF> &line) {
    const QPointF a = line.first(), b = line.last();
    const QPointF d = b - a;
    const double l = std::hypot(d.x(), d.y());
    double out = 0;
    // The cross product divided by the chord length is the point's perpendicular distance, so the
    // two ends must differ.
    for (QPointF p : line) out = std::max(out, std::abs((p - a).x() * d.y() - (p - a).y() * d.x()) / l);
    return out;
}

TEST(EdgeBundling, EmptyAndTooManyEdges) {
    EXPECT_TRUE(bundleEdges({}).routes.isEmpty());
    QList<BundledEdgeInput> many;
    // One edge more than the 800 that the last test still sees resampled.
    for (int i = 0; i < 801; ++i) many.append({QString::number(i), QPointF(0, i), QPointF(100, i)});
    const BundledEdges r = bundleEdges(many);
    ASSERT_EQ(r.routes.size(), 801);
    EXPECT_EQ(r.order.first(), "0");
    for (const auto &line : r.routes) EXPECT_EQ(line.size(), 2);
}

TEST(EdgeBundling, SingleEdgeIsResampledStraight) {
    const BundledEdges r = bundleEdges({{"e", QPointF(0, 0), QPointF(330, 0)}});
    const QList<QPointF> line = r.routes.value("e");
    // 34 points make 33 equal steps, so a length of 330 puts point i at x = 10 * i.
    ASSERT_EQ(line.size(), 34);
    EXPECT_EQ(line.first(), QPointF(0, 0));
    EXPECT_EQ(line.last(), QPointF(330, 0));
    for (int i = 0; i < 34; ++i) {
        EXPECT_NEAR(line[i].x(), i * 10.0, 1e-6);
        EXPECT_NEAR(line[i].y(), 0, 1e-9);
    }
}

TEST(EdgeBundling, ParallelEdgesBendTogetherPerpendicularOnesDoNot) {
    const BundledEdges r = bundleEdges({{"top", QPointF(0, 0), QPointF(200, 0)},
                                        {"bottom", QPointF(0, 20), QPointF(200, 20)},
                                        {"across", QPointF(300, -100), QPointF(300, 100)},
                                        {"dot", QPointF(5, 5), QPointF(5, 5)}});
    EXPECT_EQ(r.order.first(), "dot");
    EXPECT_EQ(r.routes.value("dot").size(), 2);
    const QList<QPointF> top = r.routes.value("top"), bottom = r.routes.value("bottom");
    ASSERT_EQ(top.size(), 34);
    // Index 17 of 0 to 33 lies just past the middle, at x of about 103 on the straight line, well
    // away from the ends.
    EXPECT_GT(top[17].y(), 2);   // pulled down towards the other edge
    EXPECT_LT(bottom[17].y(), 18); // and up
    EXPECT_LT(maxOffsetFromChord(r.routes.value("across")), 1e-9);
}

TEST(EdgeBundling, CollinearEdgesWithoutOverlapStayStraight) {
    // Zero visibility means the two edges exert no pull on each other, although they are parallel
    // and equally long.
    EXPECT_EQ(bundling::visibility({0, 0}, {100, 0}, {200, 0}, {300, 0}), 0);
    const BundledEdges r = bundleEdges({{"a", QPointF(0, 0), QPointF(100, 0)}, {"b", QPointF(200, 0), QPointF(300, 0)}});
    EXPECT_LT(maxOffsetFromChord(r.routes.value("a")), 1e-9);
    EXPECT_NEAR(r.routes.value("a")[1].x(), 100.0 / 33, 1e-6);
}

TEST(EdgeBundling, OppositeDirectionsAreCompatible) {
    const BundledEdges r = bundleEdges({{"right", QPointF(0, 0), QPointF(200, 0)}, {"left", QPointF(200, 20), QPointF(0, 20)}});
    // Points pair by index along each edge's own direction, so the pull is weaker than for
    // parallel edges, but both still bend towards each other.
    EXPECT_GT(r.routes.value("right")[17].y(), 1);
    // Straight, point 17 would be near x = 103 on one edge and 97 on the other, while point 1
    // pairs x = 6 with x = 194.
    EXPECT_LT(r.routes.value("left")[17].y(), 19);
}

TEST(EdgeBundling, ScheduleShrinksUpToEightHundredEdges) {
    QList<BundledEdgeInput> edges;
    for (int i = 0; i < 800; ++i) edges.append({QString::number(i), QPointF(i * 1000.0, 0), QPointF(i * 1000.0 + 50, 0)});
    const BundledEdges r = bundleEdges(edges);
    // Six points are the two ends plus four between them.
    EXPECT_EQ(r.routes.value("0").size(), 6);
    // Coincident ends still give the three inner points plus both ends, whereas a single point
    // comes back alone.
    EXPECT_EQ(bundling::resample({{0, 0}, {0, 0}}, 3).size(), 5);
    EXPECT_EQ(bundling::resample({{1, 1}}, 3).size(), 1);
}

} // namespace
} // namespace zd

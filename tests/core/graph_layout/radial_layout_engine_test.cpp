// Radial layouts: the centre's choice, ring radii from the extent and arc rules, and fans.
#include "core/graph_layout/radial_layout_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zd {
namespace {

// Each node gets the same 100 by 40 box, so the expected radii follow from one size. Edges name
// their source first and their target second.
LayoutInput radialGraph(const QStringList &ids, const QList<LayoutRawEdge> &edges) {
    LayoutInput in;
    for (const QString &id : ids) {
        LayoutNode n;
        n.id = id;
        n.width = 100;
        n.height = 40;
        in.nodes.append(n);
    }
    in.edges = edges;
    return in;
}

// Radius of the circle around a 100 by 40 box, half its diagonal: sqrt(11600) / 2, about 53.85.
const double kRadialBound = std::sqrt(100.0 * 100 + 40 * 40) / 2;

TEST(RadialLayoutEngine, PlacesTheCentreAndItsRing) {
    EXPECT_TRUE(RadialLayoutEngine().compute({}).isEmpty());
    const LayoutResult one = RadialLayoutEngine().compute(radialGraph({"a"}, {}));
    EXPECT_EQ(one.positions.at("a"), QPointF(0, 0));
    // Positions are box centres, so a lone node at the origin spans -50 to 50 and -20 to 20.
    EXPECT_EQ(one.bounds, (LayoutRect{-50, -20, 50, 20}));

    const LayoutResult pair = RadialLayoutEngine().compute(radialGraph({"a", "b"}, {{"a", "b"}}));
    EXPECT_EQ(pair.positions.at("a"), QPointF(0, 0));
    // The extent rule: 53.85 + 102.32 + 64 gives about 220.17. A single child owns the full circle
    // and sits in its middle, at angle π, which is why x is negative.
    const double ring = kRadialBound + 1.9 * kRadialBound + 64;
    EXPECT_NEAR(ring, 220.1698, 1e-3);
    EXPECT_NEAR(pair.positions.at("b").x(), -ring, 1e-9);
    EXPECT_NEAR(pair.positions.at("b").y(), 0, 1e-9);
    EXPECT_TRUE(pair.routedEdges.isEmpty());
}

TEST(RadialLayoutEngine, SpreadsLeavesEvenlyAndWidensCrowdedRings) {
    struct Case {
        int leaves;
        double radius;
    };
    // The arc rule gives each of the 12 leaves 2 * 53.85 + 30 = 137.70 of circumference, so the
    // radius is 262.99 and beats the extent rule's 220.17. Four leaves would need just 87.66, so
    // there the extent rule decides.
    const double arcRadius = 12 * (2 * kRadialBound + 30) / (2 * std::numbers::pi);
    EXPECT_NEAR(arcRadius, 262.99, 1e-2);
    for (const Case &c : {Case{4, kRadialBound + 1.9 * kRadialBound + 64}, Case{12, arcRadius}}) {
        SCOPED_TRACE(c.leaves);
        QStringList ids{"hub"};
        QList<LayoutRawEdge> edges;
        for (int i = 0; i < c.leaves; ++i) {
            // Two padded digits make id order match insertion order; unpadded, leaf10 would sort
            // before leaf2.
            ids.append(QStringLiteral("leaf%1").arg(i, 2, 10, QChar('0')));
            edges.append({"hub", ids.last()});
        }
        const LayoutResult r = RadialLayoutEngine().compute(radialGraph(ids, edges));
        for (int i = 0; i < c.leaves; ++i) {
            const QPointF p = r.positions.at(ids.at(i + 1));
            // Each leaf sits in the middle of its slice: with four leaves the angles are 45, 135,
            // 225 and 315 degrees.
            const double theta = (i + 0.5) * 2 * std::numbers::pi / c.leaves;
            EXPECT_NEAR(p.x(), c.radius * std::cos(theta), 1e-6);
            EXPECT_NEAR(p.y(), c.radius * std::sin(theta), 1e-6);
        }
    }
}

TEST(RadialLayoutEngine, ChoosesTheCentre) {
    struct Case {
        const char *name;
        LayoutInput input;
        QString centre;
    };
    // Ties fall to the smaller id: a wins though listed last, and in the cycle with an extra link
    // a and c both have three link ends. In the busiest case b and c have no incoming link, yet a
    // wins with four links. In the last case each node has two links and s alone has no incoming
    // one.
    const QList<Case> cases = {
        {"two loose nodes", radialGraph({"b", "a"}, {}), "a"},
        {"cycle, equal degrees", radialGraph({"c", "b", "a"}, {{"a", "b"}, {"b", "c"}, {"c", "a"}}), "a"},
        {"cycle with an extra link", radialGraph({"a", "b", "c"}, {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"a", "c"}}), "a"},
        {"busiest node", radialGraph({"a", "b", "c", "d"}, {{"b", "a"}, {"c", "a"}, {"d", "a"}, {"a", "d"}}), "a"},
        {"single source", radialGraph({"x", "y", "s"}, {{"s", "x"}, {"s", "y"}, {"x", "y"}}), "s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutResult r = RadialLayoutEngine().compute(c.input);
        EXPECT_EQ(r.positions.at(c.centre), QPointF(0, 0));
        EXPECT_EQ(r.positions.size(), c.input.nodes.size());
    }
}

TEST(RadialLayoutEngine, DoubledLinksAddNoChildAndChainsFinish) {
    const LayoutResult doubled = RadialLayoutEngine().compute(radialGraph({"a", "b"}, {{"a", "b"}, {"a", "b"}}));
    // Counted twice, b would have two slots at π/2 and 3π/2, where x is near 0.
    EXPECT_NEAR(doubled.positions.at("b").x(), -(kRadialBound + 1.9 * kRadialBound + 64), 1e-9);

    QStringList ids;
    QList<LayoutRawEdge> edges;
    // At 50000 levels, a walk that recursed once per level could run out of stack.
    for (int i = 0; i < 50000; ++i) {
        ids.append(QString::number(i));
        if (i > 0) edges.append({ids.at(i - 1), ids.at(i)});
    }
    const LayoutResult chain = RadialLayoutEngine().compute(radialGraph(ids, edges));
    EXPECT_EQ(chain.positions.size(), 50000);
    for (const QPointF &p : chain.positions.points())
        ASSERT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y())) << p.x() << "," << p.y();
    // The chain runs straight away from its source.
    EXPECT_LT(chain.positions.at("1").x(), 0);
    EXPECT_LT(chain.positions.at("40").x(), chain.positions.at("39").x());
}

} // namespace
} // namespace zd

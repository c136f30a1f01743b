// The rings and sphere layouts of the knowledge graph: granularity, communities, ring and
// sector placement, edge routes and alphas; sphere points, great circles, projection, aiming
// and the automatic rotation.
#include "graph_test_support.h"
#include "support/wait_until.h"
#include "ui/graph/graph_rings.h"
#include "ui/graph/graph_sphere.h"
#include "ui/graph/graph_view_state.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zd {
namespace {

using test::graphNote;

// Exactly 24 hours. Across a clock change the local hour can shift by one, which is harmless here
// because localMs starts from noon by default and the date stays the same.
constexpr qint64 kDay = 86400000;

qint64 localMs(int y, int m, int d, int h = 12) {
    return QDateTime(QDate(y, m, d), QTime(h, 0)).toMSecsSinceEpoch();
}

// The finest step that needs at most 12 rings wins. With ringIndex counting from 0, 83 days give
// 83 / 7 = 11, so 12 weekly rings fit; 85 days give 12, a 13th ring, and months take over.
// February 2025 is month index 13 from January 2024, too many again, so years are used.
TEST(RingsLayout, Granularity) {
    const qint64 start = localMs(2024, 1, 10);
    struct Case {
        const char *name;
        qint64 end;
        RingGranularity granularity;
        int lastRing;
    };
    const QList<Case> cases = {
        {"83 days: weekly", start + 83 * kDay, RingGranularity::week, 11},
        {"85 days needs 13 weeks", start + 85 * kDay, RingGranularity::month, 3},
        {"200 days", start + 200 * kDay, RingGranularity::month, 6},
        {"13 months need 14 rings", localMs(2025, 2, 20), RingGranularity::year, 1},
        {"four years", localMs(2028, 3, 1), RingGranularity::year, 4},
        {"same moment", start, RingGranularity::week, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RingGranularity g = chooseRingGranularity(start, c.end);
        EXPECT_EQ(g, c.granularity);
        EXPECT_EQ(ringIndex(start, c.end, g), c.lastRing);
    }
    // An end before the start lands in ring 0 and does not give a negative index.
    EXPECT_EQ(ringIndex(start, start - kDay, RingGranularity::week), 0);
    // Month and year rings begin on calendar boundaries at local midnight, not on the 10th where
    // the data starts. January plus 2 is 1 March; indexes 11 and 12 check the step from December
    // into the next year.
    EXPECT_EQ(ringStart(start, 2, RingGranularity::month), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    EXPECT_EQ(ringStart(start, 11, RingGranularity::month), QDateTime(QDate(2024, 12, 1), QTime(0, 0)));
    EXPECT_EQ(ringStart(start, 12, RingGranularity::month), QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    EXPECT_EQ(ringStart(start, 3, RingGranularity::year), QDateTime(QDate(2027, 1, 1), QTime(0, 0)));
}

TEST(RingsLayout, Communities) {
    // The linked pair gets number 0 although "c" is first in the input: a note without links comes
    // after the linked groups.
    EXPECT_EQ(detectCommunities({"c", "a", "b"}, {{"a", "b"}}), (QHash<QString, int>{{"a", 0}, {"b", 0}, {"c", 1}}));
    // With no links at all the notes share one group instead of forming one each.
    EXPECT_EQ(detectCommunities({"a", "b"}, {}), (QHash<QString, int>{{"a", 0}, {"b", 0}}));
    // Two triangles joined by one link, and a link to an unknown id.
    const IdPairs pairs = {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"x", "y"}, {"y", "z"}, {"z", "x"}, {"c", "x"}, {"a", "q"}};
    // The single link c-x is too weak to merge the triangles. The pair a-q names an id that is not
    // in the list and must not create an entry or disturb the groups. "lone" follows the two
    // triangles as group 2.
    const QHash<QString, int> c = detectCommunities({"a", "b", "c", "x", "y", "z", "lone"}, pairs);
    EXPECT_EQ(c.value("a"), c.value("b"));
    EXPECT_EQ(c.value("a"), c.value("c"));
    EXPECT_EQ(c.value("x"), c.value("z"));
    EXPECT_NE(c.value("a"), c.value("x"));
    EXPECT_EQ(c.value("a"), 0); // equal sizes: the group with the first member comes first
    EXPECT_EQ(c.value("lone"), 2);
}

TEST(RingsLayout, PlacesByTimeAndCommunity) {
    const QPointF centre(500, 400);
    // One note: straight below the centre, 0.15 into ring 0; one guide.
    RingsLayout one = ringsLayout(centre, {{"a", localMs(2024, 1, 1)}}, {}, {"a"}, 20, 120);
    // A single date spans one ring, from the inner radius 20 to the outer radius 120. The note's
    // slot is the full circle starting at the top, and its middle is half a turn on, hence
    // straight below.
    ASSERT_EQ(one.guides.size(), 1);
    EXPECT_DOUBLE_EQ(one.guides[0].radius, 120);
    EXPECT_NEAR(one.positions.value("a").x(), 500, 1e-9);
    EXPECT_NEAR(one.positions.value("a").y(), 400 + 20 + 0.15 * 100, 1e-9);

    // A linked pair takes two thirds of the circle from the top, the lone note the rest.
    const qint64 t0 = localMs(2024, 1, 1);
    // The undated note takes part with an empty time. The span is 20 days, so 20 / 7 = 2 is the
    // last ring and the radius 300 is split into three rings of 100.
    QHash<QString, std::optional<qint64>> times = {{"a", t0}, {"b", t0 + 2 * kDay}, {"c", t0 + 20 * kDay}, {"u", std::nullopt}};
    RingsLayout three = ringsLayout(centre, times, {{"a", "b"}}, {"a", "b", "c", "u"}, 0, 300);
    EXPECT_EQ(three.granularity, RingGranularity::week);
    ASSERT_EQ(three.guides.size(), 3);
    auto angleOf = [&](const QString &id) {
        const QPointF d = three.positions.value(id) - centre;
        return std::atan2(d.y(), d.x());
    };
    auto radiusOf = [&](const QString &id) {
        const QPointF d = three.positions.value(id) - centre;
        return std::hypot(d.x(), d.y());
    };
    const double pi = std::numbers::pi;
    // Four notes share the circle in slots of 90 degrees, and each sits in the middle of its slot.
    // Screen y grows downwards, so -90 degrees is the top: "a" is at -45, "b" at 45 and "u" at 135
    // degrees.
    EXPECT_NEAR(angleOf("a"), -pi / 2 + 0.5 * pi / 2, 1e-9); // sector of two quarters, first slot
    EXPECT_NEAR(angleOf("b"), -pi / 2 + 1.5 * pi / 2, 1e-9);
    // The loose notes: the undated one counts as the oldest, so it comes first.
    EXPECT_NEAR(angleOf("u"), pi / 2 + 0.5 * pi / 2, 1e-9);
    EXPECT_NEAR(radiusOf("u"), radiusOf("a"), 1e-9);
    EXPECT_NEAR(radiusOf("a"), 0.15 * 100, 1e-9); // exactly at its ring's start
    // Day 20 is 6 days into ring 2, a fraction of 0.857. Fractions are held between 0.15 and 0.85
    // so that notes keep off the guide circles, which gives 200 + 85 = 285.
    EXPECT_NEAR(radiusOf("c"), 2 * 100 + 100 * (6.0 / 7.0 > 0.85 ? 0.85 : 6.0 / 7.0), 1e-6);
}

TEST(RingsLayout, ViewStepRoutesAndAlphas) {
    GraphViewState state;
    state.derived = nullptr;
    state.tags = nullptr;
    const qint64 t0 = localMs(2024, 5, 1);
    // The dates come from these notes and reach the nodes by id, since the nodes below carry no
    // time. Thirty days give 30 / 7 = 4 as the last ring, so five guides are expected.
    state.notes = {graphNote("a", "A", t0), graphNote("b", "B", t0), graphNote("c", "C", t0 + 30 * kDay)};
    QList<std::shared_ptr<GraphNode>> nodes;
    for (const char *id : {"a", "b", "c"}) {
        auto n = std::make_shared<GraphNode>();
        n->id = id;
        nodes.append(n);
    }
    // Being current is what lifts the alpha of a->c, an edge that ends at this node.
    nodes[2]->isCurrent = true;
    GraphEdge ab, ac;
    ab.source = "a";
    ab.target = "b";
    ac.source = "a";
    ac.target = "c";
    auto graph = std::make_shared<GraphData>(nodes, QList<GraphEdge>{ab});
    // Inferred edges are held apart from the graph's own edges, but the layout has to give both
    // kinds an alpha under the same "source->target" key.
    graph->setInferredEdges({ac});
    state.graphData = graph;
    state.layoutRings(*graph, QPointF(0, 0), 200);
    EXPECT_EQ(graph->getNode("a")->sizeScale, 0.62);
    ASSERT_TRUE(state.ringGuides.has_value());
    EXPECT_EQ(state.ringGuides->size(), 5);
    EXPECT_EQ(state.ringGuides->at(0).label, QLocale("en").toString(QDateTime::fromMSecsSinceEpoch(t0), "MMM d"));
    // Thirteen points make twelve segments, so index 6 further down is the middle of the curve.
    // The route has to start exactly at the node, or the line would be drawn detached from it.
    ASSERT_EQ(state.edgeRoutes.value("a->b").size(), 13);
    EXPECT_EQ(state.edgeRoutes.value("a->b").first(), QPointF(graph->getNode("a")->x, graph->getNode("a")->y));
    // Same ring distance: the weakest alpha. The current note's edge: full.
    EXPECT_NEAR(state.edgeAlpha.value("a->b"), 0.45, 1e-9);
    EXPECT_EQ(state.edgeAlpha.value("a->c"), 1.0);
    // The curve bends towards the centre.
    const QPointF mid = state.edgeRoutes.value("a->b").at(6);
    const QPointF chordMid = (state.edgeRoutes.value("a->b").first() + state.edgeRoutes.value("a->b").last()) / 2;
    // The layout centre is the origin here, so the length of a point is its distance from the
    // centre.
    EXPECT_LT(std::hypot(mid.x(), mid.y()), std::hypot(chordMid.x(), chordMid.y()));
}

TEST(SphereLayout, PointsAndArcs) {
    EXPECT_TRUE(sphereLayout({}, {}).isEmpty());
    const Vec3 only = sphereLayout({"a"}, {}).value("a");
    EXPECT_NEAR(only.x, 1, 1e-12);
    EXPECT_NEAR(only.y, 0, 1e-12);
    EXPECT_NEAR(only.z, 0, 1e-12);
    // Larger graphs get fewer passes: 200 for 100 notes, but only 20 for 2000.
    EXPECT_EQ(sphereIterations(100), 200);
    EXPECT_EQ(sphereIterations(500), 120);
    EXPECT_EQ(sphereIterations(2000), 20);

    // Opposite points have no single great circle between them, and equal points have no arc at
    // all. Both cases fall back to the two end points, because interpolating by angle would divide
    // by a sine of zero.
    EXPECT_EQ(greatCircle({1, 0, 0}, {-1, 0, 0}).size(), 2);
    EXPECT_EQ(greatCircle({0, 1, 0}, {0, 1, 0}).size(), 2);
    const QList<Vec3> arc = greatCircle({1, 0, 0}, {0, 0, 1});
    ASSERT_EQ(arc.size(), 17);
    // Points on the straight chord would fail this: its middle has a length of only about 0.707.
    // Index 8 of 16 steps is 45 degrees along the quarter circle, where x is the square root of
    // one half.
    for (const Vec3 &p : arc) EXPECT_NEAR(p.length(), 1, 1e-12);
    EXPECT_NEAR(arc[8].x, std::sqrt(0.5), 1e-12);

    // A link pulls its two notes nearer than they end up without it (the pull is gentle:
    // the outward push of all the other notes takes most of each capped step).
    QStringList ids;
    for (int i = 0; i < 30; ++i) ids << QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0'));
    // The baseline for the runs below. Those use the same ids in the same order, so the added link
    // is the only difference in the input.
    const QHash<QString, Vec3> loose = sphereLayout(ids, {});
    for (const QString &id : ids) EXPECT_NEAR(loose.value(id).length(), 1, 1e-9);
    for (int k : {1, 5, 10, 15}) {
        SCOPED_TRACE(k);
        const QHash<QString, Vec3> linked = sphereLayout(ids, {{ids[0], ids[k]}});
        // Straight distances are enough for the comparison, because on a unit sphere the chord
        // grows with the angle between two points.
        EXPECT_LT((linked.value(ids[0]) - linked.value(ids[k])).length(), (loose.value(ids[0]) - loose.value(ids[k])).length());
    }
}

// Builds a graph from ids and links and hands the same object to the state, so a test can read
// node positions through "graph" after layoutSphere has written them. Centre (300, 200) and radius
// 100 are the basis of the expected coordinates.
struct SphereFixture {
    GraphViewState state;
    std::shared_ptr<GraphData> graph;
    SphereFixture(const QStringList &ids, const QList<std::pair<QString, QString>> &links) {
        state.derived = nullptr;
        state.tags = nullptr;
        QList<std::shared_ptr<GraphNode>> nodes;
        for (const QString &id : ids) {
            auto n = std::make_shared<GraphNode>();
            n->id = id;
            nodes.append(n);
        }
        QList<GraphEdge> edges;
        for (const auto &[s, t] : links) {
            GraphEdge e;
            e.source = s;
            e.target = t;
            edges.append(e);
        }
        graph = std::make_shared<GraphData>(nodes, edges);
        state.graphData = graph;
        state.layoutCenter = QPointF(300, 200);
        state.viewRadius = 100;
        state.layoutMode = GraphLayoutMode::sphere;
    }
};

TEST(SphereLayout, OneNodeIsDrawnAboveTheCentre) {
    SphereFixture f({"a"}, {});
    f.state.layoutSphere(*f.graph);
    const GraphNode *a = f.graph->getNode("a");
    EXPECT_NEAR(a->x, 300, 1e-9);
    // The only point is turned to the front, and the default tilt of 0.25 radians lifts it by
    // sin(0.25) * 100, about 24.7, to y 175.3. Depth maps -1..1 to 0..1 with 1 nearest the viewer,
    // here about 0.98.
    EXPECT_NEAR(a->y, 200 - std::sin(0.25) * 100, 1e-9);
    EXPECT_NEAR(a->depth, (std::cos(0.25) + 1) / 2, 1e-9);
    EXPECT_FALSE(f.state.ringGuides.has_value());
}

TEST(SphereLayout, AimsAtTheCurrentNoteAndKeepsPointsForTheSameKey) {
    SphereFixture f({"hub", "b", "c", "d", "quiet"}, {{"hub", "b"}, {"hub", "c"}, {"hub", "d"}});
    // The note without links is made current, so facing the viewer cannot be the result of
    // choosing the best-linked node.
    f.graph->setCurrentNote(QString("quiet"));
    f.state.layoutSphere(*f.graph);
    const GraphNode *quiet = f.graph->getNode("quiet");
    EXPECT_NEAR(quiet->x, 300, 1e-9);
    EXPECT_LT(quiet->y, 200);
    EXPECT_GT(quiet->depth, 0.9);
    ASSERT_EQ(f.state.edgeRoutes.value("hub->b").size(), 17);
    const double yaw = f.state.sphereYaw;
    const auto points = *f.state.spherePoints;

    // Another link between the same notes and the same count: same key, points kept.
    SphereFixture g({"hub", "b", "c", "d", "quiet"}, {{"hub", "b"}, {"hub", "c"}, {"c", "d"}});
    g.state.spherePoints = points;
    g.state.sphereLayoutKey = f.state.sphereLayoutKey;
    // The offset yaw is the probe: a fresh layout would aim again and overwrite it, so finding it
    // unchanged shows that the stored points were reused. The routes still have to follow the new
    // links, as c->d shows.
    g.state.sphereYaw = yaw + 1;
    g.state.layoutSphere(*g.graph);
    EXPECT_EQ(g.state.sphereYaw, yaw + 1);
    ASSERT_TRUE(g.state.edgeRoutes.contains("c->d"));
    // Without a current note the best-linked node faces the viewer.
    SphereFixture h({"hub", "b", "c", "d", "quiet"}, {{"hub", "b"}, {"hub", "c"}, {"hub", "d"}});
    h.state.layoutSphere(*h.graph);
    EXPECT_NEAR(h.graph->getNode("hub")->x, 300, 1e-9);
}

TEST(SphereLayout, AutomaticRotationWaitsForQuiet) {
    SphereFixture f({"a", "b"}, {{"a", "b"}});
    f.state.layoutSphere(*f.graph);
    int repaints = 0;
    // Counts the steps that really turned the sphere. A repaint from one of the two blocked steps
    // below would upset the sum of yaw and repaints at the end.
    f.state.repaint = [&] { ++repaints; };
    const double yaw = f.state.sphereYaw;
    f.state.hoveredNodeId = QString("a");
    f.state.autoRotateStep();
    EXPECT_EQ(f.state.sphereYaw, yaw);
    f.state.hoveredNodeId.reset();
    f.state.lastInteractionAt = QDateTime::currentMSecsSinceEpoch();
    f.state.autoRotateStep();
    EXPECT_EQ(f.state.sphereYaw, yaw);
    // Zero puts the last interaction far in the past, so the quiet period is over.
    f.state.lastInteractionAt = 0;
    f.state.startAutoRotate();
    ASSERT_TRUE(f.state.autoRotateTimer() && f.state.autoRotateTimer()->isActive());
    EXPECT_EQ(f.state.autoRotateTimer()->interval(), 33);
    ASSERT_TRUE(test::waitUntil([&] { return repaints >= 2; }));
    // Each tick adds 0.0035 radians and repaints once, so two ticks give 0.007. Ticks need the
    // event loop, which is not running between the wait and this line, so the two values belong
    // together.
    EXPECT_NEAR(f.state.sphereYaw, yaw + 0.0035 * repaints, 1e-9);
    f.state.layoutMode = GraphLayoutMode::rings;
    // Starting in another layout mode stops the running timer.
    f.state.startAutoRotate();
    EXPECT_FALSE(f.state.autoRotateTimer()->isActive());
}

} // namespace
} // namespace zd

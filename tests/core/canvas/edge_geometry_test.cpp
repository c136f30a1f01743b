/*
 * Pins the curves drawn between two cards. A side gives a point and an outward normal, and
 * buildEdgeCurve turns two such ends, a style and optional waypoints into a path with a tangent at
 * each end; an arrowhead can then be built from a point and a tangent. Hit tests run on points
 * sampled along a path. The cases are tables of literal input and expected corners, so a change of
 * tolerance or leg order shows up under the case it affects.
 */
#include "core/canvas/edge_geometry.h"

#include <gtest/gtest.h>

#include <QPolygonF>

#include <cmath>

namespace zd {
namespace {

using S = ConnectionSide;
using namespace EdgeGeometry;

bool closeTo(QPointF a, QPointF b, double eps = 1e-3) {
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

std::string pointText(QPointF p) { return "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")"; }

// The corner points of a path made only of lines.
QList<QPointF> pathPoints(const QPainterPath &path) {
    QList<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i)
        out.append(path.elementAt(i));
    return out;
}

TEST(EdgeGeometry, AutoSideFacesTheOtherRect) {
    struct Case {
        QPointF offset;
        S expected;
    };
    // The larger of the two offsets picks the axis and its sign the side. On a tie the vertical
    // axis wins, so (5, -5) gives top and (5, 5) bottom; no offset at all gives top.
    const Case cases[] = {
        {{100, 10}, S::right}, {{-100, 10}, S::left}, {{10, 100}, S::bottom}, {{10, -100}, S::top},
        {{5, -5}, S::top},     {{5, 5}, S::bottom},   {{0, 0}, S::top},      {{-5, 5}, S::bottom},
    };
    const QRectF r(0, 0, 40, 40);
    for (const Case &c : cases)
        EXPECT_EQ(autoSide(r, r.translated(c.offset)), c.expected) << pointText(c.offset);
}

TEST(EdgeGeometry, ConnectionPointsFollowTheShape) {
    const QRectF r(0, 0, 100, 80);
    EXPECT_EQ(connectionPoint(r, S::left), QPointF(0, 40));
    EXPECT_EQ(connectionPoint(r, S::bottom), QPointF(50, 80));
    EXPECT_TRUE(closeTo(connectionPoint(r, S::right, QStringLiteral("hexagon")), {93.3013, 40}));
    const auto all = EdgeGeometry::allConnectionPoints(r, std::nullopt);
    for (size_t i = 0; i < 4; ++i) {
        // The array follows the order of kConnectionSides, so an index stands for the same side in
        // both.
        EXPECT_EQ(all[i].first, kConnectionSides[i]);
        EXPECT_EQ(all[i].second, connectionPoint(r, kConnectionSides[i]));
    }
}

TEST(EdgeGeometry, BezierHandlesByDistance) {
    struct Case {
        QPointF from;
        S fromSide;
        QPointF to;
        S toSide;
        // Half the distance along the normal of the start side, at most 40: 200 gives 40, 60 gives
        // 30, 50 gives 25 and 0 gives 0. Sideways distance does not count.
        double handle;
        // In the last case both ends are bottom sides: the end handle hangs below the target, so
        // the curve arrives upwards, (0, -1).
        QPointF startTangent, endTangent;
    };
    const Case cases[] = {
        // From a top side to a point 200 above: handles of 40.
        {{0, 0}, S::top, {0, -200}, S::bottom, 40, {0, -1}, {0, -1}},
        {{0, 0}, S::top, {30, -60}, S::bottom, 30, {0, -1}, {0, -1}},
        // Level with it: no handles, tangents fall back to (1, 0).
        {{0, 0}, S::top, {100, 0}, S::top, 0, {1, 0}, {1, 0}},
        {{0, 0}, S::right, {300, 50}, S::left, 40, {1, 0}, {1, 0}},
        {{0, 0}, S::left, {-50, 10}, S::right, 25, {-1, 0}, {-1, 0}},
        {{0, 0}, S::bottom, {10, 100}, S::bottom, 40, {0, 1}, {0, -1}},
    };
    for (const Case &c : cases) {
        const EdgeCurve curve = buildEdgeCurve(c.from, c.fromSide, c.to, c.toSide, QStringLiteral("bezier"));
        // One move and one cubic, which Qt stores as three elements: two control points, then the
        // end.
        ASSERT_EQ(curve.path.elementCount(), 4);
        EXPECT_EQ(curve.path.elementAt(1).type, QPainterPath::CurveToElement);
        EXPECT_TRUE(closeTo(curve.path.elementAt(1), controlOffset(c.from, c.fromSide, c.handle))) << pointText(c.to);
        EXPECT_TRUE(closeTo(curve.path.elementAt(2), controlOffset(c.to, c.toSide, c.handle))) << pointText(c.to);
        EXPECT_TRUE(closeTo(curve.path.elementAt(3), c.to));
        EXPECT_TRUE(closeTo(curve.startTangent, c.startTangent)) << pointText(c.to) << pointText(curve.startTangent);
        EXPECT_TRUE(closeTo(curve.endTangent, c.endTangent)) << pointText(c.to) << pointText(curve.endTangent);
    }
    // Unknown styles are drawn as bezier.
    EXPECT_EQ(buildEdgeCurve({0, 0}, S::right, {200, 40}, S::left, QStringLiteral("wiggly")).path,
              buildEdgeCurve({0, 0}, S::right, {200, 40}, S::left, QStringLiteral("bezier")).path);
}

TEST(EdgeGeometry, StraightIsOneSegment) {
    // The sides given do not matter here: the tangent is (30, 40) / 50 = (0.6, 0.8), not a side
    // normal.
    const EdgeCurve c = buildEdgeCurve({0, 0}, S::top, {30, 40}, S::left, QStringLiteral("straight"));
    EXPECT_EQ(pathPoints(c.path), (QList<QPointF>{{0, 0}, {30, 40}}));
    EXPECT_TRUE(closeTo(c.startTangent, {0.6, 0.8}));
    EXPECT_TRUE(closeTo(c.endTangent, {0.6, 0.8}));
}

TEST(EdgeGeometry, OrthogonalLegsForEverySidePair) {
    struct Case {
        const char *name;
        QPointF from;
        S fromSide;
        QPointF to;
        S toSide;
        // Shifts the middle leg off the halfway line: between x 0 and 100, a value of 15 moves it
        // from 50 to 65. Clamping gives 100 - 28 = 72 for 500 and 28 for -500.
        double channel;
        QList<QPointF> points;
        // With legs, the start tangent is the side normal even where the first leg runs the other
        // way, as from the left side towards x 100. The end tangent follows the last leg: the
        // three upward legs enter a top side with (0, -1).
        QPointF startTangent, endTangent;
    };
    // Two sides on the same axis give one segment if the ends are nearly level (5 apart) or too
    // near for a middle leg (40 apart), otherwise three legs with the middle one halfway. Sides on
    // different axes give two legs: leaving horizontally the corner is (to.x, from.y), leaving
    // vertically (from.x, to.y). A nearly level segment keeps a pure axis tangent such as (1, 0)
    // although it drops by 5; the short diagonal gets its true direction, (40, 10) / 41.23.
    const Case cases[] = {
        {"level horizontal", {0, 0}, S::right, {200, 5}, S::left, 0, {{0, 0}, {200, 5}}, {1, 0}, {1, 0}},
        {"level horizontal backwards", {200, 0}, S::left, {0, 5}, S::right, 0, {{200, 0}, {0, 5}}, {-1, 0}, {-1, 0}},
        {"close vertical", {0, 0}, S::bottom, {5, 200}, S::top, 0, {{0, 0}, {5, 200}}, {0, 1}, {0, 1}},
        {"close vertical upwards", {0, 200}, S::top, {5, 0}, S::bottom, 0, {{0, 200}, {5, 0}}, {0, -1}, {0, -1}},
        {"horizontal to vertical", {0, 0}, S::right, {100, 80}, S::top, 0, {{0, 0}, {100, 0}, {100, 80}}, {1, 0}, {0, 1}},
        {"vertical to horizontal", {0, 0}, S::bottom, {100, 80}, S::left, 0, {{0, 0}, {0, 80}, {100, 80}}, {0, 1}, {1, 0}},
        {"start tangent is the side normal", {0, 0}, S::left, {100, -80}, S::top, 0, {{0, 0}, {100, 0}, {100, -80}},
         {-1, 0}, {0, -1}},
        {"vertical to horizontal leftwards", {0, 0}, S::top, {-100, -80}, S::right, 0, {{0, 0}, {0, -80}, {-100, -80}},
         {0, -1}, {-1, 0}},
        // 10 apart in y and 40 in x: one diagonal segment.
        {"short horizontal", {0, 0}, S::right, {40, 10}, S::left, 0, {{0, 0}, {40, 10}}, {0.970143, 0.242536},
         {0.970143, 0.242536}},
        {"three legs", {0, 0}, S::right, {100, 10}, S::left, 0, {{0, 0}, {50, 0}, {50, 10}, {100, 10}}, {1, 0}, {1, 0}},
        {"channel offset", {0, 0}, S::right, {100, 10}, S::left, 15, {{0, 0}, {65, 0}, {65, 10}, {100, 10}}, {1, 0}, {1, 0}},
        // The middle leg never comes closer than 28 to either end.
        {"channel clamped high", {0, 0}, S::right, {100, 10}, S::left, 500, {{0, 0}, {72, 0}, {72, 10}, {100, 10}},
         {1, 0}, {1, 0}},
        {"channel clamped low", {0, 0}, S::right, {100, 10}, S::left, -500, {{0, 0}, {28, 0}, {28, 10}, {100, 10}},
         {1, 0}, {1, 0}},
        {"three legs backwards", {100, 0}, S::left, {0, 40}, S::right, 0, {{100, 0}, {50, 0}, {50, 40}, {0, 40}},
         {-1, 0}, {-1, 0}},
        {"three vertical legs", {0, 0}, S::bottom, {30, 200}, S::top, 0, {{0, 0}, {0, 100}, {30, 100}, {30, 200}},
         {0, 1}, {0, 1}},
        {"three vertical legs upwards", {0, 200}, S::top, {30, 0}, S::top, 0, {{0, 200}, {0, 100}, {30, 100}, {30, 0}},
         {0, -1}, {0, -1}},
        {"short vertical", {0, 0}, S::bottom, {30, 40}, S::top, 0, {{0, 0}, {30, 40}}, {0.6, 0.8}, {0.6, 0.8}},
    };
    for (const Case &c : cases) {
        const EdgeCurve curve = buildEdgeCurve(c.from, c.fromSide, c.to, c.toSide, QStringLiteral("orthogonal"), c.channel);
        EXPECT_EQ(pathPoints(curve.path), c.points) << c.name;
        EXPECT_TRUE(closeTo(curve.startTangent, c.startTangent)) << c.name << pointText(curve.startTangent);
        EXPECT_TRUE(closeTo(curve.endTangent, c.endTangent)) << c.name << pointText(curve.endTangent);
    }
}

TEST(EdgeGeometry, BracketStubByDistance) {
    struct Case {
        QPointF from;
        S fromSide;
        QPointF to;
        QList<QPointF> points;
        QPointF endTangent;
    };
    // The stub runs out from the start side, then the path turns across and on to the target. A
    // target 10 ahead is nearer than the shortest stub, so the last leg comes back from 20 to 10
    // and its tangent is (-1, 0).
    const Case cases[] = {
        // 500 along the normal: stub 100; 10 along it: stub 20; 200: stub 60.
        {{0, 0}, S::right, {500, 50}, {{0, 0}, {100, 0}, {100, 50}, {500, 50}}, {1, 0}},
        {{0, 0}, S::right, {10, 50}, {{0, 0}, {20, 0}, {20, 50}, {10, 50}}, {-1, 0}},
        {{0, 0}, S::bottom, {80, 200}, {{0, 0}, {0, 60}, {80, 60}, {80, 200}}, {0, 1}},
        {{0, 0}, S::top, {-80, -200}, {{0, 0}, {0, -60}, {-80, -60}, {-80, -200}}, {0, -1}},
        {{0, 0}, S::left, {-200, 30}, {{0, 0}, {-60, 0}, {-60, 30}, {-200, 30}}, {-1, 0}},
    };
    for (const Case &c : cases) {
        // The end side is top in all cases, yet the last leg lies on the axis of the start side: a
        // bracket does not take its end direction from the end side.
        const EdgeCurve curve = buildEdgeCurve(c.from, c.fromSide, c.to, S::top, QStringLiteral("bracket"));
        EXPECT_EQ(pathPoints(curve.path), c.points) << pointText(c.to);
        EXPECT_TRUE(closeTo(curve.startTangent, sideNormal(c.fromSide)));
        EXPECT_TRUE(closeTo(curve.endTangent, c.endTangent)) << pointText(c.to) << pointText(curve.endTangent);
    }
}

TEST(EdgeGeometry, SimplifyOrthogonalDropsAlignedPoints) {
    struct Case {
        const char *name;
        QList<QPointF> in, out;
    };
    // A middle point goes if it is near both neighbours on the same axis, as x 10 against 0 and 5.
    // The corner (100, 0) shares y with one neighbour and x with the other, so it stays; dropping
    // it would turn two legs into a diagonal.
    const Case cases[] = {
        {"two points", {{0, 0}, {5, 5}}, {{0, 0}, {5, 5}}},
        {"x aligned with both", {{0, 0}, {10, 100}, {5, 200}}, {{0, 0}, {5, 200}}},
        {"y aligned with both", {{0, 0}, {100, 10}, {200, 5}}, {{0, 0}, {200, 5}}},
        {"aligned with one only", {{0, 0}, {10, 100}, {200, 300}}, {{0, 0}, {10, 100}, {200, 300}}},
        {"corner kept", {{0, 0}, {100, 0}, {100, 100}}, {{0, 0}, {100, 0}, {100, 100}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(simplifyOrthogonal(c.in), c.out) << c.name;
}

TEST(EdgeGeometry, RoutedOrthogonalLegs) {
    struct Case {
        const char *name;
        QPointF from;
        S fromSide;
        QPointF to;
        S toSide;
        QList<QPointF> waypoints;
        QList<QPointF> points;
        QPointF startTangent, endTangent;
    };
    // Each remaining pair of points is joined by two legs, and the pair's place decides which
    // comes first. From (100, 100) to (200, 200) the last pair gets the corner (100, 200) for a
    // left side and (200, 100) for a top side, so that the final leg meets the side head on.
    const Case cases[] = {
        // The first pair goes horizontal first from a right side; the last goes vertical first into a left side.
        {"right to left", {0, 0}, S::right, {200, 200}, S::left, {{100, 100}},
         {{0, 0}, {100, 0}, {100, 100}, {100, 200}, {200, 200}}, {1, 0}, {1, 0}},
        // Into a top side the last pair goes horizontal first.
        {"bottom to top", {0, 0}, S::bottom, {200, 200}, S::top, {{100, 100}},
         {{0, 0}, {0, 100}, {100, 100}, {200, 100}, {200, 200}}, {0, 1}, {0, 1}},
        {"leftwards and up", {200, 200}, S::left, {0, 0}, S::right, {{100, 100}},
         {{200, 200}, {100, 200}, {100, 100}, {100, 0}, {0, 0}}, {-1, 0}, {-1, 0}},
        // The waypoint is within 16 of both neighbours in x: dropped, one pair left.
        {"aligned waypoint dropped", {0, 0}, S::bottom, {5, 200}, S::left, {{10, 100}},
         {{0, 0}, {0, 200}, {5, 200}}, {0, 1}, {1, 0}},
        // A waypoint on top of the start adds no legs; the next pair is an inner one (vertical first)
        // and the start tangent comes from the first point far enough from the start.
        {"waypoint on the start", {0, 0}, S::right, {200, 100}, S::top, {{0.3, 0.3}, {100, 50}},
         {{0, 0}, {0.3, 50}, {100, 50}, {200, 50}, {200, 100}}, {0.894427, 0.447214}, {0, 1}},
    };
    for (const Case &c : cases) {
        const EdgeCurve curve =
            buildEdgeCurve(c.from, c.fromSide, c.to, c.toSide, QStringLiteral("orthogonal"), 0, c.waypoints);
        const QList<QPointF> got = pathPoints(curve.path);
        // The loop indexes c.points by the size of got, so unequal sizes have to stop the test
        // here.
        ASSERT_EQ(got.size(), c.points.size()) << c.name;
        for (qsizetype i = 0; i < got.size(); ++i)
            EXPECT_TRUE(closeTo(got[i], c.points[i])) << c.name << " " << i << pointText(got[i]);
        // For the waypoint on the start the tangent is (100, 50) / 111.8 = (0.894427, 0.447214):
        // it aims at the next waypoint and not at the drawn corner (0.3, 50).
        EXPECT_TRUE(closeTo(curve.startTangent, c.startTangent)) << c.name << pointText(curve.startTangent);
        EXPECT_TRUE(closeTo(curve.endTangent, c.endTangent)) << c.name << pointText(curve.endTangent);
    }
}

TEST(EdgeGeometry, RoutedStraightAndBezier) {
    const QList<QPointF> way = {{100, 0}, {100, 100}};
    for (const char *style : {"straight", "bracket"}) {
        const EdgeCurve c = buildEdgeCurve({0, 0}, S::bottom, {200, 100}, S::top, QString::fromLatin1(style), 0, way);
        // With waypoints, bracket draws the same plain polyline as straight, without a stub. The
        // tangents are those of the first and last segments, both (1, 0), despite the bottom and
        // top sides.
        EXPECT_EQ(pathPoints(c.path), (QList<QPointF>{{0, 0}, {100, 0}, {100, 100}, {200, 100}})) << style;
        EXPECT_TRUE(closeTo(c.startTangent, {1, 0})) << style;
        EXPECT_TRUE(closeTo(c.endTangent, {1, 0})) << style;
    }
    // A routed bezier leaves along the start normal and arrives against the end normal.
    const EdgeCurve b = buildEdgeCurve({0, 0}, S::bottom, {200, 100}, S::top, QStringLiteral("bezier"), 0, way);
    EXPECT_TRUE(closeTo(b.startTangent, {0, 1}));
    EXPECT_TRUE(closeTo(b.endTangent, {0, 1}));
    // One move and three cubics of three elements each. Elements 3, 6 and 9 are the segment ends,
    // so the curve passes through both waypoints.
    ASSERT_EQ(b.path.elementCount(), 1 + 3 * 3);
    // The first control point lies on the start normal, the last one against the end normal.
    EXPECT_DOUBLE_EQ(b.path.elementAt(1).x, 0);
    EXPECT_GT(b.path.elementAt(1).y, 0);
    EXPECT_DOUBLE_EQ(b.path.elementAt(8).x, 200);
    EXPECT_LT(b.path.elementAt(8).y, 100);
    // Element 4, the first control point of the middle segment, comes to (100, 0) + (100, 100) / 6
    // = (116.67, 16.67).
    EXPECT_TRUE(closeTo(b.path.elementAt(3), {100, 0}));
    EXPECT_TRUE(closeTo(b.path.elementAt(6), {100, 100}));
    // Catmull-Rom inner control point: P1 + (P2 - P0) / 6.
    EXPECT_TRUE(closeTo(b.path.elementAt(4), QPointF(100, 0) + (QPointF(100, 100) - QPointF(0, 0)) / 6));
    // An empty list of waypoints is no route.
    EXPECT_EQ(buildEdgeCurve({0, 0}, S::right, {200, 100}, S::left, QStringLiteral("bezier"), 0, QList<QPointF>{}).path,
              buildEdgeCurve({0, 0}, S::right, {200, 100}, S::left, QStringLiteral("bezier")).path);
}

TEST(EdgeGeometry, ClipStraightLineBetweenRects) {
    struct Case {
        const char *name;
        QRectF a, b;
        QPointF start;
        S fromSide;
        QPointF end;
        S toSide;
    };
    // The line runs between the centres and is cut where it leaves a and enters b: centres (50,
    // 25) and (350, 25) give x 100 and 300. With a shared centre there is no direction, and both
    // ends fall back to the right side.
    const Case cases[] = {
        {"side by side", {0, 0, 100, 50}, {300, 0, 100, 50}, {100, 25}, S::right, {300, 25}, S::left},
        {"stacked", {0, 0, 100, 50}, {0, 200, 100, 50}, {50, 50}, S::bottom, {50, 200}, S::top},
        // Centres on a diagonal through the corners: a corner is a left or right side.
        {"diagonal", {0, 0, 100, 100}, {200, 200, 100, 100}, {100, 100}, S::right, {200, 200}, S::left},
        {"diagonal up", {200, 200, 100, 100}, {0, 0, 100, 100}, {200, 200}, S::left, {100, 100}, S::right},
        {"same centre", {0, 0, 100, 50}, {25, 0, 50, 50}, {100, 25}, S::right, {75, 25}, S::right},
    };
    for (const Case &c : cases) {
        const ClippedLine line = clipStraightLine(c.a, c.b);
        EXPECT_TRUE(closeTo(line.start, c.start)) << c.name << pointText(line.start);
        EXPECT_EQ(line.fromSide, c.fromSide) << c.name;
        EXPECT_TRUE(closeTo(line.end, c.end)) << c.name << pointText(line.end);
        EXPECT_EQ(line.toSide, c.toSide) << c.name;
    }
}

TEST(EdgeGeometry, Arrowheads) {
    const QPolygonF tangent = buildTangentArrow({100, 50}, {1, 0}).toFillPolygon();
    ASSERT_GE(tangent.size(), 3);
    EXPECT_TRUE(closeTo(tangent[0], {100, 50}));
    // The tip comes first, then the base 8 behind it: x = 100 - 8 = 92 and y = 50 ± 8 * 0.38 = 50
    // ± 3.04. The order of the two base corners is fixed too.
    EXPECT_TRUE(closeTo(tangent[1], {92, 53.04}));
    EXPECT_TRUE(closeTo(tangent[2], {92, 46.96}));
    const QPolygonF down = buildTangentArrow({0, 0}, {0, 1}).toFillPolygon();
    EXPECT_TRUE(closeTo(down[1], {-3.04, -8}));
    EXPECT_TRUE(closeTo(down[2], {3.04, -8}));

    // The chord form takes its direction from two points and its length as a number; the tip lies
    // on the second point.
    const QPolygonF chord = buildChordArrow({0, 0}, {0, -10}, 10).toFillPolygon();
    EXPECT_TRUE(closeTo(chord[0], {0, -10}));
    EXPECT_TRUE(closeTo(chord[1], {3.8, 0}));
    EXPECT_TRUE(closeTo(chord[2], {-3.8, 0}));
    // The half-width is 0.38 of the length: an opening of about 41.6 degrees.
    const double opening = 2 * std::atan2(3.04, 8) * 180 / M_PI;
    EXPECT_NEAR(opening, 41.6, 0.1);
    const QPainterPath arrow = buildTangentArrow({0, 0}, {1, 0});
    EXPECT_TRUE(arrow.contains(QPointF(-4, 0)));
    // At 4 behind the tip the half-width is 4 * 0.38 = 1.52, so 2.5 lies outside.
    EXPECT_FALSE(arrow.contains(QPointF(-4, 2.5)));
}

TEST(EdgeGeometry, NearPathAtDistances) {
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(100, 0);
    struct Case {
        QPointF point;
        double tolerance;
        bool expected;
    };
    // Distance is measured to the samples, not to the line: a tolerance below half the step can
    // miss a point on the line itself. The limit counts as near: (100, 8) is exactly 8 from the
    // end, while (101, 8) is 8.06 away.
    const Case cases[] = {
        // 100 long: sampled every 4 (n = 25), so (50, 0) lies 2 from the nearest sample.
        {{52, 0}, 1, true},      {{50, 0}, 1, false},   {{50, 0}, 2, true},      {{52, 13.9}, 14, true},
        {{52, 14.1}, 14, false}, {{-10, 0}, 14, true},  {{-15, 0}, 14, false},   {{100, 8}, 8, true},
        {{101, 8}, 8, false},    {{52, -3}, 3, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isPointNearEdgePath(line, c.point, c.tolerance), c.expected) << pointText(c.point) << " tol " << c.tolerance;

    // Along a curve: the middle of a bezier from (0,0) right to (200,100) left lies near (100, 50).
    const EdgeCurve curve = buildEdgeCurve({0, 0}, S::right, {200, 100}, S::left, QStringLiteral("bezier"));
    EXPECT_TRUE(isPointNearEdgePath(curve.path, {100, 50}, 3));
    EXPECT_FALSE(isPointNearEdgePath(curve.path, {100, 0}, 14));
    // An empty path has no samples, so nothing is near it however large the tolerance. A NaN
    // tolerance also gives false.
    EXPECT_FALSE(isPointNearEdgePath(QPainterPath(), {0, 0}, 100));
    EXPECT_FALSE(isPointNearEdgePath(line, {50, 0}, std::nan("")));
}

TEST(EdgeGeometry, SamplesPerContour) {
    struct Case {
        double length;
        qsizetype samples;
    };
    // A contour is cut into length / 4 steps, held between 4 and 200, and the count is one more:
    // 40 gives 10 + 1, 2 gives 4 + 1, and 900, which would need 225, gives 200 + 1. At 5000 the
    // steps are 25 long, so a small tolerance finds less.
    const Case cases[] = {{2, 5}, {16, 5}, {40, 11}, {900, 201}, {5000, 201}};
    for (const Case &c : cases) {
        QPainterPath p;
        p.moveTo(0, 0);
        p.lineTo(c.length, 0);
        const QList<QPointF> s = sampleEdgePath(p);
        EXPECT_EQ(s.size(), c.samples) << c.length;
        EXPECT_EQ(s.front(), QPointF(0, 0));
        EXPECT_TRUE(closeTo(s.back(), {c.length, 0}));
    }
    // Each contour is sampled on its own, both ends included.
    QPainterPath two;
    two.moveTo(0, 0);
    two.lineTo(2, 0);
    two.moveTo(0, 100);
    two.lineTo(40, 100);
    // The jump between the contours gets no samples: index 4 ends the first and index 5 begins the
    // second.
    const QList<QPointF> s = sampleEdgePath(two);
    EXPECT_EQ(s.size(), 5 + 11);
    EXPECT_TRUE(closeTo(s[4], {2, 0}));
    EXPECT_TRUE(closeTo(s[5], {0, 100}));
}

} // namespace
} // namespace zd

// Shape snapping: drawn lines, rectangles, triangles, regular polygons, circles and ellipses
// become clean outlines; near misses, small or broken strokes stay as drawn.
#include "core/ink/ink_shape_recognizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>

using namespace zd;

namespace {

using Pts = QList<QPointF>;
// The outlines below are built in y-down screen coordinates, so an angle that grows with this
// constant turns clockwise on screen.
constexpr double kPi = std::numbers::pi;

// Evenly spaced points along a closed polygon, starting at its first vertex and ending on it.
Pts polygonOutline(const Pts &vertices, int count) {
    // Repeating the first vertex makes the closing edge an ordinary edge of the ring. The vertex
    // list must not be empty, since first() needs an element.
    Pts ring = vertices;
    ring.append(vertices.first());
    double perimeter = 0;
    for (qsizetype i = 1; i < ring.size(); ++i)
        perimeter += InkShapeRecognizer::dist(ring[i - 1], ring[i]);
    Pts out;
    qsizetype edge = 1;
    double edgeStart = 0;
    for (int i = 0; i < count; ++i) {
        // i stays below count, so no sample lands on the full perimeter; the first vertex appended
        // after the loop closes the outline. The result has count + 1 points: a 200 by 200 square
        // with count 80 gives steps of 10 and 81 points.
        const double at = perimeter * i / count;
        // With <= a sample that falls exactly on a vertex moves to the start of the next edge and
        // so lands on the vertex itself. The bound on edge keeps the last edge in use if rounding
        // pushes the sums past it. Edge and edgeStart carry over between samples because the
        // distance only grows.
        while (edge < ring.size() - 1 && edgeStart + InkShapeRecognizer::dist(ring[edge - 1], ring[edge]) <= at) {
            edgeStart += InkShapeRecognizer::dist(ring[edge - 1], ring[edge]);
            ++edge;
        }
        const double len = InkShapeRecognizer::dist(ring[edge - 1], ring[edge]);
        // The fraction of the current edge already covered; at minus edgeStart is what remains
        // after the edges passed so far.
        out.append(ring[edge - 1] + (ring[edge] - ring[edge - 1]) * ((at - edgeStart) / len));
    }
    out.append(vertices.first());
    return out;
}

// The radius runs from the centre to a vertex, not to a side. The default turn puts the first
// vertex straight above the centre, and the others follow clockwise on screen.
Pts regularPolygon(int sides, QPointF centre, double radius, int count, double turn = -kPi / 2) {
    Pts vertices;
    for (int j = 0; j < sides; ++j) {
        const double a = turn + 2 * kPi * j / sides;
        vertices.append(centre + QPointF(std::cos(a), std::sin(a)) * radius);
    }
    return polygonOutline(vertices, count);
}

// An arc of an axis-aligned ellipse from angle `from` over `sweep` radians, count + 1 points.
Pts ovalArc(QPointF centre, double rx, double ry, int count, double from = 0, double sweep = 2 * kPi) {
    // With the default sweep the last point returns to the first, apart from rounding. Equal steps
    // of t give equal spacing only when rx and ry are equal; on a flat oval the points crowd at
    // the narrow ends.
    Pts out;
    for (int i = 0; i <= count; ++i) {
        const double t = from + sweep * i / count;
        out.append(QPointF(centre.x() + rx * std::cos(t), centre.y() + ry * std::sin(t)));
    }
    return out;
}

// Both ends are included, hence the division by count - 1; count must be at least 2.
Pts segment(QPointF a, QPointF b, int count) {
    Pts out;
    for (int i = 0; i < count; ++i)
        out.append(a + (b - a) * (double(i) / (count - 1)));
    return out;
}

// The points come by value, so the shared constants below stay as they are. The fixed seed repeats
// the same offsets from run to run. Each axis moves by up to the amount, so a point can move by
// about 1.4 times that.
Pts jitter(Pts points, double amount, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> offset(-amount, amount);
    for (QPointF &p : points)
        p += QPointF(offset(rng), offset(rng));
    return points;
}

// The attributes get distinctive values so that a test can tell a carried-over stroke from a newly
// made one. Pressure, tilt and time are set on each point for the opposite reason: the result must
// not have them. Coordinates are narrowed to float here, which is why later checks allow small
// tolerances.
InkStroke strokeOf(const Pts &points) {
    InkStroke s;
    s.id = 42;
    s.layerId = 3;
    s.tool = InkTool::marker;
    s.color = 0xFF2060A0;
    s.width = 4.5f;
    s.pencilTexture = true;
    for (const QPointF &p : points) {
        InkPoint ip = InkPoint::at(float(p.x()), float(p.y()));
        ip.pressure = 0.7f;
        ip.tiltX = 0.2f;
        ip.timeOffset = 16;
        s.points.append(ip);
    }
    return s;
}

// Widens the stored coordinates back to QPointF, so that expected geometry can be taken from what
// the recognizer really received.
Pts pointsOf(const InkStroke &s) {
    Pts out;
    for (const InkPoint &p : s.points)
        out.append(QPointF(p.x, p.y));
    return out;
}

// The centre of the bounding box, not the mean of the points; jitter or uneven spacing would shift
// a mean.
QPointF centreOf(const Pts &points) {
    const auto box = InkShapeRecognizer::bbox(points);
    return {box.left + box.width / 2, box.top + box.height / 2};
}

// What an outline is, read back from its point count and geometry.
std::string kindOf(const std::optional<InkStroke> &result) {
    // A refused stroke gets its own word, so one table can hold both snapped and rejected shapes.
    if (!result)
        return "none";
    const Pts p = pointsOf(*result);
    const auto box = InkShapeRecognizer::bbox(p);
    // A triangle or polygon has 12 points for each side plus the closing one, so 3 sides give 37
    // and 5 give 61. A rectangle has 13 for each side, 4 * 13 + 1 = 53. The fixed counts go first
    // because 25, 37 and 49 would also pass the divisibility test in the default branch.
    switch (p.size()) {
    case 25: return "line";
    case 53: return "rectangle";
    case 37: return "triangle";
    // Circles and ellipses share one point count, so only the box separates them: sides that
    // differ by less than one percent mean a circle. A box of 160 by 160 is a circle; 200 by 120
    // differs by 80 against a limit of 2 and is an ellipse.
    case 49: return std::abs(box.width - box.height) < 0.01 * std::max(box.width, box.height) ? "circle" : "ellipse";
    default:
        // Takes off the closing point before dividing: 73 points give 72 / 12 = 6 sides. Other
        // counts are reported as they are, so that a failure shows the number.
        if ((p.size() - 1) % 12 == 0)
            return "polygon" + std::to_string((p.size() - 1) / 12);
        return "points" + std::to_string(p.size());
    }
}

// The name serves twice, as the test's suffix and in the failure message; kind must be spelled as
// kindOf returns it.
struct ShapeCase {
    const char *name;
    Pts points;
    const char *kind;
};

class ShapeTable : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTable, RecognisesTheDrawnShape) {
    const ShapeCase &c = GetParam();
    // kindOf returns a std::string, so the comparison with the char pointer is by text and not by
    // address.
    EXPECT_EQ(kindOf(InkShapeRecognizer::recognize(strokeOf(c.points))), c.kind) << c.name;
}

// Perimeter 800 in 80 steps of 10, so a sample falls on each corner.
const Pts kSquareCw = polygonOutline({{100, 100}, {300, 100}, {300, 300}, {100, 300}}, 80);
// Here the steps are 700 / 90, about 7.8, so the corner at x = 240 falls between the samples at
// 233.3 and 241.1 and is cut slightly.
const Pts kWideRect = polygonOutline({{0, 0}, {240, 0}, {240, 110}, {0, 110}}, 90);
const Pts kTriangle = polygonOutline({{0, 170}, {100, 0}, {200, 170}}, 90);
const Pts kCircle = ovalArc({200, 200}, 80, 80, 100);
const Pts kEllipse = ovalArc({200, 200}, 100, 60, 100);

INSTANTIATE_TEST_SUITE_P(
    Clean, ShapeTable,
    ::testing::Values(ShapeCase{"line", segment({10, 10}, {210, 60}, 30), "line"},
                      ShapeCase{"square", kSquareCw, "rectangle"}, ShapeCase{"wide rectangle", kWideRect, "rectangle"},
                      ShapeCase{"triangle", kTriangle, "triangle"},
                      ShapeCase{"pentagon", regularPolygon(5, {200, 200}, 100, 120), "polygon5"},
                      ShapeCase{"hexagon", regularPolygon(6, {200, 200}, 100, 120), "polygon6"},
                      ShapeCase{"heptagon", regularPolygon(7, {200, 200}, 100, 140), "polygon7"},
                      // Started on a vertex, 96 points land on the vertices of eight equal sides.
                      ShapeCase{"octagon", regularPolygon(8, {200, 200}, 100, 96), "polygon8"},
                      ShapeCase{"circle", kCircle, "circle"}, ShapeCase{"ellipse", kEllipse, "ellipse"}),
    [](const auto &info) {
        // GoogleTest accepts no spaces in parameter names, so "wide rectangle" becomes
        // "wide_rectangle". Names must be unique within one suite; the Clean, Noisy and NearMisses
        // prefixes allow the same name in each.
        std::string n = info.param.name;
        for (char &ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

// The noise is small against the shape. A point of the line moves by at most about 2.8 on a length
// of about 206, which even with a shifted end stays below the 6 in 100 that still snaps in the
// deviation test.
INSTANTIATE_TEST_SUITE_P(
    Noisy, ShapeTable,
    ::testing::Values(ShapeCase{"line", jitter(segment({10, 10}, {210, 60}, 30), 2, 1), "line"},
                      ShapeCase{"square", jitter(kSquareCw, 3, 2), "rectangle"},
                      ShapeCase{"wide rectangle", jitter(kWideRect, 3, 3), "rectangle"},
                      ShapeCase{"triangle", jitter(kTriangle, 1.5, 4), "triangle"},
                      ShapeCase{"pentagon", jitter(regularPolygon(5, {200, 200}, 100, 120), 1.5, 5), "polygon5"},
                      ShapeCase{"hexagon", jitter(regularPolygon(6, {200, 200}, 100, 120), 1.5, 6), "polygon6"},
                      ShapeCase{"circle", jitter(kCircle, 3, 7), "circle"},
                      ShapeCase{"ellipse", jitter(ovalArc({200, 200}, 100, 69, 100), 2, 8), "ellipse"}),
    [](const auto &info) {
        std::string n = info.param.name;
        for (char &ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

// The swings reach about 38 away from the chord of about 235, far too much for a line, and the two
// ends stay that chord apart.
Pts zigzag() {
    Pts out;
    for (int i = 0; i < 30; ++i)
        out.append(QPointF(i * 8, (i % 2) * 40));
    return out;
}

// Two full turns whose radius grows from 20 to about 120, so no single circle or ellipse lies near
// all of its points.
Pts spiral() {
    Pts out;
    for (int i = 0; i <= 200; ++i) {
        const double t = 4 * kPi * i / 200;
        out.append(QPointF(200 + (20 + 8 * t) * std::cos(t), 200 + (20 + 8 * t) * std::sin(t)));
    }
    return out;
}

// Each stroke should fail for its own reason. The first two are perfectly straight, so only their
// point count or their size can refuse them. The half circle has a chord of 160 on a length of
// about 251, far wider than the gap of a fifth that is refused further down.
INSTANTIATE_TEST_SUITE_P(
    NearMisses, ShapeTable,
    ::testing::Values(ShapeCase{"nine points", segment({0, 0}, {200, 0}, 9), "none"},
                      ShapeCase{"diagonal 31", segment({0, 0}, {31, 0}, 20), "none"},
                      ShapeCase{"half circle", ovalArc({200, 200}, 80, 80, 60, 0, kPi), "none"},
                      ShapeCase{"zigzag", zigzag(), "none"}, ShapeCase{"spiral", spiral(), "none"},
                      ShapeCase{"squiggle", jitter(ovalArc({200, 200}, 80, 80, 100), 30, 9), "none"},
                      ShapeCase{"flat scribble", ovalArc({200, 200}, 150, 6, 100, 0, 2 * kPi), "none"}),
    [](const auto &info) {
        std::string n = info.param.name;
        for (char &ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

TEST(ShapeRecognizer, LineSnapsWithinSevenPercentDeviation) {
    for (const auto &[offset, snaps] : {std::pair{6.0, true}, std::pair{8.0, false}}) {
        Pts p = segment({0, 0}, {100, 0}, 20);
        // Only one inner point moves, so the chord stays 100 long and the offset is the deviation
        // in percent: 6 and 8 lie on either side of the limit.
        p[10].setY(offset);
        const auto result = InkShapeRecognizer::recognize(strokeOf(p));
        // The flag is asserted first, so the result is dereferenced only where a line was expected
        // and found.
        ASSERT_EQ(result.has_value(), snaps) << offset;
        if (!snaps)
            continue;
        const Pts out = pointsOf(*result);
        ASSERT_EQ(out.size(), 25);
        // The ends must be the drawn ones exactly; 0 and 100 survive the conversion to float
        // unchanged.
        EXPECT_EQ(out.first(), QPointF(0, 0));
        EXPECT_EQ(out.last(), QPointF(100, 0));
        for (int i = 0; i < 25; ++i)
            EXPECT_NEAR(out[i].x(), 100.0 * i / 24, 1e-4);
    }
}

TEST(ShapeRecognizer, RectangleRunsInTheDrawnDirection) {
    // Started near the top-left corner; clockwise on screen (y down) goes right first.
    const Pts corners{{102, 101}, {300, 100}, {300, 300}, {100, 300}};
    Pts clockwise = polygonOutline(corners, 80);
    // The outline starts and ends on the same point, so reversing it keeps the starting corner and
    // changes only the direction.
    Pts counter = clockwise;
    std::reverse(counter.begin(), counter.end());
    for (const auto &[name, points, rightFirst] :
         {std::tuple{"clockwise", clockwise, true}, std::tuple{"counter-clockwise", counter, false}}) {
        const InkStroke drawn = strokeOf(points);
        // The box is read from the float points and not from the corners, since samples can miss a
        // corner and the result is fitted to what was drawn.
        const auto box = InkShapeRecognizer::bbox(pointsOf(drawn));
        const QPointF topLeft(box.left, box.top), bottomRight(box.right(), box.bottom());
        const QPointF second = rightFirst ? QPointF(box.right(), box.top) : QPointF(box.left, box.bottom());
        const auto result = InkShapeRecognizer::recognize(drawn);
        ASSERT_TRUE(result) << name;
        const Pts out = pointsOf(*result);
        ASSERT_EQ(out.size(), 53) << name;
        // The drawn start is near (102, 101), yet the outline must begin in the corner of the box.
        // With 13 points for each side, index 13 is the second corner and 26 the opposite one;
        // index 13 therefore tells the direction.
        EXPECT_LT(InkShapeRecognizer::dist(out.first(), topLeft), 1e-3) << name;
        EXPECT_EQ(out.first(), out.last()) << name;
        EXPECT_LT(InkShapeRecognizer::dist(out[13], second), 1e-3) << name;
        EXPECT_LT(InkShapeRecognizer::dist(out[26], bottomRight), 1e-3) << name;
        for (const QPointF &p : out) {
            // The distance to the nearest of the four side lines; a point inside the box would
            // show up here even when the corners are right.
            const double edge = std::min({std::abs(p.x() - box.left), std::abs(p.x() - box.right()),
                                          std::abs(p.y() - box.top), std::abs(p.y() - box.bottom())});
            EXPECT_LT(edge, 1e-3) << name;
        }
    }
}

// A circular arc whose chord is `closing` times its length.
Pts openCircle(double closing) {
    double lo = 0.1, hi = 2 * kPi; // sweep; 2 sin(s/2) / s falls from 1 to 0 over it
    for (int i = 0; i < 100; ++i) {
        // Bisection: the ratio at lo stays above closing and the ratio at hi does not, so closing
        // must lie between 0 and nearly 1. For 0.10 it settles at a sweep of about 5.70 radians,
        // for 0.20 at about 5.19.
        const double mid = (lo + hi) / 2;
        (2 * std::sin(mid / 2) / mid > closing ? lo : hi) = mid;
    }
    // 400 short steps keep the length of the drawn path close to that of the true arc, so the
    // ratio is the one asked for.
    return ovalArc({200, 200}, 80, 80, 400, 0, lo);
}

TEST(ShapeRecognizer, AGapOfATenthKeepsTheCircleButAFifthDoesNot) {
    EXPECT_EQ(kindOf(InkShapeRecognizer::recognize(strokeOf(openCircle(0.10)))), "circle");
    EXPECT_EQ(kindOf(InkShapeRecognizer::recognize(strokeOf(openCircle(0.20)))), "none");
}

TEST(ShapeRecognizer, SmallTriangleIsNoTriangle) {
    // Three clear corners, yet an area of 150 is below the least triangle.
    const Pts small = polygonOutline({{0, 9.375}, {16, 0}, {32, 9.375}}, 60);
    // An area of 40 * 12.5 / 2 = 250, so the two triangles bracket the least area from both sides.
    const Pts larger = polygonOutline({{0, 12.5}, {20, 0}, {40, 12.5}}, 60);
    // Corner detection is checked on its own first; otherwise missing corners could make the next
    // check pass for the wrong reason.
    EXPECT_EQ(InkShapeRecognizer::findCornerIndices(InkShapeRecognizer::resampleClosed(small)).size(), 3);
    EXPECT_NE(kindOf(InkShapeRecognizer::recognize(strokeOf(small))), "triangle");
    EXPECT_EQ(kindOf(InkShapeRecognizer::recognize(strokeOf(larger))), "triangle");
}

TEST(ShapeRecognizer, TriangleVerticesComeFromTheCorners) {
    const auto result = InkShapeRecognizer::recognize(strokeOf(kTriangle));
    ASSERT_TRUE(result);
    const Pts out = pointsOf(*result);
    ASSERT_EQ(out.size(), 37);
    EXPECT_EQ(out.first(), out.last());
    const Pts expected{{0, 170}, {100, 0}, {200, 170}};
    for (int v = 0; v < 3; ++v) {
        // Vertices sit at indices 0, 12 and 24. Each is compared with its nearest expected corner,
        // so the test doesn't fix the starting corner or the direction. The tolerance of 4 allows
        // for samples about 6.6 apart that straddle a corner.
        const QPointF vertex = out[12 * v];
        double nearest = 1e9;
        for (const QPointF &e : expected)
            nearest = std::min(nearest, InkShapeRecognizer::dist(vertex, e));
        EXPECT_LT(nearest, 4.0) << v;
    }
}

TEST(ShapeRecognizer, RegularPolygonIsRegularAroundTheBoxCentre) {
    const Pts drawn = jitter(regularPolygon(6, {200, 200}, 100, 120), 1.5, 11);
    const auto result = InkShapeRecognizer::recognize(strokeOf(drawn));
    ASSERT_TRUE(result);
    const Pts out = pointsOf(*result);
    ASSERT_EQ(out.size(), 73);
    const QPointF centre = centreOf(drawn);
    // In a regular hexagon the side equals the radius, so this one measured length checks both the
    // distances from the centre and the sides. The modulo leads the last side back to vertex 0.
    const double radius = InkShapeRecognizer::dist(out[0], centre);
    for (int v = 0; v < 6; ++v) {
        EXPECT_NEAR(InkShapeRecognizer::dist(out[12 * v], centre), radius, 1e-3);
        EXPECT_NEAR(InkShapeRecognizer::dist(out[12 * v], out[12 * ((v + 1) % 6)]), radius, 1e-3);
    }
}

TEST(ShapeRecognizer, PolygonNeedsEverySideAtLeastFiftyFivePercentOfTheMean) {
    // Five vertices of a regular pentagon; one is pulled towards its neighbour until the
    // side between them is a given share of the mean side.
    const auto pentagonWithSide = [](double share) {
        Pts v;
        for (int j = 0; j < 5; ++j) {
            const double a = -kPi / 2 + 2 * kPi * j / 5;
            v.append(QPointF(200, 200) + QPointF(std::cos(a), std::sin(a)) * 100);
        }
        // The side share grows with t from 0 to 1, so bisection finds it. It can't be set directly
        // because moving the vertex also changes the next side and the mean: half the side length
        // gives a share of about 0.53, not 0.5.
        double lo = 0, hi = 1;
        for (int i = 0; i < 60; ++i) {
            const double t = (lo + hi) / 2;
            // Starts again from the regular pentagon in each round, so that the shifts do not add
            // up.
            Pts w = v;
            w[2] = w[1] + (v[2] - v[1]) * t;
            double sum = 0;
            for (int k = 0; k < 5; ++k)
                sum += InkShapeRecognizer::dist(w[k], w[(k + 1) % 5]);
            (InkShapeRecognizer::dist(w[1], w[2]) / (sum / 5) < share ? lo : hi) = t;
        }
        v[2] = v[1] + (v[2] - v[1]) * lo;
        return v;
    };
    // The five vertices are passed without points between them, so each index is a corner and no
    // corner detection takes part.
    const QList<int> corners{0, 1, 2, 3, 4};
    const InkShapeRecognizer::BBox box{100, 100, 200, 200};
    EXPECT_FALSE(InkShapeRecognizer::tryRegularPolygon(pentagonWithSide(0.53), corners, box));
    const auto kept = InkShapeRecognizer::tryRegularPolygon(pentagonWithSide(0.57), corners, box);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 61);
    // The same pentagon that was just accepted is refused with a box of width 0, so the box alone
    // decides.
    EXPECT_FALSE(InkShapeRecognizer::tryRegularPolygon(pentagonWithSide(0.57), corners, {100, 100, 0, 200}));
}

TEST(ShapeRecognizer, DiamondHasFourCornersAndEndsAsACircle) {
    const Pts diamond = polygonOutline({{200, 100}, {300, 200}, {200, 300}, {100, 200}}, 96);
    // The four corners lie at the middles of the box sides, not in the box corners. The box is 200
    // by 200, which is why the outline ends as a circle and not an ellipse.
    EXPECT_EQ(InkShapeRecognizer::findCornerIndices(InkShapeRecognizer::resampleClosed(diamond)).size(), 4);
    EXPECT_EQ(kindOf(InkShapeRecognizer::recognize(strokeOf(diamond))), "circle");
}

TEST(ShapeRecognizer, CircleOverAFlatBoxBecomesAnEllipse) {
    // The height is 0.65 of the width. The stroke starts at angle 0, where even steps of a 48th of
    // a turn also meet the four extremes, so the box can be matched closely.
    const Pts drawn = ovalArc({200, 200}, 50, 32.5, 100);
    const auto result = InkShapeRecognizer::recognize(strokeOf(drawn));
    ASSERT_EQ(kindOf(result), "ellipse");
    const auto box = InkShapeRecognizer::bbox(pointsOf(*result));
    EXPECT_NEAR(box.width, 100, 0.01);
    EXPECT_NEAR(box.height, 65, 0.01);
}

TEST(ShapeRecognizer, CircleStartsAtTheFirstPointAngleAndCloses) {
    // Starting at 1 radian, the samples miss the box extremes by only about 0.005 radians, which
    // costs about 0.001 of the radius. Opposite samples come in pairs, so the box stays centred on
    // (200, 200).
    const Pts drawn = ovalArc({200, 200}, 80, 80, 100, 1.0);
    const auto result = InkShapeRecognizer::recognize(strokeOf(drawn));
    ASSERT_EQ(kindOf(result), "circle");
    const Pts out = pointsOf(*result);
    EXPECT_EQ(out.first(), out.last());
    EXPECT_NEAR(std::atan2(out[0].y() - 200, out[0].x() - 200), 1.0, 1e-4);
    for (const QPointF &p : out)
        EXPECT_NEAR(InkShapeRecognizer::dist(p, {200, 200}), 80, 0.01);
}

TEST(ShapeRecognizer, ResultKeepsTheStrokeAndDropsPointExtras) {
    const InkStroke drawn = strokeOf(kSquareCw);
    const auto result = InkShapeRecognizer::recognize(drawn);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->id, drawn.id);
    EXPECT_EQ(result->layerId, drawn.layerId);
    EXPECT_EQ(result->tool, drawn.tool);
    EXPECT_EQ(result->color, drawn.color);
    EXPECT_EQ(result->width, drawn.width);
    EXPECT_EQ(result->pencilTexture, drawn.pencilTexture);
    // strokeOf set pressure, tiltX and time on each drawn point, so these checks fail if one is
    // carried over; tiltY was never set.
    for (const InkPoint &p : result->points) {
        EXPECT_FALSE(p.pressure);
        EXPECT_FALSE(p.tiltX);
        EXPECT_FALSE(p.tiltY);
        EXPECT_FALSE(p.timeOffset);
    }
}

TEST(ShapeRecognizer, CornersGroupAndWrapAroundTheRing) {
    // A square resampled from its first corner: the corner at index 0 sits next to the
    // ring's end, so the wrap-around must not count it twice.
    const Pts square = InkShapeRecognizer::resampleClosed(polygonOutline({{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 96));
    // A perimeter of 800 in 96 steps puts 24 points on each side, which gives the corner indices
    // 0, 24, 48 and 72. Eleven points are too few to look for corners, even with one among them.
    ASSERT_EQ(square.size(), 96);
    const QList<int> corners = InkShapeRecognizer::findCornerIndices(square);
    EXPECT_EQ(corners, (QList<int>{0, 24, 48, 72}));
    EXPECT_TRUE(InkShapeRecognizer::findCornerIndices(square.mid(0, 11)).isEmpty());
}

TEST(ShapeRecognizer, ResampleSkipsRepeatsAndPadsWithTheLastPoint) {
    const Pts doubled{{0, 0}, {0, 0}, {96, 0}, {96, 0}};
    const Pts out = InkShapeRecognizer::resampleClosed(doubled);
    // The path is 96 long without the repeats, so the step is 1 and x equals the index; the last
    // sample is at 95, not on the end point.
    ASSERT_EQ(out.size(), 96);
    for (int i = 0; i < 96; ++i)
        EXPECT_NEAR(out[i].x(), i, 1e-9);
    // A path of length 0 has no step to walk by, so the input comes back as it is, with 2 points
    // and not 96.
    const Pts still{{5, 5}, {5, 5}};
    EXPECT_EQ(InkShapeRecognizer::resampleClosed(still), still);
}

Pts repeated(QPointF p, int count) { return Pts(count, p); }

TEST(ShapeRecognizer, DegenerateStrokesAreNoShape) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // The bad values sit in the middle, near the start and on the first point, so a check of one
    // place would not catch them all. NaN makes ordered comparisons false, and infinity spoils the
    // box; both survive the conversion to float.
    Pts withNan = kCircle, withInf = kCircle, withNegInf = kSquareCw;
    withNan[40].setX(nan);
    withInf[3].setY(inf);
    withNegInf[0].setX(-inf);
    const struct {
        const char *name;
        Pts points;
    } cases[] = {{"no points", {}},
                 {"one point", {{5, 5}}},
                 {"all points equal", repeated({5, 5}, 100)},
                 {"not a number", withNan},
                 {"infinity", withInf},
                 {"negative infinity first", withNegInf}};
    for (const auto &c : cases)
        EXPECT_FALSE(InkShapeRecognizer::recognize(strokeOf(c.points))) << c.name;
}

TEST(ShapeRecognizer, HugeStrokesStillSnap) {
    // 100,000 and ten times as many samples of a circle and a rectangle.
    for (int count : {100000, 1000000}) {
        // Neighbouring samples are only about 0.02 apart at 100,000 points while the noise reaches
        // 3, so the summed path is over a hundred times the circumference. The circle must be
        // found in spite of that.
        EXPECT_EQ(kindOf(InkShapeRecognizer::recognize(strokeOf(jitter(ovalArc({500, 500}, 300, 300, count), 3, 12)))),
                  "circle")
            << count;
        EXPECT_EQ(kindOf(InkShapeRecognizer::recognize(
                      strokeOf(polygonOutline({{0, 0}, {400, 0}, {400, 300}, {0, 300}}, count)))),
                  "rectangle")
            << count;
    }
}

} // namespace

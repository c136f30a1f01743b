// Stroke outlines and pencil grain: Catmull-Rom samples, quadrilaterals and round joins,
// the marker's square ends, and grain that depends only on the stroke.
#include "views/ink_canvas/ink_pencil_grain.h"
#include "views/ink_canvas/ink_stroke_outline.h"

#include "core/ink/ink_pen_look.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zd;

namespace {

// Turns a plain list of points into a stroke, keeping their order; an empty list gives a stroke
// without points. The id can stay at its default for outlines, but the grain tests set it because
// the dots change with it.
InkStroke strokeThrough(InkTool tool, double width, QList<QPointF> points, qint64 id = 1) {
    InkStroke s;
    s.id = id;
    s.tool = tool;
    s.width = width;
    for (const QPointF &p : points)
        s.points.append(InkPoint::at(p.x(), p.y()));
    return s;
}

// Subpaths of a path, counted by their move-to elements.
int subpaths(const QPainterPath &path) {
    // Each closed piece of an outline, quadrilateral or circle, begins with one move-to, so this
    // sum is the number of pieces. isMoveTo() gives a bool, which adds 0 or 1.
    int n = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        n += path.elementAt(i).isMoveTo();
    return n;
}

} // namespace

// With two points there is nothing to curve, so the samples are the points themselves, each
// carrying the stroke width as its third value.
TEST(InkStrokeOutline, ShortStrokesAreNotSmoothed) {
    const InkStroke s = strokeThrough(InkTool::pen, 4, {{0, 0}, {10, 0}});
    const QList<Sample> samples = smoothedSamples(s);
    EXPECT_EQ(samples, QList<Sample>({{0, 0, 4}, {10, 0, 4}}));
    const auto path = strokeOutlinePath(s);
    ASSERT_TRUE(path);
    EXPECT_EQ(subpaths(*path), 3); // one quadrilateral, two circles
    EXPECT_EQ(path->fillRule(), Qt::WindingFill);
}

TEST(InkStrokeOutline, CatmullRomSamplesPassThroughThePoints) {
    const InkStroke s = strokeThrough(InkTool::pen, 4, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const QList<Sample> samples = smoothedSamples(s);
    // Each 10-pixel segment gives ceil(10 / 2) = 5 samples, then the last point.
    ASSERT_EQ(samples.size(), 16);
    EXPECT_EQ(samples[0], (Sample{0, 0, 4}));
    // Five samples per segment put the start of segment k at index 5k, so sample 5 is the second
    // point. Sample 7 lies two fifths of the way from (10, 0) to (10, 10), where the neighbours on
    // the left bend the curve out past x = 10.
    EXPECT_NEAR(samples[5].x, 10, 1e-9);
    EXPECT_NEAR(samples[5].y, 0, 1e-9);
    EXPECT_EQ(samples.last(), (Sample{0, 10, 4}));
    // Between points the curve bulges outwards like a spline, not a polyline.
    EXPECT_GT(samples[7].x, 10);
}

TEST(InkStrokeOutline, LongSegmentsGetAtMostEightSamples) {
    const InkStroke s = strokeThrough(InkTool::pen, 2, {{0, 0}, {1000, 0}, {1000, 1000}});
    // Half of 1000 would be 500 samples per segment; the cap makes it 8, so two segments and the
    // last point give 2 * 8 + 1 = 17.
    EXPECT_EQ(smoothedSamples(s).size(), 17);
}

TEST(InkStrokeOutline, OnePointIsADotOfTheVisibleWidth) {
    for (InkTool tool : {InkTool::pen, InkTool::marker, InkTool::highlighter, InkTool::pencil}) {
        const auto path = strokeOutlinePath(strokeThrough(tool, 10, {{50, 50}}));
        ASSERT_TRUE(path);
        EXPECT_EQ(subpaths(*path), 1);
        // The expected width comes from the pen look, since the width on the page may differ from
        // the stroke's own width of 10 depending on the tool.
        const double w = pkVisibleWidth(tool, 10);
        // Corner 0 lies at angle 0, on the circle's right edge.
        EXPECT_NEAR(path->boundingRect().right(), 50 + w / 2, 1e-6);
        // A polygon inscribed in the circle can be slightly narrower than it: with an odd number
        // of corners none lies opposite corner 0. Hence the tolerance of one percent.
        EXPECT_NEAR(path->boundingRect().width(), w, w * 0.01);
    }
}

TEST(InkStrokeOutline, MarkerEndsStaySquare) {
    const auto two = strokeOutlinePath(strokeThrough(InkTool::highlighter, 4, {{0, 0}, {10, 0}}));
    ASSERT_TRUE(two);
    EXPECT_EQ(subpaths(*two), 1); // the quadrilateral only
    const InkStroke longer = strokeThrough(InkTool::marker, 4, {{0, 0}, {20, 0}, {40, 0}});
    const auto path = strokeOutlinePath(longer);
    ASSERT_TRUE(path);
    // The outline ends flat at the first and last sample.
    EXPECT_NEAR(path->boundingRect().left(), 0, 1e-9);
    EXPECT_NEAR(path->boundingRect().right(), 40, 1e-9);
    const auto pen = strokeOutlinePath(strokeThrough(InkTool::pen, 4, {{0, 0}, {20, 0}, {40, 0}}));
    // The same points drawn with the pen reach left of x = 0, because its round end is centred on
    // the first sample.
    EXPECT_LT(pen->boundingRect().left(), 0);
}

TEST(InkStrokeOutline, IdenticalSamplesAddNoQuadrilateralButKeepTheirCircles) {
    // Two equal samples have no direction from which a quadrilateral could be built, so only the
    // two circles remain and the stroke still shows as a dot.
    const auto path = strokeOutlinePath(strokeThrough(InkTool::pen, 4, {{5, 5}, {5, 5}}));
    ASSERT_TRUE(path);
    EXPECT_EQ(subpaths(*path), 2);
}

TEST(InkStrokeOutline, ErasersAndEmptyStrokesHaveNoOutline) {
    EXPECT_FALSE(strokeOutlinePath(strokeThrough(InkTool::eraserVector, 4, {{0, 0}, {1, 1}})));
    EXPECT_FALSE(strokeOutlinePath(strokeThrough(InkTool::eraserPixel, 4, {{0, 0}})));
    EXPECT_FALSE(strokeOutlinePath(strokeThrough(InkTool::pen, 4, {})));
}

TEST(InkStrokeOutline, CirclesHaveEightToThirtyTwoCorners) {
    QPainterPath small, large, none;
    addCircle(small, 0, 0, 0.5);
    addCircle(large, 0, 0, 100);
    addCircle(none, 0, 0, 0);
    // One element per corner and one more for closing the polygon: 8 + 1 at the lower limit, 32 +
    // 1 at the upper. A radius of 0 adds nothing to the path.
    EXPECT_EQ(small.elementCount(), 9);
    EXPECT_EQ(large.elementCount(), 33);
    EXPECT_TRUE(none.isEmpty());
}

TEST(InkPencilGrain, SameStrokeSameDotsOtherIdOtherDots) {
    const InkStroke a = strokeThrough(InkTool::pencil, 3, {{0, 0}, {30, 5}, {60, 0}}, 7);
    const InkPencilGrain first = pencilGrainDots(a), second = pencilGrainDots(a);
    ASSERT_FALSE(first.dots.isEmpty());
    EXPECT_EQ(first.dots, second.dots);
    const InkPencilGrain other = pencilGrainDots(strokeThrough(InkTool::pencil, 3, {{0, 0}, {30, 5}, {60, 0}}, 8));
    EXPECT_NE(first.dots, other.dots);
}

TEST(InkPencilGrain, DotsInsideARectangleAreTheWholeStrokesDotsThere) {
    const InkStroke a = strokeThrough(InkTool::pencil, 3, {{0, 0}, {100, 0}}, 3);
    const QRectF left(-20, -20, 60, 40);
    const InkPencilGrain whole = pencilGrainDots(a), part = pencilGrainDots(a, left);
    QList<QPointF> wholeInLeft, partInLeft;
    for (const QPointF &p : whole.dots)
        if (left.contains(p))
            wholeInLeft << p;
    // A partial result may hold dots slightly outside the rectangle, so both lists are filtered
    // the same way. Comparing them as lists also requires the same order.
    for (const QPointF &p : part.dots)
        if (left.contains(p))
            partInLeft << p;
    EXPECT_EQ(wholeInLeft, partInLeft);
    EXPECT_LT(part.dots.size(), whole.dots.size());
}

TEST(InkPencilGrain, OnePointStampsOnceAndTheHashIsMurmursFinaliser) {
    const InkPencilGrain g = pencilGrainDots(strokeThrough(InkTool::pencil, 2, {{10, 10}}));
    EXPECT_GE(g.dots.size(), 2);
    EXPECT_LE(g.dots.size(), 128);
    // fmix32 of 1 (o >> 16 is 0 for o = 1).
    EXPECT_EQ(inkGrainHash(1), 0x514E28B7u);
    // The finaliser only shifts, xors and multiplies, so 0 stays 0.
    EXPECT_EQ(inkGrainHash(0), 0u);
}

TEST(InkPencilGrain, DotsPerStrokeAreCapped) {
    QList<QPointF> points;
    for (int i = 0; i < 2000; ++i)
        points << QPointF(i * 400.0, (i % 2) * 400.0);
    // The zigzag has 1999 segments of about 566 pixels each, far more than 5000 dots can cover.
    // The result must stop exactly at the limit and report it in `capped`.
    const InkPencilGrain g = pencilGrainDots(strokeThrough(InkTool::pencil, 40, points), std::nullopt, 5000);
    EXPECT_EQ(g.dots.size(), 5000);
    EXPECT_TRUE(g.capped);
}

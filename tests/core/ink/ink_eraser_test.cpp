// Erasing: the reach of the vector eraser, splitting by the pixel eraser, the live preview
// as the eraser moves, and the committed erase.
#include "core/ink/ink_erase.h"
#include "core/ink/ink_eraser_hit_tester.h"
#include "core/ink/ink_stroke_splitter.h"
#include "core/ink/live_eraser_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace zd;

namespace {

// A horizontal stroke of `n` points 1 unit apart from (0, 0).
InkStroke line(qint64 id, int n, double width = 4, InkTool tool = InkTool::pen, double y = 0) {
    InkStroke s;
    s.id = id;
    s.layerId = 2;
    s.tool = tool;
    s.color = 0xFF203040;
    s.width = width;
    // Set on pens too, so the split test can see that the pieces take the flag over.
    s.pencilTexture = true;
    for (int i = 0; i < n; ++i) {
        // x equals the index of the point, so a range of surviving indices can be read directly as
        // a range of x.
        InkPoint p = InkPoint::at(i, y);
        p.pressure = 0.5;
        p.timeOffset = i * 1000;
        s.points.append(p);
    }
    return s;
}

// A vertical eraser path through x from y0 to y1, sampled every 2 units as the collector
// delivers it (the hit test looks at the path's points; the split at its segments).
QList<InkPoint> vertical(double x, double y0, double y1) {
    QList<InkPoint> path;
    // The sign of the step also chooses the end test of the loop, so a path can run up or down.
    // From -30 to 30 it has 31 points, both ends included.
    const double step = y1 >= y0 ? 2 : -2;
    for (double y = y0; step > 0 ? y <= y1 : y >= y1; y += step)
        path.append(InkPoint::at(x, y));
    return path;
}

// The lambda keeps a reference, so the variable must outlive it. Counters made from one variable
// go on from each other, and the first id handed out is the variable's current value.
std::function<qint64()> counter(qint64 &next) {
    return [&next] { return next++; };
}

TEST(InkEraser, VectorReachIsHalfWidthPlusTwelve) {
    const QList<InkStroke> strokes{line(1, 30)};
    EXPECT_TRUE(InkEraserHitTester::hitStrokes({InkPoint::at(10, 20)}, strokes).isEmpty());
    // Width 4 gives a reach of 4 / 2 + 12 = 14. A distance of exactly 14 still hits, and 14.001 no
    // longer does.
    EXPECT_EQ(InkEraserHitTester::hitStrokes({InkPoint::at(10, 14)}, strokes), (QList<qint64>{1}));
    EXPECT_TRUE(InkEraserHitTester::hitStrokes({InkPoint::at(10, 14.001)}, strokes).isEmpty());
    // Beyond the end the distance is to the end point.
    EXPECT_TRUE(InkEraserHitTester::hitStrokes({InkPoint::at(29 + 14.5, 0)}, strokes).isEmpty());
    EXPECT_TRUE(InkEraserHitTester::hitStrokes({}, strokes).isEmpty());
    EXPECT_TRUE(InkEraserHitTester::hitStrokes({InkPoint::at(0, 0)}, {}).isEmpty());
}

TEST(InkEraser, HitsFollowStrokeOrderAndSkipEraserStrokes) {
    const QList<InkStroke> strokes{line(5, 10, 4, InkTool::pen, 5), line(6, 10, 4, InkTool::eraserVector),
                                   line(7, 10, 4, InkTool::eraserPixel), line(3, 10, 4, InkTool::marker, -5),
                                   InkStroke{}};
    // Strokes 5 and 3 lie 5 units to either side of the eraser, and the result lists them in list
    // order, not by id. The eraser strokes 6 and 7 lie right under it and are passed over, as is
    // the stroke without points.
    EXPECT_EQ(InkEraserHitTester::hitStrokes({InkPoint::at(4, 0)}, strokes), (QList<qint64>{5, 3}));
}

TEST(InkEraser, SinglePointStrokesAndPathsAndSegmentsOfLengthZero) {
    InkStroke dot = line(1, 1);
    EXPECT_TRUE(InkEraserHitTester::pathHitsStroke({InkPoint::at(14, 0)}, dot));
    // The distance from (14, 1) to the dot is the root of 197, about 14.04, just beyond the reach
    // of 14.
    EXPECT_FALSE(InkEraserHitTester::pathHitsStroke({InkPoint::at(14, 1)}, dot));
    InkStroke repeated = dot;
    // Two equal points make a segment of length zero. Projecting onto it would divide by zero, so
    // the distance has to be that to the point itself.
    repeated.points.append(dot.points.first());
    EXPECT_TRUE(InkEraserHitTester::pathHitsStroke({InkPoint::at(0, 14)}, repeated));
    // The box of the path is grown by 12 on each side, without any stroke's half width: x from -3
    // to 1 becomes -15 to 13, and y from 2 to 5 becomes -10 to 17.
    EXPECT_EQ(InkEraserHitTester::eraserPathBbox({InkPoint::at(1, 2), InkPoint::at(-3, 5)}),
              (InkRect{-15, -10, 13, 17}));
}

TEST(InkEraser, UnusableCoordinatesAreNeverHit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    InkStroke a = line(1, 3);
    a.points[1].x = nan;
    InkStroke b = line(2, 3);
    b.points[0].x = inf;
    b.points[2].y = -inf;
    InkStroke c = line(3, 3);
    c.width = nan;
    // The eraser passes right over good points, (0, 0) in a and (1, 0) in b, and still hits
    // neither: one unusable coordinate rules out the whole stroke. In c the NaN width leaves no
    // usable reach.
    EXPECT_TRUE(InkEraserHitTester::hitStrokes({InkPoint::at(1, 0), InkPoint::at(0, 0)}, {a, b, c}).isEmpty());
    qint64 next = 1;
    EXPECT_EQ(InkStrokeSplitter::split({InkPoint::at(1, 0)}, counter(next), c).size(), 1) << "kept as it is";
}

TEST(InkEraser, PixelEraserAcrossTheMiddleLeavesTwoStrokes) {
    // Reach 14 around x = 15 on a 30-point stroke: points 1 … 29 go, leaving x = 0 alone,
    // a run of one, which goes too.
    qint64 next = 100;
    EXPECT_TRUE(InkStrokeSplitter::split(vertical(15, -30, 30), counter(next), line(9, 30)).isEmpty());
    // Points 0 to 59 with the eraser at x = 30 and a reach of 14: 16 to 44 go, leaving 16 points
    // on the left and 15 on the right. The split above used no ids, so the pieces start at 100.
    const InkStroke wide = line(9, 60);
    const QList<InkStroke> sides = InkStrokeSplitter::split(vertical(30, -30, 30), counter(next), wide);
    ASSERT_EQ(sides.size(), 2);
    EXPECT_EQ(sides[0].id, 100);
    EXPECT_EQ(sides[1].id, 101);
    EXPECT_EQ(sides[0].points, wide.points.mid(0, 16)); // x 0 … 15
    EXPECT_EQ(sides[1].points, wide.points.mid(45));    // x 45 … 59
    // A piece gets a new id and its own run of points, and takes the rest from the stroke it was
    // cut from.
    for (const InkStroke &p : sides) {
        EXPECT_EQ(p.layerId, 2);
        EXPECT_EQ(p.tool, InkTool::pen);
        EXPECT_EQ(p.color, 0xFF203040u);
        EXPECT_EQ(p.width, 4);
        EXPECT_TRUE(p.pencilTexture);
        EXPECT_EQ(p.points.first().pressure, 0.5);
    }
}

TEST(InkEraser, SplitKeepsOrDropsWholeStrokes) {
    const InkStroke s = line(1, 10);
    qint64 next = 1;
    const QList<InkStroke> same = InkStrokeSplitter::split(vertical(100, -5, 5), counter(next), s);
    ASSERT_EQ(same.size(), 1);
    // An untouched stroke comes back sharing its point list, so a miss costs no copy of the
    // points.
    EXPECT_EQ(same[0].points.constData(), s.points.constData()) << "the very stroke when nothing is erased";
    EXPECT_EQ(InkStrokeSplitter::split({}, counter(next), s).size(), 1);
    EXPECT_TRUE(InkStrokeSplitter::split(vertical(5, -5, 5), counter(next), s).isEmpty()) << "all within reach";
    EXPECT_TRUE(InkStrokeSplitter::split(vertical(5, -5, 5), counter(next), InkStroke{}).isEmpty());
    // The four splits above either keep the stroke or drop it entirely, so the id source must not
    // have been called.
    EXPECT_EQ(next, 1) << "no ids handed out for nothing";
}

TEST(InkEraser, ALonePointBetweenErasedOnesDisappears) {
    // Points at x = 0, 20, 40, 60, 80 of width 0 (reach 12); erasers at 20 and 60 leave
    // 0, 40 and 80 each alone.
    InkStroke s;
    s.id = 1;
    s.width = 0;
    for (int x : {0, 20, 40, 60, 80})
        s.points.append(InkPoint::at(x, 0));
    qint64 next = 1;
    const QList<InkPoint> twoDabs{InkPoint::at(20, 0), InkPoint::at(20, 0.5), InkPoint::at(60, 0.5)};
    // The path segment from (20, 0.5) to (60, 0.5) passes over 40 too.
    EXPECT_TRUE(InkStrokeSplitter::split(twoDabs, counter(next), s).isEmpty());
    // With a reach of 12 only the point at 40 goes. That leaves 0 and 20 on one side and 60 and 80
    // on the other, two runs just long enough to stay.
    const QList<InkPoint> dab{InkPoint::at(40, 0)};
    const QList<InkStroke> pieces = InkStrokeSplitter::split(dab, counter(next), s);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].points.size(), 2);
    EXPECT_EQ(pieces[1].points.size(), 2);
    s.points = {InkPoint::at(0, 0), InkPoint::at(20, 0), InkPoint::at(40, 0)};
    EXPECT_TRUE(InkStrokeSplitter::split({InkPoint::at(0, 0)}, counter(next), s).size() == 1);
    // The segment from 0 to 40 also sweeps the middle point at 20, so nothing is left. With the
    // single dab at 0 in the line before, 20 and 40 stay as one piece.
    EXPECT_TRUE(InkStrokeSplitter::split({InkPoint::at(0, 0), InkPoint::at(40, 0)}, counter(next), s).isEmpty());
    const QList<InkPoint> ends{InkPoint::at(0, 0)};
    s.points = {InkPoint::at(0, 0), InkPoint::at(20, 0), InkPoint::at(40, 0), InkPoint::at(60, 0)};
    const QList<InkStroke> middle = InkStrokeSplitter::split({InkPoint::at(20, 0)}, counter(next), s);
    ASSERT_EQ(middle.size(), 1) << "the run of one point before the cut goes";
    EXPECT_EQ(middle[0].points.size(), 2);
    EXPECT_EQ(middle[0].points.first().x, 40);
}

TEST(LiveEraserPreview, VectorModeHidesHitStrokesAndCaches) {
    LiveEraserPreview preview;
    const QList<InkStroke> strokes{line(1, 10, 4, InkTool::pen, 0), line(2, 10, 4, InkTool::pen, 100)};
    EXPECT_EQ(preview.apply(strokes).constData(), strokes.constData()) << "nothing hit: the very list";
    EXPECT_FALSE(preview.update(strokes, {}, false));
    // (5, 50) is 50 away from both strokes. The result of update tells whether the picture
    // changed, and a miss gives false.
    EXPECT_FALSE(preview.update(strokes, {InkPoint::at(5, 50)}, false));
    QList<InkPoint> path{InkPoint::at(5, 50), InkPoint::at(5, 5)};
    EXPECT_TRUE(preview.update(strokes, path, false));
    EXPECT_EQ(preview.hitIds(), (QList<qint64>{1}));
    const QList<InkStroke> shown = preview.apply(strokes);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].id, 2);
    // Equal data pointers show that the second call returned the stored list instead of building a
    // new one.
    EXPECT_EQ(preview.apply(strokes).constData(), shown.constData()) << "repaint without change: cached";
    // Nothing new hit on the same stroke.
    path.append(InkPoint::at(6, 5));
    EXPECT_FALSE(preview.update(strokes, path, false));
    // The path grows by appending and is passed whole each time. The new sample lies 5 from the
    // second stroke, so that one is hidden as well.
    path.append(InkPoint::at(5, 95));
    EXPECT_TRUE(preview.update(strokes, path, false)) << "the joining segment to the new point is tested";
    EXPECT_TRUE(preview.apply(strokes).isEmpty());
    preview.reset();
    EXPECT_FALSE(preview.hasHits());
    EXPECT_EQ(preview.apply(strokes).size(), 2);
}

TEST(LiveEraserPreview, PixelModeShowsPiecesWithPreviewIds) {
    LiveEraserPreview preview;
    const QList<InkStroke> strokes{line(7, 100)};
    // The cut at 50 takes x 36 to 64, so the pieces end at 35 and start again at 65. Their ids
    // count down from -1.
    QList<InkPoint> path = vertical(50, -20, 20);
    EXPECT_TRUE(preview.update(strokes, path, true));
    QList<InkStroke> shown = preview.apply(strokes);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].id, -1);
    EXPECT_EQ(shown[1].id, -2);
    EXPECT_EQ(shown[0].points.last().x, 35);
    EXPECT_EQ(shown[1].points.first().x, 65);
    // A later sample cuts the right piece again.
    path += vertical(82, 20, -20); // leaves x 65 … 67 and 97 … 99
    EXPECT_TRUE(preview.update(strokes, path, true));
    shown = preview.apply(strokes);
    ASSERT_EQ(shown.size(), 3);
    // The left piece was not touched again and keeps -1. The right one is replaced by two pieces
    // with the next free ids, and -2 is not used again.
    EXPECT_EQ(shown[0].id, -1);
    EXPECT_EQ(shown[1].id, -3);
    EXPECT_EQ(shown[2].id, -4);
    // Erasing what is left: the stroke's entry holds nothing and later samples skip it.
    QList<InkPoint> all{InkPoint::at(0, 0), InkPoint::at(99, 0)};
    LiveEraserPreview whole;
    EXPECT_TRUE(whole.update(strokes, all, true));
    EXPECT_TRUE(whole.apply(strokes).isEmpty());
    all.append(InkPoint::at(50, 0));
    EXPECT_FALSE(whole.update(strokes, all, true));
}

TEST(LiveEraserPreview, AShorterPathOrAnotherModeStartsOver) {
    LiveEraserPreview preview;
    const QList<InkStroke> strokes{line(1, 10)};
    EXPECT_TRUE(preview.update(strokes, {InkPoint::at(100, 0), InkPoint::at(3, 0), InkPoint::at(4, 0)}, false));
    EXPECT_TRUE(preview.hasHits());
    // One point is fewer than the three seen before, so this cannot be the same path continued.
    // The old hits are dropped, and (100, 0) lies 91 beyond the end of the stroke.
    EXPECT_FALSE(preview.update(strokes, {InkPoint::at(100, 0)}, false)) << "a new eraser stroke without a reset";
    EXPECT_FALSE(preview.hasHits());
    EXPECT_TRUE(preview.update(strokes, {InkPoint::at(100, 0), InkPoint::at(3, 0)}, false));
    // The path is the same as in the call before, but the mode has changed, so it is applied again
    // from the start and reports a change.
    EXPECT_TRUE(preview.update(strokes, {InkPoint::at(100, 0), InkPoint::at(3, 0)}, true));
    EXPECT_TRUE(preview.isPixelMode());
    // The generation also rises on a reset, so a number remembered from before no longer matches.
    const qint64 before = preview.generation();
    preview.reset();
    EXPECT_GT(preview.generation(), before);
    EXPECT_TRUE(preview.path().isEmpty());
}

TEST(InkErase, CommitRemovesOrSplitsTheTouchedStrokes) {
    const QList<InkStroke> strokes{line(1, 60), line(2, 60, 4, InkTool::pen, 200)};
    qint64 next = 50;
    // The first stroke is crossed at y = 0, while the second at y = 200 is 170 away from the end
    // of the path. Vector mode removes the whole stroke and takes no id, so the pixel pieces below
    // still start at 50.
    const InkEraseResult vector = commitInkErase(vertical(30, -30, 30), strokes, false, counter(next));
    ASSERT_EQ(vector.removed.size(), 1);
    EXPECT_EQ(vector.removed[0].id, 1);
    EXPECT_TRUE(vector.added.isEmpty());
    ASSERT_EQ(vector.remaining.size(), 1);
    EXPECT_EQ(vector.remaining[0].id, 2);
    const InkEraseResult pixel = commitInkErase(vertical(30, -30, 30), strokes, true, counter(next));
    EXPECT_EQ(pixel.removed.size(), 1);
    ASSERT_EQ(pixel.added.size(), 2);
    EXPECT_EQ(pixel.added[0].id, 50);
    EXPECT_EQ(pixel.added[1].id, 51);
    EXPECT_EQ(pixel.remaining.size(), 3);
    // The pieces stand where the erased stroke was, ahead of the untouched one, so the drawing
    // order is kept.
    EXPECT_EQ(pixel.remaining[2].id, 2);
    // The path starts 300 below the second stroke. Nothing changes, and the remaining list still
    // holds both strokes.
    const InkEraseResult none = commitInkErase(vertical(30, 500, 600), strokes, true, counter(next));
    EXPECT_FALSE(none.changed());
    EXPECT_EQ(none.remaining.size(), 2);
}

} // namespace

#pragma once
// Which strokes an eraser path touches. A stroke point or segment is within the eraser's
// reach when its distance from a path point is at most the stroke's width / 2 + 12.
// Strokes drawn with an eraser tool are never hit; strokes with unusable coordinates
// (NaN, infinite) never compare within reach.
#include "core/ink/ink_rect.h"
#include "core/ink/ink_stroke.h"

#include <QList>

namespace zd {

class InkEraserHitTester {
public:
    static constexpr double kEraserRadius = 12;

    // Ids of the strokes the path touches, in the order of `strokes`.
    static QList<qint64> hitStrokes(const QList<InkPoint> &path, const QList<InkStroke> &strokes);
    // Whether some path point is within reach of the stroke's single point or of one of its segments.
    static bool pathHitsStroke(const QList<InkPoint> &path, const InkStroke &stroke);
    // The box of the path's points grown by 12 on every side.
    static InkRect eraserPathBbox(const QList<InkPoint> &path);
    // (width / 2 + 12) squared.
    static double reachSquared(const InkStroke &stroke);
    // A box around everything the stroke's reach can cover, for the quick rejection before
    // the exact test: its point box grown by its width + 2 (as the stroke's paint for every
    // tool but the pencil, whose grain reaches further but whose reach does not).
    static InkRect strokePrefilterBounds(const InkStroke &stroke);

    // Squared distance from (px, py) to the segment a-b, the projection clamped to the
    // segment; for a segment of length 0 the distance to a.
    static double segmentDistanceSquared(double px, double py, const InkPoint &a, const InkPoint &b);

private:
    InkEraserHitTester() = delete;
};

} // namespace zd

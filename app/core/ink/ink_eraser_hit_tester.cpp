/*
 * Finds the strokes an eraser path touches, in two stages: hitStrokes rejects by boxes first, then
 * pathHitsStroke measures each path point against the stroke's segments. Distances and reach are
 * compared squared, which spares a square root. Only the path's points are tested, not the lines
 * between them.
 */
#include "core/ink/ink_eraser_hit_tester.h"

#include <algorithm>
#include <cmath>

namespace zd {

double InkEraserHitTester::segmentDistanceSquared(double px, double py, const InkPoint &a, const InkPoint &b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double qx = a.x;
    double qy = a.y;
    if (len2 > 0) {
        // t is the place of the projection, 0 at a and 1 at b. For a (0, 0), b (10, 0) and the
        // point (13, 4), t is 1.3, clamped to 1, so the nearest point is b and the result is 9 +
        // 16 = 25.
        const double t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0);
        qx = a.x + t * dx;
        qy = a.y + t * dy;
    }
    const double ex = px - qx;
    const double ey = py - qy;
    return ex * ex + ey * ey;
}

double InkEraserHitTester::reachSquared(const InkStroke &stroke) {
    const double reach = stroke.width / 2 + kEraserRadius;
    return reach * reach;
}

InkRect InkEraserHitTester::eraserPathBbox(const QList<InkPoint> &path) {
    if (path.isEmpty())
        return {};
    InkRect box{path.first().x, path.first().y, path.first().x, path.first().y};
    for (const InkPoint &p : path) {
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    return {box.left - kEraserRadius, box.top - kEraserRadius, box.right + kEraserRadius, box.bottom + kEraserRadius};
}

InkRect InkEraserHitTester::strokePrefilterBounds(const InkStroke &stroke) {
    if (stroke.points.isEmpty())
        return {};
    const InkPoint &first = stroke.points.first();
    InkRect box{first.x, first.y, first.x, first.y};
    for (const InkPoint &p : stroke.points) {
        // A NaN coordinate makes the whole box NaN, so that no comparison lets it through.
        if (std::isnan(p.x) || std::isnan(p.y))
            return {NAN, NAN, NAN, NAN};
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    // Also covers odd negative widths, whose reach may exceed the width itself.
    const double pad = std::max(stroke.width + 2, std::abs(stroke.width / 2 + kEraserRadius) - 2 * kEraserRadius + 1);
    // hitStrokes adds the eraser radius twice more, once in the path's box and once in its
    // comparison, so pad + 24 must exceed the reach. Width 4 gives pad 6, and 30 exceeds 14; width
    // -60 gives pad -5, and 19 still exceeds 18.
    return {box.left - pad, box.top - pad, box.right + pad, box.bottom + pad};
}

bool InkEraserHitTester::pathHitsStroke(const QList<InkPoint> &path, const InkStroke &stroke) {
    const double r2 = reachSquared(stroke);
    const QList<InkPoint> &pts = stroke.points;
    if (pts.isEmpty())
        return false;
    for (const InkPoint &e : path) {
        // A single point has no segment for the loop below, so it is measured directly.
        if (pts.size() == 1) {
            const double dx = e.x - pts.first().x;
            const double dy = e.y - pts.first().y;
            if (dx * dx + dy * dy <= r2)
                return true;
            continue;
        }
        for (qsizetype i = 0; i + 1 < pts.size(); ++i)
            if (segmentDistanceSquared(e.x, e.y, pts[i], pts[i + 1]) <= r2)
                return true;
    }
    return false;
}

QList<qint64> InkEraserHitTester::hitStrokes(const QList<InkPoint> &path, const QList<InkStroke> &strokes) {
    QList<qint64> hits;
    if (strokes.isEmpty() || path.isEmpty())
        return hits;
    const InkRect e = eraserPathBbox(path);
    for (const InkStroke &s : strokes) {
        if (s.tool == InkTool::eraserVector || s.tool == InkTool::eraserPixel || s.points.isEmpty())
            continue;
        const InkRect b = strokePrefilterBounds(s);
        // The overlap test is negated as a whole instead of being turned into four rejections: a
        // NaN side fails its comparison, and the stroke is then skipped.
        if (!(e.left < b.right + kEraserRadius && e.right > b.left - kEraserRadius && e.top < b.bottom + kEraserRadius &&
              e.bottom > b.top - kEraserRadius))
            continue;
        if (pathHitsStroke(path, s))
            hits.append(s.id);
    }
    return hits;
}

} // namespace zd

/*
 * Computes the curve of an edge between two attachment points, with unit tangents at both ends,
 * and the helpers around it: arrowheads, clipping of straight lines to node rectangles and hit
 * testing. buildEdgeCurve is the dispatcher: waypoints lead to routedPath, otherwise the style
 * picks one of the direct builders. The builders work from the outward normals of the two sides,
 * and the end tangent points into the target, in the direction of travel. Sampling flattens a
 * finished path and walks it by length, which both sampleEdgePath and isPointNearEdgePath use.
 */
#include "core/canvas/edge_geometry.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zd::EdgeGeometry {

namespace {

double squaredDistance(const QPointF &a, const QPointF &b) {
    const QPointF d = b - a;
    return d.x() * d.x() + d.y() * d.y();
}

double lengthOf(const QPointF &v) { return std::hypot(v.x(), v.y()); }

EdgeCurve straightPath(const QPointF &from, const QPointF &to) {
    EdgeCurve out;
    out.path.moveTo(from);
    out.path.lineTo(to);
    out.startTangent = out.endTangent = normalized(to - from);
    return out;
}

EdgeCurve bezierPath(const QPointF &from, ConnectionSide fromSide, const QPointF &to, ConnectionSide toSide) {
    // Only the distance along the axis of the source side counts. The handles are half of it up to
    // 40: a distance of 50 gives 25, and from 80 on they stay at 40, so the two cases meet without
    // a jump.
    const double d = isHorizontalSide(fromSide) ? std::abs(to.x() - from.x()) : std::abs(to.y() - from.y());
    const double handle = d >= 80 ? 40 : d / 2;
    const QPointF c1 = controlOffset(from, fromSide, handle);
    const QPointF c2 = controlOffset(to, toSide, handle);
    EdgeCurve out;
    out.path.moveTo(from);
    out.path.cubicTo(c1, c2, to);
    out.startTangent = normalized(c1 - from);
    out.endTangent = normalized(to - c2);
    return out;
}

double sign(bool positive) { return positive ? 1.0 : -1.0; }

// The list must hold at least one point, as the first is read unconditionally. Tangents are passed
// in because the callers know the axis, even where the drawn segment is slightly tilted or has no
// length.
EdgeCurve polyline(std::initializer_list<QPointF> points, QPointF startTangent, QPointF endTangent) {
    EdgeCurve out;
    auto it = points.begin();
    out.path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        out.path.lineTo(*it);
    out.startTangent = startTangent;
    out.endTangent = endTangent;
    return out;
}

// Picks the route with the fewest bends: a direct line for nearly aligned ends, one corner when
// the sides lie on different axes, and two corners through a middle channel when both lie on the
// same axis.
EdgeCurve orthogonalPath(const QPointF &f, ConnectionSide fromSide, const QPointF &t, ConnectionSide toSide,
                         double channel) {
    const bool hF = isHorizontalSide(fromSide);
    const bool hT = isHorizontalSide(toSide);
    // Ends less than 8 apart across the axis, such as y 100 and y 105, are joined directly instead
    // of with a tiny step. The tangent stays exactly horizontal so that the ends do not look
    // tilted.
    if (hF && hT && std::abs(f.y() - t.y()) < 8) {
        const QPointF dir(sign(f.x() <= t.x()), 0);
        return polyline({f, t}, dir, dir);
    }
    if (!hF && !hT && std::abs(f.x() - t.x()) < 8) {
        const QPointF dir(0, sign(f.y() <= t.y()));
        return polyline({f, t}, dir, dir);
    }
    const QPointF n = sideNormal(fromSide);
    if (hF && !hT)
        return polyline({f, QPointF(t.x(), f.y()), t}, n, QPointF(0, sign(f.y() <= t.y())));
    if (!hF && hT)
        return polyline({f, QPointF(f.x(), t.y()), t}, n, QPointF(sign(f.x() <= t.x()), 0));
    if (hF) {
        // Below 56 there is no room for a channel 28 away from both ends, the margin clampMid
        // keeps, so a plain line is drawn.
        if (std::abs(f.x() - t.x()) < 56)
            return straightPath(f, t);
        const double x = clampMid(f.x(), t.x(), channel);
        return polyline({f, QPointF(x, f.y()), QPointF(x, t.y()), t}, n, QPointF(sign(t.x() >= x), 0));
    }
    if (std::abs(f.y() - t.y()) < 56)
        return straightPath(f, t);
    const double y = clampMid(f.y(), t.y(), channel);
    return polyline({f, QPointF(f.x(), y), QPointF(t.x(), y), t}, n, QPointF(0, sign(t.y() >= y)));
}

EdgeCurve bracketPath(const QPointF &f, ConnectionSide fromSide, const QPointF &t) {
    const QPointF n = sideNormal(fromSide);
    const QPointF delta = t - f;
    // The distance to the target measured along the source's normal. The stub takes 0.3 of it
    // within 20 … 100: 200 gives 60, while 50 would give 15 and is raised to 20.
    const double d = std::abs(delta.x() * n.x() + delta.y() * n.y());
    const double stub = std::clamp(0.3 * d, 20.0, 100.0);
    const QPointF p = f + n * stub;
    // The corner lies on the stub's end and level with the target, so the middle leg runs parallel
    // to the source side.
    const QPointF k = isHorizontalSide(fromSide) ? QPointF(p.x(), t.y()) : QPointF(t.x(), p.y());
    return polyline({f, p, k, t}, n, normalized(t - k));
}

// Runs a smooth curve through all the points, each span being a cubic whose handles are a sixth of
// the vector between the neighbouring points. Neighbouring spans thus share a direction at their
// common point. Needs at least one point; two are joined by a straight line.
QPainterPath smoothSpline(const QList<QPointF> &pts, const QPointF &endDir, const QPointF &startDir) {
    QPainterPath path;
    path.moveTo(pts.front());
    if (pts.size() == 2) {
        path.lineTo(pts.back());
        return path;
    }
    const qsizetype n = pts.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF &a = pts[i];
        const QPointF &b = pts[i + 1];
        const double len = lengthOf(b - a);
        // The ends have no outer neighbour, so one is invented that makes the handle follow the
        // given direction: a first span 120 long gets a handle of 20 along startDir, and the last
        // arrives along endDir in the same way.
        const QPointF prev = i > 0 ? pts[i - 1] : b - startDir * len;
        const QPointF next = i + 2 < n ? pts[i + 2] : a + endDir * len;
        path.cubicTo(a + (b - prev) / 6, b - (next - a) / 6, b);
    }
    return path;
}

// The direction of an axis-parallel leg from a to b along x (or y), + when a is strictly less.
QPointF legDirection(const QPointF &a, const QPointF &b, bool alongX) {
    return alongX ? QPointF(sign(a.x() < b.x()), 0) : QPointF(0, sign(a.y() < b.y()));
}

// Draws an edge through its waypoints. Each style may set the end tangents itself; those still
// unset are derived afterwards from the points.
EdgeCurve routedPath(const QPointF &f, ConnectionSide fromSide, const QPointF &t, ConnectionSide toSide,
                     const QList<QPointF> &waypoints, const QString &style) {
    QList<QPointF> pts;
    pts.reserve(waypoints.size() + 2);
    pts.append(f);
    pts.append(waypoints);
    pts.append(t);
    EdgeCurve out;
    std::optional<QPointF> startTangent;
    std::optional<QPointF> endTangent;
    if (style == QLatin1String("orthogonal")) {
        pts = simplifyOrthogonal(pts);
        out.path.moveTo(pts.front());
        const qsizetype last = pts.size() - 2;
        for (qsizetype i = 0; i <= last; ++i) {
            const QPointF &a = pts[i];
            const QPointF &b = pts[i + 1];
            // Legs under about 0.7 units are skipped, the limit being on the squared distance. If
            // that is the first or last leg, its tangent is left to the fallback below.
            if (squaredDistance(a, b) < 0.5)
                continue;
            // Each leg has one corner, and this decides which axis it takes first. The last leg
            // ends along the target side's axis, the first starts along the source side's axis,
            // and those between go vertically first. When there is just one leg, the target side
            // decides.
            const bool horizontalFirst =
                (i == last && !isHorizontalSide(toSide)) || (i == 0 && i != last && isHorizontalSide(fromSide));
            out.path.lineTo(horizontalFirst ? QPointF(b.x(), a.y()) : QPointF(a.x(), b.y()));
            out.path.lineTo(b);
            if (i == 0)
                startTangent = legDirection(a, b, horizontalFirst);
            // The second half of a leg runs along the other axis, hence the negation.
            if (i == last)
                endTangent = legDirection(a, b, !horizontalFirst);
        }
    } else if (style == QLatin1String("straight") || style == QLatin1String("bracket")) {
        out.path.moveTo(pts.front());
        for (qsizetype i = 1; i < pts.size(); ++i)
            out.path.lineTo(pts[i]);
    } else {
        out.path = smoothSpline(pts, -sideNormal(toSide), sideNormal(fromSide));
        startTangent = sideNormal(fromSide);
        endTangent = -sideNormal(toSide);
    }
    // Uses the first point clearly apart from the start, since a waypoint lying on the start would
    // give no direction. The end tangent below does the same backwards.
    if (!startTangent) {
        QPointF p = pts.size() > 1 ? pts[1] : pts.front();
        for (qsizetype i = 1; i < pts.size(); ++i)
            if (squaredDistance(pts.front(), pts[i]) > 0.5) {
                p = pts[i];
                break;
            }
        startTangent = normalized(p - pts.front());
    }
    if (!endTangent) {
        QPointF q = pts.size() > 1 ? pts[pts.size() - 2] : pts.back();
        for (qsizetype i = pts.size() - 2; i >= 0; --i)
            if (squaredDistance(pts.back(), pts[i]) > 0.5) {
                q = pts[i];
                break;
            }
        endTangent = normalized(pts.back() - q);
    }
    out.startTangent = *startTangent;
    out.endTangent = *endTangent;
    return out;
}

// Follows the ray from o, which must lie inside the rectangle, to where it leaves. Each t is the
// fraction of v at which one edge line is reached, and the smallest is the exit. For a 100 × 50
// rectangle around the origin and v = (200, 50), right gives 0.25 and bottom 0.5, so the point is
// (50, 12.5) on the right.
std::pair<QPointF, ConnectionSide> rayRectBoundary(const QRectF &r, const QPointF &o, const QPointF &target) {
    const QPointF v = target - o;
    if (lengthOf(v) < 0.001)
        return {QPointF(r.right(), r.center().y()), ConnectionSide::right};
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double tLeft = v.x() < 0 ? (r.left() - o.x()) / v.x() : inf;
    const double tRight = v.x() > 0 ? (r.right() - o.x()) / v.x() : inf;
    const double tTop = v.y() < 0 ? (r.top() - o.y()) / v.y() : inf;
    const double tBottom = v.y() > 0 ? (r.bottom() - o.y()) / v.y() : inf;
    const double t = std::min({tLeft, tRight, tTop, tBottom});
    const QPointF point = o + v * t;
    // The comparisons are exact because t is one of these four values. At a corner two are equal,
    // and left or right wins over top or bottom.
    if (t == tLeft)
        return {point, ConnectionSide::left};
    if (t == tRight)
        return {point, ConnectionSide::right};
    if (t == tTop)
        return {point, ConnectionSide::top};
    return {point, ConnectionSide::bottom};
}

// Calls `visit` with the sample points of every contour until it returns true.
template <typename Visit> bool forEachSample(const QPainterPath &path, Visit &&visit) {
    if (path.isEmpty())
        return false;
    const QList<QPolygonF> contours = path.toSubpathPolygons();
    std::vector<double> at;
    for (const QPolygonF &poly : contours) {
        if (poly.isEmpty())
            continue;
        at.assign(1, 0.0);
        for (qsizetype i = 1; i < poly.size(); ++i)
            at.push_back(at.back() + lengthOf(poly[i] - poly[i - 1]));
        const double total = at.back();
        // Aims at a sample every 4 units within 4 … 200 steps: a length of 100 gives 25 steps and
        // 26 points, while 2000 stops at 200 steps, 10 units apart. A length that is not finite
        // must not reach the integer cast.
        const int n = std::isfinite(total) ? std::clamp(static_cast<int>(std::ceil(total / 4)), 4, 200) : 4;
        // Shared by all samples of the contour, which works because s only grows. It stops at the
        // last segment, so rounding cannot push it past the end.
        qsizetype seg = 1;
        for (int i = 0; i <= n; ++i) {
            const double s = i == n ? total : total * i / n;
            while (seg < poly.size() - 1 && at[seg] < s)
                ++seg;
            QPointF point = poly.front();
            if (poly.size() > 1) {
                const double span = at[seg] - at[seg - 1];
                const double k = span > 0 ? std::clamp((s - at[seg - 1]) / span, 0.0, 1.0) : 0.0;
                point = poly[seg - 1] + (poly[seg] - poly[seg - 1]) * k;
            }
            if (visit(point))
                return true;
        }
    }
    return false;
}

} // namespace

QPointF sideNormal(ConnectionSide side) {
    switch (side) {
    case ConnectionSide::top:
        return {0, -1};
    case ConnectionSide::right:
        return {1, 0};
    case ConnectionSide::bottom:
        return {0, 1};
    case ConnectionSide::left:
        return {-1, 0};
    }
    return {0, -1};
}

bool isHorizontalSide(ConnectionSide side) { return side == ConnectionSide::left || side == ConnectionSide::right; }

// A vector too short to have a direction gives (1, 0), so callers get a unit vector even when two
// points coincide.
QPointF normalized(const QPointF &v) {
    const double len = lengthOf(v);
    return len > 0.001 ? v / len : QPointF(1, 0);
}

QPointF controlOffset(const QPointF &p, ConnectionSide side, double distance) { return p + sideNormal(side) * distance; }

// Moves the middle between a and b by c but keeps it 28 from both: 0 and 200 with an offset of 90
// give 190, held at 172. Under 56 apart the limits would cross, which std::clamp does not allow,
// so the plain middle is returned.
double clampMid(double a, double b, double c) {
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    const double mid = (a + b) / 2;
    if (hi - lo < 56)
        return mid;
    return std::clamp(mid + c, lo + 28, hi - 28);
}

QList<QPointF> simplifyOrthogonal(const QList<QPointF> &points) {
    if (points.size() < 3)
        return points;
    QList<QPointF> out;
    out.reserve(points.size());
    out.append(points.front());
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        // Compares with the last point kept, not the previous input point. A point within 16 of
        // both neighbours on the same axis adds no real bend: (10, 50) between (0, 0) and (12,
        // 100) is dropped.
        const QPointF &p = out.back();
        const QPointF &c = points[i];
        const QPointF &n = points[i + 1];
        const bool alignedX = std::abs(c.x() - p.x()) < 16 && std::abs(n.x() - c.x()) < 16;
        const bool alignedY = std::abs(c.y() - p.y()) < 16 && std::abs(n.y() - c.y()) < 16;
        if (!alignedX && !alignedY)
            out.append(c);
    }
    out.append(points.back());
    return out;
}

QPointF connectionPoint(const QRectF &rect, ConnectionSide side, const std::optional<QString> &shape) {
    return CanvasShapePath::connectionPointOnShape(shape, rect, side);
}

std::array<std::pair<ConnectionSide, QPointF>, 4> allConnectionPoints(const QRectF &rect,
                                                                      const std::optional<QString> &shape) {
    return zd::allConnectionPoints(rect, shape);
}

// Chooses the side facing the other rectangle's centre. Equal distances count as vertical, and
// coinciding centres give top.
ConnectionSide autoSide(const QRectF &rect, const QRectF &other) {
    const QPointF d = other.center() - rect.center();
    if (std::abs(d.x()) > std::abs(d.y()))
        return d.x() > 0 ? ConnectionSide::right : ConnectionSide::left;
    return d.y() > 0 ? ConnectionSide::bottom : ConnectionSide::top;
}

// Non-empty waypoints take precedence, and channelOffset then has no effect; without them only the
// orthogonal style uses it. An unknown style is drawn as a curve in both cases.
EdgeCurve buildEdgeCurve(const QPointF &from, ConnectionSide fromSide, const QPointF &to, ConnectionSide toSide,
                         const QString &style, double channelOffset, const std::optional<QList<QPointF>> &waypoints) {
    if (waypoints && !waypoints->isEmpty())
        return routedPath(from, fromSide, to, toSide, *waypoints, style);
    if (style == QLatin1String("straight"))
        return straightPath(from, to);
    if (style == QLatin1String("orthogonal"))
        return orthogonalPath(from, fromSide, to, toSide, channelOffset);
    if (style == QLatin1String("bracket"))
        return bracketPath(from, fromSide, to);
    return bezierPath(from, fromSide, to, toSide);
}

ClippedLine clipStraightLine(const QRectF &source, const QRectF &target) {
    const auto [start, fromSide] = rayRectBoundary(source, source.center(), target.center());
    const auto [end, toSide] = rayRectBoundary(target, target.center(), source.center());
    return {start, fromSide, end, toSide};
}

QPainterPath buildTangentArrow(const QPointF &tip, const QPointF &direction) {
    const QPointF base = tip - direction * 8;
    const QPointF w = QPointF(-direction.y(), direction.x()) * 3.04;
    QPainterPath p;
    p.moveTo(tip);
    p.lineTo(base + w);
    p.lineTo(base - w);
    p.closeSubpath();
    return p;
}

// The head's length is the distance from base to tip; size sets only its width.
QPainterPath buildChordArrow(const QPointF &base, const QPointF &tip, double size) {
    const QPointF dir = normalized(tip - base);
    const QPointF w = QPointF(-dir.y(), dir.x()) * (0.38 * size);
    QPainterPath p;
    p.moveTo(tip);
    p.lineTo(base + w);
    p.lineTo(base - w);
    p.closeSubpath();
    return p;
}

QList<QPointF> sampleEdgePath(const QPainterPath &path) {
    QList<QPointF> out;
    forEachSample(path, [&](const QPointF &p) {
        out.append(p);
        return false;
    });
    return out;
}

// Measures to the sample points rather than to the segments between them, and stops at the first
// one within the tolerance. A negative or NaN tolerance matches nothing.
bool isPointNearEdgePath(const QPainterPath &path, const QPointF &point, double tolerance) {
    if (!(tolerance >= 0))
        return false;
    const double limit = tolerance * tolerance;
    return forEachSample(path, [&](const QPointF &p) { return squaredDistance(p, point) <= limit; });
}

} // namespace zd::EdgeGeometry

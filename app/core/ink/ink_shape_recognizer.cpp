/*
 * Decides whether a finished stroke is close to a clean shape and, if so, returns a copy redrawn
 * along that shape. The ratio of end-to-end distance to drawn length sorts the strokes first:
 * nearly straight ones get the line test, nearly closed ones go through rectangle, corner-based
 * shapes, circle and ellipse, and the first fit wins. The corner-based tests work on an evenly
 * spaced resampling, the others on the points as drawn. No state is kept between calls.
 */
#include "core/ink/ink_shape_recognizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zd {

namespace {

constexpr int kMinPoints = 10;
constexpr double kMinDiagonal = 32;
// Both closing limits compare end-to-end distance with drawn length: 1 for a straight stroke, 0
// for a loop that ends where it began. Strokes from 0.18 to 0.6 are neither and stay as drawn.
constexpr double kLineClosing = 0.6;
constexpr double kOpenClosing = 0.18;
// Reach and merge distance count samples of the resampled outline, so with 96 samples a reach of 5
// is about a twentieth of the stroke, whatever its size.
constexpr int kCornerReach = 5;
constexpr int kCornerMerge = 6;
constexpr double kTwoPi = 2 * std::numbers::pi;

QPointF lerp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }

// Divided by the length of b, the absolute value is the distance of a from the line along b, which
// is how the line test uses it.
double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }

// The % operator keeps the sign of i, so n is added before the second one: wrap(-3, 96) is 93. n
// must be positive.
int wrap(int i, int n) { return ((i % n) + n) % n; }

// Points at angles a0 + 2 pi i / 48 on an axis-aligned ellipse (a circle when rx == ry),
// the last one closing on the first.
QList<QPointF> sampleOval(QPointF centre, double rx, double ry, double a0) {
    QList<QPointF> out;
    out.reserve(49);
    for (int i = 0; i < 48; ++i) {
        const double t = a0 + kTwoPi * i / 48;
        out.append(QPointF(centre.x() + rx * std::cos(t), centre.y() + ry * std::sin(t)));
    }
    // Copied rather than computed at a full turn, so that rounding cannot leave the outline open.
    out.append(out.first());
    return out;
}

} // namespace

double InkShapeRecognizer::dist(QPointF a, QPointF b) {
    const double dx = a.x() - b.x(), dy = a.y() - b.y();
    return std::sqrt(dx * dx + dy * dy);
}

InkShapeRecognizer::BBox InkShapeRecognizer::bbox(const QList<QPointF> &points) {
    if (points.isEmpty())
        return {};
    double minX = points.first().x(), maxX = minX, minY = points.first().y(), maxY = minY;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

double InkShapeRecognizer::arcLength(const QList<QPointF> &points) {
    double total = 0;
    for (qsizetype i = 1; i < points.size(); ++i)
        total += dist(points[i - 1], points[i]);
    return total;
}

std::optional<InkStroke> InkShapeRecognizer::recognize(const InkStroke &stroke) {
    if (stroke.points.size() < kMinPoints)
        return std::nullopt;
    QList<QPointF> pts;
    pts.reserve(stroke.points.size());
    for (const InkPoint &p : stroke.points) {
        const double x = p.x, y = p.y;
        if (!std::isfinite(x) || !std::isfinite(y))
            return std::nullopt;
        pts.append(QPointF(x, y));
    }
    const BBox box = bbox(pts);
    if (std::hypot(box.width, box.height) < kMinDiagonal)
        return std::nullopt;
    const double length = arcLength(pts);
    // Written as a negated comparison, here and in the attempts, so that a NaN is turned down
    // along with values out of range.
    if (!(length > 0))
        return std::nullopt;
    const double chord = dist(pts.first(), pts.last());
    const double closing = chord / length;
    // Passing this limit only earns the line test. An L with two legs of 100 has a chord of 141
    // and a length of 200, so closing is 0.71, but its length is 1.41 times the chord and the line
    // test refuses it.
    if (closing > kLineClosing) {
        if (auto line = tryLine(pts, length, chord))
            return snap(stroke, *line);
    }
    // This also ends strokes that failed the line test, so only nearly closed ones get past it.
    if (closing >= kOpenClosing)
        return std::nullopt;
    // Must come before the circle: the distances of a square's outline from its centre vary by
    // only about 0.11 of their mean, which the circle test would accept.
    if (auto rect = tryRectangle(pts, box))
        return snap(stroke, *rect);
    const QList<QPointF> resampled = resampleClosed(pts);
    const QList<int> corners = findCornerIndices(resampled);
    // Four corners get no attempt of their own, since the rectangle has already been tried; such a
    // stroke goes on to the round shapes, as does one whose corner shape is refused.
    if (corners.size() == 3) {
        if (auto triangle = tryTriangleFromCorners(resampled, corners))
            return snap(stroke, *triangle);
    } else if (corners.size() >= 5 && corners.size() <= 8) {
        if (auto polygon = tryRegularPolygon(resampled, corners, box))
            return snap(stroke, *polygon);
    }
    // The circle goes first, so an oval 100 wide and 80 high that fits both tests becomes a
    // circle.
    if (auto circle = tryCircle(pts, box))
        return snap(stroke, *circle);
    if (auto ellipse = tryEllipse(pts, box))
        return snap(stroke, *ellipse);
    return std::nullopt;
}

std::optional<QList<QPointF>> InkShapeRecognizer::tryLine(const QList<QPointF> &points, double length, double chord) {
    if (points.isEmpty() || !(chord > 0) || !(length / chord <= 1.12))
        return std::nullopt;
    const QPointF first = points.first(), last = points.last();
    const QPointF dir = last - first;
    double deviation = 0;
    for (const QPointF &p : points)
        deviation = std::max(deviation, std::abs(cross(p - first, dir)) / chord);
    // Deviation is the largest sideways distance from the chord, so a chord of 100 allows a bulge
    // of 7. The length test above catches what this cannot see, such as going back and forth along
    // the line.
    if (!(deviation / chord <= 0.07))
        return std::nullopt;
    QList<QPointF> out;
    out.reserve(25);
    for (int i = 0; i <= 24; ++i)
        out.append(lerp(first, last, i / 24.0));
    return out;
}

std::optional<QList<QPointF>> InkShapeRecognizer::tryRectangle(const QList<QPointF> &points, const BBox &box) {
    if (points.size() < 2 || !(box.width > 0) || !(box.height > 0))
        return std::nullopt;
    const double larger = std::max(box.width, box.height);
    if (!(std::min(box.width, box.height) / larger >= 0.25))
        return std::nullopt;
    // For a box of 200 by 100 the tolerance is 16 on all four sides, as it follows the larger
    // side.
    const double tolerance = 0.08 * larger;
    qsizetype outliers = 0;
    for (const QPointF &p : points) {
        const double edge = std::min({std::abs(p.x() - box.left), std::abs(p.x() - box.right()),
                                      std::abs(p.y() - box.top), std::abs(p.y() - box.bottom())});
        if (edge > tolerance)
            ++outliers;
    }
    // Up to 12 percent of the points may stray, which forgives rounded corners. A circle of
    // diameter 100 fails: with a tolerance of 8, about 27 percent of its outline lies too far from
    // the box.
    if (!(double(outliers) / double(points.size()) <= 0.12))
        return std::nullopt;
    const QPointF corners[4] = {QPointF(box.left, box.top), QPointF(box.right(), box.top),
                                QPointF(box.right(), box.bottom()), QPointF(box.left, box.bottom())};
    // The outline starts at the corner nearest the first point and runs the way the stroke was
    // drawn, judged by which neighbouring corner the second point is closer to. This is why at
    // least two points are required.
    int start = 0;
    double nearest = dist(points.first(), corners[0]);
    for (int c = 1; c < 4; ++c) {
        const double d = dist(points.first(), corners[c]);
        if (d < nearest) {
            nearest = d;
            start = c;
        }
    }
    const QPointF second = points[1];
    const int step = dist(second, corners[(start + 1) % 4]) > dist(second, corners[(start + 3) % 4]) ? -1 : 1;
    QList<QPointF> out;
    out.reserve(53);
    for (int side = 0; side < 4; ++side) {
        // The index can go below zero when running backwards: start 0 and step -1 give corner 3 at
        // the end of the first side.
        const QPointF from = corners[wrap(start + step * side, 4)];
        const QPointF to = corners[wrap(start + step * (side + 1), 4)];
        // j stops short of 13 because the next side begins with that corner; four sides of 13 and
        // the closing corner make 53 points.
        for (int j = 0; j < 13; ++j)
            out.append(lerp(from, to, j / 13.0));
    }
    out.append(corners[start]);
    return out;
}

// Walks the path and places count points at equal distances along it, beginning with the first
// point. A length of 960 gives a step of 10 and points at 0, 10 and so on up to 950; the end is
// left out because the list is treated as a ring. A path without length comes back unchanged.
QList<QPointF> InkShapeRecognizer::resampleClosed(const QList<QPointF> &points, int count) {
    const double length = arcLength(points);
    if (!(length > 0) || count <= 0)
        return points;
    const double step = length / count;
    QList<QPointF> out;
    out.reserve(count);
    out.append(points.first());
    double target = step;
    double walked = 0;
    for (qsizetype i = 1; i < points.size() && out.size() < count; ++i) {
        const QPointF a = points[i - 1], b = points[i];
        const double d = dist(a, b);
        // Repeated points add no distance and would divide by zero below.
        if (!(d > 0))
            continue;
        while (target <= walked + d && out.size() < count) {
            out.append(lerp(a, b, (target - walked) / d));
            target += step;
        }
        walked += d;
    }
    // Rounding in the running sums can leave the last targets just beyond the path; callers still
    // get exactly count points.
    while (out.size() < count)
        out.append(points.last());
    return out;
}

// Finds corners by the turn between the chord from five samples back and the chord to five samples
// ahead. On a clean circle of 96 samples that turn is 18.75 degrees, well below the threshold,
// while an octagon's 45 degrees just passes. Neighbouring candidates are reduced to the sharpest
// one.
QList<int> InkShapeRecognizer::findCornerIndices(const QList<QPointF> &pts) {
    const int n = int(pts.size());
    // With fewer samples the two reaches would overlap round the ring.
    if (n < 12)
        return {};
    QList<double> angle(n, 0.0);
    QList<int> candidates;
    for (int i = 0; i < n; ++i) {
        const QPointF u = pts[i] - pts[wrap(i - kCornerReach, n)];
        const QPointF w = pts[wrap(i + kCornerReach, n)] - pts[i];
        const double lu = dist(u, {}), lw = dist(w, {});
        // Rounding can push the cosine slightly past 1, for which acos gives NaN. A chord of zero
        // length leaves the angle at 0, so it is no corner.
        if (lu > 0 && lw > 0)
            angle[i] = std::acos(std::clamp(QPointF::dotProduct(u, w) / (lu * lw), -1.0, 1.0));
        if (angle[i] >= cornerAngleThreshold)
            candidates.append(i);
    }
    if (candidates.isEmpty())
        return {};
    QList<int> emitted;
    int best = candidates.first();
    for (qsizetype k = 1; k < candidates.size(); ++k) {
        const int y = candidates[k];
        // A gap of more than six samples closes the current group and starts the next; within a
        // group the sharpest turn wins, and the earlier one on a tie.
        if (wrap(y - candidates[k - 1], n) > kCornerMerge) {
            emitted.append(best);
            best = y;
        } else if (angle[y] > angle[best]) {
            best = y;
        }
    }
    emitted.append(best);
    // A corner at the start of the stroke can show up at both ends of the list: with 96 samples, 2
    // and 94 are only four apart, so the sharper one stays. A lone corner must not be compared
    // with itself, or it would be removed.
    if (emitted.size() >= 2 && wrap(emitted.first() - emitted.last(), n) <= kCornerMerge) {
        if (angle[emitted.first()] >= angle[emitted.last()])
            emitted.removeLast();
        else
            emitted.removeFirst();
    }
    std::sort(emitted.begin(), emitted.end());
    return emitted;
}

double InkShapeRecognizer::triangleArea(const QList<QPointF> &v) {
    if (v.size() != 3)
        return 0;
    return std::abs(cross(v[1] - v[0], v[2] - v[0])) / 2;
}

QList<QPointF> InkShapeRecognizer::samplePolygon(const QList<QPointF> &vertices) {
    QList<QPointF> out;
    if (vertices.isEmpty())
        return out;
    out.reserve(12 * vertices.size() + 1);
    for (qsizetype i = 0; i < vertices.size(); ++i) {
        const QPointF from = vertices[i], to = vertices[(i + 1) % vertices.size()];
        // Each vertex is written once, as the start of its side, and the first again at the end,
        // so a triangle gives 37 points.
        for (int j = 0; j < 12; ++j)
            out.append(lerp(from, to, j / 12.0));
    }
    out.append(vertices.first());
    return out;
}

std::optional<QList<QPointF>> InkShapeRecognizer::tryTriangleFromCorners(const QList<QPointF> &resampled,
                                                                         const QList<int> &corners) {
    if (corners.size() != 3)
        return std::nullopt;
    QList<QPointF> vertices;
    for (int c : corners) {
        if (c < 0 || c >= resampled.size())
            return std::nullopt;
        vertices.append(resampled[c]);
    }
    // Drops slivers and tiny triangles; legs of 20 and 20 at a right angle just reach 200. The
    // vertices stay where they were drawn.
    if (!(triangleArea(vertices) >= 200))
        return std::nullopt;
    return samplePolygon(vertices);
}

std::optional<QList<QPointF>> InkShapeRecognizer::tryRegularPolygon(const QList<QPointF> &resampled,
                                                                    const QList<int> &corners, const BBox &box) {
    const qsizetype k = corners.size();
    if (k < 5 || k > 8 || !(box.width > 0) || !(box.height > 0))
        return std::nullopt;
    QList<QPointF> q;
    for (int c : corners) {
        if (c < 0 || c >= resampled.size())
            return std::nullopt;
        q.append(resampled[c]);
    }
    QList<double> sides;
    double sum = 0;
    for (qsizetype i = 0; i < k; ++i) {
        sides.append(dist(q[i], q[(i + 1) % k]));
        sum += sides.last();
    }
    const double mean = sum / double(k);
    // The shortest side must reach 0.55 of the mean: with a mean of 40, at least 22. This refuses
    // outlines where two corners sit close together.
    if (!(mean > 0) || !(*std::min_element(sides.begin(), sides.end()) / mean >= 0.55))
        return std::nullopt;
    // The result is fully regular: box centre, mean corner distance as radius, equal angles. Only
    // the first corner's direction is kept from the drawing, and the vertices follow rising angles
    // whichever way it was drawn.
    const QPointF centre(box.left + box.width / 2, box.top + box.height / 2);
    double radius = 0;
    for (const QPointF &v : q)
        radius += dist(v, centre);
    radius /= double(k);
    const double start = std::atan2(q[0].y() - centre.y(), q[0].x() - centre.x());
    QList<QPointF> vertices;
    for (qsizetype j = 0; j < k; ++j) {
        const double a = start + kTwoPi * double(j) / double(k);
        vertices.append(centre + QPointF(std::cos(a), std::sin(a)) * radius);
    }
    return samplePolygon(vertices);
}

std::optional<QList<QPointF>> InkShapeRecognizer::tryCircle(const QList<QPointF> &points, const BBox &box) {
    const double larger = std::max(box.width, box.height);
    if (points.isEmpty() || !(larger > 0) || !(std::min(box.width, box.height) / larger >= 0.7))
        return std::nullopt;
    const QPointF centre(box.left + box.width / 2, box.top + box.height / 2);
    double r = 0;
    for (const QPointF &p : points)
        r += dist(p, centre);
    r /= double(points.size());
    if (!(r > 0))
        return std::nullopt;
    // Root mean square of the distance errors, relative to the radius: a mean radius of 50 allows
    // 9.
    double squares = 0;
    for (const QPointF &p : points) {
        const double e = dist(p, centre) - r;
        squares += e * e;
    }
    if (!(std::sqrt(squares / double(points.size())) / r <= 0.18))
        return std::nullopt;
    const QPointF first = points.first();
    return sampleOval(centre, r, r, std::atan2(first.y() - centre.y(), first.x() - centre.x()));
}

std::optional<QList<QPointF>> InkShapeRecognizer::tryEllipse(const QList<QPointF> &points, const BBox &box) {
    const double a = box.width / 2, b = box.height / 2;
    if (points.isEmpty() || !(a > 0) || !(b > 0) || !(std::min(a, b) / std::max(a, b) >= 0.28))
        return std::nullopt;
    const QPointF centre(box.left + a, box.top + b);
    double total = 0;
    for (const QPointF &p : points) {
        // Scaling by the half axes turns the ellipse into a unit circle, so the error is the
        // distance from 1, averaged over the points.
        const double dx = (p.x() - centre.x()) / a, dy = (p.y() - centre.y()) / b;
        total += std::abs(std::sqrt(dx * dx + dy * dy) - 1);
    }
    if (!(total / double(points.size()) <= 0.18))
        return std::nullopt;
    const QPointF first = points.first();
    return sampleOval(centre, a, b, std::atan2(first.y() - centre.y(), first.x() - centre.x()));
}

InkStroke InkShapeRecognizer::snap(const InkStroke &stroke, const QList<QPointF> &points) {
    InkStroke out = stroke;
    QList<InkPoint> generated;
    generated.reserve(points.size());
    for (const QPointF &p : points) {
        // Pressure, tilt and time stay unset, since generated points match no input sample.
        InkPoint point;
        point.x = decltype(point.x)(p.x());
        point.y = decltype(point.y)(p.y());
        generated.append(point);
    }
    out.points = std::move(generated);
    return out;
}

} // namespace zd

/*
 * Builds the filled path that a stroke is painted with. `strokeOutlinePath` first thins a very
 * long stroke, then turns its points into spline samples with a width each, and lays a
 * quadrilateral between neighbouring samples and a circle on the samples themselves. The pieces
 * overlap freely, which works because they all run in one orientation and the path uses the
 * winding fill rule. An optional rectangle limits the work to pieces that can show in it.
 */
#include "views/ink_canvas/ink_stroke_outline.h"

#include "core/ink/ink_bounds.h"
#include "core/ink/ink_pen_look.h"

#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zd {

namespace {

// The sum is twice the signed area of the corners, and a negative one reverses their order. The
// corners (0,0), (0,1), (1,1), (1,0) sum to -2 and are turned round. Pieces of opposite
// orientation would cancel under the winding rule and leave holes where they overlap.
void addPositive(QPainterPath &path, std::array<QPointF, 4> corners) {
    double area = 0;
    for (size_t k = 0; k < corners.size(); ++k) {
        const QPointF &a = corners[k], &b = corners[(k + 1) % corners.size()];
        area += a.x() * b.y() - b.x() * a.y();
    }
    if (!(area >= 0))
        std::reverse(corners.begin(), corners.end());
    QPolygonF polygon(corners.begin(), corners.end());
    polygon.append(corners.front());
    path.addPolygon(polygon);
    path.closeSubpath();
}

// Entry i is the distance along the samples from the first one to sample i: (0,0), (3,4), (3,10)
// give 0, 5, 11.
QList<double> arcLengths(const QList<Sample> &samples) {
    QList<double> arcs;
    arcs.reserve(samples.size());
    double sum = 0;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (i > 0)
            sum += std::hypot(samples[i].x - samples[i - 1].x, samples[i].y - samples[i - 1].y);
        arcs.append(sum);
    }
    return arcs;
}

} // namespace

// A point without pressure passes; only a pressure that is present has to be usable.
bool isFiniteStroke(const InkStroke &stroke) {
    return isUsableInkStroke(stroke) && std::all_of(stroke.points.begin(), stroke.points.end(), [](const InkPoint &p) {
               return !p.pressure || isUsableInkValue(*p.pressure);
           });
}

// The negated test also turns away a NaN radius. A radius of 1 gives 8 corners, 5 gives 20 and 10
// is held at 32. The angle grows from corner to corner, which is the same orientation that
// `addPositive` enforces.
void addCircle(QPainterPath &path, double cx, double cy, double r) {
    if (!(r > 0))
        return;
    const int n = int(std::clamp(std::ceil(4 * r), 8.0, 32.0));
    QPolygonF polygon;
    polygon.reserve(n + 1);
    for (int k = 0; k < n; ++k) {
        const double angle = 2 * std::numbers::pi * k / n;
        polygon.append(QPointF(cx + r * std::cos(angle), cy + r * std::sin(angle)));
    }
    polygon.append(polygon.front());
    path.addPolygon(polygon);
    path.closeSubpath();
}

double sampleWidthOf(const InkStroke &stroke, const InkPoint &point) {
    return pkVisibleWidth(stroke.tool, pkPointSize(stroke.width, point));
}

void appendSegmentSamples(const InkStroke &stroke, qsizetype i, QList<Sample> &out) {
    const auto &pts = stroke.points;
    const qsizetype n = pts.size();
    // The spline needs a neighbour on both sides, so the end points stand in for the missing ones:
    // in the first segment p0 is p1, in the last p3 is p2. `i + 1` must be a valid index.
    const InkPoint &p0 = pts[std::max<qsizetype>(i - 1, 0)], &p1 = pts[i], &p2 = pts[i + 1],
                   &p3 = pts[std::min<qsizetype>(i + 2, n - 1)];
    const double w1 = sampleWidthOf(stroke, p1), w2 = sampleWidthOf(stroke, p2);
    const double distance = std::hypot(p2.x - p1.x, p2.y - p1.y);
    // About one sample per 2 units of length, from 1 to 8. A distance of 5 gives 3 samples, at t =
    // 0, 1/3 and 2/3. The end at t = 1 is left out because the next segment starts with it.
    const int count = int(std::clamp(std::ceil(distance / 2), 1.0, 8.0));
    for (int j = 0; j < count; ++j) {
        const double t = double(j) / count, t2 = t * t, t3 = t2 * t;
        auto spline = [&](double a0, double a1, double a2, double a3) {
            return 0.5 * (2 * a1 + (a2 - a0) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t2 + (3 * a1 - a0 - 3 * a2 + a3) * t3);
        };
        // The position follows the curve but the width runs straight from w1 to w2, so it cannot
        // overshoot the widths of the two points.
        out.append({spline(p0.x, p1.x, p2.x, p3.x), spline(p0.y, p1.y, p2.y, p3.y), w1 + (w2 - w1) * t});
    }
}

QList<Sample> smoothedSamples(const InkStroke &stroke) {
    const auto &pts = stroke.points;
    const qsizetype n = pts.size();
    QList<Sample> samples;
    // One or two points define no curve, so they are used as they are.
    if (n < 3) {
        for (const InkPoint &p : pts)
            samples.append({p.x, p.y, sampleWidthOf(stroke, p)});
        return samples;
    }
    samples.reserve(n * 2);
    for (qsizetype i = 0; i + 1 < n; ++i)
        appendSegmentSamples(stroke, i, samples);
    // Segments leave out their end point, so the last point of the stroke has to be added here.
    samples.append({pts[n - 1].x, pts[n - 1].y, sampleWidthOf(stroke, pts[n - 1])});
    return samples;
}

void addSampleQuads(QPainterPath &path, const QList<Sample> &samples) {
    for (qsizetype i = 0; i + 1 < samples.size(); ++i) {
        const Sample &a = samples[i], &b = samples[i + 1];
        const double d = std::hypot(b.x - a.x, b.y - a.y);
        // Points that coincide give no direction, and dividing by their distance would blow up the
        // normal. The circles still cover the spot.
        if (!(d >= 1e-6))
            continue;
        // (nx, ny) is the unit normal, and each end is moved along it by half its own width. From
        // (0,0) of width 2 to (10,0) of width 4 the corners are (0,1), (10,2), (10,-2), (0,-1).
        const double nx = -(b.y - a.y) / d, ny = (b.x - a.x) / d;
        const double ha = a.width / 2, hb = b.width / 2;
        addPositive(path, {QPointF(a.x + nx * ha, a.y + ny * ha), QPointF(b.x + nx * hb, b.y + ny * hb),
                           QPointF(b.x - nx * hb, b.y - ny * hb), QPointF(a.x - nx * ha, a.y - ny * ha)});
    }
}

namespace {

// The stroke as it is painted: itself, or through every k-th point when even one sample
// per segment would pass the sample budget.
const InkStroke &paintedForm(const InkStroke &stroke, InkStroke &thinned) {
    const qsizetype n = stroke.points.size();
    if (n <= kInkMaxOutlineSamples)
        return stroke;
    // Division rounded up: 120000 points give a stride of 3 and 40000 points kept. The last index,
    // 119999, is no multiple of 3, so that point is added below to keep the stroke's end in place.
    const qsizetype stride = (n + kInkMaxOutlineSamples - 1) / kInkMaxOutlineSamples;
    // The returned reference may point at `thinned`, so the caller's object has to live as long as
    // the result is used.
    thinned = stroke;
    thinned.points.clear();
    thinned.points.reserve(n / stride + 2);
    for (qsizetype i = 0; i < n; i += stride)
        thinned.points.append(stroke.points[i]);
    if ((n - 1) % stride != 0)
        thinned.points.append(stroke.points[n - 1]);
    return thinned;
}

// Falls back to one sample per point when smoothing exceeds the budget. 20000 points spaced 16
// units apart would give 159993 samples, so the 20000 points are used directly. `paintedForm` has
// to run first, or the fallback itself would have no limit.
QList<Sample> boundedSamples(const InkStroke &stroke) {
    QList<Sample> samples = smoothedSamples(stroke);
    if (samples.size() <= kInkMaxOutlineSamples)
        return samples;
    samples.clear();
    for (const InkPoint &p : stroke.points)
        samples.append({p.x, p.y, sampleWidthOf(stroke, p)});
    return samples;
}

// Tests the square around the circle, so a corner case may pass without really touching. Without a
// rectangle everything reaches.
bool reaches(const std::optional<QRectF> &within, double x, double y, double radius) {
    return !within || (x + radius >= within->left() && x - radius <= within->right() && y + radius >= within->top() &&
                       y - radius <= within->bottom());
}

} // namespace

std::optional<QPainterPath> strokeOutlinePath(const InkStroke &original, std::optional<QRectF> within) {
    if (original.points.isEmpty() || original.tool == InkTool::eraserVector || original.tool == InkTool::eraserPixel)
        return std::nullopt;
    InkStroke thinned;
    const InkStroke &stroke = paintedForm(original, thinned);
    QList<Sample> samples = boundedSamples(stroke);
    QPainterPath path;
    // Quadrilaterals and circles overlap at the joints, and the default odd-even rule would cut
    // those overlaps out.
    path.setFillRule(Qt::WindingFill);
    // A single sample has no direction for square ends, so it becomes a round dot for every tool
    // that gets this far.
    if (samples.size() == 1) {
        addCircle(path, samples[0].x, samples[0].y, samples[0].width / 2);
        return path;
    }
    if (within) {
        // Only the pieces that reach the rectangle; a quadrilateral reaches it when one of
        // its ends does, widened by the longer of the two.
        QList<Sample> run;
        // `run` gathers neighbouring samples whose pieces reach the rectangle. It is flushed and
        // cleared at each gap; otherwise a quadrilateral would join two samples that are not
        // neighbours.
        for (qsizetype i = 0; i + 1 < samples.size(); ++i) {
            const Sample &a = samples[i], &b = samples[i + 1];
            const double r = std::max(a.width, b.width) / 2 + std::hypot(b.x - a.x, b.y - a.y);
            if (reaches(within, a.x, a.y, r)) {
                if (run.isEmpty())
                    run.append(a);
                run.append(b);
            } else if (!run.isEmpty()) {
                addSampleQuads(path, run);
                run.clear();
            }
        }
        addSampleQuads(path, run);
    } else {
        addSampleQuads(path, samples);
    }
    const bool markerLike = stroke.tool == InkTool::marker || stroke.tool == InkTool::highlighter;
    // Measured over all samples, not just the clipped ones, so clipping does not move the square
    // ends. `last()` is allowed because a stroke without points has already returned.
    const QList<double> arcs = markerLike ? arcLengths(samples) : QList<double>();
    const double total = markerLike ? arcs.last() : 0;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const Sample &s = samples[i];
        // A circle closer to an end than its radius would stick out past the square end. With
        // width 10 and length 100, only circles centred from 5 to 95 along the stroke are drawn.
        if (markerLike && (arcs[i] < s.width / 2 || total - arcs[i] < s.width / 2))
            continue;
        if (reaches(within, s.x, s.y, s.width / 2))
            addCircle(path, s.x, s.y, s.width / 2);
    }
    return path;
}

} // namespace zd

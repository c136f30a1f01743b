/*
 * Measures each stroke, derives a reference height from the drawing's own stroke heights, and
 * drops the strokes whose size or shape is out of proportion to it. The first pass fills a list of
 * measures parallel to the strokes, and the second judges the strokes by index, so the two lists
 * must stay the same length and order. Drawings with too few measurable strokes come back whole,
 * because the reference would mean little.
 */
#include "core/ink/ink_mark_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zd {

namespace {

constexpr int kMinStrokes = 12;

double distance(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// The measures of one stroke the mark test looks at.
struct Geom {
    double width = 0;
    double height = 0;
    double length = 0;
    double chord = 0;
    // Infinity stands for no near-closure found, which makes the loop test in isMark fail.
    double loopGap = std::numeric_limits<double>::infinity();
};

std::optional<Geom> geomOf(const QList<InkPoint> &points) {
    if (points.isEmpty())
        return std::nullopt;
    const qsizetype n = points.size();
    std::vector<double> running(size_t(n), 0.0);
    double left = points.first().x, right = left, top = points.first().y, bottom = top;
    for (qsizetype i = 0; i < n; ++i) {
        const double x = points[i].x, y = points[i].y;
        if (!std::isfinite(x) || !std::isfinite(y))
            return std::nullopt;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        if (i > 0)
            running[size_t(i)] = running[size_t(i - 1)]
                + distance(x - double(points[i - 1].x), y - double(points[i - 1].y));
    }
    Geom g;
    g.width = right - left;
    g.height = bottom - top;
    g.length = running.back();
    const double fx = points.first().x, fy = points.first().y, lx = points.last().x, ly = points.last().y;
    g.chord = distance(lx - fx, ly - fy);
    if (g.length > 0) {
        // Compares the last 40% of the path with the first point and the first 40% with the last
        // point. Loops whose ends overshoot or cross still get a small gap this way, although
        // their two end points lie apart.
        for (qsizetype i = 0; i < n; ++i) {
            const double x = points[i].x, y = points[i].y;
            if (running[size_t(i)] >= 0.6 * g.length)
                g.loopGap = std::min(g.loopGap, distance(x - fx, y - fy));
            if (running[size_t(i)] <= 0.4 * g.length)
                g.loopGap = std::min(g.loopGap, distance(x - lx, y - ly));
        }
    }
    return g;
}

// With a reference of 20, a height above 60 is a mark, and so is a nearly straight stroke longer
// than 50. A 100 by 30 loop is one when its gap is below 20, since 100 > 60 and 30 > 24.
bool isMark(const Geom &g, double reference) {
    const double larger = std::max(g.width, g.height);
    if (g.height > 3 * reference)
        return true;
    if (g.length > 0 && larger > 2.5 * reference && g.chord / g.length > 0.97)
        return true;
    if (std::isnan(g.loopGap) || g.loopGap >= 0.2 * larger)
        return false;
    return g.width > 3 * reference && g.height > 1.2 * reference;
}

} // namespace

QList<StrokeEntityPtr> dropInkAnnotationMarks(const QList<StrokeEntityPtr> &strokes) {
    if (strokes.size() < kMinStrokes)
        return strokes;
    std::vector<std::optional<Geom>> geoms;
    geoms.reserve(size_t(strokes.size()));
    QList<double> heights;
    for (const StrokeEntityPtr &stroke : strokes) {
        geoms.push_back(geomOf(inkStrokePoints(stroke)));
        if (geoms.back())
            heights.append(geoms.back()->height);
    }
    if (heights.size() < kMinStrokes)
        return strokes;
    std::sort(heights.begin(), heights.end());
    const double reference = inkReferenceHeight(heights);
    // Flat strokes can give a reference of 0, against which nearly anything would count as too
    // large.
    if (!(reference > 0))
        return strokes;
    QList<StrokeEntityPtr> kept;
    kept.reserve(strokes.size());
    for (qsizetype i = 0; i < strokes.size(); ++i) {
        if (!geoms[size_t(i)] || !isMark(*geoms[size_t(i)], reference))
            kept.append(strokes[i]);
    }
    if (kept.size() == strokes.size())
        return strokes;
    return kept;
}

} // namespace zd

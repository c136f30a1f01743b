/*
 * Groups pen strokes into lines of text and cuts long lines into chunks of limited size.
 * segmentInkLines boxes each stroke, derives typical heights, stacks the strokes into bands by
 * vertical centre, merges bands of tall strokes only into bands of writing, and splits each band
 * at wide gaps. The steps run in that order, passing indices into one list of items that stays
 * unchanged after the tall strokes are marked. capInkLinesForMlkit then works on finished lines
 * and needs their bounds and typicalHeight.
 */
#include "core/ink/ink_line_segmenter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

namespace zd {

namespace {

constexpr double kBandReach = 0.35;   // typical heights a centre may lie outside a band
constexpr double kTallFactor = 1.8;   // typical heights above which a stroke is tall
constexpr double kGapFactor = 1.5;    // reference heights of empty space that split a band
constexpr qint64 kChunkSteps = 1000;
constexpr qint64 kLineStepLimit = 4000;

// Where the points of a stroke entity are read.
QList<InkPoint> pointsOf(const StrokeEntity &stroke) { return stroke.toStroke().points; }

struct Box {
    double left, top, right, bottom;
    double height() const { return bottom - top; }
    double centreX() const { return (left + right) / 2; }
    double centreY() const { return (top + bottom) / 2; }
};

std::optional<Box> boxOf(const QList<InkPoint> &points) {
    if (points.isEmpty())
        return std::nullopt;
    Box b{double(points.first().x), double(points.first().y), double(points.first().x), double(points.first().y)};
    for (const InkPoint &p : points) {
        const double x = p.x, y = p.y;
        // One unusable coordinate rejects the whole stroke, which keeps NaN out of the sorts
        // below, whose ordering it would break.
        if (!std::isfinite(x) || !std::isfinite(y))
            return std::nullopt;
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
    }
    return b;
}

std::optional<Box> boxOf(const StrokeEntityPtr &stroke) { return boxOf(inkStrokePoints(stroke)); }

void unite(Box &into, const Box &b) {
    into.left = std::min(into.left, b.left);
    into.top = std::min(into.top, b.top);
    into.right = std::max(into.right, b.right);
    into.bottom = std::max(into.bottom, b.bottom);
}

QRectF toRect(const Box &b) { return QRectF(QPointF(b.left, b.top), QPointF(b.right, b.bottom)); }

// Estimates how many points a simplified stroke needs: its two ends, plus one for each reversal in
// x or y. With tolerance 1, constant x and y running 0, 5, 0, 5, there are two reversals, so the
// result is 4.
int stepsOf(const QList<InkPoint> &points, double tolerance) {
    int count = 2;
    if (points.isEmpty())
        return count;
    double anchor[2] = {points.first().x, points.first().y};
    int direction[2] = {0, 0};
    for (qsizetype i = 1; i < points.size(); ++i) {
        const double value[2] = {points[i].x, points[i].y};
        for (int axis = 0; axis < 2; ++axis) {
            // A move within the tolerance leaves the anchor where it was, so jitter is ignored
            // while slow drift adds up until it counts.
            if (!(std::abs(value[axis] - anchor[axis]) > tolerance))
                continue;
            const int dir = value[axis] > anchor[axis] ? 1 : -1;
            if (direction[axis] != 0 && direction[axis] != dir)
                ++count;
            direction[axis] = dir;
            anchor[axis] = value[axis];
        }
    }
    return count;
}

struct Item {
    int input; // index in the caller's list
    Box box;
    bool tall;
};

// A horizontal strip of strokes. Whoever adds a member must add its centre to centreSum too, since
// meanCentre divides one by the number of the other; it must not be called on an empty band.
struct Band {
    double top, bottom;
    std::vector<int> members; // indices into the items
    bool hasWriting = false;  // holds a stroke that is not tall
    double centreSum = 0;
    bool alive = true;
    double meanCentre() const { return centreSum / double(members.size()); }
};

// `members` must not be empty, as the bounds start from the first one's box. The strokes come out
// in input order, whatever order banding and splitting left them in.
InkLine makeLine(const std::vector<Item> &items, std::vector<int> members, const QList<StrokeEntityPtr> &strokes,
                 double typical) {
    std::sort(members.begin(), members.end(), [&](int a, int b) { return items[a].input < items[b].input; });
    InkLine line;
    line.typicalHeight = typical;
    line.strokes.reserve(qsizetype(members.size()));
    Box bounds = items[members.front()].box;
    for (int m : members) {
        line.strokes.append(strokes[items[m].input]);
        unite(bounds, items[m].box);
    }
    line.bounds = toRect(bounds);
    return line;
}

// Moves every band of tall strokes only into the band of writing whose mean centre is
// nearest to its own, visiting the bands from the last to the first. The bands of writing
// are kept ordered by mean centre, so each lookup is logarithmic.
void mergeTallBands(std::vector<Band> &bands, const std::vector<Item> &items) {
    using Key = std::pair<double, int>; // mean centre y, band index
    std::set<Key> writing;
    for (int i = 0; i < int(bands.size()); ++i) {
        if (bands[i].hasWriting)
            writing.insert({bands[i].meanCentre(), i});
    }
    // The band of the group with the smallest index among those whose mean equals `mean`.
    auto firstWithMean = [&](double mean) { return writing.lower_bound({mean, INT_MIN}); };
    int alive = int(bands.size());
    for (int i = int(bands.size()) - 1; i >= 0 && alive >= 2; --i) {
        Band &visited = bands[i];
        // When no band holds writing, the tall bands stay as they are and each goes on to form its
        // own line.
        if (visited.hasWriting || writing.empty())
            continue;
        const double mean = visited.meanCentre();
        auto above = firstWithMean(mean);
        std::optional<Key> best;
        if (above != writing.end())
            best = *above;
        if (above != writing.begin()) {
            // Several bands may share the mean just below; the second lookup goes to the one with
            // the smallest index among them.
            const Key below = *firstWithMean(std::prev(above)->first);
            // The smaller distance wins, and the lower index on a tie. For a mean of 50 between
            // bands at 40 and 65, the distances are 10 and 15, so the band at 40 is taken.
            if (!best || mean - below.first < best->first - mean
                || (mean - below.first == best->first - mean && below.second < best->second))
                best = below;
        }
        Band &target = bands[best->second];
        // The key holds the old mean, so it must be erased before the target changes and inserted
        // again afterwards. A band with centres 10 and 20 that takes a stroke at 45 moves from
        // mean 15 to 25, and later lookups see the new value.
        writing.erase(*best);
        for (int m : visited.members) {
            target.members.push_back(m);
            target.centreSum += items[m].box.centreY();
        }
        writing.insert({target.meanCentre(), best->second});
        // The band is only marked, not erased from the vector, because the keys in the set refer
        // to bands by index.
        visited.alive = false;
        visited.members.clear();
        --alive;
    }
}

// A horizontal run within a band. start and end span its writing only: tall strokes become members
// without widening it, so the segments stay disjoint while tall strokes are being assigned.
struct Segment {
    double start, end;
    std::vector<int> members;
};

std::vector<Segment> splitBand(const Band &band, const std::vector<Item> &items, double reference) {
    std::vector<int> writing, tall;
    for (int m : band.members)
        (items[m].tall ? tall : writing).push_back(m);
    // A band of tall strokes only stays whole. Its zero span is a filler, as the caller reads
    // nothing but the members.
    if (writing.empty())
        return {Segment{0, 0, band.members}};
    std::stable_sort(writing.begin(), writing.end(),
                     [&](int a, int b) { return items[a].box.left < items[b].box.left; });
    std::vector<Segment> segments;
    for (int m : writing) {
        const Box &b = items[m].box;
        // With a reference of 20 the limit is 30: after a segment ending at 100, a stroke starting
        // at 125 joins it and one starting at 135 opens the next.
        if (segments.empty() || b.left > segments.back().end + kGapFactor * reference)
            segments.push_back(Segment{b.left, b.right, {}});
        Segment &open = segments.back();
        open.members.push_back(m);
        // A stroke that starts later may end earlier, so the end never moves back.
        open.end = std::max(open.end, b.right);
    }
    // Segments are disjoint and ordered by start, so the nearest one is the last starting
    // at or before the centre, or the one after it.
    for (int m : tall) {
        const double x = items[m].box.centreX();
        auto after = std::upper_bound(segments.begin(), segments.end(), x,
                                      [](double value, const Segment &s) { return value < s.start; });
        auto distance = [x](const Segment &s) { return x < s.start ? s.start - x : (x > s.end ? x - s.end : 0.0); };
        Segment *nearest = nullptr;
        if (after == segments.begin()) {
            nearest = &segments.front();
        } else {
            nearest = &*std::prev(after);
            // Between segments 0 to 100 and 200 to 300, a centre at 130 is 30 from the first and
            // 70 from the second and goes to the first; at 170 it goes to the second. A tie stays
            // with the left one.
            if (after != segments.end() && distance(*after) < distance(*nearest))
                nearest = &*after;
        }
        nearest->members.push_back(m);
    }
    return segments;
}

} // namespace

QList<InkPoint> inkStrokePoints(const StrokeEntityPtr &stroke) {
    // A null stroke yields no points, so it gets no box and drops out of the segmentation.
    if (!stroke)
        return {};
    return pointsOf(*stroke);
}

std::optional<QRectF> inkStrokeBox(const StrokeEntity &stroke) {
    const std::optional<Box> b = boxOf(pointsOf(stroke));
    if (!b)
        return std::nullopt;
    return toRect(*b);
}

double inkReferenceHeight(const QList<double> &sortedHeights) {
    if (sortedHeights.isEmpty())
        return 0;
    // Expects ascending order and takes the height nine tenths of the way up: index 9 of 10
    // values, index 18 of 20. The index stays below the size, even for a single value.
    return sortedHeights[sortedHeights.size() * 9 / 10];
}

QList<InkLine> segmentInkLines(const QList<StrokeEntityPtr> &strokes) {
    std::vector<Item> items;
    items.reserve(size_t(strokes.size()));
    for (int i = 0; i < int(strokes.size()); ++i) {
        // Strokes without a box are left out, so item indices can differ from input indices; each
        // item therefore keeps its own.
        if (const std::optional<Box> b = boxOf(strokes[i]))
            items.push_back(Item{i, *b, false});
    }
    if (items.empty())
        return {};

    QList<double> heights;
    heights.reserve(qsizetype(items.size()));
    for (const Item &it : items)
        heights.append(it.box.height());
    std::sort(heights.begin(), heights.end());
    const double reference = inkReferenceHeight(heights);
    // Heights below a quarter of the reference, such as dots, are kept out of the median. For 1,
    // 2, 20, 22, 24 the reference is 24 and the cut is at 6, so the median of the rest is 22 and
    // strokes above 39.6 count as tall.
    const auto firstUsable = std::lower_bound(heights.begin(), heights.end(), reference / 4);
    const qsizetype usable = heights.end() - firstUsable;
    // The lower limit of 1 gives bands some thickness even when all the strokes are flat.
    const double typical = std::max(usable > 0 ? *(firstUsable + usable / 2) : reference, 1.0);
    for (Item &it : items)
        it.tall = it.box.height() > kTallFactor * typical;

    std::vector<int> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    // Going down by centre lets each stroke be compared with the latest band alone.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return items[a].box.centreY() < items[b].box.centreY(); });
    std::vector<Band> bands;
    for (int m : order) {
        const Item &it = items[m];
        const double c = it.box.centreY();
        // With a typical height of 20 the reach is 7: for a band from 100 to 130, a centre at 136
        // joins and one at 138 opens a new band.
        if (bands.empty() || c < bands.back().top - kBandReach * typical || c > bands.back().bottom + kBandReach * typical) {
            // A tall stroke opens a band of typical height only, and further down joins one
            // without stretching it; its full box could otherwise swallow the neighbouring lines.
            const double height = it.tall ? typical : std::max(it.box.height(), typical);
            bands.push_back(Band{c - height / 2, c + height / 2, {}});
        } else if (!it.tall) {
            Band &band = bands.back();
            band.top = std::min(band.top, it.box.top);
            band.bottom = std::max(band.bottom, it.box.bottom);
        }
        Band &band = bands.back();
        band.members.push_back(m);
        band.centreSum += c;
        band.hasWriting = band.hasWriting || !it.tall;
    }

    mergeTallBands(bands, items);

    QList<InkLine> lines;
    for (const Band &band : bands) {
        if (!band.alive)
            continue;
        // Lines come out in band order and, within a band, from left to right. The larger
        // `reference` sets the gap, while `typical` is stored with the line.
        for (Segment &segment : splitBand(band, items, reference))
            lines.append(makeLine(items, std::move(segment.members), strokes, typical));
    }
    return lines;
}

int strokeSteps(const StrokeEntity &stroke, double tolerance) { return stepsOf(pointsOf(stroke), tolerance); }

QList<InkLineChunk> capInkLinesForMlkit(const QList<InkLine> &lines) {
    QList<InkLineChunk> chunks;
    for (int k = 0; k < int(lines.size()); ++k) {
        const InkLine &line = lines[k];
        const double tolerance = 0.05 * std::min(line.bounds.height(), line.typicalHeight);
        struct Measured {
            int index; // position in the line
            Box box;
            int steps;
        };
        std::vector<Measured> measured;
        qint64 total = 0;
        for (int i = 0; i < int(line.strokes.size()); ++i) {
            const StrokeEntityPtr &stroke = line.strokes[i];
            const QList<InkPoint> points = inkStrokePoints(stroke);
            const int steps = stepsOf(points, tolerance);
            total += steps;
            if (const std::optional<Box> b = boxOf(points))
                measured.push_back(Measured{i, *b, steps});
        }
        // Up to 1000 steps the line passes whole, and from there up to 4000 it is cut into pieces.
        if (total <= kChunkSteps) {
            chunks.append(InkLineChunk{line, k});
            continue;
        }
        // A longer line yields no chunk, so its index k is absent from the result.
        if (total > kLineStepLimit)
            continue;
        std::stable_sort(measured.begin(), measured.end(),
                         [](const Measured &a, const Measured &b) { return a.box.left < b.box.left; });
        // The pointers stay valid because `measured` is neither sorted nor extended from here on.
        std::vector<const Measured *> run;
        qint64 runSteps = 0;
        // Closes the current run as one chunk. The strokes return to the line's order, the bounds
        // cover this piece alone, and k ties the piece to its line.
        auto flush = [&] {
            if (run.empty())
                return;
            std::sort(run.begin(), run.end(), [](const Measured *a, const Measured *b) { return a->index < b->index; });
            InkLine piece;
            piece.typicalHeight = line.typicalHeight;
            Box bounds = run.front()->box;
            for (const Measured *m : run) {
                piece.strokes.append(line.strokes[m->index]);
                unite(bounds, m->box);
            }
            piece.bounds = toRect(bounds);
            chunks.append(InkLineChunk{std::move(piece), k});
            run.clear();
            runSteps = 0;
        };
        for (const Measured &m : measured) {
            // A stroke over the limit by itself fits no chunk and is left out; the open run
            // continues past it.
            if (m.steps > kChunkSteps)
                continue;
            // Strokes of 600, 300 and 200 steps give a chunk of 900, since the third would make
            // 1100, and then one of 200.
            if (runSteps + m.steps > kChunkSteps)
                flush();
            run.push_back(&m);
            runSteps += m.steps;
        }
        // The last run has no following stroke to close it.
        flush();
    }
    return chunks;
}

} // namespace zd

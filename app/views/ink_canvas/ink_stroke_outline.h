#pragma once
// A stroke's smoothed outline: Catmull-Rom samples through its points, each with the
// visible width of the pen look, joined into one filled path of quadrilaterals and
// round joins (square ends for the marker-like tools).
#include "core/ink/ink_model.h"

#include <QList>
#include <QPainterPath>
#include <optional>

namespace zd {

struct Sample {
    double x = 0;
    double y = 0;
    double width = 0; // outline diameter
    bool operator==(const Sample &) const = default;
};

QList<Sample> smoothedSamples(const InkStroke &stroke);
// The samples of the spline segment from point `segment` to the next (of a stroke with at
// least 3 points), appended to `out`; the first is the point itself.
void appendSegmentSamples(const InkStroke &stroke, qsizetype segment, QList<Sample> &out);
// The width of a point's sample.
double sampleWidthOf(const InkStroke &stroke, const InkPoint &point);
// The closed quadrilateral of each consecutive pair of samples (none for pairs closer
// than 1e-6), all of one orientation.
void addSampleQuads(QPainterPath &path, const QList<Sample> &samples);
// None for a stroke without points and for the eraser tools. With `within`, pieces that
// lie wholly outside that rectangle are left out (they would not show).
std::optional<QPainterPath> strokeOutlinePath(const InkStroke &stroke, std::optional<QRectF> within = std::nullopt);

// Largest number of outline samples one stroke is painted with; a stroke that would have
// more is smoothed with fewer samples per segment and, past that, painted through every
// k-th point. Only absurdly long pasted strokes reach it; stored points stay as they are.
inline constexpr qsizetype kInkMaxOutlineSamples = 50'000;

// A closed polygon of clamp(ceil(4 r), 8, 32) corners; nothing for r <= 0.
void addCircle(QPainterPath &path, double cx, double cy, double r);

// True when every coordinate, pressure and the width is a finite number of usable size.
bool isFiniteStroke(const InkStroke &stroke);

} // namespace zd

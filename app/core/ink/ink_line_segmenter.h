#pragma once
// Groups the strokes of a drawing into text lines before handwriting recognition, and
// cuts lines too complex for one per-line request into chunks. Pure geometry on the x and
// y of the points: a stroke without points, or with a coordinate that is infinite or not
// a number, has no box and takes part in nothing that needs one.
#include "core/ink/ink_model.h"

#include <QList>
#include <QRectF>
#include <memory>
#include <optional>

namespace zd {

using StrokeEntityPtr = std::shared_ptr<const StrokeEntity>;

// One text line: its strokes in input order, the union of their boxes and the typical
// stroke height of the whole drawing it came from.
struct InkLine {
    QList<StrokeEntityPtr> strokes;
    QRectF bounds;
    double typicalHeight = 0;
};

// A piece of a line small enough for one per-line request.
struct InkLineChunk {
    InkLine line;
    int lineIndex = 0; // index of the source line in the segmenter's output
};

// The points of a stroke in drawing order (the stroke's own list, shared); none for no stroke.
QList<InkPoint> inkStrokePoints(const StrokeEntityPtr &stroke);

// The smallest axis-aligned rectangle holding all points of the stroke, or none.
std::optional<QRectF> inkStrokeBox(const StrokeEntity &stroke);

// The height at index floor(n * 9 / 10) of a non-empty ascending list of heights.
double inkReferenceHeight(const QList<double> &sortedHeights);

// Text lines, top to bottom, and left to right within a band of writing.
QList<InkLine> segmentInkLines(const QList<StrokeEntityPtr> &strokes);

// Direction changes of the stroke's x and y movements larger than `tolerance`, plus 2.
int strokeSteps(const StrokeEntity &stroke, double tolerance);

// Chunks of at most 1000 steps in line order; a line above 4000 steps gives none.
QList<InkLineChunk> capInkLinesForMlkit(const QList<InkLine> &lines);

} // namespace zd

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
// None for a stroke without points and for the eraser tools.
std::optional<QPainterPath> strokeOutlinePath(const InkStroke &stroke);

// A closed polygon of clamp(ceil(4 r), 8, 32) corners; nothing for r <= 0.
void addCircle(QPainterPath &path, double cx, double cy, double r);

// True when every coordinate, pressure and the width is a finite number of usable size.
bool isFiniteStroke(const InkStroke &stroke);

} // namespace zd

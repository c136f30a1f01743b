#pragma once
// The native pen look: how a stroke's stored base width, tool and point pressures become
// the widths and opacity that are painted, the outline's half extent and the margin that
// bounds a stroke's paint. Pure functions, one pass over the points, no allocation.
#include "core/ink/ink_model.h"

#include <QRectF>

namespace zd {

// Size of one point: max(1, width × (pressure + 0.5)), pressure 0.5 when absent.
double pkPointSize(double baseWidth, const InkPoint &point);

double pkPencilLateralJitter(double size);
double pkPencilShownWidth(double size);
double pkShownWidth(InkTool tool, double size);
// The width outlines are built from: the shown width without the pencil's jitter.
double pkVisibleWidth(InkTool tool, double size);

double pkMeanShownWidth(const InkStroke &stroke);
double pkMeanVisibleWidth(const InkStroke &stroke);
double pkMeanPointSize(const InkStroke &stroke);

double pkStrokeAlpha(const InkStroke &stroke);
double pkMarkerAlpha(double meanPointSize);
double pkPencilFillAlpha(double meanPointSize);

double pkBaseWidthForNominal(InkTool tool, double nominalWidth);

double pkStrokePaintHalfExtent(const InkStroke &stroke);
double pkStrokeBoundsPad(const InkStroke &stroke);
// The area a stroke's paint can cover: its points' box grown by the bounds pad plus 2; the
// empty rectangle at the origin for a stroke without points or with an unusable value.
QRectF pkStrokePaintBounds(const InkStroke &stroke);

} // namespace zd

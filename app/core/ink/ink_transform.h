#pragma once
// The geometry of a selection box over ink: its nine handles, which handle lies under the
// pointer, the point that stays fixed during a drag, scale factors from a drag (optionally
// with the aspect ratio locked), rotation snapping to 15-degree steps, and moving, scaling
// and rotating strokes, shape fills and text boxes. Also the remapping of copied strokes
// for pasting. Free functions without state; y grows downwards, so a positive angle turns
// clockwise on the screen.
#include "core/ink/ink_stroke.h"
#include "core/ink/shape_fill_entity.h"
#include "core/ink/text_box_entity.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <utility>

namespace zd {

enum class SelectionHandle {
    none,
    scaleTopLeft,
    scaleTopRight,
    scaleBottomRight,
    scaleBottomLeft,
    scaleTopEdge,
    scaleRightEdge,
    scaleBottomEdge,
    scaleLeftEdge,
    rotate,
};

namespace InkTransform {
constexpr double kRotateHandleOffset = 24;               // above the middle of the top edge
constexpr double kRotationSnapStep = 0.2617993877991494; // pi / 12, 15 degrees
constexpr double kMinHandleDistance = 1e-6;
constexpr double kMinFontSize = 2;
constexpr double kMaxFontSize = 512;
constexpr QPointF kPasteOffset{16, 16};
} // namespace InkTransform

QPointF handlePosition(SelectionHandle handle, const QRectF &rect);
// Tried in the order rotate, the four corners, the four edges; the first within the radius
// (inclusive) wins, else none.
SelectionHandle hitHandle(const QPointF &point, const QRectF &rect, double radius);
QPointF pivotForHandle(SelectionHandle handle, const QRectF &rect);
// (sx, sy) for dragging `handle` of `rect` to `pointer` about `pivot`; a factor turns
// negative when the pointer crosses the pivot, which mirrors the selection.
std::pair<double, double> scaleForHandle(SelectionHandle handle, const QPointF &pivot, const QPointF &pointer,
                                         bool lockAspect, const QRectF &rect);
// Both factors take the larger magnitude (sx's on a tie), each keeping its sign.
std::pair<double, double> lockAspectRatio(double sx, double sy);
// The factor for stroke widths and font sizes: the smaller magnitude.
double baseWidthScaleFactor(double sx, double sy);
// Snapped to the nearest multiple of pi / 12 (halves away from zero) when asked.
double snapRotation(bool snap, double angle);

// Scales the offset from the pivot along the axes, then rotates it about the pivot.
QPointF transformPoint(const QPointF &pivot, const QPointF &point, double angle, double sx, double sy);
// New points with mapped x and y; pressure, tilt and time copied.
QList<InkPoint> transformStrokePoints(const QPointF &pivot, const QList<InkPoint> &points, double angle, double sx,
                                      double sy);
std::shared_ptr<const ShapeFillEntity> transformShapeFill(const ShapeFillEntity &fill, const QPointF &pivot,
                                                          double angle, double sx, double sy);
// The box keeps its centre's mapped position and scales by |sx| and |sy|; the angle adds
// to its rotation; the font size scales by baseWidthScaleFactor within 2 … 512.
std::shared_ptr<const TextBoxEntity> transformTextBox(const TextBoxEntity &box, const QPointF &pivot, double angle,
                                                      double sx, double sy);
// An offset of (0, 0) returns the very same entity.
std::shared_ptr<const ShapeFillEntity> translateShapeFill(const std::shared_ptr<const ShapeFillEntity> &fill,
                                                          const QPointF &offset);
std::shared_ptr<const TextBoxEntity> translateTextBox(const std::shared_ptr<const TextBoxEntity> &box,
                                                      const QPointF &offset);

// Copies for pasting: a new id from `allocateId` per stroke (in order), the target layer,
// points moved by (16, 16), no pencil texture. The target may be a locked layer: pasting
// there is allowed.
QList<InkStroke> remapStrokesForPaste(const std::function<qint64()> &allocateId, const QList<InkStroke> &strokes,
                                      int targetLayerId);

} // namespace zd

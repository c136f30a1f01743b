/*
 * Turns a drag on a selection box into scale factors and an angle, and applies them to points and
 * entities. hitHandle finds the handle, pivotForHandle the fixed point and scaleForHandle the
 * factors. The transforms of strokes, fills and text boxes all map positions through
 * transformPoint, so a mixed selection stays aligned when they share the same arguments. Inputs
 * are not modified.
 */
#include "core/ink/ink_transform.h"

#include <algorithm>
#include <cmath>

namespace zd {

using namespace InkTransform;

QPointF handlePosition(SelectionHandle handle, const QRectF &r) {
    const QPointF c = r.center();
    switch (handle) {
    case SelectionHandle::none: return c;
    case SelectionHandle::scaleTopLeft: return {r.left(), r.top()};
    case SelectionHandle::scaleTopRight: return {r.right(), r.top()};
    case SelectionHandle::scaleBottomRight: return {r.right(), r.bottom()};
    case SelectionHandle::scaleBottomLeft: return {r.left(), r.bottom()};
    case SelectionHandle::scaleTopEdge: return {c.x(), r.top()};
    case SelectionHandle::scaleRightEdge: return {r.right(), c.y()};
    case SelectionHandle::scaleBottomEdge: return {c.x(), r.bottom()};
    case SelectionHandle::scaleLeftEdge: return {r.left(), c.y()};
    // Subtracting moves up because y grows downwards: a rectangle whose top is 100 has this handle
    // at y 76.
    case SelectionHandle::rotate: return {c.x(), r.top() - kRotateHandleOffset};
    }
    return c;
}

SelectionHandle hitHandle(const QPointF &point, const QRectF &rect, double radius) {
    // The order settles overlaps. On a box small compared with the radius several handles are in
    // reach, and the first listed wins even if a later one is nearer.
    static constexpr SelectionHandle order[] = {
        SelectionHandle::rotate,          SelectionHandle::scaleTopLeft,   SelectionHandle::scaleTopRight,
        SelectionHandle::scaleBottomRight, SelectionHandle::scaleBottomLeft, SelectionHandle::scaleTopEdge,
        SelectionHandle::scaleRightEdge,  SelectionHandle::scaleBottomEdge, SelectionHandle::scaleLeftEdge};
    const double r2 = radius * radius;
    for (SelectionHandle h : order) {
        const QPointF d = point - handlePosition(h, rect);
        if (d.x() * d.x() + d.y() * d.y() <= r2)
            return h;
    }
    return SelectionHandle::none;
}

// Pairs each scale handle with the corner or edge midpoint opposite it, which therefore stays in
// place while the handle is dragged. Rotation turns about the centre.
QPointF pivotForHandle(SelectionHandle handle, const QRectF &r) {
    const QPointF c = r.center();
    switch (handle) {
    case SelectionHandle::none: return c;
    case SelectionHandle::scaleTopLeft: return {r.right(), r.bottom()};
    case SelectionHandle::scaleTopRight: return {r.left(), r.bottom()};
    case SelectionHandle::scaleBottomRight: return {r.left(), r.top()};
    case SelectionHandle::scaleBottomLeft: return {r.right(), r.top()};
    case SelectionHandle::scaleTopEdge: return {c.x(), r.bottom()};
    case SelectionHandle::scaleRightEdge: return {r.left(), c.y()};
    case SelectionHandle::scaleBottomEdge: return {c.x(), r.top()};
    case SelectionHandle::scaleLeftEdge: return {r.right(), c.y()};
    case SelectionHandle::rotate: return c;
    }
    return c;
}

// The factors are relative to `rect`: without the aspect lock, applying them to that same
// rectangle about the pivot brings the handle to the pointer on the axes it controls.
std::pair<double, double> scaleForHandle(SelectionHandle handle, const QPointF &pivot, const QPointF &pointer,
                                         bool lockAspect, const QRectF &rect) {
    const QPointF h = handlePosition(handle, rect);
    // q is the pointer, p the pivot and hv the handle's coordinate before the drag. With pivot 0
    // and handle 100, pointer 150 gives 1.5 and pointer -50 gives -0.5. A box without extent on
    // this axis has a span of 0, so the factor stays 1.0 instead of dividing by zero.
    const auto factor = [](double q, double p, double hv) {
        const double span = hv - p;
        return std::abs(span) >= kMinHandleDistance ? (q - p) / span : 1.0;
    };
    const double sx = factor(pointer.x(), pivot.x(), h.x());
    const double sy = factor(pointer.y(), pivot.y(), h.y());
    switch (handle) {
    case SelectionHandle::scaleTopLeft:
    case SelectionHandle::scaleTopRight:
    case SelectionHandle::scaleBottomRight:
    case SelectionHandle::scaleBottomLeft:
        return lockAspect ? lockAspectRatio(sx, sy) : std::pair{sx, sy};
    // An edge handle scales across its own edge only, and lockAspect has no effect on it.
    case SelectionHandle::scaleTopEdge:
    case SelectionHandle::scaleBottomEdge:
        return {1.0, sy};
    case SelectionHandle::scaleRightEdge:
    case SelectionHandle::scaleLeftEdge:
        return {sx, 1.0};
    case SelectionHandle::none:
    case SelectionHandle::rotate:
        break;
    }
    return {1.0, 1.0};
}

// For example, (1.5, -2) becomes (2, -2). Zero counts as positive, so (0, -0.5) becomes (0.5,
// -0.5).
std::pair<double, double> lockAspectRatio(double sx, double sy) {
    const double m = std::abs(sx) >= std::abs(sy) ? std::abs(sx) : std::abs(sy);
    return {sx >= 0 ? m : -m, sy >= 0 ? m : -m};
}

// A width or font size is one number and cannot stretch per axis: (3, -0.5) gives 0.5. Taking
// magnitudes keeps a mirrored selection from producing a negative size.
double baseWidthScaleFactor(double sx, double sy) { return std::min(std::abs(sx), std::abs(sy)); }

// Angles are in radians: 0.3 is about 1.15 steps, rounds to one step and gives about 0.2618.
double snapRotation(bool snap, double angle) {
    return snap ? std::round(angle / kRotationSnapStep) * kRotationSnapStep : angle;
}

// The order matters when sx and sy differ, since scaling follows the unrotated axes. About the
// origin, (1, 0) with sx 2 and a quarter turn first becomes (2, 0), then (0, 2).
QPointF transformPoint(const QPointF &pivot, const QPointF &point, double angle, double sx, double sy) {
    double dx = (point.x() - pivot.x()) * sx;
    double dy = (point.y() - pivot.y()) * sy;
    if (angle != 0) {
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        // Kept apart from dx because the next line still needs the unrotated dx.
        const double rx = dx * c - dy * s;
        dy = dx * s + dy * c;
        dx = rx;
    }
    return {pivot.x() + dx, pivot.y() + dy};
}

// The stroke's nominal width is not part of its points, so scaling it is a separate step, with the
// factor from baseWidthScaleFactor.
QList<InkPoint> transformStrokePoints(const QPointF &pivot, const QList<InkPoint> &points, double angle, double sx,
                                      double sy) {
    QList<InkPoint> out;
    out.reserve(points.size());
    for (const InkPoint &p : points) {
        InkPoint q = p;
        const QPointF m = transformPoint(pivot, QPointF(p.x, p.y), angle, sx, sy);
        q.x = m.x();
        q.y = m.y();
        out.append(q);
    }
    return out;
}

// Mirroring and rotation end up in the vertices themselves, so no angle has to be stored. The id,
// layer and colour carry over.
std::shared_ptr<const ShapeFillEntity> transformShapeFill(const ShapeFillEntity &fill, const QPointF &pivot,
                                                          double angle, double sx, double sy) {
    QList<QPointF> vertices;
    vertices.reserve(fill.vertices().size());
    for (const QPointF &v : fill.vertices())
        vertices.append(transformPoint(pivot, v, angle, sx, sy));
    return std::make_shared<const ShapeFillEntity>(fill.id(), fill.layerId(), fill.color(), std::move(vertices));
}

// A text box stores an upright rectangle plus a rotation, so only its centre goes through
// transformPoint. Turning the corners as well would apply the angle twice.
std::shared_ptr<const TextBoxEntity> transformTextBox(const TextBoxEntity &box, const QPointF &pivot, double angle,
                                                      double sx, double sy) {
    const InkRect &b = box.bbox();
    const QPointF c = transformPoint(pivot, b.center(), angle, sx, sy);
    // Magnitudes keep left and right, top and bottom in order when a drag mirrors the box: width
    // 100 at sx -2 gives a half width of 100.
    const double halfW = b.width() * std::abs(sx) / 2;
    const double halfH = b.height() * std::abs(sy) / 2;
    TextBoxEntity::Fields f = box.fields();
    f.bbox = InkRect{c.x() - halfW, c.y() - halfH, c.x() + halfW, c.y() + halfH};
    f.rotation = box.rotation() + angle;
    // A size of 12 with factors (3, 0.1) would come out at 1.2 and is raised to 2.
    f.fontSize = std::clamp(box.fontSize() * baseWidthScaleFactor(sx, sy), kMinFontSize, kMaxFontSize);
    return std::make_shared<const TextBoxEntity>(std::move(f));
}

std::shared_ptr<const ShapeFillEntity> translateShapeFill(const std::shared_ptr<const ShapeFillEntity> &fill,
                                                          const QPointF &offset) {
    if (offset.x() == 0 && offset.y() == 0)
        return fill;
    QList<QPointF> vertices;
    vertices.reserve(fill->vertices().size());
    for (const QPointF &v : fill->vertices())
        vertices.append(v + offset);
    return std::make_shared<const ShapeFillEntity>(fill->id(), fill->layerId(), fill->color(), std::move(vertices));
}

std::shared_ptr<const TextBoxEntity> translateTextBox(const std::shared_ptr<const TextBoxEntity> &box,
                                                      const QPointF &offset) {
    if (offset.x() == 0 && offset.y() == 0)
        return box;
    const InkRect &b = box->bbox();
    // Moving changes only the rectangle, so neither the rotation nor the font size is passed.
    return box->copyWith({.bbox = InkRect{b.left + offset.x(), b.top + offset.y(), b.right + offset.x(),
                                          b.bottom + offset.y()}});
}

QList<InkStroke> remapStrokesForPaste(const std::function<qint64()> &allocateId, const QList<InkStroke> &strokes,
                                      int targetLayerId) {
    QList<InkStroke> out;
    out.reserve(strokes.size());
    for (const InkStroke &s : strokes) {
        // Filled field by field rather than copied from s, so a field added to InkStroke must be
        // added here too or pasted strokes get its default.
        InkStroke copy;
        copy.id = allocateId();
        copy.layerId = targetLayerId;
        copy.tool = s.tool;
        copy.color = s.color;
        copy.width = s.width;
        copy.pencilTexture = false;
        copy.points.reserve(s.points.size());
        for (const InkPoint &p : s.points) {
            // Copying the whole point first keeps its other fields; (10, 20) lands at (26, 36).
            InkPoint q = p;
            q.x += kPasteOffset.x();
            q.y += kPasteOffset.y();
            copy.points.append(q);
        }
        out.append(std::move(copy));
    }
    return out;
}

} // namespace zd

/*
 * Decides whether ink values are fit to measure and builds bounding boxes from those that are.
 * Point, entity and list functions share one pattern: an empty optional means no box yet, and grow
 * and unite widen it as coordinates arrive. Entities are dispatched on kind() and then cast, so
 * the kind must match the concrete class. Damage in one entity removes that entity from a union,
 * not the whole union.
 */
#include "core/ink/ink_bounds.h"

#include "core/ink/shape_fill_entity.h"
#include "core/ink/stroke_entity.h"
#include "core/ink/text_box_entity.h"

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// An absent value passes; only a present one has to be finite and within the limit.
bool usable(const std::optional<double> &v) { return !v || isUsableInkValue(*v); }

bool usablePoints(const QList<InkPoint> &points) {
    return std::all_of(points.cbegin(), points.cend(), [](const InkPoint &p) {
        return isUsableInkValue(p.x) && isUsableInkValue(p.y) && usable(p.pressure) && usable(p.tiltX) &&
               usable(p.tiltY);
    });
}

void grow(std::optional<InkRect> &box, double x, double y) {
    if (!box) {
        // The first point seeds a box of zero width and height, so a single dot still yields a
        // box.
        box = InkRect{x, y, x, y};
        return;
    }
    box->left = std::min(box->left, x);
    box->top = std::min(box->top, y);
    box->right = std::max(box->right, x);
    box->bottom = std::max(box->bottom, y);
}

void unite(std::optional<InkRect> &box, const std::optional<InkRect> &other) {
    if (!other)
        return;
    // Two opposite corners are enough to make the box cover the whole other box.
    grow(box, other->left, other->top);
    grow(box, other->right, other->bottom);
}

} // namespace

bool isUsableInkValue(double v) { return std::isfinite(v) && std::abs(v) <= kInkCoordinateLimit; }

bool isUsableInkStroke(const InkStroke &s) { return isUsableInkValue(s.width) && usablePoints(s.points); }

bool isUsableInkEntity(const InkEntity &entity) {
    switch (entity.kind()) {
    case InkEntityKind::stroke: {
        const auto &s = static_cast<const StrokeEntity &>(entity);
        // std::all_of is true for an empty list, so a stroke without points is usable yet has no
        // box.
        return isUsableInkValue(s.width()) && usablePoints(s.points());
    }
    case InkEntityKind::shapeFill: {
        const auto &vertices = static_cast<const ShapeFillEntity &>(entity).vertices();
        return std::all_of(vertices.cbegin(), vertices.cend(),
                           [](const QPointF &v) { return isUsableInkValue(v.x()) && isUsableInkValue(v.y()); });
    }
    case InkEntityKind::textBox: {
        const auto &t = static_cast<const TextBoxEntity &>(entity);
        const InkRect &b = t.bbox();
        return isUsableInkValue(t.fontSize()) && isUsableInkValue(t.rotation()) && isUsableInkValue(b.left) &&
               isUsableInkValue(b.top) && isUsableInkValue(b.right) && isUsableInkValue(b.bottom);
    }
    default:
        return false;
    }
}

std::optional<InkRect> inkPointBounds(const QList<InkPoint> &points) {
    std::optional<InkRect> box;
    for (const InkPoint &p : points) {
        // One bad coordinate discards the box grown so far; pressure and tilt play no part here.
        if (!isUsableInkValue(p.x) || !isUsableInkValue(p.y))
            return std::nullopt;
        grow(box, p.x, p.y);
    }
    return box;
}

std::optional<InkRect> inkEntityBounds(const InkEntity &entity) {
    // This check must come first, as the loops below pass coordinates to grow unchecked.
    if (!isUsableInkEntity(entity))
        return std::nullopt;
    std::optional<InkRect> box;
    switch (entity.kind()) {
    case InkEntityKind::stroke:
        return inkPointBounds(static_cast<const StrokeEntity &>(entity).points());
    case InkEntityKind::shapeFill:
        for (const QPointF &v : static_cast<const ShapeFillEntity &>(entity).vertices())
            grow(box, v.x(), v.y());
        return box;
    case InkEntityKind::textBox: {
        const auto &t = static_cast<const TextBoxEntity &>(entity);
        const InkRect &b = t.bbox();
        const QPointF c = b.center();
        const double cs = std::cos(t.rotation());
        const double sn = std::sin(t.rotation());
        for (const QPointF corner : {QPointF(b.left, b.top), QPointF(b.right, b.top), QPointF(b.right, b.bottom),
                                     QPointF(b.left, b.bottom)}) {
            const double dx = corner.x() - c.x();
            const double dy = corner.y() - c.y();
            // Rotates the corner about the centre, in radians. A box from (0, 0) to (4, 2) turned
            // by a quarter has centre (2, 1); its corner (4, 2) has dx 2, dy 1 and lands on (1,
            // 3), and all four corners give (1, -1) to (3, 3).
            grow(box, c.x() + dx * cs - dy * sn, c.y() + dx * sn + dy * cs);
        }
        return box;
    }
    default:
        return std::nullopt;
    }
}

std::optional<InkRect> inkContentBounds(const QList<InkEntityPtr> &entities) {
    std::optional<InkRect> box;
    for (const InkEntityPtr &e : entities)
        if (e)
            unite(box, inkEntityBounds(*e));
    return box;
}

std::optional<InkRect> inkStrokesBounds(const QList<InkStroke> &strokes) {
    std::optional<InkRect> box;
    // A stroke with an unusable width is left out even when its points are good.
    for (const InkStroke &s : strokes)
        if (isUsableInkValue(s.width))
            unite(box, inkPointBounds(s.points));
    return box;
}

} // namespace zd

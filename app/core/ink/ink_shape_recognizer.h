#pragma once
// Turns a finished freehand stroke into a clean shape when it is close enough to one: a
// straight line, an axis-aligned rectangle, a triangle, a regular polygon of five to eight
// sides, a circle or an axis-aligned ellipse. Only the x and y of the points count.
#include "core/ink/ink_model.h"

#include <QList>
#include <QPointF>
#include <optional>

namespace zd {

class InkShapeRecognizer {
public:
    InkShapeRecognizer() = delete;

    // Axis-aligned box of a point list: smallest x and y, extent to the largest.
    struct BBox {
        double left = 0;
        double top = 0;
        double width = 0;
        double height = 0;
        double right() const { return left + width; }
        double bottom() const { return top + height; }
    };

    static constexpr double cornerAngleThreshold = 0.7330382858376184; // 42 degrees
    static constexpr int resampleCount = 96;

    // The recognised stroke (same id, layer, tool, colour, width and texture, new points
    // with x and y only), or none when the stroke is no shape. A stroke with a coordinate
    // that is infinite or not a number is never a shape.
    static std::optional<InkStroke> recognize(const InkStroke &stroke);

    // The attempts; each gives the shape's outline or none.
    static std::optional<QList<QPointF>> tryLine(const QList<QPointF> &points, double arcLength, double chord);
    static std::optional<QList<QPointF>> tryRectangle(const QList<QPointF> &points, const BBox &box);
    static std::optional<QList<QPointF>> tryTriangleFromCorners(const QList<QPointF> &resampled, const QList<int> &corners);
    static std::optional<QList<QPointF>> tryRegularPolygon(const QList<QPointF> &resampled, const QList<int> &corners,
                                                           const BBox &box);
    static std::optional<QList<QPointF>> tryCircle(const QList<QPointF> &points, const BBox &box);
    static std::optional<QList<QPointF>> tryEllipse(const QList<QPointF> &points, const BBox &box);

    static BBox bbox(const QList<QPointF> &points);
    static double arcLength(const QList<QPointF> &points);
    static double dist(QPointF a, QPointF b);
    static QList<QPointF> resampleClosed(const QList<QPointF> &points, int count = resampleCount);
    static QList<int> findCornerIndices(const QList<QPointF> &resampled);
    static double triangleArea(const QList<QPointF> &vertices);
    static QList<QPointF> samplePolygon(const QList<QPointF> &vertices);
    static InkStroke snap(const InkStroke &stroke, const QList<QPointF> &points);
};

} // namespace zd

#pragma once
// Stateless geometry of the connectors between canvas nodes: attachment points, the side of a
// node that faces another, the path of an edge in each style (with or without waypoints), the
// line between two rectangles, arrowheads and the near-path test. Every function works in the
// caller's space (screen pixels for the painter, canvas units for hit tests).
#include "core/canvas/canvas_shape_path.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace zd {

// The path of one edge and the unit directions in which it leaves its start and reaches its end.
struct EdgeCurve {
    QPainterPath path;
    QPointF startTangent{1, 0};
    QPointF endTangent{1, 0};
};

// The ends of a straight line clipped to two rectangles, each with the side it lies on.
struct ClippedLine {
    QPointF start;
    ConnectionSide fromSide = ConnectionSide::right;
    QPointF end;
    ConnectionSide toSide = ConnectionSide::right;
};

namespace EdgeGeometry {

// The outward unit normal of a side.
QPointF sideNormal(ConnectionSide side);
bool isHorizontalSide(ConnectionSide side);

QPointF connectionPoint(const QRectF &rect, ConnectionSide side, const std::optional<QString> &shape = std::nullopt);
std::array<std::pair<ConnectionSide, QPointF>, 4> allConnectionPoints(const QRectF &rect,
                                                                      const std::optional<QString> &shape = std::nullopt);
// The side of `rect` that faces `other`; equal offsets choose a vertical side.
ConnectionSide autoSide(const QRectF &rect, const QRectF &other);

// The curve from `from` (leaving `fromSide`) to `to` (entering `toSide`) in `style`:
// "bezier" (also any unknown text), "straight", "orthogonal" or "bracket". The channel
// offset shifts the middle leg of an orthogonal edge without waypoints.
EdgeCurve buildEdgeCurve(const QPointF &from, ConnectionSide fromSide, const QPointF &to, ConnectionSide toSide,
                         const QString &style, double channelOffset = 0,
                         const std::optional<QList<QPointF>> &waypoints = std::nullopt);

// The line between the centres of `source` and `target`, clipped to both rectangles.
ClippedLine clipStraightLine(const QRectF &source, const QRectF &target);

// A filled triangle 8 long and 6.08 wide whose tip is `tip`, pointing along `direction`.
QPainterPath buildTangentArrow(const QPointF &tip, const QPointF &direction);
// A filled triangle from `base` to `tip` with a half-width of 0.38 * size.
QPainterPath buildChordArrow(const QPointF &base, const QPointF &tip, double size);

// True when a point sampled along the path (every 4 px or so, at least 5 and at most 201 points
// per contour, both ends included) lies within `tolerance` of `point`.
bool isPointNearEdgePath(const QPainterPath &path, const QPointF &point, double tolerance);

// Auxiliary builders, exposed for their tests.
QPointF normalized(const QPointF &v);
QPointF controlOffset(const QPointF &p, ConnectionSide side, double distance);
double clampMid(double a, double b, double c);
QList<QPointF> simplifyOrthogonal(const QList<QPointF> &points);
// The points isPointNearEdgePath tests, contour by contour.
QList<QPointF> sampleEdgePath(const QPainterPath &path);

} // namespace EdgeGeometry
} // namespace zd

#pragma once
// Geometry of the six node shapes: the outline inside a node's rectangle, where edges attach
// on each side, the content insets of non-rectangular outlines and the hit test against an
// outline; and the dash routine of dashed borders. A null shape or an unknown name is drawn
// as "rounded".
#include <QMarginsF>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace zd {

enum class ConnectionSide { top, right, bottom, left };

// The four sides in their fixed order.
inline constexpr std::array<ConnectionSide, 4> kConnectionSides = {ConnectionSide::top, ConnectionSide::right,
                                                                   ConnectionSide::bottom, ConnectionSide::left};
// "top", "right", "bottom", "left".
QString connectionSideName(ConnectionSide side);
std::optional<ConnectionSide> connectionSideFromName(const QString &name);

namespace CanvasShapePath {

QPainterPath getPath(const std::optional<QString> &shape, const QRectF &rect);
QPointF connectionPointOnShape(const std::optional<QString> &shape, const QRectF &rect, ConnectionSide side);
// Left, top, right, bottom.
QMarginsF shapeInset(const std::optional<QString> &shape);
bool hitTest(const std::optional<QString> &shape, const QRectF &rect, const QPointF &point);

} // namespace CanvasShapePath

// The (side, point) pairs of the four sides in order, each from connectionPointOnShape.
std::array<std::pair<ConnectionSide, QPointF>, 4> allConnectionPoints(const QRectF &rect,
                                                                      const std::optional<QString> &shape);

// The dashes of `path`: pieces of dashLength separated by gapLength, the pattern restarting
// on every contour.
QPainterPath dashPath(const QPainterPath &path, double dashLength = 6, double gapLength = 4);

} // namespace zd

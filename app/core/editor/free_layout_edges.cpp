/*
 * Works out where the loose end of a connector attaches to a card, using only the rectangles and
 * the point passed in. The snap tries side middles first, then the nearest border point, and for a
 * point deeper inside the card falls back to the side that faces the source.
 */
#include "core/editor/free_layout_edges.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace zd {

namespace {

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

} // namespace

// The axis with the larger distance between the centres decides. With the source centred at (300,
// 100) and the target at (100, 50), 200 beats 50 and the source lies to the right, so the answer
// is right. A tie goes to the vertical axis, and equal centres give top.
ConnectionSide sideFacing(const QRectF &source, const QRectF &target) {
    const QPointF s = source.center(), t = target.center();
    if (std::abs(s.x() - t.x()) > std::abs(s.y() - t.y()))
        return s.x() > t.x() ? ConnectionSide::right : ConnectionSide::left;
    return s.y() > t.y() ? ConnectionSide::bottom : ConnectionSide::top;
}

QPointF sideMiddle(const QRectF &r, ConnectionSide side) {
    switch (side) {
    case ConnectionSide::top: return QPointF(r.center().x(), r.top());
    case ConnectionSide::right: return QPointF(r.right(), r.center().y());
    case ConnectionSide::bottom: return QPointF(r.center().x(), r.bottom());
    case ConnectionSide::left: return QPointF(r.left(), r.center().y());
    }
    return r.center();
}

std::optional<ConnectorSnap> snapConnection(const QRectF &source, QPointF q, const QRectF &target) {
    std::optional<ConnectorSnap> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (ConnectionSide side : kConnectionSides) {
        const QPointF m = sideMiddle(target, side);
        if (const double d = distance(m, q); d < bestDistance) {
            best = ConnectorSnap{side, m};
            bestDistance = d;
        }
    }
    if (best && bestDistance <= kConnectorSnapDistance)
        return best;
    // The target needs a non-negative width and height here, since std::clamp requires ordered
    // bounds. For a target from (0, 0) to (200, 100) and q at (60, -10), the top middle is about
    // 41 away, too far; c becomes (60, 0), and the top border point, 10 away, is taken.
    const QPointF c(std::clamp(q.x(), target.left(), target.right()), std::clamp(q.y(), target.top(), target.bottom()));
    const std::pair<ConnectionSide, QPointF> border[] = {
        {ConnectionSide::top, QPointF(c.x(), target.top())},
        {ConnectionSide::bottom, QPointF(c.x(), target.bottom())},
        {ConnectionSide::left, QPointF(target.left(), c.y())},
        {ConnectionSide::right, QPointF(target.right(), c.y())},
    };
    best.reset();
    bestDistance = std::numeric_limits<double>::infinity();
    for (const auto &[side, point] : border)
        if (const double d = distance(point, q); d < bestDistance) {
            best = ConnectorSnap{side, point};
            bestDistance = d;
        }
    if (best && bestDistance <= kConnectorSnapDistance)
        return best;
    if (target.contains(q)) {
        const ConnectionSide side = sideFacing(source, target);
        return ConnectorSnap{side, sideMiddle(target, side)};
    }
    return std::nullopt;
}

} // namespace zd

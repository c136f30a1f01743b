#pragma once
// Drawing a connector between two cards of a free section: where a loose end snaps to a card.
#include "core/canvas/canvas_shape_path.h"
#include "core/editor/metadata_json.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace zd {

// How near (display pixels) a loose end must come to a side's middle or a card's border to snap.
inline constexpr double kConnectorSnapDistance = 16;

struct ConnectorSnap {
    ConnectionSide side = ConnectionSide::top;
    QPointF point;
};

// The side of `target` that faces `source`.
ConnectionSide sideFacing(const QRectF &source, const QRectF &target);
// The middle of a side of the rectangle.
QPointF sideMiddle(const QRectF &rect, ConnectionSide side);
// Where a loose end at `q` drawn from `source` lands on `target`: the nearest side middle within
// the snap distance, else the nearest border point within it, else, inside the card, the middle
// of its side facing the source; none when far outside.
std::optional<ConnectorSnap> snapConnection(const QRectF &source, QPointF q, const QRectF &target);

} // namespace zd

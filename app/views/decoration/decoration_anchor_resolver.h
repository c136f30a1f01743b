#pragma once
// Converts between a decoration's anchor and points of the rich editor: the point in the
// editor's viewport where the decoration's box starts, the same point in document
// coordinates (for export), and the anchor for a point the user chose or dropped a decoration
// at. Pinned anchors keep offsets from a block's reference rectangle, so they follow their
// block; free anchors keep a document position. Holds only its providers, read anew at every
// call; cheap to make per use.
#include "core/decorations/decoration.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

class WysController;

class DecorationAnchorResolver {
public:
    struct Providers {
        // The top inset of the page (0 when none).
        std::function<double()> inset;
        // The body block at a viewport point.
        std::function<std::optional<QString>(QPointF)> blockAtPoint;
        // A block's reference rectangle in document-layout coordinates.
        std::function<std::optional<QRectF>(const QString &id, bool isUpstream)> blockRect;
        // The editor's vertical scroll offset.
        std::function<double()> scrollOffset;
    };

    explicit DecorationAnchorResolver(Providers providers);
    // The providers of a rich editor's controller, with a fixed inset.
    static DecorationAnchorResolver forController(const WysController &controller, double inset = 0);

    std::optional<QPointF> viewportPointFromAnchor(const DecorationAnchor &anchor) const;
    std::optional<QPointF> measureVisualPositionInDocCoords(const Decoration &decoration) const;
    // Pinned after the block at the point, else free.
    DecorationAnchor anchorFromViewportPoint(double x, double y) const;
    DecorationAnchor freeAnchor(double x, double y) const;
    // Re-pinned to the block now under the anchor's point; a free anchor, one without a point
    // or one over no block comes back unchanged.
    DecorationAnchor anchorAfterDrag(const DecorationAnchor &anchor) const;
    double inset() const;

private:
    double scroll() const;
    std::optional<QRectF> rectFor(const DecorationAnchor &anchor) const;
    // The anchor point with the given scroll subtracted.
    std::optional<QPointF> pointFor(const DecorationAnchor &anchor, double scroll) const;

    Providers m_providers;
};

} // namespace zd

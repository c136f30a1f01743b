/*
 * Converts between document offsets and the storage units of a free region's board, and works out
 * where a dropped block may land. FreeRegionQueries walks the layout's row groups, skips those not
 * marked free for region questions, and wraps the geometry it gets in a FreeRegionView, which does
 * the arithmetic. A drop goes from display point to storage point, then through snapping, clamping
 * and the two grip steps. Nothing is cached, so each query reads the layout afresh.
 */
#include "views/editor/free_region_queries.h"

#include "folivane/view/single_column_document_layout.h"

#include <cmath>
#include <limits>

namespace zd {

using namespace free_layout;

double FreeRegionView::availableWidth() const {
    const double w = m_geometry.cardArea.width();
    // A card area without width gives infinity, meaning no limit; the grip methods test for it
    // with isfinite before they subtract.
    return w > 0 ? w / displayScale() : std::numeric_limits<double>::infinity();
}

QPointF FreeRegionView::toStorage(QPointF p) const {
    const QPointF local = p - m_geometry.cardArea.topLeft();
    // The band is in display units, so it comes off before the division: with band 20 and scale 2,
    // a point 60 below the area's top gets y = (60 - 20) / 2 = 20.
    return QPointF(local.x(), local.y() - m_geometry.band) / displayScale();
}

std::optional<double> FreeRegionView::cardStorageHeightOf(const QString &cardId) const {
    // Tests the raw scale, not displayScale(), so a region without a positive scale answers none
    // instead of a height at scale 1.
    if (m_geometry.displayScale <= 0) return std::nullopt;
    auto it = m_geometry.cardRects.constFind(cardId);
    if (it == m_geometry.cardRects.cend()) return std::nullopt;
    return it->height() / m_geometry.displayScale;
}

double FreeRegionView::gripBandStorageHeight(const std::optional<QString> &cardId) const {
    const double h = cardId ? cardStorageHeightOf(*cardId).value_or(0) : 0;
    // No card, or one that is not laid out, counts as 0 high and gets the minimum: 28 display
    // units, which is 14 in storage at scale 2.
    return std::max(h, kFreeGripBandHeight / displayScale());
}

std::vector<FreeRect> FreeRegionView::otherCardBands(const std::optional<QString> &except) const {
    std::vector<FreeRect> bands;
    const double s = m_geometry.displayScale;
    if (s <= 0) return bands;
    const QPointF origin = m_geometry.cardArea.topLeft();
    for (auto it = m_geometry.cardRects.cbegin(); it != m_geometry.cardRects.cend(); ++it) {
        if (except && it.key() == *except) continue;
        const QRectF r = it->translated(-origin);
        bands.push_back({r.left() / s, (r.top() - m_geometry.band) / s, r.width() / s,
                         std::max(r.height(), kFreeGripBandHeight) / s});
    }
    return bands;
}

FreeCardBox FreeRegionView::withGripRoom(const FreeCardBox &box) const {
    if (box.x() >= kGripGap) return box;
    const double available = availableWidth();
    // The push to the right is limited to the free width. For a box wider than the space this is
    // negative, and the maximum below then keeps the present x.
    const double room = std::isfinite(available) ? std::min(kGripGap, available - box.w()) : kGripGap;
    return box.copyWith({.x = std::max(box.x(), room)});
}

FreeCardBox FreeRegionView::keepGripGap(const FreeCardBox &box, const std::optional<QString> &cardId) const {
    const double available = availableWidth();
    // The smallest x handed on shrinks from kGripGap to the free width, down to 0 when the box
    // fills the space.
    const double smallestX = std::isfinite(available) ? std::min(std::max(available - box.w(), 0.0), kGripGap) : kGripGap;
    return keepGripGapOnDrop(box, otherCardBands(cardId), available, gripBandStorageHeight(cardId), smallestX);
}

std::optional<FreeCardBox> FreeRegionView::dropBoxAt(QPointF p, QPointF displayGrab, QPointF storageGrab, double w) const {
    if (!contains(p) || m_geometry.cardArea.width() <= 0) return std::nullopt;
    // Each grab is added in its own units, one before the conversion and one after. The region
    // test above looks at the bare point, without the grabs.
    const QPointF at = toStorage(p + displayGrab) + storageGrab;
    const FreeCardBox box(snapToGrid(at.x()), snapToGrid(at.y()), w, 0);
    return keepGripGap(withGripRoom(clampFreeCardBox(box, availableWidth())));
}

std::optional<FreeRegionView> FreeRegionQueries::regionOf(const QString &sectionId) const {
    auto geometry = m_layout.freeRegionGeometry(sectionId);
    if (!geometry || geometry->region.isEmpty()) return std::nullopt;
    return FreeRegionView(std::move(*geometry));
}

std::optional<double> FreeRegionQueries::freeCardStorageHeight(const QString &cardId) const {
    for (const folivane::LayoutRowGroup &g : m_layout.rowGroups()) {
        if (!g.freeRegion) continue;
        if (auto region = regionOf(g.id))
            if (auto h = region->cardStorageHeightOf(cardId)) return h;
    }
    return std::nullopt;
}

std::optional<std::pair<FreeCardBox, QString>> FreeRegionQueries::freeSectionDropBoxAt(QPointF p, const std::optional<QString> &excluded,
                                                                                        QPointF displayGrab, QPointF grab,
                                                                                        double w) const {
    for (const folivane::LayoutRowGroup &g : m_layout.rowGroups()) {
        if (!g.freeRegion || (excluded && g.id == *excluded)) continue;
        if (auto region = regionOf(g.id))
            if (auto box = region->dropBoxAt(p, displayGrab, grab, w)) return std::make_pair(*box, g.id);
    }
    return std::nullopt;
}

bool FreeRegionQueries::isOffsetInFreeRegion(QPointF p) const {
    for (const folivane::LayoutRowGroup &g : m_layout.rowGroups())
        if (g.freeRegion)
            if (auto region = regionOf(g.id); region && region->contains(p)) return true;
    return false;
}

bool FreeRegionQueries::isStandaloneRow(const QString &nodeId) const {
    // Looks at the columns of every group, free or not. An id the layout does not know therefore
    // also counts as standalone.
    for (const folivane::LayoutRowGroup &g : m_layout.rowGroups())
        for (const QStringList &column : g.columns)
            if (column.contains(nodeId)) return false;
    return true;
}

} // namespace zd

#pragma once
// Questions the section and drag code asks about the free regions the document layout shows:
// card heights in storage units, where a block dropped at a point would land, the grip bands of
// the other cards, and whether a point or block lies in a region. Points are document offsets;
// every answer is none (or empty, or false) while the region or card is not laid out.
#include "core/editor/section_free_layout.h"
#include "core/editor/section_model.h"

#include "folivane/view/free_region.h"

#include <QPointF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace folivane {
class SingleColumnDocumentLayout;
}

namespace zd {

// The height of a grip band in display units.
inline constexpr double kFreeGripBandHeight = 28;

// One laid-out region.
class FreeRegionView {
public:
    explicit FreeRegionView(folivane::FreeRegionGeometry geometry) : m_geometry(std::move(geometry)) {}
    const folivane::FreeRegionGeometry &geometry() const { return m_geometry; }
    double displayScale() const { return m_geometry.displayScale > 0 ? m_geometry.displayScale : 1; }
    // The width of the cards' space in storage units.
    double availableWidth() const;
    // A document offset in storage units of the board (the top band gives a negative y).
    QPointF toStorage(QPointF documentOffset) const;
    bool contains(QPointF documentOffset) const { return m_geometry.region.contains(documentOffset); }
    std::optional<double> cardStorageHeightOf(const QString &cardId) const;
    double gripBandStorageHeight(const std::optional<QString> &cardId) const;
    // Storage rectangles of the laid-out cards other than `except`, each at least a grip band high.
    std::vector<FreeRect> otherCardBands(const std::optional<QString> &except) const;
    // The box moved right so its grip has room, as far as the width allows.
    FreeCardBox withGripRoom(const FreeCardBox &box) const;
    // The box moved sideways when it would crowd another card's grip.
    FreeCardBox keepGripGap(const FreeCardBox &box, const std::optional<QString> &cardId = std::nullopt) const;
    // The box a block of width `w` would get when dropped at the offset (none outside the
    // region): the point, moved by the grabs, snapped to the grid, clamped, with grip room.
    std::optional<FreeCardBox> dropBoxAt(QPointF documentOffset, QPointF displayGrab = {}, QPointF storageGrab = {},
                                         double w = free_layout::kDefaultCardWidth) const;

private:
    folivane::FreeRegionGeometry m_geometry;
};

// The regions of a document layout.
class FreeRegionQueries {
public:
    explicit FreeRegionQueries(const folivane::SingleColumnDocumentLayout &layout) : m_layout(layout) {}
    std::optional<FreeRegionView> regionOf(const QString &sectionId) const;
    // The stored height of a free card: from the first region that has it laid out.
    std::optional<double> freeCardStorageHeight(const QString &cardId) const;
    // The drop box and section of the first free region (other than `excluded`) taking the offset.
    std::optional<std::pair<FreeCardBox, QString>> freeSectionDropBoxAt(QPointF documentOffset,
                                                                         const std::optional<QString> &excluded = std::nullopt,
                                                                         QPointF displayGrab = {}, QPointF grab = {},
                                                                         double w = free_layout::kDefaultCardWidth) const;
    bool isOffsetInFreeRegion(QPointF documentOffset) const;
    // The node is not a member of any section row.
    bool isStandaloneRow(const QString &nodeId) const;

private:
    const folivane::SingleColumnDocumentLayout &m_layout;
};

} // namespace zd

#pragma once
// A row group whose members are not laid out in columns but as cards placed at stored boxes:
// what the document layout needs to know to place, paint and hit-test such a region. The host
// derives its own record from it to carry what its painters and gestures need.
#include <QHash>
#include <QLineF>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace folivane {

// Where an image card shows its caption (its second member) against the image (its first).
enum class FreeCaptionSide { none, top, below, left, right };

// One card: its members (shown one under another inside the card) and its box in storage units.
struct FreeRegionCard {
    QString id; // the id of its first member
    QStringList members;
    double x = 0, y = 0, w = 320;
    int z = 0;
    // Without a box of its own: it goes below every card laid out before it (8 apart), at y at the
    // least, so cards without boxes never overlap whatever their heights.
    bool stacked = false;
    // Not none: the first member is an image and the second its caption, arranged this way
    // (left and right: side by side, caption two fifths and image three fifths, 12 apart).
    FreeCaptionSide captionSide = FreeCaptionSide::none;
    // Room between the card's edge and its content; `insetFraction` of the content's height is
    // added above and below it (shapes narrower at top and bottom).
    double insetLeft = 0, insetTop = 0, insetRight = 0, insetBottom = 0, insetFraction = 0;
    // An image without a caption: while the card holds the caret a line for adding one is kept
    // under its content (the region's `captionSlotHeight`, display units at scale 1).
    bool captionSlot = false;
};

// The geometry of a laid-out region: region rectangle and card rectangles in document
// coordinates, and the scale from storage units to display units.
struct FreeRegionGeometry {
    QRectF region;
    // Where the cards' space starts (its left edge, the region's top) and how wide it is, in
    // document coordinates: a card's box x 0 and y 0 lie at its left and `band` below its top.
    QRectF cardArea;
    double band = 24;
    double displayScale = 1;
    QHash<QString, QRectF> cardRects;
    // Heights of the cards in storage units, as last measured.
    QHash<QString, double> storedHeights;
    // The caption line kept under a card (see FreeRegionCard::captionSlot), by card.
    QHash<QString, QRectF> captionSlots;
    // The room kept under the cards (see FreeRegionSpec::footerHeight); empty when none.
    QRectF footer;
    // The card under the pointer; empty when none.
    QString hoveredCardId;
    // A connector being drawn, from its start to its loose or snapped end (document coordinates).
    std::optional<QLineF> connectPreview;
};

class FreeRegionSpec {
public:
    virtual ~FreeRegionSpec() = default;
    // The cards in member order.
    std::vector<FreeRegionCard> cards;
    // The least height of the region, and the band above and below the cards.
    double minHeight = 120;
    double band = 24;
    // Room kept left of the cards for their grips: at full width the region is inset by
    // `leftPad`; shown narrow (as an overview) it is framed by `gripPad` on the left and 16
    // on the right and the whole frame is scaled to fit.
    double leftPad = 0;
    double gripPad = 24;
    // Shown scaled down to fit, as an overview of the section.
    bool overview = false;
    double captionSlotHeight = 0;
    // Room under the cards for a line of text, in display units (not scaled).
    double footerHeight = 0;
    // The card that holds the caret (painted over the others), empty for none.
    std::function<QString()> activeCardId;
    // Painted under the cards (frame, connector lines) and over them (connector labels).
    std::function<void(QPainter &, const FreeRegionGeometry &)> paintUnder;
    std::function<void(QPainter &, const FreeRegionGeometry &)> paintOver;
    // The card holding the caret grew by more than 1 (storage units) at an unchanged width and
    // scale; told once after the layout that saw it.
    std::function<void(const QString &cardId, double oldHeight, double newHeight)> onCardGrew;
    // A card's measured height (storage units) appeared or changed by more than 0.5: told once
    // after that layout with the heights of all measured cards, and not while a card is shown
    // at a live box.
    std::function<void(const QHash<QString, double> &heights)> onHeightsMeasured;
    // Painted under one card's content, in the card's painting turn.
    std::function<void(QPainter &, const FreeRegionGeometry &, const QString &cardId)> paintCard;
};

} // namespace folivane

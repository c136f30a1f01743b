#pragma once
// What the editor hands the document layout for one free section: the cards with the boxes they
// are laid out at, the looks of the cards and connectors, and the colours the region paints in.
// Made fresh at every row-group resolution; nothing here is kept between layouts.
#include "core/canvas/canvas_data.h"
#include "core/canvas/spatial_card_look.h"
#include "core/editor/section_free_layout.h"
#include "core/editor/section_model.h"

#include "folivane/view/free_region.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace zd {

class FreeLayoutSpec : public folivane::FreeRegionSpec {
public:
    QString sectionId;
    CardRuns cardRuns;
    // Boxes the cards are laid out at (storage units): the stored ones made safe, defaults for the rest.
    FreeBoxMap cardBoxes;
    // Cards shown at a default box (none stored, or a stored one unusable for layout).
    QSet<QString> unplacedCards;
    // Card head -> the caption paragraph right after its image; head -> "top", "left" or "right".
    QHash<QString, QString> captionOfImage;
    QHash<QString, QString> captionSides;
    QSet<QString> uncaptionedImageCards;
    QColor paper = Qt::white;
    QColor ink = Qt::black;
    QColor accent = Qt::black;
    QColor edgeInk;
    QList<CanvasEdge> edges;
    QSet<QString> linkEdgeIds;
    SpatialAppearance appearance = SpatialAppearance::quiet;
    QHash<QString, QString> cardColors;
    QHash<QString, QString> cardFrames;
    QHash<QString, QString> cardShapes;
    std::optional<QString> sectionColor;
    bool largeTargets = false;
    // Whether the section's chrome shows (the pointer is over it or it holds the caret).
    std::function<bool()> revealed;
    // Whether a block being dragged would drop into the section (the board lights up).
    std::function<bool()> dropTarget;
    // The line offered under an image card without caption, and its font.
    QString captionPlaceholder;
    QFont captionPlaceholderFont;
    // The hint under an overview; empty when it is not shown.
    QString overviewHint;
};

// A free section wider than the space it gets.
struct FreeNarrowSpec {
    // Scaled down to fit, as an overview; off: full size.
    bool overview = true;
};

} // namespace zd

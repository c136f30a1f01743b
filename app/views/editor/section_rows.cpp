/*
 * Turns the section headers of a document into row groups for the layout. resolveRowGroups walks
 * the node ids in order, lets each header claim its members, and builds either a free region or a
 * set of columns from them. For a free region, freeLayoutSpecFor collects boxes, looks, captions,
 * connectors and callbacks into one spec, whose painters later run paintRegion once below the
 * cards and once above them. What was grouped is written to the shared row state for other editor
 * code, while the detail set in that state is read here but not changed.
 */
#include "views/editor/section_rows.h"

#include "core/editor/section_membership.h"

#include "core/editor/section_connectors.h"
#include "core/editor/section_model.h"
#include "theme/colors.h"
#include "views/canvas/canvas_edge_painter.h"
#include "views/editor/free_card_chrome.h"

#include "folivane/model/mutable_document.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <nlohmann/json.hpp>

#include <cmath>

namespace zd {

// Members keep their order within a column. A member with no record, or whose column is missing or
// not an integer, goes to the first column, and a column out of range moves to the nearest one:
// with three columns, 7 becomes 2 and -1 becomes 0. A column count below one is treated as one.
std::vector<QStringList> groupMembersIntoColumns(const QStringList &members, int columnCount,
                                                 const std::function<QVariant(const QString &)> &recordOf) {
    const int n = std::max(1, columnCount);
    std::vector<QStringList> columns(static_cast<size_t>(n));
    for (const QString &id : members) {
        int column = 0;
        const QVariant held = recordOf ? recordOf(id) : QVariant();
        const Json *record = variantJson(held);
        if (record && record->is_object()) {
            auto it = record->find("column");
            // The clamp is done on the wide integer, before the cast, so a huge stored value
            // cannot wrap around into a valid column.
            if (it != record->end() && it->is_number_integer())
                column = int(std::clamp<long long>(it->get<long long>(), 0, n - 1));
        }
        columns[size_t(column)].push_back(id);
    }
    return columns;
}

// There are no more columns than members, so a section stored with three columns but holding one
// member is laid out as one. The outer bound keeps the count at one even when there are no
// members.
int laidOutColumnCount(const Json &sectionAttrs, qsizetype memberCount) {
    const int stored = sectionColumnCount(sectionAttrs);
    return int(std::max<qsizetype>(1, std::min<qsizetype>({qsizetype(stored), qsizetype(kMaxLaidOutColumns), memberCount})));
}

// Finds the right edge of the furthest card, with 320 as the least result. A negative x counts as
// 0 and a narrow card as the minimum card width, so a card at x 300 with width 400 asks for at
// least 700. Boxes with a position or width that is not finite are skipped.
double freeSectionContentWidth(const FreeBoxMap &boxes) {
    double right = 320;
    for (const FreeCardBox &b : boxes)
        if (std::isfinite(b.x()) && std::isfinite(b.w()))
            right = std::max(right, std::max(b.x(), 0.0) + std::max(b.w(), free_layout::kMinCardWidth));
    return right;
}

// Gives the space missing to the left of the leftmost card for its grip. A card at x 0, or further
// left, yields the full kGripGap; one at kGripGap or beyond yields 0, as does a board without
// cards.
double legacyGripPad(const FreeBoxMap &boxes) {
    std::optional<double> minX;
    for (const FreeCardBox &b : boxes)
        if (std::isfinite(b.x()))
            minX = minX ? std::min(*minX, b.x()) : b.x();
    return minX ? std::clamp(free_layout::kGripGap - std::max(*minX, 0.0), 0.0, free_layout::kGripGap) : 0;
}

namespace {

const QString kSpatial = QStringLiteral("qxSpatial");

const Json *objectIn(const QVariant &held) {
    const Json *j = variantJson(held);
    return j && j->is_object() ? j : nullptr;
}

// Accepts a null object, so the result of objectIn can be passed straight in. A value that is not
// a string counts as absent.
std::optional<QString> textAt(const Json *object, const char *key) {
    if (!object) return std::nullopt;
    auto it = object->find(key);
    if (it == object->end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A missing or unknown appearance falls back to quiet.
SpatialAppearance appearanceOf(const Json &attrs) {
    const auto text = textAt(&attrs, "appearance");
    if (text == QStringLiteral("paper")) return SpatialAppearance::paper;
    if (text == QStringLiteral("board")) return SpatialAppearance::board;
    return SpatialAppearance::quiet;
}

// Frame and connector lines under the cards; connector labels over them.
void paintRegion(const FreeLayoutSpec &spec, QPainter &painter, const folivane::FreeRegionGeometry &g, bool labels) {
    if (!labels) {
        // Dark paper gets stronger tints: this amount is added to the frame's opacity, and half of
        // it to the board fill.
        const double t = isLightColor(spec.paper) ? 0 : 0.06;
        QPainterPath frame;
        frame.addRoundedRect(g.region.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setRenderHint(QPainter::Antialiasing);
        // The section's own colour comes first. Without one that parses, a board gets a faint ink
        // wash of 0.03 on light paper and 0.06 on dark, and the other appearances get no fill.
        std::optional<QColor> fill;
        if (spec.sectionColor) fill = parseHexColorText(*spec.sectionColor);
        if (!fill && spec.appearance == SpatialAppearance::board) fill = colorWithOpacity(spec.ink, t / 2 + 0.03);
        if (fill) painter.fillPath(frame, *fill);
        if (spec.dropTarget && spec.dropTarget()) {
            // The board a dragged block would drop into: a soft glow of the accent around it
            // (layered strokes stand in for the blur), a wash and an accent border.
            QPainterPath glow;
            glow.addRoundedRect(g.region.adjusted(-1.5, -1.5, 1.5, 1.5), 10, 10);
            // The widest stroke is drawn first and faintest, at width 14.5 and opacity 0.04. The
            // last is 4 wide at 0.16, so the glow grows denser towards the frame.
            for (int i = 3; i >= 0; --i)
                painter.strokePath(glow, QPen(colorWithOpacity(spec.accent, 0.16 / (i + 1)), 4 + 3.5 * i));
            painter.fillPath(frame, colorWithOpacity(spec.accent, 0.04));
            painter.strokePath(frame, QPen(colorWithOpacity(spec.accent, 0.55), 1.5));
        } else if (spec.revealed && spec.revealed()) {
            // The border is drawn only while the section is revealed and is not a drop target. A
            // quiet section gets 0.10 on light paper and 0.16 on dark.
            const double b = spec.appearance == SpatialAppearance::quiet ? 0.10
                             : spec.appearance == SpatialAppearance::paper ? 0.12 : 0.14;
            painter.strokePath(frame, QPen(colorWithOpacity(spec.ink, b + t), 1.0));
        }
    }
    if (labels) {
        // The caption line of an image card holding the caret, and the hint under an overview.
        painter.save();
        painter.setFont(spec.captionPlaceholderFont);
        painter.setPen(colorWithOpacity(spec.ink, 0.3));
        for (auto it = g.captionSlots.cbegin(); it != g.captionSlots.cend(); ++it) {
            // Takes off the same 4 above and 8 below that freeLayoutSpecFor added to the slot
            // height, which leaves the height of one text line.
            const QRectF line = it->adjusted(0, 4, 0, -8);
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(spec.captionPlaceholderFont).elidedText(spec.captionPlaceholder, Qt::ElideRight, line.width()));
        }
        if (!g.footer.isEmpty() && !spec.overviewHint.isEmpty()) {
            // The hint starts from the caption font set above, so the italic has to be switched
            // off again. The size of 12 here and the offset of 6 below must agree with the footer
            // height worked out in resolveRowGroups.
            QFont hint = painter.font();
            hint.setItalic(false);
            hint.setPixelSize(12);
            painter.setFont(hint);
            painter.setPen(colorWithOpacity(spec.ink, 0.45));
            const QRectF line = g.footer.adjusted(spec.gripPad * g.displayScale, 6, 0, 0);
            painter.drawText(line, Qt::AlignLeft | Qt::AlignTop,
                             QFontMetricsF(hint).elidedText(spec.overviewHint, Qt::ElideRight, line.width()));
        }
        painter.restore();
    }
    if (labels && g.connectPreview) {
        // The connector being drawn.
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(spec.accent, 1.5, Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(*g.connectPreview);
        painter.setPen(Qt::NoPen);
        painter.setBrush(spec.accent);
        painter.drawEllipse(g.connectPreview->p2(), 3, 3);
    }
    if (spec.edges.isEmpty()) return;
    // The edge painter looks nodes up through a reference to this map, so the map has to live
    // until the painting is done.
    const QHash<QString, CanvasNode> nodes = freeBoardCanvasNodes(spec, g);
    CanvasEdgePainter::Options options;
    options.defaultStrokeWidth = 1.25;
    options.linkEdgeIds = spec.linkEdgeIds;
    // Both passes build the same edge painter and differ only in the layer, so the lines stay
    // under the cards while their labels stay readable above them.
    options.layer = labels ? EdgePaintLayer::labelsOnly : EdgePaintLayer::linesOnly;
    CanvasEdgePainter edges(spec.accent, spec.edges, spec.edgeInk,
                            [&nodes](const QString &id) -> const CanvasNode * {
                                auto it = nodes.constFind(id);
                                return it == nodes.cend() ? nullptr : &*it;
                            },
                            QPointF(0, 0), 1, spec.paper, options);
    // The nodes are placed relative to the region, so the origin moves to its corner. The shift is
    // not undone here, so anything in document coordinates has to be painted before this point.
    painter.translate(g.region.topLeft());
    edges.paint(painter, g.region.size());
}

// Builds the spec in an order that matters: card runs first, then boxes, then the looks and
// captions of each card, then the section's colours and connectors. The insets come late because
// they depend on the looks and colours, and the painters come last. The callbacks copy what they
// need from the context, so they do not refer to it after this returns.
std::shared_ptr<FreeLayoutSpec> freeLayoutSpecFor(const folivane::MutableDocument &document, const QString &sectionId,
                                                  const Json &attrs, const QStringList &members, double width,
                                                  const SectionRowContext &context) {
    auto spec = std::make_shared<FreeLayoutSpec>();
    spec->sectionId = sectionId;
    auto spatialOf = [&](const QString &id) {
        const auto node = document.getNodeById(id);
        return node ? node->getMetadataValue(kSpatial) : QVariant();
    };
    // A run is a card: its head, which carries the position and look, and the nodes that share the
    // card. From here on the head's id serves as the card's id.
    spec->cardRuns = resolveCardRuns(members, [&](const QString &id) { return spatialIsFollow(spatialOf(id)); });
    QStringList heads;
    QHash<QString, FreeCardBox> stored;
    for (const auto &[head, run] : spec->cardRuns) {
        heads.push_back(head);
        // A head without a readable box is left out of the stored boxes. layoutFreeBoxes returns
        // the boxes to use and reports through its last argument which cards are unplaced.
        if (auto box = rawFreeCardBoxOf(spatialOf(head))) stored.insert(head, *box);
    }
    QSet<QString> unplaced;
    spec->cardBoxes = layoutFreeBoxes(heads, stored, width, &unplaced);
    spec->unplacedCards = unplaced;
    for (const auto &[head, run] : spec->cardRuns) {
        const FreeCardBox box = spec->cardBoxes.value(head, FreeCardBox(0, 0, free_layout::kDefaultCardWidth));
        spec->cards.push_back({head, run, box.x(), box.y(), box.w(), box.z(), unplaced.contains(head)});
        const QVariant held = spatialOf(head);
        const Json *spatial = objectIn(held);
        if (auto color = textAt(spatial, "color")) spec->cardColors.insert(head, *color);
        if (auto frame = textAt(spatial, "frame")) spec->cardFrames.insert(head, *frame);
        // Only the listed shapes are kept; with another text the card has no entry, and the chrome
        // input keeps its default shape.
        if (auto shape = textAt(spatial, "shape");
            shape && QStringList({"rect", "circle", "diamond", "capsule", "hexagon"}).contains(*shape))
            spec->cardShapes.insert(head, *shape);
        // The rest of the loop concerns image cards alone.
        if (!context.isImageNode || !context.isImageNode(head)) continue;
        if (auto side = textAt(spatial, "caption");
            side && QStringList({"top", "left", "right"}).contains(*side))
            spec->captionSides.insert(head, *side);
        // The node after the image is its caption only if the image is said to have one and that
        // node is also second in the card's run. An image without a caption is offered an empty
        // slot instead. One that has a caption which fails the check gets neither entry.
        const int at = document.getNodeIndexById(head);
        const auto next = at >= 0 && at + 1 < document.nodeCount() ? document.getNodeAt(at + 1) : nullptr;
        if (context.imageHasCaption && context.imageHasCaption(head) && run.size() > 1 && next && next->id() == run[1])
            spec->captionOfImage.insert(head, run[1]);
        else if (!context.imageHasCaption || !context.imageHasCaption(head))
            spec->uncaptionedImageCards.insert(head);
    }
    spec->captionPlaceholder = context.captionPlaceholder;
    if (context.fontFamily && !context.fontFamily->isEmpty())
        spec->captionPlaceholderFont.setFamily(*context.fontFamily);
    spec->captionPlaceholderFont.setItalic(true);
    // A text size of 16 gives 13.6, rounded to 14. The lower bound is there because Qt requires a
    // pixel size above zero.
    spec->captionPlaceholderFont.setPixelSize(std::max(1, int(std::lround(context.fontSize * 0.85))));
    // Padded 4 above and 8 below.
    spec->captionSlotHeight = 4 + QFontMetricsF(spec->captionPlaceholderFont).height() + 8;
    // The caption facts are copied onto the cards in a second pass, once the loop above has
    // settled them. A captioned image with no stored side gets its caption below.
    for (folivane::FreeRegionCard &card : spec->cards) {
        card.captionSlot = spec->uncaptionedImageCards.contains(card.id);
        if (!spec->captionOfImage.contains(card.id))
            continue;
        const QString side = spec->captionSides.value(card.id);
        card.captionSide = side == QStringLiteral("top")    ? folivane::FreeCaptionSide::top
                           : side == QStringLiteral("left")  ? folivane::FreeCaptionSide::left
                           : side == QStringLiteral("right") ? folivane::FreeCaptionSide::right
                                                             : folivane::FreeCaptionSide::below;
    }
    spec->leftPad = legacyGripPad(spec->cardBoxes);
    spec->gripPad = spec->largeTargets ? kFreeGripWidthLarge : kFreeGripWidth;
    spec->paper = colorWithFallback(context.paperColorHex, Qt::white);
    // The ink, the muted connector ink and the accent all follow from the paper colour, so the
    // paper must be settled first.
    spec->ink = getHighContrastInkColor(spec->paper);
    spec->accent = spec->ink;
    spec->edgeInk = getMutedInkColor(spec->paper);
    spec->appearance = appearanceOf(attrs);
    spec->sectionColor = textAt(&attrs, "color");
    // Connectors may name a node inside a card, while the board draws them between cards. The map
    // from member to head is what lets sectionAttrsWithCardEdges work in terms of cards.
    const QHash<QString, QString> headOf = cardOfMember(spec->cardRuns);
    const QSet<QString> memberSet(members.cbegin(), members.cend());
    spec->edges = sectionEdgesOf(sectionAttrsWithCardEdges(attrs, headOf), memberSet);
    // The ids of link connectors are read from the stored attributes rather than from the resolved
    // edges. An entry without a text id is skipped.
    if (auto raw = attrs.find("edges"); raw != attrs.end() && raw->is_array())
        for (const Json &e : *raw)
            if (e.is_object() && sectionEdgeIsLink(e))
                if (auto id = textAt(&e, "id")) spec->linkEdgeIds.insert(*id);
    if (context.caretNodeId) {
        auto caret = context.caretNodeId;
        // Maps the caret's node to its card at the time of the call. A node outside this section
        // comes back as its own id, which is why the reveal check below compares against this
        // section's heads.
        spec->activeCardId = [caret, headOf] {
            const QString id = caret();
            return id.isEmpty() ? QString() : headOf.value(id, id);
        };
    }
    if (context.onCardGrew) {
        auto grew = context.onCardGrew;
        spec->onCardGrew = [grew, sectionId](const QString &card, double from, double to) { grew(sectionId, card, from, to); };
    }
    // wantsHeights is asked once, while the spec is built. A section that does not want heights
    // gets no callback until it is grouped again.
    if (context.onHeightsMeasured && context.wantsHeights && context.wantsHeights(sectionId)) {
        auto measured = context.onHeightsMeasured;
        spec->onHeightsMeasured = [measured, sectionId](const QHash<QString, double> &heights) { measured(sectionId, heights); };
    }
    {
        // The chrome shows while the pointer is over the section or one of its cards holds the caret.
        auto revealed = context.sectionRevealed;
        auto active = spec->activeCardId;
        QSet<QString> heads;
        for (const auto &[head, run] : spec->cardRuns) heads.insert(head);
        spec->revealed = [revealed, active, heads, sectionId] {
            return (revealed && revealed(sectionId)) || (active && heads.contains(active()));
        };
    }
    if (auto target = context.isDropTarget)
        spec->dropTarget = [target, sectionId] { return target(sectionId); };
    // The insets and the painting both take their look from here, so the room reserved around a
    // card matches the chrome drawn in it.
    auto chromeOf = [](const FreeLayoutSpec &spec, const QString &head) {
        FreeCardChromeInput card;
        card.cardId = head;
        card.appearance = spec.appearance;
        card.paper = spec.paper;
        card.ink = spec.ink;
        card.accent = spec.accent;
        if (spec.cardColors.contains(head)) card.color = spec.cardColors.value(head);
        if (spec.cardFrames.contains(head)) card.frame = spec.cardFrames.value(head);
        if (spec.cardShapes.contains(head)) card.shape = spec.cardShapes.value(head);
        return card;
    };
    // This must follow the filling of colours, frames, shapes, appearance and paper, since
    // chromeOf reads them from the spec.
    for (folivane::FreeRegionCard &card : spec->cards) {
        const FreeCardInsets insets = freeCardInsets(chromeOf(*spec, card.id), card.w);
        card.insetLeft = insets.left;
        card.insetTop = insets.top;
        card.insetRight = insets.right;
        card.insetBottom = insets.bottom;
        card.insetFraction = insets.fraction;
    }
    FreeLayoutSpec *self = spec.get();
    // Hover, caret and reveal are worked out on each paint, so a change in them needs a repaint
    // but no new grouping.
    spec->paintCard = [self, chromeOf](QPainter &p, const folivane::FreeRegionGeometry &g, const QString &head) {
        FreeCardChromeInput card = chromeOf(*self, head);
        card.hovered = g.hoveredCardId == head;
        card.active = self->activeCardId && self->activeCardId() == head;
        card.regionRevealed = self->revealed && self->revealed();
        paintFreeCardChrome(p, g.cardRects.value(head), card);
    };
    // The record owns these painters; they see it through a plain pointer so it does not keep itself alive.
    spec->paintUnder = [self](QPainter &p, const folivane::FreeRegionGeometry &g) { paintRegion(*self, p, g, false); };
    spec->paintOver = [self](QPainter &p, const folivane::FreeRegionGeometry &g) { paintRegion(*self, p, g, true); };
    return spec;
}

} // namespace

// Converts the card rectangles into canvas nodes measured from the region's corner: in a region
// starting at x 40, a card at x 100 gets x 60. The rectangles come from the laid out geometry, not
// from the stored boxes, so connectors meet the cards where they are shown.
QHash<QString, CanvasNode> freeBoardCanvasNodes(const FreeLayoutSpec &board, const folivane::FreeRegionGeometry &g) {
    QHash<QString, CanvasNode> nodes;
    for (auto it = g.cardRects.cbegin(); it != g.cardRects.cend(); ++it) {
        CanvasNode n;
        n.id = it.key();
        n.x = it->left() - g.region.left();
        n.y = it->top() - g.region.top();
        n.width = it->width();
        n.height = it->height();
        n.zIndex = 0;
        if (board.cardColors.contains(it.key()))
            n.color = board.cardColors.value(it.key());
        nodes.insert(n.id, n);
    }
    return nodes;
}

// Column groups have no free region and overviews are passed over, so a slot is found only in a
// free section shown at full size.
std::optional<QString> captionSlotAt(const folivane::SingleColumnDocumentLayout &layout, QPointF at) {
    for (const folivane::LayoutRowGroup &g : layout.rowGroups()) {
        if (!g.freeRegion || g.freeRegion->overview)
            continue;
        if (const auto geometry = layout.freeRegionGeometry(g.id))
            for (auto it = geometry->captionSlots.cbegin(); it != geometry->captionSlots.cend(); ++it)
                if (it->contains(at))
                    return it.key();
    }
    return std::nullopt;
}

// Overview is the default: a section is in detail only when a state is given and its detail set
// holds the id.
FreeNarrowSpec narrowSpecFor(const QString &sectionId, const SectionRowState *state) {
    FreeNarrowSpec narrow;
    narrow.overview = !(state && state->detailSections.contains(sectionId));
    return narrow;
}

// Headers are handled in the order of nodeIds, and a node belongs to the first section that claims
// it. Headers with broken attributes, no children list or no members left are skipped and stay
// ordinary blocks. The groups are returned, while the facts other code needs go into the state,
// which may be null.
std::vector<folivane::LayoutRowGroup> resolveRowGroups(const folivane::MutableDocument &document,
                                                       const QStringList &nodeIds, double width,
                                                       const SectionRowContext &context, SectionRowState *state) {
    std::vector<folivane::LayoutRowGroup> groups;
    QSet<QString> freeMembers, grouped, narrowSections;
    QString signature;
    if (context.sectionsEnabled) {
        // A width that is not finite never counts as narrow, here or in the check for each free
        // section.
        const bool narrowScreen = std::isfinite(width) && width < kNarrowSectionWidth;
        QSet<QString> claimed;
        for (const QString &headerId : nodeIds) {
            const auto header = document.getNodeById(headerId);
            if (!header || header->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QStringLiteral("spatial_section"))
                continue;
            const Json *attrs = variantJson(header->getMetadataValue(QStringLiteral("sectionAttrs")));
            if (!attrs || !attrs->is_object())
                continue;
            auto children = attrs->find("children");
            if (children == attrs->end() || !children->is_array())
                continue;
            QStringList members;
            // A header listed as a member heads its own section: no section inside a section.
            for (const QString &id : resolveSectionMembers(*children, nodeIds))
                if (id != headerId && !claimed.contains(id) && !isSectionHeader(document.getNodeById(id)))
                    members.push_back(id);
            if (members.isEmpty())
                continue;
            // Members are claimed before the layout is chosen, so a later header cannot take them
            // even if this section ends up without a group.
            for (const QString &id : members)
                claimed.insert(id);
            auto spatialOf = [&](const QString &id) {
                const auto node = document.getNodeById(id);
                return node ? node->getMetadataValue(kSpatial) : QVariant();
            };
            folivane::LayoutRowGroup group;
            group.id = headerId;
            group.gap = 16;
            if (sectionLayoutOf(*attrs) == QStringLiteral("free")) {
                for (const QString &id : members)
                    freeMembers.insert(id);
                // On a narrow screen the board is still laid out at kNarrowSectionWidth, so the
                // boxes are not squeezed to the small width.
                auto spec = freeLayoutSpecFor(document, headerId, *attrs, members,
                                              narrowScreen ? kNarrowSectionWidth : width, context);
                const double grip = spec->largeTargets ? kFreeGripWidthLarge : kFreeGripWidth;
                // A free section is also narrow on a wide screen when its cards do not fit. With
                // cards reaching to 700, the width must be at least the grip plus 716.
                const bool narrow = narrowScreen ||
                                    (std::isfinite(width) && width < grip + freeSectionContentWidth(spec->cardBoxes) + 16);
                if (narrow) {
                    // A narrow section opened in detail stays in the narrow set, but gets neither
                    // the hint nor the footer.
                    spec->overview = narrowSpecFor(headerId, state).overview;
                    if (spec->overview && !context.overviewHint.isEmpty()) {
                        QFont hint;
                        hint.setPixelSize(12);
                        spec->overviewHint = context.overviewHint;
                        spec->footerHeight = 6 + QFontMetricsF(hint).height();
                    }
                    narrowSections.insert(headerId);
                    if (!signature.isEmpty()) signature += QLatin1Char(',');
                    // The signature lists the narrow sections with their mode, such as "a:o,b:d"
                    // for a in overview and b in detail.
                    signature += headerId + QLatin1Char(':') + QLatin1Char(spec->overview ? 'o' : 'd');
                }
                // SectionNarrowMode finds a caret's section and a section's first card through
                // these runs. They are copied before the spec is moved into the group below.
                if (state) state->sectionCardRuns.insert(headerId, spec->cardRuns);
                group.columns = {members};
                group.freeRegion = std::move(spec);
            } else {
                // Narrow screens lay column sections out as ordinary blocks; their members stay claimed.
                if (narrowScreen)
                    continue;
                // A node that follows another takes its column from the head's record, so the
                // nodes of one card stay in the same column.
                const CardRuns runs = resolveCardRuns(members, [&](const QString &id) { return spatialIsFollow(spatialOf(id)); });
                const QHash<QString, QString> head = cardOfMember(runs);
                group.columns = groupMembersIntoColumns(members, laidOutColumnCount(*attrs, members.size()),
                                                        [&](const QString &id) { return spatialOf(head.value(id, id)); });
            }
            if (context.onSectionHover) {
                auto hover = context.onSectionHover;
                group.onHover = [hover, headerId](bool hovering) { hover(headerId, hovering); };
            }
            grouped.insert(headerId);
            groups.push_back(std::move(group));
        }
    }
    // The sets are replaced as a whole, so with sections switched off they become empty.
    if (state) {
        state->freeSectionMembers = std::move(freeMembers);
        state->groupedSections = std::move(grouped);
        state->narrowSections = std::move(narrowSections);
        state->lastLayoutWidth = width;
        // The generation goes up only when a section becomes or stops being narrow, changes mode,
        // or changes place in the list. A new width that alters none of these leaves it as it was.
        if (signature != state->narrowSignature) {
            state->narrowSignature = signature;
            ++state->narrowGeneration;
        }
    }
    return groups;
}

} // namespace zd

// Sections of the page thumbnail: a section block drawn where it stands, its members either in
// columns (each block by the ordinary drawers) or as cards on a scaled free surface with the
// section's connectors beneath them.
#include "views/thumbnail_render/thumbnail_renderer_impl.h"

#include "core/canvas/canvas_data.h"
#include "core/canvas/canvas_shape_path.h"
#include "core/canvas/edge_geometry.h"
#include "core/canvas/spatial_card_look.h"
#include "core/editor/section_columns.h"
#include "core/editor/section_connectors.h"
#include "core/editor/section_free_layout.h"
#include "core/editor/section_model.h"
#include "theme/cjk_fallback.h"
#include "theme/colors.h"
#include "views/canvas/canvas_edge_painter.h"
#include "views/spatial/spatial_card_frame.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

constexpr char16_t kThumbImageIcon = 0xE3F4;

// Answers a reference into the block's own JSON, so nothing is copied. A null or non-object block
// gives the shared empty object, which lets callers pass the result of a failed lookup straight
// in.
const Json &thumbSpatialOf(const Json *block) {
    if (!block || !block->is_object())
        return thumbEmptyObject();
    return thumbMap(thumbMap(*block, "attrs"), "spatial");
}

// The match is exact and case-sensitive; an empty or unknown name falls back to quiet.
SpatialAppearance thumbAppearanceOf(const QString &text) {
    if (text == QLatin1String("paper"))
        return SpatialAppearance::paper;
    if (text == QLatin1String("board"))
        return SpatialAppearance::board;
    return SpatialAppearance::quiet;
}

// The free surface: connectors painted beneath, cards at their scaled boxes.
class ThumbFreeSurface final : public ThumbBox {
public:
    struct Card {
        ThumbBoxPtr box;
        // Left, top and width are already multiplied by the scale; the height stays 0 until
        // layout() has measured the box.
        QRectF rect; // scaled, before its height is known
        double z = 0;
        QString id;
        // The card's members after its first. They have no box of their own and are given probes
        // in layout().
        QStringList followers;
        // The colour text as stored in the block, not yet parsed; layout() turns it into a node
        // colour for the connectors.
        std::optional<QString> color;
    };
    ThumbFreeSurface(std::vector<Card> cards, QList<CanvasEdge> edges, QSet<QString> links, double scale, QColor edgeInk,
                     QColor paper, QColor accent)
        : m_cards(std::move(cards)), m_edges(std::move(edges)), m_links(std::move(links)), m_scale(scale),
          m_edgeInk(std::move(edgeInk)), m_paper(std::move(paper)), m_accent(std::move(accent)) {
        // Cards are painted in list order, so a higher z ends up on top. The stable sort keeps
        // section order among equal z values; with z 1, 0, 1 the second card moves to the front
        // and the other two keep their order.
        std::stable_sort(m_cards.begin(), m_cards.end(), [](const Card &a, const Card &b) { return a.z < b.z; });
    }

    // Must run before paint() and visitChildren(), since it fixes the card heights and builds the
    // nodes and probes they use. It starts both lists afresh, so laying out again does not pile up
    // entries.
    QSizeF layout(double maxWidth) override {
        double bottom = 0;
        m_probes.clear();
        for (Card &c : m_cards) {
            // A card is measured at its own scaled width, not at maxWidth; the content alone
            // decides its height.
            const QSizeF s = c.box->layout(c.rect.width());
            c.rect.setHeight(s.height());
            bottom = std::max(bottom, c.rect.bottom());
            // The text of a whole run is drawn in one box that carries the key of the card's own
            // block. Each further member gets a space of the same size at the same spot under its
            // own "block:" key, so that visitors can still find where that member is drawn.
            for (const QString &member : std::as_const(c.followers)) {
                auto probe = std::make_unique<ThumbSpace>(c.rect.height(), c.rect.width(), QStringLiteral("block:") + member);
                probe->layout(c.rect.width());
                m_probes.push_back({std::move(probe), c.rect.topLeft()});
            }
        }
        // Cards as canvas nodes in editor pixels, for the connector painter.
        m_nodes.clear();
        // Dividing by the scale undoes the scaling of freeSection(): a rect at x 60 with scale 0.5
        // becomes a node at x 120. The heights come from the loop above, so this loop has to
        // follow it. The division relies on a finite scale above 0, which freeSection() sees to.
        for (const Card &c : m_cards) {
            CanvasNode node;
            node.id = c.id;
            node.type = QStringLiteral("text");
            node.x = c.rect.x() / m_scale;
            node.y = c.rect.y() / m_scale;
            node.width = c.rect.width() / m_scale;
            node.height = c.rect.height() / m_scale;
            node.zIndex = 0;
            // The node takes a colour just when the trimmed text parses and has seven characters,
            // as in "#RRGGBB". Other spellings that thumbParseHex() accepts leave the node without
            // one.
            if (c.color)
                if (std::optional<QColor> color = thumbParseHex(*c.color); color && c.color->trimmed().size() == 7) {
                    if (isDarkPaper(m_paper))
                        color = spatialWithHsl(*color, std::nullopt, 0.8);
                    // The mask drops the alpha byte and the padding keeps leading zeros, so red 0,
                    // green 10, blue 11 is written "#000A0B".
                    node.color = QStringLiteral("#%1").arg(color->rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
                }
            m_nodes.insert(c.id, node);
        }
        // With an unbounded width the size gets width 0, which counts as empty, and paint() then
        // leaves out the connectors while still drawing the cards. The height reaches down to the
        // lowest card edge.
        m_size = QSizeF(std::isfinite(maxWidth) ? std::max(0.0, maxWidth) : 0, m_cards.empty() ? 0 : bottom);
        return m_size;
    }

    // Connectors go first so that the cards cover them where they cross.
    void paint(QPainter &painter, const QPointF &topLeft) const override {
        if (!m_edges.isEmpty() && !m_size.isEmpty()) {
            // The lookup below hands out pointers into this hash. It is declared before the edge
            // painter and never changed, so the pointers hold for as long as the painter lives.
            const QHash<QString, CanvasNode> nodes = m_nodes;
            CanvasEdgePainter::Options options;
            options.defaultStrokeWidth = 1.25;
            options.linkEdgeIds = m_links;
            CanvasEdgePainter edges(
                m_accent, m_edges, m_edgeInk,
                [&nodes](const QString &id) -> const CanvasNode * {
                    const auto it = nodes.constFind(id);
                    // An id with no card on the surface gives null.
                    return it == nodes.constEnd() ? nullptr : &*it;
                },
                QPointF(), m_scale, m_paper, options);
            // The edge painter works from the surface's own origin. The saved state has to come
            // back before the cards are painted, because they add topLeft themselves and would
            // otherwise be shifted twice.
            painter.save();
            painter.translate(topLeft);
            edges.paint(painter, m_size);
            painter.restore();
        }
        for (const Card &c : m_cards)
            c.box->paint(painter, topLeft + c.rect.topLeft());
    }

    // Reports the cards and then the probes, with offsets relative to the surface. The probes are
    // seen here and nowhere else; paint() leaves them out.
    void visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const override {
        for (const Card &c : m_cards)
            visit(*c.box, c.rect.topLeft());
        for (const auto &[probe, at] : m_probes)
            visit(*probe, at);
    }

private:
    std::vector<Card> m_cards;
    QList<CanvasEdge> m_edges;
    QSet<QString> m_links;
    // Thumbnail units per editor pixel; multiplies positions on the way in and divides them for
    // the nodes.
    double m_scale;
    QColor m_edgeInk, m_paper, m_accent;
    // Card id to node in editor pixels, rebuilt by each layout().
    QHash<QString, CanvasNode> m_nodes;
    std::vector<std::pair<std::unique_ptr<ThumbSpace>, QPointF>> m_probes;
};

} // namespace

// Walks the root ids in order and gives each usable section its members, then sorts them into
// cards or columns. A member belongs to the first section that lists it: with roots s1, s2, a and
// both sections listing a, s1 gets it and s2, left with no members, has no entry in the result.
QHash<QString, ThumbSectionPreview> ThumbSectionDrawer::resolveSections(const QStringList &rootIds) const {
    QHash<QString, ThumbSectionPreview> out;
    QSet<QString> claimed;
    for (const QString &id : rootIds) {
        const Json *block = d.blockOf(id);
        if (!block || !block->is_object() || thumbTextOr(*block, "type") != QLatin1String("spatial_section"))
            continue;
        const auto attrsIt = block->find("attrs");
        if (attrsIt == block->end() || !attrsIt->is_object())
            continue;
        const Json &attrs = *attrsIt;
        const auto children = attrs.find("children");
        if (children == attrs.end() || !children->is_array())
            continue;
        // Children that are not strings are passed over instead of making the section fail.
        QSet<QString> listed;
        for (const Json &c : *children)
            if (c.is_string())
                listed.insert(QString::fromStdString(c.get<std::string>()));
        QStringList members;
        // Members keep the order of the root ids, not that of the children list: children b, a
        // with roots a, b give a, b. The section itself, ids claimed earlier and repeated ids are
        // left out, and a listed child that is not a root id never gets in.
        for (const QString &candidate : rootIds)
            if (candidate != id && listed.contains(candidate) && !claimed.contains(candidate) && !members.contains(candidate))
                members.append(candidate);
        if (members.isEmpty())
            continue;
        // Has to happen before the next section is read, or two sections could draw the same
        // block.
        for (const QString &m : std::as_const(members))
            claimed.insert(m);

        ThumbSectionPreview preview;
        preview.sectionId = id;
        const QString title = thumbTextOr(attrs, "title").trimmed();
        if (!title.isEmpty())
            preview.title = title;
        preview.appearance = thumbTextOr(attrs, "appearance");
        preview.members = QSet<QString>(members.begin(), members.end());
        QHash<QString, const Json *> byId;
        for (const QString &m : std::as_const(members))
            byId.insert(m, d.blockOf(m));
        // Runs pair a card id with the members drawn on that card; cardOf is the way back from a
        // member to its card.
        const CardRuns runs = cardRunsFromBlocks(members, byId);
        const QHash<QString, QString> cardOf = cardOfMember(runs);
        if (sectionLayoutOf(attrs) == QLatin1String("free")) {
            preview.free = true;
            QStringList cardIds;
            FreeBoxMap placed;
            for (const auto &[cardId, run] : runs) {
                cardIds.append(cardId);
                // Cards without a usable stored box stay out of the map, which leaves them to
                // fillUnplacedCards() below.
                if (const std::optional<FreeCardBox> box = rawFreeCardBoxOf(thumbSpatialOf(byId.value(cardId))))
                    placed.insert(cardId, *box);
            }
            // No card has been laid out at this point, so the callback answers a flat 40 for any
            // id in place of a measured value.
            const FreeBoxMap boxes = fillUnplacedCards(
                cardIds, placed, [](const QString &) { return 40.0; }, std::numeric_limits<double>::infinity());
            for (const auto &[cardId, run] : runs) {
                // The fallback box makes sure that each run yields a card even when its id is
                // absent from the map.
                const FreeCardBox box = boxes.value(cardId, FreeCardBox(0, 0, 160));
                // Positions stay in editor pixels here; freeSection() scales them once the content
                // width is known.
                preview.cards.push_back({cardId, run, box.x(), box.y(), box.w(), double(box.z())});
            }
            const Json withCardEdges = sectionAttrsWithCardEdges(attrs, cardOf);
            const QSet<QString> ends(cardIds.begin(), cardIds.end());
            preview.edges = sectionEdgesOf(withCardEdges, ends);
            // Link ids are read from the same rewritten attrs as the edges, so both sets speak of
            // the same edges. A link without a text id cannot be matched and is skipped.
            if (const auto edges = withCardEdges.find("edges"); edges != withCardEdges.end() && edges->is_array())
                for (const Json &e : *edges)
                    if (sectionEdgeIsLink(e))
                        if (const std::optional<QString> edgeId = thumbText(e, "id"))
                            preview.links.insert(*edgeId);
        } else {
            const int count = sectionColumnCount(attrs);
            // A member that follows another on a card answers with the spatial map of the card's
            // first block, so the whole run gives the same placement. A member outside any run
            // answers with its own.
            preview.columns = groupMembersIntoColumns(members, count, [&](const QString &member) {
                const QString head = cardOf.value(member, member);
                return thumbSpatialOf(byId.value(head, d.blockOf(head)));
            });
        }
        out.insert(id, std::move(preview));
    }
    return out;
}

// Without a title the body is returned as it is. With one, it goes into a column under a single
// unwrapped line, and the title is cut to 500 characters first because no more than one line can
// show.
ThumbBoxPtr ThumbSectionDrawer::sectionBlock(const ThumbSectionPreview &section) const {
    ThumbBoxPtr body = section.free ? freeSection(section) : columnsSection(section);
    if (!section.title)
        return body;
    ThumbTextOptions one;
    one.maxLines = 1;
    one.noWrap = true;
    std::vector<ThumbColumn::Item> items;
    items.push_back({std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{section.title->left(500), {}, std::nullopt, {}}},
                                                 d.plainStyle(9.5, d.ink(0.55), 600, 1.3), one),
                     0, 0});
    items.push_back({std::move(body), 3, 0});
    return std::make_unique<ThumbColumn>(std::move(items));
}

ThumbBoxPtr ThumbSectionDrawer::columnsSection(const ThumbSectionPreview &section) const {
    std::vector<ThumbRow::Cell> columns;
    for (size_t c = 0; c < section.columns.size(); ++c) {
        std::vector<ThumbColumn::Item> items;
        // Numbering starts afresh in each column.
        int ordinal = 0;
        for (const QString &member : section.columns[c]) {
            const Json *block = d.blockOf(member);
            if (!block || !block->is_object())
                continue;
            const bool ordered = thumbTextOr(*block, "type") == QLatin1String("list_item") &&
                                 thumbTextOr(thumbMap(*block, "attrs"), "list_type") == QLatin1String("ordered");
            // Counts consecutive ordered items: ordered, ordered, paragraph, ordered gives 1, 2,
            // 0, 1.
            ordinal = ordered ? ordinal + 1 : 0;
            ThumbBoxPtr view = d.renderBlock(*block, member, ordinal, false);
            if (!view)
                continue;
            // Setting the member's key on a view that already has one would overwrite it. The
            // plain frame takes the member's key instead and leaves the inner key in place.
            if (!view->key().isEmpty())
                view = std::make_unique<ThumbFrame>(std::move(view), ThumbFrame::Look{});
            view->setKey(QStringLiteral("block:") + member);
            // The gap depends on what has really been added, so skipped blocks at the top of a
            // column leave no space behind.
            items.push_back({std::move(view), items.empty() ? 0.0 : 4.0, 0});
        }
        // A column with no drawable block is still added, which keeps the others in their places.
        // The 8 units of spacing follow each column but the last.
        columns.push_back({std::make_unique<ThumbColumn>(std::move(items)), std::nullopt,
                           c + 1 < section.columns.size() ? 8.0 : 0.0});
    }
    return std::make_unique<ThumbRow>(std::move(columns));
}

// Joins the non-blank lines of the members' texts, so "a", blank, " b " becomes "a" and "b" on two
// lines. None means that nothing visible was found, and freeSection() then looks for an image.
std::optional<QString> ThumbSectionDrawer::cardText(const QStringList &members) const {
    QStringList kept;
    for (const QString &member : members) {
        const Json *block = d.blockOf(member);
        if (!block)
            continue;
        const std::optional<QString> text = thumbText(thumbMap(*block, "content"), "text");
        if (!text)
            continue;
        // The cap applies to each member before splitting, which bounds the work on very long
        // texts.
        for (QString line : text->left(20000).split(QLatin1Char('\n'))) {
            // Zero-width characters go before the trim; a line made of nothing else then counts as
            // blank.
            line.remove(QChar(0x200B)).remove(QChar(0x200C)).remove(QChar(0x200D)).remove(QChar(0xFEFF));
            line = line.trimmed();
            if (!line.isEmpty())
                kept.append(line);
        }
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QLatin1Char('\n'));
}

bool ThumbSectionDrawer::cardHasImage(const QStringList &members) const {
    for (const QString &member : members) {
        const Json *block = d.blockOf(member);
        const QString type = block ? thumbTextOr(*block, "type") : QString();
        if (type == QLatin1String("image") || type == QLatin1String("asset"))
            return true;
    }
    return false;
}

// Picks one scale for the whole surface, builds a frame per card with text, an image icon or an
// empty line, and leaves stacking, heights and connectors to ThumbFreeSurface.
ThumbBoxPtr ThumbSectionDrawer::freeSection(const ThumbSectionPreview &section) const {
    const double width = d.contentWidth();
    double reach = 0;
    for (const ThumbSectionCard &c : section.cards)
        reach = std::max(reach, c.x + c.w);
    const double e = d.in.editorFontSize;
    // Brings the editor font to 11 times the text scale, then shrinks further if the cards would
    // overrun the width. With text scale 1, font 16, reach 800 and width 400, the first rule gives
    // 0.6875 and the second 0.5, so 0.5 is used.
    double s = e > 0 ? d.r.textScale() * 11.0 / e : 1.0;
    if (reach > 0)
        s = std::min(s, width / reach);
    // The negated test also catches NaN. The scale is later a divisor in the surface's layout(),
    // so it must not be 0.
    if (!(s > 0) || !std::isfinite(s))
        s = 1;
    const double cardFont = (e > 0 ? e : 11) * s;
    // The division takes out the text scale contained in s: when the width sets no limit, cardFont
    // is 11 times the text scale and the size passed here is 11.
    folivane::TextStyle textStyle = d.plainStyle(cardFont / d.r.textScale(), d.ink(0.85), 400, 1.4);
    const SpatialAppearance appearance = thumbAppearanceOf(section.appearance);
    std::vector<ThumbFreeSurface::Card> cards;
    for (const ThumbSectionCard &c : section.cards) {
        const std::optional<QString> text = cardText(c.members);
        const bool image = !text && cardHasImage(c.members);
        const double w = c.w * s;
        ThumbBoxPtr contentBox;
        if (text) {
            ThumbTextOptions options;
            options.maxLines = 12;
            contentBox = std::make_unique<ThumbText>(
                std::vector<ThumbTextPiece>{{text->left(d.textBudget(12, cardFont)), {}, std::nullopt, {}}}, textStyle, options);
        } else if (image) {
            const double icon = std::max(1.6 * cardFont, 8.0);
            const QColor color = d.ink(0.45);
            // The frame below is fixed at 0.6 of the card width and pads 6 * s above and below,
            // which leaves exactly this height for the icon.
            contentBox = std::make_unique<ThumbPicture>(std::nullopt, 0.6 * w - 12 * s, [icon, color](QPainter &p, const QRectF &rect) {
                QFont font(QStringLiteral("Material Symbols Outlined"));
                font.setPixelSize(std::max(1, qRound(icon)));
                p.setFont(font);
                p.setPen(color);
                p.drawText(rect, Qt::AlignCenter, QString(QChar(kThumbImageIcon)));
            });
        } else {
            ThumbTextOptions options;
            options.maxLines = 1;
            options.keepEmptyLine = true;
            contentBox = std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{}, textStyle, options);
        }
        ThumbFrame::Look look;
        look.left = 10 * s;
        look.right = look.top = look.bottom = 6 * s;
        if (image)
            look.fixedHeight = 0.6 * w;
        const Json &spatial = thumbSpatialOf(d.blockOf(c.id));
        const std::optional<QString> color = thumbText(spatial, "color");
        const std::optional<QString> frame = thumbText(spatial, "frame");
        const std::optional<QString> shape = thumbText(spatial, "shape");
        const QColor paper = d.in.paperColor;
        // A card with none of the three settings skips the lookup. It takes the plain style below,
        // as does a card for which the lookup finds no look.
        const std::optional<SpatialCardLook> styled =
            color || frame || shape ? resolveSpatialCardLook(appearance, color, frame, d.in.textColor, paper, shape) : std::nullopt;
        if (styled) {
            // The closure runs after this method has returned, so it holds its own copy of the
            // painter.
            const SpatialCardFramePainter framePainter(*styled, paper, spatialCardSeed(c.id));
            look.background = [framePainter](QPainter &p, const QRectF &rect) {
                p.save();
                p.translate(rect.topLeft());
                framePainter.paint(p, rect.size());
                p.restore();
            };
        } else {
            const SpatialCardStyle style = spatialCardStyle(d.in.textColor, appearance, d.in.textColor, paper, true);
            // The corner shrinks with the surface but stays visible: scale 0.5 gives 4, scale 0.1
            // gives 2.
            const double radius = std::clamp(8 * s, 2.0, 8.0);
            look.background = [style, radius](QPainter &p, const QRectF &rect) {
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setBrush(style.background.value_or(Qt::transparent));
                p.setPen(QPen(style.border, 0.75));
                // Half the 0.75 pen width is taken off each side so that the border stays inside
                // the card.
                p.drawRoundedRect(rect.adjusted(0.375, 0.375, -0.375, -0.375), radius, radius);
            };
        }
        auto card = std::make_unique<ThumbFrame>(std::move(contentBox), look, QStringLiteral("block:") + c.id);
        // The first member is dropped because the card's frame already carries its key.
        QStringList followers = c.members;
        if (!followers.isEmpty())
            followers.removeFirst();
        cards.push_back({std::move(card), QRectF(c.x * s, c.y * s, w, 0), c.z, c.id, followers, color});
    }
    return std::make_unique<ThumbFreeSurface>(std::move(cards), section.edges, section.links, s,
                                              getMutedInkColor(d.in.paperColor), d.in.paperColor, d.in.textColor);
}

} // namespace zd

#include "views/editor/free_card_chrome.h"

#include "views/spatial/spatial_card_frame.h"

#include <QPainterPath>

namespace zd {

namespace {

std::optional<SpatialCardLook> lookOf(const FreeCardChromeInput &card) {
    if (!card.color && !card.frame && !card.shape)
        return std::nullopt;
    return resolveSpatialCardLook(card.appearance, card.color, card.frame, card.ink, card.paper, card.shape);
}

} // namespace

FreeCardInsets freeCardInsets(const FreeCardChromeInput &card, double width) {
    const std::optional<SpatialCardLook> look = lookOf(card);
    if (look && look->shape != QStringLiteral("rounded")) {
        const SpatialShapeInset inset = spatialShapeInset(look->shape, width);
        return {inset.h, inset.v, inset.h, inset.v, inset.f};
    }
    if (card.appearance == SpatialAppearance::quiet && !look)
        return {0, 0, 6, 0, 0};
    return {10, 6, 6, 6, 0};
}

void paintFreeCardChrome(QPainter &painter, const QRectF &rect, const FreeCardChromeInput &card) {
    const std::optional<SpatialCardLook> look = lookOf(card);
    SpatialCardState state;
    state.hovered = card.hovered;
    state.selected = card.active;
    const SpatialCardStyle style = spatialCardStyle(card.accent, card.appearance, card.ink, card.paper, card.regionRevealed, state);
    const bool highlighted = card.hovered || card.active;
    const bool shaped = look && look->shape != QStringLiteral("rounded");
    const double radius = card.appearance == SpatialAppearance::quiet && !look ? 4 : 8;
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double half = style.borderWidth / 2;
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    if (!look) {
        QPainterPath path;
        path.addRoundedRect(inner, radius, radius);
        if (style.background) painter.fillPath(path, *style.background);
        if (style.border.alpha() > 0 && style.borderWidth > 0) painter.strokePath(path, QPen(style.border, style.borderWidth));
        return;
    }
    painter.save();
    painter.translate(rect.topLeft());
    SpatialCardFramePainter(*look, card.paper, spatialCardSeed(card.cardId)).paint(painter, rect.size());
    painter.restore();
    if (!highlighted)
        return;
    QPainterPath outline;
    if (shaped)
        outline = spatialCardShapePath(look->shape, inner);
    else
        outline.addRoundedRect(inner, radius, radius);
    painter.strokePath(outline, QPen(style.border, style.borderWidth));
}

} // namespace zd

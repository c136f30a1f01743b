/*
 * Paints the chrome of one free card and computes the room its content must keep, all from one
 * input value, with nothing kept between calls. Insets and painting resolve the card's look
 * through the same helper, so both agree on whether the card is plain, rounded or shaped. Painting
 * goes from back to front: grip, ports, width handle, then the fill and border or the look's
 * frame, and last the highlight outline of a card with a look.
 */
#include "views/editor/free_card_chrome.h"

#include "views/spatial/spatial_card_frame.h"

#include <QPainterPath>

namespace zd {

namespace {

// Scales the colour's own alpha instead of replacing it: ink at alpha 0.5 with opacity 0.5 ends at
// 0.25.
QColor colorWithOpacityOf(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// One of colour, frame or shape is enough to give a card a look; appearance, ink and paper alone
// are not.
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
    // Only a card without a look gets here as quiet: a quiet card with a rounded look keeps the
    // full 10, 6, 6, 6.
    if (card.appearance == SpatialAppearance::quiet && !look)
        return {0, 0, 6, 0, 0};
    return {10, 6, 6, 6, 0};
}

double freeCardGripOpacity(const FreeCardChromeInput &card) {
    // The strongest state is tested first and wins, so a card both hovered and active shows at
    // 0.9.
    return card.hovered ? 0.9 : card.active ? 0.7 : card.regionRevealed ? 0.55 : 0;
}

void paintFreeCardGrip(QPainter &painter, const QRectF &rect, const FreeCardChromeInput &card) {
    const double opacity = freeCardGripOpacity(card);
    if (opacity <= 0)
        return;
    // Two columns of three dots, in the gutter left of the card's top.
    const QRectF mark(rect.left() - 24, rect.top() + 4, 24, 20);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorWithOpacityOf(card.ink, opacity));
    // For a card at (100, 50) the mark is centred on (88, 64): columns at x 85.5 and 90.5, rows at
    // y 59, 64 and 69.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column)
            painter.drawEllipse(QPointF(mark.center().x() + (column ? 2.5 : -2.5), mark.center().y() + (row - 1) * 5), 1.3, 1.3);
    painter.restore();
}

void paintFreeCardChrome(QPainter &painter, const QRectF &rect, const FreeCardChromeInput &card) {
    paintFreeCardGrip(painter, rect, card);
    if (card.hovered || card.active) {
        // The ports a connector is drawn from: the middle of each side.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(colorWithOpacityOf(card.ink, 0.5), 1));
        painter.setBrush(card.paper);
        for (const QPointF &m : {QPointF(rect.center().x(), rect.top()), QPointF(rect.right(), rect.center().y()),
                                 QPointF(rect.center().x(), rect.bottom()), QPointF(rect.left(), rect.center().y())})
            painter.drawEllipse(m, 4.5, 4.5);
        painter.restore();
    }
    if (card.hovered) {
        // The width handle: a short bar in the middle of the right edge.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorWithOpacityOf(card.ink, 0.35));
        painter.drawRoundedRect(QRectF(rect.right() - 4, rect.center().y() - 12, 2, 24), 1, 1);
        painter.restore();
    }
    const std::optional<SpatialCardLook> look = lookOf(card);
    SpatialCardState state;
    state.hovered = card.hovered;
    state.selected = card.active;
    const SpatialCardStyle style = spatialCardStyle(card.accent, card.appearance, card.ink, card.paper, card.regionRevealed, state);
    const bool highlighted = card.hovered || card.active;
    const bool shaped = look && look->shape != QStringLiteral("rounded");
    const double radius = card.appearance == SpatialAppearance::quiet && !look ? 4 : 8;
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A stroke is centred on its path, so the path moves in by half the border: a 2 wide border
    // insets it by 1 and its outer edge meets `rect`.
    const double half = style.borderWidth / 2;
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    if (!look) {
        QPainterPath path;
        path.addRoundedRect(inner, radius, radius);
        if (style.background) painter.fillPath(path, *style.background);
        // The width is tested because a QPen of width 0 still draws a one-pixel line.
        if (style.border.alpha() > 0 && style.borderWidth > 0) painter.strokePath(path, QPen(style.border, style.borderWidth));
        return;
    }
    painter.save();
    // The frame painter is given only a size, so the origin moves to the card's corner; the
    // restore brings back the coordinates that `inner` is in.
    painter.translate(rect.topLeft());
    SpatialCardFramePainter(*look, card.paper, spatialCardSeed(card.cardId)).paint(painter, rect.size());
    painter.restore();
    // At rest the frame stands alone; the style's border is added to a card with a look only while
    // it is hovered or active.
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

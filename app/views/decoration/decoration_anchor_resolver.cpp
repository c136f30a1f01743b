/*
 * Converts between decoration anchors and viewport points, using block rectangles and a scroll
 * offset fetched through callbacks at each call. Block rectangles are in document coordinates, so
 * the scroll is subtracted on the way to the viewport and added on the way back. The two
 * directions must stay exact inverses, or a decoration would jump when its anchor is rewritten.
 */
#include "views/decoration/decoration_anchor_resolver.h"

#include "core/editor/wys_controller.h"

namespace zd {

DecorationAnchorResolver::DecorationAnchorResolver(Providers providers) : m_providers(std::move(providers)) {}

DecorationAnchorResolver DecorationAnchorResolver::forController(const WysController &controller, double inset) {
    // The callbacks keep this pointer, so the controller must outlive the resolver; the inset is a
    // copy and stays fixed.
    const WysController *c = &controller;
    Providers p;
    p.inset = [inset] { return inset; };
    p.blockAtPoint = [c](QPointF point) { return c->geometry().findBlockIdAtViewportPoint(point); };
    p.blockRect = [c](const QString &id, bool upstream) { return c->geometry().getBlockRect(id, upstream); };
    p.scrollOffset = [c] { return c->geometry().scrollOffset(); };
    return DecorationAnchorResolver(std::move(p));
}

double DecorationAnchorResolver::inset() const { return m_providers.inset ? m_providers.inset() : 0.0; }

double DecorationAnchorResolver::scroll() const { return m_providers.scrollOffset ? m_providers.scrollOffset() : 0.0; }

std::optional<QRectF> DecorationAnchorResolver::rectFor(const DecorationAnchor &anchor) const {
    if (!anchor.blockId || !m_providers.blockRect)
        return std::nullopt;
    return m_providers.blockRect(*anchor.blockId, anchor.rel == AnchorRelation::before);
}

// `s` is the scroll to take off. A block bottom of 140 with `s` 100 and dy 10 gives y 50. Free
// anchors have no block, so they are handled before the rectangle lookup.
std::optional<QPointF> DecorationAnchorResolver::pointFor(const DecorationAnchor &anchor, double s) const {
    if (anchor.rel == AnchorRelation::free)
        return QPointF(anchor.dx, anchor.dy - s + inset());
    const std::optional<QRectF> r = rectFor(anchor);
    if (!r)
        return std::nullopt;
    switch (anchor.rel) {
    case AnchorRelation::before:
        return QPointF(r->left() + anchor.dx, r->top() - s + anchor.dy);
    case AnchorRelation::after:
        return QPointF(r->left() + anchor.dx, r->bottom() - s + anchor.dy);
    case AnchorRelation::overlay:
        return QPointF(r->left() + r->width() / 2 + anchor.dx, r->top() - s + r->height() / 2 + anchor.dy);
    case AnchorRelation::free:
        break;
    }
    return std::nullopt;
}

std::optional<QPointF> DecorationAnchorResolver::viewportPointFromAnchor(const DecorationAnchor &anchor) const {
    return pointFor(anchor, scroll());
}

// Zero scroll leaves the point in document coordinates.
std::optional<QPointF> DecorationAnchorResolver::measureVisualPositionInDocCoords(const Decoration &decoration) const {
    return pointFor(decoration.anchor, 0.0);
}

// Undoes the free case of pointFor: y 220 with scroll 100 and inset 20 stores 300.
DecorationAnchor DecorationAnchorResolver::freeAnchor(double x, double y) const {
    DecorationAnchor a;
    a.rel = AnchorRelation::free;
    a.dx = x;
    a.dy = y + scroll() - inset();
    return a;
}

// Asks for the rectangle with false, as rectFor does for an "after" anchor, so the point converts
// back unchanged. Without a block or its rectangle the anchor is free.
DecorationAnchor DecorationAnchorResolver::anchorFromViewportPoint(double x, double y) const {
    const std::optional<QString> block = m_providers.blockAtPoint ? m_providers.blockAtPoint(QPointF(x, y)) : std::nullopt;
    if (block && m_providers.blockRect) {
        if (const std::optional<QRectF> r = m_providers.blockRect(*block, false)) {
            DecorationAnchor a;
            a.blockId = *block;
            a.rel = AnchorRelation::after;
            a.dx = x - r->left();
            a.dy = y - (r->bottom() - scroll());
            return a;
        }
    }
    return freeAnchor(x, y);
}

// Re-anchors to the block now under the decoration without moving it on screen. If no block is
// found there, the old anchor is kept, so a block anchor never turns free here.
DecorationAnchor DecorationAnchorResolver::anchorAfterDrag(const DecorationAnchor &anchor) const {
    if (anchor.rel == AnchorRelation::free || !anchor.blockId)
        return anchor;
    const std::optional<QPointF> p = viewportPointFromAnchor(anchor);
    if (!p)
        return anchor;
    DecorationAnchor pinned = anchorFromViewportPoint(p->x(), p->y());
    return pinned.blockId ? pinned : anchor;
}

} // namespace zd

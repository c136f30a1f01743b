/*
 * Checks the conversion between decoration anchors and points on screen, in both directions and
 * after a drag. A fake editor with a single block supplies inset, scroll offset, block rectangle
 * and hit test as callbacks, so the geometry can be worked out by hand. Document and viewport y
 * differ by the scroll offset; free anchors also carry the inset, while pinned ones are measured
 * from their block.
 */
#include "views/decoration/decoration_anchor_resolver.h"

#include <gtest/gtest.h>

namespace zd {
namespace decoration_anchor_resolver_test {

// One block from (40, 100) to (640, 160) in document coordinates.
struct FakeEditor {
    double scroll = 0;
    double inset = 0;
    bool hasBlock = true;
    QRectF rect{QPointF(40, 100), QPointF(640, 160)};

    // The callbacks hold the address of this editor, so it must outlive the resolver and must not
    // move. They read the fields at call time: a test can change scroll or rect after building the
    // resolver.
    DecorationAnchorResolver resolver() {
        DecorationAnchorResolver::Providers p;
        p.inset = [this] { return inset; };
        p.scrollOffset = [this] { return scroll; };
        // Answers in document coordinates, without the scroll offset; the resolver has to subtract
        // that itself.
        p.blockRect = [this](const QString &id, bool) -> std::optional<QRectF> {
            if (!hasBlock || id != QStringLiteral("b1"))
                return std::nullopt;
            return rect;
        };
        // Takes a viewport point, so the block is shifted up by the scroll offset before the hit
        // test.
        p.blockAtPoint = [this](QPointF v) -> std::optional<QString> {
            if (!hasBlock)
                return std::nullopt;
            const QRectF onScreen = rect.translated(0, -scroll);
            return onScreen.contains(v) ? std::optional<QString>(QStringLiteral("b1")) : std::nullopt;
        };
        return DecorationAnchorResolver(std::move(p));
    }
};

DecorationAnchor anchor(AnchorRelation rel, double dx, double dy, std::optional<QString> block = QStringLiteral("b1")) {
    DecorationAnchor a;
    a.blockId = std::move(block);
    a.rel = rel;
    a.dx = dx;
    a.dy = dy;
    return a;
}

TEST(DecorationAnchorResolver, FreeAnchorsCarryTheInsetBothWays) {
    FakeEditor e;
    e.scroll = 300;
    e.inset = 20;
    const auto r = e.resolver();
    const DecorationAnchor a = anchor(AnchorRelation::free, 10, 500, std::nullopt);
    // 500 + inset 20 − scroll 300 = 220 on screen and 520 in the document; the way back is 220 +
    // 300 − 20 = 500.
    EXPECT_EQ(r.viewportPointFromAnchor(a), QPointF(10, 220));
    Decoration d;
    d.anchor = a;
    EXPECT_EQ(r.measureVisualPositionInDocCoords(d), QPointF(10, 520));
    const DecorationAnchor back = r.freeAnchor(10, 220);
    EXPECT_EQ(back.rel, AnchorRelation::free);
    EXPECT_EQ(back.dy, 500);
    EXPECT_FALSE(back.blockId);
    // A block id on a free anchor is ignored.
    EXPECT_EQ(r.viewportPointFromAnchor(anchor(AnchorRelation::free, 10, 500)), QPointF(10, 220));
}

TEST(DecorationAnchorResolver, PinnedAnchorsFollowTheirBlock) {
    FakeEditor e;
    e.scroll = 50;
    const auto r = e.resolver();
    // After starts at the block's bottom left, before at its top left, overlay at its centre. For
    // overlay that is (340 + 5, 130 + 8) = (345, 138), less the scroll of 50 gives y = 88.
    const struct {
        AnchorRelation rel;
        QPointF viewport;
        QPointF document;
    } cases[] = {
        {AnchorRelation::after, {45, 118}, {45, 168}},
        {AnchorRelation::before, {45, 58}, {45, 108}},
        {AnchorRelation::overlay, {345, 88}, {345, 138}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.rel));
        const DecorationAnchor a = anchor(c.rel, 5, 8);
        EXPECT_EQ(r.viewportPointFromAnchor(a), c.viewport);
        Decoration d;
        d.anchor = a;
        EXPECT_EQ(r.measureVisualPositionInDocCoords(d), c.document);
    }
    // The text above grows: the decoration moves with its block.
    e.rect.translate(0, 40);
    EXPECT_EQ(r.viewportPointFromAnchor(anchor(AnchorRelation::after, 5, 8)), QPointF(45, 158));
}

TEST(DecorationAnchorResolver, APointInsideABlockPinsAfterItWithANegativeOffset) {
    FakeEditor e;
    e.scroll = 50;
    const auto r = e.resolver();
    // On screen the block spans y from 50 to 110, so the point hits it. dx is 100 − 40 = 60, and
    // dy is 70 + 50 − 160 = −40, measured from the bottom edge.
    const DecorationAnchor a = r.anchorFromViewportPoint(100, 70);
    EXPECT_EQ(a.blockId, QStringLiteral("b1"));
    EXPECT_EQ(a.rel, AnchorRelation::after);
    EXPECT_EQ(a.dx, 60);
    EXPECT_EQ(a.dy, -40);
    EXPECT_EQ(r.viewportPointFromAnchor(a), QPointF(100, 70));
}

TEST(DecorationAnchorResolver, WithoutBlocksAnchorsAreFreeAndDraggedPinsStay) {
    FakeEditor e;
    e.hasBlock = false;
    const auto r = e.resolver();
    EXPECT_EQ(r.anchorFromViewportPoint(100, 70).rel, AnchorRelation::free);
    // An anchor whose block is gone: no point, and a drag leaves it as it is.
    const DecorationAnchor lost = anchor(AnchorRelation::after, 5, 8);
    EXPECT_FALSE(r.viewportPointFromAnchor(lost));
    EXPECT_EQ(r.anchorAfterDrag(lost), lost);
}

TEST(DecorationAnchorResolver, ADragRepinsToTheBlockUnderThePoint) {
    FakeEditor e;
    const auto r = e.resolver();
    // A before anchor inside the block becomes an after anchor at the same place.
    const DecorationAnchor before = anchor(AnchorRelation::before, 10, 20);
    const DecorationAnchor after = r.anchorAfterDrag(before);
    EXPECT_EQ(after.rel, AnchorRelation::after);
    EXPECT_EQ(r.viewportPointFromAnchor(after), r.viewportPointFromAnchor(before));
    // Dragged off every block: it stays pinned as it was.
    const DecorationAnchor away = anchor(AnchorRelation::after, 10, 300);
    EXPECT_EQ(r.anchorAfterDrag(away), away);
    // This point also lies inside the block, yet a drag does not pin a free anchor.
    const DecorationAnchor free = anchor(AnchorRelation::free, 50, 120, std::nullopt);
    EXPECT_EQ(r.anchorAfterDrag(free), free);
}

} // namespace decoration_anchor_resolver_test
} // namespace zd

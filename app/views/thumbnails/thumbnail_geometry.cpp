/*
 * Converts positions on the editor page into positions on the thumbnail's layout. Ordinary notes
 * have offsets and ink multiplied by one factor and added to block rectangles that are already in
 * thumbnail units. Locked notes stay in page pixels and are only shifted, since the capture's
 * pixel ratio does the shrinking. The functions keep no state apart from a constant table of paper
 * sizes.
 */
#include "views/thumbnails/thumbnail_geometry.h"

#include "core/ink/page_ink_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

namespace {

// The first line of a block on a locked page: a locked table's or formula's first cell, else
// the block's top line (its rectangle cut to one body line).
std::optional<QRectF> thumbGeoLineOf(const QHash<QString, QRectF> &rects, const QString &id, double lineHeight) {
    // The cell comes first because a table's own rectangle begins at its border, not at its first
    // line of content.
    if (const auto cell = rects.constFind(id + QStringLiteral("#cell00")); cell != rects.cend())
        return *cell;
    const auto block = rects.constFind(id);
    if (block == rects.cend())
        return std::nullopt;
    // With a body line of 24, a block 90 high is cut to 24, while one 10 high keeps its 10.
    return QRectF(block->left(), block->top(), block->width(), std::min(block->height(), lineHeight));
}

} // namespace

LockedThumbnailPlacement placeOnLockedThumbnail(const QHash<QString, QRectF> &rects, double lineHeight,
                                                const LockedPageGeometry &g, double b,
                                                const QList<Decoration> &decorations,
                                                const std::optional<PageInkExportData> &pageInk) {
    LockedThumbnailPlacement out;
    const auto lineOf = [&](const QString &id) { return thumbGeoLineOf(rects, id, lineHeight); };
    // Top of the highest whole block. Keys with a '#' name parts of a block and are passed over;
    // with no block at all the value becomes 0.
    double leastTop = std::numeric_limits<double>::infinity();
    for (auto it = rects.cbegin(); it != rects.cend(); ++it)
        if (!it.key().contains(QLatin1Char('#')))
            leastTop = std::min(leastTop, it->top());
    if (!std::isfinite(leastTop))
        leastTop = 0;
    // A y of the editor page to the thumbnail's layout, through the block it lay in.
    const auto yForDoc = [&](double y) {
        const double d = y - g.topInsetPx;
        // A pin names a block and an offset from its line, so the point follows that block when
        // the thumbnail lays it out elsewhere. Without a pin, or when its block is not laid out,
        // the distance is counted from the highest block.
        if (const auto pin = lockedPinEquivalent(g.blockTops, d))
            if (const std::optional<QRectF> line = lineOf(pin->first))
                return line->top() + pin->second;
        return leastTop + d;
    };
    // In page pixels: at a scale of 0.4 the margin is 14 / 0.4 = 35, which the capture shrinks
    // back to 14.
    const double margin = thumbnail_geometry::kSideMargin / b;
    for (const Decoration &d : decorations) {
        const DecorationAnchor &a = d.anchor;
        // A decoration without a block id is treated as free. With dx 120, a left inset of 60 and
        // a margin of 35 it lands at x = 95.
        if (a.rel == AnchorRelation::free || !a.blockId) {
            out.placements.append({d, QPointF(a.dx - g.leftInsetPx + margin, yForDoc(a.dy + g.pageTopInset))});
            continue;
        }
        const std::optional<QRectF> rect = lineOf(*a.blockId);
        if (!rect)
            continue;
        // The point starts from a rectangle of the thumbnail's own layout, so no margin is added
        // here as it is for free pieces.
        const QPointF point = lockedAnchorPoint(a, *rect);
        out.placements.append({d, QPointF(point.x() - g.leftInsetPx, point.y() - g.topInsetPx)});
    }
    if (!pageInk)
        return out;
    for (const InkStroke &stroke : pageInk->strokes) {
        const std::optional<double> refY = pageInkStrokeRefY(stroke);
        if (!refY)
            continue;
        const auto anchor = pageInk->pageInkAnchors.constFind(stroke.id);
        // A stroke without an anchor, or whose block is not laid out, is not dropped as a
        // decoration would be; it is placed by its height on the page instead.
        const std::optional<QRectF> line =
            anchor != pageInk->pageInkAnchors.cend() ? lineOf(anchor->blockId) : std::optional<QRectF>();
        // The stroke moves as a whole by the difference. With a line top of 200, dy 12 and a top
        // inset of 40 the target is 172; a reference y of 150 then shifts it down by 22.
        const double newY = line ? line->top() + anchor->dy - g.topInsetPx : yForDoc(*refY);
        out.strokes.append(translatePageInkStroke(stroke, -g.leftInsetPx + margin, newY - *refY));
    }
    return out;
}

// Built on the first call and kept until the process ends, so references to it stay valid.
// "Custom" starts with the measures of A4.
const QList<PaperPreset> &PaperPreset::all() {
    static const QList<PaperPreset> presets = {
        {QStringLiteral("A4"), QStringLiteral("A4"), 210.0, 297.0},
        {QStringLiteral("Letter"), QStringLiteral("Letter"), 215.9, 279.4},
        {QStringLiteral("Legal"), QStringLiteral("Legal"), 215.9, 355.6},
        {QStringLiteral("A5"), QStringLiteral("A5"), 148.0, 210.0},
        {QStringLiteral("Custom"), QStringLiteral("Custom"), 210.0, 297.0},
    };
    return presets;
}

// An unknown id gives none; no default size is put in its place.
std::optional<PaperPreset> PaperPreset::byId(const QString &id) {
    for (const PaperPreset &p : all())
        if (p.id == id)
            return p;
    return std::nullopt;
}

// Used for ordinary pages. Only the anchors' offsets are multiplied by `s`; the rectangles are
// already in thumbnail units.
QList<DecorationPlacement> computeThumbnailDecorationPlacements(const QHash<QString, QRectF> &rects,
                                                                const QList<Decoration> &decorations, double s) {
    QList<DecorationPlacement> out;
    for (const Decoration &d : decorations) {
        const DecorationAnchor &a = d.anchor;
        if (a.rel == AnchorRelation::free) {
            out.append({d, QPointF(thumbnail_geometry::kSideMargin + a.dx * s, a.dy * s)});
            continue;
        }
        // Here a missing block id drops the decoration, whereas the locked path treats it as free.
        if (!a.blockId)
            continue;
        const auto rect = rects.constFind(*a.blockId);
        if (rect == rects.cend())
            continue;
        const double x = rect->left() + a.dx * s;
        // "After" counts dy down from the bottom edge, other relations count it up from the top.
        // With dy 10 and s 0.4, a bottom of 120 gives 124 and a top of 80 gives 76.
        const double y = a.rel == AnchorRelation::after ? rect->bottom() + a.dy * s : rect->top() - a.dy * s;
        out.append({d, QPointF(x, y)});
    }
    return out;
}

InkStroke scaleThumbInkStroke(const InkStroke &stroke, double s) {
    if (s == 1.0)
        return stroke;
    InkStroke out = stroke;
    // The width shrinks with the points, so the line keeps its proportion to the drawing.
    out.width = stroke.width * s;
    for (InkPoint &p : out.points) {
        p.x *= s;
        p.y *= s;
    }
    return out;
}

PageInkExportData scalePageInkData(const PageInkExportData &pageInk, double s) {
    if (s == 1.0)
        return pageInk;
    PageInkExportData out;
    out.strokes.reserve(pageInk.strokes.size());
    for (const InkStroke &stroke : pageInk.strokes)
        out.strokes.append(scaleThumbInkStroke(stroke, s));
    for (auto it = pageInk.pageInkAnchors.cbegin(); it != pageInk.pageInkAnchors.cend(); ++it) {
        PageInkAnchor anchor = it.value();
        // The anchor's offset must shrink with the strokes, or ink would drift away from its
        // block. Block ids and stroke ids stay the same.
        anchor.dy *= s;
        out.pageInkAnchors.insert(it.key(), anchor);
    }
    return out;
}

double pageInkBboxRight(const QList<InkStroke> &strokes) {
    double right = 0;
    for (const InkStroke &stroke : strokes)
        for (const InkPoint &p : stroke.points)
            right = std::max(right, p.x);
    return right;
}

// The width must be above 0. For 544 the scale is 0.5, the area 600 × 800 and the pixel ratio 1.
LockedThumbnailArea lockedThumbnailArea(double pageContentWidth) {
    LockedThumbnailArea area;
    area.scale = thumbnail_geometry::kContentWidth / pageContentWidth;
    area.size = QSizeF(thumbnail_geometry::kWidth / area.scale, thumbnail_geometry::kHeight / area.scale);
    area.pixelRatio = thumbnail_geometry::kPixelRatio * area.scale;
    return area;
}

// Ink that reaches x = 1000 gives 0.272, so it still fits. Ink within 700, or none, leaves the
// factor at 272 / 700.
double thumbnailInkScale(const QList<InkStroke> &strokes) {
    return thumbnail_geometry::kContentWidth / std::max(thumbnail_geometry::kEditorPageWidth, pageInkBboxRight(strokes));
}

} // namespace zd

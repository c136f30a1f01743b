/*
 * Prepares a note's page ink and decorations for export. decode turns the stored blob and anchor
 * records into strokes and a lookup by stroke id, and placePageInkByBlock then shifts the anchored
 * strokes to where their blocks now lie. Decorations take a separate path: free ones are assigned
 * to a page by their own point, the others are placed from the rectangle of their block. Nothing
 * is kept between calls.
 */
#include "export/models/page_ink_export.h"

#include "core/ink/ink_blob_codec.h"
#include "core/ink/page_ink_layout.h"
#include "export/layout/locked_page_geometry.h"

#include <QDebug>

#include <cmath>
#include <exception>

namespace zd {

PageInkExportData PageInkExportData::decode(const std::optional<QByteArray> &blob, const Json &anchorRecords) {
    PageInkExportData data;
    if (!blob || blob->isEmpty())
        return data;
    try {
        data.strokes = decodeStrokeBlob(*blob);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PageInkExport] page ink left out, its blob does not decode:" << e.what();
        // A blob that does not decode costs the export its ink but does not stop it; the anchors
        // are left out along with the strokes.
        return {};
    }
    for (const auto &[id, anchor] : decodePageInkAnchors(anchorRecords))
        data.pageInkAnchors.insert(id, anchor);
    return data;
}

InkStroke translatePageInkStroke(const InkStroke &stroke, double dx, double dy) {
    if (dx == 0 && dy == 0)
        return stroke;
    InkStroke moved = stroke;
    for (InkPoint &p : moved.points) {
        p.x += dx;
        p.y += dy;
    }
    return moved;
}

InkStroke translatePageInkStrokeY(const InkStroke &stroke, double dy) { return translatePageInkStroke(stroke, 0, dy); }

PlacedPageInk placePageInkByBlock(const BlockTopOf &blockTop, const PageInkExportData &data) {
    PlacedPageInk placed;
    placed.strokes.reserve(data.strokes.size());
    for (const InkStroke &stroke : data.strokes) {
        const auto anchor = data.pageInkAnchors.constFind(stroke.id);
        if (anchor == data.pageInkAnchors.constEnd()) {
            placed.strokes.append(stroke);
            continue;
        }
        // An empty blockTop counts as a block not found, so anchored strokes are dropped while
        // unanchored ones still pass.
        const std::optional<double> top = blockTop ? blockTop(anchor->blockId) : std::nullopt;
        if (!top)
            continue;
        const std::optional<double> ref = pageInkStrokeRefY(stroke);
        if (!ref)
            continue;
        // With the block's top at 300, a stored dy of 12 and the stroke's reference y at 250, the
        // shift is 62 and the reference lands at 312.
        placed.strokes.append(translatePageInkStrokeY(stroke, *top + anchor->dy - *ref));
    }
    return placed;
}

QList<DecorationPlacement> computeDecorationPlacementsForPage(const QHash<QString, QRectF> &blockRects,
                                                              const QList<Decoration> &decorations, int pageIndex,
                                                              double pageHeight, const DecorationPageOptions &options) {
    const double h = options.editorPageHeightPx > 0 ? options.editorPageHeightPx : pageHeight;
    const double t = options.editorMarginTopPx;
    QList<DecorationPlacement> placements;
    for (const Decoration &decoration : decorations) {
        const DecorationAnchor &anchor = decoration.anchor;
        if (anchor.rel == AnchorRelation::free) {
            QPointF point(anchor.dx, anchor.dy);
            // A position in docPositions replaces the anchor's offsets, which stay the fallback
            // for an id it lacks.
            if (options.docPositions)
                point = options.docPositions->value(decoration.id, point);
            if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
                continue;
            // Without a usable page height the whole note is one page.
            const double page = std::isfinite(h) && h > 0 ? std::floor((point.y() + t) / h) : 0;
            if (page != pageIndex)
                continue;
            // With h 1000, a top margin of 40 and y 2100, the page is floor(2140 / 1000) = 2 and
            // the position on it is y 100.
            placements.append({decoration, QPointF(point.x(), point.y() - page * (h > 0 ? h : 0))});
            continue;
        }
        // Anchored decorations are not compared with pageIndex: the caller chooses the page by the
        // blocks it puts into blockRects.
        if (!anchor.blockId)
            continue;
        const auto rect = blockRects.constFind(*anchor.blockId);
        if (rect == blockRects.constEnd())
            continue;
        placements.append({decoration, lockedAnchorPoint(anchor, *rect)});
    }
    return placements;
}

} // namespace zd

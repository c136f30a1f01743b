#pragma once
// Page ink and decorations as exports need them: the page ink of a note decoded with its
// block anchors, strokes moved to where their blocks now are, and the decorations that fall
// on one page of a paged capture with their positions there.
#include "core/decorations/decoration.h"
#include "core/ink/ink_stroke.h"
#include "models/note/page_ink_anchor.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

struct PageInkExportData {
    QList<InkStroke> strokes;
    QHash<qint64, PageInkAnchor> pageInkAnchors;

    bool isEmpty() const { return strokes.isEmpty(); }
    bool isNotEmpty() const { return !strokes.isEmpty(); }
    // No blob, an empty one or one that does not decode gives the empty value.
    static PageInkExportData decode(const std::optional<QByteArray> &blob, const Json &anchorRecords);
};

struct PlacedPageInk {
    QList<InkStroke> strokes;
};

struct DecorationPlacement {
    Decoration decoration;
    QPointF position; // top-left corner in page coordinates
};

// The same stroke when both offsets are 0; otherwise a copy with every point moved.
InkStroke translatePageInkStroke(const InkStroke &stroke, double dx, double dy);
InkStroke translatePageInkStrokeY(const InkStroke &stroke, double dy);

using BlockTopOf = std::function<std::optional<double>(const QString &blockId)>;
// Anchored strokes keep their top edge's distance from their block's top; strokes whose
// block is gone, or that have no points, are dropped; unanchored ones stay.
PlacedPageInk placePageInkByBlock(const BlockTopOf &blockTop, const PageInkExportData &data);

struct DecorationPageOptions {
    std::optional<QHash<QString, QPointF>> docPositions;
    double editorMarginTopPx = 0;
    double editorPageHeightPx = 0;
};

// The decorations on page `pageIndex` (from 0) with their positions on it, in input order.
QList<DecorationPlacement> computeDecorationPlacementsForPage(const QHash<QString, QRectF> &blockRects,
                                                              const QList<Decoration> &decorations, int pageIndex,
                                                              double pageHeight, const DecorationPageOptions &options = {});

} // namespace zd

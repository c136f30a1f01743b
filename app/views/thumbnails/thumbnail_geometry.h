#pragma once
// Where a note's decorations and page ink land on its thumbnail: the thumbnail's area,
// margins and scale, and the table of paper sizes the locked page layout reads.
#include "core/decorations/decoration.h"
#include "core/ink/ink_stroke.h"
#include "export/layout/locked_page_geometry.h"
#include "export/models/page_ink_export.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace zd {

namespace thumbnail_geometry {
inline constexpr double kWidth = 300;
inline constexpr double kHeight = 400;
inline constexpr double kPixelRatio = 2;
inline constexpr double kSideMargin = 14;
inline constexpr double kContentWidth = kWidth - 2 * kSideMargin; // 272
// A page this wide (or as wide as its ink reaches) fills the content width.
inline constexpr double kEditorPageWidth = 700;
} // namespace thumbnail_geometry

struct PaperPreset {
    QString id;
    QString label;
    double widthMm = 0;
    double heightMm = 0;

    static const QList<PaperPreset> &all();
    // Exact, case-sensitive match.
    static std::optional<PaperPreset> byId(const QString &id);
};

QList<DecorationPlacement> computeThumbnailDecorationPlacements(const QHash<QString, QRectF> &rects,
                                                                const QList<Decoration> &decorations, double scale);
PageInkExportData scalePageInkData(const PageInkExportData &pageInk, double scale);
InkStroke scaleThumbInkStroke(const InkStroke &stroke, double scale);
// The greatest x of all points, never below 0.
double pageInkBboxRight(const QList<InkStroke> &strokes);
// The part of a locked page a thumbnail shows, in page pixels, and the capture's pixel ratio
// that brings it to 600 × 800 pixels; `scale` is content width over the page's.
struct LockedThumbnailArea {
    double scale = 1;
    QSizeF size;
    double pixelRatio = 2;
};
LockedThumbnailArea lockedThumbnailArea(double pageContentWidth);

// Decorations and page ink of a locked page moved onto its thumbnail's layout. `rects` are
// the block rectangles of that layout by block id (a locked table's or formula's first cell
// under id + "#cell00"), `lineHeight` its body line, `scale` the area's (content width over
// the page's). Pieces whose block is not laid out, and strokes without points, are left out.
struct LockedThumbnailPlacement {
    QList<DecorationPlacement> placements;
    QList<InkStroke> strokes;
};
LockedThumbnailPlacement placeOnLockedThumbnail(const QHash<QString, QRectF> &rects, double lineHeight,
                                                const LockedPageGeometry &geometry, double scale,
                                                const QList<Decoration> &decorations,
                                                const std::optional<PageInkExportData> &pageInk);

// The factor that fits the editor page (or the ink's reach) into the content width.
double thumbnailInkScale(const QList<InkStroke> &strokes);

} // namespace zd

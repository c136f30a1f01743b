#pragma once
// How large a decoration is and where its pixels fall, for every place that shows one (the
// layer over a note, canvases, thumbnails, exports, previews):
//
// - the anchor gives the top-left corner of the unscaled base box
//   (`decorationBaseSizeForExport`);
// - the visual is the base box times the effective scale s, grown about the base box's
//   centre (`decorationVisualRect`); in the note editor s = transform scale × editor font
//   size / 16.5, in export s = transform scale × the exporter's font scale;
// - rotation turns about the same centre, after scaling; opacity applies to the whole.
//
// Also the scale given to a new decoration, where an insert lands in a column, the offset of
// a duplicate and the small stable tilt of icon stickers and polaroid cards.
#include "core/decorations/decoration.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace zd {

inline constexpr double kDecorationFallbackReferenceWidth = 693;
inline constexpr double kEditorBaseFontSize = 16.5;

QSizeF decorationBaseSizeForExport(const Decoration &decoration);

// Photo aspect (width / height, finite and above 0) by resource id, written when a polaroid
// card first decodes its photo; read by `polaroidCardSize`. User-interface thread only.
QHash<QString, float> &kPolaroidAspectCache();
// Stores the aspect when it is finite and above 0; false (nothing stored) otherwise.
bool rememberPolaroidAspect(const QString &resourceId, double aspect);

// A polaroid card of `width`: top border 0.045 w, the photo at its aspect (cached, 1 when
// unknown, clamped into [0.5, 2]) and bottom border 0.22 w.
QSizeF polaroidCardSize(const QString &resourceId, double width = 96);

struct DecorationSizeRule {
    double upperBound;
    double lowerBound;
    double fraction;
    bool operator==(const DecorationSizeRule &) const = default;
};
DecorationSizeRule decorationInitialSizeRule(const Decoration &decoration);
double decorationInitialLongEdge(const Decoration &decoration, double referenceWidth);
double decorationInitialScale(const Decoration &decoration, double referenceWidth, double displayScale = 1.0,
                              double fontScale = 1.0);

// The base box's left edge to anchor at so that the visual of base width `baseWidth` at
// effective scale `effectiveScale` stays inside [columnLeft, columnRight].
double decorationInsertAnchorX(double baseWidth, double columnLeft, double columnRight, double desiredLeft,
                               double effectiveScale);

// Where a duplicate goes relative to the copied decoration: (24, 24), to the left near the
// right edge of the layer, or straight down when there is no room on either side.
QPointF decorationDuplicateOffset(const std::optional<QRectF> &visualBounds, const std::optional<QSizeF> &layerSize);

// A stable tilt in [-0.052, 0.052] radians (256 steps) from the resource id.
double stickerVisualTilt(const QString &resourceId);
// The text hash behind it (FNV-1a over the UTF-16 code units), the same in every run.
quint32 stableTextHash(const QString &text);

// The visual box of a base box anchored at `anchorTopLeft`, scaled by `scale` about its centre.
QRectF decorationVisualRect(QPointF anchorTopLeft, QSizeF base, double scale);

} // namespace zd

/*
 * Works out the unscaled box of a decoration from its kind, `render` extra and resource id, and
 * from that box its first scale and its visual rectangle. The first scale is the wanted long edge,
 * a share of the reference width kept within bounds, divided by the long edge the base box has at
 * the given font and display scales. The shared state is the aspect cache: a polaroid's height can
 * change once its photo's aspect is remembered, so sizes taken before and after may differ.
 */
#include "views/decoration/decoration_sizes.h"

#include "views/decoration/sticky_note_layout.h"

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

bool isUserResource(const QString &resourceId) { return resourceId.startsWith(QLatin1String("user-")); }

std::optional<QString> renderOf(const Decoration &d) { return decorationExtraString(d.extras, "render"); }

bool finite(double v) { return std::isfinite(v); }

} // namespace

QHash<QString, float> &kPolaroidAspectCache() {
    static QHash<QString, float> cache;
    return cache;
}

bool rememberPolaroidAspect(const QString &resourceId, double aspect) {
    // The cache holds floats, so a finite double too large for a float is refused as well.
    if (!finite(aspect) || aspect <= 0 || !std::isfinite(float(aspect)))
        return false;
    kPolaroidAspectCache().insert(resourceId, float(aspect));
    return true;
}

QSizeF polaroidCardSize(const QString &resourceId, double width) {
    if (!finite(width) || width <= 0)
        return {};
    const auto it = kPolaroidAspectCache().constFind(resourceId);
    const double aspect = std::clamp(it == kPolaroidAspectCache().cend() ? 1.0 : double(*it), 0.5, 2.0);
    // At width 96 and aspect 1 the border is 4.32, the photo 87.36 and the bottom 21.12, which
    // makes the card 112.8 high.
    const double border = 0.045 * width;
    return {width, border + (width - 2 * border) / aspect + 0.22 * width};
}

QSizeF decorationBaseSizeForExport(const Decoration &decoration) {
    if (decoration.kind == DecorationKind::stickyNote)
        return stickyNoteLayoutFor(decorationExtraString(decoration.extras, "text")).size;
    const std::optional<QString> render = renderOf(decoration);
    if (render == QLatin1String("tape"))
        return {2.6 * 36, 0.55 * 36};
    // The same three conditions lead `PlaceholderSquare::look` to the polaroid look; changing one
    // place alone would draw the card in a box of the wrong shape.
    if (render == QLatin1String("polaroid") && decoration.kind == DecorationKind::sticker &&
        isUserResource(decoration.resourceId))
        return polaroidCardSize(decoration.resourceId, 96);
    return {36, 36};
}

DecorationSizeRule decorationInitialSizeRule(const Decoration &decoration) {
    if (decoration.kind == DecorationKind::stickyNote)
        return {168, 120, 0.24};
    const std::optional<QString> render = renderOf(decoration);
    if (render == QLatin1String("tape"))
        return {200, 120, 0.30};
    if (render == QLatin1String("stamp"))
        return {128, 72, 0.16};
    if (isUserResource(decoration.resourceId))
        return {320, 140, 0.40};
    return {112, 64, 0.14};
}

double decorationInitialLongEdge(const Decoration &decoration, double referenceWidth) {
    const double width = finite(referenceWidth) && referenceWidth > 0 ? referenceWidth : kDecorationFallbackReferenceWidth;
    const DecorationSizeRule rule = decorationInitialSizeRule(decoration);
    const double l = std::clamp(rule.fraction * width, rule.lowerBound, rule.upperBound);
    // The reference width wins over the rule's lower bound: a sticky note at width 100 wants 24,
    // is raised to 120 and then cut to 100.
    return std::min(l, width);
}

double decorationInitialScale(const Decoration &decoration, double referenceWidth, double displayScale, double fontScale) {
    const QSizeF base = decorationBaseSizeForExport(decoration);
    const double longEdge = std::max(base.width(), base.height());
    const double e = longEdge * fontScale * displayScale;
    if (!finite(e) || e <= 0)
        return 1.0;
    // An icon sticker at reference width 693 wants 0.14 × 693 = 97.02, so with both other scales
    // at 1 it gets 97.02 / 36, about 2.7, before the clamp.
    return std::clamp(decorationInitialLongEdge(decoration, referenceWidth) / e, DecorationTransform::kMinScale,
                      DecorationTransform::kMaxScale);
}

double decorationInsertAnchorX(double baseWidth, double columnLeft, double columnRight, double desiredLeft,
                               double effectiveScale) {
    if (!finite(desiredLeft))
        desiredLeft = finite(columnLeft) ? columnLeft : 0.0;
    if (!finite(baseWidth) || !finite(columnLeft) || !finite(columnRight) || !finite(effectiveScale))
        return desiredLeft;
    const double a = baseWidth;
    const double e = effectiveScale;
    const double grow = (e * a - a) / 2;
    // `std::clamp` needs its bounds in order, so a visual wider than the column is pinned to the
    // left edge. Base width 36 at scale 2 in a column 0 to 100 with desired left 90: grow is 18,
    // hi is 28, and the result 46 puts the visual at 28 to 100.
    const double hi = std::max(columnLeft, columnRight - e * a);
    return std::clamp(desiredLeft - grow, columnLeft, hi) + grow;
}

QPointF decorationDuplicateOffset(const std::optional<QRectF> &visualBounds, const std::optional<QSizeF> &layerSize) {
    if (!visualBounds || !layerSize)
        return {24, 24};
    double dx = 24;
    if (visualBounds->right() + 24 > layerSize->width() - 8)
        dx = visualBounds->left() - 24 >= 8 ? -24 : 0;
    return {dx, 24};
}

quint32 stableTextHash(const QString &text) {
    quint32 h = 2166136261u;
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

double stickerVisualTilt(const QString &resourceId) {
    const quint32 h = stableTextHash(resourceId);
    return (double(h % 256) / 255.0 - 0.5) * 0.104;
}

QRectF decorationVisualRect(QPointF anchorTopLeft, QSizeF base, double scale) {
    const QSizeF size = base * scale;
    return {anchorTopLeft - QPointF(base.width() * (scale - 1) / 2, base.height() * (scale - 1) / 2), size};
}

} // namespace zd

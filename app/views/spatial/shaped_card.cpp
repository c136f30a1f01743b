/*
 * Paints the card of a canvas node and the blurred shadows under it. ShapedCardContainer resolves
 * the optional settings, then paints box shapes directly and hands the other shapes to the shadow
 * and border painters. Both ways go through paintBlurredPath, which renders a blurred mask at
 * device resolution and keeps it in one cache shared by all callers. The painting order is
 * shadows, fill, content, then the border, except that a dashed box border goes under the content.
 */
#include "views/spatial/shaped_card.h"

#include "core/canvas/canvas_shape_path.h"
#include "ui/common/backdrop_blur.h"

#include <QCache>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// The largest side of a blurred mask in device pixels; bigger shadows are blurred reduced.
constexpr double kMaxMaskSide = 1536;

// Costs are counted in KiB, so the limit is 24 MiB; QCache drops the least recently used masks
// when an insertion would exceed it.
QCache<QString, QImage> &maskCache() {
    static QCache<QString, QImage> cache(24 * 1024); // KiB
    return cache;
}

// Measures how long a unit step along x and along y becomes on the device and takes the longer
// one, so rotation does not disturb it: scaled by 2 and turned by 90 degrees, m11 is 0 and m12 is
// 2, which gives 2. A degenerate transform counts as 1, since callers divide by the scale.
double deviceScale(const QPainter &painter) {
    const QTransform t = painter.deviceTransform();
    const double s = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    return std::isfinite(s) && s > 0 ? s : 1;
}

// The radius is held to half the shorter side: 999 on a 100 by 40 box becomes 20, and a rectangle
// with no area gets 0.
QPainterPath roundedBox(const QRectF &r, double radius) {
    QPainterPath p;
    const double rr = std::clamp(radius, 0.0, std::max(0.0, std::min(r.width(), r.height()) / 2));
    p.addRoundedRect(r, rr, rr);
    return p;
}

} // namespace

void paintBlurredPath(QPainter &painter, const QPainterPath &path, const QColor &color, double sigma,
                      const QString &cacheKey) {
    if (color.alpha() == 0 || path.isEmpty())
        return;
    const QRectF shape = path.boundingRect();
    // The comparisons are negated so that NaN sizes are turned away too.
    if (!(shape.width() > 0) || !(shape.height() > 0) || !std::isfinite(shape.width() + shape.height()))
        return;
    // A Gaussian has almost faded out three sigmas from the edge, so this margin holds the visible
    // blur without a hard cut.
    const double spread = std::max(0.0, 3 * sigma);
    const QRectF bounds = shape.adjusted(-spread, -spread, spread, spread);
    double scale = deviceScale(painter);
    // Bounds 1000 wide on a display with scale 2 would need 2000 pixels, so the scale drops to
    // 1.536 and drawImage stretches the mask back.
    scale = std::min(scale, kMaxMaskSide / std::max(bounds.width(), bounds.height()));
    const QSize pixels(std::max(1, int(std::ceil(bounds.width() * scale))), std::max(1, int(std::ceil(bounds.height() * scale))));
    QString key;
    // The path itself is not part of the key, so cacheKey must name the kind of outline; pixel
    // size, sigma and colour are added here. The position is left out because a moved shape can
    // use the same mask.
    if (!cacheKey.isEmpty())
        key = QStringLiteral("%1|%2x%3|%4|%5").arg(cacheKey).arg(pixels.width()).arg(pixels.height()).arg(sigma).arg(color.rgba(), 0, 16);
    const QImage *cached = key.isEmpty() ? nullptr : maskCache().object(key);
    QImage mask;
    if (cached) {
        // The copy shares its pixels and holds its own reference, so it does not depend on the
        // cache entry staying alive.
        mask = *cached;
    } else {
        mask = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // A failed allocation leaves a null image, and then the shadow is skipped.
        if (mask.isNull())
            return;
        mask.fill(Qt::transparent);
        {
            // The inner block ends this painter before the blur reads the image.
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.scale(scale, scale);
            // Applied to the path before the scaling above, this moves the top left corner of the
            // bounds to pixel 0,0.
            p.translate(-bounds.topLeft());
            p.fillPath(path, color);
        }
        // Sigma is in logical units and the mask in device pixels, hence the factor.
        mask = gaussianBlur(mask, sigma * scale);
        // The cache owns the new image and may delete it at once, so drawing goes on from mask.
        // The cost is at least 1, so tiny masks count too; a full 1536 by 1536 mask costs 9216,
        // and two of those fit.
        if (!key.isEmpty())
            maskCache().insert(key, new QImage(mask), int(std::max<qsizetype>(1, mask.sizeInBytes() / 1024)));
    }
    // Dividing the rounded up pixel size by the scale keeps the mask's proportions exact, at most
    // a fraction of a pixel beyond the bounds.
    painter.drawImage(QRectF(bounds.topLeft(), QSizeF(pixels) / scale), mask);
}

// --- painters ---------------------------------------------------------------------------------

void ShapeBorderPainter::paint(QPainter &painter, const QSizeF &size) const {
    if (borderStyle == QLatin1String("none"))
        return;
    const QPainterPath outline = CanvasShapePath::getPath(shape, QRectF(QPointF(0, 0), size));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(borderStyle == QLatin1String("dashed") ? dashPath(outline) : outline);
    painter.restore();
}

bool ShapeBorderPainter::shouldRepaint(const ShapeBorderPainter &old) const {
    return !(old.shape == shape && old.borderStyle == borderStyle && old.color == color && old.width == width &&
             old.fill == fill);
}

void ShapeShadowPainter::paint(QPainter &painter, const QSizeF &size) const {
    const QPainterPath outline = CanvasShapePath::getPath(shape, QRectF(QPointF(0, 0), size));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A blur radius is twice the sigma. Moving the outline by the offset does not change its size,
    // so a shadow that only moves finds its cached mask again.
    for (const SpatialBoxShadow &s : shadows)
        paintBlurredPath(painter, outline.translated(s.offset), s.color, s.blurRadius / 2, QStringLiteral("shape:") + shape);
    painter.restore();
}

// Every shadow counts, not only their number: a card going from hovered to resting keeps one
// shadow but moves it.
bool ShapeShadowPainter::shouldRepaint(const ShapeShadowPainter &old) const {
    return old.shape != shape || old.shadows != shadows;
}

void DashedRRectBorderPainter::paint(QPainter &painter, const QRectF &rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(dashPath(roundedBox(rect, radius)));
    painter.restore();
}

bool DashedRRectBorderPainter::shouldRepaint(const DashedRRectBorderPainter &old) const {
    return old.color != color || old.width != width;
}

QPainterPath ShapeClipper::getClip(const QSizeF &size) const {
    return CanvasShapePath::getPath(shape, QRectF(QPointF(0, 0), size));
}

// --- container --------------------------------------------------------------------------------

QString ShapedCardContainer::shapeName() const { return shape.value_or(QStringLiteral("rounded")); }
QString ShapedCardContainer::styleName() const { return borderStyle.value_or(QStringLiteral("solid")); }

bool ShapedCardContainer::isBox() const {
    const QString s = shapeName();
    return s == QLatin1String("rounded") || s == QLatin1String("rect") || s == QLatin1String("capsule");
}

// The 999 of a capsule is always cut to half the shorter side unless the card is larger than 1998
// both ways, which makes its ends round.
double ShapedCardContainer::boxRadius(const QRectF &rect) const {
    const QString s = shapeName();
    const double r = s == QLatin1String("rect") ? 2 : s == QLatin1String("capsule") ? 999 : 8;
    return std::clamp(r, 0.0, std::max(0.0, std::min(rect.width(), rect.height()) / 2));
}

QColor ShapedCardContainer::borderColor() const { return spatialBorderInk(accent, selected, hovered); }
double ShapedCardContainer::borderWidth() const { return selected ? 1.5 : 1.2; }
QList<SpatialBoxShadow> ShapedCardContainer::shadows() const { return spatialCardShadows(selected, hovered, accent); }
// A given padding replaces the shape's inset and is not added to it.
QMarginsF ShapedCardContainer::innerSpacing() const { return padding ? *padding : CanvasShapePath::shapeInset(shape); }

QRectF ShapedCardContainer::contentRect(const QRectF &rect) const {
    const QRectF r = rect.marginsRemoved(innerSpacing());
    // Margins wider than the card would give negative sizes: 10 wide less 8 on each side is -6,
    // which becomes 0.
    return QRectF(r.topLeft(), QSizeF(std::max(0.0, r.width()), std::max(0.0, r.height())));
}

QPainterPath ShapedCardContainer::outline(const QRectF &rect) const {
    return isBox() ? roundedBox(rect, boxRadius(rect)) : CanvasShapePath::getPath(shapeName(), rect);
}

void ShapedCardContainer::paint(QPainter &painter, const QRectF &rect,
                                const std::function<void(QPainter &, const QRectF &)> &content) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QString style = styleName();
    const QRectF inner = contentRect(rect);
    if (isBox()) {
        const double radius = boxRadius(rect);
        for (const SpatialBoxShadow &s : shadows()) {
            // The spread grows the box on every side, and the radius below grows by the same
            // amount to keep the corners parallel to the card's.
            const QRectF r = rect.translated(s.offset).adjusted(-s.spreadRadius, -s.spreadRadius, s.spreadRadius, s.spreadRadius);
            paintBlurredPath(painter, roundedBox(r, radius + s.spreadRadius), s.color, s.blurRadius / 2,
                             QStringLiteral("box:%1").arg(radius + s.spreadRadius));
        }
        const QPainterPath box = roundedBox(rect, radius);
        painter.fillPath(box, fill);
        if (style == QLatin1String("dashed"))
            DashedRRectBorderPainter{radius, borderColor(), borderWidth()}.paint(painter, inner);
        if (content) {
            painter.save();
            // Both hardEdge and antiAlias clip the same way here; intersecting keeps a clip the
            // caller has already set.
            if (clipBehavior != CardClip::none)
                painter.setClipPath(box, Qt::IntersectClip);
            content(painter, inner);
            painter.restore();
        }
        // Any style other than "none" and "dashed" is drawn solid, and over the content so that
        // the content cannot hide it.
        if (style != QLatin1String("none") && style != QLatin1String("dashed")) {
            const double w = borderWidth();
            painter.setPen(QPen(borderColor(), w));
            painter.setBrush(Qt::NoBrush);
            // The stroke is centred on its path, so the path moves in by half the width to keep
            // the stroke inside the card. For a selected card with radius 8, w is 1.5, the inset
            // 0.75 and the radius 7.25.
            painter.drawPath(roundedBox(rect.adjusted(w / 2, w / 2, -w / 2, -w / 2), std::max(0.0, radius - w / 2)));
        }
    } else {
        painter.save();
        // The shape painters build their outline from 0,0, so the origin moves to the card for
        // them.
        painter.translate(rect.topLeft());
        ShapeShadowPainter{shapeName(), shadows()}.paint(painter, rect.size());
        painter.restore();
        painter.save();
        // These shapes are always clipped, whatever clipBehavior says, because the fill below is a
        // plain rectangle that gets its form from this clip.
        painter.setClipPath(CanvasShapePath::getPath(shapeName(), rect), Qt::IntersectClip);
        painter.fillRect(rect, fill);
        if (content)
            content(painter, inner);
        painter.restore();
        // The clip is gone by now; otherwise the outer half of the border, which is centred on the
        // outline, would be cut off.
        painter.save();
        painter.translate(rect.topLeft());
        ShapeBorderPainter{shapeName(), style, borderColor(), borderWidth(), fill}.paint(painter, rect.size());
        painter.restore();
    }
    painter.restore();
}

ShapedCardContainer buildShapedCardContainer(const QColor &accent, const QColor &fill,
                                             const std::optional<QString> &borderStyle, bool hovered, bool selected,
                                             const std::optional<QString> &shape, CardClip clipBehavior,
                                             std::optional<QMarginsF> padding) {
    ShapedCardContainer c;
    c.accent = accent;
    c.fill = fill;
    c.borderStyle = borderStyle;
    c.hovered = hovered;
    c.selected = selected;
    c.shape = shape;
    c.clipBehavior = clipBehavior;
    c.padding = padding;
    return c;
}

} // namespace zd

#pragma once
// The shaped card of a canvas node: fill, border style, shadows and shape around the node's
// content, built from the canvas node outlines. Rectangular shapes ("rounded", "rect",
// "capsule") are a box with box shadows; the others a stack of a blurred shadow painter, a
// clipped fill with the content, and a border painter over it. Everything is painted by
// value objects that only compare their inputs to decide whether to paint again.
#include "core/canvas/spatial_card_look.h"

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace zd {

// Fills `path` with `color` blurred by a Gaussian of `sigma` logical pixels. Masks are kept
// in a small cache keyed by `cacheKey` (empty: not cached) and the device size.
void paintBlurredPath(QPainter &painter, const QPainterPath &path, const QColor &color, double sigma,
                      const QString &cacheKey = {});

struct ShapeBorderPainter {
    QString shape;
    QString borderStyle;
    QColor color;
    double width = 1.2;
    QColor fill;

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const ShapeBorderPainter &old) const;
};

struct ShapeShadowPainter {
    QString shape;
    QList<SpatialBoxShadow> shadows;

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const ShapeShadowPainter &old) const;
};

struct DashedRRectBorderPainter {
    double radius = 8;
    QColor color;
    double width = 1.2;

    void paint(QPainter &painter, const QRectF &rect) const;
    bool shouldRepaint(const DashedRRectBorderPainter &old) const;
};

struct ShapeClipper {
    QString shape;

    QPainterPath getClip(const QSizeF &size) const;
    bool shouldReclip(const ShapeClipper &old) const { return old.shape != shape; }
};

enum class CardClip { none, hardEdge, antiAlias };

// The card view of a canvas node, painted into a rectangle with its content drawn by a callback.
struct ShapedCardContainer {
    QColor accent;
    QColor fill;
    std::optional<QString> borderStyle; // "none", "dashed", anything else solid
    bool hovered = false;
    bool selected = false;
    std::optional<QString> shape; // absent: "rounded"
    CardClip clipBehavior = CardClip::none;
    std::optional<QMarginsF> padding; // absent: the shape's content inset

    QString shapeName() const;
    QString styleName() const;
    bool isBox() const;
    double boxRadius(const QRectF &rect) const;
    QColor borderColor() const;
    double borderWidth() const;
    QList<SpatialBoxShadow> shadows() const;
    QMarginsF innerSpacing() const;
    // Where the content goes inside `rect`.
    QRectF contentRect(const QRectF &rect) const;
    // The outline the content is clipped to (box: the rounded box; others: the node outline).
    QPainterPath outline(const QRectF &rect) const;
    // Paints shadows, fill, the content (given its rectangle) and the border.
    void paint(QPainter &painter, const QRectF &rect,
               const std::function<void(QPainter &, const QRectF &content)> &content = {}) const;
};

ShapedCardContainer buildShapedCardContainer(const QColor &accent, const QColor &fill,
                                             const std::optional<QString> &borderStyle, bool hovered, bool selected,
                                             const std::optional<QString> &shape, CardClip clipBehavior = CardClip::none,
                                             std::optional<QMarginsF> padding = std::nullopt);

} // namespace zd

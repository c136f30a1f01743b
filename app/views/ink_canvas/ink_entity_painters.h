#pragma once
// Painters of ink entities: strokes as smoothed outlines in the native pen look (pencil
// strokes with their grain), shape fills without seams, and text boxes. A registry maps
// each entity kind to its painter. Every stored colour passes through the paint
// context, which applies the night colour transform when one is given.
#include "core/ink/ink_model.h"

#include <QColor>
#include <QPainterPath>
#include <functional>
#include <optional>

class QPainter;

namespace zd {

struct EntityPaintContext {
    std::function<QColor(const QColor &)> colorTransform; // none for day colours
    QColor displayColor(quint32 argb) const;
};

class EntityPainter {
public:
    virtual ~EntityPainter() = default;
    // Paints nothing for an entity of another class than the painter's own.
    virtual void paintEntity(QPainter &canvas, const InkEntity &entity, const EntityPaintContext &context) const = 0;
};

class StrokeEntityPainter : public EntityPainter {
public:
    void paintEntity(QPainter &canvas, const InkEntity &entity, const EntityPaintContext &context) const override;
};

class ShapeFillEntityPainter : public EntityPainter {
public:
    void paintEntity(QPainter &canvas, const InkEntity &entity, const EntityPaintContext &context) const override;
};

class TextBoxEntityPainter : public EntityPainter {
public:
    void paintEntity(QPainter &canvas, const InkEntity &entity, const EntityPaintContext &context) const override;
};

// The registry's painter for a kind, or none.
const EntityPainter *entityPainterFor(InkEntityKind kind);

// Paints one in-memory stroke through the stroke painter.
void paintInkStroke(QPainter &canvas, const InkStroke &stroke,
                    const std::function<QColor(const QColor &)> &colorTransform = {});

// The colour transform of night mode (nightInkColor), none in day mode.
std::function<QColor(const QColor &)> inkColorTransform(bool night);

// One of the nine weights 100 … 900 for a stored weight.
int resolveFontWeight(int weight);

// Largest font size a text box paints with; larger stored sizes paint at this size.
inline constexpr double kInkMaxPaintedFontSize = 2048;
// The size a text box's stored font size paints at; none for a size that is not a
// positive finite number.
std::optional<double> inkPaintedFontSize(double stored);
// Most vertices a shape fill is painted with; a fill with more is painted through every
// k-th vertex (its stored vertices stay as they are).
inline constexpr qsizetype kInkMaxPaintedFillVertices = 100'000;

} // namespace zd

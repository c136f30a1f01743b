#pragma once
// Boxes around ink for sizing, hit pre-filters and content extents. Stored values are taken
// as they are, so a blob may hold NaN, infinite or absurdly far coordinates: every box here
// leaves out a value that is not finite or lies beyond kInkCoordinateLimit, so that nothing
// downstream (tiles, page fitting, exports) sizes itself after such a value.
#include "core/ink/ink_entity.h"
#include "core/ink/ink_rect.h"
#include "core/ink/ink_stroke.h"

#include <optional>

namespace zd {

// Ink coordinates, widths and font sizes beyond this magnitude are treated as damage.
constexpr double kInkCoordinateLimit = 1e8;

// Finite and within the limit.
bool isUsableInkValue(double v);
// Every coordinate and size of the entity is usable.
bool isUsableInkEntity(const InkEntity &entity);
bool isUsableInkStroke(const InkStroke &stroke);

// The smallest box around the points; none without points or with an unusable coordinate.
std::optional<InkRect> inkPointBounds(const QList<InkPoint> &points);
// The geometric box of an entity: a stroke's or fill's points, a text box's corners after
// its rotation; none for an entity that is not usable or has no points.
std::optional<InkRect> inkEntityBounds(const InkEntity &entity);
// The union of the boxes of the usable entities; none when there is none.
std::optional<InkRect> inkContentBounds(const QList<InkEntityPtr> &entities);
std::optional<InkRect> inkStrokesBounds(const QList<InkStroke> &strokes);

} // namespace zd

/*
 * Converts between the editable stroke value and the immutable entity, and defines when two stroke
 * entities are equal. The conversions, sameFields and hash each name the fields one by one, so a
 * new field has to be added to all of them.
 */
#include "core/ink/stroke_entity.h"

#include "core/ink/ink_hash.h"

namespace zd {

StrokeEntity::StrokeEntity(qint64 id, int layerId, quint32 color, InkTool tool, double width, QList<InkPoint> points,
                           bool pencilTexture)
    : InkEntity(id, layerId, color), m_tool(tool), m_width(width), m_points(std::move(points)),
      m_pencilTexture(pencilTexture) {}

StrokeEntity::StrokeEntity(const InkStroke &s)
    : StrokeEntity(s.id, s.layerId, s.color, s.tool, s.width, s.points, s.pencilTexture) {}

std::shared_ptr<const StrokeEntity> StrokeEntity::fromStroke(const InkStroke &stroke) {
    return std::make_shared<const StrokeEntity>(stroke);
}

InkStroke StrokeEntity::toStroke() const {
    InkStroke s;
    s.id = id();
    s.layerId = layerId();
    s.tool = m_tool;
    s.color = color();
    s.width = m_width;
    s.points = m_points;
    s.pencilTexture = m_pencilTexture;
    return s;
}

bool StrokeEntity::hasPressure() const { return !m_points.isEmpty() && m_points.first().pressure.has_value(); }

// The isEmpty test has to come first, since first() must not be called on an empty list. One tilt
// axis alone does not count.
bool StrokeEntity::hasTilt() const {
    return !m_points.isEmpty() && m_points.first().tiltX.has_value() && m_points.first().tiltY.has_value();
}

bool StrokeEntity::hasTimestamp() const { return !m_points.isEmpty() && m_points.first().timeOffset.has_value(); }

bool StrokeEntity::sameFields(const InkEntity &other) const {
    // Unchecked cast: the caller must have made sure that `other` is a StrokeEntity.
    const auto &o = static_cast<const StrokeEntity &>(other);
    return sameCommonFields(o) && m_tool == o.m_tool && m_width == o.m_width && m_pencilTexture == o.m_pencilTexture &&
           m_points == o.m_points;
}

size_t StrokeEntity::hash() const {
    using namespace inkhash;
    size_t h = combine(commonHash(), of(int(m_tool)));
    h = combine(h, of(m_width));
    h = combine(h, of(m_pencilTexture));
    // The running hash is the seed for the next point, so each point's hash builds on the points
    // before it.
    for (const InkPoint &p : m_points)
        h = qHash(p, h);
    return h;
}

} // namespace zd

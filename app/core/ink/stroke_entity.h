#pragma once
// One pen stroke as a drawing stores it.
#include "core/ink/ink_entity.h"
#include "core/ink/ink_stroke.h"

#include <memory>

namespace zd {

class StrokeEntity : public InkEntity {
public:
    StrokeEntity(qint64 id, int layerId, quint32 color, InkTool tool, double width, QList<InkPoint> points,
                 bool pencilTexture);
    explicit StrokeEntity(const InkStroke &stroke);

    // The same seven values; the point list is shared, not copied.
    static std::shared_ptr<const StrokeEntity> fromStroke(const InkStroke &stroke);
    InkStroke toStroke() const;

    InkEntityKind kind() const override { return InkEntityKind::stroke; }
    InkTool tool() const { return m_tool; }
    double width() const { return m_width; }
    const QList<InkPoint> &points() const { return m_points; }
    bool pencilTexture() const { return m_pencilTexture; }

    // Decided by the first point alone; false without points.
    bool hasPressure() const;
    bool hasTilt() const; // both tiltX and tiltY on the first point
    bool hasTimestamp() const;

    size_t hash() const override;

protected:
    bool sameFields(const InkEntity &other) const override;

private:
    InkTool m_tool;
    double m_width;
    QList<InkPoint> m_points;
    bool m_pencilTexture;
};

} // namespace zd

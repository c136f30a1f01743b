#pragma once
// A region filled by the fill tool: a closed outline in canvas coordinates.
#include "core/ink/ink_entity.h"

#include <QPointF>

namespace zd {

class ShapeFillEntity : public InkEntity {
public:
    // The last vertex connects back to the first.
    ShapeFillEntity(qint64 id, int layerId, quint32 color, QList<QPointF> vertices);

    InkEntityKind kind() const override { return InkEntityKind::shapeFill; }
    const QList<QPointF> &vertices() const { return m_vertices; }

    size_t hash() const override;

protected:
    bool sameFields(const InkEntity &other) const override;

private:
    QList<QPointF> m_vertices;
};

} // namespace zd

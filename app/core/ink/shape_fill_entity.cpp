/*
 * Keeps a filled outline and compares and hashes it vertex by vertex, on top of the fields shared
 * with other ink entities.
 */
#include "core/ink/shape_fill_entity.h"

#include "core/ink/ink_hash.h"

namespace zd {

ShapeFillEntity::ShapeFillEntity(qint64 id, int layerId, quint32 color, QList<QPointF> vertices)
    : InkEntity(id, layerId, color), m_vertices(std::move(vertices)) {}

bool ShapeFillEntity::sameFields(const InkEntity &other) const {
    // The cast is unchecked, so `other` must already be known to be a ShapeFillEntity.
    const auto &o = static_cast<const ShapeFillEntity &>(other);
    // Equal sizes are settled first because the loop indexes both lists.
    if (!sameCommonFields(o) || m_vertices.size() != o.m_vertices.size())
        return false;
    // QPointF's own == is fuzzy; ink values compare exactly.
    for (qsizetype i = 0; i < m_vertices.size(); ++i)
        if (m_vertices[i].x() != o.m_vertices[i].x() || m_vertices[i].y() != o.m_vertices[i].y())
            return false;
    return true;
}

size_t ShapeFillEntity::hash() const {
    using namespace inkhash;
    size_t h = commonHash();
    for (const QPointF &v : m_vertices)
        h = combine(combine(h, of(v.x())), of(v.y()));
    return h;
}

} // namespace zd

#pragma once
// The base of the entities a drawing is made of (strokes, shape fills, text boxes). Every
// entity is an immutable value with value equality, shared freely through InkEntityPtr
// between the canvas, the undo stack, painters and exporters.
#include "core/ink/ink_tool.h"

#include <QList>
#include <QtGlobal>

#include <cstddef>
#include <memory>

namespace zd {

class InkEntity {
public:
    virtual ~InkEntity() = default;
    InkEntity(const InkEntity &) = default;
    InkEntity &operator=(const InkEntity &) = delete;

    qint64 id() const { return m_id; }
    int layerId() const { return m_layerId; }
    quint32 color() const { return m_color; } // ARGB

    virtual InkEntityKind kind() const = 0;
    // Equal when it is the same object, or of exactly the same class with equal fields.
    bool operator==(const InkEntity &other) const;
    virtual size_t hash() const = 0;

protected:
    InkEntity(qint64 id, int layerId, quint32 color) : m_id(id), m_layerId(layerId), m_color(color) {}
    // `other` is of the same class as this.
    virtual bool sameFields(const InkEntity &other) const = 0;
    bool sameCommonFields(const InkEntity &other) const;
    size_t commonHash() const;

private:
    qint64 m_id;
    int m_layerId;
    quint32 m_color;
};

using InkEntityPtr = std::shared_ptr<const InkEntity>;

inline size_t qHash(const InkEntity &entity, size_t seed = 0) { return entity.hash() ^ seed; }
// Value equality of two shared entities (two nulls are equal).
bool inkEntitiesEqual(const InkEntityPtr &a, const InkEntityPtr &b);
// Pairwise value equality in order.
bool inkEntityListsEqual(const QList<InkEntityPtr> &a, const QList<InkEntityPtr> &b);
size_t inkEntityListHash(const QList<InkEntityPtr> &list, size_t seed = 0);

} // namespace zd

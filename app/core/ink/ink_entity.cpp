/*
 * Compares and hashes entities held by base reference or shared pointer. The base settles identity
 * and class, then leaves the fields to the derived class's sameFields; the list functions go
 * through the pointer versions entry by entry.
 */
#include "core/ink/ink_entity.h"

#include "core/ink/ink_hash.h"

#include <typeinfo>

namespace zd {

bool InkEntity::operator==(const InkEntity &other) const {
    if (this == &other)
        return true;
    // The exact class must match before sameFields runs, because an override may rely on `other`
    // being of its own class.
    if (typeid(*this) != typeid(other))
        return false;
    return sameFields(other);
}

bool InkEntity::sameCommonFields(const InkEntity &other) const {
    return m_id == other.m_id && m_layerId == other.m_layerId && m_color == other.m_color;
}

size_t InkEntity::commonHash() const {
    using namespace inkhash;
    return combine(combine(of(m_id), of(m_layerId)), of(m_color));
}

bool inkEntitiesEqual(const InkEntityPtr &a, const InkEntityPtr &b) {
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return *a == *b;
}

bool inkEntityListsEqual(const QList<InkEntityPtr> &a, const QList<InkEntityPtr> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!inkEntitiesEqual(a[i], b[i]))
            return false;
    return true;
}

size_t inkEntityListHash(const QList<InkEntityPtr> &list, size_t seed) {
    size_t h = seed;
    // A null entry adds 0 but still stirs the running value.
    for (const InkEntityPtr &e : list)
        h = inkhash::combine(h, e ? e->hash() : 0);
    return h;
}

} // namespace zd

#pragma once
// The record of one edit of a drawing: what it put in and what it took out. Moving a
// selection is one diff that removes the old entities and adds their moved copies.
#include "core/ink/ink_entity.h"

namespace zd {

struct InkEntityDiff {
    QList<InkEntityPtr> added;
    QList<InkEntityPtr> removed;

    bool isEmpty() const { return added.isEmpty() && removed.isEmpty(); }
    // Both lists pairwise equal by value, in order.
    bool operator==(const InkEntityDiff &other) const;
};

size_t qHash(const InkEntityDiff &diff, size_t seed = 0);

} // namespace zd

/*
 * Compares and hashes the records of edits, list by list.
 */
#include "core/ink/ink_entity_diff.h"

namespace zd {

bool InkEntityDiff::operator==(const InkEntityDiff &other) const {
    return inkEntityListsEqual(added, other.added) && inkEntityListsEqual(removed, other.removed);
}

size_t qHash(const InkEntityDiff &diff, size_t seed) {
    // The step between the lists marks where the added ones end.
    return inkEntityListHash(diff.removed, inkEntityListHash(diff.added, seed) * 31 + 7);
}

} // namespace zd

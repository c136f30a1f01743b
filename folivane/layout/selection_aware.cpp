/*
 * Compares, hashes and copies the selection share and its color for block view models, on top of
 * what the base view model does for its own fields.
 */
#include "folivane/layout/selection_aware.h"

#include <typeinfo>

namespace folivane {

bool SelectionAwareViewModelMixin::equals(const SingleColumnLayoutComponentViewModel &o) const {
    if (this == &o) return true;
    if (!SingleColumnLayoutComponentViewModel::equals(o)) return false;
    const auto *other = dynamic_cast<const SelectionAwareViewModelMixin *>(&o);
    return other && nodeId == other->nodeId && selection == other->selection && selectionColor == other->selectionColor;
}

size_t SelectionAwareViewModelMixin::hash() const {
    // The two flags of the share stay out of the hash; equal models still hash alike.
    size_t h = SingleColumnLayoutComponentViewModel::hash() ^ qHash(nodeId) ^ qHash(selectionColor.rgba());
    if (selection) h ^= qHash(selection->selection.nodeSelection.toString());
    return h;
}

void SelectionAwareViewModelMixin::copySelectionInto(SelectionAwareViewModelMixin &t) const {
    t.selection = selection;
    t.selectionColor = selectionColor;
}

} // namespace folivane

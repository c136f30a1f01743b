/*
 * Hands the node ids of a selection's two ends to wholeBetween to widen it to full blocks, and
 * tests a selection by comparing it with its own widened form.
 */
#include "core/editor/whole_block_selection.h"

#include "core/editor/block_selection.h"

#include "folivane/model/mutable_document.h"

namespace zd {

using folivane::DocumentPosition;
using folivane::DocumentSelection;

std::optional<DocumentSelection> wholeBlocksSelection(const folivane::MutableDocument &document,
                                                      const DocumentSelection &selection) {
    return wholeBetween(document, selection.base().nodeId(), selection.extent().nodeId());
}

bool samePos(const DocumentPosition &a, const DocumentPosition &b) {
    return a.nodeId() == b.nodeId() && a.nodePosition().isEquivalentTo(b.nodePosition());
}

bool isWholeBlocksSelection(const folivane::MutableDocument &document, const DocumentSelection &selection) {
    if (selection.isCollapsed())
        return false;
    // A document lacking either block gives no widened selection, so the answer is false;
    // otherwise both ends must match.
    const auto whole = wholeBlocksSelection(document, selection);
    return whole && samePos(whole->base(), selection.base()) && samePos(whole->extent(), selection.extent());
}

} // namespace zd

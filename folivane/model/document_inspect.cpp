/*
 * Answers which of two places in a document comes first, and builds the selection queries on that
 * answer. Positions in different nodes are ordered by node index; positions in one node are
 * ordered by the node itself through its selectUpstreamPosition. No result is cached, so an answer
 * holds only for the document as it was at the call.
 */
#include "folivane/model/document_inspect.h"

#include "folivane/model/mutable_document.h"

#include <stdexcept>

namespace folivane {

namespace InspectNodeAffinity {
// The node returns the earlier position, which is compared by value. Offsets 2 and 5 return the
// first and give downstream, 5 and 2 give upstream; equal positions give downstream whichever one
// comes back.
TextAffinity getAffinityBetween(const DocumentNode &node, const NodePosition &position1, const NodePosition &position2) {
    return node.selectUpstreamPosition(position1, position2) == position1 ? TextAffinity::downstream
                                                                          : TextAffinity::upstream;
}
} // namespace InspectNodeAffinity

namespace InspectDocumentAffinity {

TextAffinity getAffinityBetween(const MutableDocument &document, const DocumentPosition &position1,
                                const DocumentPosition &position2) {
    auto node1 = document.getNode(position1);
    if (!node1)
        throw std::invalid_argument(("No such position in document: " + position1.toString()).toStdString());
    auto node2 = document.getNode(position2);
    if (!node2)
        throw std::invalid_argument(("No such position in document: " + position2.toString()).toStdString());
    // Without this branch, two places in one node would have equal indices and come out upstream.
    // Across nodes, the positions inside them play no part.
    if (node1->id() == node2->id())
        return InspectNodeAffinity::getAffinityBetween(*node1, position1.nodePosition(), position2.nodePosition());
    return document.getNodeIndexById(node1->id()) < document.getNodeIndexById(node2->id()) ? TextAffinity::downstream
                                                                                          : TextAffinity::upstream;
}

TextAffinity getAffinityForSelection(const MutableDocument &document, const DocumentSelection &selection) {
    return getAffinityBetween(document, selection.base(), selection.extent());
}

TextAffinity getAffinityForRange(const MutableDocument &document, const DocumentRange &range) {
    return getAffinityBetween(document, range.start(), range.end());
}

// Only the ids and beginning positions of the given nodes are used, and both ids must be in the
// document. Passing one node twice gives downstream.
TextAffinity getAffinityBetweenNodes(const MutableDocument &document, const DocumentNode &node1,
                                     const DocumentNode &node2) {
    return getAffinityBetween(document, {node1.id(), node1.beginningPosition()}, {node2.id(), node2.beginningPosition()});
}

} // namespace InspectDocumentAffinity

namespace InspectDocumentSelection {

DocumentPosition selectUpstreamPosition(const MutableDocument &document, const DocumentPosition &position1,
                                        const DocumentPosition &position2) {
    if (position1.nodeId() != position2.nodeId())
        return InspectDocumentAffinity::getAffinityBetween(document, position1, position2) == TextAffinity::downstream
                   ? position1
                   : position2;
    auto node = document.getNode(position1);
    if (!node)
        throw std::invalid_argument(("No such position in document: " + position1.toString()).toStdString());
    // A block node returns a newly made edge, so the result is matched by value and the caller's
    // own DocumentPosition is handed back.
    return node->selectUpstreamPosition(position1.nodePosition(), position2.nodePosition()) == position1.nodePosition()
               ? position1
               : position2;
}

DocumentPosition selectDownstreamPosition(const MutableDocument &document, const DocumentPosition &position1,
                                          const DocumentPosition &position2) {
    return selectUpstreamPosition(document, position1, position2) == position1 ? position2 : position1;
}

std::vector<std::shared_ptr<const DocumentNode>> getNodesInContentOrder(const MutableDocument &document,
                                                                        const DocumentSelection &selection) {
    return document.getNodesInside(selection.base(), selection.extent());
}

bool doesSelectionContainPosition(const MutableDocument &document, const DocumentSelection &selection,
                                  const DocumentPosition &position) {
    // A collapsed selection contains nothing, not even its own position, and this returns before
    // the position's node is looked up.
    if (selection.isCollapsed())
        return false;
    const bool down = selection.hasDownstreamAffinity(document);
    const DocumentPosition &top = down ? selection.base() : selection.extent();
    const DocumentPosition &bottom = down ? selection.extent() : selection.base();
    // Both ends count as inside: for a selection from offset 2 to 5, positions 2 and 5 pass while
    // 6 fails the second test.
    return InspectDocumentAffinity::getAffinityBetween(document, top, position) == TextAffinity::downstream &&
           InspectDocumentAffinity::getAffinityBetween(document, position, bottom) == TextAffinity::downstream;
}

} // namespace InspectDocumentSelection

} // namespace folivane

#pragma once

#include "folivane/model/document_position.h"
#include "folivane/model/node_position.h"

#include <memory>
#include <vector>

namespace folivane {

class DocumentNode;
class MutableDocument;

// Order of places in a document.
namespace InspectDocumentAffinity {
// Downstream when position2 lies at or after position1. Throws std::invalid_argument
// "No such position in document: ..." for a node that is not in the document.
TextAffinity getAffinityBetween(const MutableDocument &document, const DocumentPosition &position1,
                                const DocumentPosition &position2);
TextAffinity getAffinityForSelection(const MutableDocument &document, const DocumentSelection &selection);
TextAffinity getAffinityForRange(const MutableDocument &document, const DocumentRange &range);
TextAffinity getAffinityBetweenNodes(const MutableDocument &document, const DocumentNode &node1,
                                     const DocumentNode &node2);
} // namespace InspectDocumentAffinity

namespace InspectNodeAffinity {
TextAffinity getAffinityBetween(const DocumentNode &node, const NodePosition &position1, const NodePosition &position2);
}

namespace InspectDocumentSelection {
DocumentPosition selectUpstreamPosition(const MutableDocument &document, const DocumentPosition &position1,
                                        const DocumentPosition &position2);
DocumentPosition selectDownstreamPosition(const MutableDocument &document, const DocumentPosition &position1,
                                          const DocumentPosition &position2);
std::vector<std::shared_ptr<const DocumentNode>> getNodesInContentOrder(const MutableDocument &document,
                                                                        const DocumentSelection &selection);
bool doesSelectionContainPosition(const MutableDocument &document, const DocumentSelection &selection,
                                  const DocumentPosition &position);
} // namespace InspectDocumentSelection

} // namespace folivane

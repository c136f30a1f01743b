#pragma once
// Selections of whole blocks: a selection widened so that it covers its base and extent blocks
// completely, in the direction it was made, and the test whether a selection already does.
// A dropped group of blocks is selected this way, and Escape widens to it or clears it.
#include "folivane/model/document_position.h"

#include <optional>

namespace folivane {
class MutableDocument;
}

namespace zd {

// From the beginning of the base block to the end of the extent block, or, when the extent
// block comes first, from the end of the base block back to the beginning of the extent block.
// None when the document lacks either block.
std::optional<folivane::DocumentSelection> wholeBlocksSelection(const folivane::MutableDocument &document,
                                                                const folivane::DocumentSelection &selection);
// True when the selection is not collapsed and already is its own whole-block selection.
bool isWholeBlocksSelection(const folivane::MutableDocument &document, const folivane::DocumentSelection &selection);
// The same node and equivalent positions in it.
bool samePos(const folivane::DocumentPosition &a, const folivane::DocumentPosition &b);

} // namespace zd

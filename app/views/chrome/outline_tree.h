#pragma once
// The outline's headings as a tree and the rows it shows: a heading's children are the headings
// after it of a deeper level, up to the next heading of its level or above; a row's depth is the
// heading's own level minus one (clamped to 0..6), not its place in the tree.
#include "services/saving/pane_save_road.h"

#include <QList>
#include <QSet>

#include <vector>

namespace zd {

// One heading of the tree. The tree is kept flat, in document order: a node's descendants are
// the nodes right after it, up to `subtreeEnd`.
struct OutlineNode {
    OutlineItem item;
    int depth = 0;
    // One past the index of the node's last descendant.
    int subtreeEnd = 0;
    // The number of its direct children.
    int childCount = 0;
    bool hasChildren() const { return childCount > 0; }
};

struct OutlineRow {
    const OutlineNode *node = nullptr;
    int depth = 0;
};

namespace OutlineHelper {

std::vector<OutlineNode> buildTree(const QList<OutlineItem> &headings);
// Depth first; a node whose offset is collapsed is listed, its descendants are not.
std::vector<OutlineRow> flattenVisible(const std::vector<OutlineNode> &tree, const QSet<int> &collapsedOffsets);
// The offsets of every node with children, at any depth, in pre-order.
QList<int> getAllParentOffsets(const std::vector<OutlineNode> &tree);
// The last heading at or before the caret; none (-1) without a caret (negative) or before
// the first heading. The answer is an index into `headings`.
int currentHeadingIndex(const QList<OutlineItem> &headings, int caretOffset);

} // namespace OutlineHelper

} // namespace zd

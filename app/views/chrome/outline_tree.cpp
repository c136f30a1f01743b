/*
 * Turns the flat heading list into a tree in one pass, then reads the visible rows, the foldable
 * offsets and the caret's heading off such lists. Rows hold pointers into the tree vector, so it
 * must outlive them and stay unchanged.
 */
#include "views/chrome/outline_tree.h"

#include <algorithm>

namespace zd::OutlineHelper {

std::vector<OutlineNode> buildTree(const QList<OutlineItem> &headings) {
    const int n = int(headings.size());
    std::vector<OutlineNode> nodes(static_cast<size_t>(n));
    // The open path from a root down to the last node placed, as node indices.
    std::vector<int> path;
    path.reserve(8);
    for (int i = 0; i < n; ++i) {
        const OutlineItem &item = headings[i];
        // Closes each open heading that is not above the new one. Levels 1, 2, 2, 1: index 2
        // closes 1 with end 2, then index 3 closes 2 and 0 with end 3.
        while (!path.empty() && headings[path.back()].level >= item.level) {
            nodes[size_t(path.back())].subtreeEnd = i;
            path.pop_back();
        }
        if (!path.empty())
            ++nodes[size_t(path.back())].childCount;
        OutlineNode &node = nodes[size_t(i)];
        node.item = item;
        node.depth = std::clamp(item.level - 1, 0, 6);
        path.push_back(i);
    }
    for (const int open : path)
        nodes[size_t(open)].subtreeEnd = n;
    return nodes;
}

std::vector<OutlineRow> flattenVisible(const std::vector<OutlineNode> &tree, const QSet<int> &collapsedOffsets) {
    std::vector<OutlineRow> out;
    out.reserve(tree.size());
    const int n = int(tree.size());
    const bool anyCollapsed = !collapsedOffsets.isEmpty();
    for (int i = 0; i < n;) {
        const OutlineNode &node = tree[size_t(i)];
        out.push_back({&node, node.depth});
        // Collapsed offsets that match no heading with children are ignored.
        if (anyCollapsed && node.childCount > 0 && collapsedOffsets.contains(node.item.offset))
            i = node.subtreeEnd;
        else
            ++i;
    }
    return out;
}

QList<int> getAllParentOffsets(const std::vector<OutlineNode> &tree) {
    QList<int> out;
    for (const OutlineNode &node : tree)
        if (node.childCount > 0)
            out.append(node.item.offset);
    return out;
}

int currentHeadingIndex(const QList<OutlineItem> &headings, int caretOffset) {
    if (caretOffset < 0)
        return -1;
    int current = -1;
    for (int i = 0; i < headings.size(); ++i) {
        // Stops at the first heading past the caret, so offsets must ascend. Offsets 0, 40, 90
        // with the caret at 40 give 1.
        if (headings[i].offset > caretOffset)
            break;
        current = i;
    }
    return current;
}

} // namespace zd::OutlineHelper

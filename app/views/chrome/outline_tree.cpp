#include "views/chrome/outline_tree.h"

#include <algorithm>

namespace zd::OutlineHelper {

std::vector<OutlineNode> buildTree(const QList<OutlineItem> &headings) {
    std::vector<OutlineNode> roots;
    // The open path from a root down to the last node placed, as indices into each level's
    // children; a stack of pointers would dangle when a vector grows.
    std::vector<std::vector<OutlineNode> *> path;
    std::vector<int> levels;
    for (const OutlineItem &item : headings) {
        OutlineNode node{item, {}, std::clamp(item.level - 1, 0, 6)};
        while (!levels.empty() && levels.back() >= item.level) {
            levels.pop_back();
            path.pop_back();
        }
        std::vector<OutlineNode> &siblings = path.empty() ? roots : *path.back();
        siblings.push_back(std::move(node));
        path.push_back(&siblings.back().children);
        levels.push_back(item.level);
    }
    return roots;
}

namespace {
void outlineTreeFlattenInto(const std::vector<OutlineNode> &nodes, const QSet<int> &collapsed, std::vector<OutlineRow> &out) {
    for (const OutlineNode &n : nodes) {
        out.push_back({&n, n.depth});
        if (!n.children.empty() && !collapsed.contains(n.item.offset))
            outlineTreeFlattenInto(n.children, collapsed, out);
    }
}
void outlineTreeParentsInto(const std::vector<OutlineNode> &nodes, QList<int> &out) {
    for (const OutlineNode &n : nodes) {
        if (n.children.empty())
            continue;
        out.append(n.item.offset);
        outlineTreeParentsInto(n.children, out);
    }
}
} // namespace

std::vector<OutlineRow> flattenVisible(const std::vector<OutlineNode> &tree, const QSet<int> &collapsedOffsets) {
    std::vector<OutlineRow> out;
    outlineTreeFlattenInto(tree, collapsedOffsets, out);
    return out;
}

QList<int> getAllParentOffsets(const std::vector<OutlineNode> &tree) {
    QList<int> out;
    outlineTreeParentsInto(tree, out);
    return out;
}

int currentHeadingIndex(const QList<OutlineItem> &headings, int caretOffset) {
    if (caretOffset < 0)
        return -1;
    int current = -1;
    for (int i = 0; i < headings.size(); ++i) {
        if (headings[i].offset > caretOffset)
            break;
        current = i;
    }
    return current;
}

} // namespace zd::OutlineHelper

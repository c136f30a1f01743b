/*
 * Turns a requested layout algorithm into a ready engine, together with the algorithm actually
 * used and the detected topology. An explicit request is honoured as it stands, while autoSelect
 * is settled from the topology and, for trees, from the node counts per level. Those counts come
 * from a breadth-first walk over the first-parent forest, which both tree tests build afresh from
 * the input.
 */
#include "core/graph_layout/layout_factory.h"

#include "core/graph_layout/force_layout_engine.h"
#include "core/graph_layout/layered_layout_engine.h"
#include "core/graph_layout/radial_layout_engine.h"
#include "core/graph_layout/tree_layout_engine.h"

#include <QSet>

#include <algorithm>

namespace zd {
namespace {

// Depths start at 0 for roots, so a filled perDepth has maxDepth + 1 entries. maxDepth is also 0
// when nothing was counted; only an empty perDepth tells the two apart.
struct LevelCounts {
    QList<int> perDepth;
    int maxDepth = 0;
};

// Breadth first from all roots at once, counting nodes per depth.
LevelCounts countLevels(const FirstParentForest &forest, const QStringList &roots) {
    LevelCounts out;
    QList<std::pair<QString, int>> queue;
    QSet<QString> seen;
    for (const QString &r : roots) {
        queue.append({r, 0});
        seen.insert(r);
    }
    // The queue grows inside the loop, so it is walked by index, and each entry is copied out
    // before anything is appended.
    for (qsizetype head = 0; head < queue.size(); ++head) {
        const auto [id, depth] = queue.at(head);
        if (out.perDepth.size() <= depth) out.perDepth.resize(depth + 1);
        out.perDepth[depth] += 1;
        out.maxDepth = std::max(out.maxDepth, depth);
        for (const QString &c : forest.children.value(id)) {
            // An id is marked when queued, not when visited, so it is counted once even if it is
            // listed under several parents.
            if (seen.contains(c)) continue;
            seen.insert(c);
            queue.append({c, depth + 1});
        }
    }
    return out;
}

TreeLayoutOptions treeOptions(TreeDirection direction) {
    TreeLayoutOptions o;
    o.direction = direction;
    return o;
}

} // namespace

// Compares the number of levels with the widest level. A chain of four nodes has 4 levels against
// a width of 1 and runs horizontally; a root with three children has 2 against 3 and stays
// vertical. A tie, such as a single node, is vertical.
TreeDirection LayoutFactory::detectTreeDirection(const LayoutInput &input) {
    const FirstParentForest forest = FirstParentForest::build(input);
    if (forest.roots.isEmpty()) return TreeDirection::vertical;
    const LevelCounts levels = countLevels(forest, forest.roots);
    const int widest = levels.perDepth.isEmpty() ? 0 : *std::max_element(levels.perDepth.begin(), levels.perDepth.end());
    return levels.maxDepth + 1 > widest ? TreeDirection::horizontal : TreeDirection::vertical;
}

// A hub has one root, at most four levels and at least six nodes on some level. A root with six
// children qualifies; with five it does not.
bool LayoutFactory::isHubShape(const LayoutInput &input) {
    const FirstParentForest forest = FirstParentForest::build(input);
    if (forest.roots.size() != 1) return false;
    const LevelCounts levels = countLevels(forest, forest.roots);
    if (levels.maxDepth > 3) return false;
    return std::any_of(levels.perDepth.begin(), levels.perDepth.end(), [](int n) { return n >= 6; });
}

LayoutEngineResolution LayoutFactory::resolve(LayoutAlgorithm algorithm, const LayoutInput &input,
                                              const std::optional<LayoutResult> &seedPositions) {
    QStringList ids;
    ids.reserve(input.nodes.size());
    for (const LayoutNode &n : input.nodes) ids.append(n.id);
    LayoutEngineResolution out;
    out.topology = TopologyDetector::analyze(ids, TopologyDetector::edgesOf(input)).kind;

    LayoutAlgorithm chosen = algorithm;
    if (algorithm == LayoutAlgorithm::autoSelect) {
        switch (out.topology) {
        case TopologyKind::empty: chosen = LayoutAlgorithm::forceDirected; break;
        case TopologyKind::tree:
            // The hub test comes first, because a wide, shallow tree would otherwise be given the
            // vertical tree layout.
            if (isHubShape(input)) chosen = LayoutAlgorithm::radial;
            else
                chosen = detectTreeDirection(input) == TreeDirection::horizontal ? LayoutAlgorithm::treeHorizontal
                                                                                 : LayoutAlgorithm::tree;
            break;
        case TopologyKind::dag:
        case TopologyKind::cyclic: chosen = LayoutAlgorithm::layered; break;
        }
    }
    out.algorithm = chosen;
    switch (chosen) {
    case LayoutAlgorithm::tree: out.engine = std::make_shared<TreeLayoutEngine>(treeOptions(TreeDirection::vertical)); break;
    case LayoutAlgorithm::treeHorizontal:
        out.engine = std::make_shared<TreeLayoutEngine>(treeOptions(TreeDirection::horizontal));
        break;
    case LayoutAlgorithm::layered: out.engine = std::make_shared<LayeredLayoutEngine>(LayeredLayoutOptions{}); break;
    case LayoutAlgorithm::radial: out.engine = std::make_shared<RadialLayoutEngine>(RadialLayoutOptions{}); break;
    case LayoutAlgorithm::autoSelect:
    case LayoutAlgorithm::forceDirected:
        // Reports the engine really used, so a choice still at autoSelect does not leak to the
        // caller. Only this engine receives seedPositions; the others ignore them.
        out.algorithm = LayoutAlgorithm::forceDirected;
        out.engine = std::make_shared<ForceLayoutEngine>(ForceLayoutOptions{}, seedPositions);
        break;
    }
    return out;
}

} // namespace zd

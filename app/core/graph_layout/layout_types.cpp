/*
 * Implements the shared groundwork of the layout engines: an ordered map of node centres, the
 * bounding box around placed nodes, a classifier for the shape of a directed graph and the
 * reduction of such a graph to first-parent trees. The classifier filters the edges once, looks
 * for a cycle by depth-first search, then groups nodes into components and derives the kind from
 * roots, components and in-degrees. Edges that name an unknown node are ignored by both the
 * classifier and the forest builder.
 */
#include "core/graph_layout/layout_types.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace zd {

QString topologyKindName(TopologyKind kind) {
    switch (kind) {
    case TopologyKind::empty: return QStringLiteral("empty");
    case TopologyKind::tree: return QStringLiteral("tree");
    case TopologyKind::dag: return QStringLiteral("dag");
    case TopologyKind::cyclic: return QStringLiteral("cyclic");
    }
    // Reached only for a value outside the listed enumerators; the result is then a null string.
    return {};
}

QString layoutAlgorithmName(LayoutAlgorithm algorithm) {
    switch (algorithm) {
    case LayoutAlgorithm::autoSelect: return QStringLiteral("auto");
    case LayoutAlgorithm::tree: return QStringLiteral("tree");
    case LayoutAlgorithm::treeHorizontal: return QStringLiteral("treeHorizontal");
    case LayoutAlgorithm::layered: return QStringLiteral("layered");
    case LayoutAlgorithm::forceDirected: return QStringLiteral("forceDirected");
    case LayoutAlgorithm::radial: return QStringLiteral("radial");
    }
    return {};
}

// `m_ids` and `m_points` are parallel lists and `m_index` holds each id's slot in them, so all
// three must grow together. A known id only has its point overwritten.
void LayoutPositions::insert(const QString &id, QPointF centre) {
    auto it = m_index.constFind(id);
    if (it != m_index.constEnd()) {
        m_points[*it] = centre;
        return;
    }
    m_index.insert(id, m_ids.size());
    m_ids.append(id);
    m_points.append(centre);
}

std::optional<QPointF> LayoutPositions::value(const QString &id) const {
    auto it = m_index.constFind(id);
    if (it == m_index.constEnd()) return std::nullopt;
    return m_points.at(*it);
}

// Starts from an inverted infinite box so that the first node sets all four sides. Positions whose
// id has no node in the input are skipped, and when none match the zero rectangle is returned
// instead of infinities.
LayoutRect LayoutResult::boundsOf(const LayoutInput &input, const LayoutPositions &positions) {
    QHash<QString, const LayoutNode *> byId;
    for (const LayoutNode &n : input.nodes) byId.insert(n.id, &n);
    double left = std::numeric_limits<double>::infinity(), top = left;
    double right = -left, bottom = -left;
    bool any = false;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const LayoutNode *node = byId.value(positions.ids().at(i));
        if (!node) continue;
        const QPointF c = positions.points().at(i);
        left = std::min(left, c.x() - node->width / 2);
        right = std::max(right, c.x() + node->width / 2);
        top = std::min(top, c.y() - node->height / 2);
        bottom = std::max(bottom, c.y() + node->height / 2);
        any = true;
    }
    if (!any) return {};
    return {left, top, right, bottom};
}

QList<TopologyEdge> TopologyDetector::edgesOf(const LayoutInput &input) {
    QList<TopologyEdge> out;
    out.reserve(input.edges.size());
    for (const LayoutRawEdge &e : input.edges) out.append({e.from, e.to});
    return out;
}

// Colours: 0 or absent is unvisited, 1 is on the current path, 2 is finished. Meeting a 1 closes a
// cycle, while a 2 is merely a second way to a node already cleared. `colour` is shared across
// starts, so no node is walked twice.
bool TopologyDetector::dfsHasCycle(const QString &start, const QHash<QString, QStringList> &adjacency,
                                   QHash<QString, int> &colour) {
    QList<DfsFrame> stack;
    colour[start] = 1;
    stack.append({start, 0});
    while (!stack.isEmpty()) {
        DfsFrame &top = stack.last();
        const QStringList &next = adjacency[top.id];
        if (top.next < next.size()) {
            // Copied, and the cursor advanced, before the append below, which may reallocate the
            // stack and leave `top` dangling.
            const QString target = next.at(top.next++);
            const int c = colour.value(target);
            if (c == 1) return true;
            if (c == 2) continue;
            colour[target] = 1;
            stack.append({target, 0});
        } else {
            colour[top.id] = 2;
            stack.removeLast();
        }
    }
    return false;
}

TopologyAnalysis TopologyDetector::analyze(const QStringList &ids, const QList<TopologyEdge> &edges) {
    TopologyAnalysis out;
    if (ids.isEmpty()) return out;
    QHash<QString, QStringList> adjacency;
    QHash<QString, int> inDegree;
    for (const QString &id : ids) {
        adjacency.insert(id, {});
        inDegree.insert(id, 0);
    }
    bool cycle = false;
    for (const TopologyEdge &e : edges) {
        if (!adjacency.contains(e.from) || !adjacency.contains(e.to)) continue;
        // A self-loop makes the graph cyclic but adds no in-degree, so its node can still be
        // listed as a root.
        if (e.from == e.to) {
            cycle = true;
            continue;
        }
        adjacency[e.from].append(e.to);
        inDegree[e.to] += 1;
    }
    if (!cycle) {
        QHash<QString, int> colour;
        for (const QString &id : ids) {
            if (colour.value(id) != 0) continue;
            if (dfsHasCycle(id, adjacency, colour)) {
                cycle = true;
                break;
            }
        }
    }
    QHash<QString, QString> rep;
    for (const QString &id : ids) rep.insert(id, id);
    // Union-find lookup: the first loop climbs to the representative, the second points every node
    // on the way straight at it, which shortens later lookups.
    auto find = [&rep](const QString &x) {
        QString root = x;
        while (rep.value(root) != root) root = rep.value(root);
        QString cur = x;
        while (cur != root) {
            QString next = rep.value(cur);
            rep[cur] = root;
            cur = next;
        }
        return root;
    };
    for (auto it = adjacency.constBegin(); it != adjacency.constEnd(); ++it) {
        for (const QString &t : it.value()) {
            const QString a = find(it.key());
            const QString b = find(t);
            if (a != b) rep[a] = b;
        }
    }
    QSet<QString> roots;
    for (const QString &id : ids) roots.insert(find(id));
    out.componentCount = int(roots.size());
    QSet<QString> seenRoot;
    for (const QString &id : ids) {
        if (inDegree.value(id) == 0 && !seenRoot.contains(id)) {
            seenRoot.insert(id);
            out.roots.append(id);
        }
    }
    out.hasCycle = cycle;
    if (cycle) {
        out.kind = TopologyKind::cyclic;
    } else {
        // A tree needs one root, one component and no node with two incoming edges. a→b, a→c, b→d
        // qualifies; adding c→d gives d an in-degree of 2 and makes it a dag. A repeated edge
        // counts twice as well.
        bool maxOne = std::all_of(inDegree.constBegin(), inDegree.constEnd(), [](int d) { return d <= 1; });
        out.kind = (out.roots.size() == 1 && out.componentCount == 1 && maxOne) ? TopologyKind::tree : TopologyKind::dag;
    }
    return out;
}

// The earliest edge into a node, in input order, decides its parent; later ones are dropped. Loops
// survive: with a→b and b→a both nodes have a parent, so neither is a root, and whoever walks
// `children` must guard against going round.
FirstParentForest FirstParentForest::build(const LayoutInput &input) {
    FirstParentForest f;
    QSet<QString> nodes;
    for (const LayoutNode &n : input.nodes) {
        nodes.insert(n.id);
        f.children.insert(n.id, {});
    }
    for (const LayoutRawEdge &e : input.edges) {
        if (!nodes.contains(e.from) || !nodes.contains(e.to) || e.from == e.to) continue;
        if (f.parent.contains(e.to)) continue;
        f.parent.insert(e.to, e.from);
        f.children[e.from].append(e.to);
    }
    QSet<QString> seen;
    for (const LayoutNode &n : input.nodes) {
        if (!f.parent.contains(n.id) && !seen.contains(n.id)) {
            seen.insert(n.id);
            f.roots.append(n.id);
        }
    }
    return f;
}

} // namespace zd

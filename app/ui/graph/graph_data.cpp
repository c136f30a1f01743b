/*
 * Holds the graph's nodes and edges and answers neighbour queries on them. Construction indexes
 * the nodes by id, resolves each edge's ends through that index and then sizes the nodes by
 * degree. Inferred edges are attached later and resolved against the same index.
 */
#include "ui/graph/graph_data.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace zd {

GraphEdge GraphEdge::fromInferred(const kg::InferredEdge &edge) {
    GraphEdge out;
    out.source = edge.source;
    out.target = edge.target;
    out.anchor = edge.anchor;
    out.snippet = edge.snippet;
    out.evidence = edge.evidence;
    out.verdict = edge.verdict;
    return out;
}

GraphData::GraphData(QList<std::shared_ptr<GraphNode>> nodesIn, QList<GraphEdge> edgesIn)
    : nodes(std::move(nodesIn)), edges(std::move(edgesIn)) {
    for (const auto &n : nodes) nodeMap.insert(n->id, n.get());
    for (GraphEdge &e : edges) {
        // An end without a node stays null and the edge is kept, so readers must check both
        // pointers.
        e.sourceNode = nodeMap.value(e.source);
        e.targetNode = nodeMap.value(e.target);
    }
    computeRadii();
}

void GraphData::computeRadii() {
    if (nodes.isEmpty()) return;
    int maxDegree = 0;
    for (const auto &n : nodes) maxDegree = std::max(maxDegree, n->degree());
    const qsizetype count = nodes.size();
    const double largest = count < 30 ? 18 : (count < 150 ? 26 : 34);
    for (const auto &n : nodes) {
        // The square root lifts weakly linked nodes. With 40 nodes `largest` is 26, so degree 4 of
        // a maximum 16 gives 3 + 0.5 * 23 = 14.5. A graph without links gets 5 throughout, which
        // also avoids dividing by zero.
        n->radius = maxDegree == 0 ? 5 : 3 + std::sqrt(double(n->degree()) / maxDegree) * (largest - 3);
    }
}

void GraphData::setInferredEdges(const QList<GraphEdge> &list) {
    inferredEdges.clear();
    for (const GraphEdge &e : list) {
        GraphNode *s = nodeMap.value(e.source), *t = nodeMap.value(e.target);
        if (!s || !t) continue;
        GraphEdge copy = e;
        copy.sourceNode = s;
        copy.targetNode = t;
        inferredEdges.append(std::move(copy));
    }
}

void GraphData::setCurrentNote(const std::optional<QString> &id) {
    for (const auto &n : nodes) n->isCurrent = id && n->id == *id;
}

QStringList GraphData::getConnectedNodeIds(const QString &id, bool includeInferred, bool includeWritten) const {
    QStringList out;
    QSet<QString> seen;
    auto walk = [&](const QList<GraphEdge> &list) {
        for (const GraphEdge &e : list) {
            QString other;
            if (e.source == id) {
                other = e.target;
            } else if (e.target == id) {
                other = e.source;
            } else {
                continue;
            }
            // `seen` is shared by both walks, so a neighbour linked by a written and an inferred
            // edge is listed once.
            if (!seen.contains(other)) {
                seen.insert(other);
                out.append(other);
            }
        }
    };
    if (includeWritten) walk(edges);
    if (includeInferred) walk(inferredEdges);
    return out;
}

QList<QString> GraphData::writtenEdgeKeys() const {
    QList<QString> out;
    out.reserve(edges.size());
    for (const GraphEdge &e : edges) out.append(e.key());
    return out;
}

quint32 fnv1a32(const QString &text) {
    quint32 h = 0x811C9DC5u;
    for (QChar c : text) {
        // Mixes in a whole 16-bit unit at a time, so results differ from a byte-wise FNV-1a; the
        // multiplication wraps at 32 bits.
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

QColor tagHueColor(const QString &tag) {
    // The remainder keeps the hue below 1: a remainder of 90 gives 0.25. Different tags can share
    // a hue.
    return QColor::fromHslF(float(fnv1a32(tag) % 360u) / 360.0f, 0.6f, 0.5f);
}

} // namespace zd

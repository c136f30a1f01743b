#pragma once
// Graphs built by hand for the painter and view tests.
#include "ui/graph/graph_data.h"

#include <QHash>

#include <memory>

namespace zd::test {

// A graph of these nodes and edges that keeps the radii the test gave its nodes (building a
// graph computes radii from the degrees).
inline std::shared_ptr<GraphData> graphOf(const QList<std::shared_ptr<GraphNode>> &nodes, const QList<GraphEdge> &edges) {
    QHash<GraphNode *, double> radii;
    for (const auto &n : nodes)
        radii.insert(n.get(), n->radius);
    auto data = std::make_shared<GraphData>(nodes, edges);
    for (const auto &n : nodes)
        n->radius = radii.value(n.get());
    return data;
}

} // namespace zd::test

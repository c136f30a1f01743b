#pragma once
// Layered drawings of directed graphs: links point downward through horizontal layers, long
// links pass the layers between through zero-size waypoints, and each layer is ordered to
// cross few links. Links that close a cycle are left out of the ranking and come back as
// straight edges.
#include "core/graph_layout/layout_types.h"

#include <QList>

#include <vector>

namespace zd {

enum class LayeredCoordinateStrategy { uniformColumn };

struct LayeredLayoutOptions {
    double layerSpacing = 100;
    double nodeSpacing = 72;
    int orderingSweeps = 24;
    LayeredCoordinateStrategy coordinateStrategy = LayeredCoordinateStrategy::uniformColumn;
    // Whether layers are re-ordered to cross fewer links; off keeps the first order.
    bool reduceCrossings = true;
};

class LayeredLayoutEngine : public LayoutEngine {
public:
    explicit LayeredLayoutEngine(LayeredLayoutOptions options = {}) : options(options) {}
    LayoutResult compute(const LayoutInput &input) const override;

    LayeredLayoutOptions options;

    // Working graph of one call; nodes are numbered, input nodes first, then the waypoints.
    using Lists = std::vector<QList<int>>;
    using Layers = std::vector<std::vector<int>>;

    static void removeCyclesFAS(int nodeCount, Lists &successors);
    static void reorderByBarycenter(std::vector<int> &layer, const std::vector<int> &fixedLayer,
                                    const Lists &neighbours, std::vector<int> &position);
    static void reorderByMedian(std::vector<int> &layer, const std::vector<int> &fixedLayer, const Lists &neighbours,
                                std::vector<int> &position);
    static double medianInt(const std::vector<int> &sorted);
    static void transposePhase(Layers &layers, const Lists &successors, const Lists &predecessors,
                               std::vector<int> &position, const std::vector<int> &rank);
    static qint64 countCrossingsAt(const Layers &layers, int layer, size_t k, const Lists &successors,
                                   const Lists &predecessors, const std::vector<int> &position,
                                   const std::vector<int> &rank);
    static qint64 countBilayerCrossings(const Layers &layers, const Lists &successors, const std::vector<int> &position,
                                        const std::vector<int> &rank);
};

} // namespace zd

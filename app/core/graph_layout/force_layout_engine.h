#pragma once
// One-shot force-directed layout. Small graphs are placed by stress majorization over hop
// distances (a seed, three pivots or a circle to start from), then box overlaps are pushed
// apart; large graphs run the interactive simulation until it rests.
#include "core/graph_layout/force_simulation.h"
#include "core/graph_layout/layout_types.h"

#include <optional>
#include <vector>

namespace zd {

struct ForceLayoutOptions {
    double repulsion = 8000;
    double springStrength = 0.04;
    double centerGravity = 0.003;
    double nodePadding = 40;
    double convergenceThreshold = 0.8;
    int stableTicksRequired = 50;
    int maxTicks = 1500;
    // Whether overlapping boxes are pushed apart after the stress iterations.
    bool removeOverlaps = true;
    double edgeNodeStrength = 4;
    double edgeClearance = 20;
    int stressMaxNodes = 500;
    double idealEdgeLength = 160;
    int stressMaxIterations = 200;
    double stressTolerance = 0.0001;
    int pivotMdsMinNodes = 100;
};

class ForceLayoutEngine : public LayoutEngine {
public:
    explicit ForceLayoutEngine(ForceLayoutOptions options = {}, std::optional<LayoutResult> seed = std::nullopt)
        : options(options), seed(std::move(seed)) {}
    LayoutResult compute(const LayoutInput &input) const override;

    ForceLayoutOptions options;
    std::optional<LayoutResult> seed;

    using HopMatrix = std::vector<std::vector<int>>;
    static HopMatrix allPairsHops(int n, const std::vector<std::vector<int>> &neighbours);
    static void collisionPass(const QList<LayoutNode> &nodes, std::vector<double> &x, std::vector<double> &y);

private:
    LayoutResult computeStress(const LayoutInput &input) const;
    LayoutResult computeV1(const LayoutInput &input) const;
    void seedPositions(const QList<LayoutNode> &nodes, const HopMatrix &hops, int unreachableHops,
                       std::vector<double> &x, std::vector<double> &y) const;
    bool pivotMds(const QList<LayoutNode> &nodes, const HopMatrix &hops, int unreachableHops, std::vector<double> &x,
                  std::vector<double> &y) const;
    static QList<LayoutRoutedEdge> emitEdges(const LayoutInput &input, const LayoutPositions &positions);
    static LayoutRect boundingBox(const QList<LayoutNode> &nodes, const LayoutPositions &positions);
};

} // namespace zd

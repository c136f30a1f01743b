#pragma once
// Hands every caller the layout engine for a graph: the named one, or for `autoSelect` the one
// that suits the graph's shape (tidy tree, radial hub, layers, or force for an empty graph).
#include "core/graph_layout/layout_types.h"

#include <memory>
#include <optional>

namespace zd {

struct LayoutEngineResolution {
    std::shared_ptr<LayoutEngine> engine;
    TopologyKind topology = TopologyKind::empty;
    LayoutAlgorithm algorithm = LayoutAlgorithm::forceDirected;
};

class LayoutFactory {
public:
    // `seedPositions` seeds only the force engine (current centres or a starting grid).
    static LayoutEngineResolution resolve(LayoutAlgorithm algorithm, const LayoutInput &input,
                                          const std::optional<LayoutResult> &seedPositions = std::nullopt);
    // Left to right when the tree has more levels than its widest level has nodes.
    static TreeDirection detectTreeDirection(const LayoutInput &input);
    // One root, at most three levels below it, and some level of six or more nodes.
    static bool isHubShape(const LayoutInput &input);
};

} // namespace zd

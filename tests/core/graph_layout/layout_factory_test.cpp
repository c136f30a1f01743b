// The factory's engine choice by requested algorithm and graph shape.
#include "core/graph_layout/layout_factory.h"

#include "core/graph_layout/force_layout_engine.h"
#include "core/graph_layout/layered_layout_engine.h"
#include "core/graph_layout/radial_layout_engine.h"
#include "core/graph_layout/tree_layout_engine.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// Checks which engine the factory hands out for a requested algorithm and a graph, and that the
// engine works on that graph. factoryGraph builds nodes of 100 by 40 from a count and pairs of
// indices, and star supplies the common hub shape. resolve returns the algorithm it settled on,
// the topology it found and a ready engine; the tests look at all three and then run compute. A
// separate test follows a seed layout through resolve to see which engine takes it up.
LayoutInput factoryGraph(int count, const QList<std::pair<int, int>> &links) {
    LayoutInput in;
    for (int i = 0; i < count; ++i) {
        LayoutNode n;
        n.id = QStringLiteral("n%1").arg(i);
        n.width = 100;
        n.height = 40;
        in.nodes.append(n);
    }
    for (const auto &[a, b] : links) in.edges.append({QStringLiteral("n%1").arg(a), QStringLiteral("n%1").arg(b)});
    return in;
}

// Node 0 is the hub and the leaves are numbered from 1, so the graph needs leaves + 1 nodes.
QList<std::pair<int, int>> star(int leaves) {
    QList<std::pair<int, int>> out;
    for (int i = 1; i <= leaves; ++i) out.append({0, i});
    return out;
}

TEST(LayoutFactory, PicksTheEngineByShape) {
    struct Case {
        const char *name;
        LayoutAlgorithm requested;
        LayoutInput input;
        LayoutAlgorithm algorithm;
        TopologyKind topology;
    };
    // With auto, shape decides. A chain runs sideways, five leaves stay a plain tree and six turn
    // radial. Ten nodes spread over two levels are radial as well, but six leaves at the end of a
    // chain remain a tree, so width alone is not enough. Loose nodes and cycles go to the layered
    // engine. An explicit request wins even when the shape does not suit it, as with a tree asked
    // of a cycle.
    const QList<Case> cases = {
        {"empty", LayoutAlgorithm::autoSelect, factoryGraph(0, {}), LayoutAlgorithm::forceDirected, TopologyKind::empty},
        {"one node", LayoutAlgorithm::autoSelect, factoryGraph(1, {}), LayoutAlgorithm::tree, TopologyKind::tree},
        {"two loose nodes", LayoutAlgorithm::autoSelect, factoryGraph(2, {}), LayoutAlgorithm::layered, TopologyKind::dag},
        {"chain of four", LayoutAlgorithm::autoSelect, factoryGraph(4, {{0, 1}, {1, 2}, {2, 3}}),
         LayoutAlgorithm::treeHorizontal, TopologyKind::tree},
        {"five leaves", LayoutAlgorithm::autoSelect, factoryGraph(6, star(5)), LayoutAlgorithm::tree, TopologyKind::tree},
        {"six leaves", LayoutAlgorithm::autoSelect, factoryGraph(7, star(6)), LayoutAlgorithm::radial, TopologyKind::tree},
        {"three by two", LayoutAlgorithm::autoSelect,
         factoryGraph(10, {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {2, 6}, {2, 7}, {3, 8}, {3, 9}}),
         LayoutAlgorithm::radial, TopologyKind::tree},
        {"deep fan", LayoutAlgorithm::autoSelect,
         factoryGraph(10, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {3, 8}, {3, 9}}),
         LayoutAlgorithm::tree, TopologyKind::tree},
        {"self loop", LayoutAlgorithm::autoSelect, factoryGraph(1, {{0, 0}}), LayoutAlgorithm::layered,
         TopologyKind::cyclic},
        {"tree asked of a cycle", LayoutAlgorithm::tree, factoryGraph(2, {{0, 1}, {1, 0}}), LayoutAlgorithm::tree,
         TopologyKind::cyclic},
        {"sideways asked", LayoutAlgorithm::treeHorizontal, factoryGraph(2, {}), LayoutAlgorithm::treeHorizontal,
         TopologyKind::dag},
        {"force asked", LayoutAlgorithm::forceDirected, factoryGraph(3, star(2)), LayoutAlgorithm::forceDirected,
         TopologyKind::tree},
        {"radial asked", LayoutAlgorithm::radial, factoryGraph(2, {}), LayoutAlgorithm::radial, TopologyKind::dag},
        {"layered asked", LayoutAlgorithm::layered, factoryGraph(3, star(2)), LayoutAlgorithm::layered,
         TopologyKind::tree},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutEngineResolution r = LayoutFactory::resolve(c.requested, c.input);
        EXPECT_EQ(r.algorithm, c.algorithm);
        EXPECT_EQ(r.topology, c.topology);
        // Stops here if there is no engine, as the lines below use the pointer.
        ASSERT_TRUE(r.engine);
        const LayoutEngine *e = r.engine.get();
        switch (c.algorithm) {
        case LayoutAlgorithm::tree:
        case LayoutAlgorithm::treeHorizontal: {
            const auto *tree = dynamic_cast<const TreeLayoutEngine *>(e);
            ASSERT_TRUE(tree);
            // Both tree algorithms share one engine class, so the direction in its options is what
            // tells them apart.
            EXPECT_EQ(tree->options.direction, c.algorithm == LayoutAlgorithm::tree ? TreeDirection::vertical
                                                                                   : TreeDirection::horizontal);
            break;
        }
        case LayoutAlgorithm::layered: EXPECT_TRUE(dynamic_cast<const LayeredLayoutEngine *>(e)); break;
        case LayoutAlgorithm::radial: EXPECT_TRUE(dynamic_cast<const RadialLayoutEngine *>(e)); break;
        case LayoutAlgorithm::forceDirected:
        // No row expects autoSelect as a result: in this table resolve settles such a request on a
        // concrete algorithm.
        case LayoutAlgorithm::autoSelect: EXPECT_TRUE(dynamic_cast<const ForceLayoutEngine *>(e)); break;
        }
        // The chosen engine must place each node, also for the empty graph and for a tree layout
        // of a cycle.
        EXPECT_EQ(r.engine->compute(c.input).positions.size(), c.input.nodes.size());
    }
}

TEST(LayoutFactory, SeedsOnlyTheForceEngine) {
    LayoutResult seed;
    seed.positions.insert("n0", QPointF(7, 9));
    const LayoutInput one = factoryGraph(1, {});
    const LayoutEngineResolution force = LayoutFactory::resolve(LayoutAlgorithm::forceDirected, one, seed);
    // A lone node has nothing to push or pull it, so the force engine leaves it at its seed.
    EXPECT_EQ(force.engine->compute(one).positions.at("n0"), QPointF(7, 9));
    const LayoutEngineResolution tree = LayoutFactory::resolve(LayoutAlgorithm::tree, one, seed);
    // The tree engine starts from its own origin whatever the seed says: half of 100 by 40 puts
    // the centre at (50, 20).
    EXPECT_EQ(tree.engine->compute(one).positions.at("n0"), QPointF(50, 20));
}

} // namespace
} // namespace zd

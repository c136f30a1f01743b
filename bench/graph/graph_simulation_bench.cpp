// One tick of the knowledge graph's force simulation with edges finding the nodes they push
// through the spatial grid, against the same tick walking every node for every edge. At
// 5,000 nodes and 15,000 edges (the painter's frame), at ten times that, and on the worst
// shape: every node stacked in one spot, so the grid finds everyone near every edge.
#include "support/ratio_reporter.h"
#include "core/graph_layout/force_simulation.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

using namespace zd;

namespace {

LayoutInput graphOf(int nodes, int edges, QRandomGenerator &rng) {
    LayoutInput in;
    for (int i = 0; i < nodes; ++i) {
        LayoutNode n;
        n.id = QStringLiteral("n%1").arg(i);
        n.width = n.height = 12;
        in.nodes.append(n);
    }
    for (int e = 0; e < edges; ++e) {
        // Mostly local links, as a settled graph has them, and some long ones.
        const int a = rng.bounded(nodes);
        const int b = rng.bounded(10) == 0 ? rng.bounded(nodes) : (a + 1 + rng.bounded(20)) % nodes;
        in.edges.append({in.nodes[a].id, in.nodes[b].id, EdgeKind::manual});
    }
    return in;
}

// Start positions on a square lattice so that the graph is spread as after settling.
LayoutResult spread(const LayoutInput &in, double spacing) {
    LayoutResult seed;
    const int side = int(std::ceil(std::sqrt(double(in.nodes.size()))));
    for (int i = 0; i < in.nodes.size(); ++i)
        seed.positions.insert(in.nodes[i].id, QPointF((i % side) * spacing, (i / side) * spacing));
    return seed;
}

double secondsOf(const std::function<void()> &f) {
    const auto t = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void compare(const char *what, const LayoutInput &in, const LayoutResult &seed, int warmUp, int rounds) {
    ForceSimulation viaGrid(in, false, seed), fullWalk(in, false, seed);
    fullWalk.edgePushThroughGrid = false;
    bench::InterleavedRatio ratio(std::string("simulation tick, ") + what, "tick walking every node per edge");
    ratio.run([&] { return secondsOf([&] { viaGrid.tick(); }); }, [&] { return secondsOf([&] { fullWalk.tick(); }); },
              warmUp, rounds);
    ratio.print(1.0);
}

} // namespace

int main() {
    QRandomGenerator rng(5);
    const LayoutInput frame = graphOf(5000, 15000, rng);
    compare("5,000 nodes, 15,000 edges", frame, spread(frame, 40), 1, 7);
    const LayoutInput stacked = graphOf(2000, 6000, rng);
    compare("2,000 nodes stacked in one spot", stacked, spread(stacked, 0), 1, 5);
    // The walk over every node costs minutes per tick here: one round each.
    const LayoutInput large = graphOf(50000, 150000, rng);
    compare("50,000 nodes, 150,000 edges", large, spread(large, 40), 0, 1);
    return 0;
}

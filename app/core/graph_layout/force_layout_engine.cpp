/*
 * Places graph nodes by one of two methods, chosen by node count. Up to stressMaxNodes, it counts
 * the hops between nodes, picks starting positions, and moves nodes until drawn distances come
 * close to hops times the ideal edge length; overlaps are pushed apart after that. Larger graphs
 * go to a force simulation, which avoids the table of hops for each pair of nodes. The stress
 * method draws its random numbers from fixed seeds, so repeated runs get the same draws.
 */
#include "core/graph_layout/force_layout_engine.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace zd {
namespace {

// Gives a value from 0 up to but not including 1, as the generator yields 32 bits and the divisor
// is 2^32. The C++ standard fixes the mt19937 sequence but not that of
// std::uniform_real_distribution, so this form gives the same numbers with each standard library.
double uniform(std::mt19937 &random) { return double(random()) / 4294967296.0; }

} // namespace

LayoutResult ForceLayoutEngine::compute(const LayoutInput &input) const {
    if (input.nodes.isEmpty()) return {};
    if (input.nodes.size() <= options.stressMaxNodes) return computeStress(input);
    return computeV1(input);
}

// Runs a breadth-first search from each node, so the first time a node is reached is also its
// shortest hop count. Entries stay -1 where no path exists, and callers must replace that before
// using it as a distance. The table takes n * n entries.
ForceLayoutEngine::HopMatrix ForceLayoutEngine::allPairsHops(int n, const std::vector<std::vector<int>> &neighbours) {
    HopMatrix hops(static_cast<size_t>(n), std::vector<int>(static_cast<size_t>(n), -1));
    std::vector<int> queue;
    for (int s = 0; s < n; ++s) {
        std::vector<int> &row = hops[size_t(s)];
        row[size_t(s)] = 0;
        queue.assign(1, s);
        for (size_t head = 0; head < queue.size(); ++head) {
            const int v = queue[head];
            for (int w : neighbours[size_t(v)]) {
                if (row[size_t(w)] >= 0) continue;
                row[size_t(w)] = row[size_t(v)] + 1;
                queue.push_back(w);
            }
        }
    }
    return hops;
}

// Builds a rough layout from three pivots: node 0, the node farthest from it, and the node
// farthest from both. The first lies at (0,0), the second at (d,0), and the others are placed by
// their distances to the pivots. Returns false, with x and y untouched, when the first two pivots
// have no distance between them.
bool ForceLayoutEngine::pivotMds(const QList<LayoutNode> &nodes, const HopMatrix &hops, int unreachableHops,
                                 std::vector<double> &x, std::vector<double> &y) const {
    const int n = int(nodes.size());
    auto D = [&](int i, int j) {
        const int h = hops[size_t(i)][size_t(j)];
        return (h < 0 ? unreachableHops : h) * options.idealEdgeLength;
    };
    const int first = 0;
    int second = 0;
    for (int i = 0; i < n; ++i)
        if (D(first, i) > D(first, second)) second = i;
    const double d = D(first, second);
    if (!(d > 0)) return false;
    int third = 0;
    double farthest = -1;
    for (int i = 0; i < n; ++i) {
        const double m = std::min(D(first, i), D(second, i));
        if (m > farthest) {
            farthest = m;
            third = i;
        }
    }
    const double d13 = D(first, third), d23 = D(second, third);
    const double a = (d13 * d13 - d23 * d23 + d * d) / (2 * d);
    const double b = std::sqrt(std::max(0.0, d13 * d13 - a * a));
    for (int i = 0; i < n; ++i) {
        const double d1 = D(first, i), d2 = D(second, i);
        const double xi = (d1 * d1 - d2 * d2 + d * d) / (2 * d);
        // Rounding can take the difference just below zero when the points lie on a line; without
        // the max, sqrt would return NaN.
        const double h = std::sqrt(std::max(0.0, d1 * d1 - xi * xi));
        x[size_t(i)] = xi;
        // The third pivot lies on the line through the other two, as in a chain of three nodes,
        // and cannot tell above from below.
        if (b == 0) {
            y[size_t(i)] = 0;
            continue;
        }
        const double target = D(third, i);
        // Two distances leave two mirrored spots, h and -h. The one whose distance to the third
        // pivot fits better wins, and a tie goes to h.
        const double up = std::abs(std::hypot(xi - a, h - b) - target);
        const double down = std::abs(std::hypot(xi - a, -h - b) - target);
        y[size_t(i)] = up <= down ? h : -h;
    }
    return true;
}

void ForceLayoutEngine::seedPositions(const QList<LayoutNode> &nodes, const HopMatrix &hops, int unreachableHops,
                                      std::vector<double> &x, std::vector<double> &y) const {
    const int n = int(nodes.size());
    bool anySeeded = false;
    if (seed) {
        for (const LayoutNode &node : nodes) anySeeded = anySeeded || seed->positions.contains(node.id);
    }
    // One known position is enough to keep the earlier layout; nodes without one start at random
    // within 80 of the origin on each axis.
    if (anySeeded) {
        std::mt19937 random(11);
        for (int i = 0; i < n; ++i) {
            if (const auto p = seed->positions.value(nodes.at(i).id)) {
                x[size_t(i)] = p->x();
                y[size_t(i)] = p->y();
                continue;
            }
            x[size_t(i)] = (uniform(random) - 0.5) * 160;
            y[size_t(i)] = (uniform(random) - 0.5) * 160;
        }
        return;
    }
    if (n >= options.pivotMdsMinNodes && pivotMds(nodes, hops, unreachableHops, x, y)) return;
    // The circle's radius grows with the root of the node count: 4 nodes give 2 * 160 / 2 = 160.
    const double radius = std::sqrt(double(n)) * 160 / 2;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * std::numbers::pi * i / n;
        x[size_t(i)] = radius * std::cos(angle);
        y[size_t(i)] = radius * std::sin(angle);
    }
}

// Pushes overlapping boxes apart for at most 8 passes, since solving one overlap can cause
// another. The grid is rebuilt in each pass because the nodes have moved.
void ForceLayoutEngine::collisionPass(const QList<LayoutNode> &nodes, std::vector<double> &x, std::vector<double> &y) {
    std::vector<SimNode> sim(static_cast<size_t>(nodes.size()));
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        SimNode &s = sim[size_t(i)];
        s.id = nodes.at(i).id;
        s.width = nodes.at(i).width;
        s.height = nodes.at(i).height;
        s.x = x[size_t(i)];
        s.y = y[size_t(i)];
        s.pinned = nodes.at(i).pinned;
        s.index = int(i);
    }
    SpatialHashGrid grid;
    constexpr double kPad = 20;
    for (int pass = 0; pass < 8; ++pass) {
        grid.rebuild(sim);
        bool found = false;
        QSet<quint64> done;
        for (SimNode &a : sim) {
            for (SimNode *bp : grid.getNeighbors(a.x, a.y)) {
                SimNode &b = *bp;
                if (&b == &a) continue;
                const quint64 lo = quint64(std::min(a.index, b.index)), hi = quint64(std::max(a.index, b.index));
                // Both nodes of a pair can find each other, so the ordered key makes sure a pair
                // is handled once per pass.
                const quint64 key = (lo << 32) | hi;
                if (done.contains(key)) continue;
                done.insert(key);
                const double overlapX = (b.width / 2 + kPad) + (a.width / 2 + kPad) - std::abs(a.x - b.x);
                const double overlapY = (b.height / 2 + kPad) + (a.height / 2 + kPad) - std::abs(a.y - b.y);
                if (!(overlapX > 0 && overlapY > 0)) continue;
                found = true;
                if (a.pinned && b.pinned) continue;
                const double s = a.pinned ? 0 : (b.pinned ? 1 : 0.5);
                // The push goes along the axis with the smaller overlap. Two nodes 100 wide and 40
                // high, level and 120 apart, overlap by 20 in x and 80 in y, so each moves 10
                // sideways. A pinned node stays and the other takes the whole push.
                if (overlapX >= overlapY) {
                    const double sign = a.y - b.y >= 0 ? 1 : -1;
                    a.y += s * sign * overlapY;
                    b.y -= (1 - s) * sign * overlapY;
                } else {
                    const double sign = a.x - b.x >= 0 ? 1 : -1;
                    a.x += s * sign * overlapX;
                    b.x -= (1 - s) * sign * overlapX;
                }
            }
        }
        if (!found) break;
    }
    for (size_t i = 0; i < sim.size(); ++i) {
        x[i] = sim[i].x;
        y[i] = sim[i].y;
    }
}

QList<LayoutRoutedEdge> ForceLayoutEngine::emitEdges(const LayoutInput &input, const LayoutPositions &positions) {
    QList<LayoutRoutedEdge> out;
    for (const LayoutRawEdge &e : input.edges) {
        // An edge is dropped unless both its ends were placed.
        if (!positions.contains(e.from) || !positions.contains(e.to)) continue;
        LayoutRoutedEdge r;
        r.from = e.from;
        r.to = e.to;
        r.kind = e.kind;
        out.append(r);
    }
    return out;
}

LayoutRect ForceLayoutEngine::boundingBox(const QList<LayoutNode> &nodes, const LayoutPositions &positions) {
    // Starting from infinities lets the first placed node set all four sides.
    double left = std::numeric_limits<double>::infinity(), top = left, right = -left, bottom = -left;
    bool any = false;
    for (const LayoutNode &n : nodes) {
        const auto p = positions.value(n.id);
        if (!p) continue;
        left = std::min(left, p->x() - n.width / 2);
        right = std::max(right, p->x() + n.width / 2);
        top = std::min(top, p->y() - n.height / 2);
        bottom = std::max(bottom, p->y() + n.height / 2);
        any = true;
    }
    if (!any) return {};
    return {left, top, right, bottom};
}

LayoutResult ForceLayoutEngine::computeStress(const LayoutInput &input) const {
    const QList<LayoutNode> &nodes = input.nodes;
    const int n = int(nodes.size());
    QHash<QString, int> indexOf;
    for (int i = 0; i < n; ++i) indexOf.insert(nodes.at(i).id, i);
    LayoutResult out;
    if (n == 1) {
        const LayoutNode &only = nodes.first();
        QPointF at(0, 0);
        if (seed) at = seed->positions.value(only.id).value_or(at);
        out.positions.insert(only.id, at);
        out.routedEdges = emitEdges(input, out.positions);
        out.bounds = {at.x() - only.width / 2, at.y() - only.height / 2, at.x() + only.width / 2,
                      at.y() + only.height / 2};
        return out;
    }
    std::vector<std::vector<int>> neighbours(static_cast<size_t>(n));
    for (const LayoutRawEdge &e : input.edges) {
        const auto a = indexOf.constFind(e.from), b = indexOf.constFind(e.to);
        // Edges count in both directions here. Self-loops and edges to unknown nodes are skipped,
        // and repeated edges add a neighbour once.
        if (a == indexOf.constEnd() || b == indexOf.constEnd() || *a == *b) continue;
        auto &la = neighbours[size_t(*a)], &lb = neighbours[size_t(*b)];
        if (std::find(la.begin(), la.end(), *b) == la.end()) la.push_back(*b);
        if (std::find(lb.begin(), lb.end(), *a) == lb.end()) lb.push_back(*a);
    }
    const HopMatrix hops = allPairsHops(n, neighbours);
    int maxHops = 1;
    for (const auto &row : hops)
        for (int h : row) maxHops = std::max(maxHops, h);
    // Nodes with no path between them are kept one hop farther apart than the longest shortest
    // path. A chain of three nodes plus a lone one has maxHops 2, so the lone node aims for 3 hops
    // from the others.
    const int unreachable = maxHops + 1;
    std::vector<double> x(static_cast<size_t>(n), 0), y(static_cast<size_t>(n), 0);
    seedPositions(nodes, hops, unreachable, x, y);
    std::vector<char> fixed(static_cast<size_t>(n), 0);
    // Must follow the seeding, which would overwrite these positions. A pinned node without a
    // position still moves in the iterations below.
    for (int i = 0; i < n; ++i) {
        const LayoutNode &node = nodes.at(i);
        if (node.pinned && node.pinnedPosition) {
            x[size_t(i)] = node.pinnedPosition->x();
            y[size_t(i)] = node.pinnedPosition->y();
            fixed[size_t(i)] = 1;
        }
    }
    auto target = [&](int k, int l) {
        const int h = hops[size_t(k)][size_t(l)];
        return (h < 0 ? unreachable : h) * options.idealEdgeLength;
    };
    std::mt19937 random(7);
    double previous = std::numeric_limits<double>::quiet_NaN();
    for (int iteration = 0; iteration < options.stressMaxIterations; ++iteration) {
        // Each other node votes for a spot at the wanted distance d from itself, in the direction
        // where k lies now, and k moves to the mean weighted by 1 / d². With l at 0, k at 300 and
        // d = 100, the vote is 100. Moves apply at once, so later nodes already see them.
        for (int k = 0; k < n; ++k) {
            if (fixed[size_t(k)]) continue;
            double W = 0, X = 0, Y = 0;
            for (int l = 0; l < n; ++l) {
                if (l == k) continue;
                const double d = target(k, l);
                if (!(d > 0)) continue;
                double dx = x[size_t(k)] - x[size_t(l)], dy = y[size_t(k)] - y[size_t(l)];
                double r = std::hypot(dx, dy);
                // Coinciding nodes give no direction, so a random one parts them; (1, 0) stands in
                // if the draw is almost zero too.
                if (r < 0.000001) {
                    dx = uniform(random) - 0.5;
                    dy = uniform(random) - 0.5;
                    r = std::hypot(dx, dy);
                    if (r < 0.000000001) {
                        dx = 1;
                        dy = 0;
                        r = 1;
                    }
                }
                const double w = 1 / (d * d);
                W += w;
                X += (x[size_t(l)] + d * dx / r) * w;
                Y += (y[size_t(l)] + d * dy / r) * w;
            }
            if (W > 0) {
                x[size_t(k)] = X / W;
                y[size_t(k)] = Y / W;
            }
        }
        double stress = 0;
        for (int k = 0; k < n; ++k) {
            for (int l = k + 1; l < n; ++l) {
                const double d = target(k, l);
                if (!(d > 0)) continue;
                const double gap = std::hypot(x[size_t(k)] - x[size_t(l)], y[size_t(k)] - y[size_t(l)]) - d;
                stress += gap * gap / (d * d);
            }
        }
        // Stops when stress changes by less than the tolerance relative to the round before: from
        // 10 to 9.9 is 0.01. The first round has only NaN to compare with, so it cannot stop
        // there.
        const bool settled = std::isfinite(previous) && previous > 0 &&
                             std::abs(previous - stress) / previous < options.stressTolerance;
        previous = stress;
        if (settled) break;
    }
    // Runs before the positions are stored, so the bounds include the shifts it makes.
    if (options.removeOverlaps) collisionPass(nodes, x, y);
    for (int i = 0; i < n; ++i) out.positions.insert(nodes.at(i).id, QPointF(x[size_t(i)], y[size_t(i)]));
    out.routedEdges = emitEdges(input, out.positions);
    out.bounds = boundingBox(nodes, out.positions);
    return out;
}

// The options must be set before the first tick. The result is taken whether the simulation
// converged or ran out of ticks.
LayoutResult ForceLayoutEngine::computeV1(const LayoutInput &input) const {
    ForceSimulation sim(input, false, seed);
    sim.repulsion = options.repulsion;
    sim.springStrength = options.springStrength;
    sim.centerGravity = options.centerGravity;
    sim.nodePadding = options.nodePadding;
    sim.convergenceThreshold = options.convergenceThreshold;
    sim.stableTicksRequired = options.stableTicksRequired;
    sim.edgeNodeStrength = options.edgeNodeStrength;
    sim.edgeClearance = options.edgeClearance;
    for (int tick = 0; tick < options.maxTicks && !sim.converged(); ++tick) sim.tick();
    return sim.currentResult();
}

} // namespace zd

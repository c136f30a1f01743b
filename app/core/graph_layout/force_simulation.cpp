/*
 * Moves boxes by accumulating forces as velocities and integrating them once per tick.
 * Construction fills the node list, the id map and the springs; the node list never grows
 * afterwards, so the grid may hold pointers into it and the springs may hold indices. Each tick
 * rebuilds the grid, lets the force passes add to velocities, damps them and steps the positions,
 * then corrects positions directly for hierarchy and overlaps. Pinned nodes take part in the
 * forces on others but are not moved by a tick. Calls that take an id ignore unknown ones.
 */
#include "core/graph_layout/force_simulation.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace zd {

namespace {

// Lengths of plain screen-sized vectors: std::hypot's guard against overflow costs more than
// the rest of a tick.
inline double length(double x, double y) {
    return std::sqrt(x * x + y * y);
}

} // namespace

int SpatialHashGrid::cellOf(double coordinate) {
    // Truncation goes toward zero, so -99 and 99 both land in cell 0 while 150 lands in cell 1 and
    // -150 in cell -1.
    const double c = std::trunc(coordinate / kCellSize);
    // Only NaN differs from itself; it goes to cell 0 because converting it to int would be
    // undefined.
    if (!(c == c)) return 0;
    // Stopping at half the int range leaves room for callers to step one cell further, and keeps
    // the 64-bit cell count in nodesInCells from overflowing.
    return int(std::clamp(c, double(std::numeric_limits<int>::min() / 2), double(std::numeric_limits<int>::max() / 2)));
}

quint32 SpatialHashGrid::keyOf(int cx, int cy) {
    // Keeps 16 bits per axis, so cells 65536 apart share a key. A bucket can therefore hold
    // far-away nodes, and callers must still test the real distance. The sum is taken in 64 bits
    // so it cannot overflow before masking.
    const quint32 hx = quint32(qint64(cx) + 32767) & 0xFFFFu;
    const quint32 hy = quint32(qint64(cy) + 32767) & 0xFFFFu;
    return (hx << 16) | hy;
}

void SpatialHashGrid::rebuild(std::vector<SimNode> &nodes) {
    // Empties the buckets but keeps their keys and storage, so that rebuilding several times a
    // tick allocates little.
    for (auto it = m_cells.begin(); it != m_cells.end(); ++it) it->clear();
    for (SimNode &n : nodes) {
        // A node is listed under every cell its box touches: centre 150 with width 120 covers 90
        // to 210, which gives cells 0 to 2.
        const int x0 = cellOf(n.x - n.width / 2), x1 = cellOf(n.x + n.width / 2);
        const int y0 = cellOf(n.y - n.height / 2), y1 = cellOf(n.y + n.height / 2);
        for (int cx = x0; cx <= x1; ++cx) {
            for (int cy = y0; cy <= y1; ++cy) m_cells[keyOf(cx, cy)].push_back(&n);
        }
    }
    // Stamps start at 0 and each query raises its number before using it, so the first query is 1
    // and no node looks visited already.
    m_stamp.assign(nodes.size(), 0);
    m_query = 0;
}

std::vector<SimNode *> SpatialHashGrid::getNeighbors(double x, double y) {
    std::vector<SimNode *> out;
    const int cx = cellOf(x), cy = cellOf(y);
    ++m_query;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            auto it = m_cells.constFind(keyOf(cx + dx, cy + dy));
            if (it == m_cells.constEnd()) continue;
            for (SimNode *n : *it) {
                const auto i = size_t(n->index);
                // The stamp marks a node as listed by this query, which avoids searching the
                // output. An index outside the stamps falls back to that search.
                if (i < m_stamp.size()) {
                    if (m_stamp[i] == m_query) continue;
                    m_stamp[i] = m_query;
                } else if (std::find(out.begin(), out.end(), n) != out.end()) {
                    continue;
                }
                out.push_back(n);
            }
        }
    }
    return out;
}

std::optional<std::vector<int>> SpatialHashGrid::nodesInCells(double left, double top, double right, double bottom,
                                                               qint64 maxCells, const std::function<bool(int, int)> &keep) {
    const int x0 = cellOf(left), x1 = cellOf(right), y0 = cellOf(top), y1 = cellOf(bottom);
    // Counted before any bucket is read, so a huge rectangle costs nothing. The caller must tell
    // this empty optional apart from an empty list, which means that no node was found.
    if ((qint64(x1) - x0 + 1) * (qint64(y1) - y0 + 1) > maxCells) return std::nullopt;
    std::vector<int> out;
    ++m_query;
    for (int cx = x0; cx <= x1; ++cx) {
        for (int cy = y0; cy <= y1; ++cy) {
            if (keep && !keep(cx, cy)) continue;
            auto it = m_cells.constFind(keyOf(cx, cy));
            if (it == m_cells.constEnd()) continue;
            for (SimNode *n : *it) {
                const auto i = size_t(n->index);
                if (i >= m_stamp.size() || m_stamp[i] == m_query) continue;
                m_stamp[i] = m_query;
                out.push_back(n->index);
            }
        }
    }
    return out;
}

ForceSimulation::ForceSimulation(const LayoutInput &input, bool hierarchical, const std::optional<LayoutResult> &seed,
                                 std::optional<double> boundaryWidth, std::optional<double> boundaryHeight)
    : m_hierarchical(hierarchical), m_boundaryWidth(boundaryWidth), m_boundaryHeight(boundaryHeight) {
    // The boundary members must be set before this call, which reads them to choose the centre.
    init(input, seed);
}

double ForceSimulation::uniform() {
    // The generator yields 32-bit values, so dividing by 2^32 gives a number from 0 up to but not
    // including 1.
    return double(m_random()) / 4294967296.0;
}

void ForceSimulation::init(const LayoutInput &input, const std::optional<LayoutResult> &seed) {
    m_edges = input.edges;
    m_nodes.reserve(size_t(input.nodes.size()));
    double sumX = 0, sumY = 0;
    for (const LayoutNode &in : input.nodes) {
        SimNode n;
        n.id = in.id;
        n.width = in.width;
        n.height = in.height;
        n.group = in.group;
        const std::optional<QPointF> start = seed ? seed->positions.value(in.id) : std::nullopt;
        if (start) {
            n.x = start->x();
            n.y = start->y();
        } else {
            // A node without a seeded position starts within 200 units of the origin on each axis.
            // Only such nodes draw numbers here, so the order of the input nodes affects where
            // they start.
            n.x = uniform() * 400 - 200;
            n.y = uniform() * 400 - 200;
        }
        n.index = int(m_nodes.size());
        const auto first = m_nodeMap.constFind(n.id);
        // The map holds the latest node with this id, and that node already carries the first
        // one's key, so a third duplicate still gets the place of the first.
        n.idKey = first == m_nodeMap.constEnd() ? n.index : m_nodes[size_t(*first)].idKey;
        sumX += n.x;
        sumY += n.y;
        // A later duplicate replaces the earlier one in the map, though both stay in the node
        // list. This has to come before the move below, which empties the id.
        m_nodeMap.insert(n.id, n.index);
        m_nodes.push_back(std::move(n));
    }
    {
        std::vector<int> order(m_nodes.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        std::sort(order.begin(), order.end(), [this](int x, int y) { return m_nodes[size_t(x)].id < m_nodes[size_t(y)].id; });
        int rank = 0;
        for (size_t k = 0; k < order.size(); ++k) {
            // The rank advances only when the id changes: ids b, a, b sort to a, b, b and get
            // ranks 0, 1, 1.
            if (k > 0 && m_nodes[size_t(order[k - 1])].id != m_nodes[size_t(order[k])].id) rank = int(k);
            m_nodes[size_t(order[k])].idRank = rank;
        }
    }
    QHash<QString, int> degree;
    for (const LayoutRawEdge &e : input.edges) {
        degree[e.from] += 1;
        degree[e.to] += 1;
    }
    // Rest lengths always use the default spacing: tuning is set after construction.
    constexpr double kPadding = 8, kDegreeFactor = 0, kMaxDegreeLength = 140;
    for (const LayoutRawEdge &e : input.edges) {
        auto s = m_nodeMap.constFind(e.from), t = m_nodeMap.constFind(e.to);
        // An edge with an unknown end makes no spring. The two spring lists are appended together
        // below, so one index serves both.
        if (s == m_nodeMap.constEnd() || t == m_nodeMap.constEnd()) continue;
        const double larger = std::max(degree.value(e.from), degree.value(e.to));
        const double extra = std::min(std::max(kDegreeFactor * std::sqrt(larger), 0.0), kMaxDegreeLength);
        // Two nodes 40 high rest at 40 + 8 + 24 = 72 between centres; the extra is 0 while the
        // degree factor is 0.
        const double rest = (m_nodes[size_t(*s)].height + m_nodes[size_t(*t)].height) / 2 + kPadding + 24 + extra;
        m_springs.push_back({e.from, e.to, rest});
        m_springEnds.emplace_back(*s, *t);
    }
    // Both sizes are needed to use the boundary's middle; otherwise gravity pulls toward the mean
    // starting position, which keeps a seeded layout where it was.
    if (m_boundaryWidth && m_boundaryHeight) {
        m_centerX = *m_boundaryWidth / 2;
        m_centerY = *m_boundaryHeight / 2;
    } else if (!m_nodes.empty()) {
        m_centerX = sumX / double(m_nodes.size());
        m_centerY = sumY / double(m_nodes.size());
    }
}

SimNode *ForceSimulation::node(const QString &id) {
    auto it = m_nodeMap.constFind(id);
    return it == m_nodeMap.constEnd() ? nullptr : &m_nodes[size_t(*it)];
}

const SimNode *ForceSimulation::node(const QString &id) const {
    auto it = m_nodeMap.constFind(id);
    return it == m_nodeMap.constEnd() ? nullptr : &m_nodes[size_t(*it)];
}

void ForceSimulation::tick() {
    if (m_nodes.empty()) {
        // With nothing to move, the simulation counts as converged at once, so a loop waiting for
        // rest can end.
        m_stableTicks = stableTicksRequired;
        return;
    }
    m_grid.rebuild(m_nodes);
    // Fades the group effects: full strength for the first 50 ticks, 0.5 when the count is 70, and
    // 0 from 90 on.
    const double s = m_tickCount < 50 ? 1.0 : std::max(0.0, 1.0 - (m_tickCount - 50) * 0.025);
    applyRepulsion(s);
    applySprings();
    applyEdgePush();
    if (s > 0.01) applyGroupPull(s);
    applyGravity();
    // From here the count includes the current tick. The tunable damping holds up to tick 149;
    // then the factor falls linearly from 0.85, about 0.57 at tick 325, and is fixed at 0.2 from
    // tick 500.
    const int t = ++m_tickCount;
    double d = damping;
    if (t >= 500) {
        d = 0.2;
    } else if (t >= 150) {
        d = 0.85 * (1.0 - double(t - 150) / 350.0 * 0.65);
    }
    // Once the previous tick moved little, velocities are cut by a further 15 percent to settle
    // the last jitter, with 0.1 as the lowest factor.
    if (t >= 150 && m_lastMaxDisplacement > 0 && m_lastMaxDisplacement < 1.5 * convergenceThreshold)
        d = std::max(d * 0.85, 0.1);
    double maxStep = 0;
    for (SimNode &n : m_nodes) {
        n.vx *= d;
        n.vy *= d;
        if (n.pinned) {
            // Forces were added to pinned nodes too; dropping them here keeps a node from leaping
            // away when it is unpinned.
            n.vx = n.vy = 0;
            continue;
        }
        // The cap is per axis, so a diagonal step can reach about 70.7 units. It also tames the
        // very large repulsion between nearly coincident nodes.
        n.vx = std::clamp(n.vx, -50.0, 50.0);
        n.vy = std::clamp(n.vy, -50.0, 50.0);
        n.x += n.vx;
        n.y += n.vy;
        maxStep = std::max(maxStep, length(n.vx, n.vy));
    }
    if (m_hierarchical) applyHierarchy();
    // Only the velocity step counts toward rest; the shifts made by applyHierarchy and
    // removeOverlaps are not measured.
    m_lastMaxDisplacement = maxStep;
    if (maxStep >= convergenceThreshold) {
        m_stableTicks = 0;
    } else {
        ++m_stableTicks;
    }
    // Nodes have moved since the first rebuild, and the first overlap pass queries the grid
    // without rebuilding it.
    m_grid.rebuild(m_nodes);
    removeOverlaps();
}

void ForceSimulation::applyRepulsion(double s) {
    for (SimNode &a : m_nodes) {
        const std::vector<SimNode *> near = m_grid.getNeighbors(a.x, a.y);
        for (SimNode *pb : near) {
            SimNode &b = *pb;
            // Handles each pair once, from the lower-ranked side, and also skips the node itself
            // and nodes that share its id.
            if (!(a.idRank < b.idRank)) continue; // a's id sorts before b's
            double dx = a.x - b.x, dy = a.y - b.y;
            double q = dx * dx + dy * dy;
            // Cuts off beyond 300 units. The 3 × 3 cell query often ends sooner, so this mainly
            // trims the corners and wide boxes.
            if (q > 90000) continue;
            // Nearly coincident centres give no usable direction, so a random one within one unit
            // per axis stands in for it.
            if (q < 1) {
                dx = 2 * (uniform() - 0.5);
                dy = 2 * (uniform() - 0.5);
                q = dx * dx + dy * dy;
                if (q <= 0) continue;
            }
            double factor = 1;
            if (a.group && b.group && *a.group != *b.group) factor = 1 + (crossGroupRepulsion - 1) * s;
            // Multiplied by the offset, this gives a push of repulsion / distance²: with repulsion
            // 500 at distance 100, each node gains 0.05.
            const double k = 1 / std::sqrt(q) * (repulsion / q) * factor;
            a.vx += dx * k;
            a.vy += dy * k;
            b.vx -= dx * k;
            b.vy -= dy * k;
        }
    }
}

void ForceSimulation::applySprings() {
    for (size_t i = 0; i < m_springs.size(); ++i) {
        SimNode &src = m_nodes[size_t(m_springEnds[i].first)];
        SimNode &dst = m_nodes[size_t(m_springEnds[i].second)];
        const double dx = dst.x - src.x, dy = dst.y - src.y;
        const double len = length(dx, dy);
        // Avoids dividing by almost zero, and makes an edge from a node to itself exert no force.
        if (len < 0.01) continue;
        // Positive when stretched, which pulls the ends together: length 122 with rest 72 and
        // strength 0.08 gives each end 4.
        const double f = (len - m_springs[i].restLength) * springStrength;
        src.vx += dx / len * f;
        src.vy += dy / len * f;
        dst.vx -= dx / len * f;
        dst.vy -= dy / len * f;
    }
}

void ForceSimulation::applyEdgePush() {
    // The widest reach of any node: a node whose centre is further from an edge than this
    // cannot be pushed by it.
    double maxReach = 0;
    for (const SimNode &m : m_nodes) maxReach = std::max(maxReach, length(m.width, m.height) / 2 + edgeClearance);
    auto push = [this](SimNode &m, double ax, double ay, double ex, double ey, double l2) {
        // Projects the centre onto the edge and clamps to its ends, so the nearest point stays on
        // the segment. The squared length is at least 1, because shorter edges are skipped below.
        const double t = std::clamp(((m.x - ax) * ex + (m.y - ay) * ey) / l2, 0.0, 1.0);
        const double ox = m.x - (ax + t * ex), oy = m.y - (ay + t * ey);
        const double r = length(ox, oy);
        const double reach = length(m.width, m.height) / 2 + edgeClearance;
        if (r >= reach) return;
        // Fades linearly with distance: the full edgeNodeStrength on the edge itself, half of it
        // at half the reach.
        const double strength = (1 - r / reach) * edgeNodeStrength;
        // A centre almost on the edge has no reliable outward direction, so it is pushed along the
        // edge's normal instead.
        if (r >= 0.5) {
            m.vx += ox / r * strength;
            m.vy += oy / r * strength;
        } else {
            const double l = std::sqrt(l2);
            m.vx += -ey / l * strength;
            m.vy += ex / l * strength;
        }
    };
    for (size_t i = 0; i < m_springs.size(); ++i) {
        const SimNode &a = m_nodes[size_t(m_springEnds[i].first)];
        const SimNode &b = m_nodes[size_t(m_springEnds[i].second)];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double l2 = ex * ex + ey * ey;
        if (l2 < 1) continue;
        const double ax = a.x, ay = a.y;
        // Comparing keys rather than indices also spares other nodes that carry the same id as an
        // end.
        const int aKey = a.idKey, bKey = b.idKey;
        std::optional<std::vector<int>> near;
        if (edgePushThroughGrid) {
            // Each node gets at most one push per edge, so visiting only the nodes near the
            // edge, in any order, adds exactly what the full walk adds.
            // A node's centre lies in one of the cells its box is listed in. Every point of a
            // cell is within 1.42 cell widths of its middle (cell 0 spans -100..100 on its
            // axis), so cells whose middle is further than that plus the reach from the edge
            // hold no node it can push.
            const double band = maxReach + SpatialHashGrid::kCellSize * 1.5;
            // Cell 0 is twice as wide as the rest, so its middle is 0; cell 2 has 250 and cell -1
            // has -150.
            auto middle = [](int c) { return c == 0 ? 0.0 : (c + (c > 0 ? 0.5 : -0.5)) * SpatialHashGrid::kCellSize; };
            auto nearEdge = [&](int cx, int cy) {
                const double mx = middle(cx), my = middle(cy);
                const double t = std::clamp(((mx - ax) * ex + (my - ay) * ey) / l2, 0.0, 1.0);
                return length(mx - (ax + t * ex), my - (ay + t * ey)) <= band;
            };
            // The grid still matches the positions because the force passes change only
            // velocities. When the rectangle spans more than four cells per node, the result is
            // empty and the full walk below is used.
            near = m_grid.nodesInCells(std::min(ax, b.x) - maxReach, std::min(ay, b.y) - maxReach,
                                       std::max(ax, b.x) + maxReach, std::max(ay, b.y) + maxReach,
                                       qint64(m_nodes.size()) * 4, nearEdge);
        }
        if (near) {
            for (int index : *near) {
                SimNode &m = m_nodes[size_t(index)];
                if (m.pinned || m.idKey == aKey || m.idKey == bKey) continue;
                push(m, ax, ay, ex, ey, l2);
            }
        } else {
            for (SimNode &m : m_nodes) {
                if (m.pinned || m.idKey == aKey || m.idKey == bKey) continue;
                push(m, ax, ay, ex, ey, l2);
            }
        }
    }
}

void ForceSimulation::applyGroupPull(double s) {
    struct Sum {
        double x = 0, y = 0;
        int count = 0;
    };
    QHash<QString, Sum> centres;
    for (const SimNode &n : m_nodes) {
        if (!n.group) continue;
        Sum &c = centres[*n.group];
        c.x += n.x;
        c.y += n.y;
        c.count += 1;
    }
    for (SimNode &n : m_nodes) {
        if (!n.group) continue;
        const Sum c = centres.value(*n.group);
        // A lone member is its own centre, so there is nothing to pull it toward.
        if (c.count < 2) continue;
        const double cx = c.x / c.count - n.x, cy = c.y / c.count - n.y;
        // Inside the radius members are left alone; outside, the pull uses the whole offset, not
        // just the excess. An offset of 200 at strength 0.06 and full scale adds 12.
        if (length(cx, cy) > clusterRadius) {
            n.vx += cx * clusterStrength * s;
            n.vy += cy * clusterStrength * s;
        }
    }
}

void ForceSimulation::applyGravity() {
    for (SimNode &n : m_nodes) {
        n.vx += (m_centerX - n.x) * centerGravity;
        n.vy += (m_centerY - n.y) * centerGravity;
    }
}

void ForceSimulation::applyHierarchy() {
    for (size_t i = 0; i < m_springs.size(); ++i) {
        SimNode &src = m_nodes[size_t(m_springEnds[i].first)];
        SimNode &dst = m_nodes[size_t(m_springEnds[i].second)];
        const double dy = dst.y - src.y;
        // The least vertical distance between centres, with the target at the larger y. It is 8
        // less than the spring's rest length, so a vertical spring at rest satisfies it.
        const double gap = (src.height + dst.height) / 2 + 24;
        if (dy >= gap || (src.pinned && dst.pinned)) continue;
        // Corrects part of the shortfall per tick: gap 64 and distance 44 at stiffness 0.5 give
        // 10, or 5 for each end when both are free. Halving the vertical velocity damps motion
        // that would fight the correction.
        const double c = (gap - dy) * hierarchyStiffness;
        if (!src.pinned && dst.pinned) {
            src.y -= c;
            src.vy /= 2;
        } else if (!src.pinned && !dst.pinned) {
            dst.y += c / 2;
            src.y -= c / 2;
            src.vy /= 2;
            dst.vy /= 2;
        } else {
            dst.y += c;
            dst.vy /= 2;
        }
    }
}

void ForceSimulation::removeOverlaps() {
    // Half the padding is added on each side of both boxes, so separated boxes end up nodePadding
    // apart.
    const double g = nodePadding / 2;
    for (int pass = 0; pass < 4; ++pass) {
        // Separating one pair can push a node into another, so later passes look again with fresh
        // cells.
        if (pass > 0) m_grid.rebuild(m_nodes);
        std::unordered_set<quint64> done;
        done.reserve(m_nodes.size() * 8);
        bool found = false;
        for (SimNode &a : m_nodes) {
            const std::vector<SimNode *> near = m_grid.getNeighbors(a.x, a.y);
            for (SimNode *pb : near) {
                SimNode &b = *pb;
                if (&a == &b) continue;
                const quint64 lo = quint64(std::min(a.index, b.index)), hi = quint64(std::max(a.index, b.index));
                // Each pair turns up from both sides; the two indices, smaller first, form one key
                // so that it is handled once per pass.
                if (!done.insert((lo << 32) | hi).second) continue;
                const double overlapX = (a.width / 2 + g) + (b.width / 2 + g) - std::abs(a.x - b.x);
                const double overlapY = (a.height / 2 + g) + (b.height / 2 + g) - std::abs(a.y - b.y);
                if (!(overlapX > 0 && overlapY > 0)) continue;
                found = true;
                // Separates along the axis that needs the shorter move: overlaps of 30 across and
                // 10 down shift two free nodes 5 each vertically.
                const bool vertical = overlapX >= overlapY;
                const double amount = vertical ? overlapY : overlapX;
                // Equal coordinates count as positive, so even coincident boxes are sent in
                // opposite directions.
                const double dir = (vertical ? a.y - b.y : a.x - b.x) >= 0 ? 1.0 : -1.0;
                double moveA = 0, moveB = 0;
                if (!a.pinned && !b.pinned) {
                    moveA = dir * amount / 2;
                    moveB = -dir * amount / 2;
                } else if (!a.pinned) {
                    moveA = dir * amount;
                } else if (!b.pinned) {
                    moveB = -dir * amount;
                }
                if (vertical) {
                    a.y += moveA;
                    b.y += moveB;
                } else {
                    a.x += moveA;
                    b.x += moveB;
                }
            }
        }
        if (!found) break;
    }
}

LayoutResult ForceSimulation::currentResult() const {
    LayoutResult out;
    if (m_nodes.empty()) return out;
    double left = std::numeric_limits<double>::infinity(), top = left, right = -left, bottom = -left;
    for (const SimNode &n : m_nodes) {
        // With duplicate ids the last node's position is the one reported, while the bounds cover
        // all nodes.
        out.positions.insert(n.id, QPointF(n.x, n.y));
        left = std::min(left, n.x - n.width / 2);
        top = std::min(top, n.y - n.height / 2);
        right = std::max(right, n.x + n.width / 2);
        bottom = std::max(bottom, n.y + n.height / 2);
    }
    out.bounds = {left, top, right, bottom};
    // Walks the input edges rather than the springs because only they carry the kind; the same
    // ends-must-exist test applies.
    for (const LayoutRawEdge &e : m_edges) {
        if (m_nodeMap.contains(e.from) && m_nodeMap.contains(e.to)) out.routedEdges.append({e.from, e.to, {}, e.kind});
    }
    return out;
}

void ForceSimulation::pinNode(const QString &id, QPointF position) {
    SimNode *n = node(id);
    if (!n) return;
    n->pinned = true;
    n->x = position.x();
    n->y = position.y();
    n->vx = n->vy = 0;
}

void ForceSimulation::unpinNode(const QString &id) {
    if (SimNode *n = node(id)) n->pinned = false;
}

QStringList ForceSimulation::pinnedNodeIds() const {
    QStringList out;
    QSet<QString> seen;
    for (const SimNode &n : m_nodes) {
        const SimNode *mapped = node(n.id);
        // Of several nodes with one id, only the one the map points to is considered, since
        // pinning reaches no other.
        if (mapped == &n && n.pinned && !seen.contains(n.id)) {
            seen.insert(n.id);
            out.append(n.id);
        }
    }
    return out;
}

void ForceSimulation::startDrag(const QString &id) {
    m_draggedNodeId = id;
    if (SimNode *n = node(id)) {
        n->pinned = true;
        n->vx = n->vy = 0;
    }
    // Clears the rest count so that ticking can go on and the neighbours can follow the dragged
    // node.
    m_stableTicks = 0;
}

void ForceSimulation::updateDrag(const QString &id, QPointF position) {
    if (SimNode *n = node(id)) {
        n->x = position.x();
        n->y = position.y();
        n->vx = n->vy = 0;
    }
}

void ForceSimulation::endDrag() {
    // Only forgets which node is dragged. The node stays pinned where it was dropped until
    // unpinNode is called.
    m_draggedNodeId.reset();
}

void ForceSimulation::restart() {
    for (SimNode &n : m_nodes) n.vx = n.vy = 0;
    m_stableTicks = 0;
    // Zeroing the count brings back full group effects and the early damping. Positions and pins
    // are kept, so the layout resumes from where it stands.
    m_tickCount = 0;
}

void ForceSimulation::updateBoundary(double width, double height) {
    // Moves only the target of gravity; nodes drift toward it over the following ticks, and the
    // rest count is left as it is.
    m_centerX = width / 2;
    m_centerY = height / 2;
}

} // namespace zd

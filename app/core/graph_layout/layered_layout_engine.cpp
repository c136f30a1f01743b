/*
 * Computes a layered drawing by breaking cycles, ranking nodes by longest path, splitting long
 * links with waypoints, ordering each layer and finally assigning coordinates. compute drives
 * these steps in that order, and each relies on the one before: ranking needs an acyclic graph,
 * and ordering needs links that span exactly one layer. The helpers work on integer node numbers
 * and share the successor and predecessor lists, the layers, and a position array that gives each
 * node's place within its own layer. Whoever reorders a layer must update position too, since the
 * neighbouring layers are sorted and compared by it.
 */
#include "core/graph_layout/layered_layout_engine.h"

#include <QHash>

#include <algorithm>
#include <queue>
#include <set>
#include <tuple>

namespace zd {
namespace {

using Lists = LayeredLayoutEngine::Lists;
using Layers = LayeredLayoutEngine::Layers;

// Drains nodes whose degree (out for sinks, in for sources) is 0 in repeated passes over the
// remaining nodes in order. A node that drops to 0 after the pass went by waits for the next
// pass, so a heap keyed by (pass, place) yields exactly the order of those passes without
// rescanning everything for every pass.
template <typename OnRemove>
void drainPasses(std::vector<int> &pending, const std::vector<int> &degree, const std::vector<char> &remaining,
                 OnRemove &&onRemove) {
    using Key = std::pair<qint64, int>;
    // The greater comparison makes this a min-heap: the lowest pass comes out first and, within a
    // pass, the lowest node number.
    std::priority_queue<Key, std::vector<Key>, std::greater<Key>> heap;
    // The callers append a released node to the pending list as well as scheduling it, so the list
    // can name nodes that the previous drain already removed. Those are filtered out here.
    for (int v : pending)
        if (remaining[v] && degree[v] == 0) heap.push({0, v});
    pending.clear();
    qint64 pass = 0;
    int place = -1;
    while (!heap.empty()) {
        const auto [p, v] = heap.top();
        heap.pop();
        if (!remaining[v] || degree[v] != 0) continue;
        pass = p;
        place = v;
        // If node 3 is removed in pass 0 and releases 5 and 1, then 5 still lies ahead and joins
        // pass 0, while 1 has been passed and waits for pass 1.
        onRemove(v, [&](int w) { heap.push({w > place ? pass : pass + 1, w}); });
    }
}

// Values must be 0 or more. Each value v is stored at index v + 1 because a Fenwick tree starts at
// 1, and an update at index 0 would never advance. Equal values are no inversion: {2, 0, 1} gives
// 0 + 1 + 1 = 2, while {1, 1} gives 0.
qint64 countInversions(std::vector<int> &values) {
    // Pairs j < k with values[k] < values[j], by a Fenwick tree over the values.
    if (values.empty()) return 0;
    const int top = *std::max_element(values.begin(), values.end()) + 2;
    std::vector<int> tree(size_t(top) + 1, 0);
    qint64 inversions = 0, seen = 0;
    for (int v : values) {
        // Entries so far that are greater than v.
        qint64 notGreater = 0;
        for (int i = v + 1; i > 0; i -= i & -i) notGreater += tree[size_t(i)];
        inversions += seen - notGreater;
        for (int i = v + 1; i <= top; i += i & -i) tree[size_t(i)] += 1;
        ++seen;
    }
    return inversions;
}

// Sorts one layer by a key that keyOf derives from the places of each node's neighbours in the
// fixed layer, then writes the new places back to position. The fixed layer itself is only read.
// With no fixed layer, or fewer than two nodes to order, nothing changes.
template <typename KeyOf>
void sortLayer(std::vector<int> &layer, const std::vector<int> &fixedLayer, const Lists &neighbours,
               std::vector<int> &position, KeyOf &&keyOf) {
    if (fixedLayer.empty() || layer.size() < 2) return;
    std::vector<std::pair<double, int>> keyed;
    keyed.reserve(layer.size());
    std::vector<int> found;
    for (int v : layer) {
        found.clear();
        for (int w : neighbours[size_t(v)]) {
            const size_t p = size_t(position[size_t(w)]);
            // A position is only meaningful within the node's own layer, so the same number may
            // belong to a node elsewhere. Checking that fixedLayer holds w at that place keeps
            // neighbours from other layers out of the key.
            if (p < fixedLayer.size() && fixedLayer[p] == w) found.push_back(int(p));
        }
        // A node without neighbours in the fixed layer uses its present place as its key, so it
        // tends to stay near where it was. keyOf therefore never sees an empty list.
        keyed.push_back({found.empty() ? double(position[size_t(v)]) : keyOf(found), v});
    }
    // Stability keeps nodes with equal keys in their present order, which makes the result
    // repeatable.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) {
        layer[i] = keyed[i].second;
        position[size_t(layer[i])] = int(i);
    }
}

} // namespace

// Builds a node order greedily and deletes the links that run backwards in it. Sinks are peeled
// off to the right end and sources to the left; when neither is left, the node with the largest
// out-degree minus in-degree goes left. For the cycle 0→1→2→0 all balances are 0, so node 0 goes
// left first, then 2 and 1 drain as sinks. The order becomes 0, 1, 2 and only the link 2→0 is
// deleted.
void LayeredLayoutEngine::removeCyclesFAS(int n, Lists &successors) {
    std::vector<int> out(size_t(n), 0), in(size_t(n), 0);
    Lists predecessorSet(static_cast<size_t>(n));
    std::vector<int> lastPredecessor(size_t(n), -1);
    for (int v = 0; v < n; ++v) {
        out[size_t(v)] = int(successors[size_t(v)].size());
        for (int w : successors[size_t(v)]) {
            in[size_t(w)] += 1;
            // Successors of one v are visited together, so remembering the last predecessor of w
            // is enough to list v once even when the link is repeated.
            if (lastPredecessor[size_t(w)] == v) continue;
            lastPredecessor[size_t(w)] = v;
            predecessorSet[size_t(w)].append(v);
        }
    }
    std::vector<char> remaining(size_t(n), 1);
    int remainingCount = n;
    // Remaining nodes by falling out-degree minus in-degree, then by input order, so the next
    // node to break a cycle with is always the first entry.
    std::set<std::pair<int, int>> byBalance;
    // The key is computed from the live degree counts. An entry must therefore be erased before a
    // count changes and inserted again afterwards, or the erase would look for a key that is not
    // in the set.
    auto balanceKey = [&](int v) { return std::pair<int, int>{in[size_t(v)] - out[size_t(v)], v}; };
    for (int v = 0; v < n; ++v) byBalance.insert(balanceKey(v));
    auto retire = [&](int v) {
        byBalance.erase(balanceKey(v));
        remaining[size_t(v)] = 0;
        --remainingCount;
    };
    std::vector<int> left;
    std::vector<int> pendingSinks, pendingSources;
    for (int v = 0; v < n; ++v) {
        pendingSinks.push_back(v);
        pendingSources.push_back(v);
    }
    auto dropOut = [&](int v, auto &&schedule) {
        for (int p : predecessorSet[size_t(v)]) {
            if (!remaining[size_t(p)]) continue;
            byBalance.erase(balanceKey(p));
            const int now = --out[size_t(p)];
            byBalance.insert(balanceKey(p));
            if (now == 0) {
                schedule(p);
                pendingSinks.push_back(p);
            }
        }
    };
    auto dropIn = [&](int v, auto &&schedule) {
        for (int w : successors[size_t(v)]) {
            if (!remaining[size_t(w)]) continue;
            byBalance.erase(balanceKey(w));
            const int now = --in[size_t(w)];
            byBalance.insert(balanceKey(w));
            if (now == 0) {
                schedule(w);
                pendingSources.push_back(w);
            }
        }
    };
    // Sinks are collected from the right end inwards, so this list has to be read backwards when
    // the order is put together.
    std::vector<int> rightReversed;
    while (remainingCount > 0) {
        drainPasses(pendingSinks, out, remaining, [&](int v, auto &&schedule) {
            retire(v);
            rightReversed.push_back(v);
            dropOut(v, schedule);
        });
        drainPasses(pendingSources, in, remaining, [&](int v, auto &&schedule) {
            retire(v);
            left.push_back(v);
            dropIn(v, schedule);
        });
        if (remainingCount == 0) break;
        const int best = byBalance.begin()->second;
        retire(best);
        left.push_back(best);
        // No drain is running at this point, so there is no heap to schedule into. Nodes released
        // here reach the next round through pendingSinks and pendingSources instead.
        auto none = [](int) {};
        dropIn(best, none);
        dropOut(best, none);
    }
    std::vector<int> index(size_t(n), 0);
    int i = 0;
    for (int v : left) index[size_t(v)] = i++;
    for (auto it = rightReversed.rbegin(); it != rightReversed.rend(); ++it) index[size_t(*it)] = i++;
    for (int v = 0; v < n; ++v) {
        QList<int> &list = successors[size_t(v)];
        // Every link that stays leads to a higher index, which rules out cycles. A self link would
        // pass this test because its indices are equal, so the caller has to leave those out
        // beforehand.
        list.removeIf([&](int w) { return index[size_t(w)] < index[size_t(v)]; });
    }
}

// Expects ascending input. An even count takes the mean of the middle two, so {1, 2, 4, 9} gives
// 3.
double LayeredLayoutEngine::medianInt(const std::vector<int> &sorted) {
    if (sorted.empty()) return 0;
    const size_t m = sorted.size() / 2;
    if (sorted.size() % 2 == 1) return sorted[m];
    return (sorted[m - 1] + sorted[m]) / 2.0;
}

void LayeredLayoutEngine::reorderByBarycenter(std::vector<int> &layer, const std::vector<int> &fixedLayer,
                                              const Lists &neighbours, std::vector<int> &position) {
    sortLayer(layer, fixedLayer, neighbours, position, [](const std::vector<int> &found) {
        double sum = 0;
        for (int p : found) sum += p;
        return sum / double(found.size());
    });
}

void LayeredLayoutEngine::reorderByMedian(std::vector<int> &layer, const std::vector<int> &fixedLayer,
                                          const Lists &neighbours, std::vector<int> &position) {
    // The list is taken by value because it is sorted here, while sortLayer goes on using its own.
    sortLayer(layer, fixedLayer, neighbours, position, [](std::vector<int> found) {
        std::sort(found.begin(), found.end());
        return medianInt(found);
    });
}

// Counts crossings between the links of the neighbours at k and k + 1 only, towards the layers
// above and below. k + 1 must be a valid place. Two links cross when the right node's neighbour
// lies left of the left node's neighbour; a shared neighbour has equal positions and does not
// count.
qint64 LayeredLayoutEngine::countCrossingsAt(const Layers &layers, int layer, size_t k, const Lists &successors,
                                             const Lists &predecessors, const std::vector<int> &position,
                                             const std::vector<int> &rank) {
    const int u = layers[size_t(layer)][k], v = layers[size_t(layer)][k + 1];
    qint64 count = 0;
    auto side = [&](int other, const Lists &lists) {
        if (other < 0 || other >= int(layers.size())) return;
        for (int a : lists[size_t(u)]) {
            if (rank[size_t(a)] != other) continue;
            for (int b : lists[size_t(v)]) {
                if (rank[size_t(b)] != other) continue;
                if (position[size_t(b)] < position[size_t(a)]) ++count;
            }
        }
    };
    side(layer - 1, predecessors);
    side(layer + 1, successors);
    return count;
}

// Tries swapping each adjacent pair and keeps a swap only if it lowers the pair's crossings. A
// swapped node is compared again with the next one, so it can travel several places in one pass.
// The work ends after three passes, or after the first pass that keeps nothing.
void LayeredLayoutEngine::transposePhase(Layers &layers, const Lists &successors, const Lists &predecessors,
                                         std::vector<int> &position, const std::vector<int> &rank) {
    for (int pass = 0; pass < 3; ++pass) {
        bool kept = false;
        for (int l = 0; l < int(layers.size()); ++l) {
            std::vector<int> &layer = layers[size_t(l)];
            for (size_t k = 0; k + 1 < layer.size(); ++k) {
                const qint64 before = countCrossingsAt(layers, l, k, successors, predecessors, position, rank);
                std::swap(layer[k], layer[k + 1]);
                position[size_t(layer[k])] = int(k);
                position[size_t(layer[k + 1])] = int(k + 1);
                const qint64 after = countCrossingsAt(layers, l, k, successors, predecessors, position, rank);
                // A tie is undone as well; otherwise equal orders could be swapped back and forth,
                // and each pass would look like progress.
                if (after < before) {
                    kept = true;
                    continue;
                }
                std::swap(layer[k], layer[k + 1]);
                position[size_t(layer[k])] = int(k);
                position[size_t(layer[k + 1])] = int(k + 1);
            }
        }
        if (!kept) break;
    }
}

qint64 LayeredLayoutEngine::countBilayerCrossings(const Layers &layers, const Lists &successors,
                                                  const std::vector<int> &position, const std::vector<int> &rank) {
    qint64 total = 0;
    std::vector<int> entries;
    for (size_t l = 0; l + 1 < layers.size(); ++l) {
        entries.clear();
        for (int v : layers[l])
            for (int w : successors[size_t(v)])
                if (rank[size_t(w)] == int(l) + 1) entries.push_back(position[size_t(w)]);
        total += countInversions(entries);
    }
    return total;
}

LayoutResult LayeredLayoutEngine::compute(const LayoutInput &input) const {
    if (input.nodes.isEmpty()) return {};
    // Distinct ids in input order; a later node with the same id gives the sizes.
    QHash<QString, int> indexOf;
    std::vector<const LayoutNode *> nodeOf;
    for (const LayoutNode &n : input.nodes) {
        auto it = indexOf.constFind(n.id);
        if (it == indexOf.constEnd()) {
            indexOf.insert(n.id, int(nodeOf.size()));
            nodeOf.push_back(&n);
        } else {
            nodeOf[size_t(*it)] = &n;
        }
    }
    const int real = int(nodeOf.size());
    Lists successors(static_cast<size_t>(real));
    for (const LayoutRawEdge &e : input.edges) {
        const auto a = indexOf.constFind(e.from), b = indexOf.constFind(e.to);
        // Links to unknown ids are skipped, and so are self links, which would keep a node waiting
        // for itself in the ranking below.
        if (a == indexOf.constEnd() || b == indexOf.constEnd() || *a == *b) continue;
        successors[size_t(*a)].append(*b);
    }
    // This must come before the ranking: nodes on a cycle would never reach a waiting count of 0
    // and would all stay at rank 0.
    removeCyclesFAS(real, successors);
    Lists predecessors(static_cast<size_t>(real));
    for (int v = 0; v < real; ++v)
        for (int w : successors[size_t(v)]) predecessors[size_t(w)].append(v);

    // Longest path from the sources along Kahn's order.
    std::vector<int> rank(size_t(real), 0);
    {
        std::vector<int> waiting(static_cast<size_t>(real));
        std::vector<int> queue;
        for (int v = 0; v < real; ++v) {
            waiting[size_t(v)] = int(predecessors[size_t(v)].size());
            if (waiting[size_t(v)] == 0) queue.push_back(v);
        }
        for (size_t head = 0; head < queue.size(); ++head) {
            const int v = queue[head];
            int r = 0;
            // All predecessors are ranked by the time v leaves the queue. With links 0→1, 1→2 and
            // 0→2, node 2 gets max(0 + 1, 1 + 1) = 2, so the direct link 0→2 spans two layers.
            for (int p : predecessors[size_t(v)]) r = std::max(r, rank[size_t(p)] + 1);
            rank[size_t(v)] = r;
            for (int w : successors[size_t(v)])
                if (--waiting[size_t(w)] == 0) queue.push_back(w);
        }
    }

    // Long links pass every layer between through a waypoint.
    std::vector<std::pair<int, int>> pairs;
    // The links are copied first because the loop below edits the lists and grows the vectors that
    // hold them.
    for (int v = 0; v < real; ++v)
        for (int w : successors[size_t(v)]) pairs.push_back({v, w});
    QHash<QPair<int, int>, QList<int>> chains;
    for (const auto &[s, t] : pairs) {
        if (rank[size_t(t)] - rank[size_t(s)] <= 1) continue;
        // One entry is removed per pair, so repeated links each get a chain of their own.
        successors[size_t(s)].removeOne(t);
        predecessors[size_t(t)].removeOne(s);
        QList<int> chain;
        int previous = s;
        for (int r = rank[size_t(s)] + 1; r < rank[size_t(t)]; ++r) {
            // Waypoints are numbered after the input nodes, which is what isDummy relies on. A
            // link from rank 0 to rank 3 gets two of them, at ranks 1 and 2.
            const int d = int(rank.size());
            rank.push_back(r);
            successors.emplace_back();
            predecessors.emplace_back();
            successors[size_t(previous)].append(d);
            predecessors[size_t(d)].append(previous);
            chain.append(d);
            previous = d;
        }
        successors[size_t(previous)].append(t);
        predecessors[size_t(t)].append(previous);
        chains.insert({s, t}, chain);
    }
    const int total = int(rank.size());
    auto isDummy = [real](int v) { return v >= real; };

    int layerCount = 0;
    for (int r : rank) layerCount = std::max(layerCount, r + 1);
    // No layer is empty, because a node of rank r has a predecessor of rank r - 1. There is at
    // least one layer, so layers.size() - 1 below cannot wrap around.
    Layers layers(static_cast<size_t>(layerCount));
    std::vector<int> position(size_t(total), 0);
    for (int v = 0; v < total; ++v) {
        std::vector<int> &layer = layers[size_t(rank[size_t(v)])];
        position[size_t(v)] = int(layer.size());
        layer.push_back(v);
    }

    if (options.reduceCrossings) {
        qint64 best = countBilayerCrossings(layers, successors, position, rank);
        Layers bestLayers = layers;
        // Each sweep goes on from the order the last one left, even if that was worse, so it can
        // move past a poor arrangement. The best order is kept apart and replaced only by a
        // strictly lower count, so the earliest wins a tie.
        for (int sweep = 0; sweep < options.orderingSweeps; ++sweep) {
            for (size_t l = 1; l < layers.size(); ++l)
                reorderByBarycenter(layers[l], layers[l - 1], predecessors, position);
            for (size_t l = 1; l < layers.size(); ++l) reorderByMedian(layers[l], layers[l - 1], predecessors, position);
            // The upward runs start at the last layer but one and order each layer against the one
            // below, hence the successors. With three layers, l takes the values 1 and 0.
            for (size_t l = layers.size() - 1; l-- > 0;) reorderByMedian(layers[l], layers[l + 1], successors, position);
            for (size_t l = layers.size() - 1; l-- > 0;)
                reorderByBarycenter(layers[l], layers[l + 1], successors, position);
            transposePhase(layers, successors, predecessors, position, rank);
            const qint64 count = countBilayerCrossings(layers, successors, position, rank);
            if (count < best) {
                best = count;
                bestLayers = layers;
            }
        }
        // position still describes the last sweep after this, not the restored order. The steps
        // below must read places from layers alone.
        layers = std::move(bestLayers);
    }

    auto widthOf = [&](int v) { return isDummy(v) ? 0.0 : nodeOf[size_t(v)]->width; };
    auto heightOf = [&](int v) { return isDummy(v) ? 0.0 : nodeOf[size_t(v)]->height; };
    std::vector<QPointF> centre(static_cast<size_t>(total));
    double y = 0;
    for (const std::vector<int> &layer : layers) {
        double x = 0, band = 0;
        for (int v : layer) band = std::max(band, heightOf(v));
        // A layer whose tallest node is lower than 1 still gets a band of 8, so its centre line
        // stays clear of the band's top.
        if (band < 1) band = 8;
        for (int v : layer) {
            if (isDummy(v)) {
                // A waypoint takes the current x without advancing it. With the default spacing of
                // 72, a node of width 100 has its centre at 50, a waypoint after it sits at 172,
                // and a following node of width 50 is centred at 197.
                centre[size_t(v)] = QPointF(x, y + band / 2);
                continue;
            }
            centre[size_t(v)] = QPointF(x + widthOf(v) / 2, y + band / 2);
            x += widthOf(v) + options.nodeSpacing;
        }
        y += band + options.layerSpacing;
    }

    LayoutResult out;
    bool any = false;
    for (const std::vector<int> &layer : layers) {
        for (int v : layer) {
            if (isDummy(v)) continue;
            const QPointF c = centre[size_t(v)];
            out.positions.insert(nodeOf[size_t(v)]->id, c);
            const LayoutRect box{c.x() - widthOf(v) / 2, c.y() - heightOf(v) / 2, c.x() + widthOf(v) / 2,
                                 c.y() + heightOf(v) / 2};
            // The first box replaces the bounds outright, so their initial value never enters the
            // minimum and maximum. Waypoints do not widen the bounds.
            if (!any) {
                out.bounds = box;
                any = true;
            } else {
                out.bounds = {std::min(out.bounds.left, box.left), std::min(out.bounds.top, box.top),
                              std::max(out.bounds.right, box.right), std::max(out.bounds.bottom, box.bottom)};
            }
        }
    }
    for (const LayoutRawEdge &e : input.edges) {
        const auto a = indexOf.constFind(e.from), b = indexOf.constFind(e.to);
        if (a == indexOf.constEnd() || b == indexOf.constEnd() || *a == *b) continue;
        LayoutRoutedEdge routed;
        routed.from = e.from;
        routed.to = e.to;
        routed.kind = e.kind;
        // Routes are built from the input edges, not from successors, so links deleted to break
        // cycles are included. Those have no chain and, like links between adjacent layers, get an
        // empty point list. The points hold waypoints only, not the centres of the end nodes.
        for (int d : chains.value({*a, *b})) routed.points.append(centre[size_t(d)]);
        out.routedEdges.append(routed);
    }
    return out;
}

} // namespace zd

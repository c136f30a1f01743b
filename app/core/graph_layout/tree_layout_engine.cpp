/*
 * Lays out graphs as tidy trees, with parents centred over their children and subtrees packed as
 * closely as their outlines allow. Each first-parent tree is built into a flat pre-order vector,
 * given relative x values bottom-up, then turned into absolute places top-down. Optionally its
 * siblings are reordered by where their other links lead, and the tree is laid out again. The
 * finished trees are set side by side from left to right; the horizontal direction runs the same
 * code on swapped axes.
 */
#include "core/graph_layout/tree_layout_engine.h"

#include <QSet>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace zd {
namespace {

// Nodes refer to each other by index in the tree's vector, with -1 for none. `prelim` is the
// node's x before its ancestors' offsets, and `mod` is the offset handed to all its descendants.
// `shift` and `change` hold spacing owed to siblings until executeShifts spreads it. `thread` lets
// a leaf continue an outline into a neighbouring subtree, and `ancestor` helps find which sibling
// subtree an outline node belongs to.
struct TNode {
    QString id;
    double width = 0;
    double height = 0;
    int depth = 0;
    int parent = -1;
    std::vector<int> children;
    double prelim = 0;
    double mod = 0;
    double shift = 0;
    double change = 0;
    int thread = -1;
    int ancestor = 0;
    int number = 1;
    // Index in the parent's children.
    int place = 0;
};

// Places are in the tree's own frame, where `bounds.left` need not be zero; computeVertical moves
// them into line.
struct SubtreeResult {
    LayoutPositions positions;
    LayoutRect bounds;
};

struct LinkPair {
    QString from;
    QString to;
};

// One layout of one tree: all nodes live in a flat vector and every walk uses an explicit
// stack, so a long chain cannot exhaust the call stack.
class TidyTree {
public:
    // Keeps references only, so all three arguments must outlive the object. Since `childLists` is
    // not copied, a reordering made between two layouts is seen by the second.
    TidyTree(const TreeLayoutOptions &options, const QHash<QString, const LayoutNode *> &byId,
             const QHash<QString, QStringList> &childLists)
        : m_options(options), m_byId(byId), m_childLists(childLists) {}

    // The steps depend on each other in this order. The vector is rebuilt from scratch, so the
    // call can be repeated for the same root.
    SubtreeResult layoutSubtree(const QString &root) {
        buildFrom(root);
        firstWalk();
        const std::map<int, double> layerY = computeLayerYs();
        return secondWalk(layerY);
    }

    // Nodes in pre-order of the last layout, with their subtree ends (exclusive).
    const std::vector<TNode> &nodes() const { return m_nodes; }

private:
    // Depth-first, adding each node when it is first entered, which gives the pre-order that
    // reorderSiblingsByBarycenter relies on for its index ranges. An id without a source node
    // keeps a zero size.
    void buildFrom(const QString &root) {
        m_nodes.clear();
        QSet<QString> inTree;
        auto make = [&](const QString &id, int parent, int depth, int number) {
            TNode n;
            n.id = id;
            if (const LayoutNode *src = m_byId.value(id)) {
                n.width = src->width;
                n.height = src->height;
            }
            n.parent = parent;
            n.depth = depth;
            n.number = number;
            n.place = number - 1;
            // Each node starts as its own `ancestor`; apportion overwrites this along the right
            // outline.
            n.ancestor = int(m_nodes.size());
            m_nodes.push_back(std::move(n));
            inTree.insert(id);
            return int(m_nodes.size()) - 1;
        };
        struct Frame {
            int node;
            qsizetype next;
        };
        std::vector<Frame> stack;
        stack.push_back({make(root, -1, 0, 1), 0});
        while (!stack.empty()) {
            Frame &top = stack.back();
            const QStringList &kids = m_childLists[m_nodes[top.node].id];
            if (top.next >= kids.size()) {
                stack.pop_back();
                continue;
            }
            // Advances the cursor through `top` before the push at the end of the loop, which may
            // move the frames.
            const QString child = kids.at(top.next++);
            // A loop of first parents would lead back into the tree; stop there.
            if (inTree.contains(child)) continue;
            const int parent = top.node;
            // Counts accepted children only, so skipped entries leave no gap and `place` matches
            // the index in the parent's list.
            const int number = int(m_nodes[parent].children.size()) + 1;
            const int made = make(child, parent, m_nodes[parent].depth + 1, number);
            m_nodes[parent].children.push_back(made);
            stack.push_back({made, 0});
        }
    }

    // Distance between centres: half of both widths plus a gap that grows with them but never
    // falls below the minimum. Widths 100 and 60 with a ratio of 0.5 and a minimum of 20 give 80 +
    // 40 = 120.
    double siblingDistance(int a, int b) const {
        const double m = (m_nodes[a].width + m_nodes[b].width) / 2;
        return m + std::max(m_options.siblingGapRatio * m, m_options.minSiblingGap);
    }
    int leftSibling(int v) const {
        const TNode &n = m_nodes[v];
        if (n.parent < 0 || n.place == 0) return -1;
        return m_nodes[n.parent].children[n.place - 1];
    }
    // Next node down the left outline: the first child, or for a leaf its thread. A result of -1
    // means the outline ends here.
    int nextLeft(int v) const {
        const TNode &n = m_nodes[v];
        return n.children.empty() ? n.thread : n.children.front();
    }
    int nextRight(int v) const {
        const TNode &n = m_nodes[v];
        return n.children.empty() ? n.thread : n.children.back();
    }

    // Moves the subtree of `wr` at once and records how the siblings between `wl` and `wr` share
    // the move, so they need no visit now. For numbers 1 and 4 and a shift of 30, `wr` gets a
    // change of -10 and `wl` one of +10. Equal numbers would divide by zero and need no spreading.
    void moveSubtree(int wl, int wr, double shift) {
        const int k = m_nodes[wr].number - m_nodes[wl].number;
        if (k == 0) return;
        m_nodes[wr].change -= shift / k;
        m_nodes[wr].shift += shift;
        m_nodes[wl].change += shift / k;
        m_nodes[wr].prelim += shift;
        m_nodes[wr].mod += shift;
    }

    // Pays out the recorded spacing in one pass from right to left. For a shift of 30 between
    // children 1 and 4, child 4 gets nothing more, child 3 gets 20, child 2 gets 10 and child 1
    // gets 0, which spaces the middle ones evenly.
    void executeShifts(int v) {
        double shift = 0, change = 0;
        const std::vector<int> &kids = m_nodes[v].children;
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            TNode &c = m_nodes[*it];
            c.prelim += shift;
            c.mod += shift;
            change += c.change;
            shift += c.shift + change;
        }
    }

    // Pushes the subtree of `v` right until it clears all siblings to its left. Four cursors go
    // down level by level: `vil` and `vir` on the two facing outlines, `vol` and `vor` on the
    // outer ones. Each `s` variable sums the `mod` values along its cursor's path, so `prelim`
    // plus that sum is comparable between subtrees. Returns the default ancestor for the next
    // sibling.
    int apportion(int v, int defaultAncestor) {
        const int w = leftSibling(v);
        if (w < 0) return defaultAncestor;
        int vir = v, vor = v, vil = w;
        int vol = m_nodes[m_nodes[v].parent].children.front();
        double sir = m_nodes[vir].mod, sor = m_nodes[vor].mod;
        double sil = m_nodes[vil].mod, sol = m_nodes[vol].mod;
        while (nextRight(vil) >= 0 && nextLeft(vir) >= 0) {
            vil = nextRight(vil);
            vir = nextLeft(vir);
            vol = nextLeft(vol);
            vor = nextRight(vor);
            // Marks the right outline as part of `v`, so a later sibling that collides with it can
            // tell whom to spread the shift from.
            m_nodes[vor].ancestor = v;
            // Positive when the facing boxes are closer than subtreeGap. A left node at 100 of
            // width 40 and a right one at 110 of width 60 with a gap of 20 give -10 + 50 + 20 =
            // 60.
            const double shift = (m_nodes[vil].prelim + sil) - (m_nodes[vir].prelim + sir) +
                                 (m_nodes[vil].width + m_nodes[vir].width) / 2 + m_options.subtreeGap;
            if (shift > 0) {
                const int anc = m_nodes[vil].ancestor;
                // The recorded ancestor may date from a deeper level; it counts only if it is a
                // sibling of `v`, otherwise the default stands in.
                const int a = m_nodes[anc].parent == m_nodes[v].parent ? anc : defaultAncestor;
                moveSubtree(a, v, shift);
                // Both sums already include the old `mod` of `v`, so they must follow the move
                // just made.
                sir += shift;
                sor += shift;
            }
            sil += m_nodes[vil].mod;
            sir += m_nodes[vir].mod;
            sol += m_nodes[vol].mod;
            sor += m_nodes[vor].mod;
        }
        // The left side is deeper: the end of `v`'s right outline is threaded to the rest of it.
        // The `mod` correction keeps sums right across the thread. `vor` has no children here, so
        // secondWalk never hands this value to a node.
        if (nextRight(vil) >= 0 && nextRight(vor) < 0) {
            m_nodes[vor].thread = nextRight(vil);
            m_nodes[vor].mod += sil - sor;
        }
        // The subtree of `v` is deeper: the left outline continues into it, and `v` becomes the
        // default ancestor because it now supplies the lower part of the outline that later
        // siblings meet.
        if (nextLeft(vir) >= 0 && nextLeft(vol) < 0) {
            m_nodes[vol].thread = nextLeft(vir);
            m_nodes[vol].mod += sir - sol;
            defaultAncestor = v;
        }
        return defaultAncestor;
    }

    // Runs once all children are finished and apportioned. A node with a left sibling is placed
    // beside it, and `mod` then brings the children under it: children at 0 and 120 have midpoint
    // 60, so a parent placed at 200 gets a `mod` of 140 and they end at 140 and 260. Because `mod`
    // is assigned here, apportion may only add to it afterwards.
    void finishNode(int v) {
        TNode &n = m_nodes[v];
        const int u = leftSibling(v);
        if (n.children.empty()) {
            n.prelim = u < 0 ? 0 : m_nodes[u].prelim + siblingDistance(u, v);
            return;
        }
        executeShifts(v);
        const double midpoint =
            (m_nodes[m_nodes[v].children.front()].prelim + m_nodes[m_nodes[v].children.back()].prelim) / 2;
        if (u >= 0) {
            m_nodes[v].prelim = m_nodes[u].prelim + siblingDistance(u, v);
            m_nodes[v].mod = m_nodes[v].prelim - midpoint;
        } else {
            m_nodes[v].prelim = midpoint;
        }
    }

    // Post-order: each child is walked and then apportioned against its left siblings.
    void firstWalk() {
        struct Frame {
            int node;
            size_t next;
            int defaultAncestor;
        };
        std::vector<Frame> stack;
        // Sibling spreading starts with the first child as default ancestor; a leaf has none and
        // never uses the -1.
        stack.push_back({0, 0, m_nodes[0].children.empty() ? -1 : m_nodes[0].children.front()});
        while (!stack.empty()) {
            Frame &top = stack.back();
            const TNode &n = m_nodes[top.node];
            // Apportioning happens before the next child is pushed, so that child is placed beside
            // its left sibling's already shifted position.
            if (top.next > 0) {
                // The child walked last is done: apportion it.
                const int done = n.children[top.next - 1];
                top.defaultAncestor = apportion(done, top.defaultAncestor);
            }
            if (top.next < n.children.size()) {
                const int child = n.children[top.next++];
                const TNode &c = m_nodes[child];
                stack.push_back({child, 0, c.children.empty() ? -1 : c.children.front()});
                continue;
            }
            const int v = top.node;
            stack.pop_back();
            finishNode(v);
        }
    }

    // Each level is as tall as its tallest node, and nodes are centred on it. Tallest heights of
    // 40 and 60 with a level gap of 50 give centres at 20 and 120. The map's ascending depth order
    // is what makes the running sum valid. A level where no node has a height gets no entry and
    // uses up no gap.
    std::map<int, double> computeLayerYs() const {
        std::map<int, double> tallest;
        for (const TNode &n : m_nodes) {
            if (n.height <= 0) continue;
            double &h = tallest[n.depth];
            h = std::max(h, n.height);
        }
        std::map<int, double> centre;
        double acc = 0;
        for (const auto &[depth, height] : tallest) {
            centre[depth] = acc + height / 2;
            acc += height + m_options.levelGap;
        }
        return centre;
    }

    // Each stack entry carries the sum of the `mod` values of the node's ancestors; adding
    // `prelim` gives the final x. The node's own `mod` is passed on to its children only.
    SubtreeResult secondWalk(const std::map<int, double> &layerY) const {
        SubtreeResult out;
        double left = 0, top = 0, right = 0, bottom = 0;
        bool any = false;
        std::vector<std::pair<int, double>> stack{{0, 0.0}};
        while (!stack.empty()) {
            const auto [v, m] = stack.back();
            stack.pop_back();
            const TNode &n = m_nodes[v];
            const auto y = layerY.find(n.depth);
            const QPointF c(n.prelim + m, y == layerY.end() ? 0.0 : y->second);
            out.positions.insert(n.id, c);
            const double l = c.x() - n.width / 2, r = c.x() + n.width / 2;
            const double t = c.y() - n.height / 2, b = c.y() + n.height / 2;
            if (!any) {
                left = l, right = r, top = t, bottom = b;
                any = true;
            } else {
                left = std::min(left, l), right = std::max(right, r);
                top = std::min(top, t), bottom = std::max(bottom, b);
            }
            // Pushed in reverse so that the leftmost child is popped first and positions are
            // stored in pre-order.
            for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back({*it, m + n.mod});
        }
        out.bounds = {left, top, right, bottom};
        return out;
    }

    const TreeLayoutOptions &m_options;
    const QHash<QString, const LayoutNode *> &m_byId;
    const QHash<QString, QStringList> &m_childLists;
    std::vector<TNode> m_nodes;
};

// Sorts every child list of the tree just laid out by the mean x of the places that non-tree
// links leaving each child's subtree reach. Returns whether any list changed.
bool reorderSiblingsByBarycenter(const std::vector<TNode> &tree, QHash<QString, QStringList> &childLists,
                                 const QList<LinkPair> &linkPairs, const QHash<QString, QString> &parentOf,
                                 const LayoutPositions &positions) {
    // Pre-order index ranges stand for the subtree sets: the tree vector is in pre-order.
    QHash<QString, int> order;
    for (int i = 0; i < int(tree.size()); ++i) order.insert(tree[i].id, i);
    std::vector<int> end(tree.size());
    // Walking backwards means the last child's end is known before its parent needs it. With node
    // 0 over 1 and 3, and 2 under 1, the ends are 4, 3, 3 and 4, so the subtree of 1 is the range
    // from 1 up to but not including 3.
    for (int i = int(tree.size()) - 1; i >= 0; --i) {
        int e = i + 1;
        if (!tree[i].children.empty()) e = end[tree[i].children.back()];
        end[i] = e;
    }
    // Links that are not tree edges and whose ends both lie in this tree.
    struct Link {
        int a;
        int b;
    };
    std::vector<Link> links;
    for (const LinkPair &p : linkPairs) {
        const auto ia = order.constFind(p.from), ib = order.constFind(p.to);
        // The parent recorded in the tree is checked too, because a link that closes a loop may be
        // a first-parent edge that buildFrom skipped; it then counts as an extra link.
        const bool treeEdge = ib != order.constEnd() && ia != order.constEnd() && parentOf.value(p.to) == p.from &&
                              tree[*ib].parent == *ia;
        if (treeEdge) continue;
        links.push_back({ia == order.constEnd() ? -1 : *ia, ib == order.constEnd() ? -1 : *ib});
    }
    std::vector<double> bary(tree.size(), 0);
    std::vector<char> known(tree.size(), 0);
    auto xOf = [&](int i) { return positions.value(tree[i].id).value_or(QPointF()).x(); };
    // Mean x of the outside ends of links that cross the subtree's border; links wholly inside or
    // outside say nothing about its place. Without any, the child's own x stands in. With children
    // at 0 and 100, links from the first to places at 200 and 300 give it 250, so the second,
    // keeping 100, moves in front.
    auto baryOf = [&](int v) {
        if (known[v]) return bary[v];
        double sum = 0;
        int count = 0;
        auto inside = [&](int i) { return i >= v && i < end[v]; };
        for (const Link &l : links) {
            if (l.a < 0 || l.b < 0) continue; // the other end has no place in this tree
            const bool ia = inside(l.a), ib = inside(l.b);
            if (ia == ib) continue;
            sum += xOf(ia ? l.b : l.a);
            ++count;
        }
        bary[v] = count > 0 ? sum / count : xOf(v);
        known[v] = 1;
        return bary[v];
    };
    bool changed = false;
    for (const TNode &n : tree) {
        if (n.children.size() < 2) continue;
        std::vector<std::pair<double, int>> keyed;
        for (int c : n.children) keyed.push_back({baryOf(c), c});
        // Stable, so children with equal keys keep their present order.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &l, const auto &r) { return l.first < r.first; });
        bool differs = false;
        for (size_t i = 0; i < keyed.size(); ++i) differs = differs || keyed[i].second != n.children[i];
        if (!differs) continue;
        changed = true;
        // The child list may hold entries the tree skipped (loops); keep those after the rest.
        QStringList sorted;
        for (const auto &k : keyed) sorted.append(tree[k.second].id);
        // Writes into the shared child lists, which the next layoutSubtree call reads; `tree`
        // itself keeps the old order.
        QStringList &list = childLists[n.id];
        for (const QString &id : std::as_const(list))
            if (!sorted.contains(id)) sorted.append(id);
        list = sorted;
    }
    return changed;
}

} // namespace

LayoutResult TreeLayoutEngine::compute(const LayoutInput &input) const {
    if (input.nodes.isEmpty()) return {};
    return options.direction == TreeDirection::horizontal ? computeHorizontal(input) : computeVertical(input);
}

// Repeated ids collapse to one place, using the size of the last node with that id. Only positions
// and bounds are filled in; the routed edges stay empty.
LayoutResult TreeLayoutEngine::computeVertical(const LayoutInput &input) const {
    QHash<QString, const LayoutNode *> byId;
    for (const LayoutNode &n : input.nodes) byId.insert(n.id, &n);
    FirstParentForest forest = FirstParentForest::build(input);
    QList<LinkPair> linkPairs;
    for (const LayoutRawEdge &e : input.edges) {
        if (e.from == e.to || !byId.contains(e.from) || !byId.contains(e.to)) continue;
        linkPairs.append({e.from, e.to});
    }
    QStringList roots = forest.roots;
    // No roots means every node has a first parent, as in a→b, b→a. The walk then starts at the
    // first input node, and buildFrom stops where the loop closes.
    if (roots.isEmpty()) roots.append(input.nodes.first().id);

    LayoutResult result;
    double cursor = 0;
    bool any = false;
    for (const QString &root : std::as_const(roots)) {
        TidyTree tree(options, byId, forest.children);
        SubtreeResult sub = tree.layoutSubtree(root);
        // At most one reordering per tree: the second layout is taken as it is and not checked for
        // further changes.
        if (options.reorderSiblings &&
            reorderSiblingsByBarycenter(tree.nodes(), forest.children, linkPairs, forest.parent, sub.positions)) {
            sub = tree.layoutSubtree(root);
        }
        // Brings the tree's left edge to the cursor. A tree spanning -30 to 170 moves by 30 to
        // span 0 to 200, and with a subtreeGap of 40 the next one starts at 240. Heights are left
        // alone, as each tree computes its levels from y = 0.
        const double dx = cursor - sub.bounds.left;
        for (qsizetype i = 0; i < sub.positions.size(); ++i)
            result.positions.insert(sub.positions.ids().at(i), sub.positions.points().at(i) + QPointF(dx, 0));
        const LayoutRect moved{sub.bounds.left + dx, sub.bounds.top, sub.bounds.right + dx, sub.bounds.bottom};
        if (!any) {
            result.bounds = moved;
            any = true;
        } else {
            result.bounds.left = std::min(result.bounds.left, moved.left);
            result.bounds.top = std::min(result.bounds.top, moved.top);
            result.bounds.right = std::max(result.bounds.right, moved.right);
            result.bounds.bottom = std::max(result.bounds.bottom, moved.bottom);
        }
        cursor = moved.right + options.subtreeGap;
    }
    return result;
}

// Swaps width and height, lays the tree out vertically and swaps x and y back, so levels run left
// to right and siblings top to bottom. Edges are copied unchanged, which keeps the same first
// parents and child order.
LayoutResult TreeLayoutEngine::computeHorizontal(const LayoutInput &input) const {
    LayoutInput transposed;
    transposed.edges = input.edges;
    transposed.nodes.reserve(input.nodes.size());
    for (const LayoutNode &n : input.nodes) {
        LayoutNode t;
        t.id = n.id;
        t.label = n.label;
        t.group = n.group;
        t.width = n.height;
        t.height = n.width;
        transposed.nodes.append(t);
    }
    const LayoutResult vertical = computeVertical(transposed);
    LayoutResult out;
    for (qsizetype i = 0; i < vertical.positions.size(); ++i) {
        const QPointF p = vertical.positions.points().at(i);
        out.positions.insert(vertical.positions.ids().at(i), QPointF(p.y(), p.x()));
    }
    // The sides swap like the points: the vertical top becomes the left, and the vertical right
    // becomes the bottom.
    out.bounds = {vertical.bounds.top, vertical.bounds.left, vertical.bounds.bottom, vertical.bounds.right};
    return out;
}

} // namespace zd

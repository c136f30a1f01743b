/*
 * Turns any graph into a breadth-first tree around a chosen centre and places it on nested rings.
 * One list, `order`, drives everything: walked backwards it sizes each subtree from its children,
 * walked forwards it places children around parents that already have a place and an angle. Links
 * count in both directions, and nodes the centre cannot reach are hung directly on it. Sorted
 * neighbours and tie-breaks by id keep the result independent of the order of the links.
 */
#include "core/graph_layout/radial_layout_engine.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zd {
namespace {
// Every level at least doubles a subtree's extent, so a deep chain would run off to infinity
// within a thousand levels; radii stop here to keep every place finite.
constexpr double kMaxRadius = 1e9;
} // namespace

// Needs at least one node, since the fallback starts from the first. Self-loops and links to
// unknown ids do not count as incoming. If none or several nodes lack an incoming link, the
// highest degree wins, so a→b, b→a gives a by the id tie-break.
QString RadialLayoutEngine::chooseCenter(const LayoutInput &input, const QHash<QString, const LayoutNode *> &byId,
                                         const QHash<QString, int> &degree) {
    QSet<QString> hasIncoming;
    for (const LayoutRawEdge &e : input.edges) {
        if (e.from == e.to || !byId.contains(e.from) || !byId.contains(e.to)) continue;
        hasIncoming.insert(e.to);
    }
    QStringList withoutIncoming;
    QSet<QString> seen;
    for (const LayoutNode &n : input.nodes) {
        if (seen.contains(n.id)) continue;
        seen.insert(n.id);
        if (!hasIncoming.contains(n.id)) withoutIncoming.append(n.id);
    }
    if (withoutIncoming.size() == 1) return withoutIncoming.first();
    QString best = input.nodes.first().id;
    for (const LayoutNode &n : input.nodes) {
        const int d = degree.value(n.id), bd = degree.value(best);
        if (d > bd || (d == bd && n.id < best)) best = n.id;
    }
    return best;
}

LayoutResult RadialLayoutEngine::compute(const LayoutInput &input) const {
    if (input.nodes.isEmpty()) return {};
    QHash<QString, const LayoutNode *> byId;
    for (const LayoutNode &n : input.nodes) byId.insert(n.id, &n);
    LayoutResult out;
    // Tests distinct ids, so an input that repeats a single id also ends here.
    if (byId.size() == 1) {
        const LayoutNode *n = byId.begin().value();
        out.positions.insert(n->id, QPointF(0, 0));
        out.bounds = {-n->width / 2, -n->height / 2, n->width / 2, n->height / 2};
        return out;
    }
    QHash<QString, QStringList> adjacency;
    QHash<QString, int> degree;
    for (const LayoutNode &n : input.nodes) {
        adjacency.insert(n.id, {});
        degree.insert(n.id, 0);
    }
    for (const LayoutRawEdge &e : input.edges) {
        if (e.from == e.to || !byId.contains(e.from) || !byId.contains(e.to)) continue;
        adjacency[e.from].append(e.to);
        adjacency[e.to].append(e.from);
        degree[e.from] += 1;
        degree[e.to] += 1;
    }
    const QString centre = chooseCenter(input, byId, degree);

    // The ring tree, breadth first; `order` lists nodes as they were reached.
    QHash<QString, int> depth;
    QHash<QString, QStringList> children;
    QStringList order{centre};
    depth.insert(centre, 0);
    for (qsizetype head = 0; head < order.size(); ++head) {
        const QString v = order.at(head);
        QStringList neighbours = adjacency.value(v);
        // Parallel links leave repeated neighbours in the list; the depth check below drops the
        // repeats.
        std::sort(neighbours.begin(), neighbours.end());
        for (const QString &w : std::as_const(neighbours)) {
            if (depth.contains(w)) continue;
            depth.insert(w, depth.value(v) + 1);
            children[v].append(w);
            order.append(w);
        }
    }
    // Nodes from other components join the first ring as leaves; the links among them are not
    // followed.
    for (const LayoutNode &n : input.nodes) {
        if (depth.contains(n.id)) continue;
        depth.insert(n.id, 1);
        children[centre].append(n.id);
        order.append(n.id);
    }

    // Half the diagonal, the radius of a circle that holds the box at any angle: a 60 by 80 node
    // gives 50.
    auto nodeBound = [&](const QString &id) {
        const LayoutNode *n = byId.value(id);
        return std::sqrt(n->width * n->width + n->height * n->height) / 2;
    };
    // The centre fans over the full circle, any other node over 225 degrees.
    auto availFor = [&](const QString &id) { return id == centre ? 2 * std::numbers::pi : 5 * std::numbers::pi / 4; };

    // Extents bottom-up: the reversed breadth-first order visits every child before its parent.
    QHash<QString, double> ringRadius, extent;
    for (qsizetype i = order.size() - 1; i >= 0; --i) {
        const QString &v = order.at(i);
        const double b = nodeBound(v);
        const QStringList kids = children.value(v);
        if (kids.isEmpty()) {
            extent.insert(v, b);
            continue;
        }
        double maxExt = 0, need = 0;
        for (const QString &c : kids) {
            const double e = extent.value(c);
            maxExt = std::max(maxExt, e);
            need += 2 * e + options.siblingGap;
        }
        // The radius must give the children enough arc and keep them clear of the parent. With
        // four leaf children and all bounds 50, ringGap 64 and siblingGap 30, `need` is 520, so
        // the arc asks for about 83 and the clearance for 164. The centre's stricter floor, 50 +
        // 95 + 64, raises the radius to 209, and the extent becomes 259.
        double r = std::max(need / availFor(v), b + maxExt + options.ringGap);
        if (v == centre) r = std::max(r, b + 1.9 * maxExt + options.ringGap);
        r = std::min(r, kMaxRadius);
        ringRadius.insert(v, r);
        extent.insert(v, std::min(r + maxExt, kMaxRadius));
    }

    // Places top-down in the same breadth-first order.
    QHash<QString, QPointF> centreOf;
    QHash<QString, double> angleOf;
    centreOf.insert(centre, QPointF(0, 0));
    angleOf.insert(centre, 0);
    for (const QString &v : std::as_const(order)) {
        const QStringList kids = children.value(v);
        if (kids.isEmpty()) continue;
        const double span = availFor(v);
        // Centres the fan on the direction in which `v` itself was placed, so it opens away from
        // its parent.
        const double start = v == centre ? 0 : angleOf.value(v) - span / 2;
        double total = 0;
        for (const QString &c : kids) total += 2 * extent.value(c) + options.siblingGap;
        double t = 0;
        const QPointF here = centreOf.value(v);
        const double r = ringRadius.value(v);
        for (const QString &c : kids) {
            // Each child sits in the middle of its slice. Four equal children of the centre have a
            // share of 0.25 each and land at 45, 135, 225 and 315 degrees.
            const double share = (2 * extent.value(c) + options.siblingGap) / total;
            const double theta = start + (t + share / 2) * span;
            centreOf.insert(c, here + QPointF(r * std::cos(theta), r * std::sin(theta)));
            angleOf.insert(c, theta);
            t += share;
        }
    }
    for (const LayoutNode &n : input.nodes) out.positions.insert(n.id, centreOf.value(n.id));
    out.bounds = LayoutResult::boundsOf(input, out.positions);
    return out;
}

} // namespace zd

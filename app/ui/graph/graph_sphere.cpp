/*
 * Spreads note ids over a unit sphere by simulated repulsion and link attraction, then turns and
 * flattens that sphere into screen positions, depths and curved edge routes. layoutSphere
 * recomputes the 3D points only when its key changes, while projectSphere reruns on each turn
 * because it reads just the stored points and the two angles. The auto-rotate timer advances the
 * yaw and projects again, so spherePoints, sphereYaw and spherePitch are the state that links
 * layout, rotation and drawing. projectSphere does nothing until the graph data, the points and
 * the layout centre are set.
 */
#include "ui/graph/graph_sphere.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zd {

// The pair loop costs n² per iteration, so the count falls with n²: 200 up to 387 nodes, 120 for
// 500, 30 for 1000, and 20 from 1225 on. Multiplying as doubles avoids integer overflow.
int sphereIterations(int n) {
    if (n <= 0) return 0;
    const double raw = std::floor(3e7 / (double(n) * double(n)));
    return int(std::clamp(raw, 20.0, 200.0));
}

QHash<QString, Vec3> sphereLayout(const QStringList &idsIn, const QList<std::pair<QString, QString>> &pairs) {
    QStringList ids = idsIn;
    // Sorting and removing duplicates makes the start positions depend on the set of ids, not on
    // the order they arrive in.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const int n = int(ids.size());
    QHash<QString, Vec3> out;
    if (n == 0) return out;
    std::vector<Vec3> p(static_cast<size_t>(n));
    // Golden-angle spiral: heights are evenly spaced and each point turns by the same angle, so
    // the start is already spread out. With n = 4 the heights are 0.75, 0.25, -0.25 and -0.75.
    const double golden = (3 - std::sqrt(5.0)) * std::numbers::pi;
    for (int i = 0; i < n; ++i) {
        const double y = 1 - (i + 0.5) * 2 / n;
        const double r = std::sqrt(std::max(0.0, 1 - y * y));
        const double theta = i * golden;
        p[size_t(i)] = {std::cos(theta) * r, y, std::sin(theta) * r};
    }
    if (n > 1) {
        QHash<QString, int> index;
        for (int i = 0; i < n; ++i) index.insert(ids[i], i);
        std::vector<std::pair<int, int>> links;
        for (const auto &[s, t] : pairs) {
            const auto a = index.constFind(s), b = index.constFind(t);
            // Pairs with an unknown end and self-links are dropped; a pair listed twice pulls
            // twice.
            if (a != index.constEnd() && b != index.constEnd() && *a != *b) links.emplace_back(*a, *b);
        }
        const int iterations = sphereIterations(n);
        const double strength = 0.45 / n;
        std::vector<Vec3> force(static_cast<size_t>(n));
        for (int it = 0; it < iterations; ++it) {
            std::fill(force.begin(), force.end(), Vec3{});
            for (int k = 0; k < n; ++k) {
                const Vec3 pk = p[size_t(k)];
                Vec3 f;
                for (int l = 0; l < n; ++l) {
                    if (l == k) continue;
                    const Vec3 d = pk - p[size_t(l)];
                    // The small term keeps the division finite when two points coincide. Dividing
                    // d by the cube of the distance leaves an inverse-square push.
                    const double q = d.dot(d) + 1e-6;
                    f = f + d * (strength / (q * std::sqrt(q)));
                }
                force[size_t(k)] = f;
            }
            // The pull grows with distance and acts equally on both ends, in opposite directions.
            for (const auto &[s, t] : links) {
                const Vec3 e = (p[size_t(t)] - p[size_t(s)]) * 0.004;
                force[size_t(s)] = force[size_t(s)] + e;
                force[size_t(t)] = force[size_t(t)] - e;
            }
            // Points move only after all forces are summed, so the result does not depend on node
            // order within a pass. The 0.05 cap stops close pairs from being flung away, and
            // normalizing puts each point back on the sphere.
            for (int k = 0; k < n; ++k) {
                Vec3 f = force[size_t(k)];
                const double l = f.length();
                if (l > 0.05) f = f * (0.05 / l);
                p[size_t(k)] = (p[size_t(k)] + f).normalized();
            }
        }
    }
    for (int i = 0; i < n; ++i) out.insert(ids[i], p[size_t(i)]);
    return out;
}

QList<Vec3> greatCircle(const Vec3 &a, const Vec3 &b) {
    // Rounding can push the dot product just past 1, where acos would give NaN.
    const double omega = std::acos(std::clamp(a.dot(b), -1.0, 1.0));
    const double s = std::sin(omega);
    // Equal or opposite points make the sine nearly zero and the weights below unusable, so the
    // two ends are returned alone instead of 17 points.
    if (omega < 1e-4 || std::abs(s) < 1e-4) return {a, b};
    QList<Vec3> out;
    for (int i = 0; i <= 16; ++i) {
        const double f = i / 16.0;
        out.append((a * (std::sin((1 - f) * omega) / s) + b * (std::sin(f * omega) / s)).normalized());
    }
    return out;
}

// Yaw turns about the vertical axis first, then pitch about the horizontal one; layoutSphere's
// angles rely on this order. A yaw of π/2 takes (0, 0, 1) to (1, 0, 0).
Vec3 rotateSphere(const Vec3 &v, double yaw, double pitch) {
    const double x1 = v.x * std::cos(yaw) + v.z * std::sin(yaw);
    const double z1 = -v.x * std::sin(yaw) + v.z * std::cos(yaw);
    const double y2 = v.y * std::cos(pitch) - z1 * std::sin(pitch);
    const double z2 = v.y * std::sin(pitch) + z1 * std::cos(pitch);
    return {x1, y2, z2};
}

void GraphViewState::layoutSphere(GraphData &graph) {
    QStringList ids;
    for (const auto &n : graph.nodes) ids.append(n->id);
    QStringList sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    const QString key = sorted.join(QLatin1Char('|')) + QLatin1Char('#') + QString::number(graph.edges.size());
    // An unchanged key keeps the points and also the angles, so a repeated layout does not undo
    // the user's rotation.
    if (key != sphereLayoutKey || !spherePoints) {
        spherePoints = sphereLayout(ids, edgePairs(graph));
        sphereLayoutKey = key;
        const GraphNode *anchor = nullptr;
        for (const auto &n : graph.nodes) {
            if (n->isCurrent) anchor = n.get();
        }
        // Without a current note the node of highest degree is faced; on a tie the first one
        // stays.
        if (!anchor) {
            for (const auto &n : graph.nodes) {
                if (!anchor || n->degree() > anchor->degree()) anchor = n.get();
            }
        }
        if (anchor) {
            const auto it = spherePoints->constFind(anchor->id);
            if (it != spherePoints->constEnd()) {
                const Vec3 v = *it;
                // This yaw brings the anchor's x to 0, and the full pitch would put it at the
                // exact centre. Taking off 0.25 leaves its y at sin(0.25), about a quarter radius
                // above the centre.
                sphereYaw = std::atan2(-v.x, v.z);
                spherePitch = std::atan2(v.y, -v.x * std::sin(sphereYaw) + v.z * std::cos(sphereYaw)) - 0.25;
            }
        }
    }
    ringGuides.reset();
    projectSphere();
}

void GraphViewState::projectSphere() {
    if (!graphData || !spherePoints || !layoutCenter) return;
    const double r = viewRadius;
    const QPointF c = *layoutCenter;
    auto project = [&](const Vec3 &p, double *depth) {
        const Vec3 v = rotateSphere(p, sphereYaw, spherePitch);
        *depth = std::clamp((v.z + 1) / 2, 0.0, 1.0);
        // Screen y grows downwards, hence the minus sign.
        return QPointF(c.x() + v.x * r, c.y() - v.y * r);
    };
    for (const auto &n : graphData->nodes) {
        const auto it = spherePoints->constFind(n->id);
        if (it == spherePoints->constEnd()) continue;
        double depth = 1;
        const QPointF at = project(*it, &depth);
        n->x = at.x();
        n->y = at.y();
        n->depth = depth;
    }
    QHash<QString, QList<QPointF>> routes;
    QHash<QString, double> alpha;
    auto route = [&](const GraphEdge &e) {
        const auto a = spherePoints->constFind(e.source), b = spherePoints->constFind(e.target);
        if (a == spherePoints->constEnd() || b == spherePoints->constEnd()) return;
        QList<QPointF> points;
        double depthSum = 0;
        const QList<Vec3> arc = greatCircle(*a, *b);
        for (const Vec3 &p : arc) {
            double depth = 1;
            points.append(project(p, &depth));
            depthSum += depth;
        }
        const double m = depthSum / double(arc.size());
        const bool current = (e.sourceNode && e.sourceNode->isCurrent) || (e.targetNode && e.targetNode->isCurrent);
        routes.insert(e.key(), points);
        // Edges fade towards the back, those of the current note less so: at a mean depth of 0.2
        // they get 0.6, others 0.32.
        alpha.insert(e.key(), current ? 0.5 + 0.5 * m : 0.15 + 0.85 * m);
    };
    for (const GraphEdge &e : graphData->edges) route(e);
    for (const GraphEdge &e : graphData->inferredEdges) route(e);
    // Replacing the whole maps drops routes of edges that are gone.
    edgeRoutes = routes;
    edgeAlpha = alpha;
}

void GraphViewState::stopAutoRotate() {
    if (m_autoRotateTimer) m_autoRotateTimer->stop();
}

void GraphViewState::startAutoRotate() {
    // Stopping comes before the mode check, so calling this outside sphere mode ends a running
    // rotation.
    stopAutoRotate();
    if (layoutMode != GraphLayoutMode::sphere) return;
    if (!m_autoRotateTimer) {
        m_autoRotateTimer = new QTimer;
        m_autoRotateTimer->setInterval(33);
        QObject::connect(m_autoRotateTimer, &QTimer::timeout, m_autoRotateTimer, [this] { autoRotateStep(); });
    }
    m_autoRotateTimer->start();
}

void GraphViewState::autoRotateStep() {
    if (!mounted || !active || layoutMode != GraphLayoutMode::sphere) return;
    // The timer keeps running through these pauses, so rotation resumes by itself once they end
    // and 3 seconds have passed since the last interaction.
    if ((reducedMotion && reducedMotion()) || rotating || hoveredNodeId || focusedNodeId) return;
    if (QDateTime::currentMSecsSinceEpoch() - lastInteractionAt < 3000) return;
    // At 33 ms a step, a full turn takes about 1795 steps, or roughly a minute.
    sphereYaw += 0.0035;
    projectSphere();
    callRepaint();
    if (notifyViewChange) notifyViewChange();
}

} // namespace zd

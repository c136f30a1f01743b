/*
 * Pulls edges of similar direction, length and place towards each other by treating them as chains
 * of points. bundleEdges scores the pairs, keeps the good matches as neighbours, then alternates
 * resampling with rounds of small moves. Resampling gives the chains equal point counts, which the
 * pull relies on because it matches points by index. Edges too short to bend, and the edges of
 * very large graphs, come back as straight lines.
 */
#include "core/graph_layout/edge_bundling.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zd {

namespace {

double len(QPointF p) {
    return std::hypot(p.x(), p.y());
}

double dot(QPointF a, QPointF b) {
    return a.x() * b.x() + a.y() * b.y();
}

struct Pair {
    // Index into the active list, which leaves out short edges, so it can differ from the caller's
    // index.
    int other = 0;
    double weight = 0;
};

struct Active {
    QString id;
    QPointF source;
    QPointF target;
    QPointF vector;
    double length = 0;
    std::vector<Pair> neighbours;
    QList<QPointF> polyline;
};

} // namespace

namespace bundling {

// Measures along the line and returns k + 2 points: both ends, and k evenly spaced between them.
// For (0,0) to (10,0) with k = 1 the target is 1 * 10 / 2 = 5, which adds (5,0). A line without
// length repeats its first point to keep the count.
QList<QPointF> resample(const QList<QPointF> &polyline, int k) {
    const qsizetype n = polyline.size();
    if (n < 2) return polyline;
    std::vector<double> c(size_t(n), 0.0);
    for (qsizetype i = 1; i < n; ++i) c[size_t(i)] = c[size_t(i - 1)] + len(polyline[i] - polyline[i - 1]);
    const double total = c[size_t(n - 1)];
    QList<QPointF> out;
    out.reserve(k + 2);
    out.append(polyline.first());
    if (total >= 1e-9) {
        qsizetype s = 1;
        for (int j = 1; j <= k; ++j) {
            const double target = j * total / (k + 1);
            while (s < n - 1 && c[size_t(s)] < target) ++s;
            const double segment = c[size_t(s)] - c[size_t(s - 1)];
            if (segment < 1e-9) {
                out.append(polyline[s - 1]);
            } else {
                const double f = (target - c[size_t(s - 1)]) / segment;
                out.append(polyline[s - 1] + (polyline[s] - polyline[s - 1]) * f);
            }
        }
    } else {
        for (int j = 0; j < k; ++j) out.append(polyline.first());
    }
    out.append(polyline.last());
    return out;
}

// Projects q onto p, clips the result to p and compares the middle of that stretch with the middle
// of q. For p (0,0)-(10,0) and q (0,2)-(10,2) the stretch is 10 and the middles are 2 apart,
// giving 1 - 4/10 = 0.6. Swapping p and q can change the result, so the caller takes the lower of
// both.
double visibility(QPointF p0, QPointF p1, QPointF q0, QPointF q1) {
    const QPointF v = p1 - p0;
    const double vv = dot(v, v);
    if (vv < 1e-9) return 0;
    const double t0 = dot(q0 - p0, v) / vv, t1 = dot(q1 - p0, v) / vv;
    const double ts = std::max(0.0, std::min(t0, t1));
    const double te = std::min(1.0, std::max(t0, t1));
    if (te - ts <= 0) return 0;
    const QPointF i0 = p0 + v * ts, i1 = p0 + v * te;
    const double lambda = len(i0 - i1);
    if (lambda < 1e-9) return 0;
    const double delta = len((i0 + i1) / 2 - (q0 + q1) / 2);
    return std::max(0.0, 1 - 2 * delta / lambda);
}

} // namespace bundling

BundledEdges bundleEdges(const QList<BundledEdgeInput> &edges) {
    BundledEdges out;
    const qsizetype n = edges.size();
    if (n == 0) return out;
    auto straight = [&out](const BundledEdgeInput &e) {
        out.order.append(e.id);
        out.routes.insert(e.id, {e.source, e.target});
    };
    if (n > 800) {
        for (const BundledEdgeInput &e : edges) straight(e);
        return out;
    }
    int cycles = 6, iterations = 60;
    // Larger graphs get less work: 500 edges give t = 0.4, so 5 cycles and 46 iterations.
    if (n > 300) {
        const double t = std::clamp(double(n - 300) / 500.0, 0.0, 1.0);
        cycles = std::clamp(int(std::round(6 - 3 * t)), 3, 6);
        iterations = std::clamp(int(std::round((1 - 0.6 * t) * 60)), 15, 60);
    }
    std::vector<Active> active;
    for (const BundledEdgeInput &e : edges) {
        const QPointF v = e.target - e.source;
        // The scoring and the spring below divide by the length, so it must not be near zero.
        if (len(v) < 0.001) {
            straight(e);
            continue;
        }
        Active a;
        a.id = e.id;
        a.source = e.source;
        a.target = e.target;
        a.vector = v;
        a.length = len(v);
        active.push_back(std::move(a));
    }
    const size_t m = active.size();
    if (m == 0) return out;
    for (size_t i = 0; i < m; ++i) {
        for (size_t j = i + 1; j < m; ++j) {
            const Active &p = active[i], &q = active[j];
            const double ca = std::abs(dot(p.vector, q.vector)) / (p.length * q.length);
            const double lavg = (p.length + q.length) / 2;
            const double cs = 2 / (lavg / std::min(p.length, q.length) + std::max(p.length, q.length) / lavg);
            const double cp = lavg / (lavg + len((p.source + p.target) / 2 - (q.source + q.target) / 2));
            const double cv = std::min(bundling::visibility(p.source, p.target, q.source, q.target),
                                       bundling::visibility(q.source, q.target, p.source, p.target));
            // One poor factor sinks the pair. Two parallel edges, 10 long and 2 apart, score 1 * 1
            // * 10/12 * 0.6 = 0.5.
            const double c = ca * cs * cp * cv;
            if (c >= 0.05) {
                active[i].neighbours.push_back({int(j), c});
                active[j].neighbours.push_back({int(i), c});
            }
        }
    }
    for (Active &a : active) a.polyline = {a.source, a.target};
    int k = 1;
    double step = 0.04;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        for (Active &a : active) a.polyline = bundling::resample(a.polyline, k);
        for (int it = 0; it < iterations; ++it) {
            // Moves are collected here first, so a round reads only positions from before it.
            std::vector<QList<QPointF>> next(m);
            for (size_t e = 0; e < m; ++e) {
                const Active &a = active[e];
                QList<QPointF> moved = a.polyline;
                const double kp = 0.1 / (a.length * (k + 1));
                // Points 0 and k + 1 are skipped, which keeps the ends on their nodes.
                for (int l = 1; l <= k; ++l) {
                    const QPointF p = a.polyline[l];
                    QPointF f = (a.polyline[l - 1] + a.polyline[l + 1] - 2 * p) * kp;
                    for (const Pair &pair : a.neighbours) {
                        const QPointF d = active[size_t(pair.other)].polyline[l] - p;
                        const double r = len(d);
                        // Dividing by r leaves a pull of size weight at whatever distance;
                        // coinciding points have no direction to pull in.
                        if (r > 1e-6) f += d * (pair.weight / r);
                    }
                    moved[l] = p + f * step;
                }
                next[e] = std::move(moved);
            }
            for (size_t e = 0; e < m; ++e) active[e].polyline = std::move(next[e]);
        }
        // Starting from 60, six cycles run 60, 40, 26, 17, 15 and 15 iterations, while k grows
        // from 1 to 32.
        iterations = std::max(15, (2 * iterations) / 3);
        k *= 2;
        step /= 2;
    }
    for (const Active &a : active) {
        out.order.append(a.id);
        out.routes.insert(a.id, a.polyline);
    }
    return out;
}

} // namespace zd

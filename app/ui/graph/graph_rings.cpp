/*
 * Places graph nodes on concentric time rings, older notes nearer the centre, and gives linked
 * nodes neighbouring angles. `GraphViewState::layoutRings` drives it: it gathers creation times,
 * takes positions and guides from `ringsLayout`, writes them to the nodes, then bends and fades
 * the edges from those new positions. `ringsLayout` gets the angular sectors from
 * `detectCommunities` and the radii from `ringIndex` and `ringStart`, which must be called with
 * the same start and granularity to agree on where a ring begins. Month and year rings follow the
 * local calendar, so a layout depends on the system time zone.
 */
#include "ui/graph/graph_rings.h"

#include "models/note/note_entry.h"
#include "ui/graph/graph_view_state.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

namespace zd {

namespace {

// Seven days of exactly 24 hours: across a daylight saving change, week rings begin an hour
// earlier or later on the local clock.
constexpr qint64 kWeekMs = 604800000;

QDate localDate(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

} // namespace

// Groups nodes by greedy modularity: each starts alone and moves to the neighbouring community
// with the best gain. Sorting the ids and using ordered maps make the numbering independent of the
// input order. Community 0 is the largest, and nodes without links all share the number after the
// last real community.
QHash<QString, int> detectCommunities(const QStringList &idsIn, const IdPairs &pairs) {
    QStringList ids = idsIn;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const int n = int(ids.size());
    QHash<QString, int> index;
    for (int i = 0; i < n; ++i) index.insert(ids[i], i);
    std::vector<std::map<int, double>> w(static_cast<size_t>(n));
    double m2 = 0;
    for (const auto &[s, t] : pairs) {
        const auto a = index.constFind(s), b = index.constFind(t);
        // Pairs with an unknown id or joining a node to itself are ignored; a repeated pair adds
        // to the weight, so it binds its ends more strongly.
        if (a == index.constEnd() || b == index.constEnd() || *a == *b) continue;
        w[size_t(*a)][*b] += 1;
        w[size_t(*b)][*a] += 1;
        m2 += 2;
    }
    std::vector<double> k(static_cast<size_t>(n), 0.0), tot(static_cast<size_t>(n), 0.0);
    std::vector<int> c(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        for (const auto &[j, weight] : w[size_t(i)]) k[size_t(i)] += weight;
        c[size_t(i)] = i;
        tot[size_t(i)] = k[size_t(i)];
    }
    // Without links the gain formula would divide by zero, so everything stays unlinked.
    if (m2 > 0) {
        for (int pass = 0; pass < 20; ++pass) {
            bool moved = false;
            for (int i = 0; i < n; ++i) {
                const double ki = k[size_t(i)];
                if (ki == 0) continue;
                std::map<int, double> toCommunity;
                for (const auto &[j, weight] : w[size_t(i)]) toCommunity[c[size_t(j)]] += weight;
                const int own = c[size_t(i)];
                // The node leaves its community before the comparison, otherwise its own weight
                // would count against staying. The weight is put back below, whether or not it
                // moves.
                tot[size_t(own)] -= ki;
                int best = own;
                const auto ownIt = toCommunity.find(own);
                double bestGain = (ownIt == toCommunity.end() ? 0.0 : ownIt->second) - tot[size_t(own)] * ki / m2;
                for (const auto &[community, weight] : toCommunity) {
                    // Gain is the link weight into the community less the weight expected by
                    // chance. For a single pair a–b, `m2` is 2 and both weights are 1: a joining b
                    // gains 1 - 1 * 1 / 2 = 0.5 against 0 for staying alone, so it moves.
                    const double gain = weight - tot[size_t(community)] * ki / m2;
                    // The margin keeps ties and rounding noise from moving a node back and forth
                    // between equal communities.
                    if (gain > bestGain + 1e-12) {
                        best = community;
                        bestGain = gain;
                    }
                }
                tot[size_t(best)] += ki;
                if (best != own) {
                    c[size_t(i)] = best;
                    moved = true;
                }
            }
            if (!moved) break;
        }
    }
    std::map<int, std::vector<int>> groups;
    for (int i = 0; i < n; ++i) {
        if (k[size_t(i)] > 0) groups[c[size_t(i)]].push_back(i);
    }
    std::vector<std::vector<int>> ordered;
    for (auto &[community, members] : groups) ordered.push_back(std::move(members));
    // Members were added in ascending index order, so `front()` is the smallest id and settles
    // ties between groups of equal size.
    std::sort(ordered.begin(), ordered.end(), [](const std::vector<int> &a, const std::vector<int> &b) {
        if (a.size() != b.size()) return a.size() > b.size();
        return a.front() < b.front();
    });
    QHash<QString, int> out;
    for (int g = 0; g < int(ordered.size()); ++g) {
        for (int i : ordered[size_t(g)]) out.insert(ids[i], g);
    }
    for (int i = 0; i < n; ++i) {
        if (k[size_t(i)] == 0) out.insert(ids[i], int(ordered.size()));
    }
    return out;
}

// Counts whole weeks from `startMs` itself, but calendar months or years by date: 31 January to 1
// February is already month ring 1.
int ringIndex(qint64 startMs, qint64 timeMs, RingGranularity granularity) {
    qint64 r = 0;
    switch (granularity) {
    case RingGranularity::week:
        r = (timeMs - startMs) / kWeekMs;
        break;
    case RingGranularity::month: {
        const QDate a = localDate(startMs), b = localDate(timeMs);
        r = qint64(b.year() - a.year()) * 12 + (b.month() - a.month());
        break;
    }
    case RingGranularity::year:
        r = localDate(timeMs).year() - localDate(startMs).year();
        break;
    }
    // Times before the start fall into ring 0, and the upper bound leaves room for callers to add
    // 1 without overflowing an int.
    return int(std::clamp<qint64>(r, 0, 1073741824));
}

// The counterpart of `ringIndex`. Ring 0 begins at `startMs` for weeks, but at the first of its
// month or year otherwise, which may lie before `startMs`. `addMonths` carries into the next year:
// from November, ring 3 begins on 1 February.
QDateTime ringStart(qint64 startMs, int ring, RingGranularity granularity) {
    switch (granularity) {
    case RingGranularity::week:
        return QDateTime::fromMSecsSinceEpoch(startMs + qint64(ring) * kWeekMs);
    case RingGranularity::month: {
        const QDate a = localDate(startMs);
        return QDateTime(QDate(a.year(), a.month(), 1).addMonths(ring), QTime(0, 0));
    }
    case RingGranularity::year:
        return QDateTime(QDate(localDate(startMs).year() + ring, 1, 1), QTime(0, 0));
    }
    return {};
}

RingGranularity chooseRingGranularity(qint64 startMs, qint64 endMs) {
    const qint64 span = std::abs(endMs - startMs);
    RingGranularity g = span > 94608000000LL ? RingGranularity::year
                        : span > 7776000000LL ? RingGranularity::month
                                              : RingGranularity::week;
    // The span only gives a first guess, at 90 and 1095 days; this coarsens it until at most 12
    // rings remain. 84 days would make 13 week rings, so months are used. Years are the last
    // resort and may exceed 12.
    while (g != RingGranularity::year && ringIndex(startMs, endMs, g) + 1 > 12)
        g = g == RingGranularity::week ? RingGranularity::month : RingGranularity::year;
    return g;
}

// Angle comes from the community, radius from the time. The start and end are taken from `ids`
// alone, so times of other notes do not stretch the rings.
RingsLayout ringsLayout(QPointF centre, const QHash<QString, std::optional<qint64>> &times, const IdPairs &pairs,
                        const QStringList &ids, double inner, double outer) {
    RingsLayout out;
    if (ids.isEmpty()) return out;
    qint64 start = 0, end = 0;
    bool any = false;
    for (const QString &id : ids) {
        const std::optional<qint64> t = times.value(id);
        if (!t || *t <= 0) continue;
        start = any ? std::min(start, *t) : *t;
        end = any ? std::max(end, *t) : *t;
        any = true;
    }
    // A node with no usable time counts as the oldest one and lands in the first ring. If no node
    // has a time, start and end stay 0 and there is a single ring.
    auto timeOf = [&](const QString &id) {
        const std::optional<qint64> t = times.value(id);
        return t && *t >= 1 ? *t : start;
    };
    const RingGranularity g = chooseRingGranularity(start, end);
    out.granularity = g;
    const int last = ringIndex(start, end, g);
    const double width = (outer - inner) / (last + 1);

    const QHash<QString, int> communities = detectCommunities(ids, pairs);
    int largest = 0;
    for (int c : communities) largest = std::max(largest, c);
    std::vector<QStringList> buckets(static_cast<size_t>(largest + 1));
    for (const QString &id : ids) buckets[size_t(communities.value(id))].append(id);
    for (QStringList &bucket : buckets) {
        // Within a sector, nodes run from old to new, with the id deciding equal times so that the
        // order is repeatable.
        std::stable_sort(bucket.begin(), bucket.end(), [&](const QString &a, const QString &b) {
            const qint64 ta = timeOf(a), tb = timeOf(b);
            if (ta != tb) return ta < tb;
            return a < b;
        });
    }
    // Begins at twelve o'clock, as y grows downwards on screen.
    double angle = -std::numbers::pi / 2;
    const double total = double(ids.size());
    for (const QStringList &bucket : buckets) {
        if (bucket.isEmpty()) continue;
        const double sector = double(bucket.size()) * 2 * std::numbers::pi / total;
        for (qsizetype l = 0; l < bucket.size(); ++l) {
            const QString &id = bucket[l];
            // The half step centres each node in its slot: with 8 nodes in all, a community of 4
            // gets 180 degrees and its nodes sit at 22.5, 67.5, 112.5 and 157.5 degrees into it.
            const double a = angle + (double(l) + 0.5) * sector / double(bucket.size());
            const qint64 t = timeOf(id);
            const int r = ringIndex(start, t, g);
            const qint64 ra = ringStart(start, r, g).toMSecsSinceEpoch();
            const qint64 rb = ringStart(start, r + 1, g).toMSecsSinceEpoch();
            // The clamp keeps nodes off the guide circles, and an empty ring interval puts the
            // node in the middle instead of dividing by zero. With inner 90 and width 41, a node
            // halfway through ring 2 gets radius 90 + 2.5 * 41 = 192.5.
            const double f = ra >= rb ? 0.5 : std::clamp(double(t - ra) / double(rb - ra), 0.15, 0.85);
            const double radius = inner + (r + f) * width;
            out.positions.insert(id, centre + QPointF(std::cos(a), std::sin(a)) * radius);
        }
        angle += sector;
    }
    // A guide is the outer edge of its ring, labelled with the time the ring begins; the last one
    // lies at `outer`.
    for (int k = 0; k <= last; ++k) out.guides.append({inner + (k + 1) * width, ringStart(start, k, g)});
    return out;
}

QString ringLabel(const QDateTime &start, RingGranularity granularity, const QString &languageCode) {
    // The prefix tests below also cover regional codes such as zh_TW; other languages get the
    // English field order with month names from their own locale.
    const QString lang = languageCode.isEmpty() ? QStringLiteral("en") : languageCode;
    const QLocale locale(lang);
    const bool zh = lang.startsWith(QLatin1String("zh"));
    const bool de = lang.startsWith(QLatin1String("de"));
    const bool fr = lang.startsWith(QLatin1String("fr"));
    QString format;
    switch (granularity) {
    case RingGranularity::year:
        format = zh ? QStringLiteral("yyyy年") : QStringLiteral("yyyy");
        break;
    case RingGranularity::month:
        format = zh ? QStringLiteral("yyyy年M月") : QStringLiteral("MMM yyyy");
        break;
    case RingGranularity::week:
        format = zh ? QStringLiteral("M月d日") : de ? QStringLiteral("d. MMM") : fr ? QStringLiteral("d MMM") : QStringLiteral("MMM d");
        break;
    }
    return locale.toString(start, format);
}

void GraphViewState::layoutRings(GraphData &graph, QPointF centre, double outerRadius) {
    QHash<QString, std::optional<qint64>> times;
    for (const auto &note : notes) times.insert(note->id(), note->meta().createdMs);
    QStringList ids;
    for (const auto &n : graph.nodes) ids.append(n->id);
    const double inner = 0.18 * outerRadius;
    const RingsLayout layout = ringsLayout(centre, times, edgePairs(graph), ids, inner, outerRadius);
    // Positions must be written before the routes are built, since those read the node
    // coordinates.
    for (const auto &n : graph.nodes) {
        const auto it = layout.positions.constFind(n->id);
        if (it == layout.positions.constEnd()) continue;
        n->x = it->x();
        n->y = it->y();
        n->depth = 1;
        n->sizeScale = 0.62;
    }
    QList<RingGuideLabel> guides;
    for (const RingGuide &g : layout.guides) guides.append({g.radius, ringLabel(g.start, layout.granularity, languageCode)});
    ringGuides = guides;

    auto offsetOf = [&](const GraphNode *n) { return std::hypot(n->x - centre.x(), n->y - centre.y()) - inner; };
    QHash<QString, QList<QPointF>> routes;
    QHash<QString, double> alpha;
    auto route = [&](const GraphEdge &e) {
        const GraphNode *s = graph.getNode(e.source), *t = graph.getNode(e.target);
        if (!s || !t) return;
        const QPointF p0(s->x, s->y), p1(t->x, t->y);
        const QPointF mid = (p0 + p1) / 2;
        // Pulling the control point halfway to the centre bends the curve a quarter of the way: if
        // the chord's midpoint is 200 from the centre, the curve passes at 150.
        const QPointF control = mid + (centre - mid) * 0.5;
        QList<QPointF> points;
        for (int k = 0; k <= 12; ++k) {
            const double u = k / 12.0;
            points.append(p0 * ((1 - u) * (1 - u)) + control * (2 * (1 - u) * u) + p1 * (u * u));
        }
        const QString key = e.key();
        routes.insert(key, points);
        if (s->isCurrent || t->isCurrent) {
            alpha.insert(key, 1.0);
        } else {
            const double span = outerRadius - inner;
            // Links across rings stand out more than links within one. With an outer radius of 500
            // the span is 410, so ends at radii 131 and 336 differ by half of it and give 0.45 +
            // 0.55 * 0.5 = 0.725.
            const double v = span > 0 ? std::clamp(std::abs(offsetOf(s) - offsetOf(t)) / span, 0.0, 1.0) : 0.0;
            alpha.insert(key, 0.45 + 0.55 * v);
        }
    };
    for (const GraphEdge &e : graph.edges) route(e);
    // Inferred edges come second, so one with the same key as a written edge replaces its route
    // and alpha.
    for (const GraphEdge &e : graph.inferredEdges) route(e);
    edgeRoutes = routes;
    edgeAlpha = alpha;
}

} // namespace zd

// Parent inference from co-occurrence: counting, scoring, damping, the primary choice and
// the inference cache document.
#include "core/tags/tag_graph.h"
#include "core/tags/json_members.h"

#include "utils/errors.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Guesses parent tags from how often tags share notes, and keeps the guesses steady from run to
// run. rebuildCounts or importInferenceCache fills the counts and the neighbour index, so one of
// them has to run before recomputeInference. That scores each child's neighbours, drops redundant
// or cyclic ones, and passes the rest through applyEdgeDamping, cleanupMissingEdges and
// updatePrimaryStates. The damping and primary records outlive a run, which lets a link need
// repeated evidence. The counts, edges and records can be exported to a cache document and read
// back.
constexpr qint64 kMinNotes = 10;
constexpr qint64 kMinChildNotes = 5;
constexpr qint64 kMinCoOccurrence = 3;
// Added to the count held for a suppressed edge: one held at 4 is considered again once the pair
// shares 7 notes.
constexpr qint64 kSuppressionLift = 3;
// Compared with the smoothed share, so small children need more than 60 percent raw overlap: a
// child with 5 notes fails at 3 shared ones (4/7, about 0.57) and passes at 4 (5/7, about 0.71).
constexpr double kMinContain = 0.6;
constexpr double kMinAsym = 0.2;
constexpr double kLiftCap = 5.0;
// The comparison is strict: a tag on 7 of 10 notes keeps its full lift factor, one on 8 of 10 has
// it cut to 0.3 of its value unless it is listed in allowedSuperParents.
constexpr double kSuperParentShare = 0.7;
constexpr double kSuperParentFactor = 0.3;
constexpr int kKeptCandidates = 2;
constexpr qint64 kRunsToActivate = 2;
constexpr double kChallengerMargin = 0.08;
// Seven days in milliseconds.
constexpr qint64 kSwitchHoldMs = 604'800'000;
constexpr qint64 kChallengerWins = 2;

[[noreturn]] void cacheError(const QString &what) {
    throw FormatError(QStringLiteral("Inference cache: ") + what);
}

// Accepts any JSON number; a fractional one is cut towards zero, so 4.9 reads as 4. Everything
// else, booleans included, throws.
qint64 numberAsInt(const Json &v, const char *what) {
    if (!v.is_number())
        cacheError(QStringLiteral("%1 is not a number").arg(QLatin1String(what)));
    return v.is_number_integer() ? v.get<qint64>() : qint64(v.get<double>());
}

// A missing or null field reads as 0, while a value of the wrong kind throws and so aborts the
// whole import.
qint64 intField(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return 0;
    return numberAsInt(*it, key);
}

double realField(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return 0;
    if (!it->is_number())
        cacheError(QStringLiteral("%1 is not a number").arg(QLatin1String(key)));
    return it->get<double>();
}

std::optional<QString> optIdField(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        cacheError(QStringLiteral("%1 is not a string").arg(QLatin1String(key)));
    return fromStd(it->get<std::string>());
}

// More lenient than the other readers: a missing or non-text state does not throw, and
// parseInferredEdgeState turns the result into Pending.
QString stateField(const Json &obj) {
    const auto it = obj.find("state");
    return it != obj.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// The object under `key`, or nullptr when absent; any other kind is a malformed document.
const Json *objectOrAbsent(const Json &doc, const char *key) {
    const auto it = doc.find(key);
    // An explicit null is treated like a missing key, so the caller ends up with an empty map for
    // that section.
    if (it == doc.end() || it->is_null())
        return nullptr;
    if (!it->is_object())
        cacheError(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key)));
    // The pointer leads into the caller's document and is valid only as long as that document
    // lives unchanged.
    return &*it;
}

} // namespace

// These names are the stored form in the cache and must stay in step with parseInferredEdgeState;
// a renamed state would be read back as Pending.
QString inferredEdgeStateName(InferredEdgeState s) {
    switch (s) {
    case InferredEdgeState::Active: return QStringLiteral("active");
    case InferredEdgeState::Fading: return QStringLiteral("fading");
    case InferredEdgeState::Pending: break;
    }
    return QStringLiteral("pending");
}

InferredEdgeState parseInferredEdgeState(const QString &name) {
    if (name == QLatin1String("active"))
        return InferredEdgeState::Active;
    if (name == QLatin1String("fading"))
        return InferredEdgeState::Fading;
    // An unknown name falls back to Pending, the state that gives an edge no influence on the
    // upward walks or on getInferredParent.
    return InferredEdgeState::Pending;
}

Json InferredEdge::toJson() const {
    Json j = Json::object();
    j["parent_id"] = toStd(parentId);
    j["support"] = support;
    j["child_total"] = childTotal;
    j["parent_total"] = parentTotal;
    j["contain"] = contain;
    j["reverse"] = reverse;
    j["asym"] = asym;
    j["lift"] = lift;
    j["score"] = score;
    j["state"] = toStd(inferredEdgeStateName(state));
    return j;
}

// Reads the keys written by toJson. A missing parent_id gives an edge with an empty parent id
// instead of an error.
InferredEdge InferredEdge::fromJson(const Json &obj) {
    InferredEdge e;
    e.parentId = optIdField(obj, "parent_id").value_or(QString());
    e.support = intField(obj, "support");
    e.childTotal = intField(obj, "child_total");
    e.parentTotal = intField(obj, "parent_total");
    e.contain = realField(obj, "contain");
    e.reverse = realField(obj, "reverse");
    e.asym = realField(obj, "asym");
    e.lift = realField(obj, "lift");
    e.score = realField(obj, "score");
    e.state = parseInferredEdgeState(stateField(obj));
    return e;
}

Json EdgeStateRecord::toJson() const {
    Json j = Json::object();
    j["state"] = toStd(inferredEdgeStateName(state));
    j["consecutive_count"] = consecutiveCount;
    j["last_transition_ms"] = lastTransitionMs;
    return j;
}

EdgeStateRecord EdgeStateRecord::fromJson(const Json &obj) {
    EdgeStateRecord r;
    r.state = parseInferredEdgeState(stateField(obj));
    r.consecutiveCount = intField(obj, "consecutive_count");
    r.lastTransitionMs = intField(obj, "last_transition_ms");
    return r;
}

Json InferredPrimaryState::toJson() const {
    Json j = Json::object();
    // An unset choice is written as null, which optIdField reads back as unset.
    j["current"] = current ? Json(toStd(*current)) : Json(nullptr);
    j["pending"] = pending ? Json(toStd(*pending)) : Json(nullptr);
    j["pending_count"] = pendingCount;
    j["last_switch_ms"] = lastSwitchMs;
    return j;
}

InferredPrimaryState InferredPrimaryState::fromJson(const Json &obj) {
    InferredPrimaryState s;
    s.current = optIdField(obj, "current");
    s.pending = optIdField(obj, "pending");
    s.pendingCount = intField(obj, "pending_count");
    s.lastSwitchMs = intField(obj, "last_switch_ms");
    return s;
}

// The smaller id goes first, so both argument orders give the same key. rebuildCounts builds its
// keys from a list sorted by the same comparison; changing one ordering without the other would
// make getCoCount miss stored pairs. edgeKey, by contrast, keeps its direction.
QString TagGraph::pairKey(const QString &a, const QString &b) {
    return a < b ? a + QStringLiteral("::") + b : b + QStringLiteral("::") + a;
}

qint64 TagGraph::getCoCount(const QString &a, const QString &b) const {
    return coCounts.value(pairKey(a, b), 0);
}

// Derived wholly from coCounts, so it has to run again after those change. Pairs with fewer than 3
// shared notes are left out here, which spares recomputeInference from looking at them.
void TagGraph::buildNeighborIndex() {
    neighbourIndex.clear();
    for (const auto &[key, count] : coCounts) {
        if (count < kMinCoOccurrence)
            continue;
        const QStringList ids = key.split(QStringLiteral("::"));
        // A key is usable only if it splits into exactly two ids; one whose ids themselves contain
        // the separator is passed over and yields no neighbours.
        if (ids.size() != 2)
            continue;
        // Entered in both directions, because either tag of the pair may turn out to be the child.
        neighbourIndex[ids[0]].insert(ids[1]);
        neighbourIndex[ids[1]].insert(ids[0]);
    }
}

// Counts from scratch instead of adding to earlier totals. A note tagged a, b and c adds 1 to each
// tag and 1 to each of the pairs a::b, a::c and b::c. The inferred edges are not touched; they
// follow at the next recomputeInference.
void TagGraph::rebuildCounts(const OrderedMap<QSet<QString>> &noteTags) {
    tagCounts.clear();
    coCounts.clear();
    neighbourIndex.clear();
    // Notes with an empty tag set count too if the map holds them; they raise the lift and the
    // total tested against kMinNotes.
    totalNotes = noteTags.size();
    for (const auto &[noteId, tags] : noteTags) {
        Q_UNUSED(noteId);
        QStringList sorted(tags.cbegin(), tags.cend());
        // Sorting puts the smaller id of each pair first, as pairKey expects, and the set rules
        // out a tag paired with itself.
        std::sort(sorted.begin(), sorted.end());
        for (const QString &t : sorted)
            tagCounts[t] += 1;
        for (qsizetype i = 0; i < sorted.size(); ++i)
            for (qsizetype j = i + 1; j < sorted.size(); ++j)
                coCounts[sorted[i] + QStringLiteral("::") + sorted[j]] += 1;
    }
    buildNeighborIndex();
}

// Depth-first walk with its own stack. A start equal to the target counts as reached, so callers
// must leave out starts they do not want to match. During recomputeInference the inferred links
// followed here are those of the previous run, as inferredParents is replaced only after the loop
// over the children.
bool TagGraph::reachesUpward(std::vector<QString> starts, const QString &target) const {
    QSet<QString> visited;
    while (!starts.empty()) {
        const QString cur = starts.back();
        starts.pop_back();
        if (cur == target)
            return true;
        if (visited.contains(cur))
            continue;
        // Remembering visited tags makes the walk end even if the stored parents contain a cycle.
        visited.insert(cur);
        if (const TagNode *n = getNode(cur))
            for (const QString &p : n->parents)
                starts.push_back(p);
        if (const auto *edges = inferredParents.find(cur))
            for (const InferredEdge &e : *edges)
                if (e.state == InferredEdgeState::Active)
                    starts.push_back(e.parentId);
    }
    return false;
}

// Whether the child reaches `target` through another route than the direct link: its other
// manual parents, the other kept candidates or its other active inferred parents.
bool TagGraph::isAlreadyReachable(const QString &child, const QString &target, const QList<InferredEdge> &kept) const {
    // Each source skips the target itself, since otherwise the direct link would count as its own
    // detour. If the candidates are p and g, and g is a manual parent of p, g is found through p
    // and can be dropped as redundant.
    std::vector<QString> starts;
    if (const TagNode *n = getNode(child))
        for (const QString &p : n->parents)
            if (p != target)
                starts.push_back(p);
    for (const InferredEdge &e : kept)
        if (e.parentId != target)
            starts.push_back(e.parentId);
    if (const auto *edges = inferredParents.find(child))
        for (const InferredEdge &e : *edges)
            if (e.state == InferredEdgeState::Active && e.parentId != target)
                starts.push_back(e.parentId);
    return reachesUpward(std::move(starts), target);
}

// Decides the state of each edge from its record. An edge seen for the first time is Pending with
// count 1; seen again in the next run it reaches kRunsToActivate and turns Active. From then on it
// stays Active while it keeps qualifying. Every edge comes out either Pending or Active.
QList<InferredEdge> TagGraph::applyEdgeDamping(const QString &child, const QList<InferredEdge> &edges, qint64 now) {
    QList<InferredEdge> out;
    for (InferredEdge e : edges) {
        const QString key = edgeKey(child, e.parentId);
        EdgeStateRecord *rec = edgeStates.find(key);
        if (!rec) {
            edgeStates.insert(key, EdgeStateRecord{InferredEdgeState::Pending, 1, now});
            e.state = InferredEdgeState::Pending;
        } else if (rec->state == InferredEdgeState::Fading) {
            *rec = EdgeStateRecord{InferredEdgeState::Pending, 1, now};
            // An edge that returns while fading starts over at count 1 and needs one more run to
            // become Active again.
            e.state = InferredEdgeState::Pending;
        } else if (rec->state == InferredEdgeState::Active) {
            e.state = InferredEdgeState::Active;
        } else {
            rec->consecutiveCount += 1;
            if (rec->consecutiveCount >= kRunsToActivate) {
                rec->state = InferredEdgeState::Active;
                // The count matters only while an edge is Pending, so it is cleared on activation.
                rec->consecutiveCount = 0;
                rec->lastTransitionMs = now;
            }
            e.state = rec->state;
        }
        out.append(e);
    }
    return out;
}

void TagGraph::cleanupMissingEdges(const QSet<QString> &seen, qint64 now) {
    // Removal has to come before the fading step below. An Active edge that goes missing is then
    // kept as Fading for one run and removed in the next if still absent; in the opposite order it
    // would vanish at once. A missing Pending edge is dropped directly, along with its count.
    edgeStates.removeIf([&](const QString &key, const EdgeStateRecord &rec) {
        return !seen.contains(key) && rec.state != InferredEdgeState::Active;
    });
    for (auto &[key, rec] : edgeStates)
        if (!seen.contains(key) && rec.state == InferredEdgeState::Active) {
            rec.state = InferredEdgeState::Fading;
            rec.lastTransitionMs = now;
        }
}

// Picks a steady primary parent per child so that small score changes do not make it flip. It
// expects edges that have already been damped, since only Active ones can win; on equal scores the
// earlier edge stays ahead.
void TagGraph::updatePrimaryStates(const OrderedMap<QList<InferredEdge>> &next, qint64 now) {
    for (const auto &[child, edges] : next) {
        const InferredEdge *best = nullptr;
        for (const InferredEdge &e : edges)
            if (e.state == InferredEdgeState::Active && e.score > 0 && (!best || e.score > best->score))
                best = &e;
        const TagNode *node = getNode(child);
        // Manual parents take precedence: the record of such a child is neither advanced nor
        // cleared here.
        if (node && !node->parents.isEmpty())
            continue;
        InferredPrimaryState *state = primaryStates.find(child);
        if (!state) {
            // The first winner is only noted as pending with count 1. An edge first seen in run 1
            // is thus Active and pending as primary in run 2, and becomes the primary in run 3 if
            // it wins again.
            if (best)
                primaryStates.insert(child, InferredPrimaryState{std::nullopt, best->parentId, 1, 0});
            continue;
        }
        if (!best) {
            // Without an Active edge the current choice lapses. The next winner then goes through
            // the branch for an empty current, where neither the margin nor the seven days apply.
            if (state->current) {
                state->current.reset();
                state->pending.reset();
                state->pendingCount = 0;
            }
            continue;
        }
        // Counts wins of the same candidate; a different winner restarts the count at 1, and the
        // second win makes it current and stamps the switch time.
        const auto challenge = [&] {
            if (state->pending == best->parentId) {
                state->pendingCount += 1;
                if (state->pendingCount >= kChallengerWins) {
                    state->current = best->parentId;
                    state->pending.reset();
                    state->pendingCount = 0;
                    state->lastSwitchMs = now;
                }
            } else {
                state->pending = best->parentId;
                state->pendingCount = 1;
            }
        };
        if (!state->current) {
            challenge();
        } else if (*state->current == best->parentId) {
            state->pending.reset();
            state->pendingCount = 0;
        } else {
            // Stays 0 if the current parent is no longer among the child's edges, so a challenger
            // then needs just a score of 0.08, though the holding time still applies.
            double currentScore = 0;
            for (const InferredEdge &e : edges)
                if (e.parentId == *state->current) {
                    currentScore = e.score;
                    break;
                }
            // With the current parent at 0.50, a challenger at 0.57 is turned away and one at 0.60
            // counts, provided more than seven days have passed since the last switch. A run that
            // fails either test discards the wins gathered so far.
            if (best->score >= currentScore + kChallengerMargin && now - state->lastSwitchMs > kSwitchHoldMs) {
                challenge();
            } else {
                state->pending.reset();
                state->pendingCount = 0;
            }
        }
    }
    // Children left without any edge lose their record and begin again as new ones.
    primaryStates.removeIf([&](const QString &child, const InferredPrimaryState &) { return !next.contains(child); });
}

void TagGraph::recomputeInference() {
    // With fewer than 10 notes the edges are cleared, but edgeStates and primaryStates stay as
    // they are, so damping resumes from them once there are enough notes. The result still counts
    // as ready.
    if (totalNotes < kMinNotes) {
        inferredParents.clear();
        inferenceReady = true;
        markIndexStale();
        return;
    }
    // Uses the system time directly, so a replaced TagGraph::clock has no effect on the transition
    // and switch times.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    OrderedMap<QList<InferredEdge>> next;
    QSet<QString> seen;
    for (const auto &[child, childCount] : tagCounts) {
        if (childCount < kMinChildNotes || !getActiveNode(child))
            continue;
        // A tag already above the child through stored parents would add nothing as an inferred
        // parent.
        QSet<QString> excluded;
        for (const QString &a : getAncestors(child))
            excluded.insert(a);
        QList<InferredEdge> candidates;
        const OrderedSet *neighbours = neighbourIndex.find(child);
        if (!neighbours)
            continue;
        for (const QString &p : *neighbours) {
            if (p == child || excluded.contains(p))
                continue;
            const QString key = edgeKey(child, p);
            if (blockedEdges.contains(key))
                continue;
            const qint64 co = getCoCount(child, p);
            // While the pair has not gained 3 shared notes over the held count, the edge is
            // skipped. Once it has, the suppression is lifted for good, even if the edge then
            // fails a later test.
            if (const qint64 *held = suppressedEdges.find(key)) {
                if (co < *held + kSuppressionLift)
                    continue;
                suppressedEdges.remove(key);
            }
            if (!getActiveNode(p))
                continue;
            const qint64 parentCount = tagCounts.value(p, 0);
            if (parentCount <= 0 || co < kMinCoOccurrence)
                continue;
            InferredEdge e;
            e.parentId = p;
            e.support = co;
            e.childTotal = childCount;
            e.parentTotal = parentCount;
            // The added 1 and 2 pull shares from small counts towards one half. Example with 40
            // notes, child on 10, parent on 20, 9 shared: contain is 10/12 or 0.83, reverse 10/22
            // or 0.45, asym 0.38. Both thresholds are met.
            e.contain = double(co + 1) / double(childCount + 2);
            e.reverse = double(co + 1) / double(parentCount + 2);
            e.asym = e.contain - e.reverse;
            if (e.contain < kMinContain || e.asym < kMinAsym)
                continue;
            // Continuing the example, lift is 9 * 40 / (10 * 20) = 1.8 and the factor 1.8 / 5 =
            // 0.36, which gives a score of about 0.83 * 0.38 * log2(10) * 0.36, or 0.38. Neither
            // divisor can be 0, as both counts were checked above.
            e.lift = double(co) * double(totalNotes) / (double(childCount) * double(parentCount));
            double liftFactor = std::clamp(e.lift, 0.0, kLiftCap) / kLiftCap;
            if (double(parentCount) / double(totalNotes) > kSuperParentShare && !allowedSuperParents.contains(p))
                liftFactor *= kSuperParentFactor;
            e.score = e.contain * e.asym * std::log2(double(co) + 1) * liftFactor;
            e.state = InferredEdgeState::Pending;
            candidates.append(e);
        }
        if (candidates.isEmpty())
            continue;
        // A stable sort keeps equal scores in neighbour order, so the same input leads to the same
        // two candidates.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const InferredEdge &a, const InferredEdge &b) { return a.score > b.score; });
        if (candidates.size() > kKeptCandidates)
            candidates.resize(kKeptCandidates);
        if (candidates.size() == 2) {
            QList<InferredEdge> reduced;
            // Each candidate is tested against the full pair, so the outcome does not depend on
            // which is looked at first.
            for (const InferredEdge &e : candidates)
                if (!isAlreadyReachable(child, e.parentId, candidates))
                    reduced.append(e);
            candidates = reduced;
        }
        // Drops a parent that already has the child above it, as the link would close a cycle.
        // This comes before damping so that a rejected edge is not marked as seen and its record
        // can fade. The child is captured by name because C++17 lambdas cannot capture a
        // structured binding by default.
        candidates.removeIf([&, &child = child](const InferredEdge &e) { return reachesUpward({e.parentId}, child); });
        const QList<InferredEdge> damped = applyEdgeDamping(child, candidates, now);
        for (const InferredEdge &e : damped)
            seen.insert(edgeKey(child, e.parentId));
        if (!damped.isEmpty())
            next.insert(child, damped);
    }
    // Runs after the loop because it needs the complete set of seen edges; called earlier, it
    // would fade edges of children not yet visited.
    cleanupMissingEdges(seen, now);
    inferredParents = next;
    updatePrimaryStates(inferredParents, now);
    inferenceReady = true;
    markIndexStale();
}

// Edges from recomputeInference are sorted by score, so the first Active one is the strongest. The
// choice in primaryStates is not consulted and may differ, for instance while a challenger is
// still being held back.
std::optional<QString> TagGraph::getInferredParent(const QString &childId) const {
    if (const auto *edges = inferredParents.find(childId))
        for (const InferredEdge &e : *edges)
            if (e.state == InferredEdgeState::Active)
                return e.parentId;
    return std::nullopt;
}

int TagGraph::pendingInferredCount() const {
    int n = 0;
    for (const auto &[child, edges] : inferredParents) {
        Q_UNUSED(child);
        for (const InferredEdge &e : edges)
            n += e.state == InferredEdgeState::Active || e.state == InferredEdgeState::Pending;
    }
    return n;
}

// Blocked and suppressed edges and the allowed super parents are not part of the cache. The
// neighbour index is left out as well, since the import rebuilds it from the pair counts.
Json TagGraph::exportInferenceCache() const {
    Json doc = Json::object();
    doc["cache_version"] = 1;
    doc["total_notes"] = totalNotes;
    Json counts = Json::object();
    for (const auto &[k, v] : tagCounts)
        tagjson::appendNew(counts, k, v);
    doc["tag_counts"] = std::move(counts);
    Json co = Json::object();
    for (const auto &[k, v] : coCounts)
        tagjson::appendNew(co, k, v);
    doc["co_counts"] = std::move(co);
    Json inferred = Json::object();
    for (const auto &[child, edges] : inferredParents) {
        Json arr = Json::array();
        for (const InferredEdge &e : edges)
            arr.push_back(e.toJson());
        tagjson::appendNew(inferred, child, std::move(arr));
    }
    doc["inferred_parents"] = std::move(inferred);
    Json primary = Json::object();
    for (const auto &[child, s] : primaryStates)
        tagjson::appendNew(primary, child, s.toJson());
    doc["primary_states"] = std::move(primary);
    Json records = Json::object();
    for (const auto &[key, r] : edgeStates)
        tagjson::appendNew(records, key, r.toJson());
    doc["edge_state_records"] = std::move(records);
    return doc;
}

void TagGraph::importInferenceCache(const Json &doc) {
    if (!doc.is_object())
        cacheError(QStringLiteral("document is not an object"));
    const qint64 version = doc.contains("cache_version") && !doc.at("cache_version").is_null()
                               ? numberAsInt(doc.at("cache_version"), "cache_version")
                               : 0;
    // A missing, null or non-positive version makes the import return without an error and without
    // changing anything; every positive version is read the same way.
    if (version <= 0)
        return;
    // Everything is read into new state first: a malformed document changes nothing.
    const qint64 total = intField(doc, "total_notes");
    OrderedMap<qint64> counts;
    if (const Json *o = objectOrAbsent(doc, "tag_counts"))
        for (auto it = o->begin(); it != o->end(); ++it)
            counts.insert(fromStd(it.key()), numberAsInt(it.value(), "a tag count"));
    OrderedMap<qint64> co;
    if (const Json *o = objectOrAbsent(doc, "co_counts"))
        for (auto it = o->begin(); it != o->end(); ++it)
            co.insert(fromStd(it.key()), numberAsInt(it.value(), "a co-occurrence count"));
    OrderedMap<QList<InferredEdge>> inferred;
    if (const Json *o = objectOrAbsent(doc, "inferred_parents"))
        for (auto it = o->begin(); it != o->end(); ++it) {
            QList<InferredEdge> edges;
            if (!it.value().is_null()) {
                if (!it.value().is_array())
                    cacheError(QStringLiteral("inferred parents of a tag are not an array"));
                // Entries that are not objects are skipped, whereas a value that is neither an
                // array nor null rejects the whole document. Null gives the tag an empty edge
                // list.
                for (const Json &e : it.value())
                    if (e.is_object())
                        edges.append(InferredEdge::fromJson(e));
            }
            inferred.insert(fromStd(it.key()), edges);
        }
    OrderedMap<InferredPrimaryState> primary;
    if (const Json *o = objectOrAbsent(doc, "primary_states"))
        for (auto it = o->begin(); it != o->end(); ++it)
            if (it.value().is_object())
                primary.insert(fromStd(it.key()), InferredPrimaryState::fromJson(it.value()));
    OrderedMap<EdgeStateRecord> records;
    if (const Json *o = objectOrAbsent(doc, "edge_state_records"))
        for (auto it = o->begin(); it != o->end(); ++it)
            if (it.value().is_object())
                records.insert(fromStd(it.key()), EdgeStateRecord::fromJson(it.value()));

    totalNotes = total;
    tagCounts = std::move(counts);
    coCounts = std::move(co);
    // Has to follow the assignment of coCounts, from which it is derived.
    buildNeighborIndex();
    inferredParents = std::move(inferred);
    primaryStates = std::move(primary);
    edgeStates = std::move(records);
    inferenceReady = true;
    markIndexStale();
}

} // namespace zd

/*
 * Merges two changed versions of the tag graph, and of the tag styles, against an optional common
 * base and returns new JSON text. The graph merge first settles each tag as a whole where only one
 * side changed it, and field by field where both did. Purge entries then remove tags, and only
 * after that are parent links checked, because a purge can leave links that name a missing tag.
 * Edge lists and purge times are combined last and written with the tags. Nothing is shared
 * between calls, and the inputs are only read.
 */
#include "core/sync/tag_graph_merge.h"

#include "utils/errors.h"
#include "utils/json_object_builder.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zd::sync {

namespace {

// Null counts as absent here, so a field set to null and a field left out merge alike. A value
// that is not an object has no members and gives a null pointer too.
const Json *tgMember(const Json &object, const char *key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Fractions are cut toward zero, so 12.9 reads as 12. Text that looks like a number gives no
// value.
std::optional<qint64> intOf(const Json *v) {
    if (!v || !v->is_number())
        return std::nullopt;
    if (v->is_number_float())
        return static_cast<qint64>(v->get<double>());
    return v->get<qint64>();
}

// id -> node, in the map's order; nodes that are not maps count as empty ones.
std::vector<std::pair<std::string, Json>> extractTags(const Json *graph) {
    std::vector<std::pair<std::string, Json>> out;
    const Json *tags = graph ? tgMember(*graph, "tags") : nullptr;
    if (!tags)
        return out;
    // A wrong type has to stop the merge: read as an empty graph, it would look as if this side
    // had removed every tag the base knows.
    if (!tags->is_object())
        throw FormatError(QStringLiteral("tag graph \"tags\" is not an object"));
    for (auto it = tags->begin(); it != tags->end(); ++it)
        out.emplace_back(it.key(), it.value().is_object() ? it.value() : Json::object());
    return out;
}

// Entries that are not text are skipped, while a member that is no list at all raises FormatError.
std::vector<std::string> extractStringList(const Json &graph, const char *key) {
    std::vector<std::string> out;
    const Json *list = tgMember(graph, key);
    if (!list)
        return out;
    if (!list->is_array())
        throw FormatError(QStringLiteral("tag graph \"%1\" is not a list").arg(QLatin1String(key)));
    for (const Json &e : *list)
        if (e.is_string())
            out.push_back(e.get<std::string>());
    return out;
}

// More lenient than the string lists: a member that is not a map counts as empty, and entries
// without a number are left out.
std::vector<std::pair<std::string, qint64>> extractIntMap(const Json &graph, const char *key) {
    std::vector<std::pair<std::string, qint64>> out;
    const Json *map = tgMember(graph, key);
    if (!map || !map->is_object())
        return out;
    for (auto it = map->begin(); it != map->end(); ++it)
        if (const auto v = intOf(&it.value()))
            out.emplace_back(it.key(), *v);
    return out;
}

// Local entries, with a remote entry taken when missing locally or larger.
std::vector<std::pair<std::string, qint64>> mergeMax(std::vector<std::pair<std::string, qint64>> local,
                                                     const std::vector<std::pair<std::string, qint64>> &remote) {
    // Maps each key to its position in the local list, so a larger remote value is written in
    // place and the local order holds. Local a=5, b=2 with remote b=7, c=1 gives a=5, b=7, c=1.
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < local.size(); ++i)
        at.emplace(local[i].first, i);
    for (const auto &[k, v] : remote) {
        const auto it = at.find(k);
        if (it == at.end()) {
            at.emplace(k, local.size());
            local.emplace_back(k, v);
        } else if (v > local[it->second].second)
            local[it->second].second = v;
    }
    return local;
}

// A missing or malformed parent list reads as no parents, so callers need no check of their own.
std::vector<std::string> parentsOf(const Json &node) {
    std::vector<std::string> out;
    const Json *p = tgMember(node, "parents");
    if (p && p->is_array())
        for (const Json &e : *p)
            if (e.is_string())
                out.push_back(e.get<std::string>());
    return out;
}

bool tgContains(const std::vector<std::string> &list, const std::string &v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// The time that decides which side is newer. Without updated_at it falls back to the later of
// creation and deletion: created_at 10 with deleted_at 30 gives 30. A node with none of these
// gives 0 and so loses to any node with a positive time.
qint64 structuralTime(const Json &node) {
    if (const auto u = intOf(tgMember(node, "updated_at")))
        return *u;
    const qint64 created = intOf(tgMember(node, "created_at")).value_or(0);
    if (const auto deleted = intOf(tgMember(node, "deleted_at")))
        return std::max(created, *deleted);
    return created > 0 ? created : 0;
}

// Changing this order changes the text of nodes merged field by field, even when their values stay
// the same.
const char *const kCanonicalOrder[] = {"tag_id",  "name",        "parents",    "style_id",   "created_at", "last_used_at",
                                       "aliases", "description", "deleted_at", "sort_order", "updated_at"};

// The JSON type keeps insertion order, so copying the known keys first gives merged nodes a fixed
// layout whichever side they started from. Keys not in the table follow in the order they had, so
// fields unknown here are not lost.
Json canonicalOrder(const Json &node) {
    Json out = Json::object();
    for (const char *key : kCanonicalOrder)
        if (node.contains(key))
            out[key] = node[key];
    for (auto it = node.begin(); it != node.end(); ++it)
        if (std::none_of(std::begin(kCanonicalOrder), std::end(kCanonicalOrder),
                         [&](const char *k) { return it.key() == k; }))
            out[it.key()] = it.value();
    return out;
}

// Only empty lists and empty text count as empty. Zero, false and an empty map are real values.
bool emptyValue(const Json &v) {
    return (v.is_array() && v.empty()) || (v.is_string() && v.get_ref<const std::string &>().empty());
}

// Called for a tag that both sides hold with different content and that neither side left as in
// the base. A null B means there is no base entry, so a removal cannot be told from a value the
// side never had, and the rules below then lean toward keeping data.
Json mergeBothChanged(const Json &L, const Json &R, const Json *B) {
    // Equal times make the local side the newer one.
    const bool remoteNewer = structuralTime(L) < structuralTime(R);
    const Json &newer = remoteNewer ? R : L;
    const Json &older = remoteNewer ? L : R;
    // Starting from the older node and laying the newer one over it keeps keys that only one side
    // has. The fields handled below are then settled by their own rules and overwrite this first
    // result.
    Json out = older;
    for (auto it = newer.begin(); it != newer.end(); ++it)
        out[it.key()] = it.value();

    // The marker for an absent field equals no JSON text, so a missing field stays distinct from
    // an empty string or list.
    auto text = [](const Json *v) { return v ? taggraph::canon(*v) : QStringLiteral("\x01absent"); };
    for (const char *field : {"name", "style_id", "aliases", "description", "sort_order", "deleted_at"}) {
        const Json *l = tgMember(L, field);
        const Json *r = tgMember(R, field);
        const Json *value;
        // The times matter only when both sides changed the field. With name "a" in the base, "a"
        // locally and "b" remotely, "b" is taken even if the local node is newer.
        if (text(l) == text(r))
            value = l;
        else if (B && text(tgMember(*B, field)) == text(l))
            value = r;
        else if (B && text(tgMember(*B, field)) == text(r))
            value = l;
        else {
            value = tgMember(newer, field);
            // Without a base, an empty value on the newer side is filled from the older one. A
            // name is not filled this way, and neither is deleted_at: a tag that the newer side
            // holds as not deleted would otherwise become deleted again.
            const bool fillable = std::string(field) != "name" && std::string(field) != "deleted_at";
            if (!B && fillable && (!value || emptyValue(*value)))
                value = tgMember(older, field);
        }
        // Absent and empty values are stored alike, by leaving the key out, so they cause no later
        // difference. An empty name is the exception and stays as it is.
        if (!value || (emptyValue(*value) && std::string(field) != "name"))
            out.erase(field);
        else
            out[field] = *value;
    }

    const std::vector<std::string> lp = parentsOf(L), rp = parentsOf(R);
    const std::vector<std::string> bp = B ? parentsOf(*B) : std::vector<std::string>{};
    // With a base, a parent stays if both sides list it or if one side added it, so a removal on
    // either side wins. Base [a, b], local [a], remote [a, b, c] gives a and c. Without a base the
    // result is the union.
    auto allowed = [&](const std::string &id) {
        if (!B)
            return tgContains(lp, id) || tgContains(rp, id);
        return (tgContains(lp, id) && tgContains(rp, id)) || (tgContains(lp, id) && !tgContains(bp, id)) ||
               (tgContains(rp, id) && !tgContains(bp, id));
    };
    // Decides only the order of the parents, not which ones stay. The newer side leads unless just
    // one side changed its list since the base, in which case that side leads.
    const std::vector<std::string> *leading = remoteNewer ? &rp : &lp;
    if (B) {
        if (lp == bp)
            leading = &rp;
        else if (rp == bp)
            leading = &lp;
    }
    const std::vector<std::string> *trailing = leading == &lp ? &rp : &lp;
    Json parents = Json::array();
    // Keeps a parent found in both lists from being added twice. It takes the place it has in the
    // leading list.
    std::vector<std::string> taken;
    for (const std::vector<std::string> *list : {leading, trailing})
        for (const std::string &id : *list)
            if (allowed(id) && !tgContains(taken, id)) {
                taken.push_back(id);
                parents.push_back(id);
            }
    if (parents.empty())
        out.erase("parents");
    else
        out["parents"] = std::move(parents);

    // Times do not follow the newer side: the latest use and update and the earliest creation win.
    // created_at 10 and 20 give 10, updated_at 30 and 40 give 40, and a time on one side only is
    // taken as it is.
    for (const char *field : {"last_used_at", "updated_at", "created_at"}) {
        const auto l = intOf(tgMember(L, field)), r = intOf(tgMember(R, field));
        if (!l && !r)
            continue;
        const bool smaller = std::string(field) == "created_at";
        qint64 v = l && r ? (smaller ? std::min(*l, *r) : std::max(*l, *r)) : (l ? *l : *r);
        out[field] = v;
    }
    return canonicalOrder(out);
}

// Whether `target` is reachable from `from` through the kept child -> parent links.
bool reachable(const std::unordered_map<std::string, std::vector<std::string>> &kept, const std::string &from,
               const std::string &target) {
    std::vector<std::string> stack{from};
    // Stops a tag reached over two different paths from being walked twice.
    std::unordered_set<std::string> visited;
    while (!stack.empty()) {
        const std::string id = stack.back();
        stack.pop_back();
        if (id == target)
            return true;
        if (!visited.insert(id).second)
            continue;
        if (const auto it = kept.find(id); it != kept.end())
            for (const std::string &p : it->second)
                stack.push_back(p);
    }
    return false;
}

// Links to ids outside the set are ignored, since a missing tag has no parents and cannot close a
// cycle. The explicit path replaces recursion, so a deep hierarchy cannot exhaust the call stack.
template <typename Edges>
bool acyclic(const Edges &edges, const std::unordered_set<std::string> &ids) {
    std::unordered_map<std::string, std::vector<std::string>> up;
    for (const auto &e : edges)
        if (ids.count(e.parent))
            up[e.child].push_back(e.parent);
    // Iterative depth-first walk: 1 on the current path, 2 finished.
    std::unordered_map<std::string, int> state;
    for (const auto &[start, parents] : up) {
        if (state[start] == 2)
            continue;
        std::vector<std::pair<std::string, std::size_t>> path{{start, 0}};
        state[start] = 1;
        while (!path.empty()) {
            // These are references into the last path element. Adding to the path may move its
            // storage, so neither may be used after the emplace_back below.
            auto &[id, next] = path.back();
            const auto it = up.find(id);
            if (it == up.end() || next >= it->second.size()) {
                state[id] = 2;
                path.pop_back();
                continue;
            }
            // Advances the position before going down, so the walk resumes at the next parent once
            // this one is finished.
            const std::string parent = it->second[next++];
            int &st = state[parent];
            // Meeting a tag that is still on the current path closes a cycle. A tag that names
            // itself as parent is caught here as well.
            if (st == 1)
                return false;
            if (st == 0) {
                st = 1;
                path.emplace_back(parent, 0);
            }
        }
    }
    return true;
}

// Removes parent links from the merged nodes until each link names an existing tag and no tag is
// its own ancestor. Two graphs that are each free of cycles can form one together, which is why
// this runs on the merged result.
void breakCycles(std::vector<std::pair<std::string, Json>> &merged, const std::map<std::string, Json> &localTags,
                 const std::map<std::string, Json> &remoteTags) {
    struct Edge {
        std::string child, parent;
        bool agreed;
    };
    std::vector<Edge> edges;
    std::unordered_set<std::string> ids;
    for (const auto &[id, node] : merged)
        ids.insert(id);
    // Looks at the nodes as they came in, not at the merged ones, to see whether a side had this
    // link itself.
    auto lists = [](const std::map<std::string, Json> &tags, const std::string &child, const std::string &parent) {
        const auto it = tags.find(child);
        return it != tags.end() && tgContains(parentsOf(it->second), parent);
    };
    for (const auto &[id, node] : merged)
        for (const std::string &p : parentsOf(node))
            edges.push_back({id, p, lists(localTags, id, p) && lists(remoteTags, id, p)});
    if (edges.empty())
        return;
    // Links that both sides had go first, so a link from one side gives way to them. The rest is
    // ordered by ids and not by side, so swapping local and remote leaves the choice unchanged for
    // the same links.
    std::stable_sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) {
        if (a.agreed != b.agreed)
            return a.agreed;
        if (a.child != b.child)
            return a.child < b.child;
        return a.parent < b.parent;
    });
    std::unordered_map<std::string, std::vector<std::string>> kept;
    std::unordered_set<std::string> dropped; // child + "::" + parent
    int cycles = 0, dangling = 0;
    // When the edges that name existing tags form no cycle at all, none of them can close one
    // whatever the order, so only the dangling ones go: one linear pass instead of a walk
    // per edge.
    if (acyclic(edges, ids)) {
        for (const Edge &e : edges)
            if (!ids.count(e.parent)) {
                ++dangling;
                dropped.insert(e.child + "::" + e.parent);
            }
        // Empties the list so that the loop below, which checks link by link, has nothing left to
        // do.
        edges.clear();
    }
    for (const Edge &e : edges) {
        if (!ids.count(e.parent)) {
            ++dangling;
            dropped.insert(e.child + "::" + e.parent);
            continue;
        }
        // The link would close a cycle if its child can already be reached upward from its parent.
        // If one side has b as parent of a and the other a as parent of b, the link of child a is
        // kept first, and then the link of child b is dropped.
        if (reachable(kept, e.parent, e.child)) {
            ++cycles;
            dropped.insert(e.child + "::" + e.parent);
            continue;
        }
        kept[e.child].push_back(e.parent);
    }
    if (dropped.empty())
        return;
    // Nodes that lost no link are left untouched, so their text does not change. A node that lost
    // its last parent loses the key as well, matching how merged nodes store an empty list.
    for (auto &[id, node] : merged) {
        const std::vector<std::string> parents = parentsOf(node);
        Json keptParents = Json::array();
        bool lost = false;
        for (const std::string &p : parents) {
            if (dropped.count(id + "::" + p))
                lost = true;
            else
                keptParents.push_back(p);
        }
        if (!lost)
            continue;
        Json copy = node;
        if (keptParents.empty())
            copy.erase("parents");
        else
            copy["parents"] = std::move(keptParents);
        node = std::move(copy);
    }
    qInfo().noquote() << QStringLiteral("[tag_graph_merge] tag graph merge: dropped %1 cycle edge(s), %2 dangling "
                                        "parent ref(s)")
                             .arg(cycles)
                             .arg(dangling);
}

// Local entries come first and then the remote ones not yet seen. With no base involved, an entry
// removed on one side returns from the other.
Json unionList(const std::vector<std::string> &local, const std::vector<std::string> &remote) {
    Json out = Json::array();
    std::unordered_set<std::string> seen;
    for (const std::vector<std::string> *list : {&local, &remote})
        for (const std::string &s : *list)
            if (seen.insert(s).second)
                out.push_back(s);
    return out;
}

} // namespace

namespace taggraph {

// Sorting the keys makes maps that differ only in key order compare equal, which the stored order
// would not. Lists keep their order, so a reordered list counts as a change. The map
// {"b":1,"a":[2]} gives {"a":[2],"b":1}.
QString canon(const Json &value) {
    if (value.is_object()) {
        std::vector<std::pair<std::string, const Json *>> entries;
        for (auto it = value.begin(); it != value.end(); ++it)
            entries.emplace_back(it.key(), &it.value());
        std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList parts;
        for (const auto &[k, v] : entries)
            parts << QString::fromUtf8(dumpJson(Json(k))) + QLatin1Char(':') + canon(*v);
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    if (value.is_array()) {
        QStringList parts;
        for (const Json &e : value)
            parts << canon(e);
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return QString::fromUtf8(dumpJson(value));
}

} // namespace taggraph

// The result is built from scratch: a top-level member that is not written at the end does not
// survive a merge, so a new one has to be added there.
TagGraphMergeResult tagGraphMerge(const Json *base, const Json &local, const Json &remote) {
    TagGraphMergeResult result;
    const auto localList = extractTags(&local);
    const auto remoteList = extractTags(&remote);
    const auto baseList = extractTags(base);
    const std::map<std::string, Json> localTags(localList.begin(), localList.end());
    const std::map<std::string, Json> remoteTags(remoteList.begin(), remoteList.end());
    const std::map<std::string, Json> baseTags(baseList.begin(), baseList.end());
    auto get = [](const std::map<std::string, Json> &m, const std::string &id) -> const Json * {
        const auto it = m.find(id);
        return it == m.end() ? nullptr : &it->second;
    };

    // Fixes the output order: local tags in their own order, then the tags only the remote side
    // has.
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    for (const auto &[id, node] : localList)
        if (seen.insert(id).second)
            ids.push_back(id);
    for (const auto &[id, node] : remoteList)
        if (seen.insert(id).second)
            ids.push_back(id);

    std::vector<std::pair<std::string, Json>> merged;
    for (const std::string &id : ids) {
        // At least one of L and R is set, since the ids come from the two sides and not from the
        // base. A tag only the base still has was removed on both sides and does not come up.
        const Json *L = get(localTags, id), *R = get(remoteTags, id), *B = get(baseTags, id);
        if (L && R) {
            const QString lc = taggraph::canon(*L), rc = taggraph::canon(*R);
            if (lc == rc)
                merged.emplace_back(id, *L);
            else if (B && taggraph::canon(*B) == lc) {
                merged.emplace_back(id, *R);
                ++result.autoCount;
            } else if (B && taggraph::canon(*B) == rc) {
                merged.emplace_back(id, *L);
                ++result.autoCount;
            } else {
                merged.emplace_back(id, mergeBothChanged(*L, *R, B));
                ++result.lwwCount;
            }
        } else if (B) {
            ++result.autoCount; // removed on the other side, whatever this side did
        } else {
            merged.emplace_back(id, L ? *L : *R);
            ++result.addedCount;
        }
    }

    // Purge entries from both sides apply, with the larger time for an id named on both.
    std::vector<std::pair<std::string, qint64>> purged =
        mergeMax(extractIntMap(local, "purged_tag_ids"), extractIntMap(remote, "purged_tag_ids"));
    {
        std::unordered_map<std::string, const Json *> byId;
        // The pointers lead into the merged list, which must not change until the loop below is
        // done. That is why the removed ids are collected first and erased afterwards.
        for (const auto &[id, node] : merged)
            byId.emplace(id, &node);
        std::unordered_set<std::string> removed;
        std::vector<std::pair<std::string, qint64>> kept;
        for (const auto &entry : purged) {
            const auto tag = byId.find(entry.first);
            if (tag != byId.end() && !removed.count(entry.first)) {
                // A purge at 100 removes a tag created at 100 or earlier but spares one created at
                // 150. Entries whose tag is not in the graph stay, so they still apply if another
                // side brings the tag back.
                if (entry.second < intOf(tgMember(*tag->second, "created_at")).value_or(0))
                    continue; // made again after the purge: the purge entry goes
                removed.insert(entry.first);
                ++result.autoCount;
            }
            kept.push_back(entry);
        }
        purged = std::move(kept);
        if (!removed.empty())
            merged.erase(std::remove_if(merged.begin(), merged.end(),
                                        [&](const auto &e) { return removed.count(e.first) > 0; }),
                         merged.end());
    }

    // Has to follow the purge, so that links to tags just removed are found as dangling and
    // dropped.
    breakCycles(merged, localTags, remoteTags);

    const Json blocked = unionList(extractStringList(local, "blocked_edges"), extractStringList(remote, "blocked_edges"));
    const Json allowedSuper = unionList(extractStringList(local, "allowed_super_parents"),
                                        extractStringList(remote, "allowed_super_parents"));
    const auto suppressed = mergeMax(extractIntMap(local, "suppressed_edges"), extractIntMap(remote, "suppressed_edges"));

    Json out = Json::object();
    out["version"] = 3;
    JsonObjectBuilder tags(merged.size());
    // Moves the nodes out, so the merged list must not be read after this loop.
    for (auto &[id, node] : merged)
        tags.append(id, std::move(node));
    out["tags"] = tags.take();
    if (!blocked.empty())
        out["blocked_edges"] = blocked;
    if (!suppressed.empty()) {
        Json s = Json::object();
        for (const auto &[k, v] : suppressed)
            s[k] = v;
        out["suppressed_edges"] = std::move(s);
    }
    if (!allowedSuper.empty())
        out["allowed_super_parents"] = allowedSuper;
    if (!purged.empty()) {
        Json p = Json::object();
        for (const auto &[k, v] : purged)
            p[k] = v;
        out["purged_tag_ids"] = std::move(p);
    }
    out["inference_version"] = 1;
    result.json = QString::fromUtf8(dumpJson(out));
    return result;
}

// Each style is taken whole from one side; its fields are not mixed. An input that is not a map
// counts as empty instead of raising an error.
QString tagStylesMerge(const Json *base, const Json &local, const Json &remote) {
    auto entries = [](const Json *m) {
        std::vector<std::pair<std::string, const Json *>> out;
        if (m && m->is_object())
            for (auto it = m->begin(); it != m->end(); ++it)
                out.emplace_back(it.key(), &it.value());
        return out;
    };
    // These lists hold pointers into the three inputs, so no style is copied before the final
    // pick.
    const auto l = entries(&local), r = entries(&remote), b = entries(base);
    auto index = [](const std::vector<std::pair<std::string, const Json *>> &list) {
        std::unordered_map<std::string, const Json *> out;
        for (const auto &[k, v] : list)
            out.emplace(k, v);
        return out;
    };
    const auto li = index(l), ri = index(r), bi = index(b);
    auto get = [](const std::unordered_map<std::string, const Json *> &m, const std::string &id) -> const Json * {
        const auto it = m.find(id);
        return it == m.end() ? nullptr : it->second;
    };
    std::vector<std::string> ids;
    for (const auto &[k, v] : l)
        ids.push_back(k);
    for (const auto &[k, v] : r)
        if (!li.count(k))
            ids.push_back(k);
    JsonObjectBuilder out(ids.size());
    for (const std::string &id : ids) {
        const Json *L = get(li, id), *R = get(ri, id), *B = get(bi, id);
        // Compares the stored text, so unlike the tag comparison a different key order inside a
        // style counts as a change. When both sides changed a style, the remote one wins, as
        // styles are given no time comparison here.
        const QByteArray lt = L ? dumpJson(*L) : QByteArray(), rt = R ? dumpJson(*R) : QByteArray();
        const Json *pick;
        if (!R)
            pick = L;
        else if (!L)
            pick = R;
        else if (lt == rt)
            pick = L;
        else if (B && dumpJson(*B) == lt)
            pick = R;
        else if (B && dumpJson(*B) == rt)
            pick = L;
        else
            pick = R;
        // The pick is not null, because each id comes from at least one of the two sides.
        out.set(id, *pick);
    }
    return QString::fromUtf8(dumpJson(out.take()));
}

} // namespace zd::sync

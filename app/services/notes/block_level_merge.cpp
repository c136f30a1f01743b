/*
 * Merges two edited versions of a note against their common base, working on JSON values and
 * leaving its inputs unchanged. Blocks are settled first, one id at a time, by comparing both
 * sides with the base; the root order is then built from the blocks that were kept. Last, the rest
 * of the document is filled in: the side with the later time gives its members and the other side
 * adds those it lacks. The same comparison of times decides block conflicts, so it is made before
 * the block loop.
 */
#include "services/notes/block_level_merge.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zd {

namespace {

// Stands in for a missing value, so lookups can be nested without a check at each level.
const Json kNull;

// The result refers into `object` or to kNull, so it must not be used after the document it was
// read from is gone.
const Json &field(const Json &object, const char *key) {
    if (!object.is_object())
        return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

// Gives the larger of the two stamps, or 0 when neither is a number, so a side without a time
// counts as older than one with a positive time.
qint64 sideTime(const Json &doc) {
    qint64 t = 0;
    const Json &meta = field(doc, "meta");
    if (const Json &m = field(meta, "updated_at"); m.is_number())
        t = m.get<qint64>();
    if (const Json &top = field(doc, "updated_at"); top.is_number())
        t = std::max(t, top.get<qint64>());
    return t;
}

// Key order does not change what a block says.
std::string contentKey(const Json &block) {
    // The conversion to nlohmann::json sorts the keys at each level, so {"a":1,"b":2} and
    // {"b":2,"a":1} give the same text.
    return nlohmann::json(block).dump();
}

std::vector<std::string> rootOf(const Json &doc) {
    std::vector<std::string> out;
    const Json &root = field(field(doc, "doc"), "root");
    if (root.is_array())
        for (const Json &id : root)
            if (id.is_string())
                out.push_back(id.get<std::string>());
    return out;
}

const Json &blocksOf(const Json &doc) {
    return field(field(doc, "doc"), "blocks");
}

const Json *blockIn(const Json &blocks, const std::string &id) {
    if (!blocks.is_object())
        return nullptr;
    const auto it = blocks.find(id);
    return it == blocks.end() ? nullptr : &*it;
}

// A union with the order of `a` first: [x,y] and [y,z] give [x,y,z]. The base is not asked, so a
// tag held by either list is in the result.
Json mergedTags(const Json &a, const Json &b) {
    if (!a.is_array() || !b.is_array())
        return a.is_array() ? a : b;
    Json out = a;
    QSet<QString> seen;
    for (const Json &t : a)
        seen.insert(QString::fromStdString(t.dump()));
    for (const Json &t : b)
        if (!seen.contains(QString::fromStdString(t.dump()))) {
            seen.insert(QString::fromStdString(t.dump()));
            out.push_back(t);
        }
    return out;
}

} // namespace

BlockLevelMergeResult blockLevelMerge(const std::optional<Json> &base, const Json &local, const Json &remote,
                                      qint64 nowMs) {
    BlockLevelMergeResult result;
    if (!field(local, "doc").is_object() || !field(remote, "doc").is_object())
        return result;
    const Json &lb = blocksOf(local);
    const Json &rb = blocksOf(remote);
    const Json &bb = base ? blocksOf(*base) : kNull;

    // A raw block of the base that neither side holds any more leaves no id to match its
    // successors by, so the merge is given up with `merged` empty and the counts at zero.
    if (bb.is_object())
        for (auto it = bb.begin(); it != bb.end(); ++it)
            if (field(it.value(), "type") == "raw" && !blockIn(lb, it.key()) && !blockIn(rb, it.key()))
                return result;

    const qint64 localTime = sideTime(local);
    const qint64 remoteTime = sideTime(remote);
    // Equal times make this false, so a tie goes to remote.
    const bool localLater = localTime > remoteTime;

    // Every block id once: local order, then remote, then base.
    std::vector<std::string> ids;
    QSet<QString> seen;
    auto collect = [&](const Json &blocks) {
        if (!blocks.is_object())
            return;
        for (auto it = blocks.begin(); it != blocks.end(); ++it)
            if (!seen.contains(QString::fromStdString(it.key()))) {
                seen.insert(QString::fromStdString(it.key()));
                ids.push_back(it.key());
            }
    };
    collect(lb);
    collect(rb);
    collect(bb);

    Json blocks = Json::object();
    for (const std::string &id : ids) {
        const Json *l = blockIn(lb, id);
        const Json *r = blockIn(rb, id);
        const Json *b = blockIn(bb, id);
        if (l && r) {
            const std::string lk = contentKey(*l), rk = contentKey(*r);
            if (lk == rk) {
                blocks[id] = *l;
                // Counted only against a base block: one that is the same in all three versions,
                // or that the base lacks, adds to no count.
                if (b && contentKey(*b) != lk)
                    ++result.counts.sameChange;
                continue;
            }
            if (b) {
                const std::string bk = contentKey(*b);
                // Local still says what the base says, so the remote edit is the only change: base
                // "a", local "a", remote "b" gives "b".
                if (lk == bk) {
                    blocks[id] = *r;
                    ++result.counts.oneSided;
                    continue;
                }
                if (rk == bk) {
                    blocks[id] = *l;
                    ++result.counts.oneSided;
                    continue;
                }
            }
            // Both sides differ from the base, or there is no base block to show which side
            // changed, so the later side's block is taken whole.
            blocks[id] = localLater ? *l : *r;
            ++result.counts.conflicts;
            continue;
        }
        const Json *only = l ? l : r;
        if (!only)
            continue; // gone on both sides
        if (b && contentKey(*b) == contentKey(*only))
            continue; // deleted on the other side, untouched here
        // The block is new on one side, or was edited there and deleted on the other; in the
        // second case the edit wins over the deletion.
        blocks[id] = *only;
        ++result.counts.oneSided;
    }

    // Root order: local's kept order, with remote's kept additions after their remote
    // predecessor.
    std::vector<std::string> root;
    QSet<QString> inRoot;
    // Ids whose block was dropped above are left out, and a repeated id keeps its first place.
    for (const std::string &id : rootOf(local))
        if (blocks.contains(id) && !inRoot.contains(QString::fromStdString(id))) {
            root.push_back(id);
            inRoot.insert(QString::fromStdString(id));
        }
    const std::vector<std::string> remoteRoot = rootOf(remote);
    for (size_t i = 0; i < remoteRoot.size(); ++i) {
        const std::string &id = remoteRoot[i];
        if (!blocks.contains(id) || inRoot.contains(QString::fromStdString(id)))
            continue;
        // Set anew for each id because the insert below can invalidate iterators. With no earlier
        // remote id in `root`, the block goes to the front.
        auto at = root.begin();
        // Walks back to the nearest remote predecessor already placed: local [a,b] and remote
        // [a,x,y,b] put x after a, then y after x, giving [a,x,y,b].
        for (size_t j = i; j-- > 0;) {
            const auto found = std::find(root.begin(), root.end(), remoteRoot[j]);
            if (found != root.end()) {
                at = found + 1;
                break;
            }
        }
        root.insert(at, id);
        inRoot.insert(QString::fromStdString(id));
    }

    const Json &newer = localLater ? local : remote;
    const Json &older = localLater ? remote : local;
    Json merged = newer;
    for (auto it = older.begin(); it != older.end(); ++it)
        if (!merged.contains(it.key()))
            merged[it.key()] = it.value();

    // Members of "doc" other than the root and the blocks come from the newer side alone.
    Json doc = field(newer, "doc");
    doc["root"] = Json::array();
    for (const std::string &id : root)
        doc["root"].push_back(id);
    doc["blocks"] = blocks;
    merged["doc"] = doc;

    Json meta = field(newer, "meta").is_object() ? field(newer, "meta") : Json::object();
    const Json &olderMeta = field(older, "meta");
    if (olderMeta.is_object()) {
        for (auto it = olderMeta.begin(); it != olderMeta.end(); ++it)
            if (!meta.contains(it.key()))
                meta[it.key()] = it.value();
        if (meta.contains("tags") || olderMeta.contains("tags"))
            meta["tags"] = mergedTags(field(meta, "tags"), field(olderMeta, "tags"));
    }
    meta["updated_at"] = nowMs;
    merged["meta"] = meta;

    // The result can hold blocks of either side, so the higher requirement applies. Unless both
    // are numbers, the value stays as the member fill above left it.
    const Json &lv = field(local, "min_writer_version");
    const Json &rv = field(remote, "min_writer_version");
    if (lv.is_number() && rv.is_number())
        merged["min_writer_version"] = std::max(lv.get<qint64>(), rv.get<qint64>());
    // The time is kept in the meta alone: sideTime takes the larger stamp, so an old one left here
    // could outweigh `nowMs` in a later merge.
    merged.erase("updated_at");
    result.merged = std::make_unique<Json>(std::move(merged));
    return result;
}

} // namespace zd

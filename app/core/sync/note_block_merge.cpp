/*
 * Merges two versions of a note block by block against an optional common base. The outer call
 * lets restoreMleFields prepare the remote version, then blockLevelMerge splits the documents into
 * sides, compares blocks by a canonical text, and joins root order, decorations, tags and metadata
 * into a new note. Conflicts are settled by update time, with a tie going to the remote side, but
 * a block changed on both sides still makes the outer call decline the merge. Chosen blocks stay
 * pointers into the sides until the result is assembled, so the sides must not change after the
 * caption alignment. Decline reasons are also mapped to names and to display texts here.
 */
#include "core/sync/note_block_merge.h"

#include "core/sync/sync_layout_restore.h"
#include "core/sync/sync_texts.h"
#include "models/note/writer_version_gate.h"
#include "utils/errors.h"
#include "utils/json_object_builder.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zd::sync {

namespace {

using BlockIndex = std::unordered_map<std::string, const Json *>;

// The result points into the object and lasts only as long as that member stays in place. A member
// holding JSON null gives a non-null pointer, so callers still check its kind.
const Json *bmMember(const Json &object, const char *key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isText(const Json *v, const char *text) {
    return v && v->is_string() && v->get_ref<const std::string &>() == text;
}

// Non-strings become their JSON text, so the number 5 and the string "5" count as the same id.
std::string entryStd(const Json &v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// Keys sorted and empty containers dropped at every depth; "spans" lists sorted by the text
// of their entries.
Json canonicalContent(const Json &value) {
    if (value.is_object()) {
        std::vector<std::pair<const std::string *, const Json *>> entries;
        entries.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            entries.emplace_back(&it.key(), &it.value());
        std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return *a.first < *b.first; });
        JsonObjectBuilder out(entries.size());
        for (const auto &[key, child] : entries) {
            Json c = canonicalContent(*child);
            // Emptiness is judged after the child was reduced, so {"a":{"b":[]}} shrinks to {}.
            // Empty strings and nulls stay, and so do empty containers that are array elements,
            // because dropping those would shift the others.
            if ((c.is_object() || c.is_array()) && c.empty())
                continue;
            // Two lists holding the same spans in a different order must give the same key, or a
            // mere reordering would count as an edit.
            if (*key == "spans" && c.is_array()) {
                std::vector<std::pair<std::string, Json>> spans;
                for (Json &s : c)
                    spans.emplace_back(s.dump(), std::move(s));
                std::stable_sort(spans.begin(), spans.end(),
                                 [](const auto &a, const auto &b) { return a.first < b.first; });
                Json sorted = Json::array();
                for (auto &s : spans)
                    sorted.push_back(std::move(s.second));
                c = std::move(sorted);
            }
            out.append(*key, std::move(c));
        }
        return out.take();
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &e : value)
            out.push_back(canonicalContent(e));
        return out;
    }
    return value;
}

// Unlike canonicalContent this keeps empty containers and the order of "spans", so it is the
// stricter comparison: {"a":[]} and {} differ here.
Json sortedKeys(const Json &value) {
    if (value.is_object()) {
        std::vector<std::pair<const std::string *, const Json *>> entries;
        for (auto it = value.begin(); it != value.end(); ++it)
            entries.emplace_back(&it.key(), &it.value());
        std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return *a.first < *b.first; });
        JsonObjectBuilder out(entries.size());
        for (const auto &[key, child] : entries)
            out.append(*key, sortedKeys(*child));
        return out.take();
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &e : value)
            out.push_back(sortedKeys(e));
        return out;
    }
    return value;
}

// A number member as an integer (fractions cut); none when absent or null; raises for any
// other kind.
std::optional<qint64> timeMember(const Json &object, const char *key) {
    const Json *v = bmMember(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (v->is_number_integer())
        return v->get<qint64>();
    if (v->is_number_float())
        return static_cast<qint64>(v->get<double>());
    throw FormatError(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
}

// Takes the later of the top-level and the meta stamp: 100 at the top and 90 in meta give 100. A
// note with neither gives 0 and so loses against a side that has a positive time.
qint64 sideTime(const Json &note) {
    const qint64 top = timeMember(note, "updated_at").value_or(0);
    qint64 metaTime = top;
    if (const Json *meta = bmMember(note, "meta"); meta && meta->is_object())
        if (const auto t = timeMember(*meta, "updated_at"))
            metaTime = *t;
    return std::max(metaTime, top);
}

// The index holds pointers into this object's own blocks. After a change to blocks it must be
// rebuilt with reindex, and a copied Side would still point into the blocks of the original.
struct Side {
    Json blocks = Json::object(); // id -> copy of the block map
    BlockIndex index;
    std::vector<std::string> root;
};

// A null document gives an empty side, which is how a missing base is represented. Block entries
// that are not objects are skipped, so a root id naming one finds no block and drops out when the
// root is filtered by the merged ids.
Side extractSide(const Json *doc) {
    Side side;
    if (doc && doc->is_object()) {
        if (const Json *blocks = bmMember(*doc, "blocks"); blocks && blocks->is_object()) {
            JsonObjectBuilder b(blocks->size());
            for (auto it = blocks->begin(); it != blocks->end(); ++it)
                if (it.value().is_object())
                    b.append(it.key(), it.value());
            side.blocks = b.take();
        }
        if (const Json *root = bmMember(*doc, "root"); root && root->is_array())
            for (const Json &id : *root)
                side.root.push_back(entryStd(id));
    }
    // The index is built last, once the blocks are in their final container; pointers taken from
    // the source document would bypass this side's copy.
    for (auto it = side.blocks.begin(); it != side.blocks.end(); ++it)
        side.index.emplace(it.key(), &it.value());
    return side;
}

void reindex(Side &side) {
    side.index.clear();
    for (auto it = side.blocks.begin(); it != side.blocks.end(); ++it)
        side.index.emplace(it.key(), &it.value());
}

const Json *bmFind(const BlockIndex &index, const std::string &id) {
    const auto it = index.find(id);
    return it == index.end() ? nullptr : it->second;
}

// Looks for a base raw block that both sides lack and that rawBlockReparsedByEditor accepts. If
// each side replaced it with blocks under ids of its own, neither set would have a base
// counterpart, both would be taken as additions and the text would appear twice, so the caller
// gives up instead.
bool bothSidesReparsedRaw(const Side &base, const Side &local, const Side &remote) {
    bool structured = false;
    for (auto it = base.blocks.begin(); it != base.blocks.end() && !structured; ++it)
        structured = !isText(bmMember(it.value(), "type"), "raw");
    for (auto it = base.blocks.begin(); it != base.blocks.end(); ++it)
        if (!bmFind(local.index, it.key()) && !bmFind(remote.index, it.key()) &&
            rawBlockReparsedByEditor(fromStd(it.key()), it.value(), structured))
            return true;
    return false;
}

// Brings the base into the form where an image's alt text moved into a caption block, when
// both sides already carry that caption.
void alignBaseWithCaptionMigration(Side &base, const Side &local, const Side &remote) {
    std::unordered_set<std::string> ids;
    for (auto it = base.blocks.begin(); it != base.blocks.end(); ++it)
        ids.insert(it.key());
    // The loop inserts captions into base.root, which would invalidate iterators over it, so it
    // walks a copy.
    const std::vector<std::string> rootCopy = base.root;
    bool changed = false;
    for (const std::string &imageId : rootCopy) {
        const Json *block = bmFind(base.index, imageId);
        if (!block || !isText(bmMember(*block, "type"), "image"))
            continue;
        const Json *content = bmMember(*block, "content");
        const Json *alt = content && content->is_object() ? bmMember(*content, "alt") : nullptr;
        if (!alt || !alt->is_string() || alt->get_ref<const std::string &>().empty())
            continue;
        // The first free name is used: for image "p1" that is "p1_cap", or "p1_cap2" when the base
        // already has a "p1_cap". The number starts at 2 and avoids only ids known to the base.
        std::string capId = imageId + "_cap";
        for (int n = 2; ids.count(capId); ++n)
            capId = imageId + "_cap" + std::to_string(n);
        ids.insert(capId);
        // With the caption missing on either side the base stays as it is; adding it anyway would
        // make that side look as if it had deleted the caption.
        if (!bmFind(local.index, capId) || !bmFind(remote.index, capId))
            continue;
        const std::string altText = alt->get<std::string>();
        Json image = *block;
        // The member is emptied, not removed, because canonicalContent keeps empty strings: a side
        // whose image has "alt": "" then compares equal to the base.
        image["content"]["alt"] = "";
        base.blocks[imageId] = std::move(image);
        Json caption = Json::object();
        caption["id"] = capId;
        caption["type"] = "image_caption";
        // The caption takes the old alt text, so a side that has since edited the caption shows a
        // one-sided change instead of a conflict without a base. The empty "spans" list does not
        // affect the comparison, as canonicalContent drops it.
        caption["content"] = Json{{"text", altText}, {"spans", Json::array()}};
        caption["attrs"] = Json{{"for_node_id", imageId}};
        base.blocks[capId] = std::move(caption);
        const auto at = std::find(base.root.begin(), base.root.end(), imageId);
        base.root.insert(at == base.root.end() ? at : at + 1, capId);
        changed = true;
        // Writing to base.blocks may move its entries, so the index is renewed before the next
        // image is looked up through it.
        reindex(base);
    }
    if (changed)
        reindex(base);
}

// The newer side's order, with the blocks only the older side's root lists put right after
// the nearest block before them there (or at the end). Every merged id of the older root that
// comes before a missing one is in the result by the time that one is placed (the missing ids
// go in older-root order), so its anchor is the nearest earlier merged id of the older root,
// and each anchor takes the missing ids that follow it as one chain: linear in the roots.
std::vector<std::string> mergeRootOrder(const std::vector<std::string> &localRoot, qint64 localTime,
                                        const std::unordered_set<std::string> &merged,
                                        const std::vector<std::string> &remoteRoot, qint64 remoteTime) {
    // Equal times make the remote side the newer one. blockLevelMerge uses the same test, and the
    // two must agree or order and content would come from different sides.
    const bool localNewer = localTime > remoteTime;
    const std::vector<std::string> &newerRoot = localNewer ? localRoot : remoteRoot;
    const std::vector<std::string> &olderRoot = localNewer ? remoteRoot : localRoot;
    std::vector<std::string> filtered;
    std::unordered_set<std::string> inNewer;
    for (const std::string &id : newerRoot)
        if (merged.count(id)) {
            filtered.push_back(id);
            inNewer.insert(id);
        }

    // With newer [a,b,c] and older [a,x,y,b,z], all merged, the chains are a→x, x→y and b→z, and
    // the result is a,x,y,b,z,c. The anchor moves on to a missing id too, which is what keeps x
    // and y in sequence.
    std::unordered_map<std::string, std::vector<std::string>> followers; // anchor -> ids right after it
    std::vector<std::string> atEnd;
    std::unordered_set<std::string> placed;
    const std::string *anchor = nullptr;
    for (const std::string &id : olderRoot) {
        if (!merged.count(id))
            continue;
        if (!inNewer.count(id) && placed.insert(id).second) {
            if (anchor)
                followers[*anchor].push_back(id);
            else
                atEnd.push_back(id);
        }
        anchor = &id;
    }
    if (placed.empty())
        return filtered;

    std::vector<std::string> result;
    result.reserve(filtered.size() + placed.size());
    std::unordered_set<std::string> emitted; // an anchor listed twice takes its chain once
    // An explicit stack replaces recursion, since a chain can be as long as the older root.
    std::vector<const std::string *> stack;
    auto emitWithFollowers = [&](const std::string &first) {
        stack.push_back(&first);
        while (!stack.empty()) {
            const std::string &id = *stack.back();
            stack.pop_back();
            result.push_back(id);
            if (!emitted.insert(id).second)
                continue;
            const auto it = followers.find(id);
            // Pushed in reverse so that they are popped in older-root order. An anchor gets
            // several followers when the older root lists it more than once: [a,x,a,y] gives a the
            // followers x and y.
            if (it != followers.end())
                for (auto f = it->second.rbegin(); f != it->second.rend(); ++f)
                    stack.push_back(&*f);
        }
    };
    for (const std::string &id : filtered)
        emitWithFollowers(id);
    for (const std::string &id : atEnd)
        emitWithFollowers(id);
    return result;
}

const Json *metaDecorations(const Json *note) {
    if (!note)
        return nullptr;
    const Json *meta = bmMember(*note, "meta");
    const Json *decos = meta && meta->is_object() ? bmMember(*meta, "decorations") : nullptr;
    return decos && decos->is_array() ? decos : nullptr;
}

struct DecoIndex {
    std::vector<std::string> order; // ids as first seen
    std::unordered_map<std::string, Json> byId;
};

// A repeated id keeps its first position but takes its last value. Entries without a string id are
// left out, and so do not reach the merged list.
DecoIndex indexDecorations(const Json *list) {
    DecoIndex out;
    if (!list)
        return out;
    for (const Json &d : *list) {
        const Json *id = bmMember(d, "id");
        if (!id || !id->is_string())
            continue;
        const std::string key = id->get<std::string>();
        if (!out.byId.count(key))
            out.order.push_back(key);
        out.byId[key] = d;
    }
    return out;
}

// Both arguments must be objects, since erasing by key raises for other kinds; indexDecorations
// lets in only entries that have an "id" member, which ensures this.
bool decoEqual(const Json &a, const Json &b) {
    Json x = a, y = b;
    x.erase("id");
    y.erase("id");
    return blockmerge::deepCanonical(x) == blockmerge::deepCanonical(y);
}

// Three-way merge by decoration id, with the newer side's order first, then ids only the older
// side has, then those only in the base. An id found only in the base was deleted on both sides
// and matches no branch below, so it disappears.
Json mergeDecorations(const Json *localList, const Json *remoteList, const Json *baseList, bool localNewer) {
    const DecoIndex l = indexDecorations(localList);
    const DecoIndex r = indexDecorations(remoteList);
    const DecoIndex b = indexDecorations(baseList);
    std::vector<std::string> order;
    std::unordered_set<std::string> seen;
    for (const DecoIndex *idx : {localNewer ? &l : &r, localNewer ? &r : &l, &b})
        for (const std::string &id : idx->order)
            if (seen.insert(id).second)
                order.push_back(id);
    auto get = [](const DecoIndex &idx, const std::string &id) -> const Json * {
        const auto it = idx.byId.find(id);
        return it == idx.byId.end() ? nullptr : &it->second;
    };
    Json out = Json::array();
    for (const std::string &id : order) {
        const Json *L = get(l, id), *R = get(r, id), *B = get(b, id);
        if (L && R) {
            if (decoEqual(*L, *R))
                out.push_back(*L);
            else if (B) {
                // A change on one side wins whatever the times say; time decides only when both
                // sides changed the decoration differently.
                const bool lChanged = !decoEqual(*L, *B), rChanged = !decoEqual(*R, *B);
                if (lChanged && !rChanged)
                    out.push_back(*L);
                else if (rChanged && !lChanged)
                    out.push_back(*R);
                else
                    out.push_back(localNewer ? *L : *R);
            } else
                out.push_back(localNewer ? *L : *R);
        } else if (L || R) {
            const Json *S = L ? L : R;
            // Unchanged since the base means the other side's deletion stands. A new or edited
            // decoration is kept, so an edit beats a deletion, as it does for blocks.
            if (!B || !decoEqual(*S, *B))
                out.push_back(*S);
        }
    }
    return out;
}

// Restores an id after its nearest earlier base neighbour still in the root. With base [a,b,c,d]
// and root [a,d], c skips the absent b, finds a and gives [a,c,d]. Without such a neighbour it
// goes to the front, and an id unknown to the base root goes to the end.
void insertBlockNearBase(std::vector<std::string> &root, const std::vector<std::string> &baseRoot,
                         const std::string &id) {
    if (std::find(root.begin(), root.end(), id) != root.end())
        return;
    const auto pos = std::find(baseRoot.begin(), baseRoot.end(), id);
    if (pos == baseRoot.end()) {
        root.push_back(id);
        return;
    }
    for (auto back = pos; back != baseRoot.begin();) {
        --back;
        const auto found = std::find(root.begin(), root.end(), *back);
        if (found != root.end()) {
            root.insert(found + 1, id);
            return;
        }
    }
    root.insert(root.begin(), id);
}

// Entries come out as strings in first-seen order, the first list leading. An argument that is not
// an array, such as the null passed for a missing list, adds nothing.
Json stringUnion(const Json &first, const Json &second) {
    Json out = Json::array();
    std::unordered_set<std::string> seen;
    for (const Json *list : {&first, &second})
        if (list->is_array())
            for (const Json &e : *list) {
                const std::string t = entryStd(e);
                if (seen.insert(t).second)
                    out.push_back(t);
            }
    return out;
}

} // namespace

QString blockMergeDeclineReasonName(BlockMergeDeclineReason reason) {
    switch (reason) {
    case BlockMergeDeclineReason::badPath:
        return QStringLiteral("bad_path");
    case BlockMergeDeclineReason::vaultLocked:
        return QStringLiteral("vault_locked");
    case BlockMergeDeclineReason::recordMissing:
        return QStringLiteral("record_missing");
    case BlockMergeDeclineReason::mkWrapMissing:
        return QStringLiteral("mk_wrap_missing");
    case BlockMergeDeclineReason::npLocked:
        return QStringLiteral("np_locked");
    case BlockMergeDeclineReason::fileMissing:
        return QStringLiteral("file_missing");
    case BlockMergeDeclineReason::decryptFailed:
        return QStringLiteral("decrypt_failed");
    case BlockMergeDeclineReason::docMissing:
        return QStringLiteral("doc_missing");
    case BlockMergeDeclineReason::encryptFailed:
        return QStringLiteral("encrypt_failed");
    case BlockMergeDeclineReason::bothChanged:
        return QStringLiteral("both_changed");
    }
    return {};
}

// Inverts blockMergeDeclineReasonName by trying the values from 0 up to bothChanged, so a reason
// placed after bothChanged would not be found.
std::optional<BlockMergeDeclineReason> blockMergeDeclineReasonFromName(const QString &name) {
    for (int i = 0; i <= static_cast<int>(BlockMergeDeclineReason::bothChanged); ++i) {
        const auto r = static_cast<BlockMergeDeclineReason>(i);
        if (blockMergeDeclineReasonName(r) == name)
            return r;
    }
    return std::nullopt;
}

QString blockMergeDeclineLabel(const QString &storedName) {
    struct Row {
        const char *name;
        QString (AppLocalizations::*label)() const;
    };
    // The table also knows "error" and "stale_pending", which blockMergeDeclineReasonName does not
    // produce, so a stored name need not convert back to a reason. It holds member pointers, not
    // texts, so the wording is fetched from texts() at the time of the call.
    static const Row rows[] = {
        {"bad_path", &AppLocalizations::core_sync_decline_file_path_could_not_be},
        {"vault_locked", &AppLocalizations::core_sync_decline_the_vault_was_locked_at},
        {"record_missing", &AppLocalizations::core_sync_decline_this_note_is_not_in},
        {"mk_wrap_missing", &AppLocalizations::core_sync_decline_this_notes_key_record_is},
        {"np_locked", &AppLocalizations::core_sync_decline_this_note_has_a_note},
        {"file_missing", &AppLocalizations::core_sync_decline_one_of_the_versions_is},
        {"decrypt_failed", &AppLocalizations::core_sync_decline_one_of_the_versions_could},
        {"doc_missing", &AppLocalizations::core_sync_decline_one_of_the_versions_has},
        {"encrypt_failed", &AppLocalizations::core_sync_decline_the_merged_result_could_not},
        {"both_changed", &AppLocalizations::core_sync_decline_both_versions_changed_the_same},
        {"error", &AppLocalizations::core_sync_decline_the_merge_ran_into_an},
        {"stale_pending", &AppLocalizations::core_sync_decline_sync_brought_in_a_newer},
    };
    for (const Row &row : rows)
        if (storedName == QLatin1String(row.name))
            return ((*texts()).*row.label)();
    return texts()->core_sync_reason_unknown();
}

// Two blocks count as equal when these keys match, whatever their ids, member order or empty
// containers.
QString blockContentKey(const Json &block) {
    Json b = block;
    if (b.is_object()) {
        b.erase("id");
        // A list item's number can change merely because an item was inserted above it, which must
        // not count as an edit. If attrs held just {"number":3}, it is now empty and vanishes in
        // canonicalContent, matching an item without attrs.
        if (isText(bmMember(b, "type"), "list_item"))
            if (Json *attrs = b.contains("attrs") ? &b["attrs"] : nullptr; attrs && attrs->is_object())
                attrs->erase("number");
    }
    return QString::fromUtf8(dumpJson(canonicalContent(b)));
}

bool rawBlockReparsedByEditor(const QString &id, const Json &block, bool payloadHasStructuredBlocks) {
    if (!isText(bmMember(block, "type"), "raw"))
        return false;
    const Json *content = bmMember(block, "content");
    if (!content || !content->is_object() || !isText(bmMember(*content, "raw_kind"), "markdown"))
        return false;
    const Json *raw = bmMember(*content, "raw");
    if (!raw || !raw->is_string() || raw->get_ref<const std::string &>().empty())
        return false;
    // The id "_raw_md" is exempt when structured blocks stand beside it; on its own, such a block
    // counts like other raw markdown.
    return !(id == QLatin1String("_raw_md") && payloadHasStructuredBlocks);
}

namespace blockmerge {

QString deepCanonical(const Json &value) {
    return QString::fromUtf8(dumpJson(sortedKeys(value)));
}

// None means the newer side's value is to stand as it is, which covers a missing older value and
// two values of different kinds. No base is consulted, so this is a union: a tag removed on one
// side returns while the other still has it.
std::optional<Json> mergeTagsField(const Json *newer, const Json *older) {
    if (!newer)
        return older ? std::optional<Json>(*older) : std::nullopt;
    if (!older)
        return std::nullopt;
    if (newer->is_array() && older->is_array())
        return stringUnion(*newer, *older);
    if (!newer->is_object() || !older->is_object())
        return std::nullopt;
    Json out = *newer;
    const Json *na = bmMember(*newer, "assignments");
    const Json *oa = bmMember(*older, "assignments");
    const bool newerList = na && na->is_array(), olderList = oa && oa->is_array();
    if (newerList || olderList) {
        Json merged = Json::array();
        std::unordered_set<std::string> seen;
        // The newer list goes first, so for a tag_id on both sides its entry is the one kept.
        for (const Json *list : {newerList ? na : nullptr, olderList ? oa : nullptr}) {
            if (!list)
                continue;
            for (const Json &e : *list) {
                const Json *tagId = bmMember(e, "tag_id");
                // Entries without a usable tag_id cannot be matched, so they are all kept, even
                // when identical.
                if (tagId && tagId->is_string() && !tagId->get_ref<const std::string &>().empty()) {
                    if (!seen.insert(tagId->get<std::string>()).second)
                        continue;
                }
                merged.push_back(e);
            }
        }
        // Once assignments exist, tag_ids is derived from them and not from the two old lists, so
        // that both members name the same tags in the same order.
        if (newer->contains("tag_ids") || older->contains("tag_ids")) {
            Json ids = Json::array();
            for (const Json &e : merged)
                if (const Json *tagId = bmMember(e, "tag_id"); tagId && tagId->is_string())
                    ids.push_back(*tagId);
            out["tag_ids"] = std::move(ids);
        }
        out["assignments"] = std::move(merged);
        return out;
    }
    if (newer->contains("tag_ids") || older->contains("tag_ids")) {
        const Json *nt = bmMember(*newer, "tag_ids");
        const Json *ot = bmMember(*older, "tag_ids");
        out["tag_ids"] = stringUnion(nt ? *nt : Json(), ot ? *ot : Json());
    }
    return out;
}

} // namespace blockmerge

// Returns without a merged note when a "doc" is missing or when both sides reparsed a raw block,
// and raises when a "doc" is not an object. An unusable base counts as none; blocks that differ
// between the sides then all count as changed on both.
BlockMergeResult blockLevelMerge(const Json *base, const Json &local, const Json &remote, qint64 nowMs) {
    BlockMergeResult result;
    const Json *localDoc = bmMember(local, "doc");
    const Json *remoteDoc = bmMember(remote, "doc");
    if (!localDoc || !remoteDoc)
        return result;
    if (!localDoc->is_object() || !remoteDoc->is_object())
        throw FormatError(QStringLiteral("\"doc\" is not an object"));
    const Json *baseDoc = base ? bmMember(*base, "doc") : nullptr;
    if (baseDoc && !baseDoc->is_object())
        baseDoc = nullptr;

    Side L = extractSide(localDoc);
    Side R = extractSide(remoteDoc);
    Side B = extractSide(baseDoc);
    if (bothSidesReparsedRaw(B, L, R))
        return result;
    alignBaseWithCaptionMigration(B, L, R);

    const qint64 localTime = sideTime(local);
    const qint64 remoteTime = sideTime(remote);
    const bool localNewer = localTime > remoteTime;

    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    for (const Side *s : {&L, &R, &B})
        for (auto it = s->blocks.begin(); it != s->blocks.end(); ++it)
            if (seen.insert(it.key()).second)
                ids.push_back(it.key());

    std::vector<std::pair<std::string, const Json *>> chosen;
    chosen.reserve(ids.size());
    // An id found only in the base matches neither branch: both sides deleted the block, and it
    // stays out.
    for (const std::string &id : ids) {
        const Json *l = bmFind(L.index, id), *r = bmFind(R.index, id), *b = bmFind(B.index, id);
        if (l && r) {
            const QString lk = blockContentKey(*l), rk = blockContentKey(*r);
            if (lk == rk) {
                // Equal content needs no ranking, so the local copy is taken. The counter rises
                // only if both sides made the same change; an untouched block is not counted.
                chosen.emplace_back(id, l);
                if (b && blockContentKey(*b) != lk)
                    ++result.sameChangeCount;
            } else if (b) {
                const QString bk = blockContentKey(*b);
                // The side that still matches the base did not edit, so the other one is taken
                // even if its note is older. With base "a", local "b" and remote "a", the local
                // block wins.
                if (rk == bk) {
                    chosen.emplace_back(id, l);
                    ++result.oneSidedCount;
                } else if (lk == bk) {
                    chosen.emplace_back(id, r);
                    ++result.oneSidedCount;
                } else {
                    // A provisional choice by time; the counter tells the caller that one side's
                    // edit was lost in it.
                    chosen.emplace_back(id, localNewer ? l : r);
                    ++result.bothChangedCount;
                }
            } else {
                chosen.emplace_back(id, localNewer ? l : r);
                ++result.bothChangedCount;
            }
        } else if (l || r) {
            const Json *only = l ? l : r;
            // Without a base copy the block is an addition and is kept uncounted. One that still
            // equals the base is dropped, because the other side deleted it.
            if (!b)
                chosen.emplace_back(id, only);
            else if (blockContentKey(*only) != blockContentKey(*b)) {
                chosen.emplace_back(id, only); // an edit wins over the other side's deletion
                ++result.oneSidedCount;
            }
        }
    }
    std::unordered_set<std::string> mergedIds;
    for (const auto &c : chosen)
        mergedIds.insert(c.first);

    // Root ids without a chosen block are filtered out here. A chosen block that neither root
    // lists stays in "blocks" but gets no place in the root.
    std::vector<std::string> root = mergeRootOrder(L.root, localTime, mergedIds, R.root, remoteTime);

    std::optional<Json> decorations;
    // Without a base a deletion cannot be told from an addition, so decorations are not merged and
    // the newer side's meta keeps its own.
    if (base) {
        const Json *ld = metaDecorations(&local), *rd = metaDecorations(&remote), *bd = metaDecorations(base);
        if (ld || rd || bd)
            decorations = mergeDecorations(ld, rd, bd, localNewer);
    }

    // Blocks that a kept decoration is anchored to come back.
    if (decorations)
        for (const Json &d : *decorations) {
            const Json *anchor = bmMember(d, "anchor");
            if (!anchor || !anchor->is_object() || isText(bmMember(*anchor, "rel"), "free"))
                continue;
            const Json *blockId = bmMember(*anchor, "block_id");
            if (!blockId || !blockId->is_string())
                continue;
            const std::string id = blockId->get<std::string>();
            if (mergedIds.count(id))
                continue;
            // An id that is not merged was dropped as a deletion, so a copy left on either side
            // still has the base's content. The base itself serves when both sides deleted the
            // block; if no copy exists, the decoration stays and no block is added.
            const Json *from = bmFind(R.index, id);
            if (!from)
                from = bmFind(L.index, id);
            if (!from)
                from = bmFind(B.index, id);
            if (!from)
                continue;
            chosen.emplace_back(id, from);
            mergedIds.insert(id);
            insertBlockNearBase(root, B.root, id);
        }

    JsonObjectBuilder blocks(chosen.size());
    for (const auto &[id, block] : chosen)
        blocks.append(id, *block);

    const Json &newer = localNewer ? local : remote;
    const Json &older = localNewer ? remote : local;
    const Json &newerDoc = localNewer ? *localDoc : *remoteDoc;

    // Other document members come from the newer side alone; unlike at the top level, what only
    // the older document has is not carried over. "root" and "blocks" get empty placeholders,
    // which saves copying lists that are replaced below.
    Json doc = objectWithRoom(newerDoc.size() + 2);
    for (auto it = newerDoc.begin(); it != newerDoc.end(); ++it)
        if (it.key() != "root" && it.key() != "blocks")
            doc[it.key()] = it.value();
        else if (it.key() == "root")
            doc["root"] = Json::array();
        else
            doc["blocks"] = Json::object();
    Json rootJson = Json::array();
    for (const std::string &id : root)
        rootJson.push_back(id);
    doc["root"] = std::move(rootJson);
    doc["blocks"] = blocks.take();

    // Top level: the newer side's members, then what only the older side has.
    Json note = objectWithRoom(newer.size() + older.size() + 1);
    for (auto it = newer.begin(); it != newer.end(); ++it)
        note[it.key()] = it.key() == "doc" ? Json() : it.value();
    for (auto it = older.begin(); it != older.end(); ++it)
        if (!newer.contains(it.key()))
            note[it.key()] = it.value();
    note["doc"] = std::move(doc);

    // The higher version wins regardless of which note is newer, and a version on just one side is
    // kept. This overrides the value copied from the newer side above.
    const Json *lv = bmMember(local, "min_writer_version");
    const Json *rv = bmMember(remote, "min_writer_version");
    if (lv && rv) {
        const QString lt = fromStd(entryStd(*lv)), rt = fromStd(entryStd(*rv));
        note["min_writer_version"] = compareAppVersions(lt, rt) >= 0 ? *lv : *rv;
    } else if (lv || rv)
        note["min_writer_version"] = lv ? *lv : *rv;

    if (std::optional<Json> tags = blockmerge::mergeTagsField(bmMember(newer, "tags"), bmMember(older, "tags")))
        note["tags"] = std::move(*tags);

    // Meta members are not merged one by one: the newer side's object is the starting point, and
    // an empty one if it has none. It later replaces a meta that the top-level copy may have taken
    // from the older side.
    const Json *newerMeta = bmMember(newer, "meta");
    Json meta = newerMeta && newerMeta->is_object() ? *newerMeta : Json::object();
    if (decorations) {
        if (decorations->empty())
            meta.erase("decorations");
        else
            meta["decorations"] = std::move(*decorations);
    }
    meta["updated_at"] = nowMs;
    note["meta"] = std::move(meta);
    // sideTime takes the larger of the two stamps, so a top-level one left in place could outrank
    // the new time: 200 there and nowMs 150 would still read as 200.
    note.erase("updated_at");

    result.mergedNote = std::make_shared<Json>(std::move(note));
    return result;
}

// Runs the field restore and the block merge, and hands out a note only if no block was changed on
// both sides. The restore report is set before the merge, so a declined result carries it too. A
// FormatError from the block merge passes through to the caller.
NoteDocumentMerge mergeNoteDocumentsForSync(const Json *base, const Json &local, const Json &remote, qint64 nowMs) {
    NoteDocumentMerge out;
    const MleRestoreResult restored = restoreMleFields(base, local, remote);
    if (!restored.report.isEmpty())
        out.restoreReport = restored.report.toString();
    BlockMergeResult merge = blockLevelMerge(base, local, *restored.restored, nowMs);
    if (!merge.mergedNote) {
        // This reason also covers the case where both sides reparsed a raw block, as
        // blockLevelMerge reports both by an absent note.
        out.declineReason = BlockMergeDeclineReason::docMissing;
        return out;
    }
    // One conflicting block declines the whole note, so the choice by time made for it does not
    // reach the caller.
    if (merge.bothChangedCount > 0) {
        out.declineReason = BlockMergeDeclineReason::bothChanged;
        return out;
    }
    out.mergedNote = std::move(merge.mergedNote);
    // Blocks added on one side, and unchanged ones deleted on one side, raise no counter, so this
    // can be 0 although the merged note differs from both inputs.
    out.mergedBlockCount = merge.oneSidedCount + merge.sameChangeCount + merge.bothChangedCount;
    return out;
}

} // namespace zd::sync

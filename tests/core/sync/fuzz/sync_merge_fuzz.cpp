// Fuzz entry point: the merges of a sync round. The first byte picks the merge (the index
// catalogues, a note's blocks, the tag hierarchy, the tag styles, the vault metadata records);
// the rest is split at the byte 0x1e into documents: with two, local and remote without a
// base; with three or more, base, local and remote.
//
// Checks: a merge gives a result or raises one of the documented errors (ZdError); a merge
// of a document with itself changes nothing (the catalogues: no path moves, a deletion record
// stays one, a path sync leaves alone is deferred; a note: no block changed on both sides); merging a merge's result with itself
// gives it back.
#include "core/sync/note_block_merge.h"
#include "core/sync/sync_merge.h"
#include "core/sync/tag_graph_merge.h"
#include "core/sync/vault_meta_sync.h"

#include "sync_fuzz_support.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using namespace zd;
using namespace zd::sync;
using namespace zd::sync::merge;

namespace {

const char *const kEntry = "sync_merge";
constexpr qint64 kNow = 1'760'000'000'000LL;

bool keepAll(const QString &) { return true; }

std::optional<Catalogue> catalogue(const Json &doc) {
    try {
        return indexdoc::catalogueOf(doc, keepAll).files;
    } catch (const ZdError &) {
        return std::nullopt;
    }
}

MergeContext context() {
    MergeContext ctx;
    ctx.now = [] { return kNow; };
    ctx.log = [](const QString &) {};
    ctx.error = [](const QString &) {};
    return ctx;
}

MergeResult mergeCatalogues(const Catalogue &base, const Catalogue &local, const Catalogue &remote, bool scan) {
    auto ran = fuzz::run(kEntry, threeWayMerge(base, local, remote, scan, context()));
    if (!ran.value)
        fuzz::fail(kEntry, "the catalogue merge failed on data");
    return std::move(*ran.value);
}

void catalogues(const Json *base, const Json &local, const Json &remote, bool scan) {
    const std::optional<Catalogue> l = catalogue(local);
    const std::optional<Catalogue> r = catalogue(remote);
    const std::optional<Catalogue> b = base ? catalogue(*base) : Catalogue();
    if (!l || !r || !b)
        return;
    const MergeResult merged = mergeCatalogues(*b, *l, *r, scan);
    for (const auto &[path, entry] : merged)
        if (!b->contains(path) && !l->contains(path) && !r->contains(path))
            fuzz::fail(kEntry, "the merge made up a path");
    for (const Catalogue *c : {&*l, &*r}) {
        const MergeResult same = mergeCatalogues(*c, *c, *c, false);
        for (const auto &[path, entry] : same) {
            // A deletion record on every side stays a deletion, a path sync leaves alone is
            // deferred; nothing else moves.
            const Idx *row = c->find(path);
            const bool recordedDeletion = row && row->deleted && entry.action == MergeAction::deleteFile;
            const bool leftAlone = entry.action == MergeAction::defer && context().skips(path);
            if (entry.action != MergeAction::noop && !recordedDeletion && !leftAlone)
                fuzz::fail(kEntry, "a catalogue merged with itself asks for an action");
        }
    }
}

void blocks(const Json *base, const Json &local, const Json &remote) {
    try {
        for (const Json *side : {&local, &remote}) {
            const BlockMergeResult same = blockLevelMerge(side, *side, *side, kNow);
            if (same.bothChangedCount != 0)
                fuzz::fail(kEntry, "a note merged with itself has blocks changed on both sides");
        }
        const BlockMergeResult r = blockLevelMerge(base, local, remote, kNow);
        if (r.mergedNote) {
            const Json &m = *r.mergedNote;
            const BlockMergeResult again = blockLevelMerge(&m, m, m, kNow);
            if (!again.mergedNote || dumpJson(*again.mergedNote) != dumpJson(m))
                fuzz::fail(kEntry, "a merged note merged with itself changes");
        }
        (void)mergeNoteDocumentsForSync(base, local, remote, kNow);
    } catch (const ZdError &) {
    }
}

void tagGraph(const Json *base, const Json &local, const Json &remote) {
    try {
        const TagGraphMergeResult r = tagGraphMerge(base, local, remote);
        const std::optional<Json> m = parseJson(r.json);
        if (!m)
            fuzz::fail(kEntry, "a merged tag graph is no JSON");
        const TagGraphMergeResult again = tagGraphMerge(&*m, *m, *m);
        const std::optional<Json> m2 = parseJson(again.json);
        if (!m2 || taggraph::canon(*m2) != taggraph::canon(*m))
            fuzz::fail(kEntry, "a merged tag graph merged with itself changes");
    } catch (const ZdError &) {
    }
}

void tagStyles(const Json *base, const Json &local, const Json &remote) {
    try {
        const QString r = tagStylesMerge(base, local, remote);
        const std::optional<Json> m = parseJson(r);
        if (!m)
            fuzz::fail(kEntry, "merged tag styles are no JSON");
        const std::optional<Json> m2 = parseJson(tagStylesMerge(&*m, *m, *m));
        if (!m2 || taggraph::canon(*m2) != taggraph::canon(*m))
            fuzz::fail(kEntry, "merged tag styles merged with themselves change");
    } catch (const ZdError &) {
    }
}

MetaItems itemsOf(const Json &doc) {
    const Json *list = &doc;
    if (doc.is_object() && doc.contains("items"))
        list = &doc["items"];
    MetaItems out;
    if (list->is_array())
        for (const Json &item : *list)
            out.append(OwnedJson(item));
    return out;
}

void vaultMeta(const Json &local, const Json &remote) {
    // A wrap opens when it says so, so that both rules about wraps meet the bytes.
    const auto opens = [](const Json &wrap) { return wrap.is_object() && wrap.value("opens", false) == true; };
    try {
        const MetaItems merged = VaultMetaSync::mergeVaultMetaItems(itemsOf(local), itemsOf(remote), opens);
        const MetaItems again = VaultMetaSync::mergeVaultMetaItems(merged, merged, opens);
        if (!VaultMetaSync::sameItems(again, merged))
            fuzz::fail(kEntry, "merged metadata merged with itself changes");
        (void)VaultMetaSync::payload(merged, std::nullopt);
    } catch (const ZdError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    fuzz::ensureApp();
    const int kind = data[0] % 5;
    const bool scan = data[0] & 0x80;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    std::vector<Json> docs;
    for (const QByteArray &part : rest.split('\x1e')) {
        std::optional<Json> doc = parseJson(part);
        if (!doc)
            return 0;
        docs.push_back(std::move(*doc));
    }
    if (docs.size() < 2)
        return 0;
    const bool withBase = docs.size() >= 3;
    const Json *base = withBase ? &docs[0] : nullptr;
    const Json &local = docs[withBase ? 1 : 0];
    const Json &remote = docs[withBase ? 2 : 1];
    switch (kind) {
    case 0:
        catalogues(base, local, remote, scan);
        break;
    case 1:
        blocks(base, local, remote);
        break;
    case 2:
        tagGraph(base, local, remote);
        break;
    case 3:
        tagStyles(base, local, remote);
        break;
    default:
        vaultMeta(local, remote);
        break;
    }
    return 0;
}

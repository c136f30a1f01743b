// Merging a note changed elsewhere into the open editor: a three-way comparison of block
// records (reload base, open document, reloaded document) applied as one transaction, or a
// refusal after which the pane reloads in full.
#include "core/editor/reload_in_place.h"

#include "core/editor/block_cache.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "utils/json_util.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

#include <nlohmann/json.hpp>

namespace zd {

using namespace folivane;

namespace {

// Compares blocks by id and by the text of their JSON records. captureReloadBase supplies the
// common ancestor, from a payload or from the stored snapshot; applyReloadInPlace sorts the open
// blocks into local and unchanged ones, builds the merged list, turns it into replace, delete and
// insert requests and runs them in one execute call. The checks that can refuse come before that
// call, so a refusal there leaves the open document as it was. After a merge the history starts
// afresh and a new snapshot becomes the next base. Bodies of more than kMergeLimit blocks are
// refused; exactly that many still pass.
constexpr int kMergeLimit = 150;

// The replace handler swaps invalid UTF-8 for a replacement character, where the default one would
// throw.
QString encodeRecord(const Json &j) { return fromStd(j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace)); }

bool isOpaque(const DocumentNodePtr &n) {
    return n->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("opaque");
}

// The block kinds whose change may be applied by swapping the node; a qxBlockType entry in the
// metadata rules a block out.
bool isPlainTextNode(const DocumentNodePtr &n) {
    return (nodeAs<ParagraphNode>(n) || nodeAs<ListItemNode>(n) || nodeAs<TaskNode>(n)) &&
           !n->metadata().contains(QStringLiteral("qxBlockType"));
}

bool jsonHasKey(const QVariant &v, const char *key) {
    if (const Json *j = variantJson(v))
        return j->is_object() && j->contains(key);
    if (v.metaType() == QMetaType::fromType<QVariantMap>())
        return v.toMap().contains(QString::fromLatin1(key));
    return false;
}

} // namespace

// Looks in three metadata entries, and a spatial tombstone counts too. One hit on either side
// makes applyReloadInPlace refuse the merge.
bool ReloadInPlace::hasSpatialOrInkOverlay(const DocumentNodePtr &node) {
    const QVariant spatial = node->getMetadataValue(QStringLiteral("qxSpatial"));
    if (variantIsJsonObject(spatial) || isSpatialTombstone(spatial) || spatial.metaType() == QMetaType::fromType<QVariantMap>())
        return true;
    const QVariant raw = node->getMetadataValue(QStringLiteral("_rawAttrs"));
    if (jsonHasKey(raw, "spatial") || jsonHasKey(raw, "ink_overlay"))
        return true;
    return jsonHasKey(node->getMetadataValue(QStringLiteral("_rawBlockExtras")), "ink_overlay");
}

// Only the very last node can qualify, and typeid demands exactly ParagraphNode, not a subclass of
// it.
bool ReloadInPlace::isTrailingCaretParagraph(const DocumentNodePtr &node, const NodeList &nodes) {
    if (nodes.empty() || nodes.back() != node)
        return false;
    if (typeid(*node) != typeid(ParagraphNode) || node->metadata().contains(QStringLiteral("qxBlockType")))
        return false;
    const QString &t = nodeAs<ParagraphNode>(node)->text().text();
    return t.isEmpty() || t == QString(QChar(kZwsp));
}

bool ReloadInPlace::reloadInPlaceEligibleNow() const {
    return m_state.m_mounted && !m_state.m_opening && !m_state.m_outsideRebuild && m_state.m_history.undoPhase() != UndoPhase::restoring && !m_state.m_warmup;
}

std::optional<ReloadBase> ReloadInPlace::serializeNodesById(const NodeList &nodes) const {
    try {
        ReloadBase out;
        for (const auto &n : nodes) {
            // One block without a record fails the whole set, because a gap would later read as a
            // block added or deleted on one side.
            if (isOpaque(n))
                return std::nullopt;
            // The record's text written straight from the node: the same text as the record
            // dumped, without building the record of a long paragraph's spans and dumping it.
            const auto rec = m_state.blockWriter().serializeNodeToBlockText(n);
            if (!rec)
                return std::nullopt;
            out.add(n->id(), QString::fromUtf8(rec->json));
        }
        return out;
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] serializeNodesById: %s", e.what());
        return std::nullopt;
    }
}

std::optional<ReloadBase> ReloadInPlace::snapshotBodyForReload() const {
    const NodeList body = m_state.bodyNodes().getCurrentBodyNodes();
    if (int(body.size()) > kMergeLimit)
        return std::nullopt;
    return serializeNodesById(body);
}

std::optional<ReloadBase> ReloadInPlace::captureReloadBase(const Json *payload) const {
    if (!reloadInPlaceEligibleNow() || int(m_state.bodyNodes().getCurrentBodyNodes().size()) > kMergeLimit)
        return std::nullopt;
    // Without a payload the base is the last stored body snapshot, which may itself be none.
    if (!payload)
        return m_reloadBodySnapshot;
    try {
        if (!payload->is_object() || !payload->contains("doc") || !(*payload)["doc"].is_object())
            return std::nullopt;
        const Json &doc = (*payload)["doc"];
        if (!doc.contains("root") || !doc["root"].is_array() || !doc.contains("blocks") || !doc["blocks"].is_object())
            return std::nullopt;
        const Json &root = doc["root"];
        const Json &blocks = doc["blocks"];
        if (int(root.size()) > kMergeLimit)
            return std::nullopt;
        ReloadBase base;
        for (const Json &entry : root) {
            if (!entry.is_string())
                return std::nullopt;
            const std::string id = entry.get<std::string>();
            // This entry is left out of the base without causing a refusal.
            if (id == "_raw_md")
                continue;
            auto b = blocks.find(id);
            if (b == blocks.end() || !b->is_object() || (b->contains("type") && (*b)["type"] == "raw"))
                return std::nullopt;
            // Later compared character for character with the text from serializeNodesById, so a
            // mere difference in form would count as a local edit.
            base.add(fromStd(id), encodeRecord(*b));
        }
        return base;
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] captureReloadBase: %s", e.what());
        return std::nullopt;
    }
}

std::optional<ReloadAnchor> ReloadInPlace::captureReloadAnchor() const {
    if (!m_state.m_mounted || m_state.m_opening || !m_state.m_document)
        return std::nullopt;
    ReloadAnchor a;
    a.selection = m_state.m_composer ? m_state.m_composer->selection() : std::nullopt;
    a.hadFocus = m_state.m_input.hasFocus();
    if (a.selection) {
        const NodeList body = m_state.bodyNodes().getCurrentBodyNodes();
        // bodyIndex stays -1 when the base of the selection is not in a body block.
        for (size_t i = 0; i < body.size(); ++i)
            if (body[i]->id() == a.selection->base().nodeId())
                a.bodyIndex = int(i);
    }
    return a;
}

void ReloadInPlace::truncateHistoryAfterReload() {
    // Reset before the push below, so that the init snapshot starts the new history and undo does
    // not lead back to before the merge.
    m_state.m_history.resetHistory();
    m_state.m_drafts.setMdDirty(true);
    m_state.m_lastDraftText.clear();
    m_state.m_history.pushHistorySnapshot(QStringLiteral("init"));
    m_state.m_history.updateHistoryVN(false);
}

std::optional<ReloadInPlaceResult> ReloadInPlace::applyReloadInPlace(const Json &payload, const ReloadBase &base) {
    if (!reloadInPlaceEligibleNow() || !m_state.m_editor)
        return std::nullopt;
    const NodeList cur = m_state.bodyNodes().getCurrentBodyNodes();
    if (int(cur.size()) > kMergeLimit)
        return std::nullopt;
    for (const auto &n : cur)
        if (isOpaque(n) || hasSpatialOrInkOverlay(n))
            return std::nullopt;
    const auto curSer = serializeNodesById(cur);
    if (!curSer)
        return std::nullopt;
    QSet<QString> curIds;
    for (const auto &n : cur)
        curIds.insert(n->id());
    // A base that shares no id with the open body belongs to other content. An empty base passes,
    // and then every open block counts as local.
    if (!base.isEmpty() && std::none_of(base.ids.begin(), base.ids.end(), [&](const QString &id) { return curIds.contains(id); }))
        return std::nullopt;
    std::optional<NodeList> read;
    try {
        read = m_state.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(payload, false);
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] applyReloadInPlace: reading the reloaded document failed: %s", e.what());
        return std::nullopt;
    }
    if (!read || read->empty() || int(read->size()) > kMergeLimit)
        return std::nullopt;
    const NodeList &fresh = *read;
    for (const auto &n : fresh)
        if (isOpaque(n) || hasSpatialOrInkOverlay(n))
            return std::nullopt;
    const auto newSer = serializeNodesById(fresh);
    if (!newSer)
        return std::nullopt;

    // Local changes and deletions against the base.
    QHash<QString, DocumentNodePtr> local;
    for (const auto &n : cur) {
        // With base text x, an open block reading y is local and one reading x is not; a block the
        // base does not know is local too.
        auto b = base.json.constFind(n->id());
        if (b == base.json.constEnd() || *b != curSer->json.value(n->id()))
            local.insert(n->id(), n);
    }
    QSet<QString> deletedLocally;
    for (const QString &id : base.ids)
        if (!curIds.contains(id))
            deletedLocally.insert(id);
    // A block changed on both sides is a conflict even when both changed it alike: with base x,
    // open y and reloaded y, the reloaded text still differs from x. For a local block unknown to
    // the base, the base text is empty and the outcome is the same.
    for (auto it = local.constBegin(); it != local.constEnd(); ++it)
        if (newSer->json.contains(it.key()) && newSer->json.value(it.key()) != base.json.value(it.key()))
            return std::nullopt;

    // The merged list: the reloaded order with local versions, then surviving local blocks.
    NodeList merged;
    QSet<QString> mergedIds;
    int keptDeletions = 0;
    QSet<QString> freshIds;
    for (const auto &n : fresh) {
        freshIds.insert(n->id());
        if (local.contains(n->id())) {
            merged.push_back(local.value(n->id()));
        } else if (deletedLocally.contains(n->id()) && newSer->json.value(n->id()) == base.json.value(n->id())) {
            // A local deletion holds only while the reloaded record still equals the base; a block
            // that was changed elsewhere comes back.
            ++keptDeletions;
            continue;
        } else {
            merged.push_back(n);
        }
        mergedIds.insert(n->id());
    }
    for (size_t e = 0; e < cur.size(); ++e) {
        const DocumentNodePtr &n = cur[e];
        if (freshIds.contains(n->id()))
            continue;
        const bool trailing = isTrailingCaretParagraph(n, cur);
        // Gone from the reload and unchanged here means deleted elsewhere, so the block is
        // dropped. A locally edited block survives such a deletion.
        if (!local.contains(n->id()) && !trailing)
            continue;
        if (trailing) {
            merged.push_back(n);
        } else {
            size_t at = 0;
            // Walks back to the nearest earlier open block already merged, to insert right after
            // it: open A X B and reloaded A N B give A X N B. Without such a block the position
            // stays 0. Testing k before it is lowered keeps the unsigned index from wrapping when
            // e is 0.
            for (size_t k = e; k-- > 0;)
                if (mergedIds.contains(cur[k]->id())) {
                    for (size_t m = 0; m < merged.size(); ++m)
                        if (merged[m]->id() == cur[k]->id())
                            at = m + 1;
                    break;
                }
            merged.insert(merged.begin() + long(at), n);
        }
        mergedIds.insert(n->id());
    }
    if (merged.empty())
        return std::nullopt;
    // Blocks on both sides keep their relative order.
    QStringList curOrder, mergedOrder;
    for (const auto &n : cur)
        if (mergedIds.contains(n->id()))
            curOrder << n->id();
    for (const auto &n : merged)
        if (curIds.contains(n->id()))
            mergedOrder << n->id();
    // The requests below replace, delete and insert but never move, so open A B against merged B A
    // cannot be carried out.
    if (curOrder != mergedOrder)
        return std::nullopt;

    EditRequests requests;
    QSet<QString> touched;
    ReloadInPlaceResult result;
    QHash<QString, DocumentNodePtr> curById;
    for (const auto &n : cur)
        curById.insert(n->id(), n);
    for (const auto &m : merged) {
        const DocumentNodePtr c = curById.value(m->id());
        // Passes over blocks still to be inserted, local versions (the very same node) and records
        // with equal text.
        if (!c || c == m || curSer->json.value(m->id()) == newSer->json.value(m->id()))
            continue;
        if (!isPlainTextNode(c) || !isPlainTextNode(m))
            return std::nullopt;
        requests.push_back(std::make_shared<ReplaceNodeRequest>(m->id(), m));
        touched.insert(m->id());
        ++result.replaced;
    }
    for (const auto &n : cur)
        if (!mergedIds.contains(n->id())) {
            requests.push_back(std::make_shared<DeleteNodeRequest>(n->id()));
            touched.insert(n->id());
            ++result.deleted;
        }
    // The offset that turns a body index into a document index.
    const int o = m_state.bodyNodes().virtualHeaderOffset();
    // Deletions are queued first and inserts run upwards, so whatever precedes index i is in place
    // when its turn comes: going from A B to N A M deletes B, then puts N at o + 0 and M at o + 2.
    for (size_t i = 0; i < merged.size(); ++i)
        if (!curIds.contains(merged[i]->id())) {
            requests.push_back(std::make_shared<InsertNodeAtIndexRequest>(o + int(i), merged[i]));
            ++result.inserted;
        }
    // Replacing or deleting a block under a running input method composition would pull the text
    // away from it, so the merge is refused.
    if (m_state.m_composer)
        if (const auto region = m_state.m_composer->composingRegion().value())
            if (touched.contains(region->start().nodeId()) || touched.contains(region->end().nodeId()))
                return std::nullopt;
    const auto s = m_state.m_composer ? m_state.m_composer->selection() : std::nullopt;
    std::optional<DocumentSelection> s2;
    bool selectionTouched = false;
    if (s) {
        int i = -1;
        for (size_t k = 0; k < cur.size(); ++k)
            if (cur[k]->id() == s->base().nodeId())
                i = int(k);
        {
            // The selection is resolved against a throwaway document holding the merged list, so
            // that its change can join the same transaction as the edits.
            MutableDocument temp(merged);
            s2 = resolveReloadSelection(temp, i, s);
            temp.dispose();
        }
        selectionTouched = touched.contains(s->base().nodeId()) || touched.contains(s->extent().nodeId());
        if (!s2)
            requests.push_back(std::make_shared<ClearSelectionRequest>());
        else if (*s2 != *s)
            requests.push_back(std::make_shared<ChangeSelectionRequest>(s2, SelectionChangeType::placeCaret,
                                                                       SelectionReason::contentChange));
    }
    result.userEditsKept = !local.isEmpty() || keptDeletions > 0;
    // With nothing to apply, the history and the stored snapshot are still renewed, as after a
    // real merge.
    if (requests.empty()) {
        truncateHistoryAfterReload();
        m_reloadBodySnapshot = snapshotBodyForReload();
        result.gen = m_state.m_editCounter;
        return result;
    }
    try {
        m_state.m_editor->execute(requests);
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] applyReloadInPlace: applying the merge failed: %s", e.what());
        return std::nullopt;
    }
    // The selection kept its value, so no selection request was sent, yet a block under it was
    // replaced; its listeners are told by hand. A set s2 implies that there is a composer.
    if (selectionTouched && s2 && *s2 == *s)
        m_state.m_composer->selectionNotifier().notifyListeners();
    m_state.m_drafts.resetIncrementalEmission();
    m_state.m_drafts.setMdDirty(true);
    m_state.m_mdExportStale = true;
    // Comes before the history and reload snapshots so that both include the caret paragraph.
    m_state.bodyNodes().ensureTrailingCaretParagraph();
    truncateHistoryAfterReload();
    m_reloadBodySnapshot = snapshotBodyForReload();
    m_state.rebuild();
    MutableDocument *doc = m_state.m_document.get();
    m_state.afterFrame([this, doc] {
        if (!m_state.m_mounted || doc != m_state.m_document.get())
            return;
        if (m_state.viewHooks.notifyViewportChanged)
            m_state.viewHooks.notifyViewportChanged();
        if (m_state.saveHooks.refreshFooterWordCount)
            m_state.saveHooks.refreshFooterWordCount();
    });
    // Read after the steps above, so the caller gets the edit count as the merge left it.
    result.gen = m_state.m_editCounter;
    return result;
}

} // namespace zd

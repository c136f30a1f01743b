// Putting a history entry back into the open editor: replace the nodes that differ when the
// ids line up, else swap the whole body in one transaction, else rebuild the editor.
#include "core/editor/snapshot_restore.h"

#include "core/editor/block_cache.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

#include <nlohmann/json.hpp>

namespace zd {

using namespace folivane;

namespace {

// Invalid UTF-8 is replaced rather than thrown on, so comparing two records cannot fail over bad
// text.
std::string recordText(const Json &j) { return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace); }

} // namespace

// An existing tombstone counts as well as live data, so a mark set by one restore is carried on by
// the next.
QSet<QString> SnapshotRestore::idsWithSpatial(const NodeList &nodes) {
    QSet<QString> ids;
    for (const auto &n : nodes) {
        const QVariant v = n->getMetadataValue(QStringLiteral("qxSpatial"));
        if (variantIsJsonObject(v) || isSpatialTombstone(v) || v.metaType() == QMetaType::fromType<QVariantMap>())
            ids.insert(n->id());
    }
    return ids;
}

// Marks the blocks that have spatial data now but had none when the snapshot was taken. If block a
// gained it after the snapshot, the restored a gets a tombstone; a block without it on both sides
// passes through. Marked nodes are copies, and the order and count stay the same.
NodeList SnapshotRestore::withSpatialTombstones(const NodeList &nodes, const QSet<QString> &ids) {
    if (ids.isEmpty())
        return nodes;
    NodeList out;
    out.reserve(nodes.size());
    for (const auto &n : nodes) {
        const QVariant spatial = n->getMetadataValue(QStringLiteral("qxSpatial"));
        const QVariant raw = n->getMetadataValue(QStringLiteral("_rawAttrs"));
        const Json *rawJson = variantJson(raw);
        const bool rawSpatial = rawJson && rawJson->is_object() && rawJson->contains("spatial");
        // An invalid and a null value both count as no data. A "spatial" key in the raw attributes
        // counts as data, so such a node gets no tombstone.
        if (ids.contains(n->id()) && (!spatial.isValid() || spatial.isNull()) && !rawSpatial)
            out.push_back(n->copyWithAddedMetadata({{QStringLiteral("qxSpatial"), spatialTombstone()}}));
        else
            out.push_back(n);
    }
    return out;
}

// Compares the blocks the writer would make of the two nodes, after a cheap check of their types.
// Both pointers must be non-null.
bool SnapshotRestore::nodeContentDiffers(const DocumentNodePtr &a, const DocumentNodePtr &b) const {
    if (typeid(*a) != typeid(*b))
        return true;
    const auto ra = m_state.blockWriter().serializeNodeToBlock(a);
    const auto rb = m_state.blockWriter().serializeNodeToBlock(b);
    // When neither node can be written there is nothing to compare, so the current one stays. When
    // just one can, they count as different.
    if (!ra && !rb)
        return false;
    if (!ra || !rb)
        return true;
    return recordText(*ra) != recordText(*rb);
}

// Tries one in-place road, chosen by the ids, and falls back to the full rebuild. It enters the
// restoring phase but does not leave it itself.
void SnapshotRestore::restoreSnapshot(const DocSnapshot &snapshot) {
    m_state.m_history.setUndoPhase(UndoPhase::restoring);
    const double scroll = snapshot.scrollOffset;
    // Collected before anything is changed, because the later steps delete or tear down the nodes
    // that carry the data.
    const QSet<QString> spatialIds = idsWithSpatial(m_state.bodyNodes().getCurrentBodyNodes());
    bool done = false;
    try {
        auto nodes = m_state.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(snapshot.draftJson, false, true);
        if (nodes && !nodes->empty() && m_state.m_editor) {
            const NodeList restored = withSpatialTombstones(*nodes, spatialIds);
            const NodeList current = m_state.bodyNodes().getCurrentBodyNodes();
            // Ids must agree in number and order: a, b, c against a, c, b stops at the second node
            // and takes the whole-body swap.
            bool sameIds = current.size() == restored.size();
            for (size_t i = 0; sameIds && i < current.size(); ++i)
                sameIds = current[i]->id() == restored[i]->id();
            // A failed replace does not go on to the swap; either failure leads straight to the
            // rebuild.
            if (sameIds ? restoreTier1Replace(current, restored) : restoreTier2Incremental(restored)) {
                m_lastRestoreTier = sameIds ? 1 : 2;
                postRestoreCleanup(snapshot, scroll);
                done = true;
            }
        }
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] restoreSnapshot: falling back to a rebuild: %s", e.what());
    }
    // Reached when the draft gives no nodes, there is no editor, the chosen road returned false,
    // or something threw, the cleanup included.
    if (!done)
        restoreSnapshotFull(snapshot, spatialIds);
}

// Pairs nodes by index, which is sound only because the caller has checked that the ids line up.
bool SnapshotRestore::restoreTier1Replace(const NodeList &current, const NodeList &restored) {
    try {
        EditRequests requests;
        for (size_t i = 0; i < current.size() && i < restored.size(); ++i)
            if (nodeContentDiffers(current[i], restored[i]))
                requests.push_back(std::make_shared<ReplaceNodeRequest>(current[i]->id(), restored[i]));
        // With no differences nothing is executed, yet the restore still succeeds, so selection
        // and scroll are put back.
        if (!requests.empty())
            m_state.m_editor->execute(requests);
        return true;
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] restoreTier1Replace failed: %s", e.what());
        return false;
    }
}

bool SnapshotRestore::restoreTier2Incremental(const NodeList &restored) {
    try {
        EditRequests requests;
        // The limit counts both lists: 2500 current and 1500 restored nodes are still swapped
        // here, one more returns false.
        const NodeList current = m_state.bodyNodes().getCurrentBodyNodes();
        // Each node request refreshes the document's id caches, so node by node is quadratic:
        // past a few thousand nodes (undoing a large paste) the rebuild is the faster road.
        if (current.size() + restored.size() > kMaxIncrementalRestoreNodes)
            return false;
        for (auto it = current.rbegin(); it != current.rend(); ++it)
            requests.push_back(std::make_shared<DeleteNodeRequest>((*it)->id()));
        // Document indices count the virtual header, the body list does not. With an offset of 1,
        // three restored nodes go to 1, 2 and 3, each right after the one before.
        const int o = m_state.m_bodyNodes.virtualHeaderOffset();
        for (size_t i = 0; i < restored.size(); ++i)
            requests.push_back(std::make_shared<InsertNodeAtIndexRequest>(o + int(i), restored[i]));
        m_state.m_editor->execute(requests);
        return true;
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] restoreTier2Incremental failed: %s", e.what());
        return false;
    }
}

void SnapshotRestore::restoreSnapshotFull(const DocSnapshot &snapshot, const QSet<QString> &spatialIds) {
    m_lastRestoreTier = 3;
    // Hides the body until the after-frame step of postRestoreCleanup has placed the caret and
    // scroll.
    m_contentOpacity = 0;
    m_state.rebuild();
    m_state.m_open.teardownDoc();
    // An unreadable or empty draft still opens as one empty paragraph with a fresh id, so the
    // editor has a body node.
    NodeList nodes;
    if (auto read = m_state.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(snapshot.draftJson, false, true); read && !read->empty())
        nodes = withSpatialTombstones(*read, spatialIds);
    else
        nodes = {std::make_shared<ParagraphNode>(m_state.ids().nid(), AttributedText())};
    DocumentOpen::OpenOptions o;
    o.skipInitSnapshot = true;
    o.skipEpochBump = true;
    m_state.m_open.initEditorWithNodes(nodes, o);
    postRestoreCleanup(snapshot, snapshot.scrollOffset);
}

// The common end of all three roads. Export state and the old selection are reset at once; caret,
// scroll, focus and opacity wait for the next frame.
void SnapshotRestore::postRestoreCleanup(const DocSnapshot &snapshot, double scrollOffset) {
    m_state.m_drafts.resetIncrementalEmission();
    m_state.m_drafts.setMdDirty(true);
    m_state.m_mdExportStale = true;
    m_state.bodyNodes().ensureTrailingCaretParagraph();
    try {
        if (m_state.m_composer)
            m_state.m_composer->clearSelection();
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] postRestoreCleanup: clearing the selection failed: %s", e.what());
    }
    m_state.rebuild();
    // Copied because the callback runs later, when the snapshot reference may no longer be valid.
    const std::optional<DocumentSelection> saved = snapshot.selection;
    // Used only to compare identity, never dereferenced: if another document is in place by then,
    // the callback does nothing.
    MutableDocument *doc = m_state.m_document.get();
    m_state.afterFrame([this, saved, scrollOffset, doc] {
        if (!m_state.m_mounted || doc != m_state.m_document.get())
            return;
        // A saved range comes back as a caret at its extent: a selection from 3 to 8 becomes a
        // caret at 8.
        std::optional<DocumentSelection> sel;
        if (saved)
            if (auto clamped = clampSelectionToDoc(*saved))
                sel = DocumentSelection::collapsed(clamped->extent());
        if (!sel)
            sel = fallbackSelection();
        if (sel && m_state.m_editor) {
            // If the request throws, the composer is set directly; if that throws too, it is
            // logged and scroll and focus still follow.
            try {
                m_state.m_editor->execute(std::make_shared<ChangeSelectionRequest>(sel, SelectionChangeType::placeCaret,
                                                                           SelectionReason::contentChange));
            } catch (const std::exception &e) {
                qWarning("[RichDocEditorState] postRestoreCleanup: selection request failed, set directly: %s", e.what());
                try {
                    m_state.m_composer->setSelectionWithReason(sel, SelectionReason::contentChange);
                } catch (const std::exception &e2) {
                    qWarning("[RichDocEditorState] postRestoreCleanup: setting the selection failed: %s", e2.what());
                }
            }
        }
        if (m_state.viewHooks.scrollPosition && m_state.viewHooks.jumpTo)
            if (const auto pos = m_state.viewHooks.scrollPosition()) {
                // The pair holds the current offset and the largest one. A saved 900 with a
                // maximum of 600 gives 600, and a view already at 599 is not moved. The inner max
                // keeps the upper bound from falling below the lower, which std::clamp requires.
                const double target = std::clamp(scrollOffset, 0.0, std::max(0.0, pos->second));
                if (std::abs(pos->first - target) > 2)
                    m_state.viewHooks.jumpTo(target);
            }
        if (!m_state.m_input.hasFocus() && m_state.viewHooks.requestFocus)
            m_state.viewHooks.requestFocus();
        if (m_contentOpacity < 1) {
            m_contentOpacity = 1;
            m_state.rebuild();
        }
    });
}

// Both ends must find a place in the document, otherwise there is no selection and the caller uses
// fallbackSelection.
std::optional<DocumentSelection> SnapshotRestore::clampSelectionToDoc(const DocumentSelection &selection) const {
    if (!m_state.m_document)
        return std::nullopt;
    const auto base = clampPosition(*m_state.m_document, selection.base());
    const auto extent = clampPosition(*m_state.m_document, selection.extent());
    if (!base || !extent)
        return std::nullopt;
    return DocumentSelection(*base, *extent);
}

// The start of the first text node in the body, or none when the body has no text node. The
// virtual header and footer are skipped because the document's node list includes them.
std::optional<DocumentSelection> SnapshotRestore::fallbackSelection() const {
    if (!m_state.m_document)
        return std::nullopt;
    for (const auto &n : m_state.m_document->nodes())
        if (auto t = nodeAs<TextNode>(n))
            if (n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId)
                return DocumentSelection::collapsed(DocumentPosition(n->id(), TextNodePosition(0)));
    return std::nullopt;
}

void RichDocEditorState::clearSelection() {
    if (!m_composer)
        return;
    try {
        m_composer->clearSelection();
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] clearSelection failed: %s", e.what());
    }
}

} // namespace zd

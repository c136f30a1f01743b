// Putting a history entry back into the open editor: replace the nodes that differ when the
// ids line up, else swap the whole body in one transaction, else rebuild the editor.
#include "core/editor/block_cache.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

#include <nlohmann/json.hpp>

namespace zd {

using namespace folivane;

namespace {

std::string recordText(const Json &j) { return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace); }

} // namespace

int RichDocEditorState::virtualHeaderOffset() const {
    return m_document && m_document->nodeCount() > 0 && m_document->getNodeAt(0)->id() == kVirtualHeaderId ? 1 : 0;
}

QSet<QString> RichDocEditorState::idsWithSpatial(const NodeList &nodes) {
    QSet<QString> ids;
    for (const auto &n : nodes) {
        const QVariant v = n->getMetadataValue(QStringLiteral("qxSpatial"));
        if (variantIsJsonObject(v) || isSpatialTombstone(v) || v.metaType() == QMetaType::fromType<QVariantMap>())
            ids.insert(n->id());
    }
    return ids;
}

NodeList RichDocEditorState::withSpatialTombstones(const NodeList &nodes, const QSet<QString> &ids) {
    if (ids.isEmpty())
        return nodes;
    NodeList out;
    out.reserve(nodes.size());
    for (const auto &n : nodes) {
        const QVariant spatial = n->getMetadataValue(QStringLiteral("qxSpatial"));
        const QVariant raw = n->getMetadataValue(QStringLiteral("_rawAttrs"));
        const Json *rawJson = variantJson(raw);
        const bool rawSpatial = rawJson && rawJson->is_object() && rawJson->contains("spatial");
        if (ids.contains(n->id()) && (!spatial.isValid() || spatial.isNull()) && !rawSpatial)
            out.push_back(n->copyWithAddedMetadata({{QStringLiteral("qxSpatial"), spatialTombstone()}}));
        else
            out.push_back(n);
    }
    return out;
}

bool RichDocEditorState::nodeContentDiffers(const DocumentNodePtr &a, const DocumentNodePtr &b) const {
    if (typeid(*a) != typeid(*b))
        return true;
    const auto ra = serializeNodeToBlock(a);
    const auto rb = serializeNodeToBlock(b);
    if (!ra && !rb)
        return false;
    if (!ra || !rb)
        return true;
    return recordText(*ra) != recordText(*rb);
}

void RichDocEditorState::restoreSnapshot(const DocSnapshot &snapshot) {
    m_undoPhase = UndoPhase::restoring;
    const double scroll = snapshot.scrollOffset;
    const QSet<QString> spatialIds = idsWithSpatial(getCurrentBodyNodes());
    bool done = false;
    try {
        auto nodes = tryBuildParagraphNodesFromBlocksV1Sub(snapshot.draftJson, false, true);
        if (nodes && !nodes->empty() && m_editor) {
            const NodeList restored = withSpatialTombstones(*nodes, spatialIds);
            const NodeList current = getCurrentBodyNodes();
            bool sameIds = current.size() == restored.size();
            for (size_t i = 0; sameIds && i < current.size(); ++i)
                sameIds = current[i]->id() == restored[i]->id();
            if (sameIds ? restoreTier1Replace(current, restored) : restoreTier2Incremental(restored)) {
                m_lastRestoreTier = sameIds ? 1 : 2;
                postRestoreCleanup(snapshot, scroll);
                done = true;
            }
        }
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] restoreSnapshot: falling back to a rebuild: %s", e.what());
    }
    if (!done)
        restoreSnapshotFull(snapshot, spatialIds);
}

bool RichDocEditorState::restoreTier1Replace(const NodeList &current, const NodeList &restored) {
    try {
        EditRequests requests;
        for (size_t i = 0; i < current.size() && i < restored.size(); ++i)
            if (nodeContentDiffers(current[i], restored[i]))
                requests.push_back(std::make_shared<ReplaceNodeRequest>(current[i]->id(), restored[i]));
        if (!requests.empty())
            m_editor->execute(requests);
        return true;
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] restoreTier1Replace failed: %s", e.what());
        return false;
    }
}

bool RichDocEditorState::restoreTier2Incremental(const NodeList &restored) {
    try {
        EditRequests requests;
        const NodeList current = getCurrentBodyNodes();
        // Each node request refreshes the document's id caches, so node by node is quadratic:
        // past a few thousand nodes (undoing a large paste) the rebuild is the faster road.
        if (current.size() + restored.size() > kMaxIncrementalRestoreNodes)
            return false;
        for (auto it = current.rbegin(); it != current.rend(); ++it)
            requests.push_back(std::make_shared<DeleteNodeRequest>((*it)->id()));
        const int o = virtualHeaderOffset();
        for (size_t i = 0; i < restored.size(); ++i)
            requests.push_back(std::make_shared<InsertNodeAtIndexRequest>(o + int(i), restored[i]));
        m_editor->execute(requests);
        return true;
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] restoreTier2Incremental failed: %s", e.what());
        return false;
    }
}

void RichDocEditorState::restoreSnapshotFull(const DocSnapshot &snapshot, const QSet<QString> &spatialIds) {
    m_lastRestoreTier = 3;
    m_contentOpacity = 0;
    rebuild();
    teardownDoc();
    NodeList nodes;
    if (auto read = tryBuildParagraphNodesFromBlocksV1Sub(snapshot.draftJson, false, true); read && !read->empty())
        nodes = withSpatialTombstones(*read, spatialIds);
    else
        nodes = {std::make_shared<ParagraphNode>(nid(), AttributedText())};
    DocumentOpen::OpenOptions o;
    o.skipInitSnapshot = true;
    o.skipEpochBump = true;
    m_open.initEditorWithNodes(nodes, o);
    postRestoreCleanup(snapshot, snapshot.scrollOffset);
}

void RichDocEditorState::resetIncrementalEmission() {
    m_blockCache->clear();
    m_prevIds.clear();
    m_lastPayloadHash = 0;
    m_lastDraftText.clear();
}

void RichDocEditorState::postRestoreCleanup(const DocSnapshot &snapshot, double scrollOffset) {
    resetIncrementalEmission();
    m_drafts.setMdDirty(true);
    m_mdExportStale = true;
    ensureTrailingCaretParagraph();
    try {
        if (m_composer)
            m_composer->clearSelection();
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] postRestoreCleanup: clearing the selection failed: %s", e.what());
    }
    rebuild();
    const std::optional<DocumentSelection> saved = snapshot.selection;
    MutableDocument *doc = m_document.get();
    afterFrame([this, saved, scrollOffset, doc] {
        if (!m_mounted || doc != m_document.get())
            return;
        std::optional<DocumentSelection> sel;
        if (saved)
            if (auto clamped = clampSelectionToDoc(*saved))
                sel = DocumentSelection::collapsed(clamped->extent());
        if (!sel)
            sel = fallbackSelection();
        if (sel && m_editor) {
            try {
                m_editor->execute(std::make_shared<ChangeSelectionRequest>(sel, SelectionChangeType::placeCaret,
                                                                           SelectionReason::contentChange));
            } catch (const std::exception &e) {
                qWarning("[RichDocEditorState] postRestoreCleanup: selection request failed, set directly: %s", e.what());
                try {
                    m_composer->setSelectionWithReason(sel, SelectionReason::contentChange);
                } catch (const std::exception &e2) {
                    qWarning("[RichDocEditorState] postRestoreCleanup: setting the selection failed: %s", e2.what());
                }
            }
        }
        if (viewHooks.scrollPosition && viewHooks.jumpTo)
            if (const auto pos = viewHooks.scrollPosition()) {
                const double target = std::clamp(scrollOffset, 0.0, std::max(0.0, pos->second));
                if (std::abs(pos->first - target) > 2)
                    viewHooks.jumpTo(target);
            }
        if (!m_hasFocus && viewHooks.requestFocus)
            viewHooks.requestFocus();
        if (m_contentOpacity < 1) {
            m_contentOpacity = 1;
            rebuild();
        }
    });
}

std::optional<DocumentSelection> RichDocEditorState::clampSelectionToDoc(const DocumentSelection &selection) const {
    if (!m_document)
        return std::nullopt;
    const auto base = clampPosition(*m_document, selection.base());
    const auto extent = clampPosition(*m_document, selection.extent());
    if (!base || !extent)
        return std::nullopt;
    return DocumentSelection(*base, *extent);
}

std::optional<DocumentSelection> RichDocEditorState::fallbackSelection() const {
    if (!m_document)
        return std::nullopt;
    for (const auto &n : m_document->nodes())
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

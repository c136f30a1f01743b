#include "core/editor/free_board_edits.h"

#include "core/editor/free_layout_edges.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_connectors.h"
#include "core/editor/section_membership.h"

#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"

namespace zd {

using folivane::ReplaceNodeRequest;

void FreeBoardEdits::patchCard(const QString &cardId, const Json &patch, const QString &reason) {
    const auto node = m_state.tryGetNodeById(cardId);
    if (!node || !m_state.editor())
        return;
    m_state.history().pushHistorySnapshot(reason);
    m_state.history().rememberScrollOffsetForUndo();
    m_state.editor()->execute(std::make_shared<ReplaceNodeRequest>(cardId, asCardLeader(node, patch)));
    store(reason);
}

void FreeBoardEdits::connectCards(const QString &sectionId, const QString &from, const QString &to, const CardRuns &runs) {
    const auto header = m_state.tryGetNodeById(sectionId);
    const QHash<QString, QString> headOf = cardOfMember(runs);
    if (!header || !m_state.editor() || headOf.value(from) != from || headOf.value(to) != to)
        return;
    const Json stored = sectionAttrsOf(header->getMetadataValue(QStringLiteral("sectionAttrs")));
    Json attrs = stored.is_object() && !stored.empty() ? stored : Json{{"layout", "free"}};
    // The stored list is kept on card leaders.
    const Json edges = normalizeSectionEdgesToCards(attrs.value("edges", Json::array()), headOf);
    const auto added = withSectionEdgeAdded(edges, from, to, m_state.ids().uniqueNid());
    if (!added)
        return;
    attrs["edges"] = *added;
    m_state.history().pushHistorySnapshot(QStringLiteral("addSectionEdge"));
    m_state.history().rememberScrollOffsetForUndo();
    m_state.editor()->execute(std::make_shared<ReplaceNodeRequest>(sectionId, withSectionAttrs(header, attrs)));
    store(QStringLiteral("addSectionEdge"));
}

void FreeBoardEdits::moveCardsDown(const FreeBoxList &moved) {
    if (!m_state.editor())
        return;
    EditRequests requests;
    for (const auto &[id, box] : moved)
        if (const auto node = m_state.tryGetNodeById(id))
            requests.push_back(std::make_shared<ReplaceNodeRequest>(id, asCardLeader(node, Json{{"y", box.y()}})));
    if (requests.empty())
        return;
    m_state.editor()->execute(requests);
    store(QStringLiteral("cardGrowPush"));
}

void FreeBoardEdits::store(const QString &reason) {
    m_state.drafts().markMdDirty();
    m_state.drafts().emitDraftNowFromDoc(reason);
}

} // namespace zd

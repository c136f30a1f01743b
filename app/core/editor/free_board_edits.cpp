/*
 * Turns pointer edits on cards into node replacements and then stores the note. Each edit looks a
 * card up by id, has asCardLeader build the new node from the old one and a JSON patch, executes
 * the replacement and ends in the shared store step. An id that finds no node is skipped, and
 * without an editor nothing is changed or stored.
 */
#include "core/editor/free_board_edits.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_membership.h"

#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"

#include <nlohmann/json.hpp>

namespace zd {

using folivane::EditRequests;
using folivane::ReplaceNodeRequest;

void FreeBoardEdits::patchCard(const QString &cardId, const Json &patch, const QString &reason) {
    const auto node = m_state.tryGetNodeById(cardId);
    if (!node || !m_state.editor())
        return;
    // Taken before the replacement, so that undo returns to the card as it was.
    m_state.history().pushHistorySnapshot(reason);
    m_state.history().rememberScrollOffsetForUndo();
    m_state.editor()->execute(std::make_shared<ReplaceNodeRequest>(cardId, asCardLeader(node, patch)));
    store(reason);
}

void FreeBoardEdits::moveCardsDown(const FreeBoxList &moved) {
    if (!m_state.editor())
        return;
    EditRequests requests;
    // Only y is patched; the other values of the box are not written.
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

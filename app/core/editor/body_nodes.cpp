// The body of the open document between the virtual header and footer: its nodes and ids,
// the trailing caret paragraph and the last selection put back.
#include "core/editor/body_nodes.h"

#include "core/editor/block_classification.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

namespace zd {

using namespace folivane;

NodeList BodyNodes::getCurrentBodyNodes() const {
    NodeList out;
    if (!m_state.m_document)
        return out;
    for (const auto &n : m_state.m_document->nodes())
        if (n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId)
            out.push_back(n);
    return out;
}

// Checks only the last body node. A plain paragraph there is enough, so repeated calls add
// nothing; rules and asset blocks are also paragraph nodes but do not count, and neither does any
// other node type.
void BodyNodes::ensureTrailingCaretParagraph() {
    if (!m_state.m_document)
        return;
    const NodeList body = getCurrentBodyNodes();
    if (!body.empty()) {
        auto p = nodeAs<ParagraphNode>(body.back());
        if (p && !isHrNode(p) && p->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QStringLiteral("asset"))
            return;
    }
    // The new paragraph goes right after the last body node, which keeps it ahead of a virtual
    // footer. With no body it goes after the virtual header, so header at 0 and footer at 1 give
    // index 1; without a header it goes to 0.
    int index = 0;
    if (!body.empty())
        index = m_state.m_document->getNodeIndexById(body.back()->id()) + 1;
    else if (m_state.m_document->getNodeIndexById(kVirtualHeaderId) >= 0)
        index = m_state.m_document->getNodeIndexById(kVirtualHeaderId) + 1;
    m_state.m_document->insertNodeAt(index, std::make_shared<ParagraphNode>(m_state.m_ids.nid(), AttributedText(QString(QChar(kZwsp)))));
}

std::optional<DocumentSelection> BodyNodes::restoreSelectionIfNeeded() {
    if (!m_state.m_composer)
        return std::nullopt;
    // A live selection wins and becomes the remembered one; the stored one is written back only
    // when the composer has none.
    if (auto current = m_state.m_composer->selection()) {
        m_state.m_lastSelection = current;
        return current;
    }
    if (m_state.m_lastSelection)
        m_state.m_composer->selectionNotifier().setValue(m_state.m_lastSelection);
    // Read again, since the notifier may just have been set; still empty if nothing was ever
    // remembered.
    return m_state.m_composer->selection();
}

QStringList BodyNodes::documentIdsInOrder() const {
    QStringList ids;
    if (m_state.m_document)
        for (const auto &n : m_state.m_document->nodes())
            ids << n->id();
    return ids;
}

int BodyNodes::virtualHeaderOffset() const {
    const auto &document = m_state.m_document;
    return document && document->nodeCount() > 0 && document->getNodeAt(0)->id() == kVirtualHeaderId ? 1 : 0;
}

} // namespace zd

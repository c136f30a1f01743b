// Node ids, the body nodes and the small document services that load, save and edit paths share.
#include "core/editor/node_ids.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/inline_codec.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/requests.h"

namespace zd {

using namespace folivane;

QString NodeIds::nid() {
    return QStringLiteral("n_") + QString::number(m_state.m_clock.nowMs() * 1000) + QLatin1Char('_') + QString::number(m_seq++);
}

QString NodeIds::uniqueNid() {
    QString candidate = nid();
    while (m_issuedIds.contains(candidate) || (m_state.m_document && m_state.m_document->getNodeById(candidate)))
        candidate = nid();
    m_issuedIds.insert(candidate);
    return candidate;
}

NodeList RichDocEditorState::getCurrentBodyNodes() const {
    NodeList out;
    if (!m_document)
        return out;
    for (const auto &n : m_document->nodes())
        if (n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId)
            out.push_back(n);
    return out;
}

void RichDocEditorState::ensureTrailingCaretParagraph() {
    if (!m_document)
        return;
    const NodeList body = getCurrentBodyNodes();
    if (!body.empty()) {
        auto p = nodeAs<ParagraphNode>(body.back());
        if (p && !isHrNode(p) && p->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QStringLiteral("asset"))
            return;
    }
    int index = 0;
    if (!body.empty())
        index = m_document->getNodeIndexById(body.back()->id()) + 1;
    else if (m_document->getNodeIndexById(kVirtualHeaderId) >= 0)
        index = m_document->getNodeIndexById(kVirtualHeaderId) + 1;
    m_document->insertNodeAt(index, std::make_shared<ParagraphNode>(m_ids.nid(), AttributedText(QString(QChar(kZwsp)))));
}

std::optional<DocumentSelection> RichDocEditorState::restoreSelectionIfNeeded() {
    if (!m_composer)
        return std::nullopt;
    if (auto current = m_composer->selection()) {
        m_lastSelection = current;
        return current;
    }
    if (m_lastSelection)
        m_composer->selectionNotifier().setValue(m_lastSelection);
    return m_composer->selection();
}

QStringList RichDocEditorState::documentIdsInOrder() const {
    QStringList ids;
    if (m_document)
        for (const auto &n : m_document->nodes())
            ids << n->id();
    return ids;
}

} // namespace zd

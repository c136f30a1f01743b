// AI results written back into the document: the suggestion overlay's Apply and the ghost
// text's Tab both land here, so that each is exactly one step of the snapshot undo.
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/requests.h"

#include <QDebug>

namespace zd {

using namespace folivane;

bool RichDocEditorState::applyAiWriteback(const std::optional<DocumentSelection> &at, const QString &text) {
    if (!m_document || !m_editor) {
        qWarning().noquote() << QStringLiteral("[RichDocEditor] AI result not written: no document");
        return false;
    }
    std::optional<DocumentSelection> target = at ? clampSelectionToDoc(*at) : std::nullopt;
    if (!target)
        target = getCurrentSelection();
    if (!target)
        target = fallbackSelection();
    if (!target) {
        qWarning().noquote() << QStringLiteral("[RichDocEditor] AI result not written: no place to write");
        return false;
    }
    clearSearchHits();
    // The one undo step: everything below happens after this snapshot.
    pushHistorySnapshot(QStringLiteral("ai_writeback"), true);
    setSelection(target);
    if (target->base().nodeId() != target->extent().nodeId())
        m_editor->execute(std::make_shared<DeleteSelectionRequest>(TextAffinity::downstream));
    const std::optional<ParagraphCtx> c = ctx();
    if (!c) {
        qWarning().noquote() << QStringLiteral("[RichDocEditor] AI result not written: the selection is not in a paragraph");
        return false;
    }
    const auto p = c->node;
    const AttributedText &old = p->text();
    const int start = std::clamp(c->start, 0, old.length());
    int end = std::clamp(c->end, start, old.length());
    if (start == 0 && old.text() == QString(QChar(kZwsp)))
        end = old.length();
    const QString newPlain = old.text().left(start) + text + old.text().mid(end);
    const AttributedText next = carryAttributionsOverInsert(old, newPlain, start, end, int(text.size()));
    const int caret = start + int(text.size());
    m_editor->execute(EditRequests{
        std::make_shared<ReplaceNodeRequest>(p->id(), std::make_shared<ParagraphNode>(p->id(), next, p->metadata(), p->indent())),
        std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed(DocumentPosition(p->id(), TextNodePosition(caret, TextAffinity::downstream))),
            SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
    rebuild();
    updateHistoryVN();
    return true;
}

} // namespace zd

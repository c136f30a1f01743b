// The document side of the ghost text and of the writing actions' context: which text the
// completion sees (with list and task prefixes), whether the caret sits at the end of its
// line, and the accepted suggestion inserted as one undo step.
#include "core/editor/ai_ghost_context.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/requests.h"

#include <QDebug>

#include <stdexcept>

namespace zd {

using namespace folivane;

namespace {

// Placeholder characters hold empty blocks open; they are no text of the note.
QString withoutPlaceholders(QString text) {
    // Removal shortens the text, so offsets into the node no longer fit the result; a text that
    // must end at the caret is cut first and stripped after.
    text.remove(QChar(kZwsp));
    return text;
}

// A position without a text offset counts as the end of the text, and an offset outside the text
// is pulled in: 12 in a text of 5 gives 5, -1 gives 0.
int caretOffsetIn(const DocumentPosition &caret, int length) {
    return caret.nodePosition().isText() ? std::clamp(caret.nodePosition().asText().offset(), 0, length) : length;
}

} // namespace

// An empty paragraph gives an empty string, not nullopt. Callers read nullopt as "no editable text
// here", among them the write-back's asTextBlock, so a change of this rule changes where AI
// results are joined.
std::optional<QString> GhostContext::extractTextFromNode(const DocumentNodePtr &node) {
    if (auto p = nodeAs<ParagraphNode>(node)) {
        const QString bt = p->blockType();
        // A rule is known by its metadata and not by its block type, so both have to be looked at.
        if (bt == QLatin1String("asset_block") || bt == QLatin1String("diagram") || node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("hr"))
            return std::nullopt;
        return p->text().text();
    }
    if (nodeAs<ListItemNode>(node) || nodeAs<TaskNode>(node))
        return nodeAs<TextNode>(node)->text().text();
    return std::nullopt;
}

QString GhostContext::ghostContextLinePrefix(const DocumentNodePtr &node) {
    if (auto task = nodeAs<TaskNode>(node))
        return task->isComplete() ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ");
    // An item at indent 2 gets four spaces before its mark, and a negative indent counts as 0.
    // Ordered items get "1. " whatever their place in the list.
    if (auto item = nodeAs<ListItemNode>(node))
        return QString(std::max(item->indent(), 0) * 2, QLatin1Char(' ')) +
               (item->type() == ListItemType::ordered ? QStringLiteral("1. ") : QStringLiteral("- "));
    return {};
}

QString GhostContext::getGhostTextContext(const DocumentPosition &caret) const {
    if (!m_state.m_document)
        return {};
    const int n = m_state.m_document->getNodeIndexById(caret.nodeId());
    if (n < 0)
        return {};
    QString out;
    // With the caret in node 6 this reads nodes 2 to 6, in node 1 only nodes 0 and 1. A block
    // without text adds nothing but still uses up a place in that window.
    for (int i = std::max(n - 4, 0); i <= n; ++i) {
        const auto text = nodeAs<TextNode>(m_state.m_document->getNodeAt(i));
        if (!text)
            continue;
        const QString &whole = text->text().text();
        // The caret's offset counts placeholders too, so its block is cut there before they are
        // removed. Only the blocks before it end in a line break; the caret's own line stays open.
        if (i < n)
            out += ghostContextLinePrefix(text) + withoutPlaceholders(whole) + QLatin1Char('\n');
        else
            out += ghostContextLinePrefix(text) + withoutPlaceholders(whole.left(caretOffsetIn(caret, int(whole.size()))));
    }
    return out;
}

bool GhostContext::isCaretAtLineOrParagraphEnd(const DocumentPosition &caret) const {
    if (!m_state.m_document)
        return false;
    const DocumentNodePtr node = m_state.m_document->getNodeById(caret.nodeId());
    const auto text = nodeAs<TextNode>(node);
    if (!text || EditGuards::isEditGuardedNode(node))
        return false;
    const QString &whole = text->text().text();
    if (!caret.nodePosition().isText())
        return true;
    const int offset = caret.nodePosition().asText().offset();
    if (offset >= whole.size())
        return true;
    // The rest of the whole block is read, past line breaks too: in "ab\ncd" a caret at 2 fails on
    // the "c", while in "ab  " it passes.
    for (qsizetype i = std::max(offset, 0); i < whole.size(); ++i)
        if (!whole[i].isSpace() && whole[i] != QChar(kZwsp))
            return false;
    return true;
}

bool GhostContext::ghostArmingChange(const DocumentChangeLog &log) const {
    const auto selection = m_state.m_caretGuards.getCurrentSelection();
    return selection && selection->isCollapsed() && log.wasNodeChanged(selection->extent().nodeId());
}

QString GhostContext::getContextBeforeCursor(const DocumentSelection &selection) const {
    if (!m_state.m_document)
        return {};
    const int n = m_state.m_document->getNodeIndexById(selection.base().nodeId());
    const int first = m_state.bodyNodes().virtualHeaderOffset();
    if (n < first)
        return {};
    QStringList parts;
    // With the body starting at node 1, a base in node 8 reads nodes 3 to 8 and one in node 3
    // reads nodes 1 to 3.
    for (int i = std::max(n - 5, first); i <= n; ++i) {
        const auto text = extractTextFromNode(m_state.m_document->getNodeAt(i));
        if (!text)
            continue;
        // A block held open by a placeholder is not empty until that is removed, so the test for
        // emptiness comes after.
        const QString plain = withoutPlaceholders(*text);
        if (!plain.isEmpty())
            parts << plain;
    }
    return parts.join(QLatin1Char('\n'));
}

QString GhostContext::aiExtractionInputText() const {
    QString out;
    if (!m_state.m_document)
        return out;
    // Asks only for a TextNode, so the paragraphs that extractTextFromNode leaves out are read
    // here as well; the virtual header and footer are not part of the body.
    for (const auto &node : m_state.m_document->nodes())
        if (const auto text = nodeAs<TextNode>(node); text && node->id() != kVirtualHeaderId && node->id() != kVirtualFooterId)
            out += text->text().text() + QLatin1Char('\n');
    return out;
}

bool GhostContext::acceptGhostText(const QString &text) {
    const auto selection = m_state.m_caretGuards.getCurrentSelection();
    // Everything that can refuse up front does so before the snapshot, so a refusal leaves no undo
    // step behind.
    if (text.trimmed().isEmpty() || !selection || !selection->isCollapsed() || !m_state.m_document || !m_state.m_editor)
        return false;
    // The one undo step: everything below happens after this snapshot.
    m_state.m_history.pushHistorySnapshot(QStringLiteral("ghost_text_accept"), true);
    try {
        const DocumentPosition &caret = selection->extent();
        const auto node = nodeAs<TextNode>(m_state.m_document->getNodeById(caret.nodeId()));
        if (!node)
            throw std::runtime_error("the caret is not in a text block");
        QString inserted = text;
        // The pair goes first, so that "a\r\nb" becomes "a b" with one space and not two.
        inserted.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        inserted.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        const int offset = caretOffsetIn(caret, node->text().length());
        // The caret's new place is counted from the text after its line breaks were replaced: 7
        // characters inserted at offset 5 put it at 12. The insertion stands first, since that
        // offset does not exist before it.
        m_state.m_editor->execute(EditRequests{
            std::make_shared<InsertTextRequest>(DocumentPosition(node->id(), TextNodePosition(offset)), inserted),
            std::make_shared<ChangeSelectionRequest>(
                DocumentSelection::collapsed(DocumentPosition(node->id(), TextNodePosition(offset + int(inserted.size())))),
                SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
        m_state.m_drafts.emitDraftNowFromDoc(QStringLiteral("ghost_text_accept"));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[RichDocEditor] ghost text not inserted, undoing:" << e.what();
        // Takes the document back to the snapshot pushed above, so a failure halfway leaves no
        // part of the suggestion.
        m_state.m_history.undo();
        return false;
    }
    m_state.m_history.updateHistoryVN();
    return true;
}

} // namespace zd

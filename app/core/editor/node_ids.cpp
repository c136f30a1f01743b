// Node ids and the small text-node operations that load, save and edit paths share.
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/inline_codec.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/requests.h"

namespace zd {

using namespace folivane;

QString RichDocEditorState::nid() {
    return QStringLiteral("n_") + QString::number(m_clock.nowMs() * 1000) + QLatin1Char('_') + QString::number(m_seq++);
}

QString RichDocEditorState::uniqueNid() {
    QString candidate = nid();
    while (m_issuedIds.contains(candidate) || (m_document && m_document->getNodeById(candidate)))
        candidate = nid();
    m_issuedIds.insert(candidate);
    return candidate;
}

DocumentNodePtr RichDocEditorState::rebuildTextNode(const DocumentNodePtr &node) {
    if (auto p = nodeAs<ParagraphNode>(node))
        return std::make_shared<ParagraphNode>(p->id(), p->text(), p->metadata(), p->indent());
    if (auto l = nodeAs<ListItemNode>(node))
        return std::make_shared<ListItemNode>(l->id(), l->type(), l->text(), QVariantMap{}, l->indent());
    if (auto t = nodeAs<TaskNode>(node))
        return std::make_shared<TaskNode>(t->id(), t->text(), t->isComplete(), QVariantMap{}, t->indent());
    return node;
}

DocumentNodePtr RichDocEditorState::cloneTextNodeWithText(const DocumentNodePtr &node, const AttributedText &text) {
    if (auto p = nodeAs<ParagraphNode>(node))
        return std::make_shared<ParagraphNode>(p->id(), text, p->metadata(), p->indent());
    if (auto l = nodeAs<ListItemNode>(node))
        return std::make_shared<ListItemNode>(l->id(), l->type(), text, QVariantMap{}, l->indent());
    if (auto t = nodeAs<TaskNode>(node))
        return std::make_shared<TaskNode>(t->id(), text, t->isComplete(), QVariantMap{}, t->indent());
    return std::make_shared<ParagraphNode>(node->id(), text);
}

DocumentNodePtr RichDocEditorState::cloneTextNodeWithNewText(const DocumentNodePtr &node, const AttributedText &text) {
    if (auto p = nodeAs<ParagraphNode>(node))
        return std::make_shared<ParagraphNode>(p->id(), text, p->metadata(), p->indent());
    if (auto l = nodeAs<ListItemNode>(node))
        return std::make_shared<ListItemNode>(l->id(), l->type(), text, QVariantMap{}, l->indent());
    if (auto t = nodeAs<TaskNode>(node))
        return std::make_shared<TaskNode>(t->id(), text, t->isComplete(), QVariantMap{}, 0);
    return std::make_shared<ParagraphNode>(node->id(), text, node->metadata());
}

AttributedText RichDocEditorState::cloneAttributedTextKeepingAllSpans(const AttributedText &text) {
    AttributedText copy(text.text(), {}, text.placeholders());
    if (text.isEmpty())
        return copy;
    for (const auto &s : qxAttributionSpansInRange(text, 0, text.length() - 1))
        addAttributionNoOverwrite(copy, s.attribution, s.start, s.end);
    return copy;
}

std::pair<AttributedText, AttributedText> RichDocEditorState::splitAttributedTextKeepingSpans(const AttributedText &text,
                                                                                              int offset) {
    const int n = text.length();
    const int c = std::clamp(offset, 0, n);
    if (n == 0)
        return {AttributedText(), AttributedText()};
    return {text.copyText(0, c), text.copyText(c, n)};
}

int RichDocEditorState::lineStartOf(const QString &text, int offset) {
    const qsizetype from = std::max(offset - 1, 0);
    if (text.isEmpty())
        return 0;
    const qsizetype i = text.lastIndexOf(QLatin1Char('\n'), std::min<qsizetype>(from, text.size() - 1));
    return i < 0 ? 0 : int(i + 1);
}

bool RichDocEditorState::isBlankLine(const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    if (!p)
        return false;
    const QVariantMap m = p->metadata();
    if (m.contains(QStringLiteral("qxBlockType")) || m.contains(QStringLiteral("qxHeadingLevel")))
        return false;
    const QString bt = p->blockType();
    if (!bt.isEmpty() && bt != QStringLiteral("paragraph"))
        return false;
    const QString &t = p->text().text();
    return t.isEmpty() || t == QString(QChar(kZwsp));
}

int RichDocEditorState::countNodes(const MutableDocument &document) {
    int n = 0;
    for (auto it = document.begin(); it != document.end(); ++it)
        ++n;
    return n;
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
    m_document->insertNodeAt(index, std::make_shared<ParagraphNode>(nid(), AttributedText(QString(QChar(kZwsp)))));
}

void RichDocEditorState::applyInlineAttributions(const DocumentNodePtr &node, int start, int end,
                                                 const std::vector<AttributionPtr> &attributions) {
    if (start >= end || !m_editor)
        return;
    auto textNode = nodeAs<TextNode>(node);
    if (!textNode)
        return;
    AttributedText text = textNode->text();
    const SpanRange range{start, end - 1};
    for (const char *id : {"bold", "italics", "underline", "strikethrough", "inline_code", "superscript", "subscript"})
        text.removeAttribution(named(QString::fromLatin1(id)), range);
    auto removeKind = [&](auto *tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        for (const auto &s : qxAttributionSpansInRange(text, range.start, range.end,
                                                       [](const AttributionPtr &a) { return bool(attrAs<T>(a)); }))
            text.removeAttribution(s.attribution, range);
    };
    removeKind(static_cast<QxHighlightAttribution *>(nullptr));
    removeKind(static_cast<QxTextColorAttribution *>(nullptr));
    removeKind(static_cast<QxFontSizeAttribution *>(nullptr));
    for (const auto &a : attributions)
        addAttributionNoOverwrite(text, a, range.start, range.end);
    m_editor->execute(std::make_shared<ReplaceNodeRequest>(node->id(), cloneTextNodeWithText(node, text)));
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

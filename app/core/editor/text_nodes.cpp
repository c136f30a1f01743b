// Text-node operations the load, save and edit paths share: rebuilding a text node, giving it
// new text with its kind, indent and metadata, copying or splitting attributed text with its
// spans, and replacing the inline styling of a range through the editor.
#include "core/editor/text_nodes.h"

#include "core/editor/inline_codec.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/requests.h"

namespace zd {

using namespace folivane;

// Makes a fresh node under the same id for the three kinds listed; any other node comes back as
// the same pointer, so do not count on a distinct object. Only a paragraph carries its metadata
// over, the other two get an empty map.
DocumentNodePtr TextNodes::rebuildTextNode(const DocumentNodePtr &node) {
    if (auto p = nodeAs<ParagraphNode>(node))
        return std::make_shared<ParagraphNode>(p->id(), p->text(), p->metadata(), p->indent());
    if (auto l = nodeAs<ListItemNode>(node))
        return std::make_shared<ListItemNode>(l->id(), l->type(), l->text(), QVariantMap{}, l->indent());
    if (auto t = nodeAs<TaskNode>(node))
        return std::make_shared<TaskNode>(t->id(), t->text(), t->isComplete(), QVariantMap{}, t->indent());
    return node;
}

DocumentNodePtr TextNodes::cloneTextNodeWithText(const DocumentNodePtr &node, const AttributedText &text) {
    if (auto p = nodeAs<ParagraphNode>(node))
        return std::make_shared<ParagraphNode>(p->id(), text, p->metadata(), p->indent());
    if (auto l = nodeAs<ListItemNode>(node))
        return std::make_shared<ListItemNode>(l->id(), l->type(), text, QVariantMap{}, l->indent());
    if (auto t = nodeAs<TaskNode>(node))
        return std::make_shared<TaskNode>(t->id(), text, t->isComplete(), QVariantMap{}, t->indent());
    // Any other kind turns into a paragraph under the old id, without the node's metadata.
    return std::make_shared<ParagraphNode>(node->id(), text);
}

DocumentNodePtr TextNodes::cloneTextNodeWithNewText(const DocumentNodePtr &node, const AttributedText &text) {
    if (auto p = nodeAs<ParagraphNode>(node))
        return std::make_shared<ParagraphNode>(p->id(), text, p->metadata(), p->indent());
    if (auto l = nodeAs<ListItemNode>(node))
        return std::make_shared<ListItemNode>(l->id(), l->type(), text, QVariantMap{}, l->indent());
    if (auto t = nodeAs<TaskNode>(node))
        return std::make_shared<TaskNode>(t->id(), text, t->isComplete(), QVariantMap{}, 0);
    // Unlike in cloneTextNodeWithText, the fallback paragraph keeps the node's metadata.
    return std::make_shared<ParagraphNode>(node->id(), text, node->metadata());
}

AttributedText TextNodes::cloneAttributedTextKeepingAllSpans(const AttributedText &text) {
    AttributedText copy(text.text(), {}, text.placeholders());
    // Span ends are inclusive, so an empty text would give the range 0 to -1 below.
    if (text.isEmpty())
        return copy;
    for (const auto &s : attributionSpansInRange(text, 0, text.length() - 1))
        addAttributionNoOverwrite(copy, s.attribution, s.start, s.end);
    return copy;
}

std::pair<AttributedText, AttributedText> TextNodes::splitAttributedTextKeepingSpans(const AttributedText &text,
                                                                                     int offset) {
    const int n = text.length();
    // An offset outside the text gives one empty half instead of a failure; offset 3 in "hello"
    // gives "hel" and "lo".
    const int c = std::clamp(offset, 0, n);
    if (n == 0)
        return {AttributedText(), AttributedText()};
    return {text.copyText(0, c), text.copyText(c, n)};
}

int TextNodes::lineStartOf(const QString &text, int offset) {
    // The search starts one character before the offset, so a caret just after a line feed belongs
    // to the new line: in "ab\ncd" offset 3 gives 3 and offset 2 gives 0. It is kept at 0 or above
    // because Qt counts a negative start from the end of the string.
    const qsizetype from = std::max(offset - 1, 0);
    if (text.isEmpty())
        return 0;
    const qsizetype i = text.lastIndexOf(QLatin1Char('\n'), std::min<qsizetype>(from, text.size() - 1));
    return i < 0 ? 0 : int(i + 1);
}

void TextNodes::repaintInlineStyles(AttributedText &text, int first, int last,
                                    const std::vector<AttributionPtr> &attributions) {
    const SpanRange range{first, last};
    for (const char *id : {"bold", "italics", "underline", "strikethrough", "inline_code", "superscript", "subscript"})
        text.removeAttribution(named(QString::fromLatin1(id)), range);
    // These attributions carry a value, such as a colour, so they cannot be named up front like
    // the ids above. The spans of the type are looked up first and each is removed by its own
    // attribution; the null pointer argument only passes the type.
    auto removeKind = [&](auto *tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        for (const auto &s : attributionSpansInRange(text, range.start, range.end,
                                                       [](const AttributionPtr &a) { return bool(attrAs<T>(a)); }))
            text.removeAttribution(s.attribution, range);
    };
    removeKind(static_cast<HighlightAttribution *>(nullptr));
    removeKind(static_cast<TextColorAttribution *>(nullptr));
    removeKind(static_cast<FontScaleAttribution *>(nullptr));
    // Added last, because an old conflicting span still in place would keep the new one out.
    for (const auto &a : attributions)
        addAttributionNoOverwrite(text, a, range.start, range.end);
}

void TextNodes::applyInlineAttributions(const DocumentNodePtr &node, int start, int end,
                                        const std::vector<AttributionPtr> &attributions) {
    if (start >= end || !m_state.m_editor)
        return;
    auto textNode = nodeAs<TextNode>(node);
    if (!textNode)
        return;
    AttributedText text = textNode->text();
    // The caller's end is exclusive and the span range inclusive: start 2 and end 5 restyle
    // characters 2 to 4. The guard above keeps the range from being empty.
    repaintInlineStyles(text, start, end - 1, attributions);
    m_state.m_editor->execute(std::make_shared<ReplaceNodeRequest>(node->id(), cloneTextNodeWithText(node, text)));
}

bool isBlankLine(const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    if (!p)
        return false;
    const QVariantMap m = p->metadata();
    // An empty heading or special block is still a block of its own, so either key rules it out
    // before the text is looked at.
    if (m.contains(QStringLiteral("qxBlockType")) || m.contains(QStringLiteral("qxHeadingLevel")))
        return false;
    const QString bt = p->blockType();
    if (!bt.isEmpty() && bt != QStringLiteral("paragraph"))
        return false;
    const QString &t = p->text().text();
    // Only no text or the single placeholder character counts as blank; a line of spaces does not.
    return t.isEmpty() || t == QString(QChar(kZwsp));
}

} // namespace zd

/*
 * Recognises the zero-width-space placeholder paragraph and carries out edits on collapsible
 * blocks. The handler turns a toggle or text request into its command; the command looks the node
 * up by id, puts a changed copy in its place and then logs the change. Text given as a plain
 * string is applied as a difference against the current text, so that formatting outside the
 * edited part survives.
 */
#include "folivane/editor/placeholder.h"

#include "folivane/editor/edit_context.h"
#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

namespace folivane {

namespace {

constexpr char16_t zwsp = 0x200B;

// Replaces the part between the common prefix and suffix of the old and new strings; the
// inserted part takes the formatting found at the start of the replaced part.
AttributedText applyPlainTextEdit(const AttributedText &text, const QString &newText) {
    const QString &old = text.text();
    if (old == newText)
        return text;
    // For "cat" to "cart" the prefix is 2 and the suffix 1, so nothing is removed and "r" goes in
    // at 2 with the formatting of the "t" that stood there.
    int prefix = 0;
    while (prefix < old.size() && prefix < newText.size() && old[prefix] == newText[prefix])
        ++prefix;
    // The suffix may only use what the prefix left over in both strings. For "aa" to "aaa" the
    // prefix is 2 and the suffix 0; without the limit the two parts would overlap.
    int suffix = 0;
    while (suffix < old.size() - prefix && suffix < newText.size() - prefix &&
           old[old.size() - 1 - suffix] == newText[newText.size() - 1 - suffix])
        ++suffix;
    const int oldEnd = int(old.size()) - suffix;
    const QString middle = newText.mid(prefix, newText.size() - suffix - prefix);
    // Text appended at the very end has no old character at its position, so it takes the
    // formatting of the last one. Text put into an empty string gets none.
    AttributionSet style;
    if (prefix < old.size())
        style = text.getAllAttributionsAt(prefix);
    else if (prefix > 0)
        style = text.getAllAttributionsAt(prefix - 1);
    AttributedText inserted(middle);
    if (!middle.isEmpty())
        for (const auto &a : style)
            inserted.addAttribution(a, {0, int(middle.size()) - 1});
    AttributedText removed = text.removeRegion(prefix, oldEnd);
    // Insert without extending spans that merely surround the insertion point.
    AttributedText result = removed.copyText(0, prefix).copyAndAppend(inserted);
    return result.copyAndAppend(removed.copyText(prefix));
}

} // namespace

// The value of "blockType" is not looked at, so a header without other metadata is bare too, as is
// a node without any metadata.
bool isBareTextNode(const TextNode &node) {
    const QVariantMap m = node.metadata();
    for (auto it = m.begin(); it != m.end(); ++it)
        if (it.key() != NodeMetadata::blockType)
            return false;
    return true;
}

// The text must be exactly the one character; a paragraph that merely starts with it is not a
// placeholder.
bool isZwspPlaceholderNode(const DocumentNode &node) {
    auto *p = dynamic_cast<const ParagraphNode *>(&node);
    return p && isBareTextNode(*p) && p->text().text() == QString(QChar(zwsp));
}

int mergeCaretOffset(const TextNode &node) { return isZwspPlaceholderNode(node) ? 0 : node.text().length(); }

AttributedText stripMergedInPlaceholder(const TextNode &node) {
    if (!isBareTextNode(node))
        return node.text();
    // Drops one leading character at most; a U+200B further in stays.
    if (node.text().text().startsWith(QChar(zwsp)))
        return node.text().copyText(1);
    return node.text();
}

// A missing node or one of another kind leaves the document alone and logs nothing.
void ToggleCollapsibleBlockCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto node = nodeAs<CollapsibleBlockNode>(document.getNodeById(m_nodeId));
    if (!node)
        return;
    document.replaceNode(*node, node->copyWith({.titleText = {}, .contentText = {}, .isExpanded = !node->isExpanded(),
                                                .metadata = {}}));
    executor.logChange(documentEdit<NodeChangeEvent>(m_nodeId));
}

void UpdateCollapsibleBlockTextCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto node = nodeAs<CollapsibleBlockNode>(document.getNodeById(m_nodeId));
    if (!node)
        return;
    // Formatted text wins over a plain string when both are given. With neither, the current text
    // is passed on unchanged, so title and content can be updated separately.
    auto pick = [](const std::optional<AttributedText> &rich, const std::optional<QString> &plain,
                   const AttributedText &current) {
        if (rich)
            return *rich;
        if (plain)
            return applyPlainTextEdit(current, *plain);
        return current;
    };
    const AttributedText title = pick(m_update.newTitleText, m_update.newTitle, node->titleText());
    const AttributedText content = pick(m_update.newContentText, m_update.newContent, node->contentText());
    document.replaceNode(*node, node->copyWith({.titleText = title, .contentText = content, .isExpanded = {}, .metadata = {}}));
    executor.logChange(documentEdit<NodeChangeEvent>(m_nodeId));
}

EditCommandPtr collapsibleBlockRequestHandler(Editor &, const EditRequest &request) {
    if (auto *toggle = dynamic_cast<const ToggleCollapsibleBlockRequest *>(&request))
        return std::make_shared<ToggleCollapsibleBlockCommand>(toggle->nodeId);
    // Update is filled by position: the plain title and content first, then the formatted ones.
    // Title and content share a type, so swapping them would still compile.
    if (auto *update = dynamic_cast<const UpdateCollapsibleBlockTextRequest *>(&request))
        return std::make_shared<UpdateCollapsibleBlockTextCommand>(
            update->nodeId, UpdateCollapsibleBlockTextCommand::Update{update->newTitle, update->newContent,
                                                                        update->newTitleText, update->newContentText});
    // Null says that the request is not one of these two.
    return nullptr;
}

} // namespace folivane

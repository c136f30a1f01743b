/*
 * Carries out text insertions and attribution changes on a document's text nodes. An edit builds a
 * new text, puts a copy of the node holding it in the old node's place under the same id, and logs
 * an event that describes the change. The commands that work at the caret read the composer's
 * selection, run other commands through the executor and read the selection again after a
 * deletion, because the old positions may no longer exist. A target that is not text is refused
 * before the text is changed, with a logged error or a silent return.
 */
#include "folivane/editor/text_commands.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/deletion_commands.h"
#include "folivane/editor/edit_context.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/node_commands.h"
#include "folivane/editor/placeholder.h"
#include "folivane/model/editor_log.h"
#include "folivane/model/mutable_document.h"

namespace folivane {

namespace {

// Shared by the two insert commands: returns the node's id on success.
bool insertAttributed(EditContext &context, CommandExecutor &executor, const DocumentPosition &position,
                      const AttributedText &inserted) {
    // True means the node was replaced and the insertion logged; false means the document was left
    // as it was. The caret is not moved here, so callers that need that do it themselves.
    auto &document = context.document();
    auto node = document.getNode(position);
    auto text = nodeAs<TextNode>(node);
    if (!text || !position.nodePosition().isText()) {
        qCCritical(lcEditor).noquote() << "ERROR: can't insert text in a node that isn't a TextNode:"
                                       << (node ? node->toString() : QStringLiteral("null"));
        return false;
    }
    const int offset = position.nodePosition().asText().offset();
    AttributedText base = text->text();
    // Real text replaces a placeholder's content instead of going in front of it. This is limited
    // to offset 0 because the base becomes empty, and any later offset would lie past its end.
    if (offset == 0 && !inserted.isEmpty() && isZwspPlaceholderNode(*text))
        base = AttributedText();
    document.replaceNodeById(text->id(), text->copyTextNodeWith(base.insert(offset, inserted)));
    executor.logChange(documentEdit<TextInsertionEvent>(text->id(), offset, inserted));
    return true;
}

// The range includes its end, so {2, 4} is three characters.
struct NodeRange {
    std::shared_ptr<const TextNode> node;
    SpanRange range;
};

// The text nodes of a range with their inclusive character ranges; empty ranges are left out
// unless keepCollapsed, which turns a collapsed one-node range into the character at its start.
std::optional<std::vector<NodeRange>> textRanges(const MutableDocument &document, const DocumentRange &range,
                                                 bool keepCollapsed) {
    std::vector<DocumentNodePtr> nodes;
    try {
        // An invalid range is caught and leaves nodes empty, so it ends in the same nullopt as a
        // range without nodes. Other exception types pass through to the caller.
        nodes = document.getNodesInside(range.start(), range.end());
    } catch (const std::invalid_argument &e) {
        qCWarning(lcEditor).noquote() << "[textRanges]" << e.what();
    }
    if (nodes.empty()) {
        qCCritical(lcEditor).noquote() << " - Bad DocumentSelection. Could not get range of nodes. Selection:"
                                       << range.toString();
        return std::nullopt;
    }
    // The branches below take the start to lie in the first node and the end in the last, so they
    // use the normalized range.
    const DocumentRange r = range.normalize(document);
    auto offsetOf = [](const DocumentPosition &p) { return p.nodePosition().isText() ? p.nodePosition().asText().offset() : 0; };
    std::vector<NodeRange> out;
    for (size_t i = 0; i < nodes.size(); ++i) {
        auto text = nodeAs<TextNode>(nodes[i]);
        if (!text)
            continue;
        const int len = text->text().length();
        SpanRange s;
        if (nodes.size() == 1) {
            // Offsets lie between characters while the range includes its end, hence the minus
            // one: 2 to 5 becomes {2, 4}. A caret at 3 becomes {3, 2}, which is dropped below, or
            // {3, 3} with keepCollapsed.
            s = {offsetOf(r.start()), offsetOf(r.end()) - 1};
            if (keepCollapsed && s.end < s.start)
                s.end = s.start;
        } else if (i == 0) {
            s = {offsetOf(r.start()), std::max(0, len - 1)};
            // A start behind the last character selects nothing in this node: in a text of length
            // 5, start 2 gives {2, 4} but start 5 is skipped. An empty node is skipped too, as 0
            // >= 0.
            if (offsetOf(r.start()) >= len)
                continue;
        } else if (i + 1 == nodes.size()) {
            // An end at offset 0 gives {0, -1}, which the check after the branches drops.
            s = {0, offsetOf(r.end()) - 1};
        } else {
            s = {0, std::max(0, len - 1)};
            if (len == 0)
                continue;
        }
        if (s.end < s.start)
            continue;
        out.push_back({text, s});
    }
    // May be empty when the nodes were found but no characters are covered; callers then change
    // nothing, unlike nullopt, which marks a bad range.
    return out;
}

void replaceText(MutableDocument &document, const TextNode &node, const AttributedText &text) {
    if (document.getNodeIndexById(node.id()) < 0)
        throw std::invalid_argument(("Could not find node with ID: " + node.id()).toStdString());
    document.replaceNodeById(node.id(), node.copyTextNodeWith(text));
}

} // namespace

void InsertTextCommand::execute(EditContext &context, CommandExecutor &executor) {
    AttributedText inserted(m_text);
    // The attribution range includes its end, so "abc" gets {0, 2}. Empty text would give {0, -1},
    // hence the guard.
    if (!m_text.isEmpty())
        for (const auto &a : m_attributions)
            inserted.addAttribution(a, {0, int(m_text.size()) - 1});
    // The event carries the plain string; the node gets the attributions.
    auto &document = context.document();
    auto node = document.getNode(m_position);
    auto text = nodeAs<TextNode>(node);
    if (!text || !m_position.nodePosition().isText()) {
        qCCritical(lcEditor).noquote() << "ERROR: can't insert text in a node that isn't a TextNode:"
                                       << (node ? node->toString() : QStringLiteral("null"));
        return;
    }
    const int offset = m_position.nodePosition().asText().offset();
    // Copied because text is released below, while the id is still needed for the replacement, the
    // event and the caret.
    const QString id = text->id();
    AttributedText base = text->text();
    if (offset == 0 && !m_text.isEmpty() && isZwspPlaceholderNode(*text))
        base = AttributedText();
    // The document lets go of the node (a blank copy stands in) so that, when nothing else
    // holds the old text, the insertion reuses its spans instead of copying all of them.
    const auto blank = text->copyTextNodeWith(AttributedText());
    document.replaceNodeById(id, blank);
    // Both local pointers hold the old node and through it the old text. Dropping just one would
    // leave a second holder, and the insertion would have to copy the spans after all.
    node.reset();
    text.reset();
    document.replaceNodeById(id, blank->copyTextNodeWith(std::move(base).insert(offset, inserted)));
    executor.logChange(documentEdit<TextInsertionEvent>(id, offset, AttributedText(m_text)));
    // The caret goes behind the inserted text and keeps its affinity: five characters inserted at
    // offset 3 put it at 8.
    placeCaret(executor, {id, TextNodePosition(offset + int(m_text.size()), m_position.nodePosition().asText().affinity())},
               SelectionChangeType::insertContent);
}

void InsertAttributedTextCommand::execute(EditContext &context, CommandExecutor &executor) {
    insertAttributed(context, executor, m_position, m_text);
}

// Works for a caret in text only. An expanded selection is ignored, not replaced, since there is
// no deletion step here.
void InsertStyledTextAtCaretCommand::execute(EditContext &context, CommandExecutor &executor) {
    const auto selection = context.composer().selection();
    if (!selection || !selection->isCollapsed() || !selection->extent().nodePosition().isText())
        return;
    const DocumentPosition extent = selection->extent();
    executor.executeCommand(std::make_shared<InsertAttributedTextCommand>(extent, m_text));
    // InsertAttributedTextCommand leaves the caret alone, so it is moved here, counted from the
    // position copied before the insertion.
    placeCaret(executor, extent.copyWith(TextNodePosition(extent.nodePosition().asText().offset() + m_text.length())),
               SelectionChangeType::insertContent);
}

void InsertInlinePlaceholderAtCaretCommand::execute(EditContext &, CommandExecutor &executor) {
    executor.executeCommand(std::make_shared<InsertStyledTextAtCaretCommand>(AttributedText::placeholder(m_placeholder)));
}

void InsertPlainTextAtCaretCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto &composer = context.composer();
    const auto selection = composer.selection();
    if (!selection)
        return;
    const DocumentRange range = selection->toRange().normalize(document);
    // A selection within one non-text node is refused. One that spans several nodes goes on even
    // if its ends are not text, as the deletion below may still leave a usable place.
    if (range.start().nodeId() == range.end().nodeId() && !range.start().nodePosition().isText())
        return;
    DocumentPosition position = selection->extent();
    if (!selection->isCollapsed()) {
        executor.executeCommand(std::make_shared<DeleteSelectionCommand>(TextAffinity::upstream));
        const auto after = composer.selection();
        if (!after)
            return;
        position = after->extent();
        // After the deletion the caret may sit in a non-text node. A new empty paragraph behind
        // that node then takes the text; it must be in the document first, because
        // InsertTextCommand looks its node up there.
        if (!position.nodePosition().isText()) {
            auto paragraph = std::make_shared<ParagraphNode>(Editor::createNodeId(), AttributedText());
            executor.executeCommand(std::make_shared<InsertNodeAfterNodeCommand>(position.nodeId(), paragraph));
            position = paragraph->positionAt(0);
        }
    }
    executor.executeCommand(std::make_shared<InsertTextCommand>(position, m_text, m_attributions));
}

void InsertSoftNewlineCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &composer = context.composer();
    auto selection = composer.selection();
    if (!selection || !selection->base().nodePosition().isText())
        return;
    if (!selection->isCollapsed()) {
        executor.executeCommand(std::make_shared<DeleteSelectionCommand>(TextAffinity::downstream));
        // The deletion moves the caret, so the selection read earlier is out of date.
        selection = composer.selection();
        if (!selection)
            return;
    }
    // The newline becomes a character of the same node; no new node is made. InsertTextCommand
    // also moves the caret behind it, and refuses an extent that is not in text.
    executor.executeCommand(std::make_shared<InsertTextCommand>(selection->extent(), QStringLiteral("\n")));
}

void AddTextAttributionsCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    const auto ranges = textRanges(document, m_range, false);
    if (!ranges)
        return;
    EditEvents events;
    for (const auto &[node, range] : *ranges) {
        AttributedText text = node->text();
        for (const auto &a : m_attributions) {
            text.addAttribution(a, range);
            // One event per node and attribution, each carrying the whole set: two nodes and three
            // attributions give six events.
            events.push_back(documentEdit<AttributionChangeEvent>(node->id(), AttributionChange::added, range.start,
                                                                  range.end, m_attributions));
        }
        replaceText(document, *node, text);
    }
    executor.logChanges(events);
}

void RemoveTextAttributionsCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    // Passing true lets a bare caret remove attributions from the character that follows it.
    const auto ranges = textRanges(document, m_range, true);
    if (!ranges)
        return;
    EditEvents events;
    for (const auto &[node, range] : *ranges) {
        AttributedText text = node->text();
        for (const auto &a : m_attributions) {
            text.removeAttribution(a, range);
            events.push_back(documentEdit<AttributionChangeEvent>(node->id(), AttributionChange::removed, range.start,
                                                                  range.end, m_attributions));
        }
        replaceText(document, *node, text);
    }
    executor.logChanges(events);
}

void ToggleTextAttributionsCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    const auto ranges = textRanges(document, m_selection.toRange(), false);
    if (!ranges)
        return;
    // Decided over the whole selection before anything changes: if one node is bold throughout and
    // another is not, bold is added to both. It is removed only when every range already has all
    // the attributions.
    bool allPresent = true;
    for (const auto &[node, range] : *ranges)
        if (!node->text().hasAttributionsThroughout(m_attributions, range))
            allPresent = false;
    EditEvents events;
    for (const auto &[node, range] : *ranges) {
        AttributedText text = node->text();
        for (const auto &a : m_attributions) {
            if (allPresent)
                text.removeAttribution(a, range);
            else
                text.addAttribution(a, range);
            // Read after the change, so the event reports the outcome. Looking at the first
            // character is enough, because the change was applied to the whole range.
            const bool present = text.hasAttributionAt(range.start, a);
            events.push_back(documentEdit<AttributionChangeEvent>(
                node->id(), present ? AttributionChange::added : AttributionChange::removed, range.start, range.end,
                m_attributions));
        }
        replaceText(document, *node, text);
    }
    executor.logChanges(events);
}

} // namespace folivane

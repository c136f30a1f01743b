/*
 * Carries out Enter for paragraphs, list items, tasks and code blocks, together with the split
 * commands behind the first three. The shared execute checks and deletes the selection, then hands
 * the caret to doInsertNewline, which runs further commands through the executor and, where a new
 * node is made, puts the caret at its start. An inner command finishes before the next line runs,
 * so document and composer can be read again straight after it. A split replaces the old node by
 * its upper half, inserts the lower half after it under the new id, and logs its events between a
 * start and an end marker.
 */
#include "folivane/editor/newline_commands.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/deletion_commands.h"
#include "folivane/editor/edit_context.h"
#include "folivane/editor/node_commands.h"
#include "folivane/editor/text_commands.h"
#include "folivane/model/editor_log.h"
#include "folivane/model/mutable_document.h"

namespace folivane {

// Any other attribution gives false, so it does not carry into the empty paragraph made by a split
// at the end of a text.
bool defaultAttributionsToExtendToNewParagraph(const Attribution &attribution) {
    return attribution.equals(*Attributions::bold()) || attribution.equals(*Attributions::italics()) ||
           attribution.equals(*Attributions::underline()) || attribution.equals(*Attributions::strikethrough());
}

void BaseInsertNewlineAtCaretCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto &composer = context.composer();
    auto selection = composer.selection();
    if (!selection)
        return;
    // Runs before the deletion, so one undeletable node in the range ends the command with nothing
    // changed.
    for (const auto &node : document.getNodesInside(selection->base(), selection->extent()))
        if (!node->isDeletable())
            return;
    if (!selection->isCollapsed()) {
        executor.executeCommand(std::make_shared<DeleteSelectionCommand>(TextAffinity::downstream));
        // The local selection is a copy, so it has to be read again after the deletion; if none is
        // left, there is no caret to work at.
        selection = composer.selection();
        if (!selection)
            return;
    }
    doInsertNewline(context, executor, selection->extent(), selection->extent().nodePosition());
}

// Splits a text node at the caret, or adds an empty paragraph beside a node whose position is an
// edge. Other positions, or a caret whose node is not found, change nothing.
void DefaultInsertNewlineAtCaretCommand::doInsertNewline(EditContext &context, CommandExecutor &executor,
                                                         const DocumentPosition &caret, const NodePosition &position) {
    auto &document = context.document();
    auto node = document.getNode(caret);
    if (!node)
        return;
    // An edge position has no text offset to split at. For a node at index 2, upstream puts the
    // paragraph at 2 and pushes the node to 3, otherwise the paragraph lands at 3; the caret moves
    // into it in both cases.
    if (position.isEdge()) {
        auto paragraph = std::make_shared<ParagraphNode>(m_newNodeId, AttributedText());
        if (position.asEdge().isUpstream())
            executor.executeCommand(std::make_shared<InsertNodeBeforeNodeCommand>(node->id(), paragraph));
        else
            executor.executeCommand(std::make_shared<InsertNodeAfterNodeCommand>(node->id(), paragraph));
        placeCaret(executor, paragraph->positionAt(0), SelectionChangeType::insertContent);
        return;
    }
    auto text = nodeAs<TextNode>(node);
    if (!text || !position.isText())
        return;
    qCDebug(lcEditor) << "Splitting paragraph in two.";
    // The fourth argument decides whether the new paragraph takes over the metadata. In a text of
    // length 5 a caret at 2 replicates it, while a caret at 5 does not, so Enter at the end starts
    // a paragraph with empty metadata.
    executor.executeCommand(std::make_shared<SplitParagraphCommand>(
        node->id(), position.asText(), m_newNodeId, position.asText().offset() != text->text().length(),
        defaultAttributionsToExtendToNewParagraph));
    placeCaret(executor, {m_newNodeId, TextNodePosition(0)}, SelectionChangeType::insertContent);
}

// Splits the item at the caret, or turns an empty item into a paragraph, so Enter on an empty item
// leaves the list.
void InsertNewlineInListItemAtCaretCommand::doInsertNewline(EditContext &context, CommandExecutor &executor,
                                                            const DocumentPosition &caret, const NodePosition &position) {
    auto item = nodeAs<ListItemNode>(context.document().getNode(caret));
    if (!item || !position.isText())
        return;
    if (item->text().isEmpty()) {
        // The conversion keeps the id of the node and creates no second one, so m_newNodeId goes
        // unused on this path.
        executor.executeCommand(std::make_shared<ConvertListItemToParagraphCommand>(item->id(), item->metadata()));
        return;
    }
    executor.executeCommand(std::make_shared<SplitListItemCommand>(item->id(), position.asText(), m_newNodeId));
    // SplitListItemCommand does not set the selection, so the caret has to be moved into the new
    // item here.
    placeCaret(executor, {m_newNodeId, TextNodePosition(0)}, SelectionChangeType::insertContent);
}

void InsertNewlineInTaskAtCaretCommand::doInsertNewline(EditContext &context, CommandExecutor &executor,
                                                        const DocumentPosition &caret, const NodePosition &position) {
    auto task = nodeAs<TaskNode>(context.document().getNode(caret));
    if (!task || !position.isText())
        return;
    if (task->text().isEmpty()) {
        // With std::nullopt the block type is the only metadata of the paragraph, whereas an empty
        // list item hands over its own map.
        executor.executeCommand(std::make_shared<ConvertTaskToParagraphCommand>(task->id(), std::nullopt));
        return;
    }
    // Only the offset is passed, because the command finds the task from the composer's selection;
    // that selection must still be the collapsed caret when it runs.
    executor.executeCommand(std::make_shared<SplitExistingTaskCommand>(position.asText().offset(), m_newNodeId));
    placeCaret(executor, {m_newNodeId, TextNodePosition(0)}, SelectionChangeType::insertContent);
}

void InsertNewlineInCodeBlockAtCaretCommand::doInsertNewline(EditContext &context, CommandExecutor &executor,
                                                             const DocumentPosition &caret, const NodePosition &position) {
    auto text = nodeAs<TextNode>(context.document().getNode(caret));
    if (!text || text->blockType() != BlockTypes::code || !position.isText())
        return;
    const QString &s = text->text().text();
    // A caret at the very end, after a trailing newline, leaves the block. For "ab\n" with the
    // caret at 3, the region from 2 to 3 is removed, the block keeps "ab", and an empty paragraph
    // with the caret follows it.
    if (position.asText().offset() == s.size() && s.endsWith(QLatin1Char('\n'))) {
        executor.executeCommand(std::make_shared<ReplaceNodeCommand>(
            text->id(), text->copyTextNodeWith(text->text().removeRegion(int(s.size()) - 1, int(s.size())))));
        auto paragraph = std::make_shared<ParagraphNode>(m_newNodeId, AttributedText());
        // Finds the block by its old id after the replacement, so the copy made above has to keep
        // that id.
        executor.executeCommand(std::make_shared<InsertNodeAfterNodeCommand>(text->id(), paragraph));
        placeCaret(executor, paragraph->positionAt(0), SelectionChangeType::insertContent);
        return;
    }
    executor.executeCommand(std::make_shared<InsertTextCommand>(text->positionAt(int(s.size())), QStringLiteral("\n")));
}

// Does the whole split itself, including the selection and the composing region. A missing node,
// or one that is not a paragraph, gives a debug line and no change.
void SplitParagraphCommand::execute(EditContext &context, CommandExecutor &executor) {
    qCDebug(lcEditor) << "Executing SplitParagraphCommand";
    auto &document = context.document();
    auto &composer = context.composer();
    auto node = document.getNodeById(m_nodeId);
    auto paragraph = nodeAs<ParagraphNode>(node);
    if (!paragraph) {
        qCDebug(lcEditor).noquote() << "WARNING: Cannot split paragraph for node of type:"
                                    << (node ? node->toString() : QStringLiteral("null")) + QLatin1Char('.');
        return;
    }
    const AttributedText &text = paragraph->text();
    // Pulls the position into the text: with length 5, an offset of 9 becomes 5 and -1 becomes 0.
    const int offset = std::clamp(m_splitPosition.offset(), 0, text.length());
    const AttributedText startText = text.copyText(0, offset);
    AttributedText endText = text.copyText(offset);
    if (offset == text.length() && offset > 0) {
        // Styles that reach the end of the text carry into the new empty paragraph.
        std::vector<AttributionSpan> carried;
        // Reads the last character, which is why offset must be above 0. An attribution has to
        // pass both m_filter and the default set. For a bold "abc" split at 3, index 2 is read and
        // bold is carried as a span from 0 to 0 over the empty text.
        for (const auto &a : text.getAllAttributionsAt(offset - 1))
            if (m_filter(*a) && defaultAttributionsToExtendToNewParagraph(*a))
                carried.push_back({a, 0, 0});
        endText = AttributedText(QString(), carried);
    }
    document.replaceNodeById(m_nodeId, paragraph->copyParagraphWith({.indent = {}, .metadata = {}, .text = startText}));
    // The pointer still holds the node from before the replacement, so its metadata and indent
    // remain readable here.
    auto newParagraph = std::make_shared<ParagraphNode>(m_newNodeId, endText,
                                                        m_replicate ? paragraph->metadata() : QVariantMap{},
                                                        paragraph->indent());
    document.insertNodeAfter(m_nodeId, newParagraph);

    // Taken before the selection changes, because the event below reports both the old and the new
    // one.
    const auto oldSelection = composer.selection();
    const DocumentSelection newSelection = newParagraph->selectionAt(0);
    composer.setSelectionWithReason(newSelection, SelectionReason::userInteraction);
    composer.setComposingRegion(std::nullopt);

    // An empty lower half counts as submitting, so a split at the end, or in an empty paragraph,
    // logs the submit markers.
    const bool submit = endText.isEmpty();
    executor.logChanges({submit ? SubmitParagraphIntention::start() : SplitParagraphIntention::start(),
                         documentEdit<NodeChangeEvent>(m_nodeId),
                         documentEdit<NodeInsertedEvent>(m_newNodeId, document.getNodeIndexById(m_newNodeId)),
                         std::make_shared<SelectionChangeEvent>(oldSelection, newSelection, SelectionChangeType::insertContent),
                         std::make_shared<ComposingRegionChangeEvent>(std::nullopt),
                         submit ? SubmitParagraphIntention::end() : SplitParagraphIntention::end()});
}

// The new item takes over type and indent but starts with empty metadata. Setting the selection is
// left to the caller.
void SplitListItemCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto item = nodeAs<ListItemNode>(document.getNodeById(m_nodeId));
    if (!item)
        return;
    const int offset = m_splitPosition.offset();
    // An offset at or past the end keeps the whole text above and leaves the new item empty; with
    // length 4, offsets 4 and 6 give the same result.
    const AttributedText startText = item->text().copyText(0, std::min(offset, item->text().length()));
    const AttributedText endText = offset < item->text().length() ? item->text().copyText(offset) : AttributedText();
    document.replaceNodeById(m_nodeId, item->copyTextNodeWith(startText));
    auto newItem = std::make_shared<ListItemNode>(m_newNodeId, item->type(), endText, QVariantMap{}, item->indent());
    document.insertNodeAfter(m_nodeId, newItem);
    context.composer().setComposingRegion(std::nullopt);
    executor.logChanges({SplitListItemIntention::start(), documentEdit<NodeChangeEvent>(m_nodeId),
                         documentEdit<NodeInsertedEvent>(m_newNodeId, document.getNodeIndexById(m_newNodeId)),
                         SplitListItemIntention::end()});
}

// Acts on the task that holds the selection's extent, and does nothing without a collapsed
// selection. Unlike the list item split, it moves the selection itself.
void SplitExistingTaskCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto &composer = context.composer();
    const auto selection = composer.selection();
    if (!selection || !selection->isCollapsed())
        return;
    auto task = nodeAs<TaskNode>(document.getNode(selection->extent()));
    // Both ends are allowed: 0 moves the whole text into the new task, and the full length leaves
    // the new task empty.
    if (!task || m_offset < 0 || m_offset > task->text().length())
        return;
    auto newTask = std::make_shared<TaskNode>(m_newNodeId, task->text().copyText(m_offset), false);
    document.replaceNodeById(task->id(), task->copyTextNodeWith(task->text().copyText(0, m_offset)));
    document.insertNodeAfter(task->id(), newTask);
    const DocumentSelection newSelection = newTask->selectionAt(0);
    composer.setSelectionWithReason(newSelection, SelectionReason::userInteraction);
    composer.setComposingRegion(std::nullopt);
    executor.logChanges({SplitTaskIntention::start(), documentEdit<NodeChangeEvent>(task->id()),
                         documentEdit<NodeInsertedEvent>(m_newNodeId, document.getNodeIndexById(m_newNodeId)),
                         std::make_shared<SelectionChangeEvent>(selection, newSelection, SelectionChangeType::pushCaret),
                         std::make_shared<ComposingRegionChangeEvent>(std::nullopt), SplitTaskIntention::end()});
}

} // namespace folivane

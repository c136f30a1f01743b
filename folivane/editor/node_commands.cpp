/*
 * Changes single nodes of the document: converting, restyling, indenting, inserting, moving,
 * replacing and deleting them. A change to an existing node is made by building a new node and
 * putting it in the old one's place, mostly through replaceAndLog, which also logs the event.
 * Events are logged after the document has changed, so an index looked up for an inserted node is
 * its final one. Commands differ on an unusable id: some throw std::invalid_argument before
 * touching anything, others return quietly and log nothing.
 */
#include "folivane/editor/node_commands.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/edit_context.h"
#include "folivane/model/mutable_document.h"

#include <stdexcept>

namespace folivane {

namespace {

// Fetches a node that the command cannot do without. A missing id and a node of another type raise
// the same error, with kind naming the expected type, as in "Node n1 is missing or not a
// TaskNode".
template <class T> std::shared_ptr<const T> require(const MutableDocument &document, const QString &id, const char *kind) {
    auto node = nodeAs<T>(document.getNodeById(id));
    if (!node)
        throw std::invalid_argument(QStringLiteral("Node %1 is missing or not a %2").arg(id, QLatin1String(kind)).toStdString());
    return node;
}

// The event names only the id, so the new node has to carry the same id as the one it replaces.
void replaceAndLog(MutableDocument &document, CommandExecutor &executor, const QString &id, DocumentNodePtr node) {
    document.replaceNodeById(id, std::move(node));
    executor.logChange(documentEdit<NodeChangeEvent>(id));
}

} // namespace

void ConvertListItemToParagraphCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto item = require<ListItemNode>(document, m_nodeId, "ListItemNode");
    QVariantMap metadata = m_metadata;
    // Only the list item block type is rewritten; a different block type in the given metadata
    // stays as it is. The map is a local copy, so the command's own metadata is not altered.
    if (metadata.value(NodeMetadata::blockType).toString() == BlockTypes::listItem)
        metadata.insert(NodeMetadata::blockType, BlockTypes::paragraph);
    // Reuses the id, so positions that refer to the node by id still find it. The item's indent is
    // not passed on to the paragraph.
    replaceAndLog(document, executor, m_nodeId, std::make_shared<ParagraphNode>(m_nodeId, item->text(), metadata));
}

void ConvertTaskToParagraphCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto task = require<TaskNode>(document, m_nodeId, "TaskNode");
    // Without metadata the paragraph gets just the block type. Unlike the list item conversion,
    // the block type is set whatever the given map holds.
    QVariantMap metadata = m_metadata ? *m_metadata : QVariantMap{};
    metadata.insert(NodeMetadata::blockType, BlockTypes::paragraph);
    replaceAndLog(document, executor, m_nodeId, std::make_shared<ParagraphNode>(m_nodeId, task->text(), metadata));
}

void ConvertTextNodeToParagraphCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto node = require<TextNode>(document, m_nodeId, "TextNode");
    DocumentNodePtr converted;
    // A paragraph is copied with the block type added, while another kind of text node gives only
    // its text and id to a fresh paragraph.
    if (auto p = nodeAs<ParagraphNode>(node))
        converted = p->copyWithAddedMetadata({{NodeMetadata::blockType, BlockTypes::paragraph}});
    else
        converted = std::make_shared<ParagraphNode>(m_nodeId, node->text());
    replaceAndLog(document, executor, m_nodeId, converted);
}

void ChangeParagraphBlockTypeCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto p = require<ParagraphNode>(document, m_nodeId, "ParagraphNode");
    // Starts from the existing map, so its other entries are still there when the block type is
    // overwritten.
    QVariantMap metadata = p->metadata();
    metadata.insert(NodeMetadata::blockType, m_blockType);
    replaceAndLog(document, executor, m_nodeId,
                  p->copyParagraphWith({.indent = {}, .metadata = metadata, .text = {}}));
}

void ChangeParagraphAlignmentCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto p = require<ParagraphNode>(document, m_nodeId, "ParagraphNode");
    QString align;
    // The stored value has no notion of start and end: start is written as "left" and end as
    // "right", so they cannot be told apart from left and right afterwards.
    switch (m_alignment) {
    case TextAlignment::left:
    case TextAlignment::start:
        align = QStringLiteral("left");
        break;
    case TextAlignment::right:
    case TextAlignment::end:
        align = QStringLiteral("right");
        break;
    case TextAlignment::center:
        align = QStringLiteral("center");
        break;
    case TextAlignment::justify:
        align = QStringLiteral("justify");
        break;
    }
    QVariantMap metadata = p->metadata();
    metadata.insert(NodeMetadata::textAlign, align);
    replaceAndLog(document, executor, m_nodeId, p->copyParagraphWith({.indent = {}, .metadata = metadata, .text = {}}));
}

// A node that is missing or not a task is ignored. The event is logged even when the task already
// had the wanted state.
void ChangeTaskCompletionCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto task = nodeAs<TaskNode>(document.getNodeById(m_nodeId));
    if (!task)
        return;
    replaceAndLog(document, executor, m_nodeId,
                  task->copyTaskWith({.indent = {}, .isComplete = m_isComplete, .metadata = {}, .text = {}}));
}

void IndentParagraphCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto p = nodeAs<ParagraphNode>(document.getNodeById(m_nodeId));
    if (!p)
        return;
    // Paragraphs have no upper limit here, in contrast to list items.
    replaceAndLog(document, executor, m_nodeId, p->copyParagraphWith({.indent = p->indent() + 1, .metadata = {}, .text = {}}));
}

void UnIndentParagraphCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto p = nodeAs<ParagraphNode>(document.getNodeById(m_nodeId));
    // An indent of 0 is the lowest; the command then ends without an event.
    if (!p || p->indent() == 0)
        return;
    replaceAndLog(document, executor, m_nodeId, p->copyParagraphWith({.indent = p->indent() - 1, .metadata = {}, .text = {}}));
}

void IndentListItemCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto item = require<ListItemNode>(document, m_nodeId, "ListItemNode");
    // An item at 5 can still go to 6, and one at 6 stays there without an event.
    if (item->indent() >= 6)
        return;
    replaceAndLog(document, executor, m_nodeId,
                  item->copyListItemWith({.id = {}, .indent = item->indent() + 1, .metadata = {}, .text = {}}));
}

void UnIndentListItemCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto item = require<ListItemNode>(document, m_nodeId, "ListItemNode");
    // An item at the outermost level leaves the list instead. The inner command replaces the node
    // and logs the change, so nothing more is logged here.
    if (item->indent() == 0) {
        executor.executeCommand(std::make_shared<ConvertListItemToParagraphCommand>(m_nodeId, item->metadata()));
        return;
    }
    replaceAndLog(document, executor, m_nodeId,
                  item->copyListItemWith({.id = {}, .indent = item->indent() - 1, .metadata = {}, .text = {}}));
}

void IndentTaskCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto task = nodeAs<TaskNode>(document.getNodeById(m_nodeId));
    if (!task)
        return;
    auto before = nodeAs<TaskNode>(document.getNodeBeforeById(m_nodeId));
    // A task may sit at most one level below the task right above it. With that one at 1, a task
    // at 1 may go to 2, but a task at 2 stays. The first node, or a task that follows another kind
    // of node, cannot be indented.
    if (!before || task->indent() + 1 > before->indent() + 1)
        return;
    replaceAndLog(document, executor, m_nodeId,
                  task->copyTaskWith({.indent = task->indent() + 1, .isComplete = {}, .metadata = {}, .text = {}}));
}

// Moves a task and the deeper tasks below it out by one level together, so their nesting relative
// to each other is kept.
void UnIndentTaskCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto task = nodeAs<TaskNode>(document.getNodeById(m_nodeId));
    if (!task || task->indent() == 0)
        return;
    // The subtasks are the unbroken run of deeper tasks after this one; the first other node, or a
    // task at the same or a lower indent, ends it. With indents 1, 2, 3, 1 and the first task
    // chosen, the 2 and the 3 are collected and the result is 0, 1, 2, 1.
    std::vector<std::shared_ptr<const TaskNode>> subtasks;
    for (int i = document.getNodeIndexById(m_nodeId) + 1; i < document.nodeCount(); ++i) {
        auto sub = nodeAs<TaskNode>(document.getNodeAt(i));
        if (!sub || sub->indent() <= task->indent())
            break;
        subtasks.push_back(sub);
    }
    replaceAndLog(document, executor, m_nodeId,
                  task->copyTaskWith({.indent = task->indent() - 1, .isComplete = {}, .metadata = {}, .text = {}}));
    // Logs one change event per subtask, after the event of the task itself.
    for (const auto &sub : subtasks)
        replaceAndLog(document, executor, sub->id(),
                      sub->copyTaskWith({.indent = sub->indent() - 1, .isComplete = {}, .metadata = {}, .text = {}}));
}

// Sets the indent as given and touches only this task; the tasks below it keep theirs.
void SetTaskIndentCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto task = nodeAs<TaskNode>(document.getNodeById(m_nodeId));
    if (!task)
        return;
    replaceAndLog(document, executor, m_nodeId,
                  task->copyTaskWith({.indent = m_indent, .isComplete = {}, .metadata = {}, .text = {}}));
}

void InsertNodeAtIndexCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    // An index equal to the node count is allowed and appends. With 3 nodes, 0 to 3 are accepted
    // and 4 throws before anything changes.
    if (m_index < 0 || m_index > document.nodeCount())
        throw std::out_of_range(QStringLiteral("Cannot insert a node at index %1 of a document of %2 nodes")
                                    .arg(m_index)
                                    .arg(document.nodeCount())
                                    .toStdString());
    document.insertNodeAt(m_index, m_node);
    executor.logChange(documentEdit<NodeInsertedEvent>(m_node->id(), m_index));
}

void InsertNodeBeforeNodeCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    document.insertNodeBefore(m_existingId, m_node);
    // Looked up after the insertion: if the existing node was at 2, the new node is now at 2 and
    // the existing one at 3.
    executor.logChange(documentEdit<NodeInsertedEvent>(m_node->id(), document.getNodeIndexById(m_node->id())));
}

void InsertNodeAfterNodeCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    // Checked first, so an unknown id throws with the document untouched and no event logged.
    if (!document.getNodeById(m_existingId))
        throw std::invalid_argument(("Could not find node with ID: " + m_existingId).toStdString());
    document.insertNodeAfter(m_existingId, m_node);
    executor.logChange(documentEdit<NodeInsertedEvent>(m_node->id(), document.getNodeIndexById(m_node->id())));
}

void MoveNodeCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    const int from = document.getNodeIndexById(m_nodeId);
    // A negative index is how the document reports an unknown id.
    if (from < 0)
        throw std::invalid_argument(("Could not find node with nodeId: " + m_nodeId).toStdString());
    const int to = m_newIndex;
    EditEvents events;
    if (from == to) {
        events.push_back(documentEdit<NodeMovedEvent>(m_nodeId, from, to));
    } else {
        // Every node between the two places shifts by one, so each gets its own event. Moving A
        // from 0 to 2 in A, B, C, D logs A 0 to 2, B 1 to 0 and C 2 to 1; D is not affected.
        // Moving C from 2 to 0 shifts A and B up by one instead.
        for (int i = std::min(from, to); i <= std::max(from, to); ++i) {
            if (i == from) {
                events.push_back(documentEdit<NodeMovedEvent>(m_nodeId, from, to));
            } else if (auto node = document.getNodeAt(i)) {
                events.push_back(documentEdit<NodeMovedEvent>(node->id(), i, from < to ? i - 1 : i + 1));
            }
        }
    }
    // Moves only after the events are built, because the loop reads the nodes at their old
    // indices.
    document.moveNode(m_nodeId, to);
    executor.logChanges(events);
}

// Logged as a removal followed by an insertion rather than as a change, since the new node may
// have another id. The removal event carries the old node, so it is fetched before the
// replacement.
void ReplaceNodeCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto old = document.getNodeById(m_existingId);
    if (!old)
        throw std::invalid_argument(("Could not find node with ID: " + m_existingId).toStdString());
    document.replaceNodeById(m_existingId, m_node);
    executor.logChanges({documentEdit<NodeRemovedEvent>(m_existingId, old),
                         documentEdit<NodeInsertedEvent>(m_node->id(), document.getNodeIndexById(m_node->id()))});
}

void ReplaceNodeWithEmptyParagraphWithCaretCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto old = document.getNodeById(m_nodeId);
    if (!old)
        return;
    // The paragraph takes over the id, so both events name the same node and its index can still
    // be looked up by that id.
    auto paragraph = std::make_shared<ParagraphNode>(m_nodeId, AttributedText());
    document.replaceNodeById(m_nodeId, paragraph);
    executor.logChanges({documentEdit<NodeRemovedEvent>(m_nodeId, old),
                         documentEdit<NodeInsertedEvent>(m_nodeId, document.getNodeIndexById(m_nodeId))});
    // Comes last, as the caret may only point into the paragraph once it is in the document.
    placeCaret(executor, paragraph->positionAt(0), SelectionChangeType::placeCaret);
}

// Deleting an id that is not in the document does nothing and logs nothing. The old node is held
// in a local so that the event can carry it after the deletion.
void DeleteNodeCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    auto old = document.getNodeById(m_nodeId);
    if (!old)
        return;
    document.deleteNode(m_nodeId);
    executor.logChange(documentEdit<NodeRemovedEvent>(m_nodeId, old));
}

} // namespace folivane

/*
 * Holds the arguments of block-level edits until the pipeline calls execute with an EditContext
 * and a CommandExecutor. The constructors only store what they are given: they look up no node and
 * check no index, so a command names its target by id or position and meets the document first in
 * execute. Commands that bring in a node keep a DocumentNodePtr to it. Those that need nothing but
 * an id are stamped out by a local macro, which is undefined at the end so that it does not leak
 * into includers.
 */
#pragma once

#include "folivane/editor/edit_pipeline.h"
#include "folivane/editor/requests.h"
#include "folivane/model/document_node.h"

#include <optional>

namespace folivane {

// Commands that change a block as a whole: conversions, block type, alignment, task
// completion, indents, and inserting, moving, replacing and deleting nodes.

#define FOLIVANE_NODE_ID_COMMAND(Name)                                                    \
    class Name final : public EditCommand {                                              \
    public:                                                                              \
        explicit Name(QString nodeId) : m_nodeId(std::move(nodeId)) {}                   \
        void execute(EditContext &context, CommandExecutor &executor) override;          \
                                                                                         \
    private:                                                                             \
        QString m_nodeId;                                                                \
    };

// The node must be a list item (else std::invalid_argument).
class ConvertListItemToParagraphCommand final : public EditCommand {
public:
    // Both arguments are taken by value and moved into the members, so a caller that passes
    // temporaries pays for no deep copy.
    ConvertListItemToParagraphCommand(QString nodeId, QVariantMap paragraphMetadata)
        : m_nodeId(std::move(nodeId)), m_metadata(std::move(paragraphMetadata)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_nodeId;
    QVariantMap m_metadata;
};

// The node must be a task.
class ConvertTaskToParagraphCommand final : public EditCommand {
public:
    ConvertTaskToParagraphCommand(QString nodeId, std::optional<QVariantMap> paragraphMetadata)
        : m_nodeId(std::move(nodeId)), m_metadata(std::move(paragraphMetadata)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_nodeId;
    // An absent value and an empty map are different inputs: the first says that the caller gave
    // no metadata, the second that it gave metadata without entries.
    std::optional<QVariantMap> m_metadata;
};

// The node must be a text node.
FOLIVANE_NODE_ID_COMMAND(ConvertTextNodeToParagraphCommand)

// The node must be a paragraph.
class ChangeParagraphBlockTypeCommand final : public EditCommand {
public:
    ChangeParagraphBlockTypeCommand(QString nodeId, QString blockType)
        : m_nodeId(std::move(nodeId)), m_blockType(std::move(blockType)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_nodeId;
    // A free string that is not checked here. HeaderConversionReaction, for one, asks for names
    // from "header1" to "header6".
    QString m_blockType;
};

// The node must be a paragraph; writes "textAlign".
class ChangeParagraphAlignmentCommand final : public EditCommand {
public:
    ChangeParagraphAlignmentCommand(QString nodeId, TextAlignment alignment)
        : m_nodeId(std::move(nodeId)), m_alignment(alignment) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_nodeId;
    TextAlignment m_alignment;
};

// Carries the wanted state instead of flipping the present one, so repeating the command asks for
// the same result.
class ChangeTaskCompletionCommand final : public EditCommand {
public:
    ChangeTaskCompletionCommand(QString nodeId, bool isComplete) : m_nodeId(std::move(nodeId)), m_isComplete(isComplete) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_nodeId;
    bool m_isComplete;
};

// These take the id alone, so no amount can be passed in; SetTaskIndentCommand below is the one
// that carries a level.
FOLIVANE_NODE_ID_COMMAND(IndentParagraphCommand)
FOLIVANE_NODE_ID_COMMAND(UnIndentParagraphCommand)
FOLIVANE_NODE_ID_COMMAND(IndentListItemCommand)
FOLIVANE_NODE_ID_COMMAND(UnIndentListItemCommand)
FOLIVANE_NODE_ID_COMMAND(IndentTaskCommand)
FOLIVANE_NODE_ID_COMMAND(UnIndentTaskCommand)
FOLIVANE_NODE_ID_COMMAND(ReplaceNodeWithEmptyParagraphWithCaretCommand)
FOLIVANE_NODE_ID_COMMAND(DeleteNodeCommand)

class SetTaskIndentCommand final : public EditCommand {
public:
    // The indent is an absolute level, not a step to add to the present one.
    SetTaskIndentCommand(QString nodeId, int indent) : m_nodeId(std::move(nodeId)), m_indent(indent) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_nodeId;
    int m_indent;
};

// The index is a plain number fixed at construction. If an earlier command adds or removes a node
// ahead of that place, the number stands for a different position by the time execute runs.
class InsertNodeAtIndexCommand final : public EditCommand {
public:
    InsertNodeAtIndexCommand(int nodeIndex, DocumentNodePtr newNode) : m_index(nodeIndex), m_node(std::move(newNode)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    int m_index;
    DocumentNodePtr m_node;
};

// Names the place by a neighbour's id, which does not shift as an index does when nodes ahead of
// it come or go.
class InsertNodeBeforeNodeCommand final : public EditCommand {
public:
    InsertNodeBeforeNodeCommand(QString existingNodeId, DocumentNodePtr newNode)
        : m_existingId(std::move(existingNodeId)), m_node(std::move(newNode)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_existingId;
    DocumentNodePtr m_node;
};

class InsertNodeAfterNodeCommand final : public EditCommand {
public:
    InsertNodeAfterNodeCommand(QString existingNodeId, DocumentNodePtr newNode)
        : m_existingId(std::move(existingNodeId)), m_node(std::move(newNode)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_existingId;
    DocumentNodePtr m_node;
};

// The moved node is named by id but its destination by index, which the constructor accepts
// unchecked, negative values included.
class MoveNodeCommand final : public EditCommand {
public:
    MoveNodeCommand(QString nodeId, int newIndex) : m_nodeId(std::move(nodeId)), m_newIndex(newIndex) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_nodeId;
    int m_newIndex;
};

// The new node brings its own id, which may equal the replaced one. The prefix reactions use this:
// they build the list item under the paragraph's id, so the caret request that follows can name
// the same id.
class ReplaceNodeCommand final : public EditCommand {
public:
    ReplaceNodeCommand(QString existingNodeId, DocumentNodePtr newNode)
        : m_existingId(std::move(existingNodeId)), m_node(std::move(newNode)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_existingId;
    DocumentNodePtr m_node;
};

#undef FOLIVANE_NODE_ID_COMMAND

} // namespace folivane

#pragma once

#include "folivane/editor/edit_pipeline.h"
#include "folivane/model/document_node.h"
#include "folivane/model/document_position.h"

#include <optional>

namespace folivane {

class MutableDocument;

// Deletes a range that may cover several nodes. Nodes whose "isDeletable" is false are never
// removed, emptied or joined.
class DeleteContentCommand final : public EditCommand {
public:
    explicit DeleteContentCommand(DocumentRange range) : m_range(std::move(range)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    DocumentRange m_range;
};

// Deletes the composer's expanded selection and places the caret where the content was.
class DeleteSelectionCommand final : public EditCommand {
public:
    explicit DeleteSelectionCommand(TextAffinity affinity) : m_affinity(affinity) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    TextAffinity m_affinity;
};

// Deletes the character (grapheme cluster) before the caret. Throws std::logic_error when
// there is no collapsed caret after the start of a text node.
class DeleteUpstreamCharacterCommand final : public EditCommand {
public:
    void execute(EditContext &context, CommandExecutor &executor) override;
};

// Backspace at offset 0 of a paragraph: a header or other block type becomes a plain paragraph
// first; a plain paragraph merges into the text node above or steps over the block above.
class DeleteUpstreamAtBeginningOfParagraphCommand final : public EditCommand {
public:
    explicit DeleteUpstreamAtBeginningOfParagraphCommand(DocumentNodePtr node) : m_node(std::move(node)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    void mergeTextNodeWithUpstreamTextNode(EditContext &context, CommandExecutor &executor);
    DocumentNodePtr m_node;
};

// Backspace at the upstream edge of a block node.
class DeleteUpstreamAtBeginningOfBlockNodeCommand final : public EditCommand {
public:
    explicit DeleteUpstreamAtBeginningOfBlockNodeCommand(DocumentNodePtr node) : m_node(std::move(node)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;
    static void moveSelectionToEndOfPrecedingNode(EditContext &context, CommandExecutor &executor);

private:
    DocumentNodePtr m_node;
};

// Appends the second node's text to the first; the second node goes away.
class CombineParagraphsCommand final : public EditCommand {
public:
    CombineParagraphsCommand(QString firstNodeId, QString secondNodeId)
        : m_firstId(std::move(firstNodeId)), m_secondId(std::move(secondNodeId)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_firstId;
    QString m_secondId;
};

// Where the caret belongs after deleting an expanded selection; nullopt for a caret or when
// nothing can be deleted. Throws std::logic_error when an end's node is not in the document.
std::optional<DocumentPosition> getDocumentPositionAfterExpandedDeletion(const MutableDocument &document,
                                                                         const DocumentSelection &selection);

// The node above, skipping block nodes that cannot be deleted.
DocumentNodePtr nodeAboveSkippingProtectedBlocks(const MutableDocument &document, const QString &nodeId);
DocumentNodePtr nodeBelowSkippingProtectedBlocks(const MutableDocument &document, const QString &nodeId);

} // namespace folivane

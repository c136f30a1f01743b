#pragma once

#include "folivane/editor/edit_pipeline.h"
#include "folivane/model/document_node.h"

#include <optional>

namespace folivane {

// The placeholder paragraph: an empty line kept as one zero-width space (U+200B) in a
// paragraph whose metadata holds nothing but "blockType". Typing replaces it, joins treat it
// as empty and never carry it along.
bool isBareTextNode(const TextNode &node);
bool isZwspPlaceholderNode(const DocumentNode &node);
// Where the caret goes after joining text onto this node: 0 for the placeholder, else its length.
int mergeCaretOffset(const TextNode &node);
// The node's text without a leading U+200B when the node is plain; unchanged otherwise.
AttributedText stripMergedInPlaceholder(const TextNode &node);

class ToggleCollapsibleBlockCommand final : public EditCommand {
public:
    explicit ToggleCollapsibleBlockCommand(QString nodeId) : m_nodeId(std::move(nodeId)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_nodeId;
};

class UpdateCollapsibleBlockTextCommand final : public EditCommand {
public:
    struct Update {
        std::optional<QString> newTitle;
        std::optional<QString> newContent;
        std::optional<AttributedText> newTitleText;
        std::optional<AttributedText> newContentText;
    };
    UpdateCollapsibleBlockTextCommand(QString nodeId, Update update)
        : m_nodeId(std::move(nodeId)), m_update(std::move(update)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_nodeId;
    Update m_update;
};

class Editor;
class EditRequest;

// Maps the collapsible-block requests to their commands; an application puts it in front of
// the default handlers.
EditCommandPtr collapsibleBlockRequestHandler(Editor &editor, const EditRequest &request);

} // namespace folivane

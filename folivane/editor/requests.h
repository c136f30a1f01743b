/*
 * Plain data objects that each ask for one change to a document, such as inserting text, moving a
 * node or setting a block type. A request makes no edit itself: it holds what was asked and
 * reports its class name through typeName(), and commands such as InsertTextCommand do the work.
 * The target is an explicit id, index, position or range, or a node, or it is left out, and then
 * the caret or selection at execution time has to supply the place.
 */
#pragma once

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/edit_pipeline.h"
#include "folivane/model/attributed_text.h"
#include "folivane/model/document_node.h"
#include "folivane/model/document_position.h"

#include <QVariant>

namespace folivane {

// The # operator turns the argument into a string as written, so the name passed must repeat the
// class name by hand; a copied class that keeps the old argument still compiles but reports the
// wrong type. The macro expands to a whole function, so uses of it take no semicolon.
#define FOLIVANE_REQUEST_NAME(Name) \
    QString typeName() const override { return QStringLiteral(#Name); }

enum class TextAlignment { left, right, center, justify, start, end };

// The requests of the default editor. Fields are public and fixed at construction. Requests
// compare by identity except where equals() is given.

class InsertInlinePlaceholderAtCaretRequest final : public EditRequest {
public:
    explicit InsertInlinePlaceholderAtCaretRequest(QVariant placeholder) : placeholder(std::move(placeholder)) {}
    FOLIVANE_REQUEST_NAME(InsertInlinePlaceholderAtCaretRequest)
    QVariant placeholder;
};

class InsertTextRequest final : public EditRequest {
public:
    // In the initializer list the name inside std::move is the parameter and the one outside is
    // the field. In a constructor body the bare name would mean the parameter, which has been
    // moved from by then.
    InsertTextRequest(DocumentPosition documentPosition, QString textToInsert, AttributionSet attributions = {})
        : documentPosition(std::move(documentPosition)), textToInsert(std::move(textToInsert)),
          attributions(std::move(attributions)) {}
    FOLIVANE_REQUEST_NAME(InsertTextRequest)
    DocumentPosition documentPosition;
    QString textToInsert;
    // With the default empty set the request names no styling; a caller that wants the inserted
    // text to carry some must pass it here.
    AttributionSet attributions;
};

// Has no fields: InsertSoftNewlineCommand reads the composer's selection when it runs, so a
// selection change between making and running the request changes where the newline goes.
class InsertSoftNewlineAtCaretRequest final : public EditRequest {
public:
    FOLIVANE_REQUEST_NAME(InsertSoftNewlineAtCaretRequest)
};

class InsertNewlineAtCaretRequest final : public EditRequest {
public:
    // An empty id is replaced by a new random one.
    explicit InsertNewlineAtCaretRequest(QString newNodeId = {});
    FOLIVANE_REQUEST_NAME(InsertNewlineAtCaretRequest)
    QString newNodeId;
};

class InsertNodeAtIndexRequest final : public EditRequest {
public:
    InsertNodeAtIndexRequest(int nodeIndex, DocumentNodePtr newNode) : nodeIndex(nodeIndex), newNode(std::move(newNode)) {}
    FOLIVANE_REQUEST_NAME(InsertNodeAtIndexRequest)
    int nodeIndex;
    DocumentNodePtr newNode;
};

// Names its place by node id rather than by index, so it still means the same spot when nodes
// above it were added or removed after the request was made.
class InsertNodeAfterNodeRequest final : public EditRequest {
public:
    InsertNodeAfterNodeRequest(QString existingNodeId, DocumentNodePtr newNode)
        : existingNodeId(std::move(existingNodeId)), newNode(std::move(newNode)) {}
    FOLIVANE_REQUEST_NAME(InsertNodeAfterNodeRequest)
    QString existingNodeId;
    DocumentNodePtr newNode;
};

class MoveNodeRequest final : public EditRequest {
public:
    MoveNodeRequest(QString nodeId, int newIndex) : nodeId(std::move(nodeId)), newIndex(newIndex) {}
    FOLIVANE_REQUEST_NAME(MoveNodeRequest)
    QString nodeId;
    int newIndex;
};

class CombineParagraphsRequest final : public EditRequest {
public:
    // Both arguments are QStrings, so swapping them still compiles; the first paragraph's id comes
    // first.
    CombineParagraphsRequest(QString firstNodeId, QString secondNodeId)
        : firstNodeId(std::move(firstNodeId)), secondNodeId(std::move(secondNodeId)) {}
    FOLIVANE_REQUEST_NAME(CombineParagraphsRequest)
    QString firstNodeId;
    QString secondNodeId;
};

class ReplaceNodeRequest final : public EditRequest {
public:
    ReplaceNodeRequest(QString existingNodeId, DocumentNodePtr newNode)
        : existingNodeId(std::move(existingNodeId)), newNode(std::move(newNode)) {}
    FOLIVANE_REQUEST_NAME(ReplaceNodeRequest)
    QString existingNodeId;
    DocumentNodePtr newNode;
};

class ReplaceNodeWithEmptyParagraphWithCaretRequest final : public EditRequest {
public:
    explicit ReplaceNodeWithEmptyParagraphWithCaretRequest(QString nodeId) : nodeId(std::move(nodeId)) {}
    FOLIVANE_REQUEST_NAME(ReplaceNodeWithEmptyParagraphWithCaretRequest)
    bool equals(const EditRequest &other) const override {
        // The cast gives null when other is a different kind of request, so comparing unlike
        // requests answers false. The test of o has to come first, since && then keeps a null
        // pointer from being read.
        auto *o = dynamic_cast<const ReplaceNodeWithEmptyParagraphWithCaretRequest *>(&other);
        return o && o->nodeId == nodeId;
    }
    QString nodeId;
};

class DeleteContentRequest final : public EditRequest {
public:
    explicit DeleteContentRequest(DocumentRange documentRange) : documentRange(std::move(documentRange)) {}
    FOLIVANE_REQUEST_NAME(DeleteContentRequest)
    DocumentRange documentRange;
};

class DeleteSelectionRequest final : public EditRequest {
public:
    explicit DeleteSelectionRequest(TextAffinity affinity) : affinity(affinity) {}
    FOLIVANE_REQUEST_NAME(DeleteSelectionRequest)
    TextAffinity affinity;
};

// Holds the node itself, not its id. The text commands edit by putting a changed copy in the
// node's place, so this pointer keeps showing the node as it was when the request was made.
class DeleteUpstreamAtBeginningOfNodeRequest final : public EditRequest {
public:
    explicit DeleteUpstreamAtBeginningOfNodeRequest(DocumentNodePtr node) : node(std::move(node)) {}
    FOLIVANE_REQUEST_NAME(DeleteUpstreamAtBeginningOfNodeRequest)
    DocumentNodePtr node;
};

class DeleteNodeRequest final : public EditRequest {
public:
    explicit DeleteNodeRequest(QString nodeId) : nodeId(std::move(nodeId)) {}
    FOLIVANE_REQUEST_NAME(DeleteNodeRequest)
    QString nodeId;
};

class DeleteUpstreamCharacterRequest final : public EditRequest {
public:
    FOLIVANE_REQUEST_NAME(DeleteUpstreamCharacterRequest)
};

class InsertPlainTextAtCaretRequest final : public EditRequest {
public:
    explicit InsertPlainTextAtCaretRequest(QString plainText) : plainText(std::move(plainText)) {}
    FOLIVANE_REQUEST_NAME(InsertPlainTextAtCaretRequest)
    QString plainText;
};

class ChangeParagraphAlignmentRequest final : public EditRequest {
public:
    ChangeParagraphAlignmentRequest(QString nodeId, TextAlignment alignment) : nodeId(std::move(nodeId)), alignment(alignment) {}
    FOLIVANE_REQUEST_NAME(ChangeParagraphAlignmentRequest)
    bool equals(const EditRequest &other) const override {
        auto *o = dynamic_cast<const ChangeParagraphAlignmentRequest *>(&other);
        // Both fields count: left and center for the same node are different requests, while two
        // separate objects that ask for center on node "a" are equal.
        return o && o->nodeId == nodeId && o->alignment == alignment;
    }
    QString nodeId;
    TextAlignment alignment;
};

class IndentParagraphRequest final : public EditRequest {
public:
    explicit IndentParagraphRequest(QString nodeId) : nodeId(std::move(nodeId)) {}
    FOLIVANE_REQUEST_NAME(IndentParagraphRequest)
    QString nodeId;
};

class UnIndentParagraphRequest final : public EditRequest {
public:
    explicit UnIndentParagraphRequest(QString nodeId) : nodeId(std::move(nodeId)) {}
    FOLIVANE_REQUEST_NAME(UnIndentParagraphRequest)
    QString nodeId;
};

class ChangeParagraphBlockTypeRequest final : public EditRequest {
public:
    // blockType is the block type's id ("header2", "paragraph", ...).
    ChangeParagraphBlockTypeRequest(QString nodeId, QString blockType) : nodeId(std::move(nodeId)), blockType(std::move(blockType)) {}
    FOLIVANE_REQUEST_NAME(ChangeParagraphBlockTypeRequest)
    bool equals(const EditRequest &other) const override {
        auto *o = dynamic_cast<const ChangeParagraphBlockTypeRequest *>(&other);
        // The block type is compared as plain text, so case matters: "header2" and "Header2" are
        // unequal.
        return o && o->nodeId == nodeId && o->blockType == blockType;
    }
    QString nodeId;
    // For headings, HeaderConversionReaction::getHeaderAttributionForLevel gives ids of this form,
    // for example "header2" for level 2.
    QString blockType;
};

class ChangeTaskCompletionRequest final : public EditRequest {
public:
    ChangeTaskCompletionRequest(QString nodeId, bool isComplete) : nodeId(std::move(nodeId)), isComplete(isComplete) {}
    FOLIVANE_REQUEST_NAME(ChangeTaskCompletionRequest)
    bool equals(const EditRequest &other) const override {
        auto *o = dynamic_cast<const ChangeTaskCompletionRequest *>(&other);
        return o && o->nodeId == nodeId && o->isComplete == isComplete;
    }
    QString nodeId;
    // The wanted end state, not a flip: asking for true twice still asks for a completed task.
    bool isComplete;
};

// Carries no amount, only the node; a caller that needs a given level uses SetTaskIndentRequest.
class IndentTaskRequest final : public EditRequest {
public:
    explicit IndentTaskRequest(QString nodeId) : nodeId(std::move(nodeId)) {}
    FOLIVANE_REQUEST_NAME(IndentTaskRequest)
    QString nodeId;
};

class UnIndentTaskRequest final : public EditRequest {
public:
    explicit UnIndentTaskRequest(QString nodeId) : nodeId(std::move(nodeId)) {}
    FOLIVANE_REQUEST_NAME(UnIndentTaskRequest)
    QString nodeId;
};

class SetTaskIndentRequest final : public EditRequest {
public:
    SetTaskIndentRequest(QString nodeId, int indent) : nodeId(std::move(nodeId)), indent(indent) {}
    FOLIVANE_REQUEST_NAME(SetTaskIndentRequest)
    QString nodeId;
    // An absolute level, not a step. The constructor takes any int as it is, so no range check
    // happens here.
    int indent;
};

class IndentListItemRequest final : public EditRequest {
public:
    explicit IndentListItemRequest(QString nodeId) : nodeId(std::move(nodeId)) {}
    FOLIVANE_REQUEST_NAME(IndentListItemRequest)
    QString nodeId;
};

class UnIndentListItemRequest final : public EditRequest {
public:
    explicit UnIndentListItemRequest(QString nodeId) : nodeId(std::move(nodeId)) {}
    FOLIVANE_REQUEST_NAME(UnIndentListItemRequest)
    QString nodeId;
};

// AddTextAttributionsCommand reads the range as offsets between characters: from 2 to 5 in one
// node covers characters 2, 3 and 4, and a collapsed range covers none, so nothing is added.
class AddTextAttributionsRequest final : public EditRequest {
public:
    AddTextAttributionsRequest(DocumentRange documentRange, AttributionSet attributions)
        : documentRange(std::move(documentRange)), attributions(std::move(attributions)) {}
    FOLIVANE_REQUEST_NAME(AddTextAttributionsRequest)
    DocumentRange documentRange;
    AttributionSet attributions;
};

// Carries a selection where the add and remove requests carry a range;
// ToggleTextAttributionsCommand converts its selection with toRange() before use.
class ToggleTextAttributionsRequest final : public EditRequest {
public:
    ToggleTextAttributionsRequest(DocumentSelection documentSelection, AttributionSet attributions)
        : documentSelection(std::move(documentSelection)), attributions(std::move(attributions)) {}
    FOLIVANE_REQUEST_NAME(ToggleTextAttributionsRequest)
    DocumentSelection documentSelection;
    AttributionSet attributions;
};

// RemoveTextAttributionsCommand, unlike the add command, also acts on a collapsed range: a caret
// at offset 3 stands for character 3.
class RemoveTextAttributionsRequest final : public EditRequest {
public:
    RemoveTextAttributionsRequest(DocumentRange documentRange, AttributionSet attributions)
        : documentRange(std::move(documentRange)), attributions(std::move(attributions)) {}
    FOLIVANE_REQUEST_NAME(RemoveTextAttributionsRequest)
    DocumentRange documentRange;
    AttributionSet attributions;
};

class ConvertTextNodeToParagraphRequest final : public EditRequest {
public:
    explicit ConvertTextNodeToParagraphRequest(QString nodeId) : nodeId(std::move(nodeId)) {}
    FOLIVANE_REQUEST_NAME(ConvertTextNodeToParagraphRequest)
    QString nodeId;
};

// The position is passed in rather than read from the caret, so the place is settled when the
// request is made.
class PasteEditorRequest final : public EditRequest {
public:
    PasteEditorRequest(QString content, DocumentPosition pastePosition)
        : content(std::move(content)), pastePosition(std::move(pastePosition)) {}
    FOLIVANE_REQUEST_NAME(PasteEditorRequest)
    QString content;
    DocumentPosition pastePosition;
};

class ToggleCollapsibleBlockRequest final : public EditRequest {
public:
    explicit ToggleCollapsibleBlockRequest(QString nodeId) : nodeId(std::move(nodeId)) {}
    FOLIVANE_REQUEST_NAME(ToggleCollapsibleBlockRequest)
    QString nodeId;
};

// The constructor sets only the node id; the caller fills the optional fields afterwards. Each
// starts as nullopt, which stays distinct from a value that is present but empty, so an empty
// title can be told apart from no title given.
class UpdateCollapsibleBlockTextRequest final : public EditRequest {
public:
    explicit UpdateCollapsibleBlockTextRequest(QString nodeId) : nodeId(std::move(nodeId)) {}
    FOLIVANE_REQUEST_NAME(UpdateCollapsibleBlockTextRequest)
    QString nodeId;
    std::optional<QString> newTitle;
    std::optional<QString> newContent;
    std::optional<AttributedText> newTitleText;
    std::optional<AttributedText> newContentText;
};

} // namespace folivane

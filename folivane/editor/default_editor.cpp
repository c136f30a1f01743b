/*
 * Wires up the standard editor: it turns requests into commands through a list of handlers and
 * supplies the reactions that run on the resulting changes. Each handler checks the request's
 * type, sometimes also the node concerned, and returns a command or null to decline. Several
 * handlers may serve one request type, so their order in the list matters and narrow cases must
 * come before general ones. The handler list is built once and shared by all editors, while
 * reactions are created anew for each call because they can hold state.
 */
#include "folivane/editor/default_editor.h"

#include "folivane/editor/common_editor_operations.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/deletion_commands.h"
#include "folivane/editor/newline_commands.h"
#include "folivane/editor/node_commands.h"
#include "folivane/editor/placeholder.h"
#include "folivane/editor/requests.h"
#include "folivane/editor/text_commands.h"
#include "folivane/model/mutable_document.h"

namespace folivane {

namespace {

// Wraps a factory for one request type in the untyped handler signature. R is named by the caller
// and F is deduced from the lambda. The factory is captured by value, so the handler stays valid
// after this call returns.
template <class R, class F> EditRequestHandler on(F make) {
    return [make](Editor &editor, const EditRequest &request) -> EditCommandPtr {
        // The pointer cast gives null for an unrelated request, which makes the handler decline. A
        // factory may still return null for a matching type, so a null result covers both "not my
        // request" and "not my case".
        if (auto *r = dynamic_cast<const R *>(&request))
            return make(editor, *r);
        return nullptr;
    };
}

// The node under the caret when there is a selection.
DocumentNodePtr caretNode(Editor &editor) {
    // Uses the maybe variants so that an editor without a document or composer gives null here,
    // and the node-specific newline handlers then decline instead of failing.
    auto *composer = editor.maybeComposer();
    auto *document = editor.maybeDocument();
    if (!composer || !document)
        return nullptr;
    const auto selection = composer->selection();
    // The extent decides for an expanded selection: with the base in a paragraph and the extent in
    // a list item, the list item is returned.
    return selection ? document->getNode(selection->extent()) : nullptr;
}

// Newline at the caret and backspace at the beginning of a node have four handlers each, told
// apart by node type. When adding a handler for a type that is already listed, place it above any
// entry that would accept the same case first.
std::vector<EditRequestHandler> buildHandlers() {
    using P = EditCommandPtr;
    return {
        on<ChangeSelectionRequest>([](Editor &, const ChangeSelectionRequest &r) -> P {
            return std::make_shared<ChangeSelectionCommand>(r.newSelection, r.changeType, r.reason);
        }),
        on<ClearSelectionRequest>([](Editor &, const ClearSelectionRequest &) -> P {
            // Clearing is a selection change to nothing, so one command covers both and the change
            // type tells them apart.
            return std::make_shared<ChangeSelectionCommand>(std::nullopt, SelectionChangeType::clearSelection,
                                                            SelectionReason::userInteraction);
        }),
        on<ChangeComposingRegionRequest>([](Editor &, const ChangeComposingRegionRequest &r) -> P {
            return std::make_shared<ChangeComposingRegionCommand>(r.region);
        }),
        on<ClearComposingRegionRequest>([](Editor &, const ClearComposingRegionRequest &) -> P {
            // The empty region makes the change command do the clearing.
            return std::make_shared<ChangeComposingRegionCommand>(std::nullopt);
        }),
        on<ChangeInteractionModeRequest>([](Editor &, const ChangeInteractionModeRequest &r) -> P {
            return std::make_shared<ChangeInteractionModeCommand>(r.isInteractionModeDesired);
        }),
        on<RemoveComposerPreferenceStylesRequest>([](Editor &, const RemoveComposerPreferenceStylesRequest &r) -> P {
            return std::make_shared<RemoveComposerPreferenceStylesCommand>(r.stylesToRemove);
        }),
        on<InsertInlinePlaceholderAtCaretRequest>([](Editor &, const InsertInlinePlaceholderAtCaretRequest &r) -> P {
            return std::make_shared<InsertInlinePlaceholderAtCaretCommand>(r.placeholder);
        }),
        on<InsertTextRequest>([](Editor &, const InsertTextRequest &r) -> P {
            return std::make_shared<InsertTextCommand>(r.documentPosition, r.textToInsert, r.attributions);
        }),
        on<InsertSoftNewlineAtCaretRequest>([](Editor &, const InsertSoftNewlineAtCaretRequest &) -> P {
            return std::make_shared<InsertSoftNewlineCommand>();
        }),
        on<InsertNewlineAtCaretRequest>([](Editor &editor, const InsertNewlineAtCaretRequest &r) -> P {
            // The node is looked up when the request is mapped, not when the command runs, so the
            // choice of command depends on the selection at that moment.
            auto node = caretNode(editor);
            // The null test must come first, since typeid on a dereferenced null pointer throws.
            // Comparing typeid asks for the exact class, so a type derived from ListItemNode is
            // not taken here and goes on to the later handlers.
            if (node && typeid(*node) == typeid(ListItemNode))
                return std::make_shared<InsertNewlineInListItemAtCaretCommand>(r.newNodeId);
            return nullptr;
        }),
        on<InsertNewlineAtCaretRequest>([](Editor &editor, const InsertNewlineAtCaretRequest &r) -> P {
            auto node = caretNode(editor);
            // A code block is an ordinary ParagraphNode whose block type is code, so both tests
            // are needed; paragraphs with another block type fall through to the default newline.
            if (node && typeid(*node) == typeid(ParagraphNode) && node->blockType() == BlockTypes::code)
                return std::make_shared<InsertNewlineInCodeBlockAtCaretCommand>(r.newNodeId);
            return nullptr;
        }),
        on<InsertNewlineAtCaretRequest>([](Editor &editor, const InsertNewlineAtCaretRequest &r) -> P {
            auto node = caretNode(editor);
            // Exact class again, so a task gets its own newline command and not the default one.
            if (node && typeid(*node) == typeid(TaskNode))
                return std::make_shared<InsertNewlineInTaskAtCaretCommand>(r.newNodeId);
            return nullptr;
        }),
        on<InsertNewlineAtCaretRequest>([](Editor &, const InsertNewlineAtCaretRequest &r) -> P {
            // Accepts every newline request without looking at the node, so it has to stay behind
            // the three narrower handlers. It also takes the case of no selection, where caretNode
            // gives null and the others decline.
            return std::make_shared<DefaultInsertNewlineAtCaretCommand>(r.newNodeId);
        }),
        on<InsertNodeAtIndexRequest>([](Editor &, const InsertNodeAtIndexRequest &r) -> P {
            return std::make_shared<InsertNodeAtIndexCommand>(r.nodeIndex, r.newNode);
        }),
        on<InsertNodeAfterNodeRequest>([](Editor &, const InsertNodeAfterNodeRequest &r) -> P {
            return std::make_shared<InsertNodeAfterNodeCommand>(r.existingNodeId, r.newNode);
        }),
        on<MoveNodeRequest>([](Editor &, const MoveNodeRequest &r) -> P {
            return std::make_shared<MoveNodeCommand>(r.nodeId, r.newIndex);
        }),
        on<CombineParagraphsRequest>([](Editor &, const CombineParagraphsRequest &r) -> P {
            return std::make_shared<CombineParagraphsCommand>(r.firstNodeId, r.secondNodeId);
        }),
        on<ReplaceNodeRequest>([](Editor &, const ReplaceNodeRequest &r) -> P {
            return std::make_shared<ReplaceNodeCommand>(r.existingNodeId, r.newNode);
        }),
        on<ReplaceNodeWithEmptyParagraphWithCaretRequest>(
            [](Editor &, const ReplaceNodeWithEmptyParagraphWithCaretRequest &r) -> P {
                return std::make_shared<ReplaceNodeWithEmptyParagraphWithCaretCommand>(r.nodeId);
            }),
        on<DeleteContentRequest>([](Editor &, const DeleteContentRequest &r) -> P {
            return std::make_shared<DeleteContentCommand>(r.documentRange);
        }),
        on<DeleteSelectionRequest>([](Editor &, const DeleteSelectionRequest &r) -> P {
            return std::make_shared<DeleteSelectionCommand>(r.affinity);
        }),
        on<DeleteUpstreamAtBeginningOfNodeRequest>([](Editor &, const DeleteUpstreamAtBeginningOfNodeRequest &r) -> P {
            // Works on the node carried by the request, not on the caret. Backspace at the
            // beginning of a list item first turns it into a paragraph with the same id and
            // metadata; joining it with the node above takes another backspace.
            if (r.node && typeid(*r.node) == typeid(ListItemNode))
                return std::make_shared<ConvertListItemToParagraphCommand>(r.node->id(), r.node->metadata());
            return nullptr;
        }),
        on<DeleteUpstreamAtBeginningOfNodeRequest>([](Editor &, const DeleteUpstreamAtBeginningOfNodeRequest &r) -> P {
            // The exact comparison keeps classes derived from ParagraphNode out of the paragraph
            // behaviour.
            if (r.node && typeid(*r.node) == typeid(ParagraphNode))
                return std::make_shared<DeleteUpstreamAtBeginningOfParagraphCommand>(r.node);
            return nullptr;
        }),
        on<DeleteUpstreamAtBeginningOfNodeRequest>([](Editor &, const DeleteUpstreamAtBeginningOfNodeRequest &r) -> P {
            // Unlike its neighbours this accepts every class derived from BlockNode. Casting a
            // null pointer gives null, so no separate null test is needed.
            if (dynamic_cast<const BlockNode *>(r.node.get()))
                return std::make_shared<DeleteUpstreamAtBeginningOfBlockNodeCommand>(r.node);
            return nullptr;
        }),
        on<DeleteNodeRequest>([](Editor &, const DeleteNodeRequest &r) -> P {
            return std::make_shared<DeleteNodeCommand>(r.nodeId);
        }),
        on<DeleteUpstreamCharacterRequest>([](Editor &, const DeleteUpstreamCharacterRequest &) -> P {
            return std::make_shared<DeleteUpstreamCharacterCommand>();
        }),
        on<InsertPlainTextAtCaretRequest>([](Editor &editor, const InsertPlainTextAtCaretRequest &r) -> P {
            // The composer's current styles are read while mapping, so typing with bold switched
            // on inserts bold text even if the preferences change before the command runs. Without
            // a composer the text gets no attributions. InsertTextRequest differs in that it
            // brings its own.
            auto *composer = editor.maybeComposer();
            return std::make_shared<InsertPlainTextAtCaretCommand>(
                r.plainText, composer ? composer->preferences().currentAttributions() : AttributionSet{});
        }),
        on<ChangeParagraphAlignmentRequest>([](Editor &, const ChangeParagraphAlignmentRequest &r) -> P {
            return std::make_shared<ChangeParagraphAlignmentCommand>(r.nodeId, r.alignment);
        }),
        on<IndentParagraphRequest>([](Editor &, const IndentParagraphRequest &r) -> P {
            return std::make_shared<IndentParagraphCommand>(r.nodeId);
        }),
        on<UnIndentParagraphRequest>([](Editor &, const UnIndentParagraphRequest &r) -> P {
            return std::make_shared<UnIndentParagraphCommand>(r.nodeId);
        }),
        on<ChangeParagraphBlockTypeRequest>([](Editor &, const ChangeParagraphBlockTypeRequest &r) -> P {
            return std::make_shared<ChangeParagraphBlockTypeCommand>(r.nodeId, r.blockType);
        }),
        on<DeleteUpstreamAtBeginningOfNodeRequest>([](Editor &, const DeleteUpstreamAtBeginningOfNodeRequest &r) -> P {
            // The last handler for backspace at the beginning of a node. If this one declines too,
            // as it does for a null node, the default list yields no command for the request.
            if (r.node && typeid(*r.node) == typeid(TaskNode))
                return std::make_shared<ConvertTaskToParagraphCommand>(r.node->id(), r.node->metadata());
            return nullptr;
        }),
        on<ChangeTaskCompletionRequest>([](Editor &, const ChangeTaskCompletionRequest &r) -> P {
            return std::make_shared<ChangeTaskCompletionCommand>(r.nodeId, r.isComplete);
        }),
        on<IndentTaskRequest>([](Editor &, const IndentTaskRequest &r) -> P {
            return std::make_shared<IndentTaskCommand>(r.nodeId);
        }),
        on<UnIndentTaskRequest>([](Editor &, const UnIndentTaskRequest &r) -> P {
            return std::make_shared<UnIndentTaskCommand>(r.nodeId);
        }),
        on<SetTaskIndentRequest>([](Editor &, const SetTaskIndentRequest &r) -> P {
            return std::make_shared<SetTaskIndentCommand>(r.nodeId, r.indent);
        }),
        on<IndentListItemRequest>([](Editor &, const IndentListItemRequest &r) -> P {
            return std::make_shared<IndentListItemCommand>(r.nodeId);
        }),
        on<UnIndentListItemRequest>([](Editor &, const UnIndentListItemRequest &r) -> P {
            return std::make_shared<UnIndentListItemCommand>(r.nodeId);
        }),
        on<AddTextAttributionsRequest>([](Editor &, const AddTextAttributionsRequest &r) -> P {
            return std::make_shared<AddTextAttributionsCommand>(r.documentRange, r.attributions, true);
        }),
        on<ToggleTextAttributionsRequest>([](Editor &, const ToggleTextAttributionsRequest &r) -> P {
            // Toggling takes a DocumentSelection, while adding and removing take a DocumentRange.
            return std::make_shared<ToggleTextAttributionsCommand>(r.documentSelection, r.attributions);
        }),
        on<RemoveTextAttributionsRequest>([](Editor &, const RemoveTextAttributionsRequest &r) -> P {
            return std::make_shared<RemoveTextAttributionsCommand>(r.documentRange, r.attributions);
        }),
        on<ConvertTextNodeToParagraphRequest>([](Editor &, const ConvertTextNodeToParagraphRequest &r) -> P {
            return std::make_shared<ConvertTextNodeToParagraphCommand>(r.nodeId);
        }),
        on<PasteEditorRequest>([](Editor &, const PasteEditorRequest &r) -> P {
            return std::make_shared<PasteEditorCommand>(r.content, r.pastePosition);
        }),
    };
}

} // namespace

// An empty id asks for a generated one. The id is settled when the request is built, so the
// request and the command made from it agree on the new node's id.
InsertNewlineAtCaretRequest::InsertNewlineAtCaretRequest(QString id)
    : newNodeId(id.isEmpty() ? Editor::createNodeId() : std::move(id)) {}

const std::vector<EditRequestHandler> &defaultRequestHandlers() {
    // A function-local static is built on the first call, with thread-safe initialization, and
    // lives until the program ends, so the returned reference stays valid. Since editors share
    // these handlers, they must keep no state of one editor; the editor arrives as an argument
    // instead.
    static const std::vector<EditRequestHandler> handlers = buildHandlers();
    return handlers;
}

std::vector<EditReactionPtr> defaultEditorReactions(ImageUrlProbe imageUrlProbe) {
    // New objects on each call, because a reaction such as the first one stores the previous
    // selection. The order in this list is the order handed to the editor.
    return {std::make_shared<UpdateComposerTextStylesReaction>(),
            std::make_shared<LinkifyReaction>(LinkUpdatePolicy::preserve),
            std::make_shared<HeaderConversionReaction>(),
            std::make_shared<UnorderedListItemConversionReaction>(),
            std::make_shared<OrderedListItemConversionReaction>(),
            std::make_shared<BlockquoteConversionReaction>(),
            std::make_shared<HorizontalRuleConversionReaction>(),
            std::make_shared<ImageUrlConversionReaction>(std::move(imageUrlProbe)),
            std::make_shared<DashConversionReaction>(),
            std::make_shared<UpdateSubTaskIndentAfterTaskDeletionReaction>()};
}

// The composer comes first in the parameters but second in the context entries. Both pointers are
// moved in, so the context receives the caller's shares without extra reference counting here.
std::unique_ptr<Editor> createDefaultDocumentEditor(std::shared_ptr<MutableDocumentComposer> composer,
                                                    std::shared_ptr<MutableDocument> document,
                                                    ImageUrlProbe imageUrlProbe) {
    // Entries is spelled out because make_unique cannot deduce a type from a braced list. Commands
    // find these objects by name, so the keys must match the lookups. No "layout" entry is added
    // here; commands that need one have to cope with its absence until other code adds it.
    return std::make_unique<Editor>(
        EditContext::Entries{{QStringLiteral("document"), std::move(document)}, {QStringLiteral("composer"), std::move(composer)}},
        defaultRequestHandlers(), defaultEditorReactions(std::move(imageUrlProbe)));
}

} // namespace folivane

#include "core/editor/edit_request_handlers.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/default_editor.h"
#include "folivane/editor/placeholder.h"
#include "folivane/editor/requests.h"
#include "folivane/model/document_change.h"
#include "folivane/model/mutable_document.h"

namespace zd {

using namespace folivane;

bool isAtomicParagraphNode(const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    if (!p)
        return false;
    static const QStringList atomic = {"hr",     "asset",  "math_block", "diagram",         "ref_block", "canvas",
                                       "deck",   "ink_canvas", "spatial_section", "opaque"};
    return atomic.contains(p->getMetadataValue(QStringLiteral("qxBlockType")).toString());
}

bool isSurfaceParagraphNode(const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    if (!p)
        return false;
    static const QStringList surfaces = {"canvas", "ink_canvas", "diagram"};
    return surfaces.contains(p->getMetadataValue(QStringLiteral("qxBlockType")).toString());
}

void ParkCaretAfterSurfaceCommand::execute(EditContext &context, CommandExecutor &executor) {
    MutableDocument &doc = context.document();
    const int index = doc.getNodeIndexById(m_surfaceId);
    if (index < 0)
        return;
    auto paragraph = std::make_shared<ParagraphNode>(m_newId, AttributedText(m_text));
    doc.insertNodeAt(index + 1, paragraph);
    executor.logChanges({std::make_shared<DocumentEdit>(std::make_shared<NodeInsertedEvent>(m_newId, index + 1))});
    executor.executeCommand(std::make_shared<ChangeSelectionCommand>(paragraph->selectionAt(paragraph->text().length()),
                                                                     SelectionChangeType::placeCaret));
}

namespace {

// The surface block that the selection covers whole, if any.
DocumentNodePtr wholeSelectedSurface(Editor &editor) {
    MutableDocumentComposer *composer = editor.maybeComposer();
    MutableDocument *doc = editor.maybeDocument();
    if (!composer || !doc)
        return nullptr;
    const auto sel = composer->selection();
    if (!sel || sel->base().nodeId() != sel->extent().nodeId())
        return nullptr;
    auto node = doc->getNodeById(sel->base().nodeId());
    auto p = nodeAs<ParagraphNode>(node);
    if (!p || !isSurfaceParagraphNode(p) || !sel->base().nodePosition().isText() || !sel->extent().nodePosition().isText())
        return nullptr;
    const int a = sel->base().nodePosition().asText().offset(), b = sel->extent().nodePosition().asText().offset();
    return (std::min(a, b) == 0 && std::max(a, b) >= p->text().length()) ? node : nullptr;
}

} // namespace

void DeleteNodePlaceCaretCommand::execute(EditContext &context, CommandExecutor &executor) {
    MutableDocument &doc = context.document();
    const DocumentNodePtr node = doc.getNodeById(m_nodeId);
    if (!node || !node->isDeletable())
        return;
    DocumentNodePtr before = doc.getNodeBeforeById(m_nodeId);
    while (before && !nodeAs<TextNode>(before))
        before = doc.getNodeBeforeById(before->id());
    doc.deleteNode(m_nodeId);
    executor.logChanges({std::make_shared<DocumentEdit>(std::make_shared<NodeRemovedEvent>(m_nodeId, node))});
    if (auto text = nodeAs<TextNode>(before))
        executor.executeCommand(std::make_shared<ChangeSelectionCommand>(text->selectionAt(text->text().length()),
                                                                         SelectionChangeType::placeCaret));
}

std::vector<EditRequestHandler> qxEditRequestHandlers(const EditHandlerHooks &hooks) {
    std::vector<EditRequestHandler> chain;
    chain.push_back(&qxCollapsibleBlockRequestHandler);
    // Card guard: a plain paragraph at the start of a card stays in its card.
    chain.push_back([hooks](Editor &, const EditRequest &request) -> EditCommandPtr {
        auto r = dynamic_cast<const DeleteUpstreamAtBeginningOfNodeRequest *>(&request);
        if (!r || !hooks.backspaceWouldLeaveCard)
            return nullptr;
        auto p = nodeAs<ParagraphNode>(r->node);
        if (p && p->blockType() == QStringLiteral("paragraph") && p->indent() == 0 && !isAtomicParagraphNode(p) &&
            hooks.backspaceWouldLeaveCard(p))
            return std::make_shared<HandledCommand>();
        return nullptr;
    });
    // Atomic backspace.
    chain.push_back([](Editor &, const EditRequest &request) -> EditCommandPtr {
        if (auto run = dynamic_cast<const RunCommandRequest *>(&request))
            return run->command;
        auto r = dynamic_cast<const DeleteUpstreamAtBeginningOfNodeRequest *>(&request);
        if (!r || !isAtomicParagraphNode(r->node))
            return nullptr;
        if (!r->node->isDeletable())
            return std::make_shared<HandledCommand>();
        return std::make_shared<DeleteNodePlaceCaretCommand>(r->node->id());
    });
    // Surface parking: typing over a wholly selected surface block goes into a new paragraph.
    chain.push_back([hooks](Editor &editor, const EditRequest &request) -> EditCommandPtr {
        QString text;
        if (auto r = dynamic_cast<const InsertPlainTextAtCaretRequest *>(&request))
            text = r->plainText;
        else if (auto t = dynamic_cast<const InsertTextRequest *>(&request))
            text = t->textToInsert;
        else
            return nullptr;
        const DocumentNodePtr surface = wholeSelectedSurface(editor);
        if (!surface)
            return nullptr;
        const QString id = hooks.newNodeId ? hooks.newNodeId() : Editor::createNodeId();
        return std::make_shared<ParkCaretAfterSurfaceCommand>(surface->id(), id, text);
    });
    for (const auto &h : defaultRequestHandlers())
        chain.push_back(h);
    return chain;
}

} // namespace zd

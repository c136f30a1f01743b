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
    for (const auto &h : defaultRequestHandlers())
        chain.push_back(h);
    return chain;
}

} // namespace zd

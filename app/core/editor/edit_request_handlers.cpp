/*
 * Turns edit requests into commands that keep drawings, rules and other protected blocks from
 * being typed into or half deleted. editRequestHandlers builds a chain in which a handler returns
 * a command for a request it takes and null to pass it on, so the order decides who answers; the
 * default handlers stand last. The commands change the document, log the change and place the
 * caret, asking the guard rules through callbacks. During an input-method text batch, a delete
 * leaves a parked paragraph or a recorded caret in the state's EditGuards, and a following insert
 * uses it up.
 */
#include "core/editor/edit_request_handlers.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/table_node.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/default_editor.h"
#include "folivane/editor/deletion_commands.h"
#include "folivane/editor/node_commands.h"
#include "folivane/editor/placeholder.h"
#include "folivane/editor/text_commands.h"
#include "folivane/model/document_change.h"

namespace zd {

using namespace folivane;

namespace {

void placeCaret(CommandExecutor &executor, const DocumentPosition &position) {
    executor.executeCommand(std::make_shared<ChangeSelectionCommand>(DocumentSelection::collapsed(position),
                                                                     SelectionChangeType::placeCaret));
}

} // namespace

// With a placer, its answer alone decides the caret, and none leaves the selection alone. Without
// one, the caret goes to the end of the nearest text node before the block, if there is one.
void DeleteNodePlaceCaretCommand::execute(EditContext &context, CommandExecutor &executor) {
    MutableDocument &doc = context.document();
    const DocumentNodePtr node = doc.getNodeById(m_nodeId);
    if (!node || !node->isDeletable())
        return;
    // The index and the node before are read ahead of the removal, because the id can no longer be
    // looked up afterwards.
    const int index = doc.getNodeIndexById(m_nodeId);
    DocumentNodePtr before = doc.getNodeBeforeById(m_nodeId);
    while (before && !nodeAs<TextNode>(before))
        before = doc.getNodeBeforeById(before->id());
    doc.deleteNode(m_nodeId);
    executor.logChanges({std::make_shared<DocumentEdit>(std::make_shared<NodeRemovedEvent>(m_nodeId, node))});
    // The placer gets the old index, which after the removal names the block that followed.
    if (m_placer) {
        if (auto at = m_placer(index, m_flag))
            placeCaret(executor, *at);
    } else if (auto text = nodeAs<TextNode>(before)) {
        placeCaret(executor, DocumentPosition(text->id(), text->endPosition()));
    }
}

// Leaves the surface untouched and opens an empty paragraph beside it. For a surface at 2 the
// paragraph goes to 2 when placed before it, else to 3.
void ParkCaretAfterSurfaceCommand::execute(EditContext &context, CommandExecutor &executor) {
    MutableDocument &doc = context.document();
    const int index = doc.getNodeIndexById(m_surfaceId);
    if (index < 0)
        return;
    const int at = m_before ? index : index + 1;
    auto paragraph = std::make_shared<ParagraphNode>(m_newId, AttributedText());
    doc.insertNodeAt(at, paragraph);
    executor.logChanges({std::make_shared<DocumentEdit>(std::make_shared<NodeInsertedEvent>(m_newId, at))});
    placeCaret(executor, DocumentPosition(m_newId, TextNodePosition(0)));
    // Told even when there is no text yet: in a batch the text comes with a later insert that
    // still names the surface, and the noted id leads it here.
    if (m_recorder)
        m_recorder(m_newId);
    if (!m_text.isEmpty())
        executor.executeCommand(
            std::make_shared<InsertTextCommand>(DocumentPosition(m_newId, TextNodePosition(0)), m_text, m_attributions));
}

// The offset is taken from the text as it is when the command runs, so a paragraph holding "ab"
// gets the new text at 2.
void AppendTextToParkedParagraphCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto p = nodeAs<ParagraphNode>(context.document().getNodeById(m_id));
    if (!p)
        return;
    executor.executeCommand(std::make_shared<InsertTextCommand>(
        DocumentPosition(m_id, TextNodePosition(p->text().length())), m_text, m_attributions));
}

// The paragraph may carry the id of the block it replaces, so the caret is placed only after the
// swap.
void ReplaceWithEmptyParagraphCommand::execute(EditContext &context, CommandExecutor &executor) {
    if (!context.document().getNodeById(m_id) || !m_paragraph)
        return;
    executor.executeCommand(std::make_shared<ReplaceNodeCommand>(m_id, m_paragraph));
    placeCaret(executor, DocumentPosition(m_paragraph->id(), m_paragraph->beginningPosition()));
}

// Without a plan this is the ordinary delete. With one, the trimmed range goes first and the
// covered protected blocks follow one by one, named by id because indexes shift with each removal.
void ProtectedDeleteSelectionCommand::execute(EditContext &context, CommandExecutor &executor) {
    MutableDocument &doc = context.document();
    MutableDocumentComposer &composer = context.composer();
    const auto selection = composer.selection();
    if (!selection || selection->isCollapsed())
        return;
    const std::optional<ProtectedDeletePlan> plan = m_planner ? m_planner(doc, *selection) : std::nullopt;
    if (!plan) {
        executor.executeCommand(std::make_shared<DeleteSelectionCommand>(m_affinity));
        return;
    }
    // Returns without touching the selection. ProtectedInsertPlainTextCommand relies on this,
    // taking a selection that is still expanded as a sign that nothing may be typed.
    if (plan->isNoop())
        return;
    std::optional<DocumentPosition> caret;
    if (plan->trimmed) {
        // The ordinary delete works on the composer's selection, so the narrowed range has to be
        // put there first.
        composer.selectionNotifier().setValue(plan->trimmed);
        executor.executeCommand(std::make_shared<DeleteSelectionCommand>(m_affinity));
        if (auto after = composer.selection())
            caret = after->extent();
    }
    for (const QString &id : plan->deleteIds) {
        // Looked up afresh for each id, since the deletes before it may have changed the document.
        const DocumentNodePtr node = doc.getNodeById(id);
        if (!node || !node->isDeletable())
            continue;
        const int index = doc.getNodeIndexById(id);
        bool textLeft = false;
        // The virtual header and footer do not count as remaining text, as they offer no place for
        // the caret. A guarded text block does count.
        for (const auto &n : doc.nodes())
            if (n->id() != id && n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId && nodeAs<TextNode>(n))
                textLeft = true;
        if (!textLeft && m_emptyParagraph) {
            // The last text block goes: an empty paragraph keeps a place for the caret.
            auto empty = m_emptyParagraph(node);
            executor.executeCommand(std::make_shared<ReplaceNodeCommand>(id, empty));
            caret = DocumentPosition(empty->id(), empty->beginningPosition());
            continue;
        }
        doc.deleteNode(id);
        executor.logChanges({std::make_shared<DocumentEdit>(std::make_shared<NodeRemovedEvent>(id, node))});
        // A caret left by the trimmed delete is kept unless it stood in the block just removed.
        if (!caret || caret->nodeId() == id) {
            caret.reset();
            // Starts at the block that took the removed one's index and walks back. After removing
            // 1 of 4 blocks, i = 1 is the follower and gets the caret at its beginning; after
            // removing the last, at 3, i starts at 2 and the caret goes to that block's end.
            for (int i = std::min(index, doc.nodeCount() - 1); i >= 0 && !caret; --i)
                if (auto t = nodeAs<TextNode>(doc.getNodeAt(i)); t && !(m_guard && m_guard(t)) &&
                                                                t->id() != kVirtualHeaderId && t->id() != kVirtualFooterId)
                    caret = DocumentPosition(t->id(), i < index ? t->endPosition() : t->beginningPosition());
        }
    }
    // Without a caret place, or when its block has gone, the selection is left as the deletes made
    // it.
    if (caret && doc.getNodeById(caret->nodeId()))
        placeCaret(executor, *caret);
}

// The inner command must run first, as the recorder is to see the selection it leaves.
void ThenRecordSelectionCommand::execute(EditContext &context, CommandExecutor &executor) {
    if (m_inner)
        executor.executeCommand(m_inner);
    if (m_recorder)
        m_recorder(context.document(), context.composer().selection());
}

// An expanded selection is deleted first, and the text goes in only if that leaves a caret in an
// unguarded text node. Otherwise the text is dropped.
void ProtectedInsertPlainTextCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto selection = context.composer().selection();
    if (!selection)
        return;
    if (!selection->isCollapsed() && m_delete) {
        executor.executeCommand(m_delete());
        // Read again, because the copy taken above is from before the delete.
        selection = context.composer().selection();
        if (!selection || !selection->isCollapsed())
            return;
    }
    const DocumentNodePtr node = context.document().getNodeById(selection->extent().nodeId());
    if (!nodeAs<TextNode>(node) || (m_guard && m_guard(node)))
        return;
    executor.executeCommand(std::make_shared<InsertPlainTextAtCaretCommand>(m_text, m_attributions));
}

// The text must be exactly one zero-width space: with any other character beside it, the line is
// no longer empty and ordinary typing applies. A null node fails the cast and gives false.
bool FillEmptyLineCommand::applies(const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    return p && p->text().text() == QString(QChar(0x200B)) && p->metadata().contains(QStringLiteral("qxHeadingLevel")) &&
           !p->metadata().contains(QStringLiteral("qxBlockType")) && !EditGuards::isEditGuardedNode(node);
}

void FillEmptyLineCommand::execute(EditContext &context, CommandExecutor &executor) {
    MutableDocument &doc = context.document();
    const DocumentNodePtr node = doc.getNodeById(m_nodeId);
    if (m_text.isEmpty() || !applies(node))
        return;
    auto p = nodeAs<ParagraphNode>(node);
    // The styles sit on the placeholder character, so they are read before it is replaced and
    // joined with those of the typed text.
    AttributionSet styles = p->text().getAllAttributionsAt(0);
    for (const auto &a : m_attributions)
        styles.insert(a);
    AttributedText filled(m_text);
    // The range includes its last character: "abc" is covered by {0, 2}. The check for empty text
    // above keeps the end from becoming -1.
    for (const auto &a : styles)
        filled.addAttribution(a, {0, filled.length() - 1});
    doc.replaceNodeById(m_nodeId, p->copyTextNodeWith(filled));
    executor.logChange(documentEdit<TextInsertionEvent>(m_nodeId, 0, AttributedText(m_text)));
    // The placeholder is gone, so the caret stands right after the typed text: one letter puts it
    // at 1.
    executor.executeCommand(std::make_shared<ChangeSelectionCommand>(
        DocumentSelection::collapsed(DocumentPosition(m_nodeId, TextNodePosition(filled.length(), TextAffinity::downstream))),
        SelectionChangeType::insertContent));
}

// Handles an insert aimed at a guarded block. The text goes to the recorded caret if that is still
// usable, else to a new paragraph right after the target, so the guarded block itself is not
// written to.
void RedirectedInsertTextCommand::execute(EditContext &context, CommandExecutor &executor) {
    MutableDocument &doc = context.document();
    const QString targetId = m_request.documentPosition.nodeId();
    if (m_recorded && m_recorded->nodeId() != targetId && m_recorded->nodePosition().isText()) {
        auto text = nodeAs<TextNode>(doc.getNodeById(m_recorded->nodeId()));
        const int offset = m_recorded->nodePosition().asText().offset();
        // The document may have changed since the caret was recorded, so its block and offset are
        // checked again. An offset equal to the length is valid and appends.
        if (text && !(m_guard && m_guard(text)) && offset >= 0 && offset <= text->text().length()) {
            executor.executeCommand(
                std::make_shared<InsertTextCommand>(*m_recorded, m_request.textToInsert, m_request.attributions));
            return;
        }
    }
    const int index = doc.getNodeIndexById(targetId);
    if (index < 0)
        return;
    doc.insertNodeAt(index + 1, std::make_shared<ParagraphNode>(m_newId, AttributedText()));
    executor.logChanges({std::make_shared<DocumentEdit>(std::make_shared<NodeInsertedEvent>(m_newId, index + 1))});
    executor.executeCommand(std::make_shared<InsertTextCommand>(DocumentPosition(m_newId, TextNodePosition(0)),
                                                                m_request.textToInsert, m_request.attributions));
}

// The handlers keep a plain pointer to the state, which must therefore outlive the chain. Their
// order carries meaning: a handler moved below one that takes the same requests may no longer be
// asked.
std::vector<EditRequestHandler> editRequestHandlers(RichDocEditorState &state, const EditHandlerHooks &hooks) {
    RichDocEditorState *s = &state;
    std::vector<EditRequestHandler> chain;
    chain.push_back(&collapsibleBlockRequestHandler);
    chain.push_back(&tableRequestHandler);
    // Card guard: a plain paragraph at the start of a card stays in its card.
    chain.push_back([hooks](Editor &, const EditRequest &request) -> EditCommandPtr {
        auto r = dynamic_cast<const DeleteUpstreamAtBeginningOfNodeRequest *>(&request);
        if (!r || !hooks.backspaceWouldLeaveCard)
            return nullptr;
        auto p = nodeAs<ParagraphNode>(r->node);
        // Only an unindented plain paragraph is held. An indented or atomic one is passed on, so
        // backspace can still be answered by the handlers below.
        if (p && p->blockType() == QStringLiteral("paragraph") && p->indent() == 0 &&
            !isAtomicParagraphNode(p) && hooks.backspaceWouldLeaveCard(p))
            return std::make_shared<HandledCommand>();
        return nullptr;
    });
    // Atomic backspace.
    chain.push_back([s](Editor &, const EditRequest &request) -> EditCommandPtr {
        if (auto run = dynamic_cast<const RunCommandRequest *>(&request))
            return run->command;
        auto r = dynamic_cast<const DeleteUpstreamAtBeginningOfNodeRequest *>(&request);
        if (!r || !isAtomicParagraphNode(r->node))
            return nullptr;
        // Returning null here would hand the request on to the default handlers, so a command is
        // returned to end the search.
        if (!r->node->isDeletable())
            return std::make_shared<HandledCommand>();
        // Code, formulas and rules are selected by the first backspace; the other atomic kinds,
        // such as assets and drawings, are deleted at once.
        if (EditGuards::isSelectFirstOnBackspaceNode(r->node))
            return s->backspaceArm().blockStartBackspaceSelectFirst(r->node);
        // The true flag makes the caret prefer the end of the text block before the removed one.
        return std::make_shared<DeleteNodePlaceCaretCommand>(
            r->node->id(), true, [s](int index, bool flag) { return s->editGuards().caretPositionNearRemoved(index, flag); });
    });
    // Surface parking: a wholly selected canvas, ink canvas or diagram is never typed over.
    chain.push_back([s](Editor &editor, const EditRequest &request) -> EditCommandPtr {
        auto recorder = [s](const QString &id) { s->editGuards().parkedParagraphId = id; };
        auto park = [&](const QString &id, const QString &text, bool before, AttributionSet attributions) {
            return std::make_shared<ParkCaretAfterSurfaceCommand>(id, before, recorder, text, std::move(attributions),
                                                                  s->ids().uniqueNid());
        };
        if (auto r = dynamic_cast<const ParkCaretAfterSurfaceRequest *>(&request))
            return park(r->nodeId, r->text, r->before, {});
        if (dynamic_cast<const DeleteSelectionRequest *>(&request)) {
            // In a batch, a delete over a wholly selected surface is taken as the first half of
            // typing over it: the surface stays and an empty paragraph is parked for the text.
            // Outside a batch the delete goes on to the protected handler.
            if (s->editGuards().isApplyingImeTextBatch())
                if (auto id = s->editGuards().wholeSurfaceSelectedNodeId())
                    return park(*id, {}, false, {});
            return nullptr;
        }
        if (auto r = dynamic_cast<const InsertPlainTextAtCaretRequest *>(&request)) {
            // Typed text goes into a new paragraph below the surface in a single step, so no batch
            // is needed here.
            if (auto id = s->editGuards().wholeSurfaceSelectedNodeId())
                return park(*id, r->plainText, false, editor.composer().preferences().currentAttributions());
            return nullptr;
        }
        if (auto r = dynamic_cast<const InsertTextRequest *>(&request)) {
            if (!s->editGuards().isApplyingImeTextBatch() || !s->editGuards().parkedParagraphId)
                return nullptr;
            MutableDocument &doc = editor.document();
            // The insert must still aim at a surface and the parked paragraph must still exist;
            // otherwise the insert is left to the handlers below.
            if (!EditGuards::isSurfaceBlockNode(doc.getNodeById(r->documentPosition.nodeId())) ||
                !nodeAs<ParagraphNode>(doc.getNodeById(*s->editGuards().parkedParagraphId)))
                return nullptr;
            const QString parked = *s->editGuards().parkedParagraphId;
            // One parking serves one insert. The id is cleared when the command is made, so a
            // later insert in the batch does not use it again.
            s->editGuards().parkedParagraphId.reset();
            return std::make_shared<AppendTextToParkedParagraphCommand>(parked, r->textToInsert, r->attributions);
        }
        return nullptr;
    });
    // An emptied heading line takes the first typed text in place of its empty-line character.
    chain.push_back([](Editor &editor, const EditRequest &request) -> EditCommandPtr {
        const MutableDocument &doc = editor.document();
        if (auto r = dynamic_cast<const InsertTextRequest *>(&request)) {
            const auto &at = r->documentPosition;
            if (at.nodePosition().isText() && at.nodePosition().asText().offset() == 0 &&
                FillEmptyLineCommand::applies(doc.getNodeById(at.nodeId())))
                return std::make_shared<FillEmptyLineCommand>(at.nodeId(), r->textToInsert, r->attributions);
            return nullptr;
        }
        if (auto r = dynamic_cast<const InsertPlainTextAtCaretRequest *>(&request)) {
            const auto sel = editor.composer().selection();
            // Text with a line break is passed on, because the command fills a single paragraph.
            if (sel && sel->isCollapsed() && sel->extent().nodePosition().isText() &&
                sel->extent().nodePosition().asText().offset() == 0 && !r->plainText.contains(QLatin1Char('\n')) &&
                FillEmptyLineCommand::applies(doc.getNodeById(sel->extent().nodeId())))
                return std::make_shared<FillEmptyLineCommand>(sel->extent().nodeId(), r->plainText,
                                                              editor.composer().preferences().currentAttributions());
        }
        return nullptr;
    });
    // Protected editing: selection deletes and typing never remove or write into protected blocks.
    chain.push_back([s](Editor &editor, const EditRequest &request) -> EditCommandPtr {
        MutableDocument &doc = editor.document();
        auto deleteCommand = [s](TextAffinity affinity) {
            // The planner runs when the command is executed, so the plan fits the document and
            // selection of that moment and not those of the request.
            return std::make_shared<ProtectedDeleteSelectionCommand>(
                affinity,
                [s](const MutableDocument &d, const DocumentSelection &sel) { return s->editGuards().planProtectedDelete(d, sel); },
                &EditGuards::isEditGuardedNode, &EditGuards::emptyParagraphReplacing);
        };
        if (auto r = dynamic_cast<const DeleteSelectionRequest *>(&request)) {
            const auto sel = editor.composer().selection();
            if (r->affinity == TextAffinity::upstream) {
                // Backspace on the armed block while it is wholly selected: the block becomes an
                // empty paragraph with the same id instead of vanishing. The arm is cleared, so it
                // does not carry over to the next backspace.
                if (const auto armed = s->backspaceArm().armedBlockId();
                    armed && EditGuards::selectionIsWholeNode(doc, sel, *armed)) {
                    const QString id = *armed;
                    s->backspaceArm().clearBackspaceArm();
                    return std::make_shared<ReplaceWithEmptyParagraphCommand>(
                        id, EditGuards::emptyParagraphReplacing(doc.getNodeById(id)));
                }
                // A rule selected only in part is not cut into; backspace goes to the select-first
                // step, as it does at the start of the block.
                if (sel && !sel->isCollapsed() && sel->base().nodeId() == sel->extent().nodeId()) {
                    const DocumentNodePtr node = doc.getNodeById(sel->base().nodeId());
                    if (nodeAs<ParagraphNode>(node) && isHrNode(node) &&
                        !EditGuards::selectionIsWholeNode(doc, sel, node->id()))
                        return s->backspaceArm().blockStartBackspaceSelectFirst(node);
                }
            }
            EditCommandPtr command = deleteCommand(r->affinity);
            if (!s->editGuards().isApplyingImeTextBatch())
                return command;
            // In a batch the insert that follows may still name a guarded block, so the caret left
            // by the delete is recorded for it.
            return std::make_shared<ThenRecordSelectionCommand>(
                command, [s](const MutableDocument &d, const std::optional<DocumentSelection> &after) {
                    // Cleared before the checks, so a delete that leaves no usable caret does not
                    // leave an older one in force.
                    s->editGuards().recordedCaretPosition.reset();
                    if (!after || !after->isCollapsed())
                        return;
                    const DocumentNodePtr node = d.getNodeById(after->extent().nodeId());
                    if (nodeAs<TextNode>(node) && !EditGuards::isEditGuardedNode(node))
                        s->editGuards().recordedCaretPosition = after->extent();
                });
        }
        // Takes every such request, also with a plain caret in ordinary text, since the command
        // does its own checks when it runs.
        if (auto r = dynamic_cast<const InsertPlainTextAtCaretRequest *>(&request))
            return std::make_shared<ProtectedInsertPlainTextCommand>(
                r->plainText, editor.composer().preferences().currentAttributions(),
                [deleteCommand] { return EditCommandPtr(deleteCommand(TextAffinity::upstream)); },
                &EditGuards::isEditGuardedNode);
        if (auto r = dynamic_cast<const InsertTextRequest *>(&request)) {
            const DocumentNodePtr target = doc.getNodeById(r->documentPosition.nodeId());
            // An ordinary or unknown target is left to the default handlers; only guarded ones are
            // redirected.
            if (!target || !EditGuards::isEditGuardedNode(target))
                return nullptr;
            // The command gets its own copy and the record is cleared, so the same caret is not
            // used for a second insert.
            auto recorded = s->editGuards().recordedCaretPosition;
            s->editGuards().recordedCaretPosition.reset();
            return std::make_shared<RedirectedInsertTextCommand>(*r, &EditGuards::isEditGuardedNode, recorded,
                                                                 s->ids().uniqueNid());
        }
        return nullptr;
    });
    // The defaults know nothing of the guards above, so they are added last and see only what the
    // others passed on.
    for (const auto &h : defaultRequestHandlers())
        chain.push_back(h);
    return chain;
}

} // namespace zd

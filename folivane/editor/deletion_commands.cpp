/*
 * Removes document content, merges text nodes and puts the caret where the content was. Commands
 * change the document directly and log an event for each change, or hand a smaller command to the
 * executor. Nodes that are not deletable survive a deletion, and text is not merged into or out of
 * them. Nodes are replaced by changed copies under the same id, so code fetches a node again after
 * an edit. A caret target for an expanded deletion is worked out before the cut and applied after
 * it, and both steps must pick the same node.
 */
#include "folivane/editor/deletion_commands.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/document_layout.h"
#include "folivane/editor/edit_context.h"
#include "folivane/editor/node_commands.h"
#include "folivane/editor/placeholder.h"
#include "folivane/editor/text_tools.h"
#include "folivane/model/document_inspect.h"
#include "folivane/model/editor_log.h"
#include "folivane/model/mutable_document.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace folivane {

namespace {

// Needs both conditions: a non-deletable text node is not a protected block, so the searches that
// skip such blocks stop at it. Null gives false, because the cast fails before isDeletable is
// called.
bool isProtectedBlock(const DocumentNodePtr &node) {
    return dynamic_cast<const BlockNode *>(node.get()) && !node->isDeletable();
}

// Gives null when there is no layout entry, no layout behind it, or no component for the node.
// Callers then leave the document as it is, since they cannot tell whether the node can show a
// selection. The pointer is borrowed.
DocumentComponent *componentFor(EditContext &context, const QString &nodeId) {
    auto *layoutEditable = context.findMaybe<DocumentLayoutEditable>(QStringLiteral("layout"));
    DocumentLayout *layout = layoutEditable ? layoutEditable->layout() : nullptr;
    return layout ? layout->getComponentByNodeId(nodeId) : nullptr;
}

// The event carries the removed node, so its content stays available to whoever reads the change
// list.
void removeNode(MutableDocument &document, CommandExecutor &executor, const DocumentNodePtr &node) {
    document.deleteNode(node->id());
    executor.logChange(documentEdit<NodeRemovedEvent>(node->id(), node));
}

// The index range from the earlier position's node to the later one's, both included: the
// nodes getNodesInside lists, without copying them out of a long selection. Fails as it
// does for a position whose node is not in the document.
std::pair<int, int> nodeIndexRange(const MutableDocument &document, const DocumentPosition &position1,
                                   const DocumentPosition &position2) {
    // The order of the arguments does not matter: nodes at index 5 and 2 give {2, 5}, and one node
    // given twice gives {i, i}.
    const int i1 = document.getNodeIndexById(position1.nodeId());
    const int i2 = document.getNodeIndexById(position2.nodeId());
    // Called for its exception; the returned list is dropped.
    if (i1 < 0 || i2 < 0)
        document.getNodesInside(position1, position2); // throws the "No such position" error
    return {std::min(i1, i2), std::max(i1, i2)};
}

// Marked noreturn, so callers can go on to read the position as text right after the check.
[[noreturn]] void unknownPosition(const NodePosition &position, const DocumentNode &node) {
    throw std::logic_error(("Unknown node position type: " + position.toString() + ", for node: " + node.toString())
                               .toStdString());
}

// Deletes inside one deletable node.
void deleteInsideNode(MutableDocument &document, CommandExecutor &executor, const DocumentNodePtr &node,
                      const DocumentPosition &start, const DocumentPosition &end) {
    // A block has no partial content, so any selection with two different edges covers it whole.
    // It becomes an empty paragraph under the same id, which lets the caret target computed
    // earlier, text offset 0 in that id, point at a real text node.
    if (dynamic_cast<const BlockNode *>(node.get())) {
        if (start.nodePosition() == end.nodePosition())
            return;
        document.replaceNodeById(node->id(), std::make_shared<ParagraphNode>(node->id(), AttributedText()));
        executor.logChange(documentEdit<NodeChangeEvent>(node->id()));
        return;
    }
    auto text = nodeAs<TextNode>(node);
    if (!text || !start.nodePosition().isText() || !end.nodePosition().isText())
        return;
    // Expects start not to lie after end, which the caller ensures by normalizing. For "hello"
    // with 1 and 3, "el" is removed, "hlo" stays, and the event reports offset 1.
    const int from = start.nodePosition().asText().offset(), to = end.nodePosition().asText().offset();
    const AttributedText removed = text->text().copyText(from, to);
    document.replaceNodeById(node->id(), text->copyTextNodeWith(text->text().removeRegion(from, to)));
    executor.logChange(documentEdit<TextDeletedEvent>(node->id(), from, removed));
}

// Both ends are left out: with the start at index 2 and the end at 5, nodes 3 and 4 are
// considered, and those that are not deletable stay.
void deleteNodesBetween(MutableDocument &document, CommandExecutor &executor, const QString &startId,
                        const QString &endId) {
    if (startId == endId)
        return;
    // Both end nodes must still be in the document, as the loop is bounded by their indices.
    const int startIndex = document.getNodeIndexById(startId), endIndex = document.getNodeIndexById(endId);
    if (startIndex >= endIndex)
        throw std::logic_error(("Tried to delete the nodes between a start and end node, but the start node doesn't "
                                "appear before the end node. Start: " +
                                startId + ", End: " + endId + ".")
                                   .toStdString());
    // All in one go, one removal event per node in document order.
    std::vector<DocumentNodePtr> removed;
    // Indices are gathered in ascending order before anything is deleted, so they all refer to the
    // same state of the document.
    std::vector<int> indices;
    for (int i = startIndex + 1; i < endIndex; ++i) {
        auto node = document.getNodeAt(i);
        if (node->isDeletable()) {
            indices.push_back(i);
            removed.push_back(std::move(node));
        }
    }
    document.deleteNodesAt(indices);
    EditEvents events;
    events.reserve(removed.size());
    for (auto &node : removed)
        events.push_back(documentEdit<NodeRemovedEvent>(node->id(), std::move(node)));
    executor.logChanges(events);
}

// From a position to the end of its node.
void deleteToEndOfNode(MutableDocument &document, CommandExecutor &executor, const DocumentNodePtr &node,
                       const NodePosition &position) {
    // Upstream of a block means that the whole block follows the position, so it goes; from the
    // downstream edge nothing is left to delete.
    if (position.isEdge()) {
        if (position.asEdge().isUpstream())
            removeNode(document, executor, node);
        return;
    }
    if (!position.isText())
        unknownPosition(position, *node);
    auto text = nodeAs<TextNode>(node);
    if (!text)
        return;
    const auto &p = position.asText();
    // At offset 0 with downstream affinity the node goes entirely instead of staying behind empty.
    // With upstream affinity at 0 the text is cut but the empty node remains.
    if (p.offset() == 0 && p.affinity() == TextAffinity::downstream) {
        removeNode(document, executor, node);
        return;
    }
    // Copied before the cut because the event needs the lost text. In "abc" with offset 2, "c" is
    // removed and reported at offset 2.
    const AttributedText removed = text->text().copyText(p.offset());
    document.replaceNodeById(node->id(), text->copyTextNodeWith(text->text().removeRegion(p.offset(), text->text().length())));
    executor.logChange(documentEdit<TextDeletedEvent>(node->id(), p.offset(), removed));
}

// From the beginning of a node to a position.
void deleteFromBeginningOfNode(MutableDocument &document, CommandExecutor &executor, const DocumentNodePtr &node,
                               const NodePosition &position) {
    if (position.isEdge()) {
        // Mirror image of deleteToEndOfNode: the block lies before its downstream edge, so that
        // edge removes it and the upstream edge leaves it.
        if (!position.asEdge().isUpstream())
            removeNode(document, executor, node);
        return;
    }
    if (!position.isText())
        unknownPosition(position, *node);
    auto text = nodeAs<TextNode>(node);
    if (!text)
        return;
    const int offset = position.asText().offset();
    // Reaching the end of the text removes the whole node, whatever the affinity. An empty text
    // node at offset 0 is covered too, as 0 >= 0.
    if (offset >= text->text().length()) {
        removeNode(document, executor, node);
        return;
    }
    const AttributedText removed = text->text().copyText(0, offset);
    // For "hello" and offset 2, "llo" remains; the event reports offset 0 because the cut begins
    // there.
    document.replaceNodeById(node->id(), text->copyTextNodeWith(text->text().removeRegion(0, offset)));
    executor.logChange(documentEdit<TextDeletedEvent>(node->id(), 0, removed));
}

} // namespace

DocumentNodePtr nodeAboveSkippingProtectedBlocks(const MutableDocument &document, const QString &nodeId) {
    // The first node, and an id that is not found, start the loop below zero, so the result is
    // null without a special test.
    for (int i = document.getNodeIndexById(nodeId) - 1; i >= 0; --i) {
        auto node = document.getNodeAt(i);
        if (!isProtectedBlock(node))
            return node;
    }
    return nullptr;
}

DocumentNodePtr nodeBelowSkippingProtectedBlocks(const MutableDocument &document, const QString &nodeId) {
    const int start = document.getNodeIndexById(nodeId);
    // Needed here, unlike in the upward search: an index of -1 plus 1 would start the scan at the
    // first node and return something unrelated.
    if (start < 0)
        return nullptr;
    for (int i = start + 1; i < document.nodeCount(); ++i) {
        auto node = document.getNodeAt(i);
        if (!isProtectedBlock(node))
            return node;
    }
    return nullptr;
}

// ---- DeleteContentCommand

void DeleteContentCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    // The composer is optional because only the case of a selected protected block needs it; other
    // deletions work without a selection.
    auto *composer = context.maybeComposer();
    const auto selection = composer ? composer->selection() : std::nullopt;
    const auto [from, to] = nodeIndexRange(document, m_range.start(), m_range.end());
    // The range may arrive backwards, as it does from DeleteUpstreamCharacterCommand. From here on
    // start is the earlier position, which the helpers rely on.
    const DocumentRange range = m_range.normalize(document);

    if (from == to) {
        // Within one node nothing is merged. A deletable node is cut; for a protected block under
        // an expanded selection, just the selection collapses to its end; a protected text node is
        // left alone.
        const auto node = document.getNodeAt(from);
        if (node->isDeletable()) {
            deleteInsideNode(document, executor, node, range.start(), range.end());
        } else if (dynamic_cast<const BlockNode *>(node.get()) && selection && !selection->isCollapsed()) {
            placeCaret(executor, {node->id(), node->endPosition()}, SelectionChangeType::placeCaret,
                       SelectionReason::contentChange);
        }
        return;
    }

    // These pointers keep the nodes as they were before the deletion. They serve for ids and
    // isDeletable afterwards, not for current text.
    auto startNode = document.getNode(range.start());
    if (!startNode)
        throw std::logic_error(("Could not locate start node for DeleteSelectionCommand: " + range.start().toString()).toStdString());
    auto endNode = document.getNode(range.end());
    if (!endNode)
        throw std::logic_error(("Could not locate end node for DeleteSelectionCommand: " + range.end().toString()).toStdString());
    const int startIndex = document.getNodeIndexById(startNode->id());
    // Both ids are found before any deletion: the first gives an id to a replacement paragraph
    // when neither end is deletable, the last decides where it goes.
    QString firstDeletableId, lastProtectedId;
    for (int i = from; i <= to && firstDeletableId.isEmpty(); ++i)
        if (const auto &n = document.nodes()[size_t(i)]; n->isDeletable())
            firstDeletableId = n->id();
    // With nothing deletable in the range, the document stays untouched and no event is logged.
    if (firstDeletableId.isEmpty())
        return;
    for (int i = to; i >= from && lastProtectedId.isEmpty(); --i)
        if (const auto &n = document.nodes()[size_t(i)]; !n->isDeletable())
            lastProtectedId = n->id();

    // The nodes between must go first, while both ends can still be found. Were the start node
    // removed beforehand, its negative index would pass the order check and the loop would start
    // at the wrong node.
    deleteNodesBetween(document, executor, startNode->id(), endNode->id());
    if (startNode->isDeletable())
        deleteToEndOfNode(document, executor, startNode, range.start().nodePosition());
    if (endNode->isDeletable())
        deleteFromBeginningOfNode(document, executor, endNode, range.end().nodePosition());

    // Every deletable node between the ends is gone by now: only a deletable end can be left.
    const bool anyDeletableLeft = (startNode->isDeletable() && document.getNodeById(startNode->id())) ||
                                  (endNode->isDeletable() && document.getNodeById(endNode->id()));
    // Everything deletable in the range is gone, so an empty paragraph takes its place and gives
    // the caret somewhere to stand.
    if (!anyDeletableLeft) {
        // The same preference as in getDocumentPositionAfterExpandedDeletion: start node, then end
        // node, then the first deletable one. If the two differed, the caret would be sent to an
        // id that is no longer in the document.
        const QString id = startNode->isDeletable() ? startNode->id()
                           : endNode->isDeletable() ? endNode->id()
                                                    : firstDeletableId;
        // The index is looked up after the deletions. With nodes 2 to 4 all deletable, the
        // paragraph goes to 2. If node 3 is protected, it has moved up to 2 and the paragraph goes
        // after it, to 3.
        const int index = lastProtectedId.isEmpty() ? startIndex : document.getNodeIndexById(lastProtectedId) + 1;
        document.insertNodeAt(index, std::make_shared<ParagraphNode>(id, AttributedText()));
        executor.logChange(documentEdit<NodeChangeEvent>(id));
        return;
    }

    // The end node's text joins the start node whenever both survived as text nodes, also
    // across protected nodes left between them; those stay where they are, untouched. A
    // protected end node is never emptied into the start node, nor a protected start node
    // given more text.
    if (!startNode->isDeletable() || !endNode->isDeletable())
        return;
    // Fetched again because trimming put new copies into the document. If an end was removed or is
    // not a text node, there is nothing to join.
    auto start = nodeAs<TextNode>(document.getNodeById(startNode->id()));
    auto end = nodeAs<TextNode>(document.getNodeById(endNode->id()));
    if (!start || !end)
        return;
    const AttributedText appended = stripMergedInPlaceholder(*end);
    // The old length is the offset at which the joined text begins. "Hello" cut to "He" and
    // "world" cut to "ld" give "Held", with the insertion reported at 2.
    const int before = start->text().length();
    executor.logChange(documentEdit<TextInsertionEvent>(start->id(), before, appended));
    document.replaceNodeById(start->id(), start->copyTextNodeWith(start->text().copyAndAppend(appended)));
    // Removed once its text has been taken over; otherwise the remainder would appear twice.
    document.deleteNode(end->id());
    executor.logChange(documentEdit<NodeRemovedEvent>(end->id(), end));
}

// ---- caret after deleting a selection

std::optional<DocumentPosition> getDocumentPositionAfterExpandedDeletion(const MutableDocument &document,
                                                                         const DocumentSelection &selection) {
    // Must be called before the deletion, since it needs both end nodes and their original
    // boundaries. A collapsed selection yields no position, and the caller then moves no caret.
    if (selection.isCollapsed())
        return std::nullopt;
    auto baseNode = document.getNode(selection.base());
    if (!baseNode)
        throw std::logic_error("Failed to _getDocumentPositionAfterDeletion because the base node no longer exists.");
    auto extentNode = document.getNode(selection.extent());
    if (!extentNode)
        throw std::logic_error("Failed to _getDocumentPositionAfterDeletion because the extent node no longer exists.");
    // Base and extent follow the direction of selecting, top and bottom the order in the document.
    // An upward selection has its extent on top.
    const bool down = selection.hasDownstreamAffinity(document);
    const DocumentPosition &top = down ? selection.base() : selection.extent();
    const DocumentPosition &bottom = down ? selection.extent() : selection.base();
    auto topNode = document.getNode(top), bottomNode = document.getNode(bottom);
    // Used when neither end is deletable but something between them is; it finds the same node as
    // DeleteContentCommand's first deletable id.
    DocumentNodePtr firstDeletable;
    for (auto [i, last] = nodeIndexRange(document, top, bottom); i <= last; ++i)
        if (const auto &n = document.nodes()[size_t(i)]; n->isDeletable()) {
            firstDeletable = n;
            break;
        }

    if (baseNode->id() == extentNode->id()) {
        const NodePosition &b = selection.base().nodePosition();
        // A selected block is replaced by an empty paragraph with the same id, hence a text
        // position for a node that is still a block at this point.
        if (b.isEdge())
            return DocumentPosition(baseNode->id(), TextNodePosition(0));
        // The smaller offset is where the remaining text closes up: base 7 and extent 3 put the
        // caret at 3.
        if (b.isText())
            return DocumentPosition(baseNode->id(),
                                    TextNodePosition(std::min(b.asText().offset(),
                                                              selection.extent().nodePosition().asText().offset())));
        throw std::logic_error(("Unknown selection position type: " + selection.base().toString() + ", for node: " +
                                baseNode->toString() + ", within document selection: " + selection.toString())
                                   .toStdString());
    }
    const bool topAtBeginning = top.nodePosition().isEquivalentTo(topNode->beginningPosition());
    const bool bottomAtEnd = bottom.nodePosition().isEquivalentTo(bottomNode->endPosition());
    // The selection spans both end nodes fully, so the caret goes to the start of the empty
    // paragraph that replaces the content. If no node is deletable there will be no such
    // paragraph, and no position is returned.
    if (topAtBeginning && bottomAtEnd) {
        DocumentNodePtr node = topNode->isDeletable() ? topNode : bottomNode->isDeletable() ? bottomNode : firstDeletable;
        if (!node)
            return std::nullopt;
        return DocumentPosition(node->id(), TextNodePosition(0));
    }
    // Content remains in the bottom node alone of the two ends; its front part is cut, so the kept
    // part starts at its beginning.
    if (topAtBeginning)
        return DocumentPosition(bottomNode->id(), bottomNode->beginningPosition());
    // Whatever stood before the top position is kept and any text from the bottom node is appended
    // behind it, so this position still marks the seam. In "Held" from "He" and "ld" it is offset
    // 2.
    return top;
}

// ---- DeleteSelectionCommand

void DeleteSelectionCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    const auto selection = context.composer().selection();
    if (!selection)
        return;
    // Protected single nodes are settled here, before a caret target is computed that assumes the
    // content can be deleted. Protected text keeps its selection; a fully selected protected block
    // gets a caret at its end.
    if (selection->base().nodeId() == selection->extent().nodeId()) {
        auto node = document.getNode(selection->base());
        if (node && !node->isDeletable()) {
            if (!dynamic_cast<const BlockNode *>(node.get()) || selection->isCollapsed())
                return;
            placeCaret(executor, {node->id(), node->endPosition()}, SelectionChangeType::placeCaret,
                       SelectionReason::contentChange);
            return;
        }
    }
    // The bounds are inclusive, hence the extra one at the end iterator. If nothing in them is
    // deletable, the selection is left as it is too.
    const auto [from, to] = nodeIndexRange(document, selection->base(), selection->extent());
    if (std::none_of(document.begin() + from, document.begin() + to + 1,
                     [](const DocumentNodePtr &n) { return n->isDeletable(); }))
        return;
    // Two neighbouring nodes, one a protected block and the other touched just at the near edge:
    // there is no content to delete, so the direction of the key decides. Anything else goes on to
    // the general path.
    if (to - from + 1 == 2) {
        const DocumentRange range = selection->toRange().normalize(document);
        auto startNode = document.getNode(range.start()), endNode = document.getNode(range.end());
        if (dynamic_cast<const BlockNode *>(startNode.get()) && !startNode->isDeletable() &&
            range.end().nodePosition().isEquivalentTo(endNode->beginningPosition())) {
            // Backspace leaves the selection unchanged; forward delete drops the block from it and
            // puts the caret at the beginning of the lower node.
            if (m_affinity == TextAffinity::upstream)
                return;
            placeCaret(executor, range.end(), SelectionChangeType::deleteContent);
            return;
        }
        // The mirrored case with the protected block below. Forward delete has no effect, while
        // upstream affinity continues with the general deletion.
        if (dynamic_cast<const BlockNode *>(endNode.get()) && !endNode->isDeletable() &&
            range.start().nodePosition().isEquivalentTo(startNode->endPosition()) &&
            m_affinity == TextAffinity::downstream)
            return;
    }
    // Computed first because the next command may remove or replace the nodes it looks at.
    const auto position = getDocumentPositionAfterExpandedDeletion(document, *selection);
    executor.executeCommand(std::make_shared<DeleteContentCommand>(selection->toRange()));
    if (!position)
        return;
    // Placed after the deletion, as the target can be a paragraph that the deletion has just
    // created.
    placeCaret(executor, *position, SelectionChangeType::deleteContent);
}

// ---- DeleteUpstreamCharacterCommand

void DeleteUpstreamCharacterCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    const auto selection = context.composer().selection();
    // These checks are preconditions: the command throws instead of ignoring a missing or expanded
    // selection, a node without text, or a caret at offset 0. Callers have to route those cases to
    // other requests.
    if (!selection)
        throw std::logic_error("Tried to delete upstream character but there's no selection.");
    if (!selection->isCollapsed())
        throw std::logic_error("Tried to delete upstream character but the selection isn't collapsed.");
    auto node = nodeAs<TextNode>(document.getNode(selection->extent()));
    if (!node || !selection->extent().nodePosition().isText())
        throw std::logic_error("Tried to delete upstream character but the selected node isn't a TextNode.");
    const int offset = selection->extent().nodePosition().asText().offset();
    if (offset == 0)
        throw std::logic_error("Tried to delete upstream character but the caret is at the beginning of the text.");
    // Asks for the start of the preceding character instead of subtracting one, because a
    // character can take several UTF-16 units in a QString. With offset 5 and a start of 3, both
    // units go together.
    const int start = getCharacterStartBounds(node->text().text(), offset);
    // The range runs backwards, from offset to start; DeleteContentCommand normalizes it.
    executor.executeCommand(std::make_shared<DeleteContentCommand>(DocumentRange(node->positionAt(offset), node->positionAt(start))));
    placeCaret(executor, node->positionAt(start), SelectionChangeType::deleteContent);
}

// ---- backspace at the beginning of a paragraph

void DeleteUpstreamAtBeginningOfParagraphCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    // Looked up again by id, because the node in the request may be an older copy or may have left
    // the document.
    auto paragraph = nodeAs<ParagraphNode>(document.getNodeById(m_node->id()));
    if (!paragraph)
        return;
    // The first backspace removes special formatting such as a code block type and stops; the next
    // one, now on a plain paragraph, can merge.
    if (paragraph->blockType() != BlockTypes::paragraph) {
        executor.executeCommand(std::make_shared<ChangeParagraphBlockTypeCommand>(paragraph->id(), BlockTypes::paragraph));
        return;
    }
    // Protected blocks do not stop the merge: with text, a protected block and this paragraph in
    // that order, the text node is the merge target.
    auto above = nodeAboveSkippingProtectedBlocks(document, paragraph->id());
    if (!above)
        return;
    if (nodeAs<TextNode>(above)) {
        mergeTextNodeWithUpstreamTextNode(context, executor);
        return;
    }
    DocumentComponent *component = componentFor(context, above->id());
    if (!component)
        return;
    // A block that can show a selection is not deleted by this key press; the caret steps onto the
    // node above instead.
    if (component->isVisualSelectionSupported()) {
        // Must precede the deletion of the paragraph, since it finds its way from the node that
        // holds the caret.
        DeleteUpstreamAtBeginningOfBlockNodeCommand::moveSelectionToEndOfPrecedingNode(context, executor);
        // An empty paragraph disappears once the caret has left it; one with text stays.
        if (paragraph->text().isEmpty() && paragraph->isDeletable())
            executor.executeCommand(std::make_shared<DeleteNodeCommand>(paragraph->id()));
    } else if (above->isDeletable()) {
        // The caret cannot rest on this block, so backspace removes the block itself and leaves
        // the caret where it is.
        executor.executeCommand(std::make_shared<DeleteNodeCommand>(above->id()));
    }
}

// Starts from the selection's extent, not from the stored node, so the caret has to be in the
// paragraph that is to be merged.
void DeleteUpstreamAtBeginningOfParagraphCommand::mergeTextNodeWithUpstreamTextNode(EditContext &context,
                                                                                    CommandExecutor &executor) {
    auto &document = context.document();
    const auto selection = context.composer().selection();
    if (!selection)
        return;
    auto node = document.getNode(selection->extent());
    if (!node)
        return;
    auto upper = nodeAs<TextNode>(nodeAboveSkippingProtectedBlocks(document, node->id()));
    // CombineParagraphsCommand would refuse such nodes as well; stopping here keeps the caret from
    // moving when no merge happens.
    if (!upper || !upper->isDeletable() || !node->isDeletable())
        return;
    // Taken from the upper node as it was before the merge, so that the caret lands where the two
    // texts meet. The upper node's id survives the merge, which keeps the position valid.
    const int offset = mergeCaretOffset(*upper);
    executor.executeCommand(std::make_shared<CombineParagraphsCommand>(upper->id(), node->id()));
    placeCaret(executor, upper->positionAt(offset), SelectionChangeType::deleteContent);
}

// ---- backspace at the upstream edge of a block

void DeleteUpstreamAtBeginningOfBlockNodeCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    // Looks at the direct neighbour, protected or not, where the paragraph variant skips protected
    // blocks.
    auto before = document.getNodeBeforeById(m_node->id());
    if (!before)
        return;
    // An empty text node above is removed and the caret stays on the block. If that node is not
    // deletable, nothing happens at all.
    if (auto text = nodeAs<TextNode>(before); text && text->text().isEmpty()) {
        if (text->isDeletable())
            executor.executeCommand(std::make_shared<DeleteNodeCommand>(before->id()));
        return;
    }
    DocumentComponent *component = componentFor(context, before->id());
    if (!component)
        return;
    // Also covers a text node with content: the caret goes to its end. A node that cannot show a
    // selection is deleted instead, if that is allowed.
    if (component->isVisualSelectionSupported())
        moveSelectionToEndOfPrecedingNode(context, executor);
    else if (before->isDeletable())
        executor.executeCommand(std::make_shared<DeleteNodeCommand>(before->id()));
}

// Shared with the paragraph command. It relies on the composer's selection alone and does nothing
// without one, or when the caret is in the first node.
void DeleteUpstreamAtBeginningOfBlockNodeCommand::moveSelectionToEndOfPrecedingNode(EditContext &context,
                                                                                    CommandExecutor &executor) {
    auto &document = context.document();
    const auto selection = context.composer().selection();
    if (!selection)
        return;
    auto node = document.getNode(selection->extent());
    if (!node)
        return;
    auto before = document.getNodeBeforeById(node->id());
    if (!before)
        return;
    // endPosition suits the kind of node: a position in the text for text nodes, an edge for
    // blocks.
    placeCaret(executor, {before->id(), before->endPosition()}, SelectionChangeType::collapseSelection);
}

// ---- CombineParagraphsCommand

void CombineParagraphsCommand::execute(EditContext &context, CommandExecutor &executor) {
    qCDebug(lcEditor) << "Executing CombineParagraphsCommand";
    auto &document = context.document();
    // The untyped pointer is kept beside the cast one so the log can tell a missing node from one
    // of the wrong type.
    auto secondNode = document.getNodeById(m_secondId);
    auto second = nodeAs<TextNode>(secondNode);
    if (!second) {
        qCDebug(lcEditor).noquote() << "WARNING: Cannot merge node of type:"
                                    << (secondNode ? secondNode->toString() : QStringLiteral("null")) << "into node above.";
        return;
    }
    const int secondIndex = document.getNodeIndexById(m_secondId);
    if (secondIndex == 0) {
        qCDebug(lcEditor) << "At top of document. Cannot merge with node above.";
        return;
    }
    DocumentNodePtr firstNode;
    // Searches all nodes above the second, not just its neighbour, so a merge across protected
    // blocks works and those blocks stay. It also ensures the order: a first id equal to the
    // second, or lying below it, is not found.
    for (int i = secondIndex - 1; i >= 0; --i)
        if (document.getNodeAt(i)->id() == m_firstId) {
            firstNode = document.getNodeAt(i);
            break;
        }
    if (!firstNode) {
        qCDebug(lcEditor) << "The specified `firstNodeId` is not the node before `secondNodeId`.";
        return;
    }
    auto first = nodeAs<TextNode>(firstNode);
    if (!first) {
        qCDebug(lcEditor).noquote() << "Cannot merge ParagraphNode into node of type:" << firstNode->toString();
        return;
    }
    // Checked before any change, so a refused merge leaves document and change list untouched.
    if (!first->isDeletable() || !second->isDeletable()) {
        qCDebug(lcEditor) << "Cannot merge a node that is not deletable.";
        return;
    }
    const bool firstIsPlaceholder = isZwspPlaceholderNode(*first);
    // A placeholder counts as empty text, so its filler does not end up in front of the joined
    // text.
    const AttributedText firstText = firstIsPlaceholder ? AttributedText() : first->text();
    const AttributedText joined = firstText.copyAndAppend(stripMergedInPlaceholder(*second));
    DocumentNodePtr combined;
    // An empty first paragraph has no formatting worth keeping, so the result takes the second
    // node's metadata; merging "" with "Title" gives "Title" styled like the second node. If the
    // first has text, its own metadata stays.
    if ((firstText.isEmpty() || firstIsPlaceholder) && nodeAs<ParagraphNode>(first))
        combined = first->copyTextNodeWith(joined, second->metadata());
    else
        combined = first->copyTextNodeWith(joined);
    // The result replaces the first node under its id, and the second goes afterwards. Both events
    // are then logged in one call, with the removal event holding the second node as it was before
    // the merge.
    document.replaceNodeById(m_firstId, combined);
    document.deleteNode(m_secondId);
    executor.logChanges({documentEdit<NodeRemovedEvent>(m_secondId, second), documentEdit<NodeChangeEvent>(m_firstId)});
}

} // namespace folivane

/*
 * Turns editor actions (caret moves, deletion, list and style changes, clipboard use) into edit
 * requests, chosen from the composer's selection and the node at its extent. The operations only
 * read the document; changes to it go through the Editor as one request or an ordered list, and a
 * false result means that the action did not apply. Node views, reached through the layout
 * resolver, answer what the document cannot: where the next caret position lies and whether a
 * block can show a selection. Paste has two stages: the operation removes the selected content and
 * sends a request with the text and a position, while PasteEditorCommand parses text into
 * paragraphs, inserts them and places the caret.
 */
#include "folivane/editor/common_editor_operations.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/deletion_commands.h"
#include "folivane/editor/edit_context.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/newline_commands.h"
#include "folivane/editor/placeholder.h"
#include "folivane/editor/reactions.h"
#include "folivane/editor/requests.h"
#include "folivane/editor/text_commands.h"
#include "folivane/editor/text_tools.h"
#include "folivane/model/editor_log.h"
#include "folivane/model/mutable_document.h"

#include <QClipboard>
#include <QGuiApplication>

#include <stdexcept>

namespace folivane {

// Both functions test for an application instance at each call, not when the pair is made. Without
// one, text goes to a static buffer shared by every pair, so that a copy can still be pasted
// within the process.
ClipboardAccess ClipboardAccess::system() {
    static QString localBuffer;
    return {[](const QString &text) {
                if (qGuiApp)
                    QGuiApplication::clipboard()->setText(text);
                else
                    localBuffer = text;
            },
            []() -> QString { return qGuiApp ? QGuiApplication::clipboard()->text() : localBuffer; }};
}

CommonEditorOperations::CommonEditorOperations(Editor &editor, MutableDocument &document,
                                               MutableDocumentComposer &composer, DocumentLayoutResolver layoutResolver,
                                               ClipboardAccess clipboard)
    : m_editor(editor), m_document(document), m_composer(composer), m_layoutResolver(std::move(layoutResolver)),
      m_clipboard(std::move(clipboard)) {}

// Null when there is no resolver, when the resolver has no layout to give, or when the layout has
// no component for the node. Callers have to test the result.
DocumentComponent *CommonEditorOperations::component(const QString &nodeId) const {
    DocumentLayout *layout = m_layoutResolver ? m_layoutResolver() : nullptr;
    return layout ? layout->getComponentByNodeId(nodeId) : nullptr;
}

// changeType is a SelectionChangeType passed as an int and cast back here. Both requests go to the
// editor in one execute call, selection first. The moves to the document's ends and selectAll pass
// false for clearComposing and so send the selection change alone.
void CommonEditorOperations::changeSelection(const DocumentSelection &selection, int changeType, bool clearComposing) {
    EditRequests list{std::make_shared<ChangeSelectionRequest>(selection, SelectionChangeType(changeType))};
    if (clearComposing)
        list.push_back(std::make_shared<ClearComposingRegionRequest>());
    m_editor.execute(list);
}

DocumentNodePtr CommonEditorOperations::getUpstreamSelectableNodeBefore(const DocumentNode &node) const {
    // The namespace has to be spelled out: inside the class the plain name finds this member,
    // which hides the free function.
    return folivane::getUpstreamSelectableNodeBefore(m_document, m_layoutResolver, node);
}

DocumentNodePtr CommonEditorOperations::getDownstreamSelectableNodeAfter(const DocumentNode &node) const {
    return folivane::getDownstreamSelectableNodeAfter(m_document, m_layoutResolver, node);
}

// ---- caret movement

bool CommonEditorOperations::moveCaretUpstream(bool expand, MovementModifier modifier) {
    return moveCaretHorizontally(false, expand, modifier);
}

bool CommonEditorOperations::moveCaretDownstream(bool expand, MovementModifier modifier) {
    return moveCaretHorizontally(true, expand, modifier);
}

// One step of the caret (or the selection's extent) along the text: within its node, else to
// the near end of the selectable node before or after it. False where there is nowhere to go,
// including a neighbour that has no view yet.
bool CommonEditorOperations::moveCaretHorizontally(bool downstream, bool expand, MovementModifier modifier) {
    const auto selection = m_composer.selection();
    if (!selection)
        return false;
    // Without expand, a move on an expanded selection only collapses it towards the side of the
    // move. No further step is taken and the modifier plays no part.
    if (!selection->isCollapsed() && !expand) {
        changeSelection(downstream ? selection->collapseDownstream(m_document) : selection->collapseUpstream(m_document),
                        int(SelectionChangeType::collapseSelection));
        return true;
    }
    auto node = m_document.getNode(selection->extent());
    DocumentComponent *view = node ? component(node->id()) : nullptr;
    if (!view)
        return false;
    std::optional<DocumentPosition> next;
    const NodePosition here = selection->extent().nodePosition();
    // The view knows the layout, so it decides what one step is for the given modifier. An empty
    // result means that the node has no further position that way, and the search goes on in the
    // neighbour.
    if (auto p = downstream ? view->movePositionRight(here, modifier) : view->movePositionLeft(here, modifier)) {
        next = DocumentPosition(node->id(), *p);
    } else {
        // A move by line ends at the node's edge and never carries on into the neighbour.
        if (modifier == MovementModifier::line)
            return false;
        auto neighbour = downstream ? getDownstreamSelectableNodeAfter(*node) : getUpstreamSelectableNodeBefore(*node);
        if (!neighbour)
            return false;
        DocumentComponent *neighbourView = component(neighbour->id());
        if (!neighbourView)
            return false;
        next = DocumentPosition(neighbour->id(),
                                downstream ? neighbourView->getBeginningPosition() : neighbourView->getEndPosition());
    }
    // Passing no base keeps the old one, so only the extent moves and the selection grows or
    // shrinks around a fixed point.
    if (expand)
        changeSelection(selection->copyWith(std::nullopt, *next), int(SelectionChangeType::pushExtent));
    else
        changeSelection(DocumentSelection::collapsed(*next), int(SelectionChangeType::pushCaret));
    return true;
}

bool CommonEditorOperations::moveCaretUp(bool expand) {
    return moveCaretVertically(expand, false);
}

bool CommonEditorOperations::moveCaretDown(bool expand) {
    return moveCaretVertically(expand, true);
}

// One line up or down within the node; past its edge into the neighbouring selectable node
// near the same x; with no neighbour, to the node's beginning (up) or end (down).
bool CommonEditorOperations::moveCaretVertically(bool expand, bool down) {
    const auto selection = m_composer.selection();
    if (!selection)
        return false;
    auto node = m_document.getNode(selection->extent());
    DocumentComponent *view = node ? component(node->id()) : nullptr;
    if (!view)
        return false;
    // A reference into the local copy of the selection, which lives until the function returns.
    const NodePosition &from = selection->extent().nodePosition();
    std::optional<DocumentPosition> next;
    if (auto p = down ? view->movePositionDown(from) : view->movePositionUp(from)) {
        next = DocumentPosition(node->id(), *p);
    } else if (auto neighbour = down ? getDownstreamSelectableNodeAfter(*node) : getUpstreamSelectableNodeBefore(*node)) {
        DocumentComponent *neighbourView = component(neighbour->id());
        if (!neighbourView) {
            qCCritical(lcEditorOps).noquote() << "Tried to obtain non-existent component by node id:" << neighbour->id();
            return false;
        }
        // The caret's x is measured in the view being left and handed to the neighbour's view, so
        // the column is roughly kept. From x = 120, a move down asks for the beginning position
        // nearest 120, and a move up for the end position nearest 120.
        const qreal x = view->getOffsetForPosition(from).x();
        next = DocumentPosition(neighbour->id(), down ? neighbourView->getBeginningPositionNearX(x)
                                                      : neighbourView->getEndPositionNearX(x));
    } else {
        // This still returns true, even when the caret was already at that end, so the key counts
        // as handled.
        next = DocumentPosition(node->id(), down ? view->getEndPosition() : view->getBeginningPosition());
    }
    if (expand)
        changeSelection(selection->copyWith(std::nullopt, *next), int(SelectionChangeType::expandSelection));
    else
        changeSelection(DocumentSelection::collapsed(*next), int(SelectionChangeType::collapseSelection));
    return true;
}

bool CommonEditorOperations::moveSelectionToBeginningOfDocument(bool expand) {
    const auto selection = m_composer.selection();
    if (!selection || m_document.isEmpty())
        return false;
    // The emptiness test above has to come first, since first() is dereferenced here.
    const DocumentPosition place(m_document.first()->id(), m_document.first()->beginningPosition());
    if (!expand) {
        changeSelection(DocumentSelection::collapsed(place), int(SelectionChangeType::placeCaret), false);
        return true;
    }
    // Expanding needs the extent to be in a text node; a plain caret move, handled above, works
    // from any node.
    if (!nodeAs<TextNode>(m_document.getNode(selection->extent())))
        return false;
    changeSelection(DocumentSelection(selection->base(), place), int(SelectionChangeType::expandSelection), false);
    return true;
}

bool CommonEditorOperations::moveSelectionToEndOfDocument(bool expand) {
    const auto selection = m_composer.selection();
    if (!selection || m_document.isEmpty())
        return false;
    // The mirror of the move to the beginning: the last node and its end position, under the same
    // conditions.
    const DocumentPosition place(m_document.last()->id(), m_document.last()->endPosition());
    if (!expand) {
        changeSelection(DocumentSelection::collapsed(place), int(SelectionChangeType::placeCaret), false);
        return true;
    }
    if (!nodeAs<TextNode>(m_document.getNode(selection->extent())))
        return false;
    changeSelection(DocumentSelection(selection->base(), place), int(SelectionChangeType::expandSelection), false);
    return true;
}

bool CommonEditorOperations::selectAll() {
    if (m_document.isEmpty())
        return false;
    // No earlier selection is needed, unlike for the other selection moves. The base is at the top
    // and the extent at the bottom, so a later expanding move starts from the document's end.
    changeSelection(DocumentSelection({m_document.first()->id(), m_document.first()->beginningPosition()},
                                      {m_document.last()->id(), m_document.last()->endPosition()}),
                    int(SelectionChangeType::expandSelection), false);
    return true;
}

// ---- deletion

bool CommonEditorOperations::deleteSelection(TextAffinity affinity) {
    const auto selection = m_composer.selection();
    if (!selection || selection->isCollapsed())
        return false;
    m_editor.execute(std::make_shared<DeleteSelectionRequest>(affinity));
    return true;
}

bool CommonEditorOperations::deleteNonSelectedNode(const DocumentNode &node) {
    // Only the node's id is used. Neither the selection nor isDeletable is consulted here, and the
    // result is true once the request has been executed.
    m_editor.execute(std::make_shared<DeleteNodeRequest>(node.id()));
    return true;
}

bool CommonEditorOperations::replaceBlockNodeWithEmptyParagraphAndCollapsedSelection(const QString &nodeId) {
    m_editor.execute(std::make_shared<ReplaceNodeWithEmptyParagraphWithCaretRequest>(nodeId));
    return true;
}

bool CommonEditorOperations::moveSelectionToEndOfPrecedingNode() {
    const auto selection = m_composer.selection();
    if (!selection)
        return false;
    auto node = m_document.getNode(selection->extent());
    if (!node)
        return false;
    // Takes the node directly before in document order and asks no view, whereas moveCaretUpstream
    // looks for a selectable one.
    auto before = m_document.getNodeBeforeById(node->id());
    if (!before)
        return false;
    changeSelection(DocumentSelection::collapsed({before->id(), before->endPosition()}),
                    int(SelectionChangeType::collapseSelection));
    return true;
}

// Backspace. The cases run from the most specific to the most general: an expanded selection, the
// start of a list item, a caret on either edge of a block, a character inside text, the start of a
// styled block, and last the node above. Each case returns, so the order decides which one wins.
bool CommonEditorOperations::deleteUpstream() {
    const auto selection = m_composer.selection();
    if (!selection)
        return false;
    if (!selection->isCollapsed()) {
        m_editor.execute(std::make_shared<DeleteSelectionRequest>(TextAffinity::upstream));
        return true;
    }
    const DocumentPosition &extent = selection->extent();
    auto node = m_document.getNode(extent);
    if (!node)
        return false;
    const NodePosition &position = extent.nodePosition();
    // This has to come before the neighbour cases: a list item is not caught by the styled block
    // test, so at offset 0 it would otherwise go on to merge with the node above instead of losing
    // a level.
    if (nodeAs<ListItemNode>(node) && position.isText() && position.asText().offset() == 0)
        return unindentListItem();
    // The caret sits after the block, so backspace takes the block itself. An empty paragraph
    // replaces it, which leaves a place for the caret.
    if (position.isEdge() && !position.asEdge().isUpstream()) {
        if (!node->isDeletable())
            return false;
        return replaceBlockNodeWithEmptyParagraphAndCollapsedSelection(node->id());
    }
    // The caret sits before the block, so backspace concerns what is above it and the block stays.
    if (position.isEdge()) {
        auto before = m_document.getNodeBeforeById(node->id());
        if (!before)
            return false;
        // An empty text node above is simply removed; the caret keeps its place on the block.
        if (auto text = nodeAs<TextNode>(before); text && text->text().isEmpty()) {
            if (!before->isDeletable())
                return false;
            return deleteNonSelectedNode(*before);
        }
        // A block that cannot show a selection could not take the caret, so it is deleted instead
        // of being moved onto.
        DocumentComponent *view = component(before->id());
        if (view && !view->isVisualSelectionSupported() && before->isDeletable())
            return deleteNonSelectedNode(*before);
        // Nothing above was removed, so the caret goes to the end of the nearest node whose view
        // can show a selection. Nodes passed on the way stay in the document, and a node without a
        // view stops the walk with false.
        for (auto p = before; p; p = m_document.getNodeBeforeById(p->id())) {
            DocumentComponent *c = component(p->id());
            if (!c)
                return false;
            if (c->isVisualSelectionSupported()) {
                changeSelection(DocumentSelection::collapsed({p->id(), c->getEndPosition()}),
                                int(SelectionChangeType::collapseSelection));
                return true;
            }
        }
        return false;
    }
    if (!position.isText())
        return false;
    if (position.asText().offset() > 0) {
        m_editor.execute(std::make_shared<DeleteUpstreamCharacterRequest>());
        return true;
    }
    // At the start of a header, blockquote, code block or task the request path turns the
    // block into a plain paragraph first; a second backspace then merges.
    if ((nodeAs<ParagraphNode>(node) && node->blockType() != BlockTypes::paragraph) || nodeAs<TaskNode>(node)) {
        m_editor.execute(std::make_shared<DeleteUpstreamAtBeginningOfNodeRequest>(node));
        return true;
    }
    auto before = m_document.getNodeBeforeById(node->id());
    if (!before)
        return false;
    // A block that may not be deleted takes the merge path too, because the merge looks for its
    // partner with nodeAboveSkippingProtectedBlocks and not just at the direct neighbour.
    if (nodeAs<TextNode>(before) || (dynamic_cast<const BlockNode *>(before.get()) && !before->isDeletable()))
        return mergeTextNodeWithUpstreamTextNode();
    DocumentComponent *view = component(before->id());
    // The block above cannot show a selection, so it goes and the caret stays at the start of the
    // text.
    if (view && !view->isVisualSelectionSupported())
        return deleteNonSelectedNode(*before);
    // The block above can be selected. From a text node with content only the caret moves, and
    // nothing is deleted yet; if it lands on the block's downstream edge, the next backspace
    // replaces the block.
    auto text = nodeAs<TextNode>(node);
    if (text && !text->text().isEmpty())
        return moveSelectionToEndOfPrecedingNode();
    if (!moveSelectionToEndOfPrecedingNode())
        return true;
    // An empty node is removed only after the caret has left it; the other order would leave the
    // selection pointing at a node that is gone.
    if (node->isDeletable())
        deleteNonSelectedNode(*node);
    return true;
}

// Forward delete, the counterpart of deleteUpstream with the edges swapped. It has no special
// cases for list items or styled blocks: a text node at its end goes straight to the node below.
bool CommonEditorOperations::deleteDownstream() {
    const auto selection = m_composer.selection();
    if (!selection)
        return false;
    if (!selection->isCollapsed()) {
        m_editor.execute(std::make_shared<DeleteSelectionRequest>(TextAffinity::downstream));
        return true;
    }
    const DocumentPosition &extent = selection->extent();
    auto node = m_document.getNode(extent);
    if (!node)
        return false;
    const NodePosition &position = extent.nodePosition();
    // After a block, forward delete only moves the caret to the beginning of the next node;
    // nothing is removed.
    if (position.isEdge() && !position.asEdge().isUpstream()) {
        auto after = m_document.getNodeAfterById(node->id());
        if (!after)
            return false;
        changeSelection(DocumentSelection::collapsed({after->id(), after->beginningPosition()}),
                        int(SelectionChangeType::pushCaret));
        return true;
    }
    // Before a block, forward delete takes the block itself, as backspace does from the other
    // edge.
    if (position.isEdge()) {
        if (!node->isDeletable())
            return false;
        return replaceBlockNodeWithEmptyParagraphAndCollapsedSelection(node->id());
    }
    if (!position.isText())
        return false;
    auto text = nodeAs<TextNode>(node);
    const int offset = position.asText().offset();
    if (text && offset < text->text().length()) {
        // The end comes from the character's bounds and not from offset + 1, because one character
        // can take two UTF-16 units. Such a character at offset 3 ends at 5, and deleting only 3
        // to 4 would leave half of it behind.
        const int end = getCharacterEndBounds(text->text().text(), offset);
        m_editor.execute(std::make_shared<DeleteContentRequest>(DocumentRange(text->positionAt(offset), text->positionAt(end))));
        return true;
    }
    // From here on the caret is at the end of a text node, so the cases below concern the node
    // after it.
    if (!text)
        return false;
    auto after = m_document.getNodeAfterById(node->id());
    if (!after)
        return false;
    // As in deleteUpstream, a protected block leads to the merge, which searches past such blocks.
    if (nodeAs<TextNode>(after) || (dynamic_cast<const BlockNode *>(after.get()) && !after->isDeletable()))
        return mergeTextNodeWithDownstreamTextNode();
    DocumentComponent *view = component(after->id());
    // A selectable block is not deleted at once: the caret moves to its beginning, and if that is
    // its upstream edge, a second delete replaces it.
    if (view && view->isVisualSelectionSupported()) {
        changeSelection(DocumentSelection::collapsed({after->id(), after->beginningPosition()}),
                        int(SelectionChangeType::pushCaret));
        return true;
    }
    // Reached when the block cannot show a selection or has no view yet; it is removed only if the
    // document allows it.
    if (!after->isDeletable())
        return false;
    return deleteNonSelectedNode(*after);
}

bool CommonEditorOperations::mergeTextNodeWithUpstreamTextNode() {
    const auto selection = m_composer.selection();
    if (!selection)
        return false;
    auto node = m_document.getNode(selection->extent());
    if (!node)
        return false;
    // The cast covers both failures: no node found above and a node that holds no text. Both nodes
    // must also be deletable, since the merge turns two nodes into one.
    auto upper = nodeAs<TextNode>(nodeAboveSkippingProtectedBlocks(m_document, node->id()));
    if (!upper || !upper->isDeletable() || !node->isDeletable())
        return false;
    // Taken from the upper node before the merge, while its text does not yet include the lower
    // node's.
    const int offset = mergeCaretOffset(*upper);
    // The order matters: the paragraphs are combined first, then the caret is put in the upper
    // node, which keeps its id. The old selection named the lower node.
    m_editor.execute(requests(std::make_shared<CombineParagraphsRequest>(upper->id(), node->id()),
                              std::make_shared<ChangeSelectionRequest>(upper->selectionAt(offset),
                                                                       SelectionChangeType::deleteContent),
                              std::make_shared<ClearComposingRegionRequest>()));
    return true;
}

bool CommonEditorOperations::mergeTextNodeWithDownstreamTextNode() {
    const auto selection = m_composer.selection();
    if (!selection)
        return false;
    auto node = nodeAs<TextNode>(m_document.getNode(selection->extent()));
    if (!node)
        return false;
    // Here the caret's own node is the upper one and survives, so its id comes first in the
    // combine request and the new selection stays in it.
    auto lower = nodeAs<TextNode>(nodeBelowSkippingProtectedBlocks(m_document, node->id()));
    if (!lower || !lower->isDeletable() || !node->isDeletable())
        return false;
    const int offset = mergeCaretOffset(*node);
    m_editor.execute(requests(std::make_shared<CombineParagraphsRequest>(node->id(), lower->id()),
                              std::make_shared<ChangeSelectionRequest>(node->selectionAt(offset),
                                                                       SelectionChangeType::deleteContent)));
    return true;
}

std::optional<DocumentPosition>
CommonEditorOperations::getDocumentPositionAfterExpandedDeletion(const MutableDocument &document,
                                                                 const DocumentSelection &selection) {
    return folivane::getDocumentPositionAfterExpandedDeletion(document, selection);
}

// ---- structure and styles

bool CommonEditorOperations::indentListItem() {
    const auto selection = m_composer.selection();
    if (!selection)
        return false;
    // Both ends must be in list items, though not in the same one. The request names the extent's
    // node.
    if (!nodeAs<ListItemNode>(m_document.getNode(selection->base())) ||
        !nodeAs<ListItemNode>(m_document.getNode(selection->extent())))
        return false;
    m_editor.execute(std::make_shared<IndentListItemRequest>(selection->extent().nodeId()));
    return true;
}

bool CommonEditorOperations::unindentListItem() {
    const auto selection = m_composer.selection();
    // Stricter than indenting: base and extent must be in the same node, though the selection may
    // be expanded within it.
    if (!selection || selection->base().nodeId() != selection->extent().nodeId())
        return false;
    if (!nodeAs<ListItemNode>(m_document.getNode(selection->extent())))
        return false;
    m_editor.execute(std::make_shared<UnIndentListItemRequest>(selection->extent().nodeId()));
    return true;
}

bool CommonEditorOperations::convertToParagraph() {
    const auto selection = m_composer.selection();
    if (!selection || selection->base().nodeId() != selection->extent().nodeId())
        return false;
    auto node = m_document.getNode(selection->extent());
    if (!nodeAs<TextNode>(node))
        return false;
    // Headers and blockquotes are ParagraphNodes as well, so the block type has to be tested too.
    // A plain paragraph returns false and no request is sent.
    if (nodeAs<ParagraphNode>(node) && node->blockType() == BlockTypes::paragraph)
        return false;
    m_editor.execute(std::make_shared<ConvertTextNodeToParagraphRequest>(node->id()));
    return true;
}

bool CommonEditorOperations::toggleAttributionsOnSelection(const AttributionSet &attributions) {
    const auto selection = m_composer.selection();
    if (!selection || selection->isCollapsed())
        return false;
    m_editor.execute(std::make_shared<ToggleTextAttributionsRequest>(*selection, attributions));
    return true;
}

bool CommonEditorOperations::toggleComposerAttributions(const AttributionSet &attributions) {
    // This changes the composer's style preferences and not the document, so it needs neither a
    // selection nor a request.
    m_composer.preferences().toggleStyles(attributions);
    return true;
}

// ---- clipboard

QString CommonEditorOperations::textInSelection(const MutableDocument &document, const DocumentSelection &selection) {
    // The nodes are walked from top to bottom, but a selection dragged upwards has its base below
    // its extent. The ends are therefore sorted first: for a drag from the third node up to the
    // first, top is the extent and bottom the base.
    const auto nodes = document.getNodesInside(selection.base(), selection.extent());
    const bool down = selection.hasDownstreamAffinity(document);
    const DocumentPosition &top = down ? selection.base() : selection.extent();
    const DocumentPosition &bottom = down ? selection.extent() : selection.base();
    QString out;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const auto &node = nodes[i];
        // Each node counts whole unless it is the first, cut at top, or the last, cut at bottom; a
        // single node is cut at both. With "alpha", "beta" and "gamma", top at offset 2 and bottom
        // at offset 3, the result is "pha", "beta" and "gam" joined by line breaks.
        NodePosition from = node->beginningPosition(), to = node->endPosition();
        if (i == 0)
            from = top.nodePosition();
        if (nodes.size() == 1)
            to = bottom.nodePosition();
        else if (i + 1 == nodes.size())
            to = bottom.nodePosition();
        const auto content = node->copyContent(node->computeSelection(from, to));
        // A node without content to copy adds no line break either, so it leaves no blank line in
        // the result.
        if (!content)
            continue;
        out += *content;
        if (i + 1 != nodes.size())
            out += QLatin1Char('\n');
    }
    return out;
}

void CommonEditorOperations::copy() {
    const auto selection = m_composer.selection();
    if (!selection)
        return;
    if (m_clipboard.setText)
        m_clipboard.setText(textInSelection(m_document, *selection));
}

void CommonEditorOperations::cut() {
    if (!m_composer.selection())
        return;
    // Copying has to come first, because it reads the text from the document through the selection
    // that the next line deletes.
    copy();
    deleteSelection(TextAffinity::downstream);
}

void CommonEditorOperations::paste() {
    const auto selection = m_composer.selection();
    if (!selection)
        return;
    DocumentPosition position = selection->extent();
    // The transaction spans the removal of the selected content and is ended before the paste
    // request is executed.
    EditTransaction transaction(m_editor);
    if (!selection->isCollapsed()) {
        // The caret's place after the deletion is worked out while both ends of the selection
        // still exist. If there is none, the paste stops with the document unchanged.
        const auto place = getDocumentPositionAfterExpandedDeletion(m_document, *selection);
        if (!place) {
            transaction.end();
            return;
        }
        m_editor.execute(requests(std::make_shared<DeleteContentRequest>(selection->toRange()),
                                  std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(*place),
                                                                           SelectionChangeType::deleteContent)));
        // The old extent may lie in removed content, so the paste goes to the place where the
        // caret was put.
        position = *place;
    }
    const QString text = m_clipboard.text ? m_clipboard.text() : QString();
    transaction.end();
    m_editor.execute(std::make_shared<PasteEditorRequest>(text, position));
}

// ---- PasteEditorCommand

const std::vector<std::shared_ptr<const ParagraphNode>> &PasteEditorCommand::parseContent() {
    // The content is parsed once. Later calls return the same paragraphs with the same node ids,
    // so executing the command again does not create new ids.
    if (m_parsed)
        return *m_parsed;
    m_parsed.emplace();
    qCDebug(lcEditorOps) << "Breaking pasted content into lines and adding attributions:";
    qCDebug(lcEditorOps) << "Lines of content:";
    const QStringView content(m_content);
    // One paragraph more than there are line breaks: "a", an empty line and "b" have two breaks
    // and give three paragraphs, the middle one empty.
    m_parsed->reserve(size_t(content.count(QLatin1Char('\n'))) + 1);
    for (const QStringView line : content.tokenize(QLatin1Char('\n'))) {
        qCDebug(lcEditorOps).noquote() << " - \"" + line.toString() + "\"";
        AttributedText text(line.toString());
        int start = 0;
        // Words are walked as views; only one that may be an address is copied and parsed.
        for (const QStringView word : line.tokenize(QLatin1Char(' '))) {
            // The span's end is inclusive, hence the - 1: a word of 5 characters starting at 4 is
            // marked from 4 to 8.
            if (!word.isEmpty() && mayHoldUrl(word))
                if (auto uri = tryToParseUrl(word.toString()))
                    text.addAttribution(LinkAttribution::fromUri(*uri), {start, start + int(word.size()) - 1});
            // The extra 1 is the space that the tokenizer dropped. Two spaces in a row give an
            // empty word, which still moves start on by 1, so the offsets keep matching the line.
            start += int(word.size()) + 1;
        }
        m_parsed->push_back(std::make_shared<ParagraphNode>(Editor::createNodeId(), std::move(text)));
    }
    return *m_parsed;
}

void PasteEditorCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &document = context.document();
    const auto &lines = parseContent();
    if (lines.empty())
        return;
    auto node = document.getNode(m_position);
    auto text = nodeAs<TextNode>(node);
    // The command can only paste at a text position in a text node. It throws before the first
    // change, so the document is left as it was.
    if (!text || !m_position.nodePosition().isText())
        throw std::logic_error(("Can't handle pasting text within node of type: " +
                                (node ? node->toString() : QStringLiteral("null")))
                                   .toStdString());
    qCInfo(lcEditorOps) << "Pasting clipboard content in document.";
    const int offset = m_position.nodePosition().asText().offset();
    // Only several lines pasted before remaining text need a split. Pasting "X" and "Y" at offset
    // 2 of "abcd" first gives "ab" and "cd", then "abX", "Y" and "cd". At the end of the node
    // there is no tail to move, and a split would leave an empty paragraph.
    if (lines.size() >= 2 && offset < text->text().length())
        executor.executeCommand(std::make_shared<SplitParagraphCommand>(text->id(), TextNodePosition(offset),
                                                                        Editor::createNodeId(), true,
                                                                        defaultAttributionsToExtendToNewParagraph));
    // m_position still holds after the split, because the original node keeps its id and its text
    // up to the offset.
    executor.executeCommand(std::make_shared<InsertAttributedTextCommand>(m_position, lines.front()->text()));
    // Every further line in one go, right after the pasted-into node, one insertion event per
    // line with the index it ends up at.
    const int first = document.getNodeIndexById(text->id()) + 1;
    // The first line's text has gone into the existing node, so its paragraph is left out. With a
    // single line this list is empty and no node is added.
    std::vector<DocumentNodePtr> inserted(lines.begin() + 1, lines.end());
    document.insertNodesAt(first, std::move(inserted));
    EditEvents events;
    events.reserve(lines.size() - 1);
    // i starts at 1, so lines[1] is reported at first itself: with first = 4 and three lines, the
    // events carry the indexes 4 and 5.
    for (size_t i = 1; i < lines.size(); ++i)
        events.push_back(documentEdit<NodeInsertedEvent>(lines[i]->id(), first + int(i) - 1));
    // The nodes were inserted on the document directly and not through a further command, so their
    // events have to be logged here.
    executor.logChanges(events);
    DocumentPosition caret;
    if (lines.size() == 1) {
        // Looked up again by id, because text was fetched before the insertion and its length
        // would not count the pasted line.
        auto updated = nodeAs<TextNode>(document.getNodeById(text->id()));
        caret = updated->positionAt(updated->text().length());
    } else {
        // The caret goes to the end of the last pasted line, in front of any tail that was split
        // off: after "Y" and before "cd" in the example above.
        caret = lines.back()->positionAt(lines.back()->text().length());
    }
    // Placed last, since with several lines the position names a node that was not in the document
    // before the insertion.
    placeCaret(executor, caret, SelectionChangeType::insertContent);
    qCDebug(lcEditorOps).noquote() << "New selection after paste operation:" << DocumentSelection::collapsed(caret).toString();
    qCDebug(lcEditorOps) << "Done with paste command.";
}

} // namespace folivane

// What the edit request handlers ask of the state: which blocks are protected, caret places
// after a removal and the plan of a protected selection delete.
#include "core/editor/edit_guards.h"

#include "core/editor/edit_request_handlers.h"
#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/composer_commands.h"

namespace zd {

using namespace folivane;

namespace {

// A node without the key gives an empty string, which matches none of the kind lists below.
QString storedBlockType(const DocumentNodePtr &node) {
    return node->getMetadataValue(QStringLiteral("qxBlockType")).toString();
}

// The virtual header and footer are told apart by id alone, so callers must test this besides the
// edit guard, which knows nothing of these ids.
bool isVirtualEdge(const QString &id) { return id == kVirtualHeaderId || id == kVirtualFooterId; }

bool atBeginning(const DocumentNodePtr &node, const DocumentPosition &pos) {
    return pos.nodePosition().isEquivalentTo(node->beginningPosition());
}

bool atEnd(const DocumentNodePtr &node, const DocumentPosition &pos) {
    return pos.nodePosition().isEquivalentTo(node->endPosition());
}

} // namespace

// A rule counts either by isHrNode or by its stored type. Text nodes that are not paragraphs fail
// the first test whatever their metadata says.
bool isAtomicParagraphNode(const DocumentNodePtr &node) {
    if (!nodeAs<ParagraphNode>(node))
        return false;
    static const QStringList atomic = {"hr",     "asset",      "math_block", "code_block", "diagram",
                                       "canvas", "ink_canvas", "deck",       "opaque",     "spatial_section"};
    return isHrNode(node) || atomic.contains(storedBlockType(node));
}

// The atomic backspace handler asks this to choose between selecting the block and deleting it at
// once.
bool EditGuards::isSelectFirstOnBackspaceNode(const DocumentNodePtr &node) {
    if (!nodeAs<ParagraphNode>(node))
        return false;
    static const QStringList kinds = {"code_block", "math_block", "hr"};
    return isHrNode(node) || kinds.contains(storedBlockType(node));
}

bool EditGuards::isSurfaceBlockNode(const DocumentNodePtr &node) {
    if (!nodeAs<ParagraphNode>(node))
        return false;
    static const QStringList surfaces = {"canvas", "ink_canvas", "diagram"};
    return surfaces.contains(storedBlockType(node));
}

// Any text node marked not deletable is guarded, whatever its kind. A deletable one is guarded
// only when atomic, and blocks that are not text nodes never are.
bool EditGuards::isEditGuardedNode(const DocumentNodePtr &node) {
    if (!nodeAs<TextNode>(node))
        return false;
    if (!node->isDeletable())
        return true;
    if (!isAtomicParagraphNode(node))
        return false;
    // Code blocks and assets are atomic for backspace but open to ordinary edits: a deletable
    // code_block gives false here, a deletable math_block true.
    const QString kind = storedBlockType(node);
    return kind != QStringLiteral("code_block") && kind != QStringLiteral("asset");
}

// Keeping the id lets the paragraph take the block's place under the same name. The stored block
// type is dropped, so the result is no longer atomic. A null node gives null, which
// ReplaceWithEmptyParagraphCommand checks for.
DocumentNodePtr EditGuards::emptyParagraphReplacing(const DocumentNodePtr &node) {
    if (!node)
        return nullptr;
    QVariantMap metadata;
    const QVariant spatial = node->getMetadataValue(QStringLiteral("qxSpatial"));
    if (spatial.isValid())
        metadata.insert(QStringLiteral("qxSpatial"), spatial);
    return std::make_shared<ParagraphNode>(node->id(), AttributedText(), metadata);
}

// Both directions count, since base may be the end of the node and extent its beginning. A
// collapsed selection is refused before the edges are compared.
bool EditGuards::selectionIsWholeNode(const MutableDocument &document,
                                      const std::optional<DocumentSelection> &selection, const QString &nodeId) {
    if (!selection || selection->isCollapsed() || selection->base().nodeId() != nodeId ||
        selection->extent().nodeId() != nodeId)
        return false;
    const DocumentNodePtr node = document.getNodeById(nodeId);
    if (!node)
        return false;
    const DocumentPosition &a = selection->base(), &b = selection->extent();
    return (atBeginning(node, a) && atEnd(node, b)) || (atBeginning(node, b) && atEnd(node, a));
}

std::optional<QString> EditGuards::wholeSurfaceSelectedNodeId() const {
    if (!m_state.m_composer || !m_state.m_document)
        return std::nullopt;
    const auto selection = m_state.m_composer->selection();
    if (!selection)
        return std::nullopt;
    // Reading the base alone is enough, because selectionIsWholeNode rejects a selection whose
    // extent lies in another node.
    const QString id = selection->base().nodeId();
    if (!isSurfaceBlockNode(m_state.m_document->getNodeById(id)) || !selectionIsWholeNode(*m_state.m_document, selection, id))
        return std::nullopt;
    return id;
}

// Looks from the index down to the end first, then upwards. With 4 nodes and index 4, as after
// removing the last block, the index is held to 3 and the search goes 3, 2, 1, 0.
DocumentNodePtr EditGuards::nearestCaretParagraph(int index) const {
    if (!m_state.m_document || m_state.m_document->nodeCount() == 0)
        return nullptr;
    const int count = m_state.m_document->nodeCount();
    index = std::clamp(index, 0, count - 1);
    auto usable = [](const DocumentNodePtr &n) {
        return nodeAs<ParagraphNode>(n) && !isEditGuardedNode(n) && !isVirtualEdge(n->id());
    };
    for (int i = index; i < count; ++i)
        if (usable(m_state.m_document->getNodeAt(i)))
            return m_state.m_document->getNodeAt(i);
    for (int i = index - 1; i >= 0; --i)
        if (usable(m_state.m_document->getNodeAt(i)))
            return m_state.m_document->getNodeAt(i);
    // Last resort: a guarded or virtual paragraph is better than no caret place, so callers may
    // get one that must not be typed into.
    for (const auto &n : m_state.m_document->nodes())
        if (nodeAs<ParagraphNode>(n))
            return n;
    return nullptr;
}

// Meant to be asked after the removal, with the index the block had: index - 1 is then the block
// before it and index the one that followed. The preferred previous block may be any unguarded
// text node, while the fallback takes paragraphs only.
std::optional<DocumentPosition> EditGuards::caretPositionNearRemoved(int index, bool preferPrevious) const {
    if (!m_state.m_document)
        return std::nullopt;
    if (preferPrevious && index > 0 && index - 1 < m_state.m_document->nodeCount()) {
        const DocumentNodePtr before = m_state.m_document->getNodeAt(index - 1);
        if (nodeAs<TextNode>(before) && !isEditGuardedNode(before) && !isVirtualEdge(before->id()))
            return DocumentPosition(before->id(), before->endPosition());
    }
    const DocumentNodePtr p = nearestCaretParagraph(index);
    if (!p)
        return std::nullopt;
    // The caret lands on the side facing the gap. After a removal at 3, a paragraph at 1 gets it
    // at its end and one at 3 at its beginning.
    return DocumentPosition(p->id(), m_state.m_document->getNodeIndexById(p->id()) < index ? p->endPosition()
                                                                                   : p->beginningPosition());
}

// None means the ordinary delete may run on the selection as it is; a plan that is a no-op means
// nothing may be deleted. The two must not be confused. Only the two end blocks decide whether a
// plan is made.
std::optional<ProtectedDeletePlan> EditGuards::planProtectedDelete(const MutableDocument &document,
                                                                   const DocumentSelection &selection) const {
    if (selection.base().nodeId() == selection.extent().nodeId())
        return std::nullopt;
    int bi = document.getNodeIndexById(selection.base().nodeId()), ei = document.getNodeIndexById(selection.extent().nodeId());
    if (bi < 0 || ei < 0)
        return std::nullopt;
    DocumentPosition start = selection.base(), end = selection.extent();
    int si = bi;
    // Puts the ends in document order: base at 5 and extent at 2 give si = 2 and ei = 5.
    if (bi > ei) {
        std::swap(start, end);
        std::swap(si, ei);
    }
    const DocumentNodePtr first = document.getNodeAt(si), last = document.getNodeAt(ei);
    auto isProtected = [](const DocumentNodePtr &n) { return isVirtualEdge(n->id()) || isEditGuardedNode(n); };
    if (!isProtected(first) && !isProtected(last))
        return std::nullopt;
    ProtectedDeletePlan plan;
    int from = si, to = ei;
    if (isProtected(first)) {
        // A protected end block is removed whole only when the selection reaches its outer edge;
        // covered in part, it stays. Either way the trimmed range starts after it.
        if (!isVirtualEdge(first->id()) && first->isDeletable() && atBeginning(first, start))
            plan.deleteIds << first->id();
        ++from;
        if (from <= ei)
            start = DocumentPosition(document.getNodeAt(from)->id(), document.getNodeAt(from)->beginningPosition());
    }
    if (isProtected(last)) {
        if (!isVirtualEdge(last->id()) && last->isDeletable() && atEnd(last, end))
            plan.deleteIds << last->id();
        --to;
        if (to >= si)
            end = DocumentPosition(document.getNodeAt(to)->id(), document.getNodeAt(to)->endPosition());
    }
    // With the virtual header at 0 and a rule at 1, both ends are trimmed to from = 1 and to = 0,
    // so no range is left and only the rule may go. A range without extent is left out too.
    if (from <= to && !start.isEquivalentTo(end))
        plan.trimmed = DocumentSelection(start, end);
    return plan;
}

// Clears what the last batch noted, so an insert in this one cannot be sent to an old place.
void EditGuards::beginImeBatch(bool textBatch) {
    parkedParagraphId.reset();
    recordedCaretPosition.reset();
    m_imeTextBatch = textBatch;
}

void EditGuards::endImeBatch() {
    parkedParagraphId.reset();
    recordedCaretPosition.reset();
    m_imeTextBatch = false;
}

} // namespace zd

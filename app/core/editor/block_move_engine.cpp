/*
 * Moves a run of neighbouring body blocks one step up or down, or to a given position. moveBlocks
 * checks the ids and works out the target; executeMove takes the nodes out, reinserts them, has
 * the document serialized and restores the caret. At the top or bottom edge an empty paragraph is
 * added so that the move still has an effect. The history snapshot must precede the first change,
 * so moveBlocks pushes it itself before adding a paragraph and tells executeMove not to push
 * another.
 */
#include "core/editor/block_move_engine.h"

#include "core/editor/block_selection.h"
#include "core/editor/rich_doc_editor_state.h"

#include "folivane/model/mutable_document.h"

#include <QUuid>

#include <algorithm>

namespace zd {

using folivane::DocumentPosition;
using folivane::DocumentSelection;
using folivane::MutableDocument;
using folivane::NodePosition;
using folivane::ParagraphNode;
using folivane::TextNode;
using folivane::TextNodePosition;

namespace {

const QString kBlockMoveReason = QStringLiteral("blockMove");

bool isVirtual(const QString &id) { return id == kVirtualHeaderId || id == kVirtualFooterId; }

folivane::DocumentNodePtr emptySpacer() {
    return std::make_shared<ParagraphNode>(QUuid::createUuid().toString(QUuid::WithoutBraces), folivane::AttributedText());
}

} // namespace

QStringList BlockMoveEngine::getSelectedBodyNodeIds(const MutableDocument &document,
                                                    const std::optional<DocumentSelection> &selection) {
    return selectedBodyNodeIds(document, selection);
}

// Searches from the end to step over the virtual footer, and returns -1 if the document has only
// virtual nodes.
int BlockMoveEngine::getLastBodyNodeIndex(const MutableDocument &document) {
    for (int i = document.nodeCount() - 1; i >= 0; --i)
        if (!isVirtual(document.getNodeAt(i)->id()))
            return i;
    return -1;
}

// Returns false when nothing was moved. The target is the index to insert before, counted while
// the run is still in place; direction wins if both are given.
bool BlockMoveEngine::moveBlocks(BlockMoveContext &context, const QStringList &ids, std::optional<int> direction,
                                 std::optional<int> targetIndex) {
    MutableDocument &doc = context.document();
    if (ids.isEmpty())
        return false;
    std::vector<int> indices;
    for (const QString &id : ids) {
        if (isVirtual(id))
            return false;
        const int index = doc.getNodeIndexById(id);
        if (index < 0)
            return false;
        indices.push_back(index);
    }
    std::sort(indices.begin(), indices.end());
    // Rejects gaps and also duplicate ids, since a repeated index is not one above its neighbour.
    for (size_t i = 1; i < indices.size(); ++i)
        if (indices[i] != indices[i - 1] + 1)
            return false;
    const int first = indices.front(), last = indices.back();
    const int h = context.virtualHeaderOffset();
    const int lastBody = getLastBodyNodeIndex(doc);
    if (lastBody < 0 || (!direction && !targetIndex))
        return false;
    // For a run at 2 to 3, up gives 1, before the previous block, and down gives 5, behind block
    // 4.
    const int target = direction ? (*direction < 0 ? first - 1 : last + 2) : *targetIndex;

    if (direction && *direction < 0 && target < h) {
        // Already at the top: a new empty paragraph goes in below the run, which stays first.
        context.pushHistorySnapshot(kBlockMoveReason);
        doc.insertNodeAt(h, emptySpacer());
        // The new paragraph has pushed the run down by one, hence the + 1 on both ends.
        executeMove(context, first + 1, last + 1, h, /*snapshotTaken*/ true);
        return true;
    }
    const bool pastBottom = (direction && *direction > 0 && target > lastBody + 1) ||
                            (!direction && target >= lastBody + 1 && last == lastBody);
    if (pastBottom) {
        // Already at the bottom: a new empty paragraph goes in above the run, which stays last.
        context.pushHistorySnapshot(kBlockMoveReason);
        doc.insertNodeAt(lastBody + 1, emptySpacer());
        executeMove(context, first, last, lastBody + 2, /*snapshotTaken*/ true);
        return true;
    }
    if (target < h)
        return false;
    const int clamped = std::min(std::clamp(target, h, doc.nodeCount()), lastBody + 1);
    // Inserting anywhere from first to last + 1 leaves the order as it was: for a run at 2 to 3,
    // targets 2, 3 and 4 change nothing.
    if (clamped >= first && clamped <= last + 1)
        return false;
    executeMove(context, first, last, clamped, false);
    return true;
}

void BlockMoveEngine::executeMove(BlockMoveContext &context, int first, int last, int target, bool snapshotTaken) {
    MutableDocument &doc = context.document();
    const auto selection = context.currentSelection();
    std::vector<folivane::DocumentNodePtr> moved;
    for (int i = first; i <= last; ++i)
        moved.push_back(doc.getNodeAt(i));
    // Remembers the caret, if its node is in the run, before the nodes are deleted.
    std::optional<std::pair<QString, NodePosition>> keep;
    if (selection) {
        for (const auto &n : moved)
            if (n->id() == selection->extent().nodeId())
                keep = std::make_pair(n->id(), selection->extent().nodePosition());
    }
    if (!snapshotTaken)
        context.pushHistorySnapshot(kBlockMoveReason);
    // Deletes backwards so that the remaining indices stay valid.
    for (int i = last; i >= first; --i)
        doc.deleteNodeAt(i);
    // A target below the run shrinks by the run's length: for 2 to 3 and target 5, insertion
    // starts at 3.
    int at = target <= last ? target : target - (last - first + 1);
    for (const auto &n : moved) {
        doc.insertNodeAt(std::clamp(at, 0, doc.nodeCount()), n);
        ++at;
    }
    context.invalidateCaches();
    context.markDirtyAndSerialize(kBlockMoveReason);
    if (keep)
        restoreSelectionKeepOffset(context, keep->first, keep->second);
    else
        restoreSelectionToNode(context, moved.front()->id());
    context.ensureNodeVisible(moved.front()->id());
    context.refreshUI();
}

void BlockMoveEngine::restoreSelectionToNode(BlockMoveContext &context, const QString &nodeId) {
    const auto node = context.document().getNodeById(nodeId);
    if (!node)
        return;
    const NodePosition p = std::dynamic_pointer_cast<const TextNode>(node) ? NodePosition(TextNodePosition(0))
                                                                           : node->beginningPosition();
    context.setSelection(DocumentSelection::collapsed(DocumentPosition(nodeId, p)));
}

void BlockMoveEngine::restoreSelectionKeepOffset(BlockMoveContext &context, const QString &nodeId, const NodePosition &old) {
    const auto node = context.document().getNodeById(nodeId);
    if (!node)
        return;
    NodePosition p = node->beginningPosition();
    // The offset is clamped to the text's length; a non-text node gets its beginning position
    // instead.
    if (const auto text = std::dynamic_pointer_cast<const TextNode>(node))
        p = TextNodePosition(old.isText() ? std::clamp(old.asText().offset(), 0, int(text->text().length())) : 0);
    context.setSelection(DocumentSelection::collapsed(DocumentPosition(nodeId, p)));
}

} // namespace zd

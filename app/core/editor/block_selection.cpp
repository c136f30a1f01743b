/*
 * Reads a document selection in terms of node indexes and turns clicks on blocks into new
 * selections. The free functions are pure: they resolve the base and extent ids against the
 * document, put them in document order and report coverage, with a missing node giving an empty
 * answer. BlockSelectionContext adds the live parts: it takes the current value from the composer,
 * runs it through those functions, and writes the result back through apply, which also moves
 * focus. The selection itself stays in the composer, so nothing here has to be kept in step with
 * it.
 */
#include "core/editor/block_selection.h"

#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/composer.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QGuiApplication>

#include <algorithm>

namespace zd {

using folivane::DocumentPosition;
using folivane::DocumentSelection;
using folivane::MutableDocument;

namespace {

constexpr double kSelectByPointInflate = 6;

// Base and extent keep the direction of the drag, while first() and last() give document order. A
// drag from index 5 up to index 2 has baseIndex 5 and extentIndex 2, yet loops run from 2 to 5.
struct SelectionSpan {
    int baseIndex = -1;
    int extentIndex = -1;
    int first() const { return std::min(baseIndex, extentIndex); }
    int last() const { return std::max(baseIndex, extentIndex); }
};

std::optional<SelectionSpan> spanOf(const MutableDocument &document, const DocumentSelection &selection) {
    SelectionSpan s{document.getNodeIndexById(selection.base().nodeId()),
                    document.getNodeIndexById(selection.extent().nodeId())};
    // A negative index means the id is not in the document, so a selection with a stale end yields
    // no span rather than a range starting at -1.
    if (s.baseIndex < 0 || s.extentIndex < 0)
        return std::nullopt;
    return s;
}

} // namespace

QColor blockSelectionFill(const QColor &color) {
    QColor c = color;
    c.setAlphaF(0.3f);
    return c;
}

QColor blockSelectionEdge(const QColor &color) {
    QColor c = color;
    c.setAlphaF(0.55f);
    return c;
}

BlockSelectionState blockSelectionState(bool atomic, const MutableDocument &document, const QString &nodeId,
                                            const std::optional<DocumentSelection> &selection) {
    if (!selection)
        return BlockSelectionState::none;
    const QString &baseId = selection->base().nodeId();
    const QString &extentId = selection->extent().nodeId();
    // Inside a single node the answer comes from the ids and the caret state alone. The document
    // is not consulted, so callers that need the node to exist must check that themselves.
    if (baseId == extentId) {
        if (baseId != nodeId)
            return BlockSelectionState::none;
        if (selection->isCollapsed() && !atomic)
            return BlockSelectionState::none;
        return BlockSelectionState::solo;
    }
    const int index = document.getNodeIndexById(nodeId);
    const auto span = spanOf(document, *selection);
    if (index < 0 || !span || index < span->first() || index > span->last())
        return BlockSelectionState::none;
    // Strictly between the two ends a block is covered completely, so the end positions matter
    // just for the first and last block.
    if (index > span->first() && index < span->last())
        return BlockSelectionState::swept;
    if (atomic)
        return BlockSelectionState::swept;
    const auto node = document.getNodeAt(index);
    const bool baseFirst = span->baseIndex <= span->extentIndex;
    const DocumentPosition &firstPos = baseFirst ? selection->base() : selection->extent();
    const DocumentPosition &lastPos = baseFirst ? selection->extent() : selection->base();
    // The two ends lie in different nodes here, so this block is one end or the other, not both.
    // With a selection from the end of block 2 to the middle of block 4, block 2 is merely touched
    // and reads none, while 3 and 4 read swept.
    const bool touchesOnly = index == span->first()
                                 ? firstPos.nodePosition().isEquivalentTo(node->endPosition())
                                 : lastPos.nodePosition().isEquivalentTo(node->beginningPosition());
    return touchesOnly ? BlockSelectionState::none : BlockSelectionState::swept;
}

std::optional<DocumentSelection> wholeBetween(const MutableDocument &document, const QString &fromId,
                                              const QString &toId) {
    const auto from = document.getNodeById(fromId);
    const auto to = document.getNodeById(toId);
    if (!from || !to)
        return std::nullopt;
    // Going upwards, the base sits at the end of its node so that this node stays fully covered.
    // The base node is the same in both directions, which lets repeated extension pivot on it:
    // from block 5, extending to 2 and then to 8 covers 2 to 5, then 5 to 8.
    if (document.getNodeIndexById(toId) < document.getNodeIndexById(fromId))
        return DocumentSelection(DocumentPosition(fromId, from->endPosition()), DocumentPosition(toId, to->beginningPosition()));
    return DocumentSelection(DocumentPosition(fromId, from->beginningPosition()), DocumentPosition(toId, to->endPosition()));
}

std::optional<DocumentSelection> extendWholeBlocksTo(const MutableDocument &document,
                                                       const std::optional<DocumentSelection> &selection,
                                                       const QString &nodeId) {
    if (!selection)
        return std::nullopt;
    return wholeBetween(document, selection->base().nodeId(), nodeId);
}

std::optional<QString> mathBlockAlignToStore(const QVariant &value) {
    // The match is exact and case-sensitive. A value of another type, or the string "center",
    // gives none, which mathBlockAlign then shows as the default.
    if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString();
        if (s == QStringLiteral("left") || s == QStringLiteral("right"))
            return s;
    }
    return std::nullopt;
}

QString mathBlockAlign(const QVariant &value) { return mathBlockAlignToStore(value).value_or(QStringLiteral("center")); }

QStringList selectedBodyNodeIds(const MutableDocument &document, const std::optional<DocumentSelection> &selection) {
    QStringList ids;
    if (!selection)
        return ids;
    const auto span = spanOf(document, *selection);
    if (!span)
        return ids;
    for (int i = span->first(); i <= span->last(); ++i) {
        const QString id = document.getNodeAt(i)->id();
        if (id != kVirtualHeaderId && id != kVirtualFooterId)
            ids.push_back(id);
    }
    return ids;
}

SelectionComposition selectionComposition(const MutableDocument &document, const WholeBlockTest &isWholeBlock,
                                              const std::optional<DocumentSelection> &selection) {
    SelectionComposition out;
    if (!selection)
        return out;
    // An empty test function would throw when called, so it is checked first. Without one no block
    // counts as whole and the kind is none or text.
    auto whole = [&](const QString &id) {
        const auto node = document.getNodeById(id);
        return node && isWholeBlock && isWholeBlock(node);
    };
    if (selection->base().nodeId() == selection->extent().nodeId()) {
        const QString &id = selection->base().nodeId();
        // blockSelectionState would report solo for a vanished node, since it compares just ids in
        // this case.
        if (!document.getNodeById(id))
            return out;
        // Passing true for atomic makes a bare caret in a whole block count as selecting it. In
        // other nodes a caret leaves the result at none.
        if (whole(id) && blockSelectionState(true, document, id, selection) == BlockSelectionState::solo) {
            out.kind = SelectionKind::block;
            out.blockId = id;
            out.nodeCount = 1;
        } else if (!selection->isCollapsed()) {
            out.kind = SelectionKind::text;
            out.nodeCount = 1;
        }
        return out;
    }
    const QStringList ids = selectedBodyNodeIds(document, selection);
    if (ids.isEmpty())
        return out;
    for (const QString &id : ids)
        if (whole(id))
            out.blockIds.push_back(id);
    out.kind = out.blockIds.isEmpty() ? SelectionKind::text : SelectionKind::mixed;
    // The count leaves out the virtual header and footer, so a selection from the header into the
    // first body block gives 1.
    out.nodeCount = int(ids.size());
    return out;
}

std::optional<DocumentSelection> BlockSelectionContext::currentSelection() const {
    if (!composer)
        return std::nullopt;
    return composer->selectionNotifier().value();
}

// An unchanged selection is not set again, but focus is still requested, so clicking a block that
// is already selected brings the keyboard back to the editor.
void BlockSelectionContext::apply(const DocumentSelection &selection) const {
    if (composer && currentSelection() != selection)
        composer->setSelectionWithReason(selection, folivane::SelectionReason::userInteraction);
    if (focusEditor)
        focusEditor();
}

void BlockSelectionContext::selectWholeNode(const QString &nodeId) const {
    if (!document)
        return;
    const auto node = document->getNodeById(nodeId);
    if (!node)
        return;
    const Qt::KeyboardModifiers mods =
        keyboardModifiers ? keyboardModifiers() : QGuiApplication::queryKeyboardModifiers();
    const auto current = currentSelection();
    // Shift without a selection, or with a base node that no longer exists, falls through to
    // selecting the clicked block alone.
    if ((mods & Qt::ShiftModifier) && current) {
        if (auto extended = extendWholeBlocksTo(*document, current, nodeId)) {
            apply(*extended);
            return;
        }
    }
    apply(DocumentSelection(DocumentPosition(nodeId, node->beginningPosition()),
                            DocumentPosition(nodeId, node->endPosition())));
}

void BlockSelectionContext::selectWholeNodeOrClear(const QString &nodeId, QPointF globalPoint,
                                                     const QString &componentKey) const {
    const std::optional<QRectF> box = componentGlobalRect ? componentGlobalRect(componentKey) : std::nullopt;
    // Without a usable box the distance cannot be judged, so the click counts as a hit. With a box
    // spanning x 100 to 200, the accepted range is 94 to 206: a point at 205 selects and one at
    // 207 clears.
    if (box && !box->isEmpty()) {
        const QRectF hit = box->adjusted(-kSelectByPointInflate, -kSelectByPointInflate, kSelectByPointInflate,
                                         kSelectByPointInflate);
        if (!hit.contains(globalPoint)) {
            if (composer && currentSelection())
                composer->clearSelection();
            return;
        }
    }
    selectWholeNode(nodeId);
}

bool BlockSelectionContext::shouldDeferRightClick(const QString &nodeId) const {
    const SelectionComposition c = composition();
    // containsBlock also matches a block selected alone, so the kind is tested as well to keep
    // that case out.
    return c.kind == SelectionKind::mixed && c.containsBlock(nodeId);
}

SelectionComposition BlockSelectionContext::composition() const {
    if (!document)
        return {};
    return selectionComposition(*document, isBlockForComposition, currentSelection());
}

} // namespace zd

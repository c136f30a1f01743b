#pragma once
// Moves a contiguous run of body blocks one step up, one step down or to a given place, as one
// undoable edit saved at once, then puts the caret back where the user expects it and brings
// the moved blocks into view. Body blocks are the nodes other than the virtual header and footer.
#include "folivane/model/document_position.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace folivane {
class MutableDocument;
}

namespace zd {

// What a move reaches of the editor.
class BlockMoveContext {
public:
    virtual ~BlockMoveContext() = default;
    virtual folivane::MutableDocument &document() = 0;
    // Index of the first body block: 1 when the virtual header is shown, else 0.
    virtual int virtualHeaderOffset() const = 0;
    virtual std::optional<folivane::DocumentSelection> currentSelection() const = 0;
    // Sets the composer's selection directly (no edit request).
    virtual void setSelection(const folivane::DocumentSelection &selection) = 0;
    // A forced undo snapshot taken before anything moves.
    virtual void pushHistorySnapshot(const QString &reason) = 0;
    // Drops the per-block serialisation caches, block order and cached draft text.
    virtual void invalidateCaches() = 0;
    // Marks the document dirty and emits the draft at once.
    virtual void markDirtyAndSerialize(const QString &reason) = 0;
    // After the next frame, scrolls the node into view.
    virtual void ensureNodeVisible(const QString &nodeId) = 0;
    virtual void refreshUI() = 0;
};

class BlockMoveEngine {
public:
    // Moves the blocks `ids` (one contiguous run) by `direction` (-1 up, +1 down) or before the
    // node now at `targetIndex`. True when the document changed; every refusal leaves the
    // document, the selection and the history untouched.
    static bool moveBlocks(BlockMoveContext &context, const QStringList &ids, std::optional<int> direction,
                           std::optional<int> targetIndex);
    // Ids of the body blocks from the selection's base node to its extent node, in document order.
    static QStringList getSelectedBodyNodeIds(const folivane::MutableDocument &document,
                                              const std::optional<folivane::DocumentSelection> &selection);
    // Index of the last node that is neither the virtual header nor the footer; -1 when none.
    static int getLastBodyNodeIndex(const folivane::MutableDocument &document);

private:
    static void executeMove(BlockMoveContext &context, int first, int last, int target, bool snapshotTaken);
    static void restoreSelectionToNode(BlockMoveContext &context, const QString &nodeId);
    static void restoreSelectionKeepOffset(BlockMoveContext &context, const QString &nodeId,
                                           const folivane::NodePosition &old);
};

} // namespace zd

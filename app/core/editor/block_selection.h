#pragma once
// Whole-block selection: how a selection reads over whole blocks (rules, attachments, math,
// images, tables, sections...), how a block decides it shows as selected, and the context
// every whole-block view uses to select itself with a click, extend with Shift, or clear the
// selection by a click beside it.
#include "folivane/model/document_position.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace folivane {
class DocumentNode;
class MutableDocument;
class MutableDocumentComposer;
} // namespace folivane

namespace zd {

enum class BlockSelectionState { none, solo, swept };
enum class SelectionKind { none, text, block, mixed };

// What a selection holds in terms of whole blocks.
struct SelectionComposition {
    SelectionKind kind = SelectionKind::none;
    // The block selected alone (kind block).
    std::optional<QString> blockId;
    // The whole blocks inside a selection over several nodes (kind mixed).
    QStringList blockIds;
    // Body blocks covered: 0 for none, 1 inside one node.
    int nodeCount = 0;
    bool containsBlock(const QString &id) const { return blockId == id || blockIds.contains(id); }
    bool operator==(const SelectionComposition &) const = default;
};

using WholeBlockTest = std::function<bool(const std::shared_ptr<const folivane::DocumentNode> &)>;

// The fill a selected block shows (the colour at 30 % opacity) and the border of a block
// selected alone (the colour at alpha 0.55).
QColor blockSelectionFill(const QColor &color);
QColor blockSelectionEdge(const QColor &color);

// How the block `nodeId` shows under `selection`. `atomic`: a caret in the block, or a
// selection that only touches its edge, counts as selecting it.
BlockSelectionState blockSelectionState(bool atomic, const folivane::MutableDocument &document,
                                            const QString &nodeId,
                                            const std::optional<folivane::DocumentSelection> &selection);

// From the selection's base node (taken whole) to `nodeId` (taken whole); none without a
// selection or when either node is missing.
std::optional<folivane::DocumentSelection>
extendWholeBlocksTo(const folivane::MutableDocument &document,
                      const std::optional<folivane::DocumentSelection> &selection, const QString &nodeId);

// From the start node taken whole to the target node taken whole: from the start's end back to
// the target's beginning when the target lies above, else from the start's beginning to the
// target's end. None when either node is missing.
std::optional<folivane::DocumentSelection> wholeBetween(const folivane::MutableDocument &document,
                                                        const QString &fromId, const QString &toId);

// A math block's alignment as shown ("left", "right", else "center"), and as stored ("left" or
// "right"; none for the default centre).
QString mathBlockAlign(const QVariant &value);
std::optional<QString> mathBlockAlignToStore(const QVariant &value);

// Ids of the nodes a selection covers, in document order, without the virtual header and footer.
QStringList selectedBodyNodeIds(const folivane::MutableDocument &document,
                                  const std::optional<folivane::DocumentSelection> &selection);

SelectionComposition selectionComposition(const folivane::MutableDocument &document,
                                              const WholeBlockTest &isWholeBlock,
                                              const std::optional<folivane::DocumentSelection> &selection);

// Made by the editor on each build and handed to every builder that draws whole blocks.
struct BlockSelectionContext {
    folivane::MutableDocumentComposer *composer = nullptr;
    const folivane::MutableDocument *document = nullptr;
    // Gives the editor keyboard focus unless it already has it.
    std::function<void()> focusEditor;
    // The editor's ink colour (the text colour of the paper).
    QColor color;
    WholeBlockTest isBlockForComposition;
    // Opens the editor's context menu for the current selection at a global position.
    std::function<void(QPointF)> showContextMenu;
    // The global rectangle of a laid-out component found by its key; none before layout.
    std::function<std::optional<QRectF>(const QString &componentKey)> componentGlobalRect;
    // The hardware keyboard's modifiers; the platform's state when not set.
    std::function<Qt::KeyboardModifiers()> keyboardModifiers;

    // The current selection: the value of the composer's selection notifier (the held one while paused).
    std::optional<folivane::DocumentSelection> currentSelection() const;
    // Selects the block whole (Shift held with a selection: extends to whole blocks up to it),
    // then focuses the editor. An id that is not in the document does nothing.
    void selectWholeNode(const QString &nodeId) const;
    // Like selectWholeNode, but a point more than 6 px beside the block's laid-out box clears
    // the selection instead.
    void selectWholeNodeOrClear(const QString &nodeId, QPointF globalPoint, const QString &componentKey) const;
    // True when the block lies inside a selection over several nodes: its right click then
    // opens the editor's menu for the whole selection instead of the block's own.
    bool shouldDeferRightClick(const QString &nodeId) const;
    SelectionComposition composition() const;

private:
    void apply(const folivane::DocumentSelection &selection) const;
};

} // namespace zd

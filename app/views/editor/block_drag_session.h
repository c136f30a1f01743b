#pragma once
// The rich editor's side of block dragging: it makes the editor's block drag controller on
// first use, with the layout provider, the move context and the editor's answers to every
// question of a drag (the dragged group, the block under the pointer, where a drop between
// blocks really goes, side drops, drops on free boards), and keeps what a drag needs to know
// of the editor meanwhile. The section pill and a free card pulled off its board feed their
// drags through it; after a group is dropped the group is selected as whole blocks.
#include "core/editor/block_drag_controller.h"
#include "core/editor/card_extraction.h"
#include "core/editor/drag_move_plan.h"
#include "core/editor/side_section_drops.h"
#include "views/editor/block_drag_layout_provider.h"
#include "views/editor/block_move_context_impl.h"
#include "views/editor/free_card_mover.h"
#include "views/editor/section_grip_drag.h"

#include "folivane/layout/notifiers.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QEvent;

namespace zd {

class RichDocEditor;

// The free section a block drag would drop into, for its board's highlight.
class DropTargetSectionNotifier : public folivane::ChangeNotifier {
public:
    const std::optional<QString> &value() const { return m_value; }
    void set(const std::optional<QString> &value) {
        if (value == m_value)
            return;
        m_value = value;
        notify();
    }

private:
    std::optional<QString> m_value;
};

class BlockDragSession final : public BlockDragEditorOps,
                               public DropGeometry,
                               public FreeCardHandOff,
                               public SectionPillDragOps {
public:
    explicit BlockDragSession(RichDocEditor &editor);
    ~BlockDragSession() override;
    BlockDragSession(const BlockDragSession &) = delete;
    BlockDragSession &operator=(const BlockDragSession &) = delete;

    // Made on first use, with its listeners; disposed with this session.
    BlockDragController &controller();
    BlockDragLayoutProviderImpl &layout() { return m_layout; }
    // Ends any drag and disposes the controller; the editor is going away.
    void dispose();
    BlockMoveContextImpl &moveContext() { return m_moves; }

    // ---- what a drag knows of the editor
    // The selected blocks the running handle drag carries.
    const std::optional<QStringList> &draggedGroup() const { return m_draggedGroup; }
    // The free card being dragged off its board.
    const std::optional<CardDragOut> &cardDragOut() const { return m_cardDragOut; }
    PendingDropGaps &pendingDropGaps() { return m_pendingDropGaps; }
    DropTargetSectionNotifier &dropTargetSection() { return m_dropTargetSection; }

    // ---- the first-use hint of block dragging: nothing shows it yet; a drag dismisses it once
    bool blockDragHintVisible() const { return m_hintVisible; }
    bool blockDragHintDismissed() const { return m_hintDismissed; }
    void setBlockDragHintVisible(bool visible) { m_hintVisible = visible; }
    // The pane records the app setting that the hint was seen.
    std::function<void()> onBlockDragHintShown;
    void dismissBlockDragHint();

    // ---- a section dragged by its header's pill
    void onSectionPillDragStart(const QString &headerId, QPointF globalPosition, bool fromPill) override;
    void onSectionPillDragMove(QPointF globalPosition) override;
    void onSectionPillDragEnd() override;
    void onSectionPillDragCancel() override;

    // ---- a free card pulled off its board (FreeCardHandOff)
    void onCardDragOutside(const QString &sectionId, const QString &cardId, std::optional<QPointF> globalPosition,
                            QPointF grabOffset) override;
    void onCardDropOutside() override;
    // Moves a card just dropped on a board sideways, once its height is known, when its grip
    // would crowd another card; gives up once the user moved it or 1500 ms have passed.
    void checkDropGripGap(const QString &sectionId);

    // Escape ends a running drag with nothing moved; true when it did.
    bool handleKey(QEvent *event);

    // ---- BlockDragEditorOps
    std::optional<DragMoveAdjustment> adjustDragMove(const QStringList &ids, int targetIndex) override;
    bool commitDragMove(const QStringList &ids, int targetIndex) override;
    QStringList dragGroupFor(const QString &nodeId) override;
    std::optional<BlockHit> hitTestNodeAt(QPointF globalPoint) override;
    void onBlockHandleTap(const QString &nodeId) override;
    void onSectionDrop(const QString &nodeId, const SectionDropTarget &target) override;
    void onSideDrop(const QStringList &ids, const SideDropTarget &target) override;
    std::optional<SectionDropTarget> sectionDropAt(const QString &nodeId, QPointF globalPoint) override;
    std::optional<SideDropTarget> sideDropAt(const QStringList &ids, QPointF globalPoint) override;
    // Whether a drop gap may open before the block: it stands in no row of a section.
    bool dropGapAllowedBefore(const QString &nodeId) const;

    // ---- DropGeometry
    std::optional<QRectF> nodeGlobalRect(const QString &nodeId) const override;
    std::optional<BlockHit> hitTestNodeAt(QPointF globalPoint) const override;
    std::optional<double> pointerY() const override;
    double lastLayoutWidth() const override;
    bool isGroupedSection(const QString &headerId) const override;
    std::optional<std::pair<FreeCardBox, QString>> freeSectionDropBoxAt(QPointF globalPoint,
                                                                         const std::optional<QString> &excluded,
                                                                         QPointF grab, QPointF displayOffset,
                                                                         double w) const override;
    bool showsFreeBoards() const override;

private:
    void syncSectionDropHighlight();
    void onBlockDragStateForHint();
    void reselectDraggedGroup();
    DragMoves moves() { return DragMoves(editorState(), m_cardDragOut, *this); }
    SideSectionDrops drops() {
        return SideSectionDrops(editorState(), m_draggedGroup, m_cardDragOut, *this, m_pendingDropGaps);
    }
    RichDocEditorState &editorState() const;

    RichDocEditor &m_editor;
    BlockDragLayoutProviderImpl m_layout{m_editor};
    BlockMoveContextImpl m_moves{m_editor};
    std::unique_ptr<BlockDragController> m_controller;
    std::optional<QStringList> m_draggedGroup;
    std::optional<CardDragOut> m_cardDragOut;
    PendingDropGaps m_pendingDropGaps;
    DropTargetSectionNotifier m_dropTargetSection;
    bool m_hintVisible = false;
    bool m_hintDismissed = false;
};

} // namespace zd

#pragma once
// The two drops that end a block drag somewhere other than between blocks. Beside a plain
// block (left or right of it) the dragged blocks and that block become a new two-column
// section; beside a column section shown as a row they become a new column of it (three at
// most). On a free board they become one new card at the drop point. Each is one undo step;
// every rule is checked again at the drop against the document as it is then.
#include "core/editor/drag_move_plan.h"
#include "core/editor/section_model.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

class RichDocEditorState;

// Side zones and bars of a side drop, and the layout width from which side drops are offered.
inline constexpr double kSideDropMinLayoutWidth = 600;
inline constexpr double kSideBarWidth = 3;
// Where a card dropped on a board starts from the pointer, in display units.
inline constexpr QPointF kDroppedCardDisplayOffset{12, 12};

// A card just dropped on a board, for the check that keeps it clear of the other cards' grips
// once its height is known: when it was dropped, the box it got and its leader.
struct PendingDropGap {
    qint64 atMs = 0;
    FreeCardBox box{0, 0, 320};
    QString cardId;
};
using PendingDropGaps = QHash<QString, PendingDropGap>;

// The bar drawn for a side drop: 3 wide, as high as the rectangle, 9 left of it or 6 right of it.
QRectF sideBarRect(const QRectF &rect, SideDropTarget::Side side);

class SideSectionDrops {
public:
    // `draggedGroup`: the selected blocks the running drag carries, if any.
    SideSectionDrops(RichDocEditorState &state, const std::optional<QStringList> &draggedGroup,
                     const std::optional<CardDragOut> &cardDragOut, const DropGeometry &geometry,
                     PendingDropGaps &pendingDropGaps)
        : m_state(state), m_draggedGroup(draggedGroup), m_cardDragOut(cardDragOut), m_geometry(geometry),
          m_pendingDropGaps(pendingDropGaps) {}

    std::optional<SideDropTarget> sideDropAt(const QStringList &ids, QPointF globalPoint) const;
    void onSideDrop(const QStringList &ids, const SideDropTarget &target);
    void makeSectionBySideDrop(const QString &anchorId, const QStringList &ids, SideDropTarget::Side side);
    void addColumnBySideDrop(const QString &headerId, const QStringList &ids, SideDropTarget::Side side);
    // A block that may become a member: not a header, an opaque block, a member or a blank line.
    bool canJoinSection(const QString &id, const QHash<QString, QString> &membership) const;
    // The columns a column section would have with the ids in a column of their own; none past three.
    std::optional<int> columnsAfterAddingSide(const DocumentNodePtr &header, const QStringList &ids) const;

    std::optional<SectionDropTarget> sectionDropAt(const QString &draggedId, QPointF globalPoint) const;
    void onSectionDrop(const QString &draggedId, const SectionDropTarget &target);
    // The blocks a drag of `draggedId` would put on a board; none when any of them may not go.
    std::optional<QStringList> blocksDroppableIntoSection(const QString &draggedId) const;
    void moveBlocksIntoSection(const QStringList &ids, const QString &headerId, const FreeCardBox &box,
                               const std::optional<QString> &leftSection);

private:
    bool isCardDrag(const QString &draggedId) const { return m_cardDragOut && m_cardDragOut->cardId == draggedId; }
    RichDocEditorState &m_state;
    const std::optional<QStringList> &m_draggedGroup;
    const std::optional<CardDragOut> &m_cardDragOut;
    const DropGeometry &m_geometry;
    PendingDropGaps &m_pendingDropGaps;
};

} // namespace zd

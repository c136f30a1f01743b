#pragma once
// One drag of a document block (or of a group of selected blocks) from the press on its drag
// handle to the release or a cancel. While the pointer moves the controller decides what the
// drop would do: insert the blocks between two body blocks, drop them into a free section, or
// drop them beside a block to make or widen a column section. It keeps that decision for the
// drag overlay, scrolls the editor near its top and bottom edges, and at the end moves the
// blocks, hands the drop to the editor or reports a plain tap on the handle.
//
// It owns no geometry and no document logic: the editor answers through BlockDragEditorOps,
// the layout through BlockDragLayoutProvider, and plain moves go through the block move engine.
// Every change of its state notifies its listeners.
#include "folivane/layout/notifiers.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace zd {

class BlockMoveContext;
class Clock;

enum class DropZone { before, after, deadZone };

// Where y falls in a block of `height` starting at `top`: the first 45 % before it, the last
// 45 % after it, the band between (bounds included) a dead zone. A block of no height is all
// dead zone.
DropZone calculateDropZone(double y, double top, double height);
// Logical pixels to scroll per tick for a pointer `y` below the editor's top in an editor
// `editorHeight` high: up to 10 within 48 of either edge, growing quadratically to the edge.
double calculateAutoScrollDelta(double y, double editorHeight);

struct BlockHit {
    QString nodeId;
    QRectF globalRect;
};

// A drop into a free section at a global position.
struct SectionDropTarget {
    QString sectionId;
    QPointF globalPosition;
    bool operator==(const SectionDropTarget &) const = default;
};

// A drop beside a block: the indicator bar, the column section joined (none: a new one).
struct SideDropTarget {
    enum class Side { left, right };
    QString besideNodeId;
    QRectF indicator;
    std::optional<QString> sectionId;
    Side side = Side::right;
    bool operator==(const SideDropTarget &) const = default;
};

// The editor's correction of a move: other ids, another document index, and whether the
// corrected target must be kept even when it looks like no move.
struct DragMoveAdjustment {
    QStringList ids;
    int targetIndex = 0;
    bool forced = false;
};

// What the drag asks of the editor.
class BlockDragEditorOps {
public:
    virtual ~BlockDragEditorOps() = default;
    virtual std::optional<DragMoveAdjustment> adjustDragMove(const QStringList &ids, int targetIndex) = 0;
    // True when the editor moved the blocks itself (moves into, out of or inside sections).
    virtual bool commitDragMove(const QStringList &ids, int targetIndex) = 0;
    // The selected blocks that move together with `nodeId`; empty when it moves alone.
    virtual QStringList dragGroupFor(const QString &nodeId) = 0;
    virtual std::optional<BlockHit> hitTestNodeAt(QPointF globalPoint) = 0;
    virtual void onBlockHandleTap(const QString &nodeId) = 0;
    virtual void onSectionDrop(const QString &nodeId, const SectionDropTarget &target) = 0;
    virtual void onSideDrop(const QStringList &ids, const SideDropTarget &target) = 0;
    virtual std::optional<SectionDropTarget> sectionDropAt(const QString &nodeId, QPointF globalPoint) = 0;
    virtual std::optional<SideDropTarget> sideDropAt(const QStringList &ids, QPointF globalPoint) = 0;
};

// What the drag reads of the laid-out document and its scrolling.
class BlockDragLayoutProvider {
public:
    virtual ~BlockDragLayoutProvider() = default;
    // The body block whose rows cover the global y, when any.
    virtual std::optional<BlockHit> hitTestNodeAtGlobalY(double globalY) const = 0;
    // The document's nodes without the virtual header and footer, in order.
    virtual QStringList bodyNodeIds() const = 0;
    // A node's index in the whole document; -1 when it is not in it.
    virtual int documentIndexOf(const QString &nodeId) const = 0;
    virtual std::optional<QRectF> globalRectOf(const QString &nodeId) const = 0;
    virtual std::optional<QRectF> editorGlobalRect() const = 0;
    // The scroll offset; none while no scroll position is attached.
    virtual std::optional<double> scrollOffset() const = 0;
    virtual double maxScrollExtent() const = 0;
    virtual void jumpTo(double offset) = 0;
};

// The height and owner of a drop gap opened in the layout. The drag keeps it empty (the
// indicator line alone shows the target) and sets it at each change of target so that its
// listeners hear of both.
class BlockDropGapNotifier : public folivane::ChangeNotifier {
public:
    using Value = std::optional<std::pair<double, QString>>;
    const Value &value() const { return m_value; }
    // Stores a different value and notifies; an equal one notifies only when `instant`.
    void set(Value value, bool instant = false);

private:
    Value m_value;
};

class BlockDragController : public folivane::ChangeNotifier {
public:
    enum class PointerEvent { move, up, cancel, other };
    static constexpr double kMoveSlop = 4;
    static constexpr double kSideDropDistance = 24;
    static constexpr int kAutoScrollTickMs = 16;

    BlockDragController(BlockDragEditorOps &editor, BlockDragLayoutProvider &layout, BlockMoveContext &moves,
                        Clock *clock = nullptr);
    ~BlockDragController() override;
    BlockDragController(const BlockDragController &) = delete;
    BlockDragController &operator=(const BlockDragController &) = delete;

    // A press on a handle starts a drag with its pointer, whose events then come through
    // routePointerEvent; without a pointer the editor feeds the drag through the external calls.
    void startDrag(const QString &nodeId, QPointF globalPosition, std::optional<int> pointer = std::nullopt);
    void routePointerEvent(int pointer, PointerEvent event, QPointF globalPosition);
    void dragMoveExternal(QPointF globalPosition, std::optional<double> probeY = std::nullopt);
    void dragEndExternal();
    // Ends a running drag with nothing moved and no tap.
    void cancelDrag();
    void onBlockHover(const std::optional<QString> &nodeId);
    void dispose();

    bool isDragging() const { return m_dragging; }
    const std::optional<QString> &draggedNodeId() const { return m_draggedNodeId; }
    const QStringList &draggedIds() const { return m_draggedIds; }
    QPointF startPosition() const { return m_startPosition; }
    QPointF currentPosition() const { return m_currentPosition; }
    bool moved() const { return m_moved; }
    const std::optional<int> &pointer() const { return m_pointer; }
    const std::optional<int> &dropIndex() const { return m_dropIndex; }
    const std::optional<int> &lastDropIndex() const { return m_lastDropIndex; }
    const std::optional<double> &dropLineY() const { return m_dropLineY; }
    const std::optional<SectionDropTarget> &sectionDrop() const { return m_sectionDrop; }
    const std::optional<SideDropTarget> &sideDrop() const { return m_sideDrop; }
    const std::optional<QString> &hoveredNodeId() const { return m_hoveredNodeId; }
    bool autoScrolling() const;
    BlockDropGapNotifier &gapNotifier() { return m_gap; }

private:
    void onDragUpdate(QPointF globalPosition);
    void refreshTarget();
    void updateDropTarget(QPointF globalPoint);
    void setDropTarget(int index, const QStringList &bodyIds, double lineY);
    void updateAutoScroll();
    void scheduleAutoScrollTick();
    void doAutoScroll();
    void stopAutoScroll();
    void onDragEnd();
    void commitPlainMove();
    void resetDragState();
    void changed() { notify(); }

    BlockDragEditorOps &m_editor;
    BlockDragLayoutProvider &m_layout;
    BlockMoveContext &m_moves;
    Clock &m_clock;

    bool m_dragging = false;
    std::optional<QString> m_draggedNodeId;
    QStringList m_draggedIds;
    QPointF m_startPosition;
    QPointF m_currentPosition;
    bool m_moved = false;
    std::optional<int> m_pointer;
    bool m_routed = false;
    std::optional<int> m_dropIndex;
    std::optional<int> m_lastDropIndex;
    std::optional<double> m_dropLineY;
    std::optional<SectionDropTarget> m_sectionDrop;
    std::optional<SideDropTarget> m_sideDrop;
    std::optional<double> m_probeY;
    std::optional<QString> m_hoveredNodeId;
    std::optional<quint64> m_scrollTimer;
    BlockDropGapNotifier m_gap;
    bool m_disposed = false;
};

} // namespace zd

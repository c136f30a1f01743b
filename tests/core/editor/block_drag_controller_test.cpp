// A block drag from the press on a handle to the drop: the target chosen under the pointer
// (gap, side drop, section drop), taps, groups, cancels, the editor's corrections and the
// auto-scroll near the editor's edges, over a plain document moved by the real move engine.
#include "block_drag_test_doubles.h"
#include "codec_test_support.h"

#include "core/editor/block_drag_controller.h"
#include "core/editor/block_move_engine.h"
#include "core/editor/rich_doc_editor_state.h"
#include "utils/clock.h"

#include "folivane/model/mutable_document.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// Blocks 40 px high one under the other from y 100, 500 wide; the editor spans y 0 to 600.
class Layout final : public BlockDragLayoutProvider {
public:
    explicit Layout(const DocMoves &moves) : m_moves(moves) {}
    double scroll = 100;
    double maxScroll = 1000;
    QList<double> jumps;
    QRectF rectAt(int i) const { return QRectF(0, 100 + 40 * i, 500, 40); }
    std::optional<BlockHit> hitTestNodeAtGlobalY(double y) const override {
        const QStringList ids = bodyNodeIds();
        for (int i = 0; i < ids.size(); ++i)
            if (rectAt(i).top() <= y && y < rectAt(i).bottom())
                return BlockHit{ids[i], rectAt(i)};
        return std::nullopt;
    }
    QStringList bodyNodeIds() const override {
        QStringList ids;
        for (const auto &n : m_moves.doc.nodes())
            ids << n->id();
        return ids;
    }
    int documentIndexOf(const QString &id) const override { return m_moves.doc.getNodeIndexById(id); }
    std::optional<QRectF> globalRectOf(const QString &id) const override {
        const int i = int(bodyNodeIds().indexOf(id));
        return i < 0 ? std::nullopt : std::optional<QRectF>(rectAt(i));
    }
    std::optional<QRectF> editorGlobalRect() const override { return QRectF(0, 0, 500, 600); }
    std::optional<double> scrollOffset() const override { return scroll; }
    double maxScrollExtent() const override { return maxScroll; }
    void jumpTo(double offset) override {
        scroll = offset;
        jumps << offset;
    }

private:
    const DocMoves &m_moves;
};

class Ops final : public BlockDragEditorOps {
public:
    QStringList group;
    std::optional<DragMoveAdjustment> adjustment;
    bool handles = false;
    std::optional<SectionDropTarget> section;
    std::optional<SideDropTarget> side;
    QStringList calls;
    int sideTests = 0;
    std::optional<DragMoveAdjustment> adjustDragMove(const QStringList &, int) override { return adjustment; }
    bool commitDragMove(const QStringList &ids, int target) override {
        calls << QStringLiteral("commit %1 @%2").arg(ids.join(','), QString::number(target));
        return handles;
    }
    QStringList dragGroupFor(const QString &) override { return group; }
    std::optional<BlockHit> hitTestNodeAt(QPointF) override { return std::nullopt; }
    void onBlockHandleTap(const QString &id) override { calls << "tap " + id; }
    void onSectionDrop(const QString &id, const SectionDropTarget &t) override { calls << "section " + id + " " + t.sectionId; }
    void onSideDrop(const QStringList &ids, const SideDropTarget &t) override {
        calls << "side " + ids.join(',') + " " + t.besideNodeId;
    }
    std::optional<SectionDropTarget> sectionDropAt(const QString &, QPointF) override { return section; }
    std::optional<SideDropTarget> sideDropAt(const QStringList &, QPointF) override {
        ++sideTests;
        return side;
    }
};

NodeList fourBlocks() {
    NodeList nodes;
    for (const char *id : {"a", "b", "c", "d"})
        nodes.push_back(para(id, AttributedText(QStringLiteral("text of ") + id)));
    return nodes;
}

class BlockDragTest : public ::testing::Test {
protected:
    DocMoves moves{fourBlocks()};
    Layout layout{moves};
    Ops ops;
    ManualClock clock;
    BlockDragController drag{ops, layout, moves, &clock};
    static constexpr int kPointer = 7;

    // Press on a block's handle, move through the points, release.
    void dragTo(const QString &id, std::initializer_list<QPointF> points, bool release = true) {
        drag.startDrag(id, QPointF(10, layout.globalRectOf(id)->center().y()), kPointer);
        for (QPointF p : points)
            drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::move, p);
        if (release)
            drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::up, points.size() ? *(points.end() - 1) : QPointF());
    }
};

} // namespace

TEST(BlockDragGeometry, DropZonesAndAutoScrollSpeeds) {
    const struct {
        double y, top, height;
        DropZone zone;
    } zones[] = {{100, 100, 40, DropZone::before}, {117, 100, 40, DropZone::before}, {118, 100, 40, DropZone::deadZone},
                 {122, 100, 40, DropZone::deadZone}, {123, 100, 40, DropZone::after},  {500, 100, 40, DropZone::after},
                 {0, 100, 40, DropZone::before},     {100, 100, 0, DropZone::deadZone}, {5, 100, 0, DropZone::deadZone}};
    for (const auto &z : zones)
        EXPECT_EQ(calculateDropZone(z.y, z.top, z.height), z.zone) << z.y << " in " << z.top << "+" << z.height;
    const struct {
        double y, delta;
    } speeds[] = {{0, -10}, {24, -2.5}, {48, 0}, {300, 0}, {552, 0}, {576, 2.5}, {600, 10}, {-30, -10}, {700, 10}};
    for (const auto &s : speeds)
        EXPECT_DOUBLE_EQ(calculateAutoScrollDelta(s.y, 600), s.delta) << s.y;
}

TEST_F(BlockDragTest, ADragBelowAnotherBlockMovesItThereAndATapOnlyReportsTheTap) {
    // b dragged into the lower part of d: the line at d's bottom, then the real move.
    dragTo("b", {QPointF(12, 200), QPointF(12, 250)}, false);
    EXPECT_TRUE(drag.isDragging());
    EXPECT_TRUE(drag.moved());
    EXPECT_EQ(drag.dropIndex(), 4);
    EXPECT_EQ(drag.dropLineY(), 260);
    drag.routePointerEvent(kPointer + 1, BlockDragController::PointerEvent::up, QPointF()); // another pointer
    EXPECT_TRUE(drag.isDragging());
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::up, QPointF(12, 250));
    EXPECT_FALSE(drag.isDragging());
    EXPECT_EQ(moves.order(), "a c d b");
    EXPECT_EQ(ops.calls, QStringList{"commit b @4"});
    EXPECT_EQ(moves.snapshots, 1);

    // A press and a release within 4 px: a tap on the handle, nothing moved.
    ops.calls.clear();
    dragTo("a", {QPointF(13, 122)});
    EXPECT_EQ(ops.calls, QStringList{"tap a"});
    EXPECT_EQ(moves.order(), "a c d b");
    // Dropped where it stands: the editor hears of it, the engine does nothing.
    ops.calls.clear();
    dragTo("c", {QPointF(12, 150), QPointF(12, 170)});
    EXPECT_EQ(ops.calls, QStringList{"commit c @2"});
    EXPECT_EQ(moves.order(), "a c d b");
    EXPECT_EQ(moves.snapshots, 1);
    // An editor that moves the blocks itself takes the drop.
    ops.handles = true;
    ops.calls.clear();
    dragTo("a", {QPointF(12, 230)});
    EXPECT_EQ(ops.calls, QStringList{"commit a @3"});
    EXPECT_EQ(moves.order(), "a c d b");
}

TEST_F(BlockDragTest, TheMiddleBandKeepsTheTargetAndTheVirtualBlocksDoNotDrag) {
    // Into the upper part of c (the gap before it), then the middle of d: the target stays.
    dragTo("a", {QPointF(12, 215), QPointF(12, 185)}, false);
    EXPECT_EQ(drag.dropIndex(), 2);
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::move, QPointF(12, 240));
    EXPECT_EQ(drag.dropIndex(), 2);
    EXPECT_EQ(drag.dropLineY(), 180);
    // Over the dragged block's own middle, too.
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::move, QPointF(12, 120));
    EXPECT_EQ(drag.dropIndex(), 2);
    drag.cancelDrag();

    // A first target in the middle band of another block is the gap before it.
    dragTo("a", {QPointF(12, 200)}, false);
    EXPECT_EQ(drag.dropIndex(), 2);
    EXPECT_EQ(drag.dropLineY(), 180);
    // A pointer cancel ends the drag with nothing moved and no tap.
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::cancel, QPointF());
    EXPECT_FALSE(drag.isDragging());
    EXPECT_FALSE(drag.dropIndex());
    EXPECT_TRUE(ops.calls.isEmpty());
    EXPECT_EQ(moves.order(), "a b c d");

    for (const QString &id : {kVirtualHeaderId, kVirtualFooterId}) {
        drag.startDrag(id, QPointF(10, 10), kPointer);
        EXPECT_FALSE(drag.isDragging()) << id.toStdString();
    }
}

TEST_F(BlockDragTest, SelectedBlocksMoveTogetherOnlyFromOneOfTheirHandles) {
    ops.group = {"a", "b"};
    drag.startDrag("c", QPointF(10, 190), kPointer);
    EXPECT_EQ(drag.draggedIds(), QStringList{"c"});
    drag.cancelDrag();
    dragTo("b", {QPointF(12, 250)});
    EXPECT_EQ(moves.order(), "c d a b");
}

TEST_F(BlockDragTest, SideAndSectionDropsWinOverTheGapAndGoToTheEditor) {
    ops.side = SideDropTarget{QStringLiteral("d"), QRectF(490, 220, 4, 40), std::nullopt, SideDropTarget::Side::right};
    // 20 px sideways: no side drop is looked for.
    dragTo("a", {QPointF(30, 250)}, false);
    EXPECT_EQ(ops.sideTests, 0);
    EXPECT_EQ(drag.dropIndex(), 4);
    // 24 px: the side drop clears the gap.
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::move, QPointF(34, 250));
    EXPECT_EQ(ops.sideTests, 1);
    EXPECT_EQ(drag.sideDrop(), ops.side);
    EXPECT_FALSE(drag.dropIndex());
    EXPECT_FALSE(drag.dropLineY());
    // A free section under the pointer wins over both.
    ops.section = SectionDropTarget{QStringLiteral("s1"), QPointF(300, 235)};
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::move, QPointF(300, 235));
    EXPECT_EQ(drag.sectionDrop(), ops.section);
    EXPECT_FALSE(drag.sideDrop());
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::up, QPointF(300, 235));
    EXPECT_EQ(ops.calls, QStringList{"section a s1"});
    ops.section.reset();
    ops.calls.clear();
    dragTo("b", {QPointF(60, 235)});
    EXPECT_EQ(ops.calls, QStringList{"side b d"});
    EXPECT_EQ(moves.order(), "a b c d");
}

TEST_F(BlockDragTest, TheEditorsCorrectionMovesTheLineAndTheTarget) {
    // The editor sends any drop to the place before b (document index 1).
    ops.adjustment = DragMoveAdjustment{{"d"}, 1, true};
    dragTo("d", {QPointF(12, 180)}, false);
    EXPECT_EQ(drag.dropIndex(), 1);
    EXPECT_EQ(drag.dropLineY(), 140);
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::up, QPointF(12, 180));
    EXPECT_EQ(moves.order(), "a d b c");
    // A correction past the end puts the line under the lowest block.
    ops.adjustment = DragMoveAdjustment{{"a"}, 9, false};
    dragTo("a", {QPointF(12, 150)}, false);
    EXPECT_EQ(drag.dropIndex(), 4);
    EXPECT_EQ(drag.dropLineY(), 260);
    drag.cancelDrag();
}

TEST_F(BlockDragTest, NearTheTopEdgeTheEditorScrollsUntilTheDocumentTopOrTheDrop) {
    int notified = 0;
    drag.addListener([&] { ++notified; });
    dragTo("c", {QPointF(12, 24)}, false);
    ASSERT_TRUE(drag.autoScrolling());
    clock.advance(16);
    EXPECT_EQ(layout.jumps, (QList<double>{97.5}));
    clock.advance(16 * 3);
    EXPECT_EQ(layout.jumps.size(), 4);
    EXPECT_DOUBLE_EQ(layout.scroll, 90);
    // At the edge the speed is 10 per tick; at the document's top the offset stays and the
    // target is not looked for again.
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::move, QPointF(12, 0));
    clock.advance(16 * 20);
    EXPECT_DOUBLE_EQ(layout.scroll, 0);
    const qsizetype jumps = layout.jumps.size();
    const int before = notified;
    clock.advance(16 * 5);
    EXPECT_EQ(layout.jumps.size(), jumps);
    EXPECT_EQ(notified, before);
    EXPECT_TRUE(drag.autoScrolling());
    // Back in the middle the timer stops; a release stops it for good.
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::move, QPointF(12, 300));
    EXPECT_FALSE(drag.autoScrolling());
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::move, QPointF(12, 590));
    EXPECT_TRUE(drag.autoScrolling());
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::up, QPointF(12, 590));
    EXPECT_FALSE(drag.autoScrolling());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(BlockDragTest, AnOutsideFeedUsesItsProbeAndCommitsWithoutATap) {
    drag.startDrag("a", QPointF(10, 120));
    // The probe's y picks the block, not the pointer's.
    drag.dragMoveExternal(QPointF(12, 121), 250.0);
    EXPECT_EQ(drag.dropIndex(), 4);
    // Pointer events are not routed to a drag without a pointer.
    drag.routePointerEvent(kPointer, BlockDragController::PointerEvent::up, QPointF());
    EXPECT_TRUE(drag.isDragging());
    drag.dragEndExternal();
    EXPECT_EQ(moves.order(), "b c d a");
    EXPECT_EQ(ops.calls, QStringList{"commit a @4"});
    // Disposed, it starts no drag.
    drag.dispose();
    drag.startDrag("b", QPointF(10, 120), kPointer);
    EXPECT_FALSE(drag.isDragging());
}

TEST_F(BlockDragTest, TheOutsideEntriesAndTheHoverDoNothingOutOfTurn) {
    int notes = 0;
    drag.addListener([&] { ++notes; });
    // Idle: the outside feed neither moves nor ends anything, nor keeps its probe.
    drag.dragEndExternal();
    drag.dragMoveExternal(QPointF(12, 121), 250.0);
    EXPECT_FALSE(drag.isDragging());
    EXPECT_EQ(notes, 0);
    drag.startDrag("a", QPointF(10, 120));
    drag.dragMoveExternal(QPointF(12, 182));
    EXPECT_EQ(drag.dropIndex(), 2) << "without a probe the pointer's own height picks the block";
    drag.cancelDrag();
    EXPECT_EQ(moves.order(), "a b c d");

    notes = 0;
    drag.onBlockHover(QStringLiteral("b"));
    drag.onBlockHover(QStringLiteral("b"));
    EXPECT_EQ(notes, 1) << "hovering the block already hovered tells nobody";
    drag.startDrag("a", QPointF(10, 120), kPointer);
    notes = 0;
    drag.onBlockHover(QStringLiteral("c"));
    EXPECT_EQ(drag.hoveredNodeId(), QStringLiteral("b")) << "during a drag the hover chrome keeps still";
    EXPECT_EQ(notes, 0);

    // Disposing cancels the drag, tells the listeners once more, then drops them.
    drag.dispose();
    EXPECT_FALSE(drag.isDragging());
    EXPECT_EQ(notes, 1);
    drag.onBlockHover(QStringLiteral("d"));
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(moves.order(), "a b c d");
}

// The gutter strip driven by real mouse and key events over a real drag controller: the handle
// beside the hovered block, the outline while the pointer rests on it, the presses that start a
// drag, the drag's pictures and cursor, the drop, and the drags that are cancelled because their
// release can no longer arrive (the grab went elsewhere, the window lost the focus, Escape).
#include "views/editor/block_drag_gutter_strip.h"
#include "views/editor/block_drag_overlays.h"
#include "views/editor/editor_hover_cursor.h"

#include "core/editor/block_drag_test_doubles.h"
#include "core/editor/codec_test_support.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>

#include <functional>

using namespace zd;
using namespace zd::test;

namespace {

// Blocks one under the other from `top` in the viewport, 500 wide from x 60, 40 high unless
// given another height; the editor is the whole viewport.
class ScreenLayout final : public BlockDragLayoutProvider {
public:
    // Keeps only a reference, so the moves object must outlive the layout; the fixture declares it
    // first for that reason.
    explicit ScreenLayout(const DocMoves &moves) : m_moves(moves) {}
    // Must be set before any method that takes or returns global coordinates; only localRect works
    // without it.
    QWidget *viewport = nullptr;
    double top = 100;
    QMap<QString, double> heights;
    // Kept apart from the block rectangles: a jump changes this number and is recorded, but
    // localRect ignores it, so the blocks stay where the test put them.
    double scroll = 100;
    QList<double> jumps;

    // Adds up heights in the document's current order, so a block's rectangle changes once a drop
    // has reordered it. With the defaults, "c" comes after two blocks of 40 and starts at 100 + 80
    // = 180. An unknown id gives a null rectangle.
    QRectF localRect(const QString &id) const {
        double y = top;
        for (const QString &other : bodyNodeIds()) {
            const double h = heights.value(other, 40);
            if (other == id)
                return QRectF(60, y, 500, h);
            y += h;
        }
        return {};
    }
    std::optional<BlockHit> hitTestNodeAtGlobalY(double globalY) const override {
        const double y = viewport->mapFromGlobal(QPointF(0, globalY)).y();
        // The top edge belongs to a block and the bottom edge does not, so neighbours never both
        // match: y 140 is "b", not "a". The horizontal position plays no part.
        for (const QString &id : bodyNodeIds())
            if (const QRectF r = localRect(id); r.top() <= y && y < r.bottom())
                return BlockHit{id, *globalRectOf(id)};
        return std::nullopt;
    }
    QStringList bodyNodeIds() const override { return m_moves.ids(); }
    int documentIndexOf(const QString &id) const override { return m_moves.doc.getNodeIndexById(id); }
    std::optional<QRectF> globalRectOf(const QString &id) const override {
        // Without this check an unknown id would come back as an empty rectangle at the viewport's
        // origin and look like a real place.
        if (!bodyNodeIds().contains(id))
            return std::nullopt;
        const QRectF r = localRect(id);
        return QRectF(viewport->mapToGlobal(r.topLeft()), r.size());
    }
    std::optional<QRectF> editorGlobalRect() const override {
        return QRectF(viewport->mapToGlobal(QPointF(0, 0)), QSizeF(viewport->size()));
    }
    std::optional<double> scrollOffset() const override { return scroll; }
    // Far above the starting offset of 100, which leaves room to scroll both ways.
    double maxScrollExtent() const override { return 5000; }
    void jumpTo(double offset) override {
        scroll = offset;
        jumps << offset;
    }

private:
    const DocMoves &m_moves;
};

// Fixed answers for what the strip asks about the editor; tests change only the inset and the type
// names.
class Queries final : public BlockDragGutterQueries {
public:
    // The width of the strip. It equals the blocks' left edge, so by default the strip ends where
    // the text begins.
    double inset = 60;
    // Ids without an entry count as "Paragraph".
    QMap<QString, QString> typeNames;
    std::optional<BlockHit> hitTestNodeAt(QPointF) const override { return std::nullopt; }
    double contentAreaWidth() const override { return 500; }
    double contentLeftOffset() const override { return 60; }
    QString nodeTypeName(const QString &id) const override { return typeNames.value(id, QStringLiteral("Paragraph")); }
    QString nodePreviewText(const QString &id) const override { return QStringLiteral("text of ") + id; }
    bool isOverFreeCardGrip(QPointF) const override { return false; }
    double leftInset() const override { return inset; }
};

// With the default layout these stand at a 100-140, b 140-180, c 180-220, d 220-260 and e 260-300,
// the numbers behind most expectations below.
std::vector<folivane::DocumentNodePtr> fiveBlocks() {
    std::vector<folivane::DocumentNodePtr> nodes;
    for (const char *id : {"a", "b", "c", "d", "e"})
        nodes.push_back(para(id, AttributedText(QStringLiteral("text of ") + id)));
    return nodes;
}

// Puts the strip in a real window over a real controller, with test doubles for the operations,
// the layout and the time. The controller is built from the members declared above it, so their
// order matters.
class BlockDragGutterStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 600);
        viewport = new QWidget(&window);
        viewport->setGeometry(window.rect());
        // Has to come before the strip and any pointer event, since hit tests map through the
        // viewport.
        layout.viewport = viewport;
        EditorHoverCursorScope::install(&window, &cursors);
        // The strip gets the same manual clock as the controller, so their timed work advances
        // only when a test calls advance().
        strip = new BlockDragGutterStrip(drag, layout, queries, colors, viewport, &clock);
        strip->followInset();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // A move to where the pointer already is would be dropped: start from a place no test uses.
        QTest::mouseMove(&window, QPoint(799, 599));
    }
    // The application has a single mouse grabber. A test that stops in the middle of a drag has to
    // give it back before the widgets go and the next test starts.
    void TearDown() override {
        if (QWidget *grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
    }

    // A point in the strip (and the viewport: they share their origin) at a block's height.
    QPoint at(const QString &id, double dy, int x = 20) const {
        // The default x of 20 lies in the strip but left of the handle, which covers x 34 to 51.
        // The point is worked out from the layout at the time of the call: at("d", 35) is (20,
        // 255) at first and something else after a drop or a change of heights.
        return QPoint(x, int(layout.localRect(id).top() + dy));
    }
    QPoint onHandle(const QString &id) const {
        // Reads the handle where it stands now, so hover the block first to bring the handle
        // beside it.
        return strip->handle()->geometry().center() + QPoint(0, 0 * id.size());
    }
    void hover(QPoint p) { QTest::mouseMove(strip, p); }
    void press(QPoint p, Qt::MouseButton button = Qt::LeftButton) { QTest::mousePress(strip, button, {}, p); }
    void moveTo(QPoint p) { QTest::mouseMove(strip, p); }
    void release(QPoint p) { QTest::mouseRelease(strip, Qt::LeftButton, {}, p); }
    // The viewport fills the window from its origin, so these rectangles can be compared directly
    // with the geometry of overlay widgets that are children of the window.
    QRect localOf(const QString &id) const { return layout.localRect(id).toRect(); }
    // The overlay entries of the drag in the window.
    int overlayEntries() const {
        int n = 0;
        // Looks at direct children of the window only, and counts a child once whichever of the
        // four types it has.
        for (QObject *child : window.children())
            n += dynamic_cast<BlockDragGhost *>(child) || dynamic_cast<BlockDragGlidingBar *>(child) ||
                 dynamic_cast<BlockDragVeil *>(child) || dynamic_cast<BlockDragOutline *>(child);
        return n;
    }

    DocMoves moves{fiveBlocks()};
    ScreenLayout layout{moves};
    RecordingDragOps ops;
    // Time stands still unless a test advances it.
    ManualClock clock;
    BlockDragController drag{ops, layout, moves, &clock};
    Queries queries;
    EditorHoverCursorController cursors;
    BlockDragColors colors;
    // Last, so the strip inside it goes before what it refers to.
    QWidget window;
    QWidget *viewport = nullptr;
    BlockDragGutterStrip *strip = nullptr;
};

} // namespace

TEST_F(BlockDragGutterStripTest, HandleShowsBesideTheHoveredBlockUntilThePointerLeavesIt) {
    EXPECT_EQ(strip->geometry(), QRect(0, 0, 60, 600));
    EXPECT_EQ(strip->stripCursor(), Qt::ArrowCursor);
    hover(at("b", 20));
    EXPECT_EQ(drag.hoveredNodeId(), QStringLiteral("b"));
    ASSERT_TRUE(strip->handleShown());
    // 8 px from the strip's right edge, centred on a block of 40.
    EXPECT_EQ(strip->handle()->geometry(), QRect(60 - 8 - 18, localOf("b").top() + 8, 18, 24));
    EXPECT_TRUE(strip->handle()->isVisible());
    EXPECT_EQ(strip->stripCursor(), Qt::OpenHandCursor);

    hover(at("d", 5));
    // The pointer is only 5 px into the block, yet the offset is still (40 - 24) / 2 = 8: in a
    // short block the handle ignores the pointer's height.
    EXPECT_EQ(strip->handle()->geometry().top(), localOf("d").top() + 8);

    hover(QPoint(20, 560)); // below the last block
    EXPECT_FALSE(drag.hoveredNodeId());
    EXPECT_FALSE(strip->handleShown());
    EXPECT_FALSE(strip->handle()->isVisible());
    EXPECT_EQ(strip->stripCursor(), Qt::ArrowCursor);

    hover(at("c", 20));
    ASSERT_TRUE(strip->handleShown());
    // Sent to the viewport rather than the strip, because the strip must notice that the pointer
    // has left it.
    QTest::mouseMove(viewport, at("c", 20, 300)); // out of the strip, into the text
    EXPECT_FALSE(drag.hoveredNodeId());
    EXPECT_FALSE(strip->handleShown());
}

TEST_F(BlockDragGutterStripTest, HandleFollowsThePointerInATallBlockAndCentresOnAShortOne) {
    // Five times the default height, enough for the handle to follow the pointer instead of being
    // centred.
    layout.heights["c"] = 200;
    const int top = localOf("c").top();
    // The handle's centre follows the pointer but stays 24 px from either end of the block: 5 is
    // raised to 24, and 195 is lowered to 200 - 24 = 176.
    const struct {
        int dy, handleCentre;
    } tall[] = {{5, 24}, {60, 60}, {100, 100}, {150, 150}, {195, 176}};
    for (const auto &t : tall) {
        hover(at("c", t.dy));
        // QRect::center() rounds down for an even height: a handle of 24 gives top + 11, so 1 is
        // added to get the middle at 12.
        EXPECT_EQ(strip->handle()->geometry().center().y() - top + 1, t.handleCentre) << "pointer at " << t.dy;
    }

    layout.heights.clear();
    // A block of 10 at y 2 would put a centred handle at 2 + (10 - 24) / 2 = -5, which is outside
    // the strip.
    layout.top = 2;
    layout.heights["a"] = 10;
    hover(at("a", 5));
    EXPECT_EQ(strip->handle()->geometry().top(), 0) << "centred, but never above the strip's top";
    // A block of 60 still counts as short: with the pointer at 50 the handle stays at the offset
    // of 8 and does not move down.
    layout.heights["b"] = 60;
    hover(at("b", 50));
    EXPECT_EQ(strip->handle()->geometry().top(), localOf("b").top() + 8) << "centred on the first 40 px";
}

TEST_F(BlockDragGutterStripTest, TheBlockIsOutlinedWhileThePointerRestsOnTheHandle) {
    hover(at("b", 20));
    // A second move is needed because the handle has no place beside "b" until the block itself
    // has been hovered.
    hover(onHandle("b"));
    EXPECT_TRUE(strip->handleHovered());
    EXPECT_TRUE(strip->handle()->active());
    ASSERT_TRUE(strip->overlayManager() && strip->overlayManager()->outline());
    EXPECT_EQ(strip->overlayManager()->outline()->geometry(), localOf("b"));
    // A child widget is clipped to its parent, and the block lies wholly to the right of the
    // strip, so the outline could not be seen as the strip's child.
    EXPECT_EQ(strip->overlayManager()->outline()->parentWidget(), &window) << "drawn in the window's overlay";

    // Still beside "b" but left of the handle: the outline depends on the handle being hovered,
    // not on the block.
    hover(at("b", 20, 10));
    EXPECT_FALSE(strip->handleHovered());
    EXPECT_FALSE(strip->overlayManager()->outline());
}

TEST_F(BlockDragGutterStripTest, OnlyAPrimaryPressBesideAHoveredBlockStartsADrag) {
    hover(at("b", 20));
    // This button is not released, so the left press that follows arrives while both are down.
    press(at("b", 20), Qt::RightButton);
    EXPECT_FALSE(drag.isDragging()) << "secondary button";
    press(at("b", 20), Qt::LeftButton);
    EXPECT_FALSE(drag.isDragging()) << "two buttons held";
    // Both buttons go up again, so that the later presses start with none held.
    QTest::mouseRelease(strip, Qt::LeftButton, {}, at("b", 20));
    QTest::mouseRelease(strip, Qt::RightButton, {}, at("b", 20));

    press(QPoint(20, 560));
    EXPECT_FALSE(drag.isDragging()) << "no block at the press";
    release(QPoint(20, 560));

    hover(at("b", 20));
    // At x 5 the press misses the handle, which begins at x 34; the whole width of the strip
    // beside a hovered block can start a drag.
    press(at("b", 20, 5)); // beside the glyph, not on it
    ASSERT_TRUE(drag.isDragging());
    EXPECT_EQ(drag.draggedNodeId(), QStringLiteral("b"));
    EXPECT_TRUE(drag.pointer().has_value());
    EXPECT_TRUE(strip->tracking());
    EXPECT_EQ(QWidget::mouseGrabber(), strip) << "the drag holds the mouse grab";
    release(at("b", 20, 5));
    EXPECT_FALSE(drag.isDragging());
    EXPECT_EQ(ops.calls, QStringList{"tap b"}) << "a release without moving is a tap on the handle";
    EXPECT_NE(QWidget::mouseGrabber(), strip);
}

TEST_F(BlockDragGutterStripTest, TheHandleKeepsItsOwnSlopOfFourPixels) {
    // Not the platform's drag distance: a release within 4 px of the press is a tap.
    const struct {
        int dy;
        bool tap;
    } cases[] = {{0, true}, {3, true}, {4, true}, {5, false}, {9, false}};
    for (const auto &c : cases) {
        // Each case must see only its own calls, or an earlier tap would count for a later one.
        ops.calls.clear();
        hover(at("c", 12));
        press(at("c", 12));
        moveTo(at("c", 12 + c.dy));
        release(at("c", 12 + c.dy));
        EXPECT_EQ(ops.calls.contains("tap c"), c.tap) << "moved " << c.dy;
        EXPECT_FALSE(drag.isDragging());
    }
    EXPECT_EQ(moves.order(), QStringLiteral("a b c d e")) << "released over the block itself";
}

TEST_F(BlockDragGutterStripTest, ActivatingAnotherWindowCancelsTheDrag) {
    QWidget other;
    other.resize(200, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Showing the second window may have activated it. The first must be active before the drag,
    // or there would be no activation to lose.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    hover(at("b", 20));
    press(at("b", 20));
    moveTo(at("d", 35));
    ASSERT_TRUE(drag.isDragging());
    other.activateWindow();
    // The change of activation comes from the window system, so the test waits for it instead of
    // checking at once.
    EXPECT_TRUE(waitUntil([&] { return !drag.isDragging(); }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(moves.order(), QStringLiteral("a b c d e"));
    EXPECT_FALSE(strip->tracking());
    release(at("d", 35));
    EXPECT_EQ(moves.order(), QStringLiteral("a b c d e")) << "a late release changes nothing";
}

TEST_F(BlockDragGutterStripTest, EscapeGoesToTheDragBeforeAnyShortcut) {
    window.activateWindow();
    // A shortcut with the default context fires only in the active window; without this the count
    // of 0 would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int shortcuts = 0;
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(escape, &QShortcut::activated, [&] { ++shortcuts; });
    hover(at("b", 20));
    press(at("b", 20));
    moveTo(at("d", 35));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(drag.isDragging());
    EXPECT_EQ(shortcuts, 0);
    release(at("d", 35));
    EXPECT_EQ(moves.order(), QStringLiteral("a b c d e"));
    // Shows that the shortcut works at all, which gives the earlier count of 0 its meaning.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(shortcuts, 1) << "without a drag the shortcut has its key back";
}

TEST_F(BlockDragGutterStripTest, DraggingShowsGhostVeilLineAndCursorAndTheDropMovesTheBlock) {
    hover(at("b", 20));
    press(at("b", 20));
    moveTo(at("d", 35));
    ASSERT_TRUE(drag.isDragging());
    // The pointer is at y 255, in the lower half of "d" (index 3), so the target is the place
    // after it, 4.
    ASSERT_EQ(drag.dropIndex(), 4);
    BlockDragOverlayManager *manager = strip->overlayManager();
    ASSERT_TRUE(manager->ghost());
    EXPECT_EQ(manager->ghost()->shownLabel(), QStringLiteral("Paragraph"));
    EXPECT_EQ(manager->ghost()->shownPreview(), QStringLiteral("text of b"));
    // The card hangs 12 px to the right of and below the pointer, in window coordinates.
    EXPECT_EQ(manager->ghost()->cardGeometry().topLeft(), QPointF(at("d", 35)) + QPointF(12, 12));
    ASSERT_TRUE(manager->veil());
    // The veil reaches 2 px past the block on each side: (60, 140, 500, 40) becomes (58, 138, 504,
    // 44).
    EXPECT_EQ(manager->veil()->geometry(), localOf("b").adjusted(-2, -2, 2, 2));
    ASSERT_TRUE(manager->dropLine());
    // The line spans the block at the drop index (e), at the bottom of d.
    EXPECT_EQ(manager->dropLine()->targetGeometry(), QRect(60, localOf("d").bottom() + 1 - 5, 500, 10));
    EXPECT_FALSE(manager->sideBar());
    EXPECT_FALSE(strip->handleShown());
    EXPECT_EQ(strip->stripCursor(), Qt::ClosedHandCursor);
    EXPECT_EQ(cursors.held(), Qt::ClosedHandCursor);

    // In the upper half of "d" the target is the place before it, so the line is centred on y 220.
    moveTo(at("d", 5));
    EXPECT_EQ(manager->dropLine()->targetGeometry().top(), localOf("d").top() - 5) << "the line follows the target";

    moveTo(at("d", 35));
    release(at("d", 35));
    EXPECT_FALSE(drag.isDragging());
    // The drop index of 4 counted "b" at its old place; once it is taken out, the block lands
    // between "d" and "e".
    EXPECT_EQ(moves.order(), QStringLiteral("a c d b e"));
    EXPECT_FALSE(manager->ghost());
    EXPECT_FALSE(manager->veil());
    EXPECT_FALSE(manager->dropLine());
    EXPECT_FALSE(cursors.held());
    ASSERT_TRUE(strip->handleShown()) << "the handle returns at the dragged block";
    // "b" now follows "a", "c" and "d" and starts at 220, right under the pointer at y 255.
    EXPECT_EQ(strip->handle()->geometry().top(), localOf("b").top() + 8);
}

TEST_F(BlockDragGutterStripTest, GhostNamesTheGroupOrTheBlockType) {
    // The drag starts on "c", but the whole group travels with it.
    ops.group = {"b", "c", "d"};
    hover(at("c", 20));
    press(at("c", 20));
    moveTo(at("e", 30));
    BlockDragOverlayManager *manager = strip->overlayManager();
    ASSERT_TRUE(manager->ghost());
    EXPECT_EQ(manager->ghost()->shownLabel(), QStringLiteral("3 blocks"));
    EXPECT_EQ(manager->ghost()->shownPreview(), QStringLiteral("text of b")) << "the group's first block";
    ASSERT_TRUE(manager->veil());
    // Uniting the first and last rectangles also covers the block between them, from 140 to 260.
    EXPECT_EQ(manager->veil()->geometry(), localOf("b").united(localOf("d")).adjusted(-2, -2, 2, 2));
    // Cancelled rather than dropped, so the blocks keep their order for the second drag.
    QTest::keyClick(&window, Qt::Key_Escape);

    ops.group.clear();
    queries.typeNames["a"] = QStringLiteral("Heading 1");
    hover(at("a", 20));
    press(at("a", 20));
    moveTo(at("c", 30));
    ASSERT_TRUE(manager->ghost());
    EXPECT_EQ(manager->ghost()->shownLabel(), QStringLiteral("Heading 1"));
    release(at("c", 30));
}

// What takes a running drag's release away from the strip.
enum class Interruption { windowDeactivated, focusLeavesTheWindow, grabTakenByAnotherWidget, escape };

// Runs one test body once for each way of losing the release, on top of the strip's fixture.
class LostReleaseTest : public BlockDragGutterStripTest, public ::testing::WithParamInterface<Interruption> {
protected:
    void interrupt(Interruption what) {
        switch (what) {
        case Interruption::windowDeactivated: {
            // Sent straight to the window, so this case does not depend on how the window system
            // handles activation.
            QEvent deactivate(QEvent::WindowDeactivate);
            QApplication::sendEvent(&window, &deactivate);
            break;
        }
        case Interruption::focusLeavesTheWindow: {
            field->setFocus();
            // The reason is the one Qt gives when focus goes because the active window changed, as
            // opposed to a move between fields.
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(field, &out);
            break;
        }
        case Interruption::grabTakenByAnotherWidget:
            // Qt has one mouse grabber at a time, so this takes the grab away from the strip.
            other.grabMouse();
            break;
        case Interruption::escape:
            QTest::keyClick(&window, Qt::Key_Escape);
            break;
        }
    }
    // Owned by the window, which deletes it. It is none of the overlay types, so overlayEntries()
    // does not count it.
    QLineEdit *field = new QLineEdit(&window);
    QWidget other;
};

TEST_P(LostReleaseTest, TheDragIsCancelledWithNothingMovedAndTheScrollingStops) {
    // Right of the blocks, which end at x 560, and away from the strip.
    field->setGeometry(600, 10, 100, 24);
    field->show();
    hover(at("b", 20));
    press(at("b", 20));
    moveTo(QPoint(20, 590)); // near the editor's bottom edge: the auto-scroll runs
    ASSERT_TRUE(drag.isDragging());
    // Running but without a jump so far, since the manual clock has not moved; this is what makes
    // the empty jump list below meaningful.
    ASSERT_TRUE(drag.autoScrolling());
    interrupt(GetParam());
    EXPECT_TRUE(waitUntil([&] { return !drag.isDragging(); }, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(drag.autoScrolling());
    EXPECT_FALSE(strip->tracking());
    EXPECT_NE(QWidget::mouseGrabber(), strip);
    // An auto-scroll still alive would use this time to call jumpTo(), which the layout records.
    clock.advance(500);
    EXPECT_TRUE(layout.jumps.isEmpty()) << "no scrolling after the cancel";
    EXPECT_EQ(overlayEntries(), 0);
    EXPECT_FALSE(cursors.held());
    // A late release changes nothing.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    release(QPoint(20, 590));
    EXPECT_EQ(moves.order(), QStringLiteral("a b c d e"));
    // The late release must not be taken for a tap on the handle either.
    EXPECT_TRUE(ops.calls.isEmpty());
}

std::string interruptionName(const ::testing::TestParamInfo<Interruption> &info) {
    // Indexed by the enumerator's value, so the names must stay in the order of the enum, with one
    // for each enumerator.
    static const char *const names[] = {"WindowDeactivated", "FocusLeavesTheWindow", "GrabTakenByAnotherWidget",
                                        "Escape"};
    return names[int(info.param)];
}

// Only the values listed here are run; a new kind of interruption has to be added to this list
// too.
INSTANTIATE_TEST_SUITE_P(Interruptions, LostReleaseTest,
                         ::testing::Values(Interruption::windowDeactivated, Interruption::focusLeavesTheWindow,
                                           Interruption::grabTakenByAnotherWidget, Interruption::escape),
                         interruptionName);

TEST_F(BlockDragGutterStripTest, ADropInsideTheStripOutlinesTheMovedBlockAtItsNewPlace) {
    hover(at("b", 20));
    hover(onHandle("b"));
    ASSERT_TRUE(strip->handleHovered());
    press(onHandle("b"));
    EXPECT_FALSE(strip->overlayManager()->outline()) << "no outline while dragging";
    // Only the height changes; x stays in the handle's column, so the pointer never leaves the
    // strip.
    moveTo(QPoint(onHandle("b").x(), at("d", 35).y()));
    release(QPoint(onHandle("b").x(), at("d", 35).y()));
    ASSERT_EQ(moves.order(), QStringLiteral("a c d b e"));
    // The outline has to match the block's new rectangle, which localOf() works out from the
    // changed order on each try.
    ASSERT_TRUE(waitUntil([&] {
        BlockDragOutline *outline = strip->overlayManager()->outline();
        return outline && outline->geometry() == localOf("b");
    }));
    // Despite its name this is the global rectangle of the block, not that of the small handle.
    EXPECT_EQ(*strip->handleRect(), *layout.globalRectOf("b"));
}

TEST_F(BlockDragGutterStripTest, AnOpenDropGapHidesTheLineAndTheVeilFollowsTheBlocksApart) {
    hover(at("b", 20));
    press(at("b", 20));
    moveTo(at("d", 35));
    BlockDragOverlayManager *manager = strip->overlayManager();
    ASSERT_TRUE(manager->dropLine());

    // The drag itself never opens a gap; a layout that does tells the drag's listeners. Over
    // the middle of the dragged block the target stays and the drag only reports the move.
    drag.gapNotifier().set(std::pair<double, QString>(40, QStringLiteral("e")));
    moveTo(at("b", 20));
    // The target is still the one set over "d"; passing over the dragged block has not replaced
    // it.
    ASSERT_EQ(drag.dropIndex(), 4);
    EXPECT_FALSE(manager->dropLine()) << "the open gap shows the place";

    // The blocks move apart while the pointer stands still: the veil follows for 230 ms.
    layout.top = 130;
    // One frame is enough for the veil to take up the shift of 30 px.
    clock.advance(16);
    EXPECT_EQ(manager->veil()->geometry(), localOf("b").adjusted(-2, -2, 2, 2));
    // Together with the first 16 ms this makes 256, past the 230 during which the veil follows.
    clock.advance(240);
    layout.top = 160;
    clock.advance(32);
    // The veil still shows the place for a top of 130, although the block has since moved to that
    // for 160.
    EXPECT_NE(manager->veil()->geometry(), localOf("b").adjusted(-2, -2, 2, 2)) << "the ticker has stopped";

    // Closing the gap is followed by another move before the line is checked, just as after
    // opening it.
    drag.gapNotifier().set(std::nullopt);
    moveTo(at("b", 21));
    EXPECT_TRUE(manager->dropLine()) << "the gap closed: the line shows again";
    release(at("d", 35));
}

TEST_F(BlockDragGutterStripTest, RemovingTheStripDuringADragEndsItAndClearsEverything) {
    hover(at("b", 20));
    press(at("b", 20));
    moveTo(at("d", 35));
    ASSERT_EQ(cursors.held(), Qt::ClosedHandCursor);
    ASSERT_GT(overlayEntries(), 0);
    delete strip;
    // The helpers for moving and releasing go through this pointer, so from here on events are
    // sent to the viewport.
    strip = nullptr;
    EXPECT_FALSE(drag.isDragging()) << "its release can no longer arrive";
    EXPECT_EQ(moves.order(), QStringLiteral("a b c d e"));
    // The overlays are children of the window, so deleting the strip does not remove them by
    // ownership; its teardown has to clear them.
    EXPECT_EQ(overlayEntries(), 0);
    EXPECT_EQ(cursors.held(), Qt::ClosedHandCursor) << "released after the current frame";
    EXPECT_TRUE(waitUntil([&] { return !cursors.held(); }));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at("d", 35));
    EXPECT_EQ(moves.order(), QStringLiteral("a b c d e")) << "the release finds no drag";
}

TEST_F(BlockDragGutterStripTest, AttachedStripFollowsTheEditorsInset) {
    // Set before attaching, because the strip is expected to have the right width as soon as it is
    // returned.
    queries.inset = 28;
    BlockDragGutterStrip *attached = attachBlockDragGutterStrip(viewport, drag, layout, queries, colors);
    EXPECT_EQ(attached->geometry(), QRect(0, 0, 28, 600));
    window.resize(900, 700);
    // The viewport is in no layout, so resizing the window leaves it alone; the strip takes its
    // new height from the viewport.
    viewport->resize(900, 700);
    EXPECT_EQ(attached->geometry(), QRect(0, 0, 28, 700));
    queries.inset = 0;
    // The changed inset is picked up when the viewport is resized.
    viewport->resize(500, 700);
    EXPECT_FALSE(attached->isVisible()) << "no inset, no strip";
    delete attached;
}

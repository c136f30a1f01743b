#include "core/overlay/dialog_placement.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

const QRectF kBounds(QPointF(0, 0), QPointF(1000, 800));

DialogEnvironment window(double w, double h, double keyboard = 0, double textScale = 1) {
    DialogEnvironment env;
    env.windowSize = QSizeF(w, h);
    env.keyboardInset = keyboard;
    env.textScale = textScale;
    return env;
}

} // namespace

TEST(DialogPlacement, ContainKeepsThePanelInsideAndLargePanelsStickTopLeft) {
    const QRectF panel(300, 200, 400, 300);
    EXPECT_EQ(clampDialogOffset(true, panel, QPointF(900, 900), kBounds), QPointF(300, 300));
    EXPECT_EQ(clampDialogOffset(true, panel, QPointF(-900, -900), kBounds), QPointF(-300, -200));
    const QRectF huge(-100, -50, 1200, 900);
    EXPECT_EQ(clampDialogOffset(true, huge, QPointF(40, 40), kBounds), QPointF(100, 50));
}

TEST(DialogPlacement, GripModeKeepsAGripInside) {
    const QRectF panel(300, 200, 400, 300);
    // Far right: 160 px of the panel stay inside.
    const QPointF right = clampDialogOffset(false, panel, QPointF(5000, 0), kBounds);
    EXPECT_DOUBLE_EQ(panel.left() + right.x(), 1000 - 160);
    const QPointF left = clampDialogOffset(false, panel, QPointF(-5000, 0), kBounds);
    EXPECT_DOUBLE_EQ(panel.right() + left.x(), 160);
    // Up: the top stops at the bounds' top; down: 44 px stay above the bottom.
    EXPECT_DOUBLE_EQ(panel.top() + clampDialogOffset(false, panel, QPointF(0, -5000), kBounds).y(), 0);
    EXPECT_DOUBLE_EQ(panel.top() + clampDialogOffset(false, panel, QPointF(0, 5000), kBounds).y(), 800 - 44);
    // A narrow panel keeps its whole width.
    const QRectF narrow(300, 200, 100, 30);
    EXPECT_DOUBLE_EQ(narrow.left() + clampDialogOffset(false, narrow, QPointF(5000, 5000), kBounds).x(), 900);
    EXPECT_DOUBLE_EQ(narrow.top() + clampDialogOffset(false, narrow, QPointF(5000, 5000), kBounds).y(), 770);
    // Empty bounds change nothing.
    EXPECT_EQ(clampDialogOffset(true, panel, QPointF(5000, 1), QRectF(QPointF(10, 10), QPointF(10, 50))),
              QPointF(5000, 1));
}

TEST(DialogPlacement, PlaceAvoidingChoosesTheRoomiestSideInOrder) {
    const QSizeF size(200, 100);
    struct Case {
        const char *name;
        QRectF avoid;
        QPointF expected;
    };
    const Case cases[] = {
        // More room on the left than the right.
        {"left wins", QRectF(600, 300, 100, 100), QPointF(600 - 12 - 200, 300)},
        {"right wins", QRectF(300, 300, 100, 100), QPointF(412, 300)},
        // Equal room right and left, none above or below: right first.
        {"tie goes right", QRectF(450, 100, 100, 600), QPointF(562, 350)},
        // A wide avoid leaves no side room; below has more than above.
        {"below", QRectF(0, 200, 1000, 100), QPointF(400, 312)},
        {"above", QRectF(0, 600, 1000, 100), QPointF(400, 600 - 12 - 100)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(placeAvoiding(c.avoid, size, kBounds), c.expected) << c.name;
}

TEST(DialogPlacement, PlaceAvoidingWithoutRoomTakesTheLeastOverlap) {
    // The avoided area covers almost everything; right of it is a 40 px strip.
    const QRectF avoid(20, 20, 940, 760);
    const QPointF p = placeAvoiding(avoid, QSizeF(200, 100), kBounds);
    // The right candidate clamped to x = 800 overlaps 160 x 100; the left one clamped to
    // x = 0 overlaps 180 x 100; below and above overlap as much as the right one but come
    // later.
    EXPECT_EQ(p, QPointF(800, 350));
}

TEST(DialogPlacement, FirstMeasurementPlacesBesideTheAvoidedRectAndShows) {
    MovableDialogPlacement frame(QRectF(350, 300, 300, 200));
    frame.build(window(1000, 800));
    EXPECT_FALSE(frame.placed()) << "invisible until placed";
    const QRectF centred(400, 300, 200, 200);
    EXPECT_TRUE(frame.measure(centred));
    EXPECT_TRUE(frame.placed());
    EXPECT_TRUE(frame.measured());
    // Right of the avoided rectangle: x = 650 + 12, same vertical centre (300..500 → 300).
    EXPECT_EQ(centred.topLeft() + frame.offset(), QPointF(662, 300));
    // Steady state: a second measurement of the drawn panel changes nothing.
    EXPECT_FALSE(frame.measure(centred.translated(frame.offset())));
}

TEST(DialogPlacement, AvoidRectNotOverlappingLeavesTheDialogCentred) {
    MovableDialogPlacement frame(QRectF(0, 0, 50, 50));
    frame.build(window(1000, 800));
    EXPECT_TRUE(frame.measure(QRectF(400, 300, 200, 200)));
    EXPECT_EQ(frame.offset(), QPointF(0, 0));
    EXPECT_TRUE(frame.placed());
}

TEST(DialogPlacement, DraggingClampsAndRecenterReturns) {
    MovableDialogPlacement frame;
    frame.build(window(1000, 800));
    EXPECT_TRUE(frame.placed());
    EXPECT_TRUE(frame.measure(QRectF(300, 250, 400, 300)));
    EXPECT_TRUE(frame.dragEnabled());
    EXPECT_TRUE(frame.onDragUpdate(QPointF(2000, 0)));
    EXPECT_DOUBLE_EQ(300 + frame.offset().x(), 1000 - 160);
    EXPECT_EQ(frame.desiredOffset(), frame.offset());
    EXPECT_TRUE(frame.recenter());
    EXPECT_FALSE(frame.recenter()) << "already centred: no redraw";
}

TEST(DialogPlacement, NarrowWindowsDoNotDrag) {
    MovableDialogPlacement frame;
    frame.build(window(599, 800));
    frame.measure(QRectF(100, 250, 400, 300));
    EXPECT_FALSE(frame.dragEnabled());
    frame.build(window(600, 800));
    EXPECT_TRUE(frame.dragEnabled());
}

TEST(DialogPlacement, NoPanelShowsInPlaceAndTurnsDraggingOff) {
    MovableDialogPlacement frame(QRectF(0, 0, 10, 10));
    frame.build(window(1000, 800));
    EXPECT_TRUE(frame.measure(std::nullopt));
    EXPECT_TRUE(frame.placed());
    EXPECT_FALSE(frame.measured());
    EXPECT_FALSE(frame.dragEnabled());
    EXPECT_FALSE(frame.measure(std::nullopt));
}

TEST(DialogPlacement, KeyboardContainsThePanelAndItsGoingRestoresTheChosenOffset) {
    MovableDialogPlacement frame;
    const QRectF natural(300, 250, 400, 300);
    frame.build(window(1000, 800));
    frame.measure(natural);
    frame.onDragUpdate(QPointF(0, 200)); // panel bottom at 750: allowed in grip mode
    const QPointF chosen = frame.offset();
    ASSERT_EQ(chosen, QPointF(0, 200));
    frame.measure(natural.translated(frame.offset())); // the environment is now remembered

    frame.build(window(1000, 800, 300)); // keyboard up: bounds end at 500
    frame.measure(natural.translated(frame.offset()));
    EXPECT_DOUBLE_EQ(natural.bottom() + frame.offset().y(), 500) << "wholly above the keyboard";
    EXPECT_EQ(frame.desiredOffset(), chosen) << "the chosen place is kept while the keyboard is up";

    frame.build(window(1000, 800)); // keyboard gone, nothing else changed
    frame.measure(natural.translated(frame.offset()));
    EXPECT_EQ(frame.offset(), chosen);
}

TEST(DialogPlacement, ResizeOrTextScalePullsThePanelInsideAndKeepsThatPlace) {
    for (const bool byScale : {false, true}) {
        MovableDialogPlacement frame;
        const QRectF natural(300, 250, 400, 300);
        frame.build(window(1000, 800));
        frame.measure(natural);
        frame.onDragUpdate(QPointF(500, 0)); // partly outside on the right (grip mode)
        frame.measure(natural.translated(frame.offset()));
        ASSERT_GT(natural.right() + frame.offset().x(), 1000);
        frame.build(byScale ? window(1000, 800, 0, 1.2) : window(1100, 800));
        frame.measure(natural.translated(frame.offset()));
        const double right = natural.right() + frame.offset().x();
        EXPECT_DOUBLE_EQ(right, byScale ? 1000 : 1100) << (byScale ? "text scale" : "resize");
        EXPECT_EQ(frame.desiredOffset(), frame.offset());
    }
}

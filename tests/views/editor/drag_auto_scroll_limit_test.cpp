// Scroll jumps while a pointer is down are held to 600 px per second between jumps; without a
// pointer down they go through whole. The editor body's presses drive it.
#include "views/editor/drag_auto_scroll_limit.h"

#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

using namespace zd;
using namespace std::chrono_literals;

namespace {

class Scroll final : public ScrollJumpTarget {
public:
    double offset = 1000;
    QList<double> applied;
    double scrollOffset() const override { return offset; }
    void applyScrollOffset(double value) override {
        offset = value;
        applied << value;
    }
};

} // namespace

TEST(DragAutoScrollLimit, TargetIsHeldToTheSpeedBetweenJumps) {
    const struct {
        std::chrono::microseconds elapsed;
        double current, target, expected;
    } cases[] = {
        {16ms, 0, 100, 9.6},       // 16 ms at 600 px/s
        {0us, 0, 100, 2.5002},     // raised to 4167 µs
        {2ms, 50, -50, 47.4998},   // upwards too
        {16ms, 0, 5, 5},           // within the step: the whole way
        {50ms, 0, 100, 19.8},      // lowered to 33 ms
        {33ms, 300, 250, 280.2},
        {16ms, 42, 42, 42},        // no jump at all
    };
    for (const auto &c : cases)
        EXPECT_NEAR(limitScrollJumpTarget(c.elapsed, c.current, c.target), c.expected, 1e-9)
            << c.elapsed.count() << " µs from " << c.current << " to " << c.target;
}

TEST(DragAutoScrollLimit, JumpsDuringAPointerDragAreTimedFromThePreviousLimitedJump) {
    ManualClock clock;
    Scroll scroll;
    scroll.offset = 0;
    DragAutoScrollLimitedPosition position(scroll, &clock);
    position.setPointerDown(true);

    // The first limited jump has no previous one: the shortest interval counts.
    EXPECT_NEAR(position.jumpTo(100), 2.5002, 1e-9);
    clock.advance(16);
    EXPECT_NEAR(position.jumpTo(scroll.offset + 100), 2.5002 + 9.6, 1e-9);
    clock.advance(16);
    EXPECT_NEAR(position.jumpTo(scroll.offset + 5), 2.5002 + 9.6 + 5, 1e-9);
    clock.advance(50);
    const double before = scroll.offset;
    EXPECT_NEAR(position.jumpTo(before + 100), before + 19.8, 1e-9);

    // A jump to where the position stands changes nothing but restarts the timing.
    clock.advance(40);
    EXPECT_EQ(position.jumpTo(scroll.offset), scroll.offset);
    clock.advance(10);
    const double here = scroll.offset;
    EXPECT_NEAR(position.jumpTo(here + 100), here + 6, 1e-9);
    EXPECT_EQ(scroll.applied.size(), 6);
}

TEST(DragAutoScrollLimit, WithoutAPointerDownJumpsAreWholeAndStopTheTiming) {
    ManualClock clock;
    Scroll scroll;
    DragAutoScrollLimitedPosition position(scroll, &clock);
    EXPECT_EQ(position.jumpTo(2000), 2000);
    EXPECT_EQ(scroll.offset, 2000);

    position.setPointerDown(true);
    position.jumpTo(2100);
    EXPECT_TRUE(position.measuring());
    // Lifting the pointer leaves the timing running: the next drag measures from here...
    position.setPointerDown(false);
    position.setPointerDown(true);
    clock.advance(20);
    const double at = scroll.offset;
    EXPECT_NEAR(position.jumpTo(at + 100), at + 12, 1e-9);
    // ...unless a jump without the pointer came between.
    position.setPointerDown(false);
    position.jumpTo(0);
    EXPECT_FALSE(position.measuring());
    position.setPointerDown(true);
    clock.advance(30);
    EXPECT_NEAR(position.jumpTo(100), 2.5002, 1e-9);

    // An immediate jump is never held back.
    position.jumpToImmediately(5000);
    EXPECT_EQ(scroll.offset, 5000);
}

TEST(DragAutoScrollLimit, APressAnywhereInTheBodyLimitsTheJumpsUntilTheRelease) {
    QWidget body;
    body.resize(400, 300);
    auto *child = new QWidget(&body); // takes the press itself, as the gutter strip does
    child->setGeometry(0, 0, 60, 300);
    Scroll scroll;
    ManualClock clock;
    DragAutoScrollLimitedPosition position(scroll, &clock);
    new PointerDownTracker(&body, position);
    body.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&body));

    QTest::mousePress(child, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(position.pointerDown());
    position.jumpTo(1100);
    clock.advance(33);
    position.jumpTo(1100);
    EXPECT_NEAR(scroll.offset, 1000 + 2.5 + 19.8, 1e-3) << "2.5 px, then 19.8 px";
    QTest::mouseRelease(child, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(position.pointerDown());
    position.jumpTo(3000);
    EXPECT_EQ(scroll.offset, 3000);

    QWidget elsewhere;
    elsewhere.show();
    QTest::mousePress(&elsewhere, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(position.pointerDown()) << "a press outside the body";
    QTest::mouseRelease(&elsewhere, Qt::LeftButton, {}, QPoint(5, 5));
}

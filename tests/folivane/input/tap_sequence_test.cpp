/*
 * Drives tap, pan and second-finger recognition with hand-made pointer events and a clock that
 * moves when a test advances it, so time windows are exact and nothing sleeps. The tap tests log
 * callback names and compare the whole list, which checks their order and that no extra call came.
 * The pan and watcher tests build their objects locally and read a flag, a returned value or a
 * counter instead.
 */
#include "folivane/input/pan_gesture_recognizer.h"
#include "folivane/input/tap_sequence_gesture_recognizer.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace folivane;

namespace {

struct TapLog {
    QStringList events;
    // The lambdas keep a plain this, so a TapLog must stay where it is once attached: a copy or
    // move would leave the recognizer writing to the old object.
    void attach(TapSequenceGestureRecognizer &r) {
        r.onTapDown = [this](const TapDetails &) { events << "tapDown"; };
        r.onTapUp = [this](const TapDetails &) { events << "tapUp"; };
        r.onTapCancel = [this] { events << "tapCancel"; };
        r.onDoubleTapDown = [this](const TapDetails &) { events << "doubleTapDown"; };
        r.onDoubleTapUp = [this](const TapDetails &) { events << "doubleTapUp"; };
        r.onDoubleTap = [this] { events << "doubleTap"; };
        r.onTripleTapDown = [this](const TapDetails &) { events << "tripleTapDown"; };
        r.onTripleTapUp = [this](const TapDetails &) { events << "tripleTapUp"; };
        r.onTripleTap = [this] { events << "tripleTap"; };
    }
};

// The device kind keeps its default here; tests that need mouse or touch set it on the result.
PointerEvent ev(PointerEvent::Type type, QPointF at, int pointer = 1, Qt::MouseButtons buttons = Qt::LeftButton) {
    PointerEvent e;
    e.type = type;
    e.pointer = pointer;
    e.globalPosition = at;
    e.localPosition = at;
    e.buttons = buttons;
    return e;
}

class TapSequenceTest : public ::testing::Test {
protected:
    ManualInputClock clock;
    TapSequenceGestureRecognizer recognizer{clock};
    TapLog log;
    int nextPointer = 1;

    void SetUp() override { log.attach(recognizer); }

    void click(QPointF at, qint64 holdMs = 10) {
        const int p = nextPointer++;
        auto down = ev(PointerEvent::Type::down, at, p);
        if (recognizer.isPointerAllowed(down))
            recognizer.addAllowedPointer(down);
        clock.advance(holdMs);
        // The up is sent even when the down was refused, so a test also sees that a stray up adds
        // no event.
        recognizer.handleEvent(ev(PointerEvent::Type::up, at, p));
    }
};

} // namespace

TEST_F(TapSequenceTest, DoubleClickWithinWindowThenSingleAfterTimeout) {
    click({10, 10});
    clock.advance(250);
    // This down comes 260 ms after the first one (10 held, 250 waited) and 2 px away, which still
    // makes a double tap.
    click({12, 10});
    EXPECT_EQ(log.events, (QStringList{"tapDown", "tapUp", "doubleTapDown", "doubleTapUp", "doubleTap"}));

    log.events.clear();
    clock.advance(400); // the sequence ends by timeout
    click({10, 10});
    clock.advance(350);
    // Here 360 ms lie between the downs, so this click starts over with tapDown.
    click({10, 10});
    EXPECT_EQ(log.events, (QStringList{"tapDown", "tapUp", "tapDown", "tapUp"}));
}

TEST_F(TapSequenceTest, FarSecondClickIsIgnoredAndSequenceTimesOut) {
    click({10, 10});
    clock.advance(100);
    click({160, 10});
    EXPECT_EQ(log.events, (QStringList{"tapDown", "tapUp"}));
    // The ignored click leaves the first tap in place; 300 ms later, 420 ms after the first down,
    // it is gone.
    EXPECT_TRUE(recognizer.hasFirstTap());
    clock.advance(300);
    EXPECT_FALSE(recognizer.hasFirstTap());
}

TEST_F(TapSequenceTest, SecondDownTooSoonStartsNewSequenceWithoutTapDown) {
    auto down = ev(PointerEvent::Type::down, {10, 10}, 1);
    recognizer.addAllowedPointer(down);
    clock.advance(5);
    recognizer.handleEvent(ev(PointerEvent::Type::up, {10, 10}, 1));
    clock.advance(25); // 30 ms after the first down
    recognizer.addAllowedPointer(ev(PointerEvent::Type::down, {10, 10}, 2));
    clock.advance(5);
    recognizer.handleEvent(ev(PointerEvent::Type::up, {10, 10}, 2));
    EXPECT_EQ(log.events, (QStringList{"tapDown", "tapUp", "tapUp"}));
}

TEST_F(TapSequenceTest, RightButtonIsNeverAllowedAndMovementCancels) {
    EXPECT_FALSE(recognizer.isPointerAllowed(ev(PointerEvent::Type::down, {0, 0}, 1, Qt::RightButton)));
    recognizer.addAllowedPointer(ev(PointerEvent::Type::down, {0, 0}, 1));
    recognizer.handleEvent(ev(PointerEvent::Type::move, {20, 0}, 1));
    // After the 20 px move the tap is already cancelled, so this up adds no tapUp.
    recognizer.handleEvent(ev(PointerEvent::Type::up, {20, 0}, 1));
    EXPECT_EQ(log.events, (QStringList{"tapDown", "tapCancel"}));
}

TEST_F(TapSequenceTest, TripleClickThenFreshSequence) {
    click({10, 10});
    clock.advance(100);
    click({10, 10});
    clock.advance(100);
    click({10, 10});
    EXPECT_EQ(log.events, (QStringList{"tapDown", "tapUp", "doubleTapDown", "doubleTapUp", "doubleTap",
                                       "tripleTapDown", "tripleTapUp", "tripleTap"}));
    log.events.clear();
    // The same 100 ms gap joined the earlier clicks, but a third tap closes the sequence.
    clock.advance(100);
    click({10, 10});
    EXPECT_EQ(log.events, (QStringList{"tapDown", "tapUp"}));
}

TEST(PanRecognizerTest, EagerPanAcceptsAfterHitSlopAndHonoursVeto) {
    ManualInputClock clock;
    // The rows put the start distance between 0.5 and 1.5 px for a mouse and between 17 and 19 px
    // for touch. The last row moves far enough, but canAccept refuses.
    struct Case { PointerDeviceKind kind; double move; bool expected; bool allow; };
    const Case cases[] = {
        {PointerDeviceKind::mouse, 1.5, true, true},
        {PointerDeviceKind::mouse, 0.5, false, true},
        {PointerDeviceKind::touch, 17, false, true},
        {PointerDeviceKind::touch, 19, true, true},
        {PointerDeviceKind::touch, 30, false, false},
    };
    for (const auto &c : cases) {
        EagerPanGestureRecognizer pan(clock);
        bool started = false;
        pan.onStart = [&](const DragStartDetails &) { started = true; };
        pan.canAccept = [&] { return c.allow; };
        auto down = ev(PointerEvent::Type::down, {0, 0});
        down.kind = c.kind;
        pan.addAllowedPointer(down);
        auto move = ev(PointerEvent::Type::move, {c.move, 0});
        move.kind = c.kind;
        pan.handleEvent(move);
        EXPECT_EQ(started, c.expected) << int(c.kind) << " " << c.move;
    }
}

TEST(PanRecognizerTest, FlingVelocityIsVerticalAndClamped) {
    ManualInputClock clock;
    EagerPanGestureRecognizer pan(clock);
    auto end = pan.considerFling({QPointF(3000, -9000), QPointF(30, -90)}, PointerDeviceKind::touch);
    ASSERT_TRUE(end);
    // The sideways 3000 is dropped and -9000 is cut to -8000.
    EXPECT_EQ(end->velocity, QPointF(0, -8000));
    EXPECT_FALSE(pan.considerFling({QPointF(10, 10), QPointF(30, 30)}, PointerDeviceKind::touch));
}

TEST(SecondPointerWatcherTest, SecondFingerCallsOnceAndOwnDownIsSkipped) {
    ManualInputClock clock;
    int calls = 0;
    LongPressSecondPointerWatcher watcher([&] { ++calls; }, clock);
    watcher.attach();
    auto touch = [](PointerEvent::Type type, QPointF at, int id) {
        PointerEvent e = ev(type, at, id);
        e.kind = PointerDeviceKind::touch;
        return e;
    };
    LongPressSecondPointerWatcher::dispatch(touch(PointerEvent::Type::down, {5, 5}, 1));
    watcher.start({5, 5});
    // The finger that began the press is reported again after start, with the same id and place,
    // and must not count as a second one.
    LongPressSecondPointerWatcher::dispatch(touch(PointerEvent::Type::down, {5, 5}, 1));
    EXPECT_EQ(calls, 0);
    LongPressSecondPointerWatcher::dispatch(touch(PointerEvent::Type::down, {50, 5}, 2));
    LongPressSecondPointerWatcher::dispatch(touch(PointerEvent::Type::down, {60, 5}, 3));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(watcher.isListening());
    EXPECT_TRUE(watcher.otherPointerDown());
    // No up event is sent: otherPointerDown falls back to false by time alone, here just past ten
    // seconds.
    clock.advance(10'001);
    EXPECT_FALSE(watcher.otherPointerDown());
    watcher.detach();
}

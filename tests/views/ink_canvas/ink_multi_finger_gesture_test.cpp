// The multi-finger gesture detector with a hand-moved clock: taps of two and three fingers,
// taps that took too long or moved too far, pan and zoom after the slop, a stylus that ends a
// finger gesture, fingers ignored while a stylus is down, and a cancelled finger.
#include "views/ink_canvas/ink_multi_finger_gesture.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Writes down the detector's callbacks in the order they come and gives it a clock that moves only
// when a test changes now. The callbacks and the clock hold this object's address, so it must not
// be moved or copied.
struct Recorder {
    QStringList calls;
    qint64 now = 1000;
    std::unique_ptr<InkMultiFingerGestureDetector> detector;
    QPointF lastCentroid;
    double lastDistance = 0;

    explicit Recorder(bool withCancel = true) {
        InkMultiFingerCallbacks c;
        c.onMultiFingerStart = [this] { calls << "multi"; };
        c.onPanZoomStart = [this](QPointF p, double d) {
            calls << "start";
            lastCentroid = p;
            lastDistance = d;
        };
        c.onPanZoomUpdate = [this](QPointF p, double d) {
            calls << "update";
            lastCentroid = p;
            lastDistance = d;
        };
        c.onPanZoomEnd = [this] { calls << "end"; };
        // Without this callback the detector reports a cancelled pan and zoom through onPanZoomEnd
        // instead.
        if (withCancel)
            c.onPanZoomCancelled = [this] { calls << "cancelled"; };
        c.onTwoFingerTap = [this] { calls << "two"; };
        c.onThreeFingerTap = [this] { calls << "three"; };
        detector = std::make_unique<InkMultiFingerGestureDetector>(std::move(c), [this] { return now; });
    }
    void down(quint64 id, QPointF p, InkPointerKind kind = InkPointerKind::touch) { detector->onPointerDown(id, kind, p); }
    void move(quint64 id, QPointF p) { detector->onPointerMove(id, p); }
    void up(quint64 id, bool cancel = false) { detector->onPointerUp(id, cancel); }
};

// The rows sit close to the limits: a move of 24 is still a tap, while 25 begins a pan and zoom.
// Two fingers tap after 200 ms but not after 400.
TEST(InkMultiFingerGesture, TapsOfTwoAndThreeFingersWithinTheirTimeAndSlop) {
    struct Case {
        const char *name;
        int fingers;
        qint64 heldMs;
        double moved;
        QStringList expected;
    };
    const Case cases[] = {
        {"two quick fingers", 2, 200, 10, {"multi", "two"}},
        {"three quick fingers", 3, 300, 24, {"multi", "three"}},
        {"one finger", 1, 100, 0, {}},
        {"two fingers held too long", 2, 400, 0, {"multi"}},
        {"two fingers moved past the slop", 2, 200, 25, {"multi", "start", "end"}},
    };
    for (const Case &c : cases) {
        Recorder r;
        for (int i = 0; i < c.fingers; ++i)
            r.down(quint64(i), QPointF(100 + 50 * i, 100));
        // Only the first finger moves, and before the clock advances. The move that passes the
        // slop reports the start itself, so the last row has no update.
        r.move(0, QPointF(100 + c.moved, 100));
        r.now += c.heldMs;
        for (int i = 0; i < c.fingers; ++i)
            r.up(quint64(i));
        EXPECT_EQ(r.calls, c.expected) << c.name;
    }
}

// The fingers land 100 ms apart and lift 300 ms after the first one landed. The third finger turns
// the gesture into a three-finger tap without a second "multi", and no two-finger tap is reported
// on the way.
TEST(InkMultiFingerGesture, ThreeFingersLandingOneAfterAnotherStillRedo) {
    Recorder r;
    r.down(1, {10, 10});
    r.now += 100;
    r.down(2, {60, 10});
    r.now += 100;
    r.down(3, {110, 10});
    r.now += 100;
    r.up(1);
    r.up(2);
    r.up(3);
    EXPECT_EQ(r.calls, QStringList({"multi", "three"}));
}

TEST(InkMultiFingerGesture, PanAndZoomReportsEveryMoveAndEndsWithTheLastFinger) {
    Recorder r;
    r.down(1, {0, 0});
    r.move(1, {30, 0}); // one finger past the slop: nothing yet
    EXPECT_TRUE(r.calls.isEmpty());
    r.down(2, {100, 0});
    r.move(2, {101, 0}); // the travel already exceeds the slop: starts at once
    r.move(1, {31, 0});
    r.move(2, {102, 0});
    EXPECT_EQ(r.calls, QStringList({"multi", "start", "update", "update"}));
    // The fingers are now at x 31 and 102: their middle is 66.5 and their distance 71.
    EXPECT_EQ(r.lastCentroid, QPointF(66.5, 0));
    EXPECT_DOUBLE_EQ(r.lastDistance, 71);
    r.up(1);
    EXPECT_EQ(r.calls.size(), 4) << "ends only with the last finger";
    r.up(2);
    EXPECT_EQ(r.calls.last(), "end");
}

TEST(InkMultiFingerGesture, FingersMovingTogetherInOneEventKeepTheirDistance) {
    QList<double> distances;
    InkMultiFingerCallbacks c;
    c.onPanZoomStart = [&](QPointF, double d) { distances << d; };
    c.onPanZoomUpdate = [&](QPointF, double d) { distances << d; };
    InkMultiFingerGestureDetector both(std::move(c), [] { return qint64(0); });
    both.onPointerDown(1, InkPointerKind::touch, {0, 0});
    both.onPointerDown(2, InkPointerKind::touch, {60, 0});
    for (int y = 10; y <= 50; y += 10)
        both.onPointersMove({{1, QPointF(0, y)}, {2, QPointF(60, y)}});
    EXPECT_EQ(distances, QList<double>({60, 60, 60})) << "measured once both fingers moved, never in between";
}

TEST(InkMultiFingerGesture, AStylusEndsTheGestureAndFingersAreIgnoredWhileItIsDown) {
    // Runs with and without the cancel callback, as a stylus landing in a running pan and zoom is
    // reported as cancelled or, failing that, as ended.
    for (const bool withCancel : {true, false}) {
        Recorder r(withCancel);
        r.down(1, {0, 0});
        r.down(2, {50, 0});
        r.move(1, {40, 0});
        r.down(9, {200, 200}, InkPointerKind::pen);
        EXPECT_EQ(r.calls, QStringList({"multi", "start", withCancel ? "cancelled" : "end"}));
        // Fingers 1 and 2 were down before the stylus, 3 and 4 land after it. Neither pair may
        // report anything.
        r.move(1, {80, 0});
        r.up(1);
        r.up(2);
        r.down(3, {0, 0});
        r.down(4, {10, 0});
        r.up(3);
        r.up(4);
        EXPECT_EQ(r.calls.size(), 3) << "fingers after the stylus are ignored while it is down";
        r.up(9);
        // The ids 3 and 4 are used again on purpose: nothing remembered from the ignored touches
        // may spoil this tap.
        r.down(3, {0, 0});
        r.down(4, {10, 0});
        r.up(3);
        r.up(4);
        EXPECT_EQ(r.calls.mid(3), QStringList({"multi", "two"}));
    }
}

TEST(InkMultiFingerGesture, ACancelledFingerEndsWithoutATapAndMiceAreIgnored) {
    Recorder r;
    r.down(1, {0, 0});
    r.down(2, {10, 0});
    // Without the cancel flag this would be a two-finger tap, as no time passes and nothing moves.
    // "multi" is still there because it was reported when the second finger landed.
    r.up(1, true);
    r.up(2);
    EXPECT_EQ(r.calls, QStringList({"multi"}));
    r.down(7, {0, 0}, InkPointerKind::mouse);
    r.down(8, {10, 0}, InkPointerKind::mouse);
    EXPECT_EQ(r.detector->trackedFingers(), 0);
}

// With no fingers, or with two on the same spot, the distance is 1 and not 0, so a zoom factor can
// be had by dividing by it.
TEST(InkMultiFingerGesture, FingerDistanceIsAtLeastOne) {
    Recorder r;
    EXPECT_DOUBLE_EQ(r.detector->fingerDistance(), 1);
    r.down(1, {5, 5});
    r.down(2, {5, 5});
    EXPECT_DOUBLE_EQ(r.detector->fingerDistance(), 1);
    EXPECT_EQ(r.detector->centroid(), QPointF(5, 5));
}

} // namespace

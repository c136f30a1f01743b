// The finger gestures of the page ink layer: taps of two and three fingers, pan and zoom after
// the slop, a stylus that ends a gesture, and the pinch dead zone.
#include "core/ink/page_ink_finger_gestures.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// The callbacks capture this, so a recorder must outlive the gestures object it makes and must not
// be moved meanwhile. The tests declare the recorder first for that reason.
struct GestureRecorder {
    QStringList calls;
    PageInkFingerGestures make() {
        PageInkFingerGestures::Callbacks c;
        c.onMultiFingerStart = [this] { calls << "multi"; };
        c.onPanZoomStart = [this](QPointF, double) { calls << "start"; };
        c.onPanZoomUpdate = [this](QPointF, double) { calls << "update"; };
        c.onPanZoomEnd = [this] { calls << "end"; };
        c.onTwoFingerTap = [this] { calls << "two"; };
        c.onThreeFingerTap = [this] { calls << "three"; };
        return PageInkFingerGestures(std::move(c));
    }
};

} // namespace

TEST(PageInkFingerGestures, TapsPansAndTheStylus) {
    struct Case {
        const char *what;
        std::function<void(PageInkFingerGestures &)> run;
        QStringList calls;
    };
    const Case cases[] = {
        {"two fingers down and up quickly",
         [](PageInkFingerGestures &g) {
             g.fingerDown(1, {0, 0}, 0);
             g.fingerDown(2, {50, 0}, 20);
             // A move of 10 stays within the slop, so it neither starts a pan nor spoils the tap.
             g.fingerMove(1, {10, 0});
             g.fingerUp(1, false, 200);
             g.fingerUp(2, false, 210);
         },
         {"multi", "two"}},
        {"three fingers landing one after another",
         [](PageInkFingerGestures &g) {
             // The multi-finger callback fires once, not again for the third finger. The tap is
             // reported after the last lift and counts all three fingers, although they leave one
             // by one. The last lift at 340 is still in time, while the two fingers held until 400
             // below are too late.
             g.fingerDown(1, {0, 0}, 0);
             g.fingerDown(2, {50, 0}, 100);
             g.fingerDown(3, {90, 0}, 200);
             g.fingerUp(3, false, 300);
             g.fingerUp(2, false, 300);
             g.fingerUp(1, false, 340);
         },
         {"multi", "three"}},
        {"one finger",
         [](PageInkFingerGestures &g) {
             g.fingerDown(1, {0, 0}, 0);
             g.fingerUp(1, false, 50);
         },
         {}},
        {"two fingers held too long",
         [](PageInkFingerGestures &g) {
             g.fingerDown(1, {0, 0}, 0);
             g.fingerDown(2, {50, 0}, 0);
             g.fingerUp(1, false, 400);
             g.fingerUp(2, false, 400);
         },
         {"multi"}},
        {"two fingers moving 25",
         [](PageInkFingerGestures &g) {
             g.fingerDown(1, {0, 0}, 0);
             g.fingerDown(2, {50, 0}, 0);
             // One finger going past the slop is enough to start the pan. The next two moves are
             // updates, and lifting both fingers gives a single end and no tap.
             g.fingerMove(1, {0, 25});
             g.fingerMove(2, {50, 30});
             g.fingerMove(1, {0, 35});
             g.fingerUp(1, false, 100);
             g.fingerUp(2, false, 100);
         },
         {"multi", "start", "update", "update", "end"}},
        {"a stylus touching down during a pan",
         [](PageInkFingerGestures &g) {
             g.fingerDown(1, {0, 0}, 0);
             g.fingerDown(2, {50, 0}, 0);
             g.fingerMove(1, {0, 30});
             // The stylus ends the running pan at once. The later move and lift of finger 1 add
             // nothing, so there is no second end, and fingers 3 and 4 do not even produce a
             // multi-finger start.
             g.stylusDown(9);
             g.fingerMove(1, {0, 60});
             g.fingerUp(1, false, 100);
             g.fingerDown(3, {0, 0}, 110); // while the stylus is down: never tracked
             g.fingerDown(4, {9, 0}, 110);
             g.fingerUp(3, false, 120);
             g.fingerUp(4, false, 120);
         },
         {"multi", "start", "end"}},
        {"a cancelled finger",
         [](PageInkFingerGestures &g) {
             g.fingerDown(1, {0, 0}, 0);
             g.fingerDown(2, {50, 0}, 0);
             // A cancelled finger voids the tap for the whole gesture, even though the other
             // finger lifts normally and well in time.
             g.fingerUp(1, true, 50);
             g.fingerUp(2, false, 60);
         },
         {"multi"}},
    };
    for (const Case &c : cases) {
        GestureRecorder r;
        PageInkFingerGestures g = r.make();
        c.run(g);
        EXPECT_EQ(r.calls, c.calls) << c.what;
    }
    // Two fingers moving together in one event keep their distance throughout.
    QList<double> distances;
    // Both positions arrive in one call. Fed one at a time, finger 1 at (0, 10) and finger 2 still
    // at (60, 0) would be about 60.8 apart, and a plain pan would look like a zoom. Five events
    // give only three distances because the first ones stay within the slop.
    PageInkFingerGestures::Callbacks together;
    together.onPanZoomStart = [&](QPointF, double d) { distances << d; };
    together.onPanZoomUpdate = [&](QPointF, double d) { distances << d; };
    PageInkFingerGestures both(std::move(together));
    both.fingerDown(1, {0, 0}, 0);
    both.fingerDown(2, {60, 0}, 0);
    for (int y = 10; y <= 50; y += 10)
        both.fingersMove({{1, QPointF(0, y)}, {2, QPointF(60, y)}});
    EXPECT_EQ(distances, QList<double>({60, 60, 60}));

    GestureRecorder r;
    PageInkFingerGestures g = r.make();
    g.fingerDown(1, {5, 5}, 0);
    g.fingerDown(2, {5, 5}, 0);
    // The floor of 1 keeps a ratio of distances from dividing by zero.
    EXPECT_EQ(g.fingerDistance(), 1) << "two fingers at one point are 1 apart";
}

TEST(PageInkPinchFilter, IgnoresTheFirstThreePercentThenMeasuresFromTheThreshold) {
    PageInkPinchFilter f;
    EXPECT_FALSE(f.filter(1.02));
    EXPECT_FALSE(f.filter(0.975));
    // Leaving the dead zone upwards fixes 1.03 as the divisor, so the zoom begins near 1 instead
    // of jumping by three percent: 1.236 / 1.03 is 1.2. The divisor stays until reset, even when
    // the scale returns to 1.0.
    EXPECT_DOUBLE_EQ(*f.filter(1.236), 1.236 / 1.03);
    EXPECT_DOUBLE_EQ(*f.filter(1.0), 1.0 / 1.03) << "once out, the dead zone is not entered again";
    f.reset();
    EXPECT_FALSE(f.filter(1.01));
    // After the reset the filter can leave on the other side, where the divisor is 0.97.
    EXPECT_DOUBLE_EQ(*f.filter(0.5), 0.5 / 0.97);
}

/*
 * Drives auto-scrolling, animated scroll positions, scroll listeners, scrollbars and the sliver
 * box layout with hand-set dimensions instead of a real document. applyDimensions gives a position
 * its viewport height and its largest offset, and the expected numbers follow from those two.
 * Auto-scroll steps come from a ticker fired by hand, so one tick is one exact step. Animations
 * run on real time, so those tests pump the event loop until a condition holds. The harness
 * structs wire the objects together, and each test builds its own.
 */
#include "folivane/view/auto_scroll_controller.h"
#include "folivane/view/document_scroller.h"
#include "folivane/view/scroll_position.h"
#include "folivane/view/scrollbar.h"
#include "folivane/view/sliver_hybrid_stack.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

using namespace folivane;

namespace {

// Starting and stopping only flip the flag; no time is involved, so nothing scrolls until a test
// fires the callback.
class ManualTicker : public Ticker {
public:
    explicit ManualTicker(std::function<void()> f) : onTick(std::move(f)) {}
    void start() override { active = true; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    std::function<void()> onTick;
    bool active = false;
};

// Hands ownership of the ticker to the caller and keeps a plain pointer to the newest one. tick()
// may therefore be called only while that ticker is alive, and it drives no earlier one.
class ManualTickerProvider : public TickerProvider {
public:
    std::unique_ptr<Ticker> createTicker(std::function<void()> onTick) override {
        auto t = std::make_unique<ManualTicker>(std::move(onTick));
        last = t.get();
        return t;
    }
    // Does nothing before a ticker exists or while it is stopped, so a test may tick at a point
    // where the controller has already ended its scrolling.
    void tick() {
        if (last && last->active) last->onTick();
    }
    ManualTicker *last = nullptr;
};

// A 600 px viewport over a range of 0 to 5000, starting at 1000 so that there is room to move both
// ways. The controller is declared last and so destroyed first, while the viewport, position and
// ticker provider it was given still exist.
struct AutoScrollHarness {
    AutoScrollHarness() {
        viewport.setGeometry(100, 100, 400, 600);
        viewport.show();
        position.applyDimensions(600, 5000);
        position.jumpTo(1000);
    }
    // Kept out of the constructor so that a test can also look at a controller that has nothing
    // attached yet.
    void attach() {
        controller.attachScrollable(&ticks, [this]() -> QWidget * { return &viewport; },
                                    [this]() -> ScrollPosition * { return &position; });
    }
    // Takes a height relative to the viewport's top edge, negative above it, and maps it to global
    // coordinates, so the expected values hold wherever the window ends up on screen.
    QRectF globalRegionAt(double viewportY, double height = 10) {
        const QPointF g = viewport.mapToGlobal(QPointF(0, viewportY));
        return QRectF(g.x(), g.y(), 10, height);
    }
    QWidget viewport;
    ScrollPosition position;
    ManualTickerProvider ticks;
    AutoScrollController controller;
};

TEST(AutoScroll, SpeedGrowsWithDistanceBeyondTheGutter) {
    struct Case {
        double regionTop;
        double height;
        double expectedDelta;
    };
    // 62 above the top edge: 74 past the band → 14.8 up. 6 inside the bottom edge: 6 past → 1.2 down.
    // Exactly at the gutter line: nothing.
    for (const Case &c : {Case{-62, 10, -14.8}, Case{600 - 6 - 10, 10, 1.2}, Case{12, 10, 0}}) {
        AutoScrollHarness h;
        h.attach();
        h.controller.enableAutoScrolling();
        h.controller.setGlobalAutoScrollRegion(h.globalRegionAt(c.regionTop, c.height));
        h.ticks.tick();
        EXPECT_NEAR(h.position.pixels(), 1000 + c.expectedDelta, 1e-9) << c.regionTop;
        // The controller reports its delta with the opposite sign to the change in pixels:
        // scrolling up by 14.8 reads as +14.8 here.
        EXPECT_NEAR(h.controller.autoScrollDelta(), -c.expectedDelta, 1e-9);
    }
}

TEST(AutoScroll, StopsAtTheTopAndDoesNothingBeforeAttach) {
    AutoScrollHarness h;
    h.controller.enableAutoScrolling();
    EXPECT_FALSE(h.controller.isAutoScrollingEnabled());
    h.attach();
    h.position.jumpTo(10);
    // Enabling before the attach did not stick, so it has to be requested again.
    h.controller.enableAutoScrolling();
    // 488 above the top edge is 500 past the 12 px line, so the step of 100 takes the position
    // from 10 to -90. The next tick starts out of range and must leave it there.
    h.controller.setGlobalAutoScrollRegion(h.globalRegionAt(-488));
    h.ticks.tick(); // 500 beyond → 100 per frame: jumps below 0 unclamped
    EXPECT_LT(h.position.pixels(), 0);
    const double after = h.position.pixels();
    h.ticks.tick(); // at the limit: no further move
    EXPECT_EQ(h.position.pixels(), after);
    h.controller.disableAutoScrolling();
    EXPECT_FALSE(h.controller.isTicking());
}

// The rect's top lies 30 px above the viewport, so the scroll goes from 1000 to 970 and brings
// that edge level with the top, with no extra margin. The second rect, 100 to 120, is already
// inside the 600 px viewport and starts no animation.
TEST(AutoScroll, EnsureVisibleAnimatesJustEnough) {
    AutoScrollHarness h;
    h.attach();
    h.controller.ensureGlobalRectIsVisible(h.globalRegionAt(-30, 20));
    EXPECT_TRUE(h.position.isAnimating());
    EXPECT_TRUE(zd::test::waitUntil([&] { return qFuzzyCompare(h.position.pixels(), 970.0); }))
        << "the animation stopped at " << h.position.pixels();
    h.controller.ensureGlobalRectIsVisible(h.globalRegionAt(100, 20));
    EXPECT_FALSE(h.position.isAnimating());
}

// A target that moves while the scroll runs (blocks on the way taking their real heights):
// the scroll follows it and ends on it, also when it moves again as the end is reached.
TEST(ScrollPosition, AnAnimationToAMovingTargetEndsOnIt) {
    struct Case {
        const char *name;
        double from, firstTarget;
        // How far the target moves at each step of the scroll, while it moves.
        double drift;
        // How many steps move it.
        int moves;
        // It moves once more when the time is up and the place reached is laid out.
        bool movesAtTheEnd;
    };
    // Drift times moves is the most a target can travel: the first case can end as far down as
    // 3000 + 6 * 37.5 = 3225. With a large count the scroll may finish before the moves are used
    // up, so the target can still be moving near the end.
    const Case cases[] = {
        {"down, the target sinking", 0, 3000, 37.5, 6, false},
        {"down, the target rising", 100, 4000, -20, 40, false},
        {"up, the target sinking", 4500, 1200, 15, 25, false},
        {"down, the target moving again on arrival", 0, 2500, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScrollPosition position;
        position.applyDimensions(600, 10000);
        position.jumpTo(c.from);
        double target = c.firstTarget;
        int steps = 0;
        bool ended = false, movedAtEnd = false;
        // Runs inside the scroll's own steps and changes the variable that the target function
        // reads back, which closes the loop between scrolling and layout.
        const int listener = position.addNotificationListener([&](ScrollNotificationKind kind, const ScrollPosition &) {
            if (kind == ScrollNotificationKind::end) ended = true;
            if (kind != ScrollNotificationKind::update) return;
            // Each step of the scroll lays out new blocks, which moves the target.
            if (steps++ < c.moves) target += c.drift;
        });
        position.animateTo(
            [&] {
                // Asked once the time is up: laying out the place reached moves the target.
                if (c.movesAtTheEnd && !movedAtEnd && steps > 0 && !position.isAnimating()) {
                    // The final ask is recognised by isAnimating() being false after at least one
                    // step; the step count rules out an ask made before the scroll began. The flag
                    // allows a single move, from 2500 to 2833, since moving on every ask would
                    // keep the target running away.
                    movedAtEnd = true;
                    target += 333;
                }
                return target;
            },
            120, QEasingCurve::OutCubic);
        ASSERT_TRUE(position.isAnimating());
        // Waits for the end notification and not for isAnimating(), which already reads false
        // while the target is asked for the last time.
        ASSERT_TRUE(zd::test::waitUntil([&] { return ended; }));
        ASSERT_GT(steps, 1) << "fixture: the scroll took steps";
        EXPECT_EQ(movedAtEnd, c.movesAtTheEnd);
        EXPECT_NEAR(position.pixels(), target, 0.5) << "the scroll ends on where the target lies now";
        EXPECT_FALSE(position.isAnimating());
        // The listener refers to locals that are destroyed before the position, so it is removed
        // while they still exist.
        position.removeNotificationListener(listener);
    }
}

TEST(ScrollPosition, AJumpCancelsAMovingTargetAnimation) {
    ScrollPosition position;
    position.applyDimensions(600, 10000);
    int asked = 0;
    position.animateTo(
        [&] {
            ++asked;
            return 5000.0;
        },
        200, QEasingCurve::Linear);
    ASSERT_TRUE(position.isAnimating());
    position.jumpTo(42);
    // The target may have been asked any number of times by now, so the count is taken right after
    // the jump. The wait that follows is longer than the 200 ms animation, so a later ask would
    // show up.
    const int askedAtJump = asked;
    QTest::qWait(300);
    EXPECT_EQ(position.pixels(), 42) << "the user's jump wins over the running scroll";
    EXPECT_EQ(asked, askedAtJump) << "the target is no longer asked";
}

// Asking the target lays out, which may end the scroll from within (a jump): the jump wins.
TEST(ScrollPosition, AJumpFromWithinTheTargetEndsTheScroll) {
    ScrollPosition position;
    position.applyDimensions(600, 10000);
    int asked = 0;
    position.animateTo(
        [&] {
            // The jump comes from inside the position's own query, and 5000 is still returned
            // afterwards. That value has to be ignored, or it would overwrite the 42.
            if (++asked == 3) position.jumpTo(42);
            return 5000.0;
        },
        200, QEasingCurve::Linear);
    ASSERT_TRUE(zd::test::waitUntil([&] { return !position.isAnimating(); }));
    // Gives a leftover timer the chance to ask once more before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(asked, 3) << "not asked again once the jump ended the scroll";
    EXPECT_EQ(position.pixels(), 42);
}

// A caret placed by a reveal asks to be kept visible while the reveal still scrolls: the reveal
// keeps the scroll and ends on its target.
TEST(AutoScroll, EnsureVisibleLeavesARevealFollowingItsTarget) {
    AutoScrollHarness h;
    h.attach();
    double target = 3000;
    int steps = 0;
    const int listener = h.position.addNotificationListener([&](ScrollNotificationKind kind, const ScrollPosition &) {
        if (kind == ScrollNotificationKind::update && steps++ < 5) target += 40;
    });
    h.position.animateTo([&] { return target; }, 150, QEasingCurve::OutCubic);
    ASSERT_TRUE(h.position.isFollowingTarget());
    // This rect ends 320 px below the 600 px viewport, so on its own it would start a scroll. Here
    // the running animation already follows a target and must not be replaced.
    h.controller.ensureGlobalRectIsVisible(h.globalRegionAt(900, 20));
    EXPECT_TRUE(h.position.isFollowingTarget()) << "the reveal still runs";
    ASSERT_TRUE(zd::test::waitUntil([&] { return !h.position.isAnimating(); }));
    EXPECT_NEAR(h.position.pixels(), target, 0.5);
    h.position.removeNotificationListener(listener);
    // Without a reveal running, the same request scrolls just enough.
    h.controller.ensureGlobalRectIsVisible(h.globalRegionAt(900, 20));
    EXPECT_TRUE(h.position.isAnimating());
    // Only a scroll whose target is a function counts as following; this one animates to a fixed
    // offset.
    EXPECT_FALSE(h.position.isFollowingTarget());
}

// The listener is registered on the scroller before any position is attached. Detaching cuts the
// forwarding, so the second jump leaves the count at 1, and reading the offset without a position
// throws instead of returning a stale value.
TEST(DocumentScroller, ForwardsScrollChangesUntilDetached) {
    ScrollPosition position;
    position.applyDimensions(100, 1000);
    DocumentScroller scroller;
    int calls = 0;
    scroller.addScrollChangeListener([&] { ++calls; });
    scroller.attach(&position);
    position.jumpTo(50);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(scroller.scrollOffset(), 50);
    EXPECT_EQ(scroller.maxScrollExtent(), 1000);
    scroller.detach();
    position.jumpTo(60);
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(scroller.scrollOffset(), std::logic_error);
}

class RefusingPhysics : public ScrollPhysics {
public:
    bool shouldAcceptUserOffset(const ScrollPosition &) const override { return false; }
};

// custom goes to the bar and own to the position, so a test can make the two disagree; a null own
// keeps the position's default physics. The host is the bar's parent and deletes it.
struct ScrollbarHarness {
    explicit ScrollbarHarness(std::shared_ptr<ScrollPhysics> custom, std::shared_ptr<ScrollPhysics> own = nullptr) {
        if (own) position.setPhysics(own);
        host.resize(400, 500);
        controller.attach(&position);
        position.applyDimensions(500, 4500);
        bar = new MaterialScrollbar(&controller, std::move(custom), &host);
        host.show();
        bar->syncGeometry();
    }
    QWidget host;
    ScrollController controller;
    ScrollPosition position;
    MaterialScrollbar *bar;
};

TEST(Scrollbar, MaterialDefaultsOnDesktop) {
    ScrollbarHarness h(std::make_shared<ScrollPhysics>());
    EXPECT_EQ(h.bar->paintedThickness(), 8);
    EXPECT_EQ(h.bar->paintedRadius(), 8);
    EXPECT_EQ(h.bar->crossAxisMargin(), 2);
    // The bar is 12 px wide: 8 of thickness plus a margin of 2 on either side, set against the
    // host's right edge and as tall as the host.
    EXPECT_EQ(h.bar->geometry(), QRect(400 - 12, 0, 12, 500));
    // 500 of 5000 visible: a 50 px thumb (above the 48 minimum).
    EXPECT_NEAR(h.bar->thumbRect().height(), 50, 1e-9);
}

TEST(Scrollbar, ThumbDragUsesTheCustomPhysics) {
    // The position's own physics refuse, the custom ones accept: the drag scrolls.
    ScrollbarHarness h(std::make_shared<ScrollPhysics>(), std::make_shared<RefusingPhysics>());
    const QPoint thumb = h.bar->thumbRect().center().toPoint();
    QTest::mousePress(h.bar, Qt::LeftButton, {}, thumb);
    EXPECT_TRUE(h.bar->isThumbDragging());
    // Built by hand to state that the left button is held during the move: a move event has no
    // button of its own, and the held ones go in the separate buttons argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(thumb + QPoint(0, 45)), h.bar->mapToGlobal(QPointF(thumb + QPoint(0, 45))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.bar, &move);
    // 45 px of the 450 px free track is a tenth of the 4500 px extent.
    EXPECT_NEAR(h.position.pixels(), 450, 1e-6);
    QTest::mouseRelease(h.bar, Qt::LeftButton, {}, thumb + QPoint(0, 45));
    EXPECT_FALSE(h.bar->isThumbDragging());
    EXPECT_TRUE(h.bar->isFadeOutTimerActive());
    // A track tap pages only when the position's own physics allow it: they refuse here.
    QTest::mouseClick(h.bar, Qt::LeftButton, {}, QPoint(6, 400));
    EXPECT_FALSE(h.position.isAnimating());
}

TEST(Scrollbar, RefusingCustomPhysicsKeepsTheContentStill) {
    // Only the bar gets the refusing physics. Accepted, the 100 px drag would scroll 100 / 450 *
    // 4500 = 1000, so an offset of 0 shows the refusal.
    ScrollbarHarness h(std::make_shared<RefusingPhysics>());
    const QPoint thumb = h.bar->thumbRect().center().toPoint();
    QTest::mousePress(h.bar, Qt::LeftButton, {}, thumb);
    QMouseEvent move(QEvent::MouseMove, QPointF(thumb + QPoint(0, 100)), h.bar->mapToGlobal(QPointF(thumb + QPoint(0, 100))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.bar, &move);
    EXPECT_EQ(h.position.pixels(), 0);
    EXPECT_TRUE(h.bar->isFadingIn());
    // And a drag past the end stops at the maximum extent (desktop).
    ScrollbarHarness g(std::make_shared<ScrollPhysics>());
    const QPoint t = g.bar->thumbRect().center().toPoint();
    QTest::mousePress(g.bar, Qt::LeftButton, {}, t);
    // 2000 px of drag would map to an offset of 20000, far past the limit of 4500.
    QMouseEvent far(QEvent::MouseMove, QPointF(t + QPoint(0, 2000)), g.bar->mapToGlobal(QPointF(t + QPoint(0, 2000))),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g.bar, &far);
    EXPECT_EQ(g.position.pixels(), 4500);
}

TEST(Scrollbar, ScrollingShowsTheBarAndShortContentHidesIt) {
    ScrollbarHarness h(std::make_shared<ScrollPhysics>());
    EXPECT_FALSE(h.bar->isFadingIn());
    h.position.jumpTo(100);
    EXPECT_TRUE(h.bar->isFadingIn());
    EXPECT_TRUE(h.bar->isFadeOutTimerActive()); // the scroll ended
    // With an extent of 0 there is nothing to scroll, so the bar goes at once, although its
    // fade-out timer was still pending.
    h.position.applyDimensions(500, 0);
    EXPECT_FALSE(h.bar->isFadingIn());
}

TEST(Scrollbar, CupertinoVariantSettings) {
    QWidget host;
    ScrollController controller;
    ScrollPosition position;
    controller.attach(&position);
    // The host is the parent as well, but the pointer is declared after it and deletes the bar
    // first, which also takes it off the host's list of children.
    std::unique_ptr<RawScrollbarWithCustomPhysics> bar(
        createScrollbarWithCustomPhysics(&controller, std::make_shared<ScrollPhysics>(), TargetPlatform::iOS, &host));
    auto *cupertino = dynamic_cast<CupertinoScrollbarWithCustomPhysics *>(bar.get());
    ASSERT_TRUE(cupertino);
    EXPECT_EQ(cupertino->paintedThickness(), 3);
    EXPECT_EQ(cupertino->config().timeToFadeMs, 1200);
    EXPECT_EQ(cupertino->config().pressDurationMs, 100);
    std::unique_ptr<RawScrollbarWithCustomPhysics> mac(
        createScrollbarWithCustomPhysics(&controller, std::make_shared<ScrollPhysics>(), TargetPlatform::macOS, &host));
    // macOS gets the Material bar; of the two platforms tried here, only iOS gets the Cupertino
    // one.
    EXPECT_TRUE(dynamic_cast<MaterialScrollbar *>(mac.get()));
}

// With filling on, a 300 px document in a 700 px viewport gets a 700 px box, so a hit at 500 lands
// below the text yet still inside the box. With filling off, the box shrinks to 300.
TEST(SliverHybridStack, BoxesCoverDocumentOrViewport) {
    SliverHybridStack stack(true);
    SliverConstraints c{0, 400, 700};
    SliverGeometry doc{300, 300, std::nullopt};
    stack.layout(c, doc, 1);
    EXPECT_EQ(stack.boxRects()[0], QRectF(0, 0, 400, 700));
    EXPECT_TRUE(stack.hitTestBoxes(500, 10));
    EXPECT_FALSE(stack.hitTest(10, 410, true)); // beyond the cross axis
    stack.setFillViewport(false);
    stack.layout(c, doc, 1);
    EXPECT_EQ(stack.boxRects()[0].height(), 300);
    SliverGeometry longDoc{3000, 700, std::nullopt};
    stack.layout({1, 400, 700}, longDoc, 1);
    // A document taller than the viewport gets a box of its full height, shifted up by the scroll
    // offset of 1.
    EXPECT_EQ(stack.boxRects()[0], QRectF(0, -1, 400, 3000));
    // Without document geometry there is nothing to size the boxes by, and the earlier ones must
    // not linger.
    stack.layout(c, std::nullopt, 1);
    EXPECT_TRUE(stack.boxRects().empty());
}

} // namespace

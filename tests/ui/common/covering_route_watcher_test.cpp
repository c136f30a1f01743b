// Whether something covers the window's first screen, as real dialogs open and close over it.
#include "ui/common/covering_route_watcher.h"
#include "ui/common/movable_dialog.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// The watcher is one shared object, so each test points it at its own window and TearDown clears
// that pointer before the window is destroyed. SetUp also checks that no covering layer is left
// from an earlier test.
class CoveringWatcher : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        coveringRouteWatcher().watchWindow(&window);
        ASSERT_FALSE(coveringRouteWatcher().covered());
    }
    void TearDown() override { coveringRouteWatcher().watchWindow(nullptr); }

    // Opens a real dialog with a plain label inside, of the fixed or the movable kind. The test
    // closes or deletes the route it gets back.
    DialogRoute *openDialog(QWidget *over, bool fixed = false) {
        auto builder = [](QWidget *parent) { return new QLabel(QStringLiteral("dialog"), parent); };
        return fixed ? openFixedDialog(over, builder) : openMovableDialog(over, builder);
    }

    QWidget window;
};

TEST_F(CoveringWatcher, ADialogCoversUntilItClosesAndListenersHearOnlyChanges) {
    QSignalSpy changes(&coveringRouteWatcher(), &CoveringRouteWatcher::coveredChanged);
    DialogRoute *first = openDialog(&window);
    EXPECT_TRUE(coveringRouteWatcher().covered());
    DialogRoute *second = openDialog(&window, true);
    EXPECT_TRUE(coveringRouteWatcher().covered());
    // Closes the older dialog first, so the state has to follow what is still open and not just
    // the latest dialog.
    first->close(std::nullopt);
    EXPECT_TRUE(coveringRouteWatcher().covered()) << "one dialog is still open";
    second->close(std::nullopt);
    EXPECT_FALSE(coveringRouteWatcher().covered());
    // Two openings and two closings give two signals: true at the first opening, false at the last
    // closing.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(changes.at(1).at(0).toBool());
}

TEST_F(CoveringWatcher, ADialogDestroyedWithoutClosingNoLongerCovers) {
    QPointer<DialogRoute> route = openDialog(&window);
    ASSERT_TRUE(coveringRouteWatcher().covered());
    // Deletes the route without calling close(), so the watcher has to notice the destruction
    // itself.
    delete route.data();
    EXPECT_FALSE(coveringRouteWatcher().covered());
}

TEST_F(CoveringWatcher, ADialogOfAnotherWindowLeavesTheWatchedOneUncovered) {
    QWidget other;
    other.resize(400, 300);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    DialogRoute *route = openDialog(&other);
    EXPECT_FALSE(coveringRouteWatcher().covered());
    // Without a watched window every window's layers count.
    coveringRouteWatcher().watchWindow(nullptr);
    // The dialog was opened before the watched window was cleared, yet it counts at once: the
    // watcher keeps track of layers in other windows too.
    EXPECT_TRUE(coveringRouteWatcher().covered());
    route->close(std::nullopt);
    EXPECT_FALSE(coveringRouteWatcher().covered());
}

TEST_F(CoveringWatcher, AReplacedDialogStaysCoveredWithoutAGap) {
    // Plain child widgets stand in for the layers, since the route calls are made directly here.
    QWidget a(&window), b(&window);
    coveringRouteWatcher().didPush(&a, RouteKind::dialog);
    // Created after the push, so the change to covered is not counted and 0 means the replacement
    // itself sent nothing.
    QSignalSpy changes(&coveringRouteWatcher(), &CoveringRouteWatcher::coveredChanged);
    coveringRouteWatcher().didReplace(&b, RouteKind::dialog, false, &a);
    EXPECT_TRUE(coveringRouteWatcher().covered());
    EXPECT_EQ(changes.count(), 0);
    // Replaced by the first screen itself: nothing covers.
    coveringRouteWatcher().didReplace(&a, RouteKind::page, true, &b);
    EXPECT_FALSE(coveringRouteWatcher().covered());
}

TEST(CoveringKinds, OnlyDialogsSheetsAndPagesOverAnotherScreenCover) {
    // The kind alone does not decide: a dialog or page covers when there is a screen before it and
    // not otherwise, while a popup menu does not cover even then.
    const struct {
        RouteKind kind;
        bool hasPrevious;
        bool covers;
    } cases[] = {
        {RouteKind::dialog, true, true},      {RouteKind::bottomSheet, true, true},
        {RouteKind::page, true, true},        {RouteKind::popupMenu, true, false},
        {RouteKind::dialog, false, false},    {RouteKind::page, false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CoveringRouteWatcher::counts(c.kind, c.hasPrevious), c.covers)
            << int(c.kind) << " previous " << c.hasPrevious;
}

} // namespace

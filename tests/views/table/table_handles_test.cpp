// The grid's handles driven by real mouse events on the offscreen platform: the fill handle's
// hover face and raw pointer hand-off, the resize bands' line, drag deltas and double tap.
#include "views/table/table_handles.h"
#include "views/editor/editor_hover_cursor.h"
#include "views/table/table_headers.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <memory>

namespace zd {
namespace {

using test::waitUntil;

// A shown top-level window holding the widget under test at a known place.
struct HandleHost {
    QWidget window;
    // The window is 300 by 200 at the screen's origin, and the handles are placed as its children.
    // A test that parks the mouse at (10, 10) must keep its handle off that point, or the hover
    // starts too early.
    HandleHost() {
        window.resize(300, 200);
        window.move(0, 0);
    }
    // Call this after the handles have been created: a child added to a window that is already
    // visible stays hidden until it is shown itself.
    void show() {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST(FillHandle, GrowsAndLightensUnderTheMouse) {
    HandleHost host;
    // The window owns the handle through Qt's parent link, so it is deleted with the host and the
    // test must not delete it.
    auto *handle = new FillHandleWidget(&host.window);
    handle->color = QColor(40, 80, 160);
    handle->move(100, 100);
    host.show();
    // The pointer is parked off the handle first, so an earlier test's pointer position cannot
    // leave it hovered.
    QTest::mouseMove(&host.window, QPoint(10, 10));
    EXPECT_FALSE(handle->hovered());
    EXPECT_EQ(handle->size(), QSize(16, 16));
    EXPECT_DOUBLE_EQ(handle->shownSquareSide(), 10);

    QTest::mouseMove(handle, QPoint(8, 8));
    ASSERT_TRUE(waitUntil([&] { return handle->hovered(); }));
    // The side grows over time from 10 to 12, so the test waits for the final value before reading
    // the other hover looks.
    ASSERT_TRUE(waitUntil([&] { return handle->shownSquareSide() == 12; }));
    const QColor lit = handle->shownFill();
    // HSL lightness is the mean of the largest and smallest channel: (160 + 40) / 2 / 255 is about
    // 0.39, so about 0.59 is expected here. The tolerance absorbs the rounding of colour channels.
    EXPECT_NEAR(lit.lightnessF(), QColor(40, 80, 160).lightnessF() + 0.2, 0.01);
    EXPECT_EQ(handle->targetBorder(), QColor(255, 255, 255));
    EXPECT_DOUBLE_EQ(handle->targetBorderWidth(), 1.5);

    QTest::mouseMove(&host.window, QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return !handle->hovered() && handle->shownSquareSide() == 10; }));
    EXPECT_EQ(handle->shownFill().rgb(), QColor(40, 80, 160).rgb());
    // An opacity of 0.7 gives 0.7 * 255 = 178.5, which rounds to 179.
    EXPECT_EQ(handle->targetBorder().alpha(), 179);
}

TEST(FillHandle, HandsRawPointerEventsOnUnchanged) {
    HandleHost host;
    auto *handle = new FillHandleWidget(&host.window);
    handle->move(50, 60);
    QStringList seen;
    // Builds one callback per event name. The name is copied into the inner lambda because the
    // parameter is gone once the outer one returns, while the list is shared by reference so that
    // all three write to it in order.
    auto log = [&seen](const char *what) {
        return [&seen, what](QPointF global) {
            seen << QStringLiteral("%1 %2,%3").arg(QLatin1String(what)).arg(global.x()).arg(global.y());
        };
    };
    handle->onPointerDown = log("down");
    handle->onPointerMove = log("move");
    handle->onPointerUp = log("up");
    host.show();
    // Expected positions are built from the handle's real global origin, so the test does not
    // depend on where the platform puts the window.
    const QPoint origin = handle->mapToGlobal(QPoint(0, 0));
    // The transparent corner of the hit box takes the press too.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(1, 1));
    // (30, 20) lies outside the 16 by 16 box, yet the handle that took the press must still report
    // the move and the release.
    QTest::mouseMove(handle, QPoint(30, 20));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("down %1,%2").arg(origin.x() + 1).arg(origin.y() + 1),
                                 QStringLiteral("move %1,%2").arg(origin.x() + 30).arg(origin.y() + 20),
                                 QStringLiteral("up %1,%2").arg(origin.x() + 30).arg(origin.y() + 20)}));
}

TEST(FillHandle, HidingDuringAPressCancelsIt) {
    HandleHost host;
    auto *handle = new FillHandleWidget(&host.window);
    int cancels = 0, ups = 0;
    // The cancel is counted straight after hide() with no wait in between, so it has to come from
    // the hiding itself and not from a later event.
    handle->onPointerCancel = [&] { ++cancels; };
    handle->onPointerUp = [&](QPointF) { ++ups; };
    host.show();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(8, 8));
    handle->hide();
    EXPECT_EQ(cancels, 1);
    // The button comes up over the window, not the hidden handle.
    QTest::mouseRelease(&host.window, Qt::LeftButton, {}, QPoint(200, 150));
    // A press ends in either a cancel or an up. A late release must not finish a drag that was
    // already called off.
    EXPECT_EQ(ups, 0);
}

// The first three fields are set on the handle or acted out with the mouse; the last two are the
// line's expected width and opacity.
struct LineCase {
    bool showIdleLine;
    bool active;
    bool hovered;
    double thickness;
    double alpha;
};
class ResizeLineTest : public ::testing::TestWithParam<LineCase> {};
TEST_P(ResizeLineTest, LineFollowsHoverActiveAndIdle) {
    const LineCase c = GetParam();
    HandleHost host;
    auto *handle = new ColumnResizeHandle(&host.window);
    // The band covers x 100 to 109 of the window, so x 105 below is its middle and x 60 is bare
    // window.
    handle->setGeometry(100, 0, 10, 150);
    handle->color = QColor(20, 20, 20);
    handle->showIdleLine = c.showIdleLine;
    handle->active = c.active;
    host.show();
    QTest::mouseMove(&host.window, QPoint(10, 10));
    if (c.hovered) {
        QTest::mouseMove(handle, QPoint(5, 50));
        ASSERT_TRUE(waitUntil([&] { return handle->hovered(); }));
    }
    EXPECT_DOUBLE_EQ(handle->lineThickness(), c.thickness);
    EXPECT_NEAR(handle->lineColor().alphaF(), c.alpha, 0.005);
    // What is painted: the band's middle column holds the line, or nothing.
    const QImage shot = host.window.grab().toImage();
    const QColor mid = shot.pixelColor(105, 70);
    const QColor bg = shot.pixelColor(60, 70);
    // Any difference counts, since the idle line at 0.08 opacity barely tints the background. With
    // a thickness of 0 nothing may be painted, even though lineColor() still returns the idle
    // colour.
    EXPECT_EQ(mid != bg, c.thickness > 0) << "line pixel " << mid.name().toStdString();
}
// Hovering or being active gives 2 px at 0.4 without an idle line, and hovering also overrides the
// 1 px idle line.
INSTANTIATE_TEST_SUITE_P(Cases, ResizeLineTest,
                         ::testing::Values(LineCase{false, false, false, 0, 0.08}, LineCase{true, false, false, 1, 0.08},
                                           LineCase{false, true, false, 2, 0.4}, LineCase{false, false, true, 2, 0.4},
                                           LineCase{true, false, true, 2, 0.4}));

TEST(ResizeHandle, DragReportsDeltasAlongItsAxisOnly) {
    HandleHost host;
    auto *col = new ColumnResizeHandle(&host.window);
    col->setGeometry(100, 0, 10, 150);
    auto *row = new RowResizeHandle(&host.window);
    row->setGeometry(150, 100, 100, 10);
    QStringList events;
    double colSum = 0, rowSum = 0;
    col->onResizeStart = [&] { events << "col start"; };
    // Each update carries the change since the previous event, so the deltas are summed. The
    // column gives 5 + 20 - 18 = 7, which is 12 - 5; distances from the press would sum to 5 + 25
    // + 7 = 37.
    col->onResizeUpdate = [&](double d) { colSum += d; };
    col->onResizeEnd = [&] { events << "col end"; };
    row->onResizeStart = [&] { events << "row start"; };
    row->onResizeUpdate = [&](double d) { rowSum += d; };
    row->onResizeEnd = [&] { events << "row end"; };
    host.show();

    QTest::mousePress(col, Qt::LeftButton, {}, QPoint(5, 40));
    QTest::mouseMove(col, QPoint(10, 90)); // 5 right, 50 down
    QTest::mouseMove(col, QPoint(30, 90));
    QTest::mouseMove(col, QPoint(12, 90));
    QTest::mouseRelease(col, Qt::LeftButton, {}, QPoint(12, 90));
    EXPECT_DOUBLE_EQ(colSum, 7);

    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(50, 5));
    QTest::mouseMove(row, QPoint(90, 25));
    QTest::mouseMove(row, QPoint(0, -5));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(0, -5));
    // The pointer goes from y 5 to 25 and then to -5: 20 - 30 = -10. The sideways travel adds
    // nothing.
    EXPECT_DOUBLE_EQ(rowSum, -10);
    EXPECT_EQ(events, (QStringList{"col start", "col end", "row start", "row end"}));
}

TEST(ResizeHandle, ClickWithoutMovingIsNoResizeAndDoubleClickAutoFits) {
    HandleHost host;
    auto *col = new ColumnResizeHandle(&host.window);
    col->setGeometry(100, 0, 10, 150);
    int starts = 0, ends = 0, fits = 0;
    col->onResizeStart = [&] { ++starts; };
    col->onResizeEnd = [&] { ++ends; };
    col->onDoubleTap = [&] { ++fits; };
    host.show();
    QTest::mouseClick(col, Qt::LeftButton, {}, QPoint(5, 40));
    // A start reported on the press itself would fail here, so a resize has to begin with
    // movement.
    EXPECT_EQ(starts + ends + fits, 0);
    QTest::mouseDClick(col, Qt::LeftButton, {}, QPoint(5, 40));
    // The double click leaves the button down; it comes up where it went down.
    QTest::mouseRelease(col, Qt::LeftButton, {}, QPoint(5, 40));
    EXPECT_EQ(fits, 1);
    EXPECT_EQ(starts, 0);
}

// Inside an editor each handle asks for its cursor while hovered and holds it from a primary
// press to the release, wherever the pointer goes in between.
TEST(TableHandleCursors, HoverAsksAndAPressHoldsUntilTheRelease) {
    struct Case {
        const char *name;
        // A factory lets widgets with different constructors share one loop.
        std::function<QWidget *(QWidget *)> make;
        Qt::CursorShape cursor;
    };
    const Case cases[] = {
        {"fill handle", [](QWidget *p) { return new FillHandleWidget(p); }, Qt::CrossCursor},
        {"column band", [](QWidget *p) { return new ColumnResizeHandle(p); }, Qt::SplitHCursor},
        {"row band", [](QWidget *p) { return new RowResizeHandle(p); }, Qt::SplitVCursor},
        {"corner", [](QWidget *p) { return new TableCornerHeader(p); }, Qt::OpenHandCursor},
        {"column header", [](QWidget *p) { return new TableHeaderCell(TableHeaderCell::Kind::column, 0, p, p); },
         Qt::PointingHandCursor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the host so that it is destroyed after it: the window's scope is given a
        // pointer to this controller.
        EditorHoverCursorController controller;
        HandleHost host;
        EditorHoverCursorScope::install(&host.window, &controller);
        QWidget *handle = c.make(&host.window);
        // All widgets get the same box whatever their natural size, so (8, 8) is inside each one.
        handle->setGeometry(100, 80, 16, 16);
        host.show();
        QTest::mouseMove(&host.window, QPoint(20, 20));
        QTest::mouseMove(handle, QPoint(8, 8));
        ASSERT_TRUE(waitUntil([&] { return controller.value() == std::optional(c.cursor); }));
        // Hovering sets value() but leaves held() empty; it takes the press to fill held().
        EXPECT_EQ(controller.held(), std::nullopt);
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(8, 8));
        EXPECT_EQ(controller.held(), std::optional(c.cursor));
        QTest::mouseMove(&host.window, QPoint(250, 180));
        // The pointer is now far outside the handle and another shape is passed in, yet the held
        // cursor must win.
        EXPECT_EQ(controller.inForce(Qt::IBeamCursor), c.cursor) << "held off the handle";
        QTest::mouseRelease(&host.window, Qt::LeftButton, {}, QPoint(250, 180));
        EXPECT_EQ(controller.held(), std::nullopt) << "released";
        // The pointer moves one pixel further so that the window sees a fresh move after the
        // release, which lets the hover request end.
        QTest::mouseMove(&host.window, QPoint(251, 180));
        ASSERT_TRUE(waitUntil([&] { return !controller.value(); })) << "the pointer left it";
        controller.dispose();
    }
}

} // namespace
} // namespace zd

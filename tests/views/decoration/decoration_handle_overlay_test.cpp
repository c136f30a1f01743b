#include "views/decoration/decoration_handle_overlay.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace zd {
namespace decoration_handle_overlay_test {

struct Reports {
    QList<double> scales, rotations;
    int ends = 0;
};

DecorationHandleInputs inputs(QRectF rect, Reports &r, double rotation = 0, double scale = 1) {
    DecorationHandleInputs in;
    in.rect = rect;
    in.scale = scale;
    in.rotation = rotation;
    in.colorHex = QStringLiteral("#FFFFFF");
    in.onScale = [&r](double s) { r.scales << s; };
    in.onRotate = [&r](double a) { r.rotations << a; };
    in.onEnd = [&r] { ++r.ends; };
    return in;
}

TEST(DecorationRotation, BoundsAndContainment) {
    const QRectF r(0, 0, 100, 20);
    EXPECT_EQ(decorationRotatedBounds(r, 0), r);
    const QRectF turned = decorationRotatedBounds(r, M_PI / 2);
    EXPECT_NEAR(turned.width(), 20, 1e-9);
    EXPECT_NEAR(turned.height(), 100, 1e-9);
    EXPECT_EQ(turned.center(), r.center());
    // Half-open: left and top inside, right and bottom not.
    EXPECT_TRUE(decorationRotatedBoxContains(r, QPointF(0, 0), 0));
    EXPECT_FALSE(decorationRotatedBoxContains(r, QPointF(100, 10), 0));
    EXPECT_FALSE(decorationRotatedBoxContains(r, QPointF(50, 20), 0));
    // Turned a quarter, the box stands upright about its centre.
    EXPECT_TRUE(decorationRotatedBoxContains(r, QPointF(50, 50), M_PI / 2));
    EXPECT_FALSE(decorationRotatedBoxContains(r, QPointF(90, 10), M_PI / 2));
    const QPointF v = decorationRotateVector(QPointF(10, 0), M_PI / 2);
    EXPECT_NEAR(v.x(), 0, 1e-9);
    EXPECT_NEAR(v.y(), 10, 1e-9);
}

TEST(DecorationHandleOverlayState, CornersWinOverEdgesAndRotateWinsOverAll) {
    Reports r;
    DecorationHandleOverlayState s;
    // Small: every corner is within reach of two edge midpoints.
    s.setInputs(inputs(QRectF(100, 100, 20, 20), r));
    EXPECT_EQ(s.effectiveHitHandle(QPointF(100 + 7, 100 + 7)), SelectionHandle::scaleTopLeft);
    // 8 px from a corner and 9 px from an edge midpoint: the corner.
    s.setInputs(inputs(QRectF(100, 100, 30, 30), r));
    EXPECT_EQ(s.effectiveHitHandle(QPointF(126, 123)), SelectionHandle::scaleBottomRight);
    s.setInputs(inputs(QRectF(100, 100, 20, 20), r));
    // The rotate handle at (110, 76) is within 18 of the top corners and edge too.
    EXPECT_EQ(s.effectiveHitHandle(QPointF(110, 86)), SelectionHandle::rotate);
    EXPECT_EQ(s.effectiveHitHandle(QPointF(300, 300)), SelectionHandle::none);
}

TEST(DecorationHandleOverlayState, CursorsFollowTheTurn) {
    const struct {
        SelectionHandle handle;
        double rotation;
        Qt::CursorShape cursor;
    } cases[] = {
        {SelectionHandle::scaleRightEdge, 0, Qt::SizeHorCursor},
        {SelectionHandle::scaleTopEdge, 0, Qt::SizeVerCursor},
        {SelectionHandle::scaleTopEdge, M_PI / 2, Qt::SizeHorCursor},
        {SelectionHandle::scaleRightEdge, M_PI / 4, Qt::SizeFDiagCursor},
        {SelectionHandle::scaleTopRight, 0, Qt::SizeBDiagCursor},
        {SelectionHandle::scaleBottomRight, -M_PI / 2, Qt::SizeBDiagCursor},
        {SelectionHandle::none, 0, Qt::ArrowCursor},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.handle));
        EXPECT_EQ(DecorationHandleOverlayState::scaleCursor(c.handle, c.rotation), c.cursor);
    }
    Reports r;
    DecorationHandleOverlayState s;
    s.setInputs(inputs(QRectF(100, 100, 60, 60), r));
    EXPECT_FALSE(s.cursorForHover());
    s.hoverAt(QPointF(130, 76));
    EXPECT_EQ(s.cursorForHover(), Qt::OpenHandCursor);
    s.onHandlePanStart(SelectionHandle::rotate);
    EXPECT_EQ(s.cursorForHover(), Qt::ClosedHandCursor);
}

TEST(DecorationHandleOverlayState, ScaleGesturesProjectOntoTheHandleDirectionAndClamp) {
    Reports r;
    DecorationHandleOverlayState s;
    s.setInputs(inputs(QRectF(100, 100, 60, 60), r, 0, 2.0));
    ASSERT_TRUE(s.onCentralPanStart(QPointF(160, 160)));
    EXPECT_EQ(s.activeHandle(), SelectionHandle::scaleBottomRight);
    s.onHandlePanUpdate(QPointF(30, 30), false);
    EXPECT_NEAR(r.scales.last(), 3.0, 1e-9);
    // Straight across the opposite corner: the least scale.
    s.onHandlePanUpdate(QPointF(-200, -200), false);
    EXPECT_NEAR(r.scales.last(), 0.1, 1e-9);
    // Far outwards: the greatest.
    s.onHandlePanUpdate(QPointF(5000, 5000), false);
    EXPECT_NEAR(r.scales.last(), 20.0, 1e-9);
    s.onHandlePanEnd();
    EXPECT_EQ(r.ends, 1);
    EXPECT_EQ(s.activeHandle(), SelectionHandle::none);
    // An edge handle scales uniformly along its own direction only.
    s.setInputs(inputs(QRectF(100, 100, 60, 60), r, 0, 1.0));
    ASSERT_TRUE(s.onCentralPanStart(QPointF(160, 130)));
    s.onHandlePanUpdate(QPointF(60, 500), false);
    EXPECT_NEAR(r.scales.last(), 2.0, 1e-9);
}

TEST(DecorationHandleOverlayState, AZeroSizeBoxKeepsItsScale) {
    Reports r;
    DecorationHandleOverlayState s;
    s.setInputs(inputs(QRectF(100, 100, 0, 0), r, 0, 30.0));
    s.onHandlePanStart(SelectionHandle::scaleBottomRight);
    s.onHandlePanUpdate(QPointF(40, 40), false);
    EXPECT_EQ(r.scales.last(), 20.0);
}

TEST(DecorationHandleOverlayState, RotationFollowsThePointerAndSnapsWithShift) {
    Reports r;
    DecorationHandleOverlayState s;
    s.setInputs(inputs(QRectF(100, 100, 60, 60), r));
    s.onHandlePanStart(SelectionHandle::rotate);
    // The handle at (130, 76), centre (130, 130): a quarter turn to the right side.
    s.onHandlePanUpdate(QPointF(54, 54), false);
    EXPECT_NEAR(r.rotations.last(), M_PI / 2, 1e-9);
    for (int i = 0; i < 12; ++i) {
        s.onHandlePanUpdate(QPointF(-7, 3), true);
        const double steps = r.rotations.last() / (M_PI / 12);
        EXPECT_NEAR(steps, std::round(steps), 1e-9);
    }
    // Turned a quarter already, a pointer path measured in the turned frame.
    Reports t;
    DecorationHandleOverlayState turned;
    turned.setInputs(inputs(QRectF(100, 100, 60, 60), t, M_PI / 2, 1.0));
    // Its bottom-right corner now lies at the bottom-left on screen.
    ASSERT_TRUE(turned.onCentralPanStart(QPointF(100, 160)));
    EXPECT_EQ(turned.activeHandle(), SelectionHandle::scaleBottomRight);
    // Down-left on screen is outwards along its diagonal.
    turned.onHandlePanUpdate(QPointF(-30, 30), false);
    EXPECT_NEAR(t.scales.last(), 1.5, 1e-9);
}

// Real mouse events: a drag on a handle reports, a press elsewhere goes on to the owner.
class Owner : public QWidget {
public:
    int presses = 0;
    void mousePressEvent(QMouseEvent *e) override {
        ++presses;
        e->accept();
    }
};

TEST(DecorationHandleOverlay, TakesOnlyPressesNearAHandle) {
    Owner owner;
    owner.resize(400, 400);
    auto *overlay = new DecorationHandleOverlay(&owner);
    overlay->setGeometry(owner.rect());
    Reports r;
    overlay->setInputs(inputs(QRectF(100, 100, 60, 60), r));
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(250, 250));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(250, 250));
    EXPECT_EQ(owner.presses, 1);

    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(160, 160));
    // Recognised as a drag at (166, 166), still within reach of the corner.
    QTest::mouseMove(overlay, QPoint(166, 166));
    QTest::mouseMove(overlay, QPoint(190, 190));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(190, 190));
    EXPECT_EQ(owner.presses, 1);
    ASSERT_FALSE(r.scales.isEmpty());
    EXPECT_NEAR(r.scales.last(), 84.0 / 60.0, 1e-9);
    EXPECT_EQ(r.ends, 1);

    // A drag that has left the handle's reach when it is recognised does nothing.
    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(160, 160));
    QTest::mouseMove(overlay, QPoint(185, 185));
    QTest::mouseMove(overlay, QPoint(200, 200));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(r.ends, 1);
}

} // namespace decoration_handle_overlay_test
} // namespace zd

/*
 * Tests the two widgets that take mouse input ahead of the surface they lie on: one for taps, one
 * for drags. Each is put on a surface that counts the presses it gets, so a count of 0 shows that
 * the press was kept from it. The moves are built by hand with the left button held and sent
 * straight to the widget, and the callbacks record what was reported and in what order.
 */
#include "views/canvas/spatial_eager.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

namespace zd {
namespace {

// A surface that would start its own drag from any press that reaches it.
class Surface : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *e) override {
        ++presses;
        e->accept();
    }
};

TEST(SpatialEager, TapIsTakenBeforeTheSurfaceAndMovesCancelIt) {
    Surface surface;
    surface.resize(300, 200);
    int taps = 0;
    auto *label = new QWidget;
    auto *tap = new SpatialEagerTap(label, [&](QPointF) { ++taps; }, &surface);
    tap->setGeometry(10, 10, 100, 40);
    // Shown after the child widget is in place, so that the child becomes visible together with
    // it.
    surface.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
    QTest::mouseClick(tap, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(surface.presses, 0);
    // The wrapped widget is stretched over the whole tap area.
    EXPECT_EQ(label->geometry(), tap->rect());
    QTest::mousePress(tap, Qt::LeftButton, {}, QPoint(5, 5));
    // The move covers 55 pixels but ends inside the 100 wide tap area, so it is the distance that
    // cancels the tap and not leaving the widget.
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 5), tap->mapToGlobal(QPointF(60, 5)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(tap, &move);
    QTest::mouseRelease(tap, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(taps, 1) << "moved past the slop";
    // This point is outside the tap area. It shows that the surface does count presses, which
    // gives the 0 above its meaning.
    QTest::mouseClick(&surface, Qt::LeftButton, {}, QPoint(250, 150));
    EXPECT_EQ(surface.presses, 1);
}

TEST(SpatialEager, PanReportsStartStepsAndEnd) {
    Surface surface;
    surface.resize(300, 200);
    QList<QPointF> steps;
    int starts = 0, ends = 0;
    SpatialEagerPan::Callbacks cb;
    cb.onStart = [&](QPointF) { ++starts; };
    cb.onUpdate = [&](QPointF d, QPointF) { steps << d; };
    cb.onEnd = [&] { ++ends; };
    auto *pan = new SpatialEagerPan(new QWidget, cb, &surface);
    pan->setGeometry(0, 0, 200, 200);
    surface.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
    QTest::mousePress(pan, Qt::LeftButton, {}, QPoint(10, 10));
    // Each step is measured from the position before it, not from the press: (10, 10) to (13, 10)
    // is (3, 0), then (13, 15) adds (0, 5). The first 3 pixels already start the drag, with no
    // slop to get past.
    for (QPoint p : {QPoint(13, 10), QPoint(13, 15)}) {
        QMouseEvent move(QEvent::MouseMove, p, pan->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(pan, &move);
    }
    QTest::mouseRelease(pan, Qt::LeftButton, {}, QPoint(13, 15));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(steps, (QList<QPointF>{{3, 0}, {0, 5}}));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(surface.presses, 0);
}

TEST(SpatialEager, PanReportsTheDownAtOnceAndCancelsWhenTheAreaGoesAway) {
    Surface surface;
    surface.resize(300, 200);
    QList<QString> calls;
    // No onUpdate is set, so the drag must also get through a move with that callback empty.
    SpatialEagerPan::Callbacks cb;
    cb.onDown = [&](QPointF p) { calls << QStringLiteral("down %1,%2").arg(p.x()).arg(p.y()); };
    cb.onStart = [&](QPointF) { calls << "start"; };
    cb.onEnd = [&] { calls << "end"; };
    cb.onCancel = [&] { calls << "cancel"; };
    auto *pan = new SpatialEagerPan(new QWidget, cb, &surface);
    pan->setGeometry(0, 0, 200, 200);
    surface.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
    QTest::mousePress(pan, Qt::LeftButton, {}, QPoint(10, 12));
    // Reported on the press itself, before any movement, with the position inside the pan area.
    EXPECT_EQ(calls, QList<QString>{"down 10,12"});
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 12), pan->mapToGlobal(QPointF(30, 12)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(pan, &move);
    // Hiding the area in mid-drag ends it as a cancel, and the release that follows must add
    // nothing.
    pan->hide();
    QTest::mouseRelease(pan, Qt::LeftButton, {}, QPoint(30, 12));
    EXPECT_EQ(calls, (QList<QString>{"down 10,12", "start", "cancel"})) << "no end after a cancel";
    EXPECT_EQ(surface.presses, 0);
}

} // namespace
} // namespace zd

// The stroke collector widget: mouse, tablet (pen tip and eraser end) and touch events
// over the surface become stroke snapshots for the owner; the surface under it sees none.
#include "views/ink_canvas/ink_stroke_collector.h"

#include "core/ink/ink_pen_look.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// Lies under the collector and counts the presses that get through to it.
class Surface : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// Records the callbacks in the order they arrive and keeps copies of the strokes. Ids are handed
// out from 1, so a test can tell from the id which stroke it has.
struct Owner : QObject {
    QStringList calls;
    QList<InkStroke> updates, completes;
    quint64 nextId = 1;

    // The callbacks capture this object, which therefore has to outlive the collector. In the
    // fixture it does, being declared first and so destroyed last.
    InkStrokeCollectorConfig config(InkTool tool) {
        InkStrokeCollectorConfig c;
        c.tool = tool;
        c.width = 3;
        c.allocateId = [this] { return nextId++; };
        c.onStrokeStart = [this](const InkStroke &) { calls << "start"; };
        c.onStrokeUpdate = [this](const InkStroke &s) {
            calls << "update";
            updates << s;
        };
        c.onStrokeComplete = [this](const InkStroke &s) {
            calls << "complete";
            completes << s;
        };
        c.onStrokeCancel = [this] { calls << "cancel"; };
        c.context = this;
        return c;
    }
};

class InkStrokeCollectorTest : public testing::Test {
protected:
    // Waits until the window is exposed, since one test sends input through the window itself. A
    // failed assertion leaves only this helper; the calling test goes on.
    void build(InkTool tool) {
        surface = new Surface;
        collector = std::make_unique<InkStrokeCollector>(owner.config(tool), &controller, surface);
        collector->resize(300, 200);
        collector->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(collector.get()));
    }

    // The caller sets the time stamp because the collector thins out moves by time. A move names
    // no causing button but reports the given one as held.
    void mouse(QEvent::Type type, QPointF pos, quint64 ms, Qt::MouseButton button = Qt::LeftButton) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, pos, collector->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button,
                      buttons, Qt::NoModifier);
        e.setTimestamp(ms);
        QApplication::sendEvent(collector.get(), &e);
    }

    // The zeros after the x tilt are the y tilt, tangential pressure, rotation and height.
    void tablet(const QPointingDevice *device, QEvent::Type type, QPointF pos, quint64 ms, double pressure,
                float xTilt) {
        QTabletEvent e(type, device, pos, collector->mapToGlobal(pos), pressure, xTilt, 0, 0, 0, 0, Qt::NoModifier,
                       type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        e.setTimestamp(ms);
        QApplication::sendEvent(collector.get(), &e);
    }

    Owner owner;
    InkStrokeCollectorController controller;
    Surface *surface = nullptr;
    std::unique_ptr<InkStrokeCollector> collector;
};

// The device announces position, pressure and x tilt but no y tilt. The caller has to keep it
// alive while its events are being sent.
std::unique_ptr<QPointingDevice> stylus(QPointingDevice::PointerType type, qint64 id) {
    return std::make_unique<QPointingDevice>(
        "test stylus", id, QInputDevice::DeviceType::Stylus, type,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure | QInputDevice::Capability::XTilt, 1, 2,
        QString(), QPointingDeviceUniqueId::fromNumericId(id));
}

} // namespace

TEST_F(InkStrokeCollectorTest, MouseDragDrawsAStrokeAndTheSurfaceSeesNoPress) {
    build(InkTool::marker);
    mouse(QEvent::MouseButtonPress, {10, 10}, 1000);
    mouse(QEvent::MouseMove, {40, 12}, 1020);
    // This comes 1 ms after the previous move, so it adds neither a point nor an update.
    mouse(QEvent::MouseMove, {41, 12}, 1021); // within 8 ms: dropped
    mouse(QEvent::MouseButtonRelease, {80, 20}, 1040);
    // The press alone gives a start and an update, the accepted move the second update, and the
    // release just the completion. The three points are those of press, first move and release.
    EXPECT_EQ(owner.calls, QStringList({"start", "update", "update", "complete"}));
    ASSERT_EQ(owner.completes.size(), 1);
    const InkStroke &s = owner.completes[0];
    EXPECT_EQ(s.tool, InkTool::marker);
    // The stroke carries a base width, not the configured nominal one: 3 / 1.35 is about 2.22 for
    // the marker.
    EXPECT_EQ(s.width, 3 / 1.35);
    ASSERT_EQ(s.points.size(), 3);
    EXPECT_EQ(QPointF(s.points[0].x, s.points[0].y), QPointF(10, 10));
    // A mouse has no pressure, so the value is absent and not zero.
    EXPECT_FALSE(s.points[1].pressure);

    // Through the window, as the platform delivers it: over the surface, still the collector's.
    QTest::mousePress(collector->windowHandle(), Qt::LeftButton, {}, QPoint(150, 100));
    QTest::mouseRelease(collector->windowHandle(), Qt::LeftButton, {}, QPoint(160, 100));
    EXPECT_EQ(surface->presses, 0);
    EXPECT_EQ(owner.completes.size(), 2);
}

TEST_F(InkStrokeCollectorTest, RightButtonDrawsNothing) {
    build(InkTool::pen);
    mouse(QEvent::MouseButtonPress, {10, 10}, 1000, Qt::RightButton);
    // The move reports the left button as held, yet without a left press before it no stroke
    // begins.
    mouse(QEvent::MouseMove, {40, 12}, 1020);
    EXPECT_TRUE(owner.calls.isEmpty());
}

TEST_F(InkStrokeCollectorTest, PenTipCarriesPressureAndTiltAndTheEraserEndErases) {
    build(InkTool::pencil);
    const auto pen = stylus(QPointingDevice::PointerType::Pen, 501);
    tablet(pen.get(), QEvent::TabletPress, {20, 20}, 100, 0.25, 12.5f);
    tablet(pen.get(), QEvent::TabletMove, {30, 20}, 120, 0.75, 10.f);
    tablet(pen.get(), QEvent::TabletRelease, {40, 20}, 140, 0.5, 8.f);
    ASSERT_EQ(owner.completes.size(), 1);
    const InkStroke &s = owner.completes[0];
    EXPECT_EQ(s.tool, InkTool::pencil);
    ASSERT_EQ(s.points.size(), 3);
    // Values such as 0.25, 0.75 and 12.5 have exact binary forms, so the conversion to float loses
    // nothing and plain equality works.
    EXPECT_EQ(s.points[0].pressure, 0.25f);
    EXPECT_EQ(s.points[0].tiltX, 12.5f);
    EXPECT_EQ(s.points[1].pressure, 0.75f);
    // The stylus doesn't announce y tilt, so the zero in the event isn't recorded as a
    // measurement.
    EXPECT_FALSE(s.points[1].tiltY);

    // The reference to the first stroke isn't read from here on, as a second completed stroke may
    // make the list reallocate.
    const auto eraser = stylus(QPointingDevice::PointerType::Eraser, 502);
    tablet(eraser.get(), QEvent::TabletPress, {20, 20}, 300, 0.5, 0);
    tablet(eraser.get(), QEvent::TabletRelease, {25, 20}, 320, 0.5, 0);
    ASSERT_EQ(owner.completes.size(), 2);
    // The eraser end overrides the configured pencil for this stroke, and the width is derived for
    // the eraser as well.
    EXPECT_EQ(owner.completes[1].tool, InkTool::eraserVector);
    EXPECT_EQ(owner.completes[1].width, pkBaseWidthForNominal(InkTool::eraserVector, 3));
}

TEST_F(InkStrokeCollectorTest, PenTouchingDownCancelsAFingerStroke) {
    build(InkTool::pen);
    QPointingDevice *touchscreen = QTest::createTouchDevice();
    // The temporary sequence sends its event when it is destroyed at the end of the statement.
    QTest::touchEvent(collector.get(), touchscreen).press(0, QPoint(50, 50), collector.get());
    QTest::touchEvent(collector.get(), touchscreen).move(0, QPoint(70, 50), collector.get());
    ASSERT_EQ(owner.calls.first(), "start");
    ASSERT_FALSE(owner.updates.isEmpty());
    EXPECT_EQ(QPointF(owner.updates[0].points[0].x, owner.updates[0].points[0].y), QPointF(50, 50));
    EXPECT_FALSE(owner.updates.last().points.last().pressure);

    const auto pen = stylus(QPointingDevice::PointerType::Pen, 503);
    tablet(pen.get(), QEvent::TabletPress, {20, 20}, 100, 0.5, 0);
    // Everything before the cancel belongs to the finger, whose number of updates isn't fixed
    // here. From the cancel on the order is exact: the old stroke ends before the pen's begins.
    const int cancel = int(owner.calls.indexOf("cancel"));
    ASSERT_GE(cancel, 0);
    EXPECT_EQ(owner.calls.mid(cancel), QStringList({"cancel", "start", "update"}));
    // The finger's stroke used id 1, so the pen's gets 2.
    EXPECT_EQ(owner.updates.last().id, 2u);
    // The finger lifts while the pen is still drawing. This must neither complete the cancelled
    // stroke nor end the pen's, which the single completion below confirms.
    QTest::touchEvent(collector.get(), touchscreen).release(0, QPoint(70, 50), collector.get());
    tablet(pen.get(), QEvent::TabletRelease, {30, 20}, 120, 0.5, 0);
    ASSERT_EQ(owner.completes.size(), 1);
    EXPECT_EQ(owner.completes[0].id, 2u);
}

TEST_F(InkStrokeCollectorTest, DestroyedMidStrokeAnnouncesTheCancelLater) {
    build(InkTool::pen);
    mouse(QEvent::MouseButtonPress, {10, 10}, 1000);
    collector.reset();
    // The controller outlives the widget, so its hook has to be gone as soon as the collector is.
    EXPECT_FALSE(controller.hasAbortHook());
    EXPECT_FALSE(owner.calls.contains("cancel"));
    // The cancel is delivered by the event loop, so the owner isn't called from within the
    // collector's destruction.
    QApplication::processEvents();
    EXPECT_TRUE(owner.calls.contains("cancel"));
}

// Pointer input on the shown canvas, driven with real mouse, wheel, pen and gesture events;
// every check reads the document the host was given back (or the view state it shows).
#include "canvas_test_support.h"
#include "views/canvas/canvas_node_creation.h"

#include "core/canvas/canvas_geometry.h"
#include "views/canvas/spatial_eager.h"

#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>

namespace zd {
namespace {

using test::CanvasHarness;
using test::makeEdge;
using test::makeNode;

// Without children the optional stays unset, which differs from the empty list a group keeps after
// its last member leaves.
CanvasNode group(const QString &id, double x, double y, double w, double h, QStringList children = {}) {
    CanvasNode n = makeNode(id, x, y, w, h);
    n.type = QStringLiteral("group");
    if (!children.isEmpty())
        n.children = children;
    return n;
}

// Sends events straight to the canvas widget and replaces the view's clocks, so that double-click
// timing and new ids do not depend on the speed of the machine. Positions are widget coordinates;
// they equal canvas coordinates as long as the pan is zero and the zoom is one.
class CanvasGestures : public ::testing::Test {
protected:
    // The hooks belong to the view state, so they can be installed only after h.open(), and a test
    // that replaces h has to call open() again. Tests may still change clock and guides later,
    // because the lambdas read the fixture's fields at each call.
    void open(InfiniteCanvasHost host) {
        h.open(std::move(host));
        h.state().localNow = [this] { return clock; };
        h.state().smartGuidesEnabled = [this] { return guides; };
        // Each call hands out the next number, so two cards made in one test get different ids
        // even though no real time passes.
        qint64 *micros = &tick;
        h.state().microsNow = [micros] { return (*micros)++; };
    }
    void open() { open(h.host()); }
    QWidget *w() { return h.view.get(); }

    // sendEvent delivers synchronously, so a test can check the state on the line after a gesture
    // step unless the canvas itself defers the work.
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = {}) {
        QMouseEvent e(type, at, w()->mapToGlobal(at), button, buttons, mods);
        QApplication::sendEvent(w(), &e);
    }
    // A press a second after the last one, so that presses only pair when a test says so.
    void press(QPointF at, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        clock = clock.addMSecs(1000);
        send(QEvent::MouseButtonPress, at, button, button, mods);
    }
    // A move changes no button, so button is NoButton while buttons says that the left one is
    // held. This is what separates a drag from hover(), where both are empty.
    void moveTo(QPointF at, Qt::KeyboardModifiers mods = {}) {
        send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, mods);
    }
    void hover(QPointF at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    void release(QPointF at, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        send(QEvent::MouseButtonRelease, at, button, Qt::NoButton, mods);
    }
    // Moves in two steps, halfway and then to the end, so the canvas sees a drag in progress
    // before the final position arrives.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}) {
        press(from, mods);
        moveTo((from + to) / 2, mods);
        moveTo(to, mods);
        release(to, mods);
    }
    // What a window system delivers for a double click: press, release, double click, release.
    void doubleClick(QPointF at) {
        clock = clock.addMSecs(1000);
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        release(at);
        // 120 ms between the presses lies well inside the pairing limit of 350 ms that the test
        // below pins down.
        clock = clock.addMSecs(120);
        send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        release(at);
    }
    // Angles are in eighths of a degree, so 120 is one notch of a common wheel. The defaults
    // describe a plain mouse; a trackpad scroll passes pixel steps and a phase.
    void wheel(QPointF at, QPoint angle, QPoint pixel = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        QWheelEvent e(at, w()->mapToGlobal(at), pixel, angle, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(w(), &e);
    }
    // The document as the host last stored it.
    Json stored() const { return h.stored.isEmpty() ? Json() : parseJson(h.stored.last()).value_or(Json()); }
    // Gives a null Json when no stored node has this id. A document must have been stored before
    // the call, since the node list is looked up in it.
    Json storedNode(const QString &id) const {
        const Json doc = stored();
        for (const Json &n : doc.value("nodes", Json::array()))
            if (n["id"] == id.toStdString())
                return n;
        return Json();
    }

    CanvasHarness h;
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
    // The first id made in a test is "n_" followed by this number, which some checks compare
    // literally.
    qint64 tick = 1760000000000000;
    bool guides = true;
};

TEST_F(CanvasGestures, DoubleClickOnEmptyCanvasAddsATextCardCentredThereAndEditsIt) {
    open();
    doubleClick(QPointF(400, 300));
    ASSERT_EQ(h.changes, 1);
    const Json nodes = stored()["nodes"];
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]["type"], "text");
    EXPECT_EQ(nodes[0]["id"], "n_1760000000000000");
    // The new card is 140 by 44 and centred on the click: 400 - 70 = 330 and 300 - 22 = 278.
    EXPECT_EQ(nodes[0]["x"].get<double>(), 330);
    EXPECT_EQ(nodes[0]["y"].get<double>(), 278);
    EXPECT_EQ(nodes[0]["width"].get<double>(), 140);
    EXPECT_EQ(nodes[0]["height"].get<double>(), 44);
    // The id comes from the first value of the replaced microsecond clock. The card is both
    // selected and in editing, so the user can type at once.
    EXPECT_EQ(h.state().editingNodeId, QStringLiteral("n_1760000000000000"));
    EXPECT_EQ(h.state().selectedNodeIds.values(), QStringList{"n_1760000000000000"});
    EXPECT_FALSE(w()->findChild<QWidget *>("canvasEmptyGuide")->isVisible()) << "the hint goes with the first card";
}

// Both limits are exclusive: 349 ms and 19 px still pair, while exactly 350 ms or exactly 20 px do
// not. The two failing cases each break one limit and keep the other.
TEST_F(CanvasGestures, TwoPressesPairOnlyWithinTimeAndDistance) {
    struct Case {
        int ms;
        double dx;
        bool pairs;
    };
    for (const Case c : {Case{349, 19, true}, Case{350, 0, false}, Case{100, 20, false}}) {
        // A fresh harness per case keeps an earlier card from being hit by the next press. open()
        // has to follow, because the new view has none of the hooks yet.
        h = CanvasHarness();
        open();
        press(QPointF(200, 200));
        release(QPointF(200, 200));
        // The clock is moved by hand and the event goes through send(), since press() would add a
        // whole second and the presses could not pair.
        clock = clock.addMSecs(c.ms);
        send(QEvent::MouseButtonPress, QPointF(200 + c.dx, 200), Qt::LeftButton, Qt::LeftButton);
        release(QPointF(200 + c.dx, 200));
        EXPECT_EQ(h.data->nodes.size(), c.pairs ? 1 : 0) << c.ms << " ms, " << c.dx << " px";
    }
    // A third quick press only records itself.
    h = CanvasHarness();
    open();
    doubleClick(QPointF(100, 100));
    clock = clock.addMSecs(100);
    send(QEvent::MouseButtonPress, QPointF(600, 500), Qt::LeftButton, Qt::LeftButton);
    release(QPointF(600, 500));
    EXPECT_EQ(h.data->nodes.size(), 1);
}

TEST_F(CanvasGestures, PenAndEraserDoubleTapsAddCards) {
    open();
    QPointingDevice pen("pen", 7, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2);
    QPointingDevice eraser("eraser", 8, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Eraser,
                           QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2);
    // Pressure and the held button are dropped on release, as for a pen that leaves the surface.
    const auto tablet = [&](const QPointingDevice &device, QEvent::Type type, QPointF at) {
        const bool down = type != QEvent::TabletRelease;
        QTabletEvent e(type, &device, at, w()->mapToGlobal(at), down ? 0.5 : 0, 0, 0, 0, 0, 0, Qt::NoModifier,
                       Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton);
        QApplication::sendEvent(w(), &e);
    };
    for (const QPointingDevice *device : {&pen, &eraser}) {
        // The two places lie far apart, so the eraser's taps land on empty canvas and not on the
        // card the pen has just made.
        const QPointF at = device == &pen ? QPointF(200, 200) : QPointF(600, 400);
        // One second separates the two devices' taps, and the 200 ms further down pairs the two
        // taps of one device.
        clock = clock.addMSecs(1000);
        tablet(*device, QEvent::TabletPress, at);
        tablet(*device, QEvent::TabletRelease, at);
        clock = clock.addMSecs(200);
        tablet(*device, QEvent::TabletPress, at);
        tablet(*device, QEvent::TabletRelease, at);
    }
    EXPECT_EQ(h.data->nodes.size(), 2);
}

TEST_F(CanvasGestures, DraggingFromAPortConnectsToTheNodeItIsReleasedOver) {
    h.data->nodes << makeNode("a", 100, 100) << makeNode("b", 500, 100);
    open();
    // The hover has to come before the press: ports can be hit only on a node that is hovered or
    // selected, so a press at (300, 160) without it would not start an edge.
    hover(QPointF(200, 160)); // ports show on the hovered node
    ASSERT_EQ(h.state().hoveredNodeId, QStringLiteral("a"));
    hover(QPointF(300, 160));
    EXPECT_EQ(w()->cursor().shape(), Qt::CrossCursor) << "over a port";
    // The middle of a's right side, which is why the stored edge gets "right" as its from_side.
    press(QPointF(300, 160));
    moveTo(QPointF(400, 170));
    moveTo(QPointF(485, 170)); // 15 short of b: the preview snaps to it
    ASSERT_TRUE(h.state().dragPreview);
    EXPECT_EQ(h.state().dragPreview->targetNodeId, QStringLiteral("b"));
    // Released 15 units outside b, yet the edge still connects, because the drop uses the same
    // snapped target as the preview.
    release(QPointF(485, 170));
    ASSERT_EQ(h.changes, 1);
    const Json edges = stored()["edges"];
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0]["from"], "a");
    EXPECT_EQ(edges[0]["to"], "b");
    EXPECT_EQ(edges[0]["from_side"], "right");
    EXPECT_EQ(edges[0]["to_side"], "left");
    EXPECT_FALSE(edges[0].contains("style")) << "no default style set";
    EXPECT_FALSE(h.state().dragPreview);
    EXPECT_EQ(h.data->nodes[0].x, 100) << "the source did not move";
}

TEST_F(CanvasGestures, ReleasingAnEdgeOverEmptyCanvasAddsAConnectedCardBeyondTheEnd) {
    h.data->nodes << makeNode("a", 100, 100);
    h.data->viewport.defaultEdgeStyle = QStringLiteral("orthogonal");
    open();
    hover(QPointF(200, 160));
    press(QPointF(300, 160));
    moveTo(QPointF(400, 160));
    moveTo(QPointF(500, 160));
    release(QPointF(500, 160));
    ASSERT_EQ(h.data->nodes.size(), 2);
    const CanvasNode &fresh = h.data->nodes[1];
    // The card starts 12 units beyond the release point, 500 + 12, and is centred on it
    // vertically, 160 minus half of 44. It lies to the right of the source, so the edge enters it
    // on the left.
    EXPECT_EQ(fresh.x, 512);
    EXPECT_EQ(fresh.y, 160 - 22);
    EXPECT_EQ(QSizeF(fresh.width, fresh.height), QSizeF(140, 44));
    ASSERT_EQ(h.data->edges.size(), 1);
    EXPECT_EQ(h.data->edges[0].toNode, fresh.id);
    EXPECT_EQ(h.data->edges[0].toSide, QStringLiteral("left"));
    // With a canvas default set, the new edge carries that style itself; in the test above no
    // default is set and the key is left out.
    EXPECT_EQ(h.data->edges[0].style, QStringLiteral("orthogonal"));
    EXPECT_NE(h.data->edges[0].id, QString()) ;
    EXPECT_EQ(h.state().editingNodeId, fresh.id);
    // Let go 25 units from the port: nothing is made.
    hover(QPointF(200, 160));
    press(QPointF(300, 160));
    moveTo(QPointF(325, 160));
    release(QPointF(325, 160));
    EXPECT_EQ(h.data->nodes.size(), 2);
    EXPECT_EQ(h.data->edges.size(), 1);
}

TEST_F(CanvasGestures, ShiftDragOnEmptyCanvasSelectsWhatTheMarqueeOverlaps) {
    // The marquee ends at (310, 130), 10 units into b, so touching a card is enough and it need
    // not be enclosed. Node c lies outside and stays selected from before.
    h.data->nodes << makeNode("a", 100, 100, 100, 60) << makeNode("b", 300, 100, 100, 60) << makeNode("c", 600, 400, 50, 50);
    open();
    h.state().selectedNodeIds.insert("c");
    press(QPointF(50, 50), Qt::ShiftModifier);
    moveTo(QPointF(150, 120), Qt::ShiftModifier);
    ASSERT_TRUE(h.state().marqueeStart && h.state().marqueeEnd);
    moveTo(QPointF(310, 130), Qt::ShiftModifier);
    release(QPointF(310, 130), Qt::ShiftModifier);
    // The values come in the order of insertion: the earlier selection first, then the cards the
    // marquee added.
    EXPECT_EQ(h.state().selectedNodeIds.values(), (QStringList{"c", "a", "b"}));
    EXPECT_FALSE(h.state().marqueeStart);
    // A marquee 5 x 5 selects nothing.
    h.state().clearSelection();
    press(QPointF(500, 250), Qt::ShiftModifier);
    moveTo(QPointF(505, 255), Qt::ShiftModifier);
    release(QPointF(505, 255), Qt::ShiftModifier);
    EXPECT_TRUE(h.state().selectedNodeIds.isEmpty());
    EXPECT_EQ(h.changes, 0) << "selection is not a document change";
}

TEST_F(CanvasGestures, DraggingAGroupMovesItsMembersAndTheirMembersButNotPinnedOnes) {
    // Listed as a member of g but pinned, so it must keep its place while the rest of the group
    // moves.
    CanvasNode pinned = makeNode("c", 50, 200, 60, 40);
    pinned.pinned = true;
    h.data->nodes << group("g", 0, 0, 400, 300, {"a", "sub", "c"}) << makeNode("a", 20, 20, 100, 60)
                  << group("sub", 200, 150, 150, 120, {"b"}) << makeNode("b", 210, 160, 60, 40) << pinned;
    open();
    // Starts at (380, 280), inside g but right of and below sub, so the outer group is the one
    // grabbed. The movement is (50, 30), and b has to receive it through sub.
    drag(QPointF(380, 280), QPointF(430, 310));
    ASSERT_EQ(h.changes, 1) << "one report, at the drop";
    const auto at = [&](const char *id) {
        const Json n = storedNode(id);
        return QPointF(n["x"].get<double>(), n["y"].get<double>());
    };
    EXPECT_EQ(at("g"), QPointF(50, 30));
    EXPECT_EQ(at("a"), QPointF(70, 50));
    EXPECT_EQ(at("sub"), QPointF(250, 180));
    EXPECT_EQ(at("b"), QPointF(260, 190));
    EXPECT_EQ(at("c"), QPointF(50, 200));
    EXPECT_EQ(storedNode("g")["children"], Json::parse(R"(["a","sub","c"])")) << "memberships stay";
    EXPECT_EQ(storedNode("sub")["children"], Json::parse(R"(["b"])"));
}

// Membership is decided at the drop by the centre of the node. When several groups contain that
// point, the one with the smallest area takes it.
TEST_F(CanvasGestures, DroppingANodeMovesItIntoTheSmallestGroupUnderItsCentreAndOutAgain) {
    h.data->nodes << group("outer", 400, 300, 380, 280) << group("inner", 450, 350, 200, 150)
                  << makeNode("n", 50, 50, 100, 60);
    open();
    // The node's centre moves from (100, 80) to (550, 430), inside inner (450 to 650 by 350 to
    // 500) and also inside outer.
    drag(QPointF(100, 80), QPointF(550, 430)); // centre lands in both groups
    EXPECT_EQ(h.data->nodes[1].children, QStringList{"n"});
    // The outer group's children may still be unset, so the optional is tested before it is read.
    EXPECT_FALSE(h.data->nodes[0].children && h.data->nodes[0].children->contains("n"));
    drag(QPointF(550, 430), QPointF(150, 100)); // out over empty canvas
    // Leaving the group empties its list but does not unset it.
    EXPECT_EQ(h.data->nodes[1].children, QStringList());
    EXPECT_EQ(h.changes, 2);
}

TEST_F(CanvasGestures, ResizeSnapsToTheGridAndTheNextCardTakesTheSize) {
    h.data->nodes << makeNode("a", 100, 100, 200, 120);
    h.data->viewport.snapToGrid = true;
    open();
    press(QPointF(150, 150));
    // The tap makes the resize handles available, since they exist only on selected or hovered
    // nodes. It is not counted as a change of the document.
    release(QPointF(150, 150)); // a tap selects
    ASSERT_TRUE(h.state().selectedNodeIds.contains("a"));
    hover(QPointF(303, 222));
    EXPECT_EQ(w()->cursor().shape(), Qt::SizeFDiagCursor);
    // The press is 3 right of and 2 below the corner at (300, 220), still within the handle's
    // reach.
    press(QPointF(303, 222));
    // The corner follows the pointer, giving 241 by 150 from the origin at 100. On the grid of 24
    // the origin becomes 96 and the size 240 by 144.
    moveTo(QPointF(341, 250));
    release(QPointF(341, 250));
    ASSERT_EQ(h.changes, 1);
    const Json a = storedNode("a");
    EXPECT_EQ(a["x"].get<double>(), 96);
    EXPECT_EQ(a["y"].get<double>(), 96);
    EXPECT_EQ(a["width"].get<double>(), 240);
    EXPECT_EQ(a["height"].get<double>(), 144);
    // A double click after a resize makes a card of the last resized size, not of the 140 by 44
    // default.
    doubleClick(QPointF(600, 500));
    ASSERT_EQ(h.data->nodes.size(), 2);
    EXPECT_EQ(QSizeF(h.data->nodes[1].width, h.data->nodes[1].height), QSizeF(240, 144));
}

TEST_F(CanvasGestures, ResizeStopsAtTheMinimumAndShiftMakesASquare) {
    h.data->nodes << makeNode("a", 100, 100, 300, 100);
    open();
    h.state().selectedNodeIds.insert("a");
    press(QPointF(400, 200));
    // Following the pointer would give a width and height of -100, so the size stops at the
    // minimum of 60 by 40 while the top left corner stays put.
    moveTo(QPointF(0, 0)); // past the other side
    release(QPointF(0, 0));
    EXPECT_EQ(QRectF(h.data->nodes[0].bounds()), QRectF(100, 100, 60, 40)) << "never inverted";
    // The node is replaced in place under the same id, so it is still selected and its handle can
    // be pressed again.
    h.data->nodes[0] = makeNode("a", 100, 100, 300, 100);
    press(QPointF(400, 200), Qt::ShiftModifier);
    // Unconstrained the card would be 301 by 101; with Shift the longer side sets both.
    moveTo(QPointF(401, 201), Qt::ShiftModifier);
    release(QPointF(401, 201), Qt::ShiftModifier);
    EXPECT_EQ(QRectF(h.data->nodes[0].bounds()), QRectF(100, 100, 301, 301));
}

TEST_F(CanvasGestures, DropsSnapToTheGridRoundingHalvesAwayFromZeroAndAltInvertsIt) {
    struct Case {
        double dropX;
        bool snapOn;
        Qt::KeyboardModifiers mods;
        double landsAt;
    };
    // The grid step is 24. 36 is one and a half steps and goes up to 48, -12 is minus half a step
    // and goes out to -24, while 35.9 is just under one and a half and falls back to 24.
    const Case cases[] = {{35.9, true, {}, 24},      {36, true, {}, 48}, {-12, true, {}, -24},
                          {35.9, true, Qt::AltModifier, 35.9}, {35.9, false, Qt::AltModifier, 24}, {35.9, false, {}, 35.9}};
    for (const Case &c : cases) {
        h = CanvasHarness();
        h.data->nodes << makeNode("a", 0, 500, 100, 60);
        h.data->viewport.snapToGrid = c.snapOn;
        open();
        // Shifts the card from x 0 to 200 on screen, so the press at 250 hits it and the case with
        // a negative drop still stays inside the widget.
        h.state().panOffset = QPointF(200, 0);
        drag(QPointF(250, 530), QPointF(250 + c.dropX, 530), c.mods);
        EXPECT_DOUBLE_EQ(h.data->nodes[0].x, c.landsAt) << c.dropX << " snap " << c.snapOn;
        // Comparing two booleans with != works as an exclusive or: the drop snaps when either the
        // setting or Alt is on, but not both. 500 is nearest to 21 steps of 24, which is 504.
        EXPECT_DOUBLE_EQ(h.data->nodes[0].y, c.snapOn != c.mods.testFlag(Qt::AltModifier) ? 504 : 500);
    }
}

TEST_F(CanvasGestures, SmartGuidesSnapTheDropUnlessTurnedOff) {
    for (const bool on : {true, false}) {
        h = CanvasHarness();
        h.data->nodes << makeNode("m", 100, 400, 100, 60) << makeNode("k", 300, 100, 100, 60);
        // Set before the drag begins; the hook installed by open() reads this field whenever the
        // canvas asks.
        guides = on;
        open();
        int ticks = 0;
        h.state().hapticTick = [&] { ++ticks; };
        press(QPointF(150, 430));
        moveTo(QPointF(300, 430));
        moveTo(QPointF(354, 430)); // left at 304: 4 from k's left
        if (on) {
            ASSERT_TRUE(h.state().smartGuideHit);
            EXPECT_EQ(h.state().smartGuideHit->dx, -4.0);
        }
        // The card's left edge is now at 305, a distance of 5 from k's left edge, and still inside
        // the snapping range.
        moveTo(QPointF(355, 430)); // still snapping: no second tick
        EXPECT_EQ(ticks, on ? 1 : 0);
        release(QPointF(355, 430));
        // With guides on, the drop applies the correction and lands on k's left edge at 300;
        // without them it stays at the raw 305. The hit is cleared at the drop in both cases.
        EXPECT_EQ(h.data->nodes[0].x, on ? 300 : 305);
        EXPECT_FALSE(h.state().smartGuideHit);
    }
}

// Each notch down multiplies the zoom by 0.92, so ten give about 0.434. The canvas point under the
// pointer must stay there, which means the pan changes together with the zoom.
TEST_F(CanvasGestures, WheelZoomsAboutThePointerWithinItsLimits) {
    h.data->nodes << makeNode("a", 100, 100);
    open();
    const QPointF at(230, 170);
    const QPointF under = h.state().screenToCanvas(at);
    for (int i = 0; i < 10; ++i)
        wheel(at, QPoint(0, -120));
    EXPECT_NEAR(h.state().zoom, std::pow(0.92, 10), 1e-12);
    const QPointF after = h.state().screenToCanvas(at);
    EXPECT_NEAR(after.x(), under.x(), 1e-9);
    EXPECT_NEAR(after.y(), under.y(), 1e-9);
    ASSERT_FALSE(h.viewports.isEmpty());
    EXPECT_NEAR(h.viewports.last().zoom, h.state().zoom, 1e-12);
    // Sixty further notches would go far below the lower limit, so the zoom must stop at exactly
    // 0.1, and later at exactly 5 on the way up. That is why these checks can use equality.
    for (int i = 0; i < 60; ++i)
        wheel(at, QPoint(0, -120));
    EXPECT_EQ(h.state().zoom, 0.1);
    for (int i = 0; i < 200; ++i)
        wheel(at, QPoint(0, 120));
    EXPECT_EQ(h.state().zoom, 5.0);
    // Zooming is reported as a viewport and not as a change of the document.
    EXPECT_EQ(h.changes, 0);
}

TEST_F(CanvasGestures, WheelDoesNothingOnAReadOnlyCanvasOrOverAnExpandedNoteReference) {
    InfiniteCanvasHost host = h.host();
    host.readOnly = true;
    open(host);
    wheel(QPointF(100, 100), QPoint(0, -120));
    EXPECT_EQ(h.state().zoom, 1);
    h = CanvasHarness();
    CanvasNode ref = makeNode("r", 100, 100, 200, 100);
    ref.type = QStringLiteral("note_ref");
    h.data->nodes << ref;
    open();
    // An expanded reference keeps the wheel for itself, and the area where it does so reaches 4
    // units beyond its box.
    h.state().expandedNoteRefIds.insert("r");
    wheel(QPointF(97, 150), QPoint(0, -120)); // within 4 around it
    EXPECT_EQ(h.state().zoom, 1);
    // The box starts at x 100: a pointer at 97 is 3 away and is ignored, while one at 95 is 5 away
    // and zooms the canvas by one notch.
    wheel(QPointF(95, 150), QPoint(0, -120));
    EXPECT_EQ(h.state().zoom, 0.92);
}

TEST_F(CanvasGestures, TrackpadScrollPansAndPinchZoomsAboutTheFingers) {
    h.data->nodes << makeNode("a", 100, 100);
    open();
    // The scroll phase and the pixel steps mark this as a trackpad scroll, so the pan takes the
    // pixel delta as it is and the zoom is left alone.
    wheel(QPointF(150, 150), QPoint(0, 0), QPoint(10, -20), Qt::ScrollUpdate); // over the node
    EXPECT_EQ(h.state().panOffset, QPointF(10, -20));
    EXPECT_EQ(h.state().zoom, 1);
    EXPECT_EQ(h.data->nodes[0].x, 100) << "the node under the fingers stays";

    const QPointingDevice *device = QPointingDevice::primaryPointingDevice();
    const QPointF at(400, 300);
    const QPointF under = h.state().screenToCanvas(at);
    // Native zoom values are increments, so the canvas multiplies by 1 + value: 1.5 times 4/3
    // gives the zoom of 2 expected below.
    const auto gesture = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, device, 2, at, at, w()->mapToGlobal(at), value, QPointF());
        QApplication::sendEvent(w(), &e);
    };
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 0.5);
    gesture(Qt::ZoomNativeGesture, 1.0 / 3);
    gesture(Qt::EndNativeGesture, 0);
    EXPECT_NEAR(h.state().zoom, 2, 1e-12);
    EXPECT_NEAR(h.state().screenToCanvas(at).x(), under.x(), 1e-9);
    EXPECT_NEAR(h.state().screenToCanvas(at).y(), under.y(), 1e-9);
    gesture(Qt::BeginNativeGesture, 0);
    // An increment of 9 means a factor of 10, which would take the zoom from 2 to 20; it is held
    // at the limit of 5.
    gesture(Qt::ZoomNativeGesture, 9);
    gesture(Qt::EndNativeGesture, 0);
    EXPECT_EQ(h.state().zoom, 5.0);
    EXPECT_EQ(h.changes, 0);
}

TEST_F(CanvasGestures, PressOnAnEdgeSelectsItAndThenPans) {
    h.data->nodes << makeNode("a", 100, 100) << makeNode("b", 500, 100);
    h.data->edges << makeEdge("e", "a", "b");
    open();
    // The edge runs from a's right side at (300, 160) to b's left side at (500, 160), so (400,
    // 160) lies on it. An edge cannot be dragged itself, so the movement of (20, 40) goes to the
    // pan.
    drag(QPointF(400, 160), QPointF(420, 200));
    EXPECT_EQ(h.state().selectedEdgeIds.values(), QStringList{"e"});
    EXPECT_EQ(h.state().panOffset, QPointF(20, 40));
    EXPECT_EQ(h.data->nodes[0].x, 100);
}

TEST_F(CanvasGestures, AFullCanvasRefusesNewCardsAndSaysSo) {
    // The first node stays within reach for the port drag below; the others start at x 5010, far
    // outside the view, so they do not get under the pointer.
    for (int i = 0; i < kCanvasNodeCapacity; ++i)
        h.data->nodes << makeNode(QStringLiteral("n%1").arg(i), i == 0 ? 100 : 5000 + i * 10, 100);
    open();
    // Toasts are shared by the whole process. Dismissing before each attempt makes sure the
    // message read afterwards belongs to that attempt.
    AppToast::instance().dismiss();
    doubleClick(QPointF(500, 400));
    EXPECT_EQ(h.data->nodes.size(), kCanvasNodeCapacity);
    EXPECT_TRUE(h.lastToast().contains("200")) << h.lastToast().toStdString();
    AppToast::instance().dismiss();
    hover(QPointF(200, 160));
    press(QPointF(300, 160));
    moveTo(QPointF(600, 400));
    // Ending the edge on empty canvas would need a new card. With the card refused the edge is
    // dropped as well, so none is left without a target.
    release(QPointF(600, 400));
    EXPECT_EQ(h.data->nodes.size(), kCanvasNodeCapacity);
    EXPECT_TRUE(h.data->edges.isEmpty());
    EXPECT_TRUE(h.lastToast().contains("200"));
    AppToast::instance().dismiss();
    // The third way to add a card meets the same limit and reports the refusal through its return
    // value too.
    EXPECT_FALSE(h.state().creation().createNoteRefFromDrop(QPointF(300, 300), "note-1", "Title"));
    EXPECT_TRUE(h.lastToast().contains("200"));
    EXPECT_EQ(h.changes, 0);
}

TEST_F(CanvasGestures, SecondaryPressClaimsTheClickAndOpensOneMenuAfterTheFrame) {
    open();
    int menus = 0;
    h.state().showContextMenu = [&](QPointF, QPointF local) {
        ++menus;
        EXPECT_EQ(local, QPointF(300, 200));
    };
    // The call returns a reference to a shared flag, so the test resets it before each press to
    // see whether that press sets it.
    blockContextMenuClaimed() = false;
    press(QPointF(300, 200), {}, Qt::RightButton);
    release(QPointF(300, 200), {}, Qt::RightButton);
    EXPECT_TRUE(blockContextMenuClaimed());
    // The flag is set while the event is handled but the menu comes later, so other handlers of
    // the same click can see that it is taken.
    EXPECT_EQ(menus, 0) << "deferred";
    ASSERT_TRUE(test::waitUntil([&] { return menus == 1; }));
    // With a menu marked as open, the next press still claims the click but must not open a second
    // one.
    h.state().menuOpen = true;
    blockContextMenuClaimed() = false;
    press(QPointF(300, 200), {}, Qt::RightButton);
    release(QPointF(300, 200), {}, Qt::RightButton);
    // Gives a wrongly queued menu time to appear before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(blockContextMenuClaimed());
    EXPECT_TRUE(h.data->nodes.isEmpty());
}

// The first tap makes the card taller and the second puts its own height back. The stored record
// then has no expanded_height key left over.
TEST_F(CanvasGestures, TappingANoteReferenceExpandsAndRestoresItsHeight) {
    struct Case {
        double height;
        double expanded;
    };
    for (const Case c : {Case{120, 300}, Case{60, 200}}) {
        h = CanvasHarness();
        CanvasNode ref = makeNode("r", 100, 100, 200, c.height);
        ref.type = QStringLiteral("note_ref");
        h.data->nodes << ref;
        open();
        press(QPointF(150, 130));
        release(QPointF(150, 130));
        EXPECT_EQ(storedNode("r")["height"].get<double>(), c.expanded);
        // press() moves the clock by a second, so the second tap does not pair with the first into
        // a double tap.
        press(QPointF(150, 130));
        release(QPointF(150, 130));
        EXPECT_EQ(storedNode("r")["height"].get<double>(), c.height);
        EXPECT_FALSE(storedNode("r").contains("expanded_height"));
    }
}

TEST_F(CanvasGestures, DoubleTapsOpenAttachmentsButNotPictures) {
    QStringList opened;
    InfiniteCanvasHost host = h.host();
    host.onOpenAttachment = [&](const QString &id, const QString &label) { opened << id + "|" + label; };
    CanvasNode pdf = makeNode("p", 100, 100, 200, 120);
    pdf.type = QStringLiteral("image");
    pdf.mime = QStringLiteral("application/pdf");
    pdf.resourceId = QStringLiteral("res-pdf");
    pdf.label = QStringLiteral("a.pdf");
    // Both cards have the type "image", so the MIME type alone separates the attachment from the
    // picture.
    CanvasNode png = pdf;
    png.id = QStringLiteral("q");
    png.x = 400;
    png.mime = QStringLiteral("image/png");
    h.data->nodes << pdf << png;
    open(host);
    doubleClick(QPointF(200, 160));
    doubleClick(QPointF(500, 160));
    // One entry means the double tap on the PDF reached the host with its resource id and label,
    // and the one on the PNG did not.
    EXPECT_EQ(opened, QStringList{"res-pdf|a.pdf"});
}

TEST_F(CanvasGestures, ReadOnlyViewsIgnoreDoubleTapsAndPreviewsActivate) {
    int activations = 0;
    InfiniteCanvasHost host = h.host();
    host.readOnly = true;
    host.onActivate = [&] { ++activations; };
    open(host);
    doubleClick(QPointF(300, 300));
    // Read-only alone does not activate: onActivate was supplied here too, yet the double tap has
    // no effect until preview is set as well.
    EXPECT_EQ(activations, 0);
    h = CanvasHarness();
    // The host is taken again from the new harness, because the old one was made for the harness
    // just replaced.
    host = h.host();
    host.readOnly = true;
    host.preview = true;
    host.onActivate = [&] { ++activations; };
    open(host);
    doubleClick(QPointF(300, 300));
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(h.data->nodes.isEmpty());
}

TEST_F(CanvasGestures, HoverWithinOneNodeDoesNotRebuild) {
    h.data->nodes << makeNode("a", 100, 100);
    open();
    hover(QPointF(200, 160));
    // The first hover may rebuild to show the ports, so the revision is noted after it. Both later
    // points are still inside the same card.
    const qint64 before = h.state().revision;
    hover(QPointF(210, 170));
    hover(QPointF(180, 150));
    EXPECT_EQ(h.state().revision, before);
}

TEST_F(CanvasGestures, ContentRectangleIsPublishedAndNullWithoutContentOnScreen) {
    // The outer optional says whether the listener has been called, the inner one whether it was
    // given a rectangle. One level could not tell "no call yet" from "no content on screen".
    std::optional<std::optional<QRectF>> published;
    InfiniteCanvasHost host = h.host();
    host.contentRectListener = [&](std::optional<QRectF> r) { published = r; };
    h.data->nodes << makeNode("a", 100, 100, 200, 120);
    open(host);
    ASSERT_TRUE(test::waitUntil([&] { return published.has_value(); }));
    // The card's box of 200 by 120 at (100, 100), grown by 40 on each side.
    EXPECT_EQ(*published, QRectF(60, 60, 280, 200));
    // Forgets the first call, so the next wait ends only when the listener is called again.
    published.reset();
    // Panning by -5000 takes the card out of the view, and the listener must then be told that
    // there is no rectangle.
    h.state().setState([&] { h.state().panOffset = QPointF(-5000, 0); });
    ASSERT_TRUE(test::waitUntil([&] { return published.has_value(); }));
    EXPECT_FALSE(published->has_value());
}

// --- hit tests ------------------------------------------------------------------------------

TEST_F(CanvasGestures, NodeHitsFollowZOrderThenListOrderAndTheShape) {
    CanvasNode circle = makeNode("circle", 0, 0, 100, 100);
    circle.shape = QStringLiteral("circle");
    circle.zIndex = 5;
    CanvasNode top = makeNode("high", 300, 0, 100, 100);
    top.zIndex = 2;
    // Where "high" and "low" overlap, the larger zIndex wins although "low" comes later in the
    // list. "first" and "later" do not set one, so the list order decides between them.
    h.data->nodes << makeNode("under", 0, 0, 100, 100) << circle << top << makeNode("low", 300, 0, 100, 100)
                  << makeNode("first", 600, 0, 100, 100) << makeNode("later", 600, 0, 100, 100);
    open();
    InfiniteCanvasWidgetState &s = h.state();
    const auto hit = [&](QPointF p) { const CanvasNode *n = s.hitTestNode(p); return n ? n->id : QString(); };
    EXPECT_EQ(hit({50, 50}), "circle");
    // (5, 5) is about 64 from the circle's centre, beyond its radius of 50, so the hit falls
    // through to the card beneath.
    EXPECT_EQ(hit({5, 5}), "under") << "outside the circle, inside its box";
    EXPECT_EQ(hit({350, 50}), "high");
    EXPECT_EQ(hit({650, 50}), "later");
    EXPECT_EQ(hit({700, 50}), "") << "the right edge is outside";
}

TEST_F(CanvasGestures, EdgeToleranceIsFourteenScreenPixels) {
    h.data->nodes << makeNode("a", 0, 0, 100, 100) << makeNode("b", 400, 0, 100, 100);
    CanvasEdge e = makeEdge("e", "a", "b");
    e.fromSide = QStringLiteral("middle"); // read as the side facing the target
    e.style = QStringLiteral("straight");
    h.data->edges << e;
    open();
    InfiniteCanvasWidgetState &s = h.state();
    s.zoom = 2;
    // The test takes canvas units, so 14 screen pixels are 14 / 2 = 7 units at this zoom. The edge
    // lies at y 50: 56.9 is inside and 57.5 outside.
    EXPECT_TRUE(s.hitTestEdge({100, 56.9}));
    EXPECT_FALSE(s.hitTestEdge({100, 57.5}));
    s.zoom = 0.5;
    // At half zoom the same 14 pixels cover 28 units, so the limit moves to y 78.
    EXPECT_TRUE(s.hitTestEdge({100, 77.9}));
    EXPECT_FALSE(s.hitTestEdge({100, 78.5}));
}

TEST_F(CanvasGestures, PortsAndHandlesExistOnlyWhereTheyAreShownAndTouchGrabsWider) {
    h.data->nodes << makeNode("a", 100, 100, 200, 100) << makeNode("b", 100, 100, 200, 100);
    open();
    InfiniteCanvasWidgetState &s = h.state();
    EXPECT_FALSE(s.hitTestConnectionPoint({300, 150})) << "neither hovered nor selected";
    EXPECT_FALSE(s.hitTestResizeHandle({300, 200}));
    // The nodes have the same box, so just the order of selection can decide which one answers; b
    // is selected first although it is second in the list.
    s.selectedNodeIds.insert("b");
    s.selectedNodeIds.insert("a");
    // The right port is at (300, 150) and its reach of 12 is inclusive: 312 hits and 312.1 misses.
    const auto port = s.hitTestConnectionPoint({312, 150});
    ASSERT_TRUE(port);
    EXPECT_EQ(port->first, "b");
    EXPECT_EQ(port->second, ConnectionSide::right);
    EXPECT_FALSE(s.hitTestConnectionPoint({312.1, 150}));
    // The handle sits at the corner (300, 200). A mouse hits it from 8 away but not from 12.
    const auto handle = s.hitTestResizeHandle({308, 200});
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->first, "b") << "selected first wins";
    EXPECT_EQ(handle->second, CanvasResizeCorner::bottomRight);
    EXPECT_FALSE(s.hitTestResizeHandle({312, 200}));
    // The reach depends on the kind of pointer: a touch hits from 12 away and misses from 17.
    s.pointerKind = CanvasPointerKind::touch;
    EXPECT_TRUE(s.hitTestResizeHandle({312, 200}));
    EXPECT_FALSE(s.hitTestResizeHandle({317, 200}));
}

TEST_F(CanvasGestures, DecorationsAreHitInsideTheirRotatedBoxAndADoubleTapOnOneAddsNothing) {
    // Builds a decoration as raw JSON at scale 2, anchored freely at (dx, dy), with the rotation
    // in radians.
    const auto record = [](const char *id, const char *kind, double dx, double dy, double rotation) {
        Json j = Json::parse(R"({"anchor":{"rel":"free","dx":0,"dy":0},"transform":{"scale":2,"rotation":0,"z_index":0}})");
        j["id"] = id;
        j["kind"] = kind;
        j["resource_id"] = "star";
        j["anchor"]["dx"] = dx;
        j["anchor"]["dy"] = dy;
        j["transform"]["rotation"] = rotation;
        return j;
    };
    h.data->nodes << makeNode("under", 0, 0, 400, 400);
    h.data->decorations.append(SharedJson(record("tilted", "sticker", 100, 100, M_PI / 4)));
    h.data->decorations.append(SharedJson(record("note", "sticky_note", 250, 250, 0)));
    open();
    InfiniteCanvasWidgetState &s = h.state();
    // The result is an index into the decorations list, so 0 is a hit on the first one and -1 is a
    // miss.
    EXPECT_EQ(s.hitTestDecoration({136, 108}), 0) << "inside the rotated box";
    EXPECT_EQ(s.hitTestDecoration({102, 102}), -1) << "a corner of the unrotated box only";
    // A node lies under the sticker, so this also shows that the tap does not fall through to it
    // and start editing the card.
    doubleClick(QPointF(136, 108));
    EXPECT_EQ(h.data->nodes.size(), 1);
    EXPECT_FALSE(h.state().editingNodeId);
    // On a sticky note the double tap opens its text for editing; on the sticker above it did
    // nothing.
    doubleClick(QPointF(260, 260));
    EXPECT_EQ(h.state().editingStickyNoteId, QStringLiteral("note"));
    // A press on a decoration drags it; the stored record keeps its other keys.
    drag(QPointF(260, 260), QPointF(280, 250));
    const Json moved = stored()["decorations"][1];
    // The drag of (20, -10) is added to the anchor: 250 + 20 = 270, and 240 for dy.
    EXPECT_EQ(moved["anchor"]["dx"].get<double>(), 270);
    EXPECT_EQ(moved["anchor"]["dy"].get<double>(), 240);
    EXPECT_EQ(moved["resource_id"], "star");
    EXPECT_EQ(h.data->nodes[0].x, 0);
}

// --- creation and groups ----------------------------------------------------------------------

TEST_F(CanvasGestures, MimeTypesFollowTheFileEnding) {
    // Letter case does not matter and only the last ending counts, so "x.tar.gz" is looked up as
    // gz. An unknown or absent ending gives the general binary type.
    const std::pair<const char *, const char *> cases[] = {{"a.PNG", "image/png"},
                                                           {"b.jpeg", "image/jpeg"},
                                                           {"REPORT.DOCX", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
                                                           {"c.doc", "application/msword"},
                                                           {"d.pptx", "application/vnd.ms-powerpoint"},
                                                           {"x.tar.gz", "application/octet-stream"},
                                                           {"noext", "application/octet-stream"},
                                                           {"notes.md", "text/markdown"}};
    for (const auto &[path, mime] : cases)
        EXPECT_EQ(canvasMimeFromPath(path), mime) << path;
}

TEST_F(CanvasGestures, AnImportedFileBecomesACardAndThePickedFileIsNeverDeleted) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Report.pdf");
    {
        // The inner block closes the file, so its bytes are written out before the import starts.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
    }
    bool fail = true;
    InfiniteCanvasHost host = h.host();
    // Stands for the host's storage: empty means the file could not be kept, and a string is the
    // resource id of the stored copy. The flag is read at each call, so the test can switch from
    // failure to success.
    host.attachmentStore = [&](QString) -> QCoro::Task<std::optional<QString>> {
        if (fail)
            co_return std::nullopt;
        co_return QStringLiteral("res-1");
    };
    open(host);
    // The picker is a hook of the view state and must be set after open(); it answers with the
    // path at once, without a dialog.
    h.state().filePicker = [path](bool) -> QCoro::Task<QString> { co_return path; };
    AppToast::instance().dismiss();
    test::wait(h.state().creation().createFileNodeAtCenter());
    // The card is made only after the store has answered with an id, so a failed import leaves no
    // card behind.
    EXPECT_TRUE(h.data->nodes.isEmpty());
    EXPECT_TRUE(h.lastToast().contains("Report.pdf")) << "a failed import is told";
    EXPECT_TRUE(QFile::exists(path));
    fail = false;
    test::wait(h.state().creation().createFileNode(QPointF(0, 0)));
    ASSERT_EQ(h.data->nodes.size(), 1);
    const Json n = storedNode(h.data->nodes[0].id);
    EXPECT_EQ(n["type"], "image");
    EXPECT_EQ(n["mime"], "application/pdf");
    EXPECT_EQ(n["label"], "Report.pdf");
    EXPECT_EQ(n["resource_id"], "res-1");
    // The card is 240 wide and centred on the given point, so its left edge is at 0 - 120.
    EXPECT_EQ(n["x"].get<double>(), -120);
    EXPECT_EQ(n["width"].get<double>(), 240);
    EXPECT_TRUE(QFile::exists(path)) << "the user's own file stays";
    EXPECT_FALSE(h.state().menuOpen);
}

TEST_F(CanvasGestures, GroupMembershipOperations) {
    CanvasNode ga = group("A", 0, 0, 100, 100, {"x"});
    ga.label = QStringLiteral("beta");
    CanvasNode gb = group("B", 0, 0, 100, 100);
    gb.label = QStringLiteral("Alpha");
    h.data->nodes << ga << gb << group("C", 0, 0, 50, 50, {"D"}) << group("D", 0, 0, 10, 10) << group("E", 0, 0, 10, 10)
                  << makeNode("x");
    open();
    InfiniteCanvasWidgetState &s = h.state();
    s.addNodesToGroup("A", {"x"});
    EXPECT_EQ(h.changes, 0) << "already there";
    // A node belongs to one group at a time, so joining B takes x out of A. Both edits together
    // are one reported change.
    s.addNodesToGroup("B", {"x"});
    EXPECT_EQ(h.data->nodes[0].children, QStringList());
    EXPECT_EQ(h.data->nodes[1].children, QStringList{"x"});
    EXPECT_EQ(h.changes, 1);
    // The target must be a group. Node x is a plain card, so the call leaves the document alone.
    s.addNodesToGroup("x", {"B"});
    EXPECT_EQ(h.changes, 1) << "not a group";
    const auto targets = s.computeEligibleGroupTargets(h.data->nodes[2]); // C holds D
    // C itself and its member D are left out, because putting a group into its own member would
    // make a loop. The rest is sorted by label without regard to case, and E appears under its id.
    EXPECT_EQ(targets, (QList<EligibleGroupTarget>{{"B", "Alpha"}, {"A", "beta"}, {"E", "E"}}));
    // E is in no group, so only x has to be removed, and the call counts as one change.
    s.removeNodesFromGroup({"x", "E"});
    EXPECT_EQ(h.data->nodes[1].children, QStringList());
    EXPECT_EQ(h.changes, 2);
    s.setGroupLabel("A", QString());
    // An empty label is stored as an empty string.
    EXPECT_EQ(storedNode("A")["label"], "");
    EXPECT_TRUE(s.creation().createNoteRefFromDrop(QPointF(400, 300), "note-9", "Plans"));
    EXPECT_EQ(storedNode(h.data->nodes.last().id)["target_note_id"], "note-9");
}

TEST_F(CanvasGestures, ADroppedNoteOnAReadOnlyCanvasAddsNothing) {
    InfiniteCanvasHost host = h.host();
    host.readOnly = true;
    open(host);
    // The refusal comes back as false, so the caller can tell that the drop was not taken.
    EXPECT_FALSE(h.state().creation().createNoteRefFromDrop(QPointF(10, 10), "n", "t"));
    EXPECT_TRUE(h.data->nodes.isEmpty());
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST_F(CanvasGestures, GroupLabelEditorKeepsTheTextOnEnterOrAClickOutsideAndNothingOnEscape) {
    CanvasNode g = group("g", 100, 100, 400, 300);
    g.label = QStringLiteral("Plans");
    h.data->nodes << g;
    open();
    struct Case {
        int key; // 0: a click outside
        const char *typed;
        // No value means that nothing may be stored; an empty string is a real answer that clears
        // the label.
        std::optional<QString> label;
    };
    for (const Case &c : {Case{Qt::Key_Return, "", QString()}, Case{Qt::Key_Escape, "zz", std::nullopt},
                          Case{0, "Later", QStringLiteral("Later")}}) {
        const int changesBefore = h.changes;
        // The task ends only when the editor closes, so it is kept and awaited after the keys have
        // been sent.
        auto task = h.state().showGroupLabelEditor(w()->mapToGlobal(QPoint(200, 200)), "g");
        QLineEdit *field = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            // An editor from an earlier round may still exist as a hidden child, so the search
            // takes the field whose window is visible.
            for (QLineEdit *f : w()->findChildren<QLineEdit *>("groupLabelField"))
                if (f->window()->isVisible())
                    field = f;
            return field != nullptr;
        }));
        EXPECT_TRUE(h.state().menuOpen);
        // The field may start with the current label, so the old text is removed first; otherwise
        // the typed text would be added to it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, c.typed);
        if (c.key)
            QTest::keyClick(field, Qt::Key(c.key));
        else
            field->window()->close(); // what a click outside a pop-up does
        test::wait(task);
        EXPECT_FALSE(h.state().menuOpen);
        if (c.label) {
            EXPECT_EQ(h.changes, changesBefore + 1);
            EXPECT_EQ(storedNode("g")["label"], c.label->toStdString());
        } else {
            // Escape has to leave the change count as it was, even though "zz" had been typed.
            EXPECT_EQ(h.changes, changesBefore);
        }
    }
}

TEST_F(CanvasGestures, MiddleButtonPansAndNeverDragsANode) {
    h.data->nodes << makeNode("a", 100, 100);
    open();
    // The press lands on the card, yet the middle button neither selects nor drags it; the
    // movement of (30, 20) goes to the pan.
    press(QPointF(150, 150), {}, Qt::MiddleButton);
    // Sent directly, because moveTo() would report the left button as held.
    send(QEvent::MouseMove, QPointF(180, 170), Qt::NoButton, Qt::MiddleButton);
    release(QPointF(180, 170), {}, Qt::MiddleButton);
    EXPECT_EQ(h.state().panOffset, QPointF(30, 20));
    EXPECT_EQ(h.data->nodes[0].x, 100);
    EXPECT_TRUE(h.state().selectedNodeIds.isEmpty());
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST_F(CanvasGestures, ATouchGrabsAResizeHandleFromFurtherAway) {
    h.data->nodes << makeNode("a", 100, 100, 200, 100);
    open();
    h.state().selectedNodeIds.insert("a");
    // The canvas can tell a finger from a mouse by the device the event carries, so the press
    // below names a touch screen.
    QPointingDevice screen("screen", 9, QInputDevice::DeviceType::TouchScreen, QPointingDevice::PointerType::Finger,
                           QInputDevice::Capability::Position, 10, 0);
    const auto touchPress = [&](QPointF at) {
        clock = clock.addMSecs(1000);
        QMouseEvent e(QEvent::MouseButtonPress, at, at, w()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {}, &screen);
        QApplication::sendEvent(w(), &e);
    };
    touchPress(QPointF(314, 200)); // 14 from the corner: a finger's reach, not a mouse's
    EXPECT_EQ(h.state().resizingNodeId, QStringLiteral("a"));
    moveTo(QPointF(350, 240));
    release(QPointF(350, 240));
    // The corner goes to the pointer and does not keep the 14 unit offset of the press: 350 - 100
    // = 250 and 240 - 100 = 140.
    EXPECT_EQ(QSizeF(h.data->nodes[0].width, h.data->nodes[0].height), QSizeF(250, 140));
    press(QPointF(314, 200));
    EXPECT_FALSE(h.state().resizingNodeId) << "a mouse press that far misses the handle";
    release(QPointF(314, 200));
}

TEST_F(CanvasGestures, ANoteReferenceTakesTheNotePickedAndNothingWhenCancelled) {
    std::optional<std::pair<QString, QString>> answer;
    bool openDuringPick = false;
    InfiniteCanvasHost host = h.host();
    CanvasHarness *harness = &h;
    // The answer is captured by reference and read when the picker runs, so one host can serve
    // both the cancelled and the accepted pick. The empty initial value stands for a cancel.
    host.notePicker = [&answer, &openDuringPick, harness]() -> QCoro::Task<std::optional<std::pair<QString, QString>>> {
        // Recorded inside the picker, because menuOpen is expected to be true only while the pick
        // is running and is back to false when the call returns.
        openDuringPick = harness->state().menuOpen;
        co_return answer;
    };
    open(host);
    test::wait(h.state().creation().createNoteRefNodeAtCenter());
    EXPECT_TRUE(openDuringPick);
    EXPECT_TRUE(h.data->nodes.isEmpty());
    EXPECT_FALSE(h.state().menuOpen);
    answer = std::make_pair(QStringLiteral("note-3"), QStringLiteral("Trip"));
    test::wait(h.state().creation().createNoteRefNode(QPointF(0, 0)));
    ASSERT_EQ(h.data->nodes.size(), 1);
    const Json n = storedNode(h.data->nodes[0].id);
    EXPECT_EQ(n["type"], "note_ref");
    EXPECT_EQ(n["target_note_id"], "note-3");
    EXPECT_EQ(n["target_title"], "Trip");
    // The card is centred on the point: a left edge at -110 means a width of 220.
    EXPECT_EQ(n["x"].get<double>(), -110);
    EXPECT_EQ(n["height"].get<double>(), 140);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST_F(CanvasGestures, APressOnAMultiSelectionMovesItAllAndATapNarrowsItToThatNode) {
    h.data->nodes << makeNode("a", 0, 0, 100, 60) << makeNode("b", 200, 0, 100, 60) << makeNode("c", 400, 0, 100, 60);
    open();
    for (const char *id : {"a", "b", "c"})
        h.state().selectedNodeIds.insert(id);
    // Pressing b, which is already selected, must not narrow the selection yet, since a drag may
    // follow. All three cards move by (10, 20).
    drag(QPointF(250, 30), QPointF(260, 50));
    EXPECT_EQ(h.data->nodes[0].x, 10);
    EXPECT_EQ(h.data->nodes[2].y, 20);
    EXPECT_EQ(h.state().selectedNodeIds.size(), 3);
    // The same press without movement is a tap, and at its release the selection shrinks to the
    // card under the pointer.
    press(QPointF(260, 50));
    release(QPointF(260, 50));
    EXPECT_EQ(h.state().selectedNodeIds.values(), QStringList{"b"});
    // Card a now starts at (10, 20), so (30, 40) lies on it.
    press(QPointF(30, 40), Qt::ShiftModifier);
    release(QPointF(30, 40), Qt::ShiftModifier);
    EXPECT_EQ(h.state().selectedNodeIds.values(), (QStringList{"b", "a"})) << "Shift adds and never removes";
    h.state().editingNodeId = QStringLiteral("a");
    press(QPointF(30, 40));
    release(QPointF(30, 40));
    EXPECT_EQ(h.state().editingNodeId, QStringLiteral("a")) << "a tap on the card being edited keeps the editing";
}

TEST_F(CanvasGestures, EdgeTargetsPreferMembersThenTheSmallestGroupAndSidesBreakTiesLate) {
    h.data->nodes << makeNode("src", 1000, 1000, 100, 60) << group("big", 0, 0, 600, 600) << group("small", 50, 50, 300, 300)
                  << makeNode("member", 100, 100, 100, 60);
    open();
    InfiniteCanvasWidgetState &s = h.state();
    // Set directly, as if an edge were being dragged from src; the search leaves this node out.
    s.edgeSourceNodeId = QStringLiteral("src");
    // This point is inside the card and both groups. An ordinary node goes before a group, and
    // between groups the smaller one goes first.
    EXPECT_EQ(s.edgeTargetAt({150, 130}, 16)->id, "member");
    EXPECT_EQ(s.edgeTargetAt({300, 300}, 16)->id, "small");
    EXPECT_EQ(s.edgeTargetAt({500, 500}, 16)->id, "big");
    EXPECT_EQ(s.edgeTargetAt({1050, 1030}, 16), nullptr) << "never the source itself";
    // (10, 10) is equally far from the left and the top side, and left wins the tie. (50, 95) is 5
    // from the bottom and has no tie.
    EXPECT_EQ(InfiniteCanvasWidgetState::nearestSide(QRectF(0, 0, 100, 100), {10, 10}), ConnectionSide::left);
    EXPECT_EQ(InfiniteCanvasWidgetState::nearestSide(QRectF(0, 0, 100, 100), {50, 95}), ConnectionSide::bottom);
}

TEST_F(CanvasGestures, AGroupDraggedWithItsSelectedChildKeepsItAndAPinnedNodeShowsNoGuides) {
    CanvasNode pinned = makeNode("p", 500, 400, 100, 60);
    pinned.pinned = true;
    h.data->nodes << group("g", 0, 0, 300, 200, {"a"}) << makeNode("a", 20, 20, 100, 60) << makeNode("k", 600, 0, 100, 60)
                  << pinned << makeNode("q", 505, 300, 50, 50);
    open();
    h.state().selectedNodeIds.insert("g");
    // The child is now moved for two reasons, by its own selection and as a member of g. It must
    // still get the movement once.
    h.state().selectedNodeIds.insert("a");
    drag(QPointF(250, 150), QPointF(750, 550)); // the group's centre lands on empty canvas
    // The child travelled with its group, so the drop must not test it against the empty canvas
    // and take it out.
    EXPECT_EQ(h.data->nodes[0].children, QStringList{"a"});
    EXPECT_EQ(h.data->nodes[1].x, 520) << "moved once, not twice";
    h.state().clearSelection();
    press(QPointF(550, 430));
    // One step would bring p's left edge to 501, 4 away from q's at 505 and close enough to snap.
    // Being pinned is what keeps the guide away.
    moveTo(QPointF(551, 431));
    EXPECT_FALSE(h.state().smartGuideHit) << "pinned";
    release(QPointF(551, 431));
    EXPECT_EQ(h.data->nodes[3].x, 500);
}

TEST_F(CanvasGestures, ATapOnAnEagerControlOverANodeReachesOnlyTheControl) {
    h.data->nodes << makeNode("a", 100, 100, 200, 120);
    open();
    int taps = 0;
    // The control lies over the card, so a click that passed through it would select the card or
    // begin a drag.
    auto *button = new SpatialEagerTap(new QWidget, [&](QPointF) { ++taps; }, w());
    button->setGeometry(120, 110, 30, 20);
    button->show();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(h.state().selectedNodeIds.isEmpty());
    EXPECT_FALSE(h.state().draggingNodeId);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST_F(CanvasGestures, APreviewMovesOnlyDecorationsAndTheSpaceBarTurnsAnyPressIntoAPan) {
    Json sticker = Json::parse(R"({"id":"s","kind":"sticker","resource_id":"star","anchor":{"rel":"free","dx":300,"dy":300},
                                   "transform":{"scale":1,"rotation":0,"z_index":0},"future_key":7})");
    h.data->nodes << makeNode("a", 100, 100);
    h.data->decorations.append(SharedJson(sticker));
    InfiniteCanvasHost host = h.host();
    host.readOnly = true;
    host.preview = true;
    open(host);
    // A preview still lets decorations be moved even though it is read-only: the drag of (30, 20)
    // takes dx from 300 to 330 and is reported as a change.
    drag(QPointF(310, 310), QPointF(340, 330));
    ASSERT_EQ(h.changes, 1);
    EXPECT_EQ(stored()["decorations"][0]["anchor"]["dx"].get<double>(), 330);
    EXPECT_EQ(stored()["decorations"][0]["future_key"], 7) << "keys this build does not know stay";
    drag(QPointF(150, 150), QPointF(170, 150)); // a card of a preview does not move: the view pans
    EXPECT_EQ(h.data->nodes[0].x, 100);
    EXPECT_EQ(h.state().panOffset, QPointF(20, 0));

    h = CanvasHarness();
    h.data->nodes << makeNode("a", 100, 100);
    open();
    // Space has to be held from before the press until after the release. The press lands on a
    // card that could otherwise be dragged, and pans by (40, 10) instead.
    QTest::keyPress(w(), Qt::Key_Space);
    EXPECT_EQ(w()->cursor().shape(), Qt::OpenHandCursor);
    drag(QPointF(150, 150), QPointF(190, 160));
    QTest::keyRelease(w(), Qt::Key_Space);
    EXPECT_EQ(h.data->nodes[0].x, 100);
    EXPECT_EQ(h.state().panOffset, QPointF(40, 10));
    EXPECT_EQ(h.changes, 0);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST_F(CanvasGestures, OneFingerDragsACardAndTwoFingersPinchAboutTheirMiddle) {
    // Static, so the touch device is created once and kept for the rest of the process.
    static QPointingDevice *screen = QTest::createTouchDevice();
    h.data->nodes << makeNode("a", 100, 100, 200, 120);
    open();
    clock = clock.addMSecs(1000);
    // The temporary sends its event when it is destroyed at the end of the statement, so each
    // statement is one touch event and calls chained in it arrive together.
    QTest::touchEvent(w(), screen).press(0, QPoint(150, 150));
    QTest::touchEvent(w(), screen).move(0, QPoint(170, 160));
    QTest::touchEvent(w(), screen).move(0, QPoint(190, 170));
    QTest::touchEvent(w(), screen).release(0, QPoint(190, 170));
    // The finger went from (150, 150) to (190, 170), which moves the card by (40, 20) to (140,
    // 120).
    EXPECT_EQ(h.data->nodes[0].x, 140);
    EXPECT_EQ(h.data->nodes[0].y, 120);
    EXPECT_EQ(h.changes, 1);

    const QPointF middle(550, 400);
    const QPointF under = h.state().screenToCanvas(middle);
    // Keeps the first finger of the pinch from pairing with the earlier touch as a double tap.
    clock = clock.addMSecs(1000);
    QTest::touchEvent(w(), screen).press(0, QPoint(500, 400));
    // The second finger joins in the same event that repeats the first one's position, so the
    // pinch starts with the fingers 100 apart.
    QTest::touchEvent(w(), screen).move(0, QPoint(500, 400)).press(1, QPoint(600, 400));
    // The distance grows from 100 to 200 around an unmoved middle, which gives a zoom of 2 and
    // keeps the canvas point at (550, 400) in place.
    QTest::touchEvent(w(), screen).move(0, QPoint(450, 400)).move(1, QPoint(650, 400));
    QTest::touchEvent(w(), screen).release(0, QPoint(450, 400)).release(1, QPoint(650, 400));
    EXPECT_NEAR(h.state().zoom, 2, 1e-9);
    EXPECT_NEAR(h.state().screenToCanvas(middle).x(), under.x(), 1e-9);
    EXPECT_NEAR(h.state().screenToCanvas(middle).y(), under.y(), 1e-9);
    EXPECT_EQ(h.data->nodes[0].x, 140) << "the card stays";

    int taps = 0;
    auto *button = new SpatialEagerTap(new QWidget, [&](QPointF) { ++taps; }, w());
    button->setGeometry(700, 50, 40, 30);
    button->show();
    // Inside the control's rectangle; the canvas must leave this touch to the control.
    QTest::touchEvent(w(), screen).press(0, QPoint(710, 60));
    QTest::touchEvent(w(), screen).release(0, QPoint(710, 60));
    EXPECT_EQ(taps, 1) << "a control on the canvas keeps its touches";
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST_F(CanvasGestures, AMouseWheelWithPixelStepsStillZooms) {
    open();
    wheel(QPointF(100, 100), QPoint(0, -120), QPoint(0, -15)); // no scroll phase, from the mouse
    EXPECT_EQ(h.state().zoom, 0.92);
    // The pan keeps the point under the pointer fixed: at zoom 0.92 canvas point 100 would be
    // drawn at 92, so 8 is added on both axes.
    EXPECT_EQ(h.state().panOffset, QPointF(100 - 100 * 0.92, 100 - 100 * 0.92));
}

} // namespace
} // namespace zd

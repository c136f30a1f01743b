// The graph view driven with real mouse, wheel and pinch events: what it hits, how it moves
// the view and the nodes, how its network layout runs and ends, and its cards.
#include "ui/graph/graph_view.h"

#include "core/graph_layout/force_simulation.h"
#include "core/overlay/app_toast.h"
#include "core/tags/tag_service.h"
#include "graph_screen_support.h"
#include "models/note/note_entry.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>

#include <qcoro/qcorotimer.h>

using namespace zd;
using zd::test::graphOf;
using zd::test::waitUntil;

namespace {

// The title is always "Title of " plus the id, which the card tests compare with the text on
// screen. The radius given here survives into the graph only because graphOf puts it back after
// GraphData is built.
std::shared_ptr<GraphNode> viewNode(const QString &id, double x, double y, double radius = 10) {
    auto n = std::make_shared<GraphNode>();
    n->id = id;
    n->title = QStringLiteral("Title of ") + id;
    n->x = x;
    n->y = y;
    n->radius = radius;
    return n;
}

// Sets just the two ends, so the key depends on them alone: link("a", "b") has the key "a->b".
// Tests that need evidence, a verdict or a snippet add it to the result.
GraphEdge link(const QString &s, const QString &t) {
    GraphEdge e;
    e.source = s;
    e.target = t;
    return e;
}

// Only title and tags are filled in. The node card test counts on this when it expects neither a
// date row nor an author row.
std::shared_ptr<NoteEntry> noteFor(const QString &id, const QString &title, QStringList tags = {}) {
    auto meta = std::make_shared<NoteMeta>(title);
    meta->tags = std::move(tags);
    return std::make_shared<NoteEntry>(id + ".md.enc", meta, QString());
}

// Shows a real GraphView in a 1000 × 700 window and feeds it events. Tests read and set the view's
// members directly, so most can start from an exact state without running a layout first. Expected
// pixel values throughout, such as the centre (500, 350), come from this window size.
class GraphViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1000, 700);
        view = new GraphView(&window);
        view->tags = &TagService::instance();
        view->setGeometry(0, 0, 1000, 700);
        view->colorScheme.primary = QColor(0xFFD01060);
        view->colorScheme.surface = Qt::white;
        view->colorScheme.onSurface = Qt::black;
        view->colorScheme.onSurfaceVariant = Qt::darkGray;
        window.show();
        // The view learns its size through events after show(), and fitting, centring and hit
        // positions are worked out from it, so no test may start before the size has arrived.
        ASSERT_TRUE(waitUntil([&] { return view->viewportSize == QSizeF(1000, 700); }));
        // The toast is one instance shared by the whole process. Clearing it keeps a message from
        // an earlier test from being taken for one raised by this test.
        AppToast::instance().dismiss();
    }

    // Puts a graph in place without running any layout.
    void setGraph(const QList<std::shared_ptr<GraphNode>> &nodes, const QList<GraphEdge> &edges = {}) {
        // The graph holds the same node objects as the list passed in, so a test can keep its own
        // pointers and watch them move. Notes are added in node order, which makes notes[0] the
        // note of nodes[0].
        view->graphData = graphOf(nodes, edges);
        view->notes.clear();
        for (const auto &n : nodes)
            view->notes.append(noteFor(n->id, n->title));
    }

    // Screen position is world position times zoom plus pan: world (100, 100) at zoom 2 and pan
    // (5, 7) is drawn at (205, 207). The zoom tests use the inverse, (screen - pan) / zoom, to
    // find the world point under the pointer.
    QPointF screenOf(const GraphNode &n) const { return QPointF(n.x, n.y) * view->zoom + view->pan; }

    // The button argument is the one that changed, and buttons are those held after the event, so
    // a move passes NoButton with the held set and a release passes an empty set. sendEvent
    // delivers before it returns, so state that the view changes directly can be checked on the
    // next line.
    void sendMouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
    // Moves in eight equal steps, as a real drag arrives in pieces. The last step has the factor
    // 8/8, so the final move lands exactly on the end point and tests can compare the total
    // distance without a remainder.
    void drag(QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton) {
        sendMouse(QEvent::MouseButtonPress, from, button, button);
        const int steps = 8;
        for (int i = 1; i <= steps; ++i)
            sendMouse(QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::NoButton, button);
        sendMouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }
    // Only the angle delta is filled in and the pixel delta stays empty, like a plain mouse wheel.
    // One notch is 120: positive zooms in by 1.1, negative zooms out by 0.9.
    void wheel(QPointF at, int angleY) {
        QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, angleY), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &e);
    }
    // Press and release at one point with no move between them, so it cannot count as a drag. What
    // a single click does to the focus comes later, after the double-click interval, so tests must
    // wait for it.
    void click(QPointF at) {
        sendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }

    // The window is the Qt parent of the view and deletes it when the fixture is destroyed, so the
    // plain pointer below needs no cleanup.
    QWidget window;
    GraphView *view = nullptr;
};

// --- view rectangle, fitting, centring --------------------------------------------------------

TEST_F(GraphViewTest, ViewRectIgnoresInsetsThatLeaveTooLittle) {
    struct Case {
        QMarginsF insets;
        QRectF rect;
    };
    // A left inset of 300 leaves 700 px and is used. An inset of 800 would leave 200 px, and top
    // and bottom of 300 each would leave 100 px, so both fall back to the whole view. The negative
    // left inset counts as 0, while the top inset of 100 beside it still applies.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 1000, 700}},
        {{300, 0, 0, 0}, {300, 0, 700, 700}},
        {{800, 0, 0, 0}, {0, 0, 1000, 700}},
        {{-20, 100, 0, 0}, {0, 100, 1000, 600}},
        {{0, 300, 0, 300}, {0, 0, 1000, 700}},
    };
    for (const Case &c : cases) {
        view->obscuredInsets = c.insets;
        EXPECT_EQ(view->viewRect(), c.rect) << c.insets.left() << "," << c.insets.top();
    }
    view->obscuredInsets = {};
    // 0.42 of the shorter side: 0.42 × 700 = 294.
    EXPECT_DOUBLE_EQ(view->currentViewRadius(), 294);
}

TEST_F(GraphViewTest, FitOfOneNodeZoomsToTheLimitAndCentresIt) {
    setGraph({viewNode("a", 40, -25, 5)});
    // Passing true applies the fit at once, so the result can be checked without waiting. One node
    // of radius 5 would fit at a far higher zoom, so the limit of 3 decides, and the pan becomes
    // (500, 350) - 3 × (40, -25) = (380, 425).
    view->fitToView(true);
    EXPECT_DOUBLE_EQ(view->zoom, 3.0);
    EXPECT_EQ(screenOf(*view->graphData->nodes.first()), QPointF(500, 350));
}

TEST_F(GraphViewTest, FitFliesToFrameTheGraphLeavingFortyPixels) {
    setGraph({viewNode("a", 10, 0), viewNode("b", 2010, 100)}, {link("a", "b")});
    view->fitToView();
    // The revision shows that the view has really moved, and the zoom has to reach the flight's
    // target almost exactly. Checking sooner would measure the margin in the middle of the flight.
    ASSERT_TRUE(waitUntil([&] { return view->viewRevision > 0 && view->flightToZoom && std::abs(view->zoom - *view->flightToZoom) < 1e-12; }))
        << view->zoom << " " << view->flightToZoom.value_or(-1) << " rev " << view->viewRevision;
    const auto &a = *view->graphData->nodes[0];
    // The margin is measured from the node's left edge and not its centre, hence the radius scaled
    // by the zoom. The graph is much wider than it is high, so the width decides the zoom and the
    // 40 px show up at the left.
    EXPECT_NEAR(screenOf(a).x() - a.effectiveRadius() * view->zoom, 40, 1e-6);
}

TEST_F(GraphViewTest, CentringOnAnUnknownIdLeavesTheView) {
    setGraph({viewNode("a", 100, 100)});
    view->zoom = 2;
    view->pan = QPointF(5, 7);
    view->centerOnNode(QStringLiteral("nope"));
    // Nothing happens for an unknown id, so there is no condition to wait for. The pause gives a
    // wrongly started flight time to change the pan.
    QTest::qWait(400);
    EXPECT_EQ(view->pan, QPointF(5, 7));
    view->centerOnNode(QStringLiteral("a"));
    // At zoom 2 the pan has to end at (500, 350) - 2 × (100, 100) = (300, 150). The comparison is
    // exact, so the flight must finish on its target and not merely near it.
    ASSERT_TRUE(waitUntil([&] { return screenOf(*view->graphData->nodes.first()) == QPointF(500, 350); }));
    EXPECT_DOUBLE_EQ(view->zoom, 2);
}

// --- pre-layout and the network layout loop -----------------------------------------------------

TEST_F(GraphViewTest, PreLayoutPlacesGroupsOnSectorsAndScattersTheRestTheSameEachTime) {
    // Three nodes in g1, one in g2 and two without a group. The sectors are shared out by grouped
    // nodes only, so g1 gets 3/4 of the circle and the two loose nodes do not count.
    QList<LayoutNode> nodes;
    for (int i = 0; i < 6; ++i) {
        LayoutNode n;
        n.id = QStringLiteral("n%1").arg(i);
        if (i < 3)
            n.group = QStringLiteral("g1");
        else if (i == 3)
            n.group = QStringLiteral("g2");
        nodes.append(n);
    }
    const LayoutResult first = view->computePreLayout(nodes);
    const LayoutResult second = view->computePreLayout(nodes);
    const QPointF c(500, 350);
    // Half the shorter side of the view. The group centre lies 0.55 × 350 = 192.5 px from the
    // middle, at 135 degrees, which is about (363.9, 486.1).
    const double a = 350;
    // g1 holds 3 of 4 grouped nodes: its sector is 0..1.5π, centre at 0.75π.
    const QPointF g1 = c + QPointF(std::cos(0.75 * M_PI), std::sin(0.75 * M_PI)) * 0.55 * a;
    for (int i = 0; i < 3; ++i) {
        const QPointF p = first.positions.at(QStringLiteral("n%1").arg(i));
        // Members stand on a circle around the group centre whose radius grows with the square
        // root of their number but is at least 30. For three nodes 20 × √3 ≈ 34.6 is larger and
        // wins.
        EXPECT_NEAR(QLineF(p, g1).length(), std::max(30.0, 20 * std::sqrt(3.0)), 1e-9);
    }
    // The first member stands at angle 0, directly to the right of the group centre, which fixes
    // the order of the ring as well as its radius.
    EXPECT_NEAR(QLineF(first.positions.at(QStringLiteral("n0")), g1 + QPointF(std::max(30.0, 20 * std::sqrt(3.0)), 0)).length(), 0, 1e-9);
    // Nodes without a group land within 100 px of the centre on each axis. Their places must
    // repeat from one call to the next, yet differ between ids, or two loose nodes would start on
    // top of each other.
    for (const QString &id : {QStringLiteral("n4"), QStringLiteral("n5")}) {
        const QPointF p = first.positions.at(id);
        EXPECT_LE(std::abs(p.x() - c.x()), 100);
        EXPECT_LE(std::abs(p.y() - c.y()), 100);
        EXPECT_EQ(p, second.positions.at(id));
    }
    EXPECT_NE(first.positions.at(QStringLiteral("n4")), first.positions.at(QStringLiteral("n5")));
}

TEST_F(GraphViewTest, InactiveViewRunsNoSimulationTimer) {
    setGraph({viewNode("a", 0, 0), viewNode("b", 0, 0), viewNode("c", 0, 0)}, {link("a", "b")});
    // Set before initializeLayout, because that call decides whether the timer starts. The
    // simulation is still created, but no tick moves the nodes and the view stays in its arranging
    // state.
    view->active = false;
    view->initializeLayout(false);
    ASSERT_TRUE(view->simulation);
    EXPECT_FALSE(view->animating);
    // Read after initializeLayout, so that any starting places it hands out are not mistaken for
    // movement by the simulation.
    const QPointF start(view->graphData->nodes[0]->x, view->graphData->nodes[0]->y);
    QTest::qWait(100);
    EXPECT_EQ(QPointF(view->graphData->nodes[0]->x, view->graphData->nodes[0]->y), start);
    EXPECT_TRUE(view->arranging);
}

TEST_F(GraphViewTest, HiddenLayoutSettlesThenShowsFittedWithBundles) {
    QList<std::shared_ptr<GraphNode>> nodes;
    QList<GraphEdge> edges;
    // A star: n0 is linked to each of the other eleven nodes. All start at the same point, so any
    // distance between them at the end comes from the layout.
    for (int i = 0; i < 12; ++i) {
        nodes.append(viewNode(QStringLiteral("n%1").arg(i), 0, 0, 5));
        if (i > 0)
            edges.append(link(QStringLiteral("n0"), QStringLiteral("n%1").arg(i)));
    }
    setGraph(nodes, edges);
    view->bundleSimilarEdges = true;
    view->initializeLayout(false);
    EXPECT_TRUE(view->arranging);
    EXPECT_TRUE(view->animating);
    // Bundled routes depend on where the nodes end up, so there are none while the nodes still
    // move. They are there once the layout has ended.
    EXPECT_FALSE(view->bundleRoutes);
    ASSERT_TRUE(waitUntil([&] { return !view->animating; }));
    EXPECT_FALSE(view->arranging);
    EXPECT_FALSE(view->fitAfterLayout);
    ASSERT_TRUE(view->bundleRoutes);
    for (const GraphEdge &e : view->graphData->edges)
        EXPECT_TRUE(view->bundleRoutes->contains(e.key())) << e.key().toStdString();
    // Fitted at once: every node inside the view with the 40 px margin.
    for (const auto &n : view->graphData->nodes) {
        // The limits are 39 and 961 and not 40 and 960, which leaves one pixel for rounding. Only
        // node centres are tested here, not their edges.
        const QPointF s = screenOf(*n);
        EXPECT_GE(s.x(), 39);
        EXPECT_LE(s.x(), 961);
        EXPECT_GE(s.y(), 39);
        EXPECT_LE(s.y(), 661);
    }
    // Nodes are spread out, not left at their start.
    EXPECT_GT(QLineF(QPointF(nodes[1]->x, nodes[1]->y), QPointF(nodes[2]->x, nodes[2]->y)).length(), 5);
}

TEST_F(GraphViewTest, LayoutStopsAfterFiveSecondsCountedFromItsStart) {
    qint64 now = 1000;
    // The view reads time from this function. Because it returns the local variable, the test
    // moves the clock by changing that variable and does not have to wait five real seconds.
    view->clockMs = [&] { return now; };
    QList<std::shared_ptr<GraphNode>> nodes;
    for (int i = 0; i < 30; ++i)
        nodes.append(viewNode(QStringLiteral("n%1").arg(i), 0, 0, 5));
    setGraph(nodes);
    view->initializeLayout(false);
    ASSERT_TRUE(view->animating);
    // One millisecond past the limit, counted from the value 1000 at which the layout began. The
    // clock stands still otherwise, so the time limit can be reached only through this line.
    now += 5001;
    ASSERT_TRUE(waitUntil([&] { return !view->animating; }));
    EXPECT_FALSE(view->arranging);
}

TEST_F(GraphViewTest, SwitchingLayoutsAppliesRingsAndSphereAndBackToAFreshNetwork) {
    QList<std::shared_ptr<GraphNode>> nodes;
    QList<GraphEdge> edges;
    // A chain, n0 to n1 and on to n7, with distinct starting places. The layouts get real links to
    // work with and no two nodes begin at the same point.
    for (int i = 0; i < 8; ++i) {
        nodes.append(viewNode(QStringLiteral("n%1").arg(i), 10.0 * i + 5, 3.0 * i, 6));
        if (i > 0)
            edges.append(link(QStringLiteral("n%1").arg(i - 1), QStringLiteral("n%1").arg(i)));
    }
    setGraph(nodes, edges);
    // Leaves the free area from x 300 to 1000 over the full height. Its centre is (650, 350) and
    // both its sides are 700, which is where the ring centre and the radius of 294 below come
    // from.
    view->obscuredInsets = QMarginsF(300, 0, 0, 0);

    view->layoutMode = GraphLayoutMode::rings;
    // Assigning layoutMode does not rearrange anything by itself; this call applies the change.
    // The order matters, since it reads the new mode.
    view->onLayoutModeChanged();
    ASSERT_TRUE(view->layoutCenter.has_value());
    EXPECT_EQ(*view->layoutCenter, QPointF(650, 350));
    EXPECT_DOUBLE_EQ(view->viewRadius, 0.42 * 700);
    // The rings are placed directly and need no simulation, so no network animation may be left
    // running here.
    EXPECT_FALSE(view->animating);
    ASSERT_TRUE(view->ringGuides.has_value());
    const auto ringPainter = view->makePainter();
    EXPECT_TRUE(ringPainter->inputs().ringGuides);
    EXPECT_EQ(ringPainter->inputs().nodeShape, GraphNodeShape::dot);
    EXPECT_FALSE(ringPainter->inputs().sphereRadius);
    // The rings fly to fit the free part of the view.
    ASSERT_TRUE(waitUntil([&] { return view->flightToZoom && std::abs(view->zoom - *view->flightToZoom) < 1e-9; }));
    for (const auto &n : view->graphData->nodes)
        EXPECT_GE(screenOf(*n).x(), 300) << n->id.toStdString();

    view->layoutMode = GraphLayoutMode::sphere;
    view->onLayoutModeChanged();
    // The sphere turns by itself through its own timer, and the guides of the rings must be gone.
    // The view also flies back to zoom 1 and pan (0, 0), undoing the fit made for the rings.
    ASSERT_TRUE(view->autoRotateTimer());
    EXPECT_TRUE(view->autoRotateTimer()->isActive());
    EXPECT_FALSE(view->ringGuides.has_value());
    ASSERT_TRUE(waitUntil([&] { return view->pan == QPointF(0, 0) && view->zoom == 1; }));
    EXPECT_DOUBLE_EQ(*view->makePainter()->inputs().sphereRadius, 0.42 * 700);

    view->layoutMode = GraphLayoutMode::network;
    view->onLayoutModeChanged();
    EXPECT_FALSE(view->autoRotateTimer()->isActive());
    EXPECT_FALSE(view->layoutCenter.has_value());
    EXPECT_TRUE(view->arranging) << "a fresh network layout settles hidden";
    EXPECT_TRUE(view->fitAfterLayout);
    // The sphere gives nodes a depth and a size scale. Both must return to 1, or the flat network
    // would go on drawing some nodes smaller or fainter.
    for (const auto &n : view->graphData->nodes) {
        EXPECT_DOUBLE_EQ(n->depth, 1);
        EXPECT_DOUBLE_EQ(n->sizeScale, 1);
    }
    // Compares the centre with a pixel near the corner. If they have the same colour there is only
    // background at the centre, although the graph data is already in place.
    const QImage hidden = view->grab().toImage();
    EXPECT_EQ(hidden.pixelColor(view->width() / 2, view->height() / 2), hidden.pixelColor(2, 2)) << "nothing drawn while arranging";
    ASSERT_TRUE(waitUntil([&] { return !view->animating; }));
    EXPECT_FALSE(view->arranging);
}

TEST_F(GraphViewTest, TimersStopWhileHiddenAndTheLayoutCarriesOnWhenShown) {
    QList<std::shared_ptr<GraphNode>> nodes;
    for (int i = 0; i < 40; ++i)
        nodes.append(viewNode(QStringLiteral("n%1").arg(i), 0, 0, 5));
    setGraph(nodes);
    view->initializeLayout(false);
    // Confirms that the timer really runs first; otherwise the checks after hiding would pass
    // without showing anything.
    ASSERT_TRUE(view->animationTimer && view->animationTimer->isActive());
    // Input is ignored while the layout settles hidden.
    wheel(QPointF(300, 300), 120);
    EXPECT_DOUBLE_EQ(view->zoom, 1);
    // Hiding the parent window hides the view as well, and the timer has to stop within that call,
    // since it is checked straight after. The tick count then shows that no other path drives the
    // simulation.
    window.hide();
    EXPECT_FALSE(view->animationTimer->isActive());
    EXPECT_FALSE(view->animating);
    const int ticksHidden = view->simulation->tickCount();
    QTest::qWait(100);
    EXPECT_EQ(view->simulation->tickCount(), ticksHidden);
    window.show();
    // The simulation may have converged before the window was hidden, and then there is nothing to
    // resume. The timer is expected back only when work is left; the end state below holds in both
    // cases.
    if (!view->simulation->converged()) {
        EXPECT_TRUE(view->animationTimer->isActive());
    }
    ASSERT_TRUE(waitUntil([&] { return !view->animating; }));
    EXPECT_FALSE(view->arranging);
    ASSERT_TRUE(waitUntil([&] { return view->layerOpacity() == 1; })) << "the graph fades in";
}

TEST_F(GraphViewTest, KeptPinsStayPutAndAKeptViewportIsNotFitted) {
    setGraph({viewNode("a", 0, 0, 5), viewNode("b", 0, 0, 5), viewNode("c", 0, 0, 5)}, {link("a", "b"), link("b", "c")});
    // Settles a first layout, so that a simulation exists with a node to pin and the second layout
    // has something to carry over.
    view->initializeLayout(false);
    ASSERT_TRUE(waitUntil([&] { return !view->animating; }));
    view->simulation->pinNode(QStringLiteral("a"), QPointF(123, 45));
    // Pinning changes the simulation only. The graph's own nodes take their places from it through
    // this call.
    view->syncPositionsFromSimulation();
    view->zoom = 1.7;
    view->pan = QPointF(11, 22);
    // Works for one layout only: initializeLayout uses the flag and clears it, as checked below.
    // The odd zoom and pan values would be overwritten by any fit.
    view->keepViewportOnNextLayout = true;
    // The argument says whether pins are kept. With true the nodes already have meaningful places,
    // so the view shows them moving and does not hide them until they settle.
    view->initializeLayout(true);
    EXPECT_FALSE(view->arranging) << "a layout that keeps pins settles visibly";
    EXPECT_FALSE(view->fitAfterLayout);
    EXPECT_FALSE(view->keepViewportOnNextLayout);
    ASSERT_TRUE(waitUntil([&] { return !view->animating; }));
    EXPECT_EQ(QPointF(view->graphData->nodes[0]->x, view->graphData->nodes[0]->y), QPointF(123, 45));
    EXPECT_TRUE(view->simulation->pinnedNodeIds().contains(QStringLiteral("a")));
    EXPECT_DOUBLE_EQ(view->zoom, 1.7);
    EXPECT_EQ(view->pan, QPointF(11, 22));
}

TEST_F(GraphViewTest, RepaintsOnlyWhenTheNewPainterDiffers) {
    setGraph({viewNode("a", 200, 200)});
    view->update();
    ASSERT_TRUE(waitUntil([&] { return view->paintCount() > 0; }));
    // Lets paints still pending from showing the window finish. Otherwise one of them could arrive
    // after the count is taken and look like a repaint caused by the call under test.
    QTest::qWait(50);
    const int before = view->paintCount();
    view->repaintIfChanged();
    QTest::qWait(50);
    EXPECT_EQ(view->paintCount(), before);
    // The hub threshold is part of what the painter is built from, so the new painter differs and
    // a repaint is due. The call before it had nothing changed and must not paint.
    view->hubThreshold = 5;
    view->repaintIfChanged();
    ASSERT_TRUE(waitUntil([&] { return view->paintCount() > before; }));
}

TEST_F(GraphViewTest, TapOnEmptySpaceKeepsTheFocusWhenALinkIsThere) {
    setGraph({viewNode("a", 100, 300), viewNode("b", 700, 300), viewNode("c", 400, 600)});
    view->graphData->setInferredEdges({link("a", "b")});
    view->setFocus(QStringLiteral("c"));
    // Calls the tap handler directly, which skips the wait for a double tap. The point is 2 px
    // from the link between a and b, so the tap selects the link and the focus on c stays.
    view->handleTapUp(QPointF(400, 302), view->mapToGlobal(QPointF(400, 302)), false);
    EXPECT_EQ(view->focusedNodeId, QStringLiteral("c"));
    EXPECT_EQ(view->selectedInferredKey, QStringLiteral("a->b"));
    // This point is 200 px from the link, so nothing is hit. One tap does both things here: it
    // closes the open card with its selection and also clears the focus.
    view->handleTapUp(QPointF(400, 100), view->mapToGlobal(QPointF(400, 100)), false);
    EXPECT_FALSE(view->focusedNodeId);
    EXPECT_FALSE(view->selectedInferredKey) << "the tap closed the card first";
}

// --- hit tests ----------------------------------------------------------------------------------

TEST_F(GraphViewTest, HitTestsDotsAndPillsAtZoomTwo) {
    setGraph({viewNode("a", 100, 100, 10)});
    view->zoom = 2;
    view->pan = QPointF(0, 0);
    struct Case {
        GraphNodeShape shape;
        QPointF offsetPx;
        bool hit;
    };
    // At zoom 2 the node is drawn around (200, 200). A dot of radius 10 reacts up to 30 px from
    // its centre in each direction. A pill is tested as a box reaching 75 px sideways and 16 px up
    // and down with its corners included, whatever the node's radius.
    const Case cases[] = {
        {GraphNodeShape::dot, {29.9, 0}, true},  {GraphNodeShape::dot, {30.1, 0}, false},
        {GraphNodeShape::dot, {0, -29.9}, true}, {GraphNodeShape::pill, {75, 16}, true},
        {GraphNodeShape::pill, {-75, -16}, true}, {GraphNodeShape::pill, {76, 0}, false},
        {GraphNodeShape::pill, {0, 17}, false},
    };
    for (const Case &c : cases) {
        view->nodeShape = c.shape;
        EXPECT_EQ(view->hitTest(QPointF(200, 200) + c.offsetPx) != nullptr, c.hit)
            << int(c.shape) << " " << c.offsetPx.x() << "," << c.offsetPx.y();
    }
}

TEST_F(GraphViewTest, OverlappingNodesLaterWinsFlatNearerWinsOnTheSphere) {
    auto nearNode = viewNode("near", 100, 100);
    auto farNode = viewNode("far", 100, 100);
    nearNode->depth = 0.9;
    farNode->depth = 0.3;
    // Both nodes lie on the same spot and the far one is last in the list. Flat layouts let the
    // last win, as it is drawn on top; on the sphere the larger depth wins, 0.9 over 0.3, whatever
    // the order.
    setGraph({nearNode, farNode});
    EXPECT_EQ(view->hitTest(QPointF(100, 100))->id, QStringLiteral("far"));
    view->layoutMode = GraphLayoutMode::sphere;
    EXPECT_EQ(view->hitTest(QPointF(100, 100))->id, QStringLiteral("near"));
}

TEST_F(GraphViewTest, InferredLinkHitByTouchToleranceAndNearestWins) {
    // Two level links at y 100 and y 120. The point at y 90 is 10 px from the first, inside the
    // touch tolerance of 22 but outside the 8 for a mouse. At y 113 the distances are 13 and 7, at
    // y 107 they are 7 and 13, so both links are in reach by touch and the nearer one must win.
    setGraph({viewNode("a", 100, 100), viewNode("b", 500, 100), viewNode("c", 100, 120), viewNode("d", 500, 120)});
    view->graphData->setInferredEdges({link("a", "b"), link("c", "d")});
    EXPECT_EQ(view->hitInferredEdge(QPointF(300, 90), true)->key(), QStringLiteral("a->b")) << "10 px by touch";
    EXPECT_EQ(view->hitInferredEdge(QPointF(300, 90), false), nullptr) << "10 px by mouse";
    EXPECT_EQ(view->hitInferredEdge(QPointF(300, 113), true)->key(), QStringLiteral("c->d"));
    EXPECT_EQ(view->hitInferredEdge(QPointF(300, 107), true)->key(), QStringLiteral("a->b"));
    // With this link source inferred links are not offered, so even a point exactly on the line
    // hits nothing.
    view->linkSource = GraphLinkSource::mine;
    EXPECT_EQ(view->hitInferredEdge(QPointF(300, 100), true), nullptr);
    // A segment whose ends coincide has no direction to project on, so the distance to that point
    // is used: √(25 + 25). In the next check the projection falls before the start and is held
    // there, giving √(9 + 16) = 5.
    EXPECT_DOUBLE_EQ(GraphView::distToSegment({5, 5}, {0, 0}, {0, 0}), std::sqrt(50.0));
    EXPECT_DOUBLE_EQ(GraphView::distToSegment({-3, 4}, {0, 0}, {10, 0}), 5);
}

// --- wheel, pinch, drags --------------------------------------------------------------------------

TEST_F(GraphViewTest, WheelZoomsAboutThePointerWithinLimits) {
    setGraph({viewNode("a", 0, 0)});
    view->zoom = 1;
    view->pan = QPointF(100, 50);
    const QPointF at(400, 300);
    // The world point under the pointer is (300, 250). At zoom 0.9 the pan has to become (400 -
    // 270, 300 - 225) = (130, 75) for that point to stay under the pointer.
    const QPointF world = (at - view->pan) / view->zoom;
    wheel(at, -120); // towards the user
    EXPECT_DOUBLE_EQ(view->zoom, 0.9);
    EXPECT_NEAR(QLineF((at - view->pan) / view->zoom, world).length(), 0, 1e-9);
    wheel(at, 120);
    // The steps multiply and are not exact opposites: 0.9 × 1.1 = 0.99, so one notch out and one
    // in does not return to 1.
    EXPECT_NEAR(view->zoom, 0.99, 1e-12);
    EXPECT_TRUE(view->userMovedView);
    // Far more notches than needed. About 29 reach the lower limit of 0.05, and from there about
    // 73 reach the upper limit of 50, so the rest show that the zoom holds at each limit.
    for (int i = 0; i < 200; ++i)
        wheel(at, -120);
    EXPECT_DOUBLE_EQ(view->zoom, 0.05);
    for (int i = 0; i < 400; ++i)
        wheel(at, 120);
    EXPECT_DOUBLE_EQ(view->zoom, 50);
}

TEST_F(GraphViewTest, PinchFromZoomOneToScaleThreeKeepsItsStartPoint) {
    setGraph({viewNode("a", 0, 0)});
    const QPointF focal(300, 200);
    const QPointF world = (focal - view->pan) / view->zoom;
    auto send = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, focal, view->mapToGlobal(focal), view->mapToGlobal(focal),
                              value, QPointF(), 0);
        QApplication::sendEvent(view, &e);
    };
    send(Qt::BeginNativeGesture, 0);
    // Each zoom event carries a change relative to the last one, used as the factor 1 + value. The
    // factors multiply, 1.5 × 2 = 3; adding the values up would give 2.5.
    send(Qt::ZoomNativeGesture, 0.5);  // × 1.5
    send(Qt::ZoomNativeGesture, 1.0);  // × 2 → 3
    send(Qt::EndNativeGesture, 0);
    EXPECT_NEAR(view->zoom, 3, 1e-9);
    EXPECT_NEAR(QLineF((focal - view->pan) / view->zoom, world).length(), 0, 1e-9);
}

TEST_F(GraphViewTest, TouchPinchZoomsAboutItsCentre) {
    setGraph({viewNode("a", 0, 0)});
    // Waits until the first layout is over, because input is ignored while it settles hidden and
    // its fit would change the zoom during the pinch. The zoom is then set back to 1 so that the
    // expected factor is plain.
    view->initializeLayout(false);
    ASSERT_TRUE(waitUntil([&] { return !view->animating; }));
    view->zoom = 1;
    // Static, so this test creates its touch device once even if it is run again in the same
    // process.
    static QPointingDevice *screen = QTest::createTouchDevice();
    const QPointF centre(400, 300);
    const QPointF world = (centre - view->pan) / view->zoom;
    const double zoomBefore = view->zoom;
    // The temporary object sends its event when the statement ends, so one statement is one touch
    // event holding both fingers. Splitting the chain would send the fingers in separate events.
    QTest::touchEvent(view, screen).press(0, QPoint(350, 300)).press(1, QPoint(450, 300));
    for (int i = 1; i <= 10; ++i)
        QTest::touchEvent(view, screen).move(0, QPoint(350 - 10 * i, 300)).move(1, QPoint(450 + 10 * i, 300));
    QTest::touchEvent(view, screen).release(0, QPoint(250, 300)).release(1, QPoint(550, 300));
    // The fingers begin 100 px apart and end 300 px apart; the point between them stays put.
    EXPECT_NEAR(view->zoom, zoomBefore * 3.0, 1e-6);
    EXPECT_NEAR(QLineF((centre - view->pan) / view->zoom, world).length(), 0, 1.0);
}

TEST_F(GraphViewTest, OneFingerPansAndASecondFingerTurnsTheDragIntoAPinch) {
    setGraph({viewNode("a", 0, 0)});
    // The first layout settles (and fits the view) before the fingers land.
    view->initializeLayout(false);
    ASSERT_TRUE(waitUntil([&] { return !view->animating; }));
    view->zoom = 1;
    static QPointingDevice *screen = QTest::createTouchDevice();
    const double zoomBefore = view->zoom;
    // Taken after the layout has fitted the view, as the fit has already changed the pan and only
    // the movement caused by the finger counts.
    const QPointF panBefore = view->pan;
    // One finger drags 60 px to the right over empty space: the view pans, nothing zooms.
    QTest::touchEvent(view, screen).press(0, QPoint(100, 500));
    for (int i = 1; i <= 6; ++i)
        QTest::touchEvent(view, screen).move(0, QPoint(100 + 10 * i, 500));
    EXPECT_NEAR(view->pan.x() - panBefore.x(), 60, 1e-6);
    EXPECT_DOUBLE_EQ(view->zoom, zoomBefore);
    // A second finger lands 100 px away: from here the two fingers pinch.
    const QPointF centre(210, 500);
    const QPointF world = (centre - view->pan) / view->zoom;
    QTest::touchEvent(view, screen).move(0, QPoint(160, 500)).press(1, QPoint(260, 500));
    const QPointF panAtPinch = view->pan;
    for (int i = 1; i <= 5; ++i)
        QTest::touchEvent(view, screen).move(0, QPoint(160 - 5 * i, 500)).move(1, QPoint(260 + 5 * i, 500));
    // Each finger moves outwards by 5 px five times, so the gap grows from 100 to 150 px and the
    // zoom by 1.5. The gap is measured from the moment the second finger landed, not from where
    // the first one began.
    EXPECT_NEAR(view->zoom, zoomBefore * 150.0 / 100, 1e-6);
    EXPECT_NEAR(QLineF((centre - view->pan) / view->zoom, world).length(), 0, 1.0);
    EXPECT_NE(view->pan, panAtPinch);
    // The second finger lifts: the one left down neither pans nor zooms until all are up.
    QTest::touchEvent(view, screen).move(0, QPoint(135, 500)).release(1, QPoint(285, 500));
    const QPointF panAfter = view->pan;
    const double zoomAfter = view->zoom;
    // A long move by the finger left over. If the view went back to panning here, the picture
    // would jump by the distance this finger travels.
    QTest::touchEvent(view, screen).move(0, QPoint(100, 400));
    QTest::touchEvent(view, screen).release(0, QPoint(100, 400));
    EXPECT_EQ(view->pan, panAfter);
    EXPECT_DOUBLE_EQ(view->zoom, zoomAfter);
}

TEST_F(GraphViewTest, DragOnEmptySpacePansAndOnANodeMovesAndPinsIt) {
    setGraph({viewNode("a", 0, 0, 5), viewNode("b", 0, 0, 5)}, {link("a", "b")});
    view->initializeLayout(false);
    ASSERT_TRUE(waitUntil([&] { return !view->animating; }));
    const QPointF panBefore = view->pan;
    // Far from both nodes.
    drag(QPointF(20, 20), QPointF(80, 50));
    EXPECT_NEAR(view->pan.x() - panBefore.x(), 60, 1e-9);
    EXPECT_NEAR(view->pan.y() - panBefore.y(), 30, 1e-9);

    // A reference to the node object in the graph, so its coordinates below are the current ones
    // after each drag and each simulation tick.
    GraphNode &a = *view->graphData->nodes[0];
    const QPointF from = screenOf(a);
    const QPointF to = from + QPointF(120, -40);
    drag(from, to);
    // The drag began at the node's centre, so the centre has to end exactly under the pointer,
    // with no distance lost to recognising the drag.
    EXPECT_NEAR(screenOf(a).x(), to.x(), 1e-6);
    EXPECT_NEAR(screenOf(a).y(), to.y(), 1e-6);
    EXPECT_TRUE(view->simulation->pinnedNodeIds().contains(QStringLiteral("a")));
    EXPECT_FALSE(view->draggedNodeId);
    // A fit after the restarted simulation would change zoom and pan and move the dropped node on
    // screen, so the pending fit has to be dropped. The last position check depends on that.
    EXPECT_FALSE(view->fitAfterLayout);
    // The drag restarted the simulation; the pinned node stays where it was dropped.
    ASSERT_TRUE(waitUntil([&] { return !view->animating; }));
    EXPECT_NEAR(screenOf(a).x(), to.x(), 1e-6);
    EXPECT_TRUE(view->makePainter()->inputs().pinnedNodeIds.contains(QStringLiteral("a")));
}

TEST_F(GraphViewTest, SphereDragRotatesWithPitchLimitAndMiddleButtonPans) {
    setGraph({viewNode("a", 0, 0)});
    view->layoutMode = GraphLayoutMode::sphere;
    drag(QPointF(100, 100), QPointF(300, 600));
    // 200 px sideways at 0.008 per pixel gives 1.6. The 500 px downwards would give 4.0, so the
    // pitch stops at its limit of 1.4.
    EXPECT_NEAR(view->sphereYaw, 200 * 0.008, 0.02);
    EXPECT_DOUBLE_EQ(view->spherePitch, 1.4);
    EXPECT_FALSE(view->rotating);
    const QPointF panBefore = view->pan;
    const double yaw = view->sphereYaw;
    // With the middle button the same kind of drag pans on the sphere too, and the yaw must stay
    // exactly as it was.
    drag(QPointF(100, 100), QPointF(150, 130), Qt::MiddleButton);
    EXPECT_DOUBLE_EQ(view->sphereYaw, yaw);
    EXPECT_NEAR(view->pan.x() - panBefore.x(), 50, 1e-9);
}

// --- taps, double taps, hover ---------------------------------------------------------------------

TEST_F(GraphViewTest, TapFocusesANodeTapAgainClearsDoubleTapOpensWithoutFocus) {
    // The view starts at zoom 1 and pan (0, 0), so a node's world coordinates are also the place
    // to click until the view moves.
    setGraph({viewNode("a", 200, 200), viewNode("b", 600, 400)}, {link("a", "b")});
    QStringList opened;
    view->onOpenNote = [&](const QString &id) { opened.append(id); };
    click(QPointF(200, 200));
    EXPECT_FALSE(view->focusedNodeId) << "a single tap waits for the double-tap interval";
    ASSERT_TRUE(waitUntil([&] { return view->focusedNodeId.has_value(); }));
    EXPECT_EQ(*view->focusedNodeId, QStringLiteral("a"));
    EXPECT_EQ(view->focusNeighbours, QSet<QString>{QStringLiteral("b")});
    // The focused node flies to the middle of the view.
    ASSERT_TRUE(waitUntil([&] { return QLineF(screenOf(*view->graphData->nodes[0]), QPointF(500, 350)).length() < 0.5; }));
    // Focusing has moved the view, so the place of the node must be worked out again. A click at
    // the old spot would miss it.
    const QPointF aNow = screenOf(*view->graphData->nodes[0]);
    click(aNow);
    ASSERT_TRUE(waitUntil([&] { return !view->focusedNodeId.has_value(); }));

    const QPointF bNow = screenOf(*view->graphData->nodes[1]);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, bNow.toPoint());
    // Waits longer than the double-click interval, so that a single tap wrongly left pending would
    // have fired by now. The list shows that the note was opened exactly once and the focus check
    // that no tap followed.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(opened, QStringList{QStringLiteral("b")});
    EXPECT_FALSE(view->focusedNodeId);
}

TEST_F(GraphViewTest, HoverHighlightsNeighboursAndFadesOut) {
    // Node c has no link to a, so it must be missing from the highlighted neighbours.
    setGraph({viewNode("a", 200, 200), viewNode("b", 600, 400), viewNode("c", 800, 100)}, {link("a", "b")});
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
    sendMouse(QEvent::MouseMove, QPointF(200, 200), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view->hoveredNodeId, QStringLiteral("a"));
    EXPECT_EQ(view->hoverNeighbours, QSet<QString>{QStringLiteral("b")});
    ASSERT_TRUE(waitUntil([&] { return view->hoverFade == 1; }));
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
    // The painter knows a single highlighted node, and while nothing is focused the hovered one
    // takes that place.
    EXPECT_EQ(view->makePainter()->inputs().focusNodeId, QStringLiteral("a"));
    sendMouse(QEvent::MouseMove, QPointF(400, 600), Qt::NoButton, Qt::NoButton);
    // The hovered id goes at once, but the neighbours are expected to be gone only when the fade
    // has reached 0, since the highlight still needs them while it fades out.
    EXPECT_FALSE(view->hoveredNodeId);
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
    ASSERT_TRUE(waitUntil([&] { return view->hoverFade == 0 && view->hoverNeighbours.isEmpty(); }));
}

// --- cards -------------------------------------------------------------------------------------------

TEST(GraphViewCards, PlacementNearTheScreenEdges) {
    // Inferred-link card.
    EXPECT_EQ(GraphView::inferredCardPlacement({900, 100}, {1000, 700}), QRectF(1000 - 16 - 320, 112, 320, 0));
    // The card normally sits 12 px right of and below the tap. Here a card of 220 px would pass
    // the bottom edge, so it goes above: 600 - 12 - 220 = 368.
    EXPECT_EQ(GraphView::inferredCardPlacement({100, 600}, {1000, 700}), QRectF(112, 600 - 232, 320, 0));
    // In a view 300 px wide the full 320 px do not fit, so the card shrinks to 300 - 2 × 16 = 268
    // and starts at the 16 px margin.
    EXPECT_EQ(GraphView::inferredCardPlacement({10, 100}, {300, 700}).width(), 268);
    EXPECT_EQ(GraphView::inferredCardPlacement({10, 100}, {300, 700}).left(), 16);
    // Neither side has room: below would end past 300 and above would begin at 150 - 232 = -82, so
    // the top is held at the margin of 16.
    EXPECT_EQ(GraphView::inferredCardPlacement({100, 150}, {1000, 300}).top(), 16);
    // Node card.
    EXPECT_EQ(GraphView::nodeCardPlacement({100, 100}, {1000, 700}), QPointF(112, 80));
    // No room on the right, so the card moves to the left of the point, 282 px from it. Its top
    // would be 10 - 20 = -10 and is held at 16. In the next case 650 - 20 = 630 is too low and
    // becomes 700 - 136 = 564.
    EXPECT_EQ(GraphView::nodeCardPlacement({900, 10}, {1000, 700}), QPointF(900 - 282, 16));
    EXPECT_EQ(GraphView::nodeCardPlacement({100, 650}, {1000, 700}), QPointF(112, 700 - 136));
}

QStringList captionsOf(QWidget *card) {
    QStringList out;
    // Searches nested widgets as well, so the texts are found however deep the card's layouts
    // place them.
    for (QLabel *l : card->findChildren<QLabel *>())
        out.append(l->text());
    return out;
}

TEST_F(GraphViewTest, TapOnAnInferredLinkOpensItsCardWithTheEvidence) {
    setGraph({viewNode("a", 100, 300), viewNode("b", 700, 300)});
    // One link carrying both kinds of support, a quoted mention and a semantic score. The card has
    // to list both reasons, and not only the first that applies.
    GraphEdge mention = link("a", "b");
    mention.snippet = QStringLiteral("as we saw in Title of b");
    mention.anchor = QStringLiteral("Title of b");
    mention.evidence = kg::SemanticEvidence{1.5};
    view->graphData->setInferredEdges({mention});
    // The Ask AI button needs this callback to be set. Its answer does not matter here, because
    // the test never presses the button.
    view->onAskAi = [](GraphEdge) -> QCoro::Task<std::optional<kg::AiLinkVerdict>> { co_return std::nullopt; };
    click(QPointF(400, 303));
    ASSERT_TRUE(waitUntil([&] { return view->infoCard != nullptr; }));
    EXPECT_EQ(view->selectedInferredKey, QStringLiteral("a->b"));
    EXPECT_EQ(view->makePainter()->inputs().selectedInferredKey, QStringLiteral("a->b"));
    EXPECT_EQ(view->infoCard->objectName(), QStringLiteral("graph_inferred_card"));
    const QStringList texts = captionsOf(view->infoCard);
    EXPECT_TRUE(texts.contains(QStringLiteral("Mentioned in the text")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Similar content (AI)")));
    EXPECT_TRUE(texts.contains(QStringLiteral("“as we saw in Title of b”")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Title of a  →  Title of b")));
    EXPECT_NE(view->infoCard->findChild<QWidget *>(QStringLiteral("graph_inferred_semantic_detail")), nullptr);
    EXPECT_NE(view->infoCard->findChild<QPushButton *>(QStringLiteral("graph_inferred_ask_ai")), nullptr);
    // The next tap closes it before doing its own work.
    click(QPointF(50, 50));
    ASSERT_TRUE(waitUntil([&] { return view->infoCard == nullptr; }));
    EXPECT_FALSE(view->selectedInferredKey);
}

TEST_F(GraphViewTest, FingerTapTenPixelsFromALinkOpensItsCardAndAMouseClickDoesNot) {
    setGraph({viewNode("a", 100, 300), viewNode("b", 700, 300)});
    view->graphData->setInferredEdges({link("a", "b")});
    click(QPointF(400, 310));
    // A tap can take effect only after the double-click interval, so checking sooner would find no
    // card even if the link had been hit.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_FALSE(view->infoCard) << "mouse tolerance is 8 px";
    static QPointingDevice *screen = QTest::createTouchDevice();
    // The same point as the mouse click, 10 px from the line. Only the kind of pointer differs, so
    // the card must come from the wider touch tolerance.
    QTest::touchEvent(view, screen).press(0, QPoint(400, 310));
    QTest::touchEvent(view, screen).release(0, QPoint(400, 310));
    ASSERT_TRUE(waitUntil([&] { return view->infoCard != nullptr; })) << "touch tolerance is 22 px";
    EXPECT_EQ(view->selectedInferredKey, QStringLiteral("a->b"));
}

TEST_F(GraphViewTest, UnrelatedVerdictShowsADashedHeaderAndNoAskAi) {
    setGraph({viewNode("a", 100, 300), viewNode("b", 700, 300)});
    GraphEdge e = link("a", "b");
    e.evidence = kg::SemanticEvidence{2};
    e.verdict = kg::AiLinkVerdict{kg::AiLinkRelation::unrelated, QStringLiteral("Different topics."), QStringLiteral("m")};
    // Evidence and callback are both present, so the missing Ask AI button further down can only
    // be due to the verdict that the link already has.
    view->onAskAi = [](GraphEdge) -> QCoro::Task<std::optional<kg::AiLinkVerdict>> { co_return std::nullopt; };
    view->showInferredCard(e, view->mapToGlobal(QPointF(400, 300)));
    ASSERT_TRUE(view->infoCard);
    auto *header = view->infoCard->findChild<QWidget *>(QStringLiteral("graph_inferred_ai_header"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->findChild<QLabel *>(QStringLiteral("caption"))->text(), QStringLiteral("Checked by AI: Not really related"));
    EXPECT_NE(header->findChild<QWidget *>(QStringLiteral("sample_dashed")), nullptr);
    EXPECT_EQ(view->infoCard->findChild<QPushButton *>(QStringLiteral("graph_inferred_ask_ai")), nullptr);
    EXPECT_EQ(view->infoCard->findChild<QLabel *>(QStringLiteral("graph_inferred_ai_reason"))->text(), QStringLiteral("Different topics."));
}

TEST_F(GraphViewTest, IgnoreRemovesTheLinkWhenSavedAndSaysSoWhenNot) {
    setGraph({viewNode("a", 100, 300), viewNode("b", 700, 300)});
    kg::InferredEdge stored;
    stored.source = QStringLiteral("a");
    stored.target = QStringLiteral("b");
    stored.kind = kg::InferredKind::ai;
    stored.verdict = kg::AiLinkVerdict{kg::AiLinkRelation::supports, {}, {}};
    // The view keeps its own list of inferred links, and attachInferred turns it into the edges of
    // the graph. Assigning the list alone would leave the graph without the link.
    view->inferredEdges = {stored};
    view->attachInferred();
    ASSERT_EQ(view->graphData->inferredEdges.size(), 1);
    QList<kg::InferredEdge> asked;
    bool answer = false;
    view->dismissPair = [&](kg::InferredEdge e) -> QCoro::Task<bool> {
        asked.append(e);
        co_return answer;
    };
    // The refused save comes first, because it must leave the link in place for the second round.
    // Each round is one click, so the number of requests is 1 and then 2.
    for (bool saved : {false, true}) {
        answer = saved;
        view->showInferredCard(view->graphData->inferredEdges.first(), view->mapToGlobal(QPointF(400, 300)));
        auto *ignore = view->infoCard->findChild<QPushButton *>(QStringLiteral("graph_inferred_ignore"));
        ASSERT_NE(ignore, nullptr);
        QTest::mouseClick(ignore, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return asked.size() == (saved ? 2 : 1); }));
        EXPECT_EQ(asked.last().kind, kg::InferredKind::ai);
        if (!saved) {
            ASSERT_TRUE(AppToast::instance().message().has_value());
            EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Couldn't save. Unlock the vault and try again."));
            EXPECT_EQ(view->graphData->inferredEdges.size(), 1);
        } else {
            // The link has to leave both lists. If it stayed in the view's own list, the next
            // attachInferred would bring it back.
            EXPECT_EQ(view->graphData->inferredEdges.size(), 0);
            EXPECT_TRUE(view->inferredEdges.isEmpty());
        }
        EXPECT_FALSE(view->infoCard);
    }
}

TEST_F(GraphViewTest, SecondaryClickOpensTheNodeCardWithItsLinkCounts) {
    setGraph({viewNode("a", 200, 200), viewNode("b", 600, 400), viewNode("c", 800, 100)}, {link("a", "b"), link("c", "a")});
    // Degrees as the graph build counts them.
    view->graphData->nodes[0]->outDegree = 1;
    view->graphData->nodes[0]->inDegree = 1;
    // Four tags, of which the card shows only the first three.
    view->notes[0]->meta().tags = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")};
    sendMouse(QEvent::MouseButtonPress, QPointF(200, 200), Qt::RightButton, Qt::RightButton);
    sendMouse(QEvent::MouseButtonRelease, QPointF(200, 200), Qt::RightButton, Qt::NoButton);
    // Checked without waiting: a secondary click opens the card directly and has no double click
    // to wait for. Its place is 12 px right of and 20 px above the point, (212, 180).
    ASSERT_TRUE(view->infoCard);
    EXPECT_EQ(view->infoCard->objectName(), QStringLiteral("graph_node_card"));
    EXPECT_EQ(view->infoCard->findChild<QLabel *>(QStringLiteral("graph_node_card_links"))->text(), QStringLiteral("↗1  ↙1"));
    EXPECT_EQ(view->infoCard->findChild<QLabel *>(QStringLiteral("graph_node_card_tags"))->text(), QStringLiteral("one  ·  two  ·  three"));
    EXPECT_EQ(view->infoCard->findChild<QLabel *>(QStringLiteral("graph_node_card_date")), nullptr);
    EXPECT_EQ(view->infoCard->findChild<QLabel *>(QStringLiteral("graph_node_card_author")), nullptr);
    EXPECT_EQ(view->infoCard->pos(), QPoint(212, 180));
}

TEST_F(GraphViewTest, LongPressOpensTheNodeCardAndDeliversNoTap) {
    setGraph({viewNode("a", 200, 650)});
    sendMouse(QEvent::MouseButtonPress, QPointF(200, 650), Qt::LeftButton, Qt::LeftButton);
    // The button stays down until the card is there, so it is the holding that opens it. The
    // release afterwards must neither close the card nor count as a tap, which the wait past the
    // double-click interval confirms.
    ASSERT_TRUE(waitUntil([&] { return view->infoCard != nullptr; }));
    sendMouse(QEvent::MouseButtonRelease, QPointF(200, 650), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(view->infoCard->objectName(), QStringLiteral("graph_node_card"));
    EXPECT_EQ(view->infoCard->pos(), QPoint(212, 700 - 136)) << "near the bottom edge";
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_FALSE(view->focusedNodeId) << "a long press is not a tap";
    EXPECT_TRUE(view->infoCard);
}

TEST_F(GraphViewTest, AskAiReopensTheCardWithTheVerdictAndAddLinkHandsTheLinkOn) {
    setGraph({viewNode("a", 100, 300), viewNode("b", 700, 300)});
    kg::InferredEdge semantic;
    semantic.source = QStringLiteral("a");
    semantic.target = QStringLiteral("b");
    semantic.kind = kg::InferredKind::semantic;
    semantic.evidence = kg::SemanticEvidence{1.2};
    view->inferredEdges = {semantic};
    view->attachInferred();
    const kg::AiLinkVerdict verdict{kg::AiLinkRelation::buildsOn, QStringLiteral("B extends A."), QStringLiteral("m")};
    // Answers without suspending. The view then calls refreshInferred, which stands in for
    // reloading the saved links, and shows the card again from the refreshed edge.
    view->onAskAi = [&](GraphEdge) -> QCoro::Task<std::optional<kg::AiLinkVerdict>> { co_return verdict; };
    int refreshes = 0;
    view->refreshInferred = [&]() -> QCoro::Task<void> {
        ++refreshes;
        kg::InferredEdge reviewed = semantic;
        reviewed.kind = kg::InferredKind::ai;
        reviewed.verdict = verdict;
        // Replaces the list and attaches it again, so the graph's edge now carries the verdict.
        // Without this the reopened card would be built from the old edge.
        view->inferredEdges = {reviewed};
        view->attachInferred();
        co_return;
    };
    QList<GraphEdge> adopted;
    view->onAdoptInferred = [&](const GraphEdge &e) { adopted.append(e); };
    view->showInferredCard(view->graphData->inferredEdges.first(), view->mapToGlobal(QPointF(400, 300)));
    auto *ask = view->infoCard->findChild<QPushButton *>(QStringLiteral("graph_inferred_ask_ai"));
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask, Qt::LeftButton);
    // Waits for the verdict header and not just for a card, since the old card is already open
    // when the button is pressed. Widgets are looked up again afterwards, as those of the old card
    // may be gone.
    ASSERT_TRUE(waitUntil([&] { return view->infoCard && view->infoCard->findChild<QWidget *>(QStringLiteral("graph_inferred_ai_header")); }));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(view->infoCard->findChild<QPushButton *>(QStringLiteral("graph_inferred_ask_ai")), nullptr);
    auto *header = view->infoCard->findChild<QWidget *>(QStringLiteral("graph_inferred_ai_header"));
    EXPECT_EQ(header->findChild<QLabel *>(QStringLiteral("caption"))->text(), QStringLiteral("Checked by AI: Builds on"));
    EXPECT_NE(header->findChild<QWidget *>(QStringLiteral("sample_dotted")), nullptr);
    EXPECT_EQ(view->infoCard->findChild<QLabel *>(QStringLiteral("graph_inferred_ai_reason"))->text(), QStringLiteral("B extends A."));

    QTest::mouseClick(view->infoCard->findChild<QPushButton *>(QStringLiteral("graph_inferred_add_link")), Qt::LeftButton);
    ASSERT_EQ(adopted.size(), 1);
    EXPECT_EQ(adopted.first().key(), QStringLiteral("a->b"));
    // The edge handed on is the refreshed one with its verdict, not the edge the first card was
    // opened with.
    EXPECT_TRUE(adopted.first().aiConfirmed());
    EXPECT_TRUE(waitUntil([&] { return view->infoCard == nullptr; }));
}

TEST_F(GraphViewTest, AskAiShowsItsProgressAndANullVerdictLeavesTheCard) {
    setGraph({viewNode("a", 100, 300), viewNode("b", 700, 300)});
    GraphEdge e = link("a", "b");
    e.evidence = kg::SemanticEvidence{1.2};
    view->graphData->setInferredEdges({e});
    bool release = false;
    view->onAskAi = [&](GraphEdge) -> QCoro::Task<std::optional<kg::AiLinkVerdict>> {
        // Holds the answer back until the test sets the flag, giving control to the event loop
        // every 10 ms. This makes the button's busy state long enough to be checked.
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        co_return std::nullopt;
    };
    view->showInferredCard(view->graphData->inferredEdges.first(), view->mapToGlobal(QPointF(400, 300)));
    // A guarded pointer, so the comparison at the end is made against the same card object and not
    // against a stale address.
    QPointer<QWidget> card = view->infoCard;
    auto *ask = card->findChild<QPushButton *>(QStringLiteral("graph_inferred_ask_ai"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), QStringLiteral("Ask AI"));
    QTest::mouseClick(ask, Qt::LeftButton);
    // The click runs the coroutine up to its first pause before returning, so the new caption and
    // the disabled button are visible at once. Disabling it also prevents a second question while
    // the first is open.
    EXPECT_EQ(ask->text(), QStringLiteral("Asking AI…"));
    EXPECT_FALSE(ask->isEnabled());
    release = true;
    ASSERT_TRUE(waitUntil([&] { return ask->isEnabled(); }));
    EXPECT_EQ(ask->text(), QStringLiteral("Ask AI"));
    EXPECT_EQ(view->infoCard, card) << "the same card stays open";
}

TEST_F(GraphViewTest, DrawsTheGraphIntoTheWidget) {
    setGraph({viewNode("a", 200, 200, 20)});
    // Without labels no text can cover the sampled pixel, which lies at the centre of a node 20 px
    // in radius, far from its blended edge.
    view->labelMode = LabelMode::none;
    const QImage shot = view->grab().toImage();
    const QColor c = shot.pixelColor(200, 200);
    const QColor expected = GraphPainter(GraphPainterInputs{}).nodeColor;
    // Compared with the painter's default node colour with some room, as the drawn pixel need not
    // match it exactly.
    EXPECT_NEAR(c.red(), expected.red(), 40);
    EXPECT_NEAR(c.blue(), expected.blue(), 40);
    EXPECT_GT(view->paintCount(), 0);
}

} // namespace

/*
 * Covers the state behind the canvas view: zoom and coordinate mapping, the list of items built
 * for a given view size, selection, ids, the node limit and documents that can't be read. Most
 * tests fill the document first, open the view, and then call the state directly, comparing its
 * answers and the number of changes the host was told of. That number matters as much as the
 * answers: opening, looking and selecting must leave the stored document alone. The last test
 * repeats this with 5000 cards.
 */
#include "canvas_test_support.h"

#include "views/canvas/canvas_node_renderer.h"

#include <cmath>
#include <limits>

namespace zd {
namespace {

using test::CanvasHarness;
using test::makeNode;

// Zooms outside 0.1 to 5 are brought to the nearer limit, so 10 shows as 5 and -3 as 0.1. A zoom
// that is not a number has no nearer limit and becomes 1.
struct ZoomCase {
    double stored;
    double shown;
};
class CanvasStartZoom : public ::testing::TestWithParam<ZoomCase> {};
TEST_P(CanvasStartZoom, IsBroughtIntoRangeWithoutTouchingTheStoredViewport) {
    CanvasHarness h;
    h.data->viewport.zoom = GetParam().stored;
    h.open();
    EXPECT_DOUBLE_EQ(h.state().zoom, GetParam().shown);
    // NaN is unequal even to itself, so it needs its own check.
    if (std::isnan(GetParam().stored))
        EXPECT_TRUE(std::isnan(h.data->viewport.zoom));
    else
        EXPECT_EQ(h.data->viewport.zoom, GetParam().stored);
    EXPECT_EQ(h.changes, 0);
}
INSTANTIATE_TEST_SUITE_P(Stored, CanvasStartZoom,
                         ::testing::Values(ZoomCase{10, 5}, ZoomCase{0, 0.1}, ZoomCase{-3, 0.1}, ZoomCase{2, 2},
                                           ZoomCase{std::numeric_limits<double>::quiet_NaN(), 1}));

TEST(CanvasViewFrame, MapsBetweenCanvasAndView) {
    CanvasHarness h;
    h.data->viewport.x = 100;
    h.data->viewport.y = 50;
    h.data->viewport.zoom = 2;
    h.open();
    // Scaled first and then moved by the pan: 10 × 2 + 100 = 120 and 10 × 2 + 50 = 70. The way
    // back subtracts the pan before dividing.
    EXPECT_EQ(h.state().canvasToScreen({10, 10}), QPointF(120, 70));
    EXPECT_EQ(h.state().screenToCanvas({120, 70}), QPointF(10, 10));
    h.state().panOffset = {0, 0};
    // The middle of the 800 × 600 view is (400, 300), which at zoom 2 and no pan is (200, 150) on
    // the canvas.
    EXPECT_EQ(h.state().viewportCenterInCanvas(), QPointF(200, 150));
}

// Keeps the order of the items, which is the drawing order, and leaves out handles, ports and
// badges.
QStringList builtNodes(const QList<CanvasPlacedItem> &items) {
    QStringList ids;
    for (const auto &item : items)
        if (item.kind == CanvasPlacedItem::Kind::node)
            ids << item.nodeId;
    return ids;
}

TEST(CanvasViewFrame, BuildsOnlyNodesNearTheViewInZOrder) {
    CanvasHarness h;
    // Nodes are built up to 50 beyond the view, with the limit itself outside: 849 is under 800 +
    // 50 and 850 is not. On the other side the node at -60 ends at -60 + 10 = -50 and is left out
    // as well.
    h.data->nodes << makeNode("in", 849, 0, 10, 10) << makeNode("out", 850, 0, 10, 10)
                  << makeNode("left", -60, 0, 10, 10) << makeNode("a") << makeNode("b");
    CanvasNode group = makeNode("group");
    group.type = QStringLiteral("group");
    // Added last but built first, because the lower zIndex goes underneath. The others share one
    // zIndex and keep their document order.
    group.zIndex = -1;
    h.data->nodes << group;
    h.open();
    EXPECT_EQ(builtNodes(h.state().buildVisibleNodes({800, 600})), (QStringList{"group", "in", "a", "b"}));
}

TEST(CanvasViewFrame, HandlesAndPortsFollowSelectionHoverAndExport) {
    CanvasHarness h;
    h.data->nodes << makeNode("a") << makeNode("b", 300) << makeNode("c", 600);
    CanvasNode pinned = makeNode("p", 0, 300);
    pinned.pinned = true;
    h.data->nodes << pinned;
    h.open();
    auto &s = h.state();
    s.selectedNodeIds.insert("a");
    s.selectedNodeIds.insert("b");
    s.hoveredResizeCorner = CanvasResizeCorner::topLeft;
    s.hoveredNodeId = QStringLiteral("c");
    // Four handles for each of the two selected nodes make 8, and four ports for each of a, b and
    // c make 12. The pinned node is neither selected nor hovered and adds just its badge.
    auto items = s.buildVisibleNodes({800, 600});
    int highlighted = 0, handles = 0, ports = 0, badges = 0;
    for (const auto &i : items) {
        handles += i.kind == CanvasPlacedItem::Kind::resizeHandle;
        ports += i.kind == CanvasPlacedItem::Kind::port;
        badges += i.kind == CanvasPlacedItem::Kind::pinBadge;
        if (i.kind == CanvasPlacedItem::Kind::resizeHandle && i.highlighted) {
            ++highlighted;
            EXPECT_EQ(i.corner, CanvasResizeCorner::topLeft);
        }
    }
    EXPECT_EQ(handles, 8);
    EXPECT_EQ(highlighted, 2) << "the hovered corner lights on every selected node";
    EXPECT_EQ(ports, 12) << "two selected and one hovered node";
    EXPECT_EQ(badges, 1);
    s.exportMode = true;
    items = s.buildVisibleNodes({800, 600});
    EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const auto &i) { return i.kind == CanvasPlacedItem::Kind::port; }));
}

TEST(CanvasViewFrame, TextEditsReportOnlyForExistingNodes) {
    CanvasHarness h;
    h.data->nodes << makeNode("a");
    h.open();
    h.state().onNodeTextChanged("nobody", "x");
    EXPECT_EQ(h.changes, 0);
    h.state().onNodeTextChanged("a", "typed");
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(h.data->nodes[0].text, std::optional<QString>("typed"));
    EXPECT_FALSE(h.state().hasSelection());
    // A selected decoration does not count for hasSelection.
    h.state().selectedDecorationIds.insert("d");
    EXPECT_FALSE(h.state().hasSelection());
    // The count is of selected ids, without a look at whether the document has such a node.
    h.state().selectedNodeIds.insert("gone");
    EXPECT_EQ(h.state().selectedNodeCount(), 1);
}

TEST(CanvasViewFrame, UnknownTypesGetTheFallbackRenderer) {
    auto &registry = CanvasNodeRendererRegistry::instance();
    // Compares addresses, so the registry must hand out the very same object.
    EXPECT_EQ(&registry.get(QStringLiteral("sticky")), &registry.fallback());
    CanvasHarness h;
    CanvasNode sticky = makeNode("s", 100, 100);
    sticky.type = QStringLiteral("sticky");
    h.data->nodes << sticky;
    h.open();
    const QImage shot = h.view->grab().toImage();
    // The node covers (100, 100) to (300, 220), which makes (200, 160) its middle, while (10, 10)
    // is empty canvas.
    EXPECT_NE(shot.pixelColor(200, 160), shot.pixelColor(10, 10)) << "the fallback box is drawn";
}

TEST(CanvasViewFrame, CapacityIsCheckedAndSaid) {
    CanvasHarness h;
    // One below the limit of 200, so one more node is still allowed.
    for (int i = 0; i < 199; ++i)
        h.data->nodes << makeNode(QStringLiteral("n%1").arg(i));
    h.open();
    // The toast is shared by the whole program, so one left by an earlier test would spoil the
    // check for no message.
    AppToast::instance().dismiss();
    EXPECT_TRUE(test::wait(h.state().ensureCanCreateNode()));
    EXPECT_FALSE(h.state().isAtNodeCapacity());
    EXPECT_TRUE(h.lastToast().isEmpty());
    h.data->nodes << makeNode("last");
    EXPECT_TRUE(h.state().isAtNodeCapacity());
    EXPECT_FALSE(test::wait(h.state().ensureCanCreateNode()));
    EXPECT_TRUE(h.lastToast().contains("200")) << h.lastToast().toStdString();
}

TEST(CanvasViewFrame, NewIdsAreUnusedInTheDocument) {
    CanvasHarness h;
    h.data->nodes << makeNode("n_77") << makeNode("n_78");
    h.data->edges << test::makeEdge("e_77", "n_77", "n_78");
    h.open();
    // A fixed clock makes the ids predictable. The number starts at the clock's value and goes up
    // while the id is taken: n_77 and n_78 exist, so n_79 is next, and with e_77 taken the edge
    // gets e_78.
    h.state().microsNow = [] { return qint64(77); };
    EXPECT_EQ(h.state().newId("n_"), "n_79");
    EXPECT_EQ(h.state().newId("e_"), "e_78");
    // A clock that went back is fine, as an id has to be unused and not the highest.
    h.state().microsNow = [] { return qint64(5); };
    EXPECT_EQ(h.state().newId("n_"), "n_5");
}

TEST(CanvasViewFrame, AnUnreadableCanvasIsReadOnlyUntilTheUserStartsOver) {
    CanvasHarness h;
    // The x is a string where a number belongs, which makes the whole document unreadable.
    const auto stored = parseJson(QByteArray(R"({"version":2,"nodes":[{"id":"a","x":"12"}]})"));
    ASSERT_TRUE(stored);
    *h.data = CanvasData::tryFromJson(*stored);
    h.open();
    EXPECT_TRUE(h.state().isReadOnly());
    auto *notice = h.view->findChild<QWidget *>("canvasUnreadableNotice");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    // Delete must not reach the document while it can't be read, or the stored original would be
    // overwritten.
    QTest::keyClick(h.view.get(), Qt::Key_Delete);
    EXPECT_EQ(h.changes, 0);
    auto *startOver = h.view->findChild<QPushButton *>("canvasStartOver");
    ASSERT_TRUE(startOver && startOver->isVisible());
    // Starting over is the step that replaces the document. It reports one change, lifts the
    // read-only state and hides the notice; the node from the unreadable text is not carried over.
    QTest::mouseClick(startOver, Qt::LeftButton);
    EXPECT_EQ(h.changes, 1);
    EXPECT_FALSE(h.state().isReadOnly());
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(h.stored.last().toStdString(), R"({"version":2,"nodes":[],"edges":[],"decorations":[],"viewport":{"x":0.0,"y":0.0,"zoom":1.0}})");
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// What a user can paste or sync in: far more cards than the view makes, a text of a million
// characters on one line, a zoom that is not a number.
TEST(CanvasViewFrameHostile, AHugeCanvasOpensPaintsFitsAndKeepsEverything) {
    test::CanvasHarness h;
    for (int i = 0; i < 5000; ++i) {
        // Rows of 100 cards with gaps of 20. Card 3, the one with the long text, starts at x = 660
        // and so lies inside the first view and is really painted.
        CanvasNode n = test::makeNode(QStringLiteral("n%1").arg(i), (i % 100) * 220.0, (i / 100) * 140.0);
        n.text = i == 3 ? QString(1'000'000, QLatin1Char('w')) : QStringLiteral("card %1").arg(i);
        h.data->nodes << n;
    }
    h.data->viewport.zoom = std::numeric_limits<double>::quiet_NaN();
    // Taken after the zoom is set, and as text, because two documents holding NaN could not be
    // compared by value.
    const QByteArray before = dumpJson(h.data->toJson());
    h.open();
    EXPECT_EQ(h.state().zoom, 1);
    const QImage shot = h.view->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    const auto items = h.state().buildVisibleNodes(h.state().viewSize);
    EXPECT_LT(items.size(), 200) << "only the cards near the view are built";
    h.state().fitToView();
    // The cards span 21980 × 6980, and 800 / 21980 is about 0.036, so the fit has to stop at the
    // lower limit.
    EXPECT_GE(h.state().zoom, 0.1);
    EXPECT_LE(h.state().zoom, 1);
    EXPECT_TRUE(std::isfinite(h.state().panOffset.x()));
    h.state().selectAll();
    // Selecting all works on the document, including the cards that were not built.
    EXPECT_EQ(h.state().selectedNodeCount(), 5000);
    EXPECT_EQ(dumpJson(h.data->toJson()), before) << "opening, painting and fitting change nothing stored";
    EXPECT_EQ(h.changes, 0);
}

} // namespace
} // namespace zd

/*
 * Exercises the property panel that appears for one selected canvas edge, and the canvas-wide
 * default edge style with its confirmed reset. The fixture opens a canvas of two nodes and two
 * edges through a harness; tests change the selection inside setState, click panel controls by
 * name and read the result from the document the harness holds. The harness also counts reported
 * changes and keeps the stored JSON, so a test can tell one edit from several. The colour menu and
 * the reset dialog open asynchronously, so those tests wait for the window before clicking in it.
 */
#include "canvas_test_support.h"

#include "ui/common/frosted_menu.h"
#include "views/canvas/canvas_edge_panel.h"
#include "views/canvas/canvas_edge_styling.h"

#include <QAbstractButton>
#include <QLabel>

namespace zd {
namespace {

using test::CanvasHarness;
using test::makeEdge;
using test::makeNode;

class CanvasEdgePanel : public ::testing::Test {
protected:
    // Edge e gets a side and two waypoints so that reversing it has something to swap. It must be
    // appended first, because edge() reads index 0.
    void SetUp() override {
        h.data->nodes << makeNode("a") << makeNode("b", 400);
        CanvasEdge e = makeEdge("e", "a", "b");
        e.fromSide = QStringLiteral("right");
        e.waypoints = QList<QPointF>{{10, 10}, {20, 20}};
        h.data->edges << e << makeEdge("f", "b", "a");
        h.open();
    }
    // The short wait runs the event loop after the dismissal, so queued work can finish while the
    // harness still exists; h is destroyed after TearDown.
    void TearDown() override {
        dismissFrostedMenu();
        QTest::qWait(1);
    }
    CanvasEdgePropertyPanel *panel() { return h.view->edgePanel(); }
    // The control must be visible, so select one edge first. A failed ASSERT here returns from
    // this helper and not from the calling test, which carries on with its next line.
    void click(const QString &control) {
        QAbstractButton *b = panel()->control(control);
        ASSERT_TRUE(b) << control.toStdString();
        ASSERT_TRUE(b->isVisible()) << control.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    CanvasEdge &edge() { return h.data->edges[0]; }
    CanvasHarness h;
};

TEST_F(CanvasEdgePanel, ShowsForExactlyOneSelectedEdge) {
    EXPECT_FALSE(panel()->isVisible());
    // The panel is checked right after setState without a wait, so its visibility has to be
    // updated synchronously.
    h.state().setState([&] { h.state().selectedEdgeIds.insert("e"); });
    EXPECT_TRUE(panel()->isVisible());
    // QRect::right() is left + width - 1, hence the extra 1: a 12 pixel margin in an 800 wide view
    // gives 787.
    EXPECT_EQ(panel()->geometry().right(), 800 - 12 - 1);
    EXPECT_EQ(panel()->geometry().bottom(), 600 - 12 - 1);
    EXPECT_TRUE(panel()->control("width:1.5")->isChecked()) << "no width shows medium";
    EXPECT_TRUE(panel()->control("arrow:forward")->isChecked());
    EXPECT_TRUE(panel()->control("style:bezier")->isChecked());
    h.state().setState([&] { h.state().selectedNodeIds.insert("a"); });
    EXPECT_FALSE(panel()->isVisible());
    // Clearing the node selection leaves the second edge as the sole reason for the panel to stay
    // hidden.
    h.state().setState([&] {
        h.state().selectedNodeIds.clear();
        h.state().selectedEdgeIds.insert("f");
    });
    EXPECT_FALSE(panel()->isVisible()) << "two edges";
}

TEST_F(CanvasEdgePanel, EachControlEditsTheSelectedEdgeOnce) {
    h.state().setState([&] { h.state().selectedEdgeIds.insert("e"); });
    click("width:3.0");
    EXPECT_EQ(edge().strokeWidth, std::optional<double>(3));
    EXPECT_TRUE(panel()->control("width:3.0")->isChecked());
    click("dashed");
    EXPECT_EQ(edge().dashed, std::optional<bool>(true));
    click("dashed");
    EXPECT_FALSE(edge().dashed.has_value()) << "not stored as false";
    click("arrow:both");
    EXPECT_EQ(edge().arrowMode, std::optional<QString>("both"));
    click("style:orthogonal");
    EXPECT_EQ(edge().style, std::optional<QString>("orthogonal"));
    // Width, dashed on, dashed off, arrow and style make five clicks, one reported change per
    // click.
    EXPECT_EQ(h.changes, 5);
    EXPECT_TRUE(h.stored.last().contains(R"("style":"orthogonal")"));

    // Taken by value, so it keeps the state before the reversal for the round-trip comparison.
    const CanvasEdge before = edge();
    click("reverse");
    EXPECT_EQ(edge().id, "e");
    EXPECT_EQ(edge().fromNode, "b");
    // The sides travel with their ends: "right" moves from fromSide to toSide, and the unset
    // toSide leaves fromSide unset. The waypoints run backwards for the same reason.
    EXPECT_FALSE(edge().fromSide.has_value());
    EXPECT_EQ(edge().toSide, std::optional<QString>("right"));
    EXPECT_EQ(*edge().waypoints, (QList<QPointF>{{20, 20}, {10, 10}}));
    click("reverse");
    EXPECT_EQ(edge(), before);
    EXPECT_EQ(h.data->edges[1].id, "f") << "the edge kept its place";
}

TEST_F(CanvasEdgePanel, ColourPickerMarksTheCurrentSwatchAndStoresTheChoice) {
    // Written in lower case while the swatch is named in upper case, so marking the current swatch
    // must ignore case. This direct write is not counted in h.changes.
    edge().color = QStringLiteral("#ffcdd2");
    h.state().setState([&] { h.state().selectedEdgeIds.insert("e"); });
    click("color");
    QWidget *menu = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (menu = openFrostedMenuPanel()) != nullptr; }));
    auto *current = menu->window()->findChild<SpatialColorDot *>("swatch_#FFCDD2");
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->isSelectedDot());
    auto *none = menu->window()->findChild<SpatialColorDot *>("swatch_none");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->isSelectedDot());
    QTest::mouseClick(current, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return h.changes == 1; }));
    EXPECT_EQ(edge().color, std::optional<QString>("#FFCDD2"));

    click("color");
    ASSERT_TRUE(test::waitUntil([&] { return (menu = openFrostedMenuPanel()) != nullptr; }));
    none = menu->window()->findChild<SpatialColorDot *>("swatch_none");
    ASSERT_TRUE(none);
    QTest::mouseClick(none, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return h.changes == 2; }));
    EXPECT_FALSE(edge().color.has_value());
}

TEST_F(CanvasEdgePanel, DefaultStyleAndTheConfirmedReset) {
    EXPECT_EQ(h.state().edgeStyling().defaultStyle(), "bezier");
    h.state().edgeStyling().setDefaultStyle("straight");
    EXPECT_TRUE(h.stored.last().contains(R"("default_edge_style":"straight")"));
    // Changing the default may itself be reported, so the count is taken afterwards as the
    // baseline.
    const int afterDefault = h.changes;

    AppToast::instance().dismiss();
    // No edge has a style of its own yet, so the task finishes without a dialog; otherwise this
    // wait would have nobody to press OK.
    test::wait(h.state().edgeStyling().confirmApplyDefaultToAll());
    EXPECT_EQ(h.lastToast(), "No customized edges to reset.");
    EXPECT_EQ(h.changes, afterDefault);

    h.data->nodes << makeNode("c", 800);
    h.data->edges << makeEdge("g", "a", "c");
    h.state().edgeStyling().setStyle(&h.data->edges[0], "straight"); // equal to the default: still customised
    h.state().edgeStyling().setStyle(&h.data->edges[1], "bracket");
    h.state().edgeStyling().setStyle(&h.data->edges[2], "orthogonal");
    EXPECT_EQ(h.state().edgeStyling().customStyleCount(), 3);
    const int beforeReset = h.changes;

    // The task is kept and not awaited here, because it cannot finish until the dialog below is
    // confirmed.
    auto task = h.state().edgeStyling().confirmApplyDefaultToAll();
    QWidget *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = h.view->findChild<QWidget *>("confirmApplyDefaultDialog")) != nullptr; }));
    auto *text = dialog->findChild<QLabel *>("confirmText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "Reset 3 customized edge(s) to follow the canvas default. This is undoable (Ctrl+Z).");
    auto *ok = dialog->findChild<QPushButton *>("confirmOk");
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    test::wait(std::move(task));
    EXPECT_EQ(h.state().edgeStyling().customStyleCount(), 0);
    EXPECT_EQ(h.changes, beforeReset + 1) << "one reported change";
}

} // namespace
} // namespace zd

/*
 * Opens whole canvas views and judges them by their pictures. Each test puts cards and edges into
 * the harness document, opens the view, changes its state, and then counts the pixels that are not
 * white in chosen rectangles or reads single colours. Changes made straight on the document or the
 * state are followed by setState, which brings the view up to date. Child widgets such as the
 * minimap and the edge panel are checked by their visibility, and the minimap also by real mouse
 * events.
 */
#include "canvas_test_support.h"

#include "views/canvas/canvas_edge_panel.h"
#include "views/canvas/canvas_screen.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace zd {
namespace {

using test::CanvasHarness;
using test::makeEdge;
using test::makeNode;

// A colour that stands apart from paper, cards and edges, so an exact match at one pixel proves
// that the decoration layer was painted.
const QColor kDecoration(255, 0, 255);

// Near white counts as paper too, from 251 up in each channel, so faint differences in shade are
// not taken for ink.
bool isPaperAt(const QImage &image, QPoint p) {
    const QColor c = image.pixelColor(p);
    return c.red() > 250 && c.green() > 250 && c.blue() > 250;
}

// Pixels that differ from white in a rectangle of the view's picture.
int inkIn(const QImage &image, const QRect &r) {
    int n = 0;
    // QRect's bottom and right are the last row and column inside it, so both loops include them:
    // a 100 × 4 rectangle gives 400 pixels.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += !isPaperAt(image, {x, y});
    return n;
}

// Finds the minimap even while it is hidden, so a test can ask for its visibility; the result is
// null if the view has no such child.
CanvasMinimap *minimapOf(InfiniteCanvasWidget &view) { return view.findChild<CanvasMinimap *>(); }

// Two cards joined by an edge, a decoration painted as a magenta square at (600, 50), snap to grid on.
void fill(CanvasHarness &h) {
    h.data->nodes << makeNode("a", 40, 300, 100, 60) << makeNode("b", 400, 300, 100, 60);
    h.data->edges << makeEdge("e", "a", "b");
    h.data->decorations.append(SharedJson(Json{{"id", "d1"}, {"kind", "sticker"}}));
    h.data->viewport.snapToGrid = true;
}

void paintDecorationSquare(InfiniteCanvasWidget &view) {
    view.setDecorationLayerPainter(
        [](QPainter &p, InfiniteCanvasWidgetState &) { p.fillRect(QRectF(600, 50, 20, 20), kDecoration); });
}

// The grab includes the child widgets. Tests index the picture with view positions, which fits a
// picture of one pixel per view unit.
QImage shown(InfiniteCanvasWidget &view) { return view.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

TEST(CanvasScreen, EditableCanvasDrawsEveryLayer) {
    CanvasHarness h;
    fill(h);
    InfiniteCanvasWidget &view = h.open();
    paintDecorationSquare(view);
    h.state().setState();
    const QImage image = shown(view);
    // The edge runs along y = 330 between the cards' borders, x 140 to 400.
    EXPECT_GT(inkIn(image, QRect(200, 328, 100, 4)), 100);
    EXPECT_EQ(image.pixelColor(610, 60), kDecoration);
    // Grid dots every 24 px in an empty stretch of paper.
    EXPECT_GT(inkIn(image, QRect(0, 0, 200, 200)), 20);
    // The minimap sits 8 from the right and bottom edges.
    CanvasMinimap *minimap = minimapOf(view);
    ASSERT_NE(minimap, nullptr);
    EXPECT_TRUE(minimap->isVisible());
    // The view is 800 × 600, which puts the top left corner at (632, 492).
    EXPECT_EQ(minimap->geometry(), QRect(800 - 8 - 160, 600 - 8 - 100, 160, 100));

    // Snap to grid off: no dots.
    h.data->viewport.snapToGrid = false;
    h.state().setState();
    EXPECT_EQ(inkIn(shown(view), QRect(0, 0, 200, 200)), 0);
}

TEST(CanvasScreen, ReadOnlyKeepsDecorationsAndDropsChrome) {
    CanvasHarness h;
    fill(h);
    InfiniteCanvasHost host = h.host();
    host.readOnly = true;
    InfiniteCanvasWidget &view = h.open(host);
    paintDecorationSquare(view);
    // A selected edge would bring up the edge panel on an editable canvas, so its absence below
    // comes from the read-only host.
    h.state().selectedEdgeIds.insert("e");
    h.state().setState();
    const QImage image = shown(view);
    EXPECT_EQ(image.pixelColor(610, 60), kDecoration);
    EXPECT_EQ(inkIn(image, QRect(0, 0, 200, 200)), 0) << "no grid on a read-only canvas, even with snap to grid";
    EXPECT_FALSE(minimapOf(view)->isVisible());
    EXPECT_FALSE(view.edgePanel()->isVisible());
}

TEST(CanvasScreen, ExportDrawsOnlyPaperEdgesNodesAndDecorations) {
    CanvasHarness h;
    fill(h);
    InfiniteCanvasWidget &view = h.open();
    paintDecorationSquare(view);
    h.state().setState([&] { h.state().exportMode = true; });
    // The rendered content is addressed with the same positions as the view: (250, 330) lies on
    // the edge and (90, 330) is the middle of card a. Alpha tells drawn from undrawn here, as
    // places without content stay transparent.
    const QImage content = h.state().renderContent(1);
    EXPECT_GT(qAlpha(content.pixel(250, 330)), 0) << "the edge";
    EXPECT_GT(qAlpha(content.pixel(90, 330)), 0) << "a card";
    EXPECT_EQ(content.pixelColor(610, 60), kDecoration);
    int gridDots = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            gridDots += qAlpha(content.pixel(x, y)) > 0;
    EXPECT_EQ(gridDots, 0);
    EXPECT_FALSE(minimapOf(view)->isVisible());
}

TEST(CanvasScreen, EmptyGuideOnAnEmptyEditableCanvasOnly) {
    CanvasHarness h;
    InfiniteCanvasWidget &view = h.open();
    // A box around the middle of the view, (400, 300), where the guide's text is expected.
    const QRect centre(300, 270, 200, 60);
    EXPECT_GT(inkIn(shown(view), centre), 50);
    EXPECT_FALSE(minimapOf(view)->isVisible()) << "no minimap without nodes";

    // The card lies far outside the view. The guide goes and the minimap comes because the
    // document has a node, not because one can be seen.
    h.state().setState([&] { h.data->nodes << makeNode("far", 5000, 5000); });
    EXPECT_EQ(inkIn(shown(view), centre), 0);
    EXPECT_TRUE(minimapOf(view)->isVisible());

    CanvasHarness ro;
    InfiniteCanvasHost host = ro.host();
    host.readOnly = true;
    EXPECT_EQ(inkIn(shown(ro.open(host)), centre), 0);
}

TEST(CanvasScreen, EdgeBeingDrawnIsPainted) {
    CanvasHarness h;
    h.data->nodes << makeNode("a", 40, 40, 100, 60);
    InfiniteCanvasWidget &view = h.open();
    // Starts 5 to the right of the card's border at x = 140, so the card's own ink is not counted.
    // The preview runs at y = 70, the card's middle, through the whole box.
    const QRect path(145, 65, 200, 10);
    EXPECT_EQ(inkIn(shown(view), path), 0);
    h.state().setState([&] {
        h.state().dragPreview = EdgeDragPreview{ConnectionSide::right, {140, 70}, {400, 70}, std::nullopt, std::nullopt};
    });
    EXPECT_GT(inkIn(shown(view), path), 100);
}

TEST(CanvasScreen, NodeAndEdgeSelectedShowsNoEdgePanel) {
    CanvasHarness h;
    fill(h);
    InfiniteCanvasWidget &view = h.open();
    h.state().selectedEdgeIds.insert("e");
    // The edge alone shows the panel first, so the later check proves that the added node hides
    // it.
    h.state().setState();
    EXPECT_TRUE(view.edgePanel()->isVisible());
    h.state().selectedNodeIds.insert("a");
    h.state().setState();
    EXPECT_FALSE(view.edgePanel()->isVisible());
}

TEST(CanvasScreen, MinimapClickCentresTheView) {
    CanvasHarness h;
    h.data->nodes << makeNode("a", 0, 0, 200, 100) << makeNode("b", 1000, 600, 200, 100);
    InfiniteCanvasWidget &view = h.open();
    CanvasMinimap *minimap = minimapOf(view);
    ASSERT_TRUE(minimap->isVisible());
    // Content box (-80, -80) to (1280, 780): 1360 x 860, scale min(160/1360, 100/860).
    const double s = std::min(160.0 / 1360, 100.0 / 860);
    const double ox = (160 - 1360 * s) / 2;
    const double oy = (100 - 860 * s) / 2;
    const QPointF target(1100, 650);
    // Mouse positions are whole pixels, so the target is mapped to the nearest one, here (138,
    // 85).
    const QPoint click(int(std::lround((target.x() + 80) * s + ox)), int(std::lround((target.y() + 80) * s + oy)));
    // Maps the rounded click back to the canvas, since one minimap pixel covers 8.6 canvas units.
    // The click stands for about (1098.8, 651), not for the target itself, and the pan that
    // centres it in an 800 × 600 view is (-698.8, -351).
    const QPointF expected((click.x() - ox) / s - 80, (click.y() - oy) / s - 80);
    QTest::mouseClick(minimap, Qt::LeftButton, {}, click);
    EXPECT_NEAR(h.state().panOffset.x(), 400 - expected.x(), 1e-6);
    EXPECT_NEAR(h.state().panOffset.y(), 300 - expected.y(), 1e-6);
    ASSERT_FALSE(h.viewports.isEmpty());
    EXPECT_NEAR(h.viewports.last().x, 400 - expected.x(), 1e-6);
    // Moving the view is reported through the viewport callback and does not count as a change of
    // the document.
    EXPECT_EQ(h.changes, 0);
    // A drag sweeps the view along.
    const QPointF before = h.state().panOffset;
    QTest::mousePress(minimap, Qt::LeftButton, {}, QPoint(20, 20));
    // Built by hand so that the event carries the held left button, which marks it as part of a
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 50), minimap->mapToGlobal(QPointF(60, 50)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(minimap, &move);
    QTest::mouseRelease(minimap, Qt::LeftButton, {}, QPoint(60, 50));
    EXPECT_NE(h.state().panOffset, before);
    // Pressing at x = 20 alone would give a pan of about 316. Going right on the minimap lowers
    // the pan, to about -28 at x = 60.
    EXPECT_LT(h.state().panOffset.x(), 400 - ((20 - ox) / s - 80) + 1e-6);
}

} // namespace
} // namespace zd

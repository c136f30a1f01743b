/*
 * Checks fitting the view to its content and exporting the canvas as PNG or JPEG. Tests fill a
 * harness document, open it, call the view state and then compare pan, zoom and the viewports
 * reported to the host. Export moves the view to fit the content, draws it and puts the earlier
 * view back, so two viewports are reported for one export.
 */
#include "canvas_test_support.h"

#include <QBuffer>
#include <QImage>

namespace zd {
namespace {

using test::CanvasHarness;
using test::makeNode;

// Samples every second pixel in both directions, so the result is roughly a quarter of the painted
// area.
int paintedPixels(const QImage &image) {
    int n = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

TEST(CanvasFit, OneCardIsCentredAndReported) {
    CanvasHarness h;
    CanvasNode n = makeNode("a", 0, 0, 200, 120);
    n.text = QStringLiteral("short");
    h.data->nodes << n;
    h.open();
    h.state().fitToView();
    EXPECT_DOUBLE_EQ(h.state().zoom, 1);
    // A 200 by 120 card centred in the 800 by 600 view at zoom 1: (800 - 200) / 2 = 300 and (600 -
    // 120) / 2 = 240.
    EXPECT_EQ(h.state().panOffset, QPointF(300, 240));
    ASSERT_EQ(h.viewports.size(), 1);
    EXPECT_EQ(h.viewports[0].x, 300);
    EXPECT_TRUE(h.state().contentFitsView());
    EXPECT_EQ(h.changes, 0) << "pan and zoom are not a change of the document";
}

TEST(CanvasExport, PngAndJpegOfTheFittedCanvasAndTheViewIsRestored) {
    CanvasHarness h;
    CanvasNode sticky = makeNode("s", 1000, 1000, 300, 200);
    sticky.type = QStringLiteral("unknown_kind");
    h.data->nodes << sticky << makeNode("t", 1400, 1100, 200, 100);
    h.data->nodes[1].type = QStringLiteral("unknown_kind");
    h.open();
    auto &s = h.state();
    // Selection, hover, pan and zoom all get values that a fresh canvas would not have, so a
    // missing restore after the export shows up below.
    s.selectedNodeIds.insert("t");
    s.hoveredNodeId = QStringLiteral("s");
    s.panOffset = {5, 7};
    s.zoom = 0.5;

    AppToast::instance().dismiss();
    const auto png = test::wait(s.exportToPng(2), std::chrono::seconds(10));
    ASSERT_TRUE(png.has_value());
    QImage image;
    ASSERT_TRUE(image.loadFromData(*png, "PNG"));
    // The 800 by 600 view at a pixel ratio of 2. The JPEG call further down passes no ratio and is
    // expected to give the same size.
    EXPECT_EQ(image.size(), QSize(1600, 1200));
    EXPECT_GT(paintedPixels(image), 1000) << "the cards are drawn";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "transparent where nothing is drawn";

    EXPECT_EQ(s.panOffset, QPointF(5, 7));
    EXPECT_EQ(s.zoom, 0.5);
    EXPECT_EQ(s.selectedNodeIds.values(), QStringList{"t"});
    EXPECT_EQ(s.hoveredNodeId, std::optional<QString>("s"));
    EXPECT_FALSE(s.exportMode);
    ASSERT_EQ(h.viewports.size(), 2) << "the fitted viewport, then the restored one";
    EXPECT_EQ(h.viewports[1].x, 5);
    EXPECT_EQ(h.viewports[1].zoom, 0.5);

    const auto jpeg = test::wait(s.exportToJpeg(), std::chrono::seconds(10));
    ASSERT_TRUE(jpeg.has_value());
    QImage flat;
    ASSERT_TRUE(flat.loadFromData(*jpeg, "JPEG"));
    EXPECT_EQ(flat.size(), QSize(1600, 1200));
    // JPEG has no transparency, so empty canvas must come out close to white; the margin down to
    // 245 allows for lossy compression.
    const QColor corner = flat.pixelColor(2, 2);
    EXPECT_GT(corner.red(), 245);
    EXPECT_GT(corner.green(), 245);
    EXPECT_GT(corner.blue(), 245);
    EXPECT_LT(QColor(flat.pixel(800, 600)).lightness(), 250) << "a card is under the middle";
}

TEST(CanvasExport, EmptyCanvasGivesNothingAtOnce) {
    CanvasHarness h;
    h.open();
    const qint64 before = h.state().repaintCounter;
    const auto png = test::wait(h.state().exportToPng(1));
    EXPECT_FALSE(png.has_value());
    // An unchanged counter and no reported viewport show that the export gave up before it moved
    // or repainted the view.
    EXPECT_EQ(h.state().repaintCounter, before);
    EXPECT_TRUE(h.viewports.isEmpty());
}

} // namespace
} // namespace zd

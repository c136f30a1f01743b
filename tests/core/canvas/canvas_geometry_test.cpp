/*
 * Works through the numbers behind fitting a canvas to its view: drawn bounds widened by labels,
 * the median card height, the floor zoom that keeps cards readable, and the resulting pan. Label
 * widths come from a function passed in, so the results need no fonts and can be computed by hand.
 * An empty canvas has no fit.
 */
#include "core/canvas/canvas_geometry.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

CanvasNode node(double x, double y, double w, double h, const QString &text = {}) {
    CanvasNode n;
    n.x = x, n.y = y, n.width = w, n.height = h;
    if (!text.isEmpty())
        n.text = text;
    return n;
}

TEST(CanvasGeometry, DrawnBoundsWidenReadableLabels) {
    const auto width300 = [](const QString &) { return 300.0; };
    const CanvasNode text = node(0, 0, 200, 40, QStringLiteral("  first\nsecond"));
    EXPECT_EQ(canvasNodeLabel(text), "first");
    const QRectF atOne = canvasVisualBounds(text, 1, width300);
    // The measured 300 gains 22.4. At zoom 0.25 the width is divided by the zoom: 322.4 / 0.25 =
    // 1289.6.
    EXPECT_DOUBLE_EQ(atOne.width(), 322.4);
    EXPECT_DOUBLE_EQ(atOne.height(), 40);
    const QRectF atQuarter = canvasVisualBounds(text, 0.25, width300);
    EXPECT_DOUBLE_EQ(atQuarter.width(), 1289.6);
    EXPECT_DOUBLE_EQ(atQuarter.height(), 80);
    CanvasNode circle = text;
    circle.shape = QStringLiteral("circle");
    EXPECT_EQ(canvasVisualBounds(circle, 1, width300), circle.bounds());
    CanvasNode image = text;
    image.type = QStringLiteral("image");
    EXPECT_EQ(canvasVisualBounds(image, 1, width300), image.bounds());
}

TEST(CanvasGeometry, MedianAndReadableFloor) {
    CanvasData d;
    EXPECT_EQ(medianNodeHeight(d), 0);
    for (double h : {300.0, 40.0, 120.0, 120.0})
        d.nodes << node(0, 0, 10, h);
    // Sorted, the heights are 40, 120, 120, 300, so both middle values are 120.
    EXPECT_EQ(medianNodeHeight(d), 120);
    // The floor is 30 / height: 30 / 60 = 0.5 lifts 0.2 but not 0.8. Height 0 sets no floor, and
    // 30 / 10 = 3 is held to 1.
    EXPECT_DOUBLE_EQ(canvasReadableFloorZoom(0.2, 60, 5), 0.5);
    EXPECT_DOUBLE_EQ(canvasReadableFloorZoom(0.8, 60, 5), 0.8);
    EXPECT_DOUBLE_EQ(canvasReadableFloorZoom(0.2, 0, 5), 0.2);
    EXPECT_DOUBLE_EQ(canvasReadableFloorZoom(0.2, 10, 1), 1);
}

TEST(CanvasGeometry, FitOfOneCard) {
    CanvasData d;
    d.nodes << node(0, 0, 200, 120, QStringLiteral("hi"));
    const auto fit = computeCanvasFit(d, CanvasFitOptions{}, [](const QString &) { return 10.0; });
    ASSERT_TRUE(fit.has_value());
    EXPECT_DOUBLE_EQ(fit->zoom, 1);
    // The card centre (100, 60) lands on the view centre (400, 300): 400 - 100 = 300 and 300 - 60
    // = 240.
    EXPECT_EQ(fit->panOffset, QPointF(300, 240));
    EXPECT_FALSE(computeCanvasFit(CanvasData{}, CanvasFitOptions{}, {}).has_value());
}

TEST(CanvasGeometry, FloorZoomCentresTheRawBoundsWhenNothingFits) {
    CanvasData d;
    d.nodes << node(0, 0, 100, 100, QStringLiteral("label"));
    d.nodes << node(5000, 0, 100, 100);
    // A label so wide that even the floor zoom cannot show it.
    const auto fit = computeCanvasFit(d, CanvasFitOptions{}, [](const QString &) { return 1e7; });
    ASSERT_TRUE(fit.has_value());
    // The floor (30 / median 100) is held down to the fitted zoom 680 / 5100.
    EXPECT_DOUBLE_EQ(fit->zoom, 680.0 / 5100);
    EXPECT_DOUBLE_EQ(fit->panOffset.x(), 400 - 2550 * (680.0 / 5100));
    EXPECT_DOUBLE_EQ(fit->panOffset.y(), 300 - 50 * (680.0 / 5100));
}

} // namespace
} // namespace zd

/*
 * Checks the canvas painters without a window. The grid painter is asked for its plan, the dot
 * spacing, size, opacity and first position worked out from pan and zoom, and the guide painter
 * draws into an image whose pixels are then read. For both, shouldRepaint is called on a new
 * painter with the old one as argument, which pins down the changes that cost a redraw.
 */
#include "views/canvas/canvas_painters.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace zd {
namespace {

// A spacing of 0 means that no grid is drawn, and the remaining expected values are then not
// compared. Otherwise first is the pan brought into 0 to spacing, less one spacing, so the dots
// begin just outside the top left corner: pan 5 gives 5 - 24 = -19, and pan -30 gives 18 - 24 =
// -6.
struct GridCase {
    double zoom;
    QPointF pan;
    double spacing, radius, opacity;
    QPointF first;
};
class CanvasGrid : public ::testing::TestWithParam<GridCase> {};
TEST_P(CanvasGrid, Plan) {
    const GridCase c = GetParam();
    const auto plan = CanvasGridPainter(c.pan, c.zoom).plan();
    EXPECT_DOUBLE_EQ(plan.spacing, c.spacing);
    if (c.spacing > 0) {
        EXPECT_DOUBLE_EQ(plan.radius, c.radius);
        EXPECT_DOUBLE_EQ(plan.opacity, c.opacity);
        EXPECT_EQ(plan.first, c.first);
    }
}
INSTANTIATE_TEST_SUITE_P(Zooms, CanvasGrid,
                         ::testing::Values(GridCase{0.2, {}, 0, 0, 0, {}}, GridCase{1, {5, 7}, 24, 1, 0.6, {-19, -17}},
                                           GridCase{0.25, {}, 6, 0.5, 0.15, {-6, -6}},
                                           GridCase{2, {}, 48, 1.5, 0.6, {-48, -48}},
                                           GridCase{1, {-30, 0}, 24, 1, 0.6, {-6, -24}}));

TEST(CanvasGrid, RepaintsOnPanOrZoomOnly) {
    const CanvasGridPainter a({0, 0}, 1, 24, 1, Qt::black);
    // The colour differs here and still asks for no repaint; pan and zoom decide.
    EXPECT_FALSE(CanvasGridPainter({0, 0}, 1, 24, 1, Qt::red).shouldRepaint(a));
    EXPECT_TRUE(CanvasGridPainter({1, 0}, 1).shouldRepaint(a));
    EXPECT_TRUE(CanvasGridPainter({0, 0}, 2).shouldRepaint(a));
}

TEST(SmartGuidePainterTest, DrawsTheLinesAndRepaintsUnlessAllIsSame) {
    auto hit = std::make_shared<SmartGuideHit>();
    hit->lines.append({SmartGuideAxis::vertical, 10, 0, 20});
    QImage image(50, 50, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        SmartGuidePainter(hit, {5, 5}, 2, Qt::black).paint(p, image.size());
    }
    EXPECT_GT(qAlpha(image.pixel(25, 20)), 0) << "x = 10 × 2 + 5";
    EXPECT_EQ(qAlpha(image.pixel(30, 20)), 0);
    const SmartGuidePainter p1(hit, {5, 5}, 2, Qt::black);
    EXPECT_FALSE(SmartGuidePainter(hit, {5, 5}, 2, Qt::black).shouldRepaint(p1));
    // Equal contents in another object count as a change, because the hit is compared by pointer.
    EXPECT_TRUE(SmartGuidePainter(std::make_shared<SmartGuideHit>(*hit), {5, 5}, 2, Qt::black).shouldRepaint(p1));
    QImage empty(20, 20, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    {
        QPainter p(&empty);
        SmartGuidePainter(std::make_shared<SmartGuideHit>(), {}, 1, Qt::black).paint(p, empty.size());
    }
    EXPECT_EQ(empty, [] { QImage i(20, 20, QImage::Format_ARGB32); i.fill(Qt::transparent); return i; }());
}

} // namespace
} // namespace zd

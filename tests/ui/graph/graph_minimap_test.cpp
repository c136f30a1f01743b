// The graph minimap, legend-line and tree-line painters drawn into small images.
#include "ui/graph/graph_minimap.h"

#include "graph_screen_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace zd;
using zd::test::graphOf;
using zd::graph::MinimapPainter;

namespace {

// Sets only the id and the position; the other fields keep GraphNode's defaults, and a test that
// needs a current node sets the flag itself.
std::shared_ptr<GraphNode> mapNode(const QString &id, double x, double y) {
    auto n = std::make_shared<GraphNode>();
    n->id = id;
    n->x = x;
    n->y = y;
    return n;
}

// Takes any painter with a paint(QPainter &, QSizeF). The fill comes first because a QImage made
// from a size starts with undefined pixels, and the alpha checks below rely on untouched pixels
// being transparent. The QPainter is ended before the image is returned so that nothing is still
// drawing into it.
template <class Painter> QImage renderPainter(const Painter &painter, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, QSizeF(size));
    p.end();
    return image;
}

// Painted columns of row y as [start, end) runs.
QList<QPair<int, int>> inkRuns(const QImage &image, int y) {
    QList<QPair<int, int>> runs;
    int start = -1;
    // Runs one step past the last column, where ink is false by definition, so a run that touches
    // the right border is closed as well. The width check stands first in the && and keeps pixel()
    // inside the image.
    for (int x = 0; x <= image.width(); ++x) {
        const bool ink = x < image.width() && qAlpha(image.pixel(x, y)) > 100;
        if (ink && start < 0)
            start = x;
        if (!ink && start >= 0) {
            runs.append({start, x});
            start = -1;
        }
    }
    return runs;
}

TEST(GraphMinimap, SingleNodeSitsInTheMiddle) {
    auto data = graphOf(QList<std::shared_ptr<GraphNode>>{mapNode("a", 500, -300)}, QList<GraphEdge>{});
    const MinimapPainter painter(data, 1, {}, {}, true, Qt::gray);
    const QSizeF area(160, 100);
    const auto map = painter.mapping(area);
    // A node gets 40 graph units of margin on each side, so a lone node spans 80 × 80. The scale
    // is the smaller of 160 / 80 and 100 / 80, that is 1.25, and the node lands in the middle of
    // the area.
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->toMap({500, -300}), QPointF(80, 50));
    EXPECT_DOUBLE_EQ(map->scale, 100.0 / 80);
    EXPECT_EQ(map->toGraph(QPointF(80, 50)), QPointF(500, -300));
    const QImage image = renderPainter(painter, area.toSize());
    EXPECT_GT(qAlpha(image.pixel(80, 50)), 0);
    EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0);
}

TEST(GraphMinimap, WideGraphFillsTheWidthAndIsCentredVertically) {
    auto data = graphOf(QList<std::shared_ptr<GraphNode>>{mapNode("a", 0, 0), mapNode("b", 1920, 0)},
                                            QList<GraphEdge>{});
    const MinimapPainter painter(data, 1, {}, {}, false, Qt::black);
    const auto map = painter.mapping(QSizeF(180, 120));
    ASSERT_TRUE(map.has_value());
    // The region runs from -40 to 1960, 2000 wide and 80 high, so the width decides: 180 / 2000 =
    // 0.09. The strip is then 7.2 px high, which leaves oy = (120 - 7.2) / 2 = 56.4; graph y 0
    // lies 40 units below the strip's top, at 56.4 + 3.6 = 60.
    EXPECT_DOUBLE_EQ(map->scale, 180.0 / 2000);
    EXPECT_DOUBLE_EQ(map->ox, 0);
    EXPECT_DOUBLE_EQ(map->oy, (120 - 80 * map->scale) / 2);
    EXPECT_NEAR(map->toMap({0, 0}).y(), 60, 1e-9);
    EXPECT_NEAR(map->toMap({1920, 0}).x(), 180 - 40 * map->scale, 1e-9);
}

TEST(GraphMinimap, EdgesNodesAndViewportFrame) {
    auto a = mapNode("a", 0, 0), b = mapNode("b", 1000, 0);
    b->isCurrent = true;
    GraphEdge e;
    e.source = "a";
    e.target = "b";
    auto data = graphOf(QList<std::shared_ptr<GraphNode>>{a, b}, QList<GraphEdge>{e});
    const QSize area(216, 216);
    // Graph region: -40..1040 wide (1080), scale 0.2. The main view shows graph x 0..500, y -250..250.
    const MinimapPainter framed(data, 2, QPointF(0, 500), QSizeF(1000, 1000), true, Qt::gray);
    // The frame follows from (screen - pan) / zoom: x from (0 - 0) / 2 = 0 to (1000 - 0) / 2 =
    // 500, y from (0 - 500) / 2 = -250 to (1000 - 500) / 2 = 250.
    const QImage image = renderPainter(framed, area);
    const auto map = *framed.mapping(QSizeF(area));
    const QPointF frameLeft = map.toMap({0, 0});
    // Maps to pixel (58, 58), well above the row y = 108 that holds the nodes and the edge. Ink
    // there can come from the frame alone, which is why the same pixel also proves its absence
    // further down.
    const QPointF frameTop = map.toMap({250, -250});
    EXPECT_GT(qAlpha(image.pixel(frameTop.toPoint())), 0) << "frame's top edge";
    EXPECT_GT(qAlpha(image.pixel(map.toMap({500, 0}).toPoint())), 0) << "edge line";
    EXPECT_GT(qAlpha(image.pixel(frameLeft.toPoint())), 0) << "node a";
    // The current node's dot (radius 2.5) is wider than a plain dot (1.5).
    const QPointF bc = map.toMap({1000, 0});
    EXPECT_GT(qAlpha(image.pixel(int(bc.x()), int(bc.y()) - 2)), 0);

    // Data, zoom and pan match the framed painter, so the view size is the one difference between
    // the two images.
    const MinimapPainter unframed(data, 2, QPointF(0, 500), QSizeF(0, 0), true, Qt::gray);
    const QImage noFrame = renderPainter(unframed, area);
    EXPECT_EQ(qAlpha(noFrame.pixel(frameTop.toPoint())), 0) << "zero-sized view: no frame";
    EXPECT_GT(qAlpha(noFrame.pixel(map.toMap({500, 0}).toPoint())), 0) << "edges still drawn";
}

TEST(GraphMinimap, EmptyGraphDrawsNothing) {
    auto data = graphOf(QList<std::shared_ptr<GraphNode>>{}, QList<GraphEdge>{});
    const MinimapPainter painter(data, 1, {}, QSizeF(100, 100), true, Qt::gray);
    // Without nodes there is no region to scale, so the mapping is empty; paint has to cope with
    // that even though the view size is valid.
    EXPECT_FALSE(painter.mapping(QSizeF(100, 100)).has_value());
    const QImage image = renderPainter(painter, QSize(100, 100));
    for (int y = 0; y < 100; y += 5)
        for (int x = 0; x < 100; x += 5)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
}

TEST(GraphMinimap, RepaintsOnViewChangesButNotOnOutlineColour) {
    auto data = graphOf(QList<std::shared_ptr<GraphNode>>{mapNode("a", 0, 0)}, QList<GraphEdge>{});
    const MinimapPainter old(data, 1, {}, QSizeF(10, 10), true, Qt::gray);
    // The last argument differs and still no repaint is asked for: a change of the outline colour
    // alone leaves the old picture standing.
    EXPECT_FALSE(MinimapPainter(data, 1, {}, QSizeF(10, 10), true, Qt::red).shouldRepaint(old));
    EXPECT_TRUE(MinimapPainter(data, 2, {}, QSizeF(10, 10), true, Qt::gray).shouldRepaint(old));
    EXPECT_TRUE(MinimapPainter(data, 1, QPointF(1, 0), QSizeF(10, 10), true, Qt::gray).shouldRepaint(old));
    EXPECT_TRUE(MinimapPainter(data, 1, {}, QSizeF(10, 11), true, Qt::gray).shouldRepaint(old));
    EXPECT_TRUE(MinimapPainter(data, 1, {}, QSizeF(10, 10), false, Qt::gray).shouldRepaint(old));
    // The second graphOf call wraps the same nodes and edges in another data object. That is
    // enough for a repaint, so the data is compared by identity and not by content.
    EXPECT_TRUE(MinimapPainter(graphOf(data->nodes, data->edges), 1, {}, QSizeF(10, 10), true, Qt::gray).shouldRepaint(old));
}

TEST(GraphLegendLine, DashesAndDotsOverTwentyTwoPixels) {
    struct Case {
        bool dashed, dotted;
        QList<QPair<int, int>> runs;
    };
    // A dash is 5 px with a 3 px gap, so dashes start at 0, 8 and 16 and the next would start at
    // 24, past the end. Dots are 2 px with the same gap, starting every 5 px; the last one, 20 to
    // 22, touches the border. The dotted flag has no effect unless dashed is set too.
    const Case cases[] = {
        {false, false, {{0, 22}}},
        {false, true, {{0, 22}}},
        {true, false, {{0, 5}, {8, 13}, {16, 21}}},
        {true, true, {{0, 2}, {5, 7}, {10, 12}, {15, 17}, {20, 22}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "dashed " << c.dashed << " dotted " << c.dotted);
        const QImage image = renderPainter(GraphLegendLinePainter(Qt::black, c.dashed, c.dotted), QSize(22, 10));
        // Row 5 is the middle of the 10 px height, where the stroke runs; row 1 must stay empty,
        // so the stroke does not fill the height.
        EXPECT_EQ(inkRuns(image, 5), c.runs);
        EXPECT_EQ(qAlpha(image.pixel(11, 1)), 0);
    }
    // Two separate painters with equal values need no repaint. The lines after it change one value
    // each, down to a single step in the blue channel.
    EXPECT_FALSE(GraphLegendLinePainter(QColor(1, 2, 3), true, false).shouldRepaint(GraphLegendLinePainter(QColor(1, 2, 3), true, false)));
    EXPECT_TRUE(GraphLegendLinePainter(QColor(1, 2, 3), true, true).shouldRepaint(GraphLegendLinePainter(QColor(1, 2, 3), true, false)));
    EXPECT_TRUE(GraphLegendLinePainter(QColor(1, 2, 4), true, false).shouldRepaint(GraphLegendLinePainter(QColor(1, 2, 3), true, false)));
}

TEST(TreeLine, ElbowForTheLastCellAndFullLineOtherwise) {
    const QImage elbow = renderPainter(TreeLinePainter(Qt::black, true), QSize(16, 24));
    const QImage line = renderPainter(TreeLinePainter(Qt::black, false), QSize(16, 24));
    // The vertical stroke of width 1 sits on the cell's middle (x = 8 covers pixels 7..8).
    auto painted = [](const QImage &img, int x, int y) { return qAlpha(img.pixel(x, y)) > 0; };
    EXPECT_TRUE(painted(elbow, 8, 2) || painted(elbow, 7, 2));
    EXPECT_FALSE(painted(elbow, 8, 20) || painted(elbow, 7, 20)) << "elbow stops half-way";
    // The arm leaves at half the cell height, y = 12, and its 1 px stroke straddles rows 11 and
    // 12, so ink in either row counts.
    EXPECT_TRUE(painted(elbow, 14, 12) || painted(elbow, 14, 11)) << "elbow turns right";
    EXPECT_TRUE(painted(line, 8, 20) || painted(line, 7, 20));
    EXPECT_FALSE(painted(line, 14, 12) || painted(line, 14, 11));
    EXPECT_TRUE(TreeLinePainter(Qt::black, true).shouldRepaint(TreeLinePainter(Qt::black, false)));
    EXPECT_FALSE(TreeLinePainter(Qt::black, true).shouldRepaint(TreeLinePainter(Qt::black, true)));
}

} // namespace

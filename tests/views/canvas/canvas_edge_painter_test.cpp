/*
 * Checks how canvas edges are drawn by painting small scenes into a white 400 × 300 image and
 * reading the result back. A scene holds nodes and edges and hands the painter a node lookup, the
 * options and two sinks, which painting fills with the edges' paths and label rectangles. The
 * tests then compare pixels, the sinks, and the ports and channels kept by the painter that did
 * the painting. Nodes, edges and options therefore have to be complete before a scene is rendered,
 * and the sinks are read after it. Some cases call the painter's static helpers directly, without
 * a scene.
 */
#include "views/canvas/canvas_edge_painter.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace zd {
namespace {

// With the default size a node's connection points lie 25 below its y, and its right border 100
// beyond its x; the coordinates expected in the tests follow from this.
CanvasNode nodeAt(const QString &id, double x, double y, double w = 100, double h = 50) {
    CanvasNode n;
    n.id = id;
    n.x = x, n.y = y, n.width = w, n.height = h;
    return n;
}

// Style, sides, width, colour and arrow mode stay at their defaults, so a test sets just the
// properties it is about.
CanvasEdge edgeOf(const QString &id, const QString &from, const QString &to) {
    CanvasEdge e;
    e.id = id;
    e.fromNode = from;
    e.toNode = to;
    return e;
}

// Ink and accent both have a red value of 0 but differ in blue, so the red channel measures either
// one and the blue channel tells them apart.
const QColor kInk(0, 0, 0);
const QColor kAccent(0, 0, 255);
const QColor kPaper(255, 255, 255);

// Nodes and edges of one test, painted into a white image the size of a small view.
struct Scene {
    // The lookup made in painter() points into this list. Changing the list afterwards can leave a
    // painter made earlier with dangling pointers.
    QList<CanvasNode> nodes;
    QList<CanvasEdge> edges;
    QPointF offset{0, 0};
    double scale = 1;
    CanvasEdgePainter::Options options;
    // The painter gets the addresses of these two maps, so the scene must outlive it and must not
    // be moved while it is in use.
    QHash<QString, QPainterPath> paths;
    QHash<QString, QRectF> labels;

    CanvasEdgePainter painter() {
        QHash<QString, const CanvasNode *> byId;
        // Pointers to the list's own elements are stored. The lambda below keeps its own copy of
        // the hash, and value() returns a null pointer for an unknown id, which is how an edge
        // with a missing node shows itself to the painter.
        for (const CanvasNode &n : nodes)
            byId.insert(n.id, &n);
        options.pathSink = &paths;
        options.labelSink = &labels;
        return CanvasEdgePainter(kAccent, edges, kInk, [byId](const QString &id) { return byId.value(id); }, offset,
                                 scale, kPaper, options);
    }
    QImage render(CanvasEdgePainter *keep = nullptr) {
        QImage image(400, 300, QImage::Format_ARGB32);
        image.fill(kPaper);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        CanvasEdgePainter edgePainter = painter();
        edgePainter.paint(p, image.size());
        // Ends painting before the image is copied or read.
        p.end();
        // Hands back the painter that painted, so that its ports and channels can be examined.
        // Callers pass in one from painter() to have an object to assign to.
        if (keep)
            *keep = edgePainter;
        return image;
    }
};

// How much ink a column holds between two rows: about the stroke width for a horizontal line.
double inkAcross(const QImage &image, int x, int y0, int y1) {
    double sum = 0;
    for (int y = y0; y <= y1; ++y)
        sum += 1.0 - qGray(image.pixel(x, y)) / 255.0;
    return sum;
}

// The comparison is exact: the faintest antialiased edge already counts as ink.
bool isPaper(const QImage &image, QPoint p) { return image.pixelColor(p) == kPaper; }

// Two nodes side by side; the edge between their centres runs along y = 125 from x 100 to 300.
Scene sideBySide() {
    Scene s;
    s.nodes = {nodeAt("a", 0, 100), nodeAt("b", 300, 100)};
    s.edges = {edgeOf("e", "a", "b")};
    return s;
}

TEST(CanvasEdgePainter, EdgeWithMissingNodeIsSkipped) {
    Scene s = sideBySide();
    // The first lost edge lacks its target and the second its source, so both lookups are covered.
    // The second also carries a label, which must not reach the sink.
    s.edges.append(edgeOf("lost", "a", "nowhere"));
    s.edges.append(edgeOf("lost2", "ghost", "b"));
    s.edges.last().label = QStringLiteral("gone");
    CanvasEdgePainter kept = s.painter();
    s.render(&kept);
    EXPECT_TRUE(s.paths.contains("e"));
    EXPECT_FALSE(s.paths.contains("lost"));
    EXPECT_FALSE(s.paths.contains("lost2"));
    EXPECT_TRUE(s.labels.isEmpty());
    // Ports are listed under the node id and the side. The lost edges name a and b too, but must
    // take no place there, or they would push the real edge off the middle of its side.
    EXPECT_EQ(kept.portEdges("a_right"), QStringList{"e"});
    EXPECT_EQ(kept.portEdges("b_left"), QStringList{"e"});
}

TEST(CanvasEdgePainter, SharedSideSpreadsPortsByFarNode) {
    Scene s;
    // The centre of low is at y 300 and that of high at y 100, while toLow comes first in the edge
    // list. The expected order is thus by position and not by list.
    s.nodes = {nodeAt("a", 0, 0, 100, 100), nodeAt("low", 300, 275), nodeAt("high", 300, 75), nodeAt("c", 0, 200, 100, 100),
               nodeAt("d", 300, 200)};
    CanvasEdge toLow = edgeOf("toLow", "a", "low");
    CanvasEdge toHigh = edgeOf("toHigh", "a", "high");
    CanvasEdge single = edgeOf("single", "c", "d");
    for (CanvasEdge *e : {&toLow, &toHigh, &single}) {
        e->style = QStringLiteral("orthogonal");
        e->fromSide = QStringLiteral("right");
        e->toSide = QStringLiteral("left");
    }
    // The list takes copies, so style and sides have to be set before this line.
    s.edges = {toLow, toHigh, single};
    CanvasEdgePainter kept = s.painter();
    s.render(&kept);
    EXPECT_EQ(kept.portEdges("a_right"), (QStringList{"toHigh", "toLow"}));
    // The edge to the upper node (centre y 100) attaches at 40 %, the other at 60 %.
    EXPECT_EQ(s.paths["toHigh"].elementAt(0), QPointF(100, 40));
    EXPECT_EQ(s.paths["toLow"].elementAt(0), QPointF(100, 60));
    // Alone on its side: the side's connection point.
    EXPECT_EQ(s.paths["single"].elementAt(0), QPointF(100, 250));
}

TEST(CanvasEdgePainter, ParallelRightAngleEdgesGetChannels) {
    Scene s;
    // Three sources stacked on the left, three targets on the right, ports in the same 16 px buckets.
    s.nodes = {nodeAt("s1", 0, 0), nodeAt("s2", 0, 60), nodeAt("s3", 0, 120), nodeAt("t1", 300, 200),
               nodeAt("t2", 302, 10), nodeAt("t3", 301, 100), nodeAt("x", 0, 250), nodeAt("y", 150, 400)};
    // The pairs are listed out of order on purpose of the check: sorted from top to bottom, the
    // sources and the targets give the same sequence s1t2, s2t3, s3t1. The three channels lie 24
    // apart around 0, while the edge from x to y shares no corridor with them and stays at 0.
    const QStringList pairs[] = {{"s3", "t1"}, {"s1", "t2"}, {"s2", "t3"}, {"x", "y"}};
    for (const QStringList &p : pairs) {
        CanvasEdge e = edgeOf(p[0] + p[1], p[0], p[1]);
        e.style = QStringLiteral("orthogonal");
        e.fromSide = QStringLiteral("right");
        e.toSide = QStringLiteral("left");
        s.edges.append(e);
    }
    CanvasEdgePainter kept = s.painter();
    s.render(&kept);
    EXPECT_DOUBLE_EQ(kept.channelOffset("s1t2"), -24);
    EXPECT_DOUBLE_EQ(kept.channelOffset("s2t3"), 0);
    EXPECT_DOUBLE_EQ(kept.channelOffset("s3t1"), 24);
    EXPECT_DOUBLE_EQ(kept.channelOffset("xy"), 0);
    // The middle leg of the first edge runs at the mid x minus 24.
    const QPainterPath &p = s.paths["s1t2"];
    // Four elements are the start, two corners and the end. Element 1 is the first corner, where
    // the vertical leg begins, at (100 + 302) / 2 - 24 = 177.
    ASSERT_EQ(p.elementCount(), 4);
    EXPECT_DOUBLE_EQ(p.elementAt(1).x, (100.0 + 302.0) / 2 - 24);
}

TEST(CanvasEdgePainter, UnsidedBezierRunsBetweenBordersOnTheCentreLine) {
    // The line between the centres (50, 50) and (250, 250) meets the bounding squares at (100,
    // 100) and (200, 200). A circle's outline would be met near (85, 85) and a diamond's at (75,
    // 75), so the expected points show that the rectangle counts for these shapes.
    for (const char *shape : {"rounded", "circle", "diamond"}) {
        Scene s;
        s.nodes = {nodeAt("a", 0, 0, 100, 100), nodeAt("b", 200, 200, 100, 100)};
        s.nodes[0].shape = QString::fromLatin1(shape);
        s.nodes[1].shape = QString::fromLatin1(shape);
        s.edges = {edgeOf("e", "a", "b")};
        s.render();
        const QPainterPath &p = s.paths["e"];
        EXPECT_EQ(p.elementAt(0), QPointF(100, 100)) << shape;
        EXPECT_EQ(p.elementAt(p.elementCount() - 1), QPointF(200, 200)) << shape;
    }
    Scene s;
    s.nodes = {nodeAt("a", 0, 0, 100, 100), nodeAt("b", 200, 200, 100, 100)};
    s.edges = {edgeOf("e", "a", "b")};
    // A given side replaces the point on the centre line with the middle of that side, here (50,
    // 100).
    s.edges[0].fromSide = QStringLiteral("bottom");
    s.render();
    EXPECT_EQ(s.paths["e"].elementAt(0), QPointF(50, 100));
    // The to side is still chosen: equal offsets face vertically, so b's top.
    EXPECT_EQ(s.paths["e"].elementAt(s.paths["e"].elementCount() - 1), QPointF(250, 200));
}

TEST(CanvasEdgePainter, SelectionWidensAndExportKeepsWidths) {
    struct Case {
        std::optional<double> width;
        bool selected, exportMode;
        double drawn;
        QColor color;
    };
    // Selection draws width 1 as 3 and width 4 as 5, in the accent colour. Export ignores the
    // selection and keeps both the given width and the colour. Without a width the line is 3 wide
    // in export and 1.5 otherwise.
    const Case cases[] = {
        {1, false, false, 1, kInk},  {1, true, false, 3, kAccent},  {4, true, false, 5, kAccent},
        {1, true, true, 1, kInk},    {4, true, true, 4, kInk},      {std::nullopt, false, true, 3, kInk},
        {std::nullopt, false, false, 1.5, kInk},
    };
    for (const Case &c : cases) {
        Scene s = sideBySide();
        s.edges[0].strokeWidth = c.width;
        s.edges[0].color = QStringLiteral("#000000");
        if (c.selected)
            s.options.selectedEdgeIds = {"e"};
        s.options.exportMode = c.exportMode;
        const QImage image = s.render();
        const double ink = c.color == kAccent ? [&] {
            double sum = 0;
            for (int y = 110; y <= 140; ++y)
                sum += 1.0 - image.pixelColor(200, y).redF();
            return sum;
        }()
                                             : inkAcross(image, 200, 110, 140);
        EXPECT_NEAR(ink, c.drawn, 0.35) << c.width.value_or(-1) << " selected " << c.selected << " export " << c.exportMode;
        const QColor mid = image.pixelColor(200, 125);
        EXPECT_EQ(mid.blue() > 200 && mid.red() < 60, c.color == kAccent) << c.width.value_or(-1);
    }
}

TEST(CanvasEdgePainter, HoveredNodeDimsOtherEdges) {
    Scene s;
    s.nodes = {nodeAt("a", 0, 50), nodeAt("b", 300, 50), nodeAt("c", 0, 200), nodeAt("d", 300, 200)};
    s.edges = {edgeOf("touching", "a", "b"), edgeOf("other", "c", "d")};
    s.edges[0].strokeWidth = 1;
    s.edges[1].strokeWidth = 4;
    s.options.hoveredNodeId = QStringLiteral("a");
    const QImage image = s.render();
    // The edge touching the hovered node is drawn 2.5 wide although its own width is 1.
    EXPECT_NEAR(inkAcross(image, 200, 60, 90), 2.5, 0.35);
    // Four pixels wide at opacity 0.18.
    EXPECT_NEAR(inkAcross(image, 200, 210, 240), 4 * 0.18, 0.15);
    // The sum above would also fit a thin opaque line of 0.72. The darkness of a single pixel in
    // the middle shows that the line kept its width and was faded.
    EXPECT_NEAR(1.0 - qGray(image.pixel(200, 225)) / 255.0, 0.18, 0.03);
}

TEST(CanvasEdgePainter, ColoursParseOrFallBack) {
    struct Case {
        std::optional<QString> edgeColor, nodeColor;
        QColor expected;
    };
    // The node's colour is used when the edge has none. An edge colour that cannot be parsed gives
    // the ink and does not pass on to the node's, as the case with the red node shows.
    const Case cases[] = {
        {QStringLiteral("#80FF0000"), std::nullopt, QColor(255, 0, 0)}, // half transparent: drawn opaque
        {QStringLiteral("00FF00"), std::nullopt, QColor(0, 255, 0)},
        {QStringLiteral("red"), std::nullopt, kInk},
        {QStringLiteral("#12345"), QStringLiteral("#ff0000"), kInk},
        // From the source node: lightness 0.5 * 0.72 = 0.36.
        {std::nullopt, QStringLiteral("#ff0000"), QColor::fromHslF(0, 1, 0.36f)},
        // Lightness 0.9 * 0.72 is clamped to 0.55.
        {std::nullopt, QStringLiteral("#ff9999"), QColor::fromHslF(0, 1, 0.55f)},
        {std::nullopt, QStringLiteral("blue"), kInk},
    };
    for (const Case &c : cases) {
        Scene s = sideBySide();
        // Wide enough for the pixel read below to be covered completely, so its colour is not
        // mixed with the paper.
        s.edges[0].strokeWidth = 6;
        s.edges[0].color = c.edgeColor;
        s.nodes[0].color = c.nodeColor;
        const QImage image = s.render();
        const QColor got = image.pixelColor(200, 125);
        EXPECT_NEAR(got.red(), c.expected.red(), 3) << c.edgeColor.value_or("-").toStdString();
        EXPECT_NEAR(got.green(), c.expected.green(), 3) << c.edgeColor.value_or("-").toStdString();
        EXPECT_NEAR(got.blue(), c.expected.blue(), 3) << c.edgeColor.value_or("-").toStdString();
    }
    // Parsing keeps the alpha; the opaque line in the first case shows that it is dropped later,
    // when painting.
    EXPECT_EQ(CanvasEdgePainter::parseHexColor("#80ff0000")->alpha(), 0x80);
    EXPECT_FALSE(CanvasEdgePainter::parseHexColor("#zzzzzz"));
    EXPECT_FALSE(CanvasEdgePainter::parseHexColor(""));
}

TEST(CanvasEdgePainter, ArrowheadsByMode) {
    struct Case {
        std::optional<QString> mode;
        bool start, end;
    };
    // An absent mode acts like forward. An unknown one draws no arrowhead, but the line itself
    // remains.
    const Case cases[] = {{std::nullopt, false, true}, {QStringLiteral("forward"), false, true},
                          {QStringLiteral("backward"), true, false}, {QStringLiteral("both"), true, true},
                          {QStringLiteral("none"), false, false}, {QStringLiteral("sideways"), false, false}};
    for (const Case &c : cases) {
        Scene s = sideBySide();
        s.edges[0].arrowMode = c.mode;
        s.edges[0].strokeWidth = 1;
        const QImage image = s.render();
        const std::string name = c.mode.value_or("absent").toStdString();
        // An arrowhead 8 long ending at the border is wider than the line 6 px before its tip.
        EXPECT_EQ(!isPaper(image, {293, 127}), c.end) << name;
        EXPECT_EQ(!isPaper(image, {106, 127}), c.start) << name;
        EXPECT_FALSE(isPaper(image, {200, 125})) << name;
    }
    // Shortened by the arrow size at each end.
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(100, 0);
    const QPainterPath both = CanvasEdgePainter::shortenPath(line, 8, 8);
    EXPECT_EQ(both.elementAt(0), QPointF(8, 0));
    EXPECT_EQ(both.elementAt(both.elementCount() - 1), QPointF(92, 0));
    EXPECT_EQ(CanvasEdgePainter::shortenPath(line, 0, 0), line);
    // Cutting 60 from both ends takes more than the 100 there is, and leaves an empty path instead
    // of a reversed one.
    EXPECT_TRUE(CanvasEdgePainter::shortenPath(line, 60, 60).isEmpty());
}

TEST(CanvasEdgePainter, LabelSitsAboveTheLine) {
    Scene s = sideBySide();
    s.edges[0].label = QStringLiteral("Hello");
    s.edges[0].arrowMode = QStringLiteral("none");
    const QImage image = s.render();
    ASSERT_TRUE(s.labels.contains("e"));
    const QRectF r = s.labels["e"];
    // 40 % along the line from x 100 to 300, 8 above it.
    EXPECT_NEAR(r.center().x(), 180, 0.01);
    EXPECT_NEAR(r.center().y(), 117, 0.01);
    const QFontMetricsF fm(CanvasEdgePainter::labelFont(1));
    // The rectangle is the text plus 10 in width and 4 in height. The tolerances leave room for
    // rounding in the font metrics.
    EXPECT_NEAR(r.width() - 10, fm.horizontalAdvance("Hello"), 1.0);
    EXPECT_NEAR(r.height() - 4, fm.height(), 1.5);
    // Text is drawn inside the rectangle; nothing of it outside, away from the line.
    int inside = 0;
    // The scan skips the padding and stops at row 121, above the line at 125, so what it counts is
    // text.
    for (int x = int(r.left()) + 5; x < int(r.right()) - 5; ++x)
        for (int y = int(r.top()) + 2; y < 122; ++y)
            inside += !isPaper(image, {x, y});
    EXPECT_GT(inside, 10);
    for (int x = 100; x < 300; ++x)
        EXPECT_TRUE(isPaper(image, {x, int(r.top()) - 3})) << x;
    // The paper under the label covers the line there.
    EXPECT_TRUE(isPaper(image, {int(r.left()) + 2, 125}));
    // Six pixels left of the label the line is visible again, so the gap is no wider than the
    // label needs.
    EXPECT_FALSE(isPaper(image, {int(r.left()) - 6, 125}));

    // The size is 12 at scale 1. Scale 2 would give 24 and scale 0.25 would give 3, but they are
    // held at 14 and 6.
    EXPECT_EQ(CanvasEdgePainter::labelFont(2).pixelSize(), 14);
    EXPECT_EQ(CanvasEdgePainter::labelFont(0.25).pixelSize(), 6);
    EXPECT_EQ(CanvasEdgePainter::labelFont(1).pixelSize(), 12);
}

TEST(CanvasEdgePainter, LayersPaintTheirOwnParts) {
    {
        Scene s = sideBySide();
        s.edges[0].label = QStringLiteral("Label");
        s.options.layer = EdgePaintLayer::linesOnly;
        const QImage image = s.render();
        EXPECT_TRUE(s.labels.isEmpty());
        EXPECT_TRUE(s.paths.contains("e"));
        EXPECT_FALSE(isPaper(image, {150, 125}));
        EXPECT_FALSE(isPaper(image, {180, 125})); // no label paper over the line
    }
    {
        Scene s = sideBySide();
        s.edges[0].label = QStringLiteral("Label");
        s.options.layer = EdgePaintLayer::labelsOnly;
        s.options.dragPreview = CanvasEdgePreview{ConnectionSide::bottom, {50, 150}, {50, 280}, std::nullopt, std::nullopt};
        // This entry shows that painting labels alone neither clears the path sink nor adds to it.
        s.paths.insert("old", QPainterPath());
        const QImage image = s.render();
        EXPECT_TRUE(s.labels.contains("e"));
        EXPECT_EQ(s.paths.keys(), QStringList{"old"});
        // The line would cross the first of these points, the arrowhead the second, and the drag
        // preview the third.
        EXPECT_TRUE(isPaper(image, {130, 125}));
        EXPECT_TRUE(isPaper(image, {290, 125}));
        EXPECT_TRUE(isPaper(image, {50, 200}));
    }
}

TEST(CanvasEdgePainter, DragPreviewEndsInAPortDotOrAnArrow) {
    Scene s;
    // The scene has no nodes or edges, so all ink comes from the preview. Even the target id
    // matches no node: having an id is enough for the dot at the end point.
    s.options.dragPreview = CanvasEdgePreview{ConnectionSide::bottom, {50, 20}, {50, 200}, QStringLiteral("n"), std::nullopt};
    QImage image = s.render();
    const QColor dot = image.pixelColor(50, 200);
    EXPECT_GT(dot.blue(), 200);
    EXPECT_LT(dot.red(), 130);
    EXPECT_FALSE(isPaper(image, {56, 200})); // the outer ring, 7 wide
    EXPECT_FALSE(isPaper(image, {50, 100})); // the line
    EXPECT_TRUE(isPaper(image, {60, 100}));

    // Without a target the same end gets an arrowhead. Its tip is at y 200, so the ring's pixel at
    // x 56 and the one below the tip have to be paper.
    s.options.dragPreview->targetNodeId.reset();
    image = s.render();
    EXPECT_TRUE(isPaper(image, {56, 200}));
    EXPECT_FALSE(isPaper(image, {51, 194})); // the arrowhead 8 long, 6 wide, pointing down
    EXPECT_TRUE(isPaper(image, {50, 204}));
}

TEST(CanvasEdgePainter, RepaintRule) {
    Scene s = sideBySide();
    const CanvasEdgePainter a = s.painter();
    const CanvasEdgePainter same = a;
    EXPECT_FALSE(same.shouldRepaint(a));
    s.scale = 2;
    EXPECT_TRUE(s.painter().shouldRepaint(a));
    // Back to the old scale, so that the hovered node is the one difference left to cause a
    // repaint.
    s.scale = 1;
    s.options.hoveredNodeId = QStringLiteral("a");
    EXPECT_TRUE(s.painter().shouldRepaint(a));
}

// One port sits at the middle of its side. Three sit at 35, 50 and 65 %, which on the left side of
// height 200 gives y 70, 100 and 130. The other coordinate stays on the border.
TEST(CanvasEdgePainter, DistributedPoints) {
    const QRectF r(0, 0, 100, 200);
    EXPECT_EQ(CanvasEdgePainter::distributedPoint(r, ConnectionSide::left, 0, 1, std::nullopt), QPointF(0, 100));
    EXPECT_EQ(CanvasEdgePainter::distributedPoint(r, ConnectionSide::left, 0, 3, std::nullopt), QPointF(0, 70));
    EXPECT_EQ(CanvasEdgePainter::distributedPoint(r, ConnectionSide::left, 2, 3, std::nullopt), QPointF(0, 130));
    EXPECT_EQ(CanvasEdgePainter::distributedPoint(r, ConnectionSide::top, 1, 3, std::nullopt), QPointF(50, 0));
    EXPECT_EQ(CanvasEdgePainter::distributedPoint(r, ConnectionSide::bottom, 0, 2, std::nullopt).y(), 200);
}

} // namespace
} // namespace zd

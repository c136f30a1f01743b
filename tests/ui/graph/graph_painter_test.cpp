// The graph painter drawn into images: what lands on which pixel, which labels are placed,
// how edges bend and fade, and when a new painter asks for a repaint.
#include "ui/graph/graph_painter.h"

#include "graph_screen_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <functional>

using namespace zd;
using zd::test::graphOf;

namespace {

// The title equals the id, so labels have text without further setup. Depth, degrees and flags
// keep their defaults until a test changes them through the shared pointer.
std::shared_ptr<GraphNode> node(const QString &id, double x, double y, double radius = 5) {
    auto n = std::make_shared<GraphNode>();
    n->id = id;
    n->title = id;
    n->x = x;
    n->y = y;
    n->radius = radius;
    return n;
}

// Names its ends by id only. Where a test needs the key of such a link it is written as
// "source->target", for example "a->b".
GraphEdge edge(const QString &s, const QString &t) {
    GraphEdge e;
    e.source = s;
    e.target = t;
    return e;
}

// The primary colour is a strong red unlike the greys beside it, so a test can tell from a pixel
// that it was used.
ColorScheme lightScheme() {
    ColorScheme s;
    s.brightness = Brightness::light;
    s.surface = QColor(0xFFFFFFFF);
    s.onSurface = QColor(0xFF101010);
    s.onSurfaceVariant = QColor(0xFF404040);
    s.primary = QColor(0xFFD01060);
    return s;
}

// Everything not set here keeps its default, so a test states just the inputs it is about.
GraphPainterInputs inputsFor(std::shared_ptr<GraphData> data) {
    GraphPainterInputs in;
    in.data = std::move(data);
    in.colorScheme = lightScheme();
    return in;
}

// Takes a non-const painter because painting also fills what placedLabels() and pillCache()
// return; tests that read those have to render first. The size is also handed to paint, which uses
// it to tell what lies outside the view.
QImage render(GraphPainter &painter, QSize size = QSize(800, 600)) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, QSizeF(size));
    p.end();
    return image;
}

int paintedPixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// The rows of column x that carry any paint, as the mean row weighted by alpha.
double inkRowAt(const QImage &image, int x) {
    // Weighting by alpha gives a position between pixels: alpha 64 in row 299 and 192 in row 300
    // average to 299.75. A column without paint yields -1, which is not a valid row.
    double sum = 0, weight = 0;
    for (int y = 0; y < image.height(); ++y) {
        const int a = qAlpha(image.pixel(x, y));
        sum += a * y;
        weight += a;
    }
    return weight > 0 ? sum / weight : -1;
}

TEST(GraphPainterTitles, PillTitleCutsAfterTwentyTwoCharacters) {
    // 22 characters pass unchanged. 23 are cut to 21 plus the ellipsis, so the result is again 22
    // long and never exceeds the limit.
    const QString exact(22, QLatin1Char('a'));
    const QString longer(23, QLatin1Char('b'));
    EXPECT_EQ(pillDisplayTitle(exact), exact);
    EXPECT_EQ(pillDisplayTitle(longer), QString(21, QLatin1Char('b')) + QChar(0x2026));
    EXPECT_EQ(pillDisplayTitle(QString()), QString());
}

TEST(GraphPainterTitles, PillWidthStaysBetweenItsBoundsAtEveryScale) {
    for (double scale : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // Widths are in graph units and limits in screen pixels, hence the division: at scale 2 an
        // empty pill is 12 units wide, which is 24 px on screen again.
        EXPECT_DOUBLE_EQ(measurePillWidth(QString(), scale), 24 / scale);
        // One letter: its advance plus the 23 px of padding, never below 24 px.
        const double letter = measurePillWidth(QStringLiteral("i"), scale);
        EXPECT_GE(letter, 24 / scale);
        EXPECT_LT(letter, 32 / scale);
        // A long title is cut to 130 px of text: at most 150 px in all.
        const double wide = measurePillWidth(QString(200, QLatin1Char('W')), scale);
        EXPECT_LE(wide, 150 / scale);
        EXPECT_GT(wide, 140 / scale);
        const double mid = measurePillWidth(QStringLiteral("Meeting notes"), scale);
        EXPECT_GT(mid, 24 / scale);
        EXPECT_LT(mid, 150 / scale);
    }
    // The tight tolerance means the text is measured the same way at both scales and the result is
    // merely divided; measuring with a scaled font would bring in rounding differences.
    EXPECT_NEAR(measurePillWidth(QStringLiteral("Meeting notes"), 2), measurePillWidth(QStringLiteral("Meeting notes"), 1) / 2,
                1e-9);
}

TEST(GraphPainterColours, LabelInkFollowsBackgroundLuminance) {
    const LabelInk onWhite = labelInk(Qt::white, 2.0); // clamped to 1
    // rgb() leaves the alpha out, so colour and opacity are checked apart.
    EXPECT_EQ(onWhite.fill.rgb(), QColor(0xFF1A1A1A).rgb());
    EXPECT_DOUBLE_EQ(onWhite.fill.alphaF(), 1.0);
    EXPECT_EQ(onWhite.halo.rgb(), QColor(Qt::white).rgb());
    // The halo gets 0.6 of the label's opacity: 0.6 at full opacity here, and 0.3 for the
    // half-opaque label on the dark background.
    EXPECT_NEAR(onWhite.halo.alphaF(), 0.6, 0.01);
    const LabelInk onDark = labelInk(QColor(0xFF202020), 0.5);
    EXPECT_EQ(onDark.fill.rgb(), QColor(0xFFF5F5F5).rgb());
    EXPECT_NEAR(onDark.fill.alphaF(), 0.5, 0.01);
    EXPECT_EQ(onDark.halo.rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(onDark.halo.alphaF(), 0.3, 0.01);
}

TEST(GraphPainterColours, BrightnessMovesHslLightnessOnly) {
    const QColor base = QColor::fromHslF(0.6f, 0.5f, 0.5f, 0.7f);
    const QColor lighter = adjustBrightness(base, 0.1).toHsl();
    // The amount is added to the lightness, 0.5 + 0.1 = 0.6, while hue and alpha stay. The last
    // check goes below the range, 0.5 - 0.9 = -0.4, and must stop at 0 instead of wrapping.
    EXPECT_NEAR(lighter.lightnessF(), 0.6, 0.005);
    EXPECT_NEAR(lighter.hslHueF(), 0.6, 0.005);
    EXPECT_NEAR(lighter.alphaF(), 0.7, 0.005);
    EXPECT_NEAR(adjustBrightness(base, -0.9).toHsl().lightnessF(), 0.0, 0.005);
}

TEST(GraphPainterDrawing, EmptyGraphDrawsNothingNotEvenRingGuides) {
    auto in = inputsFor(graphOf(QList<std::shared_ptr<GraphNode>>{}, QList<GraphEdge>{}));
    in.layoutMode = GraphLayoutMode::rings;
    in.layoutCenter = QPointF(400, 300);
    // One ring of radius 100 around (400, 300). The guides do not depend on node positions, so the
    // empty graph has to suppress them explicitly.
    in.ringGuides = std::make_shared<QList<RingGuideLabel>>(QList<RingGuideLabel>{{100, QStringLiteral("2024")}});
    GraphPainter painter(in);
    EXPECT_EQ(paintedPixels(render(painter)), 0);

    // The same guides with one node are drawn: the ring passes through (400, 200).
    in.data = graphOf(QList<std::shared_ptr<GraphNode>>{node("a", 700, 500)}, QList<GraphEdge>{});
    // A second painter is built because the first one was made from the inputs as they were then;
    // the changed data does not reach it. The new node is about 360 px from the centre, well away
    // from the ring, so the two pixels test different things.
    GraphPainter withNode(in);
    const QImage image = render(withNode);
    EXPECT_GT(qAlpha(image.pixel(300, 300)), 0) << "ring left of the centre";
    EXPECT_GT(qAlpha(image.pixel(700, 500)), 0) << "the node";
}

TEST(GraphPainterDrawing, NodeIsShadedInItsColourAndPannedAndZoomed) {
    auto a = node("a", 50, 40, 10);
    a->isCurrent = true;
    auto in = inputsFor(graphOf(QList<std::shared_ptr<GraphNode>>{a}, QList<GraphEdge>{}));
    in.zoom = 2;
    in.pan = QPointF(100, 60);
    in.labelMode = LabelMode::none;
    GraphPainter painter(in);
    const QImage image = render(painter);
    // Centre on screen: pan + 2 × (50, 40) = (200, 140); radius 20 px.
    const QColor centre = QColor::fromRgba(image.pixel(200, 140));
    const QColor expected = painter.nodeCurrentColor;
    // The wide tolerance leaves room for the shading, which moves the centre away from the plain
    // colour.
    EXPECT_NEAR(centre.red(), expected.red(), 40);
    EXPECT_NEAR(centre.green(), expected.green(), 40);
    EXPECT_NEAR(centre.blue(), expected.blue(), 40);
    EXPECT_EQ(qAlpha(image.pixel(200, 140)), 255);
    // 17 px from the centre is inside the 20 px radius. The empty pixel is taken at 24 and not at
    // 21, which leaves room for a soft edge.
    EXPECT_GT(qAlpha(image.pixel(200 + 17, 140)), 0);
    EXPECT_EQ(qAlpha(image.pixel(200 + 24, 140)), 0);
}

TEST(GraphPainterDrawing, SphereDrawsFarNodesUnderNearOnes) {
    auto nearNode = node("near", 100, 100, 20);
    nearNode->depth = 1;
    nearNode->color = QColor(Qt::red);
    auto farNode = node("far", 100, 100, 20);
    farNode->depth = 0.2;
    farNode->color = QColor(Qt::blue);
    // The near node comes first in the list; depth order must still put it on top.
    auto in = inputsFor(graphOf(QList<std::shared_ptr<GraphNode>>{nearNode, farNode}, QList<GraphEdge>{}));
    in.layoutMode = GraphLayoutMode::sphere;
    // Colouring by tag makes the painter use each node's own colour, so red and blue tell the two
    // apart. With labels off, no text can cover the sampled pixel.
    in.colorMode = NodeColorMode::byTag;
    in.labelMode = LabelMode::none;
    GraphPainter painter(in);
    const QColor c = QColor::fromRgba(render(painter).pixel(104, 104));
    EXPECT_GT(c.red(), c.blue()) << "the near (red) node is on top";

    in.layoutMode = GraphLayoutMode::network;
    // The data shares this node, so the new depth is seen by the next painter without rebuilding
    // the graph. With equal depths the later entry in the list, the blue one, ends on top.
    farNode->depth = 1; // flat layouts keep every node at depth 1
    GraphPainter flat(in);
    const QColor f = QColor::fromRgba(render(flat).pixel(104, 104));
    EXPECT_GT(f.blue(), f.red()) << "flat layouts draw in list order";
}

// Middle of a single horizontal edge of length D, relative to the chord, as a share of D.
double bowOf(GraphEdgeStyle style, bool mutual, double distance) {
    // The edge is centred on column 400, where its bow is greatest. Nodes of radius 1 keep clear
    // of the measured column, and a positive result means the edge bends downwards on the image.
    const double y = 300, x0 = 400 - distance / 2, x1 = 400 + distance / 2;
    QList<GraphEdge> edges{edge("a", "b")};
    if (mutual)
        edges.append(edge("b", "a"));
    auto in = inputsFor(graphOf(
        QList<std::shared_ptr<GraphNode>>{node("a", x0, y, 1), node("b", x1, y, 1)}, edges));
    in.edgeStyle = style;
    in.labelMode = LabelMode::none;
    GraphPainter painter(in);
    const QImage image = render(painter, QSize(800, 600));
    return (inkRowAt(image, 400) - y) / distance;
}

TEST(GraphPainterEdges, WrittenEdgesBowByStyleDistanceAndMutuality) {
    struct Case {
        GraphEdgeStyle style;
        bool mutual;
        double distance;
        double bow; // share of the centre distance
    };
    // The bow grows with the distance: a straight edge of 100 px bends by 1.5 px, one of 500 px by
    // 20 px. A link in both directions adds a fixed share, 0.025 for straight edges and 0.06 for
    // curved ones. followShape gives the same result as straight here.
    const Case cases[] = {
        {GraphEdgeStyle::straight, false, 100, 0.015},   {GraphEdgeStyle::straight, false, 500, 0.04},
        {GraphEdgeStyle::straight, true, 500, 0.065},    {GraphEdgeStyle::curved, false, 80, 0.13},
        {GraphEdgeStyle::curved, false, 600, 0.18},      {GraphEdgeStyle::curved, true, 600, 0.24},
        {GraphEdgeStyle::followShape, false, 500, 0.04},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.style) << " mutual " << c.mutual << " D " << c.distance);
        // The tolerance of 2 / distance, used below, is two pixels whatever the length, because
        // the bow is measured as a share of it.
        const double expected = c.bow;
        // Mutual edges draw both directions on the same curve, so the ink stays on one side.
        EXPECT_NEAR(bowOf(c.style, c.mutual, c.distance), expected, 2.0 / c.distance);
    }
}

TEST(GraphPainterEdges, EdgeLookDimsOnlyWhenBothEndsAreDimmed) {
    auto a = node("a", 0, 0), b = node("b", 100, 0);
    auto in = inputsFor(graphOf(QList<std::shared_ptr<GraphNode>>{a, b}, QList<GraphEdge>{}));
    in.edgeAlpha = std::make_shared<QHash<QString, double>>(QHash<QString, double>{{QStringLiteral("a->b"), 0.5}});
    in.dimmedNodeIds = std::make_shared<QSet<QString>>(QSet<QString>{QStringLiteral("a"), QStringLiteral("b")});
    // With both ends dimmed the base opacity is 0.03, multiplied by the edge's own alpha of 0.5.
    // With one end dimmed the normal base of 0.5 stays, giving 0.25, and a key missing from
    // edgeAlpha counts as 1.
    EXPECT_NEAR(GraphPainter(in).edgeLook(*a, *b, QStringLiteral("a->b"), false).opacity, 0.03 * 0.5, 1e-9);
    in.dimmedNodeIds = std::make_shared<QSet<QString>>(QSet<QString>{QStringLiteral("a")});
    EXPECT_NEAR(GraphPainter(in).edgeLook(*a, *b, QStringLiteral("a->b"), false).opacity, 0.5 * 0.5, 1e-9);
    EXPECT_NEAR(GraphPainter(in).edgeLook(*a, *b, QStringLiteral("x->y"), false).opacity, 0.5, 1e-9);
}

TEST(GraphPainterEdges, FocusPairGrowsAndOthersFade) {
    auto a = node("a", 0, 0), b = node("b", 100, 0), c = node("c", 0, 100), d = node("d", 100, 100);
    auto in = inputsFor(graphOf(QList<std::shared_ptr<GraphNode>>{a, b, c, d}, QList<GraphEdge>{}));
    in.focusNodeId = QStringLiteral("a");
    in.neighbourIds = std::make_shared<QSet<QString>>(QSet<QString>{QStringLiteral("b")});
    // With the fade at 1 the highlight is complete, so the values below are its end points and not
    // something in between.
    in.hoverFade = 1;
    const GraphPainter painter(in);
    const auto pair = painter.edgeLook(*a, *b, QStringLiteral("a->b"), false);
    EXPECT_EQ(pair.color, painter.nodeCurrentColor);
    EXPECT_NEAR(pair.opacity, 0.9, 1e-9);
    EXPECT_NEAR(pair.width, 1.8, 1e-9);
    // Neither end is the focus or one of its neighbours, so the edge fades to 0.06. In the next
    // check one end, b, is a neighbour, and that is enough to keep the normal 0.5.
    EXPECT_NEAR(painter.edgeLook(*c, *d, QStringLiteral("c->d"), false).opacity, 0.06, 1e-9);
    EXPECT_NEAR(painter.edgeLook(*b, *c, QStringLiteral("b->c"), false).opacity, 0.5, 1e-9) << "touches the focus";
}

TEST(GraphPainterEdges, InferredOpacityFollowsEvidenceAndSelection) {
    auto a = node("a", 0, 0), b = node("b", 300, 0);
    auto data = graphOf(QList<std::shared_ptr<GraphNode>>{a, b}, QList<GraphEdge>{});
    struct Case {
        std::optional<double> z;
        bool ai;
        double factor;
    };
    // The factor rises in a straight line from 0.55 at z = 0.75 to 1 at z = 2.75 and stays there:
    // z = 1.75 is half-way, 0.55 + 0.45 / 2 = 0.775. A verdict lifts it to 1 even with z = 0, and
    // a link without evidence is not weakened.
    const Case cases[] = {{0.75, false, 0.55}, {2.75, false, 1.0}, {5.0, false, 1.0}, {1.75, false, 0.775},
                          {0.0, true, 1.0},    {std::nullopt, false, 1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.z.value_or(-1) << " ai " << c.ai);
        GraphEdge e = edge("a", "b");
        if (c.z)
            e.evidence = kg::SemanticEvidence{*c.z};
        if (c.ai)
            e.verdict = kg::AiLinkVerdict{kg::AiLinkRelation::supports, {}, {}};
        data->setInferredEdges({e});
        const GraphPainter painter(inputsFor(data));
        // The look is asked for the edge as the data holds it, not for the local e it was made
        // from.
        const GraphEdge &attached = data->inferredEdges.first();
        // The written edge's opacity for the same pair serves as the base, so this test stays
        // valid if that base changes.
        const double lookOpacity = painter.edgeLook(*a, *b, QStringLiteral("a->b"), false).opacity;
        EXPECT_NEAR(painter.inferredLook(attached).opacity, lookOpacity * c.factor, 1e-9);
    }
    // The data still holds the link of the last case. Selecting it replaces colour, width and
    // opacity outright, so no evidence factor is applied.
    auto in = inputsFor(data);
    in.selectedInferredKey = QStringLiteral("a->b");
    const auto selected = GraphPainter(in).inferredLook(data->inferredEdges.first());
    EXPECT_EQ(selected.color, in.colorScheme.primary);
    EXPECT_DOUBLE_EQ(selected.width, 2.2);
    EXPECT_DOUBLE_EQ(selected.opacity, 1.0);
}

// Runs of painted and empty pixels along row y between x0 and x1.
QList<int> runsAlong(const QImage &image, int y, int x0, int x1) {
    // Runs alternate between ink and gap, and the first may be either. It may also be cut short by
    // x0, and the run still open at x1 is not added, so callers should not rely on the first
    // length.
    QList<int> runs;
    bool inkPrev = qAlpha(image.pixel(x0, y)) > 40;
    int len = 0;
    for (int x = x0; x < x1; ++x) {
        const bool ink = qAlpha(image.pixel(x, y)) > 40;
        if (ink == inkPrev) {
            ++len;
        } else {
            runs.append(len);
            len = 1;
            inkPrev = ink;
        }
    }
    return runs;
}

TEST(GraphPainterEdges, InferredEdgesAreDashedOrDottedAndSelectedOnesDoNotFade) {
    auto a = node("a", 100, 300, 5), b = node("b", 700, 300, 5);
    auto data = graphOf(QList<std::shared_ptr<GraphNode>>{a, b}, QList<GraphEdge>{});
    for (bool ai : {false, true}) {
        GraphEdge e = edge("a", "b");
        if (ai)
            e.verdict = kg::AiLinkVerdict{kg::AiLinkRelation::sameTopic, {}, {}};
        data->setInferredEdges({e});
        auto in = inputsFor(data);
        in.labelMode = LabelMode::none;
        in.selectedInferredKey = QStringLiteral("a->b"); // opaque along its length: every dash shows
        GraphPainter painter(in);
        const QImage image = render(painter);
        // The stretch begins 15 px past the rim of node a and ends half-way, so no node
        // contributes ink to it.
        const QList<int> runs = runsAlong(image, 300, 120, 400);
        // Guards the count below: with too few runs the loop would compare next to nothing and
        // still pass.
        ASSERT_GT(runs.size(), 10);
        const int dash = ai ? 2 : 5;
        int matching = 0;
        // Starts at 1 to skip the run cut by the start of the stretch. Each dash is summed with
        // its gap, 5 + 3 = 8 or 2 + 3 = 5, because smoothing moves the border between the two but
        // not the total; it also makes no difference which of them comes first.
        for (qsizetype i = 1; i + 1 < runs.size(); i += 2)
            matching += std::abs(runs[i] + runs[i + 1] - (dash + 3)) <= 1;
        EXPECT_GE(matching, int(runs.size() / 2) - 2) << (ai ? "dotted" : "dashed");
        // The selected link is drawn in the primary colour at both ends.
        const QColor nearEnd = QColor::fromRgba(image.pixel(680, 300));
        const QColor nearStart = QColor::fromRgba(image.pixel(108, 300));
        // A sampled pixel may fall into a gap, so only nearly opaque ones are held to the primary
        // colour.
        for (const QColor &c : {nearStart, nearEnd}) {
            if (c.alpha() > 200) {
                EXPECT_NEAR(c.red(), in.colorScheme.primary.red(), 30);
            }
        }
    }
    // Link source "mine" hides inferred edges.
    auto in = inputsFor(data);
    in.linkSource = GraphLinkSource::mine;
    in.labelMode = LabelMode::none;
    GraphPainter mine(in);
    EXPECT_EQ(qAlpha(render(mine).pixel(400, 300)), 0);
}

TEST(GraphPainterEdges, RouteTrimmingKeepsThePointsOutsideBothNodes) {
    auto a = node("a", 0, 0, 10), b = node("b", 100, 0, 10);
    auto data = graphOf(QList<std::shared_ptr<GraphNode>>{a, b}, QList<GraphEdge>{});
    const GraphPainter painter(inputsFor(data));
    // The nodes reach to x = 10 and x = 90. The points at 5 and 95 lie inside them and are
    // dropped, and the ends move from the centres to the rims; 30 and 70 are kept as they are.
    const auto clipped = painter.clipViewPath({{0, 0}, {5, 0}, {30, 0}, {70, 0}, {95, 0}, {100, 0}}, *a, *b);
    ASSERT_TRUE(clipped.has_value());
    const QList<QPointF> expected{{10, 0}, {30, 0}, {70, 0}, {90, 0}};
    EXPECT_EQ(*clipped, expected);
    // The one inner point, x = 3, lies inside a, so no route is left to follow and the result is
    // empty. The same goes for a path with just its two ends.
    EXPECT_FALSE(painter.clipViewPath({{0, 0}, {3, 0}, {100, 0}}, *a, *b).has_value()) << "no inner point outside a";
    EXPECT_FALSE(painter.clipViewPath({{0, 0}, {100, 0}}, *a, *b).has_value());
}

TEST(GraphPainterLabels, QualifyingNodesByModeSearchLayoutAndDepth) {
    struct Case {
        const char *name;
        std::function<void(GraphPainterInputs &)> setUp;
        QStringList labelled;
    };
    // Node degrees: hub 7, mid 4, low 1, far (depth 0.59) 7.
    auto makeData = [] {
        // Made afresh for each case. The degree is the sum of incoming and outgoing links, so it
        // does not matter which side a test fills.
        auto hub = node("hub", 100, 100), mid = node("mid", 300, 100), low = node("low", 500, 100), far = node("far", 100, 400);
        hub->outDegree = 7;
        mid->inDegree = 4;
        low->inDegree = 1;
        far->inDegree = 7;
        far->depth = 0.59;
        return graphOf(QList<std::shared_ptr<GraphNode>>{hub, mid, low, far}, QList<GraphEdge>{});
    };
    const auto matches = std::make_shared<QSet<QString>>(QSet<QString>{QStringLiteral("low")});
    // Candidates come with the highest degree first; hub and far tie at 7 and keep their list
    // order. Rings ignore the given threshold of 1 and use 6, which drops mid with its 4. On the
    // sphere far has enough links but is too deep at 0.59.
    const Case cases[] = {
        {"important network threshold 3", [](GraphPainterInputs &) {}, {"hub", "far", "mid"}},
        {"important rings uses 6", [](GraphPainterInputs &in) { in.layoutMode = GraphLayoutMode::rings; in.hubThreshold = 1; }, {"hub", "far"}},
        {"sphere drops shallow nodes", [](GraphPainterInputs &in) { in.layoutMode = GraphLayoutMode::sphere; in.hubThreshold = 5; }, {"hub"}},
        {"none without search", [](GraphPainterInputs &in) { in.labelMode = LabelMode::none; }, {}},
        {"none with search shows only matches",
         [&](GraphPainterInputs &in) { in.labelMode = LabelMode::none; in.searchQuery = QStringLiteral("lo"); in.searchMatches = matches; },
         {"low"}},
        {"all", [](GraphPainterInputs &in) { in.labelMode = LabelMode::all; }, {"hub", "far", "mid", "low"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto in = inputsFor(makeData());
        c.setUp(in);
        // The candidates are worked out from the inputs alone, so nothing has to be rendered
        // first.
        QStringList got;
        for (const auto &cand : GraphPainter(in).labelCandidates())
            got.append(cand.node->id);
        EXPECT_EQ(got, c.labelled);
    }
}

TEST(GraphPainterLabels, HoverFadeHidesLabelsOfUnrelatedNodes) {
    auto a = node("a", 100, 100), b = node("b", 300, 100), c = node("c", 500, 100);
    for (auto &n : {a, b, c})
        n->inDegree = 5;
    auto in = inputsFor(graphOf(QList<std::shared_ptr<GraphNode>>{a, b, c}, QList<GraphEdge>{}));
    in.focusNodeId = QStringLiteral("a");
    in.neighbourIds = std::make_shared<QSet<QString>>(QSet<QString>{QStringLiteral("b")});
    in.hoverFade = 1;
    GraphPainter painter(in);
    // c is neither the focus nor a neighbour, so at full fade its opacity falls to 0.15, and with
    // it goes its label. a and b keep theirs.
    EXPECT_NEAR(painter.computeNodeEmphasis(*c).opacity, 0.15, 1e-9);
    render(painter);
    EXPECT_EQ(painter.placedLabels().size(), 2) << "c lost its label";

    // The focus is still set; with the fade at 0 it has no effect, so all three labels are back.
    in.hoverFade = 0;
    GraphPainter calm(in);
    render(calm);
    EXPECT_EQ(calm.placedLabels().size(), 3);
}

TEST(GraphPainterLabels, NoLabelsAtLowZoomOrForPills) {
    auto a = node("a", 100, 100);
    auto in = inputsFor(graphOf(QList<std::shared_ptr<GraphNode>>{a}, QList<GraphEdge>{}));
    in.labelMode = LabelMode::all;
    struct Case {
        double zoom;
        GraphNodeShape shape;
        int labels;
    };
    // The zoom has to be above 0.5, so 0.5 itself gives no label and 0.51 does. Pills get none
    // even at zoom 1, since they carry the title inside.
    for (const Case &c : {Case{0.5, GraphNodeShape::dot, 0}, Case{0.51, GraphNodeShape::dot, 1}, Case{1, GraphNodeShape::pill, 0}}) {
        in.zoom = c.zoom;
        in.nodeShape = c.shape;
        GraphPainter painter(in);
        render(painter);
        EXPECT_EQ(painter.placedLabels().size(), c.labels) << c.zoom;
    }
}

TEST(GraphPainterLabels, LabelTakesTheFirstFreeOffsetElseBelowTheNode) {
    auto a = node("a", 0, 0, 10);
    const GraphPainter painter(inputsFor(graphOf(QList<std::shared_ptr<GraphNode>>{a}, QList<GraphEdge>{})));
    const double r = 10;
    // The first choice is 4 units below the rim, y = 14 for radius 10.
    EXPECT_EQ(painter.findLabelPosition(*a, QList<QRectF>{}), QPointF(0, r + 4));
    // Block the first offset: the label goes above.
    const QList<QRectF> below{QRectF(-48, r + 4 - 8, 96, 16)};
    EXPECT_EQ(painter.findLabelPosition(*a, below), QPointF(0, -r - 14));
    // A wall of labels over everything: the fallback offset.
    const QList<QRectF> all{QRectF(-500, -500, 1000, 1000)};
    EXPECT_EQ(painter.findLabelPosition(*a, all), QPointF(0, r + 8));
}

TEST(GraphPainterLabels, DenseGraphPlacesEveryLabelAsTheFullScanWould) {
    // 400 labelled nodes packed closely, half of them outside the view: each label must land
    // where a scan over every label placed before would put it.
    QList<std::shared_ptr<GraphNode>> nodes;
    // A grid of 20 × 20 nodes, 37 units apart across and 23 down, too close for labels to keep
    // clear of each other. The ids are padded to three digits, so n002 sorts before n010.
    for (int i = 0; i < 400; ++i)
        nodes.append(node(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')), (i % 20) * 37.0, (i / 20) * 23.0, 4 + i % 5));
    auto in = inputsFor(graphOf(nodes, {}));
    in.labelMode = LabelMode::all;
    // The 400 × 300 view then covers x 300 to 700 and y 100 to 400 of the grid.
    in.pan = QPointF(-300, -100);
    GraphPainter painter(in);
    render(painter, QSize(400, 300));
    const auto candidates = painter.labelCandidates();
    // Labels outside the view are counted too, because they can push visible ones aside. The equal
    // sizes let the loop below pair both lists by index.
    ASSERT_EQ(painter.placedLabels().size(), candidates.size());
    QList<QRectF> placed;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const GraphNode &n = *candidates[i].node;
        // The slow reference: findLabelPosition is given the complete list of rectangles placed so
        // far. Pan does not enter, as labels are placed in graph units.
        const QPointF at = QPointF(n.x, n.y) + painter.findLabelPosition(n, placed);
        const QRectF expected = painter.placedLabels()[i];
        ASSERT_NEAR(expected.center().x(), at.x(), 1e-9) << n.id.toStdString();
        // The label's position lies 4 units above the vertical middle of its rectangle, hence the
        // - 4.
        ASSERT_NEAR(expected.top() + expected.height() / 2 - 4, at.y(), 1e-9) << n.id.toStdString();
        // Adds the painter's own rectangle, so the next label is judged against exactly the ones
        // that came before it.
        placed.append(expected);
    }
}

TEST(GraphPainterPills, PillsAreDrawnWithinTheirBoundsAndEdgesStopAtThem) {
    auto a = node("a", 200, 300), b = node("b", 600, 300);
    a->title = QString(60, QLatin1Char('W'));
    b->title = QStringLiteral("x");
    auto in = inputsFor(graphOf(QList<std::shared_ptr<GraphNode>>{a, b}, QList<GraphEdge>{edge("a", "b")}));
    in.nodeShape = GraphNodeShape::pill;
    GraphPainter painter(in);
    const QImage image = render(painter);
    // Pill sizes are cached by node id while painting, so the render above has to come first.
    const double wide = painter.pillCache().value(QStringLiteral("a")).width();
    EXPECT_DOUBLE_EQ(wide, measurePillWidth(a->title));
    EXPECT_LE(wide, 150);
    EXPECT_DOUBLE_EQ(painter.pillCache().value(QStringLiteral("b")).height(), 24);
    // A title this long makes the pill more than 140 px wide, so 70 px to the right is still
    // inside. The next pixel is 80 px to the right and 40 px up, outside both the half width of at
    // most 75 and the half height of 12.
    EXPECT_GT(qAlpha(image.pixel(200 + 70, 300)), 0);
    EXPECT_EQ(qAlpha(image.pixel(200 + 80, 300 - 40)), 0);
    // The edge starts at the pill's right edge: boundary distance along +x is half the width.
    EXPECT_NEAR(painter.boundaryDist(*a, QPointF(1, 0)), wide / 2, 1e-9);
    EXPECT_NEAR(painter.boundaryDist(*a, QPointF(0, 1)), 12, 1e-9);
}

TEST(GraphPainterDrawing, PinnedNodesCarryABadgeOfConstantScreenSize) {
    for (double zoom : {1.0, 4.0}) {
        SCOPED_TRACE(zoom);
        auto a = node("a", 100, 100, 10);
        auto in = inputsFor(graphOf({a}, {}));
        in.zoom = zoom;
        // Chosen so that the node lands on (400, 300) at either zoom: at zoom 4 the pan is (0,
        // -100), and 4 × (100, 100) brings it back.
        in.pan = QPointF(400, 300) - QPointF(100, 100) * zoom;
        in.labelMode = LabelMode::none;
        in.pinnedNodeIds = {QStringLiteral("a")};
        GraphPainter pinned(in);
        const QImage withBadge = render(pinned);
        // The same inputs without the pin give a reference picture, so the badge is the sole
        // difference between the two.
        in.pinnedNodeIds.clear();
        GraphPainter plain(in);
        const QImage without = render(plain);
        // Badge centre at (x + 0.72R, y − 0.72R) in graph units; its green core is 3.6 px wide.
        const QPoint badge = (QPointF(400, 300) + QPointF(0.72 * 10, -0.72 * 10) * zoom).toPoint();
        const QColor core = withBadge.pixelColor(badge);
        EXPECT_NEAR(core.red(), 0x5B, 25);
        EXPECT_NEAR(core.green(), 0x75, 25);
        EXPECT_NEAR(core.blue(), 0x53, 25);
        EXPECT_NE(without.pixelColor(badge), core);
        // 6 px from the badge centre lies outside the 4.6 px plate at every zoom.
        EXPECT_EQ(withBadge.pixel(badge + QPoint(0, -6)), without.pixel(badge + QPoint(0, -6)));
    }
}

TEST(GraphPainterDrawing, PillsShowTheirTitleInside) {
    auto a = node("a", 400, 300);
    a->title = QStringLiteral("MMMMMMMM");
    auto in = inputsFor(graphOf({a}, {}));
    in.nodeShape = GraphNodeShape::pill;
    GraphPainter withTitle(in);
    const QImage titled = render(withTitle);
    // The data shares the node, so this changes what the second painter sees; the first image is
    // already rendered and is not affected.
    a->title = QString();
    GraphPainter empty(in);
    const QImage blank = render(empty);
    int differing = 0;
    for (int y = 290; y < 310; ++y)
        for (int x = 370; x < 430; ++x)
            differing += titled.pixel(x, y) != blank.pixel(x, y);
    EXPECT_GT(differing, 40) << "the title's glyphs";
}

TEST(GraphPainterDrawing, RingLabelsSitOnAPlateAboveTheirRing) {
    // The node lies far outside the ring of radius 150, so it cannot colour the pixels sampled
    // near the ring's top.
    auto in = inputsFor(graphOf({node("a", 700, 550)}, {}));
    in.layoutMode = GraphLayoutMode::rings;
    in.layoutCenter = QPointF(300, 300);
    in.labelMode = LabelMode::none;
    in.colorScheme.surface = QColor(0xFF00FF00); // a plate that shows
    in.ringGuides = std::make_shared<QList<RingGuideLabel>>(QList<RingGuideLabel>{{150, QStringLiteral("Last week")}});
    GraphPainter painter(in);
    const QImage image = render(painter);
    // Plate: from x = 300 + 4 − 3, top at 300 − 150 − 14.85 − 1.5.
    const QColor plate = image.pixelColor(302, int(300 - 150 - 14.85));
    EXPECT_GT(plate.green(), 150);
    EXPECT_LT(plate.red(), 120);
    EXPECT_EQ(qAlpha(image.pixel(296, int(300 - 150 - 14.85))), 0) << "the plate starts 3 px left of the label";
}

TEST(GraphPainterDrawing, SkippingWhatLiesOutsideTheViewChangesNoPixel) {
    // Nodes and curved edges around and across the border of a 300 × 200 view.
    QList<std::shared_ptr<GraphNode>> nodes;
    QList<GraphEdge> edges;
    for (int i = 0; i < 60; ++i) {
        // At zoom 1.3 the view covers 0 to about 231 across and 0 to about 154 down, while the
        // grid runs from -120 to 510 and from -80 to 220. Nodes therefore lie inside, outside and
        // across the border.
        auto n = node(QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')), (i % 10) * 70.0 - 120, (i / 10) * 60.0 - 80, 6 + i % 7);
        nodes.append(n);
        // Links each node to the one before it, which at the end of a row gives a long edge back
        // to the start of the next, and below also to the node above it.
        if (i > 0)
            edges.append(edge(nodes[i - 1]->id, n->id));
        if (i >= 10)
            edges.append(edge(nodes[i - 10]->id, n->id));
    }
    auto data = graphOf(nodes, edges);
    // Two diagonals from corner to corner of the grid. Their ends are all outside the view while
    // the lines pass through it, so skipping an edge because both ends are hidden would show up
    // here.
    data->setInferredEdges({edge(QStringLiteral("n00"), QStringLiteral("n59")), edge(QStringLiteral("n09"), QStringLiteral("n50"))});
    for (GraphEdgeStyle style : {GraphEdgeStyle::curved, GraphEdgeStyle::straight}) {
        for (GraphNodeShape shape : {GraphNodeShape::dot, GraphNodeShape::pill}) {
            auto in = inputsFor(data);
            in.edgeStyle = style;
            in.nodeShape = shape;
            in.labelMode = LabelMode::all;
            in.zoom = 1.3;
            // Both pinned nodes have their centres outside the view, so their badges go through
            // the same decision.
            in.pinnedNodeIds = {QStringLiteral("n11"), QStringLiteral("n04")};
            GraphPainter culled(in), whole(in);
            // The two images share their pixels until the first fill, which gives each its own
            // copy; drawing into one does not reach the other.
            QImage a(QSize(300, 200), QImage::Format_ARGB32_Premultiplied), b = a;
            a.fill(Qt::transparent);
            b.fill(Qt::transparent);
            QPainter pa(&a);
            culled.paint(pa, QSizeF(300, 200));
            pa.end();
            QPainter pb(&b);
            whole.paint(pb, QSizeF()); // no size: everything is drawn
            pb.end();
            // Compares pixel for pixel, without tolerance: the image itself cuts off what lies
            // outside, so skipping it beforehand must make no difference at all.
            EXPECT_EQ(a, b) << int(style) << " " << int(shape);
        }
    }
}

TEST(GraphPainterRepaint, ComparesCollectionsByIdentityAndValuesByEquality) {
    auto data = graphOf(QList<std::shared_ptr<GraphNode>>{node("a", 0, 0)}, QList<GraphEdge>{});
    GraphPainterInputs base = inputsFor(data);
    // Set explicitly so that the case with an equal but new object compares two real, empty sets
    // and not a set with a null pointer.
    base.neighbourIds = std::make_shared<QSet<QString>>();
    base.pinnedNodeIds = {QStringLiteral("a")};
    const GraphPainter old(base);
    struct Case {
        const char *name;
        std::function<void(GraphPainterInputs &)> change;
        bool repaint;
    };
    // Shared objects count as changed when the pointer differs, even with equal content, so a
    // caller must replace the object to get a repaint. The pinned ids are compared by value;
    // swapping "a" for "b" keeps the size, so a comparison of sizes alone would miss it. A new
    // colour scheme by itself brings no repaint.
    const Case cases[] = {
        {"same inputs", [](GraphPainterInputs &) {}, false},
        {"colour scheme is not compared", [](GraphPainterInputs &in) { in.colorScheme.primary = Qt::green; }, false},
        {"equal pinned set", [](GraphPainterInputs &in) { in.pinnedNodeIds = {QStringLiteral("a")}; }, false},
        {"other data object", [](GraphPainterInputs &in) { in.data = graphOf(in.data->nodes, in.data->edges); }, true},
        {"equal neighbours, new object", [](GraphPainterInputs &in) { in.neighbourIds = std::make_shared<QSet<QString>>(); }, true},
        {"zoom", [](GraphPainterInputs &in) { in.zoom = 1.5; }, true},
        {"pan", [](GraphPainterInputs &in) { in.pan = QPointF(1, 0); }, true},
        {"hover fade", [](GraphPainterInputs &in) { in.hoverFade = 0.5; }, true},
        {"search text", [](GraphPainterInputs &in) { in.searchQuery = QStringLiteral("q"); }, true},
        {"link source", [](GraphPainterInputs &in) { in.linkSource = GraphLinkSource::mine; }, true},
        {"selected link", [](GraphPainterInputs &in) { in.selectedInferredKey = QStringLiteral("a->b"); }, true},
        {"sphere radius", [](GraphPainterInputs &in) { in.sphereRadius = 100; }, true},
        {"layout centre", [](GraphPainterInputs &in) { in.layoutCenter = QPointF(); }, true},
        {"pinned set grows", [](GraphPainterInputs &in) { in.pinnedNodeIds.insert(QStringLiteral("b")); }, true},
        {"pinned set swaps", [](GraphPainterInputs &in) { in.pinnedNodeIds = {QStringLiteral("b")}; }, true},
    };
    for (const Case &c : cases) {
        // The copy shares the data and neighbour pointers with base, so the painters differ only
        // in what the case changes; "same inputs" depends on this.
        GraphPainterInputs in = base;
        c.change(in);
        EXPECT_EQ(GraphPainter(in).shouldRepaint(old), c.repaint) << c.name;
    }
}

} // namespace

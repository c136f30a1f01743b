// The label layouts and dot images a view keeps between frames: frames drawn with them are the
// same images as frames laid out from scratch, and a changed title, weight, zoom step or font
// lays the affected labels out again instead of drawing stale ones. Dots copied from images are
// the dots shaded in place.
#include "ui/graph/graph_painter.h"

#include "graph_screen_support.h"
#include "support/image_difference.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <functional>

using namespace zd;
using zd::test::graphOf;

namespace label_cache_test {

constexpr QSize kView(400, 300);

ColorScheme lightScheme() {
    ColorScheme s;
    s.brightness = Brightness::light;
    s.surface = QColor(0xFFFFFFFF);
    s.onSurface = QColor(0xFF101010);
    s.onSurfaceVariant = QColor(0xFF404040);
    s.primary = QColor(0xFFD01060);
    return s;
}

// Labelled nodes with short and long titles (long ones are cut), so that cut and whole
// labels are drawn.
GraphPainterInputs labelledGraph() {
    QList<std::shared_ptr<GraphNode>> nodes;
    for (int i = 0; i < 24; ++i) {
        auto n = std::make_shared<GraphNode>();
        n->id = QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0'));
        n->title = i % 3 == 0 ? QStringLiteral("A rather long title of note %1 that is cut").arg(i) : QStringLiteral("Note %1").arg(i);
        n->x = (i % 6) * 70.0 + 20;
        n->y = (i / 6) * 60.0 + 20;
        n->radius = 5 + i % 4;
        nodes.append(n);
    }
    GraphPainterInputs in;
    in.data = graphOf(nodes, {});
    in.colorScheme = lightScheme();
    in.labelMode = LabelMode::all;
    in.zoom = 1.2;
    in.pan = QPointF(-10, -5);
    return in;
}

// A frame on a screen of `ratio` device pixels a pixel.
QImage frame(const GraphPainterInputs &in, int ratio = 1) {
    QImage image(kView * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    GraphPainter painter(in);
    QPainter p(&image);
    painter.paint(p, QSizeF(kView));
    p.end();
    return image;
}

GraphPainterInputs withoutCache(GraphPainterInputs in) {
    in.labelCache = nullptr;
    in.dotImages = nullptr;
    return in;
}

TEST(GraphLabelCache, FramesDrawnFromKeptLayoutsAreTheImagesLaidOutAnew) {
    GraphPainterInputs in = labelledGraph();
    in.labelCache = std::make_shared<GraphLabelCache>();
    const QImage fresh = frame(withoutCache(in));
    const QImage first = frame(in);
    const int made = in.labelCache->layoutsMade();
    const QImage second = frame(in);
    EXPECT_GT(made, 0);
    EXPECT_EQ(in.labelCache->layoutsMade(), made) << "the second frame lays nothing out again";
    EXPECT_TRUE(first == fresh);
    EXPECT_TRUE(second == fresh);
    // At other zoom steps, up close and far out, with labels cut shorter or kept whole.
    for (const double zoom : {0.55, 0.768, 1.0, 2.5, 3.7}) {
        GraphPainterInputs zoomed = in;
        zoomed.zoom = zoom;
        const QImage kept = frame(zoomed);
        EXPECT_TRUE(frame(zoomed) == kept) << zoom;
        EXPECT_TRUE(kept == frame(withoutCache(zoomed))) << zoom;
    }
    // Hover changes which labels are strong and their ink: still the image laid out anew.
    in.focusNodeId = QStringLiteral("n07");
    in.neighbourIds = std::make_shared<const QSet<QString>>(QSet<QString>{QStringLiteral("n08"), QStringLiteral("n13")});
    in.hoverFade = 1;
    const QImage hovered = frame(in);
    EXPECT_TRUE(hovered == frame(withoutCache(in)));
    EXPECT_FALSE(hovered == fresh);
}

// Each change, made after a frame filled the cache: the next frame must be the image that a
// painter without kept layouts draws, and must lay out the labels the change touches.
TEST(GraphLabelCache, ChangesLayTheirLabelsOutAgain) {
    const struct {
        const char *name;
        std::function<void(GraphPainterInputs &)> change;
        std::function<void()> undo;
        bool everyLabel; // all labels laid out again, else at least one
    } cases[] = {
        {"a title changes", [](GraphPainterInputs &in) { in.data->nodes[4]->title = QStringLiteral("Renamed"); }, nullptr, false},
        {"a title grows past the cut",
         [](GraphPainterInputs &in) { in.data->nodes[1]->title = QStringLiteral("Now a much longer title that has to be cut"); },
         nullptr, false},
        {"a label turns strong", [](GraphPainterInputs &in) { in.focusNodeId = QStringLiteral("n05"); }, nullptr, false},
        {"the zoom step changes", [](GraphPainterInputs &in) { in.zoom = 1.5; }, nullptr, true},
        {"a small zoom step", [](GraphPainterInputs &in) { in.zoom = 1.2 * 1.01; }, nullptr, true},
        {"the font changes",
         [](GraphPainterInputs &) {
             QFont font = QGuiApplication::font();
             font.setItalic(true);
             font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
             QGuiApplication::setFont(font);
         },
         [] {
             QFont font = QGuiApplication::font();
             font.setItalic(false);
             font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
             QGuiApplication::setFont(font);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GraphPainterInputs in = labelledGraph();
        in.labelCache = std::make_shared<GraphLabelCache>();
        const QImage before = frame(in);
        const int madeBefore = in.labelCache->layoutsMade();
        c.change(in);
        const QImage after = frame(in);
        const QImage expected = frame(withoutCache(in));
        if (c.undo)
            c.undo();
        const int madeNow = in.labelCache->layoutsMade() - madeBefore;
        EXPECT_FALSE(expected == before) << "the change shows";
        EXPECT_TRUE(after == expected);
        if (c.everyLabel)
            EXPECT_EQ(madeNow, madeBefore);
        else
            EXPECT_GE(madeNow, 1);
        EXPECT_LE(in.labelCache->size(), 24);
    }
}

// The labels' images are kept with their layouts: a frame drawn in another ink (a darker page)
// lays nothing out again but draws every label in the new ink, as a frame drawn anew does.
TEST(GraphLabelCache, AnotherInkDrawsTheKeptLayoutsInIt) {
    GraphPainterInputs in = labelledGraph();
    in.labelCache = std::make_shared<GraphLabelCache>();
    const QImage light = frame(in);
    const int made = in.labelCache->layoutsMade();
    in.colorScheme.surface = QColor(0xFF202024);
    in.colorScheme.onSurface = QColor(0xFFEEEEEE);
    const QImage dark = frame(in);
    EXPECT_EQ(in.labelCache->layoutsMade(), made);
    EXPECT_FALSE(dark == light);
    EXPECT_TRUE(dark == frame(withoutCache(in)));
    // On a screen of two device pixels a pixel, the kept images are made at that scale.
    const QImage sharp = frame(in, 2);
    EXPECT_TRUE(sharp == frame(withoutCache(in), 2));
    EXPECT_TRUE(frame(in, 2) == sharp);
}

// Dots of every size and shade, without labels.
GraphPainterInputs dottedGraph() {
    GraphPainterInputs in = labelledGraph();
    in.labelMode = LabelMode::none;
    in.colorMode = NodeColorMode::byTag;
    const QColor colours[] = {QColor(0xFFE53935), QColor(0xFF43A047), QColor(0xFF1E88E5)};
    for (int i = 0; i < in.data->nodes.size(); ++i) {
        GraphNode &n = *in.data->nodes[i];
        n.radius = 3 + (i * 7) % 19 + 0.37 * (i % 3);
        n.x += 0.13 * i;
        n.y += 0.29 * i;
        if (i % 4)
            n.color = colours[i % 3];
    }
    in.data->nodes[5]->isCurrent = true;
    in.pinnedNodeIds = {QStringLiteral("n09")};
    return in;
}

// The frame with every dot shaded in place: the view turned by a ten-thousandth of a degree,
// which moves no pixel by a thousandth of one, is drawn without kept images.
QImage shadedInPlace(const GraphPainterInputs &in, int ratio = 1) {
    QImage image(kView * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    GraphPainter painter(withoutCache(in));
    QPainter p(&image);
    p.rotate(1e-4);
    painter.paint(p, QSizeF(kView));
    p.end();
    return image;
}

// A dot is copied from an image shaded at the quarter pixel nearest its place: it is the dot
// shaded in place to within an eighth of a pixel at its rim, at every zoom, on a sharper screen
// and for dots too wide to keep.
TEST(GraphDotImages, DotsCopiedFromImagesAreTheDotsShadedInPlace) {
    for (const int ratio : {1, 2})
        for (const double zoom : {0.55, 1.2, 3.7, 9.0}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", ratio " << ratio);
            GraphPainterInputs in = dottedGraph();
            in.zoom = zoom;
            const QImage copied = frame(in, ratio);
            const QImage shaded = shadedInPlace(in, ratio);
            int inked = 0;
            for (int y = 0; y < shaded.height(); ++y)
                for (int x = 0; x < shaded.width(); ++x)
                    inked += qAlpha(shaded.pixel(x, y)) > 0;
            ASSERT_GT(inked, 500) << "dots are drawn";
            const test::ImageDifference d = test::imageDifference(copied, shaded, 24);
            // Set on whole pixels instead, dots differ by up to 235 in a fifth of their pixels.
            EXPECT_LE(d.largest, 64);
            EXPECT_LE(d.pixels, inked / 20) << "of " << inked << " inked pixels";
        }
}

// The view's dot images: a second frame copies every dot from them, and is the frame drawn with
// dots made anew; a changed shade makes the changed dots, and another zoom forgets the rest.
TEST(GraphDotImages, KeptDotsDrawTheFrameAsDotsMadeAnew) {
    GraphPainterInputs in = dottedGraph();
    in.dotImages = std::make_shared<GraphDotImages>();
    const QImage first = frame(in);
    const int made = in.dotImages->dotsMade();
    EXPECT_GT(made, 12);
    EXPECT_TRUE(frame(in) == first);
    EXPECT_EQ(in.dotImages->dotsMade(), made) << "the second frame makes no dot";
    EXPECT_TRUE(first == frame(withoutCache(in)));

    // Hovering a node fades the others: each faded dot is made in its new shade.
    in.focusNodeId = QStringLiteral("n07");
    in.neighbourIds = std::make_shared<const QSet<QString>>(QSet<QString>{QStringLiteral("n08")});
    in.hoverFade = 1;
    const QImage hovered = frame(in);
    EXPECT_FALSE(hovered == first);
    EXPECT_TRUE(hovered == frame(withoutCache(in)));
    EXPECT_GE(in.dotImages->dotsMade() - made, 20);

    // A pan by a third of a pixel puts dots at other fractions of a pixel.
    in.pan += QPointF(1 / 3.0, 0);
    EXPECT_TRUE(frame(in) == frame(withoutCache(in)));

    in.zoom = 1.5;
    const QImage zoomed = frame(in);
    EXPECT_TRUE(zoomed == frame(withoutCache(in)));
    EXPECT_LE(in.dotImages->size(), 24) << "the dots of the last zoom step are forgotten";
}

// Where every dot differs (a sphere's depths shade each one its own way), a frame makes at most
// 512 of them and shades the rest in place; the next frame makes more.
TEST(GraphDotImages, AFrameMakesABoundedNumberOfDots) {
    QList<std::shared_ptr<GraphNode>> nodes;
    for (int i = 0; i < 700; ++i) {
        auto n = std::make_shared<GraphNode>();
        n->id = QStringLiteral("d%1").arg(i);
        n->x = (i % 35) * 11.0 + 8;
        n->y = (i / 35) * 14.0 + 8;
        n->radius = 2 + i * 0.005;
        nodes.append(n);
    }
    GraphPainterInputs in;
    in.data = graphOf(nodes, {});
    in.colorScheme = lightScheme();
    in.labelMode = LabelMode::none;
    in.dotImages = std::make_shared<GraphDotImages>();
    const QImage first = frame(in);
    EXPECT_EQ(in.dotImages->dotsMade(), 512);
    const QImage second = frame(in);
    EXPECT_EQ(in.dotImages->dotsMade(), 700);
    const QImage shaded = shadedInPlace(in);
    for (const QImage *drawn : {&first, &second}) {
        const test::ImageDifference d = test::imageDifference(*drawn, shaded, 24);
        EXPECT_LE(d.largest, 64);
        EXPECT_LE(d.pixels, 200);
    }
}

} // namespace label_cache_test

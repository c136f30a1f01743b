// The ink exporters: the canvas as PNG and JPEG with its layer rules and decorations, page
// ink as a transparent PNG at its pixel ratio, the eyedropper's pick, and the SVG text.
#include "views/ink_canvas/ink_raster_export.h"

#include "core/ink/ink_pen_look.h"
#include "core/ink/shape_fill_entity.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <limits>

using namespace zd;

namespace {

// Gives nine evenly spaced points, not just the two ends, so a test can damage points in the
// middle and still have sound ones on both sides.
InkStroke line(qint64 id, QPointF a, QPointF b, quint32 color = 0xFF000000, int layer = 0, double width = 6,
               InkTool tool = InkTool::pen) {
    InkStroke s;
    s.id = id;
    s.layerId = layer;
    s.tool = tool;
    s.color = color;
    s.width = width;
    const int steps = 8;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        s.points.append(InkPoint::at(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t));
    }
    return s;
}

// Blank paper leaves every pixel without ink in the plain paper colour, which the tests compare
// exactly. With no layers given, the layer rules do not apply.
InkCanvasAttrs canvas(double w, double h, QList<InkLayer> layers = {}) {
    InkCanvasAttrs a;
    a.width = w;
    a.height = h;
    a.paperStyle = QStringLiteral("blank");
    a.layers = std::move(layers);
    return a;
}

InkLayer layer(qint64 id, bool visible, double opacity) {
    InkLayer l;
    l.id = id;
    l.visible = visible;
    l.opacity = opacity;
    return l;
}

// Converts to ARGB32, which is not premultiplied, so the colour channels can be read directly.
// Bytes that cannot be decoded give a null image, which the size checks catch.
QImage decodePng(const QByteArray &bytes) { return QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_ARGB32); }

int alphaAt(const QImage &image, int x, int y) { return qAlpha(image.pixel(x, y)); }

// Goes through the JSON form, as a stored decoration does. The id is put into the text as it is
// and before the numbers, so it must contain no quotes and nothing like %2.
Decoration stampAt(const QString &id, double dx, double dy, qint64 z) {
    const Json json = *parseJson(QStringLiteral(
        R"({"id":"%1","kind":"stamp","resource_id":"approved","anchor":{"rel":"free","dx":%2,"dy":%3},)"
        R"("transform":{"scale":1.0,"rotation":0.0,"z_index":%4,"opacity":1.0}})")
                                     .arg(id)
                                     .arg(dx)
                                     .arg(dy)
                                     .arg(z));
    return Decoration::fromJson(json);
}

} // namespace

TEST(InkRasterExport, DefaultPngIsTransparentAndTheBlockPngHasItsPaper) {
    const InkCanvasAttrs attrs = canvas(60, 40);
    const QList<InkStroke> strokes{line(1, {10, 20}, {50, 20})};
    // Leaving out the last argument gives the transparent picture. The call below passes false for
    // it and gets the paper colour behind the ink.
    const QImage clear = decodePng(test::wait(InkRasterExporter::exportToPng(attrs, {}, Qt::white, strokes)));
    ASSERT_EQ(clear.size(), QSize(60, 40));
    EXPECT_EQ(alphaAt(clear, 2, 2), 0);
    EXPECT_GT(alphaAt(clear, 30, 20), 200);
    EXPECT_LT(qRed(clear.pixel(30, 20)), 60);

    const QImage paper = decodePng(test::wait(InkRasterExporter::exportToPng(attrs, {}, QColor(250, 240, 200), strokes, {}, false)));
    EXPECT_EQ(paper.pixel(2, 2), qRgb(250, 240, 200));
}

TEST(InkRasterExport, FractionalCanvasSizeRoundsPerSide) {
    const QImage image =
        decodePng(test::wait(InkRasterExporter::exportToPng(canvas(300.4, 200.6), {}, Qt::white, {}, {}, false)));
    // Each side goes to the nearest whole number: 300.4 becomes 300 and 200.6 becomes 201.
    EXPECT_EQ(image.size(), QSize(300, 201));
}

TEST(InkRasterExport, HiddenLayerStrokesAndFillsStayOut) {
    const InkCanvasAttrs attrs = canvas(80, 40, {layer(1, true, 1), layer(2, false, 1)});
    // The second argument is the layer id, so this green fill belongs to the hidden layer 2, like
    // the red stroke.
    QList<InkEntityPtr> fills{std::make_shared<ShapeFillEntity>(
        9, 2, 0xFF00FF00, QList<QPointF>{{60, 2}, {78, 2}, {78, 38}, {60, 38}})};
    const QList<InkStroke> strokes{line(1, {5, 10}, {40, 10}, 0xFF000000, 1), line(2, {5, 30}, {40, 30}, 0xFFFF0000, 2)};
    for (const bool jpeg : {false, true}) {
        SCOPED_TRACE(jpeg ? "jpeg" : "png");
        // The two exporters take the fills at different places: third for JPEG, after the strokes
        // for PNG.
        const QByteArray bytes = jpeg ? test::wait(InkRasterExporter::exportToJpg(attrs, {}, fills, Qt::white, strokes))
                                      : test::wait(InkRasterExporter::exportToPng(attrs, {}, Qt::white, strokes, fills, false));
        // The format is not named, so the decoder recognises it from the bytes. The checks below
        // are loose because JPEG does not keep exact colours.
        const QImage image = QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        EXPECT_LT(qGray(image.pixel(20, 10)), 80);             // visible layer's ink
        EXPECT_GT(qGray(image.pixel(20, 30)), 230);            // hidden layer's stroke is gone
        EXPECT_GT(qGreen(image.pixel(70, 20)), 230);           // and its fill: the paper shows
        // Green is 255 both in white paper and in the fill, so it is red, which would be 0 in the
        // fill, that tells them apart.
        EXPECT_GT(qRed(image.pixel(70, 20)), 230);
    }
}

// An empty order stands for painting everything in one pass. As soon as one layer is translucent,
// even a hidden one, the order lists the visible layers instead.
TEST(InkRasterExport, LayerRulesPaintInOnePassUnlessAVisibleLayerIsTranslucent) {
    EXPECT_TRUE(InkRasterExporter::layerOrderForExport(canvas(10, 10)).isEmpty());
    EXPECT_TRUE(InkRasterExporter::layerOrderForExport(canvas(10, 10, {layer(1, true, 1), layer(2, true, 1)})).isEmpty());
    const InkCanvasAttrs hiddenTranslucent = canvas(10, 10, {layer(1, true, 1), layer(2, false, 0.5)});
    EXPECT_EQ(InkRasterExporter::layerOrderForExport(hiddenTranslucent), QList<int>({1}));
    // The extra brackets keep the comma in the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ(InkRasterExporter::layerOpacityForExport(hiddenTranslucent), (QHash<int, double>{{1, 1.0}}));

    // One visible layer at half opacity: its black ink comes out about half grey.
    const InkCanvasAttrs half = canvas(60, 20, {layer(1, true, 0.5)});
    const QImage image = decodePng(test::wait(
        InkRasterExporter::exportToPng(half, {}, Qt::white, {line(1, {5, 10}, {55, 10}, 0xFF000000, 1, 8)}, {}, false)));
    // Black at half opacity over white paper gives 127.5.
    EXPECT_NEAR(qGray(image.pixel(30, 10)), 128, 20);
}

TEST(InkRasterExport, PageInkPngScalesByPixelRatioAndIsTransparent) {
    const QList<InkStroke> strokes{line(1, {10, 25}, {90, 25})};
    struct Case { QSizeF size; double ratio; QSize pixels; };
    // The size is rounded after scaling: 33.3 by 10.2 at ratio 3 is 99.9 by 30.6, so 100 by 31.
    // Rounding first would have given 99 by 30.
    for (const Case &c : {Case{{100, 50}, 2, {200, 100}}, Case{{100, 50}, 1, {100, 50}}, Case{{33.3, 10.2}, 3, {100, 31}}}) {
        const QImage image = decodePng(test::wait(InkRasterExporter::exportPageInkToPng(c.size, strokes, c.ratio)));
        EXPECT_EQ(image.size(), c.pixels);
    }
    const QImage image = decodePng(test::wait(InkRasterExporter::exportPageInkToPng({100, 50}, strokes, 2)));
    EXPECT_EQ(alphaAt(image, 4, 4), 0);
    EXPECT_GT(alphaAt(image, 100, 50), 200); // stroke at y 25 lands on row 50
    EXPECT_EQ(alphaAt(image, 100, 90), 0);
}

TEST(InkRasterExport, ZeroSizeAndClaimedGiantSizesFailWithoutAllocating) {
    EXPECT_THROW(test::wait(InkRasterExporter::exportPageInkToPng({100, 0}, {line(1, {0, 0}, {5, 5})}, 2)), StateError);
    // Written out instead of EXPECT_THROW because the message matters too. An exception of another
    // type is not caught here and fails the test.
    try {
        test::wait(InkRasterExporter::exportPageInkToPng({0, 0}, {}, 2));
        FAIL() << "an empty page gave an image";
    } catch (const StateError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("PNG encode returned null"));
    }
    // This canvas would have 1e10 pixels, about 40 GB at four bytes each, so the size has to be
    // refused before an image is made.
    EXPECT_THROW(test::wait(InkRasterExporter::exportToPng(canvas(100000, 100000), {}, Qt::white, {})), StateError);
    EXPECT_THROW(test::wait(InkRasterExporter::exportPageInkToPng({1e12, 10}, {}, 2)), StateError);
}

TEST(InkRasterExport, DamagedStrokesDoNotBreakTheExport) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    InkStroke broken = line(2, {10, 10}, {30, 10});
    // Points 3 and 4 lie in the middle of the nine, so the stroke begins and ends with usable
    // coordinates. It runs at y 10, away from the good stroke at y 30 that is checked below.
    broken.points[3].x = nan;
    broken.points[4].y = inf;
    InkStroke wide = line(3, {0, 0}, {10, 10});
    wide.width = nan;
    InkStroke empty;
    empty.id = 4;
    const QList<InkStroke> strokes{line(1, {5, 30}, {55, 30}), broken, wide, empty};
    const QImage image =
        decodePng(test::wait(InkRasterExporter::exportToPng(canvas(60, 40), {}, Qt::white, strokes, {}, false)));
    ASSERT_EQ(image.size(), QSize(60, 40));
    EXPECT_LT(qGray(image.pixel(30, 30)), 80);

    const QString svg = InkSvgExporter::exportToSvg(canvas(60, 40), strokes);
    EXPECT_FALSE(svg.contains(QStringLiteral("nan"), Qt::CaseInsensitive));
    EXPECT_FALSE(svg.contains(QStringLiteral("inf"), Qt::CaseInsensitive));
    // In the SVG a single bad coordinate thus costs the whole stroke, while a NaN width does not.
    // The stroke without points gives no path either.
    EXPECT_EQ(svg.count(QStringLiteral("<path")), 2); // the good one and the NaN-width one
}

TEST(InkRasterExport, EyedropperTakesTheInkNearThePointerElseThePaper) {
    const InkCanvasAttrs attrs = canvas(100, 60);
    InkStroke thick = line(1, {20, 30}, {80, 30}, 0xFF000000, 0, 12);
    const QList<InkStroke> strokes{thick};
    const QImage image = InkRasterExporter::renderImage(attrs, true, {}, Qt::white, strokes);
    // A pixel of the stroke that is fully black, then points up to 6 px off it.
    ASSERT_EQ(image.pixel(50, 30) & 0xFFFFFF, 0u);
    for (const QPointF p : {QPointF(50, 30), QPointF(56, 36), QPointF(44, 24)}) {
        const auto argb = test::wait(InkRasterExporter::sampleArgbAt(attrs, {}, p, Qt::white, strokes));
        ASSERT_TRUE(argb.has_value());
        // From (56, 36) a reach of 6 pixels just gets to row 30, the middle of the stroke.
        EXPECT_EQ(*argb, 0xFF000000u) << p.x() << "," << p.y();
    }
    const auto plain = test::wait(InkRasterExporter::sampleArgbAt(attrs, {}, {50, 2}, QColor(250, 240, 200), {}));
    ASSERT_TRUE(plain.has_value());
    // With no ink near the pointer the answer is the paper colour, opaque: 250, 240, 200 is FA,
    // F0, C8.
    EXPECT_EQ(*plain, 0xFFFAF0C8u);
    // Outside the canvas: clamped to the edge, where the stroke's end reaches within 6 px.
    const auto clamped = test::wait(InkRasterExporter::sampleArgbAt(attrs, {}, {-500, 30}, Qt::white,
                                                                     {line(1, {0, 30}, {10, 30}, 0xFF000000, 0, 12)}));
    // A missing result becomes 0 and fails the comparison, where reading an empty optional would
    // not be allowed.
    EXPECT_EQ(clamped.value_or(0), 0xFF000000u);
    // A null image has no pixels to pick from, so the result is empty and not the paper colour.
    EXPECT_FALSE(InkRasterExporter::pickArgb(QImage(), {0, 0}, Qt::white).has_value());
}

// The steps change the same image one after another, so their order matters. Unlikeness to the
// paper counts first, then nearness to the pointer, then reading order.
TEST(InkRasterExport, EyedropperPrefersTheNearestOfEqualCandidatesThenReadingOrder) {
    // Yellow (12,10) and cyan (8,10) are equally unlike white and equally near: the first
    // visited (reading order) stays the pick.
    QImage two(20, 20, QImage::Format_ARGB32);
    two.fill(Qt::white);
    two.setPixel(12, 10, qRgb(255, 255, 0));
    two.setPixel(8, 10, qRgb(0, 255, 255));
    EXPECT_EQ(InkRasterExporter::pickArgb(two, {10, 10}, Qt::white).value_or(0), 0xFF00FFFFu);
    two.setPixel(11, 10, qRgb(255, 255, 0)); // same distance from paper, nearer
    EXPECT_EQ(InkRasterExporter::pickArgb(two, {10, 10}, Qt::white).value_or(0), 0xFFFFFF00u);
    two.setPixel(10, 4, qRgb(0, 0, 0)); // the most unlike white wins over nearer ones
    EXPECT_EQ(InkRasterExporter::pickArgb(two, {10, 10}, Qt::white).value_or(0), 0xFF000000u);
    two.setPixel(10, 3, qRgb(0, 0, 0)); // 7 rows away: outside the window, not picked
    // Turns the earlier black pixel white again. Otherwise it would still win, as it is 6 rows
    // away and inside the window.
    two.setPixel(10, 4, qRgb(255, 255, 255));
    EXPECT_EQ(InkRasterExporter::pickArgb(two, {10, 10}, Qt::white).value_or(0), 0xFFFFFF00u);
}

TEST(InkRasterExport, DecorationsPaintOverTheInkInZOrder) {
    const InkCanvasAttrs attrs = canvas(200, 200);
    // The band covers about y 25 to 55, below the anchor of the stamps at (20, 10).
    const QList<InkStroke> strokes{line(1, {0, 40}, {200, 40}, 0xFFFF0000, 0, 30)};
    // Without decorations the red band shows; with a stamp over it the band is covered there.
    const QImage bare = InkRasterExporter::renderImage(attrs, true, {}, Qt::white, strokes);
    // The stamp with the higher z comes first in the list, so the painting order has to come from
    // z and not from the list.
    const QList<Decoration> decorations{stampAt(QStringLiteral("b"), 20, 10, 2), stampAt(QStringLiteral("a"), 20, 10, 1)};
    const QList<DecoImage> images = InkRasterExporter::rasterizeDecorations(decorations, Qt::white);
    ASSERT_EQ(images.size(), 2);
    EXPECT_DOUBLE_EQ(images[0].anchor.y(), 10); // z 1 first
    const QImage decorated = InkRasterExporter::renderImage(attrs, true, {}, Qt::white, strokes, decorations);
    int changed = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            changed += bare.pixel(x, y) != decorated.pixel(x, y);
    EXPECT_GT(changed, 100);
    // The far corner has to stay as it was, so the decorations change only their own surroundings.
    EXPECT_EQ(bare.pixel(190, 190), decorated.pixel(190, 190));
    EXPECT_EQ(decorations[0].id, QStringLiteral("b")); // the input keeps its order
}

// ---- SVG ----

TEST(InkSvgExport, NumbersAndColours) {
    struct Case { double v; const char *text; };
    // Whole numbers are written without decimals and others with two, even if the last is a zero.
    // A half is rounded away from zero, so -0.005 becomes -0.01.
    for (const Case &c : {Case{12.0, "12"}, Case{3.14159, "3.14"}, Case{2.5, "2.50"}, Case{-0.005, "-0.01"}, Case{0, "0"}})
        EXPECT_EQ(InkSvgExporter::fmt(c.v), QString::fromLatin1(c.text)) << c.v;
    EXPECT_EQ(InkSvgExporter::fmtOpacity(0.5), QStringLiteral("0.50"));
    // The alpha is dropped here: half-transparent red gives the same text as opaque red, so
    // translucency has to be written as a separate opacity.
    EXPECT_EQ(InkSvgExporter::colorHex(0x80FF0000), QStringLiteral("#FF0000"));
    EXPECT_EQ(InkSvgExporter::colorHex(0xFF0A0B0C), QStringLiteral("#0A0B0C"));
}

TEST(InkSvgExport, PenStrokeDocument) {
    InkStroke s;
    s.tool = InkTool::pen;
    s.color = 0xFF000000;
    s.points = {InkPoint::at(10, 20), InkPoint::at(30.5, 40)};
    // The expected width comes from the pen's own rule, so this test checks how the document is
    // written and does not break when the look of the pen changes.
    const QString width = InkSvgExporter::fmt(pkMeanShownWidth(s));
    const QString svg = InkSvgExporter::exportToSvg(canvas(300.4, 200.6), {s});
    // Compares the whole text, so the order of the attributes, the spacing and the absence of an
    // opacity for this opaque stroke are all fixed.
    EXPECT_EQ(svg, QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="300.40" height="200.60" viewBox="0 0 300.40 200.60">)"
                                  R"(<path d="M10 20 L30.50 40" stroke="#000000" stroke-width=")") +
                       width +
                       QStringLiteral(R"(" fill="none" stroke-linecap="round" stroke-linejoin="round"/></svg>)"));
}

TEST(InkSvgExport, HighlighterIsButtWithOpacityAndErasersAndDotsAreLeftOut) {
    InkStroke hl = line(1, {0, 0}, {10, 0}, 0xFFFFFF00, 0, 1, InkTool::highlighter);
    InkStroke red = line(2, {0, 0}, {10, 0}, 0x80FF0000);
    InkStroke eraser = line(3, {0, 0}, {10, 0}, 0xFF000000, 0, 4, InkTool::eraserVector);
    InkStroke pixelEraser = line(4, {0, 0}, {10, 0}, 0xFF000000, 0, 4, InkTool::eraserPixel);
    InkStroke dot;
    dot.points = {InkPoint::at(1, 1)};
    const QString svg = InkSvgExporter::exportToSvg(canvas(10, 10), {hl, red, eraser, pixelEraser, dot});
    // Of the five strokes only the highlighter and the red pen are left. A stroke with a single
    // point has no line to draw.
    EXPECT_EQ(svg.count(QStringLiteral("<path")), 2);
    EXPECT_TRUE(svg.contains(QStringLiteral(R"(stroke="#FFFF00")")));
    EXPECT_TRUE(svg.contains(QStringLiteral(R"(stroke-linecap="butt")")));
    EXPECT_TRUE(svg.contains(QStringLiteral(R"(opacity=")") + InkSvgExporter::fmtOpacity(pkStrokeAlpha(hl))));
    // Whether the red stroke carries an opacity depends on what pkStrokeAlpha gives for its
    // colour, so the expected count follows that function.
    EXPECT_EQ(svg.count(QStringLiteral("opacity=")), pkStrokeAlpha(red) < 1 ? 2 : 1);
    EXPECT_FALSE(svg.contains(QLatin1Char('\n')));
}

TEST(InkSvgExport, LayersGroupTranslucentOnesAndDropHiddenAndUnknown) {
    // The last digit of each colour is the stroke's id, which makes a stroke easy to find in the
    // text. Layer 9, used by the third stroke, is in none of the layer lists.
    const QList<InkStroke> strokes{line(1, {0, 0}, {5, 5}, 0xFF000001, 1), line(2, {0, 0}, {5, 5}, 0xFF000002, 2),
                                   line(3, {0, 0}, {5, 5}, 0xFF000003, 9), line(4, {0, 0}, {5, 5}, 0xFF000004, 3)};
    // Translucent visible layer: its strokes in a group; the hidden one and the unknown id are gone.
    const QString half = InkSvgExporter::exportToSvg(
        canvas(10, 10, {layer(1, true, 1), layer(2, true, 0.5), layer(3, false, 1)}), strokes);
    // The group has to open directly before a path, and its opacity is that of the layer.
    EXPECT_TRUE(half.contains(QStringLiteral(R"(<g opacity="0.50"><path)")));
    EXPECT_TRUE(half.contains(QStringLiteral("#000001")));
    EXPECT_FALSE(half.contains(QStringLiteral("#000003")));
    EXPECT_FALSE(half.contains(QStringLiteral("#000004")));
    EXPECT_EQ(half.count(QStringLiteral("</g>")), 1);
    // A hidden translucent layer beside opaque visible ones: layer by layer, no group.
    const QString hidden = InkSvgExporter::exportToSvg(canvas(10, 10, {layer(1, true, 1), layer(2, false, 0.5)}), strokes);
    EXPECT_FALSE(hidden.contains(QStringLiteral("<g")));
    // Layer by layer, only the stroke on layer 1 is left: layer 2 is hidden, and layers 9 and 3
    // are not in this canvas.
    EXPECT_EQ(hidden.count(QStringLiteral("<path")), 1);
    // No layers: everything in list order.
    const QString all = InkSvgExporter::exportToSvg(canvas(10, 10), strokes);
    EXPECT_EQ(all.count(QStringLiteral("<path")), 4);
    // Without layers an unknown layer id no longer drops a stroke. The stroke on layer 9 also
    // stays ahead of the one on layer 3, so nothing is sorted by layer.
    EXPECT_LT(all.indexOf(QStringLiteral("#000003")), all.indexOf(QStringLiteral("#000004")));
}

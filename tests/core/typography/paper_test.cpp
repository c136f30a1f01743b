/*
 * Checks the lines and backgrounds of paper by what they draw. Geometry, pens and alphas are
 * compared through a RecordingDevice, which gives back the drawing calls as items; draw() does
 * this for one line and record() for a whole painter, while only() and horizontalLineYs() pick out
 * the items of interest. What recorded calls can't show, such as blur, blending and clipping, is
 * read from the pixels of an image made by render(). The line styles come first, since the papers
 * take a style name for their own lines.
 */
#include "core/typography/paper_background.h"
#include "core/typography/paper_line_styles.h"
#include "recording_device.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace zd;
using namespace zd::test;

namespace {

std::vector<Recorded> draw(const QString &style, QPointF from, QPointF to, QColor color = Qt::black, double width = 1) {
    RecordingDevice device;
    {
        // The inner scope ends the painter before the items are read.
        QPainter painter(&device);
        drawLineByStyle(painter, from, to, color, style, width);
    }
    return device.items();
}

std::vector<Recorded> only(const std::vector<Recorded> &items, Recorded::Kind kind) {
    std::vector<Recorded> out;
    for (const auto &r : items)
        if (r.kind == kind) out.push_back(r);
    return out;
}

TEST(LineStyles, DashesDotsAndPatternsAlongTheSegment) {
    // Dots stand every 6 along the segment and the end counts: 0, 6 and 12 make three.
    const auto dotted = draw("dotted", {0, 10}, {12, 10});
    ASSERT_EQ(dotted.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dotted[size_t(i)].kind, Recorded::ellipse);
        EXPECT_NEAR(dotted[size_t(i)].rectValue.center().x(), 6.0 * i, 1e-9);
        EXPECT_NEAR(dotted[size_t(i)].rectValue.width(), 1.2, 1e-9) << "radius max(1.2, w) / 2";
        EXPECT_EQ(dotted[size_t(i)].brush.style(), Qt::NoBrush);
    }
    // Dashes of 8 with gaps of 6; the second starts at 14 and is cut off at the end, 20.
    const auto dashed = draw("dashed", {0, 10}, {20, 10});
    ASSERT_EQ(dashed.size(), 2u);
    EXPECT_EQ(dashed[0].lineValue, QLineF(0, 10, 8, 10));
    EXPECT_EQ(dashed[1].lineValue, QLineF(14, 10, 20, 10));
    EXPECT_EQ(dashed[0].pen.capStyle(), Qt::RoundCap);

    // After a dash of 10 the dot stands at 16 and the next dash starts at 24. The next dot would
    // fall on 40, the very end, and isn't drawn, unlike the last dot of a dotted line.
    const auto dashdot = draw("dashdot", {0, 0}, {40, 0}, Qt::black, 3);
    ASSERT_EQ(dashdot.size(), 3u);
    EXPECT_EQ(dashdot[0].lineValue, QLineF(0, 0, 10, 0));
    EXPECT_EQ(dashdot[1].kind, Recorded::ellipse);
    EXPECT_NEAR(dashdot[1].rectValue.center().x(), 16, 1e-9);
    EXPECT_NEAR(dashdot[1].rectValue.width(), 2 * 1.8, 1e-9) << "radius max(1.2, 0.6 × 3)";
    EXPECT_EQ(dashdot[2].lineValue, QLineF(24, 0, 34, 0));

    const auto dashdot2 = draw("dashdot2", {0, 0}, {40, 0});
    ASSERT_EQ(dashdot2.size(), 4u); // dash 0–10, dots at 16 and 24, dash from 32
    EXPECT_NEAR(dashdot2[2].rectValue.center().x(), 24, 1e-9);
    EXPECT_EQ(dashdot2[3].lineValue, QLineF(32, 0, 40, 0));

    // A vertical segment follows its own direction.
    const auto down = draw("dashed", {5, 0}, {5, 20});
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(down[1].lineValue, QLineF(5, 14, 5, 20));
}

TEST(LineStyles, RailsWavesAndZigzags) {
    const auto dbl = draw("double", {0, 10}, {50, 10}, Qt::black, 2);
    ASSERT_EQ(dbl.size(), 2u);
    EXPECT_EQ(dbl[0].lineValue, QLineF(0, 11.6, 50, 11.6)) << "gap max(2, 1.6 × 2) split along the downward normal";
    EXPECT_EQ(dbl[1].lineValue, QLineF(0, 8.4, 50, 8.4));
    const auto rail = draw("rail", {0, 10}, {50, 10}, Qt::black, 1);
    ASSERT_EQ(rail.size(), 2u);
    EXPECT_EQ(rail[0].pen.capStyle(), Qt::FlatCap);
    EXPECT_DOUBLE_EQ(rail[0].pen.widthF(), 0.8);
    EXPECT_DOUBLE_EQ(rail[0].lineValue.y1(), 11);
    const auto thin = draw("doublethin", {0, 0}, {50, 0}, Qt::black, 1);
    EXPECT_DOUBLE_EQ(thin[0].pen.widthF(), 0.6);

    // 24 is one full wave: the curve is at 10 + 1.2 × sin 60° ≈ 11.04 for x 4, crosses the segment
    // at 12 and returns to it at 24.
    const auto wavy = draw("wavy", {0, 10}, {24, 10}, Qt::black, 1);
    ASSERT_EQ(wavy.size(), 1u);
    const QPainterPath &w = wavy[0].pathValue;
    // Points every 4 along the segment, displaced by A sin(2πt/λ); it ends at the end point.
    const auto yAt = [&](double x) {
        for (int i = 0; i < w.elementCount(); ++i)
            if (std::abs(w.elementAt(i).x - x) < 1e-9) return w.elementAt(i).y;
        // No expected y is near -1, so a missing sample fails the comparison.
        return -1.0;
    };
    EXPECT_NEAR(yAt(4), 10 + 1.2 * std::sin(2 * M_PI * 4 / 24), 1e-9);
    EXPECT_NEAR(yAt(12), 10, 1e-9);
    EXPECT_NEAR(yAt(20), 10 + 1.2 * std::sin(2 * M_PI * 20 / 24), 1e-9);
    EXPECT_EQ(QPointF(w.elementAt(0)), QPointF(0, 10));
    EXPECT_NEAR(w.elementAt(w.elementCount() - 1).x, 24, 1e-9);
    EXPECT_NEAR(w.elementAt(w.elementCount() - 1).y, 10, 1e-9);
    const auto soft = draw("softwave", {0, 10}, {36, 10}, Qt::black, 0.5);
    ASSERT_EQ(soft.size(), 1u);
    EXPECT_NEAR(soft[0].pathValue.elementAt(1).y, 10 + 0.8 * std::sin(2 * M_PI * 4 / 36), 1e-9);

    // Corners come every 12, by turns 1.8 to either side. The last step is cut to 30 but keeps its
    // full height, so this zigzag doesn't end on the segment.
    const auto zz = draw("zigzag", {0, 0}, {30, 0}, Qt::black, 1);
    ASSERT_EQ(zz.size(), 1u);
    const QPainterPath &z = zz[0].pathValue;
    ASSERT_EQ(z.elementCount(), 4);
    EXPECT_EQ(QPointF(z.elementAt(1)), QPointF(12, 1.8));
    EXPECT_EQ(QPointF(z.elementAt(2)), QPointF(24, -1.8));
    EXPECT_EQ(QPointF(z.elementAt(3)), QPointF(30, 1.8));
}

TEST(LineStyles, OpacitiesAreSetNotScaled) {
    // The faint colour has alpha 0.1. A style with an opacity of its own replaces it: ruled gives
    // 0.9 × 255 ≈ 230, where scaling would give 23.
    const QColor faint = withOpacitySet(QColor(200, 0, 0), 0.1);
    const auto ruled = draw("ruled", {0, 0}, {10, 0}, faint);
    ASSERT_EQ(ruled.size(), 1u);
    EXPECT_EQ(ruled[0].pen.color().alpha(), 230);
    EXPECT_EQ(ruled[0].pen.color().red(), 200);
    const auto light = draw("dottedlight", {0, 0}, {14, 0}, faint, 2);
    ASSERT_EQ(light.size(), 3u);
    EXPECT_EQ(light[0].pen.color().alpha(), 153);
    EXPECT_NEAR(light[0].rectValue.width(), 1.8, 1e-9);

    // Each dash is fainter than the one before: 184 and 112 are 0.72 and 0.44 of 255.
    const auto fade = draw("dashfade", {0, 0}, {40, 0});
    ASSERT_EQ(fade.size(), 3u);
    EXPECT_EQ(fade[0].pen.color().alpha(), 255);
    EXPECT_EQ(fade[1].pen.color().alpha(), 184);
    EXPECT_EQ(fade[2].pen.color().alpha(), 112);
    EXPECT_EQ(fade[2].lineValue, QLineF(32, 0, 40, 0));
    EXPECT_EQ(fade[0].pen.capStyle(), Qt::FlatCap);

    const auto hair = draw("hair", {0, 0}, {10, 0}, Qt::black, 1);
    EXPECT_DOUBLE_EQ(hair[0].pen.widthF(), 0.6);

    // Besides the image there are two lines: the coloured one, and a white highlight moved 0.8 up
    // and to the left.
    const auto embossed = draw("embossed", {0, 10}, {30, 10}, Qt::blue, 1);
    ASSERT_EQ(only(embossed, Recorded::image).size(), 1u) << "the blurred shadow";
    const auto lines = only(embossed, Recorded::line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].pen.color(), withOpacitySet(Qt::blue, 0.75));
    EXPECT_EQ(lines[1].lineValue, QLineF(-0.8, 9.2, 29.2, 9.2));
    EXPECT_EQ(lines[1].pen.color(), withOpacitySet(Qt::white, 0.8));
}

TEST(LineStyles, ZeroLengthAndNames) {
    // A pattern needs a direction, which a segment without length doesn't have, so these styles
    // draw nothing. Plain lines still make one call.
    for (const char *style : {"dashed", "dotted", "dashdot", "double", "wavy", "zigzag", "dashfade", "sketch", "rail"})
        EXPECT_TRUE(draw(style, {5, 5}, {5, 5}).empty()) << style;
    for (const char *style : {"solid", "hair", "ruled"}) EXPECT_EQ(draw(style, {5, 5}, {5, 5}).size(), 1u) << style;
    for (const char *style : {"shadow", "embossed"}) EXPECT_FALSE(only(draw(style, {5, 5}, {5, 5}), Recorded::line).empty());
    EXPECT_TRUE(draw("none", {0, 0}, {10, 0}).empty());

    // Stored names are trimmed and lowercased, and the Chinese names that are known become ids.
    // Other names pass through, as 规则线 does here.
    struct Case {
        QString stored, id;
    } const names[] = {{" SOLID ", "solid"}, {"虚线", "dashed"},     {"双点划", "dashdot2"}, {"柔波线", "softwave"},
                       {"横格纸", "ruled"},   {"横格线", "ruled"},    {"规则线", "规则线"},    {"Unknown", "unknown"}};
    for (const auto &c : names) EXPECT_EQ(normalizeLineStyle(c.stored), c.id) << c.stored.toStdString();
    EXPECT_EQ(draw(" Dashed", {0, 0}, {20, 0}).size(), 2u);
    // A name that is no known style draws a plain line: alpha 0.1 stays at 26, where ruled would
    // set 230.
    const auto plain = draw("规则线", {0, 0}, {20, 0}, withOpacitySet(Qt::black, 0.1));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].pen.color().alpha(), 26) << "a plain line keeps the colour's own alpha";
}

TEST(LineStyles, SketchIsTheSameEveryTime) {
    // The strokes are uneven but repeatable: the same arguments give the same paths and widths, so
    // a repaint doesn't change the picture.
    const auto a = draw("sketch", {3, 7}, {90, 7}, Qt::black, 2);
    const auto b = draw("sketch", {3, 7}, {90, 7}, Qt::black, 2);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i].pathValue, b[i].pathValue);
        EXPECT_EQ(a[i].pen.widthF(), b[i].pen.widthF());
        // A start and ten steps. Each width lies between 0.8 and 1.2 times the 2 asked for, and no
        // later point strays more than 2 from y 7.
        EXPECT_EQ(a[i].pathValue.elementCount(), 11);
        EXPECT_GE(a[i].pen.widthF(), 1.6);
        EXPECT_LT(a[i].pen.widthF(), 2.4);
        for (int e = 1; e < 11; ++e) EXPECT_LE(std::abs(a[i].pathValue.elementAt(e).y - 7), 2.0);
    }
    EXPECT_EQ(a[0].pen.color().alpha(), 230);
    EXPECT_EQ(a[1].pen.color().alpha(), 102);
    EXPECT_EQ(a[2].pen.color().alpha(), 102);
    const auto other = draw("sketch", {3, 8}, {90, 8}, Qt::black, 2);
    // The second path is moved back up by 1, so a mere shift would compare equal; the strokes
    // themselves must differ.
    EXPECT_NE(other[0].pathValue.translated(0, -1), a[0].pathValue) << "another seed, another hand";
}

TEST(LineStyles, LabelsFollowTheTranslationSet) {
    const auto zh = getLineStyleLabels(TranslationSet::chinese);
    const auto en = getLineStyleLabels(TranslationSet::english);
    const auto fr = getLineStyleLabels(TranslationSet::french);
    const auto de = getLineStyleLabels(TranslationSet::german);
    ASSERT_EQ(en.size(), 19u);
    EXPECT_EQ(en.front(), std::make_pair(QStringLiteral("none"), QStringLiteral("None")));
    EXPECT_EQ(en.back(), std::make_pair(QStringLiteral("sketch"), QStringLiteral("Sketch")));
    EXPECT_EQ(zh[9], std::make_pair(QStringLiteral("ruled"), QStringLiteral("规则线")));
    EXPECT_EQ(de[12].second, QStringLiteral("Dünne Doppellinie"));
    // For the line styles French gets the English labels.
    EXPECT_EQ(fr, en);
    EXPECT_EQ(translationSetFor("zh_CN"), TranslationSet::chinese);
    EXPECT_EQ(translationSetFor("de_AT"), TranslationSet::german);
    EXPECT_EQ(translationSetFor("fr_FR"), TranslationSet::french);
    EXPECT_EQ(translationSetFor("en_GB"), TranslationSet::english);
    const auto papers = getPaperLabels(TranslationSet::german);
    ASSERT_EQ(papers.size(), 8u);
    EXPECT_EQ(papers[3], std::make_pair(QStringLiteral("dotgrid"), QStringLiteral("Punktraster")));
    EXPECT_EQ(getPaperLabels(TranslationSet::chinese)[7].second, QStringLiteral("牛皮纸"));
    EXPECT_EQ(getPaperLabels(TranslationSet::french)[5].second, QStringLiteral("Todo List"));
}

TEST(Paper, HexColours) {
    // Eight digits carry the alpha first, six are opaque. Nothing after the # gives a transparent
    // colour, while digits that can't be read give opaque white.
    EXPECT_EQ(hex("#FFF"), QColor::fromRgba(0xFFFFFFFF));
    EXPECT_EQ(hex(""), QColor(0, 0, 0, 0));
    EXPECT_EQ(hex("##"), QColor(0, 0, 0, 0));
    EXPECT_EQ(hex("#80FF0000"), QColor(255, 0, 0, 128));
    EXPECT_EQ(hex("00FF00"), QColor(0, 255, 0));
    EXPECT_EQ(hex("#zzzzzz"), QColor::fromRgba(0xFFFFFFFF));
}

// Exact equality tells rows from margins and other vertical lines, as a row has one y for both
// ends. The values keep the drawing order, which the comparisons rely on.
std::vector<double> horizontalLineYs(const std::vector<Recorded> &items) {
    std::vector<double> ys;
    for (const auto &r : items)
        if (r.kind == Recorded::line && r.lineValue.y1() == r.lineValue.y2()) ys.push_back(r.lineValue.y1());
    return ys;
}

// Takes any type with a paint(QPainter &, QSizeF), so the paper kinds need no common base.
template <class Painter> std::vector<Recorded> record(const Painter &p, QSizeF size) {
    RecordingDevice device;
    {
        QPainter painter(&device);
        p.paint(painter, size);
    }
    return device.items();
}

TEST(Paper, RowsGridsAndCornellGeometry) {
    PaperBackground lined{"line", "#FFFFFF", "#000000", "solid", 8, 0, false, false, true};
    EXPECT_EQ(horizontalLineYs(record(lined, {50, 70})), (std::vector<double>{20, 40, 60})) << "spacing raised to 20";
    // A spacing of 0 would never move on to the next row, so nothing is drawn.
    EXPECT_TRUE(record(PaperRows{"line", "", "solid", 0, {}}, {50, 70}).empty());
    // PaperRows leaves a grid alone and draws nothing for it.
    EXPECT_TRUE(record(PaperRows{"grid", "", "solid", 10, {}}, {50, 70}).empty());
    EXPECT_EQ(horizontalLineYs(record(PaperRows{"todo", "", "solid", 10, 5.0}, {50, 30})), (std::vector<double>{5, 15, 25}));
    EXPECT_EQ(record(PaperRows{"line", "", "solid", 10, {}}, {50, 30})[0].pen.color(), withOpacitySet(Qt::black, 0.1));

    // The three phases are equal modulo 20, the negative one too, and move the lines up by 5: the
    // first is at 15.
    for (const double phase : {5.0, 25.0, -15.0}) {
        GridPaperPainter grid{Qt::white, Qt::black, "solid", GridType::full, 20, phase};
        const auto ys = horizontalLineYs(record(grid, {45, 60}));
        EXPECT_EQ(ys, (std::vector<double>{15, 35, 55})) << phase;
    }
    // The phase acts on y alone; the columns stay at 20 and 40.
    GridPaperPainter vertical{Qt::white, Qt::black, "solid", GridType::verticalOnly, 20, 5};
    const auto v = record(vertical, {45, 60});
    EXPECT_TRUE(horizontalLineYs(v).empty());
    EXPECT_EQ(only(v, Recorded::line).size(), 2u) << "x 20 and 40";
    GridPaperPainter dots{Qt::white, Qt::red, "solid", GridType::dots, 20, 0};
    const auto d = only(record(dots, {60, 41}), Recorded::ellipse);
    ASSERT_EQ(d.size(), 4u) << "x 20, 40 and y 20, 40: below 60 and 41";
    EXPECT_EQ(d[0].brush.color(), QColor(Qt::red));
    EXPECT_EQ(d[0].rectValue, QRectF(19, 19, 2, 2));

    // One line lies two spacings below the top and one two spacings above the bottom: 40 and 60 at
    // height 100, 40 and 80 at 120. At 80 both would fall on 40, and neither is drawn.
    CornellPaperPainter cornell{Qt::white, Qt::black, "dashed", 20};
    EXPECT_EQ(horizontalLineYs(record(cornell, {100, 80})), std::vector<double>{});
    EXPECT_EQ(horizontalLineYs(record(cornell, {100, 100})), (std::vector<double>{40, 60}));
    const auto tall = record(cornell, {100, 120});
    EXPECT_EQ(horizontalLineYs(tall), (std::vector<double>{40, 80}));
    const auto cornellLines = only(tall, Recorded::line);
    ASSERT_EQ(cornellLines.size(), 3u) << "always solid whatever the style";
    EXPECT_EQ(cornellLines[0].lineValue, QLineF(25, 0, 25, 120));
    EXPECT_DOUBLE_EQ(cornellLines[0].pen.widthF(), 1.5);
    EXPECT_DOUBLE_EQ(cornellLines[1].pen.widthF(), 1.6);

    // "todo" on a page without its margin is plain paper with rows; an ink canvas always
    // has the margin.
    PaperBackground todo{"todo", "#FFFFFF", "#000000", "solid", 20, 0, false, false, true};
    const auto plainTodo = record(todo, {100, 50});
    EXPECT_EQ(only(plainTodo, Recorded::line).size(), 2u);
    EXPECT_EQ(horizontalLineYs(plainTodo).size(), 2u);
    RecordingDevice device;
    {
        QPainter painter(&device);
        paintInkCanvasPaper(painter, {100, 50}, "#000000", "solid", Qt::white, "todo", 8);
    }
    const auto inkTodo = only(device.items(), Recorded::line);
    // The margin and rows at 20 and 40: the spacing of 8 is raised to 20 here as well, or there
    // would be six rows.
    ASSERT_EQ(inkTodo.size(), 3u);
    EXPECT_EQ(inkTodo[0].lineValue, QLineF(24, 0, 24, 50));
    EXPECT_EQ(inkTodo[0].pen.color().alpha(), 77);
}

QImage render(const std::function<void(QPainter &)> &paint, QSize size = QSize(120, 120)) {
    QImage image(size, QImage::Format_ARGB32);
    // The magenta shows where nothing was painted.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

TEST(Paper, PixelsOfPaperKinds) {
    const auto page = [](const QString &style) {
        return render([&](QPainter &p) {
            PaperBackground{style, "#FFFFFF", "#000000", "solid", 20, 0, true, false, true}.paint(p, QSizeF(120, 120));
        });
    };
    // Cream and kraft show their own tone although the page is asked for in white.
    EXPECT_EQ(page("cream").pixel(60, 50), 0xFFFFFBF2);
    EXPECT_EQ(page("kraft").pixel(60, 50), 0xFFFAE7CF);
    EXPECT_EQ(page("blank").pixel(60, 50), 0xFFFFFFFF);
    EXPECT_EQ(page("unknown").pixel(60, 20), 0xFFFFFFFF);
    const QImage lined = page("line");
    EXPECT_LT(qGray(lined.pixel(60, 20)), 160) << "a row line at y 20";
    EXPECT_EQ(lined.pixel(60, 30), 0xFFFFFFFF);
    const QImage grid = page("grid");
    EXPECT_LT(qGray(grid.pixel(20, 30)), 160) << "a vertical grid line";
    EXPECT_LT(qGray(grid.pixel(30, 20)), 160);
    const QImage dots = page("dotgrid");
    EXPECT_LT(qGray(dots.pixel(20, 20)), 200);
    EXPECT_EQ(dots.pixel(30, 20), 0xFFFFFFFF);
    const QImage todo = page("todo");
    // At y 10 no row is near, so only the margin can darken this pixel.
    const QRgb margin = todo.pixel(24, 10);
    EXPECT_LT(qGray(margin), 255);
    EXPECT_GT(qGray(margin), 120) << "the margin line at opacity 0.3";

    // Night paper through an eight-digit colour.
    const QImage night = render([](QPainter &p) {
        PaperBackground{"blank", "#FF202020", "", "solid", 20, 0, false, false, false}.paint(p, QSizeF(120, 120));
    });
    EXPECT_EQ(night.pixel(5, 5), 0xFF202020);
}

TEST(Paper, LinedBackgroundSnapsToDevicePixelsAndSkipsTheHeader) {
    for (const double ratio : {1.0, 2.0, 3.0}) {
        LinedBgPainter p;
        p.lineHeight = 100;
        p.baseline = 10.3;
        p.color = Qt::black;
        p.lineStyle = "solid";
        p.devicePixelRatio = ratio;
        const auto ys = horizontalLineYs(record(p, {50, 50}));
        ASSERT_EQ(ys.size(), 1u);
        // 10.3 is 10.3, 20.6 and 30.9 device pixels, and the line goes to 10.5, 21 and 31.5. A
        // line an odd number of pixels wide is sharp when centred on a half pixel, one of even
        // width on a whole one.
        const double expected = ratio == 3.0 ? (31 + 0.5) / 3 : 10.5;
        EXPECT_NEAR(ys[0], expected, 1e-9) << ratio;
    }
    auto header = std::make_shared<HeightNotifier>();
    header->setValue(120);
    LinedBgPainter p;
    p.lineHeight = 30;
    p.baseline = 20;
    p.topPadding = 40;
    p.color = Qt::black;
    p.lineStyle = "solid";
    p.skipDocTop = header;
    // The header's 120 and the top padding of 40.
    EXPECT_DOUBLE_EQ(p.clipTop(), 160);
    const auto ys = horizontalLineYs(record(p, {50, 300}));
    ASSERT_FALSE(ys.empty());
    EXPECT_GE(ys.front(), 160);
    EXPECT_NEAR(ys.front(), 180.5, 1e-9) << "rows at 60.5, 90.5 … only from 160 on";
    const QImage image = render([&](QPainter &painter) { p.paint(painter, QSizeF(120, 300)); }, QSize(120, 300));
    // Still the magenta of render(): the clip keeps the rows off the header. ASSERT ends the test
    // at the first wrong pixel and saves up to 160 messages.
    for (int y = 0; y < 160; ++y) ASSERT_EQ(image.pixel(60, y), 0xFFFF00FF) << y;
    EXPECT_LT(qGray(image.pixel(60, 180)), 200);
    p.scrollOffset = 200;
    // 160 - 200 is negative: the header has scrolled away and the clip starts at the top.
    EXPECT_DOUBLE_EQ(p.clipTop(), 0);
    const auto scrolled = horizontalLineYs(record(p, {50, 100}));
    ASSERT_FALSE(scrolled.empty());
    // 20 + 40 − 200 = −140 moves down by whole rows to −20; the first drawn row is at 10.
    EXPECT_NEAR(scrolled.front(), 10.5, 1e-9);
    LinedBgPainter none = p;
    // Rows 0 apart would never reach the bottom, so nothing is drawn.
    none.lineHeight = 0;
    EXPECT_TRUE(record(none, {50, 100}).empty());

    LinedBgPainter same = p;
    EXPECT_FALSE(same.shouldRepaint(p));
    same.skipDocTop = std::make_shared<HeightNotifier>();
    EXPECT_TRUE(same.shouldRepaint(p));
    EXPECT_TRUE((GridPaperPainter{Qt::white, Qt::black, "solid", GridType::full, 20, 0})
                    .shouldRepaint(GridPaperPainter{Qt::white, Qt::black, "solid", GridType::dots, 20, 0}));
}

TEST(Paper, ShadowIsBlurred) {
    const QImage image = render([](QPainter &p) {
        p.fillRect(QRect(0, 0, 120, 120), Qt::white);
        // At width 2 the line covers y 49 to 51, so the pixels read from 52 on can show only the
        // shadow, which is gone by 60.
        drawLineByStyle(p, QPointF(10, 50), QPointF(110, 50), Qt::blue, "shadow", 2);
    });
    // The line itself, then a soft shadow fading over a few pixels below it.
    EXPECT_LT(qRed(image.pixel(60, 50)), 80);
    const int justBelow = qGray(image.pixel(60, 52));
    const int further = qGray(image.pixel(60, 54));
    EXPECT_LT(justBelow, 255);
    EXPECT_GT(further, justBelow);
    EXPECT_EQ(qGray(image.pixel(60, 60)), 255);
}

} // namespace

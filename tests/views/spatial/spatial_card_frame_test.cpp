/*
 * Checks how cards are outlined, inset, framed, clipped and repainted, partly from computed
 * geometry and partly from painted pixels. The pixel tests paint into a white image in memory
 * through paintFrame() or paintCard() and then read single pixels, with a tolerance for soft
 * edges. Border, fill and content get clearly different colours, so a pixel tells which part
 * covers it. Expected numbers are worked out for fixed card sizes such as 200 by 100, so changing
 * a size or an offset means working them out again.
 */
#include "core/canvas/canvas_shape_path.h"
#include "views/spatial/shaped_card.h"
#include "views/spatial/spatial_card_frame.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

namespace zd {
namespace {

// A new QImage has undefined content, so it is filled before a test paints on it or compares whole
// images.
QImage blank(int w, int h, QColor color = Qt::white) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Compares red, green and blue one by one and leaves alpha out. The default tolerance accepts
// pixels that antialiasing has mixed slightly; stricter checks pass a smaller value such as 2.
bool isColor(QRgb px, QColor want, int tolerance = 40) {
    return std::abs(qRed(px) - want.red()) <= tolerance && std::abs(qGreen(px) - want.green()) <= tolerance &&
           std::abs(qBlue(px) - want.blue()) <= tolerance;
}

// --- outlines and insets --------------------------------------------------------------------------

TEST(SpatialCardShape, OutlinesByShape) {
    const QRectF r(0, 0, 200, 100);
    const QPainterPath hex = spatialCardShapePath(QStringLiteral("hexagon"), r);
    const QPolygonF points = hex.toFillPolygon();
    // The slanted sides meet the upright ones at a quarter and three quarters of the height, 25
    // and 75 for 100. The edges are straight, so the fill polygon holds the corners themselves.
    const QList<QPointF> want = {{100, 0}, {200, 25}, {200, 75}, {100, 100}, {0, 75}, {0, 25}};
    for (const QPointF &p : want)
        EXPECT_TRUE(points.contains(p)) << p.x() << "," << p.y();
    // The canvas hexagon is another one: its corners lie on the inscribed ellipse.
    EXPECT_NE(CanvasShapePath::getPath(QStringLiteral("hexagon"), r), hex);
    // "rounded" has radius 8 here and 12 on the canvas; unknown names follow the canvas.
    const QPainterPath rounded = spatialCardShapePath(QStringLiteral("rounded"), r);
    // With radius 8 the corner's centre is (8, 8) and (3, 3) lies 7.07 from it, inside. With
    // radius 12 the centre is (12, 12) and the distance 12.73, outside. So this one point tells
    // the two radii apart.
    EXPECT_TRUE(rounded.contains(QPointF(3, 3)));
    EXPECT_FALSE(CanvasShapePath::getPath(QStringLiteral("rounded"), r).contains(QPointF(3, 3)));
    EXPECT_EQ(spatialCardShapePath(QStringLiteral("blob"), r), CanvasShapePath::getPath(QStringLiteral("blob"), r));
    for (const char *s : {"rect", "circle", "diamond", "capsule"})
        EXPECT_EQ(spatialCardShapePath(QString::fromLatin1(s), r), CanvasShapePath::getPath(QString::fromLatin1(s), r)) << s;
}

TEST(SpatialCardShape, InsetsByShape) {
    struct Case {
        const char *shape;
        SpatialShapeInset want;
    };
    // The values are v, h and f for a card 200 wide. f is a share of the content height that is
    // added to v above and below, as the layout test that follows works out.
    const Case cases[] = {{"circle", {6, 30, 0.2}}, {"diamond", {6, 56, 0.39}}, {"hexagon", {6, 40, 0.22}},
                          {"capsule", {8, 18, 0}},  {"rounded", {6, 10, 0}},   {"rect", {6, 10, 0}}};
    for (const Case &c : cases) {
        const SpatialShapeInset got = spatialShapeInset(QString::fromLatin1(c.shape), 200);
        EXPECT_DOUBLE_EQ(got.v, c.want.v) << c.shape;
        EXPECT_NEAR(got.h, c.want.h, 1e-9) << c.shape;
        EXPECT_DOUBLE_EQ(got.f, c.want.f) << c.shape;
    }
}

TEST(SpatialCardShape, InsetLayoutCentresTheContent) {
    const auto fixed40 = [](double) { return 40.0; };
    // h takes 56 from both sides of 200 and leaves 88. Above and below, v and f give 6 + 0.39 × 40
    // = 21.6, so the height is 40 + 2 × 21.6 = 83.2.
    const SpatialShapeInsetLayout d = layoutSpatialShapeInset(QStringLiteral("diamond"), 200, fixed40);
    EXPECT_NEAR(d.child.x(), 56, 1e-9);
    EXPECT_NEAR(d.child.y(), 21.6, 1e-9);
    EXPECT_NEAR(d.child.width(), 88, 1e-9);
    EXPECT_NEAR(d.size.height(), 83.2, 1e-9);
    EXPECT_EQ(d.size.width(), 200);

    // Starting at -1 shows whether the callback ran at all: with an endless width the content is
    // still measured, and the width offered to it is 0.
    double offered = -1;
    const SpatialShapeInsetLayout unbounded =
        layoutSpatialShapeInset(QStringLiteral("rounded"), std::numeric_limits<double>::infinity(), [&](double w) {
            offered = w;
            return 10.0;
        });
    EXPECT_EQ(unbounded.size.width(), 0);
    EXPECT_EQ(offered, 0);
    // Without a measuring callback the size keeps its width and has no height, not even the 2 × 6
    // of spacing.
    EXPECT_EQ(layoutSpatialShapeInset(QStringLiteral("rounded"), 300, {}).size, QSizeF(300, 0));
}

TEST(SpatialCardShape, InsetBoxLaysOutItsChildAgainOnlyForAnotherShape) {
    auto *child = new QWidget;
    child->setFixedHeight(40);
    SpatialShapeInsetBox box(QStringLiteral("diamond"), child);
    // Widgets sit on whole pixels, so the layout's height of 83.2 becomes 84 and the child's top
    // of 21.6 becomes 22.
    EXPECT_EQ(box.heightForWidth(200), 84);
    box.resize(200, 84);
    box.show();
    EXPECT_EQ(child->geometry(), QRect(56, 22, 88, 40));
    // Read after show(), so that a layout caused by showing the box is not counted. The same shape
    // must then leave the count alone, and another must raise it by one.
    const int before = box.layoutCount();
    box.setShape(QStringLiteral("diamond"));
    EXPECT_EQ(box.layoutCount(), before);
    box.setShape(QStringLiteral("capsule"));
    EXPECT_EQ(box.layoutCount(), before + 1);
    // The capsule has h 18 and v 8 with no share of the height, so the child moves to (18, 8) and
    // is 200 - 36 = 164 wide.
    EXPECT_EQ(child->geometry(), QRect(18, 8, 164, 40));
}

// --- frame painter --------------------------------------------------------------------------------

SpatialCardLook look(const char *frame, const char *shape = "rounded", std::optional<QColor> fill = std::nullopt,
                     QColor border = QColor(220, 0, 0)) {
    SpatialCardLook l;
    l.frame = QString::fromLatin1(frame);
    l.shape = QString::fromLatin1(shape);
    l.fill = fill;
    // The default red has no green or blue in it, which lets tests find border ink by comparing
    // red with green.
    l.border = border;
    return l;
}

// The card's origin lies at (10, 10) unless told otherwise, so image row 10 is the card's first
// row and a stroke outside the card would be visible.
QImage paintFrame(const SpatialCardFramePainter &p, QSize card, QSize image, QPoint at = {10, 10}) {
    QImage img = blank(image.width(), image.height());
    QPainter painter(&img);
    painter.translate(at);
    p.paint(painter, QSizeF(card));
    painter.end();
    return img;
}

TEST(SpatialCardFrame, SketchSegmentsAreBounded) {
    // A segment per 10 units of length, rounded up and held between 8 and 400: 50 would give 5 and
    // is raised to 8, 101 gives 11, and 90000 is cut to 400.
    EXPECT_EQ(spatialSketchSegments(50), 8);
    EXPECT_EQ(spatialSketchSegments(101), 11);
    EXPECT_EQ(spatialSketchSegments(4000), 400);
    EXPECT_EQ(spatialSketchSegments(90000), 400);
}

TEST(SpatialCardFrame, ZeroSizeSketchDrawsNothing) {
    const SpatialCardFramePainter p(look("sketch"), Qt::white, 7);
    const QImage img = paintFrame(p, QSize(0, 0), QSize(20, 20));
    EXPECT_EQ(img, blank(20, 20));
    EXPECT_TRUE(p.sketchPass(QPainterPath(), 0, 1, 2).isEmpty());
}

TEST(SpatialCardFrame, SketchWobblesWithinItsBandAndRepeatsForTheSeed) {
    const SpatialCardFramePainter p(look("sketch", "rect"), Qt::white, spatialCardSeed(QStringLiteral("card-1")));
    // A 200 by 100 card inset by 0.75, half the sketch stroke of 1.5.
    const QRectF r(0.75, 0.75, 198.5, 98.5);
    const QPainterPath outline = spatialCardShapePath(QStringLiteral("rect"), r);
    const QList<QPointF> pass = p.sketchPass(outline, 0.37, 2.5, 4.0);
    const int n = spatialSketchSegments(outline.length());
    // The outline is 2 × (198.5 + 98.5) = 594 long, which makes 60 segments and so 62 points.
    ASSERT_EQ(pass.size(), n + 2);
    for (const QPointF &pt : pass) {
        const double dx = std::min(std::abs(pt.x() - r.left()), std::abs(pt.x() - r.right()));
        const double dy = std::min(std::abs(pt.y() - r.top()), std::abs(pt.y() - r.bottom()));
        // Near a corner it is unclear which side a point belongs to, so points within 2.5 of two
        // sides meet neither condition below. A point clear of the left and right bands but not of
        // the upper and lower ones belongs to the top or bottom side, and its dy is the wobble.
        const bool insideX = pt.x() > r.left() + 2.5 && pt.x() < r.right() - 2.5;
        const bool insideY = pt.y() > r.top() + 2.5 && pt.y() < r.bottom() - 2.5;
        // Away from the corners the distance to the nearer side is the wobble.
        if (insideX && !insideY) {
            EXPECT_LE(dy, 1.4 + 1e-9);
        }
        if (insideY && !insideX) {
            EXPECT_LE(dx, 1.4 + 1e-9);
        }
    }
    // The wobble comes from the seed: one seed must give the same image twice, another a different
    // one.
    const QImage a = paintFrame(p, QSize(200, 100), QSize(220, 120));
    EXPECT_EQ(a, paintFrame(p, QSize(200, 100), QSize(220, 120)));
    const SpatialCardFramePainter other(look("sketch", "rect"), Qt::white, spatialCardSeed(QStringLiteral("card-2")));
    EXPECT_NE(a, paintFrame(other, QSize(200, 100), QSize(220, 120)));
}

TEST(SpatialCardFrame, SeedIsFnv1aOverCodeUnits) {
    EXPECT_EQ(spatialCardSeed(QString()), 2166136261u);
    // For ASCII text the code units equal the bytes, so the well-known 32-bit FNV-1a results for
    // byte strings apply.
    EXPECT_EQ(spatialCardSeed(QStringLiteral("a")), 0xE40C292Cu);
    EXPECT_EQ(spatialCardSeed(QStringLiteral("foobar")), 0xBF9CF968u);
}

TEST(SpatialCardFrame, StickyHasShadowAndFillButNoStroke) {
    const SpatialCardFramePainter p(look("sticky", "rect", QColor(255, 243, 176)), Qt::white);
    const QImage img = paintFrame(p, QSize(100, 60), QSize(120, 90));
    int reddish = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            // The fill itself has 12 more red than green, 255 against 243, so the limit of 40 lets
            // it pass and still catches the red border.
            if (qRed(px) > qGreen(px) + 40)
                ++reddish;
        }
    EXPECT_EQ(reddish, 0);
    EXPECT_TRUE(isColor(img.pixel(60, 40), QColor(255, 243, 176), 2));
    // Under the bottom edge: the soft shadow darkens the paper.
    EXPECT_LT(qGray(img.pixel(60, 72)), 252);
    // The card ends at row 70. Row 72 must lie in the shadow, while row 88, 18 below the edge, is
    // plain paper again.
    EXPECT_EQ(img.pixel(60, 88), qRgb(255, 255, 255));
}

TEST(SpatialCardFrame, DottedRoundedShowsDotsAlongAnInsetOutline) {
    const SpatialCardFramePainter p(look("dotted"), Qt::white);
    const QImage img = paintFrame(p, QSize(200, 100), QSize(220, 120), QPoint(0, 0));
    // The stroke centre runs 0.8 inside the card; count separate dots along the top edge.
    int runs = 0;
    // A dot can cover several pixels, so a run is counted at its first one. Columns 20 to 179 keep
    // clear of the round corners, and 33 to 36 runs in 160 pixels mean a dot every 4.4 to 4.9
    // pixels.
    bool in = false;
    for (int x = 20; x < 180; ++x) {
        const bool dot = qRed(img.pixel(x, 0)) > qGreen(img.pixel(x, 0)) + 60;
        if (dot && !in)
            ++runs;
        in = dot;
    }
    EXPECT_GE(runs, 33);
    EXPECT_LE(runs, 36);
    EXPECT_TRUE(isColor(img.pixel(100, 4), Qt::white, 2)) << "nothing drawn inside the line";
}

TEST(SpatialCardFrame, FramesStrokeInsideTheCard) {
    struct Case {
        const char *frame;
        double width;
    };
    for (const Case c : {Case{"solid", 1}, Case{"dashed", 1.25}, Case{"dotted", 1.6}, Case{"emphasis", 2},
                         Case{"sketch", 1.5}, Case{"none", 0}, Case{"sticky", 0}})
        EXPECT_EQ(SpatialCardFramePainter::strokeWidthFor(QString::fromLatin1(c.frame)), c.width) << c.frame;
    // The stroke is 2 wide and lies inside the edge, so it covers rows 10 and 11 and leaves row 9
    // white.
    const QImage solid = paintFrame(SpatialCardFramePainter(look("emphasis", "rect"), Qt::white), QSize(100, 50), QSize(120, 70));
    EXPECT_TRUE(isColor(solid.pixel(60, 10), QColor(220, 0, 0), 30)) << "the top stroke lies on the first row";
    EXPECT_TRUE(isColor(solid.pixel(60, 9), Qt::white, 2)) << "nothing outside the card";
}

TEST(SpatialCardFrame, RepaintsOnlyWhenItsInputsChange) {
    const SpatialCardFramePainter a(look("solid"), Qt::white, 1);
    EXPECT_FALSE(a.shouldRepaint(SpatialCardFramePainter(look("solid"), Qt::white, 1)));
    // The seed counts as an input even when the frame is solid.
    EXPECT_TRUE(a.shouldRepaint(SpatialCardFramePainter(look("solid"), Qt::white, 2)));
    EXPECT_TRUE(a.shouldRepaint(SpatialCardFramePainter(look("dashed"), Qt::white, 1)));
    EXPECT_TRUE(a.shouldRepaint(SpatialCardFramePainter(look("solid"), Qt::black, 1)));
    EXPECT_TRUE(SpatialCardFramePainter(look("solid"), QColor(0x20, 0x20, 0x20)).dark());
}

// --- shaped card container ------------------------------------------------------------------------

const QColor kAccent(0x3B, 0x82, 0xF6);
// Accent blue, this grey and the green of paintCard() differ by more than 180 in at least one
// channel, so isColor() can tell them apart even with wide tolerances.
const QColor kFill(0xF0, 0xF0, 0xF0);

QImage paintCard(const ShapedCardContainer &c, QRectF rect, QSize image) {
    QImage img = blank(image.width(), image.height());
    QPainter painter(&img);
    // The callback fills the content area with green, so green pixels show how far the content
    // reaches after clipping.
    c.paint(painter, rect, [](QPainter &p, const QRectF &content) { p.fillRect(content, QColor(0, 200, 0)); });
    painter.end();
    return img;
}

TEST(ShapedCard, BoxShapesAndTheirBorders) {
    ShapedCardContainer c = buildShapedCardContainer(kAccent, kFill, QStringLiteral("dotted"), false, true,
                                                     QStringLiteral("rect"), CardClip::hardEdge, QMarginsF(10, 10, 10, 10));
    EXPECT_EQ(c.borderColor(), kAccent);
    EXPECT_EQ(c.borderWidth(), 1.5);
    EXPECT_EQ(c.shadows().size(), 2);
    EXPECT_EQ(c.contentRect(QRectF(20, 20, 200, 100)), QRectF(30, 30, 180, 80));
    // "dotted" is no border style of canvas cards: a solid line all along the top.
    QImage img = paintCard(c, QRectF(20, 20, 200, 100), QSize(240, 140));
    for (int x = 30; x < 210; x += 7)
        EXPECT_TRUE(isColor(img.pixel(x, 20), kAccent, 60)) << x;
    EXPECT_TRUE(isColor(img.pixel(100, 60), QColor(0, 200, 0), 2)) << "the content";
    // x = 25 lies between the card's edge at 20 and the content at 30.
    EXPECT_TRUE(isColor(img.pixel(25, 60), kFill, 4)) << "fill inside the inner spacing";

    // Dashed rounded: no box border, dashes around the content area.
    c = buildShapedCardContainer(kAccent, kFill, QStringLiteral("dashed"), false, true, std::nullopt, CardClip::none,
                                 QMarginsF(10, 10, 10, 10));
    img = blank(240, 140);
    {
        // No content callback is passed, so the fill stays visible between the dashes. The braces
        // end the painter before the pixels are read.
        QPainter painter(&img);
        c.paint(painter, QRectF(20, 20, 200, 100));
    }
    EXPECT_TRUE(isColor(img.pixel(100, 20), kFill, 4)) << "no border on the box";
    int dashes = 0, gaps = 0;
    for (int x = 40; x < 200; ++x) {
        // Row 30 is the top of the content area, 20 + 10. Blended pixels at the dash ends may
        // match neither colour, so the two counts need not add up to 160.
        if (isColor(img.pixel(x, 30), kAccent, 90))
            ++dashes;
        else if (isColor(img.pixel(x, 30), kFill, 10))
            ++gaps;
    }
    EXPECT_GT(dashes, 60);
    EXPECT_GT(gaps, 30);
}

TEST(ShapedCard, OtherShapesClipToTheOutlineAndDashTheOuterEdge) {
    const ShapedCardContainer c = buildShapedCardContainer(kAccent, kFill, QStringLiteral("dashed"), true, false,
                                                           QStringLiteral("circle"));
    EXPECT_EQ(c.innerSpacing(), CanvasShapePath::shapeInset(QStringLiteral("circle")));
    EXPECT_FALSE(c.isBox());
    const QImage img = paintCard(c, QRectF(20, 20, 200, 200), QSize(240, 240));
    // The content (green) is clipped to the circle even though the clip behaviour is none.
    EXPECT_TRUE(isColor(img.pixel(120, 120), QColor(0, 200, 0), 2));
    // (48, 48) is 72 × 1.414 = 101.8 from the centre at (120, 120), just outside the radius of 100
    // though well inside the card's square.
    EXPECT_FALSE(isColor(img.pixel(48, 48), QColor(0, 200, 0), 60));
    // Dashes on the outer circle: some points of it carry ink, some do not.
    int inked = 0, bare = 0;
    for (int deg = 0; deg < 360; deg += 3) {
        const double a = deg * M_PI / 180;
        const QRgb px = img.pixel(int(std::lround(120 + 100 * std::cos(a))), int(std::lround(120 + 100 * std::sin(a))));
        // White, the grey fill and the green content have equal red and blue, so an excess of blue
        // marks ink in the accent colour.
        if (qBlue(px) > qRed(px) + 15)
            ++inked;
        else
            ++bare;
    }
    EXPECT_GT(inked, 10);
    EXPECT_GT(bare, 10);
}

TEST(ShapedCard, PainterRepaintRules) {
    const ShapeShadowPainter a{QStringLiteral("circle"), spatialCardShadows(false, true, kAccent)};
    EXPECT_FALSE(a.shouldRepaint(a));
    EXPECT_TRUE(a.shouldRepaint(ShapeShadowPainter{QStringLiteral("diamond"), a.shadows}));
    // Hovered to resting keeps one shadow but moves it: that must paint again.
    EXPECT_TRUE(a.shouldRepaint(ShapeShadowPainter{QStringLiteral("circle"), spatialCardShadows(false, false, kAccent)}));
    // Width and fill are changed one at a time below, so a comparison that leaves out one of them
    // fails.
    const ShapeBorderPainter b{QStringLiteral("circle"), QStringLiteral("solid"), kAccent, 1.2, kFill};
    EXPECT_FALSE(b.shouldRepaint(b));
    EXPECT_TRUE(b.shouldRepaint(ShapeBorderPainter{QStringLiteral("circle"), QStringLiteral("solid"), kAccent, 1.5, kFill}));
    EXPECT_TRUE(b.shouldRepaint(ShapeBorderPainter{QStringLiteral("circle"), QStringLiteral("solid"), kAccent, 1.2, Qt::white}));
    const DashedRRectBorderPainter d{8, kAccent, 1.2};
    EXPECT_FALSE(d.shouldRepaint(DashedRRectBorderPainter{2, kAccent, 1.2}));
    EXPECT_TRUE(d.shouldRepaint(DashedRRectBorderPainter{8, Qt::red, 1.2}));
    EXPECT_TRUE(ShapeClipper{QStringLiteral("circle")}.shouldReclip(ShapeClipper{QStringLiteral("hexagon")}));
    // The clip is given a size alone, so its path starts at (0, 0), in the card's own coordinates.
    EXPECT_EQ(ShapeClipper{QStringLiteral("circle")}.getClip(QSizeF(10, 10)),
              CanvasShapePath::getPath(QStringLiteral("circle"), QRectF(0, 0, 10, 10)));
}

} // namespace
} // namespace zd

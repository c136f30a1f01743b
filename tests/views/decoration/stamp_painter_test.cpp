/*
 * Paints stamps into off-screen images and checks the result by counting inked pixels in small
 * areas, by reading single pixels or by comparing whole images. A painter is built with a label
 * and a shape, may have fields such as the ink changed, and is then painted on a transparent or
 * coloured square. Expected places come from the stamp's geometry, worked out by hand for sides
 * such as 110 or 120. Seeds, dots and derived defaults are checked without painting.
 */
#include "views/decoration/stamp_painter.h"
#include "views/decoration/decoration_sizes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

namespace zd {
namespace {

// A null label or shape leaves the painter's own default in place, while "" sets an empty string.
// Tests use both, because an empty label must behave like no label.
StampPainter stamp(const char *label, const char *shape = nullptr) {
    StampPainter p;
    p.color = QColor(0xFFC62828);
    if (label)
        p.text = QString::fromUtf8(label);
    if (shape)
        p.shape = QString::fromUtf8(shape);
    return p;
}

// The side becomes an image dimension, so it has to be finite and positive: NaN and infinity have
// no int value, and zero gives a null image. The default transparent background lets alpha alone
// show where ink landed.
QImage paintStamp(const StampPainter &stamp, double side, QColor background = Qt::transparent) {
    QImage image(int(std::ceil(side)), int(std::ceil(side)), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter p(&image);
    stamp.paint(p, QSizeF(side, side));
    return image;
}

// Counts pixels whose alpha reaches minAlpha. The default of 60 passes over faint antialiased
// edges, and 1 catches the slightest trace. The area is clipped to the image first, so a rectangle
// that sticks out is fine. On an opaque background every pixel would count.
int inked(const QImage &img, const QRect &area, int minAlpha = 60) {
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qAlpha(img.pixel(x, y)) >= minAlpha ? 1 : 0;
    return n;
}

// The same painter is changed between the checks, so the position and the horizontal scale must
// follow the current fields rather than be fixed when the label is set. Intaglio needs both the
// ink and a non-empty label.
TEST(StampPainter, DerivedDefaults) {
    StampPainter p = stamp("DONE");
    EXPECT_EQ(p.textPosition(), QStringLiteral("arc"));
    EXPECT_DOUBLE_EQ(p.xScale(), 0.84);
    p.shape = QStringLiteral("square");
    EXPECT_EQ(p.textPosition(), QStringLiteral("center"));
    p.font = QStringLiteral("serif");
    EXPECT_DOUBLE_EQ(p.xScale(), 1.0);
    EXPECT_FALSE(stamp("DONE").isIntaglio());
    StampPainter intaglioEmpty = stamp("");
    intaglioEmpty.ink = QStringLiteral("intaglio");
    EXPECT_FALSE(intaglioEmpty.isIntaglio()) << "intaglio needs a label";
    EXPECT_EQ(stampDefaultLabel(QStringLiteral("stamp-done")), QStringLiteral("DONE"));
    EXPECT_EQ(stampDefaultLabel(QStringLiteral("stamp-cn-yiyue")), QStringLiteral("\u5DF2\u9605"));
    EXPECT_FALSE(stampDefaultLabel(QStringLiteral("heart")).has_value());
}

struct SealCase {
    const char16_t *label;
    bool seal;
};
class CjkSeal : public ::testing::TestWithParam<SealCase> {};
TEST_P(CjkSeal, TwoToFourIdeographs) { EXPECT_EQ(isCjkSeal(QString::fromUtf16(GetParam().label)), GetParam().seal); }
// U+20000 lies outside the basic plane and takes two UTF-16 units, so that label is three units
// long and still must not be a seal. U+3400 and U+F900 show that ideographs outside the main block
// do count.
INSTANTIATE_TEST_SUITE_P(Table, CjkSeal,
                         ::testing::Values(SealCase{u"\u5DF2\u9605", true}, SealCase{u"\u91CD\u8981\u5F85\u529E", true},
                                           SealCase{u"\u85CF", false}, SealCase{u"\u5DF2\u9605!", false},
                                           SealCase{u"\u4E00\u4E8C\u4E09\u56DB\u4E94", false}, SealCase{u"OK", false},
                                           SealCase{u"\U00020000\u4E00", false}, SealCase{u"\u3400\uF900", true}));

TEST(StampPainter, ArcLetteringOnlyOnLargeRoundStamps) {
    // At s = 110: arc on radius 36.125 above the centre, a star in the middle.
    const QImage arc = paintStamp(stamp("DONE"), 110);
    StampPainter centred = stamp("DONE");
    centred.textPos = QStringLiteral("center");
    const QImage centre = paintStamp(centred, 110);
    // Covers x 41 to 68 and y 13 to 24. The top of the arc is at about 55 - 36 = 19, so letters on
    // the arc cross this strip.
    const QRect topOfArc(55 - 14, 55 - 36 - 6, 28, 12);
    EXPECT_GT(inked(arc, topOfArc), 20) << "letters along the arc";
    EXPECT_EQ(inked(centre, topOfArc), 0) << "centred text stays near the middle";
    EXPECT_GT(inked(arc, QRect(50, 50, 10, 10)), 20) << "the star emblem";
    // At the 36 preview size the same label is centred, never on an arc.
    const QImage small = paintStamp(stamp("DONE"), 36);
    StampPainter smallCentre = stamp("DONE");
    smallCentre.textPos = QStringLiteral("center");
    EXPECT_EQ(small, paintStamp(smallCentre, 36));
}

struct ShapeCase {
    const char *shape;
    QPointF onOuterLine; // in a 110 painted square: c = (55, 55), r = 52.075
};
class StampShapes : public ::testing::TestWithParam<ShapeCase> {};
TEST_P(StampShapes, OuterLineWhereTheShapeSaysAndNothingOutside) {
    StampPainter p = stamp(nullptr, GetParam().shape);
    const QImage img = paintStamp(p, 110);
    // Rounds to the nearest pixel: the circle's 55 - 52.075 = 2.925 becomes y = 3, and the oval's
    // 55 - 37.494 = 17.506 becomes y = 18.
    const QPoint at = GetParam().onOuterLine.toPoint();
    EXPECT_GT(qAlpha(img.pixel(at)), 100) << GetParam().shape << " at " << at.x() << "," << at.y();
    EXPECT_EQ(qAlpha(img.pixel(55, 55)), 0) << "no content without label or icon";
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
}
INSTANTIATE_TEST_SUITE_P(Table, StampShapes,
                         ::testing::Values(ShapeCase{"circle", {55, 55 - 52.075}}, ShapeCase{"oval", {55, 55 - 0.72 * 52.075}},
                                           ShapeCase{"rounded_rect", {55, 55 - 52.075}}, ShapeCase{"hexagon", {55, 55 - 52.075}},
                                           ShapeCase{"shield", {55, 55 - 52.075}}, ShapeCase{"starburst", {55, 55 - 52.075}},
                                           ShapeCase{"square", {55 - 52.075, 55}}, ShapeCase{"unknown", {55 + 52.075, 55}}));

TEST(StampPainter, HexagonHasAVertexUpAndFlatSides) {
    const QImage img = paintStamp(stamp(nullptr, "hexagon"), 110);
    // The right side is vertical at x = c + r cos 30°.
    const int x = qRound(55 + 52.075 * std::cos(M_PI / 6));
    EXPECT_GT(qAlpha(img.pixel(x, 55)), 100);
    EXPECT_EQ(qAlpha(img.pixel(qRound(55 + 52.075 - 1), 55)), 0) << "no circle there";
}

TEST(StampPainter, ShapeNoneDrawsNoFrame) {
    const QImage img = paintStamp(stamp(nullptr, "none"), 110);
    // A threshold of 1 makes even the faintest mark fail the test.
    EXPECT_EQ(inked(img, img.rect(), 1), 0);
}

TEST(StampPainter, IntaglioCutsTheLabelOutOfTheFilledShapeAndNeverTheBackground) {
    StampPainter p = stamp("OK", "none");
    p.ink = QStringLiteral("intaglio");
    // The page is opaque green so that three outcomes can be told apart: stamp colour, page
    // showing through, and a hole in the page itself. A hole would read as transparent black and
    // count as neither red nor green.
    const QImage img = paintStamp(p, 110, QColor(0xFF00FF00));
    // The whole square takes the stamp colour (worn dots thin it in places)...
    int red = 0, green = 0;
    for (int y = 0; y < 110; ++y)
        for (int x = 0; x < 110; ++x) {
            const QColor c = img.pixelColor(x, y);
            // The stamp colour is 198 red and 40 green, which passes with room for some blending.
            // The untouched page is 0 red and 255 green.
            red += c.red() > 150 && c.green() < 80 ? 1 : 0;
            green += c.green() > 200 && c.red() < 60 ? 1 : 0;
        }
    EXPECT_GT(red, 110 * 110 / 2);
    // ...and where the label is cut out, the green page beneath shows through.
    EXPECT_GT(green, 30);
    EXPECT_EQ(qAlpha(img.pixel(2, 2)), 255) << "the page is never erased";
    // Relief ink on the same page leaves the corners green.
    const QImage relief = paintStamp(stamp("OK", "none"), 110, QColor(0xFF00FF00));
    EXPECT_EQ(relief.pixelColor(2, 2), QColor(0xFF00FF00));
}

TEST(StampPainter, IntaglioWithoutLabelPaintsLikeRelief) {
    StampPainter p = stamp("", "circle");
    p.ink = QStringLiteral("intaglio");
    EXPECT_EQ(paintStamp(p, 110), paintStamp(stamp("", "circle"), 110));
    EXPECT_EQ(qAlpha(paintStamp(p, 110).pixel(55, 55)), 0);
}

TEST(StampPainter, SealGridPlacesCharactersInCells) {
    // Two ideographs on a square: one column, two rows.
    const QImage two = paintStamp(stamp("\u5DF2\u9605", "square"), 120);
    // The grid is 93.6 wide and starts at 13.2. With two rows the cell centres are at y = 36.6 and
    // 83.4, so the two windows start at y = 28 and 75.
    const double grid = 0.78 * 120, top = 60 - grid / 2;
    EXPECT_GT(inked(two, QRect(50, int(top + grid / 4) - 8, 20, 16)), 10) << "upper cell";
    EXPECT_GT(inked(two, QRect(50, int(top + 3 * grid / 4) - 8, 20, 16)), 10) << "lower cell";
    // With two columns, the left one would be centred near x = 36 and could reach into this strip.
    // It is empty because a single column is centred on x = 60.
    EXPECT_EQ(inked(two, QRect(22, 50, 12, 20)), 0) << "left of the single column";
    // Four: a 2 × 2 seal.
    const QImage four = paintStamp(stamp("\u91CD\u8981\u5F85\u529E", "square"), 120);
    for (const QPointF q : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
        // Quarter points of the grid: 13.2 + 23.4 gives 36 and 13.2 + 70.2 gives 83, each with a
        // window of 16 pixels around it.
        const QPoint at(int(60 - grid / 2 + q.x() * grid), int(60 - grid / 2 + q.y() * grid));
        EXPECT_GT(inked(four, QRect(at - QPoint(8, 8), QSize(16, 16))), 10) << at.x() << "," << at.y();
    }
    // The first character sits in the right column: the seal of "重要待办" differs from "待办重要".
    EXPECT_NE(four, paintStamp(stamp("\u5F85\u529E\u91CD\u8981", "square"), 120));
}

TEST(StampPainter, SameStampSamePixelsAndTheLabelMovesTheTexture) {
    EXPECT_EQ(paintStamp(stamp("DONE"), 80), paintStamp(stamp("DONE"), 80));
    // The seed comes from the label if there is one, otherwise from the shape, and is 7 when
    // neither is set. It has to be stable, or the same stamp would change its worn spots between
    // paints.
    EXPECT_NE(stamp("DONE").textureSeed(), stamp("TODO").textureSeed());
    EXPECT_EQ(stamp(nullptr, "hexagon").textureSeed(), stableTextHash(QStringLiteral("hexagon")));
    EXPECT_EQ(stamp(nullptr).textureSeed(), 7u);
    const QRectF r(0, 0, 100, 100);
    const auto a = StampPainter::textureDots(stamp("DONE").textureSeed(), r, 100, false);
    const auto b = StampPainter::textureDots(stamp("TODO").textureSeed(), r, 100, false);
    // Stops the test here on a wrong count, since the first element is read below.
    ASSERT_EQ(a.size(), 14u);
    EXPECT_EQ(StampPainter::textureDots(1, r, 100, true).size(), 26u);
    EXPECT_NE(a[0].centre, b[0].centre);
    for (const auto &dot : a) {
        // The ranges include their lower end and exclude the upper one. They are the values for a
        // stamp size of 100, the third argument.
        EXPECT_GE(dot.radius, 1.2);
        EXPECT_LT(dot.radius, 5.2);
        EXPECT_GE(dot.alpha, 0.08);
        EXPECT_LT(dot.alpha, 0.24);
        EXPECT_TRUE(r.contains(dot.centre));
    }
}

TEST(StampPainter, RepaintWhenAnyInputDiffers) {
    const StampPainter a = stamp("DONE");
    EXPECT_FALSE(stamp("DONE").shouldRepaint(a));
    StampPainter b = a;
    b.ink = QStringLiteral("intaglio");
    EXPECT_TRUE(b.shouldRepaint(a));
    // Going back to the copy before each change means one differing field alone has to trigger the
    // repaint.
    b = a;
    b.color = QColor(0xFF000000);
    EXPECT_TRUE(b.shouldRepaint(a));
    b = a;
    b.iconCodePoint = 0xE87D;
    EXPECT_TRUE(b.shouldRepaint(a));
}

TEST(StampPainter, IconWithoutLabelIsDrawnSolidInTheMiddle) {
    StampPainter p = stamp(nullptr);
    p.iconCodePoint = 0xE87D; // favorite
    p.iconFontFamily = QStringLiteral("Material Symbols Outlined");
    const QImage img = paintStamp(p, 100);
    // The window has 400 pixels, and more than 150 of them need an alpha of at least 150. A glyph
    // drawn only as an outline would leave the middle too empty.
    EXPECT_GT(inked(img, QRect(40, 40, 20, 20), 150), 150) << "a solid glyph fills its middle";
}

TEST(StampPainter, UnusableSizesPaintNothing) {
    for (const double side : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0, -4.0}) {
        // A fixed canvas is used instead of paintStamp, which would turn these sides into image
        // dimensions before the painter ever saw them.
        QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        stamp("DONE").paint(p, QSizeF(side, side));
        p.end();
        EXPECT_EQ(inked(img, img.rect(), 1), 0) << side;
    }
}

} // namespace
} // namespace zd

// Turning a picture: the largest upright rectangle inside a turned one, and the sizes and
// pixels of the saved PNG for quarter turns and fine angles; bytes that do not decode come
// back unchanged.
#include "views/images/image_rotation.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <cmath>

using namespace zd;

namespace {

// Works in memory, so the tests hand over encoded bytes just as a caller would.
QByteArray rotPng(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The format has an alpha channel, so a corner left empty by a turn would show up as a pixel that
// is not opaque.
QImage rotSample(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(30, 120, 200));
    // A red top-left corner shows where a turn took it.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, y, Qt::red);
    return image;
}

// Gives a null image when the bytes are not a PNG; the tests check for that before they compare
// pixels.
QImage rotDecode(const QByteArray &bytes) {
    QImage image;
    image.loadFromData(bytes, "PNG");
    return image;
}

} // namespace

// At 10° the rectangle touches all four sides of the turned picture. At 45°, or for a long strip,
// the short side alone limits it: 1000 x 100 at 30° gives 100 / (2 sin 30°) = 100 by 100 / (2 cos
// 30°) = 57.7. The sign of the angle does not matter, and 100° is 10° with the sides swapped.
TEST(LargestInscribedRect, FullyAndHalfConstrainedCases) {
    struct Case {
        double w, h, degrees, wantW, wantH;
    } cases[] = {
        {400, 300, 10, 363.7, 240.4},  {400, 300, -10, 363.7, 240.4}, {400, 300, 45, 212.1, 212.1},
        {1000, 100, 30, 100.0, 57.7},  {400, 300, 100, 240.4, 363.7}, {300, 400, 10, 240.4, 363.7},
        {400, 300, 0, 400, 300},       {400, 300, 90, 300, 400},
    };
    for (const Case &c : cases) {
        // The function takes radians, while the table is in degrees.
        const QSizeF got = largestInscribedRect(c.w, c.h, c.degrees * M_PI / 180);
        EXPECT_NEAR(got.width(), c.wantW, 0.1) << c.w << "x" << c.h << " at " << c.degrees;
        EXPECT_NEAR(got.height(), c.wantH, 0.1) << c.w << "x" << c.h << " at " << c.degrees;
    }
    // A side that is zero or negative gives exactly 0 x 0.
    EXPECT_EQ(largestInscribedRect(0, 300, 0.3), QSizeF(0, 0));
    EXPECT_EQ(largestInscribedRect(400, -1, 0.3), QSizeF(0, 0));
}

// Fractions of a pixel are cut off, not rounded: 363.7 becomes 363 and 57.7 becomes 57. Quarter
// turns keep the full sides.
TEST(RotateAndAutoCrop, SavedSizesForTurnsAndFineAngles) {
    struct Case {
        int w, h;
        double degrees;
        int wantW, wantH;
    } cases[] = {
        {400, 300, 10, 363, 240}, {400, 300, -10, 363, 240}, {400, 300, 45, 212, 212},
        {1000, 100, 30, 100, 57}, {400, 300, 100, 240, 363}, {400, 300, 90, 300, 400},
        {400, 300, 180, 400, 300}, {400, 300, 270, 300, 400},
    };
    for (const Case &c : cases) {
        const QImage out = rotDecode(rotateAndAutoCropImageBytes(rotPng(rotSample(c.w, c.h)), c.degrees));
        ASSERT_FALSE(out.isNull()) << c.degrees;
        EXPECT_EQ(out.size(), QSize(c.wantW, c.wantH)) << c.w << "x" << c.h << " at " << c.degrees;
    }
}

TEST(RotateAndAutoCrop, QuarterTurnsMovePixelsExactly) {
    const QImage source = rotSample(40, 20);
    struct Case {
        double degrees;
        // Where the source's top left pixel ends up. Positive angles turn clockwise: at 90° the 40
        // x 20 picture becomes 20 x 40 and the red corner moves to the top right, (19, 0). 270°
        // and -90° are the same turn.
        QPoint redCorner;
    } cases[] = {{90, QPoint(19, 0)}, {180, QPoint(39, 19)}, {270, QPoint(0, 39)}, {-90, QPoint(0, 39)}};
    for (const Case &c : cases) {
        const QImage out = rotDecode(rotateAndAutoCropImageBytes(rotPng(source), c.degrees));
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out.pixelColor(c.redCorner), QColor(Qt::red)) << c.degrees;
        EXPECT_EQ(out.pixelColor(out.width() / 2, out.height() / 2), QColor(30, 120, 200)) << c.degrees;
    }
}

TEST(RotateAndAutoCrop, WholeTurnsAndUndecodableBytesComeBackUnchanged) {
    const QByteArray png = rotPng(rotSample(40, 20));
    // Compares the bytes and not the pixels, so a whole turn must return the input itself.
    for (const double degrees : {0.0, 360.0, -720.0})
        EXPECT_EQ(rotateAndAutoCropImageBytes(png, degrees), png) << degrees;
    // A PNG signature followed by text, 8 + 18 bytes. It is tried with a quarter turn and with a
    // fine angle, as both must hand it back.
    const QByteArray junk("\x89PNG\r\n\x1a\nthis is no picture", 26);
    for (const double degrees : {90.0, 12.0})
        EXPECT_EQ(rotateAndAutoCropImageBytes(junk, degrees), junk) << degrees;
    EXPECT_EQ(rotateAndAutoCropImageBytes(QByteArray(), 90), QByteArray());
    // A fine turn leaves no empty corners: the saved picture is the picture's up to the
    // rounding at its very edge.
    const QImage out = rotDecode(rotateAndAutoCropImageBytes(rotPng(rotSample(400, 300)), 10));
    // An empty corner would be transparent, so full alpha near all four corners shows that the
    // crop lies inside the turned picture.
    for (const QPoint p : {QPoint(2, 2), QPoint(out.width() - 3, 2), QPoint(2, out.height() - 3),
                           QPoint(out.width() - 3, out.height() - 3)})
        EXPECT_EQ(out.pixelColor(p).alpha(), 255) << p.x() << "," << p.y();
}

// Cutting a rectangle out of a picture: the normalised selection in pixels, the cut written
// as PNG, and every case where the picture comes back unchanged.
#include "services/images/image_crop.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

using namespace zd;

namespace {

// Each pixel stores its own position: red is x, green is y, blue is their sum, all modulo 256. A
// cut from the wrong offset therefore shows up in the colours. The values survive exactly in a
// lossless format such as PNG, not in JPEG.
QByteArray cropTestPicture(int w, int h, const char *format = "png") {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return out;
}

QImage cropTestDecode(const QByteArray &bytes, QByteArray *format = nullptr) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asked before read(): once the image has been taken from the device, the reader may have no
    // format left to report.
    if (format)
        *format = reader.format();
    return reader.read();
}

} // namespace

// Edges are turned into pixels one by one and the size is their difference: 0.08 and 0.92 of 1000
// give 80 and 920, so the width is 840. Edges outside 0 to 1 are clamped, and the result keeps at
// least one pixel inside the picture, so a selection at the far corner becomes (99, 99) with size
// 1 by 1.
TEST(CropNormToPixels, RoundsClampsAndKeepsInsideThePicture) {
    const struct {
        NormRect in;
        int w, h;
        QRect out;
    } cases[] = {
        {{0.08, 0.08, 0.92, 0.92}, 1000, 500, {80, 40, 840, 420}},
        {{0.25, 0, 0.75, 1}, 1000, 500, {250, 0, 500, 500}},
        {{0, 0, 1, 1}, 640, 480, {0, 0, 640, 480}},
        {{-0.5, -1, 2, 3}, 100, 50, {0, 0, 100, 50}},
        {{0.005, 0.005, 1, 1}, 100, 100, {1, 1, 99, 99}}, // 0.5 rounds away from zero
        {{1, 1, 1, 1}, 100, 100, {99, 99, 1, 1}},
        {{0.6, 0.6, 0.2, 0.2}, 100, 100, {60, 60, 1, 1}}, // crossed edges
    };
    for (const auto &c : cases)
        EXPECT_EQ(cropNormToPixels(c.in, c.w, c.h), c.out)
            << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom;
}

// The JPEG input proves the change of format and size; its colours are lossy, so the exact pixel
// check uses a PNG source.
TEST(CropImageBytes, CutsTheRectangleAsPng) {
    const QByteArray jpeg = cropTestPicture(120, 80, "jpeg");
    const QByteArray out = cropImageBytes(jpeg, 10, 20, 50, 30);
    QByteArray format;
    const QImage cut = cropTestDecode(out, &format);
    EXPECT_EQ(format, QByteArray("png"));
    EXPECT_EQ(cut.size(), QSize(50, 30));

    const QByteArray png = cropTestPicture(120, 80);
    const QImage exact = cropTestDecode(cropImageBytes(png, 10, 20, 50, 30));
    EXPECT_EQ(exact.pixel(0, 0), qRgb(10, 20, 30)) << "the top left pixel is the picture's (10, 20)";
}

// The comparison is on bytes, not on decoded pixels, so encoding the same picture again would fail
// here.
TEST(CropImageBytes, GivesThePictureBackWhenThereIsNothingToCut) {
    const QByteArray png = cropTestPicture(60, 40);
    const struct {
        const char *what;
        QByteArray bytes;
        QRect rect;
    } cases[] = {
        {"the whole picture", png, {0, 0, 60, 40}},
        {"a rectangle larger than the picture", png, {0, 0, 600, 400}},
        {"a rectangle that clamps to the whole picture", png, {-5, -5, 1000, 1000}},
        {"bytes no decoder knows", QByteArray("not a picture"), {1, 1, 5, 5}},
        {"nothing", QByteArray(), {0, 0, 1, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cropImageBytes(c.bytes, c.rect.x(), c.rect.y(), c.rect.width(), c.rect.height()), c.bytes) << c.what;
}

TEST(CropImageBytes, RunsInTheBackgroundWorker) {
    const QByteArray png = cropTestPicture(90, 90);
    const QByteArray out = test::wait(cropInBackground(CropMessage{png, 30, 30, 30, 30}));
    EXPECT_EQ(cropTestDecode(out).size(), QSize(30, 30));
}

// The smaller of the two scales wins: 1000x500 in 400x400 uses 0.4, giving 400x200, and the spare
// 200 is split into 100 above and below. An image with a zero or negative side has no usable scale
// and yields the whole box.
TEST(FitContainRect, CentresTheWholePictureInTheBox) {
    const struct {
        QSizeF image, box;
        QRectF out;
    } cases[] = {
        {{1000, 500}, {400, 400}, {0, 100, 400, 200}},
        {{500, 1000}, {400, 400}, {100, 0, 200, 400}},
        {{100, 100}, {300, 200}, {50, 0, 200, 200}},
        {{0, 100}, {300, 200}, {0, 0, 300, 200}},
        {{100, -1}, {300, 200}, {0, 0, 300, 200}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fitContainRect(c.image, c.box), c.out) << c.image.width() << "x" << c.image.height();
}

// Pictures made smaller: scaled under the side limit with their EXIF orientation applied,
// written as JPEG, and kept only when shorter; anything undecodable comes back unchanged.
#include "services/images/image_compression_service.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>

using namespace zd;

namespace {

// A picture of random pixels (which compresses poorly as PNG, well enough as JPEG).
QImage imgcNoise(int w, int h, bool alpha = false) {
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run, so size comparisons between encodings are
    // repeatable.
    QRandomGenerator rng(42);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, alpha ? qRgba(int(rng.bounded(256)), int(rng.bounded(256)), int(rng.bounded(256)), 255)
                                       : qRgb(int(rng.bounded(256)), int(rng.bounded(256)), int(rng.bounded(256))));
    return image;
}

// A negative quality leaves the encoder's own default in place. A failed write is recorded as a
// test failure but does not stop the helper, which then returns whatever was written.
QByteArray imgcEncode(const QImage &image, const char *format, int quality = -1) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return out;
}

QImage imgcDecode(const QByteArray &bytes, QByteArray *format = nullptr) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Keeps the pixels as stored instead of turning them by an EXIF tag. The orientation test
    // relies on this to tell turned pixels from a picture that merely carries a tag.
    reader.setAutoTransform(false);
    if (format)
        *format = reader.format();
    return reader.read();
}

// A JPEG with an EXIF block whose orientation is `orientation`.
QByteArray imgcWithOrientation(const QByteArray &jpeg, quint16 orientation) {
    QByteArray app1;
    app1.append("\xFF\xE1", 2);
    // Builds the "Exif" marker, a big-endian TIFF header and a directory with a single entry, the
    // orientation. Its 16-bit value fills the first two bytes of a four-byte field, so two zeros
    // follow it, then a zero offset for "no further directory". The explicit lengths matter:
    // without them each literal would end at its first zero byte.
    const QByteArray body = QByteArray("Exif\0\0", 6) + QByteArray("MM\0\x2A\0\0\0\x08", 8) + QByteArray("\0\x01", 2) +
                            QByteArray("\x01\x12\0\x03\0\0\0\x01", 8) + QByteArray(1, char(orientation >> 8)) +
                            QByteArray(1, char(orientation & 0xFF)) + QByteArray("\0\0", 2) +
                            QByteArray("\0\0\0\0", 4);
    // A JPEG segment length counts its own two bytes but not the marker: the body has 32 bytes, so
    // 34 is written, high byte first.
    const int length = int(body.size()) + 2;
    app1.append(char(length >> 8));
    app1.append(char(length & 0xFF));
    app1.append(body);
    // The segment goes directly behind the two-byte start marker, ahead of the other segments.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// A real PNG whose header claims a picture far too large to decode (its checksum mended).
QByteArray imgcHugeClaim() {
    QByteArray png = imgcEncode(imgcNoise(16, 16), "png");
    // Signature (8), IHDR length (4), "IHDR" (4), then width and height, big-endian.
    const quint32 side = 100000;
    // The width starts at 8 + 4 + 4 = 16 and the height four bytes later. 100000 is 0x000186A0, so
    // each is written as 00 01 86 A0.
    for (int at : {16, 20})
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((side >> (24 - 8 * i)) & 0xFF);
    // The chunk's CRC covers its type and data: 17 bytes from offset 12.
    quint32 crc = 0xFFFFFFFFu;
    // This is the bitwise CRC-32 that PNG uses. The subtraction turns the low bit into a mask of
    // all ones or all zeros, so the polynomial is applied only when that bit is set. With a stale
    // checksum a decoder could reject the file as damaged before its size mattered.
    for (int i = 12; i < 12 + 17; ++i) {
        crc ^= quint8(png[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    // The covered bytes end at offset 28, so the checksum is stored from 29 on, high byte first.
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

CompressionResult imgcRun(const QByteArray &bytes, int limit, int quality) {
    return test::wait(ImageCompressionService::instance().compress(bytes, limit, quality));
}

} // namespace

TEST(ImageCompressionScaling, KeepsTheProportionsUnderTheLimit) {
    // The longer side becomes the limit and the other is rounded to the nearest pixel: 300 x 200
    // under 100 gives 66.67, so 67, and 3 x 2 under 2 gives 1.33, so 1. A side never drops to
    // zero: 1 x 9000 would give 0.23 and stays at 1. A picture exactly at the limit keeps its
    // size.
    const struct {
        QSize in;
        int limit;
        QSize out;
    } cases[] = {
        {{4000, 3000}, 2048, {2048, 1536}}, {{3000, 4000}, 2048, {1536, 2048}}, {{2048, 1000}, 2048, {2048, 1000}},
        {{5000, 5000}, 2048, {2048, 2048}}, {{300, 200}, 100, {100, 67}},      {{3, 2}, 2, {2, 1}},
        {{1, 9000}, 2048, {1, 2048}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImageCompressionService::scaledSize(c.in, c.limit), c.out)
            << c.in.width() << "x" << c.in.height() << " under " << c.limit;
}

TEST(ImageCompression, ALargePictureBecomesAShorterJpegUnderTheLimit) {
    const QByteArray png = imgcEncode(imgcNoise(300, 200), "png");
    const CompressionResult r = imgcRun(png, 100, 80);
    ASSERT_TRUE(r.compressed);
    EXPECT_EQ(r.size, r.bytes.size());
    EXPECT_LT(r.size, png.size());
    QByteArray format;
    const QImage out = imgcDecode(r.bytes, &format);
    EXPECT_EQ(format, QByteArray("jpeg"));
    EXPECT_EQ(out.size(), QSize(100, 67));
}

TEST(ImageCompression, ASquareOverTheLimitBecomesLimitByLimit) {
    const CompressionResult r = imgcRun(imgcEncode(imgcNoise(250, 250), "png"), 120, 70);
    ASSERT_TRUE(r.compressed);
    EXPECT_EQ(imgcDecode(r.bytes).size(), QSize(120, 120));
}

TEST(ImageCompression, TheQualityReachesTheEncoder) {
    const QByteArray png = imgcEncode(imgcNoise(200, 200), "png");
    // At 200 pixels nothing is scaled under a limit of 2048, so the difference in length between
    // the two results comes from the quality alone.
    const CompressionResult low = imgcRun(png, 2048, 10);
    const CompressionResult high = imgcRun(png, 2048, 95);
    ASSERT_TRUE(low.compressed);
    ASSERT_TRUE(high.compressed);
    EXPECT_LT(low.size, high.size);
}

TEST(ImageCompression, TheExifOrientationIsAppliedBeforeScaling) {
    const QByteArray plain = imgcEncode(imgcNoise(400, 200), "jpeg", 100);
    // Orientation 6 asks for a quarter turn, so the stored 400 x 200 is 200 x 400 upright and
    // becomes 50 x 100 under the limit. Without the turn the result would be 100 x 50.
    const QByteArray rotated = imgcWithOrientation(plain, 6);
    ASSERT_EQ(imgcDecode(rotated).size(), QSize(400, 200)) << "stored sideways";
    const CompressionResult r = imgcRun(rotated, 100, 60);
    ASSERT_TRUE(r.compressed);
    EXPECT_EQ(imgcDecode(r.bytes).size(), QSize(50, 100)) << "upright, then scaled";
}

TEST(ImageCompression, WhatItCannotShrinkOrDecodeComesBackUnchanged) {
    // Already within the limit and encoded at quality 5, it can only grow when encoded again at
    // quality 100, so the original has to be kept.
    const QByteArray tinyJpeg = imgcEncode(imgcNoise(8, 8), "jpeg", 5);
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"a small, already compressed JPEG", tinyJpeg},
        {"bytes no decoder knows", QByteArray("this is not a picture at all, only words")},
        {"nothing", QByteArray()},
        {"a truncated PNG", imgcEncode(imgcNoise(64, 64), "png").left(40)},
        {"a PNG that claims 100000 x 100000 pixels", imgcHugeClaim()},
    };
    // The 40 bytes kept of the truncated PNG include its signature and whole header chunk, 33
    // bytes together, so its size can still be read but its pixels cannot.
    for (const auto &c : cases) {
        const CompressionResult r = imgcRun(c.bytes, 2048, 100);
        EXPECT_FALSE(r.compressed) << c.what;
        EXPECT_EQ(r.bytes, c.bytes) << c.what;
        EXPECT_EQ(r.size, c.bytes.size()) << c.what;
    }
}

TEST(ImageCompression, TransparentPartsAreLaidOnWhite) {
    // The lower half stays opaque noise, which keeps the PNG long enough for the JPEG to be
    // shorter; otherwise the input would come back and nothing would be laid on white.
    QImage image = imgcNoise(200, 200, true);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            image.setPixel(x, y, qRgba(0, 0, 0, 0));
    const CompressionResult r = imgcRun(imgcEncode(image, "png"), 2048, 90);
    ASSERT_TRUE(r.compressed);
    // The cleared pixels are black beneath their zero alpha, so merely dropping the alpha channel
    // would give black here. The sample lies far from the noisy half, and the bound leaves room
    // for JPEG loss.
    const QColor corner = imgcDecode(r.bytes).pixelColor(10, 10);
    EXPECT_GT(corner.lightness(), 240) << "not black";
}

TEST(ImageCompressionNames, TellsPictureNamesApart) {
    // Only the last extension decides, in either case, and it needs a dot before it: "k.png.txt"
    // and a bare "png" are refused. HEIC and HEIF are not counted as pictures here.
    const struct {
        const char *name;
        bool image;
    } cases[] = {
        {"a.jpg", true},  {"a.JPEG", true}, {"b.png", true},   {"c.gif", true},    {"d.bmp", true},
        {"e.webp", true}, {"f.TIFF", true}, {"g.tif", true},   {"h.heic", false},  {"i.heif", false},
        {"j.pdf", false}, {"png", false},   {"k.png.txt", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImageCompressionService::isImageFile(QString::fromUtf8(c.name)), c.image) << c.name;
}

TEST(ImageCompressionNames, ACompressedPictureIsStoredUnderAJpegName) {
    // Only the last extension is replaced, and the dot that begins ".hidden" does not start one. A
    // name already ending in jpg keeps its spelling, as "SHOT.JPG" does, while "jpeg" is changed.
    // An uncompressed picture keeps its name because its bytes are still in their old format.
    const struct {
        const char *name;
        bool compressed;
        const char *stored;
    } cases[] = {
        {"photo.png", true, "photo.jpg"},   {"photo.PNG", true, "photo.jpg"},   {"scan.tiff", true, "scan.jpg"},
        {"a.b.webp", true, "a.b.jpg"},      {"shot.jpeg", true, "shot.jpg"},    {"shot.jpg", true, "shot.jpg"},
        {"SHOT.JPG", true, "SHOT.JPG"},     {"photo.png", false, "photo.png"}, {"noext", true, "noext.jpg"},
        {".hidden", true, ".hidden.jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImageCompressionService::storedFileName(QString::fromUtf8(c.name), c.compressed),
                  QString::fromUtf8(c.stored))
            << c.name;
}

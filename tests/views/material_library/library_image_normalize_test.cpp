// The form images take on their way into the library: the byte-for-byte fast path and its
// bounds, the shrinking to 1600 pixels a side, the JPEG on white for large results, and the
// refusal of what cannot or must not be decoded (huge headers, cut JPEGs, HEIC, text).
#include "views/material_library/library_image_normalize.h"

#include "library_fixture.h"
#include "support/huge_png.h"

#include <QRandomGenerator>
#include <QtEndian>

namespace zd::test {
namespace {

// A PNG of the given size padded after its end to exactly `total` bytes.
QByteArray paddedPng(int side, qsizetype total) {
    // A PNG reader stops at the end chunk, so the zeros after it change the length and not the
    // picture. `total` must be at least the size of the unpadded PNG.
    QByteArray png = smallPng(qRgba(9, 9, 9, 255), side);
    EXPECT_LE(png.size(), total);
    png.append(QByteArray(total - png.size(), '\0'));
    return png;
}

// The first 24 bytes of a PNG: signature (8), chunk length (4), "IHDR" (4), then width and height
// as big-endian numbers. The literal contains zero bytes, so its length is given explicitly.
QByteArray header(quint32 w, quint32 h) {
    QByteArray b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    const quint32 bw = qToBigEndian(w), bh = qToBigEndian(h);
    b.append(reinterpret_cast<const char *>(&bw), 4);
    b.append(reinterpret_cast<const char *>(&bh), 4);
    return b;
}

TEST(LibraryImageNormalize, PngHeadersAndHeicBrands) {
    EXPECT_EQ(pngDimensions(header(1600, 900)), QSize(1600, 900));
    EXPECT_EQ(pngDimensions(header(0, 900)), std::nullopt);
    EXPECT_EQ(pngDimensions(header(10, 0)), std::nullopt);
    // One byte short of the 24 needed to read both sides.
    EXPECT_EQ(pngDimensions(header(10, 10).left(23)), std::nullopt);
    QByteArray wrongChunk = header(10, 10);
    // Bytes 12 to 15 hold the chunk type; the sizes after it are still valid, so the type alone
    // causes the refusal.
    wrongChunk.replace(12, 4, "IDAT");
    EXPECT_EQ(pngDimensions(wrongChunk), std::nullopt);

    struct Row {
        QByteArray bytes;
        bool heic;
    };
    // The literals are split after \x18 because the "f" of "ftyp" is a hex digit and would be read
    // into the escape. The brand sits in bytes 8 to 11: the 11-byte row lacks its last letter, and
    // the "mdat" row has the brand but the wrong box type.
    const Row rows[] = {
        {QByteArray("\0\0\0\x18" "ftypheic", 12), true}, {QByteArray("\0\0\0\x18" "ftypheix", 12), true},
        {QByteArray("\0\0\0\x18" "ftyphevc", 12), true}, {QByteArray("\0\0\0\x18" "ftypmif1", 12), true},
        {QByteArray("\0\0\0\x18" "ftypmsf1", 12), true}, {QByteArray("\0\0\0\x18" "ftypavif", 12), false},
        {QByteArray("\0\0\0\x18" "ftypmp42", 12), false}, {QByteArray("\0\0\0\x18" "ftyphei", 11), false},
        {QByteArray("\0\0\0\x18" "mdatheic", 12), false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(isLikelyHeic(row.bytes), row.heic) << row.bytes.toHex().toStdString();
}

TEST(LibraryImageNormalize, TheFastPathKeepsSmallPngsByteForByte) {
    // Both limits are inclusive: a side of 1600 and exactly kMaxBytes still pass through
    // unchanged.
    const QByteArray exact = paddedPng(1600, LibraryImageLimits::kMaxBytes);
    EXPECT_EQ(normalizeImageToPngNow(exact), exact);
    // One byte more, or one pixel wider: decoded and written anew.
    const QByteArray longer = paddedPng(1600, LibraryImageLimits::kMaxBytes + 1);
    const std::optional<QByteArray> rewritten = normalizeImageToPngNow(longer);
    ASSERT_TRUE(rewritten);
    EXPECT_NE(*rewritten, longer);
    EXPECT_EQ(QImage::fromData(*rewritten).size(), QSize(1600, 1600));
    const std::optional<QByteArray> wide = normalizeImageToPngNow(smallPng(qRgba(9, 9, 9, 255), 1601));
    ASSERT_TRUE(wide);
    EXPECT_EQ(QImage::fromData(*wide).size(), QSize(1600, 1600));
}

TEST(LibraryImageNormalize, LargeImagesShrinkToSixteenHundredOnTheLongerSide) {
    struct Row {
        QSize in;
        QSize out;
        const char *format;
    };
    // The shorter side is scaled along and rounded: 2000 * 1600 / 3000 = 1066.7 becomes 1067. For
    // 4000 × 1 the result would be 0.4, which is held at 1. The 900 × 700 picture keeps its size
    // but still comes out as PNG.
    const Row rows[] = {
        {{3000, 2000}, {1600, 1067}, "JPEG"},
        {{4000, 3000}, {1600, 1200}, "JPEG"},
        {{4000, 1}, {1600, 1}, "PNG"},
        {{1601, 10}, {1600, 10}, "PNG"},
        {{900, 700}, {900, 700}, "JPEG"},
    };
    for (const Row &row : rows) {
        const std::optional<QByteArray> out =
            wait(normalizeImageToPng(encodeImage(gradientImage(row.in.width(), row.in.height()), row.format)));
        ASSERT_TRUE(out) << row.in.width() << "x" << row.in.height();
        EXPECT_TRUE(out->startsWith("\x89PNG"));
        EXPECT_EQ(QImage::fromData(*out).size(), row.out);
    }
}

TEST(LibraryImageNormalize, AnOversizePngBecomesAJpegOnWhite) {
    // Noise does not compress: 1600 × 1600 of it is far over 2 MiB as PNG.
    QImage noise(1600, 1600, QImage::Format_ARGB32);
    // A fixed seed gives the same noise on each run.
    QRandomGenerator random(7);
    // The top 100 rows are fully transparent and the rest is forced opaque. That leaves 1600 *
    // 1500 * 3 = 7.2 million random bytes of colour, which PNG cannot bring under the limit.
    for (int y = 0; y < noise.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            row[x] = y < 100 ? qRgba(0, 0, 0, 0) : (random.generate() | 0xFF000000u);
    }
    const std::optional<QByteArray> out = normalizeImageToPngNow(encodeImage(noise, "PNG"));
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->startsWith("\xFF\xD8\xFF"));
    const QImage jpeg = QImage::fromData(*out);
    EXPECT_EQ(jpeg.size(), QSize(1600, 1600));
    // The transparent band turned white.
    const QColor corner = jpeg.pixelColor(20, 20);
    EXPECT_GT(corner.red(), 245);
    EXPECT_GT(corner.green(), 245);
    EXPECT_GT(corner.blue(), 245);
}

TEST(LibraryImageNormalize, RefusesWhatCannotOrMustNotBeDecoded) {
    QByteArray truncated = encodeImage(gradientImage(800, 600), "JPEG", 90);
    // Dropping the last third leaves a valid beginning without the end marker, a file some
    // decoders would still open with part of the picture missing.
    truncated.truncate(truncated.size() * 2 / 3);
    QByteArray heic("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
    heic += QByteArray(2000, 'x');
    struct Row {
        const char *what;
        QByteArray bytes;
    };
    // The two huge sizes would need 3.6 GB and 1.6 GB at four bytes a pixel. The second has no
    // image data behind its header, so the header is all there is to judge it by.
    const Row rows[] = {
        {"a 30000 × 30000 PNG", hugePng(30000, 30000, qRgba(0, 0, 255, 255))},
        {"a header naming 20000 × 20000 over nothing", header(20000, 20000) + QByteArray(100, '\0')},
        {"a JPEG cut short", truncated},
        {"HEIC bytes", heic},
        {"text", QByteArray("plain text")},
        {"nothing", QByteArray()},
    };
    for (const Row &row : rows)
        EXPECT_EQ(wait(normalizeImageToPng(row.bytes)), std::nullopt) << row.what;
    EXPECT_TRUE(isTruncatedJpeg(truncated));
    // The counterpart: a complete JPEG must not be taken for a cut one.
    EXPECT_FALSE(isTruncatedJpeg(encodeImage(gradientImage(80, 60), "JPEG")));
}

} // namespace
} // namespace zd::test

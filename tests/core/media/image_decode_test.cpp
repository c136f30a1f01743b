/*
 * Runs picture bytes built in memory through the header reader and the full decoder and compares
 * the two. Good pictures must give the same size from both, an oversized header must be refused at
 * low cost, and cut or meaningless bytes must end in an error text or a named status.
 */
#include "core/media/image_decode.h"

#include "core/media/media_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>

namespace zd {
namespace {

using test::encodedImage;
using test::forgedPng;

// Resident memory of this process in bytes.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm counts resident pages, and the product takes a page as 4096 bytes:
    // "5000 1200 300" gives 1200 * 4096 = 4915200.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

struct FormatCase {
    const char *name;
    QByteArray bytes;
    QSize size;
};

TEST(ImageDecode, EveryShownFormatDecodesWithItsHeaderSize) {
    const FormatCase cases[] = {
        {"png", encodedImage("PNG"), {40, 20}},
        {"jpeg", encodedImage("JPEG"), {40, 20}},
        {"gif", test::tinyGif(), {2, 1}},
        {"webp", encodedImage("WEBP"), {40, 20}},
        {"bmp", encodedImage("BMP"), {40, 20}},
    };
    for (const auto &c : cases) {
        // An empty fixture means Qt had no writer for the format, so the test stops here instead
        // of blaming the decoder.
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name << ": no encoder for the fixture";
        EXPECT_EQ(readImageHeaderSize(c.bytes), c.size) << c.name;
        const DecodedImage decoded = decodeImageBytes(c.bytes);
        EXPECT_TRUE(decoded.ok()) << c.name << ": " << decoded.error.toStdString();
        EXPECT_EQ(decoded.image.size(), c.size) << c.name;
    }
}

TEST(ImageDecode, ForgedHugeHeaderIsRefusedBeforeAnyPixelIsAllocated) {
    const QByteArray hostile = forgedPng(100000, 100000);
    EXPECT_EQ(readImageHeaderSize(hostile), QSize(100000, 100000));
    // Both baselines are taken after the fixture is built, so only the decode call counts towards
    // the memory and time limits.
    const qint64 before = residentBytes();
    const auto start = std::chrono::steady_clock::now();
    const DecodedImage decoded = decodeImageBytes(hostile);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(decoded.status, DecodedImage::Status::tooLarge) << decoded.error.toStdString();
    EXPECT_TRUE(decoded.image.isNull());
    EXPECT_EQ(decoded.headerSize, QSize(100000, 100000));
    // 10^10 pixels would be 40 GB; nothing near even 64 MB was touched, and no decoding ran.
    EXPECT_LT(residentBytes() - before, 64ll * 1024 * 1024);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 500);
    // A side alone over the limit is refused too, though its area would fit.
    EXPECT_EQ(decodeImageBytes(forgedPng(30000, 1)).status, DecodedImage::Status::tooLarge);
}

TEST(ImageDecode, TruncatedAndGarbageBytesFailWithoutCrashing) {
    for (const char *format : {"PNG", "JPEG", "WEBP", "BMP"}) {
        const QByteArray whole = encodedImage(format, 300, 200);
        // The cuts run from nothing, through 8 bytes (for PNG just the signature) and 30 bytes, to
        // half the file. A decoder may still return a partly filled picture, so success is
        // accepted, but only at the full 300 x 200.
        for (const qsizetype keep : {qsizetype(0), qsizetype(8), qsizetype(30), whole.size() / 2}) {
            const DecodedImage decoded = decodeImageBytes(whole.left(keep));
            if (decoded.ok())
                EXPECT_EQ(decoded.image.size(), QSize(300, 200)) << format << " cut at " << keep;
            else
                EXPECT_FALSE(decoded.error.isEmpty()) << format << " cut at " << keep;
        }
        EXPECT_FALSE(decodeImageBytes(whole.left(8)).ok()) << format;
    }
    EXPECT_EQ(decodeImageBytes(QByteArray(5000, 'x')).status, DecodedImage::Status::unknownFormat);
    EXPECT_EQ(decodeImageBytes({}).status, DecodedImage::Status::empty);
}

} // namespace
} // namespace zd

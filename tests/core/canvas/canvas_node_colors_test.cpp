/*
 * Covers the colours of canvas cards and the decoding of their pictures. Colours are parsed from
 * hex text, judged dark or light by luminance, and turned into text, accent and ink colours.
 * Pictures are decoded to about the size at which they are shown; the tests build PNG bytes in
 * memory and check size, colour, memory and time. The peak memory of a process does not fall
 * again, so the order of steps in the large-picture test matters.
 */
#include "core/canvas/canvas_image_decode.h"
#include "core/canvas/canvas_node_colors.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QtEndian>


#include <sys/resource.h>

#include "support/huge_png.h"

namespace zd {
namespace {

// An empty want means the text must be refused; an empty input stands for no text at all.
struct NodeHexCase {
    std::optional<QString> input;
    std::optional<QRgb> want;
};
class CanvasParseHex : public ::testing::TestWithParam<NodeHexCase> {};
TEST_P(CanvasParseHex, SixOrEightDigitsWithTheFirstHashDropped) {
    const auto got = parseHex(GetParam().input);
    // Comparing presence first makes the dereference of want below valid: past this line, got is
    // set only if want is.
    ASSERT_EQ(got.has_value(), GetParam().want.has_value()) << GetParam().input.value_or("<none>").toStdString();
    if (got) {
        // rgba() is 0xAARRGGBB, so eight digits start with the alpha and six digits get FF for it.
        EXPECT_EQ(got->rgba(), *GetParam().want);
    }
}
// One hash is dropped wherever it stands: "FF88#00" becomes FF8800, while "##FF8800" keeps one
// hash, has seven characters and is refused.
INSTANTIATE_TEST_SUITE_P(Cases, CanvasParseHex,
                         ::testing::Values(NodeHexCase{QStringLiteral("#FF8800"), 0xFFFF8800u},
                                           NodeHexCase{QStringLiteral("ff8800"), 0xFFFF8800u},
                                           NodeHexCase{QStringLiteral("80FF8800"), 0x80FF8800u},
                                           NodeHexCase{QStringLiteral("FF88#00"), 0xFFFF8800u},
                                           NodeHexCase{QStringLiteral("##FF8800"), std::nullopt},
                                           NodeHexCase{QStringLiteral("#FF880"), std::nullopt},
                                           NodeHexCase{QStringLiteral("red"), std::nullopt},
                                           NodeHexCase{QStringLiteral("#GG8800"), std::nullopt},
                                           NodeHexCase{std::nullopt, std::nullopt}));

TEST(CanvasNodeColors, DarkIsByLuminance) {
    EXPECT_TRUE(isDark(QColor(0, 0, 0)));
    EXPECT_FALSE(isDark(QColor(255, 255, 255)));
    // (L + 0.05)² ≤ 0.15 ⇔ L ≤ 0.3373: pure blue (L 0.0722) is dark, pure green (0.7152) light.
    EXPECT_TRUE(isDark(QColor(0, 0, 255)));
    EXPECT_FALSE(isDark(QColor(0, 255, 0)));
    // Two greys four steps apart straddle the threshold, so a small shift of it fails one of these
    // lines.
    EXPECT_TRUE(isDark(QColor(0x9A, 0x9A, 0x9A)));  // L ≈ 0.325
    EXPECT_FALSE(isDark(QColor(0x9E, 0x9E, 0x9E))); // L ≈ 0.342
}

TEST(CanvasNodeColors, AccentTextAndSubtleInk) {
    struct Case {
        QColor fill;
        double saturation;
        double lightness;
    };
    // The hue stays near 217 throughout. Blue fills get saturation 0.35 and the others 0.85; dark
    // fills get lightness 0.68 and light ones 0.55.
    const Case cases[] = {
        {QColor(0xBB, 0xDE, 0xFB), 0.35, 0.55}, // light blue
        {QColor(0x0D, 0x47, 0xA1), 0.35, 0.68}, // dark blue
        {QColor(0xFF, 0xCD, 0xD2), 0.85, 0.55}, // pink
        {QColor(0xF0, 0xF0, 0xF0), 0.85, 0.55}, // grey: no hue
        {QColor(0x20, 0x20, 0x20), 0.85, 0.68},
    };
    for (const Case &c : cases) {
        const QColor a = canvasAccentFor(c.fill).toHsl();
        EXPECT_NEAR(a.hslHueF() * 360, 217, 1) << c.fill.name().toStdString();
        EXPECT_NEAR(a.hslSaturationF(), c.saturation, 0.01) << c.fill.name().toStdString();
        EXPECT_NEAR(a.lightnessF(), c.lightness, 0.01) << c.fill.name().toStdString();
        EXPECT_EQ(a.alpha(), 255);
    }
    EXPECT_EQ(textColorFor(Qt::black), QColor(0xF5, 0xF5, 0xF5));
    EXPECT_EQ(textColorFor(Qt::white), QColor(0x1A, 0x1A, 0x1A));
    EXPECT_EQ(subtleInk(Qt::black).rgb(), QColor(Qt::white).rgb());
    // An alpha rounded to eight bits is 31 / 255 = 0.1216 or 20 / 255 = 0.0784, both within the
    // 0.003 allowed.
    EXPECT_NEAR(subtleInk(Qt::black).alphaF(), 0.12, 0.003);
    EXPECT_NEAR(subtleInk(Qt::white).alphaF(), 0.08, 0.003);
}

// --- decoding at the size shown --------------------------------------------------------------------

QByteArray encodePng(const QImage &image) {
    QByteArray bytes;
    // The buffer writes into bytes, so bytes is declared first and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// ru_maxrss is the highest value so far, in KiB on Linux. A difference shows growth past the
// earlier peak and misses memory reused below it.
long peakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

TEST(CanvasImageDecode, DecodesToCoverTheShownSize) {
    QImage source(1000, 800, QImage::Format_RGB32);
    source.fill(QColor(10, 120, 200));
    const QImage got = decodeImageForDisplay(encodePng(source), QSize(240, 180));
    // Covering takes the larger scale: 240 / 1000 = 0.24 beats 180 / 800 = 0.225, so the height is
    // 800 * 0.24 = 192.
    EXPECT_EQ(got.size(), QSize(240, 192));
    EXPECT_EQ(QColor(got.pixel(100, 100)).rgb(), QColor(10, 120, 200).rgb());
    // Never larger than the picture itself, never above the cap.
    EXPECT_EQ(canvasImageDecodeSize(QSize(100, 50), QSize(400, 400)), QSize(100, 50));
    // The longer side is cut to 2048, and 4000 * 2048 / 8000 = 1024 keeps the proportions.
    EXPECT_EQ(canvasImageDecodeSize(QSize(8000, 4000), QSize(8000, 8000)), QSize(2048, 1024));
    EXPECT_TRUE(decodeImageForDisplay(QByteArray("not a picture"), QSize(10, 10)).isNull());
    EXPECT_TRUE(decodeImageForDisplay(QByteArray(), QSize(10, 10)).isNull());
}

TEST(CanvasImageDecode, AHugePngCostsOnlyItsShownSize) {
    const QByteArray png = test::hugePng(20000, 20000, qRgba(200, 40, 90, 255));
    // Taken after the PNG is built, so that building it is not charged to the decode.
    const long before = peakRssKiB();
    QElapsedTimer timer;
    timer.start();
    const QImage got = decodeImageForDisplay(png, QSize(240, 180));
    const qint64 ms = timer.elapsed();
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(got.size(), QSize(240, 240));
    EXPECT_EQ(QColor(got.pixel(120, 120)).rgb(), QColor(200, 40, 90).rgb());
    // The whole picture would be 1.6 GB; the decode stays far below that.
    EXPECT_LT(peakRssKiB() - before, 200 * 1024);
    // Every row is read once: a tenth of the rows takes about a tenth of the time, on a slow
    // machine as on a fast one (timed after the memory check, which it would blur).
    const QByteArray tenth = test::hugePng(20000, 2000, qRgba(200, 40, 90, 255));
    timer.restart();
    ASSERT_FALSE(decodeImageForDisplay(tenth, QSize(240, 180)).isNull());
    const qint64 tenthMs = timer.elapsed();
    // A ratio of about 10 is expected and 40 leaves room for noise; the lower bound of 1 ms keeps
    // the product from being zero.
    EXPECT_LT(ms, 40 * std::max<qint64>(tenthMs, 1)) << "a tenth of the rows took " << tenthMs << " ms, all of them " << ms << " ms";
}

} // namespace
} // namespace zd

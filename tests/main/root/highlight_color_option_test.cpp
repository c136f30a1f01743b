// A colour choice of the search highlight: its colour read from the hex text (grey for text
// that is not a colour), whether it is the colour in use, and its name asked anew each time.
#include "main/home/highlight_color_option.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

struct HexCase {
    const char *hex;
    QRgb argb;
};

class HighlightColorOptionHex : public ::testing::TestWithParam<HexCase> {};

TEST_P(HighlightColorOptionHex, ReadsTheColourOfItsHex) {
    const HighlightColorOption option(QString::fromLatin1(GetParam().hex), [] { return QStringLiteral("x"); });
    EXPECT_EQ(option.color().rgba(), GetParam().argb) << std::hex << option.color().rgba();
}

INSTANTIATE_TEST_SUITE_P(Cases, HighlightColorOptionHex,
                         ::testing::Values(HexCase{"#FFEB3B", 0xFFFFEB3B}, HexCase{"#c8e6c9", 0xFFC8E6C9},
                                           HexCase{"80CBC4", 0xFF80CBC4}, HexCase{"#80FFEB3B", 0x80FFEB3B},
                                           HexCase{"#GGGGGG", 0xFF9E9E9E}, HexCase{"", 0xFF9E9E9E},
                                           HexCase{"#", 0xFF9E9E9E}));

TEST(HighlightColorOption, IsChosenOnlyForTheSameArgbValue) {
    const HighlightColorOption lemon(QStringLiteral("#FFEB3B"), [] { return QStringLiteral("Lemon"); });
    EXPECT_TRUE(lemon.isChosenFor(QColor::fromRgba(0xFFFFEB3B)));
    EXPECT_FALSE(lemon.isChosenFor(QColor::fromRgba(0x80FFEB3B))) << "another opacity is another colour";
    EXPECT_FALSE(lemon.isChosenFor(QColor::fromRgba(0xFFFFEB3C)));
}

TEST(HighlightColorOption, AsksItsNameOnEveryCall) {
    QString language = QStringLiteral("en");
    const HighlightColorOption lemon(QStringLiteral("#FFEB3B"),
                                     [&language] { return language == QLatin1String("de") ? QStringLiteral("Zitrone") : QStringLiteral("Lemon"); });
    EXPECT_EQ(lemon.label(), QStringLiteral("Lemon"));
    language = QStringLiteral("de");
    EXPECT_EQ(lemon.label(), QStringLiteral("Zitrone"));
    EXPECT_EQ(lemon.hex(), QStringLiteral("#FFEB3B"));
}

} // namespace

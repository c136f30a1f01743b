// The numbers behind the toolbar's font-size control: the size the selection shows, its label,
// which preset counts as current, the custom dialog's start text, the reading of a typed size
// and the scale a chosen size becomes.
#include "core/links/font_size_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zd {
namespace {

TEST(FontSizeChoice, TheShownSizeIsScaleTimesBodyTimesHeadingFactor) {
    struct Case {
        std::optional<double> scale;
        double body;
        const char *blockType;
        double size;
        const char *label;
    };
    // The heading factors follow from a body of 16: header1 gives 32 / 16 = 2, header2 1.5,
    // header3 1.25 and header4 1.125. Header5, other block types and an empty type use 1. A scale
    // of 17.5 / 16 leads back to 17.5, whose label keeps its decimal, while whole sizes show none.
    const std::vector<Case> cases{
        {std::nullopt, 16, "paragraph", 16, "16"},
        {1.5, 16, "paragraph", 24, "24"},
        {std::nullopt, 16, "header1", 32, "32"},
        {std::nullopt, 16, "header2", 24, "24"},
        {std::nullopt, 16, "header3", 20, "20"},
        {std::nullopt, 16, "header4", 18, "18"},
        {std::nullopt, 16, "header5", 16, "16"},
        {17.5 / 16, 16, "", 17.5, "17.5"},
        {std::nullopt, 18, "blockquote", 18, "18"},
        // A scale that cannot be one counts as none.
        {0.0, 16, "paragraph", 16, "16"},
        {std::numeric_limits<double>::quiet_NaN(), 16, "paragraph", 16, "16"},
    };
    for (const Case &c : cases) {
        // A case without a scale shows up as -1 in the failure message.
        SCOPED_TRACE(std::string(c.blockType) + " " + std::to_string(c.scale.value_or(-1)));
        const double size = currentFontSize(c.scale, c.body, fontSizeHeadingFactor(QString::fromLatin1(c.blockType)));
        EXPECT_NEAR(size, c.size, 1e-9);
        EXPECT_EQ(fontSizeLabel(size), QString::fromLatin1(c.label));
    }
}

TEST(FontSizeChoice, TheCurrentPresetIsTheOneLessThanHalfAPixelAway) {
    struct Case {
        int entry;
        double current;
        bool isCurrent;
    };
    // The distance must be below 0.5: 16.49 still belongs to 16, but 16.5 does not. A size of 17.5
    // is exactly half a pixel from 18, so 18 is not current. As the presets are whole numbers, no
    // size can match two of them.
    const std::vector<Case> cases{{16, 16, true}, {16, 16.49, true}, {16, 16.5, false}, {18, 17.5, false},
                                  {18, 17.6, true}, {24, 16, false}};
    for (const Case &c : cases)
        EXPECT_EQ(fontSizeEntryIsCurrent(c.entry, c.current), c.isCurrent) << c.entry << " vs " << c.current;
    EXPECT_EQ(fontSizePresets(), (std::vector<int>{10, 12, 13, 14, 16, 18, 20, 24, 28, 32, 36, 48}));
}

TEST(FontSizeChoice, TheCustomDialogStartsAtTheNearestWholeSizeHalvesUp) {
    struct Case {
        double current;
        const char *text;
    };
    // 12.5 must become 13; rounding halves to the even number would give 12.
    const std::vector<Case> cases{{16, "16"}, {17.5, "18"}, {17.49, "17"}, {12.5, "13"}, {8, "8"}};
    for (const Case &c : cases)
        EXPECT_EQ(customFontSizeStartText(c.current), QString::fromLatin1(c.text)) << c.current;
}

TEST(FontSizeChoice, ACustomSizeIsADecimalFromEightToNinetySix) {
    struct Case {
        const char *typed;
        std::optional<double> size;
    };
    // Both limits are allowed, and blanks around the number are ignored. "1e1" and "0x10" would be
    // 10 and 16, inside the range, if read as exponent or hex notation. They are refused because
    // only plain decimals count, as are "inf" and "nan", which number parsers often accept.
    const std::vector<Case> cases{
        {"8", 8.0},      {"96", 96.0},       {"17.5", 17.5}, {" 24 ", 24.0}, {"7", std::nullopt},
        {"97", std::nullopt}, {"7.99", std::nullopt}, {"96.01", std::nullopt}, {"abc", std::nullopt},
        {"", std::nullopt},   {"-12", std::nullopt},  {"1e1", std::nullopt},   {"0x10", std::nullopt},
        {"12px", std::nullopt}, {"1.2.3", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const auto got = parseCustomFontSize(QString::fromLatin1(c.typed));
        // Stops the case on a mismatch, so that the comparison below doesn't read an empty
        // expected value.
        ASSERT_EQ(got.has_value(), c.size.has_value());
        if (got)
            EXPECT_DOUBLE_EQ(*got, *c.size);
    }
}

TEST(FontSizeChoice, AChosenSizeBecomesItsShareOfTheBodySizeWithoutTheHeadingFactor) {
    struct Case {
        double size, body, scale;
    };
    // The scale is size / body, so 9 over a body of 18 gives 0.5. For plain text this undoes the
    // first test's formula: 24 / 16 = 1.5, and 1.5 x 16 = 24.
    const std::vector<Case> cases{{24, 16, 1.5}, {16, 16, 1.0}, {9, 18, 0.5}, {96, 16, 6.0}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(fontScaleFor(c.size, c.body), c.scale) << c.size << "/" << c.body;
}

} // namespace
} // namespace zd

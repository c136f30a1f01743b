/*
 * Checks how stored header ids become styles and densities, how the top margin is worked out from
 * them and the page width, and what the preset registry says about each style. An id is first
 * turned into an enum value, which then selects the margin factors or the registry entry. Unknown
 * ids fall back to a default instead of failing, so a stored value the program doesn't know still
 * gives a usable header. The tests are tables of inputs and results and share no state.
 */
#include "core/header/header_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zd {
namespace {

// Both sides are optional because having no id and having an unknown id are different results.
struct StyleIdCase {
    std::optional<QString> id;
    std::optional<HeaderStyle> expected;
};

// A missing id or a null string gives no style, while an unknown one gives defaultStyle. Matching
// is exact: neither the capital in "Minimal" nor the leading space in " academic" is forgiven.
TEST(HeaderStyleIds, StoredIdsMapOntoStylesCaseSensitively) {
    const std::vector<StyleIdCase> cases = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("defaultStyle"), HeaderStyle::defaultStyle},
        {QStringLiteral("minimal"), HeaderStyle::minimal},
        {QStringLiteral("Minimal"), HeaderStyle::defaultStyle},
        {QStringLiteral("fancy"), HeaderStyle::defaultStyle},
        {QStringLiteral("classic"), HeaderStyle::classic},
        {QStringLiteral("magazine"), HeaderStyle::magazine},
        {QStringLiteral("newspaper"), HeaderStyle::newspaper},
        {QStringLiteral("academic"), HeaderStyle::academic},
        {QStringLiteral("creative"), HeaderStyle::creative},
        {QStringLiteral(" academic"), HeaderStyle::defaultStyle},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HeaderStyleExtension::fromId(c.id), c.expected) << (c.id ? c.id->toStdString() : "<none>");
    // This helper folds the "no style" result into defaultStyle, for callers that need a definite
    // style.
    EXPECT_EQ(headerStyleOrDefault(std::nullopt), HeaderStyle::defaultStyle);
    EXPECT_EQ(headerStyleOrDefault(QStringLiteral("academic")), HeaderStyle::academic);
}

// Unlike styles, a density has no "none" result: a null string gives comfortable, as an unknown or
// wrongly capitalised id does.
TEST(HeaderStyleIds, DensityIdsFallBackToComfortable) {
    const std::vector<std::pair<QString, HeaderDensity>> cases = {
        {QString(), HeaderDensity::comfortable},
        {QStringLiteral("dense"), HeaderDensity::comfortable},
        {QStringLiteral("compact"), HeaderDensity::compact},
        {QStringLiteral("Compact"), HeaderDensity::comfortable},
        {QStringLiteral("comfortable"), HeaderDensity::comfortable},
        {QStringLiteral("expanded"), HeaderDensity::expanded},
    };
    for (const auto &[id, expected] : cases)
        EXPECT_EQ(HeaderDensityExtension::fromId(id), expected) << id.toStdString();
}

struct MarginCase {
    HeaderDensity density;
    HeaderStyle style;
    double width;
    double expected;
};

// The newspaper rows pin the width limits: 600 and 1200 both belong to the middle band with 44,
// while 599.9 gives 44 * 0.8 = 35.2 and 1200.5 gives 44 * 1.2 = 52.8. Factors combine, as in 60 *
// 1.3 * 1.2 = 93.6 for expanded, academic and wide. A NaN width compares false with both limits,
// which fits magazine's 44.
TEST(HeaderTopMargin, DensityWidthAndStyleMultiply) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<MarginCase> cases = {
        {HeaderDensity::comfortable, HeaderStyle::defaultStyle, 800, 40},
        {HeaderDensity::expanded, HeaderStyle::academic, 1400, 93.6},
        {HeaderDensity::compact, HeaderStyle::minimal, 500, 11.52},
        {HeaderDensity::comfortable, HeaderStyle::newspaper, 600, 44},
        {HeaderDensity::comfortable, HeaderStyle::newspaper, 599.9, 35.2},
        {HeaderDensity::comfortable, HeaderStyle::newspaper, 1200, 44},
        {HeaderDensity::comfortable, HeaderStyle::newspaper, 1200.5, 52.8},
        {HeaderDensity::comfortable, HeaderStyle::magazine, nan, 44},
        {HeaderDensity::expanded, HeaderStyle::classic, 900, 60},
        {HeaderDensity::compact, HeaderStyle::creative, 900, 24},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(calculateHeaderTopMargin(c.density, c.style, c.width), c.expected, 1e-9)
            << headerStyleId(c.style).toStdString() << " " << c.width;
}

TEST(HeaderPresets, FlagsAndPickableStyles) {
    const auto available = HeaderPresetRegistry::availableStyles();
    // The comparison covers order as well as content, so moving a style in the registry's list
    // fails here. creative is absent although it has a registry entry.
    const std::vector<HeaderStyle> expectedOrder = {HeaderStyle::defaultStyle, HeaderStyle::minimal,   HeaderStyle::classic,
                                                    HeaderStyle::magazine,     HeaderStyle::newspaper, HeaderStyle::academic};
    EXPECT_EQ(available, expectedOrder);

    struct Flags {
        HeaderStyle style;
        bool subtitle, author, abstract, cover;
        MetaDisplayMode mode;
        QStringList extra;
    };
    // The extra fields are not derived from the support flags: newspaper supports a subtitle and
    // creative supports all four, yet both list no extras, and magazine lists its subtitle but not
    // its cover.
    const std::vector<Flags> table = {
        {HeaderStyle::defaultStyle, false, false, false, false, MetaDisplayMode::always, {}},
        {HeaderStyle::minimal, false, false, false, false, MetaDisplayMode::hoverFadeIn, {}},
        {HeaderStyle::classic, false, false, false, false, MetaDisplayMode::always, {}},
        {HeaderStyle::magazine, true, false, false, true, MetaDisplayMode::always, {QStringLiteral("subtitle")}},
        {HeaderStyle::newspaper, true, false, false, true, MetaDisplayMode::always, {}},
        {HeaderStyle::academic, true, true, true, false, MetaDisplayMode::always,
         {QStringLiteral("subtitle"), QStringLiteral("authorLine"), QStringLiteral("abstractText")}},
        {HeaderStyle::creative, true, true, true, true, MetaDisplayMode::always, {}},
    };
    for (const auto &f : table) {
        const HeaderStyleMeta &m = HeaderPresetRegistry::getMeta(f.style);
        SCOPED_TRACE(m.id.toStdString());
        EXPECT_EQ(m.style, f.style);
        // The registry's id must lead back to the same style, or a saved choice would load as
        // another one.
        EXPECT_EQ(HeaderStyleExtension::fromId(m.id), f.style);
        EXPECT_TRUE(m.labelKey.startsWith(QStringLiteral("header_style_")));
        EXPECT_EQ(m.supportsSubtitle, f.subtitle);
        EXPECT_EQ(m.supportsAuthorLine, f.author);
        EXPECT_EQ(m.supportsAbstract, f.abstract);
        EXPECT_EQ(m.supportsCover, f.cover);
        EXPECT_EQ(m.metaDisplayMode, f.mode);
        EXPECT_EQ(m.extraFields, f.extra);
        EXPECT_NE(m.icon, 0);
    }
    // The key ends in "default" while the stored id is "defaultStyle", so keys can't be built by
    // joining the prefix and the id.
    EXPECT_EQ(HeaderPresetRegistry::getMeta(HeaderStyle::defaultStyle).labelKey, QStringLiteral("header_style_default"));
    for (const HeaderStyle s : available)
        EXPECT_NE(s, HeaderStyle::creative);
}

// With no translation loaded the labels come out in English. creative has a label too, though it
// can't be picked.
TEST(HeaderPresets, ToolboxLabelsInEnglishWithoutTranslations) {
    EXPECT_EQ(PageTabState::getHeaderStyleLabel(HeaderStyle::defaultStyle), QStringLiteral("Default"));
    EXPECT_EQ(PageTabState::getHeaderStyleLabel(HeaderStyle::academic), QStringLiteral("Academic"));
    EXPECT_EQ(PageTabState::getHeaderStyleLabel(HeaderStyle::creative), QStringLiteral("Creative"));
}

} // namespace
} // namespace zd

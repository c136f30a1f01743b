/*
 * Pins down the colours, gradients and icon glyphs that tags are drawn with, mostly by comparing
 * exact ARGB text. A TagStyle's hex text or semantic colour resolves to a primary colour for the
 * light or dark theme, and the dot colour is derived from that, while soft chip colours start from
 * a plain QColor and gradient stops from their own hex texts. The case structs hold literal inputs
 * with expected results, and a TEST_P body runs once for each row of its table. TagService and
 * TagChipCache are reached through shared instances, so the cache test takes out the entries it
 * put in.
 */
#include "core/tags/tag_style_colors.h"

#include "core/tags/tag_service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QLinearGradient>
#include <QRadialGradient>
#include <QSet>

#include <cmath>

// Readable failure messages for texts.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace zd;

namespace {

// Colours are compared as text because QColor's own equality also looks at the colour spec, so an
// HSL colour and an RGB one can differ though they paint the same. Padding to eight digits keeps a
// zero alpha visible, as in 00000FFF, and a missing colour reads "none", which no real colour can
// produce.
QString argb(const std::optional<QColor> &c) {
    return c ? QStringLiteral("%1").arg(c->rgba(), 8, 16, QLatin1Char('0')).toUpper() : QStringLiteral("none");
}
// The explicit wrap into std::optional selects the overload above; passing c on directly would
// pick this function again and recurse without end.
QString argb(const QColor &c) { return argb(std::optional<QColor>(c)); }

// Both fields can be set at once, which lets a case show which of the two wins.
TagStyle hexStyle(std::optional<QString> hex, std::optional<SemanticColor> semantic = std::nullopt) {
    TagStyle s;
    s.colorHex = std::move(hex);
    s.semantic = semantic;
    return s;
}

} // namespace

// ---- hex codec ----------------------------------------------------------------------------------

struct HexCase {
    const char *text;
    const char *strict;  // hexToColor as ARGB, or "none"
    const char *lenient; // TagColorUtils::parseHex as ARGB
};
class TagHexCodec : public ::testing::TestWithParam<HexCase> {};
// The same text goes through both readers. hexToColor accepts six or eight digits once every '#'
// is removed and otherwise gives no colour, while parseHex turns other digit counts into a number
// too and falls back to grey when the text is not hexadecimal.
TEST_P(TagHexCodec, ReadsLikeTheStyleAndLikeTheChip) {
    const QString text = QString::fromUtf8(GetParam().text);
    EXPECT_EQ(argb(hexToColor(text)), QString::fromLatin1(GetParam().strict)) << GetParam().text;
    EXPECT_EQ(argb(TagColorUtils::parseHex(text)), QString::fromLatin1(GetParam().lenient)) << GetParam().text;
}
// Only six digits get an opaque alpha added: "2563EB" becomes FF2563EB. "#FFF" is read by the chip
// as the plain number 0xFFF, so its alpha byte is 00. Ten digits overflow 32 bits and lose the top
// ones, 1234567890 leaving 34567890. A leading space or a 0x prefix makes the text unreadable for
// both readers.
INSTANTIATE_TEST_SUITE_P(
    Table, TagHexCodec,
    ::testing::Values(HexCase{"#2563eb", "FF2563EB", "FF2563EB"}, HexCase{"2563EB", "FF2563EB", "FF2563EB"},
                      HexCase{"#80FF0000", "80FF0000", "80FF0000"}, HexCase{"#12#34#56", "FF123456", "FF123456"},
                      // Three digits are no colour for the style, and a transparent one for the chip.
                      HexCase{"#FFF", "none", "00000FFF"}, HexCase{"12345", "none", "00012345"},
                      // Only the low 32 bits of a long number count for the chip.
                      HexCase{"1234567890", "none", "34567890"}, HexCase{"", "none", "FF9E9E9E"},
                      HexCase{"#", "none", "FF9E9E9E"}, HexCase{"GG0000", "none", "FF9E9E9E"},
                      HexCase{"0xABCDEF", "none", "FF9E9E9E"}, HexCase{" 2563EB", "none", "FF9E9E9E"}));

// The table cases run under the suite name Table/TagHexCodec, so this plain TEST can reuse the
// name without clashing with their fixture class.
TEST(TagHexCodec, NoTextIsGreyForTheChip) {
    EXPECT_EQ(argb(TagColorUtils::parseHex(std::nullopt)), QStringLiteral("FF9E9E9E"));
}

// Writing loses the alpha: 0x05123456 gives #123456, so a translucent colour does not survive a
// trip through this text. Leading zeros must stay, since #059669 without its zero would have five
// digits and hexToColor would refuse it.
TEST(TagHexCodec, WritesSixUpperCaseDigitsWithoutAlpha) {
    EXPECT_EQ(colorToHex(QColor::fromRgba(0xFF059669)), QStringLiteral("#059669"));
    EXPECT_EQ(colorToHex(QColor::fromRgba(0x05123456)), QStringLiteral("#123456"));
    EXPECT_EQ(colorToHex(QColor::fromRgba(0xFFABCDEF)), QStringLiteral("#ABCDEF"));
    EXPECT_EQ(colorToHex(QColor::fromRgba(0xFF000000)), QStringLiteral("#000000"));
}

// The text comparison also fixes the key order, light before dark. The dark colour's alpha of 0x80
// is dropped here as well.
TEST(TagHexCodec, ColorPairWritesBothHexTexts) {
    const ColorPair pair{QColor::fromRgba(0xFF2563EB), QColor::fromRgba(0x803B82F6)};
    EXPECT_EQ(dumpJsonString(pair.toJson()), QStringLiteral(R"({"light":"#2563EB","dark":"#3B82F6"})"));
}

// ---- primary colour -----------------------------------------------------------------------------

struct SemanticCase {
    SemanticColor semantic;
    QRgb light;
    QRgb dark;
};
class TagSemanticPalette : public ::testing::TestWithParam<SemanticCase> {};
// A style built by semanticStyle has no hex text, so the result comes from the palette entry and
// the theme flag alone.
TEST_P(TagSemanticPalette, GivesTheLightAndDarkEntry) {
    const TagStyle style = TagStyle::semanticStyle(GetParam().semantic);
    EXPECT_EQ(argb(tagPrimaryColor(style, false)), argb(QColor::fromRgba(GetParam().light)));
    EXPECT_EQ(argb(tagPrimaryColor(style, true)), argb(QColor::fromRgba(GetParam().dark)));
}
// Some entries share colours on purpose of the table: neutral equals secondary and primary equals
// info, while work shares only its light value with primary and has a dark value of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, TagSemanticPalette,
    ::testing::Values(SemanticCase{SemanticColor::neutral, 0xFF4B5563, 0xFF9CA3AF},
                      SemanticCase{SemanticColor::primary, 0xFF2563EB, 0xFF3B82F6},
                      SemanticCase{SemanticColor::secondary, 0xFF4B5563, 0xFF9CA3AF},
                      SemanticCase{SemanticColor::success, 0xFF16A34A, 0xFF22C55E},
                      SemanticCase{SemanticColor::warning, 0xFFD97706, 0xFFFBBF24},
                      SemanticCase{SemanticColor::danger, 0xFFDC2626, 0xFFEF4444},
                      SemanticCase{SemanticColor::info, 0xFF2563EB, 0xFF3B82F6},
                      SemanticCase{SemanticColor::work, 0xFF2563EB, 0xFF60A5FA},
                      SemanticCase{SemanticColor::personal, 0xFF7C3AED, 0xFFA78BFA},
                      SemanticCase{SemanticColor::creative, 0xFFDB2777, 0xFFF472B6},
                      SemanticCase{SemanticColor::learning, 0xFF059669, 0xFF34D399},
                      SemanticCase{SemanticColor::health, 0xFF10B981, 0xFF6EE7B7},
                      SemanticCase{SemanticColor::finance, 0xFF0D9488, 0xFF2DD4BF},
                      SemanticCase{SemanticColor::travel, 0xFFF59E0B, 0xFFFCD34D},
                      SemanticCase{SemanticColor::social, 0xFFEC4899, 0xFFF9A8D4}));

// The name is printed when a case fails, because the style itself would be hard to recognise in
// the output.
struct PrimaryCase {
    const char *name;
    TagStyle style;
    QRgb light;
    QRgb dark;
};
class TagPrimaryColor : public ::testing::TestWithParam<PrimaryCase> {};
// A hex text gives the same colour in both themes; only the semantic palette has separate light
// and dark values.
TEST_P(TagPrimaryColor, ResolvesHexBeforeSemantic) {
    EXPECT_EQ(argb(tagPrimaryColor(GetParam().style, false)), argb(QColor::fromRgba(GetParam().light)))
        << GetParam().name;
    EXPECT_EQ(argb(tagPrimaryColor(GetParam().style, true)), argb(QColor::fromRgba(GetParam().dark))) << GetParam().name;
}
// A hex text that is set but unreadable still blocks the semantic colour, so "#FFF" with danger
// gives grey and not red. With neither field set the neutral pair applies. An eight-digit hex
// keeps its alpha, here 0x80.
INSTANTIATE_TEST_SUITE_P(
    Table, TagPrimaryColor,
    ::testing::Values(
        PrimaryCase{"hex over semantic", hexStyle(QStringLiteral("#112233"), SemanticColor::danger), 0xFF112233,
                    0xFF112233},
        PrimaryCase{"hex with alpha", hexStyle(QStringLiteral("80112233")), 0x80112233, 0x80112233},
        PrimaryCase{"unreadable hex hides semantic", hexStyle(QStringLiteral("#FFF"), SemanticColor::danger),
                    kTagStyleGrey, kTagStyleGrey},
        PrimaryCase{"empty hex is unreadable", hexStyle(QString(), SemanticColor::success), kTagStyleGrey,
                    kTagStyleGrey},
        PrimaryCase{"non-hex digits", hexStyle(QStringLiteral("0x1234"), SemanticColor::success), kTagStyleGrey,
                    kTagStyleGrey},
        PrimaryCase{"neither colour", TagStyle(), 0xFF4B5563, 0xFF9CA3AF}));

// ---- soft colours ------------------------------------------------------------------------------

TEST(TagProColors, LightColourInLightThemeGetsDarkerInk) {
    // Lightness 0.8 is high enough to take the branch that darkens the ink; the mid colour in the
    // next test is not.
    const QColor light = QColor::fromHslF(0.6f, 0.5f, 0.8f);
    const TagColorUtils::ProColors pro = TagColorUtils::getProColors(light, false);
    EXPECT_EQ(pro.bg.rgb(), light.rgb());
    // 0.08 * 255 is 20.4, which is stored as 20.
    EXPECT_EQ(pro.bg.alpha(), 20); // 8 %
    // Hue is kept while lightness drops from 0.8 to 0.35 for the text and 0.7 for the border. The
    // tolerance absorbs rounding in the colour channels.
    EXPECT_NEAR(pro.text.lightnessF(), 0.35, 0.01);
    EXPECT_NEAR(pro.text.hslHueF(), 0.6, 0.01);
    EXPECT_EQ(pro.text.alpha(), 255);
    EXPECT_NEAR(pro.border.lightnessF(), 0.7, 0.01);
    EXPECT_EQ(pro.border.alpha(), 255);
}

// #2563EB has a lightness of (235 + 37) / 510, about 0.53, so the text keeps the colour unchanged
// and the border is the same colour made translucent.
TEST(TagProColors, MidColourInLightThemeIsItsOwnInk) {
    const QColor mid = QColor::fromRgba(0xFF2563EB);
    const TagColorUtils::ProColors pro = TagColorUtils::getProColors(mid, false);
    EXPECT_EQ(argb(pro.text), QStringLiteral("FF2563EB"));
    // 40 % of 255 is 102, or 0x66; the background's 8 % is 20, or 0x14.
    EXPECT_EQ(argb(pro.border), QStringLiteral("662563EB")); // 40 %
    EXPECT_EQ(argb(pro.bg), QStringLiteral("142563EB"));
}

TEST(TagProColors, DarkThemeSoftensSaturation) {
    const QColor c = QColor::fromHslF(0.3f, 0.8f, 0.4f);
    const TagColorUtils::ProColors pro = TagColorUtils::getProColors(c, true);
    // 0.10 * 255 is 25.5 and rounds up to 26.
    EXPECT_EQ(pro.bg.alpha(), 26); // 10 %
    // 0.56 is 0.7 times the input saturation of 0.8. Text and border share it and differ in
    // lightness, 0.85 against 0.5.
    EXPECT_NEAR(pro.text.hslSaturationF(), 0.56, 0.01);
    EXPECT_NEAR(pro.text.lightnessF(), 0.85, 0.01);
    EXPECT_NEAR(pro.border.hslSaturationF(), 0.56, 0.01);
    EXPECT_NEAR(pro.border.lightnessF(), 0.5, 0.01);
    EXPECT_NEAR(pro.border.hslHueF(), 0.3, 0.01);
}

// ---- dot colours --------------------------------------------------------------------------------

TEST(TagDotColor, SaturatedPrimaryIsTheDot) {
    // #DC2626 has an HSL saturation of about 0.71 and #EF4444 about 0.84, both far above the grey
    // limit, so the id "a" has no influence on the result.
    const TagStyle style = TagStyle::semanticStyle(SemanticColor::danger);
    EXPECT_EQ(argb(tagDotColor(QStringLiteral("a"), style, false)), QStringLiteral("FFDC2626"));
    EXPECT_EQ(argb(tagDotColor(QStringLiteral("a"), style, true)), QStringLiteral("FFEF4444"));
}

// For #4B5563 the saturation is (99 - 75) / (99 + 75), about 0.14, so the primary colour is
// replaced by one built from the id. Hue comes from the hash, and saturation and lightness are
// fixed for each theme.
TEST(TagDotColor, GreysTakeAStableHueFromTheId) {
    const TagStyle grey = TagStyle(); // neutral #4B5563 has saturation below 0.15
    // The id's 30-bit one-at-a-time hash is 0x190EF6B5 for "work".
    const QColor light = tagDotColor(QStringLiteral("work"), grey, false);
    // 0x190EF6B5 is 420411061, and modulo 360 that leaves hue 181.
    EXPECT_EQ(light.hslHue(), int(0x190EF6B5u % 360u));
    EXPECT_NEAR(light.hslSaturationF(), 0.55, 0.01);
    EXPECT_NEAR(light.lightnessF(), 0.45, 0.01);
    EXPECT_EQ(light.alpha(), 255);
    const QColor dark = tagDotColor(QStringLiteral("work"), grey, true);
    // The theme changes only how light the dot is; a tag keeps its hue when the user switches
    // theme.
    EXPECT_EQ(dark.hslHue(), light.hslHue());
    EXPECT_NEAR(dark.lightnessF(), 0.65, 0.01);

    // #808080 has no saturation at all, and 0x37E901EB modulo 360 gives hue 179.
    const QColor briefcase = tagDotColor(QStringLiteral("briefcase"), hexStyle(QStringLiteral("#808080")), false);
    EXPECT_EQ(briefcase.hslHue(), int(0x37E901EBu % 360u));
    // The hue depends on the id alone, not on which grey the style holds.
    EXPECT_EQ(argb(tagDotColor(QStringLiteral("briefcase"), TagStyle(), false)), argb(briefcase));
}

TEST(TagDotColor, OpenVaultStyleIsUsed) {
    const QString id = QStringLiteral("tag-without-node");
    // Both sides read the style from the same TagService instance, so the check holds whichever
    // style the service returns for this id.
    EXPECT_EQ(argb(tagDotColorFromService(id, TagService::instance(), false)), argb(tagDotColor(id, TagService::instance().getStyle(id), false)));
}

// ---- gradients ----------------------------------------------------------------------------------

struct LinearCase {
    double angle;
    QPointF start;
    QPointF end;
};
class TagLinearGradient : public ::testing::TestWithParam<LinearCase> {};
// The line passes through the centre of the box, (110, 70), and its half extents are cos(angle) *
// width / 2 and sin(angle) * height / 2. With y growing downwards, 0 degrees runs left to right
// and 90 degrees top to bottom.
TEST_P(TagLinearGradient, RunsAlongTheAngle) {
    GradientSpec spec;
    spec.colors = {QStringLiteral("#FF0000"), QStringLiteral("#00FF00"), QStringLiteral("#0000FF")};
    spec.angle = GetParam().angle;
    const QRectF box(10, 20, 200, 100);
    const QGradient g = toPaintGradient(spec, box);
    // This must stop the test on a mismatch, because the cast below reads start and end points
    // that only a linear gradient holds.
    ASSERT_EQ(g.type(), QGradient::LinearGradient);
    const auto &lin = static_cast<const QLinearGradient &>(g);
    EXPECT_NEAR(lin.start().x(), GetParam().start.x(), 0.5);
    EXPECT_NEAR(lin.start().y(), GetParam().start.y(), 0.5);
    EXPECT_NEAR(lin.finalStop().x(), GetParam().end.x(), 0.5);
    EXPECT_NEAR(lin.finalStop().y(), GetParam().end.y(), 0.5);
    ASSERT_EQ(g.stops().size(), 3);
    // Colours are spread evenly from 0 to 1, so the second of three sits at 1 / 2.
    EXPECT_EQ(g.stops()[1].first, 0.5);
    EXPECT_EQ(argb(g.stops()[2].second), QStringLiteral("FF0000FF"));
}
// At 135 degrees the half extents are 100 * 0.7071 = 70.71 and 50 * 0.7071 = 35.36, so the ends
// lie inside the box and not on its corners.
INSTANTIATE_TEST_SUITE_P(Table, TagLinearGradient,
                         ::testing::Values(LinearCase{0, {10, 70}, {210, 70}}, LinearCase{90, {110, 20}, {110, 120}},
                                           // From the top-right corner towards the bottom-left one.
                                           LinearCase{135, {110 + 70.71, 70 - 35.36}, {110 - 70.71, 70 + 35.36}}));

TEST(TagGradient, RadialIgnoresTheAngleAndUnreadableColoursPaintGrey) {
    GradientSpec spec;
    spec.colors = {QStringLiteral("#2563EB"), QStringLiteral("nope")};
    spec.angle = 45;
    spec.type = GradientType::radial;
    const QGradient g = toPaintGradient(spec, QRectF(0, 0, 80, 30));
    ASSERT_EQ(g.type(), QGradient::RadialGradient);
    const auto &rad = static_cast<const QRadialGradient &>(g);
    EXPECT_EQ(rad.center(), QPointF(40, 15));
    // The radius is half the shorter side, min(80, 30) / 2, so the circle fits inside the box.
    EXPECT_EQ(rad.radius(), 15);
    ASSERT_EQ(g.stops().size(), 2);
    EXPECT_EQ(argb(g.stops()[0].second), QStringLiteral("FF2563EB"));
    // An unreadable colour keeps its place as a grey stop; dropping it would change the number and
    // spacing of the stops.
    EXPECT_EQ(argb(g.stops()[1].second), QStringLiteral("FF9E9E9E"));
}

// ---- icons -------------------------------------------------------------------------------------

TEST(TagIconTable, ListsEveryNameOnceInOrder) {
    const QStringList names = TagIcons::availableIcons();
    ASSERT_EQ(names.size(), 146);
    EXPECT_EQ(names.first(), QStringLiteral("work"));
    EXPECT_EQ(names[1], QStringLiteral("briefcase"));
    EXPECT_EQ(names.last(), QStringLiteral("sad"));
    // A set drops duplicates, so equal sizes prove that no name is listed twice.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    for (const QString &name : names)
        EXPECT_TRUE(TagIcons::iconData(TagIcon::material(name)).has_value()) << name.toStdString();
}

struct IconCase {
    TagIcon icon;
    char32_t codePoint; // 0: no glyph
    bool mirrors;
};
class TagIconData : public ::testing::TestWithParam<IconCase> {};
// A glyph needs the material type and a known name together. A code point of 0 in the table means
// that the lookup must return nothing, and the test then ends before the glyph is read.
TEST_P(TagIconData, LooksUpMaterialNamesOnly) {
    const auto glyph = TagIcons::iconData(GetParam().icon);
    if (GetParam().codePoint == 0) {
        EXPECT_FALSE(glyph.has_value());
        return;
    }
    ASSERT_TRUE(glyph.has_value());
    EXPECT_EQ(glyph->codePoint, GetParam().codePoint);
    EXPECT_EQ(glyph->mirrors, GetParam().mirrors);
}
// Names are unique but glyphs are not: explore and compass both give 0xE87A. Lookup is
// case-sensitive, so "Work" finds nothing, and the custom and lucide rows show that a known name
// under another type finds nothing either.
INSTANTIATE_TEST_SUITE_P(
    Table, TagIconData,
    ::testing::Values(IconCase{TagIcon::material(QStringLiteral("work")), 0xE943, false},
                      IconCase{TagIcon::material(QStringLiteral("clipboard")), 0xE85D, true},
                      IconCase{TagIcon::material(QStringLiteral("explore")), 0xE87A, false},
                      IconCase{TagIcon::material(QStringLiteral("compass")), 0xE87A, false},
                      IconCase{TagIcon::material(QStringLiteral("sad")), 0xE811, false},
                      IconCase{TagIcon::material(QStringLiteral("Work")), 0, false},
                      IconCase{TagIcon::material(QStringLiteral("unknown")), 0, false},
                      IconCase{TagIcon{TagIconType::material, std::nullopt, std::nullopt}, 0, false},
                      IconCase{TagIcons::emoji(QStringLiteral("🔥")), 0, false},
                      IconCase{TagIcon{TagIconType::custom, QStringLiteral("work"), std::nullopt}, 0, false},
                      IconCase{TagIcon{TagIconType::lucide, QStringLiteral("work"), std::nullopt}, 0, false}));

TEST(TagIconTable, EmojiIconCarriesTheTextAndNoColour) {
    const TagIcon icon = TagIcons::emoji(QStringLiteral("🔥"));
    EXPECT_EQ(icon.type, TagIconType::emoji);
    EXPECT_EQ(icon.value, QStringLiteral("🔥"));
    EXPECT_FALSE(icon.color.has_value());
}

// ---- chip cache -------------------------------------------------------------------------------

TEST(TagChipCache, InvalidateDropsOnlyThatTag) {
    // The cache is one shared object, so these entries would stay visible to later tests if they
    // were not invalidated.
    TagChipCache &cache = TagChipCache::instance();
    cache.insert(QStringLiteral("a"), {TagStyle(), QColor(Qt::red), QColor(Qt::blue)});
    cache.insert(QStringLiteral("b"), {TagStyle(), QColor(Qt::red), QColor(Qt::blue)});
    cache.invalidate(QStringLiteral("a"));
    // Invalidating an id that was never inserted must be harmless and leave "b" in place.
    cache.invalidate(QStringLiteral("missing"));
    EXPECT_EQ(cache.find(QStringLiteral("a")), nullptr);
    // find returns a null pointer for an absent entry, so this has to stop the test before the
    // pointer is used below.
    ASSERT_NE(cache.find(QStringLiteral("b")), nullptr);
    EXPECT_EQ(cache.find(QStringLiteral("b"))->primaryDark, QColor(Qt::blue));
    cache.invalidate(QStringLiteral("b"));
}

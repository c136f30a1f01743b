// Colour functions on tables of real cases: hex forms, contrast edges, inks, readable
// tints and the night-paper forms.
#include "theme/colors.h"
#include "theme/tone.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zd;

namespace {

// Formats a colour as eight upper-case digits, alpha first, without going through the library's
// own `hexOfColor`, so a fault there cannot hide one in parsing. The zero padding matters when
// alpha is small: transparent white has to print as "00FFFFFF", not "FFFFFF".
QString hex(const QColor &c) {
    return QStringLiteral("%1").arg(c.rgba(), 8, 16, QLatin1Char('0')).toUpper();
}

// One input text and the colour expected from it, written in the alpha-red-green-blue order that
// `hex` prints.
struct HexCase {
    QString text;
    const char *argb;
};

class ColorFromHexTest : public ::testing::TestWithParam<HexCase> {};

// `colorOfHex` has no way to report failure: text it cannot read gives the same opaque black as
// "#000000". Code that must tell the two apart needs `parseHexColorText`.
TEST_P(ColorFromHexTest, ParsesOrGivesOpaqueBlack) {
    EXPECT_EQ(hex(colorOfHex(GetParam().text)), QLatin1String(GetParam().argb))
        << GetParam().text.toStdString();
}

// Accepted lengths are three digits, each doubled ("abc" becomes AABBCC), six, which get alpha FF,
// and eight, which carry their own alpha. Outer spaces and any "#" are dropped before counting,
// hence "##a#bc" reads as "abc". "0x1234", "+12345" and "12 345" are six characters long, so a
// length check alone would let them through, and a general number parser may take a prefix or
// sign. The full-width digits are Unicode digits but not ASCII hex.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorFromHexTest,
    ::testing::Values(HexCase{QStringLiteral("#FFF"), "FFFFFFFF"}, HexCase{QStringLiteral("abc"), "FFAABBCC"},
                      HexCase{QStringLiteral("#336699"), "FF336699"}, HexCase{QStringLiteral("336699"), "FF336699"},
                      HexCase{QStringLiteral("#eff3e8"), "FFEFF3E8"}, HexCase{QStringLiteral("80336699"), "80336699"},
                      HexCase{QStringLiteral("#00FFFFFF"), "00FFFFFF"}, HexCase{QStringLiteral("  #12345678 "), "12345678"},
                      HexCase{QStringLiteral("##a#bc"), "FFAABBCC"}, HexCase{QString(), "FF000000"},
                      HexCase{QString(""), "FF000000"}, HexCase{QStringLiteral("#"), "FF000000"},
                      HexCase{QStringLiteral("#12"), "FF000000"}, HexCase{QStringLiteral("#1234"), "FF000000"},
                      HexCase{QStringLiteral("12345"), "FF000000"}, HexCase{QStringLiteral("1234567"), "FF000000"},
                      HexCase{QStringLiteral("123456789"), "FF000000"}, HexCase{QStringLiteral("#GGHHII"), "FF000000"},
                      HexCase{QStringLiteral("0x1234"), "FF000000"}, HexCase{QStringLiteral("+12345"), "FF000000"},
                      HexCase{QStringLiteral("12 345"), "FF000000"}, HexCase{QStringLiteral("１２３"), "FF000000"}));

TEST(ColorHex, ToHexIsUpperCaseSixDigitsWhenOpaqueElseEight) {
    EXPECT_EQ(hexOfColor(colorOfHex(QStringLiteral("#eff3e8"))), QStringLiteral("#EFF3E8"));
    EXPECT_EQ(hexOfColor(QColor::fromRgba(0x80336699)), QStringLiteral("#80336699"));
    // Leading zeros have to survive in the eight-digit form, and a fully transparent colour still
    // shows its alpha rather than being shortened to six digits.
    EXPECT_EQ(hexOfColor(QColor::fromRgba(0x00000000)), QStringLiteral("#00000000"));
    for (const char *text : {"#000000", "#0A0B0C", "#FF112233", "#7F00FF00"}) {
        const QString t = QLatin1String(text);
        // Nine characters means "#" plus eight digits. When the alpha pair is FF it is expected to
        // vanish: "#FF112233" comes back as "#112233", while "#7F00FF00" comes back whole.
        const QString expected = t.size() == 9 && t.mid(1, 2) == QLatin1String("FF") ? QLatin1Char('#') + t.mid(3) : t;
        EXPECT_EQ(hexOfColor(colorOfHex(t)), expected);
    }
}

TEST(ColorHex, ParseHexColorGivesNoneForWhatDoesNotParse) {
    EXPECT_EQ(parseHexColorText(QStringLiteral("#336699")), QColor::fromRgba(0xFF336699));
    EXPECT_EQ(parseHexColorText(QStringLiteral("80336699")), QColor::fromRgba(0x80336699));
    // The three-digit short form is read by `colorOfHex` but refused here, so the two parsers are
    // not interchangeable.
    EXPECT_FALSE(parseHexColorText(QStringLiteral("abc")));
    EXPECT_FALSE(parseHexColorText(QStringLiteral("#33669Z")));
    EXPECT_FALSE(parseHexColorText(QString()));
}

TEST(ColorHex, WithFallbackUsesTheFallbackOnlyForBlankText) {
    const QColor white(Qt::white);
    EXPECT_EQ(colorWithFallback(QString(), white), white);
    EXPECT_EQ(colorWithFallback(QStringLiteral("   "), white), white);
    EXPECT_EQ(colorWithFallback(QStringLiteral("#101010"), white), QColor::fromRgba(0xFF101010));
    // Text that is present but unreadable does not reach the fallback; it takes the opaque black
    // of `colorOfHex`. A caller wanting white for bad input as well has to check the text first.
    EXPECT_EQ(colorWithFallback(QStringLiteral("nope"), white), QColor::fromRgba(0xFF000000));
}

// Two colours and their contrast ratio, which runs from 1 for equal luminance to 21 for black
// against white.
struct ContrastCase {
    QRgb a;
    QRgb b;
    double ratio;
};

class ContrastTest : public ::testing::TestWithParam<ContrastCase> {};

// The ratio puts the lighter colour on top whichever argument it is, so both orders must agree.
// The tolerance of 0.005 is half a unit in the last place of the two-decimal table values.
TEST_P(ContrastTest, MatchesTheWcagRatioInEitherOrder) {
    const auto &c = GetParam();
    EXPECT_NEAR(contrastRatio(QColor::fromRgba(c.a), QColor::fromRgba(c.b)), c.ratio, 0.005);
    EXPECT_NEAR(contrastRatio(QColor::fromRgba(c.b), QColor::fromRgba(c.a)), c.ratio, 0.005);
}

// The ratio is (lighter luminance + 0.05) / (darker luminance + 0.05). White on black gives 1.05 /
// 0.05 = 21, and red on black gives (0.2126 + 0.05) / 0.05 = 5.25.
INSTANTIATE_TEST_SUITE_P(Table, ContrastTest,
                         ::testing::Values(ContrastCase{0xFF000000, 0xFFFFFFFF, 21.0},
                                           ContrastCase{0xFF336699, 0xFF336699, 1.0},
                                           // the grey pair either side of AA body text
                                           ContrastCase{0xFF767676, 0xFFFFFFFF, 4.54},
                                           ContrastCase{0xFF777777, 0xFFFFFFFF, 4.48},
                                           ContrastCase{0xFF0000FF, 0xFFFFFFFF, 8.59},
                                           ContrastCase{0xFFFF0000, 0xFF000000, 5.25},
                                           // alpha does not count
                                           ContrastCase{0x00000000, 0xFFFFFFFF, 21.0}));

// The crossover solves (L + 0.05) / 0.05 = 1.05 / (L + 0.05), so L is the square root of 0.0525,
// less 0.05.
TEST(IsLightColor, SwitchesBetweenTheTwoGreysAtTheCrossover) {
    // Black and white contrast equally with luminance 0.1791; #767676 lies above, #757575 below.
    EXPECT_TRUE(isLightColor(QColor(0x76, 0x76, 0x76)));
    EXPECT_FALSE(isLightColor(QColor(0x75, 0x75, 0x75)));
    EXPECT_TRUE(isLightColor(Qt::white));
    EXPECT_FALSE(isLightColor(Qt::black));
    EXPECT_TRUE(isLightColor(colorOfHex(QStringLiteral("#EFF3E8"))));
    EXPECT_TRUE(isLightColor(QColor(Qt::yellow)));
    // Pure blue and pure red share an HSL lightness of 0.5 yet fall on opposite sides: blue's
    // luminance is 0.0722 and red's 0.2126, around the 0.1791 crossover. HSL lightness therefore
    // cannot replace luminance here.
    EXPECT_FALSE(isLightColor(QColor(Qt::blue)));
    EXPECT_TRUE(isLightColor(QColor(Qt::red))); // 5.25 against black, 4.0 against white
    EXPECT_TRUE(isLightColor(QColor(Qt::green)));
}

// A background and the three inks expected on it, from strongest to faintest. The inks are
// translucent black or white, so the strength lies in the alpha byte.
struct InkCase {
    QRgb background;
    QRgb high;
    QRgb subtle;
    QRgb muted;
};

class InkTest : public ::testing::TestWithParam<InkCase> {};

TEST_P(InkTest, BlackOnLightWhiteOnDark) {
    const QColor bg = QColor::fromRgba(GetParam().background);
    EXPECT_EQ(getHighContrastInkColor(bg).rgba(), GetParam().high);
    EXPECT_EQ(getSubtleInkColor(bg).rgba(), GetParam().subtle);
    EXPECT_EQ(getMutedInkColor(bg).rgba(), GetParam().muted);
}

// The middle rows are the two neighbouring greys of the `isLightColor` test, which pins the switch
// from black to white inks to the same crossover. White inks carry more alpha than black ones at
// the same rank, for instance F2 against DD.
INSTANTIATE_TEST_SUITE_P(Table, InkTest,
                         ::testing::Values(InkCase{0xFFEFF3E8, 0xDD000000, 0xA6000000, 0x66000000},
                                           InkCase{0xFF767676, 0xDD000000, 0xA6000000, 0x66000000},
                                           InkCase{0xFF757575, 0xF2FFFFFF, 0xBFFFFFFF, 0x80FFFFFF},
                                           InkCase{0xFF1E1E1E, 0xF2FFFFFF, 0xBFFFFFFF, 0x80FFFFFF}));

TEST(AlphaBlend, LaysTheForegroundOverTheBackground) {
    // Alpha 0x80 is 128 of 255, so white over black leaves 128, or 0x80, in each channel.
    EXPECT_EQ(alphaBlend(QColor::fromRgba(0x80FFFFFF), QColor::fromRgba(0xFF000000)).rgba(), 0xFF808080u);
    EXPECT_EQ(alphaBlend(QColor::fromRgba(0x00FF0000), QColor::fromRgba(0xFF123456)).rgba(), 0xFF123456u);
    EXPECT_EQ(alphaBlend(QColor::fromRgba(0xFF00FF00), QColor::fromRgba(0xFF123456)).rgba(), 0xFF00FF00u);
    const QColor over = alphaBlend(QColor::fromRgba(0x80FF0000), QColor::fromRgba(0x800000FF));
    // Two translucent layers add up as the upper alpha plus the lower one seen through it: 127 *
    // 128 / 255 is 63 in integer division, giving 191. Red weighs 128 of that and blue 63, hence
    // the next check.
    EXPECT_EQ(over.alpha(), 128 + 127 * 128 / 255);
    EXPECT_GT(over.red(), over.blue());
}

// The name becomes part of the generated test's name, so it must be unique within the table and
// hold only letters, digits and underscores.
struct TintCase {
    const char *name;
    QRgb color;
    QRgb background;
    double minRatio;
    bool keepHue;
};

class ReadableTintTest : public ::testing::TestWithParam<TintCase> {};

double lightnessOf(const QColor &c) {
    return c.toHsl().lightnessF();
}

TEST_P(ReadableTintTest, ReachesTheRatioWithTheSmallestLightnessChange) {
    const auto &c = GetParam();
    const QColor color = QColor::fromRgba(c.color);
    const QColor bg = QColor::fromRgba(c.background);
    const QColor out = readableTint(color, bg, c.minRatio, c.keepHue);
    const QColor opaqueBg = opaqueColor(bg);

    // A colour that already reads must come back bit for bit, without a trip through HSL that
    // could shift a channel by rounding. The minimal-change checks below make no sense for it, so
    // the case ends here.
    if (contrastRatio(color, opaqueBg) >= c.minRatio) {
        EXPECT_EQ(out.rgba(), color.rgba());
        return;
    }
    // The slack lets a 4.5 target pass at 4.48. This is an assertion rather than an expectation
    // because the later comparison with a closer colour means nothing if the ratio was missed.
    ASSERT_GE(contrastRatio(out, opaqueBg), c.minRatio - 0.02);
    EXPECT_EQ(out.alpha(), color.alpha());
    // Hue is unstable or undefined in colours close to grey, so it is compared only where there is
    // enough saturation to give it meaning.
    if (color.hslSaturationF() > 0.2) {
        EXPECT_NEAR(out.hslHueF(), color.hslHueF(), 0.01);
    }
    // One step (0.02) nearer the colour's own lightness no longer reaches the ratio.
    const double own = lightnessOf(color);
    const double got = lightnessOf(out);
    // The step goes back towards the starting lightness from either side: a darkened colour that
    // went from 0.62 to 0.30 is tried at 0.32, a lightened one that went from 0.30 to 0.60 at
    // 0.58.
    const double nearer = got + (own > got ? 0.02 : -0.02);
    QColor closer = out.toHsl();
    // QColor reports a hue of -1 for greys. Zero stands in for it, which changes nothing because
    // such a colour has no saturation.
    closer.setHslF(closer.hslHueF() < 0 ? 0 : closer.hslHueF(), closer.hslSaturationF(), static_cast<float>(nearer),
                   closer.alphaF());
    EXPECT_LT(contrastRatio(closer, opaqueBg), c.minRatio);
}

// Against the mid grey #808080 white reaches only about 3.9 and black about 5.3, so the blue in
// the last row can meet 4.5 only by darkening, although the background is not pale. The closing
// lambda names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadableTintTest,
    ::testing::Values(TintCase{"already_readable", 0xFF1A237E, 0xFFFFFFFF, 4.5, false},
                      TintCase{"yellow_on_white_darkens", 0xFFFFEB3B, 0xFFFFFFFF, 4.5, false},
                      TintCase{"navy_on_black_lightens", 0xFF1A237E, 0xFF000000, 4.5, true},
                      TintCase{"success_on_paper", 0xFF319B5D, 0xFFEFF3E8, 4.5, false},
                      TintCase{"warning_on_dark_surface_ratio3", 0xFFE47E25, 0xFF2B2B2B, 3.0, false},
                      TintCase{"translucent_colour_keeps_alpha", 0x80FF9800, 0xFFFFFFFF, 4.5, true},
                      TintCase{"translucent_background_is_flattened", 0xFF9E9E9E, 0x20FFFFFF, 4.5, false},
                      TintCase{"mid_grey_background", 0xFF2196F3, 0xFF808080, 4.5, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReadableTint, UnreachableRatioFallsBackToFixedLightnessOrNeutralInk) {
    const QColor grey(0x80, 0x80, 0x80);
    const QColor blue = QColor::fromRgba(0xFF2196F3);
    // No lightness of any hue reaches 21 against mid grey.
    const QColor kept = readableTint(blue, grey, 21.0, true);
    const double l = kept.toHsl().lightnessF();
    // With the hue kept, the fallback has two fixed candidates, lightness 0.18 and 0.88. The
    // margin of 0.01 absorbs the rounding to 8-bit channels.
    EXPECT_TRUE(std::abs(l - 0.18) < 0.01 || std::abs(l - 0.88) < 0.01) << l;
    EXPECT_NEAR(kept.hslHueF(), blue.hslHueF(), 0.01);
    const QColor dark = QColor::fromHslF(blue.hslHueF(), blue.hslSaturationF(), 0.18f);
    const QColor light = QColor::fromHslF(blue.hslHueF(), blue.hslSaturationF(), 0.88f);
    // Both candidates are rebuilt from the original hue and saturation, and the one with the
    // higher contrast must have been chosen, the dark one on a tie. Neither reaches 21, so a
    // caller cannot take the requested ratio for granted.
    EXPECT_EQ(kept.rgb(), (contrastRatio(dark, grey) >= contrastRatio(light, grey) ? dark : light).rgb());

    const QColor neutral = readableTint(blue, grey, 21.0, false);
    EXPECT_TRUE(neutral == QColor(Qt::black) || neutral == QColor(Qt::white));
}

TEST(ReadableOnPaper, CompositesTheColourOverThePaperFirst) {
    const QColor paper = colorOfHex(QStringLiteral("#EFF3E8"));
    // 30 % black on the paper is too pale; the answer is opaque and readable.
    const QColor out = readableOnPaper(QColor::fromRgba(0x4D000000), paper);
    EXPECT_EQ(out.alpha(), 255);
    // Alpha 0x4D is 77 of 255, which turns black on this paper into roughly #A7AAA2, a contrast of
    // only about 2. Judging the black without compositing would have passed it, since
    // `contrastRatio` ignores alpha.
    EXPECT_GE(contrastRatio(out, paper), 4.5 - 0.02);
    // A colour that already reads is returned composited and otherwise unchanged.
    EXPECT_EQ(readableOnPaper(QColor::fromRgba(0xFF1A237E), paper).rgba(), 0xFF1A237Eu);
    // A translucent paper is flattened.
    EXPECT_EQ(readableOnPaper(QColor::fromRgba(0xFF1A237E), QColor::fromRgba(0x10EFF3E8)).rgba(), 0xFF1A237Eu);
}

// A swatch, the base it lies on, the ratio wanted and the exact ink expected, alpha included.
struct OnColorCase {
    QRgb color;
    QRgb background;
    double minRatio;
    QRgb expected;
};

class OnColorTest : public ::testing::TestWithParam<OnColorCase> {};

TEST_P(OnColorTest, PicksTheSofterInkWhenItReadsElsePureBlackOrWhite) {
    const auto &c = GetParam();
    EXPECT_EQ(inkOnColor(QColor::fromRgba(c.color), QColor::fromRgba(c.background), c.minRatio).rgba(), c.expected);
}

// The ratio chooses between soft and pure ink but does not promise a result: on #5A5A5A pure white
// gives about 6.9, short of 7, and is still the answer because black gives about 3.
INSTANTIATE_TEST_SUITE_P(Table, OnColorTest,
                         ::testing::Values(OnColorCase{0xFFFFEB3B, 0xFFFFFFFF, 4.5, 0xDD000000},
                                           OnColorCase{0xFF1A237E, 0xFFFFFFFF, 4.5, 0xF2FFFFFF},
                                           // a translucent swatch is judged as it shows on its base
                                           OnColorCase{0x201A237E, 0xFFFFFFFF, 4.5, 0xDD000000},
                                           // mid grey: neither soft ink reaches 7, pure black contrasts more
                                           OnColorCase{0xFF808080, 0xFFFFFFFF, 7.0, 0xFF000000},
                                           OnColorCase{0xFF5A5A5A, 0xFFFFFFFF, 7.0, 0xFFFFFFFF}));

TEST(TranslucentContainers, InkAndAccentReadOnTheBlend) {
    const QColor bg = colorOfHex(QStringLiteral("#FAF9F6"));
    const QColor container = colorOfHex(QStringLiteral("#5B7553"));
    // The surface as it is seen: the container at 60 % over the background. The opacity has to
    // match the one passed to the two functions below, or the contrast would be measured on a
    // different colour.
    const QColor blend = alphaBlend(colorWithOpacity(container, 0.6), bg);
    const QColor ink = onTranslucentContainer(container, bg, 0.6);
    // The ink may be translucent, so it is laid over the blend before measuring; the accent below
    // is measured as it is, against the lower ratio of 3.
    EXPECT_GE(contrastRatio(alphaBlend(ink, blend), blend), 4.5);
    const QColor accent = accentInkOnTranslucent(colorOfHex(QStringLiteral("#A5D6A7")), container, bg, 0.6);
    EXPECT_GE(contrastRatio(accent, blend), 3.0 - 0.02);
}

TEST(Highlights, HalfOnLightPaperMutedOnDark) {
    const QColor orange = colorOfHex(QStringLiteral("#FF9800"));
    EXPECT_EQ(searchHitBg(QColor(Qt::white)).rgba(), 0x80FF9800u);
    const QColor dark = searchHitBg(colorOfHex(QStringLiteral("#1E1E1E")));
    // Alpha 89 is 0.35 of 255. The orange is fully saturated, so the muted form should have a
    // saturation near 0.8 with the hue unchanged.
    EXPECT_EQ(dark.alpha(), 89);
    EXPECT_NEAR(dark.hslSaturationF(), orange.hslSaturationF() * 0.8, 0.01);
    EXPECT_NEAR(dark.hslHueF(), orange.hslHueF(), 0.01);
}

TEST(AdaptiveLinkColor, ReadsOnLightAndDarkPaperWithAnotherHue) {
    for (QRgb paperRgb : {0xFFEFF3E8u, 0xFF1E1E1Eu, 0xFFFAF3E0u, 0xFF2E3440u}) {
        const QColor paper = QColor::fromRgba(paperRgb);
        const QColor text = getHighContrastInkColor(paper);
        // The same dark colour is given for two light and two dark papers. On the dark ones no
        // darker shade could reach 4.5, so the link has to come out lighter than the paper.
        const QColor link = computeAdaptiveLinkColor(colorOfHex(QStringLiteral("#2A3420")), paper);
        EXPECT_GE(contrastRatio(link, paper), 4.5 - 0.02) << hexOfColor(paper).toStdString();
        EXPECT_GT(link.hslSaturationF(), 0.2) << "a link is coloured, unlike the ink " << text.name().toStdString();
    }
}

TEST(NightPaper, InkInversionAndTextOnDarkPaper) {
    const QColor ink = QColor::fromHslF(0.6f, 0.5f, 0.2f, 0.5f);
    const QColor night = nightInkColor(ink);
    // Lightness is mirrored, 1 - 0.2 = 0.8, while hue and alpha pass through.
    EXPECT_NEAR(night.lightnessF(), 0.8, 0.01);
    EXPECT_NEAR(night.hslHueF(), 0.6, 0.01);
    EXPECT_NEAR(night.alphaF(), 0.5, 0.01);

    const QColor darkPaper = colorOfHex(QStringLiteral("#22262A"));
    // A neutral dark text colour becomes the paper's ink, opaque.
    const QColor neutral = nightTextColor(colorOfHex(QStringLiteral("#2A3420")), darkPaper);
    EXPECT_EQ(neutral.alpha(), 255);
    // The expected value is the strongest white ink flattened onto the paper. #2A3420 has an HSL
    // saturation of about 0.24 and still counts as neutral, whereas the red below, at about 0.73,
    // counts as coloured.
    EXPECT_EQ(neutral.rgba(), alphaBlend(QColor::fromRgba(0xF2FFFFFF), darkPaper).rgba());
    // A coloured one keeps its hue and reads.
    const QColor red = nightTextColor(colorOfHex(QStringLiteral("#B71C1C")), darkPaper);
    EXPECT_GE(contrastRatio(red, darkPaper), 4.5 - 0.02);
    EXPECT_NEAR(red.hslHueF(), colorOfHex(QStringLiteral("#B71C1C")).hslHueF(), 0.01);

    EXPECT_EQ(nightCellFill(QColor(Qt::yellow), darkPaper).alpha(), 255);
    // Both flags must be set and the paper must be light. Each of the three false cases changes
    // one input from this one; the last shows that a paper already dark is left alone.
    EXPECT_TRUE(nightPaperActive(true, true, QStringLiteral("#EFF3E8")));
    EXPECT_FALSE(nightPaperActive(false, true, QStringLiteral("#EFF3E8")));
    EXPECT_FALSE(nightPaperActive(true, false, QStringLiteral("#EFF3E8")));
    EXPECT_FALSE(nightPaperActive(true, true, QStringLiteral("#22262A")));
    EXPECT_EQ(keyboardBrightnessForPaper(darkPaper), KeyboardBrightness::dark);
    EXPECT_EQ(keyboardBrightnessForPaper(QColor(Qt::white)), KeyboardBrightness::light);
}

TEST(Tone, LchRoundTripAndEnds) {
    for (QRgb rgb : {0xFF000000u, 0xFFFFFFFFu, 0xFF5B7553u, 0xFFE0708Au, 0xFF27919Du, 0xFF808080u, 0xFFFF0000u}) {
        const QColor c = QColor::fromRgba(rgb);
        const QColor back = fromLch(toLch(c));
        // The comparison is made on RGB channels, not on LCH values, because hue means nothing for
        // black, white and grey. One step of 255 allows for rounding on the way back.
        EXPECT_LE(std::abs(back.red() - c.red()), 1);
        EXPECT_LE(std::abs(back.green() - c.green()), 1);
        EXPECT_LE(std::abs(back.blue() - c.blue()), 1);
    }
    EXPECT_NEAR(toLch(Qt::white).tone, 100.0, 0.01);
    EXPECT_NEAR(toLch(Qt::black).tone, 0.0, 0.01);
    // Out of gamut: chroma is given up, tone is kept.
    const QColor vivid = fromLch({90.0, 120.0, 300.0});
    // The wider margin leaves room for the reduced colour being rounded to 8-bit channels before
    // its tone is measured again.
    EXPECT_NEAR(toLch(vivid).tone, 90.0, 0.6);
}

} // namespace

// Themes from seed colours, status colours, design tokens, the theme preference and the
// CJK font fallback.
#include "theme/cjk_fallback.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "theme/tokens.h"
#include "theme/tone.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Builds themes from seed colours, with and without a paper colour, and checks their roles mainly
// by measured contrast, tone and hue, with exact values where a colour or alpha is fixed. The
// tests lean on the theme code's own contrastRatio, toLch and alphaBlend, so an error in those
// shifts the expectations too. Colours come in as 0xAARRGGBB through QColor::fromRgba, which keeps
// the alpha byte, so an opaque literal needs its leading FF. The tests are independent except for
// the CJK family list, which is process-wide and has to be put back by the test that changes it.
QColor rgb(QRgb v) {
    return QColor::fromRgba(v);
}

class SeedThemeTest : public ::testing::TestWithParam<ThemeSeedOption> {};

TEST_P(SeedThemeTest, LightAndDarkRolesReadOnTheirSurfaces) {
    const QColor seed = rgb(GetParam().color);
    for (const ThemeData &theme : {Theme::getLightTheme(seed), Theme::getDarkTheme(seed)}) {
        const ColorScheme &s = theme.colorScheme;
        // Both brightnesses run through the same checks, so the trace is what tells a failing
        // light theme from a failing dark one.
        SCOPED_TRACE(s.isDark() ? "dark" : "light");
        EXPECT_GE(contrastRatio(s.onPrimary, s.primary), 4.5);
        EXPECT_GE(contrastRatio(s.onSurface, s.surface), 7.0);
        EXPECT_GE(contrastRatio(s.onError, s.error), 4.5);
        EXPECT_GE(contrastRatio(s.onPrimaryContainer, s.primaryContainer), 7.0);
        EXPECT_EQ(isLightColor(s.surface), !s.isDark());
        // The primary keeps the seed's hue (within what the gamut allows).
        const double seedHue = toLch(seed).hue;
        // Hue is an angle, so the shorter way round counts: 350 against 5 differs by 345, and 360
        // - 345 gives the real distance of 15.
        double diff = std::abs(toLch(s.primary).hue - seedHue);
        diff = std::min(diff, 360.0 - diff);
        // A nearly grey seed has no stable hue, so the comparison is made only above a chroma of
        // 15.
        if (toLch(seed).chroma > 15) {
            EXPECT_LT(diff, 12.0);
        }
        // Widgets draw from the QPalette and not from the scheme, so the two have to agree.
        EXPECT_EQ(theme.palette().color(QPalette::Window), s.surface);
        EXPECT_EQ(theme.palette().color(QPalette::Text), s.onSurface);
    }
}

INSTANTIATE_TEST_SUITE_P(EverySeed, SeedThemeTest, ::testing::ValuesIn(kThemeSeedPalette),
                         [](const auto &info) {
                             std::string name = info.param.label;
                             // GoogleTest refuses spaces in parameter names, so "Quen Green"
                             // becomes "QuenGreen". Labels must stay distinct after this, because
                             // duplicate names are refused as well.
                             std::erase(name, ' ');
                             return name;
                         });

TEST(Theme, SeedPaletteInOrder) {
    // An assertion that stops the test, since front() and back() below need a palette that is not
    // empty.
    ASSERT_EQ(kThemeSeedPalette.size(), 9u);
    EXPECT_EQ(kThemeSeedPalette.front().color, 0xFF339D82u);
    EXPECT_STREQ(kThemeSeedPalette.back().label, "Quen Green");
    EXPECT_EQ(kThemeSeedPalette.back().color, 0xFF5B7553u);
}

TEST(Theme, PaperTintsTheSurfacesAndTintSafeFillOnlyActsThen) {
    const QColor seed = rgb(0xFF5B7553);
    const QColor paper = colorOfHex(QStringLiteral("#EFF3E8"));
    const ColorScheme light = Theme::getLightTheme(seed, paper).colorScheme;
    EXPECT_EQ(light.surface, paper);
    ASSERT_TRUE(light.paperTint);
    EXPECT_GE(contrastRatio(light.onSurface, light.surface), 7.0);

    const ColorScheme dark = Theme::getDarkTheme(seed, paper).colorScheme;
    EXPECT_FALSE(isLightColor(dark.surface)); // a light paper does not lighten a dark theme
    // A paper that is already dark is taken over exactly as the surface of the dark theme.
    const ColorScheme darkOnDark = Theme::getDarkTheme(seed, rgb(0xFF22262A)).colorScheme;
    EXPECT_EQ(darkOnDark.surface, rgb(0xFF22262A));

    // An opacity of 0.24 gives an alpha of about 61. The plain scheme has no paperTint, so
    // tintSafeFill must hand this translucent colour back untouched.
    const QColor fill = colorWithOpacity(light.primary, 0.24);
    const ColorScheme plain = Theme::getLightTheme(seed).colorScheme;
    EXPECT_EQ(Theme::tintSafeFill(plain, fill), fill);
    const QColor safe = Theme::tintSafeFill(light, fill);
    // On a tinted surface the result is opaque: the blend is worked out beforehand and no longer
    // depends on what lies underneath.
    EXPECT_EQ(safe.alpha(), 255);
    // Tone moved by the surface's tone minus the base's.
    const QColor base = rgb(0xFFFAF9F6);
    // The fill is blended over the untinted base and then shifted by the tone distance between
    // paper and base. With a blend at 85, a paper at 95 and a base at 98, the expected tone would
    // be 82.
    const double expectedTone =
        toLch(alphaBlend(fill, base)).tone + toLch(light.surface).tone - toLch(base).tone;
    EXPECT_NEAR(toLch(safe).tone, expectedTone, 0.6);
}

// The brightness of the scheme and the background are set separately, so a row can put dark-theme
// colours on a light card. The name becomes part of the test name and may hold only letters,
// digits and underscores.
struct StatusCase {
    const char *name;
    bool dark;
    QRgb background;
    double minRatio;
};

class StatusColorTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusColorTest, BaseWhenItReadsElseATintThatDoes) {
    const auto &c = GetParam();
    const ColorScheme scheme = (c.dark ? Theme::getDarkTheme(rgb(0xFF5B7553)) : Theme::getLightTheme(rgb(0xFF5B7553))).colorScheme;
    const QColor bg = rgb(c.background);
    const std::pair<QColor, QColor> pairs[] = {
        {StatusColor::successBase(scheme), StatusColor::success(scheme, bg, c.minRatio)},
        {StatusColor::warningBase(scheme), StatusColor::warning(scheme, bg, c.minRatio)},
        {scheme.error, StatusColor::danger(scheme, bg, c.minRatio)},
    };
    for (const auto &[base, out] : pairs) {
        // A base that already reaches the ratio must come back unchanged, not merely similar.
        // Otherwise the replacement has to reach it, with 0.02 of slack.
        if (contrastRatio(base, bg) >= c.minRatio)
            EXPECT_EQ(out, base);
        else
            EXPECT_GE(contrastRatio(out, bg), c.minRatio - 0.02);
        // hslHueF runs from 0 to 1, so 0.01 is 3.6 degrees. It returns -1 for a grey, so a tint
        // that washed out to pure grey or white would fail here.
        EXPECT_NEAR(out.hslHueF(), base.hslHueF(), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StatusColorTest,
                         ::testing::Values(StatusCase{"light_on_white", false, 0xFFFFFFFF, 4.5},
                                           StatusCase{"light_on_paper_ratio3", false, 0xFFEFF3E8, 3.0},
                                           StatusCase{"dark_on_surface", true, 0xFF1B1C1A, 4.5},
                                           StatusCase{"dark_on_light_card", true, 0xFFF5F5F5, 4.5}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StatusColor, BasesAndScrim) {
    EXPECT_EQ(StatusColor::successBase(Brightness::dark).rgba(), 0xFF86D2A4u);
    EXPECT_EQ(StatusColor::successBase(Brightness::light).rgba(), 0xFF319B5Du);
    EXPECT_EQ(StatusColor::warningBase(Brightness::dark).rgba(), 0xFFDB9966u);
    EXPECT_EQ(StatusColor::warningBase(Brightness::light).rgba(), 0xFFE47E25u);
    ColorScheme s = Theme::getLightTheme(rgb(0xFF5B7553)).colorScheme;
    EXPECT_EQ(ScrimColor::of(s).rgba(), 0x52000000u);
    // Without a scrim in the scheme, the fallback has to give the same black at alpha 0x52 (82 of
    // 255, about 32%).
    s.scrim.reset();
    EXPECT_EQ(ScrimColor::of(s).rgba(), 0x52000000u);
}

TEST(ThemeModePref, NormalizeEffectiveAndTint) {
    EXPECT_EQ(ThemeModePref::normalize(QStringLiteral("dark")), QStringLiteral("dark"));
    EXPECT_EQ(ThemeModePref::normalize(QStringLiteral("editor")), QStringLiteral("editor"));
    // Matching is case-sensitive, and an unknown or empty value falls back to "system".
    EXPECT_EQ(ThemeModePref::normalize(QStringLiteral("Dark")), QStringLiteral("system"));
    EXPECT_EQ(ThemeModePref::normalize(QString()), QStringLiteral("system"));

    const QColor lightPaper = rgb(0xFFEFF3E8), darkPaper = rgb(0xFF22262A);
    // The paper passed in contradicts the mode on purpose: "light" and "dark" ignore it, and only
    // "editor" follows the paper's lightness.
    EXPECT_EQ(ThemeModePref::effective(QStringLiteral("light"), darkPaper), ThemeMode::light);
    EXPECT_EQ(ThemeModePref::effective(QStringLiteral("dark"), lightPaper), ThemeMode::dark);
    EXPECT_EQ(ThemeModePref::effective(QStringLiteral("editor"), lightPaper), ThemeMode::light);
    EXPECT_EQ(ThemeModePref::effective(QStringLiteral("editor"), darkPaper), ThemeMode::dark);
    EXPECT_EQ(ThemeModePref::effective(QStringLiteral("editor"), std::nullopt), ThemeMode::system);
    // Under "editor" this paper would give light, so the result shows that an unknown mode does
    // not look at the paper.
    EXPECT_EQ(ThemeModePref::effective(QStringLiteral("sepia"), lightPaper), ThemeMode::system);

    // The paper is handed on only when the mode is "editor" and the flag is true; the next two
    // lines drop one condition each.
    EXPECT_EQ(ThemeModePref::tintPaper(QStringLiteral("editor"), lightPaper, true), lightPaper);
    EXPECT_FALSE(ThemeModePref::tintPaper(QStringLiteral("editor"), lightPaper, false));
    EXPECT_FALSE(ThemeModePref::tintPaper(QStringLiteral("light"), lightPaper, true));
}

TEST(Tokens, SidebarAndPhoneBarInksRead) {
    for (const ThemeData &theme :
         {Theme::getLightTheme(rgb(0xFF6495ED)), Theme::getDarkTheme(rgb(0xFF6495ED)),
          Theme::getLightTheme(rgb(0xFFE0708A), rgb(0xFFFAF3E0)), Theme::getDarkTheme(rgb(0xFF27919D), rgb(0xFF2E3440))}) {
        const ColorScheme &s = theme.colorScheme;
        const QColor fill = SidebarTokens::selectedFill(s);
        if (!s.paperTint) {
            // Alpha 77 is about 30% of 255 and 61 about 24%. Themes with a paper tint are left out
            // because their fill may have been made opaque.
            EXPECT_EQ(fill.alpha(), s.isDark() ? 77 : 61);
        }
        // The fill can be translucent, so the ink is measured against the blend the user really
        // sees.
        const QColor under = alphaBlend(fill, s.surface);
        EXPECT_GE(contrastRatio(SidebarTokens::selectedInk(s), under), 4.5 - 0.02);
        EXPECT_EQ(SidebarTokens::selectedBorder(s).alpha(), 64);
        EXPECT_GE(contrastRatio(SidebarTokens::secondaryInk(s), s.surface), 4.5 - 0.02);
        EXPECT_GE(contrastRatio(SidebarTokens::iconInk(s), s.surface), 3.0 - 0.02);
        const CardDecoration card = SidebarTokens::cardDecoration(s);
        EXPECT_EQ(card.cornerRadius, 12);
        EXPECT_EQ(card.borderWidth, 1);
        EXPECT_EQ(card.borderColor.alpha(), 102);

        for (const QString &style : {QStringLiteral("accent"), QStringLiteral("tinted")})
            EXPECT_GE(contrastRatio(MobileNavTokens::selectedInk(s, s.surface, style), s.surface), 4.5 - 0.02);
        EXPECT_EQ(MobileNavTokens::selectedInk(s, s.surface, QStringLiteral("ink")), getHighContrastInkColor(s.surface));
        EXPECT_EQ(MobileNavTokens::unselectedInk(s.surface), getSubtleInkColor(s.surface));
    }
}

TEST(CjkFallback, AppendsMissingFamiliesOnce) {
    // The list is shared by the whole process, so the old one is kept and restored on the last
    // line. The checks between are EXPECTs, which do not return early and skip that.
    const QStringList saved = CjkFallback::families();
    CjkFallback::setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK JP")});

    QFont style(QStringLiteral("Inter"));
    style.setFamilies({QStringLiteral("Inter"), QStringLiteral("Noto Sans CJK JP")});
    // The JP family is already present and keeps its place; only SC is appended after it.
    EXPECT_EQ(CjkFallback::withQxCjkFallback(style).families(),
              (QStringList{QStringLiteral("Inter"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans CJK SC")}));

    QFont plain(QStringLiteral("Inter"));
    const QFont out = CjkFallback::withQxCjkFallback(plain);
    EXPECT_EQ(out.family(), QStringLiteral("Inter"));
    // Only the last two entries are compared, so whatever stands before the fallbacks does not
    // matter.
    EXPECT_EQ(out.families().mid(out.families().size() - 2),
              (QStringList{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK JP")}));

    // A family name that starts with "packages/" gets no fallback, and the font comes back equal
    // to the one passed in.
    QFont packaged(QStringLiteral("packages/icons/Material"));
    EXPECT_EQ(CjkFallback::withQxCjkFallback(packaged), packaged);
    CjkFallback::setFamilies({});
    EXPECT_EQ(CjkFallback::withQxCjkFallback(plain), plain);
    CjkFallback::setFamilies(saved);
}

} // namespace

#include "theme/night_paper.h"

namespace {

TEST(NightPaperSettings, PairedDarkPaperKeepsTheHueAndTheFontReads) {
    for (const char *hex : {"#EFF3E8", "#FDF6E3", "#B5DDFF", "#FFFFFF"}) {
        const QString dark = pairedDarkPaperHex(QLatin1String(hex));
        const QColor d = colorOfHex(dark);
        EXPECT_FALSE(isLightColor(d)) << hex;
        EXPECT_NEAR(toLch(d).tone, 15.0, 1.0) << hex;
        const Lch source = toLch(colorOfHex(QLatin1String(hex)));
        // White and other near-greys have no meaningful hue to keep, so only the tone check
        // applies to them.
        if (source.chroma > 8) {
            double diff = std::abs(toLch(d).hue - source.hue);
            EXPECT_LT(std::min(diff, 360.0 - diff), 15.0) << hex;
        }
    }
    // A paper that is already dark is its own pair; only the hex digits are put in upper case.
    EXPECT_EQ(pairedDarkPaperHex(QStringLiteral("#2e3440")), QStringLiteral("#2E3440"));

    AppSettings s;
    const AppSettings night = nightDisplaySettings(s);
    EXPECT_EQ(night.editorPaperColorHex, pairedDarkPaperHex(s.editorPaperColorHex));
    EXPECT_GE(contrastRatio(colorOfHex(night.editorFontColorHex), colorOfHex(night.editorPaperColorHex)), 4.5);
    EXPECT_EQ(s.editorPaperColorHex, QStringLiteral("#EFF3E8")); // the record itself is unchanged
}

} // namespace

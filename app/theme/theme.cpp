/*
 * Turns a seed colour into a full colour scheme and decides which mode and paper a preference
 * leads to. The seed gives a set of palettes, each a fixed hue and chroma, and buildScheme reads a
 * colour for each role from them at a tone chosen by brightness. A paper, when given, replaces the
 * hue of the neutral palettes and may become the surface itself. It is also recorded in the scheme
 * as paperTint, which tintSafeFill later reads to decide whether a fill needs moving.
 * ThemeData::palette maps the finished scheme onto Qt's widget roles.
 */
#include "theme/theme.h"

#include "theme/colors.h"
#include "theme/tone.h"

#include <algorithm>
#include <cmath>

namespace zd {
namespace {

// One hue and chroma from which colours are taken by tone alone. At tones where sRGB cannot hold
// the chroma, fromLch lowers it, so very light and very dark tones come out less vivid.
struct Palette {
    double hue;
    double chroma;
    QColor tone(double t) const { return fromLch({t, chroma, hue}); }
};

struct Palettes {
    Palette primary, secondary, tertiary, neutral, neutralVariant, error;
};

// Only the primary palette keeps the seed's own chroma, raised to at least 48, so even a greyish
// seed gives a coloured primary. The tertiary hue is turned by 60 degrees and wrapped: 330 becomes
// 30. The error palette ignores the seed, so errors look the same under any of them.
Palettes palettesFor(const QColor &seed) {
    const Lch s = toLch(seed);
    return {
        {s.hue, std::max(s.chroma, 48.0)},
        {s.hue, 16.0},
        {std::fmod(s.hue + 60.0, 360.0), 24.0},
        {s.hue, 4.0},
        {s.hue, 8.0},
        {25.0, 84.0},
    };
}

ColorScheme buildScheme(const QColor &seed, const std::optional<QColor> &paper, bool dark) {
    const Palettes p = palettesFor(seed);
    ColorScheme s;
    s.brightness = dark ? Brightness::dark : Brightness::light;
    // The arguments are the tone for a light theme, then the tone for a dark one.
    auto pick = [dark](double light, double darkTone) { return dark ? darkTone : light; };
    s.primary = p.primary.tone(pick(40, 80));
    s.onPrimary = p.primary.tone(pick(100, 20));
    s.primaryContainer = p.primary.tone(pick(90, 30));
    s.onPrimaryContainer = p.primary.tone(pick(10, 90));
    s.secondary = p.secondary.tone(pick(40, 80));
    s.onSecondary = p.secondary.tone(pick(100, 20));
    s.secondaryContainer = p.secondary.tone(pick(90, 30));
    s.onSecondaryContainer = p.secondary.tone(pick(10, 90));
    s.tertiary = p.tertiary.tone(pick(40, 80));
    s.onTertiary = p.tertiary.tone(pick(100, 20));
    s.tertiaryContainer = p.tertiary.tone(pick(90, 30));
    s.onTertiaryContainer = p.tertiary.tone(pick(10, 90));
    s.error = p.error.tone(pick(40, 80));
    s.onError = p.error.tone(pick(100, 20));
    s.errorContainer = p.error.tone(pick(90, 30));
    s.onErrorContainer = p.error.tone(pick(10, 90));

    Palette neutral = p.neutral;
    Palette variant = p.neutralVariant;
    double surfaceTone = pick(98, 6);
    if (paper) {
        // Surfaces take the paper's hue, and the paper itself when it suits the brightness.
        const Lch paperLch = toLch(*paper);
        // A paper of chroma 10 gives palettes of 10 and 14; one of 30 is held to 12 and 16, which
        // keeps a vivid paper from flooding the surfaces.
        neutral = {paperLch.hue, std::min(paperLch.chroma, 12.0)};
        variant = {paperLch.hue, std::min(paperLch.chroma + 4.0, 16.0)};
        // True when paper and theme agree: a light paper in a light theme or a dark one in a dark
        // theme. Otherwise the paper lends its hue only and the default tone stays.
        if (isLightColor(*paper) != dark)
            surfaceTone = paperLch.tone;
        // Set even when the paper does not suit the brightness, because the surfaces carry its hue
        // in that case too.
        s.paperTint = opaqueColor(*paper);
    }
    // A suitable paper is used directly, not through the neutral palette, whose chroma limit of 12
    // would alter a stronger colour.
    s.surface = paper && isLightColor(*paper) != dark ? opaqueColor(*paper) : neutral.tone(surfaceTone);
    s.background = s.surface;
    // Containers move away from the surface towards mid-tones: from 98 down to 94 and 92 in light,
    // from 6 up to 12 and 17 in dark. The clamp keeps the tone in range when a paper's own tone is
    // the starting point.
    const double step = dark ? 1.0 : -1.0;
    s.surfaceContainer = neutral.tone(std::clamp(surfaceTone + step * pick(4, 6), 0.0, 100.0));
    s.surfaceContainerHigh = neutral.tone(std::clamp(surfaceTone + step * pick(6, 11), 0.0, 100.0));
    s.onSurface = neutral.tone(pick(10, 90));
    s.onBackground = s.onSurface;
    s.onSurfaceVariant = variant.tone(pick(30, 80));
    s.outline = variant.tone(pick(50, 60));
    s.outlineVariant = variant.tone(pick(80, 30));
    s.scrim = QColor(Qt::black);
    s.shadow = QColor(Qt::black);
    s.inverseSurface = neutral.tone(pick(20, 90));
    s.onInverseSurface = neutral.tone(pick(95, 20));
    s.inversePrimary = p.primary.tone(pick(80, 40));
    return s;
}

} // namespace

QPalette ThemeData::palette() const {
    const ColorScheme &s = colorScheme;
    QPalette pal;
    pal.setColor(QPalette::Window, s.surface);
    pal.setColor(QPalette::WindowText, s.onSurface);
    pal.setColor(QPalette::Base, s.surfaceContainer.value_or(s.surface));
    pal.setColor(QPalette::AlternateBase, s.surfaceContainerHigh.value_or(s.surface));
    pal.setColor(QPalette::Text, s.onSurface);
    pal.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    pal.setColor(QPalette::Button, s.surfaceContainerHigh.value_or(s.surface));
    pal.setColor(QPalette::ButtonText, s.onSurface);
    pal.setColor(QPalette::BrightText, s.error);
    pal.setColor(QPalette::Highlight, s.primary);
    pal.setColor(QPalette::HighlightedText, s.onPrimary);
    pal.setColor(QPalette::Link, s.primary);
    pal.setColor(QPalette::LinkVisited, s.tertiary);
    pal.setColor(QPalette::ToolTipBase, s.inverseSurface);
    pal.setColor(QPalette::ToolTipText, s.onInverseSurface);
    pal.setColor(QPalette::Shadow, s.shadow);
    pal.setColor(QPalette::Mid, s.outline);
    pal.setColor(QPalette::Dark, s.outline);
    pal.setColor(QPalette::Light, s.outlineVariant.value_or(s.outline));
    // The calls without a group above set the role for all groups, so the disabled colours must
    // come after them or be overwritten.
    pal.setColor(QPalette::Disabled, QPalette::Text, colorWithOpacity(s.onSurface, 0.38));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, colorWithOpacity(s.onSurface, 0.38));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, colorWithOpacity(s.onSurface, 0.38));
    return pal;
}

ThemeData Theme::getLightTheme(const QColor &seed, const std::optional<QColor> &paper) {
    return {buildScheme(seed, paper, false)};
}

ThemeData Theme::getDarkTheme(const QColor &seed, const std::optional<QColor> &paper) {
    return {buildScheme(seed, paper, true)};
}

QColor Theme::tintSafeFill(const ColorScheme &scheme, const QColor &fill) {
    if (!scheme.paperTint)
        return fill;
    const QColor base = QColor::fromRgba(scheme.isDark() ? 0xFF141414 : 0xFFFAF9F6);
    const QColor blended = alphaBlend(fill, base);
    // How far the paper moved the surface from the neutral base. With a light base near tone 98
    // and a surface at 90, the blended fill is darkened by about 8, which keeps its distance from
    // the surface.
    const double shift = toLch(scheme.surface).tone - toLch(base).tone;
    return withTone(blended, std::clamp(toLch(blended).tone + shift, 0.0, 100.0));
}

// The comparison is exact, so "Dark" or an empty string also becomes "system".
QString ThemeModePref::normalize(const QString &pref) {
    if (pref == QLatin1String("light") || pref == QLatin1String("dark") || pref == QLatin1String("editor"))
        return pref;
    return QStringLiteral("system");
}

ThemeMode ThemeModePref::effective(const QString &pref, const std::optional<QColor> &paper) {
    if (pref == QLatin1String("light"))
        return ThemeMode::light;
    if (pref == QLatin1String("dark"))
        return ThemeMode::dark;
    if (pref == QLatin1String("editor")) {
        // Without a paper there is no brightness to follow.
        if (!paper)
            return ThemeMode::system;
        return isLightColor(*paper) ? ThemeMode::light : ThemeMode::dark;
    }
    return ThemeMode::system;
}

std::optional<QColor> ThemeModePref::tintPaper(const QString &pref, const std::optional<QColor> &paper, bool follow) {
    if (follow && pref == QLatin1String("editor"))
        return paper;
    return std::nullopt;
}

} // namespace zd

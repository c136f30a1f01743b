#pragma once
// The application's light and dark themes, derived from a seed colour as tonal palettes
// (tone = L*), with surfaces that follow a note paper when one is given; the theme mode
// preference; the seed colours offered to the user.
#include "theme/color_scheme.h"

#include <QPalette>
#include <QString>

#include <array>
#include <optional>

namespace zd {

struct ThemeData {
    ColorScheme colorScheme;
    // The widget palette of the scheme.
    QPalette palette() const;
};

namespace Theme {
ThemeData getLightTheme(const QColor &seed, const std::optional<QColor> &paper = std::nullopt);
ThemeData getDarkTheme(const QColor &seed, const std::optional<QColor> &paper = std::nullopt);
// A fill kept distinct on tinted paper: unchanged on an untinted theme; else laid over
// the neutral base (0xFF141414 dark, 0xFFFAF9F6 light) and its tone moved by the
// surface's tone minus the base's (clamped 0..100).
QColor tintSafeFill(const ColorScheme &scheme, const QColor &fill);
} // namespace Theme

enum class ThemeMode { system, light, dark };

namespace ThemeModePref {
// "light", "dark" and "editor" stay; anything else becomes "system".
QString normalize(const QString &pref);
// The mode a preference gives; "editor" follows the paper (system without one).
ThemeMode effective(const QString &pref, const std::optional<QColor> &paper);
// The paper to tint the theme with: only for "editor" while following is on.
std::optional<QColor> tintPaper(const QString &pref, const std::optional<QColor> &paper, bool follow);
} // namespace ThemeModePref

struct ThemeSeedOption {
    QRgb color;
    const char *label;
};

// The seed colours offered to the user, in this order.
inline constexpr std::array<ThemeSeedOption, 9> kThemeSeedPalette{{
    {0xFF339D82, "Jade"},
    {0xFFE0708A, "Peach Blossom"},
    {0xFF84503E, "Cocoa"},
    {0xFF27919D, "Teal"},
    {0xFF6495ED, "Cornflower Blue"},
    {0xFF7851A9, "Regal Purple"},
    {0xFFAD658C, "Mauve"},
    {0xFF6B6E70, "Graphite Gray"},
    {0xFF5B7553, "Quen Green"},
}};

} // namespace zd

#pragma once
// The colour roles of a theme (light or dark), derived from a seed colour and an optional
// paper tint by Theme.
#include <QColor>

#include <optional>

namespace zd {

enum class Brightness { light, dark };

struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant;
    std::optional<QColor> surfaceContainer;
    std::optional<QColor> surfaceContainerHigh;
    QColor background;
    std::optional<QColor> onBackground;
    QColor outline;
    std::optional<QColor> outlineVariant;
    std::optional<QColor> scrim;
    QColor shadow, inverseSurface, onInverseSurface, inversePrimary;
    // The paper colour the surfaces follow, when the theme is tinted by a note paper.
    std::optional<QColor> paperTint;

    bool isDark() const { return brightness == Brightness::dark; }
};

} // namespace zd

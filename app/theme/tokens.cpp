/*
 * Derives the colours of navigation items from the scheme. Fills go through tintSafeFill, while
 * inks are fitted to the background they are drawn on, so an ink has to be asked for with the same
 * background the item really has.
 */
#include "theme/tokens.h"

#include "theme/colors.h"
#include "theme/theme.h"

#include <algorithm>

namespace zd {

QColor SidebarTokens::selectedFill(const ColorScheme &scheme) {
    return Theme::tintSafeFill(scheme, colorWithOpacity(scheme.primary, scheme.isDark() ? 0.30 : 0.24));
}

QColor SidebarTokens::selectedBorder(const ColorScheme &scheme) {
    return colorWithOpacity(scheme.primary, 0.25);
}

QColor SidebarTokens::selectedInk(const ColorScheme &scheme, const std::optional<QColor> &over) {
    const QColor base = opaqueColor(over.value_or(scheme.surface));
    // The fill can be translucent, so contrast is measured against what is seen once it lies on
    // the base, not against the fill alone.
    const QColor fill = alphaBlend(selectedFill(scheme), base);
    return readableTint(scheme.primary, fill, 4.5, true);
}

QColor SidebarTokens::secondaryInk(const ColorScheme &scheme, const std::optional<QColor> &over) {
    return readableOnPaper(colorWithOpacity(scheme.onSurface, 0.55), over.value_or(scheme.surface), 4.5);
}

QColor SidebarTokens::iconInk(const ColorScheme &scheme) {
    return readableOnPaper(colorWithOpacity(scheme.onSurface, 0.45), scheme.surface, 3.0);
}

CardDecoration SidebarTokens::cardDecoration(const ColorScheme &scheme) {
    CardDecoration d;
    d.fill = scheme.surfaceContainer.value_or(scheme.surface);
    // Falls back from outline variant to on-background and then to on-surface, the one colour of
    // the three that is not optional.
    d.borderColor = colorWithOpacity(scheme.outlineVariant.value_or(scheme.onBackground.value_or(scheme.onSurface)), 0.4);
    return d;
}

QColor MobileNavTokens::selectedInk(const ColorScheme &scheme, const QColor &barColor, const QString &style) {
    const QColor bar = opaqueColor(barColor);
    if (style == QLatin1String("accent"))
        return readableTint(scheme.primary, bar, 4.5);
    if (style == QLatin1String("tinted")) {
        float h = 0, s = 0, l = 0, a = 0;
        scheme.primary.getHslF(&h, &s, &l, &a);
        // Keeps a muted share of the primary's saturation: 0.8 gives 0.36, while 0.2 would give
        // 0.09 and is raised to 0.15.
        const float sat = std::clamp(0.45f * s, 0.15f, 0.45f);
        const float light = isLightColor(bar) ? 0.22f : 0.86f;
        // Qt reports hue -1 for a grey, which is replaced by 0 before the colour is built.
        return readableTint(QColor::fromHslF(h < 0 ? 0 : h, sat, light), bar, 4.5, true);
    }
    return getHighContrastInkColor(bar);
}

QColor MobileNavTokens::unselectedInk(const QColor &barColor) {
    return getSubtleInkColor(barColor);
}

} // namespace zd

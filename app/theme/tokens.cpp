#include "theme/tokens.h"

#include "theme/colors.h"
#include "theme/theme.h"

#include <algorithm>

namespace zd {

QColor SidebarTokens::selectedFill(const QXColorScheme &scheme) {
    return QXTheme::tintSafeFill(scheme, QXwithOpacity(scheme.primary, scheme.isDark() ? 0.30 : 0.24));
}

QColor SidebarTokens::selectedBorder(const QXColorScheme &scheme) {
    return QXwithOpacity(scheme.primary, 0.25);
}

QColor SidebarTokens::selectedInk(const QXColorScheme &scheme, const std::optional<QColor> &over) {
    const QColor base = QXopaque(over.value_or(scheme.surface));
    const QColor fill = QXalphaBlend(selectedFill(scheme), base);
    return QXreadableTint(scheme.primary, fill, 4.5, true);
}

QColor SidebarTokens::secondaryInk(const QXColorScheme &scheme, const std::optional<QColor> &over) {
    return QXreadableOnPaper(QXwithOpacity(scheme.onSurface, 0.55), over.value_or(scheme.surface), 4.5);
}

QColor SidebarTokens::iconInk(const QXColorScheme &scheme) {
    return QXreadableOnPaper(QXwithOpacity(scheme.onSurface, 0.45), scheme.surface, 3.0);
}

QXCardDecoration SidebarTokens::cardDecoration(const QXColorScheme &scheme) {
    QXCardDecoration d;
    d.fill = scheme.surfaceContainer.value_or(scheme.surface);
    d.borderColor = QXwithOpacity(scheme.outlineVariant.value_or(scheme.onBackground.value_or(scheme.onSurface)), 0.4);
    return d;
}

QColor MobileNavTokens::selectedInk(const QXColorScheme &scheme, const QColor &barColor, const QString &style) {
    const QColor bar = QXopaque(barColor);
    if (style == QLatin1String("accent"))
        return QXreadableTint(scheme.primary, bar, 4.5);
    if (style == QLatin1String("tinted")) {
        float h = 0, s = 0, l = 0, a = 0;
        scheme.primary.getHslF(&h, &s, &l, &a);
        const float sat = std::clamp(0.45f * s, 0.15f, 0.45f);
        const float light = QXisLightColor(bar) ? 0.22f : 0.86f;
        return QXreadableTint(QColor::fromHslF(h < 0 ? 0 : h, sat, light), bar, 4.5, true);
    }
    return QXgetHighContrastInkColor(bar);
}

QColor MobileNavTokens::unselectedInk(const QColor &barColor) {
    return QXgetSubtleInkColor(barColor);
}

} // namespace zd

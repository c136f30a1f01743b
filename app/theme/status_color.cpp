/*
 * Picks a base colour from the scheme and passes it with the background to readableTint, so the
 * result depends on where the colour is drawn. The base functions skip that step and take no
 * account of a background.
 */
#include "theme/status_color.h"

#include "theme/colors.h"

namespace zd {

QColor StatusColor::successBase(Brightness brightness) {
    // The literals are 0xAARRGGBB, with the leading FF making them opaque.
    return QColor::fromRgba(brightness == Brightness::dark ? 0xFF86D2A4 : 0xFF319B5D);
}

QColor StatusColor::successBase(const ColorScheme &scheme) {
    return successBase(scheme.brightness);
}

QColor StatusColor::warningBase(Brightness brightness) {
    return QColor::fromRgba(brightness == Brightness::dark ? 0xFFDB9966 : 0xFFE47E25);
}

QColor StatusColor::warningBase(const ColorScheme &scheme) {
    return warningBase(scheme.brightness);
}

QColor StatusColor::success(const ColorScheme &scheme, const QColor &background, double minRatio) {
    return readableTint(successBase(scheme), background, minRatio);
}

QColor StatusColor::warning(const ColorScheme &scheme, const QColor &background, double minRatio) {
    return readableTint(warningBase(scheme), background, minRatio);
}

QColor StatusColor::danger(const ColorScheme &scheme, const QColor &background, double minRatio) {
    return readableTint(scheme.error, background, minRatio);
}

QColor ScrimColor::of(const ColorScheme &scheme) {
    // The scheme's scrim is optional, hence the fallback; the opacity is applied here whichever
    // colour is taken.
    return colorWithOpacity(scheme.scrim.value_or(QColor(Qt::black)), 0.32);
}

} // namespace zd

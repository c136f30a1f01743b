#include "theme/status_color.h"

#include "theme/colors.h"

namespace zd {

QColor QXStatusColor::successBase(QXBrightness brightness) {
    return QColor::fromRgba(brightness == QXBrightness::dark ? 0xFF86D2A4 : 0xFF319B5D);
}

QColor QXStatusColor::successBase(const QXColorScheme &scheme) {
    return successBase(scheme.brightness);
}

QColor QXStatusColor::warningBase(QXBrightness brightness) {
    return QColor::fromRgba(brightness == QXBrightness::dark ? 0xFFDB9966 : 0xFFE47E25);
}

QColor QXStatusColor::warningBase(const QXColorScheme &scheme) {
    return warningBase(scheme.brightness);
}

QColor QXStatusColor::success(const QXColorScheme &scheme, const QColor &background, double minRatio) {
    return QXreadableTint(successBase(scheme), background, minRatio);
}

QColor QXStatusColor::warning(const QXColorScheme &scheme, const QColor &background, double minRatio) {
    return QXreadableTint(warningBase(scheme), background, minRatio);
}

QColor QXStatusColor::danger(const QXColorScheme &scheme, const QColor &background, double minRatio) {
    return QXreadableTint(scheme.error, background, minRatio);
}

QColor QXScrim::of(const QXColorScheme &scheme) {
    return QXwithOpacity(scheme.scrim.value_or(QColor(Qt::black)), 0.32);
}

} // namespace zd

#include "theme/status_color.h"

#include "theme/colors.h"

namespace zd {

QColor QXStatusColor::successBase(Brightness brightness) {
    return QColor::fromRgba(brightness == Brightness::dark ? 0xFF86D2A4 : 0xFF319B5D);
}

QColor QXStatusColor::successBase(const ColorScheme &scheme) {
    return successBase(scheme.brightness);
}

QColor QXStatusColor::warningBase(Brightness brightness) {
    return QColor::fromRgba(brightness == Brightness::dark ? 0xFFDB9966 : 0xFFE47E25);
}

QColor QXStatusColor::warningBase(const ColorScheme &scheme) {
    return warningBase(scheme.brightness);
}

QColor QXStatusColor::success(const ColorScheme &scheme, const QColor &background, double minRatio) {
    return readableTint(successBase(scheme), background, minRatio);
}

QColor QXStatusColor::warning(const ColorScheme &scheme, const QColor &background, double minRatio) {
    return readableTint(warningBase(scheme), background, minRatio);
}

QColor QXStatusColor::danger(const ColorScheme &scheme, const QColor &background, double minRatio) {
    return readableTint(scheme.error, background, minRatio);
}

QColor QXScrim::of(const ColorScheme &scheme) {
    return QXwithOpacity(scheme.scrim.value_or(QColor(Qt::black)), 0.32);
}

} // namespace zd

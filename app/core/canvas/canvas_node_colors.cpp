/*
 * Parses stored colour text and derives the other card colours from a fill. The accent, the text
 * colour and the overlay ink all switch on the one luminance test in isDark, so they change
 * together.
 */
#include "core/canvas/canvas_node_colors.h"

#include <cmath>

namespace zd {

namespace {

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Undoes the sRGB transfer curve for a channel in 0 … 1, since luminance is a weighted sum of
// linear light.
double linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

std::optional<QColor> parseHex(const std::optional<QString> &value) {
    if (!value)
        return std::nullopt;
    QString t = *value;
    const qsizetype hash = t.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        t.remove(hash, 1);
    if (t.size() != 6 && t.size() != 8)
        return std::nullopt;
    // Digits shift in from the left, so eight of them fill the AARRGGBB layout of QRgb; six leave
    // the alpha byte zero until it is set below.
    quint32 v = 0;
    for (const QChar c : t) {
        const int d = hexValue(c);
        if (d < 0)
            return std::nullopt;
        v = v * 16 + quint32(d);
    }
    if (t.size() == 6)
        v |= 0xFF000000u;
    return QColor::fromRgba(QRgb(v));
}

bool isDark(const QColor &color) {
    const double l = 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    return (l + 0.05) * (l + 0.05) <= 0.15;
}

QColor canvasAccentFor(const QColor &fill) {
    const QColor hsl = fill.toHsl();
    const double hue = hsl.hslHueF() * 360;
    // A grey fill has no hue and Qt reports it as -1, which the test for hue at or above 0 keeps
    // out.
    const bool bluish = hsl.hslSaturationF() > 0.05 && hsl.hslHueF() >= 0 && hue >= 180 && hue <= 260;
    return QColor::fromHslF(217.f / 360.f, bluish ? 0.35f : 0.85f, isDark(fill) ? 0.68f : 0.55f, 1.f).toRgb();
}

QColor textColorFor(const QColor &fill) { return isDark(fill) ? QColor(0xF5, 0xF5, 0xF5) : QColor(0x1A, 0x1A, 0x1A); }

QColor subtleInk(const QColor &fill) {
    return isDark(fill) ? QColor::fromRgbF(1, 1, 1, 0.12f) : QColor::fromRgbF(0, 0, 0, 0.08f);
}

} // namespace zd

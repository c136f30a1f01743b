/*
 * Converts colours to and from hex text, and derives colours by mixing two of them or replacing
 * the alpha. Text that cannot be read yields no colour, and out-of-range numbers are clamped.
 */
#include "views/decoration/decoration_colors.h"

#include <algorithm>
#include <cmath>

namespace zd {

QString argbToHex(quint32 argb) {
    // The padding keeps leading zeros: 0xFF000A0B gives "#000A0B".
    return QLatin1Char('#') + QString::number(argb & 0xFFFFFFu, 16).rightJustified(6, QLatin1Char('0')).toUpper();
}

std::optional<QColor> decorationColorFromHex(const QString &hex) {
    if (hex.isEmpty())
        return std::nullopt;
    QString text = hex;
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        text.remove(hash, 1);
    text = text.trimmed();
    if (text.size() != 6 && text.size() != 8)
        return std::nullopt;
    // Checked digit by digit because toUInt can also accept a sign or a "0x" prefix. Characters
    // beyond ASCII are passed as 0, which keeps isxdigit within its valid range and fails the
    // test.
    for (const QChar c : text)
        if (!std::isxdigit(c.unicode() < 128 ? int(c.unicode()) : 0))
            return std::nullopt;
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // Six digits leave the top byte 0, which would mean fully transparent.
    if (text.size() == 6)
        return QColor::fromRgba(0xFF000000u | value);
    return QColor::fromRgba(value);
}

std::optional<QColor> decorationColorFromHex(const std::optional<QString> &hex) {
    return hex ? decorationColorFromHex(*hex) : std::nullopt;
}

QColor lerpColor(const QColor &color, const QColor &target, double t) {
    // A `t` beyond 0..1 overshoots and is clamped: from 200 towards 250 at t = 2 gives 300, so
    // 255.
    const auto mix = [t](int a, int b) { return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255); };
    return QColor(mix(color.red(), target.red()), mix(color.green(), target.green()), mix(color.blue(), target.blue()),
                  mix(color.alpha(), target.alpha()));
}

QColor withAlpha(const QColor &color, double alpha) {
    QColor c = color;
    // NaN would pass through the clamp, so any non-finite alpha counts as opaque first.
    c.setAlphaF(float(std::clamp(std::isfinite(alpha) ? alpha : 1.0, 0.0, 1.0)));
    return c;
}

} // namespace zd

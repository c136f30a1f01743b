/*
 * Converts a selection's relative scale to a pixel size and a pixel size back to a scale, and
 * labels, matches and parses such sizes. The functions share no state beyond a constant preset
 * list and answer unusable input with a fallback or none.
 */
#include "core/links/font_size_choice.h"

#include <QLocale>

#include <cmath>

namespace zd {

const std::vector<int> &fontSizePresets() {
    static const std::vector<int> presets{10, 12, 13, 14, 16, 18, 20, 24, 28, 32, 36, 48};
    return presets;
}

double fontSizeHeadingFactor(const QString &blockType) {
    if (blockType == QLatin1String("header1"))
        return 2.0;
    if (blockType == QLatin1String("header2"))
        return 1.5;
    if (blockType == QLatin1String("header3"))
        return 1.25;
    if (blockType == QLatin1String("header4"))
        return 1.125;
    return 1.0;
}

double currentFontSize(std::optional<double> scale, double bodyFontSize, double headingFactor) {
    // A missing, zero, negative or non-finite scale counts as 1.0, so a bad stored value cannot
    // blank the text size.
    const double s = scale && std::isfinite(*scale) && *scale > 0 ? *scale : 1.0;
    return s * bodyFontSize * headingFactor;
}

QString fontSizeLabel(double size) {
    if (!std::isfinite(size))
        return QStringLiteral("-");
    // A size a rounding step away from whole (16.000001) reads as whole.
    const double whole = std::round(size);
    if (std::abs(size - whole) < 1e-6)
        return QString::number(qint64(whole));
    return QString::number(size, 'f', 1);
}

// The comparison is strict, so 12.5 matches neither 12 nor 13, and a NaN size matches nothing.
bool fontSizeEntryIsCurrent(int entry, double current) { return std::abs(entry - current) < 0.5; }

QString customFontSizeStartText(double current) {
    if (!std::isfinite(current))
        return QString();
    return QString::number(qint64(std::floor(current + 0.5)));
}

std::optional<double> parseCustomFontSize(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Plain decimals only: no sign, exponent, hex or group separators.
    for (const QChar c : t)
        if (!(c.isDigit() || c == QLatin1Char('.')))
            return std::nullopt;
    bool ok = false;
    // The parse still has to refuse what the character test lets through, such as "1.2.3" or a
    // lone dot.
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v) || v < kMinCustomFontSize || v > kMaxCustomFontSize)
        return std::nullopt;
    return v;
}

double fontScaleFor(double size, double bodyFontSize) {
    // A body size of zero or less would make the division meaningless, so the scale stays neutral.
    return bodyFontSize > 0 ? size / bodyFontSize : 1.0;
}

} // namespace zd

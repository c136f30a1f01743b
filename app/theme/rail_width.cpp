/*
 * Measures labels in a scaled copy of the given font, finds the narrowest layout of each, and lets
 * the widest of those set the rail's width.
 */
#include "theme/rail_width.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {
namespace {

double narrowestWidth(const QString &label, const QFontMetricsF &metrics) {
    const QStringList words = label.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 4)
        return metrics.horizontalAdvance(label.simplified());
    // A split costs as much as its wider line, and the cheapest split wins: lines of 80 and 50
    // cost 80, lines of 60 and 70 cost 70, so 70 is kept.
    double best = std::numeric_limits<double>::max();
    for (qsizetype split = 1; split < words.size(); ++split) {
        const double first = metrics.horizontalAdvance(words.mid(0, split).join(QLatin1Char(' ')));
        const double second = metrics.horizontalAdvance(words.mid(split).join(QLatin1Char(' ')));
        best = std::min(best, std::max(first, second));
    }
    return best;
}

} // namespace

double navRailWidthForLabels(const QStringList &labels, double textScale, const QFont &labelStyle, double allowance,
                             double maximum, double minimum) {
    QFont font = labelStyle;
    // QFont reports -1 for the size unit it was not set with, so the scale goes to whichever unit
    // is in use.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * textScale);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * textScale))));
    const QFontMetricsF metrics(font);
    double width = minimum;
    for (const QString &label : labels)
        width = std::max(width, narrowestWidth(label, metrics) + allowance + 1.0);
    // The cap comes after the minimum and wins over it; rounding comes last, so a maximum of 120.5
    // can return 121.
    return std::ceil(std::min(width, maximum));
}

} // namespace zd

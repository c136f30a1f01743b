#pragma once
// The colours canvas node cards share: a node's stored colour text, whether a fill is dark
// (by relative luminance, unlike the paper test of styled cards), the accent drawn around a
// fill (selection, handles, ports), the text colour on a fill and a faint overlay ink.
#include <QColor>
#include <QString>

#include <optional>

namespace zd {

// The first "#" is dropped wherever it stands; six hexadecimal digits are an opaque RRGGBB,
// eight an AARRGGBB; anything else is no colour.
std::optional<QColor> parseHex(const std::optional<QString> &value);
// (L + 0.05)² ≤ 0.15 with L the WCAG relative luminance.
bool isDark(const QColor &color);
// Hue 217; saturation 0.35 on a bluish fill (saturation above 0.05, hue 180–260), else 0.85;
// lightness 0.68 on a dark fill, else 0.55.
QColor canvasAccentFor(const QColor &fill);
// #F5F5F5 on a dark fill, #1A1A1A on a light one.
QColor textColorFor(const QColor &fill);
// White at 12 % on a dark fill, black at 8 % on a light one.
QColor subtleInk(const QColor &fill);

} // namespace zd

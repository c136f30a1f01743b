#pragma once
// Tone arithmetic for themes: CIELAB lightness (L*, 0–100) as tone, with hue and chroma
// in LCh; colours out of the sRGB gamut lose chroma until they fit.
#include <QColor>

namespace zd {

struct QXLch {
    double tone = 0;   // L*, 0..100
    double chroma = 0; // C*ab
    double hue = 0;    // degrees
};

QXLch qxToLch(const QColor &color);
// The sRGB colour nearest to the given tone, hue and chroma (chroma reduced to fit).
QColor qxFromLch(const QXLch &lch);
// The same hue and chroma at another tone.
QColor qxWithTone(const QColor &color, double tone);

} // namespace zd

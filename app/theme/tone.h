#pragma once
// Tone arithmetic for themes: CIELAB lightness (L*, 0–100) as tone, with hue and chroma
// in LCh; colours out of the sRGB gamut lose chroma until they fit.
#include <QColor>

namespace zd {

struct Lch {
    double tone = 0;   // L*, 0..100
    double chroma = 0; // C*ab
    double hue = 0;    // degrees
};

Lch toLch(const QColor &color);
// The sRGB colour nearest to the given tone, hue and chroma (chroma reduced to fit).
QColor fromLch(const Lch &lch);
// The same hue and chroma at another tone.
QColor withTone(const QColor &color, double tone);

} // namespace zd

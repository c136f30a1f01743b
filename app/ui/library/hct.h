#pragma once
// Colours in the HCT space (CAM16 hue and chroma under the standard viewing conditions, with
// CIELAB L* as tone), used to derive note icon and badge colours from a paper colour.
#include <QColor>

namespace zd {

struct Hct {
    double hue = 0;    // degrees, 0..360
    double chroma = 0; // CAM16 chroma
    double tone = 0;   // L*, 0..100

    static Hct fromColor(const QColor &color);
    // The opaque sRGB colour of this hue and tone whose chroma comes nearest to the asked
    // chroma without leaving the sRGB gamut.
    QColor toColor() const;
};

} // namespace zd

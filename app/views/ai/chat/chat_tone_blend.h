#pragma once
// A colour of the chat views: the way `t` from the base (paper) colour to the ink colour,
// channel by channel with alpha.
#include <QColor>

namespace zd {

inline QColor chatToneBlend(const QColor &base, const QColor &ink, double t) {
    auto mix = [t](float a, float b) { return float(a + (b - a) * t); };
    QColor c;
    c.setRgbF(mix(base.redF(), ink.redF()), mix(base.greenF(), ink.greenF()), mix(base.blueF(), ink.blueF()),
              mix(base.alphaF(), ink.alphaF()));
    return c;
}

} // namespace zd

/*
 * Defines the fixed surface styles and computes the colour matrix for changing saturation.
 */
#include "core/overlay/frost_style.h"

namespace zd {

// The values are blur, fill, sheen and shade in field order; the shadow fields keep the struct's
// defaults.
const FrostStyle FrostStyle::menu{26, 0.40, 0.18, 0.03};
const FrostStyle FrostStyle::dialog{26, 0.42, 0.22, 0.04};
const FrostStyle FrostStyle::sheet{26, 0.44, 0.20, 0.05};
const FrostStyle FrostStyle::floating{30, 0.62, 0.18, 0.06};
const FrostStyle FrostStyle::ambient{28, 0.66, 0, 0.04};
const FrostStyle FrostStyle::opaque{26, 0.96, 0.10, 0.03};

FrostStyle FrostStyle::copyWith(double newBlurSigma, std::optional<double> newFillAlpha) const {
    FrostStyle copy = *this;
    copy.blurSigma = newBlurSigma;
    if (newFillAlpha)
        copy.fillAlpha = *newFillAlpha;
    return copy;
}

std::array<double, 20> saturationMatrix(double s) {
    constexpr double r = 0.2126, g = 0.7152, b = 0.0722;
    const double t = 1 - s;
    // The three weights add up to 1, so each colour row does too and greys keep their value. A
    // factor of 1 gives the identity, 0 gives plain grey.
    return {r * t + s, g * t,     b * t,     0, 0, //
            r * t,     g * t + s, b * t,     0, 0, //
            r * t,     g * t,     b * t + s, 0, 0, //
            0,         0,         0,         1, 0};
}

} // namespace zd

/*
 * Converts between sRGB and CIELAB in its LCh form. toLch goes from gamma-coded channels through
 * linear light and XYZ to Lab; fromLch walks the same path back and, when the colour does not fit
 * sRGB, searches for the largest chroma that does. Alpha is not carried through, so results are
 * opaque.
 */
#include "theme/tone.h"

#include <algorithm>
#include <cmath>

namespace zd {
namespace {

constexpr double kPi = 3.14159265358979323846;
// These match the row sums of the matrix in toLch, so white lands on tone 100 with practically no
// chroma. They must change together with the matrices.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

double toLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double fromLinear(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}
// The cube root gives way to a straight line near black. The branches meet at 216/24389, where
// both give 6/29, so there is no jump; labFInv switches at the same point.
double labF(double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
}
double labFInv(double f) {
    const double f3 = f * f * f;
    return f3 > 216.0 / 24389.0 ? f3 : (116.0 * f - 16.0) / (24389.0 / 27.0);
}

// Linear sRGB of an LCh colour; false when it lies outside the gamut.
bool lchToLinear(const Lch &c, double rgb[3]) {
    const double a = c.chroma * std::cos(c.hue * kPi / 180.0);
    const double b = c.chroma * std::sin(c.hue * kPi / 180.0);
    const double fy = (c.tone + 16.0) / 116.0;
    const double x = kXn * labFInv(fy + a / 500.0);
    const double y = kYn * labFInv(fy);
    const double z = kZn * labFInv(fy - b / 200.0);
    rgb[0] = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    rgb[1] = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    rgb[2] = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
    // Slack for rounding, without which colours on the edge of the gamut, such as white, could be
    // rejected.
    constexpr double eps = 1e-7;
    return std::all_of(rgb, rgb + 3, [](double v) { return v >= -eps && v <= 1.0 + eps; });
}

QColor linearToColor(const double rgb[3]) {
    auto channel = [](double v) {
        return static_cast<int>(std::lround(std::clamp(fromLinear(std::clamp(v, 0.0, 1.0)), 0.0, 1.0) * 255.0));
    };
    return QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}

} // namespace

Lch toLch(const QColor &color) {
    const QRgb c = color.rgb();
    const double r = toLinear(qRed(c) / 255.0), g = toLinear(qGreen(c) / 255.0), b = toLinear(qBlue(c) / 255.0);
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kXn), fy = labF(y / kYn), fz = labF(z / kZn);
    const double L = 116.0 * fy - 16.0;
    const double A = 500.0 * (fx - fy);
    const double B = 200.0 * (fy - fz);
    // atan2 answers between -180 and 180 degrees; -90 is turned into 270.
    double hue = std::atan2(B, A) * 180.0 / kPi;
    if (hue < 0)
        hue += 360.0;
    return {std::clamp(L, 0.0, 100.0), std::hypot(A, B), hue};
}

QColor fromLch(const Lch &lch) {
    Lch c = lch;
    c.tone = std::clamp(c.tone, 0.0, 100.0);
    double rgb[3];
    if (lchToLinear(c, rgb))
        return linearToColor(rgb);
    // Bisection: lo is a chroma taken to fit, starting from grey, and hi one known not to. Thirty
    // halvings shrink a range of 100 to less than a millionth.
    double lo = 0.0, hi = c.chroma;
    for (int i = 0; i < 30; ++i) {
        const double mid = (lo + hi) / 2;
        c.chroma = mid;
        (lchToLinear(c, rgb) ? lo : hi) = mid;
    }
    c.chroma = lo;
    // The last probe may have been outside the gamut, so rgb is computed again for the chroma that
    // fits.
    lchToLinear(c, rgb);
    return linearToColor(rgb);
}

QColor withTone(const QColor &color, double tone) {
    Lch lch = toLch(color);
    lch.tone = tone;
    return fromLch(lch);
}

} // namespace zd

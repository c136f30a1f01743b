/*
 * Converts between 8-bit sRGB colours and hue, chroma and tone. fromColor computes directly:
 * linear sRGB, XYZ, cone responses, then CAM16 hue and chroma, with the tone taken from Y. toColor
 * has no closed form and searches: solveForY bisects the lightness J until the luminance fits the
 * tone, and an outer bisection lowers the chroma until the colour fits the gamut. Both directions
 * read the same Viewing constants, so a change there moves both. Linear channels and Y run from 0
 * to 100 here, not from 0 to 1.
 */
#include "ui/library/hct.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zd {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Undoes the sRGB transfer curve: 0 gives 0 and 255 gives 100. Component 10 (0.0392) still takes
// the straight part, 11 (0.0431) the power part.
double linearized(int component) {
    const double n = component / 255.0;
    return (n <= 0.040449936 ? n / 12.92 : std::pow((n + 0.055) / 1.055, 2.4)) * 100.0;
}

// A channel slightly below zero takes the straight branch, so pow gets no negative base; the clamp
// then brings it to 0, and a value just over 100 to 255.
int delinearized(double linear) {
    const double n = linear / 100.0;
    const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    return std::clamp(int(std::lround(d * 255.0)), 0, 255);
}

// The cube applies above L* 8, where ft is 24/116 and its cube 216/24389; from there down the
// straight line takes over. L* 50 gives ft 0.569 and Y about 18.4.
double yFromLstar(double lstar) {
    const double ft = (lstar + 16.0) / 116.0;
    const double ft3 = ft * ft * ft;
    return (ft3 > 216.0 / 24389.0 ? ft3 : lstar / (24389.0 / 27.0)) * 100.0;
}

// Inverse of yFromLstar; both must switch branch at the same Y or tones near 8 would not survive a
// round trip.
double lstarFromY(double y) {
    const double t = y / 100.0;
    const double f = t > 216.0 / 24389.0 ? std::cbrt(t) : ((24389.0 / 27.0) * t + 16.0) / 116.0;
    return 116.0 * f - 16.0;
}

double signum(double v) {
    return v < 0 ? -1.0 : (v > 0 ? 1.0 : 0.0);
}

// The standard viewing conditions: D65 white, adapting luminance of a mid-grey at 200 lux,
// a mid-grey background, average surround.
struct Viewing {
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    std::array<double, 3> rgbD;

    // Depends on constants alone, so one instance serves all conversions. Later fields need
    // earlier ones: fl and rgbD must be set before the white's response is computed, and nbb
    // before aw.
    Viewing() {
        const double wx = 95.047, wy = 100.0, wz = 108.883;
        const double adapting = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
        const double rW = wx * 0.401288 + wy * 0.650173 + wz * -0.051461;
        const double gW = wx * -0.250268 + wy * 1.204414 + wz * 0.045854;
        const double bW = wx * -0.002079 + wy * 0.048952 + wz * 0.953127;
        // Comes to 1.0, which selects the first branch below and makes c 0.69.
        const double f = 0.8 + 2.0 / 10.0;
        c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adapting - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        nc = f;
        // Scales each cone channel of the white towards 100, by the degree of adaptation d: with d
        // at 1 the white would land on 100 exactly, with d at 0 nothing would change.
        rgbD = {d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d, d * (100.0 / bW) + 1.0 - d};
        const double k = 1.0 / (5.0 * adapting + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        fl = k4 * adapting + 0.1 * k4F * k4F * std::cbrt(5.0 * adapting);
        n = yFromLstar(50.0) / wy;
        z = 1.48 + std::sqrt(n);
        nbb = 0.725 / std::pow(n, 0.2);
        ncb = nbb;
        // The white passes through the same compression as `adapt` in fromColor, which makes aw
        // the response at which J is 100.
        const std::array<double, 3> white{rW, gW, bW};
        std::array<double, 3> a{};
        for (int i = 0; i < 3; ++i) {
            const double af = std::pow(fl * rgbD[size_t(i)] * white[size_t(i)] / 100.0, 0.42);
            a[size_t(i)] = 400.0 * af / (af + 27.13);
        }
        aw = (2.0 * a[0] + a[1] + 0.05 * a[2]) * nbb;
        fLRoot = std::pow(fl, 0.25);
    }
};

// Built at the first call and shared from then on.
const Viewing &viewing() {
    static const Viewing v;
    return v;
}

// Linear sRGB (0..100 scale) of CAM16 lightness J, chroma and hue.
std::array<double, 3> linearRgbOf(double j, double chroma, double hue) {
    const Viewing &vc = viewing();
    // At J 0 the division would be by zero; zero chroma needs no division, and both cases end in a
    // grey.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double hRad = hue * kPi / 180.0;
    const double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double hSin = std::sin(hRad), hCos = std::cos(hRad);
    // Finds the length of the opponent vector (a, b) from t and the hue; t 0 gives length 0, so
    // the three responses come out equal.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos, b = gamma * hSin;
    const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    // Inverse of `adapt` in fromColor. A response beyond 400 makes the quotient negative, and pow
    // with a fractional exponent would return NaN, so it is cut to 0.
    auto unadapt = [&](double v, double d) {
        const double base = std::max(0.0, 27.13 * std::abs(v) / (400.0 - std::abs(v)));
        return signum(v) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42) / d;
    };
    const double rF = unadapt(rA, vc.rgbD[0]), gF = unadapt(gA, vc.rgbD[1]), bF = unadapt(bA, vc.rgbD[2]);
    const double x = 1.86206786 * rF - 1.01125463 * gF + 0.14918677 * bF;
    const double y = 0.38752654 * rF + 0.62144744 * gF - 0.00897398 * bF;
    const double z = -0.01584150 * rF - 0.03412294 * gF + 1.04996444 * bF;
    // The result is not clipped: channels below 0 or above 100 are how inGamut recognises a colour
    // sRGB cannot show.
    return {3.2413774792388685 * x - 1.5376652402851851 * y - 0.49885366846268053 * z,
            -0.9691452513005321 * x + 1.8758853451067872 * y + 0.04156585616912061 * z,
            0.05562093689691305 * x - 0.20395524564742123 * y + 1.0571799111220335 * z};
}

double yOfLinear(const std::array<double, 3> &rgb) {
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
}

// The linear colour of this hue and chroma whose luminance is `targetY`: J rises with Y.
std::array<double, 3> solveForY(double chroma, double hue, double targetY) {
    // The bracket reaches to twice the J of white; 48 halvings narrow it to 200 / 2^48, less than
    // 1e-12.
    double lo = 0.0, hi = 200.0;
    std::array<double, 3> best = linearRgbOf(100.0, chroma, hue);
    for (int i = 0; i < 48; ++i) {
        const double mid = (lo + hi) / 2.0;
        const std::array<double, 3> rgb = linearRgbOf(mid, chroma, hue);
        best = rgb;
        if (yOfLinear(rgb) < targetY)
            lo = mid;
        else
            hi = mid;
    }
    return best;
}

// The tolerance accepts rounding left by the bisection, such as a channel at -1e-9; delinearized
// clamps it afterwards.
bool inGamut(const std::array<double, 3> &rgb) {
    constexpr double eps = 1e-7;
    return std::all_of(rgb.begin(), rgb.end(), [](double v) { return v >= -eps && v <= 100.0 + eps; });
}

QColor fromLinear(const std::array<double, 3> &rgb) {
    return QColor(delinearized(rgb[0]), delinearized(rgb[1]), delinearized(rgb[2]));
}

QColor greyOfTone(double tone) {
    const int c = delinearized(yFromLstar(tone));
    return QColor(c, c, c);
}

} // namespace

// Reads the 8-bit red, green and blue and ignores alpha.
Hct Hct::fromColor(const QColor &color) {
    const Viewing &vc = viewing();
    const double r = linearized(color.red()), g = linearized(color.green()), b = linearized(color.blue());
    const double x = 0.41233895 * r + 0.35762064 * g + 0.18051042 * b;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = 0.01932141 * r + 0.11916382 * g + 0.95034478 * b;
    const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
    const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
    const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;
    // The sign is taken out before pow and put back after it, since a negative base with exponent
    // 0.42 gives NaN.
    auto adapt = [&](double v, double d) {
        const double vd = d * v;
        const double af = std::pow(vc.fl * std::abs(vd) / 100.0, 0.42);
        return signum(vd) * 400.0 * af / (af + 27.13);
    };
    const double rA = adapt(rC, vc.rgbD[0]), gA = adapt(gC, vc.rgbD[1]), bA = adapt(bC, vc.rgbD[2]);
    const double a = (11.0 * rA - 12.0 * gA + bA) / 11.0;
    const double bb = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
    // atan2 answers in -180..180, so a negative angle is moved up a turn: -30 becomes 330.
    double hue = std::atan2(bb, a) * 180.0 / kPi;
    if (hue < 0)
        hue += 360.0;
    else if (hue >= 360.0)
        hue -= 360.0;
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    const double t = p1 * std::hypot(a, bb) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    Hct out;
    out.hue = hue;
    out.chroma = alpha * std::sqrt(j / 100.0);
    // Tone comes from Y and not from J, which is why toColor has to search for the J that yields
    // the wanted Y.
    out.tone = lstarFromY(y);
    return out;
}

QColor Hct::toColor() const {
    // Without chroma the hue has no effect, and at the ends of the tone scale only black or white
    // is left, so the search is skipped.
    if (chroma < 1e-4 || tone < 1e-4 || tone > 99.9999)
        return greyOfTone(std::clamp(tone, 0.0, 100.0));
    // fmod keeps the sign of its first argument: -390 gives -30, then 330.
    double h = std::fmod(hue, 360.0);
    if (h < 0)
        h += 360.0;
    const double targetY = yFromLstar(tone);
    std::array<double, 3> rgb = solveForY(chroma, h, targetY);
    if (inGamut(rgb))
        return fromLinear(rgb);
    // Out of gamut: the largest chroma of this hue and tone that fits.
    double lo = 0.0, hi = chroma;
    // The grey of this tone stands as the answer until a tried chroma fits.
    std::array<double, 3> best = solveForY(0.0, h, targetY);
    // Bisects the chroma between one that fits and one that does not: from 48 the gap shrinks to
    // about 3e-6. Each round runs a whole solveForY, so an out-of-gamut colour costs 26 solves of
    // 49 conversions.
    for (int i = 0; i < 24; ++i) {
        const double mid = (lo + hi) / 2.0;
        const std::array<double, 3> c = solveForY(mid, h, targetY);
        if (inGamut(c)) {
            lo = mid;
            best = c;
        } else {
            hi = mid;
        }
    }
    return fromLinear(best);
}

} // namespace zd

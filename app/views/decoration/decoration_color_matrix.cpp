/*
 * Produces 4×5 colour matrices and runs images through them pixel by pixel. One function picks a
 * fixed matrix by filter name, another derives a hue rotation from a tint's hex text, and both
 * give nothing when there is no effect to apply. Either result can go to applyColorMatrixTo, which
 * works on a converted copy and leaves its input unchanged.
 */
#include "views/decoration/decoration_color_matrix.h"

#include "views/decoration/decoration_colors.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zd {

namespace {

// Adds the alpha row 0, 0, 0, 1, 0, so every matrix built through here passes alpha on unchanged.
ColorMatrix rows(std::array<double, 5> r, std::array<double, 5> g, std::array<double, 5> b) {
    return {r[0], r[1], r[2], r[3], r[4], g[0], g[1], g[2], g[3], g[4], b[0], b[1], b[2], b[3], b[4], 0, 0, 0, 1, 0};
}

} // namespace

std::optional<ColorMatrix> polaroidColorFilter(const std::optional<QString> &name) {
    if (!name)
        return std::nullopt;
    const QString &n = *name;
    if (n == QLatin1String("mono"))
        return rows({0.2126, 0.7152, 0.0722, 0, 0}, {0.2126, 0.7152, 0.0722, 0, 0}, {0.2126, 0.7152, 0.0722, 0, 0});
    // The red weights add up to 1.351, so white gives about 344 and relies on the clamp in
    // applyColorMatrixTo to end at 255.
    if (n == QLatin1String("sepia"))
        return rows({0.393, 0.769, 0.189, 0, 0}, {0.349, 0.686, 0.168, 0, 0}, {0.272, 0.534, 0.131, 0, 0});
    if (n == QLatin1String("fade"))
        return rows({0.78, 0, 0, 0, 30}, {0, 0.78, 0, 0, 28}, {0, 0, 0.78, 0, 22});
    if (n == QLatin1String("cool"))
        return rows({0.95, 0, 0, 0, 0}, {0, 1.0, 0, 0, 0}, {0, 0, 1.12, 0, 8});
    if (n == QLatin1String("warm"))
        return rows({1.12, 0, 0, 0, 8}, {0, 1.02, 0, 0, 2}, {0, 0, 0.9, 0, 0});
    if (n == QLatin1String("vivid"))
        return rows({1.3937, -0.3576, -0.0361, 0, 0}, {-0.1063, 1.1424, -0.0361, 0, 0}, {-0.1063, -0.3576, 1.4639, 0, 0});
    // Spreads values away from the fixed point 44.6 / 0.35, about 127: 200 becomes 225 and 50
    // becomes 23.
    if (n == QLatin1String("punch"))
        return rows({1.35, 0, 0, 0, -44.6}, {0, 1.35, 0, 0, -44.6}, {0, 0, 1.35, 0, -44.6});
    if (n == QLatin1String("invert"))
        return rows({-1, 0, 0, 0, 255}, {0, -1, 0, 0, 255}, {0, 0, -1, 0, 255});
    return std::nullopt;
}

std::optional<ColorMatrix> stickerHueShiftMatrix(const std::optional<QString> &tintHex) {
    const std::optional<QColor> tint = decorationColorFromHex(tintHex);
    if (!tint)
        return std::nullopt;
    const QColor hsv = tint->toHsv();
    // QColor reports a hue of -1 for achromatic colours, which must not be turned into an angle.
    if (hsv.hsvSaturationF() <= 0.05 || hsv.hsvHueF() < 0)
        return std::nullopt;
    // A pure green tint (hue 1/3) rotates by 120 degrees, while a red one (hue 0) gives the
    // identity matrix. In each row the weights add up to 1 at every angle, so grey pixels keep
    // their value.
    const double theta = hsv.hsvHueF() * 2 * std::numbers::pi;
    const double c = std::cos(theta), n = std::sin(theta);
    return rows({0.213 + 0.787 * c - 0.213 * n, 0.715 - 0.715 * c - 0.715 * n, 0.072 - 0.072 * c + 0.928 * n, 0, 0},
                {0.213 - 0.213 * c + 0.143 * n, 0.715 + 0.285 * c + 0.140 * n, 0.072 - 0.072 * c - 0.283 * n, 0, 0},
                {0.213 - 0.213 * c - 0.787 * n, 0.715 - 0.715 * c + 0.715 * n, 0.072 + 0.928 * c + 0.072 * n, 0, 0});
}

QImage applyColorMatrixTo(const QImage &image, const ColorMatrix &m) {
    // The weights and offsets need straight channel values; on premultiplied ones an offset would
    // be too strong for translucent pixels.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const double r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]), a = qAlpha(row[x]);
            const auto ch = [&](int i) {
                return std::clamp(int(std::lround(m[i] * r + m[i + 1] * g + m[i + 2] * b + m[i + 3] * a + m[i + 4])), 0, 255);
            };
            row[x] = qRgba(ch(0), ch(5), ch(10), ch(15));
        }
    }
    // Premultiplying also zeroes the colour an offset gave to fully transparent pixels, as
    // "invert" does when it turns their black into white.
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace zd

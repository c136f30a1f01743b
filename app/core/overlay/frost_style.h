#pragma once
// The strengths with which a frosted surface is drawn: backdrop blur, fill opacity, top
// sheen, bottom shade and drop shadow. Six fixed styles cover every surface of the app.
#include <QPointF>

#include <array>
#include <optional>

namespace zd {

struct FrostStyle {
    double blurSigma = 26;
    double fillAlpha = 0.4;
    double sheen = 0.18;
    double shade = 0.03;
    double shadowAlpha = 0.15;
    double shadowBlur = 24;
    QPointF shadowOffset{0, 8};

    // The same style with another blur and, when given, another fill opacity.
    FrostStyle copyWith(double newBlurSigma, std::optional<double> newFillAlpha = std::nullopt) const;
    bool operator==(const FrostStyle &) const = default;

    static const FrostStyle menu;
    static const FrostStyle dialog;
    static const FrostStyle sheet;
    static const FrostStyle floating;
    static const FrostStyle ambient;
    static const FrostStyle opaque;
};

// The 4x5 colour matrix (row-major, offsets in the fifth column) that scales saturation by
// `s` around Rec. 709 luminance.
std::array<double, 20> saturationMatrix(double s);

// The saturation factor of the backdrop filter: 1.25 behind dark surfaces, 1.4 behind light.
inline double glassSaturation(bool isDark) { return isDark ? 1.25 : 1.4; }

} // namespace zd

/*
 * Pins the figures of the frosted surfaces and the arithmetic of their colour matrix. The styles
 * are shared constants, and copyWith derives a variant from one without touching the fields it is
 * not given. The matrix is tested by applying it to sample colours, with the factors
 * glassSaturation returns among those tried.
 */
#include "core/overlay/frost_style.h"

#include <gtest/gtest.h>

using namespace zd;

TEST(FrostStyle, SixStylesShareTheShadowAndDifferInTheirStrengths) {
    struct Row {
        const FrostStyle &style;
        double blur, fill, sheen, shade;
    };
    const Row rows[] = {
        {FrostStyle::menu, 26, 0.40, 0.18, 0.03},    {FrostStyle::dialog, 26, 0.42, 0.22, 0.04},
        {FrostStyle::sheet, 26, 0.44, 0.20, 0.05},   {FrostStyle::floating, 30, 0.62, 0.18, 0.06},
        {FrostStyle::ambient, 28, 0.66, 0.0, 0.04},  {FrostStyle::opaque, 26, 0.96, 0.10, 0.03},
    };
    for (const Row &r : rows) {
        EXPECT_DOUBLE_EQ(r.style.blurSigma, r.blur);
        EXPECT_DOUBLE_EQ(r.style.fillAlpha, r.fill);
        EXPECT_DOUBLE_EQ(r.style.sheen, r.sheen);
        EXPECT_DOUBLE_EQ(r.style.shade, r.shade);
        EXPECT_DOUBLE_EQ(r.style.shadowAlpha, 0.15);
        EXPECT_DOUBLE_EQ(r.style.shadowBlur, 24);
        EXPECT_EQ(r.style.shadowOffset, QPointF(0, 8));
    }
}

TEST(FrostStyle, CopyWithChangesBlurAndOptionallyFillOnly) {
    // The second argument is left out here, so the fill stays at the 0.66 of ambient.
    const FrostStyle dark = FrostStyle::ambient.copyWith(16);
    EXPECT_DOUBLE_EQ(dark.blurSigma, 16);
    EXPECT_DOUBLE_EQ(dark.fillAlpha, 0.66);
    EXPECT_DOUBLE_EQ(dark.sheen, 0);
    const FrostStyle light = FrostStyle::ambient.copyWith(6, 0.5);
    EXPECT_DOUBLE_EQ(light.blurSigma, 6);
    EXPECT_DOUBLE_EQ(light.fillAlpha, 0.5);
    EXPECT_DOUBLE_EQ(light.shade, 0.04);
}

TEST(FrostStyle, SaturationMatrixKeepsGreysAndScalesChroma) {
    for (double s : {0.0, 1.0, 1.25, 1.4}) {
        const auto m = saturationMatrix(s);
        // The matrix is stored row by row, five numbers each: red, green, blue and alpha weights,
        // then a constant. The alpha weight is left out of this sum.
        const auto apply = [&](double r, double g, double b, int row) {
            return m[row * 5] * r + m[row * 5 + 1] * g + m[row * 5 + 2] * b + m[row * 5 + 4];
        };
        // A grey stays the same grey at any factor; alpha passes through.
        for (int row = 0; row < 3; ++row)
            EXPECT_NEAR(apply(0.5, 0.5, 0.5, row), 0.5, 1e-12) << "s=" << s << " row " << row;
        EXPECT_DOUBLE_EQ(m[18], 1);
        EXPECT_DOUBLE_EQ(m[15] + m[16] + m[17] + m[19], 0);
        // Red moves away from its luminance by the factor.
        const double luminance = 0.2126;
        // Nothing is clamped: at 1.4 pure red becomes 0.2126 + 1.4 * 0.7874, about 1.315.
        EXPECT_NEAR(apply(1, 0, 0, 0) - luminance, s * (1 - luminance), 1e-12);
    }
    EXPECT_DOUBLE_EQ(glassSaturation(true), 1.25);
    EXPECT_DOUBLE_EQ(glassSaturation(false), 1.4);
}

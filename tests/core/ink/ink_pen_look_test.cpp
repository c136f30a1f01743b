// The pen look: shown widths, opacities, base widths and paint extents per tool.
#include "core/ink/ink_pen_look.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zd;

namespace {

// Builds a stroke with one point per entry of pressures, one unit apart. A nullopt entry leaves
// that point without pressure, and an empty list gives a stroke without points, for which the
// means fall back on the width.
InkStroke strokeOf(InkTool tool, double width, QList<std::optional<double>> pressures) {
    InkStroke s;
    s.tool = tool;
    s.width = width;
    for (int i = 0; i < pressures.size(); ++i) {
        InkPoint p = InkPoint::at(i, 0);
        p.pressure = pressures[i];
        s.points.append(p);
    }
    return s;
}

} // namespace

// The size is that of a point after pressure has been applied, not the stroke's nominal width.
struct ShownWidthCase {
    InkTool tool;
    double size;
    double shown;
};

class PenShownWidth : public testing::TestWithParam<ShownWidthCase> {};

TEST_P(PenShownWidth, FollowsTheToolsRule) {
    EXPECT_NEAR(pkShownWidth(GetParam().tool, GetParam().size), GetParam().shown, 1e-9);
}

// The pen values follow 2 * size - 4 with a floor of 1: size 2.5 gives 1, size 8 gives 12. Marker
// and highlighter multiply by 1.35. The pencil adds two thirds of its jitter to 1.3 * size - 1, so
// size 1.2 would give 0.56 and is raised to 1. Erasers show their size as it is, even below 1.
INSTANTIATE_TEST_SUITE_P(Tools, PenShownWidth,
                         testing::Values(ShownWidthCase{InkTool::pen, 2, 1}, ShownWidthCase{InkTool::pen, 2.5, 1},
                                         ShownWidthCase{InkTool::pen, 4, 4}, ShownWidthCase{InkTool::pen, 8, 12},
                                         ShownWidthCase{InkTool::marker, 10, 13.5},
                                         ShownWidthCase{InkTool::highlighter, 2, 2.7},
                                         ShownWidthCase{InkTool::pencil, 1.2, 1.0},
                                         ShownWidthCase{InkTool::pencil, 1.0, 1.0},
                                         ShownWidthCase{InkTool::pencil, 4, 1.3 * 4 - 1 + 8 * 2.0 / 3},
                                         ShownWidthCase{InkTool::pencil, 10, 1.3 * 10 - 1 + 8 * 2.0 / 3},
                                         ShownWidthCase{InkTool::eraserVector, 7, 7},
                                         ShownWidthCase{InkTool::eraserPixel, 0.5, 0.5}));

// The ramp is linear between its ends: size 2.6 is 1.4 into a span of 2.8, so it gives half of the
// full 8. Outside the span the value stays at 0 or 8.
TEST(PenLook, PencilJitterRampsFromOneTwoToFour) {
    EXPECT_EQ(pkPencilLateralJitter(1.2), 0);
    EXPECT_EQ(pkPencilLateralJitter(0.3), 0);
    EXPECT_NEAR(pkPencilLateralJitter(2.6), 4, 1e-9);
    EXPECT_NEAR(pkPencilLateralJitter(4.0), 8, 1e-9);
    EXPECT_EQ(pkPencilLateralJitter(40), 8);
}

// Size is width * (0.5 + pressure): a width of 4 runs from 2 at no pressure to 6 at full pressure.
// Zero pressure is a real reading and differs from an absent one.
TEST(PenLook, PointSizeUsesHalfPressureWhenAbsentAndNeverDropsBelowOne) {
    EXPECT_EQ(pkPointSize(3, InkPoint::at(0, 0)), 3);
    InkPoint p = InkPoint::at(0, 0);
    p.pressure = 0.0;
    EXPECT_EQ(pkPointSize(4, p), 2);
    p.pressure = 1.0;
    EXPECT_EQ(pkPointSize(4, p), 6);
    EXPECT_EQ(pkPointSize(0.5, InkPoint::at(0, 0)), 1);
}

TEST(PenLook, MeansOfAStrokeWithoutPointsUseItsWidth) {
    // The width 0.5 is raised to the smallest point size, 1, before the other rules apply: the
    // shown width is 1.35 * 1 and the opacity 0.65 + 0.0094 * 1.
    const InkStroke marker = strokeOf(InkTool::marker, 0.5, {});
    EXPECT_EQ(pkMeanPointSize(marker), 1);
    EXPECT_NEAR(pkMeanShownWidth(marker), 1.35, 1e-9);
    EXPECT_NEAR(pkStrokeAlpha(marker), 0.6594, 1e-9);
    const InkStroke pen = strokeOf(InkTool::pen, 8, {});
    EXPECT_EQ(pkMeanShownWidth(pen), 12);
    EXPECT_EQ(pkMeanVisibleWidth(pen), 12);
}

TEST(PenLook, MeansRunOverEveryPoint) {
    const InkStroke pen = strokeOf(InkTool::pen, 4, {0.0, 1.0, std::nullopt});
    // Sizes 2, 6, 4 show 1, 8, 4.
    EXPECT_NEAR(pkMeanPointSize(pen), 4, 1e-9);
    // Each point is mapped to its shown width before averaging: (1 + 8 + 4) / 3. Mapping the mean
    // size 4 instead would give 4.
    EXPECT_NEAR(pkMeanShownWidth(pen), 13.0 / 3, 1e-9);
    const InkStroke pencil = strokeOf(InkTool::pencil, 4, {std::nullopt});
    EXPECT_NEAR(pkMeanShownWidth(pencil), 4.2 + 16.0 / 3, 1e-9);
    // The visible width leaves out the jitter share: 1.3 * 4 - 1 = 4.2, without the 16 / 3 that
    // the shown width adds.
    EXPECT_NEAR(pkMeanVisibleWidth(pencil), 4.2, 1e-9);
}

TEST(PenLook, OpacityPerTool) {
    EXPECT_EQ(pkStrokeAlpha(strokeOf(InkTool::pen, 30, {std::nullopt})), 1);
    EXPECT_EQ(pkStrokeAlpha(strokeOf(InkTool::eraserPixel, 30, {std::nullopt})), 1);
    // Marker opacity grows by 0.0094 per unit of size from 0.65, so it meets its ceiling of 0.85
    // at 0.2 / 0.0094 = 21.28.
    EXPECT_NEAR(pkMarkerAlpha(21.2765957), 0.85, 1e-6);
    EXPECT_EQ(pkMarkerAlpha(100), 0.85);
    EXPECT_NEAR(pkStrokeAlpha(strokeOf(InkTool::highlighter, 10, {std::nullopt})), 0.744, 1e-9);
    EXPECT_NEAR(pkPencilFillAlpha(1), 0.44, 1e-9);
    // Pencil opacity rises by 0.39 per unit of size above 1.2: 0.8205128 * 0.39 = 0.32 on top of
    // 0.44.
    EXPECT_NEAR(pkPencilFillAlpha(2.0205128), 0.76, 1e-6);
    EXPECT_NEAR(pkStrokeAlpha(strokeOf(InkTool::pencil, 1.6, {std::nullopt})), 0.44 + 0.39 * 0.4, 1e-6);
}

TEST(PenLook, BaseWidthInvertsTheShownWidth) {
    for (double nominal = 1; nominal <= 40; nominal += 0.25) {
        const double pencil = pkBaseWidthForNominal(InkTool::pencil, nominal);
        EXPECT_NEAR(pkPencilShownWidth(pencil), nominal, 1e-9) << nominal;
        EXPECT_NEAR(pkShownWidth(InkTool::marker, pkBaseWidthForNominal(InkTool::marker, nominal)), nominal, 1e-9);
        EXPECT_NEAR(pkShownWidth(InkTool::highlighter, pkBaseWidthForNominal(InkTool::highlighter, nominal)), nominal,
                    1e-9);
        const double pen = pkShownWidth(InkTool::pen, pkBaseWidthForNominal(InkTool::pen, nominal));
        // The pen is inverted up to 4 only, where the base is (nominal + 4) / 2. Above that the
        // base equals the nominal width, so 6 stays 6 and shows as 8.
        EXPECT_NEAR(pen, nominal <= 4 ? nominal : 2 * nominal - 4, 1e-9) << nominal;
        EXPECT_EQ(pkBaseWidthForNominal(InkTool::eraserVector, nominal), nominal);
    }
    EXPECT_NEAR(pkBaseWidthForNominal(InkTool::pencil, 2), 1.6493, 1e-4);
    EXPECT_NEAR(pkBaseWidthForNominal(InkTool::pencil, 12), 5.8974, 1e-4);
    // Nominal widths below 1 are treated as 1; 1.3373 is the pencil size whose shown width is 1.
    // NaN takes the same path.
    EXPECT_NEAR(pkBaseWidthForNominal(InkTool::pencil, 0.2), 1.3373, 1e-4);
    EXPECT_EQ(pkBaseWidthForNominal(InkTool::pen, 6), 6);
    EXPECT_EQ(pkBaseWidthForNominal(InkTool::pen, 2), 3);
    EXPECT_EQ(pkBaseWidthForNominal(InkTool::pencil, std::nan("")), pkBaseWidthForNominal(InkTool::pencil, 1));
}

TEST(PenLook, PaintHalfExtentTakesTheWidestPoint) {
    // Pressures 1 and 0 give sizes 6 and 2, which show 8 and 1; half of the wider one is 4.
    EXPECT_NEAR(pkStrokePaintHalfExtent(strokeOf(InkTool::pen, 4, {1.0, 0.0})), 4, 1e-9);
    EXPECT_NEAR(pkStrokePaintHalfExtent(strokeOf(InkTool::marker, 2, {})), 1.35, 1e-9);
    EXPECT_NEAR(pkStrokePaintHalfExtent(strokeOf(InkTool::eraserVector, 6, {})), 3, 1e-9);
    // Here c is the visible width, 4.2, and j the full jitter, so the extent is (2.1 + 2.4) * 1.4
    // + 4 + 2 = 12.3.
    const double c = 1.3 * 4 - 1, j = 8;
    EXPECT_NEAR(pkStrokePaintHalfExtent(strokeOf(InkTool::pencil, 4, {std::nullopt})),
                (c / 2 + 0.3 * j) * 1.4 + j / 2 + 2, 1e-9);
}

TEST(PenLook, BoundsPadIsTheWidthExceptForThePencil) {
    EXPECT_EQ(pkStrokeBoundsPad(strokeOf(InkTool::eraserPixel, 9, {1.0})), 9);
    EXPECT_EQ(pkStrokeBoundsPad(strokeOf(InkTool::pen, 9, {1.0})), 9);
    const InkStroke pencil = strokeOf(InkTool::pencil, 2, {1.0});
    EXPECT_EQ(pkStrokeBoundsPad(pencil), pkStrokePaintHalfExtent(pencil));
    // Full pressure turns width 2 into size 3, and the extent comes to about 8.76, far beyond the
    // width.
    EXPECT_GT(pkStrokeBoundsPad(pencil), 2);
}

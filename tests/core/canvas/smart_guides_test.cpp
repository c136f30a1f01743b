/*
 * Tests computeSmartGuides, which compares a set of rectangles with one more rectangle and
 * reports, per axis, the shift that would line that one up with a neighbour, plus the guide lines
 * to draw. An axis without a match has no value, which differs from a shift of 0.
 */
#include "core/canvas/smart_guides.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

QRectF ltrb(double l, double t, double r, double b) { return QRectF(QPointF(l, t), QPointF(r, b)); }

TEST(SmartGuides, NothingAroundIsEmpty) {
    const SmartGuideHit hit = computeSmartGuides({}, ltrb(0, 0, 10, 10));
    EXPECT_TRUE(hit.isEmpty());
}

TEST(SmartGuides, CentresAlignInY) {
    // Both rectangles have their vertical centre at 25, so dy is 0, and the guide runs from 100 to
    // 400 to span both.
    const SmartGuideHit hit = computeSmartGuides({ltrb(300, 5, 400, 45)}, ltrb(100, 0, 200, 50));
    EXPECT_FALSE(hit.dx.has_value());
    EXPECT_EQ(hit.dy, std::optional<double>(0));
    ASSERT_EQ(hit.lines.size(), 1);
    EXPECT_EQ(hit.lines[0], (SmartGuideLine{SmartGuideAxis::horizontal, 25, 100, 400}));
}

TEST(SmartGuides, ThresholdIsInclusiveAndFirstFoundWins) {
    // The left edges are 97 and 105, exactly 8 apart, which still snaps. Starting from 96 the gap
    // is 9 and dx stays absent.
    const SmartGuideHit hit = computeSmartGuides({ltrb(105, 200, 205, 250)}, ltrb(97, 0, 147, 50));
    EXPECT_EQ(hit.dx, std::optional<double>(8));
    ASSERT_FALSE(hit.lines.isEmpty());
    EXPECT_EQ(hit.lines[0], (SmartGuideLine{SmartGuideAxis::vertical, 105, 0, 250}));
    EXPECT_EQ(hit.lines[0].toString(), "SmartGuideLine(SmartGuideAxis.vertical, pos=105.0, 0.0..250.0)");
    EXPECT_FALSE(computeSmartGuides({ltrb(105, 200, 205, 250)}, ltrb(96, 0, 146, 50)).dx.has_value());
}

TEST(SmartGuides, EarlierRectangleWinsATie) {
    // Left edges 103 and 97 are both 3 away from 100, so list order decides and dx is +3, not -3.
    const SmartGuideHit hit =
        computeSmartGuides({ltrb(103, 500, 150, 600), ltrb(97, 700, 150, 800)}, ltrb(100, 0, 130, 10));
    EXPECT_EQ(hit.dx, std::optional<double>(3));
}

TEST(SmartGuides, TextForm) {
    EXPECT_EQ((SmartGuideLine{SmartGuideAxis::vertical, 120, 10, 80}).toString(),
              "SmartGuideLine(SmartGuideAxis.vertical, pos=120.0, 10.0..80.0)");
}

} // namespace
} // namespace zd

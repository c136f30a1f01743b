/*
 * Pins the outline, connection points, insets and hit areas that go with a card's shape name, and
 * the cutting of a path into dashes. Outline, edge ends and hit area are derived from the same
 * name and rectangle, so they have to agree with each other. Expected numbers are worked out from
 * small rectangles at the origin.
 */
#include "core/canvas/canvas_shape_path.h"

#include <gtest/gtest.h>

#include <QPolygonF>

namespace zd {
namespace {

bool near(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-3 && std::abs(a.y() - b.y()) < 1e-3; }

TEST(CanvasShapePath, RoundedRectanglesByShape) {
    const QRectF r(0, 0, 100, 40);
    const auto expectSame = [&](const std::optional<QString> &shape, double radius) {
        QPainterPath expected;
        expected.addRoundedRect(r, radius, radius);
        EXPECT_EQ(CanvasShapePath::getPath(shape, r), expected) << shape.value_or("null").toStdString();
    };
    // No shape and an unknown one share the radius 12; the capsule radius 20 is half the height of
    // 40.
    expectSame(std::nullopt, 12);
    expectSame(QStringLiteral("triangle"), 12);
    expectSame(QStringLiteral("rounded"), 12);
    expectSame(QStringLiteral("rect"), 2);
    expectSame(QStringLiteral("capsule"), 20);
}

TEST(CanvasShapePath, HexagonOutlineAndPoints) {
    const QRectF r(0, 0, 100, 80);
    const QPolygonF poly = CanvasShapePath::getPath(QStringLiteral("hexagon"), r).toFillPolygon();
    // The corners lie on the ellipse inside r, the right-hand ones 30 degrees above and below the
    // horizontal: x = 50 + 50 * cos 30° = 93.3013 and y = 40 ± 40 * sin 30° = 20 and 60.
    const QList<QPointF> expected = {{93.3013, 20}, {93.3013, 60}, {50, 80}, {6.6987, 60}, {6.6987, 20}, {50, 0}};
    ASSERT_GE(poly.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(near(poly[i], expected[i])) << i << ": " << poly[i].x() << "," << poly[i].y();
    // The flat right side lies 6.7 inside the rectangle, so an edge drawn to (100, 40) would not
    // touch the hexagon.
    EXPECT_TRUE(near(CanvasShapePath::connectionPointOnShape(QStringLiteral("hexagon"), r, ConnectionSide::right), {93.3013, 40}));
    EXPECT_TRUE(near(CanvasShapePath::connectionPointOnShape(QStringLiteral("hexagon"), r, ConnectionSide::top), {50, 0}));
    for (const char *s : {"diamond", "circle"})
        EXPECT_EQ(CanvasShapePath::connectionPointOnShape(QString::fromLatin1(s), r, ConnectionSide::right), QPointF(100, 40)) << s;
    const auto all = allConnectionPoints(r, std::nullopt);
    EXPECT_EQ(all[0].first, ConnectionSide::top);
    EXPECT_EQ(all[3].second, QPointF(0, 40));
}

TEST(CanvasShapePath, InsetsAndHitTest) {
    EXPECT_EQ(CanvasShapePath::shapeInset(QStringLiteral("diamond")), QMarginsF(54, 32.4, 54, 32.4));
    EXPECT_EQ(CanvasShapePath::shapeInset(std::nullopt), QMarginsF());
    const QRectF r(0, 0, 100, 100);
    EXPECT_FALSE(CanvasShapePath::hitTest(QStringLiteral("rect"), r, {101, 50}));
    EXPECT_TRUE(CanvasShapePath::hitTest(QStringLiteral("rect"), r, {2, 2}));
    // (5, 5) is inside the rectangle but 63.6 from the centre, beyond the radius 50; (50, 5) is 45
    // away.
    EXPECT_FALSE(CanvasShapePath::hitTest(QStringLiteral("circle"), r, {5, 5}));
    EXPECT_TRUE(CanvasShapePath::hitTest(QStringLiteral("circle"), r, {50, 5}));
    // From the centre, 40 + 40 = 80 exceeds the 50 that a diamond of this size allows.
    EXPECT_FALSE(CanvasShapePath::hitTest(QStringLiteral("diamond"), r, {10, 10}));
    EXPECT_TRUE(CanvasShapePath::hitTest(QStringLiteral("diamond"), r, {50, 50}));
}

// The pieces of a dashed path as (start x, end x) of horizontal lines.
QList<std::pair<double, double>> pieces(const QPainterPath &p) {
    QList<std::pair<double, double>> out;
    for (const QPolygonF &poly : p.toSubpathPolygons())
        out.append({poly.first().x(), poly.last().x()});
    return out;
}

TEST(DashPath, PiecesRestartOnEveryContour) {
    QPainterPath line20;
    line20.moveTo(0, 0);
    line20.lineTo(20, 0);
    // Dashes of 6 and gaps of 4: a length of 20 gives 0 to 6 and 10 to 16, and a length of 8 ends
    // inside a gap.
    EXPECT_EQ(pieces(dashPath(line20)), (QList<std::pair<double, double>>{{0, 6}, {10, 16}}));
    QPainterPath line8;
    line8.moveTo(0, 0);
    line8.lineTo(8, 0);
    EXPECT_EQ(pieces(dashPath(line8)), (QList<std::pair<double, double>>{{0, 6}}));
    QPainterPath two = line8;
    two.moveTo(100, 0);
    two.lineTo(108, 0);
    // Carried over, the pattern would be 8 into its cycle of 10, and the second line would begin
    // with a gap of 2. A dash from 100 shows the restart.
    EXPECT_EQ(pieces(dashPath(two)), (QList<std::pair<double, double>>{{0, 6}, {100, 106}}));
}

TEST(DashPath, AHugeOutlineIsDrawnSolid) {
    QPainterPath huge;
    // At 10 for a dash and its gap, an outline of 4e9 would make 400 million pieces.
    huge.addRect(QRectF(0, 0, 1e9, 1e9));
    const QPainterPath dashed = dashPath(huge);
    EXPECT_EQ(dashed.toSubpathPolygons().size(), 1);
}

} // namespace
} // namespace zd

// Selection transforms: handles, pivots, scale factors with and without the aspect lock,
// rotation snapping, transforms of every entity kind, paste remapping and the clipboard.
#include "core/ink/ink_stroke_clipboard.h"
#include "core/ink/ink_transform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zd;

namespace {

// Width and height differ so that a mix-up of the axes shows in the numbers.
const QRectF kBox(0, 0, 100, 50);

void expectPoint(const QPointF &actual, double x, double y) {
    EXPECT_NEAR(actual.x(), x, 1e-9);
    EXPECT_NEAR(actual.y(), y, 1e-9);
}

TEST(InkTransform, HandlePositionsAndPivots) {
    // The pivot of a scale handle lies opposite it, so that side stays put while dragging. The
    // rotate handle sits 24 above the top edge and turns about the centre, and none gives the
    // centre for both.
    const struct {
        SelectionHandle handle;
        QPointF position;
        QPointF pivot;
    } cases[] = {
        {SelectionHandle::none, {50, 25}, {50, 25}},
        {SelectionHandle::scaleTopLeft, {0, 0}, {100, 50}},
        {SelectionHandle::scaleTopRight, {100, 0}, {0, 50}},
        {SelectionHandle::scaleBottomRight, {100, 50}, {0, 0}},
        {SelectionHandle::scaleBottomLeft, {0, 50}, {100, 0}},
        {SelectionHandle::scaleTopEdge, {50, 0}, {50, 50}},
        {SelectionHandle::scaleRightEdge, {100, 25}, {0, 25}},
        {SelectionHandle::scaleBottomEdge, {50, 50}, {50, 0}},
        {SelectionHandle::scaleLeftEdge, {0, 25}, {100, 25}},
        {SelectionHandle::rotate, {50, -24}, {50, 25}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(handlePosition(c.handle, kBox), c.position) << int(c.handle);
        EXPECT_EQ(pivotForHandle(c.handle, kBox), c.pivot) << int(c.handle);
    }
}

TEST(InkTransform, HitHandleOrderAndRadius) {
    EXPECT_EQ(hitHandle(QPointF(112, 50), kBox, 12), SelectionHandle::scaleBottomRight) << "on the radius counts";
    EXPECT_EQ(hitHandle(QPointF(112.01, 50), kBox, 12), SelectionHandle::none);
    // A small box: the rotate handle wins over a corner both within reach.
    const QRectF small(0, 0, 10, 10);
    // Order counts, not nearness: the rotate handle at (5, -24) is 14 away and the top corners are
    // only about 11.2 away, yet rotate wins because it is within the radius of 18.
    EXPECT_EQ(hitHandle(QPointF(5, -10), small, 18), SelectionHandle::rotate);
    // A corner beats the edge midpoint at the same distance.
    EXPECT_EQ(hitHandle(QPointF(2.5, 0), QRectF(0, 0, 5, 40), 2.5), SelectionHandle::scaleTopLeft);
    // The centre is 25 from the nearest edge handles, beyond the radius of 12.
    EXPECT_EQ(hitHandle(QPointF(50, 25), kBox, 12), SelectionHandle::none);
}

TEST(InkTransform, ScaleForHandle) {
    const QPointF pivot(100, 50);
    // The factor is the pointer's distance from the pivot over the handle's: x gives (-100 - 100)
    // / (0 - 100) = 2 and y gives (0 - 50) / (0 - 50) = 1. With the lock the larger factor applies
    // to both.
    EXPECT_EQ(scaleForHandle(SelectionHandle::scaleTopLeft, pivot, QPointF(-100, 0), false, kBox), std::pair(2.0, 1.0));
    EXPECT_EQ(scaleForHandle(SelectionHandle::scaleTopLeft, pivot, QPointF(-100, 0), true, kBox), std::pair(2.0, 2.0));
    // Past the left edge: mirrored.
    const auto [sx, sy] = scaleForHandle(SelectionHandle::scaleRightEdge, QPointF(0, 25), QPointF(-50, 80), false, kBox);
    // -50 / 100 = -0.5. An edge handle scales a single axis, so the pointer's y of 80 leaves the
    // other factor at 1.
    EXPECT_EQ(sx, -0.5);
    EXPECT_EQ(sy, 1.0);
    // 100 / 50 = 2 down the page; the pointer's x of 500 plays no part.
    EXPECT_EQ(scaleForHandle(SelectionHandle::scaleBottomEdge, QPointF(50, 0), QPointF(500, 100), false, kBox),
              std::pair(1.0, 2.0));
    // A box of width 0: the handle sits on the pivot's x, the factor there is 1.
    const QRectF flat(10, 0, 0, 40);
    // The height still scales as 80 / 40 = 2. The fixed 1 for x avoids dividing by the width of 0.
    EXPECT_EQ(scaleForHandle(SelectionHandle::scaleBottomRight, QPointF(10, 0), QPointF(30, 80), false, flat),
              std::pair(1.0, 2.0));
    // Handles that do not scale give factors of 1, with or without the lock, so a caller can apply
    // the result unchanged.
    EXPECT_EQ(scaleForHandle(SelectionHandle::rotate, pivot, QPointF(7, 7), false, kBox), std::pair(1.0, 1.0));
    EXPECT_EQ(scaleForHandle(SelectionHandle::none, pivot, QPointF(7, 7), true, kBox), std::pair(1.0, 1.0));
}

TEST(InkTransform, AspectLockWidthFactorAndSnapping) {
    // The larger magnitude goes to both axes while each keeps its own sign, so a mirrored axis
    // stays mirrored. A factor of 0 counts as positive, as the third line shows.
    EXPECT_EQ(lockAspectRatio(-0.5, 2), std::pair(-2.0, 2.0));
    EXPECT_EQ(lockAspectRatio(3, -3), std::pair(3.0, -3.0));
    EXPECT_EQ(lockAspectRatio(0, -1), std::pair(1.0, -1.0));
    // The result follows 0.5 and not -3, so a strong stretch along one axis does not thicken the
    // line.
    EXPECT_EQ(baseWidthScaleFactor(-3, 0.5), 0.5);
    // The step is a 24th of a turn, about 0.262. An angle of 0.2 is 0.76 steps and goes up to one;
    // 0.13 is just under half a step and goes to 0.
    EXPECT_EQ(snapRotation(true, 0.2), 0.2617993877991494);
    EXPECT_EQ(snapRotation(true, 0.13), 0);
    EXPECT_EQ(snapRotation(true, -0.2), -0.2617993877991494);
    EXPECT_EQ(snapRotation(true, InkTransform::kRotationSnapStep * 2.5), InkTransform::kRotationSnapStep * 3)
        << "halves go away from zero";
    EXPECT_EQ(snapRotation(false, 0.2), 0.2);
}

TEST(InkTransform, PointsScaleThenRotateAboutThePivot) {
    // Relative to the pivot the point is (10, 0); doubled in x it is (20, 0), which lands on (30,
    // 10). The factor 3 has nothing to act on.
    expectPoint(transformPoint(QPointF(10, 10), QPointF(20, 10), 0, 2, 3), 30, 10);
    // A quarter turn is clockwise on screen: +x goes to +y.
    expectPoint(transformPoint(QPointF(0, 0), QPointF(10, 0), M_PI / 2, 1, 1), 0, 10);
    // Shows the order: scaling x first gives (20, 0), and the turn brings it to (0, 20). Turning
    // first would leave (0, 10), since y has the factor 1.
    expectPoint(transformPoint(QPointF(0, 0), QPointF(10, 0), M_PI / 2, 2, 1), 0, 20);
    InkPoint p = InkPoint::at(10, 0);
    p.pressure = 0.3;
    p.tiltX = 0.1;
    p.timeOffset = 99;
    const QList<InkPoint> source{p};
    const QList<InkPoint> moved = transformStrokePoints(QPointF(0, 0), source, 0, -1, 1);
    // Mirroring changes the position only; pressure, tilt and time come along as they were.
    EXPECT_EQ(moved[0].x, -10);
    EXPECT_EQ(moved[0].pressure, 0.3);
    EXPECT_EQ(moved[0].tiltX, 0.1);
    EXPECT_EQ(moved[0].timeOffset, 99);
    EXPECT_EQ(source[0].x, 10) << "the given list is not changed";
}

TEST(InkTransform, ShapeFillsAndTextBoxes) {
    const ShapeFillEntity fill(3, 1, 0xFF00FF00, {QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)});
    // Both factors apply to each vertex about the origin, so (10, 10) becomes (20, 5), while id
    // and layer stay.
    const auto scaled = transformShapeFill(fill, QPointF(0, 0), 0, 2, 0.5);
    EXPECT_EQ(scaled->id(), 3);
    EXPECT_EQ(scaled->layerId(), 1);
    EXPECT_EQ(scaled->vertices(), (QList<QPointF>{{0, 0}, {20, 0}, {20, 5}}));

    TextBoxEntity::Fields f;
    f.id = 8;
    f.fontSize = 20;
    f.rotation = 0.1;
    f.bbox = {0, 0, 100, 40};
    f.text = QStringLiteral("note");
    f.fontFamily = QStringLiteral("Inter");
    const TextBoxEntity box(f);
    const auto t = transformTextBox(box, QPointF(0, 0), 0.2, 3, 0.5);
    // The box stays axis-aligned: its sides scale to 100 * 3 and 40 * 0.5, and the turn is added
    // to the stored rotation instead.
    EXPECT_DOUBLE_EQ(t->bbox().width(), 300);
    EXPECT_DOUBLE_EQ(t->bbox().height(), 20);
    // The centre is what moves like a point; the box is then laid around it, so its corners are
    // not transformed one by one.
    const QPointF centre = transformPoint(QPointF(0, 0), QPointF(50, 20), 0.2, 3, 0.5);
    EXPECT_NEAR(t->bbox().center().x(), centre.x(), 1e-9);
    EXPECT_NEAR(t->bbox().center().y(), centre.y(), 1e-9);
    EXPECT_DOUBLE_EQ(t->rotation(), 0.1 + 0.2);
    // 20 * 0.5 = 10: the font follows the smaller factor, not the 3 of the width.
    EXPECT_EQ(t->fontSize(), 10);
    EXPECT_EQ(t->text(), "note");
    EXPECT_EQ(t->fontFamily(), std::optional<QString>("Inter"));
    f.fontSize = 3;
    EXPECT_EQ(transformTextBox(TextBoxEntity(f), QPointF(), 0, 0.5, 0.5)->fontSize(), 2) << "bounded, not 1.5";
    f.fontSize = 400;
    // 400 * 4 = 1600 is cut to the upper bound of 512.
    EXPECT_EQ(transformTextBox(TextBoxEntity(f), QPointF(), 0, 4, 4)->fontSize(), 512);
}

TEST(InkTransform, TranslationsKeepTheSameObjectForNoOffset) {
    const auto fill =
        std::make_shared<const ShapeFillEntity>(1, 0, 0, QList<QPointF>{QPointF(1, 1), QPointF(2, 3)});
    // The pointers are compared, not the contents: with no offset the shared object itself must
    // come back, without a copy.
    EXPECT_EQ(translateShapeFill(fill, QPointF(0, 0)).get(), fill.get());
    EXPECT_EQ(translateShapeFill(fill, QPointF(5, -1))->vertices(), (QList<QPointF>{{6, 0}, {7, 2}}));
    TextBoxEntity::Fields f;
    f.bbox = {1, 2, 3, 4};
    const auto box = std::make_shared<const TextBoxEntity>(f);
    EXPECT_EQ(translateTextBox(box, QPointF()).get(), box.get());
    // The rectangle holds four edges and not a size, so the offset is added to all four numbers.
    EXPECT_EQ(translateTextBox(box, QPointF(10, 20))->bbox(), (InkRect{11, 22, 13, 24}));
}

TEST(InkTransform, PastingTwiceGivesDistinctIdsFromTheSameCopy) {
    InkStroke s;
    s.id = 5;
    s.layerId = 1;
    s.tool = InkTool::pencil;
    s.color = 0xFF123456;
    s.width = 3;
    s.pencilTexture = true;
    InkPoint p = InkPoint::at(10, 20);
    p.pressure = 0.4;
    s.points = {p};
    // The counter lives outside the calls, so the second paste goes on at 102 instead of repeating
    // ids.
    qint64 counter = 100;
    const auto allocate = [&counter] { return counter++; };
    // Two copies of the same stroke are pasted, so equal source ids must still lead to different
    // new ones.
    const QList<InkStroke> first = remapStrokesForPaste(allocate, {s, s}, 7);
    const QList<InkStroke> second = remapStrokesForPaste(allocate, {s, s}, 7);
    EXPECT_EQ(first[0].id, 100);
    EXPECT_EQ(first[1].id, 101);
    EXPECT_EQ(second[0].id, 102);
    EXPECT_EQ(second[1].id, 103);
    for (const InkStroke &c : first + second) {
        EXPECT_EQ(c.layerId, 7);
        // Each paste moves the points by 16 on both axes, 10 to 26 and 20 to 36. The second has
        // the same offset as the first because both start from the unchanged copy.
        EXPECT_EQ(c.points[0].x, 26);
        EXPECT_EQ(c.points[0].y, 36);
        EXPECT_EQ(c.points[0].pressure, 0.4);
        // The source has this set, yet the pasted stroke does not; tool, width and colour are
        // kept.
        EXPECT_FALSE(c.pencilTexture);
        EXPECT_EQ(c.tool, InkTool::pencil);
        EXPECT_EQ(c.width, 3);
        EXPECT_EQ(c.color, 0xFF123456u);
    }
}

TEST(InkStrokeClipboard, HoldsTheLastCopy) {
    // The clipboard is shared by the whole process, so the test empties it first and does not
    // depend on what ran before.
    InkStrokeClipboard::setMixed({}, {});
    EXPECT_FALSE(InkStrokeClipboard::hasContent());
    EXPECT_TRUE(InkStrokeClipboard::strokes().isEmpty());
    InkStroke s;
    s.id = 1;
    QList<InkStroke> given{s};
    const InkEntityPtr fill = std::make_shared<const ShapeFillEntity>(2, 0, 0, QList<QPointF>{});
    InkStrokeClipboard::setMixed(given, {fill});
    given.append(s); // the list given is not kept
    EXPECT_TRUE(InkStrokeClipboard::hasContent());
    EXPECT_EQ(InkStrokeClipboard::strokes().size(), 1);
    EXPECT_EQ(InkStrokeClipboard::entities().size(), 1);
    // A new copy replaces both lists: the earlier stroke is gone, and an entity alone still counts
    // as content.
    InkStrokeClipboard::setMixed({}, {fill});
    EXPECT_TRUE(InkStrokeClipboard::strokes().isEmpty());
    EXPECT_TRUE(InkStrokeClipboard::hasContent());
    // Leaves the shared clipboard empty for the tests that follow.
    InkStrokeClipboard::setMixed({}, {});
    EXPECT_FALSE(InkStrokeClipboard::hasContent());
}

} // namespace

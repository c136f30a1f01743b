// Page ink edits apart from any view: the display list that follows block tops and caches
// itself, the partial eraser's pieces and their anchors, the undo limit, and the native pen
// controller of a host without a native pen view.
#include "core/ink/page_ink_edit.h"
#include "core/ink/page_ink_layout.h"
#include "core/ink/page_ink_native_controller.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// Spaces the points evenly from x0 to x1 at a constant y: 0 to 50 with 11 points gives x = 0, 5,
// 10 up to 50. It needs at least two points, because the step divides by points - 1.
InkStroke line(qint64 id, double x0, double x1, double y, int points = 11) {
    InkStroke s;
    s.id = id;
    s.width = 2;
    for (int i = 0; i < points; ++i)
        s.points << InkPoint::at(x0 + (x1 - x0) * i / (points - 1), y);
    return s;
}

} // namespace

// An anchored stroke is shown at its block's top plus dy. With the top at 100 and dy 10 that is
// 110, just where stroke 1 is stored, so the first resolve returns the stored strokes unchanged.
TEST(PageInkDisplay, AnchoredStrokesFollowTheirBlockAndTheListIsReusedWhileNothingMoves) {
    QHash<QString, std::optional<double>> tops{{"b", 100.0}};
    const auto topOf = [&](const QString &id) { return tops.value(id); };
    const QList<InkStroke> strokes = {line(1, 0, 50, 110), line(2, 0, 50, 300)};
    PageInkAnchors anchors{{1, PageInkAnchor{"b", 10}}};
    PageInkDisplay display;

    const QList<InkStroke> *first = &display.resolve(strokes, anchors, topOf);
    EXPECT_EQ(*first, strokes) << "the block has not moved";
    const quint64 generation = display.generation();
    // Compares addresses, not contents: while no block has moved, resolve must hand back the same
    // list object and leave the generation alone.
    EXPECT_EQ(&display.resolve(strokes, anchors, topOf), first);
    EXPECT_EQ(display.generation(), generation) << "no new list while no block moved";

    tops["b"] = 160.0;
    // Taken by value, unlike the pointer above, so later resolve calls cannot change what is
    // checked here. The new top of 160 plus dy 10 puts the stroke at 170, while the stored stroke
    // keeps its 110.
    const QList<InkStroke> moved = display.resolve(strokes, anchors, topOf);
    EXPECT_EQ(pageInkStrokeRefY(moved[0]), 170.0);
    EXPECT_EQ(moved[1], strokes[1]) << "an unanchored stroke stays where it was stored";
    EXPECT_EQ(pageInkStrokeRefY(strokes[0]), 110.0);

    // A block without a rectangle shows its strokes where they were stored; NaN equals NaN,
    // so asking again builds nothing new.
    tops["b"] = std::nullopt;
    // The missing top is remembered as NaN. An ordinary comparison would find NaN different from
    // itself and rebuild the list on every call, which the generation check below rules out.
    EXPECT_EQ(display.resolve(strokes, anchors, topOf)[0], strokes[0]);
    const quint64 afterGone = display.generation();
    display.resolve(strokes, anchors, topOf);
    EXPECT_EQ(display.generation(), afterGone);
    EXPECT_TRUE(std::isnan(display.lastBlockTops().value("b")));

    // Without anchors the stored strokes show unchanged, rebuilt only after a change.
    PageInkDisplay plain;
    plain.resolve(strokes, {}, topOf);
    const quint64 g = plain.generation();
    plain.resolve(strokes, {}, topOf);
    EXPECT_EQ(plain.generation(), g);
    // The strokes and the empty anchors are the same as before, so only the dirty mark can cause
    // this rebuild. It raises the generation by exactly one.
    plain.markDirty();
    plain.resolve(strokes, {}, topOf);
    EXPECT_EQ(plain.generation(), g + 1);
}

TEST(PageInkDisplay, BlockTopsMatchOnlyKeyByKey) {
    const double nan = std::nan("");
    struct Case {
        QHash<QString, double> a, b;
        bool equal;
    };
    // The last row has every key of the first map in the second with the same value, so looking up
    // the keys of one side is not enough: the sizes have to match as well.
    const Case cases[] = {
        {{}, {}, true},
        {{{"a", 1}}, {{"a", 1}}, true},
        {{{"a", nan}}, {{"a", nan}}, true},
        {{{"a", nan}}, {{"a", 1}}, false},
        {{{"a", 1}}, {{"b", 1}}, false},
        {{{"a", 1}}, {{"a", 1}, {"b", 2}}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pageInkBlockTopsEqual(c.a, c.b), c.equal);
}

// The path is in displayed coordinates while the strokes are cut in stored ones. At x 50 the
// slanted stroke is shown at y 165, which the path from 140 to 190 crosses. Its stored y there is
// 115, which the path does not reach, so testing the stored stroke would miss the cut.
TEST(PageInkErase, APartialCutLeavesTwoNewStrokesOnTheOldBlockAtTheirOwnDistance) {
    // Stored at y 110 (block top 100 then), shown 50 lower because the block moved to 150.
    InkStroke slanted = line(7, 0, 100, 110);
    for (int i = 0; i < slanted.points.size(); ++i)
        slanted.points[i].y += i; // 110 … 120
    QList<InkStroke> strokes = {slanted};
    PageInkAnchors anchors{{7, PageInkAnchor{"b", 10}}};
    const QList<InkStroke> displayed = {pageInkTranslateStrokeY(slanted, 50)};
    const QList<InkPoint> path = {InkPoint::at(50, 140), InkPoint::at(50, 190)};
    // Ids come from the caller's callback, one for each piece, so the two pieces become 20 and 21
    // from left to right. The old id 7 must disappear from the anchors together with its stroke.
    qint64 next = 20;
    pageInkErasePartial(strokes, anchors, {7}, path, displayed, [&] { return next++; });
    ASSERT_EQ(strokes.size(), 2);
    EXPECT_EQ(strokes[0].id, 20);
    EXPECT_EQ(strokes[1].id, 21);
    EXPECT_LT(strokes[0].points.last().x, 50);
    EXPECT_GT(strokes[1].points.first().x, 50);
    ASSERT_EQ(anchors.size(), 2);
    EXPECT_FALSE(pageInkAnchorOf(anchors, 7));
    for (const InkStroke &piece : strokes) {
        const auto a = pageInkAnchorOf(anchors, piece.id);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->blockId, "b");
        // The reference y is the smallest y of a stroke. The left piece still begins at 110 and
        // keeps dy 10. The right piece begins past x 50, lower on the slant, so its dy is above
        // 15. Copying the old dy to both would make the right piece jump up at the next resolve.
        EXPECT_DOUBLE_EQ(a->dy, 10 + (*pageInkStrokeRefY(piece) - 110));
    }

    QList<InkStroke> two = {line(1, 0, 10, 5), line(2, 0, 10, 50)};
    PageInkAnchors both{{1, PageInkAnchor{"a", 0}}, {2, PageInkAnchor{"a", 45}}};
    // Erasing a whole stroke has to remove its anchor too, while the other stroke on the same
    // block keeps its own.
    pageInkEraseWhole(two, both, {1});
    EXPECT_EQ(two.size(), 1);
    EXPECT_EQ(both, (PageInkAnchors{{2, PageInkAnchor{"a", 45}}}));
}

TEST(PageInkHistory, ThirtyStepsBackAndRedoOnlyRightAfterUndo) {
    PageInkHistory history;
    QList<InkStroke> strokes;
    for (int i = 0; i < 31; ++i) {
        // The page is pushed before the change, so the 31 snapshots hold 0 to 30 strokes. The
        // limit of 30 drops the oldest one, the empty page, and the last undo therefore ends at
        // one stroke.
        history.push(strokes, {});
        strokes << line(i + 1, 0, 10, i);
    }
    EXPECT_EQ(history.undoDepth(), 30);
    int undos = 0;
    // Undo is given the current page so that redo can return to it. That is why strokes must be
    // replaced by the snapshot before the next call.
    while (auto snapshot = history.undo(strokes, {})) {
        strokes = snapshot->strokes;
        ++undos;
    }
    EXPECT_EQ(undos, 30);
    EXPECT_EQ(strokes.size(), 1) << "the empty page before the first stroke is out of reach";
    ASSERT_TRUE(history.canRedo());
    strokes = history.redo(strokes, {})->strokes;
    EXPECT_EQ(strokes.size(), 2);
    history.push(strokes, {});
    EXPECT_FALSE(history.canRedo());
}

// Content coordinates are the point minus the origin, plus the scroll offset on y only: x is 10 -
// 96 = -86 and y is 40 - 48 + 120 = 112. Pressure is carried over untouched.
TEST(PageInkStrokes, ContentCoordinatesAndThePencilTexture) {
    InkStroke s = line(3, 10, 20, 40, 2);
    s.points[0].pressure = 0.5;
    EXPECT_EQ(pageInkStrokeToContent(s, {}, 0), s);
    const InkStroke moved = pageInkStrokeToContent(s, QPointF(96, 48), 120);
    EXPECT_EQ(moved.points[0].x, 10 - 96);
    EXPECT_EQ(moved.points[0].y, 40 - 48 + 120);
    EXPECT_EQ(moved.points[0].pressure, 0.5);
    EXPECT_TRUE(pageInkStampTexture(s, InkTool::pencil).pencilTexture);
    EXPECT_FALSE(pageInkStampTexture(s, InkTool::pen).pencilTexture);
    // The next id is one above the largest in the list, wherever it stands, and is not below 1
    // even when the stored ids are negative.
    EXPECT_EQ(pageInkNextStrokeId({line(41, 0, 1, 0), line(3, 0, 1, 0)}), 42);
    EXPECT_EQ(pageInkNextStrokeId({line(-4, 0, 1, 0)}), 1);
}

TEST(PageInkNativeController, AHostWithoutANativeViewKeepsItsFirstValues) {
    PageInkNativeController controller;
    EXPECT_FALSE(controller.hasChannel());
    EXPECT_EQ(controller.originOffset, QPointF());
    EXPECT_EQ(controller.scrollOffset, 0);
    EXPECT_EQ(controller.contentHeight, 0);
    EXPECT_EQ(controller.windowOriginY, 0);
    EXPECT_EQ(controller.windowHeight, 0);
    EXPECT_EQ(controller.revision.value(), 0);
    controller.invoke(QStringLiteral("setPKTool"), QVariant(1)); // skipped, no channel
    controller.onCall = [](const QString &, const QVariant &) {};
    controller.onAttached = [] {};
    controller.requestPush = [] {};
    controller.computeWindowOriginY = [] { return 1.0; };
    // The surface state remembers the values last taken and answers true only when they need
    // sending. Taking a size forgets the viewport, so the same three numbers count as new once
    // more.
    PageInkNativeSurfaceState surface;
    EXPECT_TRUE(surface.takeViewport(1, 0, 0)) << "the first viewport is always sent";
    EXPECT_FALSE(surface.takeViewport(1, 0, 0));
    EXPECT_TRUE(surface.takeSize(800, 600));
    EXPECT_TRUE(surface.takeViewport(1, 0, 0)) << "a new size sends the viewport again";
    surface.dispose(controller);
    // A second dispose must be harmless, so it is called twice before the handlers are checked.
    surface.dispose(controller);
    EXPECT_FALSE(controller.requestPush);
    EXPECT_FALSE(controller.computeWindowOriginY);
    EXPECT_TRUE(controller.onCall) << "the layer's handlers stay for the layer to clear";
    EXPECT_TRUE(controller.onAttached);
}

// The select tool on a drawing: which items marquee and lasso pick on which layers, the
// move, scale and rotation as one undoable edit each, and copy, cut, paste and delete
// through the ink clipboard.
#include "core/ink/ink_selection.h"

#include "core/ink/ink_pen_look.h"
#include "core/ink/ink_stroke_clipboard.h"
#include "core/ink/ink_selection_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

using namespace zd;
using zd::test::InkTestHost;

namespace {

InkLayer layer(qint64 id, bool visible = true, bool locked = false, double opacity = 1) {
    InkLayer l;
    l.id = id;
    l.name = QStringLiteral("Layer %1").arg(id);
    l.visible = visible;
    l.locked = locked;
    l.opacity = opacity;
    return l;
}

void drag(InkSelection &sel, QPointF from, QPointF to, bool shift = false, int steps = 4) {
    sel.pointerDown(from);
    for (int i = 1; i <= steps; ++i)
        sel.pointerMove(from + (to - from) * (double(i) / steps), shift);
    sel.pointerUp();
}

QList<qint64> ids(const InkIdSet &set) { return set.ids(); }

QList<QPointF> pointsOf(const InkStroke &s) {
    QList<QPointF> out;
    for (const InkPoint &p : s.points)
        out.append({p.x, p.y});
    return out;
}

void expectNear(const QPointF &a, const QPointF &b, double tolerance = 1e-6) {
    EXPECT_NEAR(a.x(), b.x(), tolerance);
    EXPECT_NEAR(a.y(), b.y(), tolerance);
}

// A surface with a stroke, a text box and a fill on each of the layers 1 (visible), 2
// (hidden), 3 (locked) and 9 (unknown to the list).
struct LayeredSurface {
    InkTestHost host;
    InkSelection sel{host};
    QHash<int, QList<qint64>> itemsOnLayer;

    LayeredSurface() {
        host.layers = {layer(1), layer(2, false), layer(3, true, true)};
        host.activeLayerId = 1;
        for (int l : {1, 2, 3, 9}) {
            const double x = 40 + l * 10;
            itemsOnLayer[l] = {host.addStroke({{x, 40}, {x + 5, 60}}, l),
                               host.addTextBox(InkRect{x, 100, x + 6, 120}, l),
                               host.addFill({{x, 160}, {x + 6, 160}, {x + 6, 170}}, l)};
        }
    }
    QList<qint64> selectedAll() const {
        QList<qint64> all = sel.selectedStrokeIds().ids();
        all.append(sel.selectedEntityIds().ids());
        std::sort(all.begin(), all.end());
        return all;
    }
    QList<qint64> expectedFor(std::initializer_list<int> layerIds) const {
        QList<qint64> all;
        for (int l : layerIds)
            all.append(itemsOnLayer[l]);
        std::sort(all.begin(), all.end());
        return all;
    }
};

} // namespace

TEST(InkSelectionRules, MarqueeAndLassoPickOnlyVisibleUnlockedOrUnknownLayers) {
    for (const SelectMode mode : {SelectMode::rect, SelectMode::lasso}) {
        LayeredSurface s;
        s.sel.setSelectMode(mode);
        if (mode == SelectMode::rect) {
            drag(s.sel, {0, 0}, {300, 300});
        } else {
            s.sel.pointerDown({0, 0});
            for (const QPointF p : {QPointF(300, 0), QPointF(300, 300), QPointF(0, 300)})
                s.sel.pointerMove(p, false);
            s.sel.pointerUp();
        }
        EXPECT_EQ(s.selectedAll(), s.expectedFor({1, 9})) << int(mode);
        EXPECT_TRUE(s.sel.lassoPoints().isEmpty());
        EXPECT_FALSE(s.sel.marqueeRect());
        EXPECT_EQ(s.host.commits, 0);
    }
}

TEST(InkSelectionRules, EditabilityByLayerAndTextEditing) {
    LayeredSurface s;
    const struct {
        int layer;
        bool editable;
    } cases[] = {{1, true}, {2, false}, {3, false}, {9, true}};
    for (const auto &c : cases) {
        EXPECT_EQ(s.sel.isStrokeEditable(*s.host.strokeById(s.itemsOnLayer[c.layer][0])), c.editable) << c.layer;
        EXPECT_EQ(s.sel.isEntityEditable(*s.host.entityById(s.itemsOnLayer[c.layer][1])), c.editable) << c.layer;
    }
    // Without a layer list everything is editable.
    s.host.layers.clear();
    EXPECT_TRUE(s.sel.isStrokeEditable(*s.host.strokeById(s.itemsOnLayer[3][0])));
    // The text box open for typing is never picked.
    s.host.editingTextBox = s.itemsOnLayer[1][1];
    EXPECT_FALSE(s.sel.isEntityEditable(*s.host.entityById(s.itemsOnLayer[1][1])));
    drag(s.sel, {0, 0}, {300, 300});
    EXPECT_FALSE(s.sel.selectedEntityIds().contains(s.itemsOnLayer[1][1]));
    EXPECT_TRUE(s.sel.selectedEntityIds().contains(s.itemsOnLayer[1][2]));
}

TEST(InkSelectionRules, MarqueeTouchingAnEdgeDoesNotSelect) {
    InkTestHost host;
    InkSelection sel(host);
    const qint64 box = host.addTextBox(InkRect{100, 100, 150, 130});
    drag(sel, {150, 90}, {200, 140}); // left edge of the marquee on the box's right edge
    EXPECT_TRUE(sel.isEmpty());
    drag(sel, {149.5, 90}, {200, 140});
    EXPECT_EQ(ids(sel.selectedEntityIds()), QList<qint64>{box});
    // Any drag direction spans the same rect.
    drag(sel, {200, 140}, {149.5, 90});
    EXPECT_EQ(ids(sel.selectedEntityIds()), QList<qint64>{box});
}

TEST(InkSelectionRules, LassoTakesItemsByTheCentreOfTheirBounds) {
    InkTestHost host;
    InkSelection sel(host);
    sel.setSelectMode(SelectMode::lasso);
    const qint64 longStroke = host.addStroke({{0, 50}, {400, 50}}); // centre (200, 50)
    const auto loop = [&](QList<QPointF> points) {
        sel.pointerDown(points[0]);
        for (qsizetype i = 1; i < points.size(); ++i)
            sel.pointerMove(points[i], false);
        sel.pointerUp();
    };
    // A small loop around the centre selects the stroke though most of it lies outside.
    loop({{180, 30}, {220, 30}, {220, 70}, {180, 70}});
    EXPECT_EQ(ids(sel.selectedStrokeIds()), QList<qint64>{longStroke});
    // A loop around one end misses the centre.
    loop({{-10, 30}, {60, 30}, {60, 70}, {-10, 70}});
    EXPECT_TRUE(sel.isEmpty());
    // A flick of two points clears the selection.
    loop({{180, 30}, {220, 30}, {220, 70}, {180, 70}});
    ASSERT_FALSE(sel.isEmpty());
    loop({{500, 500}, {510, 510}});
    EXPECT_TRUE(sel.isEmpty());
}

TEST(InkSelectionRules, LassoSkipsPointsCloserThanTwoUnits) {
    InkTestHost host;
    InkSelection sel(host);
    sel.setSelectMode(SelectMode::lasso);
    sel.pointerDown({0, 0});
    sel.pointerMove({1, 1}, false);     // 2 squared: dropped
    sel.pointerMove({1.5, 1.5}, false); // 4.5 squared from the first: kept
    sel.pointerMove({2.5, 1.5}, false); // 1 squared: dropped
    sel.pointerMove({1.5, 3.5}, false); // 4 squared: kept
    EXPECT_EQ(sel.lassoPoints(), (QList<QPointF>{{0, 0}, {1.5, 1.5}, {1.5, 3.5}}));
}

TEST(InkSelectionRules, PointInPolygonEvenOdd) {
    const QList<QPointF> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A ring drawn as one loop that doubles back: its inner square is covered twice.
    const QList<QPointF> twice{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const struct {
        QPointF point;
        QList<QPointF> polygon;
        bool inside;
    } cases[] = {
        {{5, 5}, square, true},   {{15, 5}, square, false},        {{-1, 5}, square, false},
        {{5, 5}, twice, false},   {{5, 5}, {{0, 0}, {10, 10}}, false}, {{5, 5}, {}, false},
        {{9.99, 0.01}, square, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InkSelection::pointInPolygon(c.point, c.polygon), c.inside) << c.point.x() << "," << c.point.y();
}

TEST(InkSelectionRules, LoopIndexAnswersLikePointInPolygon) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto star = [](int spikes) {
        QList<QPointF> out;
        for (int k = 0; k < 2 * spikes; ++k) {
            const double a = std::numbers::pi * k / spikes;
            const double r = k % 2 ? 40 : 100;
            out.append({200 + r * std::cos(a), 200 + r * std::sin(a)});
        }
        return out;
    };
    QList<QPointF> zigzag; // long edges across the whole height: too many band entries
    for (int k = 0; k < 400; ++k)
        zigzag.append({100 + k * 0.5, k % 2 ? 0.0 : 400.0});
    QList<QPointF> drawn; // a wobbly hand-drawn loop
    for (int k = 0; k < 600; ++k) {
        const double t = 2 * std::numbers::pi * k / 600;
        drawn.append({200 + 150 * std::cos(t) + 30 * std::cos(7 * t), 200 + 120 * std::sin(t) + 40 * std::sin(5 * t)});
    }
    const QList<QPointF> flat{{0, 100}, {400, 100}, {200, 100}};
    const struct {
        QList<QPointF> loop;
        bool hasInside;
    } cases[] = {
        {star(5), true},
        {star(300), true},
        {zigzag, true},
        {drawn, true},
        {flat, false},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}, false}, // covered twice
    };
    for (const auto &c : cases) {
        const QList<QPointF> &loop = c.loop;
        const InkLoopHitIndex index(loop);
        int inside = 0;
        for (int k = 0; k < 3000; ++k) {
            // Random points, and points exactly at vertex heights (the band edges' worst case).
            QPointF p(unit(rng) * 420 - 10, unit(rng) * 420 - 10);
            if (k % 3 == 0)
                p.setY(loop[k % loop.size()].y());
            const bool expected = InkSelection::pointInPolygon(p, loop);
            inside += expected;
            ASSERT_EQ(index.contains(p), expected) << loop.size() << " at " << p.x() << "," << p.y();
        }
        EXPECT_EQ(inside > 0, c.hasInside) << loop.size();
    }
}

TEST(InkSelectionRules, UnionBoundsSkipUnusableItems) {
    InkTestHost host;
    InkSelection sel(host);
    const qint64 a = host.addStroke({{10, 10}, {20, 20}}, 0, 2);
    const qint64 broken = host.addStroke({{std::numeric_limits<double>::quiet_NaN(), 0}, {30, 30}});
    const qint64 emptyFill = host.addFill({});
    const qint64 box = host.addTextBox(InkRect{50, 60, 70, 80});
    sel.setSelection(InkIdSet({a, broken}), InkIdSet({emptyFill, box}));
    const QRectF strokeBox = pkStrokePaintBounds(*host.strokeById(a));
    EXPECT_EQ(strokeBox, QRectF(QPointF(6, 6), QPointF(24, 24)));
    EXPECT_EQ(sel.selectedUnionBounds(), QRectF(QPointF(6, 6), QPointF(70, 80)));
    // A stroke without usable values is never picked by a marquee over it.
    drag(sel, {-100, -100}, {200, 200});
    EXPECT_EQ(ids(sel.selectedStrokeIds()), QList<qint64>{a});
    EXPECT_EQ(ids(sel.selectedEntityIds()), QList<qint64>{box});
    sel.setSelection(InkIdSet({999}), InkIdSet());
    EXPECT_FALSE(sel.selectedUnionBounds());
    EXPECT_FALSE(sel.pointInSelectedBounds({0, 0}));
}

// ---- Pointer routing --------------------------------------------------------------------

TEST(InkSelectionPointer, PressNearTheFrameMovesAndOnAHandleTransforms) {
    InkTestHost host;
    InkSelection sel(host);
    host.addTextBox(InkRect{100, 100, 200, 160});
    drag(sel, {90, 90}, {210, 170});
    ASSERT_EQ(sel.selectedUnionBounds(), QRectF(100, 100, 100, 60));

    const struct {
        QPointF press;
        bool moves;
        SelectionHandle handle;
    } cases[] = {
        {{150, 130}, true, SelectionHandle::none},
        {{207.9, 130}, false, SelectionHandle::scaleRightEdge}, // within 12 of the right edge's middle
        {{207.9, 120}, true, SelectionHandle::none},            // 8 units out, no handle near
        {{125, 93}, true, SelectionHandle::none},               // just above the top, away from handles
        {{101, 101}, false, SelectionHandle::scaleTopLeft},     // a corner inside the bounds
        {{150, 76}, false, SelectionHandle::rotate},
    };
    for (const auto &c : cases) {
        sel.pointerDown(c.press);
        EXPECT_EQ(sel.isMoving(), c.moves) << c.press.x() << "," << c.press.y();
        EXPECT_EQ(sel.activeHandle(), c.handle) << c.press.x() << "," << c.press.y();
        EXPECT_FALSE(sel.isEmpty());
        sel.pointerCancel();
    }
    // A press farther out starts a new marquee and clears the selection.
    sel.pointerDown({240, 130});
    EXPECT_TRUE(sel.isEmpty());
    EXPECT_TRUE(sel.marqueeRect());
    EXPECT_EQ(host.commits, 0);
}

TEST(InkSelectionPointer, RotateHandleWinsOverANearbyCorner) {
    InkTestHost host;
    InkSelection sel(host);
    // A box of no width: its rotate handle (10, 6) and its top corners (10, 30) lie 24 apart.
    host.addTextBox(InkRect{10, 30, 10, 40});
    sel.setSelection(InkIdSet(), InkIdSet(host.entityIds()));
    sel.pointerDown({10, 18});
    EXPECT_EQ(sel.activeHandle(), SelectionHandle::rotate);
}

TEST(InkSelectionPointer, CancelDropsEverythingAndCommitsNothing) {
    InkTestHost host;
    InkSelection sel(host);
    host.addStroke({{10, 10}, {50, 50}});
    sel.setSelection(InkIdSet(host.strokeIds()), InkIdSet());
    const QList<InkStroke> before = host.strokeList;
    sel.pointerDown({30, 30});
    sel.pointerMove({80, 90}, false);
    ASSERT_TRUE(sel.isMoving());
    sel.pointerCancel();
    EXPECT_FALSE(sel.isMoving());
    EXPECT_EQ(sel.moveOffset(), QPointF());
    sel.pointerUp();
    EXPECT_EQ(host.strokeList, before);
    EXPECT_EQ(host.commits, 0);
}

TEST(InkSelectionPointer, EscapeDropsEverythingOnlyWhenSomethingIsInForce) {
    InkTestHost host;
    InkSelection sel(host);
    host.addStroke({{10, 10}, {50, 50}});
    EXPECT_FALSE(sel.dropEverything());
    EXPECT_EQ(host.viewUpdates, 0);
    sel.pointerDown({0, 0});
    sel.pointerMove({60, 60}, false);
    ASSERT_FALSE(sel.isEmpty());
    ASSERT_TRUE(sel.marqueeRect());
    EXPECT_TRUE(sel.dropEverything());
    EXPECT_TRUE(sel.isEmpty());
    EXPECT_FALSE(sel.marqueeRect());
    EXPECT_FALSE(sel.isAnythingInForce());
    sel.pointerUp();
    EXPECT_EQ(host.commits, 0);
}

// ---- Move -------------------------------------------------------------------------------

TEST(InkSelectionMove, DragMovesEverythingAsOneUndoableEdit) {
    InkTestHost host;
    InkSelection sel(host);
    const qint64 stroke = host.addStroke({{10, 10}, {30, 40}});
    const qint64 other = host.addStroke({{300, 300}, {310, 310}});
    const qint64 box = host.addTextBox(InkRect{40, 10, 80, 30});
    const qint64 fill = host.addFill({{10, 60}, {40, 60}, {40, 80}});
    const QList<InkStroke> strokesBefore = host.strokeList;
    const QList<InkEntityPtr> entitiesBefore = host.entityList;
    drag(sel, {0, 0}, {100, 100});
    ASSERT_EQ(ids(sel.selectedStrokeIds()), QList<qint64>{stroke});

    sel.pointerDown({20, 20});
    sel.pointerMove({45, 35}, false);
    // Nothing changes while the pointer is down; extras preview shifted.
    EXPECT_EQ(host.strokeList, strokesBefore);
    EXPECT_EQ(sel.frameRect(), sel.selectedUnionBounds()->translated(25, 15));
    const QList<InkEntityPtr> preview = sel.visibleExtras(host.entityList);
    EXPECT_EQ(static_cast<const TextBoxEntity &>(*preview[0]).bbox(), (InkRect{65, 25, 105, 45}));
    sel.pointerUp();

    ASSERT_EQ(host.commits, 1);
    EXPECT_EQ(host.strokeIds(), (QList<qint64>{stroke, other}));
    EXPECT_EQ(pointsOf(*host.strokeById(stroke)), (QList<QPointF>{{35, 25}, {55, 55}}));
    EXPECT_EQ(host.strokeById(stroke)->points[0].pressure, 0.5);
    EXPECT_EQ(*host.strokeById(other), strokesBefore[1]);
    EXPECT_EQ(static_cast<const TextBoxEntity &>(*host.entityById(box)).bbox(), (InkRect{65, 25, 105, 45}));
    EXPECT_EQ(static_cast<const ShapeFillEntity &>(*host.entityById(fill)).vertices()[0], QPointF(35, 75));
    EXPECT_EQ(ids(sel.selectedStrokeIds()), QList<qint64>{stroke});
    EXPECT_EQ(ids(sel.selectedEntityIds()), (QList<qint64>{box, fill}));
    EXPECT_EQ(host.undoStack.undoCount(), 1);

    const QList<InkStroke> strokesAfter = host.strokeList;
    const QList<InkEntityPtr> entitiesAfter = host.entityList;
    ASSERT_TRUE(host.undo());
    EXPECT_EQ(host.strokeList, strokesBefore);
    EXPECT_TRUE(inkEntityListsEqual(host.entityList, entitiesBefore));
    ASSERT_TRUE(host.redo());
    EXPECT_EQ(host.strokeList, strokesAfter);
    EXPECT_TRUE(inkEntityListsEqual(host.entityList, entitiesAfter));
}

TEST(InkSelectionMove, ClickInsideTheFrameChangesNothing) {
    InkTestHost host;
    InkSelection sel(host);
    host.addStroke({{10, 10}, {30, 40}});
    sel.setSelection(InkIdSet(host.strokeIds()), InkIdSet());
    sel.pointerDown({20, 20});
    sel.pointerUp();
    sel.pointerDown({20, 20});
    sel.pointerMove({20, 20}, false);
    sel.pointerUp();
    EXPECT_EQ(host.commits, 0);
    EXPECT_FALSE(host.undoStack.canUndo());
    EXPECT_FALSE(sel.isEmpty());
}

// ---- Scale and rotation -----------------------------------------------------------------

// A text box of 100 × 100 at (100, 100): its bounds are exactly its box.
struct SquareSurface {
    InkTestHost host;
    InkSelection sel{host};
    qint64 box;
    SquareSurface(double fontSize = 18) {
        box = host.addTextBox(InkRect{100, 100, 200, 200}, 0, fontSize);
        sel.setSelection(InkIdSet(), InkIdSet({box}));
    }
    const TextBoxEntity &textBox() const { return static_cast<const TextBoxEntity &>(*host.entityById(box)); }
};

TEST(InkSelectionTransform, CornerScaleWithShiftKeepsProportionsAndSigns) {
    const struct {
        QPointF to;
        bool shift;
        double sx, sy;
    } cases[] = {
        {{300, 250}, true, 2, 2},     // 2 × 1.5 locked to 2 × 2
        {{300, 250}, false, 2, 1.5},
        {{-100, 250}, true, -2, 2},   // past the pivot: x flips and stays negative
        {{150, 150}, true, 0.5, 0.5},
    };
    for (const auto &c : cases) {
        SquareSurface s;
        s.sel.pointerDown({200, 200}); // bottom-right corner; pivot (100, 100)
        ASSERT_EQ(s.sel.activeHandle(), SelectionHandle::scaleBottomRight);
        s.sel.pointerMove(c.to, c.shift);
        EXPECT_DOUBLE_EQ(s.sel.transformScaleX(), c.sx);
        EXPECT_DOUBLE_EQ(s.sel.transformScaleY(), c.sy);
        EXPECT_EQ(s.sel.transformRotation(), 0);
        s.sel.pointerUp();
        EXPECT_EQ(s.host.commits, 1);
        EXPECT_FALSE(s.sel.isTransforming());
        const InkRect &b = s.textBox().bbox();
        EXPECT_NEAR(b.width(), 100 * std::abs(c.sx), 1e-9);
        EXPECT_NEAR(b.height(), 100 * std::abs(c.sy), 1e-9);
        expectNear(b.center(), QPointF(100 + 50 * c.sx, 100 + 50 * c.sy));
    }
}

TEST(InkSelectionTransform, EdgesScaleOneAxisWhateverShift) {
    SquareSurface s;
    s.sel.pointerDown({150, 100}); // top edge; pivot (150, 200)
    s.sel.pointerMove({190, 0}, true);
    EXPECT_DOUBLE_EQ(s.sel.transformScaleX(), 1);
    EXPECT_DOUBLE_EQ(s.sel.transformScaleY(), 2);
}

TEST(InkSelectionTransform, WidthsAndFontSizesFollowTheSmallerFactorWithinLimits) {
    const struct {
        QPointF to; // dragging the bottom-right corner of a 100 × 100 box from (200, 200)
        double width, expectedWidth, fontSize, expectedFont;
    } cases[] = {
        {{110, 110}, 1, 0.25, 18, 2},       // 0.1: width floor, font floor
        {{400, 400}, 40, 64, 300, 512},     // 3: width ceiling, font ceiling
        {{400, 150}, 4, 2, 18, 9},          // 3 × 0.5: both by 0.5 only
    };
    for (const auto &c : cases) {
        SquareSurface s(c.fontSize);
        // A stroke along the box's diagonal whose paint stays inside the box.
        const double pad = c.width + 2;
        const qint64 stroke = s.host.addStroke({{100 + pad, 100 + pad}, {200 - pad, 200 - pad}}, 0, c.width);
        s.sel.setSelection(InkIdSet({stroke}), InkIdSet({s.box}));
        ASSERT_EQ(s.sel.selectedUnionBounds(), QRectF(100, 100, 100, 100));
        drag(s.sel, {200, 200}, c.to);
        ASSERT_EQ(s.host.commits, 1);
        EXPECT_DOUBLE_EQ(s.host.strokeById(stroke)->width, c.expectedWidth);
        EXPECT_DOUBLE_EQ(s.textBox().fontSize(), c.expectedFont);
        EXPECT_EQ(s.host.undoStack.undoCount(), 1);
    }
}

TEST(InkSelectionTransform, RotationSnapsTo15DegreesOnlyWithShift) {
    for (const bool shift : {true, false}) {
        InkTestHost host;
        InkSelection sel(host);
        const qint64 stroke = host.addStroke({{100, 150}, {200, 150}}, 0, 2);
        sel.setSelection(InkIdSet({stroke}), InkIdSet());
        const QRectF b = *sel.selectedUnionBounds();
        const QPointF centre = b.center();
        const QPointF rotateHandle(centre.x(), b.top() - 24);
        sel.pointerDown(rotateHandle);
        ASSERT_EQ(sel.activeHandle(), SelectionHandle::rotate);
        // Drag round by 50 degrees clockwise.
        const double start = std::atan2(rotateHandle.y() - centre.y(), rotateHandle.x() - centre.x());
        const double dragged = 50 * std::numbers::pi / 180;
        const double r = 60;
        QPointF p;
        for (int i = 1; i <= 5; ++i) {
            const double a = start + dragged * i / 5;
            p = centre + QPointF(r * std::cos(a), r * std::sin(a));
            sel.pointerMove(p, shift);
            const double steps = sel.transformRotation() / (std::numbers::pi / 12);
            if (shift) {
                EXPECT_NEAR(steps, std::round(steps), 1e-9);
            }
        }
        const double expected = shift ? 45 * std::numbers::pi / 180 : dragged;
        EXPECT_NEAR(sel.transformRotation(), expected, 1e-9);
        EXPECT_EQ(sel.transformScaleX(), 1);
        sel.pointerUp();
        ASSERT_EQ(host.commits, 1);
        const InkStroke &turned = *host.strokeById(stroke);
        const QPointF first(turned.points[0].x, turned.points[0].y);
        const double angle = std::atan2(first.y() - centre.y(), first.x() - centre.x());
        // The first point started straight left of the centre (angle pi).
        EXPECT_NEAR(std::remainder(angle - (std::numbers::pi + expected), 2 * std::numbers::pi), 0, 1e-9);
        EXPECT_EQ(turned.id, stroke);
        EXPECT_EQ(turned.width, 2);
        host.undo();
        EXPECT_EQ(pointsOf(*host.strokeById(stroke)), (QList<QPointF>{{100, 150}, {200, 150}}));
    }
}

TEST(InkSelectionTransform, HandlePressWithoutMovementChangesNothing) {
    SquareSurface s;
    s.sel.pointerDown({200, 200});
    s.sel.pointerUp();
    s.sel.pointerDown({150, 76});
    s.sel.pointerMove({150, 76}, true);
    s.sel.pointerUp();
    EXPECT_EQ(s.host.commits, 0);
    EXPECT_FALSE(s.sel.isTransforming());
    EXPECT_FALSE(s.sel.transformStartBounds());
}

TEST(InkSelectionTransform, ItemsRemovedDuringTheDragAreSkipped) {
    SquareSurface s;
    const qint64 stroke = s.host.addStroke({{110, 110}, {120, 120}});
    s.sel.setSelection(InkIdSet({stroke}), InkIdSet({s.box}));
    s.sel.pointerDown({200, 200});
    s.sel.pointerMove({300, 300}, false);
    s.host.strokeList.clear(); // removed elsewhere while the pointer is down
    s.sel.pointerUp();
    ASSERT_EQ(s.host.commits, 1);
    EXPECT_TRUE(s.host.strokeList.isEmpty());
    EXPECT_NEAR(s.textBox().bbox().width(), 200, 1e-9);
}

namespace {
// An entity kind the drawing stores but has no move or transform for.
class ReservedShape : public InkEntity {
public:
    ReservedShape(qint64 id, int layer) : InkEntity(id, layer, 0xFF000000) {}
    InkEntityKind kind() const override { return InkEntityKind::shapeRect; }
    size_t hash() const override { return commonHash(); }

protected:
    bool sameFields(const InkEntity &other) const override { return sameCommonFields(other); }
};
} // namespace

TEST(InkSelectionTransform, KindsWithoutARuleStayButTheOthersCommit) {
    for (const bool rotate : {false, true}) {
        SquareSurface s;
        const auto reserved = std::make_shared<const ReservedShape>(50, 0);
        s.host.entityList.append(reserved);
        s.sel.setSelection(InkIdSet(), InkIdSet({s.box, 50}));
        const InkEntityPtr originalBox = s.host.entityById(s.box);
        // The reserved kind has no bounds: the frame is the text box's.
        ASSERT_EQ(s.sel.selectedUnionBounds(), QRectF(100, 100, 100, 100));
        if (rotate)
            drag(s.sel, {150, 76}, {250, 150});
        else
            drag(s.sel, {150, 150}, {170, 160});
        ASSERT_EQ(s.host.commits, 1) << rotate;
        EXPECT_EQ(s.host.entityById(50), reserved);
        EXPECT_FALSE(inkEntitiesEqual(s.host.entityById(s.box), originalBox)); // moved, or turned about its centre
        ASSERT_EQ(s.host.undoStack.undoCount(), 1);
        s.host.undo();
        EXPECT_TRUE(inkEntitiesEqual(s.host.entityById(s.box), originalBox));
        EXPECT_EQ(s.host.entityById(50), reserved);
    }
}

// ---- Clipboard --------------------------------------------------------------------------

TEST(InkSelectionClipboard, CopyWithNothingSelectedKeepsTheClipboard) {
    InkTestHost host;
    InkSelection sel(host);
    const qint64 a = host.addStroke({{0, 0}, {10, 10}});
    sel.setSelection(InkIdSet({a}), InkIdSet());
    ASSERT_EQ(sel.copySelectionToClipboard(), 1);
    sel.clearSelection();
    EXPECT_EQ(sel.copySelectionToClipboard(), 0);
    sel.setSelection(InkIdSet({12345}), InkIdSet());
    EXPECT_EQ(sel.copySelectionToClipboard(), 0);
    ASSERT_EQ(InkStrokeClipboard::strokes().size(), 1);
    EXPECT_EQ(InkStrokeClipboard::strokes()[0].id, a);
}

TEST(InkSelectionClipboard, CopyPasteLandsAt16WithNewIdsOnTheActiveLayerEvenLocked) {
    for (const bool locked : {false, true}) {
        InkTestHost host;
        host.layers = {layer(1), layer(4, true, locked)};
        host.activeLayerId = 4;
        InkSelection sel(host);
        const qint64 pencil = host.addStroke({{10, 10}, {20, 30}}, 1, 3, InkTool::pencil);
        const qint64 box = host.addTextBox(InkRect{50, 50, 90, 70}, 1, 24);
        const qint64 fill = host.addFill({{0, 100}, {30, 100}, {30, 130}}, 1);
        sel.setSelection(InkIdSet({pencil}), InkIdSet({box, fill}));
        ASSERT_EQ(sel.copySelectionToClipboard(), 3);

        EXPECT_EQ(sel.pasteFromClipboard(), 3);
        ASSERT_EQ(host.commits, 1);
        ASSERT_EQ(host.strokeList.size(), 2);
        const InkStroke &pasted = host.strokeList.last();
        EXPECT_EQ(pasted.id, 4);
        EXPECT_EQ(pasted.layerId, 4);
        EXPECT_EQ(pointsOf(pasted), (QList<QPointF>{{26, 26}, {36, 46}}));
        EXPECT_FALSE(pasted.pencilTexture);
        EXPECT_EQ(pasted.width, 3);
        ASSERT_EQ(host.entityList.size(), 4);
        const auto &pastedBox = static_cast<const TextBoxEntity &>(*host.entityList[2]);
        EXPECT_EQ(pastedBox.id(), 5);
        EXPECT_EQ(pastedBox.layerId(), 4);
        EXPECT_EQ(pastedBox.bbox(), (InkRect{66, 66, 106, 86}));
        EXPECT_EQ(pastedBox.fontSize(), 24);
        EXPECT_EQ(pastedBox.text(), QStringLiteral("note"));
        const auto &pastedFill = static_cast<const ShapeFillEntity &>(*host.entityList[3]);
        EXPECT_EQ(pastedFill.id(), 6);
        EXPECT_EQ(pastedFill.layerId(), 4);
        EXPECT_EQ(pastedFill.vertices(), (QList<QPointF>{{16, 116}, {46, 116}, {46, 146}}));
        // The pasted items are the selection; the originals stay.
        EXPECT_EQ(ids(sel.selectedStrokeIds()), QList<qint64>{4});
        EXPECT_EQ(ids(sel.selectedEntityIds()), (QList<qint64>{5, 6}));
        EXPECT_EQ(host.strokeById(pencil)->pencilTexture, true);

        // Pasting again puts a second copy on the same spot with other ids.
        EXPECT_EQ(sel.pasteFromClipboard(), 3);
        EXPECT_EQ(pointsOf(host.strokeList.last()), (QList<QPointF>{{26, 26}, {36, 46}}));
        EXPECT_EQ(host.strokeList.last().id, 7);

        // Each paste is one undo step.
        host.undo();
        EXPECT_EQ(host.strokeIds(), (QList<qint64>{pencil, 4}));
        host.undo();
        EXPECT_EQ(host.strokeIds(), QList<qint64>{pencil});
        EXPECT_EQ(host.entityIds(), (QList<qint64>{box, fill}));
        EXPECT_FALSE(host.undoStack.canUndo());
        host.redo();
        EXPECT_EQ(host.strokeIds(), (QList<qint64>{pencil, 4}));
        EXPECT_EQ(host.entityIds(), (QList<qint64>{box, fill, 5, 6}));
    }
}

TEST(InkSelectionClipboard, PasteIntoAnotherSurface) {
    InkTestHost source;
    InkSelection sourceSel(source);
    const qint64 a = source.addStroke({{5, 5}, {9, 9}});
    sourceSel.setSelection(InkIdSet({a}), InkIdSet());
    ASSERT_EQ(sourceSel.copySelectionToClipboard(), 1);

    InkTestHost target;
    target.nextId = 40;
    target.layers = {layer(2), layer(8)};
    target.activeLayerId = 8;
    InkSelection targetSel(target);
    EXPECT_EQ(targetSel.pasteFromClipboard(), 1);
    ASSERT_EQ(target.strokeList.size(), 1);
    EXPECT_EQ(target.strokeList[0].id, 40);
    EXPECT_EQ(target.strokeList[0].layerId, 8);
    EXPECT_EQ(pointsOf(target.strokeList[0]), (QList<QPointF>{{21, 21}, {25, 25}}));
    EXPECT_EQ(source.commits, 0);
}

TEST(InkSelectionClipboard, EmptyClipboardPastesNothing) {
    InkStrokeClipboard::setMixed({}, {});
    InkTestHost host;
    InkSelection sel(host);
    EXPECT_EQ(sel.pasteFromClipboard(), 0);
    EXPECT_EQ(host.commits, 0);
}

TEST(InkSelectionClipboard, CutAndDeleteAreOneUndoStepEachAndRestoreIds) {
    InkTestHost host;
    InkSelection sel(host);
    for (int i = 0; i < 3; ++i)
        host.addStroke({{10.0 + i * 20, 10}, {15.0 + i * 20, 20}});
    const qint64 fill = host.addFill({{0, 50}, {80, 50}, {80, 90}});
    const qint64 keep = host.addStroke({{400, 400}, {410, 410}});
    const QList<InkStroke> before = host.strokeList;
    const QList<InkEntityPtr> entitiesBefore = host.entityList;
    drag(sel, {0, 0}, {100, 100});
    ASSERT_EQ(sel.selectedStrokeIds().size(), 3);

    EXPECT_EQ(sel.cutSelection(), 4);
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(host.strokeIds(), QList<qint64>{keep});
    EXPECT_TRUE(host.entityList.isEmpty());
    EXPECT_TRUE(sel.isEmpty());
    EXPECT_EQ(host.notices, (QList<std::pair<InkSelectionNotice, int>>{{InkSelectionNotice::deleted, 4}}));
    EXPECT_EQ(InkStrokeClipboard::strokes().size(), 3);
    EXPECT_EQ(InkStrokeClipboard::entities().size(), 1);

    host.undo();
    EXPECT_EQ(host.strokeList, before);
    EXPECT_TRUE(inkEntityListsEqual(host.entityList, entitiesBefore));

    // Delete without the toast (the conversion to text) still is one step.
    sel.setSelection(InkIdSet({before[1].id}), InkIdSet({fill}));
    sel.deleteSelectedStrokes(false);
    EXPECT_EQ(host.commits, 2);
    EXPECT_EQ(host.notices.size(), 1);
    EXPECT_EQ(host.strokeIds(), (QList<qint64>{before[0].id, before[2].id, keep}));
    host.undo();
    EXPECT_EQ(host.strokeList, before);
    EXPECT_EQ(host.entityIds(), QList<qint64>{fill});
    host.redo();
    EXPECT_EQ(host.strokeIds(), (QList<qint64>{before[0].id, before[2].id, keep}));
}

TEST(InkSelectionClipboard, DeleteOfNothingChangesNothing) {
    InkTestHost host;
    InkSelection sel(host);
    host.addStroke({{0, 0}, {5, 5}});
    sel.deleteSelectedStrokes();
    sel.setSelection(InkIdSet({77}), InkIdSet());
    sel.deleteSelectedStrokes();
    EXPECT_EQ(host.commits, 0);
    EXPECT_TRUE(host.notices.isEmpty());
    // A surface whose view has gone deletes without feedback.
    sel.setSelection(InkIdSet(host.strokeIds()), InkIdSet());
    host.mounted = false;
    sel.deleteSelectedStrokes();
    EXPECT_EQ(host.commits, 1);
    EXPECT_TRUE(host.notices.isEmpty());
}

// ---- Layer paint inputs -----------------------------------------------------------------

TEST(InkSelectionLayers, PaintOrderAndOpacityOnlyWithTranslucentLayers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        QList<InkLayer> layers;
        QList<int> order;
        QHash<int, double> opacity;
    } cases[] = {
        {{}, {}, {}},
        {{layer(1), layer(2, false)}, {}, {}},
        {{layer(1, true, false, nan), layer(2)}, {}, {}},
        {{layer(1), layer(2, true, false, 0.5), layer(3, false)}, {1, 2}, {{1, 1.0}, {2, 0.5}}},
        {{layer(5, true, true, 0.25), layer(2)}, {5, 2}, {{5, 0.25}, {2, 1.0}}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(inkPaintLayerOrder(c.layers), c.order);
        EXPECT_EQ(inkPaintLayerOpacity(c.layers), c.opacity);
    }
}

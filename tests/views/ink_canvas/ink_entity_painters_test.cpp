// Entity painters: the pen look's opacity, night colours, pencil grain that is the same
// in every tile, seamless translucent fills, text box alignment and the painter registry.
#include "views/ink_canvas/ink_entity_painters.h"

#include "core/ink/ink_pen_look.h"
#include "theme/colors.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// A straight stroke with a third point halfway, so that there is a joint between two segments to
// look at: x = 100 for a line from 20 to 180.
InkStroke line(InkTool tool, double width, quint32 color, QPointF from, QPointF to, qint64 id = 1) {
    InkStroke s;
    s.id = id;
    s.tool = tool;
    s.width = width;
    s.color = color;
    s.points = {InkPoint::at(from.x(), from.y()), InkPoint::at((from.x() + to.x()) / 2, (from.y() + to.y()) / 2),
                InkPoint::at(to.x(), to.y())};
    return s;
}

// Also the expected image wherever nothing may be painted; size and format match those of
// painted().
QImage blank(int w = 200, int h = 100) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Runs the callback on a fresh transparent image. The painter is ended before the return, as the
// image must not be handed out while it is still being painted on.
template <class Paint> QImage painted(Paint &&paint, int w = 200, int h = 100) {
    QImage image = blank(w, h);
    QPainter p(&image);
    paint(p);
    p.end();
    return image;
}

// The largest difference in any of the four channels. Both images must have the same size, since
// only the first one's is used for the loops.
int maxChannelDifference(const QImage &a, const QImage &b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// Passed as the colour mapping of paintInkStroke(); left out, colours stay as stored.
const auto night = [](const QColor &c) { return nightInkColor(c); };

} // namespace

TEST(InkEntityPainters, DayKeepsTheColourAndNightInvertsItsLightness) {
    const InkStroke s = line(InkTool::pen, 8, 0xFF000000, {20, 50}, {180, 50});
    const QImage day = painted([&](QPainter &p) { paintInkStroke(p, s); });
    const QImage dark = painted([&](QPainter &p) { paintInkStroke(p, s, night); });
    EXPECT_EQ(day.pixel(100, 50), 0xFF000000u);
    EXPECT_EQ(dark.pixel(100, 50), 0xFFFFFFFFu);
    const InkStroke translucent = line(InkTool::pen, 8, 0x80000000, {20, 50}, {180, 50});
    const QImage half = painted([&](QPainter &p) { paintInkStroke(p, translucent, night); });
    // The night mapping changes the colour only; the stored alpha of 0x80 comes through.
    EXPECT_NEAR(qAlpha(half.pixel(100, 50)), 0x80, 1);
}

TEST(InkEntityPainters, MarkerOpacityFollowsThePenLook) {
    const InkStroke s = line(InkTool::marker, 10, 0xFFFF0000, {20, 50}, {180, 50});
    const QImage image = painted([&](QPainter &p) { paintInkStroke(p, s); });
    // pkStrokeAlpha() gives a share of 1, scaled here to 255. The expectation follows the pen
    // look, so retuning it does not break this test.
    EXPECT_NEAR(qAlpha(image.pixel(100, 50)), 255 * pkStrokeAlpha(s), 1.5);
    // The outline is one union: where quadrilaterals and circles overlap it is no darker.
    EXPECT_EQ(qAlpha(image.pixel(100, 50)), qAlpha(image.pixel(60, 50)));
}

TEST(InkEntityPainters, ErasersAndEmptyStrokesPaintNothing) {
    const QImage eraser = painted([&](QPainter &p) { paintInkStroke(p, line(InkTool::eraserVector, 8, 0xFF000000, {0, 0}, {100, 50})); });
    EXPECT_EQ(eraser, blank());
    // A default stroke has no points.
    InkStroke empty;
    const QImage none = painted([&](QPainter &p) { paintInkStroke(p, empty); });
    EXPECT_EQ(none, blank());
}

TEST(InkEntityPainters, PencilGrainIsTheSameWholeAndSplitAcrossTiles) {
    for (double width : {1.6, 6.0}) { // unblurred and blurred grain
        // The line slopes across x = 100, where the clips below cut it like a tile edge.
        const InkStroke s = line(InkTool::pencil, width, 0xFF202020, {20, 30}, {180, 70}, 42);
        const QImage whole = painted([&](QPainter &p) { paintInkStroke(p, s); });
        const QImage again = painted([&](QPainter &p) { paintInkStroke(p, s); });
        EXPECT_EQ(whole, again);
        // The grain has to depend on the stroke and not on the clip. If it started anew at the
        // clip's edge, the right half would not fit the left.
        const QImage left = painted([&](QPainter &p) {
            p.setClipRect(0, 0, 100, 100);
            paintInkStroke(p, s);
        });
        const QImage right = painted([&](QPainter &p) {
            p.setClipRect(100, 0, 100, 100);
            paintInkStroke(p, s);
        });
        QImage joined = blank();
        {
            QPainter p(&joined);
            // Each half is copied from its own side only. The surrounding block ends the painter
            // before the result is read.
            p.drawImage(QRect(0, 0, 100, 100), left, QRect(0, 0, 100, 100));
            p.drawImage(QRect(100, 0, 100, 100), right, QRect(100, 0, 100, 100));
        }
        EXPECT_LE(maxChannelDifference(whole, joined), 1) << width;
        // The id seeds the grain: with all else equal, another id must give another pattern, so
        // neighbouring strokes don't look stamped.
        const QImage otherId = painted([&](QPainter &p) {
            InkStroke t = s;
            t.id = 43;
            paintInkStroke(p, t);
        });
        EXPECT_NE(whole, otherId);
    }
}

TEST(InkEntityPainters, TranslucentFillHasNoDarkerRimAndAnOpaqueOneHasASixPixelRim) {
    // The left edge is at x = 40. The rim is centred on the outline and reaches 3 pixels out, to
    // 37: pixel 38 is covered and 35 is not.
    const QList<QPointF> square{{40, 20}, {160, 20}, {160, 80}, {40, 80}};
    const StrokeEntityPainter wrong;
    const EntityPainter *painter = entityPainterFor(InkEntityKind::shapeFill);
    ASSERT_TRUE(painter);
    const ShapeFillEntity half(1, 0, 0x800000FF, square);
    const QImage translucent = painted([&](QPainter &p) { painter->paintEntity(p, half, {}); });
    const int inside = qAlpha(translucent.pixel(100, 50));
    EXPECT_NEAR(inside, 128, 1);
    // Fill and rim overlap here. Painted one over the other at half opacity they would come to
    // about 191 and not 128.
    EXPECT_EQ(qAlpha(translucent.pixel(40, 50)), inside); // on the outline
    EXPECT_EQ(qAlpha(translucent.pixel(38, 50)), inside); // inside the rim
    const ShapeFillEntity solid(2, 0, 0xFF0000FF, square);
    const QImage opaque = painted([&](QPainter &p) { painter->paintEntity(p, solid, {}); });
    EXPECT_EQ(opaque.pixel(38, 50), 0xFF0000FFu);
    EXPECT_EQ(qAlpha(opaque.pixel(35, 50)), 0);
    // A painter handed another class paints nothing.
    EXPECT_EQ(painted([&](QPainter &p) { wrong.paintEntity(p, solid, {}); }), blank());
    // Two points enclose no area, so not even a rim is drawn.
    const ShapeFillEntity two(3, 0, 0xFF0000FF, {{0, 0}, {100, 100}});
    EXPECT_EQ(painted([&](QPainter &p) { painter->paintEntity(p, two, {}); }), blank());
}

TEST(InkEntityPainters, TextBoxAlignsAndUnknownAlignmentIsLeft) {
    // The box spans x 10 to 190 and y 10 to 70. Alignment 0 is left, 1 centre and 2 right.
    auto box = [](int align, QString text = QStringLiteral("Wi")) {
        TextBoxEntity::Fields f;
        f.text = text;
        f.fontSize = 20;
        f.bbox = InkRect::fromLTWH(10, 10, 180, 60);
        f.textAlign = align;
        f.color = 0xFF000000;
        return TextBoxEntity(f);
    };
    const EntityPainter *painter = entityPainterFor(InkEntityKind::textBox);
    ASSERT_TRUE(painter);
    auto image = [&](const TextBoxEntity &e) { return painted([&](QPainter &p) { painter->paintEntity(p, e, {}); }); };
    // Goes column by column, so the first inked pixel found is the leftmost; -1 means an empty
    // image.
    auto leftmost = [](const QImage &img) {
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (qAlpha(img.pixel(x, y)) > 0)
                    return x;
        return -1;
    };
    const QImage left = image(box(0)), centre = image(box(1)), right = image(box(2)), seven = image(box(7));
    // Also rules out the -1 of an image without text, which would make the comparisons below
    // meaningless.
    ASSERT_GE(leftmost(left), 10);
    EXPECT_LT(leftmost(left), 20);
    // A short word leaves most of the 180 units free, so each step moves it well over 40 pixels
    // whatever font is installed.
    EXPECT_GT(leftmost(centre), leftmost(left) + 40);
    EXPECT_GT(leftmost(right), leftmost(centre) + 40);
    EXPECT_EQ(seven, left);
    EXPECT_EQ(image(box(0, QString())), blank());
    // Text past the box's height is cut off.
    const QImage tall = image(box(0, QStringLiteral("a\nb\nc\nd\ne\nf")));
    for (int x = 0; x < 200; ++x)
        EXPECT_EQ(qAlpha(tall.pixel(x, 75)), 0);
}

TEST(InkEntityPainters, FontWeightsResolveToTheNineSteps) {
    // Weights go to the nearest hundred with halves rounding up (149 to 100, 150 to 200), then
    // stay within 100 to 900: 0 becomes 100 and 1000 becomes 900.
    const QList<std::pair<int, int>> cases{{0, 100},   {149, 100}, {150, 200}, {349, 300}, {400, 400},
                                           {649, 600}, {650, 700}, {849, 800}, {850, 900}, {1000, 900}};
    for (const auto &[stored, resolved] : cases)
        EXPECT_EQ(resolveFontWeight(stored), resolved) << stored;
}

TEST(InkEntityPainters, RegistryHasExactlyThreePainters) {
    // Walks through every kind by number. Kinds without a painter must give null, so callers have
    // to check the result; a kind that gains a painter has to be added to the condition below.
    for (int k = 0; k < kInkEntityKindCount; ++k) {
        const auto kind = InkEntityKind(k);
        const bool painted = kind == InkEntityKind::stroke || kind == InkEntityKind::shapeFill || kind == InkEntityKind::textBox;
        EXPECT_EQ(entityPainterFor(kind) != nullptr, painted) << k;
    }
}

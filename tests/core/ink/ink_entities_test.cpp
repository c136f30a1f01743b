// Ink entities and tools: value equality and hashes, the derived stroke flags, the stroke
// conversions, text box copies and the stored tool codes.
#include "core/ink/ink_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <limits>

using namespace zd;

namespace {

// Arguments left out stay none rather than 0, and the comparisons tell the two apart. Tilt x comes
// before tilt y, so pt(0, 0, {}, 0.3) sets tilt x alone.
InkPoint pt(double x, double y, std::optional<double> pressure = {}, std::optional<double> tx = {},
            std::optional<double> ty = {}, std::optional<qint64> t = {}) {
    InkPoint p = InkPoint::at(x, y);
    p.pressure = pressure;
    p.tiltX = tx;
    p.tiltY = ty;
    p.timeOffset = t;
    return p;
}

// Everything but the points is fixed, so two strokes made here can differ in their points only.
// The id, layer and colour match those of the fill that is compared with such a stroke below.
StrokeEntity strokeOf(QList<InkPoint> points) {
    return StrokeEntity(1, 0, 0xFF000000, InkTool::pen, 2, std::move(points), false);
}

// Returns a fresh set by value, so a test can change one field of its own copy and compare the
// result with an untouched box.
TextBoxEntity::Fields boxFields() {
    TextBoxEntity::Fields f;
    f.id = 9;
    f.layerId = 2;
    f.color = 0xFF336699;
    f.fontSize = 18;
    f.rotation = 0.25;
    // Left, top, right, bottom: a box 100 wide and 50 high.
    f.bbox = {10, 20, 110, 70};
    f.text = QStringLiteral("two\nlines");
    f.fontFamily = QStringLiteral("Inter");
    f.fontWeight = 700;
    f.italic = true;
    f.textAlign = 1;
    return f;
}

TEST(InkEntities, DerivedFlagsLookAtTheFirstPointOnly) {
    // With no points there is no first point to look at, so each flag has to come out false
    // without reading the list.
    EXPECT_FALSE(strokeOf({}).hasPressure());
    EXPECT_FALSE(strokeOf({}).hasTilt());
    EXPECT_FALSE(strokeOf({}).hasTimestamp());
    // Tilt x alone does not count, even when a later point has both.
    const StrokeEntity tiltXOnly = strokeOf({pt(0, 0, {}, 0.3), pt(1, 1, {}, 0.3, 0.4)});
    EXPECT_FALSE(tiltXOnly.hasTilt());
    // The second point carries no readings at all, yet the flags stay true. The last check is the
    // reverse: pressure that starts at the second point is not seen.
    const StrokeEntity pressureFirst = strokeOf({pt(0, 0, 0.5, 0.1, 0.2, 7), pt(1, 1)});
    EXPECT_TRUE(pressureFirst.hasPressure());
    EXPECT_TRUE(pressureFirst.hasTilt());
    EXPECT_TRUE(pressureFirst.hasTimestamp());
    EXPECT_FALSE(strokeOf({pt(0, 0), pt(1, 1, 0.5)}).hasPressure());
}

TEST(InkEntities, StrokeConversionKeepsEveryValueAndSharesThePoints) {
    InkStroke s;
    // Ids are signed, and a negative one has to survive the conversion both ways.
    s.id = -4;
    s.layerId = 3;
    s.tool = InkTool::pencil;
    s.color = 0x80FF2010;
    s.width = 2.25;
    s.points = {pt(1, 2, 0.5), pt(3, 4, 0.75)};
    s.pencilTexture = true;
    const auto entity = StrokeEntity::fromStroke(s);
    EXPECT_EQ(entity->kind(), InkEntityKind::stroke);
    EXPECT_EQ(entity->id(), -4);
    EXPECT_EQ(entity->layerId(), 3);
    EXPECT_EQ(entity->color(), 0x80FF2010u);
    const InkStroke back = entity->toStroke();
    EXPECT_EQ(back, s);
    // Value equality would also hold for a deep copy, so the data pointers are compared as well.
    // constData() is needed here because data() on a non-const list may detach it and so change
    // the pointer.
    EXPECT_EQ(back.points.constData(), s.points.constData()) << "the point list is shared";
}

TEST(InkEntities, EqualityIsByValueAndExactClass) {
    const StrokeEntity a = strokeOf({pt(0, 0), pt(1, 1)});
    const StrokeEntity b = strokeOf({pt(0, 0), pt(1, 1)});
    const StrokeEntity c = strokeOf({pt(0, 0), pt(1, 2)});
    EXPECT_TRUE(a == b);
    // Equal entities must hash alike, or a hash container would miss them. Nothing here demands
    // that unequal ones hash differently.
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a == c);
    // A NaN width equals nothing but the same object.
    const StrokeEntity nanWidth(1, 0, 0, InkTool::pen, std::nan(""), {}, false);
    const StrokeEntity nanWidth2(1, 0, 0, InkTool::pen, std::nan(""), {}, false);
    // NaN is unequal to itself, so this holds only if identity is tested before the values. The
    // second object has the same fields but another address, and falls through to the value
    // comparison.
    EXPECT_TRUE(nanWidth == nanWidth);
    EXPECT_FALSE(nanWidth == nanWidth2);
    InkStroke nanStroke;
    nanStroke.width = std::nan("");
    EXPECT_TRUE(nanStroke == nanStroke);
    // The copy is a separate object, so its NaN width is compared by value and the result is
    // false.
    EXPECT_FALSE(nanStroke == InkStroke(nanStroke));
    // Other classes never compare equal, whatever their common fields.
    const ShapeFillEntity fill(1, 0, 0xFF000000, {});
    // The cast picks the comparison through the base class, where the two classes can meet. Id,
    // layer and colour are the same in both, so only the class can tell them apart.
    EXPECT_FALSE(static_cast<const InkEntity &>(a) == fill);
    // Vertex order matters; 0 and -0 are numerically equal and hash alike.
    const ShapeFillEntity f1(1, 0, 1, {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)});
    const ShapeFillEntity f2(1, 0, 1, {QPointF(1, 0), QPointF(0, 0), QPointF(1, 1)});
    // -0.0 and 0.0 have different bits, so a hash over the raw bytes would give f1 and f3
    // different hashes although they compare equal.
    const ShapeFillEntity f3(1, 0, 1, {QPointF(-0.0, 0), QPointF(1, 0), QPointF(1, 1)});
    EXPECT_FALSE(f1 == f2);
    EXPECT_TRUE(f1 == f3);
    EXPECT_EQ(f1.hash(), f3.hash());
    // Exact, not fuzzy, vertex comparison.
    const ShapeFillEntity f4(1, 0, 1, {QPointF(1e-13, 0), QPointF(1, 0), QPointF(1, 1)});
    // QPointF's own == takes a difference of up to 1e-12 from zero as equal and would accept
    // 1e-13, so the vertices have to be compared coordinate by coordinate.
    EXPECT_FALSE(f1 == f4);
}

TEST(InkEntities, PointEqualityTreatsNoneAsOnlyEqualToNone) {
    EXPECT_EQ(pt(1, 2), pt(1, 2));
    // A pressure of 0.0 is a reading and none is the lack of one. The same goes for the time
    // offset of 0 in the next check.
    EXPECT_NE(pt(1, 2), pt(1, 2, 0.0));
    EXPECT_NE(pt(1, 2, {}, {}, {}, 0), pt(1, 2));
    EXPECT_EQ(qHash(pt(1, 2, 0.5)), qHash(pt(1, 2, 0.5)));
    EXPECT_NE(pt(std::nan(""), 0), pt(std::nan(""), 0));
}

TEST(InkEntities, TextBoxesDifferingInRotationAreNotEqual) {
    const TextBoxEntity a(boxFields());
    TextBoxEntity::Fields rotated = boxFields();
    rotated.rotation = 0.5;
    EXPECT_TRUE(a == TextBoxEntity(boxFields()));
    EXPECT_EQ(a.hash(), TextBoxEntity(boxFields()).hash());
    EXPECT_FALSE(a == TextBoxEntity(rotated));
}

TEST(InkEntities, TextBoxCopyWithKeepsOrClearsTheFontFamily) {
    const TextBoxEntity box(boxFields());
    // A field left out of the changes keeps the value of the box, so only the text differs here.
    const auto renamed = box.copyWith({.text = QStringLiteral("new")});
    EXPECT_EQ(renamed->text(), "new");
    EXPECT_EQ(renamed->fontFamily(), std::optional<QString>(QStringLiteral("Inter")));
    EXPECT_EQ(renamed->fontSize(), 18);
    EXPECT_EQ(renamed->rotation(), 0.25);
    // An empty optional given for the family clears it, while leaving the family out, as above,
    // keeps it. The changes must be able to tell these two cases apart.
    const auto cleared = box.copyWith({.fontFamily = std::optional<QString>()});
    EXPECT_FALSE(cleared->fontFamily().has_value());
    EXPECT_EQ(cleared->text(), box.text());
    // Designated initializers must follow the order in which the fields are declared, so a new
    // field has to be named in its proper place.
    const auto moved = box.copyWith({.id = 10, .bbox = InkRect{0, 0, 5, 5}, .textAlign = 2});
    EXPECT_EQ(moved->id(), 10);
    EXPECT_EQ(moved->bbox(), (InkRect{0, 0, 5, 5}));
    EXPECT_EQ(moved->textAlign(), 2);
    EXPECT_EQ(moved->fontWeight(), 700);
    EXPECT_TRUE(*box.copyWith({}) == box);
}

TEST(InkEntities, ToolCodes) {
    // These numbers are what gets stored, so renumbering a tool would make existing data read back
    // as another tool.
    EXPECT_EQ(InkToolCode::code(InkTool::pen), 0);
    EXPECT_EQ(InkToolCode::code(InkTool::pencil), 4);
    EXPECT_EQ(InkToolCode::code(InkTool::marker), 5);
    EXPECT_EQ(InkToolCode::fromCode(5), InkTool::marker);
    EXPECT_EQ(InkToolCode::fromCode(3), InkTool::eraserPixel);
    const struct {
        InkTool tool;
        const char *message;
    } uiOnly[] = {{InkTool::select, "InkTool.select is a UI-only tool and must not be serialized."},
                  {InkTool::fill, "InkTool.fill is a UI-only tool and must not be serialized."},
                  {InkTool::text, "InkTool.text is a UI-only tool and must not be serialized."},
                  {InkTool::sticker, "InkTool.sticker is a UI-only tool and must not be serialized."}};
    for (const auto &c : uiOnly) {
        try {
            // A normal return runs on into ADD_FAILURE, so a tool that is wrongly given a code
            // fails the test instead of passing unnoticed.
            InkToolCode::code(c.tool);
            ADD_FAILURE() << c.message;
        } catch (const StateError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
    // 6 follows the marker's 5, -1 lies below the pen's 0, and 255 is the largest value of a byte.
    // The message has to name the rejected number.
    for (int code : {6, -1, 255}) {
        try {
            InkToolCode::fromCode(code);
            ADD_FAILURE() << code;
        } catch (const std::invalid_argument &e) {
            EXPECT_EQ(std::string(e.what()), "Unknown InkTool code: " + std::to_string(code));
        }
    }
}

TEST(InkEntities, DiffEmptinessAndEquality) {
    EXPECT_TRUE(InkEntityDiff{}.isEmpty());
    const InkEntityPtr s = StrokeEntity::fromStroke(InkStroke{});
    const InkEntityDiff removeOne{{}, {s}};
    EXPECT_FALSE(removeOne.isEmpty());
    // Equal by value: a separately made equal entity counts.
    const InkEntityDiff same{{}, {StrokeEntity::fromStroke(InkStroke{})}};
    // The two diffs hold different pointers, so both the comparison and the hash must go through
    // to the entities. The last check puts the same entity in the other list, which makes a
    // different diff.
    EXPECT_EQ(removeOne, same);
    EXPECT_EQ(qHash(removeOne), qHash(same));
    EXPECT_FALSE(removeOne == (InkEntityDiff{{s}, {}}));
}

TEST(InkBounds, UnusableValuesAreLeftOutOfEveryBox) {
    const double inf = std::numeric_limits<double>::infinity();
    // Only the first entity is usable. The others have a NaN point, an infinite vertex, a vertex
    // at 3e38, which is finite but still refused, and an infinite width on an otherwise ordinary
    // point.
    const QList<InkEntityPtr> entities{
        std::make_shared<const StrokeEntity>(1, 0, 0, InkTool::pen, 2, QList<InkPoint>{pt(0, 0), pt(10, 5)}, false),
        std::make_shared<const StrokeEntity>(2, 0, 0, InkTool::pen, 2, QList<InkPoint>{pt(std::nan(""), 0)}, false),
        std::make_shared<const ShapeFillEntity>(3, 0, 0, QList<QPointF>{QPointF(inf, 0), QPointF(0, 1)}),
        std::make_shared<const ShapeFillEntity>(4, 0, 0, QList<QPointF>{QPointF(3e38, 0), QPointF(0, 1)}),
        std::make_shared<const StrokeEntity>(5, 0, 0, InkTool::pen, inf, QList<InkPoint>{pt(500, 500)}, false),
    };
    const auto box = inkContentBounds(entities);
    ASSERT_TRUE(box);
    // The box spans the points alone: the stroke width of 2 does not widen it, and the point at
    // (500, 500) does not stretch it.
    EXPECT_EQ(*box, (InkRect{0, 0, 10, 5}));
    for (int i = 1; i < entities.size(); ++i) {
        EXPECT_FALSE(isUsableInkEntity(*entities[i])) << i;
        EXPECT_FALSE(inkEntityBounds(*entities[i])) << i;
    }
    EXPECT_FALSE(inkContentBounds({}));
    // A text box turned a quarter: its box swaps width and height about the centre.
    TextBoxEntity::Fields f = boxFields();
    f.bbox = {0, 0, 100, 20};
    // The rotation is in radians. The centre is (50, 10) and the half sizes 50 and 10 change
    // places, giving x from 40 to 60 and y from -40 to 60.
    f.rotation = M_PI / 2;
    const auto turned = inkEntityBounds(TextBoxEntity(f));
    ASSERT_TRUE(turned);
    EXPECT_NEAR(turned->left, 40, 1e-9);
    EXPECT_NEAR(turned->top, -40, 1e-9);
    EXPECT_NEAR(turned->right, 60, 1e-9);
    EXPECT_NEAR(turned->bottom, 60, 1e-9);
    // A NaN font size makes the whole box unusable. The bounded size falls back to 16, while 3e38
    // and 0 below are brought to the limits 512 and 2.
    f.fontSize = std::nan("");
    EXPECT_FALSE(inkEntityBounds(TextBoxEntity(f)));
    EXPECT_EQ(TextBoxEntity(f).boundedFontSize(), 16);
    f.fontSize = 3e38;
    EXPECT_EQ(TextBoxEntity(f).fontSize(), 3e38) << "kept as read";
    EXPECT_EQ(TextBoxEntity(f).boundedFontSize(), 512);
    f.fontSize = 0;
    EXPECT_EQ(TextBoxEntity(f).boundedFontSize(), 2);
}

} // namespace

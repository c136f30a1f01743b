/*
 * Checks, mostly from tables, the size and placement arithmetic of decorations: the base size by
 * kind and render, the long edge and scale given at insertion, the anchor that keeps a scaled
 * visual in its column, the offset of a duplicate, the tilt and the visual rectangle. The results
 * build on one another: the initial long edge divided by the base size gives the initial scale,
 * and scaling grows a visual about the centre of its base. The polaroid cases also go through a
 * shared aspect cache, filled before the size is asked for.
 */
#include "views/decoration/decoration_sizes.h"
#include "views/decoration/sticky_note_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zd {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A null render or text leaves its key out of the extras altogether, so the tables can tell a
// missing value from an empty one.
Decoration deco(DecorationKind kind, const char *resourceId, const char *render = nullptr, const char *text = nullptr) {
    Decoration d;
    d.id = QStringLiteral("d");
    d.kind = kind;
    d.resourceId = QString::fromUtf8(resourceId);
    Json extras = Json::object();
    if (render)
        extras["render"] = render;
    if (text)
        extras["text"] = text;
    d.extras = makeDecorationExtras(std::move(extras));
    return d;
}

struct BaseCase {
    const char *name;
    Decoration decoration;
    QSizeF base;
};
class BaseSize : public ::testing::TestWithParam<BaseCase> {};
TEST_P(BaseSize, ByKind) {
    const QSizeF got = decorationBaseSizeForExport(GetParam().decoration);
    EXPECT_NEAR(got.width(), GetParam().base.width(), 1e-9) << GetParam().name;
    EXPECT_NEAR(got.height(), GetParam().base.height(), 1e-9) << GetParam().name;
}
// Render and kind decide together. A stamp whose render is tape still measures as tape, while
// polaroid needs both the sticker kind and a user- resource id; without either it falls back to 36
// by 36.
INSTANTIATE_TEST_SUITE_P(
    Table, BaseSize,
    ::testing::Values(BaseCase{"sticky empty", deco(DecorationKind::stickyNote, "sticky-yellow"), {120, 120}},
                      BaseCase{"tape render", deco(DecorationKind::sticker, "tape-washi", "tape"), {93.6, 19.8}},
                      BaseCase{"tape on stamp kind", deco(DecorationKind::stamp, "x", "tape"), {93.6, 19.8}},
                      BaseCase{"polaroid uncached", deco(DecorationKind::sticker, "user-nocache", "polaroid"), {96, 112.8}},
                      BaseCase{"polaroid non-user", deco(DecorationKind::sticker, "heart", "polaroid"), {36, 36}},
                      BaseCase{"polaroid on tape kind", deco(DecorationKind::tape, "user-x", "polaroid"), {36, 36}},
                      BaseCase{"stamp", deco(DecorationKind::stamp, "stamp-done", "stamp"), {36, 36}},
                      BaseCase{"icon", deco(DecorationKind::sticker, "heart"), {36, 36}},
                      BaseCase{"user image", deco(DecorationKind::sticker, "user-abc"), {36, 36}}),
    [](const auto &info) {
        // GoogleTest accepts letters, digits and underscores in parameter names, so "sticky empty"
        // becomes "sticky_empty". The cast matters because isalnum is undefined for a negative
        // char.
        std::string n = info.param.name;
        for (char &c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST(BaseSize, StickyNoteTakesItsTextLayout) {
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("word ");
    // The temporary byte array lives until the end of this declaration, so the pointer stays valid
    // throughout the call.
    const Decoration d = deco(DecorationKind::stickyNote, "sticky", nullptr, text.toUtf8().constData());
    EXPECT_EQ(decorationBaseSizeForExport(d), stickyNoteLayoutFor(text).size);
    EXPECT_GT(decorationBaseSizeForExport(d).height(), 120);
}

struct PolaroidCase {
    double aspect;
    double height;
};
class PolaroidSize : public ::testing::TestWithParam<PolaroidCase> {};
TEST_P(PolaroidSize, PhotoAspectClamped) {
    // The aspect is part of the id, such as user-aspect-0.25, so that each case has its own cache
    // entry and cannot read another's.
    const QString id = QStringLiteral("user-aspect-%1").arg(GetParam().aspect);
    ASSERT_TRUE(rememberPolaroidAspect(id, GetParam().aspect));
    const QSizeF s = polaroidCardSize(id);
    EXPECT_DOUBLE_EQ(s.width(), 96);
    EXPECT_NEAR(s.height(), GetParam().height, 1e-6);
    EXPECT_NEAR(decorationBaseSizeForExport(deco(DecorationKind::sticker, id.toUtf8().constData(), "polaroid")).height(),
                GetParam().height, 1e-6);
}
INSTANTIATE_TEST_SUITE_P(Table, PolaroidSize,
                         ::testing::Values(PolaroidCase{1.0, 112.8}, PolaroidCase{2.0, 69.12}, PolaroidCase{0.25, 200.16},
                                           PolaroidCase{3.0, 69.12}));

TEST(PolaroidSize, UnusableAspectsAreNotStored) {
    for (const double a : {kNaN, kInf, 0.0, -1.0}) {
        EXPECT_FALSE(rememberPolaroidAspect(QStringLiteral("user-bad"), a));
    }
    EXPECT_FALSE(kPolaroidAspectCache().contains(QStringLiteral("user-bad")));
    // A NaN handed in explicitly gives an empty size, whereas an uncached polaroid decoration
    // still measures 96 by 112.8.
    EXPECT_TRUE(polaroidCardSize(QStringLiteral("user-bad"), kNaN).isEmpty());
}

struct LongEdgeCase {
    const char *name;
    Decoration decoration;
    double width;
    double longEdge;
};
class InitialLongEdge : public ::testing::TestWithParam<LongEdgeCase> {};
TEST_P(InitialLongEdge, Table) {
    EXPECT_NEAR(decorationInitialLongEdge(GetParam().decoration, GetParam().width), GetParam().longEdge, 1e-9)
        << GetParam().name;
}
const Decoration kStamp = deco(DecorationKind::stamp, "stamp-done", "stamp");
const Decoration kTape = deco(DecorationKind::tape, "tape-a", "tape");
// A stamp takes 0.16 of the width, so 693 gives 110.88, and a sticky note 0.24, so 693 gives
// 166.32. A zero, negative, infinite or NaN width counts as 693. At 50 the stamp fills the whole
// width instead of shrinking to 8, and at 5000 it stops at 128 instead of reaching 800.
INSTANTIATE_TEST_SUITE_P(
    Table, InitialLongEdge,
    ::testing::Values(LongEdgeCase{"stamp 693", kStamp, 693, 110.88}, LongEdgeCase{"stamp zero", kStamp, 0, 110.88},
                      LongEdgeCase{"stamp negative", kStamp, -5, 110.88}, LongEdgeCase{"stamp inf", kStamp, kInf, 110.88},
                      LongEdgeCase{"stamp nan", kStamp, kNaN, 110.88}, LongEdgeCase{"stamp narrow", kStamp, 50, 50},
                      LongEdgeCase{"stamp wide", kStamp, 5000, 128}, LongEdgeCase{"tape", kTape, 693, 200},
                      LongEdgeCase{"sticky", deco(DecorationKind::stickyNote, "s"), 693, 166.32},
                      LongEdgeCase{"user", deco(DecorationKind::sticker, "user-1"), 200, 140},
                      LongEdgeCase{"icon", deco(DecorationKind::sticker, "heart"), 300, 64}));

TEST(InitialScale, WorkedExamplesAndUnusableSizes) {
    EXPECT_NEAR(decorationInitialScale(kStamp, 693), 3.08, 1e-9);
    EXPECT_NEAR(decorationInitialScale(kTape, 693), 200 / 93.6, 1e-9);
    EXPECT_NEAR(decorationInitialScale(kStamp, 693, 2.0), 1.54, 1e-9);
    EXPECT_DOUBLE_EQ(decorationInitialScale(kStamp, 693, kNaN), 1.0);
    EXPECT_DOUBLE_EQ(decorationInitialScale(kStamp, 693, 1.0, kInf), 1.0);
    EXPECT_DOUBLE_EQ(decorationInitialScale(kStamp, 693, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(decorationInitialScale(kStamp, 693, 1e-6), 20.0) << "clamped to the maximum";
    EXPECT_DOUBLE_EQ(decorationInitialScale(kStamp, 693, 1e6), 0.1) << "clamped to the minimum";
}

struct AnchorCase {
    double a, left, right, x, e, expected;
};
class InsertAnchorX : public ::testing::TestWithParam<AnchorCase> {};
TEST_P(InsertAnchorX, KeepsTheVisualInTheColumn) {
    const AnchorCase c = GetParam();
    EXPECT_NEAR(decorationInsertAnchorX(c.a, c.left, c.right, c.x, c.e), c.expected, 1e-9);
}
// At scale 1 a width of 36 asked for at 690 is pulled back to 693 - 36 = 657. At scale 3 the
// visual is 108 wide, so its left edge may reach 585, and the anchor lies 36 further in, at 621. A
// NaN position falls back to the column's left.
INSTANTIATE_TEST_SUITE_P(Table, InsertAnchorX,
                         ::testing::Values(AnchorCase{36, 0, 693, 100, 1, 100}, AnchorCase{36, 0, 693, -50, 1, 0},
                                           AnchorCase{36, 0, 693, 690, 1, 657},
                                           // scale 3: grow 36; visual left = anchor - 36 stays >= 0
                                           AnchorCase{36, 0, 693, 0, 3, 36}, AnchorCase{36, 0, 693, 650, 3, 621},
                                           // wider than the column: the visual's left edge at the column's left
                                           AnchorCase{100, 0, 50, 30, 2, 50}, AnchorCase{36, 0, 693, kNaN, 1, 0}));

struct DuplicateCase {
    std::optional<QRectF> bounds;
    std::optional<QSizeF> layer;
    QPointF offset;
};
class DuplicateOffset : public ::testing::TestWithParam<DuplicateCase> {};
TEST_P(DuplicateOffset, Table) {
    EXPECT_EQ(decorationDuplicateOffset(GetParam().bounds, GetParam().layer), GetParam().offset);
}
// The copy goes 24 right unless it would leave the layer: 100 + 680 + 24 = 804 exceeds 800, so it
// goes 24 left. With bounds from 20 to 780 neither side has room, as 20 - 24 is below 0, and x
// stays. Without bounds or layer the plain offset applies.
INSTANTIATE_TEST_SUITE_P(Table, DuplicateOffset,
                         ::testing::Values(DuplicateCase{std::nullopt, QSizeF(800, 600), {24, 24}},
                                           DuplicateCase{QRectF(10, 10, 50, 50), std::nullopt, {24, 24}},
                                           DuplicateCase{QRectF(10, 10, 50, 50), QSizeF(800, 600), {24, 24}},
                                           DuplicateCase{QRectF(20, 10, 760, 50), QSizeF(800, 600), {0, 24}},
                                           DuplicateCase{QRectF(100, 10, 680, 50), QSizeF(800, 600), {-24, 24}},
                                           DuplicateCase{QRectF(32, 10, 760, 50), QSizeF(800, 600), {-24, 24}}));

TEST(StickerVisualTilt, StableBoundedAndSpread) {
    EXPECT_EQ(stableTextHash(QStringLiteral("heart")), stableTextHash(QStringLiteral("heart")));
    // A fixed value catches a changed algorithm, which comparing the hash with itself cannot. The
    // basis 0x811C9DC5 xor 0x61 is 0x811C9DA4, and multiplying by 0x01000193 modulo 2^32 gives
    // this result.
    EXPECT_EQ(stableTextHash(QStringLiteral("a")), 0xE40C292Cu) << "FNV-1a of one code unit";
    QSet<double> seen;
    for (int i = 0; i < 200; ++i) {
        const double t = stickerVisualTilt(QStringLiteral("sticker-%1").arg(i));
        EXPECT_GE(t, -0.052);
        EXPECT_LE(t, 0.052);
        seen.insert(t);
    }
    EXPECT_GT(seen.size(), 50);
    EXPECT_DOUBLE_EQ(stickerVisualTilt(QStringLiteral("heart")), stickerVisualTilt(QStringLiteral("heart")));
}

// At scale 3 the side of 36 becomes 108, which adds 36 on each side: x goes from 100 to 64, y from
// 50 to 14, and the right edge lands at 172.
TEST(DecorationVisualRect, GrowsAboutTheBaseCentre) {
    const QRectF r = decorationVisualRect({100, 50}, {36, 36}, 3.0);
    EXPECT_EQ(r, QRectF(64, 14, 108, 108));
    // Right edge as the editor pane computes it.
    EXPECT_DOUBLE_EQ(r.right(), 100 + 36 + (36 * 3.0 - 36) / 2);
}

} // namespace
} // namespace zd

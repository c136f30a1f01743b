/*
 * Tests how the stored colour, frame and shape texts of a card become what is painted. The texts
 * are first parsed strictly, then palette functions derive fills and borders from the parsed
 * colour and the paper behind the card, and resolveSpatialCardLook combines them or returns
 * nothing when no usable setting exists. spatialCardStyle is separate: it picks background, border
 * and shadows from the appearance and the interaction state. The preset tests go the other way and
 * find the named preset that equals a given set of texts.
 */
#include "core/canvas/spatial_card_look.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zd {

namespace {

using OptText = std::optional<QString>;

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kDarkPaper(0x20, 0x22, 0x26);
// The ink is not fully opaque (222 of 255, about 0.87), so the alpha checks show whether a result
// replaces the ink's alpha or scales it.
const QColor kInk(0, 0, 0, 222);
const QColor kAccent(0x3B, 0x82, 0xF6);

// Equal channels within one step of 255 (HSL round trips are not exact).
::testing::AssertionResult near(const QColor &a, const QColor &b) {
    if (std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 && std::abs(a.blue() - b.blue()) <= 1 &&
        std::abs(a.alpha() - b.alpha()) <= 1)
        return ::testing::AssertionSuccess();
    // Printed as #AARRGGBB so that a difference in alpha alone is visible in the message.
    return ::testing::AssertionFailure() << a.name(QColor::HexArgb).toStdString() << " vs "
                                         << b.name(QColor::HexArgb).toStdString();
}

// --- parsing ------------------------------------------------------------------------------------

struct HexCase {
    // A QVariant rather than a string, so that numbers and an invalid variant can be passed too.
    QVariant input;
    // Expected value as 0xAARRGGBB with alpha FF. No value means the input must be rejected.
    std::optional<QRgb> want;
};
class SpatialHex : public ::testing::TestWithParam<HexCase> {};
TEST_P(SpatialHex, ParsesOnlyHashAndSixDigits) {
    const auto got = spatialHexColor(GetParam().input);
    // This must be an ASSERT: the comparison below dereferences want whenever got has a value, so
    // both have to agree on presence first.
    ASSERT_EQ(got.has_value(), GetParam().want.has_value()) << GetParam().input.toString().toStdString();
    if (got) {
        EXPECT_EQ(got->rgba(), *GetParam().want);
    }
}
// Surrounding whitespace and lower case are accepted, but eight digits, five digits and a missing
// hash are not. "#0x1234" and "#+12345" have the right length and would pass a plain base 16
// integer conversion, which takes a prefix or a sign, so each of the six characters has to be
// checked as a digit. The number 0xFFFFFF is refused because it is not text.
INSTANTIATE_TEST_SUITE_P(Cases, SpatialHex,
                         ::testing::Values(HexCase{QStringLiteral("#FFCDD2"), 0xFFFFCDD2u},
                                           HexCase{QStringLiteral("  #abc123\t"), 0xFFABC123u},
                                           HexCase{QStringLiteral("#ABC12345"), std::nullopt},
                                           HexCase{QStringLiteral("ABC123"), std::nullopt},
                                           HexCase{QStringLiteral("#12345"), std::nullopt},
                                           HexCase{QStringLiteral("#GG0000"), std::nullopt},
                                           HexCase{QStringLiteral("#0x1234"), std::nullopt},
                                           HexCase{QStringLiteral("#+12345"), std::nullopt},
                                           HexCase{QVariant(0xFFFFFF), std::nullopt}, HexCase{QVariant(), std::nullopt}));

TEST(SpatialLookParsing, HexTextIsUpperCaseWithoutAlpha) {
    // Alpha 12 is dropped, and each channel keeps its leading zero: 0x0A gives "0A", not "A".
    EXPECT_EQ(toHex(QColor(0x0A, 0x0B, 0xC0, 12)), QStringLiteral("#0A0BC0"));
    EXPECT_EQ(toHex(*spatialHexColor(OptText(QStringLiteral("#abcdef")))), QStringLiteral("#ABCDEF"));
}

// One text is tried against both parsers. The flags say which of them must accept it.
struct NameCase {
    const char *text;
    bool frame;
    bool shape;
};
class SpatialNames : public ::testing::TestWithParam<NameCase> {};
TEST_P(SpatialNames, FramesAndShapesAreExactNames) {
    const QString t = QString::fromLatin1(GetParam().text);
    EXPECT_EQ(SpatialFrame::parse(QVariant(t)).has_value(), GetParam().frame);
    EXPECT_EQ(parseSpatialCardShape(QVariant(t)).has_value(), GetParam().shape);
}
// Names are case sensitive, and no text here is both a frame and a shape. "rounded" is neither,
// although it is the shape a resolved look reports when none was set.
INSTANTIATE_TEST_SUITE_P(Cases, SpatialNames,
                         ::testing::Values(NameCase{"none", true, false}, NameCase{"solid", true, false},
                                           NameCase{"dashed", true, false}, NameCase{"dotted", true, false},
                                           NameCase{"emphasis", true, false}, NameCase{"sketch", true, false},
                                           NameCase{"sticky", true, false}, NameCase{"Solid", false, false},
                                           NameCase{"rounded", false, false}, NameCase{"rect", false, true},
                                           NameCase{"circle", false, true}, NameCase{"diamond", false, true},
                                           NameCase{"capsule", false, true}, NameCase{"hexagon", false, true},
                                           NameCase{"Rect", false, false}, NameCase{"", false, false}));

TEST(SpatialLookParsing, NonTextsAreAbsent) {
    // A number or a bool must not be converted to text on the way in. An unset optional text takes
    // the same path to "absent".
    EXPECT_FALSE(SpatialFrame::parse(QVariant(1)).has_value());
    EXPECT_FALSE(parseSpatialCardShape(QVariant(true)).has_value());
    EXPECT_FALSE(SpatialFrame::parse(OptText()).has_value());
}

// --- palette ------------------------------------------------------------------------------------

TEST(SpatialPalette, PaperCardBackgroundStepsAwayFromThePaper) {
    // White paper has lightness 1 and its card goes down to 0.95, while black paper has 0 and its
    // card goes up to 0.08, so a card stays distinguishable from the paper at both extremes.
    EXPECT_NEAR(spatialHslLightness(spatialPaperCardBg(kWhite)), 0.95, 0.003);
    EXPECT_NEAR(spatialHslLightness(spatialPaperCardBg(kBlack)), 0.08, 0.003);
    EXPECT_TRUE(isDarkPaper(kDarkPaper));
    EXPECT_FALSE(isDarkPaper(kWhite));
    // Channel value 127 of 255 is about 0.498, just under the middle, and already counts as dark.
    EXPECT_TRUE(isDarkPaper(QColor(0x7F, 0x7F, 0x7F)));
}

TEST(SpatialPalette, HueSolidIsMidLightnessAndGreysStayGrey) {
    const QColor red(0xFF, 0, 0);
    // Only the hue of the input survives. Pure red has saturation 1 and lightness 0.5, but comes
    // out at 0.62 and 0.46 on light paper, and at 0.55 and 0.66 on dark paper.
    const QColor light = spatialHueSolid(red, kWhite);
    EXPECT_NEAR(spatialHslSaturation(light), 0.62, 0.01);
    EXPECT_NEAR(spatialHslLightness(light), 0.46, 0.005);
    const QColor dark = spatialHueSolid(red, kDarkPaper);
    EXPECT_NEAR(spatialHslSaturation(dark), 0.55, 0.01);
    EXPECT_NEAR(spatialHslLightness(dark), 0.66, 0.005);
    const QColor grey(0x80, 0x82, 0x80); // saturation ≈ 0.008
    // Exactly 0, not merely small. The slight excess in the green channel gives this grey a green
    // hue, and raising its saturation to 0.62 would turn a nearly neutral card visibly green.
    EXPECT_EQ(spatialHslSaturation(spatialHueSolid(grey, kWhite)), 0);
    EXPECT_EQ(spatialHslSaturation(spatialStickyFill(grey, kWhite)), 0);
    EXPECT_NEAR(spatialHslLightness(spatialStickyFill(grey, kWhite)), 0.86, 0.005);
    // On dark paper the wash heads for an achromatic lightness of 0.42.
    EXPECT_TRUE(near(spatialCardWash(grey, kDarkPaper), spatialLerp(kDarkPaper, QColor::fromHslF(0, 0, 0.42), 0.176)));
}

TEST(SpatialPalette, WashesAndTintsFollowThePaper) {
    const QColor blue(0x21, 0x96, 0xF3);
    // On light paper the default wash moves 0.16 of the way from the paper to the hue solid. The
    // dark paper check in the previous test expects 0.176, which is 1.1 times as much.
    EXPECT_TRUE(near(spatialCardWash(blue, kWhite), spatialLerp(kWhite, spatialHueSolid(blue, kWhite), 0.16)));
    // Strength 1 goes the whole way and leaves nothing of the paper.
    EXPECT_TRUE(near(spatialCardWash(blue, kWhite, 1), spatialHueSolid(blue, kWhite)));
    // On dark paper a sticky fill is just a stronger wash, 0.5 instead of the default. On light
    // paper it has its own saturation, 0.85 for a real hue.
    EXPECT_TRUE(near(spatialStickyFill(blue, kDarkPaper), spatialCardWash(blue, kDarkPaper, 0.5)));
    EXPECT_NEAR(spatialHslSaturation(spatialStickyFill(blue, kWhite)), 0.85, 0.01);
    // Light paper: raised to lightness 0.84 unless already lighter.
    EXPECT_NEAR(spatialHslLightness(spatialCardTint(blue, kWhite)), 0.84, 0.005);
    // Lightness is (0xFF + 0xF0) / 510, about 0.97 and above 0.84, so the colour must come back
    // untouched. That is why the check is exact and not within a tolerance.
    const QColor pale(0xF0, 0xF4, 0xFF);
    EXPECT_EQ(spatialCardTint(pale, kWhite), pale);
    // Dark paper: saturation × 0.55, the paper's lightness + 0.1.
    const QColor dt = spatialCardTint(blue, kDarkPaper);
    // The blue has a saturation of about 0.90, so the tint has about 0.49. The paper's lightness
    // is about 0.14, so the tint has about 0.24.
    EXPECT_NEAR(spatialHslSaturation(dt), spatialHslSaturation(blue) * 0.55, 0.01);
    EXPECT_NEAR(spatialHslLightness(dt), spatialHslLightness(kDarkPaper) + 0.1, 0.005);
}

// Alpha is interpolated like the colour channels, so a blend from a transparent colour to an
// opaque one is half transparent midway.
TEST(SpatialPalette, LerpMovesAlphaToo) {
    const QColor c = spatialLerp(QColor(0, 0, 0, 0), QColor(255, 255, 255, 255), 0.5);
    EXPECT_NEAR(c.alphaF(), 0.5, 0.01);
    EXPECT_NEAR(c.redF(), 0.5, 0.01);
}

// --- look ---------------------------------------------------------------------------------------

struct LookCase {
    const char *name;
    SpatialAppearance appearance;
    // Raw setting texts as stored. An empty optional means the setting was never made.
    OptText color, frame, shape;
    QColor paper;
    // False means that no look is returned at all. The expectations after it are then not read.
    bool present;
    const char *wantShape;
    const char *wantFrame;
    // The expected fill: none, the paper card background, the 0.16 wash, a sticky fill
    // of the colour, or a fixed colour.
    enum class Fill { none, paperBg, wash, stickyOfColor, fixed } fill;
    // Read only when fill is Fill::fixed.
    QColor fixedFill;
    // Border: ink at this alpha, or (when negative) the hue solid at 0.55.
    double borderInkAlpha;
};
class SpatialLook : public ::testing::TestWithParam<LookCase> {};
TEST_P(SpatialLook, ResolvesColourFrameAndShape) {
    const LookCase &c = GetParam();
    const auto look = resolveSpatialCardLook(c.appearance, c.color, c.frame, kInk, c.paper, c.shape);
    // The two sides must agree on presence before the early return, or a look that is missing
    // would pass silently.
    ASSERT_EQ(look.has_value(), c.present) << c.name;
    if (!look)
        return;
    EXPECT_EQ(look->shape, QString::fromLatin1(c.wantShape)) << c.name;
    EXPECT_EQ(look->frame, QString::fromLatin1(c.wantFrame)) << c.name;
    // Parsed again from the raw text. The wash and stickyOfColor fills and a negative border alpha
    // dereference it, so such cases need a valid colour.
    const std::optional<QColor> colour = spatialHexColor(c.color);
    switch (c.fill) {
    case LookCase::Fill::none:
        EXPECT_FALSE(look->fill.has_value()) << c.name;
        break;
    case LookCase::Fill::paperBg:
        ASSERT_TRUE(look->fill) << c.name;
        EXPECT_EQ(*look->fill, spatialPaperCardBg(c.paper)) << c.name;
        break;
    case LookCase::Fill::wash:
        ASSERT_TRUE(look->fill) << c.name;
        EXPECT_EQ(*look->fill, spatialCardWash(*colour, c.paper)) << c.name;
        break;
    case LookCase::Fill::stickyOfColor:
        ASSERT_TRUE(look->fill) << c.name;
        EXPECT_EQ(*look->fill, spatialStickyFill(*colour, c.paper)) << c.name;
        break;
    case LookCase::Fill::fixed:
        ASSERT_TRUE(look->fill) << c.name;
        // Compares the packed 8-bit channels, since the expected colours are written as 8-bit
        // values.
        EXPECT_EQ(look->fill->rgba(), c.fixedFill.rgba()) << c.name;
        break;
    }
    if (c.borderInkAlpha < 0) {
        EXPECT_EQ(look->border, spatialAtAlpha(spatialHueSolid(*colour, c.paper), 0.55)) << c.name;
    } else {
        // The ink's RGB must be unchanged and its alpha replaced. If 0.18 were multiplied by the
        // ink's own 0.87, the result would be about 0.157, outside the tolerance.
        EXPECT_EQ(look->border.rgb(), kInk.rgb()) << c.name;
        EXPECT_NEAR(look->border.alphaF(), c.borderInkAlpha, 0.003) << c.name;
    }
}
using F = LookCase::Fill;
using A = SpatialAppearance;
// With no frame text, a colour alone gives frame "none" on quiet and "solid" on paper and board,
// and a shape alone gives "solid" even on quiet. Without a colour, quiet has no fill and paper
// uses the paper card background, except that sticky has a fixed fill per paper. Ink borders are
// 0.18 on light and 0.28 on dark paper, or 0.7 for emphasis. Unparsable texts count as unset:
// "Solid" alone gives no look, while "red" with "hexagon" still gives one because of the shape.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpatialLook,
    ::testing::Values(
        LookCase{"colour only, quiet", A::quiet, QStringLiteral("#ff8800"), OptText(), OptText(), kWhite, true, "rounded", "none", F::wash, {}, -1},
        LookCase{"colour only, paper", A::paper, QStringLiteral("#FF8800"), OptText(), OptText(), kWhite, true, "rounded", "solid", F::wash, {}, -1},
        LookCase{"colour only, board", A::board, QStringLiteral("#FF8800"), OptText(), OptText(), kDarkPaper, true, "rounded", "solid", F::wash, {}, -1},
        LookCase{"rounded is no setting", A::quiet, OptText(), OptText(), QStringLiteral("rounded"), kWhite, false, "", "", F::none, {}, 0},
        LookCase{"nothing set", A::board, OptText(), OptText(), OptText(), kWhite, false, "", "", F::none, {}, 0},
        LookCase{"rect on quiet", A::quiet, OptText(), OptText(), QStringLiteral("rect"), kWhite, true, "rect", "solid", F::none, {}, 0.18},
        LookCase{"rect on dark paper section", A::paper, OptText(), OptText(), QStringLiteral("rect"), kDarkPaper, true, "rect", "solid", F::paperBg, {}, 0.28},
        LookCase{"frame in other case", A::paper, OptText(), QStringLiteral("Solid"), OptText(), kWhite, false, "", "", F::none, {}, 0},
        LookCase{"emphasis without colour", A::paper, OptText(), QStringLiteral("emphasis"), OptText(), kWhite, true, "rounded", "emphasis", F::paperBg, {}, 0.7},
        LookCase{"emphasis with colour", A::paper, QStringLiteral("#00AA00"), QStringLiteral("emphasis"), OptText(), kWhite, true, "rounded", "emphasis", F::wash, {}, -1},
        LookCase{"sticky, light paper", A::quiet, OptText(), QStringLiteral("sticky"), OptText(), kWhite, true, "rounded", "sticky", F::fixed, QColor(0xFF, 0xF3, 0xB0), 0.18},
        LookCase{"sticky, dark paper", A::quiet, OptText(), QStringLiteral("sticky"), OptText(), kDarkPaper, true, "rounded", "sticky", F::fixed, QColor(0x3A, 0x36, 0x29), 0.28},
        LookCase{"sticky with colour", A::board, QStringLiteral("#FFF9C4"), QStringLiteral("sticky"), QStringLiteral("rect"), kWhite, true, "rect", "sticky", F::stickyOfColor, {}, -1},
        LookCase{"quiet dashed without colour", A::quiet, OptText(), QStringLiteral("dashed"), OptText(), kWhite, true, "rounded", "dashed", F::none, {}, 0.18},
        LookCase{"bad colour and hexagon", A::quiet, QStringLiteral("red"), OptText(), QStringLiteral("hexagon"), kWhite, true, "hexagon", "solid", F::none, {}, 0.18}));

// --- interaction style ----------------------------------------------------------------------------

TEST(SpatialStyle, EachStateOfEachAppearance) {
    // The fill given to each case that shows a card surface. All cases run on white paper, so one
    // value serves them all.
    const QColor bg = spatialPaperCardBg(kWhite);
    struct Case {
        const char *name;
        A appearance;
        // Filled by position. The cases show the order as dragged, drop target, hovered, selected.
        SpatialCardState state;
        bool outlineQuiet;
        // No value means no background at all, as for a resting or selected quiet card.
        std::optional<QColor> background;
        QColor border;
        double width;
        QList<SpatialBoxShadow> shadows;
    };
    const QList<SpatialBoxShadow> resting = spatialCardShadows(false, false, kAccent);
    // The cases run from the strongest state to the weakest: dragged beats drop target, which
    // beats selected, then hovered, then resting. The first case sets all four flags and still
    // gets the dragged style, and "selected quiet" is also hovered. Quiet cards have a shadow only
    // while dragged. A resting quiet card has an ink border of alpha 0 but keeps the width 1.2,
    // the same as when hovered, so hovering changes the colour and not the width.
    const Case cases[] = {
        {"dragged quiet", A::quiet, {true, true, true, true}, false, bg, spatialAtAlpha(kInk, 0.22), 1.2, spatialLiftedShadows()},
        {"drop target quiet", A::quiet, {false, true, true, true}, false, spatialAtAlpha(kInk, 0.04), kAccent, 2, {}},
        {"drop target board", A::board, {false, true, false, false}, false, bg, kAccent, 2,
         {{spatialAtAlpha(kAccent, 0.18), {0, 0}, 0, 3}}},
        {"selected quiet", A::quiet, {false, false, true, true}, false, std::nullopt, spatialAtAlpha(kAccent, 0.5), 1.5, {}},
        {"selected paper", A::paper, {false, false, false, true}, false, bg, spatialAtAlpha(kAccent, 0.5), 1.5,
         spatialCardShadows(true, false, kAccent)},
        {"hovered quiet", A::quiet, {false, false, true, false}, false, spatialAtAlpha(kInk, 0.04), spatialAtAlpha(kInk, 0.22), 1.2, {}},
        {"hovered board", A::board, {false, false, true, false}, false, bg, spatialAtAlpha(kInk, 0.22), 1.2,
         spatialCardShadows(false, true, kAccent)},
        {"resting board", A::board, {}, false, bg, spatialAtAlpha(kAccent, 0.12), 1.2, resting},
        {"resting paper", A::paper, {}, false, bg, spatialAtAlpha(kInk, 0.14), 1.2, resting},
        {"resting quiet outlined", A::quiet, {}, true, std::nullopt, spatialAtAlpha(kInk, 0.1), 1.2, {}},
        {"resting quiet", A::quiet, {}, false, std::nullopt, spatialAtAlpha(kInk, 0), 1.2, {}},
    };
    for (const Case &c : cases) {
        const SpatialCardStyle s = spatialCardStyle(kAccent, c.appearance, kInk, kWhite, c.outlineQuiet, c.state);
        EXPECT_EQ(s.background, c.background) << c.name;
        EXPECT_EQ(s.border, c.border) << c.name;
        EXPECT_EQ(s.borderWidth, c.width) << c.name;
        EXPECT_EQ(s.shadows, c.shadows) << c.name;
    }
}

TEST(SpatialStyle, ShadowsAndBorderInk) {
    // Built from a float because QColor keeps 16 bits per channel and compares them exactly. The
    // nearest 8-bit alpha, 15 of 255, is about 0.0588 and would not equal 0.06.
    const QColor kShade6 = QColor::fromRgbF(0, 0, 0, 0.06f);
    // Both flags are set and the selected result wins: an accent glow first, then a neutral
    // shadow. Hovering or resting gives one neutral shadow.
    const auto sel = spatialCardShadows(true, true, kAccent);
    ASSERT_EQ(sel.size(), 2);
    EXPECT_EQ(sel[0], (SpatialBoxShadow{spatialAtAlpha(kAccent, 0.22), {0, 0}, 10, 0.5}));
    EXPECT_EQ(sel[1], (SpatialBoxShadow{kShade6, {0, 1}, 4, 0}));
    EXPECT_EQ(spatialCardShadows(false, true, kAccent), (QList<SpatialBoxShadow>{{kShade6, {0, 2}, 6, 0}}));
    EXPECT_EQ(spatialCardShadows(false, false, kAccent), (QList<SpatialBoxShadow>{{kShade6, {0, 1.5}, 5, 0}}));
    const auto lifted = spatialLiftedShadows();
    ASSERT_EQ(lifted.size(), 2);
    EXPECT_EQ(lifted[0].offset, QPointF(0, 10));
    EXPECT_EQ(lifted[0].blurRadius, 24);
    EXPECT_NEAR(lifted[0].color.alphaF(), 0.14, 0.003);
    // With both flags set the first one wins and the accent comes back unchanged. The second alone
    // gives 0.3, and neither gives 0.12.
    EXPECT_EQ(spatialBorderInk(kAccent, true, true), kAccent);
    EXPECT_NEAR(spatialBorderInk(kAccent, false, true).alphaF(), 0.3, 0.003);
    EXPECT_NEAR(spatialBorderInk(kAccent).alphaF(), 0.12, 0.003);
}

// --- presets ------------------------------------------------------------------------------------

TEST(SpatialPresets, TableInOrder) {
    QStringList ids;
    for (const auto &p : spatialCardPresets())
        ids << p.id;
    EXPECT_EQ(ids, (QStringList{"default", "alert", "success", "warning", "info", "idea", "focus", "minimal", "sticky",
                                "sketch", "emphasis"}));
    EXPECT_EQ(spatialCardPresets()[1].color, OptText("#FFCDD2"));
    EXPECT_EQ(spatialCardPresets()[1].shape, OptText("diamond"));
}

struct MatchCase {
    // The raw texts of a card, in the argument order of spatialCardPresetMatching.
    OptText color, frame, shape;
    const char *want; // nullptr: no match
};
class SpatialPresetMatch : public ::testing::TestWithParam<MatchCase> {};
TEST_P(SpatialPresetMatch, FirstPresetWithEqualSettings) {
    const auto got = spatialCardPresetMatching(GetParam().color, GetParam().frame, GetParam().shape);
    if (!GetParam().want) {
        // The message is evaluated only if the expectation fails, and then got does hold a preset,
        // so reading its id is valid.
        EXPECT_FALSE(got.has_value()) << got->id.toStdString();
        return;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->id, QString::fromLatin1(GetParam().want));
}
// Colours match in any case ("#fff9c4" finds "sticky"), but frames do not ("Sketch" finds
// nothing). A shape of "rounded" equals an unset shape, so both give "default". All three settings
// must agree: "#FFF9C4" with a sticky frame but no shape matches nothing, and the same colour with
// "none" and "circle" is "idea".
INSTANTIATE_TEST_SUITE_P(
    Cases, SpatialPresetMatch,
    ::testing::Values(MatchCase{QStringLiteral("#fff9c4"), QStringLiteral("sticky"), QStringLiteral("rect"), "sticky"},
                      MatchCase{QStringLiteral("#FFF9C4"), QStringLiteral("sticky"), OptText(), nullptr},
                      MatchCase{OptText(), OptText(), QStringLiteral("rounded"), "default"}, MatchCase{OptText(), OptText(), OptText(), "default"},
                      MatchCase{QStringLiteral("#ffcdd2"), QStringLiteral("solid"), QStringLiteral("diamond"), "alert"},
                      MatchCase{OptText(), QStringLiteral("sketch"), OptText(), "sketch"},
                      MatchCase{OptText(), QStringLiteral("Sketch"), OptText(), nullptr},
                      MatchCase{QStringLiteral("#FFF9C4"), QStringLiteral("none"), QStringLiteral("circle"), "idea"},
                      MatchCase{QStringLiteral("#C8E6C9"), QStringLiteral("solid"), QStringLiteral("rounded"), "success"}));

} // namespace
} // namespace zd

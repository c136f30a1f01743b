/*
 * Checks the tag chip on two levels. The rule tests call resolveDynamicStyle and computeLook
 * directly, passing style, time and scheme as plain arguments, so they need no window. The widget
 * tests show a chip, render it to an image or send it mouse and key events, and compare pixels,
 * size hints and callbacks. Small builders feed both: a TagStyle goes into TagChipOptions, and
 * those go to lookOf for a computed look or to Shown for a live chip. Tests that involve
 * animations wait for a signal or a condition instead of a fixed delay.
 */
#include "views/tags/tag_chip.h"

#include "core/tags/tag_style_colors.h"
#include "support/wait_until.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <cmath>
#include <limits>
#include <memory>

// GoogleTest finds PrintTo by argument-dependent lookup. QString is in the global namespace, so
// this overload has to be there too. Inside the anonymous namespace below it would not be found,
// and failures would print a QString some other way.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace zd;

namespace {

// Both units are in milliseconds, to match addMSecs and the leftMs field: 60 * 60 * 1000 =
// 3,600,000.
constexpr qint64 kHour = 3'600'000;
constexpr qint64 kMinute = 60'000;
// A fixed instant stands in for the current time, so a deadline written as kNow plus or minus some
// hours gives the same result on any day.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);

// Light and dark come from the same seed, so expectations for the two modes differ by the theme's
// brightness and not by its base colour.
ColorScheme scheme(bool dark) {
    const QColor seed = QColor::fromRgba(0xFF5B7553);
    return dark ? Theme::getDarkTheme(seed).colorScheme : Theme::getLightTheme(seed).colorScheme;
}

// Formats as AARRGGBB, padded to eight digits, so a fully transparent black reads 00000000 instead
// of a single 0. Alpha comes first, which lets a test cut it off with left(2).
QString argb(const QColor &c) { return QStringLiteral("%1").arg(c.rgba(), 8, 16, QLatin1Char('0')).toUpper(); }

// The default hex is the blue that the expected values in the variant table are built from.
// Changing it here means changing that table as well.
TagStyle styleOf(PillVariant variant, const QString &hex = QStringLiteral("#2563EB")) {
    TagStyle s;
    s.colorHex = hex;
    s.variant = variant;
    return s;
}

// Builds a style with time rules alone. An empty urgent or overdue colour means that rule sets no
// colour, and an empty window leaves the choice of window to the chip.
TagStyle timeStyle(std::optional<SemanticColor> urgent, std::optional<SemanticColor> overdue, bool pulse,
                   std::optional<qint64> window = std::nullopt) {
    TagStyle s;
    // This hex works as a marker: a test that still finds #112233 after resolving knows that no
    // time rule replaced the colour.
    s.colorHex = QStringLiteral("#112233");
    TimeBasedStyle t;
    t.urgentColor = urgent;
    t.overdueColor = overdue;
    t.pulseWhenUrgent = pulse;
    t.urgentWithinHours = window;
    // The members are positional: time rules, then state rules, then hierarchy rules. The tests
    // below fill the second or third slot in the same way.
    s.dynamic = DynamicStyle{t, std::nullopt, std::nullopt};
    return s;
}

// Passes kNow as the current time, so time rules in the options are judged against the same
// instant the deadlines are built from.
TagChipLook lookOf(TagChipOptions o, bool dark = false) { return TagChip::computeLook(o, scheme(dark), kNow); }

TagChipOptions styled(const TagStyle &style, QString label = QStringLiteral("Work")) {
    TagChipOptions o;
    o.label = std::move(label);
    o.style = style;
    return o;
}

// A chip on a plain light window, laid out at its size hint and shown.
struct Shown {
    // The window owns the chip through Qt's parent link, so chip below stays a plain pointer that
    // goes away with the window and must not be deleted separately.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    TagChip *chip = nullptr;

    explicit Shown(TagChipOptions o, bool dark = false) {
        window->resize(400, 120);
        chip = new TagChip(std::move(o), window.get());
        chip->setColorScheme(scheme(dark));
        chip->move(20, 20);
        // No layout manages the chip, so it has to be sized by hand. This comes after the colour
        // scheme is set and before the window is shown, so the first paint already has the final
        // geometry.
        chip->resize(chip->sizeHint());
        window->show();
        // EXPECT and not ASSERT, because the fatal GoogleTest macros return from the enclosing
        // function in a way a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The chip alone on a transparent image.
    QImage image() const {
        QImage img(chip->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory. Without this fill, the alpha tests would read
        // leftover bytes wherever the chip paints nothing.
        img.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps the widget's background out of the
        // image, so the alpha of a pixel is what the chip itself painted.
        chip->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    }
    // The pixel a few pixels inside the pill's left edge, on its middle line.
    QColor insideLeft() const {
        // Scans from the left because the pill need not start at column 0: a glow or a pulse
        // reserves room around it. The middle line avoids the rounded corners.
        const QImage img = image();
        const int y = img.height() / 2;
        int x = 0;
        while (x < img.width() && qAlpha(img.pixel(x, y)) == 0)
            ++x; // the first painted pixel of the pill
        // Three pixels further in gets past the antialiased edge. The clamp keeps the read inside
        // the image. If nothing was painted, x has reached the width and the last, transparent
        // pixel is returned.
        return img.pixelColor(std::min(x + 3, img.width() - 1), y);
    }
};

} // namespace

// ---- dynamic rules -----------------------------------------------------------------------------

struct DeadlineCase {
    const char *name;
    TagStyle style;
    // Time from kNow to the deadline. A negative value means the deadline has passed.
    qint64 leftMs;
    std::optional<SemanticColor> semantic; // none: the hex colour stays
    bool pulse;
};
class TagChipDeadline : public ::testing::TestWithParam<DeadlineCase> {};
// Runs the time rules of one table row and checks colour and pulse separately, since either can
// apply without the other.
TEST_P(TagChipDeadline, ColoursAndPulsesByTimeLeft) {
    const DeadlineCase &c = GetParam();
    const ResolvedTagStyle r =
        TagChip::resolveDynamicStyle(c.style, kNow.addMSecs(c.leftMs), kNow, false, 0, false);
    EXPECT_EQ(r.style.semantic, c.semantic) << c.name;
    if (c.semantic) {
        EXPECT_FALSE(r.style.colorHex.has_value()) << c.name;
        // The resolved colour must match a style that has nothing but the semantic colour, which
        // shows that the earlier hex has no influence left.
        EXPECT_EQ(argb(tagPrimaryColor(r.style, false)), argb(tagPrimaryColor(TagStyle::semanticStyle(*c.semantic), false)));
    } else {
        EXPECT_EQ(r.style.colorHex, QStringLiteral("#112233")) << c.name;
    }
    EXPECT_EQ(r.pulse, c.pulse) << c.name;
    // Opacity belongs to the completed-state rules, and these styles have none, so the result must
    // leave it unset.
    EXPECT_FALSE(r.opacity.has_value());
    // Everything else is carried over.
    EXPECT_EQ(r.style.dynamic, c.style.dynamic);
    EXPECT_EQ(r.style.variant, c.style.variant);
}
// The rows sit on the edges of the rules. Time left counts in whole hours: 24h59m is 24 and falls
// in the default window, while 25h does not. A window of 2 excludes 3 hours. An overdue tag
// without an overdue colour keeps its hex and does not borrow the urgent colour. Minus 30 minutes
// would truncate to 0 hours, so overdue cannot be told from the hour count.
INSTANTIATE_TEST_SUITE_P(
    Table, TagChipDeadline,
    ::testing::Values(
        DeadlineCase{"overdue 30 min", timeStyle(SemanticColor::warning, SemanticColor::danger, true), -30 * kMinute,
                     SemanticColor::danger, true},
        DeadlineCase{"overdue without overdue colour keeps hex", timeStyle(SemanticColor::warning, {}, false),
                     -30 * kMinute, std::nullopt, false},
        DeadlineCase{"24h59m counts as 24 hours", timeStyle(SemanticColor::warning, SemanticColor::danger, false),
                     24 * kHour + 59 * kMinute, SemanticColor::warning, false},
        DeadlineCase{"25 hours is not urgent", timeStyle(SemanticColor::warning, SemanticColor::danger, true),
                     25 * kHour, std::nullopt, false},
        DeadlineCase{"own window", timeStyle(SemanticColor::warning, {}, true, 2), 3 * kHour, std::nullopt, false},
        DeadlineCase{"urgent colour unset still pulses", timeStyle({}, SemanticColor::danger, true), 2 * kHour,
                     std::nullopt, true},
        DeadlineCase{"urgent without pulse flag", timeStyle(SemanticColor::info, {}, false), kHour,
                     SemanticColor::info, false}));

TEST(TagChipDynamic, NoDeadlineOrNoRulesChangesNothing) {
    const TagStyle s = timeStyle(SemanticColor::warning, SemanticColor::danger, true);
    // A completed task at depth 3 is passed on purpose. The style has time rules but no state or
    // hierarchy rules, and with no deadline the time rules have nothing to work on either.
    const ResolvedTagStyle r = TagChip::resolveDynamicStyle(s, std::nullopt, kNow, true, 3, false);
    EXPECT_EQ(r.style, s);
    EXPECT_FALSE(r.pulse);
    const TagStyle plain = styleOf(PillVariant::soft);
    // The reverse case: the deadline passed a minute ago, but the style carries no rules, so
    // nothing may react to it.
    const ResolvedTagStyle p = TagChip::resolveDynamicStyle(plain, kNow.addSecs(-60), kNow, true, 3, false);
    EXPECT_EQ(p.style, plain);
    EXPECT_FALSE(p.pulse);
    EXPECT_FALSE(p.opacity.has_value());
}

struct DepthCase {
    int depth;
    double percent;
    double lightness; // negative: the style stays as it is
};
class TagChipDepth : public ::testing::TestWithParam<DepthCase> {};
// Darkening lowers the HSL lightness of the hex colour and keeps its hue. The result is stored as
// a hex, and the semantic colour is dropped so that it cannot hide the darker one.
TEST_P(TagChipDepth, DarkensPerLevelWithinBounds) {
    TagStyle s;
    // Hex and semantic colour are both set, so the hue check at the end proves that the hex is
    // what gets darkened.
    s.semantic = SemanticColor::danger;
    s.colorHex = colorToHex(QColor::fromHslF(0.6f, 0.5f, 0.5f));
    HierarchyStyle h;
    h.depthDarkenPercent = GetParam().percent;
    s.dynamic = DynamicStyle{std::nullopt, std::nullopt, h};
    const ResolvedTagStyle r = TagChip::resolveDynamicStyle(s, std::nullopt, kNow, false, GetParam().depth, false);
    if (GetParam().lightness < 0) {
        // With depth 0 or 0 percent the whole style is compared, so the semantic colour must
        // survive when there is nothing to darken.
        EXPECT_EQ(r.style, s);
        return;
    }
    ASSERT_TRUE(r.style.colorHex.has_value());
    EXPECT_FALSE(r.style.semantic.has_value());
    const QColor c = *hexToColor(*r.style.colorHex);
    // The tolerance covers the trip through a hex string, which rounds each channel to 8 bits.
    EXPECT_NEAR(c.lightnessF(), GetParam().lightness, 0.01);
    EXPECT_NEAR(c.hslHueF(), 0.6, 0.01);
}
// Lightness starts at 0.5. Three levels of 10 percent give 0.5 - 0.3 = 0.2. Ten levels would give
// -0.5, which is held at the floor of 0.05 so the colour does not turn fully black.
INSTANTIATE_TEST_SUITE_P(Table, TagChipDepth,
                         ::testing::Values(DepthCase{3, 10, 0.2}, DepthCase{10, 10, 0.05}, DepthCase{1, 0, -1},
                                           DepthCase{0, 10, -1}));

struct OpacityCase {
    bool completed;
    std::optional<double> completedOpacity;
    std::optional<double> styleOpacity;
    // The opacity the look asks for. No value means the chip is painted directly, without an
    // opacity layer.
    std::optional<double> drawn;
};
class TagChipOpacity : public ::testing::TestWithParam<OpacityCase> {};
TEST_P(TagChipOpacity, CompletedOpacityWinsAndOneDrawsNoLayer) {
    TagStyle s = styleOf(PillVariant::soft);
    s.opacity = GetParam().styleOpacity;
    StateBasedStyle st;
    st.completedOpacity = GetParam().completedOpacity;
    s.dynamic = DynamicStyle{std::nullopt, st, std::nullopt};
    TagChipOptions o = styled(s);
    o.isCompleted = GetParam().completed;
    EXPECT_EQ(lookOf(o).opacity, GetParam().drawn);
}
// The last three rows cover the limits: 1.0 counts as no layer, nothing set also gives no layer,
// and -3.0 is clamped to 0.0 instead of being dropped.
INSTANTIATE_TEST_SUITE_P(Table, TagChipOpacity,
                         ::testing::Values(OpacityCase{true, 0.5, 0.8, 0.5}, OpacityCase{false, 0.5, 0.8, 0.8},
                                           OpacityCase{false, 0.5, 1.0, std::nullopt},
                                           OpacityCase{true, std::nullopt, std::nullopt, std::nullopt},
                                           OpacityCase{false, std::nullopt, -3.0, 0.0}));

TEST(TagChipDynamic, CompletedStrikesThroughOnlyWhenAsked) {
    TagStyle s = styleOf(PillVariant::soft);
    StateBasedStyle st;
    st.completedStrikethrough = true;
    s.dynamic = DynamicStyle{std::nullopt, st, std::nullopt};
    TagChipOptions o = styled(s);
    EXPECT_FALSE(lookOf(o).strikeOut);
    o.isCompleted = true;
    EXPECT_TRUE(lookOf(o).strikeOut);
    // The chip is still completed here, but the new style has no state rule, so the line through
    // the label must go: it takes both the rule and the state.
    o.style = styleOf(PillVariant::soft);
    EXPECT_FALSE(lookOf(o).strikeOut);
}

// ---- variants ----------------------------------------------------------------------------------

TEST(TagChipVariants, NoStyleIsFilledOrSoftInTheColourHex) {
    // The style stays unset, so the chip falls back to the colorHex and filled fields of the
    // options themselves.
    TagChipOptions o;
    o.label = QStringLiteral("x");
    o.colorHex = QStringLiteral("#DC2626");
    o.filled = true;
    TagChipLook look = lookOf(o);
    EXPECT_EQ(look.variant, PillVariant::filled);
    EXPECT_EQ(argb(look.fill), QStringLiteral("FFDC2626"));
    o.filled = false;
    look = lookOf(o);
    EXPECT_EQ(look.variant, PillVariant::soft);
    EXPECT_EQ(argb(look.fill), argb(TagColorUtils::getProColors(QColor::fromRgba(0xFFDC2626), false).bg));
}

struct VariantCase {
    const char *name;
    PillVariant variant;
    bool dark;
    bool selected;
    const char *fill;   // ARGB; "" for the gradient
    const char *border; // ARGB or "" for none
};
class TagChipVariantLook : public ::testing::TestWithParam<VariantCase> {};
// One table row gives a variant, a mode and a selection state; the look must then have the listed
// fill and border. A border counts as present when its width is above zero, whatever its colour
// field holds.
TEST_P(TagChipVariantLook, ResolvesFillBorderAndReadableContent) {
    const VariantCase &c = GetParam();
    TagChipOptions o = styled(styleOf(c.variant));
    o.selected = c.selected;
    const TagChipLook look = lookOf(o, c.dark);
    const ColorScheme sc = scheme(c.dark);
    if (*c.fill) {
        EXPECT_EQ(argb(look.fill), QString::fromLatin1(c.fill)) << c.name;
    }
    EXPECT_EQ(look.borderWidth > 0 ? argb(look.borderColor) : QString(), QString::fromLatin1(c.border)) << c.name;
    // Content stays readable on the pill over the surface (the glass and gradient inks are fixed).
    if (c.variant != PillVariant::glass && c.variant != PillVariant::gradient) {
        // Many fills are translucent, so contrast is measured against the fill blended over the
        // surface, the colour actually seen. The limit is a little below the 4.5 that the
        // selection test below passes to readableTint.
        EXPECT_GE(contrastRatio(look.content, alphaBlend(look.fill, sc.surface)), 4.4) << c.name;
    }
}
// The first two digits are the alpha laid on the tag colour. Soft goes from 14 (20/255, about 8%)
// to 40 (64/255, about 25%) when selected, and outlined from nothing to 26 (38/255, about 15%).
// Dark glass is the exception: its fill is white at 1A, about 10%, while its border keeps the tag
// colour.
INSTANTIATE_TEST_SUITE_P(
    Table, TagChipVariantLook,
    ::testing::Values(VariantCase{"filled", PillVariant::filled, false, false, "FF2563EB", ""},
                      VariantCase{"filled selected light", PillVariant::filled, false, true, "FF2563EB", ""},
                      VariantCase{"outlined", PillVariant::outlined, false, false, "00000000", "FF2563EB"},
                      VariantCase{"outlined selected", PillVariant::outlined, false, true, "262563EB", "FF2563EB"},
                      VariantCase{"soft", PillVariant::soft, false, false, "142563EB", ""},
                      VariantCase{"soft selected", PillVariant::soft, false, true, "402563EB", ""},
                      VariantCase{"soft dark", PillVariant::soft, true, false, "1A2563EB", ""},
                      VariantCase{"ghost", PillVariant::ghost, false, false, "00000000", ""},
                      VariantCase{"ghost selected", PillVariant::ghost, true, true, "1A2563EB", ""},
                      VariantCase{"glass light", PillVariant::glass, false, false, "1A2563EB", "332563EB"},
                      VariantCase{"glass dark", PillVariant::glass, true, false, "1AFFFFFF", "332563EB"},
                      VariantCase{"gradient", PillVariant::gradient, false, false, "", ""}));

// In light mode a selected filled chip gets white ink. In dark mode it gives up the tag colour for
// the scheme's primary container, and its ink is derived from that container.
TEST(TagChipVariants, FilledSelectionInks) {
    TagChipOptions o = styled(styleOf(PillVariant::filled, QStringLiteral("#2563EB")));
    o.selected = true;
    EXPECT_EQ(argb(lookOf(o, false).content), QStringLiteral("FFFFFFFF"));
    const ColorScheme dark = scheme(true);
    const TagChipLook d = lookOf(o, true);
    EXPECT_EQ(argb(d.fill), argb(dark.primaryContainer));
    // The ink is adjusted against the container blended over the surface, so the expected value
    // has to be built from the same blend.
    EXPECT_EQ(argb(d.content), argb(readableTint(dark.onPrimaryContainer,
                                                   alphaBlend(dark.primaryContainer, dark.surface), 4.5, true)));
}

TEST(TagChipVariants, BackgroundAndTextHexOnlyForPlainVariants) {
    for (PillVariant v : {PillVariant::filled, PillVariant::outlined, PillVariant::soft, PillVariant::ghost,
                          PillVariant::glass, PillVariant::gradient}) {
        TagStyle s = styleOf(v);
        s.bgHex = QStringLiteral("#FFEE00");
        s.textHex = QStringLiteral("#010203");
        const TagChipLook look = lookOf(styled(s));
        const bool plain = v != PillVariant::glass && v != PillVariant::gradient;
        // Comparing the match with plain checks both directions at once: the four plain variants
        // must take the given hex, and glass and gradient must ignore it.
        EXPECT_EQ(argb(look.fill) == QStringLiteral("FFFFEE00"), plain) << int(v);
        EXPECT_EQ(argb(look.content) == QStringLiteral("FF010203"), plain) << int(v);
    }
}

// Without a gradient spec the chip makes its own two stops at 135 degrees: the tag colour, then
// the same colour with 0.2 less HSL lightness. For #3B82F6 that is about 0.60 down to 0.40.
TEST(TagChipVariants, GradientWithoutSpecRunsFromPrimaryToDarker) {
    TagStyle s = styleOf(PillVariant::gradient, QStringLiteral("#3B82F6"));
    s.elevation = 3;
    const TagChipLook look = lookOf(styled(s));
    ASSERT_TRUE(look.gradient.has_value());
    EXPECT_EQ(look.gradient->angle, 135);
    EXPECT_EQ(look.gradient->type, GradientType::linear);
    ASSERT_EQ(look.gradient->colors.size(), 2);
    EXPECT_EQ(look.gradient->colors[0], QStringLiteral("#3B82F6"));
    const QColor darker = *hexToColor(look.gradient->colors[1]);
    EXPECT_NEAR(darker.lightnessF(), QColor::fromRgba(0xFF3B82F6).lightnessF() - 0.2, 0.01);
    EXPECT_EQ(argb(look.content), QStringLiteral("FFFFFFFF"));
    // 4D is 77/255, so the shadow is the tag colour at about 30%. Elevation 3 then moves it down
    // by 3 and blurs it by 2 * 3 = 6.
    EXPECT_EQ(argb(look.shadowColor), QStringLiteral("4D3B82F6"));
    EXPECT_EQ(look.shadowOffset, QPointF(0, 3));
    EXPECT_EQ(look.shadowBlur, 6);
    EXPECT_EQ(look.borderWidth, 0);
}

TEST(TagChipVariants, ShapeRadiusAndOwnRadius) {
    TagStyle s = styleOf(PillVariant::soft);
    s.shape = PillShape::capsule;
    EXPECT_EQ(lookOf(styled(s)).radius, 999);
    s.shape = PillShape::square;
    EXPECT_EQ(lookOf(styled(s)).radius, 0);
    // The square shape is still set, so getting 3 shows that an explicit radius beats the one the
    // shape implies.
    s.borderRadius = 3;
    EXPECT_EQ(lookOf(styled(s)).radius, 3);
}

// ---- content row -------------------------------------------------------------------------------

struct WeightCase {
    std::optional<qint64> stored;
    int drawn;
};
class TagChipWeight : public ::testing::TestWithParam<WeightCase> {};
// Stored weights may be any integer. The look cuts them down to whole hundreds and holds them
// between 100 and 900.
TEST_P(TagChipWeight, HundredsClampedToOneToNine) {
    TagStyle s = styleOf(PillVariant::soft);
    s.fontWeight = GetParam().stored;
    EXPECT_EQ(lookOf(styled(s)).fontWeight, GetParam().drawn);
}
// 450 becomes 400, so the value is cut and not rounded. 50 would be cut to 0 and is raised to 100.
// A missing weight gives 500.
INSTANTIATE_TEST_SUITE_P(Table, TagChipWeight,
                         ::testing::Values(WeightCase{450, 400}, WeightCase{50, 100}, WeightCase{1200, 900},
                                           WeightCase{std::nullopt, 500}, WeightCase{-700, 100}));

struct LeadCase {
    const char *name;
    TagIcon icon;
    std::optional<int> count;
    TagChipLook::Lead lead;
    const char *text;
};
class TagChipLead : public ::testing::TestWithParam<LeadCase> {};
// An icon takes the leading slot before a count does, even an icon that cannot be drawn.
TEST_P(TagChipLead, IconBeforeCount) {
    TagStyle s = styleOf(PillVariant::soft);
    s.icon = GetParam().icon;
    TagChipOptions o = styled(s);
    o.count = GetParam().count;
    const TagChipLook look = lookOf(o);
    EXPECT_EQ(look.lead, GetParam().lead) << GetParam().name;
    EXPECT_EQ(look.leadText, QString::fromUtf8(GetParam().text)) << GetParam().name;
}
// Counts above 99 are shortened to 99+. An unknown icon name or a custom icon gives a blank lead,
// and the count of 5 still stays hidden. Icon names are case-sensitive: work is found, Work is
// not.
INSTANTIATE_TEST_SUITE_P(
    Table, TagChipLead,
    ::testing::Values(LeadCase{"count 99", {}, 99, TagChipLook::Lead::count, "99"},
                      LeadCase{"count 100", {}, 100, TagChipLook::Lead::count, "99+"},
                      LeadCase{"no count", {}, std::nullopt, TagChipLook::Lead::none, ""},
                      LeadCase{"emoji hides count", TagIcons::emoji(QStringLiteral("🔥")), 5,
                               TagChipLook::Lead::emoji, "🔥"},
                      LeadCase{"material", TagIcon::material(QStringLiteral("work")), 5, TagChipLook::Lead::glyph,
                               "\xEE\xA5\x83"},
                      LeadCase{"unknown material", TagIcon::material(QStringLiteral("Work")), 5,
                               TagChipLook::Lead::blank, ""},
                      LeadCase{"custom", TagIcon{TagIconType::custom, QStringLiteral("x"), std::nullopt}, 5,
                               TagChipLook::Lead::blank, ""}));

TEST(TagChipContent, IconColourAndGapsShapeTheSize) {
    TagStyle s = styleOf(PillVariant::soft);
    // Widths are compared as differences between chips with the same label, so the label's
    // font-dependent width cancels out and exact pixel counts can be tested.
    TagChip plain(styled(s));
    s.icon = TagIcon{TagIconType::custom, QStringLiteral("x"), std::nullopt};
    TagChip custom(styled(s));
    EXPECT_EQ(custom.sizeHint().width() - plain.sizeHint().width(), 4); // the empty gap stays
    s.icon = TagIcon::material(QStringLiteral("star"));
    s.icon.color = QStringLiteral("#00FF00");
    TagChip material(styled(s));
    // The icon is 14 wide and the gap 4. The custom icon above draws nothing and so adds the gap
    // alone.
    EXPECT_EQ(material.sizeHint().width() - plain.sizeHint().width(), 14 + 4);
    EXPECT_EQ(argb(material.look().leadColor), QStringLiteral("FF00FF00"));

    TagChipOptions dense = styled(styleOf(PillVariant::soft));
    dense.dense = true;
    EXPECT_LT(TagChip(dense).sizeHint().height(), plain.sizeHint().height());
    TagChipOptions large = styled(styleOf(PillVariant::soft));
    large.tokens = TagThemeTokens::large();
    EXPECT_GT(TagChip(large).sizeHint().height(), plain.sizeHint().height());
}

TEST(TagChipContent, LabelIsTrimmedAndShrinksFirst) {
    TagStyle s = styleOf(PillVariant::soft);
    s.icon = TagIcon::material(QStringLiteral("star"));
    TagChip chip(styled(s, QStringLiteral("  a rather long tag name  ")));
    EXPECT_EQ(chip.look().label, QStringLiteral("a rather long tag name"));
    // The minimum must be more than 40 pixels below the full width, so the label really gives way.
    // The floor below is two paddings of 8, the icon of 14 and its gap of 4, 34 in all, plus
    // something for the ellipsis.
    EXPECT_LT(chip.minimumSizeHint().width(), chip.sizeHint().width() - 40);
    // Icon, padding and the ellipsis keep their room.
    EXPECT_GT(chip.minimumSizeHint().width(), 2 * 8 + 14 + 4);
}

// ---- clamped numbers ---------------------------------------------------------------------------

TEST(TagChipClamp, HugeStyleNumbersPaintInsideBoundsAndStayStored) {
    // The gradient variant with a glow, a shadow and a capsule shape sends the oversized numbers
    // through several parts of the look and then through a real paint.
    TagStyle s = styleOf(PillVariant::gradient);
    s.fontScale = 1e9;
    s.glowIntensity = 1e6;
    s.elevation = 1e7;
    s.borderWidth = 5e5;
    s.letterSpacing = 1e8;
    s.shape = PillShape::capsule;
    Shown shown(styled(s));
    const TagChipLook &look = shown.chip->look();
    // The clamp applies to the factor, not to the result: a base size of 12 is multiplied by the
    // largest allowed scale. Glow blur (8 per unit) and shadow blur (2 per unit) work the same
    // way.
    EXPECT_EQ(look.fontPx, 12 * TagChip::kMaxFontScale);
    EXPECT_EQ(look.glowBlur, 8 * TagChip::kMaxGlow);
    // The glow's alpha grows with its intensity and stops at full. At intensity 1 it is 80, as the
    // glow test further down shows.
    EXPECT_EQ(argb(look.glowColor).left(2), QStringLiteral("FF"));
    EXPECT_EQ(look.shadowBlur, 2 * TagChip::kMaxElevation);
    EXPECT_EQ(look.letterSpacing, TagChip::kMaxLetterSpacing);
    const QSize hint = shown.chip->sizeHint();
    EXPECT_LT(hint.width(), 1200);
    EXPECT_LT(hint.height(), 300);
    const QImage img = shown.image();
    EXPECT_FALSE(img.isNull());
    // The stored style is what the chip was given.
    ASSERT_TRUE(shown.chip->options().style.has_value());
    // Clamping happens while the look is computed and must not write back into the options,
    // otherwise showing a chip would change the user's stored style.
    EXPECT_EQ(shown.chip->options().style->fontScale, 1e9);
    EXPECT_EQ(shown.chip->options().style->glowIntensity, 1e6);
    EXPECT_EQ(shown.chip->options().style->elevation, 1e7);
}

TEST(TagChipClamp, TinyAndInvalidNumbersFallBack) {
    TagStyle s = styleOf(PillVariant::outlined);
    s.fontScale = -5;
    // NaN fails ordinary comparisons, so a plain range clamp may let it through. It has to be
    // caught separately and give the default border of 1.
    s.borderWidth = std::numeric_limits<double>::quiet_NaN();
    s.glowIntensity = -1;
    // Infinity, unlike NaN, has a direction, so it ends at the upper limit instead of falling back
    // to a default.
    s.elevation = std::numeric_limits<double>::infinity();
    const TagChipLook look = lookOf(styled(s));
    EXPECT_EQ(look.fontPx, 12 * TagChip::kMinFontScale);
    EXPECT_EQ(look.borderWidth, 1);
    EXPECT_FALSE(look.glowColor.isValid());
    // Outlined blurs its shadow by the elevation itself, while the gradient variant in the test
    // above doubles it.
    EXPECT_EQ(look.shadowBlur, TagChip::kMaxElevation);
}

// ---- rendering ---------------------------------------------------------------------------------

TEST(TagChipPaint, FilledPillShowsItsColour) {
    Shown shown(styled(styleOf(PillVariant::filled, QStringLiteral("#DC2626"))));
    EXPECT_EQ(argb(shown.insideLeft()), QStringLiteral("FFDC2626"));
}

TEST(TagChipPaint, OpacityLayerDimsTheWholeChip) {
    TagStyle s = styleOf(PillVariant::filled, QStringLiteral("#DC2626"));
    s.opacity = 0.5;
    Shown shown(styled(s));
    const QColor c = shown.insideLeft();
    // Half of 255 is 127.5. The small tolerances here and on the next line cover rounding, since
    // the image stores premultiplied colour and pixelColor divides the alpha out again.
    EXPECT_NEAR(c.alpha(), 128, 2);
    EXPECT_NEAR(c.red(), 0xDC, 3); // the colour stays, only alpha dims
}

TEST(TagChipPaint, GradientRunsAcrossThePill) {
    GradientSpec spec;
    spec.colors = {QStringLiteral("#FF0000"), QStringLiteral("#0000FF")};
    spec.angle = 0;
    TagStyle s = styleOf(PillVariant::gradient);
    s.gradient = spec;
    Shown shown(styled(s, QStringLiteral("i")));
    // A one-letter label in a chip 200 pixels wide leaves both ends free of text, so the two
    // samples below read the gradient and not the ink.
    shown.chip->resize(200, shown.chip->sizeHint().height());
    const QImage img = shown.image();
    const QColor left = img.pixelColor(3, img.height() / 2);
    const QColor right = img.pixelColor(img.width() - 5, img.height() / 2);
    EXPECT_GT(left.red(), left.blue());
    EXPECT_GT(right.blue(), right.red());
}

TEST(TagChipPaint, GlassBlursWhatLiesBehind) {
    // Shown is not used here, because the chip needs a sibling with a known pattern behind it.
    auto window = std::make_unique<QWidget>();
    window->resize(300, 100);
    // Sharp stripes behind the chip.
    class Stripes : public QWidget {
    public:
        using QWidget::QWidget;
        void paintEvent(QPaintEvent *) override {
            QPainter p(this);
            // Two black columns in every four, with the white between them coming from the
            // background fill. The average is a mid grey of about 128, which any strong blur
            // should approach.
            for (int x = 0; x < width(); x += 4)
                p.fillRect(x, 0, 2, height(), Qt::black);
        }
    };
    // Created before the chip on purpose: later siblings are stacked on top, so the stripes end up
    // behind the chip.
    auto *back = new Stripes(window.get());
    back->setAutoFillBackground(true);
    QPalette pal = back->palette();
    pal.setColor(QPalette::Window, Qt::white);
    back->setPalette(pal);
    back->resize(window->size());
    auto *chip = new TagChip(styled(styleOf(PillVariant::glass), QStringLiteral("glass")), window.get());
    chip->setColorScheme(scheme(false));
    chip->move(40, 30);
    chip->resize(chip->sizeHint());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The backdrop is not necessarily there once the window is exposed, so the test waits until
    // the chip has taken it.
    ASSERT_TRUE(test::waitUntil([&] { return !chip->backdrop().isNull(); }));
    const QImage backdrop = chip->backdrop();
    // Blurred stripes are a mid grey everywhere, neither black nor white.
    for (int x = 2; x < 8; ++x) {
        const QColor c = backdrop.pixelColor(x, backdrop.height() / 2);
        EXPECT_GT(c.red(), 60) << x;
        EXPECT_LT(c.red(), 200) << x;
    }
    // A plain variant takes no backdrop.
    chip->setOptions(styled(styleOf(PillVariant::soft)));
    EXPECT_TRUE(chip->backdrop().isNull());
}

TEST(TagChipPaint, DepthBarOnlyWithTheIndicator) {
    TagStyle s = styleOf(PillVariant::ghost, QStringLiteral("#000000"));
    HierarchyStyle h;
    h.showDepthIndicator = true;
    s.dynamic = DynamicStyle{std::nullopt, std::nullopt, h};
    TagChipOptions o = styled(s);
    o.depth = 2;
    TagChip withBar(o);
    o.depth = 0;
    TagChip top(o);
    EXPECT_TRUE(withBar.look().depthBar);
    EXPECT_FALSE(top.look().depthBar);
    // Both chips have the indicator switched on and differ in depth alone. At depth 2 the bar adds
    // its width of 2 and a gap of 4; at depth 0 it takes no room at all.
    EXPECT_EQ(withBar.sizeHint().width() - top.sizeHint().width(), 2 + 4);
}

// ---- selection and taps ------------------------------------------------------------------------

TEST(TagChipTap, SelectableChipAsksForTheOppositeState) {
    // An optional tells a callback that was not called from one called with false. It is declared
    // before the chip because the callback refers to it.
    std::optional<bool> asked;
    TagChipOptions o = styled(styleOf(PillVariant::soft));
    o.selectable = true;
    o.onSelected = [&](bool v) { asked = v; };
    Shown shown(o);
    QTest::mouseClick(shown.chip, Qt::LeftButton, {}, shown.chip->rect().center());
    EXPECT_EQ(asked, true);
    // The chip does not select itself: the caller rebuilds it.
    EXPECT_FALSE(shown.chip->options().selected);
    asked.reset();
    o.selected = true;
    // Plays the part of the caller, who answers the request by handing back options with the new
    // selection. From here on the chip asks for false.
    shown.chip->setOptions(o);
    QTest::mouseClick(shown.chip, Qt::LeftButton, {}, shown.chip->rect().center());
    EXPECT_EQ(asked, false);
    asked.reset();
    shown.chip->setFocus();
    // Space must do what a click does. The chip is still selected, so it again asks for false.
    QTest::keyClick(shown.chip, Qt::Key_Space);
    EXPECT_EQ(asked, false);
}

TEST(TagChipTap, TapCallbackWinsOverSelection) {
    int taps = 0;
    bool selectedCalled = false;
    TagChipOptions o = styled(styleOf(PillVariant::soft));
    o.selectable = true;
    o.onSelected = [&](bool) { selectedCalled = true; };
    // Both callbacks are set, so the test shows which one a click reaches: the tap runs and the
    // selection request is not sent.
    o.onTap = [&] { ++taps; };
    Shown shown(o);
    QTest::mouseClick(shown.chip, Qt::LeftButton, {}, shown.chip->rect().center());
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(selectedCalled);
    // A press that leaves the chip before release is no tap.
    QTest::mousePress(shown.chip, Qt::LeftButton, {}, shown.chip->rect().center());
    // The release is sent to the chip itself, but at a point 20 pixels beyond its right edge, as
    // happens when the pointer is dragged off before letting go.
    QTest::mouseRelease(shown.chip, Qt::LeftButton, {}, QPoint(shown.chip->width() + 20, 0));
    EXPECT_EQ(taps, 1);
    QTest::mouseClick(shown.chip, Qt::RightButton, {}, shown.chip->rect().center());
    EXPECT_EQ(taps, 1);
}

TEST(TagChipTap, ChipWithoutCallbacksLeavesClicksToItsRow) {
    class Row : public QWidget {
    public:
        using QWidget::QWidget;
        int clicks = 0;
        void mouseReleaseEvent(QMouseEvent *) override { ++clicks; }
    };
    auto row = std::make_unique<Row>();
    row->resize(300, 60);
    auto *chip = new TagChip(styled(styleOf(PillVariant::soft)), row.get());
    chip->resize(chip->sizeHint());
    row->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row.get()));
    // With this attribute Qt passes over the chip when it looks for the widget under the pointer,
    // so a row with its own click handling keeps working where a passive chip covers it.
    EXPECT_TRUE(chip->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(row.get(), Qt::LeftButton, {}, chip->geometry().center());
    EXPECT_EQ(row->clicks, 1);
}

TEST(TagChipTap, CallbackMayDeleteTheChip) {
    auto window = std::make_unique<QWidget>();
    // QPointer turns null when the object is destroyed, which is how the last line sees the
    // deletion. The callback captures it by reference, so it can be set up before the chip exists.
    QPointer<TagChip> chip;
    TagChipOptions o = styled(styleOf(PillVariant::soft));
    o.onTap = [&] { delete chip.data(); };
    chip = new TagChip(o, window.get());
    chip->resize(chip->sizeHint());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The chip is destroyed while its own release handler is still running, so that handler must
    // not touch any member once the callback has returned.
    QTest::mouseClick(chip.data(), Qt::LeftButton, {}, chip->rect().center());
    EXPECT_TRUE(chip.isNull());
}

TEST(TagChipSelection, CheckMarkSlotGrowsToIconPlusGap) {
    TagChipOptions o = styled(styleOf(PillVariant::soft));
    o.selectable = true;
    Shown shown(o);
    // Taken before selection, so the growth measured at the end is the check mark's slot alone:
    // icon 14 plus gap 4.
    const int unselected = shown.chip->sizeHint().width();
    o.selected = true;
    shown.chip->setOptions(o);
    auto *anim = shown.chip->findChild<QVariantAnimation *>();
    ASSERT_NE(anim, nullptr);
    // Waiting for finished makes sense only while the animation runs. Once it has ended the signal
    // will not come again, and the wait would time out.
    if (anim->state() == QAbstractAnimation::Running) {
        QSignalSpy finished(anim, &QAbstractAnimation::finished);
        ASSERT_TRUE(finished.wait(int(zd::test::kDefaultWaitTimeout.count())));
    }
    EXPECT_EQ(shown.chip->sizeHint().width() - unselected, 14 + 4);
    EXPECT_TRUE(shown.chip->look().showCheck);
    // Not selectable: no mark even when selected.
    o.selectable = false;
    // The options still say selected, so the missing mark is due to selectable being off.
    EXPECT_FALSE(lookOf(o).showCheck);
}

// ---- pulse -------------------------------------------------------------------------------------

TEST(TagChipPulse, UrgentChipPulsesWhileShown) {
    // The options carry a plain pointer to this clock. It is declared before the chip so that it
    // is destroyed after it.
    ManualClock clock(kNow.toMSecsSinceEpoch());
    TagChipOptions o = styled(timeStyle(SemanticColor::warning, SemanticColor::danger, true));
    // Two hours ahead lies inside the default 24-hour window, so the chip starts out urgent.
    o.deadline = kNow.addMSecs(2 * kHour);
    o.clock = &clock;
    Shown shown(o);
    ASSERT_NE(shown.chip->pulseAnimation(), nullptr);
    EXPECT_EQ(shown.chip->pulseAnimation()->state(), QAbstractAnimation::Running);
    // A loop count of -1 makes a Qt animation repeat until it is stopped.
    EXPECT_EQ(shown.chip->pulseAnimation()->loopCount(), -1);
    EXPECT_EQ(shown.chip->pulseAnimation()->duration(), 3000);
    // Both chips carry the same label, so its text cannot account for the extra width.
    EXPECT_GT(shown.chip->sizeHint().width(), TagChip(styled(styleOf(PillVariant::soft))).sizeHint().width());
    // The scale moves only when the animation ticks, so the test waits for the first growth before
    // it checks the upper limit of 1.05.
    ASSERT_TRUE(test::waitUntil([&] { return shown.chip->pulseScale() > 1.0; }));
    EXPECT_LE(shown.chip->pulseScale(), 1.05);
    shown.chip->hide();
    // Hiding drops the animation altogether and showing brings one back, so the test asks the chip
    // for it anew each time and keeps no pointer.
    EXPECT_EQ(shown.chip->pulseAnimation(), nullptr);
    // Urgency is judged when the chip is built.
    shown.chip->show();
    ASSERT_NE(shown.chip->pulseAnimation(), nullptr);
    clock.advance(48 * kHour); // now overdue by 46 hours: still pulsing
    // The options are the same as before. Setting them again makes the chip judge the deadline
    // against the clock that has just moved.
    shown.chip->setOptions(o);
    ASSERT_NE(shown.chip->pulseAnimation(), nullptr);
    o.deadline = kNow.addMSecs(100 * kHour); // 52 hours ahead: not urgent
    shown.chip->setOptions(o);
    EXPECT_EQ(shown.chip->pulseAnimation(), nullptr);
}

// ---- rebuilds and text direction ---------------------------------------------------------------

TEST(TagChipMorph, ShownChipMovesToItsNewColours) {
    TagChipOptions o = styled(styleOf(PillVariant::filled, QStringLiteral("#DC2626")));
    Shown shown(o);
    o.style = styleOf(PillVariant::filled, QStringLiteral("#2563EB"));
    shown.chip->setOptions(o);
    ASSERT_NE(shown.chip->morphAnimation(), nullptr);
    EXPECT_EQ(shown.chip->morphAnimation()->duration(), 200);
    // look() holds the target at once, while drawnLook() holds what is painted now. Straight after
    // setOptions no tick has run yet, so the old red must still be there; both checks have to come
    // before any wait.
    EXPECT_EQ(argb(shown.chip->drawnLook().fill), QStringLiteral("FFDC2626"));
    EXPECT_EQ(argb(shown.chip->look().fill), QStringLiteral("FF2563EB"));
    if (shown.chip->morphAnimation()->state() == QAbstractAnimation::Running) {
        QSignalSpy finished(shown.chip->morphAnimation(), &QAbstractAnimation::finished);
        ASSERT_TRUE(finished.wait(int(zd::test::kDefaultWaitTimeout.count())));
    }
    EXPECT_EQ(argb(shown.chip->drawnLook().fill), QStringLiteral("FF2563EB"));
    EXPECT_EQ(argb(shown.insideLeft()), QStringLiteral("FF2563EB"));

    // A hidden chip, or one whose pill is unchanged, just takes the new look.
    o.label = QStringLiteral("Other");
    shown.chip->setOptions(o);
    // A label change leaves the pill's colours alone, so there is nothing to blend and the earlier
    // animation must be gone too.
    EXPECT_EQ(shown.chip->morphAnimation(), nullptr);
    shown.chip->hide();
    o.style = styleOf(PillVariant::filled, QStringLiteral("#16A34A"));
    shown.chip->setOptions(o);
    EXPECT_EQ(shown.chip->morphAnimation(), nullptr);
    EXPECT_EQ(argb(shown.chip->drawnLook().fill), QStringLiteral("FF16A34A"));
}

TEST(TagChipDirection, RowMirrorsInRightToLeftText) {
    TagStyle s = styleOf(PillVariant::ghost);
    s.textHex = QStringLiteral("#000000");
    HierarchyStyle h;
    h.showDepthIndicator = true;
    s.dynamic = DynamicStyle{std::nullopt, std::nullopt, h};
    // With an empty label on a ghost pill the depth bar is the only thing painted, so any alpha
    // found on the middle line belongs to it.
    TagChipOptions o = styled(s, QString());
    o.depth = 1;
    Shown shown(o);
    const int w = shown.chip->width();
    const int pad = shown.chip->look().tokens.paddingH;
    auto barAt = [&](const QImage &img, int x) { return qAlpha(img.pixel(x, img.height() / 2)) > 0; };
    const QImage ltr = shown.image();
    EXPECT_TRUE(barAt(ltr, pad));
    // The pill leaves its last pixel column free, hence the first -1; the second turns the edge
    // into a pixel index. With a width of 40 and a padding of 8, the mirrored bar's outer column
    // is 40 - 1 - 8 - 1 = 30.
    EXPECT_FALSE(barAt(ltr, w - 1 - pad - 1));
    shown.chip->setLayoutDirection(Qt::RightToLeft);
    const QImage rtl = shown.image();
    EXPECT_FALSE(barAt(rtl, pad));
    EXPECT_TRUE(barAt(rtl, w - 1 - pad - 1));
}

TEST(TagChipDirection, MirroringGlyphsFlipInRightToLeftText) {
    TagStyle s = styleOf(PillVariant::ghost);
    s.textHex = QStringLiteral("#000000");
    s.icon = TagIcon::material(QStringLiteral("trending"));
    Shown shown(styled(s, QString()));
    ASSERT_TRUE(shown.chip->look().leadMirrors);
    const int icon = shown.chip->look().tokens.iconSize;
    const int pad = shown.chip->look().tokens.paddingH;
    const int w = shown.chip->width() - 1; // the pill leaves its last pixel column free
    // Cuts out just the icon's box, which starts after the left padding. The right-to-left copy
    // below takes the box at the mirrored place, so the two crops can be compared pixel by pixel.
    const QImage ltr = shown.image().copy(pad, 0, icon, shown.chip->height());
    shown.chip->setLayoutDirection(Qt::RightToLeft);
    const QImage rtl = shown.image().copy(w - pad - icon, 0, icon, shown.chip->height());
    // Counts pixels whose alpha differs by more than 96 of 255. That ignores the slight
    // antialiasing changes a mirrored drawing may bring. Both images must have the same size.
    auto differing = [](const QImage &a, const QImage &b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 96;
        return n;
    };
    const QImage mirroredLtr = ltr.mirrored(true, false);
    // The comparison below means something only if the glyph differs from its own mirror image, so
    // this stops early and names the cause.
    ASSERT_GT(differing(ltr, mirroredLtr), 10) << "the glyph is not drawn or is symmetric";
    // The right-to-left icon has to be much closer to the mirrored original than the unmirrored
    // one is. If those two differ in 40 pixels, at most 9 may differ here.
    EXPECT_LT(differing(rtl, mirroredLtr), differing(ltr, mirroredLtr) / 4);
}

TEST(TagChipPress, PressShowsTheSplashUntilRelease) {
    TagChipOptions o = styled(styleOf(PillVariant::ghost, QStringLiteral("#000000")), QString());
    // The callback does nothing, but it has to be set: a chip without callbacks lets mouse events
    // pass and would show no splash.
    o.onTap = [] {};
    Shown shown(o);
    const QPoint inside(3, shown.chip->height() / 2);
    // An unlabelled ghost pill paints nothing at rest, so any alpha at this point after the press
    // comes from the splash.
    EXPECT_EQ(qAlpha(shown.image().pixel(inside)), 0);
    QTest::mousePress(shown.chip, Qt::LeftButton, {}, shown.chip->rect().center());
    EXPECT_GT(qAlpha(shown.image().pixel(inside)), 0);
    QTest::mouseRelease(shown.chip, Qt::LeftButton, {}, shown.chip->rect().center());
    EXPECT_EQ(qAlpha(shown.image().pixel(inside)), 0);
}

TEST(TagChipPaint, GlowShinesAroundThePillInItsColour) {
    TagStyle s = styleOf(PillVariant::filled, QStringLiteral("#DC2626"));
    s.glowIntensity = 1;
    Shown shown(styled(s));
    const TagChipLook &look = shown.chip->look();
    // Alpha 80 is 128/255, so intensity 1 gives a half-opaque glow in the tag colour, with a blur
    // of 8 and a spread of 2.
    EXPECT_EQ(argb(look.glowColor), QStringLiteral("80DC2626"));
    EXPECT_EQ(look.glowBlur, 8);
    EXPECT_EQ(look.glowSpread, 2);
    const QImage img = shown.image();
    // The glow widens the chip equally on both sides, so half the difference to the same chip
    // without a glow is where the pill begins.
    const int margin = (shown.chip->width() - TagChip(styled(styleOf(PillVariant::filled))).sizeHint().width()) / 2;
    // Fatal on purpose: with a smaller margin the sample three pixels outside the pill could fall
    // off the image.
    ASSERT_GE(margin, 8);
    const QColor halo = img.pixelColor(margin - 3, img.height() / 2);
    EXPECT_GT(halo.alpha(), 0);
    EXPECT_LT(halo.alpha(), 255);
    EXPECT_GT(halo.red(), halo.blue());
    // Two paints give the same picture (the blurred glow is kept between them).
    EXPECT_EQ(shown.image(), img);
}

TEST(TagChipPaint, NarrowChipElidesTheLabelAndKeepsItsIcon) {
    TagStyle s = styleOf(PillVariant::ghost);
    s.textHex = QStringLiteral("#000000");
    s.icon = TagIcon::material(QStringLiteral("trending"));
    Shown shown(styled(s, QStringLiteral("a label far too long for the room it gets")));
    const int pad = shown.chip->look().tokens.paddingH;
    const int icon = shown.chip->look().tokens.iconSize;
    const QImage full = shown.image();
    // Twenty pixels above the minimum is far too little for the text but leaves room for a few
    // letters before the ellipsis. The height stays the same so the crops below can be compared.
    shown.chip->resize(shown.chip->minimumSizeHint().width() + 20, shown.chip->height());
    const QImage narrow = shown.image();
    // The left padding and the icon must be identical down to the pixel, which shows that the
    // label alone gave up its width.
    EXPECT_EQ(narrow.copy(0, 0, pad + icon, narrow.height()), full.copy(0, 0, pad + icon, full.height()));
    // Nothing is drawn in the right padding: the label stops before it.
    for (int x = narrow.width() - pad + 1; x < narrow.width(); ++x)
        for (int y = 0; y < narrow.height(); ++y)
            ASSERT_EQ(qAlpha(narrow.pixel(x, y)), 0) << x << "," << y;
    // Some of the label is still shown.
    int inked = 0;
    // Starts after the icon and its gap of 4, so the ink counted here belongs to the label.
    // Without this check a label that vanished entirely would also pass the padding test above.
    for (int x = pad + icon + 4; x < narrow.width() - pad; ++x)
        inked += qAlpha(narrow.pixel(x, narrow.height() / 2)) > 0;
    EXPECT_GT(inked, 0);
}

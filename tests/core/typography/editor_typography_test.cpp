/*
 * Checks how blocks keep to the rows of ruled paper, how large headings may be and which empty
 * paragraphs take one row. An EditorTypography value carries the switches and the row height; the
 * wrapper functions read it and either put a block in a RuleUnitSnapper, which rounds its height
 * up to whole rows, or leave it without one. An image and its caption share a sink: the image's
 * reporter writes its height there during layout, and the caption counts it in when it snaps, on a
 * relayout that waits for the event loop.
 */
#include "core/typography/editor_typography.h"
#include "typography_test_support.h"

#include "folivane/layout/paragraph_component.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>

using namespace zd;
using namespace zd::test;

namespace {

TEST(RuleSnapping, HeightSnapTable) {
    // The leading is height already used above the block, and the sum is what gets rounded: 40 +
    // 30 = 70 goes up to 72, which leaves 32 for the block. A negative leading counts as 0, and a
    // unit of 0 or less returns the height unchanged.
    struct Case {
        double h, unit, leading, expected;
    } const cases[] = {
        {30, 24, 0, 48},  {48, 24, 0, 48}, {0, 24, 0, 0},     {1, 24, 0, 24},   {30, 24, 40, 32},
        {8, 24, 40, 8},   {30, 0, 40, 30}, {30, -24, 40, 30}, {30, 0, 0, 30},   {47.5, 24, 0, 48},
        {30, 24, -5, 48}, {0, 24, 24, 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(snapToRuleUnit(c.h, c.unit, c.leading), c.expected) << c.h << " " << c.unit << " " << c.leading;
}

TEST(RuleSnapping, InsetShiftTable) {
    // The shift moves the inset down to the next row line: 40 needs 8 to reach 48, and -8 needs 8
    // to reach 0. Insets within a small tolerance of a line count as on it, so 0.005 gives 0 and
    // not 23.995.
    struct Case {
        std::optional<double> inset;
        double unit, expected;
    } const cases[] = {
        {16.0, 24, 8}, {24.0, 24, 0}, {48.0, 24, 0}, {23.995, 24, 0}, {0.005, 24, 0},
        {std::nullopt, 24, 0}, {16.0, 0, 0}, {16.0, -24, 0}, {40.0, 24, 8}, {-8.0, 24, 8},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(ruleInsetShift(c.inset, c.unit), c.expected, 1e-9) << (c.inset ? *c.inset : -1) << " " << c.unit;
}

struct PlaceCase {
    const char *name;
    double childHeight;
    RuleUnitSnapper::Options options;
    double boxHeight;
    double childTop;
};

TEST(RuleSnapping, BoxSizesAndPlacesItsChild) {
    auto opts = [](double unit, bool bottom, std::optional<double> inset, bool center, bool stretch) {
        RuleUnitSnapper::Options o;
        o.ruleUnit = unit;
        o.alignBottom = bottom;
        o.contentInset = inset;
        o.center = center;
        o.stretch = stretch;
        return o;
    };
    // A child of 30 in a box of 48 leaves 18 to share out: bottom puts all of it above the child,
    // center 9. An inset shift is added before rounding, so 44 + 8 = 52 needs 72. Without a unit
    // the box keeps the child's height and the options have no effect.
    const PlaceCase cases[] = {
        {"top", 30, opts(24, false, {}, false, false), 48, 0},
        {"bottom", 30, opts(24, true, {}, false, false), 48, 18},
        {"bottom ignores the inset", 30, opts(24, true, 16.0, false, false), 48, 18},
        {"center", 30, opts(24, false, {}, true, false), 48, 9},
        {"inset shift", 30, opts(24, false, 16.0, false, false), 48, 8},
        {"inset shift grows the rows", 44, opts(24, false, 16.0, false, false), 72, 8},
        {"stretch wins over bottom", 30, opts(24, true, {}, false, true), 48, 0},
        {"stretch on whole rows is bottom", 48, opts(24, true, {}, false, true), 48, 0},
        {"no unit", 30, opts(0, true, 16.0, true, false), 30, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RuleUnitSnapper box("k", std::make_unique<FixedBlock>("k", 100, c.childHeight), c.options);
        const QSizeF size = box.layout(300);
        EXPECT_DOUBLE_EQ(size.height(), c.boxHeight);
        EXPECT_DOUBLE_EQ(size.width(), 100);
        EXPECT_DOUBLE_EQ(box.childTop(), c.childTop);
    }
}

TEST(RuleSnapping, CaptionFollowsItsImageAfterTheFrame) {
    ImageCaptionPairHeights heights;
    // Asking twice for one id must give the same sink, since that is how the reporter and the
    // caption meet.
    const auto sink = heights.sinkFor("cap");
    EXPECT_EQ(heights.sinkFor("cap"), sink);
    RuleUnitSnapper::Options options;
    options.ruleUnit = 24;
    options.leading = sink;
    RuleUnitSnapper caption("cap", std::make_unique<FixedBlock>("cap", 100, 30), options);
    EXPECT_DOUBLE_EQ(caption.layout(300).height(), 48);
    int relayouts = 0;
    caption.setLayoutInvalidator([&] { ++relayouts; });

    auto reporter = std::make_unique<LayoutHeightReporter>("img", std::make_unique<FixedBlock>("img", 100, 40), sink);
    EXPECT_FALSE(sink->value()) << "nothing before the image is laid out";
    reporter->layout(300);
    ASSERT_TRUE(sink->value());
    EXPECT_DOUBLE_EQ(*sink->value(), 40);
    EXPECT_EQ(relayouts, 0) << "not while the frame is laid out";
    // The relayout is posted and comes only when events are processed; asking for it at once would
    // invalidate a layout from within a layout.
    QCoreApplication::processEvents();
    EXPECT_EQ(relayouts, 1);
    EXPECT_DOUBLE_EQ(caption.layout(300).height(), 32) << "image and caption together take 72";

    // The image goes away: its reporter writes 0 and the caption snaps on its own.
    reporter.reset();
    // The sink outlives the reporter and must not keep the 40, or the caption would go on snapping
    // to an image that is gone.
    EXPECT_DOUBLE_EQ(*sink->value(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(relayouts, 2);
    EXPECT_DOUBLE_EQ(caption.layout(300).height(), 48);

    // A new sink: the old one is told 0, the new one the current height.
    auto other = std::make_shared<HeightNotifier>();
    auto first = std::make_shared<HeightNotifier>();
    LayoutHeightReporter moving("img", std::make_unique<FixedBlock>("img", 100, 25), first);
    moving.layout(300);
    moving.setSink(other);
    // Both values are there without another layout, so setSink passes on the height last measured.
    EXPECT_DOUBLE_EQ(*first->value(), 0);
    EXPECT_DOUBLE_EQ(*other->value(), 25);
}

EditorTypography ruled(double unit, bool unified, bool inkLocked = false) {
    EditorTypography t;
    t.ruledPaper = true;
    t.ruleUnit = unit;
    t.unifiedSpacing = unified;
    t.inkLayoutLocked = inkLocked;
    t.captionHeights = std::make_shared<ImageCaptionPairHeights>();
    return t;
}

TEST(RuleSnapping, WrappersChooseFromTheTypography) {
    auto block = [] { return std::make_unique<FixedBlock>("b", 100, 30); };
    // Null means the wrapper put no snapper around the block. The pointer reaches into the
    // component, so it is valid only as long as that lives.
    const auto options = [](const std::unique_ptr<folivane::Component> &c) -> const RuleUnitSnapper::Options * {
        auto *s = dynamic_cast<RuleUnitSnapper *>(c.get());
        return s ? &s->options() : nullptr;
    };
    EditorTypography flat;
    // A unit alone doesn't switch snapping on; ruledPaper must be set too.
    flat.ruleUnit = 24;
    EXPECT_FALSE(options(snapBlockToRuleUnit(nullptr, block())));
    EXPECT_FALSE(options(snapBlockToRuleUnit(&flat, block())));
    const EditorTypography noUnit = ruled(0, true);
    EXPECT_FALSE(options(snapBlockToRuleUnit(&noUnit, block())));
    EXPECT_FALSE(options(alignBlockToRule(&noUnit, block(), true)));
    EXPECT_FALSE(options(snapImageBlockToRuleUnit(&noUnit, block(), QStringLiteral("cap"))));

    const EditorTypography unified = ruled(24, true);
    const EditorTypography plain = ruled(24, false);
    const EditorTypography locked = ruled(24, true, true);
    auto s = snapBlockToRuleUnit(&unified, block(), false, nullptr, RuleFill::center);
    ASSERT_TRUE(options(s));
    EXPECT_TRUE(options(s)->center);
    s = snapBlockToRuleUnit(&unified, block(), false, nullptr, RuleFill::bottom);
    EXPECT_TRUE(options(s)->alignBottom);
    s = snapBlockToRuleUnit(&plain, block(), false, nullptr, RuleFill::center);
    EXPECT_FALSE(options(s)->center) << "without the unified rhythm the fill is top";
    s = snapBlockToRuleUnit(&locked, block(), false, nullptr, RuleFill::stretch);
    EXPECT_FALSE(options(s)->stretch) << "ink-locked layout does not align";
    s = snapBlockToRuleUnit(&plain, block(), true);
    EXPECT_TRUE(options(s)->alignBottom);

    // Under an ink lock snapBlockToRuleUnit still wraps the block and only drops the fill, but
    // alignBlockToRule adds no snapper at all.
    EXPECT_FALSE(options(alignBlockToRule(&locked, block())));
    s = alignBlockToRule(&plain, block(), false, 16.0);
    ASSERT_TRUE(options(s));
    EXPECT_EQ(options(s)->contentInset, 16.0);

    s = snapImageBlockToRuleUnit(&unified, block(), QStringLiteral("cap"));
    ASSERT_TRUE(options(s));
    EXPECT_TRUE(options(s)->center);
    s = snapImageBlockToRuleUnit(&plain, block(), std::nullopt);
    ASSERT_TRUE(options(s));
    EXPECT_FALSE(options(s)->center);
    // With a caption to follow and no unified rhythm the image keeps its 30 and only reports it,
    // and the caption makes up the whole rows. Under the unified rhythm the image is centred in
    // rows of its own even with a caption.
    s = snapImageBlockToRuleUnit(&plain, block(), QStringLiteral("cap"));
    ASSERT_NE(dynamic_cast<LayoutHeightReporter *>(s.get()), nullptr);
    s->layout(300);
    EXPECT_DOUBLE_EQ(*plain.captionHeights->sinkFor("cap")->value(), 30);

    EXPECT_DOUBLE_EQ(plain.blockMarginV(), 0);
    EditorTypography off;
    off.ruleUnit = 30;
    // Half a unit when neither ruled paper nor the unified rhythm is on; either of them brings the
    // margin to 0.
    EXPECT_DOUBLE_EQ(off.blockMarginV(), 15);
    off.unifiedSpacing = true;
    EXPECT_DOUBLE_EQ(off.blockMarginV(), 0);
    EXPECT_DOUBLE_EQ(ruleLineOffsetFor(20, 16, true), 20 + 16 * 0.17);
    EXPECT_DOUBLE_EQ(ruleLineOffsetFor(20, 16, false), 20 + 16 * 0.12);
}

TEST(EditorTypographyScope, NotifiesOnRealChangesOnly) {
    EditorTypographyScope scope;
    int heard = 0;
    scope.addListener([&] { ++heard; });
    EXPECT_EQ(EditorTypographyScope::maybeOf(&scope), nullptr);
    EXPECT_EQ(EditorTypographyScope::maybeOf(nullptr), nullptr);
    EditorTypography t = ruled(24, true);
    t.paperColor = QColor(255, 255, 255);
    scope.set(t);
    EXPECT_EQ(heard, 1);
    scope.set(t);
    EXPECT_EQ(heard, 1);
    t.paperColor = QColor(255, 255, 254);
    scope.set(t);
    EXPECT_EQ(heard, 2);
    t.captionHeights = std::make_shared<ImageCaptionPairHeights>();
    // Both registries are empty, so a comparison by content would stay silent here.
    scope.set(t);
    EXPECT_EQ(heard, 3) << "a new registry is a change by identity";
    ASSERT_NE(EditorTypographyScope::maybeOf(&scope), nullptr);
    EXPECT_EQ(EditorTypographyScope::maybeOf(&scope)->ruleUnit, 24);
}

TEST(HeadingRatios, Tables) {
    // Level 5 shows both flags at work: 1.1 in text, 1.2 in a list and 1.0 with the unified
    // rhythm. Levels outside 1 to 6 get 1.0.
    struct Case {
        int level;
        bool unified, list;
        double ratio;
    } const cases[] = {
        {5, false, false, 1.1}, {5, false, true, 1.2}, {5, true, false, 1.0},  {5, true, true, 1.0},
        {0, false, false, 1.0}, {0, true, false, 1.0}, {7, false, true, 1.0},  {1, false, false, 2.0},
        {2, false, true, 1.8},  {3, false, true, 1.6}, {4, false, false, 1.125}, {6, false, false, 1.0},
    };
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(headingRatio(c.level, c.unified, c.list), c.ratio) << c.level;

    // The row height less 1.5 is divided by 0.97 and by the body size 16: 24.5 / 0.97 / 16 is
    // about 1.579.
    const double expected26 = (26 - 1 - 0.5) / 0.97 / 16;
    EXPECT_NEAR(ruledHeadingRatio(1, 30, 16, 0), 28.5 / 0.97 / 16, 1e-9);
    EXPECT_NEAR(ruledHeadingRatio(1, 30, 16, 0), 1.836, 0.001);
    // Level 2 lies between 1.25, the ratio of level 3, and that of level 1, on the power curve
    // written out below for 24. At 30 the curve gives about 1.54, which is capped at 1.5.
    EXPECT_DOUBLE_EQ(ruledHeadingRatio(2, 30, 16, 0), 1.5);
    EXPECT_NEAR(ruledHeadingRatio(1, 26, 16, 0), expected26, 1e-9);
    EXPECT_NEAR(ruledHeadingRatio(1, 26, 16, 0), 1.579, 0.001);
    EXPECT_NEAR(ruledHeadingRatio(2, 26, 16, 0), 1.419, 0.001);
    // The formula used for 26 and 30 gives about 1.45 here, below the floor of 1.54.
    EXPECT_DOUBLE_EQ(ruledHeadingRatio(1, 24, 16, 0), 1.54);
    EXPECT_NEAR(ruledHeadingRatio(2, 24, 16, 0), 1.25 * std::pow(1.54 / 1.25, 0.5419), 0.001);
    EXPECT_NEAR(ruledHeadingRatio(2, 24, 16, 0), 1.400, 0.001);
    EXPECT_DOUBLE_EQ(ruledHeadingRatio(1, 0, 16, 0), 2.0);
    EXPECT_DOUBLE_EQ(ruledHeadingRatio(3, 24, 16, 0), 1.25);
    EXPECT_DOUBLE_EQ(ruledHeadingRatio(1, 300, 16, 0), 2.0) << "clamped above";
    // The second bound decides once the CJK shift pulls it below the first.
    EXPECT_NEAR(ruledHeadingRatio(1, 30, 16, -2), (30 - 0.17 * 16 - 4 - 0.75) / 0.87 / 16, 1e-9);

    EXPECT_DOUBLE_EQ(ruledH1Ratio(0), 2.0);
    EXPECT_DOUBLE_EQ(ruledH1Ratio(10), 1.75);
    // (20 - 3.37) / 0.83 / 11 is about 1.82 and stands; 10 would give 0.73 and is raised to 1.75,
    // 40 would give 4.01 and is held at 2.
    EXPECT_NEAR(ruledH1Ratio(20), (20 - 3.37) / 0.83 / 11, 1e-9);
    EXPECT_DOUBLE_EQ(ruledH1Ratio(40), 2.0);

    const std::array<int, 7> weights{0, 700, 700, 600, 600, 700, 700};
    EXPECT_EQ(kHeadingWeights, weights);
}

TEST(LinedEmptyParagraph, OneRowForEmptyPlainParagraphs) {
    folivane::MutableDocument document({para("empty", ""), para("zw", QStringLiteral("\u200B")), para("text", "Words"),
                                        para("h1", "", {{"blockType", "header1"}}),
                                        para("quote", "", {{"blockType", "blockquote"}}),
                                        para("hr", QStringLiteral("\u200B"), {{"qxBlockType", "hr"}})});
    auto vm = [&](const QString &id) {
        return folivane::ComponentViewModelPtr(
            folivane::ParagraphComponentBuilder().createViewModel(document, document.getNodeById(id)));
    };
    const LinedEmptyParagraphHeightBuilder builder(true, 27, &document, 0);
    for (const char *id : {"empty", "zw"}) {
        auto c = builder.createComponent({id, {}}, vm(id));
        ASSERT_NE(c, nullptr) << id;
        EXPECT_DOUBLE_EQ(c->layout(300).height(), 27) << id;
    }
    // Null means the builder declines. The hr holds the same zero-width space as zw, so the block
    // type has to be looked at and not the text alone.
    for (const char *id : {"text", "h1", "quote", "hr"}) EXPECT_EQ(builder.createComponent({id, {}}, vm(id)), nullptr) << id;

    const LinedEmptyParagraphHeightBuilder indented(true, 27, &document, 32);
    auto c = indented.createComponent({"empty", {}}, vm("empty"));
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(c->layout(300).height(), 27);
    // The indent moves the caret of the empty row to 32 and leaves the height at one row.
    EXPECT_NEAR(c->documentComponent()->getRectForPosition(c->documentComponent()->getBeginningPosition()).left(), 32, 0.5);

    // Switched off, or without a usable unit, the builder declines too. NaN needs a case of its
    // own, as it compares false with everything and would slip past a check such as unit <= 0.
    for (const auto &off : {LinedEmptyParagraphHeightBuilder(false, 27, &document, 0),
                            LinedEmptyParagraphHeightBuilder(true, 0, &document, 0),
                            LinedEmptyParagraphHeightBuilder(true, std::nan(""), &document, 0)})
        EXPECT_EQ(off.createComponent({"empty", {}}, vm("empty")), nullptr);
}

} // namespace

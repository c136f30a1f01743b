// Export themes, block styles and their CSS, page layout and margins, and block rhythm.
#include "export/layout/export_rhythm.h"
#include "export/layout/page_layout.h"
#include "export/models/export_options.h"
#include "export/theme/block_style_map.h"
#include "export/theme/export_theme.h"
#include "theme/colors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace zd;

// Text must survive into CSS unchanged, so whole values keep a trailing .0 (11 gives 11.0, 0 gives
// 0.0) and very large ones switch to an exponent.
TEST(ExportTheme, RealNumberText) {
    struct Case { double v; const char *text; };
    // The expression equals 11.4625 on paper, but double arithmetic lands just below it, so the
    // digits shown are those of the stored value rather than a rounded one.
    for (const Case &c : {Case{11.0, "11.0"}, Case{10.45, "10.45"}, Case{0.5, "0.5"}, Case{-0.02, "-0.02"},
                          Case{(11.0 * 1.45 * 1.5 - 1) / 2, "11.462499999999999"}, Case{0, "0.0"}, Case{1e22, "1e+22"}})
        EXPECT_EQ(exportRealText(c.v), QString::fromLatin1(c.text)) << c.v;
}

TEST(ExportTheme, ProfessionalThemeAndScale) {
    const ExportTheme &t = ExportTheme::professional();
    EXPECT_EQ(t.toString(), QStringLiteral("ExportTheme(professional: Professional)"));
    // The title sits seven steps up the scale: 11 × 1.25^7 = 52.45208740234375.
    EXPECT_DOUBLE_EQ(t.typeScale.title(), 52.45208740234375);
    EXPECT_EQ(t.typeScale.toString(), QStringLiteral("TypeScale(base=11.0, ratio=1.25)"));
    EXPECT_EQ(t.colors.tableBorder.rgba(), 0xFFDDDDDDu);
    EXPECT_EQ(t.colors.reserved.alpha(), 0);
    // Equal scales must hash equally, or a hashed container would miss an entry that compares
    // equal.
    EXPECT_EQ(qHash(TypeScale{11, 1.25}), qHash(TypeScale{11, 1.25}));
}

TEST(ExportTheme, EditorColoursFollowPaperAndInk) {
    const ExportColorScheme c = editorColorScheme(QStringLiteral("#FFFFFF"), QStringLiteral("#000000"));
    EXPECT_EQ(c.text.rgba(), 0xFF000000u);
    EXPECT_EQ(c.background.rgba(), 0xFFFFFFFFu);
    // Secondary text lies 35% of the way from ink to paper, so it softens with whatever pair is
    // given.
    EXPECT_EQ(c.textSecondary.rgba(), exportLerpColor(Qt::black, Qt::white, 0.35).rgba());
    EXPECT_EQ(c.tableBorder.rgba(), qRgba(217, 217, 217, 255)); // lerp(white, black, 0.15)
    EXPECT_EQ(c.reserved.alpha(), 0);
    // Accent: the ink's hue at lightness 0.45 on light paper, 0.65 on dark paper.
    const ExportColorScheme light = editorColorScheme(QStringLiteral("#FFFFFF"), QStringLiteral("#1040C0"));
    const ExportColorScheme dark = editorColorScheme(QStringLiteral("#101010"), QStringLiteral("#1040C0"));
    EXPECT_NEAR(light.accent.lightnessF(), 0.45, 0.01);
    EXPECT_NEAR(dark.accent.lightnessF(), 0.65, 0.01);
    // Links and quote borders reuse the accent, so one ink change moves all three together.
    EXPECT_EQ(light.link, light.accent);
    EXPECT_EQ(light.quoteBorder, light.accent);
    // No ink: the paper's high-contrast ink.
    EXPECT_EQ(editorColorScheme(QStringLiteral("#FFFFFF"), std::nullopt).text, getHighContrastInkColor(Qt::white));
}

TEST(ExportTheme, EditorAdaptedThemeIds) {
    ExportOptions none;
    // With no editor settings the theme comes back equal to the input, id included.
    EXPECT_EQ(editorAdaptedTheme(ExportTheme::professional(), none), ExportTheme::professional());
    ExportOptions size;
    size.editorFontSize = 16;
    const ExportTheme s = editorAdaptedTheme(ExportTheme::professional(), size);
    // The id suffix lists font family, font size and line height in that order, with an underscore
    // for each one that is unset.
    EXPECT_EQ(s.id, QStringLiteral("professional-editor:_:16.0:_"));
    // An editor size of 16 becomes a base of 12.0, a factor of 0.75, the same as CSS pixels to
    // points. Setting the size alone leaves both font families as they were.
    EXPECT_DOUBLE_EQ(s.typeScale.base, 12.0);
    EXPECT_EQ(s.bodyFontFamily, QStringLiteral("Source Serif Pro"));
    EXPECT_EQ(s.headingFontFamily, QStringLiteral("Roboto"));
    ExportOptions all;
    all.editorFontFamily = QStringLiteral("Inter");
    all.editorLineHeight = 1.6;
    all.colorMode = ExportColorMode::asEditor;
    all.paperColorHex = QStringLiteral("#202020");
    const ExportTheme a = editorAdaptedPdfTheme(ExportTheme::professional(), all);
    EXPECT_EQ(a.id, QStringLiteral("professional-editor:Inter:_:1.6"));
    // An editor font family replaces the heading font as well as taking its slot in the id.
    EXPECT_EQ(a.headingFontFamily, QStringLiteral("Inter"));
    EXPECT_DOUBLE_EQ(a.baseLineHeight, 1.6);
    // The paper colour does not appear in the id above, so the background has to be checked on its
    // own.
    EXPECT_EQ(a.colors.background.rgb(), qRgb(0x20, 0x20, 0x20));
}

TEST(BlockStyles, BuiltInThemeTable) {
    const BlockStyleMap m = BlockStyleMap::fromTheme(ExportTheme::professional());
    EXPECT_FALSE(m.paragraph.firstLineIndent.has_value());
    // Sizes are the 11 pt base times 2, 1.5, 1.25, 1.125, 1 and 1. The arrays start at 0 while
    // heading levels start at 1, hence n - 1 below.
    const double sizes[] = {22.0, 16.5, 13.75, 12.375, 11.0, 11.0};
    const int weights[] = {700, 700, 600, 600, 700, 700};
    const double lines[] = {1.25, 1.3, 1.35, 1.45, 1.45, 1.45};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_DOUBLE_EQ(m.headings.level(n).fontSize, sizes[n - 1]) << n;
        EXPECT_EQ(m.headings.level(n).fontWeight, weights[n - 1]) << n;
        EXPECT_DOUBLE_EQ(m.headings.level(n).lineHeight, lines[n - 1]) << n;
    }
    EXPECT_DOUBLE_EQ(m.code.fontSize, 10.45);
    // Half of one body line: 11 × 1.45 / 2 = 7.975.
    EXPECT_DOUBLE_EQ(m.code.padding.top, 7.975);
    // One and a half body lines less 1, split in two: (15.95 × 1.5 - 1) / 2. It is compared as
    // text because the exact digits reach the CSS.
    EXPECT_EQ(exportRealText(m.hr.marginTop), QStringLiteral("11.462499999999999"));
    // h5 and h6 share size, weight and line height, so colour is what tells them apart; h6 must
    // still reach a contrast of 4.4 on white.
    EXPECT_NE(m.headings.h6.color, m.headings.h5.color);
    EXPECT_GE(contrastRatio(m.headings.h6.color, Qt::white), 4.4);
    // Asking for an indent gives two base sizes, 2 × 11 = 22. Without the flag the value is
    // absent, not zero, which is what keeps the property out of the CSS.
    EXPECT_DOUBLE_EQ(*BlockStyleMap::fromTheme(ExportTheme::professional(), true).paragraph.firstLineIndent, 22.0);
}

TEST(BlockStyles, CssRules) {
    const QString css = BlockStyleMap::fromTheme(ExportTheme::professional(), false).toCSS();
    // Checking the prefix also fixes the order of the rules, with p first and h1 right after it.
    EXPECT_TRUE(css.startsWith(QStringLiteral("p {\n  font-size: 11.0pt;\n  line-height: 1.45;\n  margin-bottom: 0.0pt;\n}\nh1 {\n")));
    EXPECT_FALSE(css.contains(QStringLiteral("text-indent")));
    EXPECT_EQ(css.count(QStringLiteral("letter-spacing")), 2);
    EXPECT_TRUE(css.contains(QStringLiteral("h1 {\n  font-size: 22.0pt;\n  line-height: 1.25;\n  font-weight: 700;\n  letter-spacing: -0.02em;\n")));
    // The two leading spaces limit the count to the color property itself; a name such as
    // background-color would not match.
    EXPECT_EQ(css.count(QStringLiteral("  color: ")), 1);
    // The border goes through a CSS variable, and the theme's own table border colour is the
    // fallback when a page does not define it.
    EXPECT_TRUE(css.contains(QStringLiteral("th, td {\n  border: 1.0px solid var(--color-table-border, #dddddd);\n  padding: 4.0px 8.0px;\n}\n")));
    EXPECT_TRUE(css.contains(QStringLiteral("  padding: 7.975px 12.0px 7.975px 12.0px;\n")));
    EXPECT_TRUE(css.contains(QStringLiteral("  margin: 11.462499999999999pt 0 11.462499999999999pt 0;\n}\n")));
    EXPECT_TRUE(css.endsWith(QStringLiteral("}\n")));
    // Rules follow each other without blank lines, and the sheet ends in a single newline.
    EXPECT_FALSE(css.contains(QStringLiteral("\n\n")));
    EXPECT_TRUE(BlockStyleMap::fromTheme(ExportTheme::professional(), true).toCSS().contains(QStringLiteral("  text-indent: 22.0pt;\n")));
}

TEST(PageLayout, PresetLandscapeAndResolve) {
    const LayoutSpec &a4 = LayoutPresets::a4Standard();
    EXPECT_EQ(a4.pageSize(), QSizeF(595, 842));
    ASSERT_TRUE(a4.footer.has_value());
    EXPECT_EQ(a4.footer->format, QStringLiteral(" of {total}"));
    EXPECT_FALSE(a4.header.has_value());
    EXPECT_EQ(a4.toString(), QStringLiteral("LayoutSpec(a4, portrait, margins=MarginSpec(inner=74.0, top=68.0, outer=62.0, bottom=68.0))"));
    LayoutSpec land = a4;
    land.orientation = PrintOrientation::landscape;
    EXPECT_EQ(land.pageSize(), QSizeF(842, 595));
    const ResolvedLayout r = PageLayoutEngine::resolve(land, ExportTheme::professional());
    // Landscape swaps the page sides but leaves the margins where they are: inner 74 + outer 62 =
    // 136 comes off the width, top 68 + bottom 68 = 136 off the height.
    EXPECT_DOUBLE_EQ(r.contentSize.width(), 842 - 136);
    EXPECT_DOUBLE_EQ(r.contentSize.height(), 595 - 136);
    // The format takes top and bottom before inner and outer, unlike MarginSpec, which runs inner,
    // top, outer, bottom.
    EXPECT_EQ(r.pageFormat, (PageFormat{842, 595, 68, 68, 74, 62}));
}

TEST(PageLayout, MarginsKeepMinimumContent) {
    // Content must keep 300 pt of width and 400 pt of height. A shortfall is split evenly between
    // the two opposite margins, and neither is cut below 18. For 400 and 20 the width is 125
    // short, so each side should give 62.5: 400 drops to 337.5, while 20 stops at 18 and its
    // unpaid share is not moved across.
    struct Case { MarginSpec in; MarginSpec out; };
    // A4 portrait is 595 wide, 842 high.
    const Case cases[] = {
        {{147.5, 10, 147.5, 10}, {147.5, 10, 147.5, 10}},          // exactly 300 pt wide: unchanged
        {{148, 10, 148, 10}, {147.5, 10, 147.5, 10}},              // 1 pt less: half a point each
        {{400, 10, 20, 10}, {337.5, 10, 18, 10}},                   // a side stops at 18
        {{10, 10, 400, 10}, {10, 10, 342.5, 10}},                   // one already below 18 keeps its value
        {{20, 300, 20, 300}, {20, 221, 20, 221}},                   // height: 242 → 400
        {{20, 30, 20, 700}, {20, 18, 20, 556}},                     // top stops at the floor
    };
    for (const Case &c : cases) {
        // Names the input margins in a failure message, since the cases share one assertion.
        SCOPED_TRACE(c.in.toString().toStdString());
        EXPECT_EQ(MarginCalculator::ensureMinimumContent(PaperSize::a4, c.in, PrintOrientation::portrait), c.out);
    }
    // The size is the width divided by 33, held between the last two arguments: 330 gives 10, 3300
    // would give 100 and is capped at 12, 33 would give 1 and is raised to 9.
    EXPECT_DOUBLE_EQ(MarginCalculator::optimalFontSize(330, 12, 9), 10);
    EXPECT_DOUBLE_EQ(MarginCalculator::optimalFontSize(3300, 12, 9), 12);
    EXPECT_DOUBLE_EQ(MarginCalculator::optimalFontSize(33, 12, 9), 9);
    EXPECT_EQ((MarginSpec{1, 2, 3, 4}.copyWith({.top = 9.0})), (MarginSpec{1, 9, 3, 4}));
}

namespace {
// Builds a block from a type and JSON attributes. The attributes must parse, because the result is
// dereferenced at once.
ExportBlock block(ExportBlockType type, const char *attrs = "{}") {
    ExportBlock b;
    b.type = type;
    b.attrs = OwnedJson(*parseJson(QByteArray(attrs)));
    return b;
}
} // namespace

TEST(ExportRhythm, KindsAndGaps) {
    using T = ExportBlockType;
    using K = BlockKind;
    const QList<ExportBlock> blocks{
        block(T::paragraph, R"({"imageCaption":true})"), block(T::heading, R"({"level":2})"), block(T::paragraph),
        block(T::image), block(T::paragraph, R"({"imageCaption":true})"), block(T::asset), block(T::asset, R"({"mime":"image/png"})"),
        block(T::heading, R"({"level":9})"), block(T::listItem), block(T::todoItem), block(T::table), block(T::hr)};
    EXPECT_EQ(exportBlockRhythmKinds(blocks),
              (QList<K>{K::paragraph, K::h2, K::paragraph, K::image, K::caption, K::embed, K::image, K::h1, K::list,
                        K::list, K::embed, K::hr}));
    // Each gap belongs to the block below it, so the first is 0. The others are the gap for the
    // pair of neighbouring kinds times the line height, 1.45 here.
    const QList<double> gaps = exportBlockGapsEm(blocks, false, 1.45);
    ASSERT_EQ(gaps.size(), blocks.size());
    EXPECT_DOUBLE_EQ(gaps[0], 0.0);
    const QList<K> kinds = exportBlockRhythmKinds(blocks);
    for (qsizetype i = 1; i < gaps.size(); ++i)
        EXPECT_DOUBLE_EQ(gaps[i], gapBetween(kinds[i - 1], kinds[i], false, false) * 1.45) << i;
    EXPECT_DOUBLE_EQ(gaps[9], 0.0); // list after list
    EXPECT_TRUE(exportBlockGapsEm({}, false, 1).isEmpty());
}

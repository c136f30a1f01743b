// The drop cap's lead, style and measurement: which characters make the cap, how large it is
// set for a line height, where the text beside it ends and when no cap fits.
#include "core/typography/drop_cap_layout.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace folivane;

namespace {

// The lead is up to three opening marks and one letter or digit, and restStart is the index where
// the body goes on after any spaces: in "A   b" the rest starts at 4. Three quotes before the A
// still make a cap, a fourth gives none, and so does a space before the letter. The index counts
// UTF-16 units, so an e with a combining accent takes two.
TEST(DropCapSplitTest, LeadRestStartAndLetterKind) {
    struct Case {
        QString text;
        bool some;
        QString lead;
        int restStart;
        bool descender;
        bool cjk;
    };
    const std::vector<Case> cases{
        {QStringLiteral("“Hello"), true, QStringLiteral("“H"), 2, false, false},
        {QStringLiteral("((( x"), false, {}, 0, false, false},
        {QStringLiteral("''''A"), false, {}, 0, false, false},
        {QStringLiteral("'''A b"), true, QStringLiteral("'''A"), 5, false, false},
        {QStringLiteral("\"Quote"), true, QStringLiteral("\"Q"), 2, true, false},
        {QStringLiteral("  Hello"), false, {}, 0, false, false},
        {QStringLiteral("g old"), true, QStringLiteral("g"), 2, true, false},
        {QStringLiteral("Q"), true, QStringLiteral("Q"), 1, true, false},
        {QStringLiteral("A   b"), true, QStringLiteral("A"), 4, false, false},
        {QStringLiteral("国家"), true, QStringLiteral("国"), 1, false, true},
        {QStringLiteral("カタ"), true, QStringLiteral("カ"), 1, false, true},
        {QStringLiteral("7 days"), true, QStringLiteral("7"), 2, false, false},
        // A letter keeps its combining accent; an accented g is not the plain descender letter.
        {QStringLiteral("e\u0301tude"), true, QStringLiteral("e\u0301"), 2, false, false},
        {QStringLiteral("g\u0301x"), true, QStringLiteral("g\u0301"), 2, false, false},
        {QString(QChar(0xFFFC)) + QStringLiteral("x"), false, {}, 0, false, false},
        {QStringLiteral("(") + QChar(0xFFFC), false, {}, 0, false, false},
        {QStringLiteral("-dash"), false, {}, 0, false, false},
        {QString(), false, {}, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto split = splitDropCap(c.text);
        // Stops the test at the first case that disagrees, because the checks below dereference
        // the split. For the cases without a cap the other columns are fillers and are not
        // compared.
        ASSERT_EQ(split.has_value(), c.some);
        if (!split)
            continue;
        EXPECT_EQ(split->lead, c.lead);
        EXPECT_EQ(split->restStart, c.restStart);
        EXPECT_EQ(split->hasDescender, c.descender);
        EXPECT_EQ(split->isCjk, c.cjk);
    }
}

TEST(DropCapStyleTest, WeightAtLeastSemiBoldLineHeightOneNoSpacing) {
    TextStyle base;
    base.fontSize = 16;
    base.letterSpacing = 2;
    base.height = 1.7;
    base.color = QColor(Qt::red);
    // The weight acts as the larger of the base's and 600: no weight and 400 rise to 600, 800
    // stays.
    for (const auto &[weight, expected] : std::vector<std::pair<std::optional<int>, int>>{
             {std::nullopt, 600}, {400, 600}, {600, 600}, {800, 800}}) {
        base.fontWeight = weight;
        const TextStyle cap = dropCapTextStyle(base, 84);
        EXPECT_EQ(cap.fontWeight, expected);
        EXPECT_EQ(cap.fontSize, 84.0);
        EXPECT_EQ(cap.height, 1.0);
        EXPECT_EQ(cap.letterSpacing, 0.0);
        EXPECT_EQ(cap.color, QColor(Qt::red));
    }
}

class DropCapMeasureTest : public ::testing::Test {
protected:
    // A size of 16 at a height of 1.5 gives lines of 24, the default line height of input(), so
    // measured and laid out lines agree.
    static TextStyle bodyStyle() {
        TextStyle style;
        style.fontSize = 16;
        style.height = 1.5;
        style.color = QColor(Qt::black);
        return style;
    }
    // The paragraph must be one that splitDropCap accepts, as its result is dereferenced here. The
    // rest holds only the text after the lead, whereas the splitOffset that comes back counts from
    // the start of the whole paragraph.
    static DropCapMeasureInput input(const QString &paragraph, double width, std::optional<double> lineHeight = 24) {
        DropCapMeasureInput in;
        in.split = *splitDropCap(paragraph);
        in.baseStyle = bodyStyle();
        in.rest.text = AttributedText(paragraph.mid(in.split.restStart));
        in.rest.textStyleBuilder = [](const AttributionSet &) { return bodyStyle(); };
        in.bodyFontSize = 16;
        in.maxWidth = width;
        in.lineHeight = lineHeight;
        return in;
    }
    // The rest text from `from` to `to` laid out at a width.
    static std::unique_ptr<TextComponent> laid(const QString &text, double width) {
        TextComponentParams params;
        params.text = AttributedText(text);
        params.textStyleBuilder = [](const AttributionSet &) { return bodyStyle(); };
        auto component = std::make_unique<TextComponent>(QStringLiteral("t"), std::move(params));
        component->layout(width);
        return component;
    }
    // Begins with a one-letter lead and no space after it, so the rest starts at 1; the tests rely
    // on that when they call mid(1).
    static QString longText() {
        return QStringLiteral("Hello world, this paragraph is long enough to run beside the drop cap for three "
                              "lines and then to go on underneath it at the full width of the column, with more "
                              "words after that so the text below the cap holds several lines of its own.");
    }
};

TEST_F(DropCapMeasureTest, ThreeLinesBesideALatinCap) {
    const QString text = longText();
    const auto m = measureDropCap(input(text, 400));
    ASSERT_TRUE(m.has_value());
    // The cap spans two line steps of 24 and another 11.2, which is 0.7 of the body size 16.
    // Dividing the 59.2 by 0.7 turns that height into a font size of about 84.57.
    EXPECT_NEAR(m->capFontSize, (2 * 24 + 11.2) / 0.7, 1e-9);
    EXPECT_EQ(m->linesBeside, 3);
    EXPECT_EQ(m->wrapLines, 3);
    EXPECT_DOUBLE_EQ(m->capBoxHeight, 72);
    EXPECT_GT(m->indent, 4.8) << "the cap's width and a gap of 0.3 body sizes";
    // Exactly three lines stand beside the cap, and the text below begins a word.
    ASSERT_GT(m->splitOffset, 1);
    ASSERT_LT(m->splitOffset, text.size());
    const auto beside = laid(text.mid(1, m->splitOffset - 1), 400 - m->indent);
    EXPECT_EQ(beside->lineCount(), 3);
    EXPECT_EQ(text.at(m->splitOffset - 1), QLatin1Char(' '));
    // The cap's baseline sits on the baseline of the third line beside it.
    const auto rest = laid(text.mid(1), 400 - m->indent);
    const double thirdBaseline = rest->textLayout().lineAt(2).y() + rest->textLayout().lineAt(2).ascent();
    TextComponentParams capParams;
    capParams.text = AttributedText(QStringLiteral("H"));
    // The cap has to be laid out in the style and size the measurement stands for, or its ascent
    // and so its baseline would differ.
    const TextStyle capStyle = withCjkFallback(dropCapTextStyle(bodyStyle(), m->capFontSize));
    capParams.textStyleBuilder = [capStyle](const AttributionSet &) { return capStyle; };
    TextComponent capText(QStringLiteral("c"), capParams);
    capText.layout(1e6);
    const double capBaseline = capText.textLayout().lineAt(0).y() + capText.textLayout().lineAt(0).ascent();
    // capTop counts from the top of the text beside the cap, so adding the cap's own baseline must
    // land on that of the third line.
    EXPECT_NEAR(m->capTop + capBaseline, thirdBaseline, 0.01);
}

TEST_F(DropCapMeasureTest, CjkCapAndDescenderReserveTheirLines) {
    const auto cjk = measureDropCap(input(QStringLiteral("国家") + QString(200, QChar(0x6587)), 400));
    ASSERT_TRUE(cjk.has_value());
    // A CJK cap takes two line steps plus the full body size, 64 here, with no division by 0.7 as
    // for a Latin letter.
    EXPECT_DOUBLE_EQ(cjk->capFontSize, 2 * 24 + 16);
    EXPECT_EQ(cjk->linesBeside, 3);

    // Only the first letter changes from H to g, so the rest is the same text as in the Latin test
    // and the fourth line comes from the descender alone.
    const auto descender = measureDropCap(input(QStringLiteral("g") + longText().mid(1), 400));
    ASSERT_TRUE(descender.has_value());
    EXPECT_EQ(descender->wrapLines, 4);
    EXPECT_DOUBLE_EQ(descender->capBoxHeight, 4 * 24);
    EXPECT_EQ(laid(longText().mid(1, descender->splitOffset - 1), 400 - descender->indent)->lineCount(), 4)
        << "one more line runs beside a cap that reaches below the baseline";
}

TEST_F(DropCapMeasureTest, ShortParagraphTakesTheTwoLineCap) {
    // The text can't fill three lines beside a cap, so the cap spans one line step: 35.2 / 0.7 is
    // about 50.3. Two lines are reserved though only one is used, and splitOffset equals the
    // text's length, which leaves nothing for below.
    const auto m = measureDropCap(input(QStringLiteral("Hello there"), 400));
    ASSERT_TRUE(m.has_value());
    EXPECT_NEAR(m->capFontSize, (24 + 11.2) / 0.7, 1e-9);
    EXPECT_EQ(m->linesBeside, 1);
    EXPECT_EQ(m->wrapLines, 2);
    EXPECT_EQ(m->splitOffset, 11) << "all of it stands beside the cap";
}

TEST_F(DropCapMeasureTest, NoCapWhenTheWidthIsTooSmall) {
    EXPECT_FALSE(measureDropCap(input(longText(), 64)).has_value()) << "four body sizes exactly";
    // 100 is wider than the limit of 64, but the indent of the cap leaves less than 3 × 16 = 48 of
    // it.
    EXPECT_FALSE(measureDropCap(input(longText(), 100)).has_value()) << "less than three body sizes beside the cap";
    EXPECT_TRUE(measureDropCap(input(longText(), 200)).has_value());
    EXPECT_FALSE(measureDropCap(input(longText(), std::numeric_limits<double>::infinity())).has_value());
}

TEST_F(DropCapMeasureTest, LineHeightDefaultsToTheFirstLine) {
    // Without a line height the measurement takes it from laid out text, hence the tolerance
    // below.
    const auto m = measureDropCap(input(longText(), 400, std::nullopt));
    ASSERT_TRUE(m.has_value());
    // The body style's line height (1.5 of 16) is taller than its font's own lines.
    EXPECT_NEAR(m->capBoxHeight, 3 * 24, 1e-6);
}

} // namespace

/*
 * Checks how curly quotes in mixed Chinese and Latin text are classified and cut into styled
 * spans, and how attributed text with placeholders becomes a flat list of inline spans.
 * quoteContextAt judges one mark by the text around it, and addQuoteAwareTextRun is expected to
 * follow that judgement: marks that get a style stand in spans of their own, the text between them
 * keeps the base style. Positions are QString indexes, so a character beyond the basic plane takes
 * two. The last tests turn to computeInlineSpan and to the comparison of widget spans.
 */
#include "folivane/layout/inline_spans.h"
#include "folivane/layout/quote_width.h"
#include "folivane/layout/layout_view_model.h"

#include <gtest/gtest.h>

using namespace folivane;

namespace {

const QString ldq = QString(QChar(0x201C));
const QString rdq = QString(QChar(0x201D));
const QString han = QString(QChar(0x4E2D));

// `index` counts QString units in `text` and may lie past its end. `name` becomes part of the
// test's name, so it has to be unique and hold only letters and digits.
struct QuoteCase {
    const char *name;
    QString text;
    int index;
    QuoteContext expected;
};

class QuoteContextTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteContextTest, Classifies) {
    EXPECT_EQ(quoteContextAt(GetParam().text, GetParam().index), GetParam().expected);
}

// Neighbouring marks are looked past: in runBetweenIdeographs the mark at 2 follows another mark,
// not an ideograph, and is still cjk. An ideograph on one side is enough: the mark at 3 in
// closingBeforeIdeograph stands between "i" and an ideograph. With no neighbour at all the answer
// is western.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteContextTest,
    ::testing::Values(QuoteCase{"betweenIdeographs", han + ldq + han, 1, QuoteContext::cjk},
                      QuoteCase{"runBetweenIdeographs", han + ldq + rdq + han, 2, QuoteContext::cjk},
                      QuoteCase{"latinOpening", ldq + "Hi" + rdq + han, 0, QuoteContext::western},
                      QuoteCase{"closingBeforeIdeograph", ldq + "Hi" + rdq + han, 3, QuoteContext::cjk},
                      QuoteCase{"beforeSupplementaryIdeograph", ldq + QString::fromUcs4(U"\U00020000"), 0,
                                QuoteContext::cjk},
                      QuoteCase{"alone", ldq, 0, QuoteContext::western},
                      QuoteCase{"straightQuote", QStringLiteral("\"a\""), 0, QuoteContext::notQuote},
                      QuoteCase{"outOfRange", ldq, 1, QuoteContext::notQuote}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QuoteWidth, RunsSplitOnlyAtTreatedQuotes) {
    // The opening quote at index 2 has a space and "b" beside it, so it is western and gets the
    // `pwid` feature. The closing quote at 4 touches the ideograph at 5, so it takes the policy's
    // family instead. That cuts six characters into five spans.
    TextStyle base;
    base.fontSize = 18;
    const QString text = "a " + ldq + "b" + rdq + han;
    std::vector<TextRunSpan> spans;
    addQuoteAwareTextRun(spans, text, 0, int(text.size()), base, QuotePolicy{true, QStringLiteral("CJKFont")});
    ASSERT_EQ(spans.size(), 5u);
    EXPECT_EQ(spans[0].text, "a ");
    EXPECT_EQ(spans[1].text, ldq);
    EXPECT_TRUE(spans[1].style->hasFeature("pwid", 1));
    // The quote's style is built on top of the base, so the size of 18 has to survive the added
    // feature.
    EXPECT_EQ(spans[1].style->fontSize, 18);
    EXPECT_EQ(spans[2].text, "b");
    EXPECT_EQ(spans[3].text, rdq);
    EXPECT_EQ(spans[3].style->fontFamily, QStringLiteral("CJKFont"));
    EXPECT_FALSE(spans[3].style->hasFeature("pwid", 1));
    EXPECT_EQ(spans[4].text, han);
}

// Runs of marks, wherever they stand and however the run is cut from the text, give each mark
// the style its own classification gives it: a span of its own in the treated style, the
// text between marks in the base style.
TEST(QuoteWidth, RunsOfMarksAreSetMarkByMark) {
    const QString lsq = QString(QChar(0x2018)), rsq = QString(QChar(0x2019));
    const QuotePolicy policy{true, QStringLiteral("CJKFont")};
    TextStyle base;
    base.fontSize = 18;
    // The two cut cases start or stop inside a run of marks. In "a", three marks and an ideograph
    // with range 0 to 3, the ideograph that decides the context lies at index 4, outside the
    // range.
    const struct {
        const char *name;
        QString text;
        int start;
        int end; // -1: the text's end
    } cases[] = {
        {"run between ideographs", han + ldq + rdq + lsq + han, 0, -1},
        {"run after Latin, before an ideograph", "ab" + ldq + ldq + rdq + han, 0, -1},
        {"run at the start", ldq + rdq + rsq + "x", 0, -1},
        {"run at the end", "x" + ldq + rdq, 0, -1},
        {"text of marks only", ldq + rdq + ldq + rdq, 0, -1},
        {"run cut at the range's start", han + ldq + rdq + ldq + "a", 2, -1},
        {"run cut at the range's end", "a" + ldq + rdq + ldq + han, 0, 3},
        {"two runs", han + ldq + rdq + "x" + lsq + rsq + han, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int end = c.end < 0 ? int(c.text.size()) : c.end;
        std::vector<TextRunSpan> spans;
        addQuoteAwareTextRun(spans, c.text, c.start, end, base, policy);
        QString joined;
        // `at` indexes the whole text, not the range, because quoteContextAt needs the neighbours
        // on both sides of the cut. It moves on by each span's length, so it points at the
        // character the span began with.
        int at = c.start;
        for (const auto &span : spans) {
            joined += span.text;
            const QuoteContext context = quoteContextAt(c.text, at);
            if (context == QuoteContext::notQuote) {
                EXPECT_EQ(span.style, base) << span.text.toStdString();
            } else {
                // An assertion, not an expectation: with a longer span, `at` would skip marks and
                // the checks after it would mean nothing.
                ASSERT_EQ(span.text.size(), 1) << "a mark has a span of its own";
                if (context == QuoteContext::cjk) {
                    EXPECT_EQ(span.style->fontFamily, QStringLiteral("CJKFont"));
                } else {
                    EXPECT_TRUE(span.style->hasFeature("pwid", 1));
                }
            }
            // The text between marks holds no mark.
            if (context == QuoteContext::notQuote)
                for (const QChar ch : span.text)
                    EXPECT_FALSE(ch == ldq.at(0) || ch == rdq.at(0) || ch == lsq.at(0) || ch == rsq.at(0));
            at += int(span.text.size());
        }
        // Joined in order, the spans give back exactly the range, so no character is lost,
        // repeated or moved.
        EXPECT_EQ(joined, c.text.mid(c.start, end - c.start));
    }
}

TEST(QuoteWidth, PolicyVariants) {
    const QString text = han + ldq + han;
    std::vector<TextRunSpan> off;
    addQuoteAwareTextRun(off, text, 0, 3, std::nullopt, QuotePolicy{false, std::nullopt});
    EXPECT_EQ(off.size(), 1u);
    std::vector<TextRunSpan> noFamily;
    // The default policy names no family, so a mark between ideographs has no style to take and
    // stays in the surrounding text: one span, as with the treatment off.
    addQuoteAwareTextRun(noFamily, text, 0, 3, std::nullopt, QuotePolicy{});
    EXPECT_EQ(noFamily.size(), 1u);
    std::vector<TextRunSpan> family;
    addQuoteAwareTextRun(family, text, 0, 3, std::nullopt, QuotePolicy{true, QStringLiteral("CJK")});
    ASSERT_EQ(family.size(), 3u);
    EXPECT_EQ(family[1].style->fontFamily, QStringLiteral("CJK"));
    // A quote at the run's edges makes no empty spans, and is judged by text outside the run.
    std::vector<TextRunSpan> edge;
    // The range holds only the mark at 1. Both ideographs that make it cjk, at 0 and 2, are
    // outside, and yet the family is applied.
    addQuoteAwareTextRun(edge, text, 1, 2, std::nullopt, QuotePolicy{true, QStringLiteral("CJK")});
    ASSERT_EQ(edge.size(), 1u);
    EXPECT_EQ(edge[0].style->fontFamily, QStringLiteral("CJK"));
}

TEST(QuoteWidth, ProportionalStyleIsNotDuplicated) {
    TextStyle s;
    // The style has the feature already, so the list stays at one entry. The second style has a
    // different feature, which is kept beside the added one, giving two.
    s.fontFeatures = std::vector<FontFeature>{{"pwid", 1}};
    EXPECT_EQ(proportionalQuoteStyle(s).fontFeatures->size(), 1u);
    TextStyle t;
    t.fontFeatures = std::vector<FontFeature>{{"smcp", 1}};
    EXPECT_EQ(proportionalQuoteStyle(t).fontFeatures->size(), 2u);
}

TEST(QuoteWidth, CodePointsAroundSurrogates) {
    // Three units: "a" at 0, then the surrogate pair D840 DC00 at 1 and 2. Reading forward from 1
    // or backward from 3 joins the pair; reading forward from 2 starts in its middle and gives the
    // low half alone. Both ends of the text give no value.
    const QString s = QString::fromUcs4(U"a\U00020000");
    EXPECT_EQ(*codePointAt(s, 1), char32_t(0x20000));
    EXPECT_EQ(*codePointBefore(s, 3), char32_t(0x20000));
    EXPECT_EQ(*codePointAt(s, 2), char32_t(0xDC00)); // lone low surrogate
    EXPECT_FALSE(codePointAt(s, 3));
    EXPECT_FALSE(codePointBefore(s, 0));
}

class Box : public InlineWidget {
public:
    QSizeF size() const override { return {10, 10}; }
    void paint(QPainter &, const QRectF &) const override {}
};

TEST(InlineSpans, RunsAndPlaceholders) {
    AttributionStyleBuilder builder = [](const AttributionSet &a) {
        TextStyle s;
        s.fontWeight = a.contains(Attributions::bold()) ? 700 : 400;
        return s;
    };
    // Null for an unknown placeholder is how a builder declines it; the last check of this test
    // relies on that.
    InlineWidgetBuilders widgets{[](const TextStyle &, const QVariant &p) -> std::shared_ptr<InlineWidget> {
        return p.toString() == "known" ? std::make_shared<Box>() : nullptr;
    }};
    EXPECT_TRUE(computeInlineSpan(AttributedText(), builder, widgets).children.empty());

    // "ab￼cd" with bold over "b￼c" and a known placeholder in the middle.
    QMap<int, QVariant> placeholders{{2, QStringLiteral("known")}};
    // The attribution's end is inclusive: 1 to 3 covers "b", the placeholder and "c". Were 3 left
    // out, "c" and "d" would share a style and form one span, and the count would be four instead
    // of five.
    AttributedText text(QStringLiteral("ab") + QChar(0xFFFC) + QStringLiteral("cd"),
                        {AttributionSpan{Attributions::bold(), 1, 3}}, placeholders);
    auto tree = computeInlineSpan(text, builder, widgets);
    ASSERT_EQ(tree.children.size(), 5u);
    EXPECT_EQ(std::get<TextRunSpan>(tree.children[0]).text, "a");
    EXPECT_EQ(std::get<TextRunSpan>(tree.children[1]).text, "b");
    EXPECT_EQ(std::get<TextRunSpan>(tree.children[1]).style->fontWeight, 700);
    EXPECT_EQ(std::get<LayoutOptimizedWidgetSpan>(tree.children[2]).offset, 2);
    EXPECT_EQ(std::get<TextRunSpan>(tree.children[3]).text, "c");
    EXPECT_EQ(std::get<TextRunSpan>(tree.children[4]).style->fontWeight, 400);

    // Two adjacent placeholders, one unknown: one span, no empty text between.
    AttributedText two(QString(QChar(0xFFFC)) + QChar(0xFFFC), {},
                       QMap<int, QVariant>{{0, QStringLiteral("known")}, {1, QStringLiteral("other")}});
    EXPECT_EQ(computeInlineSpan(two, builder, widgets).children.size(), 1u);
}

TEST(InlineSpans, WidgetSpanComparisonIgnoresTheView) {
    // Each span has its own Box, so the first comparison is identical even though the widget
    // pointers differ.
    LayoutOptimizedWidgetSpan a{std::make_shared<Box>(), PlaceholderAlignment::middle, std::nullopt, 0};
    LayoutOptimizedWidgetSpan b{std::make_shared<Box>(), PlaceholderAlignment::middle, std::nullopt, 0};
    EXPECT_EQ(a.compareTo(b), RenderComparison::identical);
    b.alignment = PlaceholderAlignment::top;
    EXPECT_EQ(a.compareTo(b), RenderComparison::layout);
    b.alignment = PlaceholderAlignment::middle;
    // An empty style is not the same as no style: going from nullopt to a default TextStyle
    // already asks for layout.
    b.style = TextStyle{};
    EXPECT_EQ(a.compareTo(b), RenderComparison::layout);
}

} // namespace

// The quote-aware run against a mark-by-mark reading of the same text: each curly quote is
// classified on its own and, when its context gives it a style, set as a span of its own.
// The run must give exactly these spans (texts and styles, in order) on ordinary text and on
// the edges: empty and one-character ranges, ranges cut inside a run of marks, marks beside
// surrogate pairs, every policy, and long runs of marks. Laid out, painted and measured, the
// spans give the same lines, glyphs and pixels as the reading's spans, each with a copy of
// its style.
#include "folivane/layout/quote_width.h"

#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

using namespace folivane;

namespace quote_run_test {

bool isMark(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x2018 || u == 0x2019 || u == 0x201C || u == 0x201D;
}

// A span holding a copy of its style.
struct CopiedSpan {
    QString text;
    TextStyle style;
};

// Every mark looked at on its own, as a reader of the text would set it.
std::vector<CopiedSpan> markByMark(const QString &text, int start, int end, const std::optional<TextStyle> &style,
                                   const QuotePolicy &policy) {
    std::vector<CopiedSpan> spans;
    const TextStyle base = style.value_or(TextStyle{});
    if (!policy.proportional) {
        if (start < end)
            spans.push_back({text.mid(start, end - start), base});
        return spans;
    }
    int p = start;
    for (int a = start; a < end; ++a) {
        if (!isMark(text.at(a)))
            continue;
        std::optional<TextStyle> own;
        const QuoteContext context = quoteContextAt(text, a);
        if (context == QuoteContext::cjk && policy.cjk) {
            TextStyle s = base;
            s.fontFamily = *policy.cjk;
            own = s;
        } else if (context == QuoteContext::western) {
            own = proportionalQuoteStyle(style);
        }
        if (!own)
            continue;
        if (p < a)
            spans.push_back({text.mid(p, a - p), base});
        spans.push_back({text.mid(a, 1), *own});
        p = a + 1;
    }
    if (p < end)
        spans.push_back({text.mid(p, end - p), base});
    return spans;
}

QString repeated(const QString &unit, int times) {
    QString s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

const QString ldq(QChar(0x201C)), rdq(QChar(0x201D)), lsq(QChar(0x2018)), rsq(QChar(0x2019));
const QString han(QChar(0x4E2D));
const QString supplementaryHan = QString::fromUcs4(U"\U00020000");

// Ideographs, Latin words and both kinds of quote marks, `times` over.
QString mixedText(int times) {
    return repeated(QStringLiteral("他说") + ldq + QStringLiteral("你好") + rdq + QStringLiteral("and ") + ldq +
                        QStringLiteral("hi") + rdq + QStringLiteral(", then ") + lsq + QStringLiteral("ok") + rsq +
                        QStringLiteral(" "),
                    times);
}

TEST(QuoteAwareRun, GivesTheSpansOfAMarkByMarkReading) {
    TextStyle sized;
    sized.fontSize = 18;
    TextStyle featured;
    featured.fontFeatures = std::vector<FontFeature>{{QStringLiteral("smcp"), 1}};
    const QuotePolicy withFamily{true, QStringLiteral("CJKFont")};
    const QuotePolicy proportionalOnly{true, std::nullopt};
    const QuotePolicy off{false, QStringLiteral("CJKFont")};
    const QString mixed = mixedText(40);
    const QString longRun = repeated(ldq, 3000);
    const QString alternating = repeated(ldq + rdq + lsq + rsq, 700);
    const struct {
        const char *name;
        QString text;
        int start;
        int end; // -1: the text's end
    } cases[] = {
        {"empty text", QString(), 0, 0},
        {"empty range inside text", "a" + ldq + "b", 1, 1},
        {"one letter", QStringLiteral("a"), 0, -1},
        {"one mark alone", ldq, 0, -1},
        {"one mark between ideographs", han + ldq + han, 0, -1},
        {"one mark cut out of its ideographs", han + ldq + han, 1, 2},
        {"letters only", QStringLiteral("plain words"), 0, -1},
        {"marks at both ends", ldq + "quoted" + rdq, 0, -1},
        {"run at the start before an ideograph", ldq + rdq + lsq + han, 0, -1},
        {"run at the end after an ideograph", han + ldq + rdq, 0, -1},
        {"run after Latin, before an ideograph", "ab" + ldq + ldq + rdq + han, 0, -1},
        {"run cut at the range's start", han + ldq + rdq + ldq + "a", 2, -1},
        {"run cut at the range's end", "a" + ldq + rdq + ldq + han, 0, 3},
        {"run cut at both ends", han + ldq + rdq + ldq + rdq + "a", 2, 4},
        {"two runs with different neighbours", han + ldq + rdq + "x" + lsq + rsq + han, 0, -1},
        {"mark before a supplementary ideograph", "a" + ldq + supplementaryHan, 0, -1},
        {"mark after a supplementary ideograph", supplementaryHan + rdq + "a", 0, -1},
        {"mark beside a lone surrogate", QString(QChar(0xD840)) + ldq + QChar(0xDC00), 0, -1},
        {"marks of one kind then another", repeated(ldq, 5) + repeated(rsq, 5) + han, 0, -1},
        {"mixed text", mixed, 0, -1},
        {"mixed text cut inside", mixed, 7, int(mixed.size()) - 9},
        {"long run of one mark", longRun, 0, -1},
        {"long run between ideographs", han + longRun + han, 0, -1},
        {"long run cut inside", han + longRun + "a", 1000, 2000},
        {"long run of alternating marks", alternating + han, 0, -1},
    };
    const struct {
        const char *name;
        std::optional<TextStyle> style;
        QuotePolicy policy;
    } setups[] = {
        {"no style, family for CJK", std::nullopt, withFamily},
        {"sized, family for CJK", sized, withFamily},
        {"with features, family for CJK", featured, withFamily},
        {"sized, proportional only", sized, proportionalOnly},
        {"treatment off", sized, off},
    };
    for (const auto &setup : setups)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(setup.name) + " / " + c.name);
            const int end = c.end < 0 ? int(c.text.size()) : c.end;
            std::vector<TextRunSpan> spans;
            addQuoteAwareTextRun(spans, c.text, c.start, end, setup.style, setup.policy);
            const std::vector<CopiedSpan> expected = markByMark(c.text, c.start, end, setup.style, setup.policy);
            ASSERT_EQ(spans.size(), expected.size());
            for (size_t i = 0; i < spans.size(); ++i) {
                ASSERT_EQ(spans[i].text, expected[i].text) << "span " << i;
                ASSERT_TRUE(spans[i].style == expected[i].style) << "span " << i;
            }
        }
}

// The run appends: spans already in the vector stay as they were, before the new ones.
TEST(QuoteAwareRun, AppendsAfterExistingSpans) {
    const QuotePolicy policy{true, QStringLiteral("CJKFont")};
    const QString first = "a" + ldq + "b";
    const QString second = han + repeated(rdq, 50) + han;
    std::vector<TextRunSpan> spans;
    addQuoteAwareTextRun(spans, first, 0, int(first.size()), std::nullopt, policy);
    const std::vector<TextRunSpan> before = spans;
    addQuoteAwareTextRun(spans, second, 0, int(second.size()), std::nullopt, policy);
    std::vector<CopiedSpan> expected = markByMark(first, 0, int(first.size()), std::nullopt, policy);
    for (CopiedSpan &s : markByMark(second, 0, int(second.size()), std::nullopt, policy))
        expected.push_back(std::move(s));
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(spans.size(), 3u + 52u);
    ASSERT_EQ(spans.size(), expected.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].text, expected[i].text) << "span " << i;
        EXPECT_TRUE(spans[i].style == expected[i].style) << "span " << i;
    }
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(spans[i] == before[i]) << "span " << i;
    EXPECT_EQ(spans[3].text, han);
    EXPECT_EQ(spans[4].style->fontFamily, QStringLiteral("CJKFont"));
}

// The spans of a run of marks hold one style between them, not a style each.
TEST(QuoteAwareRun, MarksOfOneStyleShareIt) {
    const QString text = "a" + repeated(ldq, 500) + "b" + han + repeated(rdq, 300) + han;
    std::vector<TextRunSpan> spans;
    TextStyle sized;
    sized.fontSize = 18;
    addQuoteAwareTextRun(spans, text, 0, int(text.size()), sized, QuotePolicy{true, QStringLiteral("CJKFont")});
    ASSERT_EQ(spans.size(), 1u + 500u + 1u + 300u + 1u);
    const TextStyle *western = &spans[1].style.get();
    const TextStyle *cjk = &spans[502].style.get();
    EXPECT_NE(western, cjk);
    for (size_t i = 1; i <= 500; ++i)
        ASSERT_EQ(&spans[i].style.get(), western) << "span " << i;
    for (size_t i = 502; i < 802; ++i)
        ASSERT_EQ(&spans[i].style.get(), cjk) << "span " << i;
    // The text around the marks, "b" and the ideographs, shares the run's own style.
    EXPECT_EQ(&spans[0].style.get(), &spans[501].style.get());
    EXPECT_EQ(&spans[0].style.get(), &spans[802].style.get());
    EXPECT_TRUE(spans[0].style == sized);
}

// What a laid-out paragraph shows: each line's extent and glyphs (fonts, glyph indexes and
// positions), and the pixels it paints.
struct LaidOut {
    std::vector<QRectF> lines;
    std::vector<double> naturalWidths;
    std::vector<QString> glyphs;
    QImage painted;
};

// The text of the spans laid out as a text component lays its text out: one format a span.
template <typename Span>
LaidOut layOut(const std::vector<Span> &spans) {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const Span &span : spans) {
        QTextLayout::FormatRange r;
        r.start = int(text.size());
        r.length = int(span.text.size());
        r.format = static_cast<const TextStyle &>(span.style).toCharFormat(16);
        formats.append(r);
        text += span.text;
    }
    QTextLayout layout(text);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(240);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    LaidOut out;
    for (int i = 0; i < layout.lineCount(); ++i) {
        out.lines.push_back(layout.lineAt(i).naturalTextRect());
        out.naturalWidths.push_back(layout.lineAt(i).naturalTextWidth());
    }
    for (const QGlyphRun &run : layout.glyphRuns()) {
        QString g = run.rawFont().familyName() + QLatin1Char(' ') + QString::number(run.rawFont().pixelSize()) + QLatin1Char(':');
        const auto indexes = run.glyphIndexes();
        const auto positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i)
            g += QStringLiteral(" %1@%2,%3").arg(indexes[i]).arg(positions[i].x()).arg(positions[i].y());
        out.glyphs.push_back(g);
    }
    out.painted = QImage(QSize(260, int(y) + 4), QImage::Format_ARGB32_Premultiplied);
    out.painted.fill(Qt::white);
    QPainter painter(&out.painted);
    layout.draw(&painter, QPointF(0, 0));
    return out;
}

TEST(QuoteAwareRun, LaysOutAndPaintsAsSpansWithCopiedStyles) {
    TextStyle sized;
    sized.fontSize = 20;
    sized.color = QColor(0x20, 0x40, 0x60);
    const QuotePolicy withFamily{true, QStringLiteral("Noto Sans CJK SC")};
    const QString mixed = mixedText(6);
    const QString marks = repeated(ldq + rdq + lsq + rsq, 60);
    const struct {
        const char *name;
        QString text;
        int start;
        int end; // -1: the text's end
    } cases[] = {
        {"mixed text", mixed, 0, -1},
        {"all quote marks", marks, 0, -1},
        {"all quote marks between ideographs", han + marks + han, 0, -1},
        {"no quote marks", QStringLiteral("plain words and 中文 without a single mark in them"), 0, -1},
        {"empty", QString(), 0, 0},
        {"one mark", ldq, 0, -1},
        {"run cut at the range's start", han + marks + "a", 3, -1},
        {"run cut at the range's end", "a" + marks + han, 0, 41},
        {"mixed text cut inside a run", mixed + marks + mixed, int(mixed.size()) + 5, int(mixed.size()) + 90},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int end = c.end < 0 ? int(c.text.size()) : c.end;
        std::vector<TextRunSpan> spans;
        addQuoteAwareTextRun(spans, c.text, c.start, end, sized, withFamily);
        const LaidOut shared = layOut(spans);
        const LaidOut copied = layOut(markByMark(c.text, c.start, end, sized, withFamily));
        EXPECT_EQ(shared.lines, copied.lines);
        EXPECT_EQ(shared.naturalWidths, copied.naturalWidths);
        EXPECT_EQ(shared.glyphs, copied.glyphs);
        EXPECT_TRUE(shared.painted == copied.painted);
        if (end > c.start)
            EXPECT_FALSE(shared.glyphs.empty());
    }
}

} // namespace quote_run_test

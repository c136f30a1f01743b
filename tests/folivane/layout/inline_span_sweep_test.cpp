// computeInlineSpan sweeps the span edges once; these cases check that it gives exactly the
// runs, styles and inline views of the direct way (every span looked at for every run).
#include "folivane/layout/inline_spans.h"

#include <gtest/gtest.h>

#include <set>

using namespace folivane;

namespace inline_span_sweep {

// Paints nothing and has a fixed size, since the comparison looks only at whether a view is set
// and at which offset.
class Box : public InlineWidget {
public:
    QSizeF size() const override { return {10, 10}; }
    void paint(QPainter &, const QRectF &) const override {}
};

// The direct way: the runs between span edges, each run's attributions from every span.
InlineSpanTree directInlineSpan(const AttributedText &text, const AttributionStyleBuilder &styleBuilder,
                                const InlineWidgetBuilders &builders, const QuotePolicy &policy) {
    InlineSpanTree tree;
    // Set before the empty-text return, so an empty text still carries the base style.
    tree.style = styleBuilder(AttributionSet{});
    if (text.isEmpty()) return tree;
    const QString &plain = text.text();
    const int len = text.length();
    // The set sorts the edges and drops duplicates. Bold 0..5, italics 3..9 and a link 4..6 over
    // ten characters give the cuts 0, 3, 4, 6, 7, 10, and so the runs 0..2, 3..3, 4..5, 6..6 and
    // 7..9.
    std::set<int> cuts{0, len};
    for (const auto &span : text.spans()) {
        cuts.insert(std::clamp(span.start, 0, len));
        // Span ends are inclusive, so the cut falls one after the end. An empty span such as 3..2
        // gives 3 for both edges: it styles nothing but still splits the text there, and the sweep
        // has to split in the same place.
        cuts.insert(std::clamp(span.end + 1, 0, len));
    }
    const auto &placeholders = text.placeholders();
    auto it = cuts.begin();
    int runStart = *it;
    for (++it; it != cuts.end(); ++it) {
        const int runEnd = *it - 1;
        if (runEnd < runStart) continue;
        AttributionSet attributions;
        // No span edge lies inside a run, so a span that covers the run's first character covers
        // all of it. Attributions go in by span order, which the style names then show.
        for (const auto &span : text.spans())
            if (span.start <= runStart && span.end >= runStart) attributions.insert(span.attribution);
        const TextStyle style = styleBuilder(attributions);
        int a = runStart;
        // Cuts the run further at its inline views. In the inlineViews case the run 1..3 holds a
        // view at 2 and becomes the text "b", the view and the text "c".
        for (auto p = placeholders.lowerBound(runStart); p != placeholders.end() && p.key() <= runEnd; ++p) {
            const int j = p.key();
            if (a < j) {
                std::vector<TextRunSpan> runs;
                addQuoteAwareTextRun(runs, plain, a, j, style, policy);
                for (auto &r : runs) tree.children.push_back(std::move(r));
            }
            // The first builder that returns a widget wins. If none does, the placeholder gets no
            // child, and its character is still stepped over below so that it does not turn up as
            // text.
            for (const auto &builder : builders) {
                if (auto widget = builder(style, p.value())) {
                    tree.children.push_back(LayoutOptimizedWidgetSpan{widget, PlaceholderAlignment::middle, {}, j});
                    break;
                }
            }
            a = j + 1;
        }
        // The text after the last view. When the run ends with a view, a is already past runEnd
        // and nothing is added.
        if (a <= runEnd) {
            std::vector<TextRunSpan> runs;
            addQuoteAwareTextRun(runs, plain, a, runEnd + 1, style, policy);
            for (auto &r : runs) tree.children.push_back(std::move(r));
        }
        runStart = runEnd + 1;
    }
    return tree;
}

// The style names the run's attributions in their order, so an order change shows too.
TextStyle styleNaming(const AttributionSet &attributions) {
    TextStyle s;
    QStringList names;
    for (const auto &a : attributions) names << a->toString();
    s.fontFamily = names.join(QLatin1Char('|'));
    // A second field that depends on the attributions, so the comparison covers more than the
    // family name.
    if (attributions.contains(Attributions::bold())) s.fontWeight = 700;
    return s;
}

// A description of every child: its kind, text or offset, and style.
QStringList describe(const InlineSpanTree &tree) {
    // The base style is the first entry even without children, so a list of size one means that
    // the tree was empty.
    QStringList out{QStringLiteral("base:") + tree.style.fontFamily.value_or(QString())};
    for (const auto &child : tree.children) {
        if (const auto *run = std::get_if<TextRunSpan>(&child)) {
            QString features;
            for (const auto &f : run->style->fontFeatures.value_or(std::vector<FontFeature>{}))
                features += f.tag + QString::number(f.value);
            out << QStringLiteral("run '%1' [%2] %3 %4")
                       .arg(run->text, run->style->fontFamily.value_or(QStringLiteral("-")), features)
                       .arg(run->style->fontWeight.value_or(0));
        } else {
            // std::get throws on any other kind of child, so a new kind cannot pass through the
            // comparison unnoticed.
            const auto &w = std::get<LayoutOptimizedWidgetSpan>(child);
            out << QStringLiteral("view @%1 %2").arg(w.offset).arg(w.child ? QStringLiteral("set") : QStringLiteral("none"));
        }
    }
    return out;
}

// Different numbers give different URLs, which keeps neighbouring links apart as attributions.
AttributionPtr link(int i) { return makeAttribution<LinkAttribution>(QStringLiteral("https://e.com/%1").arg(i)); }
AttributionPtr named(const char *id) { return namedAttribution(QString::fromLatin1(id)); }

// One text with its spans, whose ends are inclusive, and its inline views keyed by offset. The
// name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct SweepCase {
    const char *name;
    QString text;
    std::vector<AttributionSpan> spans;
    QMap<int, QVariant> placeholders;
    QuotePolicy policy;
};

// The object replacement character, which holds the place of an inline view in the text; the
// placeholders map uses its offset as key.
const QString obj = QString(QChar(0xFFFC));
const QString ldq = QString(QChar(0x201C));
const QString rdq = QString(QChar(0x201D));
const QString han = QString(QChar(0x4E2D));

QString manyWords(int n) {
    QStringList words;
    for (int i = 0; i < n; ++i) words << QStringLiteral("w%1").arg(i);
    return words.join(QLatin1Char(' '));
}

// A link on every word of manyWords(n) and bold over every third run of words.
std::vector<AttributionSpan> linkOnEveryWord(int n) {
    std::vector<AttributionSpan> spans;
    int pos = 0;
    for (int i = 0; i < n; ++i) {
        const int len = int(QStringLiteral("w%1").arg(i).size());
        spans.push_back({link(i), pos, pos + len - 1});
        // Bold runs on past its word, so its edges overlap the links. For w0 it covers 0..5, which
        // is "w0 w1" and the space after; for w102 it stops one character short of the end of
        // w103, inside that link.
        if (i % 3 == 0) spans.push_back({Attributions::bold(), pos, pos + len + 3});
        pos += len + 1;
    }
    // A link and a bold that start together may swap places, as std::sort is not stable. Both ways
    // of computing read the same finished list, so either order will do.
    std::sort(spans.begin(), spans.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    return spans;
}

// Each case aims at one way the edges can go wrong. For instance, spanPastTheEnd has edges at -3
// and 11 in a text of three characters, which clamp to the runs 0..0 and 1..2, and
// quoteRunAcrossSpanEdge puts a cut between two opening quotes.
std::vector<SweepCase> cases() {
    return {
        {"noSpans", QStringLiteral("plain text"), {}, {}, {}},
        {"oneCharacter", QStringLiteral("a"), {{Attributions::bold(), 0, 0}}, {}, {}},
        {"nested", QStringLiteral("abcdefghij"),
         {{Attributions::bold(), 0, 9}, {Attributions::italics(), 2, 7}, {named("code"), 4, 5}}, {}, {}},
        {"nestedSameStart", QStringLiteral("abcdefghij"),
         {{Attributions::italics(), 2, 4}, {Attributions::bold(), 2, 8}, {named("code"), 2, 2}}, {}, {}},
        {"overlapping", QStringLiteral("abcdefghij"),
         {{Attributions::bold(), 0, 5}, {Attributions::italics(), 3, 9}, {link(1), 4, 6}}, {}, {}},
        {"emptySpan", QStringLiteral("abcdef"), {{Attributions::bold(), 3, 2}, {Attributions::italics(), 1, 1}}, {}, {}},
        {"spansAtBothEnds", QStringLiteral("abcdef"),
         {{Attributions::bold(), 0, 0}, {Attributions::italics(), 5, 5}, {link(2), 0, 5}}, {}, {}},
        {"spanPastTheEnd", QStringLiteral("abc"), {{Attributions::bold(), 1, 10}, {Attributions::italics(), -3, 0}}, {}, {}},
        {"sameAttributionTwice", QStringLiteral("abcdef"), {{Attributions::bold(), 0, 3}, {Attributions::bold(), 2, 5}}, {},
         {}},
        {"adjacentLinks", QStringLiteral("abcdef"), {{link(1), 0, 2}, {link(2), 3, 5}}, {}, {}},
        {"inlineViews", QStringLiteral("ab") + obj + QStringLiteral("cd") + obj + obj,
         {{Attributions::bold(), 1, 3}, {link(3), 5, 6}},
         {{2, QStringLiteral("known")}, {5, QStringLiteral("known")}, {6, QStringLiteral("other")}}, {}},
        {"viewAtTheStart", obj + QStringLiteral("xy"), {{Attributions::italics(), 0, 2}}, {{0, QStringLiteral("known")}}, {}},
        {"westernQuotes", ldq + QStringLiteral("hi") + rdq + QStringLiteral(" there"), {{Attributions::bold(), 0, 2}}, {},
         {}},
        {"cjkQuotes", han + ldq + han + rdq + han, {{Attributions::italics(), 1, 3}}, {},
         QuotePolicy{true, QStringLiteral("CJK Face")}},
        {"quotesNotProportional", ldq + QStringLiteral("a") + rdq, {{Attributions::bold(), 0, 1}}, {},
         QuotePolicy{false, std::nullopt}},
        {"quoteRunAcrossSpanEdge", QStringLiteral("a") + ldq + ldq + rdq + QStringLiteral("b"),
         {{Attributions::bold(), 0, 2}, {link(4), 2, 4}}, {}, {}},
        {"linkOnEveryWord", manyWords(300), linkOnEveryWord(300), {}, {}},
    };
}

class InlineSpanSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(InlineSpanSweep, GivesTheRunsOfTheDirectWay) {
    const SweepCase &c = GetParam();
    // Taken as they are, so unordered, empty and out-of-range spans reach the sweep too.
    const AttributedText text = AttributedText::fromCanonicalSpans(c.text, c.spans, c.placeholders);
    // Returns null for the value "other", so the inlineViews case also covers a placeholder that
    // no builder takes.
    const InlineWidgetBuilders widgets{[](const TextStyle &, const QVariant &p) -> std::shared_ptr<InlineWidget> {
        return p.toString() == QLatin1String("known") ? std::make_shared<Box>() : nullptr;
    }};
    const QStringList expected = describe(directInlineSpan(text, styleNaming, widgets, c.policy));
    const QStringList actual = describe(computeInlineSpan(text, styleNaming, widgets, c.policy));
    EXPECT_EQ(actual, expected);
    // Guards against both sides agreeing on an empty tree: there must be a child besides the base
    // entry.
    EXPECT_GT(actual.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, InlineSpanSweep, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The same through the normalising constructor, which sorts and joins the spans first.
TEST(InlineSpanSweepNormalised, NestedLinksAndBold) {
    const QString words = manyWords(50);
    const AttributedText text(words, linkOnEveryWord(50));
    const QStringList actual = describe(computeInlineSpan(text, styleNaming, {}, {}));
    EXPECT_EQ(actual, describe(directInlineSpan(text, styleNaming, {}, {})));
    // Every word's link shows in its run.
    EXPECT_TRUE(actual.filter(QStringLiteral("https://e.com/49")).size() >= 1);
}

// The style of every code unit, as a list of runs gives them.
QStringList stylePerUnit(const std::vector<TextRunSpan> &runs) {
    // Listing single code units leaves out where the runs are split, so a range computed alone can
    // be compared with a slice of the whole text even if its runs break elsewhere.
    QStringList out;
    for (const auto &run : runs) {
        QString features;
        for (const auto &f : run.style->fontFeatures.value_or(std::vector<FontFeature>{})) features += f.tag;
        for (int i = 0; i < run.text.size(); ++i)
            out << QString(run.text.at(i)) + QStringLiteral(" ") + run.style->fontFamily.value_or(QString()) + features;
    }
    return out;
}

TEST(InlineTextRuns, ARangeHasTheStylesOfTheWholeTextCutThere) {
    const QString words = manyWords(200) + ldq + QStringLiteral("q") + rdq + han + ldq + han;
    std::vector<AttributionSpan> spans = linkOnEveryWord(200);
    // One span over everything, one empty and one past the end, out of order at the back.
    spans.push_back({Attributions::italics(), 0, int(words.size()) - 1});
    // Empty, so it must style nothing; the range 37..41 below lies around it.
    spans.push_back({named("code"), 40, 39});
    spans.push_back({named("strike"), int(words.size()) - 3, int(words.size()) + 5});
    const AttributedText text = AttributedText::fromCanonicalSpans(words, spans);
    std::vector<TextRunSpan> whole;
    // There are no placeholders here, so each child is a text run and std::get does not throw.
    for (const auto &child : computeInlineSpan(text, styleNaming, {}, {}).children) whole.push_back(std::get<TextRunSpan>(child));
    const QStringList all = stylePerUnit(whole);
    const SpanLookup lookup(text);
    const int len = text.length();
    // Ranges are half-open, so {5, 5} is empty and must give no runs. {len - 6, len - 1} ends
    // between the last opening quote and the Han character after it, where the quote must still
    // look as it does in the whole text.
    for (const auto &[from, to] : std::vector<std::pair<int, int>>{
             {0, len}, {0, 1}, {len - 1, len}, {37, 41}, {100, 700}, {len - 6, len - 1}, {5, 5}, {333, 334}}) {
        const QStringList expected = all.mid(from, to - from);
        EXPECT_EQ(stylePerUnit(computeInlineTextRuns(text, from, to, styleNaming, {}, &lookup)), expected)
            << from << ".." << to;
        // The lookup is optional: without it the result has to be the same.
        EXPECT_EQ(stylePerUnit(computeInlineTextRuns(text, from, to, styleNaming, {})), expected) << from << ".." << to;
    }
}

TEST(InlineTextRuns, TheLookupFindsEverySpanReachingARange) {
    std::vector<AttributionSpan> spans;
    // The starts wrap at 400 and so come out of order: span 10 starts at 370 and span 11 at 7.
    // Lengths go from 1 to 55 units, and the furthest possible end, 453, stays inside the text.
    for (int i = 0; i < 60; ++i) spans.push_back({link(i), (i * 37) % 400, (i * 37) % 400 + (i % 7) * 9});
    spans.push_back({Attributions::bold(), 10, 9}); // empty
    const AttributedText text = AttributedText::fromCanonicalSpans(QString(500, QLatin1Char('a')), spans);
    const SpanLookup lookup(text);
    for (int from = 0; from < 500; from += 13)
        for (int to = from + 1; to <= 500; to += 41) {
            std::vector<int> expected;
            // The plain check over all spans, giving indexes in rising order. The last condition
            // leaves out empty spans: without it, 10..9 would count for the range from 0 to 42,
            // since 10 is below 42 and 9 is not below 0.
            for (size_t i = 0; i < spans.size(); ++i)
                if (spans[i].start < to && spans[i].end >= from && spans[i].end >= spans[i].start) expected.push_back(int(i));
            EXPECT_EQ(lookup.reaching(from, to), expected) << from << ".." << to;
        }
}

} // namespace inline_span_sweep

// Inline attributions, the span codec, styled display text, cell markup and node utilities.
#include "codec_test_support.h"
#include "core/editor/cell_markup.h"
#include "core/editor/inline_codec.h"
#include "core/editor/legacy_repairs.h"
#include "core/editor/markdown_syntax.h"
#include "core/editor/styled_display.h"
#include "utils/errors.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <optional>
#include <random>

using namespace zd;
using namespace folivane;
using zd::test::dumpText;

using zd::test::styledText;

namespace {

// gtest prints std::string readably and compares it with narrow literals, so strings pass through
// here on their way into an assertion or a failure message.
std::string S(const QString &s) { return s.toStdString(); }

// ---- attributions and marker queries

TEST(InlineAttributions, EqualityByValue) {
    // The scale is compared as a number, so two objects built apart with 1.5 are equal and may
    // merge. NaN differs from itself under floating-point rules, which is why an attribution
    // holding it is expected to be unequal even to another NaN.
    EXPECT_TRUE(FontScaleAttribution(1.5).equals(FontScaleAttribution(1.5)));
    EXPECT_TRUE(FontScaleAttribution(1.5).canMergeWith(FontScaleAttribution(1.5)));
    EXPECT_FALSE(FontScaleAttribution(1.5).equals(FontScaleAttribution(1.25)));
    EXPECT_FALSE(FontScaleAttribution(std::nan("")).equals(FontScaleAttribution(std::nan(""))));
    // Equality looks at the colour string as written, while the name lookup below ignores the case
    // of the hex digits. "#f44336" and "#F44336" are thus two attributions that do not merge,
    // though both are called red.
    EXPECT_FALSE(TextColorAttribution("#f44336").equals(TextColorAttribution("#F44336")));
    EXPECT_EQ(getTextColorName("#f44336"), QStringLiteral("red"));
    EXPECT_EQ(getTextColorName("#F44336"), QStringLiteral("red"));
    // Two separately built wiki syntax attributions are expected to differ although they carry no
    // value, so equality here rests on identity. Code that wants neighbouring syntax markers to
    // join has to use the shared() instance, as the check on it shows.
    WikiSyntaxAttribution a, b;
    EXPECT_FALSE(a.equals(b));
    EXPECT_FALSE(a.canMergeWith(b));
    EXPECT_TRUE(WikiSyntaxAttribution::shared()->equals(*WikiSyntaxAttribution::shared()));
    EXPECT_TRUE(WikiLinkAttribution("Plan").equals(WikiLinkAttribution("Plan")));
    EXPECT_FALSE(WikiLinkAttribution("Plan").equals(WikiLinkAttribution("plan")));
    EXPECT_EQ(WikiLinkAttribution("Plan").id(), QStringLiteral("WikiLink"));
    EXPECT_EQ(TextColorAttribution("#123456").toString(), QStringLiteral("QxTextColorAttribution(#123456)"));
    EXPECT_EQ(InlineMathPlaceholder{"x^2"}.toString(), QStringLiteral("InlineMathPlaceholder(x^2)"));
}

TEST(InlineAttributions, ColoursAndParsing) {
    // Highlight and text colours have separate palettes: the same yellow has a name as a highlight
    // and none as a text colour. A colour outside a palette gives no value rather than a nearest
    // name.
    EXPECT_EQ(getHighlightColorName("#ffeb3b"), QStringLiteral("yellow"));
    EXPECT_FALSE(getTextColorName("#FFEB3B").has_value());
    EXPECT_FALSE(getTextColorName("#123456").has_value());
    EXPECT_FALSE(getHighlightColorName("#123456").has_value());
    // Six digits, with or without the hash, mean an opaque colour with alpha 255. With eight
    // digits the first pair is the alpha, so "#80F44336" has alpha 0x80, which is 128, before red,
    // green and blue.
    EXPECT_EQ(parseColorHex("000000")->rgba(), qRgba(0, 0, 0, 255));
    EXPECT_EQ(parseColorHex("#F44336")->rgba(), qRgba(0xF4, 0x43, 0x36, 0xFF));
    EXPECT_EQ(parseColorHex("#80F44336")->alpha(), 0x80);
    EXPECT_FALSE(parseColorHex("#zz").has_value());
    EXPECT_EQ(textColorPalette().size(), 16u);
    EXPECT_EQ(highlightColorPalette().back().first, QStringLiteral("gray"));
}

TEST(MarkerQueries, SpansInRange) {
    const auto bold = named("bold");
    // Both ends of a span are inclusive. Bold on 2-5 therefore still meets a range that begins at
    // 5 and no longer meets one that begins at 6; the range 0 to -1 holds no character and gives
    // nothing.
    const AttributedText t = styledText("0123456789", {{bold, 2, 5}});
    EXPECT_TRUE(attributionSpansInRange(t, 0, -1).empty());
    EXPECT_EQ(attributionSpansInRange(t, 5, 9).size(), 1u);
    EXPECT_TRUE(attributionSpansInRange(t, 6, 9).empty());
    // Two spans starting before the range sort by their attribution's first marker.
    const AttributedText two = styledText("0123456789", {{named("italics"), 0, 8}, {bold, 1, 9}});
    // Both spans open before 3, so cut to the range both begin at 3 and tie. Italics wins because
    // its first marker is at 0 and that of bold at 1. The result keeps the span's own start, 1,
    // and not the cut value 3.
    const auto spans = attributionSpansInRange(two, 3, 9);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_TRUE(isNamed(spans[0].attribution, "italics"));
    EXPECT_EQ(spans[1].start, 1);
    EXPECT_FALSE(hasAttributionInRange(AttributedText(), named("hr_line"), -1));
    // The last argument is the inclusive end of the range. Bold opens at 2, so a range ending at 2
    // holds it and one ending at 1 does not, and an end of -1 is an empty range.
    EXPECT_TRUE(hasAttributionInRange(t, bold, 2));
    EXPECT_FALSE(hasAttributionInRange(t, bold, 1));
    EXPECT_TRUE(hasAttributionMarker(t, bold));
}

// A text's span markers stable-sorted by offset, starts before ends at one offset.
struct Marker {
    AttributionPtr a;
    int offset;
    bool isStart;
};

std::vector<Marker> sortedMarkers(const AttributedText &text) {
    std::vector<Marker> markers;
    for (const auto &s : text.spans()) {
        markers.push_back({s.attribution, s.start, true});
        markers.push_back({s.attribution, s.end, false});
    }
    // A one-character span such as 3-3 puts both markers at offset 3. If its end came first, the
    // walk would find nothing open there and lose the span. Stability keeps markers of the same
    // offset and kind in span order, which matters because the walk numbers them to break ties.
    std::stable_sort(markers.begin(), markers.end(), [](const Marker &a, const Marker &b) {
        return a.offset != b.offset ? a.offset < b.offset : (a.isStart && !b.isStart);
    });
    return markers;
}

// The marker walk written plainly: markers stable-sorted by offset with starts first, open and
// first-seen values found by a search through every equal attribution kept so far.
std::vector<AttributionSpan> spansInRangePlainly(const AttributedText &text, int start, int end, const AttributionFilter &filter) {
    // An inverted range such as 3 to 2 covers no character, so the answer is empty before a marker
    // is looked at.
    if (end < start || text.spans().empty())
        return {};
    const std::vector<Marker> markers = sortedMarkers(text);
    // firstSeen keeps the running number of the first start marker of an attribution and is never
    // cleared; open keeps the offset where it is currently open and loses the entry at the close.
    // Both are searched with equals(), so two objects of equal value share one entry.
    std::vector<std::pair<AttributionPtr, int>> firstSeen, open;
    const auto find = [](std::vector<std::pair<AttributionPtr, int>> &in, const AttributionPtr &a) {
        return std::find_if(in.begin(), in.end(), [&](const auto &e) { return e.first->equals(*a); });
    };
    struct Hit {
        int clamped, first, running;
        AttributionSpan span;
    };
    std::vector<Hit> hits;
    int number = 0;
    for (const Marker &m : markers) {
        const int at = number++;
        // While an equal attribution is open, a further start is ignored. With bold on 0-5 and an
        // equal bold on 2-3, the start at 2 changes nothing, the end at 3 closes the span as 0-3,
        // and the end at 5 finds nothing open and is passed over.
        if (m.isStart) {
            if (find(firstSeen, m.a) == firstSeen.end())
                firstSeen.push_back({m.a, at});
            if (find(open, m.a) == open.end())
                open.push_back({m.a, m.offset});
            continue;
        }
        const auto o = find(open, m.a);
        // An end without an open start comes from a nested or reversed span. For a reversed span
        // 5-4 the end at 4 is met before the start at 5, so that end yields nothing by itself.
        if (o == open.end())
            continue;
        const int openOffset = o->second;
        // The entry is removed before the range and filter checks, so a span that is left out
        // still closes and the next equal start opens a fresh one.
        open.erase(o);
        if (m.offset < start || openOffset > end || (filter && !filter(m.a)))
            continue;
        // The span carries the attribution object of the closing marker, not that of the opening
        // one. This decides which pointer the comparison in the test expects when two equal
        // objects open and close one span.
        hits.push_back({std::max(openOffset, start), find(firstSeen, m.a)->second, int(hits.size()), {m.a, openOffset, m.offset}});
    }
    // Spans are ordered by their start after cutting to the range, and among equal starts by which
    // attribution appeared first in the text. What is still tied keeps the order in which the
    // spans closed.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        return a.clamped != b.clamped ? a.clamped < b.clamped : a.first < b.first;
    });
    std::vector<AttributionSpan> out;
    for (const Hit &h : hits)
        out.push_back(h.span);
    return out;
}

// Spans of equal attributions held apart, overlapping, nested, touching, repeated, reversed or
// outside the text, taken as they are or made canonical, in whole, partial and empty ranges.
TEST(MarkerQueries, SpansInRangeAsTheMarkerWalkGivesThem) {
    // Bold and one link address appear twice, so equal attributions taken from different entries
    // meet in one text, beside a link of the same class with another address.
    const std::vector<AttributionPtr> pool{
        named("bold"),
        named("bold"),
        named("italics"),
        folivane::makeAttribution<LinkAttribution>(QStringLiteral("https://a.test")),
        folivane::makeAttribution<LinkAttribution>(QStringLiteral("https://a.test")),
        folivane::makeAttribution<LinkAttribution>(QStringLiteral("https://b.test")),
        folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("Note")),
        folivane::makeAttribution<HighlightAttribution>(QStringLiteral("#ffeb3b")),
    };
    const AttributionFilter links = [](const AttributionPtr &a) { return bool(attrAs<LinkAttribution>(a)); };
    // The fixed seed with plain remainders gives the same inputs on every platform, because the
    // standard fixes the output of mt19937. A failing round can be run again by its number.
    std::mt19937 random(7);
    int compared = 0, nonEmpty = 0;
    // An ASSERT inside a lambda leaves just the lambda, not the test. The size check therefore
    // protects the indexing that follows it, and the loops have to look at HasFailure() themselves
    // to stop.
    const auto expectSame = [&](const AttributedText &t, int start, int end, const AttributionFilter &filter, const std::string &what) {
        const auto want = spansInRangePlainly(t, start, end, filter);
        const auto got = attributionSpansInRange(t, start, end, filter);
        ++compared;
        nonEmpty += !want.empty();
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i) {
            // The raw pointers are compared, which is stricter than equals(): the same attribution
            // object has to come back, not another one with the same value.
            EXPECT_EQ(got[i].attribution.get(), want[i].attribution.get()) << what << " span " << i;
            EXPECT_EQ(got[i].start, want[i].start) << what << " span " << i;
            EXPECT_EQ(got[i].end, want[i].end) << what << " span " << i;
        }
    };
    const QString text = QStringLiteral("0123456789abcdefghij");
    const int n = int(text.size());
    // The edges: no span, one span, one character, the whole text, one past either end.
    expectSame(AttributedText(text), 0, n - 1, {}, "no span");
    // Besides ordinary spans this takes one that starts at -1, one that ends at 20 in a text of 20
    // characters, and the reversed 4-2. fromCanonicalSpans is used so that they reach the query in
    // that form.
    for (const auto &[s, e] : std::vector<std::pair<int, int>>{{0, 0}, {0, n - 1}, {n - 1, n - 1}, {-1, 3}, {5, n}, {4, 2}}) {
        const AttributedText one = AttributedText::fromCanonicalSpans(text, {{pool[3], s, e}});
        for (const auto &[a, b] : std::vector<std::pair<int, int>>{{0, n - 1}, {s, s}, {e, e}, {e + 1, n - 1}, {0, s - 1}, {3, 2}})
            expectSame(one, a, b, {}, "one span " + std::to_string(s) + "-" + std::to_string(e));
    }
    for (int round = 0; round < 400; ++round) {
        std::vector<AttributionSpan> spans;
        const int count = int(random() % 12);
        for (int i = 0; i < count; ++i) {
            // Starts run from -1 to 20, one place beyond either end of the text. One span in eight
            // is reversed by a single place, and the others cover one to six characters unless
            // they are cut at 20.
            const int s = int(random() % (n + 2)) - 1;
            const int e = random() % 8 == 0 ? s - 1 : std::min(n, s + int(random() % 6));
            spans.push_back({pool[random() % pool.size()], s, e});
        }
        const std::string what = "round " + std::to_string(round);
        const AttributedText asGiven = AttributedText::fromCanonicalSpans(text, spans);
        // The ordinary constructor is given only spans that lie wholly inside the text and are not
        // reversed; asGiven above keeps the odd ones too. Each round thus asks about a raw and a
        // regular form of the same input.
        std::vector<AttributionSpan> inside;
        for (const auto &sp : spans)
            if (sp.start >= 0 && sp.end < n && sp.start <= sp.end)
                inside.push_back(sp);
        const AttributedText canonical(text, inside);
        // a is at most 19, so the remainder is taken by at least 1 and b stays between a and 19.
        // Since b is never below a, the range from b to a - 1 used further down is inverted and
        // must give nothing.
        const int a = int(random() % n), b = a + int(random() % (n - a));
        for (const AttributedText *t : {&asGiven, &canonical}) {
            expectSame(*t, 0, n - 1, {}, what + " whole");
            expectSame(*t, a, b, {}, what + " inside");
            expectSame(*t, 0, n - 1, links, what + " links");
            expectSame(*t, b, a - 1, {}, what + " empty range");
            if (::testing::Test::HasFailure())
                return;
        }
    }
    // A run in which nearly every answer was empty would agree without proving much. One query in
    // four asks for an empty range, so more than half of the answers holding spans means that the
    // others mostly found something.
    EXPECT_GT(nonEmpty, compared / 2);
}

// Whether an equal attribution's span opens by `end`, as the marker walk answers it: the first
// start after each close, checked when the next close comes.
bool hasInRangePlainly(const AttributedText &text, const AttributionPtr &attribution, int end) {
    // A range that ends before the first character holds nothing, even when a span starts at -1.
    if (end < 0)
        return false;
    const std::vector<Marker> markers = sortedMarkers(text);
    std::optional<int> remembered;
    for (const Marker &m : markers) {
        if (!m.a->equals(*attribution))
            continue;
        // Only the first start since the last close is remembered. For a reversed span 5-4
        // standing alone, the close at 4 has nothing remembered and the start at 5 is never
        // followed by a close, so the answer is no.
        if (m.isStart) {
            // With bold on 2-4 and 8-9 and an end of 5, the start 2 is remembered and the close at
            // 4 answers yes. With an end of 1, the closes at 4 and 9 each find a start beyond it,
            // forget it, and the walk ends with no. A close at an offset below 0 belongs to a span
            // before the text and does not count.
            if (!remembered)
                remembered = m.offset;
        } else if (remembered && m.offset >= 0 && *remembered <= end) {
            return true;
        } else {
            remembered.reset();
        }
    }
    return false;
}

// Spans held apart, nested, touching, repeated, reversed or outside the text, for an attribution
// present, equal to one present or absent, with `end` before, inside and after the text.
TEST(MarkerQueries, HasAttributionInRangeAsTheMarkerWalkAnswers) {
    const std::vector<AttributionPtr> pool{
        named("bold"),
        named("italics"),
        folivane::makeAttribution<LinkAttribution>(QStringLiteral("https://a.test")),
        folivane::makeAttribution<LinkAttribution>(QStringLiteral("https://b.test")),
        folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("Note")),
    };
    // This asks by the very object in the pool, by a newly named bold of equal value, by a link
    // and a wiki link, and by underline, which no text here holds and which must answer no.
    const std::vector<AttributionPtr> asked{pool[0], named("bold"), pool[2], pool[4], named("underline")};
    const QString text = QStringLiteral("0123456789abcdefghij");
    const int n = int(text.size());
    std::mt19937 random(11);
    int yes = 0, no = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<AttributionSpan> spans;
        const int count = int(random() % 10);
        for (int i = 0; i < count; ++i) {
            const int s = int(random() % (n + 2)) - 1;
            const int e = random() % 8 == 0 ? s - 1 : std::min(n, s + int(random() % 6));
            spans.push_back({pool[random() % pool.size()], s, e});
        }
        std::vector<AttributionSpan> inside;
        for (const auto &sp : spans)
            if (sp.start >= 0 && sp.end < n && sp.start <= sp.end)
                inside.push_back(sp);
        const AttributedText asGiven = AttributedText::fromCanonicalSpans(text, spans);
        const AttributedText canonical(text, inside);
        for (const AttributedText *t : {&asGiven, &canonical})
            for (const AttributionPtr &a : asked)
                for (const int end : {-1, 0, 3, 9, n - 1, n + 4}) {
                    const bool want = hasInRangePlainly(*t, a, end);
                    // EXPECT lets the remaining combinations of the round run and report as well;
                    // the check after the loops then ends the test before the next round can flood
                    // the log.
                    EXPECT_EQ(hasAttributionInRange(*t, a, end), want)
                        << "round " << round << " end " << end << " spans " << t->spans().size();
                    (want ? yes : no)++;
                }
        if (::testing::Test::HasFailure())
            return;
    }
    // The 400 rounds ask two texts about five attributions at six ends, 24000 answers in all.
    // Demanding over a thousand of each kind shows that the comparison is not passing on a
    // constant answer.
    EXPECT_GT(yes, 1000);
    EXPECT_GT(no, 1000);
}

TEST(MarkerQueries, InlineCodePredicates) {
    // Blank text is not code even when the callback calls each position code, because nothing is
    // left to ask about once the white space is trimmed.
    EXPECT_FALSE(trimmedRangeIsAllCode("", [](int) { return true; }));
    EXPECT_FALSE(trimmedRangeIsAllCode("   ", [](int) { return true; }));
    // The code span 2-4 covers the backticks and the x, and the blanks around it are ignored. In
    // the next case the span 0-2 leaves the x at 4 uncovered, so the text is not wholly code. The
    // range 1-3 likewise covers " =A1 " once it is trimmed.
    EXPECT_TRUE(textIsWhollyInlineCode(styledText("  `x`  ", {{named("inline_code"), 2, 4}})));
    EXPECT_FALSE(textIsWhollyInlineCode(styledText("=A1 x", {{named("inline_code"), 0, 2}})));
    EXPECT_TRUE(codeRangesCoverWholeText(" =A1 ", {{1, 3}}));
    EXPECT_FALSE(codeRangesCoverWholeText("=A1", {}));
}

// ---- span codec

Json spansOf(const AttributedText &t) { return draftAttributedTextToTextAndSpans(t); }

// A batch accepts and refuses what adding the spans one by one without overwriting does, in
// text order and in any order, to a text with spans and to one without (where spans that come
// in order without overlapping are only collected until one overlaps), with attributions made
// afresh for every span (a refused one is freed at once and its address may come back for an
// attribution of another kind).
TEST(SpanBatch, AddsAsOneByOneWithoutOverwriting) {
    std::mt19937 rng(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // A new attribution is made at each call, so the two sides of the comparison are handed
    // separately made values. For the default kind an odd value means bold and an even one
    // italics, which makes 0 and 2 the same attribution.
    auto make = [](int kind, int value) -> AttributionPtr {
        const QString v = QString::number(value);
        switch (kind) {
        case 0: return folivane::makeAttribution<folivane::LinkAttribution>(QStringLiteral("https://") + v);
        case 1: return folivane::makeAttribution<WikiLinkAttribution>(v);
        case 2: return folivane::makeAttribution<TextColorAttribution>(QStringLiteral("#00000") + v);
        default: return named(value % 2 ? QStringLiteral("bold") : QStringLiteral("italics"));
        }
    };
    for (int round = 0; round < 300; ++round) {
        struct Wanted {
            int kind, value, start, end;
        };
        std::vector<Wanted> wanted;
        // Up to 30 spans of one to seven characters fall on 40 characters, so overlaps are
        // frequent. The end is drawn from the start up to at most 39 and cannot lie before it.
        for (int k = pick(1, 30); k > 0; --k) {
            const int start = pick(0, 38);
            wanted.push_back({pick(0, 3), pick(0, 2), start, pick(start, std::min(39, start + 6))});
        }
        // The round number picks one of four settings: 0 unsorted and 1 sorted onto a text with
        // spans, 2 unsorted and 3 sorted and mostly disjoint onto a text without.
        if (round % 2)
            std::sort(wanted.begin(), wanted.end(), [](const Wanted &a, const Wanted &b) { return a.start < b.start; });
        if (round % 4 == 3) // mostly disjoint: a few spans overlap the one before
            for (size_t i = 0; i < wanted.size(); ++i) {
                // With 20 spans the starts are 0, 2, 4 and so on, and each span is one or two
                // characters long. In about one case in six the start moves back by one: 4 becomes
                // 3 and meets a span before it that covers 2-3. This makes the batch leave its
                // plain collecting partway through.
                wanted[i].start = int(i) * 40 / int(wanted.size()) - (pick(0, 5) == 0);
                wanted[i].end = std::min(39, wanted[i].start + pick(0, 1));
            }
        AttributedText base(QString(40, QLatin1Char('x')));
        if (round % 4 < 2) {
            // The base holds a link on 10-14 and bold over the whole text. New links, colours and
            // names thus meet spans that were there before the batch was built from the text.
            addAttributionNoOverwrite(base, make(0, 0), 10, 14);
            addAttributionNoOverwrite(base, make(3, 1), 0, 39);
        }
        AttributedText one = base, batched = base;
        std::vector<bool> oneAdded, batchAdded;
        SpanBatch batch(batched);
        for (const Wanted &w : wanted) {
            // The verdict on each span depends on those accepted before it, so both sides get the
            // same spans in the same order and the lists of verdicts are compared entry by entry.
            oneAdded.push_back(addAttributionNoOverwrite(one, make(w.kind, w.value), w.start, w.end));
            batchAdded.push_back(batch.addNoOverwrite(make(w.kind, w.value), w.start, w.end));
        }
        // The accepted spans have to be written back before the texts are compared. The debug
        // strings show the spans in stored order, so the order has to agree as well as the
        // content.
        batch.commitTo(batched);
        ASSERT_EQ(batchAdded, oneAdded) << "round " << round;
        ASSERT_EQ(S(batched.toDebugString()), S(one.toDebugString())) << "round " << round;
        // A batch used again after its commit checks against what it committed.
        const Wanted &w = wanted.front();
        // The value is raised by one so that the span of the first entry is asked for again with a
        // different link, target or colour. The named styles of kind 3 are expected to report no
        // conflict. The add on the right also changes the reference text, which does no harm
        // because the round ends here.
        EXPECT_EQ(batch.conflicts(make(w.kind, w.value + 1), w.start, w.end),
                  !addAttributionNoOverwrite(one, make(w.kind, w.value + 1), w.start, w.end) && w.kind != 3)
            << "round " << round;
    }
}

TEST(SpanCodec, WritesRecordsInFamilyOrder) {
    AttributedText t("Hello world");
    t.addAttribution(named("italics"), {2, 6});
    t.addAttribution(named("bold"), {0, 4});
    // The bold record comes first although italics was added first, and the name "italics" is
    // written as the kind "italic". The records are compared as dumped text, so the order of the
    // keys counts too, and it is not alphabetical.
    EXPECT_EQ(spansOf(t).dump(),
              R"({"text":"Hello world","spans":[{"kind":"bold","start":0,"end":4},{"kind":"italic","start":2,"end":6}]})");
    EXPECT_EQ(spansOf(styledText("abcd", {{folivane::makeAttribution<LinkAttribution>("x"), 0, 3}})).dump(),
              R"({"text":"abcd","spans":[{"kind":"link","data":{"url":"x"},"start":0,"end":3}]})");
    // The formula occupies one U+FFFC character at offset 1 and is written as a record with start
    // and end 1 and its source in data. The expected literal is split before the b because b is a
    // hex digit and would otherwise be read as part of the escape in front of it.
    EXPECT_EQ(spansOf(styledText(QStringLiteral("a\uFFFCb"), {{named("bold"), 0, 2}}, {{1, mathPlaceholder("y")}})).dump(),
              "{\"text\":\"a\xEF\xBF\xBC" "b\",\"spans\":[{\"kind\":\"bold\",\"start\":0,\"end\":2},"
              "{\"kind\":\"math_inline_new\",\"start\":1,\"end\":1,\"data\":{\"latex\":\"y\"}}]}");
    // Sentinel characters are not saved. Dropping the two U+2061 turns five characters into three,
    // so bold moves from 0-4 to 0-2, and italics, which lay only on the first sentinel,
    // disappears.
    EXPECT_EQ(spansOf(styledText(QStringLiteral("\u2061abc\u2061"), {{named("bold"), 0, 4}, {named("italics"), 0, 0}})).dump(),
              R"({"text":"abc","spans":[{"kind":"bold","start":0,"end":2}]})");
}

TEST(SpanCodec, ReadsClampedAndSkipsMalformed) {
    // The third argument shifts the records to where their piece begins in the text: with 3, a
    // record for 0-1 lands on 3-4. By default the piece is the whole text of five characters.
    auto read = [](const char *spans, int a = 0, int len = 5) {
        AttributedText t(QString(len, QLatin1Char('x')));
        applyInlineSpansToAttributedText(t, Json::parse(spans), a, len);
        return S(dumpText(t));
    };
    // Offsets are cut to the last character, so 3-99 becomes 3-4, and 10-12, wholly past the text,
    // becomes 4-4 rather than vanishing. A record whose end lies before its start is dropped.
    EXPECT_EQ(read(R"([{"kind":"bold","start":3,"end":99}])"), "\"xxxxx\" {bold 3-4}");
    EXPECT_EQ(read(R"([{"kind":"bold","start":10,"end":12}])"), "\"xxxxx\" {bold 4-4}");
    EXPECT_EQ(read(R"([{"kind":"bold","start":4,"end":2}])"), "\"xxxxx\"");
    // A malformed record is left out without an error: a scale given as a string does not count as
    // a number, and "wiki_link" is not a kind the reader takes. The numeric scale 2 shows the
    // accepted form.
    EXPECT_EQ(read(R"([{"kind":"font_size","start":0,"end":1,"data":{"scale":"1.5"}}])"), "\"xxxxx\"");
    EXPECT_EQ(read(R"([{"kind":"font_size","start":0,"end":1,"data":{"scale":2}}])"), "\"xxxxx\" {QxFontSizeAttribution(2) 0-1}");
    EXPECT_EQ(read(R"([{"kind":"wiki_link","start":0,"end":1,"data":{"target":"a"}}])"), "\"xxxxx\"");
    EXPECT_EQ(read(R"([{"kind":"italic","start":0,"end":1}])", 3, 10), "\"xxxxxxxxxx\" {italics 3-4}");
    // The two families treat an overlap differently. A second link over a first is dropped whole,
    // even the part on 3 that was free, while a second highlight of another colour raises
    // FormatError. Callers that read saved spans have to expect that exception.
    EXPECT_EQ(read(R"([{"kind":"link","start":0,"end":2,"data":{"url":"a"}},{"kind":"link","start":1,"end":3,"data":{"url":"b"}}])"),
              "\"xxxxx\" {link(a) 0-2}");
    EXPECT_THROW(read(R"([{"kind":"highlight","start":0,"end":2,"data":{"color":"#1"}},{"kind":"highlight","start":1,"end":3,"data":{"color":"#2"}}])"),
                 FormatError);
}

// Records read into a text without spans go in as they come while each starts after the one
// before ends; the first that touches one of its attribution, overlaps or comes out of order
// hands every span to the general join and conflict checks.
TEST(SpanCodec, RecordsInTextOrderAndTheFirstThatIsNot) {
    auto read = [](const char *spans, int len = 8) {
        AttributedText t(QString(len, QLatin1Char('x')));
        applyInlineSpansToAttributedText(t, Json::parse(spans), 0, len);
        return S(t.toDebugString()); // the spans in their stored order
    };
    // Touching means that one span ends right before the next begins: bold on 2-3 and 4-5 becomes
    // 2-5. Links join in the same way only when their addresses are equal, so a and a become 0-3,
    // while a and b stay two spans.
    const struct {
        const char *spans;
        const char *expected;
    } cases[] = {
        {R"([{"kind":"bold","start":0,"end":1},{"kind":"italic","start":2,"end":3},{"kind":"code","start":5,"end":7}])",
         "xxxxxxxx {bold 0-1, italics 2-3, inline_code 5-7}"},
        // Touching spans of one attribution join, also after a run that went in as it came.
        {R"([{"kind":"italic","start":0,"end":0},{"kind":"bold","start":2,"end":3},{"kind":"bold","start":4,"end":5}])",
         "xxxxxxxx {italics 0-0, bold 2-5}"},
        {R"([{"kind":"link","start":0,"end":1,"data":{"url":"a"}},{"kind":"link","start":2,"end":3,"data":{"url":"a"}}])",
         "xxxxxxxx {[LinkAttribution]: a 0-3}"},
        {R"([{"kind":"link","start":0,"end":1,"data":{"url":"a"}},{"kind":"link","start":2,"end":3,"data":{"url":"b"}}])",
         "xxxxxxxx {[LinkAttribution]: a 0-1, [LinkAttribution]: b 2-3}"},
        // Out of order and overlapping.
        {R"([{"kind":"bold","start":4,"end":5},{"kind":"italic","start":0,"end":1}])", "xxxxxxxx {italics 0-1, bold 4-5}"},
        {R"([{"kind":"bold","start":0,"end":3},{"kind":"italic","start":2,"end":5},{"kind":"bold","start":3,"end":6}])",
         "xxxxxxxx {bold 0-6, italics 2-5}"},
        // A link over another link is dropped, the spans before it kept.
        {R"([{"kind":"bold","start":0,"end":0},{"kind":"link","start":2,"end":4,"data":{"url":"a"}},{"kind":"link","start":3,"end":5,"data":{"url":"b"}}])",
         "xxxxxxxx {bold 0-0, [LinkAttribution]: a 2-4}"},
        // Offsets past the text are clamped to its end.
        {R"([{"kind":"bold","start":0,"end":1},{"kind":"italic","start":6,"end":40}])", "xxxxxxxx {bold 0-1, italics 6-7}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read(c.spans), c.expected) << c.spans;

    // A conflict after spans that went in as they came: the error, with those spans kept.
    AttributedText t(QStringLiteral("xxxxxxxx"));
    EXPECT_THROW(applyInlineSpansToAttributedText(
                     t, Json::parse(R"([{"kind":"bold","start":0,"end":1},{"kind":"highlight","start":2,"end":4,"data":{"color":"#1"}},{"kind":"highlight","start":3,"end":5,"data":{"color":"#2"}}])"),
                     0, 8),
                 FormatError);
    EXPECT_EQ(S(t.toDebugString()), "xxxxxxxx {bold 0-1, QxHighlightAttribution(#1) 2-4}");
}

// ---- styled display text

TEST(StyledDisplay, SentinelsAndAttributions) {
    // A pair of markers is shown as a pair of invisible sentinel characters. A backtick is
    // replaced one for one, but the two stars of "**" become a single character, so "a **b**"
    // shrinks from seven characters to five and the b stands at 3. Offsets in the source and in
    // the display text differ accordingly.
    const AttributedText code = toDisplayWithStyling("`x`");
    EXPECT_EQ(code.text(), QStringLiteral("\u2063x\u2063"));
    EXPECT_EQ(S(dumpText(code)), "\"\u2063x\u2063\" {inline_code 1-1, inline_code_marker 0-0, inline_code_marker 2-2}");
    // Nothing stands between the two markers, so there is no code span, and the two touching
    // marker spans join into 0-1.
    EXPECT_EQ(S(dumpText(toDisplayWithStyling("``"))), "\"\u2063\u2063\" {inline_code_marker 0-1}");
    EXPECT_EQ(S(dumpText(toDisplayWithStyling("a **b**"))), "\"a \u2061b\u2061\" {bold 3-3, inline_code_marker 2-2, inline_code_marker 4-4}");
    // The first two double stars form the pair; the third finds no partner and stays in the text
    // as typed.
    EXPECT_EQ(toDisplayWithStyling("**a**b**").text(), QStringLiteral("\u2061a\u2061b**"));
    EXPECT_EQ(toDisplayWithStyling("<U>x</U>").text(), QStringLiteral("\u2065x\u2065"));
    EXPECT_EQ(toDisplayWithStyling("<b>x</b>").text(), QStringLiteral("<b>x</b>"));
    // With the second argument true, the markup is expected to leave no spans.
    EXPECT_EQ(toDisplayWithStyling("**x**", true).spans().size(), 0u);
}

// Tag markers in the shapes a paste can hold by the thousand: unclosed openers with the closer on
// the next line, stray closers, highlight tags (left as text), and many closed pairs.
TEST(StyledDisplay, TagMarkersAtScale) {
    const int n = 20000;
    for (const QString &piece : {QStringLiteral("<u>"), QStringLiteral("<SUP>"), QStringLiteral("<sub>"), QStringLiteral("<mark"),
                                 QStringLiteral("</mark>"), QStringLiteral("<mark style=\"background:#FFEB3B\">")}) {
        // The closers stand after a line break, and a tag pair does not reach over one, so none of
        // the 20000 openers finds its partner and the input must come back unchanged. A scan that
        // walked through all the rest for each opener would take time growing with the square of
        // the count.
        const QString input = piece.repeated(n) + QStringLiteral("\n</u></sup></sub></mark>");
        const AttributedText t = toDisplayWithStyling(input);
        EXPECT_EQ(t.text(), input) << S(piece);
        EXPECT_TRUE(t.spans().empty()) << S(piece);
    }
    const AttributedText pairs = toDisplayWithStyling(QStringLiteral("<u>x</u>").repeated(n));
    EXPECT_EQ(pairs.text(), QStringLiteral("\u2065x\u2065").repeated(n));
    // Each pair gives one sentinel in front of the x and one behind it, hence twice the number of
    // pairs.
    EXPECT_EQ(pairs.text().count(QChar(Sentinel::underline)), 2 * n);
    const AttributedText marks = toDisplayWithStyling(QStringLiteral("<mark>x</mark>").repeated(n));
    EXPECT_EQ(marks.text(), QStringLiteral("<mark>x</mark>").repeated(n));
}

// Marker pairs become sentinels as the patterns below replaced left to right, one after the
// other, make them: over runs of markers, across line breaks of every kind, with surrogates.
TEST(StyledDisplay, MarkerPairsAsThePatternsMatch) {
    struct Rule {
        QRegularExpression re;
        char16_t sentinel;
    };
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    // The order is part of the result, because each rule works on what the earlier ones left.
    // "***a***" first becomes bold sentinel, star, a, bold sentinel, star, and the two stars left
    // over then pair as italics across the bold. Code, superscript and subscript may be empty; the
    // other four need at least one character inside. Only the code pattern reaches over a line
    // break, since the others use a dot.
    const Rule rules[] = {
        {QRegularExpression(QStringLiteral("`([^`]*)`")), Sentinel::code},
        {QRegularExpression(QStringLiteral("~~(.+?)~~")), Sentinel::strike},
        {QRegularExpression(QStringLiteral("<u>(.+?)</u>"), ci), Sentinel::underline},
        {QRegularExpression(QStringLiteral("<sup>(.*?)</sup>"), ci), Sentinel::superscript},
        {QRegularExpression(QStringLiteral("<sub>(.*?)</sub>"), ci), Sentinel::subscript},
        {QRegularExpression(QStringLiteral("\\*\\*(.+?)\\*\\*")), Sentinel::bold},
        {QRegularExpression(QStringLiteral("(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)")), Sentinel::italics},
    };
    std::mt19937 rng(17);
    // The single star is listed twice to come up twice as often. The two lone surrogate halves can
    // also land next to each other and form a valid pair.
    const std::vector<QString> pieces = {QStringLiteral("*"), QStringLiteral("*"), QStringLiteral("**"), QStringLiteral("~"),
                                         QStringLiteral("~~"), QStringLiteral("`"), QStringLiteral("a"), QStringLiteral(" "),
                                         QStringLiteral("\n"), QStringLiteral("\r"), QString(QChar(0x2028)),
                                         QString(QChar(0x85)), QStringLiteral("\U0001F600"), QStringLiteral("<u>"),
                                         QStringLiteral("</U>"), QStringLiteral("_"), QString(QChar(0xD800)),
                                         QString(QChar(0xDC00))};
    std::vector<QString> inputs = {QStringLiteral("``"), QStringLiteral("```"), QStringLiteral("a`b`c`"), QStringLiteral("***a***"),
                                   QStringLiteral("**a*b*c**"), QStringLiteral("~~~a~~"), QStringLiteral("*a\n*"),
                                   QStringLiteral("a**b") + QStringLiteral("c* ").repeated(5)};
    // Short inputs, and long ones whose markers and surrogates lie past the first eight units
    // (the scans look at eight units at a time).
    for (int k = 0; k < 2600; ++k) {
        QString s;
        const bool longer = k >= 2000;
        // The first 2000 inputs have 1 to 20 pieces and the last 600 have 30 to 90.
        for (int n = std::uniform_int_distribution<int>(longer ? 30 : 1, longer ? 90 : 20)(rng); n > 0; --n)
            s += pieces[size_t(std::uniform_int_distribution<int>(0, int(pieces.size()) - 1)(rng))];
        inputs.push_back(s);
    }
    // Stray stars, doubled stars and a surrogate at every place of a long line.
    for (const QString &unit : {QStringLiteral("**"), QString(QChar(0xD800)), QString(QChar(0xDFFF))})
        for (int at = 0; at <= 40; ++at)
            inputs.push_back(QStringLiteral("a*b*c ").repeated(7).insert(at, unit) + QStringLiteral("**d**"));
    for (const QString &input : inputs) {
        QString expected = input;
        for (const Rule &r : rules) {
            const QString sen(QChar(r.sentinel));
            // The back-reference puts the text between the markers back, with one sentinel on each
            // side of it in place of the markers.
            expected.replace(r.re, sen + QStringLiteral("\\1") + sen);
        }
        ASSERT_EQ(S(toDisplayWithStyling(input).text()), S(expected)) << S(input);
    }
}

// Text whose only markup is backticks, stars and brackets is read in one look at it: it reads as
// the patterns make it, and to the same spans as when a line break at its end sends it through
// the steps that read any text (pairs never reach over a line break at the end).
TEST(StyledDisplay, CommonMarkupReadsAsAnyText) {
    // The three patterns keep the order code, bold, italics. Bold has to go before italics so that
    // double stars are taken as pairs first; the lookarounds of the last pattern then accept only
    // a star with no other star next to it.
    const QRegularExpression rules[] = {QRegularExpression(QStringLiteral("`([^`]*)`")),
                                        QRegularExpression(QStringLiteral("\\*\\*(.+?)\\*\\*")),
                                        QRegularExpression(QStringLiteral("(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)"))};
    const char16_t sentinels[] = {Sentinel::code, Sentinel::bold, Sentinel::italics};
    std::mt19937 rng(31);
    const std::vector<QString> pieces = {QStringLiteral("*"),   QStringLiteral("*"),  QStringLiteral("**"),  QStringLiteral("***"),
                                         QStringLiteral("`"),   QStringLiteral("a"),  QStringLiteral(" "),   QStringLiteral("["),
                                         QStringLiteral("]"),   QStringLiteral("("),  QStringLiteral(")"),   QStringLiteral("[["),
                                         QStringLiteral("]]"),  QStringLiteral("]("), QStringLiteral("|"),   QStringLiteral("!"),
                                         QStringLiteral("http://x.y"), QStringLiteral("www."), QStringLiteral("\r"),
                                         QString(QChar(0xE9)),  QStringLiteral("[a](b)"), QStringLiteral("[[c]]")};
    std::vector<QString> inputs = {QStringLiteral("***a***"), QStringLiteral("**a**b**"), QStringLiteral("*a**b*"),
                                   QStringLiteral("****"), QStringLiteral("**a***"), QStringLiteral("*a* *b*"),
                                   QStringLiteral("`a*b` *c`d*`"), QStringLiteral("a**b") + QStringLiteral("c* ").repeated(9),
                                   QStringLiteral("[**a**](http://x.y/*b*) **[[c|*d*]]**"), QStringLiteral("`x` ").repeated(5) + QStringLiteral("`")};
    // Short inputs, and long ones whose markers lie past the first eight units (the look at the
    // text takes eight units at a time).
    for (int k = 0; k < 3000; ++k) {
        QString s;
        const bool longer = k >= 2000;
        for (int n = std::uniform_int_distribution<int>(longer ? 30 : 1, longer ? 90 : 20)(rng); n > 0; --n)
            s += pieces[size_t(std::uniform_int_distribution<int>(0, int(pieces.size()) - 1)(rng))];
        inputs.push_back(s);
    }
    // The spans are listed in stored order, so two texts with the same spans kept in a different
    // order count as different.
    auto inOrder = [](const AttributedText &t) {
        QStringList out;
        for (const auto &sp : t.spans())
            out << QStringLiteral("%1 %2-%3").arg(sp.attribution->toString()).arg(sp.start).arg(sp.end);
        return S(out.join(QStringLiteral(", ")));
    };
    for (const QString &input : inputs) {
        QString expected = input;
        for (std::size_t k = 0; k < std::size(rules); ++k) {
            const QString sen(QChar(sentinels[k]));
            expected.replace(rules[k], sen + QStringLiteral("\\1") + sen);
        }
        const AttributedText shown = toDisplayWithStyling(input);
        ASSERT_EQ(S(shown.text()), S(expected)) << S(input);
        // The added line break is the only difference between the two inputs. The text must differ
        // by exactly that character, and the spans not at all, since no pair or link ends on it.
        const AttributedText general = toDisplayWithStyling(input + QLatin1Char('\n'));
        ASSERT_EQ(S(general.text()), S(expected + QLatin1Char('\n'))) << S(input);
        ASSERT_EQ(inOrder(shown), inOrder(general)) << S(input);
    }
}

// Text whose markup stands apart (each pair, link and wiki link holding plain text) is read
// in one pass; it reads to the same text and spans as the steps that read any text, and so
// does text that starts out so and then is not (markup inside markup, a marker left open).
TEST(StyledDisplay, MarkupStandingApartReadsAsAnyText) {
    std::mt19937 rng(7);
    const std::vector<QString> apart = {QStringLiteral("**w**"),     QStringLiteral("*w*"),       QStringLiteral("`w`"),
                                        QStringLiteral("`f(x)`"),    QStringLiteral("``"),        QStringLiteral("[w](u)"),
                                        QStringLiteral("[a (b)](c)"), QStringLiteral("[w]( u )"),  QStringLiteral("[[t]]"),
                                        QStringLiteral("[[t|l]]"),   QStringLiteral("[[ t ]]"),   QStringLiteral("[[|l]]"),
                                        QStringLiteral("[[t|]]"),    QStringLiteral("(p)"),       QStringLiteral(")"),
                                        QStringLiteral(" "),         QStringLiteral("w"),         QStringLiteral("http://x.y"),
                                        QStringLiteral("www.x.y"),   QStringLiteral("[w](http://x.y/a)"), QString(QChar(0xE9)),
                                        QStringLiteral("!")};
    const std::vector<QString> breakers = {QStringLiteral("*"),  QStringLiteral("**"), QStringLiteral("`"),  QStringLiteral("["),
                                           QStringLiteral("]"),  QStringLiteral("("),  QStringLiteral("***"), QStringLiteral("](")};
    auto inOrder = [](const AttributedText &t) {
        QStringList out;
        for (const auto &sp : t.spans())
            out << QStringLiteral("%1 %2-%3").arg(sp.attribution->toString()).arg(sp.start).arg(sp.end);
        return S(out.join(QStringLiteral(", ")));
    };
    for (int k = 0; k < 4000; ++k) {
        QString s;
        for (int n = std::uniform_int_distribution<int>(1, 24)(rng); n > 0; --n) {
            // Only odd rounds mix in breakers, with a chance of one in sixteen for each piece.
            // Even rounds therefore hold nothing but separate pieces, while an odd round tends to
            // start out so and meet a stray marker later.
            const bool breaks = k % 2 == 1 && std::uniform_int_distribution<int>(0, 15)(rng) == 0;
            const auto &from = breaks ? breakers : apart;
            s += from[size_t(std::uniform_int_distribution<int>(0, int(from.size()) - 1)(rng))];
        }
        const AttributedText shown = toDisplayWithStyling(s);
        const AttributedText general = toDisplayWithStyling(s + QLatin1Char('\n'));
        ASSERT_EQ(S(shown.text() + QLatin1Char('\n')), S(general.text())) << S(s);
        ASSERT_EQ(inOrder(shown), inOrder(general)) << S(s);
    }
}

// A long paragraph styled only at its start keeps no room for the spans it does not have,
// while one styled throughout keeps all of its spans.
TEST(StyledDisplay, SpanRoomFollowsTheSpansRead) {
    // The tail is 12 characters repeated 50,000 times, 600,000 characters in all. The three spans
    // are the two markers and the bold between them, and the capacity limit shows that room for
    // spans is not kept in proportion to the length of the text.
    const QString tail = QStringLiteral("plain words ").repeated(50'000);
    const AttributedText once = toDisplayWithStyling(QStringLiteral("**bold** ") + tail);
    ASSERT_EQ(once.spans().size(), 3u);
    EXPECT_LT(once.spans().capacity(), 100u);
    QString styled;
    for (int i = 0; i < 20'000; ++i)
        styled += QStringLiteral("**w%1** `c` ").arg(i);
    const AttributedText throughout = toDisplayWithStyling(styled);
    // Each turn adds a bold and a code pair, and a pair makes three spans, two markers and a
    // style, so six per turn. The blanks between the pairs keep the markers from touching and
    // joining.
    EXPECT_EQ(throughout.spans().size(), 6u * 20'000);
    // Both double stars of a turn shrink to one character, which loses two characters per turn;
    // the backticks keep their length.
    EXPECT_EQ(throughout.text().size(), styled.size() - 20'000 * 2);
}

// Links and bare addresses as the link patterns find them: balanced parentheses in an
// address, links in inline code or after "!", the case-blind scheme (a long s included) and
// the white space of the pattern engine (NEL, U+180E) ending an address.
TEST(StyledDisplay, LinksAndAddressesAsThePatternsFind) {
    // "\\uXXXX" in the cases stands for that character.
    auto unescape = [](const char *s) {
        // The search starts again from the front after each replacement and ends when no escape is
        // left. Only four uppercase hex digits are taken as an escape.
        QString out = QString::fromUtf8(s);
        static const QRegularExpression escape(QStringLiteral("\\\\u([0-9A-F]{4})"));
        for (auto m = escape.match(out); m.hasMatch(); m = escape.match(out))
            out.replace(m.capturedStart(), m.capturedLength(), QChar(char16_t(m.captured(1).toUShort(nullptr, 16))));
        return out;
    };
    const std::pair<const char *, const char *> cases[] = {
        {"[a](http://x.y/(z)) b",
         "\"[a](http://x.y/(z)) b\" {inline_code_marker 0-0, inline_code_marker 2-18, link(http://x.y/(z)) 1-1}"},
        {"[[Plan|the plan]] and [[ |x]] and ![[img]]",
         "\"[[Plan|the plan]] and [[ |x]] and ![[img]]\" {wiki(Plan) 7-14, wikiSyntax 0-6, wikiSyntax 15-16, wikiSyntax 22-25, wikiSyntax 27-28}"},
        {"`[a](b)` [c](d)",
         "\"\\u2063[a](b)\\u2063 [c](d)\" {inline_code 1-6, inline_code_marker 0-0, inline_code_marker 11-14, inline_code_marker 7-7, inline_code_marker 9-9, link(d) 10-10}"},
        {"[a](b)[c](d) [[e]][[f]]",
         "\"[a](b)[c](d) [[e]][[f]]\" {inline_code_marker 0-0, inline_code_marker 2-6, inline_code_marker 8-11, link(b) 1-1, link(d) 7-7, wiki(e) 15-15, wiki(f) 20-20, wikiSyntax 13-14, wikiSyntax 16-19, wikiSyntax 21-22}"},
        {"see http\\u017F://x.org and WWW.y.org. and www.",
         "\"see http\\u017F://x.org and WWW.y.org. and www.\" {link(https://WWW.y.org) 22-30, link(http\\u017F://x.org) 4-16}"},
        // An address known only by "www.", after markup and before a stray ':'.
        {"**a** go to Www.y.org: now",
         "\"\\u2061a\\u2061 go to Www.y.org: now\" {bold 1-1, inline_code_marker 0-0, inline_code_marker 2-2, link(https://Www.y.org) 10-18}"},
        {"http://a\\u0085b http://c\\u180Ed http://e\\u3000f",
         "\"http://a\\u0085b http://c\\u180Ed http://e\\u3000f\" {link(http://a) 0-7, link(http://c) 11-18, link(http://e) 22-29}"},
        {"**http://a.b** [x](http://c.d) http://e.f)",
         "\"\\u2061http://a.b\\u2061 [x](http://c.d) http://e.f)\" {bold 1-10, inline_code_marker 0-0, inline_code_marker 11-11, inline_code_marker 13-13, inline_code_marker 15-27, link(http://c.d) 14-14, link(http://e.f) 29-38}"},
        // Addresses right after a link and a wiki link, inside a wiki link's label and inside a
        // wiki link without a target (its label is not covered).
        {"[a](http://x.y)http://z.w [[http://p.q|r]]www.s.t [[ |http://u.v]] [[w|]]http://k.l",
         "\"[a](http://x.y)http://z.w [[http://p.q|r]]www.s.t [[ |http://u.v]] [[w|]]http://k.l\" {inline_code_marker 0-0, inline_code_marker 2-14, link(http://k.l) 73-82, link(http://u.v) 54-63, link(http://x.y) 1-1, link(http://z.w) 15-24, link(https://www.s.t) 42-48, wiki(http://p.q) 39-39, wikiSyntax 26-38, wikiSyntax 40-41, wikiSyntax 50-53, wikiSyntax 64-65, wikiSyntax 67-72}"},
        {"[[x|http://a.b]]http://c.d [b](www.e.f (g) h)www.i.j",
         "\"[[x|http://a.b]]http://c.d [b](www.e.f (g) h)www.i.j\" {inline_code_marker 27-27, inline_code_marker 29-44, link(http://c.d) 16-25, link(https://www.i.j) 45-51, link(www.e.f (g) h) 28-28, wiki(x) 4-13, wikiSyntax 0-3, wikiSyntax 14-15}"},
        {"[a](b(c) [d](e)",
         "\"[a](b(c) [d](e)\" {inline_code_marker 0-0, inline_code_marker 11-14, inline_code_marker 2-7, inline_code_marker 9-9, link(b(c) 1-1, link(e) 10-10}"},
    };
    // The expected dump is unescaped as well, because it is compared with the real invisible
    // characters and not with their written form.
    for (const auto &[markup, expected] : cases)
        EXPECT_EQ(S(dumpText(toDisplayWithStyling(unescape(markup)))), S(unescape(expected))) << markup;
}

// Links and wiki links keep their spans when markup that overlaps (and so is put in order
// another way) follows them: the spans inside the links' text are the same as without it.
TEST(StyledDisplay, LinksKeepTheirSpansBeforeOverlappingMarkup) {
    const QString prefixes[] = {QStringLiteral("[a](u) "), QStringLiteral("[[w]] "), QStringLiteral("[[t|label]] [b](v) "),
                                QStringLiteral("[a](u)[[w]][c](x) "), QStringLiteral("[[ |x]] [[y]] ")};
    const QString suffixes[] = {QStringLiteral("*b **c* d**"), QStringLiteral("~~a **b~~ c**"), QStringLiteral("`a **b` c**"),
                                QStringLiteral("[e](f) *b **c* d** [[g]]")};
    // The length of the source prefix can serve as an offset in the display text because links
    // keep all their characters. Each prefix also ends in a blank, so its last span cannot join
    // with one from the suffix. Spans that reach past the prefix are left out.
    auto within = [](const AttributedText &t, int length) {
        QStringList out;
        for (const auto &sp : t.spans())
            if (sp.end < length)
                out << QStringLiteral("%1 %2-%3").arg(sp.attribution ? sp.attribution->toString() : QStringLiteral("none")).arg(sp.start).arg(sp.end);
        return out;
    };
    for (const QString &prefix : prefixes) {
        const QStringList alone = within(toDisplayWithStyling(prefix), int(prefix.size()));
        // Without this check two empty lists would agree and the comparisons below would prove
        // nothing.
        ASSERT_FALSE(alone.isEmpty()) << S(prefix);
        for (const QString &suffix : suffixes)
            EXPECT_EQ(within(toDisplayWithStyling(prefix + suffix), int(prefix.size())), alone) << S(prefix + suffix);
    }
}

// The spans of a display text are canonical as they come: building the text again from them
// changes nothing, for markup that nests and for markup that touches.
TEST(StyledDisplay, SpansComeCanonical) {
    std::mt19937 rng(23);
    const std::vector<QString> pieces = {QStringLiteral("**"), QStringLiteral("*"), QStringLiteral("`"), QStringLiteral("~~"),
                                         QStringLiteral("[[a]]"), QStringLiteral("[[b|c]]"), QStringLiteral("[d](e)"),
                                         QStringLiteral("[d](e)"), QStringLiteral("http://f.g"), QStringLiteral("x"),
                                         QStringLiteral(" "), QStringLiteral("<sup>"), QStringLiteral("</sup>"),
                                         QStringLiteral("$h$"), QString(QChar(Sentinel::oldMath))};
    std::vector<QString> inputs = {QStringLiteral("**a**`b`[[c]][d](e)*f*"), QStringLiteral("[[a]][[a]]"),
                                   QStringLiteral("**a***b*"), QStringLiteral("`a``b`"), QStringLiteral("[x](u)[y](u)"),
                                   QStringLiteral("*a **a *a **a b a** a* a** a*"), QStringLiteral("**a *a **a *a [[b]] a** a* a**")};
    for (int k = 0; k < 3000; ++k) {
        QString s;
        for (int n = std::uniform_int_distribution<int>(1, 16)(rng); n > 0; --n)
            s += pieces[size_t(std::uniform_int_distribution<int>(0, int(pieces.size()) - 1)(rng))];
        inputs.push_back(s);
    }
    // The spans in the order the text holds them (dumpText() sorts them by name).
    auto inOrder = [](const AttributedText &t) {
        QStringList out;
        for (const auto &sp : t.spans())
            out << QStringLiteral("%1 %2-%3").arg(sp.attribution->toString()).arg(sp.start).arg(sp.end);
        return S(out.join(QStringLiteral(", ")));
    };
    for (const QString &input : inputs) {
        const AttributedText shown = toDisplayWithStyling(input);
        // The ordinary constructor sorts and joins what it is given, so a span list that comes out
        // unchanged was already in that form. The placeholders are passed along because formulas
        // live there, and the dump would differ without them.
        const AttributedText again(shown.text(), shown.spans(), shown.placeholders());
        ASSERT_EQ(S(dumpText(again)), S(dumpText(shown))) << S(input);
        ASSERT_EQ(inOrder(again), inOrder(shown)) << S(input);
    }
}

// Pairs that overlap (bold across italics, code across either) get a marker at each sentinel
// and their style between, as a text made from those spans one by one holds them: in the
// canonical order of their starts, touching markers joined.
TEST(StyledDisplay, OverlappingPairsGetMarkersAndStyle) {
    std::mt19937 rng(41);
    const std::vector<QString> pieces = {QStringLiteral("*"), QStringLiteral("**"), QStringLiteral("`"), QStringLiteral("a"),
                                         QStringLiteral(" "), QStringLiteral("*a **a "), QStringLiteral(" a** a*"),
                                         QStringLiteral("***"), QStringLiteral("bc")};
    std::vector<QString> inputs = {QStringLiteral("*a **a ").repeated(20) + QStringLiteral("b") + QStringLiteral(" a** a*").repeated(20),
                                   QStringLiteral("*a `b* c`"), QStringLiteral("**a*b**c*"), QStringLiteral("`a **b` c**")};
    for (int k = 0; k < 3000; ++k) {
        QString s;
        for (int n = std::uniform_int_distribution<int>(1, 24)(rng); n > 0; --n)
            s += pieces[size_t(std::uniform_int_distribution<int>(0, int(pieces.size()) - 1)(rng))];
        inputs.push_back(s);
    }
    const AttributionPtr marker = named(QStringLiteral("inline_code_marker"));
    // Each sentinel character is tied to the style its pair stands for; the marker attribution is
    // the same for the three kinds.
    const std::pair<char16_t, AttributionPtr> kinds[] = {{Sentinel::bold, named(QStringLiteral("bold"))},
                                                         {Sentinel::italics, named(QStringLiteral("italics"))},
                                                         {Sentinel::code, named(QStringLiteral("inline_code"))}};
    auto inOrder = [](const AttributedText &t) {
        QStringList out;
        for (const auto &sp : t.spans())
            out << QStringLiteral("%1 %2-%3").arg(sp.attribution->toString()).arg(sp.start).arg(sp.end);
        return S(out.join(QStringLiteral(", ")));
    };
    for (const QString &input : inputs) {
        const AttributedText shown = toDisplayWithStyling(input);
        const QString &text = shown.text();
        std::vector<AttributionSpan> expected;
        // The expected spans are worked out from the display text alone, one kind at a time,
        // pairing the first sentinel with the second, the third with the fourth. "*a `b* c`" has
        // italics sentinels at 0 and 5 and code sentinels at 3 and 8, which gives italics on 1-4
        // and code on 4-7, crossing at 4.
        for (const auto &[sentinel, style] : kinds) {
            int open = -1;
            for (int i = 0; i < text.size(); ++i) {
                if (text.at(i).unicode() != sentinel)
                    continue;
                if (open < 0) {
                    open = i;
                    continue;
                }
                expected.push_back({marker, open, open});
                // Two sentinels side by side, say at 3 and 4, have nothing between them, so the
                // style would run from 4 to 3 and is left out.
                if (open + 1 <= i - 1)
                    expected.push_back({style, open + 1, i - 1});
                expected.push_back({marker, i, i});
                open = -1;
            }
        }
        // The ordinary constructor puts the spans in order and joins touching markers, so the loop
        // above may collect them kind by kind.
        ASSERT_EQ(inOrder(shown), inOrder(AttributedText(text, expected))) << S(input);
    }
}

// A piece of markup reads the same wherever it stands in a long text of plain words: the
// characters the markup is made of are looked for over the whole text at once.
TEST(StyledDisplay, MarkupReadsTheSameAnywhereInALongText) {
    const QString pieces[] = {QStringLiteral("`c`"),       QStringLiteral("~~s~~"),        QStringLiteral("<u>u</u>"),
                              QStringLiteral("<sup>p</sup>"), QStringLiteral("<sub>b</sub>"), QStringLiteral("**b**"),
                              QStringLiteral("*i*"),       QStringLiteral("$m$"),          QStringLiteral("[[w]]"),
                              QStringLiteral("[l](https://x.org)"), QStringLiteral("<u>u</u> *i*"),
                              QString(QChar(Sentinel::oldMath)) + QStringLiteral("m") + QString(QChar(Sentinel::oldMath))};
    const QString words = QStringLiteral("plain word ").repeated(30);
    for (const QString &piece : pieces) {
        const AttributedText alone = toDisplayWithStyling(piece);
        // Steps of 7 pass through each remainder of 8, so the piece begins at every place within a
        // group of eight characters. The words after it vary in length from 0 to 22 characters.
        for (int before = 0; before <= 200; before += 7) {
            const QString head = words.left(before);
            const AttributedText inText = toDisplayWithStyling(head + piece + words.left(before % 23));
            ASSERT_EQ(inText.text().left(before), head) << S(piece) << " after " << before;
            // copyText() takes an end one past the last character, unlike the inclusive span ends.
            // The copied part starts again at offset 0, which is what makes its dump comparable
            // with that of the piece standing alone.
            ASSERT_EQ(S(dumpText(inText.copyText(before, before + alone.length()))), S(dumpText(alone)))
                << S(piece) << " after " << before;
        }
    }
}

// Whether a text holds a character of inline markup, and whether it holds the start of a web
// address, are looked up eight units at a time: each character is found at every place of a
// text, at every length, as a look at one character at a time finds it.
TEST(StyledDisplay, MarkupAndAddressesFoundAtEveryPlace) {
    auto oneAtATime = [](const QString &s) {
        for (const QChar c : s)
            if (QStringLiteral("$~<*`[").contains(c))
                return true;
        return false;
    };
    // Some of these characters share a byte with a marker: U+0124 ends in 0x24, the dollar sign,
    // U+0160 in 0x60, the backtick, U+017E in 0x7E, the tilde, and U+3C00 begins with 0x3C, the
    // less-than sign. A look at eight units that compared bytes instead of whole units would take
    // them for markup.
    const QString others = QStringLiteral("a ]()_#|\u00e9\u4e2d:/.") + QChar(0xD83D) + QChar(0xDE00) + QChar(char16_t(0x0124)) +
                           QChar(char16_t(0x0160)) + QChar(char16_t(0x017E)) + QChar(char16_t(0x3C00));
    std::mt19937 random(7);
    // Lengths up to 40 cover texts shorter than one group of eight, exact multiples of eight and
    // each remainder in between.
    for (int length = 0; length <= 40; ++length) {
        QString plain;
        for (int i = 0; i < length; ++i)
            plain += others.at(int(random() % others.size()));
        EXPECT_EQ(hasInlineStyles(plain), oneAtATime(plain)) << length;
        EXPECT_EQ(InlineFormatting::hasInlineStyles(plain), oneAtATime(plain)) << length;
        for (int at = 0; at < length; ++at)
            for (const QChar c : QStringLiteral("$~<*`[")) {
                // A fresh copy is changed at a single place, so the one marker in it is the sole
                // reason for a yes. Both versions of the query have to find it.
                QString s = plain;
                s[at] = c;
                EXPECT_TRUE(hasInlineStyles(s)) << length << " " << at;
                EXPECT_TRUE(InlineFormatting::hasInlineStyles(s)) << length << " " << at;
            }
    }
    // An address at every place of a text of every length up to a few looks; a colon and
    // slashes that make no "://" make none.
    for (int length = 0; length <= 30; ++length)
        for (int at = 0; at <= length; ++at) {
            const QString head(at, QLatin1Char('a')), tail(length - at, QLatin1Char('b'));
            AttributedText t(head + QStringLiteral(" http://x.org ") + tail);
            applyPlainUrlAttribution(t);
            ASSERT_EQ(t.spans().size(), 1u) << length << " " << at;
            // The blank stands at the offset equal to the length of the head, so the twelve
            // characters of the address run from one past it to twelve past it, both inclusive.
            EXPECT_EQ(t.spans().front().start, at + 1);
            EXPECT_EQ(t.spans().front().end, at + 12);
            AttributedText none(head + QStringLiteral(" x:/ :x/ /:/ :/x/ ") + tail);
            applyPlainUrlAttribution(none);
            EXPECT_TRUE(none.spans().empty()) << length << " " << at;
        }
}

TEST(StyledDisplay, DollarMath) {
    const AttributedText one = toDisplayWithStyling("$x$");
    // The whole formula becomes a single U+FFFC character, and its source is kept as a placeholder
    // at the same offset. Since no typed text is left, plainText() is empty.
    EXPECT_EQ(one.text(), QString(QChar(0xFFFC)));
    EXPECT_EQ(mathPlaceholderLatex(one.placeholders().value(0)), QStringLiteral("x"));
    EXPECT_TRUE(plainText(one).isEmpty());
    // These dollar signs stay text: a blank after the opening sign, amounts of money, a digit
    // right after the closing sign, a backslash before the opening one, and doubled signs.
    for (const char *plain : {"a $ b$", "$5 and $6", "$x$5", "\\$x$", "a $$x$$ b"})
        EXPECT_EQ(toDisplayWithStyling(plain).text(), QString::fromUtf8(plain)) << plain;
    EXPECT_TRUE(toDisplayWithStyling(QStringLiteral("\u2066\u2066")).spans().empty());
}

// ---- table-cell markup

struct CellCase {
    const char *markup;
    const char *dump;
};

class CellMarkup : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellMarkup, Parses) { EXPECT_EQ(S(dumpText(cellTextToAttributed(QString::fromUtf8(GetParam().markup)))), std::string(GetParam().dump)); }

// Cell text drops its markers instead of showing sentinels, so "a **b** c" becomes "a b c" with
// bold on 2 alone. The rules differ from the display text in other ways too: the b tag is bold
// here, and "$5 and $6" is read as a formula holding "5 and " followed by a 6. In a text beginning
// with an equals sign the star remains a star, though a formula between dollar signs is still
// read.
INSTANTIATE_TEST_SUITE_P(
    Cases, CellMarkup,
    ::testing::Values(CellCase{"a **b** c", "\"a b c\" {bold 2-2}"}, CellCase{"2*3*4", "\"2*3*4\""}, CellCase{"**a**b", "\"ab\" {bold 0-0}"},
                      CellCase{"* a*", "\"* a*\""}, CellCase{"*a *", "\"*a *\""}, CellCase{"~~x~~", "\"x\" {strikethrough 0-0}"},
                      CellCase{"~~ x~~", "\"~~ x~~\""}, CellCase{"*a **b*", "\"a *b\" {italics 3-3}"},
                      CellCase{"<b>x</b>", "\"x\" {bold 0-0}"}, CellCase{"</b>", "\"</b>\""}, CellCase{"<sup>2</sup>", "\"2\" {superscript 0-0}"},
                      CellCase{"[[Plan]]", "\"Plan\" {wiki(Plan) 0-3}"},
                      CellCase{"[[Plan|the *plan*]]", "\"the plan\" {italics 4-7, wiki(Plan) 0-7}"},
                      CellCase{"![[Plan]]", "\"![[Plan]]\""}, CellCase{"[docs](page-1)", "\"docs\" {link(page-1) 0-3}"},
                      CellCase{"[a b](has space)", "\"[a b](has space)\""}, CellCase{"`a\\`b`", "\"a`b\" {inline_code 0-2}"},
                      CellCase{"``", "\"\""}, CellCase{"$x^2$", "\"\\uFFFC\" <0:InlineMathPlaceholder(x^2)>"},
                      CellCase{"$5 and $6", "\"\\uFFFC6\" <0:InlineMathPlaceholder(5 and )>"}, CellCase{"=A1*2", "\"=A1*2\""},
                      CellCase{"=\\$x", "\"=$x\""}, CellCase{"=$x$+1", "\"=\\uFFFC+1\" <1:InlineMathPlaceholder(x)>"}));

TEST(CellMarkup, EditTextReadsBackToTheSameCell) {
    // The cells are those where a plain writing out could be read back wrongly: stars and
    // backticks that are ordinary text beside a style, bold laid over part of a link, two styles
    // touching without a blank, and a formula placeholder.
    const std::vector<AttributedText> cells = {
        styledText("a b c", {{named("bold"), 2, 2}}),
        styledText("2*3 and `x`", {{named("italics"), 0, 2}}),
        styledText("see Plan", {{folivane::makeAttribution<WikiLinkAttribution>("Plan"), 4, 7}}),
        styledText("go there", {{folivane::makeAttribution<LinkAttribution>("https://x.org"), 0, 1}, {named("bold"), 0, 7}}),
        styledText("ab", {{named("italics"), 0, 0}, {named("bold"), 1, 1}}),
        styledText(QStringLiteral("f \uFFFC"), {}, {{2, mathPlaceholder("x^2")}}),
    };
    for (const auto &cell : cells) {
        // The exact markup is left open; what counts is that reading it gives the same content. A
        // change to the writer or the reader alone has to keep this round trip intact.
        const QString edit = cellEditText(cell);
        EXPECT_TRUE(cellContentEquals(cellTextToAttributed(edit), cell)) << S(edit) << " from " << S(dumpText(cell));
    }
    // A cell without any styling is offered for editing as it is, with its stars unescaped.
    EXPECT_EQ(S(cellEditText(AttributedText("plain *text*"))), "plain *text*");
}

TEST(CellMarkup, CommitReadsUnstyledRunsAsMarkup) {
    AttributedText edited("**a** b");
    // Typed text without spans is read as markup on commit, so the stars turn into bold. In the
    // second text underline covers the stars, and there they are kept as characters with the span
    // unchanged.
    EXPECT_EQ(S(dumpText(cellCommitEditModel(edited))), "\"a b\" {bold 0-0}");
    AttributedText styled = styledText("*x* y", {{named("underline"), 0, 2}});
    EXPECT_EQ(S(dumpText(cellCommitEditModel(styled))), "\"*x* y\" {underline 0-2}");
}

// ---- node identities and text-node utilities

TEST(NodeIds, UniqueAndOrdered) {
    ManualClock clock(1000);
    RichDocEditorState state(clock);
    // The clock value 1000 appears in the id as 1000000, followed by a counter that starts at 0.
    // As the clock stands still here, the counter alone keeps ids apart.
    EXPECT_EQ(state.ids().nid(), QStringLiteral("n_1000000_0"));
    EXPECT_EQ(state.ids().nid(), QStringLiteral("n_1000000_1"));
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("n_1000000_3", AttributedText("x"))});
    // Opening took ids of its own; a taken id is skipped.
    state.ids().setSeq(3);
    const QString a = state.ids().uniqueNid();
    EXPECT_NE(a, QStringLiteral("n_1000000_3"));
    EXPECT_NE(state.ids().uniqueNid(), a);
}

TEST(NodeUtilities, SplitCloneBlankAndCaret) {
    const AttributedText t = styledText("abcd", {{named("bold"), 1, 2}});
    // The cut falls inside the bold on 1-2. The left part keeps 1-1, and the right part gets the
    // rest counted from its own start, so 2 becomes 0. An offset past the end, like the 99 below,
    // puts the whole text into the left part.
    auto [l, r] = TextNodes::splitAttributedTextKeepingSpans(t, 2);
    EXPECT_EQ(S(dumpText(l)), "\"ab\" {bold 1-1}");
    EXPECT_EQ(S(dumpText(r)), "\"cd\" {bold 0-0}");
    auto [l0, r0] = TextNodes::splitAttributedTextKeepingSpans(t, 0);
    EXPECT_EQ(S(dumpText(l0)), "\"\"");
    EXPECT_EQ(TextNodes::splitAttributedTextKeepingSpans(t, 99).first.text(), QStringLiteral("abcd"));

    auto task = std::make_shared<TaskNode>("t", AttributedText("x"), true, QVariantMap{}, 2);
    // The two clone calls differ in the indent: this one starts the copy at 0, the other keeps the
    // 2. The done state of the task is carried over here.
    auto cloned = nodeAs<TaskNode>(TextNodes::cloneTextNodeWithNewText(task, AttributedText("y")));
    EXPECT_EQ(cloned->indent(), 0);
    EXPECT_TRUE(cloned->isComplete());
    EXPECT_EQ(nodeAs<TaskNode>(TextNodes::cloneTextNodeWithText(task, AttributedText("y")))->indent(), 2);

    // A line that holds only a zero-width space still counts as blank. A heading, a rule or a list
    // item does not, even without any text, because its kind already shows something.
    const QString z(QChar(0x200B));
    EXPECT_TRUE(isBlankLine(std::make_shared<ParagraphNode>("p", AttributedText(z))));
    EXPECT_TRUE(isBlankLine(std::make_shared<ParagraphNode>("p", AttributedText())));
    EXPECT_FALSE(isBlankLine(std::make_shared<ParagraphNode>("p", AttributedText(), QVariantMap{{"qxHeadingLevel", 1}})));
    EXPECT_FALSE(isBlankLine(std::make_shared<ParagraphNode>("p", AttributedText(), QVariantMap{{"qxBlockType", "hr"}})));
    EXPECT_FALSE(isBlankLine(std::make_shared<ListItemNode>("l", ListItemType::ordered, AttributedText())));
    // Offset 4 is the d, and its line begins right after the line break at 2, so at 3. An offset
    // in the first line gives 0.
    EXPECT_EQ(TextNodes::lineStartOf("ab\ncd", 4), 3);
    EXPECT_EQ(TextNodes::lineStartOf("ab\ncd", 1), 0);

    ManualClock clock;
    // A document ending in an image, a task or an asset paragraph is expected to hold a second
    // node once it is opened, while one ending in an ordinary paragraph stays at a single node.
    for (auto last : std::vector<DocumentNodePtr>{std::make_shared<ImageNode>("i", "u"), std::make_shared<TaskNode>("t", AttributedText("x"), false),
                                                  std::make_shared<ParagraphNode>("a", AttributedText("f"), QVariantMap{{"qxBlockType", "asset"}})}) {
        RichDocEditorState s(clock);
        s.open().initEditorWithNodes({last});
        EXPECT_EQ(s.bodyNodes().getCurrentBodyNodes().size(), 2u) << S(last->typeName());
    }
    RichDocEditorState s(clock);
    s.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p", AttributedText("text"))});
    EXPECT_EQ(s.bodyNodes().getCurrentBodyNodes().size(), 1u);
}

// ---- legacy repairs

TEST(LegacyRepairs, DollarMathInNodes) {
    // The amounts of money and the paragraph marked as a code block must stay untouched. In the
    // list item the three characters of the formula shrink to one, so bold goes from 2-4 to 2-2,
    // and the source is held by an attribution rather than by a placeholder.
    const NodeList out = LegacyRepairs::normalizeLegacyInlineMathDollarInNodes(
        {std::make_shared<ParagraphNode>("p", AttributedText("cost $5 and $6")),
         std::make_shared<ListItemNode>("l", ListItemType::unordered, styledText("a $x$ b", {{named("bold"), 2, 4}})),
         std::make_shared<ParagraphNode>("c", AttributedText("$x$"), QVariantMap{{"blockType", "code_block"}})});
    EXPECT_EQ(S(zd::test::dumpNodes(out)),
              "#p paragraph \"cost $5 and $6\" | blockType=\"paragraph\"\n"
              "#l list.unordered indent=0 \"a \\uFFFC b\" {QxMathInlineAttribution(x) 2-2, bold 2-2} | blockType=\"listItem\"\n"
              "#c paragraph \"$x$\" | blockType=\"code_block\"");
}

// The link conversion's walk written plainly: each pattern searched afresh from every position
// the walk reaches. Gives the visible text, the spans, and the caret mapping.
struct PlainLegacyLinks {
    QString text;
    // For each character of the source this holds its offset in the visible text, or -1 when the
    // character is link syntax and is not shown.
    std::vector<int> indexMap;
    std::string spans;
};

PlainLegacyLinks legacyLinksPlainly(const QString &s, const std::vector<std::pair<int, int>> &code) {
    static const QRegularExpression wikiRe(QStringLiteral("\\[\\[([^\\]]+?)\\]\\]"));
    static const QRegularExpression mdRe(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)"));
    PlainLegacyLinks r;
    r.indexMap.assign(size_t(s.size()), -1);
    Json records = Json::array();
    // A match is refused when an exclamation mark stands before it, since that makes it an image,
    // or when it begins inside a code range, whose ends are inclusive. Where it ends plays no
    // part.
    auto usable = [&](const QRegularExpressionMatch &m) {
        const int a = int(m.capturedStart(0));
        if (a > 0 && s.at(a - 1) == QLatin1Char('!'))
            return false;
        for (const auto &[cs, ce] : code)
            if (cs <= a && a <= ce)
                return false;
        return true;
    };
    // After a refused match the search goes on behind the end of that match, so links inside an
    // image's address are skipped. The next call starts afresh from the position the walk has
    // reached, and can find such a link if a wiki link was taken in between. The fixed texts of
    // the test below rely on this.
    auto next = [&](const QRegularExpression &re, int from) -> std::optional<QRegularExpressionMatch> {
        auto it = re.globalMatch(s, from);
        while (it.hasNext())
            if (auto m = it.next(); usable(m))
                return m;
        return std::nullopt;
    };
    auto copy = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            r.indexMap[size_t(i)] = int(r.text.size());
            r.text += s.at(i);
        }
    };
    int p = 0;
    while (p < s.size()) {
        auto w = next(wikiRe, p);
        auto m = next(mdRe, p);
        if (!w && !m) {
            copy(p, int(s.size()));
            break;
        }
        // Whichever link begins first is taken; the other is looked for again after it.
        const bool takeWiki = w && !(m && m->capturedStart(0) < w->capturedStart(0));
        const auto &match = takeWiki ? *w : *m;
        const int start = int(match.capturedStart(0));
        copy(p, start);
        int end = int(match.capturedEnd(0));
        QString label, where;
        int labelSrc = 0;
        if (takeWiki) {
            const QString inner = match.captured(1);
            const qsizetype bar = inner.indexOf(QLatin1Char('|'));
            where = md::trim(bar >= 0 ? inner.left(bar) : inner);
            label = bar >= 0 ? inner.mid(bar + 1) : inner;
            // The label begins after the two brackets and, if there is a bar, after the target and
            // the bar. In "see [[Plan|the plan]]" the link starts at 4 and the bar is at 4 within
            // it, so the label starts at 4 + 2 + 5 = 11.
            labelSrc = start + 2 + (bar >= 0 ? int(bar) + 1 : 0);
        } else {
            label = match.captured(1);
            // The pattern stops at the first closing parenthesis, which is too early for an
            // address such as a_(b). This call gives the end with balanced parentheses and fills
            // in the address.
            end = balancedWebLinkEnd(s, match, where);
            where = md::trim(where);
            labelSrc = start + 1;
        }
        const int first = int(r.text.size());
        for (int k = 0; k < label.size(); ++k) {
            r.indexMap[size_t(labelSrc + k)] = int(r.text.size());
            r.text += label.at(k);
        }
        // The label is shown in either case, but it becomes a link only if both it and the trimmed
        // target have content. "[[ |x]]" leaves a plain x, and "[[a|]]" leaves nothing at all.
        if (!label.isEmpty() && !where.isEmpty())
            records.push_back({{"kind", takeWiki ? "wiki" : "link"},
                               {"start", first},
                               {"end", int(r.text.size()) - 1},
                               {"data", Json{{takeWiki ? "target" : "url", where.toStdString()}}}});
        p = end;
    }
    r.spans = records.dump();
    return r;
}

int legacyCaretPlainly(const QString &s, int caret, int newLength) {
    static const QRegularExpression wikiRe(QStringLiteral("\\[\\[([^\\]]+?)\\]\\]"));
    static const QRegularExpression mdRe(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)"));
    // Carets outside the source are moved to its nearest end. The walk then adds up the visible
    // characters in front of the caret, link by link, and looks at neither code ranges nor
    // exclamation marks.
    const int d = std::clamp(caret, 0, int(s.size()));
    int visible = 0, p = 0;
    while (p < s.size() && p < d) {
        const auto w = wikiRe.match(s, p);
        const auto m = mdRe.match(s, p);
        if (!w.hasMatch() && !m.hasMatch()) {
            visible += d - p;
            break;
        }
        const bool wiki = w.hasMatch() && !(m.hasMatch() && m.capturedStart(0) < w.capturedStart(0));
        const auto &match = wiki ? w : m;
        const int start = int(match.capturedStart(0));
        int end = int(match.capturedEnd(0));
        if (!wiki) {
            QString address;
            end = balancedWebLinkEnd(s, match, address);
        }
        if (start >= d) {
            visible += d - p;
            break;
        }
        const QString inner = match.captured(1);
        const qsizetype bar = wiki ? inner.indexOf(QLatin1Char('|')) : -1;
        const int labelLength = wiki ? int(bar >= 0 ? inner.size() - bar - 1 : inner.size()) : int(inner.size());
        // A link that ends before the caret adds the text in front of it and its whole label. A
        // caret exactly at the end falls through to the branch for a caret inside, where the clamp
        // gives the same label length.
        if (end < d) {
            visible += (start - p) + labelLength;
            p = end;
            continue;
        }
        visible += start - p;
        if (wiki) {
            const int o = start + 2;
            if (bar < 0) {
                if (o < d)
                    visible += std::clamp(d - o, 0, int(inner.size()));
            } else if (o + int(bar) + 1 < d) {
                // In "[[a|bc]]x" the label starts at 4. A caret at 5 gives 5 - 4 = 1, between b
                // and c; one at 3, in front of the bar, stays at 0, and one among the closing
                // brackets is held at the label length of 2.
                visible += std::clamp(d - (o + int(bar) + 1), 0, labelLength);
            }
        } else if (start + 1 < d) {
            visible += std::clamp(d - start - 1, 0, labelLength);
        }
        break;
    }
    // The result is held within the length of the converted text, so that it is a valid caret
    // position there.
    return std::clamp(visible, 0, newLength);
}

// Texts of link fragments in random order (whole links, broken ones, images, nested brackets,
// bars, parentheses, code ranges) converted as the plain walk converts them.
TEST(LegacyRepairs, LinksConvertAsThePlainWalkConvertsThem) {
    const std::vector<QString> fragments{"[[a]]", "[[b|c]]", "[x](u)", "[y](a_(b))", "![[p]]", "![i](f)", "[[", "]]",
                                      "[", "]", "(", ")", "|", "!", " ", "ab", "[[q](r)]]", "[s]", "](t)", "![z](",
                                      "[w]("};
    // A link after a wiki link inside the address of an image: the image is passed over, and
    // the link must still be found once the wiki link is taken.
    const std::vector<QString> fixed{"![a](b[[c]][e](f)g)", "[v](w[[c]][e](f))", "![a](b[[c]]![e](f)[g](h))"};
    std::mt19937 random(5);
    int converted = 0;
    for (int round = 0; round < 2000; ++round) {
        QString text;
        if (round < int(fixed.size())) {
            text = fixed[size_t(round)];
        } else {
            const int count = 1 + int(random() % 16);
            for (int i = 0; i < count; ++i)
                text += fragments[random() % fragments.size()];
        }
        std::vector<std::pair<int, int>> code;
        if (random() % 3 == 0) {
            // None of the fragments is empty and at least one is taken, so the remainder is never
            // by zero. The range may reach past the end of the text, which the conversion has to
            // bear.
            const int a = int(random() % text.size());
            code.push_back({a, a + int(random() % 6)});
        }
        const PlainLegacyLinks want = legacyLinksPlainly(text, code);
        const auto got = LegacyRepairs::legacyLinksToNativeTextAndSpans(text, code);
        const std::string what = "round " + std::to_string(round) + ": " + text.toStdString();
        ASSERT_EQ(S(got.text), S(want.text)) << what;
        ASSERT_EQ(got.indexMap, want.indexMap) << what;
        ASSERT_EQ(got.spans->dump(), want.spans) << what;
        converted += got.text != text;
        // Each caret position is tried, including the one at the end and one beyond it, where the
        // mapping has to hold the result within the text.
        for (int caret = 0; caret <= text.size() + 1; ++caret)
            ASSERT_EQ(LegacyRepairs::mapLegacyLinkCaretOffsetToVisibleOffset(text, caret, int(want.text.size())),
                      legacyCaretPlainly(text, caret, int(want.text.size())))
                << what << " caret " << caret;
    }
    // At least half of the rounds must really have changed the text, or the agreement would come
    // mainly from fragments that form no link.
    EXPECT_GT(converted, 1000);
}

TEST(LegacyRepairs, LinksToNativeText) {
    auto r = LegacyRepairs::legacyLinksToNativeTextAndSpans("see [[Plan|the plan]] and [site](a_(b))", {});
    EXPECT_EQ(S(r.text), "see the plan and site");
    // The raw string uses the delimiter x because the JSON contains a closing parenthesis followed
    // by a quote, in a_(b), which would end an undelimited raw string too soon. The offsets refer
    // to the visible text, where "the plan" covers 4-11 and "site" 17-20.
    EXPECT_EQ(r.spans->dump(), R"x([{"kind":"wiki","start":4,"end":11,"data":{"target":"Plan"}},{"kind":"link","start":17,"end":20,"data":{"url":"a_(b)"}}])x");
    EXPECT_EQ(S(LegacyRepairs::legacyLinksToNativeTextAndSpans("![[pic.png]] ![alt](f.png)", {}).text), "![[pic.png]] ![alt](f.png)");
    // The code range 0-6 covers the seven characters with both backticks, so the brackets inside
    // it stay as they are.
    EXPECT_EQ(S(LegacyRepairs::legacyLinksToNativeTextAndSpans("`[[a]]`", {{0, 6}}).text), "`[[a]]`");
    auto empty = LegacyRepairs::legacyLinksToNativeTextAndSpans("[[ |x]] [[a|]] [x](  )", {});
    // The blank target leaves its label x, the empty label leaves nothing, and the blank address
    // leaves its label x. With the two blanks between them this makes "x  x", and none of the
    // three becomes a link.
    EXPECT_EQ(S(empty.text), "x  x");
    EXPECT_TRUE(empty.spans->empty());
}

} // namespace

/*
 * Checks styled text whose attributions cover character ranges with inclusive ends. Small cases
 * spell out the expected spans; the random ones compute each result a second way, by a
 * per-character model, by adding spans singly or by a copying insert, and compare. The comparison
 * goes mainly through toDebugString(), whose spans are ordered by start, then end, then printed
 * name, so the order of edits does not show. The generators have fixed seeds, so in the same build
 * a failure comes back at the round it prints.
 */
#include "folivane/model/attributed_text.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <random>

#include "qstring_printer.h"

using namespace folivane;

namespace {

TEST(AttributedText, AddMergesTouchingSpansAndRemoveSplits) {
    AttributedText a(QStringLiteral("abcdefgh"));
    a.addAttribution(Attributions::bold(), {0, 2});
    // Index 3 directly follows the inclusive end 2, so the two spans touch and become 0-4.
    a.addAttribution(Attributions::bold(), {3, 4});
    EXPECT_EQ(a.toDebugString(), "abcdefgh {bold 0-4}");
    // Taking index 2 out of 0-4 leaves a piece on each side, 0-1 and 3-4.
    a.removeAttribution(Attributions::bold(), {2, 2});
    EXPECT_EQ(a.toDebugString(), "abcdefgh {bold 0-1, bold 3-4}");
    EXPECT_TRUE(a.hasAttributionsThroughout({Attributions::bold()}, {3, 4}));
    // The ends 1 and 3 are bold but index 2 no longer is, and one gap is enough to fail.
    EXPECT_FALSE(a.hasAttributionsThroughout({Attributions::bold()}, {1, 3}));
    EXPECT_EQ(a.getAttributedRange(Attributions::bold(), 4), (SpanRange{3, 4}));
}

TEST(AttributedText, ConflictingLinksAreCutNotMerged) {
    AttributedText a(QStringLiteral("abcdef"));
    a.addAttribution(folivane::makeAttribution<LinkAttribution>("x"), {0, 5});
    // Links with different targets are values of one kind, so the later one wins where they
    // overlap: y takes 2-3 and x keeps the pieces 0-1 and 4-5.
    a.addAttribution(folivane::makeAttribution<LinkAttribution>("y"), {2, 3});
    EXPECT_EQ(a.toDebugString(), "abcdef {[LinkAttribution]: x 0-1, [LinkAttribution]: y 2-3, [LinkAttribution]: x 4-5}");
}

TEST(AttributedText, InsertInsideSpanExtendsItAtEdgesShifts) {
    AttributedText a(QStringLiteral("abcd"));
    a.addAttribution(Attributions::bold(), {1, 2});
    // insertString returns a new text and leaves `a` alone, so each expectation starts again from
    // bold 1-2. Offset 2 lies between two bold characters, so both new ones become bold and the
    // span grows to 1-4.
    EXPECT_EQ(a.insertString(2, "XY").toDebugString(), "abXYcd {bold 1-4}");
    // Offset 1 is just before the span: the new character stays plain and the span moves to 2-3.
    // At offset 3, just after it, the span stays where it is.
    EXPECT_EQ(a.insertString(1, "X").toDebugString(), "aXbcd {bold 2-3}");
    EXPECT_EQ(a.insertString(3, "X").toDebugString(), "abcXd {bold 1-2}");
    // At the end of the text nothing is inherited; the new character carries only the italics
    // passed in.
    EXPECT_EQ(a.insertString(4, "X", {Attributions::italics()}).toDebugString(), "abcdX {bold 1-2, italics 4-4}");
}

TEST(AttributedText, RemoveRegionCopyAndAppend) {
    AttributedText a(QStringLiteral("abcdef"));
    a.addAttribution(Attributions::bold(), {1, 4});
    // The end of a region is exclusive, unlike that of a span. (2, 4) removes c and d, and the
    // bold b and e that remain become neighbours at 1 and 2.
    EXPECT_EQ(a.removeRegion(2, 4).toDebugString(), "abef {bold 1-2}");
    EXPECT_EQ(a.removeRegion(0, 6).toDebugString(), "");
    EXPECT_EQ(a.copyText(3).toDebugString(), "def {bold 0-1}");
    AttributedText b(QStringLiteral("gh"));
    b.addAttribution(Attributions::bold(), {0, 0});
    // copyText(0, 5) gives "abcde" with bold 1-4. The appended bold 0-0 moves by 5 to 5-5, touches
    // the first span and joins it as 1-5.
    EXPECT_EQ(a.copyText(0, 5).copyAndAppend(b).toDebugString(), "abcdegh {bold 1-5}");
}

TEST(AttributedText, PlaceholdersCountAsOneCharacter) {
    AttributedText p = AttributedText::placeholder(QStringLiteral("emoji"));
    EXPECT_EQ(p.length(), 1);
    AttributedText a = AttributedText(QStringLiteral("ab")).insert(1, p);
    EXPECT_EQ(a.length(), 3);
    EXPECT_EQ(a.placeholders().value(1).toString(), "emoji");
    // Placeholders are keyed by their offset, so removing the character before one has to move its
    // key from 1 to 0.
    EXPECT_TRUE(a.removeRegion(0, 1).placeholders().contains(0));
    // A text rebuilt from its characters alone has lost the placeholder object, so equality has to
    // look at more than the characters.
    EXPECT_NE(a, AttributedText(a.text()));
}

TEST(AttributedText, EqualityIgnoresConstructionOrder) {
    AttributedText a(QStringLiteral("abc")), b(QStringLiteral("abc"));
    a.addAttribution(Attributions::bold(), {0, 1});
    a.addAttribution(Attributions::italics(), {1, 2});
    b.addAttribution(Attributions::italics(), {1, 2});
    b.addAttribution(Attributions::bold(), {0, 0});
    // The pieces 0-0 and 1-1 join into the same 0-1 that `a` received in one call, which is why
    // the spans and the hash agree.
    b.addAttribution(Attributions::bold(), {1, 1});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
}

// A character-by-character model of styled text: each character holds its attributions.
// The canonical spans are the maximal runs of each attribution.
struct CharModel {
    QString text;
    // One list per character of `text`, at the same index. Every edit that changes the length must
    // change both, or the look-ups by index go wrong.
    std::vector<std::vector<AttributionPtr>> attrs;

    // Compares by value, not by pointer: the sample pool has two separate link objects for "x"
    // that must count as one attribution.
    static bool has(const std::vector<AttributionPtr> &set, const AttributionPtr &a) {
        return std::any_of(set.begin(), set.end(), [&](const AttributionPtr &x) { return x->equals(*a); });
    }
    static void drop(std::vector<AttributionPtr> &set, const std::function<bool(const AttributionPtr &)> &test) {
        set.erase(std::remove_if(set.begin(), set.end(), test), set.end());
    }
    // `end` is inclusive and the range is clipped to the text. On 20 characters, -2 to 3 touches
    // indices 0 to 3, and a range starting at 21 touches nothing.
    void add(const AttributionPtr &a, int start, int end) {
        for (int i = std::max(0, start); i <= std::min(end, int(text.size()) - 1); ++i) {
            // A different value with the same id gives way to the new one, as link x does to link
            // y. An equal one stays, and the check below keeps it from being stored twice.
            drop(attrs[size_t(i)], [&](const AttributionPtr &x) { return x->id() == a->id() && !x->equals(*a); });
            if (!has(attrs[size_t(i)], a))
                attrs[size_t(i)].push_back(a);
        }
    }
    // Removes by equality rather than by id, so removing link y leaves link x in place.
    void remove(const AttributionPtr &a, int start, int end) {
        for (int i = std::max(0, start); i <= std::min(end, int(text.size()) - 1); ++i)
            drop(attrs[size_t(i)], [&](const AttributionPtr &x) { return x->equals(*a); });
    }
    // Inserted characters carry what both neighbours share (a span running through the
    // offset grows) and the attributions given.
    void insert(int offset, const QString &s, const std::vector<AttributionPtr> &given) {
        // Stays empty at offset 0 and at the end of the text, where there are not two neighbours
        // to share anything.
        std::vector<AttributionPtr> carried;
        if (offset > 0 && offset < text.size())
            for (const auto &a : attrs[size_t(offset - 1)])
                if (has(attrs[size_t(offset)], a))
                    carried.push_back(a);
        // Only an equal attribution is skipped here. Unlike add(), nothing with the same id is
        // dropped, so link y typed inside link x leaves the new characters with both.
        for (const auto &g : given)
            if (!has(carried, g))
                carried.push_back(g);
        text.insert(offset, s);
        // Puts one copy of the list in place for each inserted character, which keeps `attrs` as
        // long as `text`.
        attrs.insert(attrs.begin() + offset, size_t(s.size()), carried);
    }
    // `end` is exclusive here, while add() and remove() take an inclusive one. Runs on both sides
    // of the gap become neighbours and print as one span without further work.
    void removeRegion(int start, int end) {
        text.remove(start, end - start);
        attrs.erase(attrs.begin() + start, attrs.begin() + end);
    }
    // Derives the spans afresh from the characters on each call. A span opens where a character
    // has an attribution that the one before it lacks: bold on 1, 2 and 4 gives 1-2 and 4-4.
    QString debugString() const {
        std::vector<AttributionSpan> spans;
        for (int i = 0; i < text.size(); ++i)
            for (const auto &a : attrs[size_t(i)])
                if (i == 0 || !has(attrs[size_t(i - 1)], a)) {
                    // `e` ends on the last character of the run, so the span is inclusive like
                    // those of the tested class.
                    int e = i;
                    while (e + 1 < text.size() && has(attrs[size_t(e + 1)], a))
                        ++e;
                    spans.push_back({a, i, e});
                }
        // The order within a character's list depends on the edit history, so ties on the range
        // are settled by the printed name.
        std::sort(spans.begin(), spans.end(), [](const AttributionSpan &x, const AttributionSpan &y) {
            if (x.start != y.start)
                return x.start < y.start;
            if (x.end != y.end)
                return x.end < y.end;
            return x.attribution->toString() < y.attribution->toString();
        });
        // A text without spans prints without braces, as toDebugString() does.
        if (spans.empty())
            return text;
        QStringList parts;
        for (const auto &sp : spans)
            parts << QStringLiteral("%1 %2-%3").arg(sp.attribution->toString()).arg(sp.start).arg(sp.end);
        return text + QStringLiteral(" {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
};

const std::vector<AttributionPtr> &samplePool() {
    // Link x appears twice as separate objects, to exercise equality by value, and link y
    // conflicts with both. Being static, the list is built once and the tests share its pointers.
    static const std::vector<AttributionPtr> pool = {
        Attributions::bold(), Attributions::italics(), Attributions::code(), namedAttribution(QStringLiteral("bold")),
        folivane::makeAttribution<LinkAttribution>(QStringLiteral("x")), folivane::makeAttribution<LinkAttribution>(QStringLiteral("y")),
        folivane::makeAttribution<LinkAttribution>(QStringLiteral("x")), ScriptAttribution::superscript(),
        ScriptAttribution::subscript()};
    return pool;
}

// Random edits against the character model: adds, removals, typing with and without styles,
// deletions, copies and appends keep the same canonical spans.
TEST(AttributedText, RandomEditsMatchACharacterModel) {
    std::mt19937 rng(20261217);
    const auto &pool = samplePool();
    // Both bounds are inclusive, so a call needs lo <= hi.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        CharModel model{QStringLiteral("abcdefghijklmnopqrst"), std::vector<std::vector<AttributionPtr>>(20)};
        AttributedText text(model.text);
        for (int step = 0; step < 60; ++step) {
            const int len = text.length();
            const AttributionPtr a = pool[size_t(pick(0, int(pool.size()) - 1))];
            // 0 and 1 both add, which makes adds twice as likely as any other draw. 4 deletes only
            // from texts longer than 4; otherwise it falls through, like 5, to the cut and join.
            const int op = pick(0, 5);
            if (op <= 1) {
                // Ranges may begin before the text or reach past its end, even lie wholly outside
                // it, so both sides have to clip alike.
                const int s = pick(-2, len + 1), e = pick(s, len + 2);
                text.addAttribution(a, {s, e});
                model.add(a, s, e);
            } else if (op == 2) {
                // Needs a text that is not empty, which holds throughout: the deletion below
                // always leaves the last character.
                const int s = pick(0, len - 1), e = pick(s, len - 1);
                text.removeAttribution(a, {s, e});
                model.remove(a, s, e);
            } else if (op == 3) {
                const int at = pick(0, len);
                const bool styled = pick(0, 1) == 1;
                text = text.insertString(at, QStringLiteral("XY"), styled ? AttributionSet{a} : AttributionSet{});
                model.insert(at, QStringLiteral("XY"), styled ? std::vector<AttributionPtr>{a} : std::vector<AttributionPtr>{});
            } else if (op == 4 && len > 4) {
                // `e` is exclusive and at most len - 1, so one to four characters go. With len 5
                // and s 0, e is at most 4 and one character remains.
                const int s = pick(0, len - 2), e = pick(s + 1, std::min(len - 1, s + 4));
                text = text.removeRegion(s, e);
                model.removeRegion(s, e);
            } else if (len >= 2) {
                // Cut in two and join again: copies keep what they cover, appends rejoin spans.
                const int at = pick(1, len - 1);
                // The model is not touched, because splitting and rejoining has to give back the
                // same text and spans.
                text = text.copyText(0, at).copyAndAppend(text.copyText(at));
            }
            ASSERT_EQ(text.toDebugString(), model.debugString()) << "round " << round << " step " << step << " op " << op;
        }
    }
}

// Adding many spans at once ends where adding them one by one ends, cuts between values of
// one kind included.
TEST(AttributedText, BulkAddEqualsAddingOneByOne) {
    std::mt19937 rng(7);
    const auto &pool = samplePool();
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 200; ++round) {
        AttributedText base(QStringLiteral("0123456789abcdefghij"));
        for (int k = pick(0, 4); k > 0; --k) {
            const int s = pick(0, 19);
            base.addAttribution(pool[size_t(pick(0, int(pool.size()) - 1))], {s, pick(s, 19)});
        }
        std::vector<AttributionSpan> spans;
        for (int k = pick(2, 12); k > 0; --k) {
            // Indices run from 0 to 19, so spans may stick out at either side. The end may also be
            // s - 1, an empty range such as 5 to 4, which must add nothing in bulk as it does
            // singly.
            const int s = pick(-3, 21);
            spans.push_back({pool[size_t(pick(0, int(pool.size()) - 1))], s, pick(s - 1, 23)});
        }
        AttributedText one = base, bulk = base, moved = base;
        for (const auto &s : spans)
            one.addAttribution(s.attribution, {s.start, s.end});
        // Passes the list as an lvalue and before the std::move below, so the spans are still
        // there for the third way of adding.
        bulk.addAttributions(spans);
        ASSERT_EQ(bulk.toDebugString(), one.toDebugString()) << "round " << round;
        ASSERT_EQ(bulk, one);
        // Handing the spans over (clipped in place) ends the same way.
        moved.addAttributions(std::move(spans));
        ASSERT_EQ(moved.toDebugString(), one.toDebugString()) << "round " << round;
    }
}

// Spans that conflict with nothing, handed over in bulk, join as adding them one by one does,
// to a text with spans and to one without (whose spans they then become); a copy taken before
// keeps its own spans.
TEST(AttributedText, NonConflictingSpansJoinAsAddedOneByOne) {
    std::mt19937 rng(11);
    // Leaves out links and has only one of the two script values, so none of these cuts another,
    // as addNonConflictingAttributions requires.
    const AttributionPtr pool[] = {Attributions::bold(), Attributions::italics(), namedAttribution(QStringLiteral("bold")),
                                   ScriptAttribution::superscript()};
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 300; ++round) {
        AttributedText base(QStringLiteral("0123456789abcdefghij"));
        // Odd rounds start with one to three spans already present, even rounds with none.
        if (round % 2)
            for (int k = pick(1, 3); k > 0; --k) {
                const int s = pick(0, 19);
                base.addAttribution(pool[pick(0, 3)], {s, pick(s, 19)});
            }
        const AttributedText before = base;
        std::vector<AttributionSpan> spans;
        for (int k = pick(1, 10); k > 0; --k) {
            const int s = pick(0, 19);
            spans.push_back({pool[pick(0, 3)], s, pick(s, 19)});
        }
        AttributedText one = base, bulk = base;
        for (const auto &s : spans)
            one.addAttribution(s.attribution, {s.start, s.end});
        // Gives the list away, so the loop that adds its spans singly has to run first.
        bulk.addNonConflictingAttributions(std::move(spans));
        ASSERT_EQ(bulk.toDebugString(), one.toDebugString()) << "round " << round;
        ASSERT_EQ(base.toDebugString(), before.toDebugString()) << "round " << round;
    }
}

// Spans given in any order, overlapping or touching, come out joined and sorted; equality
// does not depend on how the spans were given.
TEST(AttributedText, ConstructorJoinsAndSortsSpansInAnyOrder) {
    const auto link = folivane::makeAttribution<LinkAttribution>(QStringLiteral("x"));
    const auto sameLink = folivane::makeAttribution<LinkAttribution>(QStringLiteral("x"));
    std::vector<AttributionSpan> spans = {{Attributions::bold(), 6, 7},  {link, 4, 5},
                                          {Attributions::italics(), 0, 9}, {Attributions::bold(), 0, 2},
                                          {sameLink, 0, 3},               {Attributions::bold(), 3, 4}};
    const AttributedText a(QStringLiteral("0123456789"), spans);
    // Bold 0-2 and 3-4 touch and join, while 6-7 stays apart because index 5 is not bold. The
    // equal links 0-3 and 4-5 become 0-5. The three spans starting at 0 are ordered by their ends
    // 4, 5 and 9.
    EXPECT_EQ(a.toDebugString(), "0123456789 {bold 0-4, [LinkAttribution]: x 0-5, italics 0-9, bold 6-7}");
    std::reverse(spans.begin(), spans.end());
    EXPECT_EQ(AttributedText(QStringLiteral("0123456789"), spans), a);
    EXPECT_TRUE(a.hasAttributionsThroughout({Attributions::bold(), link}, {0, 4}));
    EXPECT_FALSE(a.hasAttributionsThroughout({Attributions::bold()}, {4, 6}));
}

// Many attributions open over one stretch (more than the join sweep keeps at hand) join and
// sort as a few do; a joined span keeps the attribution of its earliest piece.
TEST(AttributedText, ManyOverlappingAttributionsJoinLikeFew) {
    std::mt19937 rng(11);
    for (const int count : {8, 100}) {
        std::vector<AttributionSpan> spans;
        QStringList first, second;
        for (int k = 0; k < count; ++k) {
            // The number is padded to three digits so that names sort in counting order: n002
            // comes before n010, whereas n10 would come before n2.
            const auto a = namedAttribution(QStringLiteral("n%1").arg(k, 3, 10, QLatin1Char('0')));
            // 5-9 is listed before 0-4, which it touches, so joining needs sorting first. 12-14
            // leaves a gap after 9 and stays a span of its own.
            spans.push_back({a, 5, 9});
            spans.push_back({a, 0, 4});
            spans.push_back({a, 12, 14});
            first << a->toString() + QStringLiteral(" 0-9");
            second << a->toString() + QStringLiteral(" 12-14");
        }
        std::shuffle(spans.begin(), spans.end(), rng);
        // Equal links whose addresses differ: the piece that starts first names the span.
        const auto early = folivane::makeAttribution<LinkAttribution>(QStringLiteral("x"), QUrl(QStringLiteral("https://early")));
        const auto late = folivane::makeAttribution<LinkAttribution>(QStringLiteral("x"), QUrl(QStringLiteral("https://late")));
        // Both links cover index 16 and join as 15-18. `late` comes first in the list, so taking
        // the first one listed instead of the one that starts first would print the wrong address.
        spans.push_back({late, 16, 18});
        spans.push_back({early, 15, 16});
        const AttributedText a(QStringLiteral("0123456789abcdefghij"), spans);
        const QString expected = QStringLiteral("0123456789abcdefghij {") + first.join(QStringLiteral(", ")) + QStringLiteral(", ") +
                                 second.join(QStringLiteral(", ")) + QStringLiteral(", [LinkAttribution]: x (https://early) 15-18}");
        EXPECT_EQ(a.toDebugString(), expected) << count << " attributions";
        std::reverse(spans.begin(), spans.end());
        EXPECT_EQ(AttributedText(a.text(), spans), a) << count << " attributions";
    }
}

// Inserting into a text nothing else shares reuses its storage and ends where the copying
// insert ends; a copy taken before is left as it was.
TEST(AttributedText, InsertIntoAnUnsharedTextMatchesTheCopyingInsert) {
    std::mt19937 rng(3);
    const auto &pool = samplePool();
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 100; ++round) {
        AttributedText moved(QStringLiteral("0123456789abcdefghij"));
        for (int k = pick(0, 8); k > 0; --k) {
            const int s = pick(0, 19);
            moved.addAttribution(pool[size_t(pick(0, int(pool.size()) - 1))], {s, pick(s, 19)});
        }
        AttributedText copied = moved;
        // The copy above left both texts holding the same storage; building this one anew from its
        // characters and spans gives it storage of its own.
        moved = AttributedText(moved.text(), moved.spans()); // unshared
        for (int step = 0; step < 30; ++step) {
            // Every third step, from step 0, inserts two characters, so offsets move by more than
            // one. Every fourth gives the whole piece an attribution.
            AttributedText piece(step % 3 ? QStringLiteral("x") : QStringLiteral("yz"));
            if (step % 4 == 0)
                piece.addAttribution(pool[size_t(pick(0, int(pool.size()) - 1))], {0, piece.length() - 1});
            const int at = pick(0, moved.length());
            if (step % 5 == 0) {
                // Shared with `before`: must copy.
                const AttributedText before = moved;
                // Written out before the insert, because a wrong in-place edit would change
                // `before` along with `moved`.
                const QString beforeDump = before.toDebugString();
                moved = std::move(moved).insert(at, piece);
                ASSERT_EQ(before.toDebugString(), beforeDump) << "round " << round << " step " << step;
            } else {
                // Moving into a new object leaves one holder of the storage; `moved` is assigned
                // again before it is read.
                AttributedText unshared(std::move(moved));
                moved = std::move(unshared).insert(at, piece);
            }
            // Called on an lvalue, so it must leave its source intact; this is the result the
            // reusing insert is held to.
            copied = copied.insert(at, piece);
            ASSERT_EQ(moved.toDebugString(), copied.toDebugString()) << "round " << round << " step " << step;
            // The look-ups at an offset, which skip spans that cannot reach it, see every span
            // that holds it.
            for (int offset = 0; offset < moved.length(); ++offset) {
                // Found by scanning every span with inclusive ends, as a plain reference for the
                // quicker look-ups.
                std::vector<QString> expected;
                for (const auto &span : moved.spans())
                    if (span.start <= offset && offset <= span.end) expected.push_back(span.attribution->toString());
                std::vector<QString> found;
                for (const auto &a : moved.getAllAttributionsAt(offset)) {
                    found.push_back(a->toString());
                    EXPECT_TRUE(moved.hasAttributionAt(offset, a)) << offset;
                }
                // Sorted and stripped of repeats, so neither the order of the look-up nor two
                // attributions that print alike can decide the comparison.
                std::sort(expected.begin(), expected.end());
                std::sort(found.begin(), found.end());
                expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
                found.erase(std::unique(found.begin(), found.end()), found.end());
                ASSERT_EQ(found, expected) << "round " << round << " step " << step << " offset " << offset;
            }
        }
    }
}

} // namespace

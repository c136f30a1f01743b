// Title mentions: case folding, longest title first, word boundaries with the CJK rule,
// occurrences, contexts, and the automaton against a plain search.
#include "services/graph/title_mention_matcher.h"

#include <gtest/gtest.h>

#include <random>

namespace zd::kg {
namespace {

// Pins findTitleMentions with a table of literal texts, checks the context and folding helpers
// separately, then compares random inputs with slower searches. One random test sets AhoCorasick
// against a scan of every offset; the other sets the whole matcher against referenceMentions. That
// reference calls the same foldUnits, AhoCorasick and mentionBoundaryOk, so it checks which
// candidates are chosen, while the table pins the boundary rule itself. Both random tests use
// fixed seeds, so a failing round comes back on every run.
struct MentionCase {
    const char *name;
    QStringList titles;
    QString text;
    QStringList found; // "title@start" of each hit, in text order
};

QStringList hitsOf(const QList<TitleMention> &mentions) {
    QStringList out;
    for (const TitleMention &m : mentions) out << QStringLiteral("%1@%2").arg(m.title).arg(m.start);
    return out;
}

TEST(TitleMentionMatcher, Cases) {
    // Two rows show how selection and boundaries interact. In "xbig cat" the longer title matches
    // at 1 but the x before it fails the boundary, so "cat" may still take 5. In "ab cd ef" both
    // titles are five units long and overlap at "cd", so the one listed first wins.
    const QList<MentionCase> cases = {
        {"longest wins", {"New York", "York"}, "I love New York", {"New York@7"}},
        {"shorter found elsewhere", {"New York", "York"}, "York and New York", {"York@0", "New York@9"}},
        {"inside a word", {"cat"}, "concatenate", {}},
        {"apostrophe", {"cat"}, "cat's", {"cat@0"}},
        {"brackets", {"cat"}, "(cat)", {"cat@1"}},
        {"underscore", {"cat"}, "cat_1", {}},
        {"digit", {"cat"}, "cat1", {}},
        {"diacritic is no word character", {"cat"}, "catè", {"cat@0"}},
        {"one-character title", {"a", "I"}, "a I a", {}},
        {"long CJK between ideographs", {"机器学习"}, "我喜欢机器学习和", {"机器学习@3"}},
        {"long CJK after ASCII", {"机器学习"}, "a机器学习", {"机器学习@1"}},
        {"short CJK between ideographs", {"学习"}, "我学习", {}},
        {"short CJK between punctuation", {"学习"}, "，学习。", {"学习@1"}},
        {"ASCII edge of a CJK title", {"AI工具"}, "xAI工具", {}},
        {"same folded title searched once", {"Plan", "plan"}, "the plan", {"Plan@4"}},
        {"equal length: earlier title wins", {"ab cd", "cd ef"}, "ab cd ef", {"ab cd@0"}},
        {"case-insensitive non-ASCII", {"Öl"}, "ÖL und öl", {"Öl@0", "Öl@7"}},
        {"failed boundary frees the place", {"big cat", "cat"}, "xbig cat", {"cat@5"}},
        {"empty text", {"cat"}, "", {}},
    };
    for (const MentionCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hitsOf(findTitleMentions(c.text, c.titles)), c.found);
    }
}

TEST(TitleMentionMatcher, KeepsTextAsWrittenAndCountsOccurrences) {
    const QList<TitleMention> hits = findTitleMentions("plan, PLAN and Plan", {"Plan"});
    ASSERT_EQ(hits.size(), 3);
    EXPECT_EQ(hits[0].text, "plan");
    EXPECT_EQ(hits[1].text, "PLAN");
    EXPECT_EQ(hits[2].text, "Plan");
    // The end is exclusive: the last "Plan" covers units 15 to 18, so end is 19, the length of the
    // text.
    EXPECT_EQ(hits[2].end, 19);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hits[i].title, "Plan");
        // placeholder
        EXPECT_EQ(hits[i].occurrence, i);
    }
}

TEST(TitleMentionMatcher, Context) {
    const QString text = "first line\nPlan is here and the rest of this sentence goes on";
    // "first line" and its newline take 11 units, so Plan spans 11 to 15 and the text before it on
    // its own line is empty.
    const auto [before, after] = mentionContext(text, 11, 15);
    EXPECT_EQ(before, "");
    EXPECT_EQ(after, " is here and the rest of"); // 24 units
    EXPECT_EQ(mentionContext("Plan x", 0, 4).first, "");
    EXPECT_EQ(mentionContext("abc Plan\nnext", 4, 8), std::make_pair(QString("abc "), QString()));
    // The 40 x's and the space make 41 units before Plan; the last 24 of them are 23 x's and the
    // space.
    EXPECT_EQ(mentionContext(QString(40, 'x') + " Plan", 41, 45).first, QString(23, 'x') + " ");
}

TEST(TitleMentionMatcher, FoldKeepsLength) {
    const QString text = QString::fromUtf8("İSTANBUL Straße ÅB") + QChar(0xD800);
    const QString folded = foldString(text);
    // Offsets found in folded text are used on the text as written, so folding must not change the
    // length. The assertion also guards the fixed indexes read below.
    ASSERT_EQ(folded.size(), text.size());
    EXPECT_EQ(folded.at(0), QChar(0x130)); // its lower case is two units: kept
    EXPECT_EQ(folded.mid(1, 7), "stanbul");
    EXPECT_EQ(folded.at(16), QChar(0xE5));
    // An unpaired surrogate passes through unchanged.
    EXPECT_EQ(folded.at(18), QChar(0xD800));
}

// The automaton finds exactly what a naive search over every title and offset finds.
TEST(TitleMentionMatcher, AutomatonAgreesWithPlainSearch) {
    std::mt19937 rng(7);
    const QString alphabet = "abAB ";
    for (int round = 0; round < 200; ++round) {
        QStringList titles;
        for (int t = 0; t < 6; ++t) {
            QString s;
            const int len = 1 + int(rng() % 4);
            // Titles draw from the first four characters, so they hold no space, while the text
            // uses all five. After folding only two letters remain, giving at most 2 + 4 + 8 + 16
            // = 30 different titles, so repeats and overlaps come up often.
            for (int i = 0; i < len; ++i) s += alphabet.at(int(rng() % 4));
            titles << s;
        }
        QString text;
        for (int i = 0; i < 40; ++i) text += alphabet.at(int(rng() % 5));
        std::vector<std::vector<char16_t>> patterns;
        QStringList folded;
        for (const QString &t : titles) {
            folded << foldString(t);
            const std::vector<char16_t> u = foldUnits(t);
            patterns.push_back(u);
        }
        std::vector<std::pair<int, int>> got = AhoCorasick(patterns).findAll(foldUnits(text));
        std::vector<std::pair<int, int>> want;
        const QString ft = foldString(text);
        for (int p = 0; p < int(titles.size()); ++p) {
            if (folded.indexOf(folded[p]) != p) continue; // a repeat reports under the first
            for (int s = 0; s + folded[p].size() <= ft.size(); ++s) {
                if (ft.mid(s, folded[p].size()) == folded[p]) want.emplace_back(s, p);
            }
        }
        // Pairs are (start, pattern index). Sorting both lists leaves the order in which findAll
        // reports hits out of the comparison.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got, want) << text.toStdString();
    }
}

// The matcher step by step as described: every candidate, sorted, checked against a flag per
// unit. The matcher skips work (boundary test first, hits kept as intervals, no output walk
// before word characters) and must give the same hits.
QList<TitleMention> referenceMentions(const QString &text, const QStringList &titles) {
    std::vector<std::vector<char16_t>> patterns;
    QStringList kept, seen;
    for (const QString &t : titles) {
        // One-unit titles and later titles with the same folded form are dropped here, before
        // numbering, so that index p means the same title in kept and in patterns.
        if (t.size() < 2 || seen.contains(foldString(t))) continue;
        seen << foldString(t);
        kept << t;
        patterns.push_back(foldUnits(t));
    }
    if (patterns.empty() || text.isEmpty()) return {};
    AhoCorasick ac(patterns);
    auto cands = ac.findAll(foldUnits(text));
    // The greedy pass below depends on this order: longer first, then the earlier title, then the
    // earlier start. A candidate can then lose its place only to one that ranks above it.
    std::sort(cands.begin(), cands.end(), [&](auto x, auto y) {
        const int lx = ac.patternLength(x.second), ly = ac.patternLength(y.second);
        if (lx != ly) return lx > ly;
        if (x.second != y.second) return x.second < y.second;
        return x.first < y.first;
    });
    std::vector<bool> flags(size_t(text.size()), false);
    std::vector<std::pair<int, int>> accepted;
    for (auto [start, p] : cands) {
        const int end = start + ac.patternLength(p);
        bool clash = false;
        for (int i = start; i < end; ++i) clash = clash || flags[size_t(i)];
        // A candidate that fails the boundary sets no flags, which leaves its units open to a
        // shorter title later in the order.
        if (clash || !mentionBoundaryOk(text, start, end, kept[p])) continue;
        for (int i = start; i < end; ++i) flags[size_t(i)] = true;
        accepted.emplace_back(start, p);
    }
    // Acceptance ran by length, so the hits go back into text order before occurrences are
    // numbered.
    std::sort(accepted.begin(), accepted.end());
    QHash<QString, int> counts;
    QList<TitleMention> out;
    for (auto [start, p] : accepted) {
        const int end = start + ac.patternLength(p);
        const QString m = text.mid(start, end - start);
        // The counter is keyed by the folded matched text and starts at 0 through QHash's default
        // value, so "plan" and then "PLAN" get 0 and 1.
        out.append({kept[p], m, start, end, counts[foldString(m)]++});
    }
    return out;
}

TEST(TitleMentionMatcher, SameHitsAsTheStepByStepRules) {
    std::mt19937 rng(11);
    const QString alphabet = QString::fromUtf8("aAb _学习机.");
    for (int round = 0; round < 400; ++round) {
        QStringList titles;
        for (int t = 0; t < 8; ++t) {
            QString s;
            const int len = 1 + int(rng() % 5);
            for (int i = 0; i < len; ++i) s += alphabet.at(int(rng() % alphabet.size()));
            titles << s;
        }
        // std::sort may leave titles of equal length in any order, but both searches receive the
        // same list, so ties by title index fall the same way.
        std::sort(titles.begin(), titles.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        QString text;
        for (int i = 0; i < 60; ++i) text += alphabet.at(int(rng() % alphabet.size()));
        ASSERT_EQ(findTitleMentions(text, titles), referenceMentions(text, titles))
            << text.toStdString() << " / " << titles.join(QLatin1Char('#')).toStdString();
    }
}

} // namespace
} // namespace zd::kg

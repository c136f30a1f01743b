// The reader's prefix checks answer as the line patterns do, groups included, on chosen edge
// lines and on every short line over an alphabet of the characters the patterns look at.
#include "core/editor/markdown_lines.h"
#include "core/editor/markdown_syntax.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <random>

using namespace zd;

namespace {

// The Unicode option makes \s follow Unicode properties, so it also takes characters such as
// U+3000. Without it the patterns built here would count fewer blanks than the checks they are
// compared with.
QRegularExpression ucp(const QString &p) { return QRegularExpression(p, QRegularExpression::UseUnicodePropertiesOption); }

// What one check says of a line, in the form of its pattern's match: matched or not and the
// group offsets the reader uses.
struct Answer {
    // The defaulted comparison looks at both fields, so two matches that differ in a single offset
    // are unequal. A refusal is a default Answer on either side, with no groups, and so two
    // refusals compare equal.
    bool matched = false;
    QList<qsizetype> groups;
    bool operator==(const Answer &) const = default;
};

// Makes a failure readable: a match with groups 2 and 3 prints as "match 2,3".
QString show(const Answer &a) {
    QStringList g;
    for (qsizetype v : a.groups)
        g << QString::number(v);
    return (a.matched ? QStringLiteral("match ") : QStringLiteral("no match ")) + g.join(QLatin1Char(','));
}

QString escaped(const QString &s) {
    QString out;
    for (QChar c : s)
        out += c.unicode() >= 0x20 && c.unicode() < 0x7F ? QString(c) : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return out;
}

// One line test in two forms. byPattern gives the expected answer and byPrefix the one being
// tested; both must list their offsets in the same order, since the lists are compared position by
// position.
struct Check {
    const char *name;
    std::function<Answer(const QString &)> byPattern;
    std::function<Answer(const QString &)> byPrefix;
};

// For tests whose pattern groups are not compared: the list stays empty, and only the yes or no
// counts.
Answer matchedOnly(const QRegularExpression &re, const QString &s) { return {re.match(s).hasMatch(), {}}; }

// Built on the first call and then kept, so an index into this vector names the same check in
// expectSameAnswers and in the loops that read its counts.
const std::vector<Check> &checks() {
    static const std::vector<Check> all = [] {
        std::vector<Check> c;
        // Static, so the lambda below can use it without a capture. The \z accepts only the very
        // end of the line, where a $ would also match before a final newline. The empty line
        // matches.
        static const QRegularExpression blank = ucp(QStringLiteral("^\\s*\\s*\\z"));
        c.push_back({"blank", [](const QString &s) { return matchedOnly(blank, s); },
                     [](const QString &s) { return Answer{md::isBlankLine(s), {}}; }});
        c.push_back({"rule", [](const QString &s) { return matchedOnly(md::hrRe(), s); },
                     [](const QString &s) { return Answer{md::isRuleLine(s), {}}; }});
        c.push_back({"fence", [](const QString &s) { return matchedOnly(md::fenceRe(), s); },
                     [](const QString &s) { return Answer{md::isFenceLine(s), {}}; }});
        c.push_back({"latex fence", [](const QString &s) { return matchedOnly(md::latexFenceRe(), s); },
                     [](const QString &s) { return Answer{md::isLatexFenceLine(s), {}}; }});
        c.push_back({"table", [](const QString &s) { return matchedOnly(md::tableRe(), s); },
                     [](const QString &s) { return Answer{md::isTableLine(s), {}}; }});
        c.push_back({"header",
                     [](const QString &s) {
                         // The length of group 1 is held against the level and the start of group
                         // 2 against textStart, so a check that finds the heading but misjudges
                         // where its text begins still fails.
                         const auto m = md::headerRe().match(s);
                         return m.hasMatch() ? Answer{true, {m.capturedLength(1), m.capturedStart(2)}} : Answer{};
                     },
                     [](const QString &s) {
                         const auto m = md::headerLine(s);
                         return m ? Answer{true, {m->level, m->textStart}} : Answer{};
                     }});
        c.push_back({"quote",
                     [](const QString &s) {
                         // Only the start of group 3 is compared; what the earlier groups captured
                         // plays no part in the answer.
                         const auto m = md::quoteRe().match(s);
                         return m.hasMatch() ? Answer{true, {m.capturedStart(3)}} : Answer{};
                     },
                     [](const QString &s) {
                         const auto m = md::quoteLine(s);
                         return m ? Answer{true, {m->textStart}} : Answer{};
                     }});
        c.push_back({"task",
                     [](const QString &s) {
                         const auto m = md::taskRe().match(s);
                         // The box character joins the offsets as its code, which keeps x (120)
                         // and X (88) apart. Calling at(0) needs a non-empty group 2, so it is
                         // reached only after hasMatch.
                         return m.hasMatch() ? Answer{true, {m.capturedLength(1), m.captured(2).at(0).unicode(), m.capturedStart(3)}}
                                             : Answer{};
                     },
                     [](const QString &s) {
                         const auto m = md::taskLine(s);
                         return m ? Answer{true, {m->indent, m->box.unicode(), m->textStart}} : Answer{};
                     }});
        c.push_back({"unordered",
                     [](const QString &s) {
                         const auto m = md::ulRe().match(s);
                         return m.hasMatch() ? Answer{true, {m.capturedLength(1), m.capturedStart(2)}} : Answer{};
                     },
                     [](const QString &s) {
                         const auto m = md::unorderedLine(s);
                         return m ? Answer{true, {m->indent, m->textStart}} : Answer{};
                     }});
        c.push_back({"ordered",
                     [](const QString &s) {
                         const auto m = md::olRe().match(s);
                         // capturedEnd is the offset just past the group, so numberEnd has to be
                         // exclusive too.
                         return m.hasMatch() ? Answer{true, {m.capturedLength(1), m.capturedEnd(2), m.capturedStart(3)}} : Answer{};
                     },
                     [](const QString &s) {
                         const auto m = md::orderedLine(s);
                         return m ? Answer{true, {m->indent, m->numberEnd, m->textStart}} : Answer{};
                     }});
        return c;
    }();
    return all;
}

// Returns how many lines each check matched, so a caller can see the lines reached every case.
std::vector<int> expectSameAnswers(const QStringList &lines) {
    // One counter for each check, in the order of checks().
    std::vector<int> matched(checks().size(), 0);
    for (const QString &line : lines)
        for (size_t k = 0; k < checks().size(); ++k) {
            const Check &c = checks()[k];
            const Answer want = c.byPattern(line), got = c.byPrefix(line);
            // EXPECT rather than ASSERT: the remaining lines are still compared after a
            // difference, and ASSERT could not be used in a function that returns a value.
            EXPECT_EQ(got, want) << c.name << " on \"" << escaped(line).toStdString() << "\": pattern " << show(want).toStdString()
                                 << ", prefix check " << show(got).toStdString();
            // Counts what the pattern matched, not the prefix check, so a check that accepts too
            // much cannot raise its own count.
            matched[k] += want.matched;
        }
    return matched;
}

QString u(char16_t c) { return QString(QChar(c)); }

} // namespace

TEST(MarkdownLines, PatternSpaceIsTheSpaceOfThePatterns) {
    static const QRegularExpression space = ucp(QStringLiteral("^\\s\\z"));
    int spaces = 0;
    // The counter is an int because a 16-bit one would wrap to 0 after 0xFFFF and the loop would
    // not end.
    for (int c = 0; c < 0x10000; ++c) {
        // A surrogate alone is not valid UTF-16, so the pattern could not give a meaningful answer
        // for it.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const bool want = space.match(QString(QChar(char16_t(c)))).hasMatch();
        EXPECT_EQ(md::isPatternSpace(QChar(char16_t(c))), want) << std::hex << c;
        spaces += want;
    }
    // Agreement alone would also hold if both sides lost the same characters; the total fixes the
    // size of the set.
    EXPECT_EQ(spaces, 26);
}

TEST(MarkdownLines, EdgeLinesAnswerAsThePatterns) {
    const QString nbsp = u(0xA0), ideo = u(0x3000), mongolian = u(0x180E), zw = u(0x200B), fullHash = u(0xFF03);
    // QRegularExpression checks that its subject is valid UTF-16 before matching, so a lone half
    // anywhere makes the whole match fail, while the pair is an ordinary character. The prefix
    // checks have to refuse "# x" plus a lone half as well, although its start looks like a
    // heading.
    const QString high = u(0xD83D), low = u(0xDE00);
    // The groups below only sort the lines by what they probe, with near misses next to hits. Each
    // line goes through all the checks, so "- [x] a" is also put to the unordered one.
    const QStringList lines{
        QString(), QStringLiteral(" "), QStringLiteral("\t \t"), nbsp + ideo, mongolian, zw, QStringLiteral("\r"), u(0x2028),
        // rules
        QStringLiteral("---"), QStringLiteral("--"), QStringLiteral("  *** "), QStringLiteral("___\t"), QStringLiteral("-*-"),
        QStringLiteral("- - -"), QStringLiteral("----x"), QStringLiteral("***") + nbsp, QStringLiteral("--- ---"),
        // fences
        QStringLiteral("```"), QStringLiteral("  ```js"), QStringLiteral("``"), QStringLiteral("\t````"), QStringLiteral("x```"),
        QStringLiteral("```") + high, QStringLiteral("```") + high + low, QStringLiteral("$$"), QStringLiteral(" $$ "),
        QStringLiteral("$$x"), QStringLiteral("$"), QStringLiteral("$$$"), ideo + QStringLiteral("$$") + ideo,
        // tables
        QStringLiteral("|a|b|"), QStringLiteral("  | a"), QStringLiteral("a|b"), QStringLiteral("|") + low,
        // headings
        QStringLiteral("# a"), QStringLiteral("#a"), QStringLiteral("###### six"), QStringLiteral("####### seven"),
        QStringLiteral("   # three"), QStringLiteral("    # four"), QStringLiteral("#\tx"), QStringLiteral("# "),
        QStringLiteral("#"), QStringLiteral("##  \t two"), nbsp + QStringLiteral("# x"), QStringLiteral("#") + ideo + QStringLiteral("x"),
        fullHash + QStringLiteral(" x"), QStringLiteral("# ") + high + low, QStringLiteral("# x") + high,
        // quotes
        QStringLiteral(">"), QStringLiteral("> a"), QStringLiteral(">>>b"), QStringLiteral("  >  > c"), QStringLiteral("a > b"),
        QStringLiteral(">") + low,
        // tasks and items
        QStringLiteral("- [ ] a"), QStringLiteral("- [x] a"), QStringLiteral("* [X]\tb"), QStringLiteral("+  [ ]  c"),
        QStringLiteral("- [ ]"), QStringLiteral("- [ ] "), QStringLiteral("- [y] a"), QStringLiteral("-[ ] a"), QStringLiteral("- [ ]a"),
        QStringLiteral("  - [x] nested"), QStringLiteral("\t- [ ] tab"), QStringLiteral("- [  ] a"), QStringLiteral("- [x]") + nbsp + QStringLiteral("a"),
        QStringLiteral("- a"), QStringLiteral("-a"), QStringLiteral("- "), QStringLiteral("-"), QStringLiteral("* b"), QStringLiteral("+\tc"),
        QStringLiteral("    - deep"), QStringLiteral("-- a"), QStringLiteral("- ") + high, QStringLiteral("\u2022 a"),
        QStringLiteral("1. a"), QStringLiteral("1) a"), QStringLiteral("12. b"), QStringLiteral("1.a"), QStringLiteral("1."),
        QStringLiteral("1. "), QStringLiteral("  3.\tx"), QStringLiteral(".1 a"), QStringLiteral("1.. a"), QStringLiteral("\u0661. a"),
        QStringLiteral("007. a"), QStringLiteral("1. ") + low, QStringLiteral("1.") + ideo + QStringLiteral("x"),
        // none of them
        QStringLiteral("plain text"), QStringLiteral("\u4E2D\u6587"), QStringLiteral("![img](att://x)"), QStringLiteral("[[Note]]"),
    };
    const std::vector<int> matched = expectSameAnswers(lines);
    // Two sides that refuse everything would agree as well, so each pattern has to match at least
    // twice.
    for (size_t k = 0; k < checks().size(); ++k)
        EXPECT_GE(matched[k], 2) << checks()[k].name << " matched too few of the edge lines to say much";
}

TEST(MarkdownLines, EveryShortLineAnswersAsThePatterns) {
    // The characters the patterns look at, blanks of several kinds and both halves of a
    // surrogate pair.
    const QStringList alphabet{QStringLiteral(" "), QStringLiteral("\t"), u(0xA0), u(0x180E), u(0x200B), QStringLiteral("-"),
                               QStringLiteral("*"), QStringLiteral("+"), QStringLiteral("_"), QStringLiteral("#"),
                               QStringLiteral(">"), QStringLiteral("|"), QStringLiteral("`"), QStringLiteral("$"),
                               QStringLiteral("["), QStringLiteral("]"), QStringLiteral("x"), QStringLiteral("X"),
                               QStringLiteral("1"), QStringLiteral("."), QStringLiteral(")"), QStringLiteral("a"),
                               u(0xD83D), u(0xDE00), u(0x2022)};
    // The empty line is put in by hand, because the loop starts at length 1. With 25 characters in
    // the alphabet the exhaustive part comes to 1 + 25 + 625 + 15625 = 16276 lines.
    QStringList lines{QString()};
    // Holds the lines of the previous length. It starts with the empty string so that the first
    // round yields the single characters.
    QStringList level{QString()};
    for (int len = 1; len <= 3; ++len) {
        QStringList next;
        for (const QString &prefix : level)
            for (const QString &c : alphabet)
                next << prefix + c;
        lines << next;
        // Only the newest lines are extended; extending all of them would produce the shorter ones
        // again. A fourth round would add 390625 lines.
        level = next;
    }
    // Longer lines: random, but the same every run.
    std::mt19937 random(20261218);
    // Both bounds are inclusive, hence the minus 1. The lengths begin at 4, where the exhaustive
    // part stops. The standard fixes the output of mt19937 but not that of the distributions, so
    // another standard library may draw other lines from the same seed.
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1), length(4, 12);
    // Beginnings that random characters would seldom form: "- [ ] " alone needs six right draws in
    // a row.
    static const QStringList starts{QStringLiteral("- [ ] "), QStringLiteral("1. "), QStringLiteral("### "), QStringLiteral("```"),
                                    QStringLiteral("---"), QStringLiteral("> "), QStringLiteral("  * ")};
    // No minus 1 here: the extra value 7 is past the last of the seven beginnings and means none,
    // which leaves about one line in eight fully random.
    std::uniform_int_distribution<int> start(0, int(starts.size()));
    for (int k = 0; k < 60000; ++k) {
        const int s = start(random);
        QString line = s < starts.size() ? starts[s] : QString();
        // The length is drawn once, when the loop starts, and counts only the tail: after "- [ ] "
        // the line has 10 to 18 characters.
        for (int n = length(random); n > 0; --n)
            line += alphabet[pick(random)];
        lines << line;
    }
    // Rules and formula fences need runs of one character: lines of few characters reach them.
    const QStringList runs{QStringLiteral(" "), QStringLiteral("\t"), u(0x3000), QStringLiteral("-"), QStringLiteral("*"),
                           QStringLiteral("_"), QStringLiteral("$"), QStringLiteral("x")};
    // With 8 characters a given line of three comes up once in 512 draws of that length; with the
    // 25 above it would be once in 15625.
    std::uniform_int_distribution<int> pickRun(0, int(runs.size()) - 1), runLength(2, 9);
    for (int k = 0; k < 20000; ++k) {
        QString line;
        for (int n = runLength(random); n > 0; --n)
            line += runs[pickRun(random)];
        lines << line;
    }
    // All three sets are compared in one pass, 16276 + 60000 + 20000 = 96276 lines, so the counts
    // cover them together.
    const std::vector<int> matched = expectSameAnswers(lines);
    for (size_t k = 0; k < checks().size(); ++k)
        EXPECT_GE(matched[k], 50) << checks()[k].name;
}

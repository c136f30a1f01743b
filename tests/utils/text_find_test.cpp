// The literal search the note searches scan with: the first occurrence it finds is the one
// QStringView::indexOf finds, for needles on both sides of the short-needle length, at the
// edges of the eight-position blocks, in texts shorter than a block and in near misses.
#include "utils/text_find.h"

#include <QRandomGenerator>
#include <QString>
#include <gtest/gtest.h>

using namespace zd;

TEST(TextFind, CasesMatchIndexOf) {
    const QString run = QString(40, QLatin1Char('a'));
    const struct {
        const char *what;
        QString haystack;
        QString needle;
        qsizetype from;
    } cases[] = {
        {"empty text", QString(), QStringLiteral("ab"), 0},
        {"empty needle", QStringLiteral("abc"), QString(), 1},
        {"one unit", QStringLiteral("xyzq"), QStringLiteral("q"), 0},
        {"text shorter than the needle", QStringLiteral("ab"), QStringLiteral("abc"), 0},
        {"whole text", QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh"), 0},
        {"at the very end", QStringLiteral("xxxxxxxxxxxxxxxxxxxab"), QStringLiteral("ab"), 0},
        {"across a block edge", QStringLiteral("xxxxxxxabxxxxxxx"), QStringLiteral("ab"), 0},
        {"after `from`", QStringLiteral("abxxxxxxxxxxab"), QStringLiteral("ab"), 1},
        {"`from` past the end", QStringLiteral("abab"), QStringLiteral("ab"), 9},
        {"negative `from`", QStringLiteral("xxab"), QStringLiteral("ab"), -3},
        {"near miss in a run", run, QStringLiteral("aaaaaaab"), 0},
        {"first and last agree, middle not", run + QStringLiteral("abaa"), QStringLiteral("aaba"), 0},
        {"sixteen units", run + QStringLiteral("0123456789abcdef"), QStringLiteral("0123456789abcdef"), 0},
        {"seventeen units", run + QStringLiteral("0123456789abcdefg"), QStringLiteral("0123456789abcdefg"), 0},
        {"surrogate pairs", QStringLiteral("x😀y😀z"), QStringLiteral("😀z"), 0},
        {"not there", QStringLiteral("garden river meeting"), QStringLiteral("zzz"), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textfind::find(c.haystack, c.needle, c.from), QStringView(c.haystack).indexOf(c.needle, c.from))
            << c.what;
}

// Random texts over two letters, where candidates and near misses are everywhere.
TEST(TextFind, RandomTextsMatchIndexOf) {
    QRandomGenerator rng(11);
    const auto word = [&rng](int length) {
        QString s;
        for (int i = 0; i < length; ++i)
            s += QLatin1Char(rng.bounded(4) == 0 ? 'b' : 'a');
        return s;
    };
    int found = 0;
    for (int round = 0; round < 20'000; ++round) {
        const QString haystack = word(rng.bounded(60));
        const QString needle = word(1 + rng.bounded(20));
        const qsizetype from = rng.bounded(8);
        const qsizetype expected = QStringView(haystack).indexOf(needle, from);
        ASSERT_EQ(textfind::find(haystack, needle, from), expected) << qPrintable(haystack) << " / " << qPrintable(needle);
        found += expected >= 0;
    }
    EXPECT_GT(found, 2'000) << "the texts hold the needles often enough to test the hits";
}

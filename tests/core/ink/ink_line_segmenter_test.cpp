// Text lines from strokes: bands top to bottom, split at wide gaps, tall strokes and lone
// bars joining the nearest writing; chunks of at most 1000 direction steps.
#include "core/ink/ink_line_segmenter.h"

#include "ink_writing_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

using namespace zd;
using namespace zd::test;

namespace {

QList<quint64> range(quint64 from, quint64 to) {
    QList<quint64> out;
    for (quint64 i = from; i <= to; ++i)
        out.append(i);
    return out;
}

// Three lines of two four-letter words; ids 1-8 on the first line, 9-16, 17-24.
QList<StrokeEntityPtr> threeLines() {
    QList<StrokeEntityPtr> out;
    quint64 id = 1;
    for (int line = 0; line < 3; ++line) {
        addWord(out, id, 0, 100 + 60 * line, 4);
        addWord(out, id, 80, 100 + 60 * line, 4);
    }
    return out;
}

QList<QList<quint64>> idsOfLines(const QList<InkLine> &lines) {
    QList<QList<quint64>> out;
    for (const InkLine &line : lines)
        out.append(idsOf(line.strokes));
    return out;
}

TEST(InkLineSegmenter, LinesComeTopToBottomWithStrokesInInputOrder) {
    QList<StrokeEntityPtr> strokes = threeLines();
    // Feed them shuffled: the lines still read top to bottom, each in the order given.
    std::mt19937 rng(5);
    std::shuffle(strokes.begin(), strokes.end(), rng);
    const QList<InkLine> lines = segmentInkLines(strokes);
    ASSERT_EQ(lines.size(), 3);
    for (int k = 0; k < 3; ++k) {
        QList<quint64> expected;
        for (const StrokeEntityPtr &s : strokes)
            if (idOf(s) >= quint64(1 + 8 * k) && idOf(s) <= quint64(8 + 8 * k))
                expected.append(idOf(s));
        EXPECT_EQ(idsOf(lines[k].strokes), expected) << k;
        EXPECT_EQ(lines[k].bounds, QRectF(0, 80 + 60 * k, 80 + wordWidth(4), 20)) << k;
        EXPECT_EQ(lines[k].typicalHeight, 20);
    }
}

TEST(InkLineSegmenter, WideGapSplitsABandAndTallStrokesJoinTheNearerPart) {
    QList<StrokeEntityPtr> strokes;
    quint64 id = 1;
    addWord(strokes, id, 0, 100, 4);   // ids 1-4, x 0 to 52
    addWord(strokes, id, 120, 100, 4); // ids 5-8, 68 of empty space > 1.5 * 20
    addWord(strokes, id, 0, 160, 4);   // ids 9-12, a line below without a gap
    addWord(strokes, id, 82, 160, 4);  // ids 13-16, 30 apart: exactly 1.5 heights, no split
    // A long descender (45 high) centred at x 100: 48 from the first word, 20 from the second.
    strokes.append(inkStrokeOf({{98, 80}, {100, 125}, {102, 80}}, 17));
    const QList<InkLine> lines = segmentInkLines(strokes);
    EXPECT_EQ(idsOfLines(lines), (QList<QList<quint64>>{range(1, 4), {5, 6, 7, 8, 17}, range(9, 16)}));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1].bounds, QRectF(QPointF(98, 80), QPointF(120 + wordWidth(4), 125)));
}

TEST(InkLineSegmenter, LoneBarJoinsTheNearestBandOfWriting) {
    QList<StrokeEntityPtr> strokes = threeLines();
    // A bar 50 high far below the last line, right of its second word.
    strokes.append(inkStrokeOf({{200, 240}, {201, 290}}, 25));
    // A bar between lines one and two but nearer to two by its centre (124 vs 90 and 150).
    strokes.append(inkStrokeOf({{-30, 99}, {-30, 149}}, 26));
    const QList<InkLine> lines = segmentInkLines(strokes);
    QList<quint64> second = range(9, 16), third = range(17, 24);
    second.append(26);
    third.append(25);
    // The first bar is more than 1.5 heights from the last word, yet joins its segment:
    // tall strokes never open segments of their own.
    EXPECT_EQ(idsOfLines(lines), (QList<QList<quint64>>{range(1, 8), second, third}));
}

TEST(InkLineSegmenter, BarHalfwayBetweenTwoLinesJoinsTheUpperOne) {
    // Mean centres 90 and 150; bars centred at 120 tie and go to the band opened first,
    // one centred at 121 is nearer to the lower band.
    for (const auto &[top, upper] : {std::pair{95.0, true}, std::pair{96.0, false}}) {
        QList<StrokeEntityPtr> strokes;
        quint64 id = 1;
        addWord(strokes, id, 0, 100, 4);
        addWord(strokes, id, 0, 160, 4);
        strokes.append(inkStrokeOf({{30, top}, {30, top + 50}}, 9));
        const QList<QList<quint64>> expected = upper ? QList<QList<quint64>>{{1, 2, 3, 4, 9}, range(5, 8)}
                                                     : QList<QList<quint64>>{range(1, 4), range(5, 9)};
        const QList<QList<quint64>> got = idsOfLines(segmentInkLines(strokes));
        EXPECT_EQ(got, expected) << top;
    }
}

TEST(InkLineSegmenter, MergedBarsMoveTheMeanOfTheirBand) {
    // Lines centred at 90 and 210, a bar centred at 300 below both and one at 155 between
    // them. The lower bar is visited first and pulls the lower band's mean to 228, so the
    // middle bar, 55 from the lower band's own strokes, ends nearer the upper band.
    QList<StrokeEntityPtr> strokes;
    quint64 id = 1;
    addWord(strokes, id, 0, 100, 4);
    addWord(strokes, id, 0, 220, 4);
    strokes.append(inkStrokeOf({{20, 275}, {20, 325}}, 9));
    strokes.append(inkStrokeOf({{20, 130}, {20, 180}}, 10));
    EXPECT_EQ(idsOfLines(segmentInkLines(strokes)), (QList<QList<quint64>>{{1, 2, 3, 4, 10}, range(5, 9)}));
}

TEST(InkLineSegmenter, DotJoinsItsLettersWithinAThirdOfAHeight) {
    for (const auto &[dotY, joins] : {std::pair{74.0, true}, std::pair{72.0, false}}) {
        QList<StrokeEntityPtr> strokes;
        quint64 id = 1;
        addWord(strokes, id, 0, 100, 4);
        strokes.append(inkStrokeOf({{17, dotY}}, 5));
        const QList<InkLine> lines = segmentInkLines(strokes);
        if (joins)
            EXPECT_EQ(idsOfLines(lines), (QList<QList<quint64>>{range(1, 5)})) << dotY;
        else
            EXPECT_EQ(idsOfLines(lines), (QList<QList<quint64>>{{5}, range(1, 4)})) << dotY;
    }
}

TEST(InkLineSegmenter, StrokesWithoutABoxTakeNoPart) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    QList<StrokeEntityPtr> strokes;
    quint64 id = 1;
    addWord(strokes, id, 0, 100, 3);
    strokes.append(inkStrokeOf({{5, 90}, {inf, 95}}, 10));
    strokes.append(inkStrokeOf({{5, nan}}, 11));
    strokes.append(inkStrokeOf({}, 12));
    strokes.append(nullptr);
    EXPECT_EQ(idsOfLines(segmentInkLines(strokes)), (QList<QList<quint64>>{range(1, 3)}));
    EXPECT_TRUE(segmentInkLines({inkStrokeOf({}, 1), inkStrokeOf({}, 2)}).isEmpty());
    EXPECT_TRUE(segmentInkLines({}).isEmpty());
    EXPECT_FALSE(inkStrokeBox(*inkStrokeOf({{1, 2}, {3, inf}}, 1)));
    EXPECT_EQ(inkStrokeBox(*inkStrokeOf({{1, 2}, {3, -4}}, 1)), QRectF(1, -4, 2, 6));
}

TEST(InkLineSegmenter, ReferenceHeightIsTheNinetiethPercentile) {
    EXPECT_EQ(inkReferenceHeight({7}), 7);
    EXPECT_EQ(inkReferenceHeight({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 10);
    EXPECT_EQ(inkReferenceHeight({1, 2, 3, 4, 5, 6, 7, 8, 9}), 9);
    QList<double> twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.append(i);
    EXPECT_EQ(inkReferenceHeight(twenty), 19);
}

TEST(InkLineSegmenter, ManyLinesAndLoneBarsScale) {
    // A page of writing, then ten times as much.
    for (int lineCount : {40, 400}) {
        QList<StrokeEntityPtr> strokes;
        quint64 id = 1;
        for (int line = 0; line < lineCount; ++line)
            for (int pair = 0; pair < 3; ++pair) {
                addWord(strokes, id, pair * 300, 100 + 60 * line, 5);
                addWord(strokes, id, pair * 300 + 80, 100 + 60 * line, 5);
            }
        const QList<InkLine> lines = segmentInkLines(strokes);
        ASSERT_EQ(lines.size(), lineCount * 3);
        EXPECT_EQ(lines.last().strokes.size(), 10);
        EXPECT_EQ(idOf(lines.last().strokes.last()), id - 1);
    }
    // One line of many two-letter words, each its own segment, with a lone bar below every
    // tenth word, each bar in a band of its own until it joins the line: at ten times the
    // size the bands and segments the bars are matched against grow tenfold too.
    for (int words : {1000, 10000}) {
        QList<StrokeEntityPtr> strokes;
        quint64 id = 1;
        for (int word = 0; word < words; ++word)
            addWord(strokes, id, word * 60, 100, 2);
        const int bars = words / 5;
        for (int b = 0; b < bars; ++b)
            strokes.append(inkStrokeOf({{b * 300.0 + 12, 300.0 + 100 * b}, {b * 300.0 + 12, 350.0 + 100 * b}}, id++));
        const QList<InkLine> lines = segmentInkLines(strokes);
        ASSERT_EQ(lines.size(), words);
        for (int b = 0; b < bars; b += bars / 10) {
            // Bar b stands over word 5 b.
            ASSERT_EQ(lines[5 * b].strokes.size(), 3) << b;
            EXPECT_EQ(idOf(lines[5 * b].strokes.last()), quint64(2 * words + b + 1)) << b;
        }
    }
}

// A stroke of `steps` direction steps: x swings 0, 10, 0, ... at a constant y.
StrokeEntityPtr swings(double left, int steps, quint64 id) {
    QList<QPointF> p;
    for (int i = 0; i < steps; ++i)
        p.append(QPointF(left + (i % 2) * 10, 50));
    return inkStrokeOf(p, id);
}

InkLine lineOf(const QList<StrokeEntityPtr> &strokes) {
    InkLine line;
    line.strokes = strokes;
    QRectF bounds;
    for (const StrokeEntityPtr &s : strokes) {
        if (const auto box = inkStrokeBox(*s))
            bounds = bounds.isNull() ? *box : bounds.united(*box);
    }
    line.bounds = bounds;
    line.typicalHeight = 20;
    return line;
}

TEST(InkLineChunks, StepsCountDirectionChangesPerAxis) {
    const struct {
        const char *name;
        QList<QPointF> points;
        double tolerance;
        int steps;
    } cases[] = {
        {"no points", {}, 0, 2},
        {"one point", {{3, 3}}, 0, 2},
        {"straight", {{0, 0}, {10, 5}, {20, 10}}, 0, 2},
        {"a V", {{0, 0}, {5, 10}, {10, 0}}, 0, 3},
        {"a zigzag of six", {{0, 0}, {10, 0}, {0, 0}, {10, 0}, {0, 0}, {10, 0}}, 0, 6},
        {"both axes turn", {{0, 0}, {10, 10}, {0, 0}}, 0, 4},
        {"jitter within tolerance", {{0, 0}, {0.04, 0}, {0, 0}, {0.04, 0}}, 0.05, 2},
        {"slow drift adds up", {{0, 0}, {0.03, 0}, {0.06, 0}, {0, 0}}, 0.05, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(strokeSteps(*inkStrokeOf(c.points, 1), c.tolerance), c.steps) << c.name;
    EXPECT_EQ(strokeSteps(*swings(0, 400, 1), 0), 400);
}

TEST(InkLineChunks, LinesAreCutIntoRunsOfAtMostAThousandSteps) {
    struct Case {
        const char *name;
        QList<StrokeEntityPtr> strokes;
        QList<QList<quint64>> chunks;
    };
    const Case cases[] = {
        {"exactly 1000", {swings(0, 400, 1), swings(20, 600, 2)}, {{1, 2}}},
        {"1001", {swings(0, 400, 1), swings(20, 601, 2)}, {{1}, {2}}},
        // Runs go by box left; each chunk keeps the line's order.
        {"four of 400", {swings(300, 400, 1), swings(0, 400, 2), swings(200, 400, 3), swings(100, 400, 4)}, {{2, 4}, {1, 3}}},
        {"one stroke above 1000 is dropped", {swings(0, 400, 1), swings(20, 1200, 2), swings(40, 400, 3)}, {{1, 3}}},
        {"4000", {swings(0, 1000, 1), swings(20, 1000, 2), swings(40, 1000, 3), swings(60, 1000, 4)}, {{1}, {2}, {3}, {4}}},
        {"4001", {swings(0, 1000, 1), swings(20, 1000, 2), swings(40, 1000, 3), swings(60, 1001, 4)}, {}},
        {"empty strokes count but are not taken", {swings(0, 999, 1), inkStrokeOf({}, 2), swings(20, 10, 3)}, {{1}, {3}}},
    };
    for (const Case &c : cases) {
        const InkLine line = lineOf(c.strokes);
        const QList<InkLineChunk> chunks = capInkLinesForMlkit({line});
        QList<QList<quint64>> got;
        for (const InkLineChunk &chunk : chunks) {
            got.append(idsOf(chunk.line.strokes));
            EXPECT_EQ(chunk.lineIndex, 0) << c.name;
            EXPECT_EQ(chunk.line.typicalHeight, 20) << c.name;
            EXPECT_EQ(chunk.line.bounds, lineOf(chunk.line.strokes).bounds) << c.name;
        }
        EXPECT_EQ(got, c.chunks) << c.name;
    }
}

TEST(InkLineChunks, ChunksNameTheirSourceLine) {
    const InkLine small = lineOf({swings(0, 10, 1)});
    const InkLine big = lineOf({swings(0, 700, 2), swings(20, 700, 3)});
    const InkLine huge = lineOf({swings(0, 5000, 4)});
    const QList<InkLineChunk> chunks = capInkLinesForMlkit({small, huge, big, small});
    ASSERT_EQ(chunks.size(), 4);
    EXPECT_EQ(chunks[0].lineIndex, 0);
    EXPECT_EQ(chunks[1].lineIndex, 2);
    EXPECT_EQ(chunks[2].lineIndex, 2);
    EXPECT_EQ(chunks[3].lineIndex, 3);
    EXPECT_EQ(idsOf(chunks[2].line.strokes), (QList<quint64>{3}));
}

TEST(InkLineChunks, ToleranceFollowsTheSmallerOfLineAndTypicalHeight) {
    // Swings of 0.8 in y: on a line 20 high the tolerance is 0.05 * 20 = 1 and they do not
    // count; on a line 10 high it is 0.5, they do, and the stroke is too complex to keep.
    QList<QPointF> wobble;
    for (int i = 0; i < 1500; ++i)
        wobble.append(QPointF(i * 0.1, (i % 2) * 0.8));
    for (const auto &[height, ids] : {std::pair{20.0, QList<quint64>{1, 2}}, std::pair{10.0, QList<quint64>{2}}}) {
        const InkLine line = lineOf({inkStrokeOf(wobble, 1), inkStrokeOf({{0, 0}, {0, height}}, 2)});
        const QList<InkLineChunk> chunks = capInkLinesForMlkit({line});
        ASSERT_EQ(chunks.size(), 1) << height;
        EXPECT_EQ(idsOf(chunks[0].line.strokes), ids) << height;
    }
}

} // namespace

// Geometry on finished ink at a page of writing and at ten times that, and on the worst
// shapes a user can paste: line segmentation and the annotation-mark filter against the
// least any grouping must do (every stroke's box, then sorting the strokes by centre), and
// shape recognition of a huge stroke against one pass over its points (the arc length).
// Near-linear cost shows as a ratio that stays put from one size to the next.
#include "support/ratio_reporter.h"

#include "core/ink/ink_line_segmenter.h"
#include "core/ink/ink_mark_filter.h"
#include "core/ink/ink_shape_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

using namespace zd;

namespace {

StrokeEntityPtr strokeOf(const QList<QPointF> &points, quint64 id) {
    InkStroke s;
    s.id = id;
    for (const QPointF &p : points) {
        InkPoint ip;
        ip.x = decltype(ip.x)(p.x());
        ip.y = decltype(ip.y)(p.y());
        s.points.append(ip);
    }
    return StrokeEntity::fromStroke(s);
}

void addLetter(QList<StrokeEntityPtr> &out, double x, double base) {
    out.append(strokeOf({{x, base}, {x + 3, base - 20}, {x + 6, base}, {x + 10, base - 20}, {x + 12, base - 8}},
                        quint64(out.size() + 1)));
}

// Lines of six five-letter words, an underline under every fourth line.
QList<StrokeEntityPtr> page(int lines) {
    QList<StrokeEntityPtr> out;
    for (int line = 0; line < lines; ++line) {
        const double base = 100 + 60 * line;
        for (int word = 0; word < 6; ++word)
            for (int letter = 0; letter < 5; ++letter)
                addLetter(out, word * 110 + letter * 14, base);
        if (line % 4 == 0) {
            QList<QPointF> rule;
            for (int i = 0; i < 40; ++i)
                rule.append(QPointF(i * 8.0, base + 4 + (i % 2) * 0.5));
            out.append(strokeOf(rule, quint64(out.size() + 1)));
        }
    }
    return out;
}

// One very long line of two-letter words, each its own segment, and a lone bar in a band of
// its own under every fifth word.
QList<StrokeEntityPtr> barsUnderOneLine(int words) {
    QList<StrokeEntityPtr> out;
    for (int word = 0; word < words; ++word) {
        addLetter(out, word * 60, 100);
        addLetter(out, word * 60 + 14, 100);
    }
    for (int b = 0; b < words / 5; ++b)
        out.append(strokeOf({{b * 300.0 + 12, 300.0 + 100 * b}, {b * 300.0 + 12, 350.0 + 100 * b}}, quint64(out.size() + 1)));
    return out;
}

size_t boxesAndSort(const QList<StrokeEntityPtr> &strokes) {
    std::vector<std::pair<double, int>> centres;
    centres.reserve(size_t(strokes.size()));
    for (int i = 0; i < int(strokes.size()); ++i)
        if (const auto box = inkStrokeBox(*strokes[i]))
            centres.emplace_back(box->center().y(), i);
    std::stable_sort(centres.begin(), centres.end());
    return centres.size();
}

size_t boxesOnly(const QList<StrokeEntityPtr> &strokes) {
    size_t n = 0;
    for (const StrokeEntityPtr &s : strokes)
        n += inkStrokeBox(*s).has_value();
    return n;
}

InkStroke hugeCircle(int points) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> jitter(-2, 2);
    InkStroke s;
    for (int i = 0; i <= points; ++i) {
        const double t = 2 * std::numbers::pi * i / points;
        InkPoint p;
        p.x = decltype(p.x)(500 + 300 * std::cos(t) + jitter(rng));
        p.y = decltype(p.y)(500 + 300 * std::sin(t) + jitter(rng));
        s.points.append(p);
    }
    return s;
}

double arcLengthOf(const InkStroke &s) {
    double total = 0;
    for (qsizetype i = 1; i < s.points.size(); ++i)
        total += std::hypot(double(s.points[i].x) - s.points[i - 1].x, double(s.points[i].y) - s.points[i - 1].y);
    return total;
}

template <class Measured, class Baseline>
void compare(const char *measuredLabel, const char *baselineLabel, int rounds, Measured &&measured, Baseline &&baseline) {
    bench::PairedSamples samples;
    size_t sink = 0;
    sink += size_t(measured());
    sink += size_t(baseline());
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            samples, [&] { return bench::nanosecondsOf([&] { sink += size_t(measured()); }); },
            [&] { return bench::nanosecondsOf([&] { sink += size_t(baseline()); }); });
    std::printf("(checksum %zu)\n", sink % 7);
    bench::printMedianRatio(samples, measuredLabel, baselineLabel);
    std::fflush(stdout);
}

} // namespace

int main() {
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 11;
    for (int lines : {400, 4000}) {
        const QList<StrokeEntityPtr> strokes = page(lines);
        std::printf("\n%d lines, %lld strokes\n", lines, static_cast<long long>(strokes.size()));
        compare("segmentInkLines", "boxes and sort by centre", rounds, [&] { return segmentInkLines(strokes).size(); },
                [&] { return qsizetype(boxesAndSort(strokes)); });
        compare("dropInkAnnotationMarks", "boxes", rounds, [&] { return dropInkAnnotationMarks(strokes).size(); },
                [&] { return qsizetype(boxesOnly(strokes)); });
        compare("capInkLinesForMlkit", "boxes", rounds, [&, lines = segmentInkLines(strokes)] {
            return capInkLinesForMlkit(lines).size();
        }, [&] { return qsizetype(boxesOnly(strokes)); });
    }
    for (int words : {10000, 100000}) {
        const QList<StrokeEntityPtr> strokes = barsUnderOneLine(words);
        std::printf("\none line of %d words with %d lone bars below\n", words, words / 5);
        compare("segmentInkLines", "boxes and sort by centre", rounds, [&] { return segmentInkLines(strokes).size(); },
                [&] { return qsizetype(boxesAndSort(strokes)); });
    }
    for (int points : {100000, 1000000}) {
        const InkStroke circle = hugeCircle(points);
        std::printf("\na drawn circle of %d points\n", points);
        compare("InkShapeRecognizer::recognize", "arc length", rounds,
                [&] { return qsizetype(InkShapeRecognizer::recognize(circle).has_value()); },
                [&] { return qsizetype(arcLengthOf(circle) > 0); });
    }
    return 0;
}

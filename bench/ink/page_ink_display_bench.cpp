// The display list of page ink, which every paint of the page asks for: with no block moved
// it must come back at once, whatever the page holds, and when a block moved its cost must
// stay proportional to the strokes. Measured at a page of handwriting and at ten times that,
// and on the worst shape: every stroke anchored to a block of its own.
#include "support/ratio_reporter.h"

#include "core/ink/page_ink_edit.h"

#include <cstdio>
#include <cstdlib>

using namespace zd;

namespace {

struct Page {
    QList<InkStroke> strokes;
    PageInkAnchors anchors;
    QHash<QString, double> tops;
};

// `strokes` strokes of 24 points each, spread over `blocks` blocks 40 apart.
Page page(int strokes, int blocks) {
    Page p;
    for (int b = 0; b < blocks; ++b)
        p.tops.insert(QStringLiteral("b%1").arg(b), 40.0 * b);
    for (int i = 0; i < strokes; ++i) {
        InkStroke s;
        s.id = i + 1;
        const int block = i % blocks;
        const double top = 40.0 * block + 5;
        for (int k = 0; k < 24; ++k)
            s.points << InkPoint::at(10 + k * 2 + (i % 50) * 12, top + (k % 5));
        p.strokes << s;
        p.anchors.append({s.id, PageInkAnchor{QStringLiteral("b%1").arg(block), 5}});
    }
    return p;
}

template <class Measured, class Baseline>
void compare(const char *measuredLabel, const char *baselineLabel, int rounds, Measured &&measured,
             Baseline &&baseline) {
    bench::PairedSamples samples;
    size_t sink = size_t(measured()) + size_t(baseline());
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
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 21;
    struct Shape {
        const char *what;
        int strokes, blocks;
    };
    for (const Shape &shape :
         {Shape{"a page", 2000, 100}, Shape{"ten pages", 20000, 1000},
          Shape{"every stroke on a block of its own", 2000, 2000}, Shape{"ten times that", 20000, 20000}}) {
        Page p = page(shape.strokes, shape.blocks);
        const auto topOf = [&p](const QString &id) -> std::optional<double> {
            const auto it = p.tops.constFind(id);
            return it == p.tops.constEnd() ? std::nullopt : std::optional<double>(*it);
        };
        std::printf("\n%s: %d strokes on %d blocks\n", shape.what, shape.strokes, shape.blocks);
        PageInkDisplay steady;
        steady.resolve(p.strokes, p.anchors, topOf);
        compare(
            "resolve, no block moved", "resolve from scratch", rounds,
            [&] { return steady.resolve(p.strokes, p.anchors, topOf).size(); },
            [&] {
                PageInkDisplay fresh;
                return fresh.resolve(p.strokes, p.anchors, topOf).size();
            });
        PageInkDisplay moving;
        double shift = 0;
        compare(
            "resolve after the first block moved", "moving every stroke", rounds,
            [&] {
                p.tops[QStringLiteral("b0")] = (shift += 1);
                return moving.resolve(p.strokes, p.anchors, topOf).size();
            },
            [&] {
                QList<InkStroke> all;
                all.reserve(p.strokes.size());
                for (const InkStroke &s : std::as_const(p.strokes))
                    all << pageInkTranslateStrokeY(s, 1);
                return all.size();
            });
    }
    return 0;
}

// The select tool on a full canvas and on ten and a hundred times that: one marquee update (a pointer
// move while the marquee is open), one lasso update with a long loop, a paste of everything
// copied, and one move commit, each against the least any of them must do (the paint box
// of every stroke). Near-linear cost shows as a ratio that stays put from one size to the
// next.
#include "support/ratio_reporter.h"

#include "core/ink/ink_pen_look.h"
#include "core/ink/ink_selection.h"
#include "core/ink/ink_stroke_clipboard.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

using namespace zd;

namespace {

class BenchSurface : public InkSelectionHost {
public:
    QList<InkStroke> list;
    qint64 nextId = 1;

    QList<InkStroke> strokes() const override { return list; }
    QList<InkEntityPtr> extraEntities() const override { return {}; }
    QList<InkLayer> effectiveLayers() const override { return {}; }
    int effectiveActiveLayerId() const override { return 0; }
    qint64 allocateStrokeId() override { return nextId++; }
    void commitEdit(const QList<InkStroke> &strokes, const QList<InkEntityPtr> &, const InkEntityDiff &) override {
        list = strokes;
    }
    void updateView() override {}
    void announce(InkSelectionNotice, int) override {}
};

// Handwriting-like strokes of 24 points each on a grid of rows.
QList<InkStroke> canvas(int count, qint64 &nextId) {
    QList<InkStroke> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        InkStroke s;
        s.id = nextId++;
        s.width = 2.5;
        const double x0 = (i % 100) * 14.0, y0 = (i / 100) * 40.0;
        for (int k = 0; k < 24; ++k) {
            InkPoint p = InkPoint::at(x0 + k * 0.5, y0 + 10 * std::sin(k * 0.4));
            p.pressure = 0.5;
            s.points.append(p);
        }
        out.append(std::move(s));
    }
    return out;
}

size_t everyPaintBox(const QList<InkStroke> &strokes) {
    size_t n = 0;
    for (const InkStroke &s : strokes)
        n += pkStrokePaintBounds(s).width() > 0;
    return n;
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
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 11;
    for (const int count : {2000, 20000, 200000}) {
        BenchSurface surface;
        surface.list = canvas(count, surface.nextId);
        InkSelection selection(surface);
        const double height = (count / 100) * 40.0;
        std::printf("\n%d strokes\n", count);

        // A marquee over half the canvas, its end moving by one unit per update.
        selection.pointerDown({-5, -5});
        double end = 700;
        compare("marquee update", "every paint box", rounds, [&] {
            selection.pointerMove({end += 0.01, height / 2}, false);
            return selection.selectedStrokeIds().size();
        }, [&] { return everyPaintBox(surface.list); });
        selection.pointerUp();

        // A lasso of 2,000 points round the whole canvas (the worst loop: every centre in its box).
        selection.setSelectMode(SelectMode::lasso);
        selection.clearSelection();
        selection.pointerDown({-10, -10});
        for (int k = 1; k < 2000; ++k) {
            const double t = 2 * std::numbers::pi * k / 2000;
            selection.pointerMove({700 + 760 * std::cos(t + std::numbers::pi * 1.25),
                                   height / 2 + (height / 2 + 40) * std::sin(t + std::numbers::pi * 1.25)},
                                  false);
        }
        compare("lasso update (2,000-point loop)", "every paint box", rounds, [&] {
            selection.updateLassoSelection();
            return selection.selectedStrokeIds().size();
        }, [&] { return everyPaintBox(surface.list); });
        std::printf("(lasso of %lld points holds %d strokes)\n", static_cast<long long>(selection.lassoPoints().size()),
                    selection.selectedStrokeIds().size());
        selection.pointerUp();
        selection.setSelectMode(SelectMode::rect);

        // Everything selected: copy, then paste (lists are restored after each round).
        const QList<InkStroke> original = surface.list;
        QList<qint64> all;
        for (const InkStroke &s : original)
            all.append(s.id);
        selection.setSelection(InkIdSet(all), InkIdSet());
        selection.copySelectionToClipboard();
        compare("paste of every stroke", "every paint box", rounds, [&] {
            surface.list = original;
            const int n = selection.pasteFromClipboard();
            selection.setSelection(InkIdSet(all), InkIdSet());
            return n;
        }, [&] { return everyPaintBox(original); });

        // A move of everything by (5, 5).
        surface.list = original;
        compare("move commit of every stroke", "every paint box", rounds, [&] {
            surface.list = original;
            selection.pointerDown({100, 100});
            selection.pointerMove({105, 105}, false);
            selection.pointerUp();
            return surface.list.size();
        }, [&] { return everyPaintBox(original); });
    }
    return 0;
}

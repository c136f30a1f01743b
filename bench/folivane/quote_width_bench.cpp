// Quotation marks beside text, as the editor's body sets them: the quote-aware text run of one
// paragraph under the policy of the app's Latin body font (marks beside CJK text in the Sans
// family, the others proportional). Measured on mixed Latin and CJK text with quotes and on
// the worst shape a paste can bring, one long run of quotation marks, each at two sizes ten
// times apart, against the same run over as many letters without a mark (baseline, timed in
// alternation). Equal ratios at both sizes mean the cost grows linearly with the text; the
// growth of each shape (time at the larger size over time at the smaller) is printed too.
#include "folivane/layout/quote_width.h"

#include "support/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace folivane;

namespace {

const QuotePolicy kLatinBodyPolicy{true, QStringLiteral("daveruznotesSans")};

QString repeatedTo(const QString &unit, int length) {
    QString text;
    text.reserve(length);
    while (text.size() < length)
        text += unit;
    text.truncate(length);
    return text;
}

QString shapeText(int shape, int length) {
    switch (shape) {
    case 0: // mixed text
        return repeatedTo(QStringLiteral("他说\u201C你好\u201Dand \u201Chi\u201D, then \u2018ok\u2019 "), length);
    default: // a pasted run of quotation marks
        return repeatedTo(QStringLiteral("\u201C"), length);
    }
}

size_t spansOf(const QString &text) {
    std::vector<TextRunSpan> spans;
    addQuoteAwareTextRun(spans, text, 0, int(text.size()), TextStyle{}, kLatinBodyPolicy);
    benchmark::DoNotOptimize(spans.data());
    return spans.size();
}

std::string comparisonName(int shape, int length) {
    return std::string(shape == 0 ? "mixed" : "quote run") + " " + std::to_string(length);
}

void BM_QuoteAwareRun(benchmark::State &state) {
    const int shape = int(state.range(0));
    const int length = int(state.range(1));
    const QString text = shapeText(shape, length);
    const QString letters = repeatedTo(QStringLiteral("abcdefgh "), length);
    for (auto _ : state) {
        const double ns = zd::bench::timeRound(comparisonName(shape, length), [&] { spansOf(text); }, [&] { spansOf(letters); });
        state.SetIterationTime(ns / 1e9);
    }
}

BENCHMARK(BM_QuoteAwareRun)
    ->Args({0, 20000})
    ->Args({0, 200000})
    ->Args({1, 20000})
    ->Args({1, 200000})
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    zd::bench::RatioReporter reporter;
    zd::bench::runBenchmarks(argc, argv, reporter);
    for (int shape : {0, 1})
        for (int length : {20000, 200000}) {
            const std::string name = comparisonName(shape, length);
            const std::string label = "quote-aware run, " + name + " characters";
            reporter.printMedianRatio(name, label.c_str(), "the same run over letters",
                                      " (near-linear: the same ratio at both sizes)");
        }
    // Growth: the median time at 200,000 characters over the median time at 20,000.
    for (int shape : {0, 1}) {
        const auto &small = zd::bench::pairedSamples()[comparisonName(shape, 20000)];
        const auto &large = zd::bench::pairedSamples()[comparisonName(shape, 200000)];
        if (small.empty() || large.empty())
            continue;
        const double growth = zd::bench::median(large.measuredNs) / zd::bench::median(small.measuredNs);
        std::printf("quote-aware run, %s: time at 200000 characters / time at 20000\n", shape == 0 ? "mixed" : "quote run");
        std::printf("ratio: %.2f (growth for ten times the text; near-linear: <= 12)\n", growth);
    }
    return 0;
}

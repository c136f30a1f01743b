#pragma once
// Console reporter that also keeps each benchmark's time per iteration, so a program can
// print its measured operation against the baseline timed in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zd::bench {

// A measured operation and its baseline timed in alternation within one run, one pair
// per round. Their ratio is the median of the rounds' ratios: warm-up, drift and a busy
// neighbour tilt single rounds, not the median.
class InterleavedPairs {
public:
    void add(double measuredNs, double baselineNs) {
        m_measured.push_back(measuredNs);
        m_baseline.push_back(baselineNs);
    }
    std::size_t size() const { return m_measured.size(); }
    double medianRatio() const {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < m_measured.size(); ++i)
            ratios.push_back(m_measured[i] / m_baseline[i]);
        return median(ratios);
    }
    double medianMeasuredNs() const { return median(m_measured); }
    double medianBaselineNs() const { return median(m_baseline); }

private:
    static double median(std::vector<double> v) {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::vector<double> m_measured, m_baseline;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nsPerIteration;

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                nsPerIteration[run.benchmark_name()] = run.GetAdjustedRealTime() * nsPerUnit(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "<label>: <time>, <baseline label>: <time>" and "ratio: <measured / baseline>"
    // with `note` after the ratio; nothing when either benchmark did not run.
    void printRatio(const std::string &measured, const char *measuredLabel, const std::string &baseline,
                    const char *baselineLabel, const char *note = "") const {
        const auto m = nsPerIteration.find(measured);
        const auto b = nsPerIteration.find(baseline);
        if (m == nsPerIteration.end() || b == nsPerIteration.end())
            return;
        std::printf("%s: %.3f ms, %s: %.3f ms\n", measuredLabel, m->second / 1e6, baselineLabel, b->second / 1e6);
        std::printf("ratio: %.2f%s\n", m->second / b->second, note);
    }

    // Prints the medians of interleaved pairs and "ratio: <median of the pair ratios>".
    static void printMedianRatio(const InterleavedPairs &pairs, const char *measuredLabel, const char *baselineLabel,
                                 const char *note = "") {
        if (pairs.size() == 0)
            return;
        std::printf("%s: %.3f ms, %s: %.3f ms (medians of %zu interleaved rounds)\n", measuredLabel,
                    pairs.medianMeasuredNs() / 1e6, baselineLabel, pairs.medianBaselineNs() / 1e6, pairs.size());
        std::printf("ratio: %.3f%s\n", pairs.medianRatio(), note);
    }

private:
    static double nsPerUnit(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1.0;
        }
    }
};

// Times of the measured operation and of its baseline taken in alternation, one pair per
// round, so that both sides see the same machine load.
struct PairedSamples {
    std::vector<double> measuredNs;
    std::vector<double> baselineNs;

    void add(double measured, double baseline) {
        measuredNs.push_back(measured);
        baselineNs.push_back(baseline);
    }
    size_t rounds() const { return std::min(measuredNs.size(), baselineNs.size()); }
};

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Prints the median time of each side and "ratio: <median of the per-round ratios>" with
// `note` after it; nothing when no round has both sides.
inline void printMedianRatio(const PairedSamples &samples, const char *measuredLabel, const char *baselineLabel,
                             const char *note = "") {
    std::vector<double> ratios;
    for (size_t i = 0; i < samples.rounds(); ++i)
        if (samples.baselineNs[i] > 0)
            ratios.push_back(samples.measuredNs[i] / samples.baselineNs[i]);
    if (ratios.empty())
        return;
    std::printf("rounds: %zu, sides interleaved\n", ratios.size());
    std::printf("%s (median): %.3f ms, %s (median): %.3f ms\n", measuredLabel, median(samples.measuredNs) / 1e6,
                baselineLabel, median(samples.baselineNs) / 1e6);
    std::printf("ratio: %.2f%s\n", median(ratios), note);
}

} // namespace zd::bench

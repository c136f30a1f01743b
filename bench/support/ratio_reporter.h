#pragma once
// Console reporter that also keeps each benchmark's time per iteration, so a program can
// print its measured operation against the baseline timed in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zd::bench {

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

// Times an operation and its baseline alternately in one run (the order flips every
// round) and prints the median of each side and the median of the per-round ratios.
// Each side returns the seconds of the work its name says, so untimed set-up may run
// inside it. Warm-up rounds run both sides and are not counted.
class InterleavedRatio {
public:
    using Side = std::function<double()>;

    InterleavedRatio(std::string measuredLabel, std::string baselineLabel)
        : m_measuredLabel(std::move(measuredLabel)), m_baselineLabel(std::move(baselineLabel)) {}

    void run(const Side &measured, const Side &baseline, int warmUpRounds, int rounds) {
        for (int i = 0; i < warmUpRounds; ++i) {
            (void)measured();
            (void)baseline();
        }
        for (int i = 0; i < rounds; ++i) {
            double m = 0, b = 0;
            if (i % 2 == 0) {
                m = measured();
                b = baseline();
            } else {
                b = baseline();
                m = measured();
            }
            m_measured.push_back(m);
            m_baseline.push_back(b);
            m_ratios.push_back(b > 0 ? m / b : 0);
        }
    }

    double medianRatio() const { return median(m_ratios); }

    // Prints "<label>: <median> ms, <baseline label>: <median> ms (median of n rounds)"
    // and "ratio: <median ratio> (goal <= <goal>)".
    void print(double goal) const {
        std::printf("%s: %.3f ms, %s: %.3f ms (median of %zu interleaved rounds)\n", m_measuredLabel.c_str(),
                    median(m_measured) * 1e3, m_baselineLabel.c_str(), median(m_baseline) * 1e3, m_ratios.size());
        std::printf("ratio: %.2f (goal <= %.2f)\n", medianRatio(), goal);
        std::fflush(stdout);
    }

private:
    static double median(std::vector<double> v) {
        if (v.empty())
            return 0;
        const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), mid, v.end());
        if (v.size() % 2 == 1)
            return *mid;
        const double upper = *mid;
        return (upper + *std::max_element(v.begin(), mid)) / 2;
    }

    std::string m_measuredLabel, m_baselineLabel;
    std::vector<double> m_measured, m_baseline, m_ratios;
};

} // namespace zd::bench

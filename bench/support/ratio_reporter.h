#pragma once
// Console reporter that also keeps each benchmark's time per iteration, so a program can
// print its measured operation against the baseline timed in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zd::bench {

// The rounds of one comparison: each round times the measured operation and its baseline back
// to back, so both sides see the same machine state; the ratio of each round is kept.
struct PairedRounds {
    std::vector<double> measuredNs;
    std::vector<double> baselineNs;

    void add(double measured, double baseline) {
        measuredNs.push_back(measured);
        baselineNs.push_back(baseline);
    }
    bool empty() const { return measuredNs.empty(); }

    static double median(std::vector<double> values) {
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        const size_t mid = values.size() / 2;
        return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
    }
    double medianRatio() const {
        std::vector<double> ratios;
        for (size_t i = 0; i < measuredNs.size(); ++i)
            if (baselineNs[i] > 0)
                ratios.push_back(measuredNs[i] / baselineNs[i]);
        return median(ratios);
    }
};

// The rounds of every comparison of this program, by name.
inline std::map<std::string, PairedRounds> &pairedRounds() {
    static std::map<std::string, PairedRounds> rounds;
    return rounds;
}

template <class Operation> double nanosecondsOf(Operation &&operation) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

// Runs one round of the comparison `name`: the measured side and the baseline once each, the
// measured side first in even rounds and second in odd ones. Returns the measured side's
// nanoseconds (for benchmark::State::SetIterationTime under UseManualTime).
template <class Measured, class Baseline>
double timeRound(const std::string &name, Measured &&measured, Baseline &&baseline) {
    PairedRounds &rounds = pairedRounds()[name];
    double m = 0, b = 0;
    if (rounds.measuredNs.size() % 2 == 0) {
        m = nanosecondsOf(measured);
        b = nanosecondsOf(baseline);
    } else {
        b = nanosecondsOf(baseline);
        m = nanosecondsOf(measured);
    }
    rounds.add(m, b);
    return m;
}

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

    // Prints the medians of both sides of the interleaved comparison `name` and
    // "ratio: <median over rounds of measured / baseline>" with `note`; nothing without rounds.
    void printMedianRatio(const std::string &name, const char *measuredLabel, const char *baselineLabel,
                          const char *note = "") const {
        const auto it = pairedRounds().find(name);
        if (it == pairedRounds().end() || it->second.empty())
            return;
        const PairedRounds &rounds = it->second;
        std::printf("%s: %.3f ms, %s: %.3f ms (medians of %zu interleaved rounds)\n", measuredLabel,
                    PairedRounds::median(rounds.measuredNs) / 1e6, baselineLabel,
                    PairedRounds::median(rounds.baselineNs) / 1e6, rounds.measuredNs.size());
        std::printf("ratio: %.2f%s\n", rounds.medianRatio(), note);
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

} // namespace zd::bench

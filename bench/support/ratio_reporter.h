#pragma once
// Console reporter that also keeps each benchmark's time per iteration, so a program can
// print its measured operation against the baseline timed in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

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

} // namespace zd::bench

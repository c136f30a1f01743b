#pragma once
// Times two sides of a comparison turn about in one run and keeps each side's median, so
// that load on the machine weighs on both alike. The medians go into a RatioReporter.
#include "support/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace zd::bench {

inline double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `measured` and `baseline` alternately `rounds` times (after one warm-up call each, not
// counted) and files the median nanoseconds of each under its name.
inline void interleave(RatioReporter &reporter, const std::string &measuredName, const std::function<size_t()> &measured,
                       const std::string &baselineName, const std::function<size_t()> &baseline, int rounds) {
    benchmark::DoNotOptimize(measured());
    benchmark::DoNotOptimize(baseline());
    std::vector<double> m, b;
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        benchmark::DoNotOptimize(measured());
        m.push_back(double(t.nsecsElapsed()));
        t.start();
        benchmark::DoNotOptimize(baseline());
        b.push_back(double(t.nsecsElapsed()));
    }
    reporter.nsPerIteration[measuredName] = medianOf(m);
    reporter.nsPerIteration[baselineName] = medianOf(b);
}

} // namespace zd::bench

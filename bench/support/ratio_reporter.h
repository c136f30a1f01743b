#pragma once
// How every benchmark reports: the measured operation against a baseline timed in the same
// run, printed as "ratio: X". Comparisons time both sides in alternation, one pair per
// round, and print the median of the rounds' ratios, so warm-up, drift and a busy neighbour
// tilt single rounds rather than the result.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zd::bench {

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Times of the measured operation and of its baseline taken in alternation, one pair per round.
struct PairedSamples {
    std::vector<double> measuredNs;
    std::vector<double> baselineNs;

    void add(double measured, double baseline) {
        measuredNs.push_back(measured);
        baselineNs.push_back(baseline);
    }
    size_t rounds() const { return std::min(measuredNs.size(), baselineNs.size()); }
    bool empty() const { return rounds() == 0; }
    double medianRatio() const {
        std::vector<double> ratios;
        for (size_t i = 0; i < rounds(); ++i)
            if (baselineNs[i] > 0)
                ratios.push_back(measuredNs[i] / baselineNs[i]);
        return median(ratios);
    }
};

// The comparisons of this program, by name.
inline std::map<std::string, PairedSamples> &pairedSamples() {
    static std::map<std::string, PairedSamples> samples;
    return samples;
}

template <class Operation> double nanosecondsOf(Operation &&operation) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

// Adds one round to `samples`: each side returns its own nanoseconds; the measured side runs
// first in even rounds and second in odd ones. Returns the measured side's nanoseconds.
template <class Measured, class Baseline>
double addRound(PairedSamples &samples, Measured &&measuredNs, Baseline &&baselineNs) {
    double m = 0, b = 0;
    if (samples.rounds() % 2 == 0) {
        m = measuredNs();
        b = baselineNs();
    } else {
        b = baselineNs();
        m = measuredNs();
    }
    samples.add(m, b);
    return m;
}

// Runs one round of the comparison `name`, timing each side. Returns the measured side's
// nanoseconds (for benchmark::State::SetIterationTime under UseManualTime).
template <class Measured, class Baseline>
double timeRound(const std::string &name, Measured &&measured, Baseline &&baseline) {
    return addRound(pairedSamples()[name], [&] { return nanosecondsOf(measured); },
                    [&] { return nanosecondsOf(baseline); });
}

// Prints the median time of each side and "ratio: <median of the per-round ratios>" with
// `note` after it; nothing when no round has both sides.
inline void printMedianRatio(const PairedSamples &samples, const char *measuredLabel, const char *baselineLabel,
                             const char *note = "") {
    if (samples.empty())
        return;
    std::printf("%s: %.3f ms, %s: %.3f ms (medians of %zu interleaved rounds)\n", measuredLabel,
                median(samples.measuredNs) / 1e6, baselineLabel, median(samples.baselineNs) / 1e6, samples.rounds());
    std::printf("ratio: %.2f%s\n", samples.medianRatio(), note);
}

// Runs the registered benchmarks through `reporter`; the ratios are printed afterwards.
inline void runBenchmarks(int &argc, char **argv, benchmark::BenchmarkReporter &reporter) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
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
    // with `note` after the ratio; nothing when either benchmark did not run. A comparison
    // that interleave() timed prints the median of its rounds' ratios.
    void printRatio(const std::string &measured, const char *measuredLabel, const std::string &baseline,
                    const char *baselineLabel, const char *note = "") const {
        if (const auto it = pairedSamples().find(measured + " / " + baseline); it != pairedSamples().end()) {
            zd::bench::printMedianRatio(it->second, measuredLabel, baselineLabel, note);
            return;
        }
        const auto m = nsPerIteration.find(measured);
        const auto b = nsPerIteration.find(baseline);
        if (m == nsPerIteration.end() || b == nsPerIteration.end())
            return;
        std::printf("%s: %.3f ms, %s: %.3f ms\n", measuredLabel, m->second / 1e6, baselineLabel, b->second / 1e6);
        std::printf("ratio: %.2f%s\n", m->second / b->second, note);
    }

    // Prints the interleaved comparison `name` that timeRound() recorded.
    void printMedianRatio(const std::string &name, const char *measuredLabel, const char *baselineLabel,
                          const char *note = "") const {
        const auto it = pairedSamples().find(name);
        if (it != pairedSamples().end())
            zd::bench::printMedianRatio(it->second, measuredLabel, baselineLabel, note);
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

// Runs `measured` and `baseline` in `rounds` interleaved rounds (after one warm-up call each,
// not counted) and files each side's median under its name; printRatio then prints the
// median of the rounds' ratios. Each side returns a value the optimiser must keep.
template <class Reporter, class Measured, class Baseline>
void interleave(Reporter &reporter, const std::string &measuredName, Measured &&measured,
                const std::string &baselineName, Baseline &&baseline, int rounds) {
    benchmark::DoNotOptimize(measured());
    benchmark::DoNotOptimize(baseline());
    const std::string name = measuredName + " / " + baselineName;
    for (int r = 0; r < rounds; ++r)
        timeRound(name, [&] { benchmark::DoNotOptimize(measured()); }, [&] { benchmark::DoNotOptimize(baseline()); });
    const PairedSamples &samples = pairedSamples()[name];
    reporter.nsPerIteration[measuredName] = median(samples.measuredNs);
    reporter.nsPerIteration[baselineName] = median(samples.baselineNs);
}

// Runs a whole comparison: warm-up rounds of both sides (not counted), then `rounds`
// interleaved rounds. Each side returns the seconds of the work its name says, so untimed
// set-up may run inside it.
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
        for (int i = 0; i < rounds; ++i)
            addRound(m_samples, [&] { return measured() * 1e9; }, [&] { return baseline() * 1e9; });
    }

    double medianRatio() const { return m_samples.medianRatio(); }

    void print(double goal) const {
        const std::string note = " (goal <= " + std::to_string(goal).substr(0, 4) + ")";
        printMedianRatio(m_samples, m_measuredLabel.c_str(), m_baselineLabel.c_str(), note.c_str());
        std::fflush(stdout);
    }
    // For a comparison shown for scale, with no goal of its own.
    void print(const char *note) const {
        printMedianRatio(m_samples, m_measuredLabel.c_str(), m_baselineLabel.c_str(), note);
        std::fflush(stdout);
    }

private:
    std::string m_measuredLabel, m_baselineLabel;
    PairedSamples m_samples;
};

// The rounds a benchmark program runs: --rounds=N on its command line, else `fallback`; never
// less than one.
inline int roundsArgument(int argc, char **argv, int fallback = 15) {
    int rounds = fallback;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    return rounds;
}

// Growth with the input: `prepare(n)` makes the input of size n and gives the operation on it;
// the operation on 10 n is timed against the one on n and the ratio printed against `goal`.
template <class Result>
void printGrowthRatio(const std::string &label, const std::function<std::function<Result()>(int)> &prepare, int n,
                      int rounds, double goal) {
    const auto small = prepare(n);
    const auto large = prepare(10 * n);
    InterleavedRatio ratio(label + " at 10N", label + " at N");
    ratio.run([&] { return nanosecondsOf([&] { benchmark::DoNotOptimize(large()); }) / 1e9; },
              [&] { return nanosecondsOf([&] { benchmark::DoNotOptimize(small()); }) / 1e9; }, 1, rounds);
    std::printf("%s, N = %d\n", label.c_str(), n);
    ratio.print(goal);
}

} // namespace zd::bench

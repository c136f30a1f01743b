// Time from process start to the first painted main window: zodozad-erire (host, App
// library, whole start-up) against a bare Qt program, each run as a whole process; both
// print "first-frame" when their window has painted.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::vector<double> gAppMs;
std::vector<double> gBareMs;

double runOnce(const QString &program, const QTemporaryDir &home) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("ZD_QUIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    p.start(program, {});
    // Time to the first painted frame, as the program reports it; its exit is not counted.
    double ms = -1;
    while (p.waitForReadyRead(60000)) {
        if (p.canReadLine() && p.readLine().startsWith("first-frame")) {
            ms = timer.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    return ms;
}

// Each iteration runs the baseline and the application one after the other, so both see
// the same machine load.
void BM_StartupToFirstFrame(benchmark::State &state) {
    QTemporaryDir home;
    runOnce(QStringLiteral(ZD_BARE_BINARY), home); // warm the file cache
    runOnce(QStringLiteral(ZD_HOST_BINARY), home);
    for (auto _ : state) {
        const double bare = runOnce(QStringLiteral(ZD_BARE_BINARY), home);
        const double app = runOnce(QStringLiteral(ZD_HOST_BINARY), home);
        if (bare < 0 || app < 0) {
            state.SkipWithError("a program did not start and quit cleanly");
            return;
        }
        gBareMs.push_back(bare);
        gAppMs.push_back(app);
        state.SetIterationTime(app / 1000.0);
    }
}

BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double bare = median(gBareMs);
    const double zd = median(gAppMs);
    std::printf("runs: %zu each, interleaved\n", gAppMs.size());
    std::printf("bare Qt window (median): %.1f ms\n", bare);
    std::printf("zodozad-erire start-up to first frame (median): %.1f ms\n", zd);
    if (bare > 0)
        std::printf("ratio: %.2f (goal <= 1.5)\n", zd / bare);
    return 0;
}

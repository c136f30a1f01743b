// Time from process start to the first painted main window: zodozad-erire (host, App
// library, whole start-up) against a bare Qt program, each run as a whole process; both
// print "first-frame" when their window has painted. The two sides alternate within each
// round (their order flips every round) and the ratio printed is the median of the rounds'.
#include "support/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

zd::bench::PairedSamples gSamples;

// Nanoseconds to the first painted frame as the program reports it (its exit is not
// counted); negative when it did not start, paint and quit cleanly.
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
    double ns = -1;
    while (ns < 0 && p.waitForReadyRead(60000)) {
        while (p.canReadLine()) {
            if (p.readLine().startsWith("first-frame")) {
                ns = double(timer.nsecsElapsed());
                break;
            }
        }
    }
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return ns;
}

void BM_StartupToFirstFrame(benchmark::State &state) {
    QTemporaryDir home;
    const QString app = QStringLiteral(ZD_HOST_BINARY);
    const QString bare = QStringLiteral(ZD_BARE_BINARY);
    // Warm the file cache and the first-run set-up of the home folder.
    runOnce(bare, home);
    runOnce(app, home);
    bool appFirst = false;
    for (auto _ : state) {
        double appNs = 0;
        double bareNs = 0;
        if (appFirst) {
            appNs = runOnce(app, home);
            bareNs = runOnce(bare, home);
        } else {
            bareNs = runOnce(bare, home);
            appNs = runOnce(app, home);
        }
        appFirst = !appFirst;
        if (bareNs < 0 || appNs < 0) {
            state.SkipWithError("a program did not start, paint and quit cleanly");
            return;
        }
        gSamples.add(appNs, bareNs);
        state.SetIterationTime(appNs / 1e9);
    }
}

BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    zd::bench::RatioReporter reporter;
    zd::bench::runBenchmarks(argc, argv, reporter);
    zd::bench::printMedianRatio(gSamples, "zodozad-erire start-up to first frame", "bare Qt window",
                                " (goal <= 1.5)");
    return 0;
}

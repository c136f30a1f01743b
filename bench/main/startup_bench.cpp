// Time from process start to the first painted main window: zodozad-erire (host, App
// library, whole start-up) against a bare Qt program, each run as a whole process. Both
// print "first-frame <width>x<height> <platform>" once their window's first frame is painted
// whole and handed to the window system; the rounds count only when both sides report the
// same size on the same platform (same environment, so the same display). The two sides
// alternate within each round (their order flips every round) and the ratio printed is the
// median of the rounds'. Two rows: on the platform of the environment (offscreen when it names
// none), and under a real X server, an Xvfb of the benchmark's own.
#include "main/own_x_server.h"
#include "support/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

zd::bench::PairedSamples gSamples;
zd::bench::PairedSamples gSamplesOnX;
QString gDisplay; // of the benchmark's own X server; empty without one

struct FirstFrame {
    double ns = -1;    // to the first frame as the program reports it (its exit is not counted)
    QByteArray window; // "<width>x<height> <platform>"
};

// Negative time when the program did not start, paint and quit cleanly.
// With `display`, under that X server.
FirstFrame runOnce(const QString &program, const QTemporaryDir &home, const QString &display) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    if (!display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
    } else if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("ZD_QUIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    p.start(program, {});
    FirstFrame frame;
    while (frame.ns < 0 && p.waitForReadyRead(60000)) {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine();
            if (line.startsWith("first-frame ")) {
                frame.ns = double(timer.nsecsElapsed());
                frame.window = line.mid(12).trimmed();
                break;
            }
        }
    }
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        frame.ns = -1;
    return frame;
}

void startupRounds(benchmark::State &state, const QString &display, zd::bench::PairedSamples &samples) {
    QTemporaryDir home;
    const QString app = QStringLiteral(ZD_HOST_BINARY);
    const QString bare = QStringLiteral(ZD_BARE_BINARY);
    // Warm the file cache and the first-run set-up of the home folder.
    runOnce(bare, home, display);
    runOnce(app, home, display);
    bool appFirst = false;
    for (auto _ : state) {
        FirstFrame appRun;
        FirstFrame bareRun;
        if (appFirst) {
            appRun = runOnce(app, home, display);
            bareRun = runOnce(bare, home, display);
        } else {
            bareRun = runOnce(bare, home, display);
            appRun = runOnce(app, home, display);
        }
        appFirst = !appFirst;
        if (bareRun.ns < 0 || appRun.ns < 0) {
            state.SkipWithError("a program did not start, paint and quit cleanly");
            return;
        }
        if (appRun.window != bareRun.window) {
            const QByteArray why = "the two windows differ: zodozad-erire " + appRun.window + ", bare " + bareRun.window;
            state.SkipWithError(why.constData());
            return;
        }
        samples.add(appRun.ns, bareRun.ns);
        state.SetIterationTime(appRun.ns / 1e9);
    }
}

void BM_StartupToFirstFrame(benchmark::State &state) { startupRounds(state, {}, gSamples); }

void BM_StartupToFirstFrameOnX(benchmark::State &state) {
    if (gDisplay.isEmpty()) {
        state.SkipWithError("no X server: Xvfb is missing or did not come up");
        return;
    }
    startupRounds(state, gDisplay, gSamplesOnX);
}

BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToFirstFrameOnX)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    zd::bench::OwnXServer x;
    gDisplay = x.display();
    zd::bench::RatioReporter reporter;
    zd::bench::runBenchmarks(argc, argv, reporter);
    zd::bench::printMedianRatio(gSamples, "zodozad-erire start-up to first frame", "bare Qt window",
                                " (goal <= 1.5)");
    zd::bench::printMedianRatio(gSamplesOnX, "under X: zodozad-erire start-up to first frame",
                                "bare Qt window", " (under X; goal <= 1.5)");
    return 0;
}

// Starts the real program, which runs the whole start-up through the App library.
#include "test_util.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct HostRun {
    int exitCode = -1;
    QString out;
};

HostRun runHost(const QStringList &args, const QProcessEnvironment &env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZD_HOST_BINARY), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

QProcessEnvironment env(const QTemporaryDir &home) {
    auto e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("HOME"), home.path());
    e.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    e.remove(QStringLiteral("APPDATA"));
    return e;
}

} // namespace

TEST(HostStart, MainWindowGetsTheStartSizeAndTitle) {
    QTemporaryDir home;
    auto e = env(home);
    e.insert(QStringLiteral("ZD_SCREENSHOT"), home.filePath(QStringLiteral("w.png")));
    e.insert(QStringLiteral("ZD_SCREENSHOT_DELAY_MS"), QStringLiteral("300"));
    const HostRun r = runHost({}, e);
    EXPECT_EQ(r.exitCode, 0);
    // The host creates its window at the toolkit's default size, below the 680 x 480
    // threshold once scaled by 85 %, so the start size is 1200 x 800.
    EXPECT_TRUE(r.out.contains(QStringLiteral("1200x800 \"Zodozad Erire\": saved"))) << qPrintable(r.out);
}

TEST(HostStart, QuitsAfterTheFirstFrameWhenAsked) {
    QTemporaryDir home;
    auto e = env(home);
    e.insert(QStringLiteral("ZD_QUIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    const HostRun r = runHost({}, e);
    EXPECT_EQ(r.exitCode, 0);
    // Reported once, with the window's size and platform (the start-up benchmark compares
    // them with its baseline's).
    EXPECT_EQ(r.out.count(QStringLiteral("first-frame ")), 1) << qPrintable(r.out);
    EXPECT_TRUE(r.out.contains(QStringLiteral("first-frame 1200x800 offscreen\n"))) << qPrintable(r.out);
}

TEST(HostStart, ChildWindowLaunchDoesNotStartASecondMainWindow) {
    QTemporaryDir home;
    auto e = env(home);
    e.insert(QStringLiteral("ZD_SCREENSHOT"), home.filePath(QStringLiteral("w.png")));
    e.insert(QStringLiteral("ZD_SCREENSHOT_DELAY_MS"), QStringLiteral("3000"));
    const HostRun r = runHost({QStringLiteral("multi_window"), QStringLiteral("4"),
                           QStringLiteral(R"({"type":"editor","note_id":"n","note_path":"p"})")},
                          e);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.out.contains(QStringLiteral("screenshot"))) << qPrintable(r.out);
}

// The user-guide child window as a process of the real program on an X display, started by a
// scripted main window: it shows, lives through a main window that is busy for a while, and
// goes when the main process ends or when the main window takes its windows back.
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

QString readText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A process that ended but is not reaped yet (its parent, the main window, was killed) is no
// longer alive.
bool alive(qint64 pid) {
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

// The visible windows of a process.
QString windowsOf(qint64 pid) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                        QString::number(pid)});
    if (!p.waitForFinished(10'000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class GuideWindowProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run through on_display.sh)";
        out = dir.filePath(QStringLiteral("main.out"));
        err = dir.filePath(QStringLiteral("main.err"));
        main.setStandardOutputFile(out);
        main.setStandardErrorFile(err);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fresh profile: the guide reads its settings from here.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        main.setProcessEnvironment(env);
        main.start(QStringLiteral(ZD_SCRIPTED_MAIN), {QStringLiteral(ZD_HOST_BINARY), dir.path(), QStringLiteral("n1"),
                                                      QStringLiteral("Child"), QStringLiteral("first line")});
        ASSERT_TRUE(main.waitForStarted(10'000));
        main.write("guide zh\n");
        ASSERT_TRUE(waitUntil([&] { return readText(out).contains(QStringLiteral("GUIDE ")); }, 10s)) << readText(err).toStdString();
        guideId = readText(out).section(QStringLiteral("GUIDE "), 1).section(QLatin1Char(' '), 0, 0).toLongLong();
        guidePid = readText(out).section(QStringLiteral("GUIDE "), 1).section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 1, 1).toLongLong();
        ASSERT_GT(guidePid, 0);
        ASSERT_TRUE(waitUntil([&] { return !windowsOf(guidePid).isEmpty(); }, 30s)) << readText(err).right(3000).toStdString();
    }
    void TearDown() override {
        if (alive(guidePid))
            ::kill(pid_t(guidePid), SIGKILL);
        if (main.state() != QProcess::NotRunning) {
            main.kill();
            main.waitForFinished(5'000);
        }
    }

    QTemporaryDir dir;
    QProcess main;
    QString out;
    QString err;
    qint64 guideId = 0;
    qint64 guidePid = 0;
};

} // namespace

TEST_F(GuideWindowProcess, ABusyMainWindowKeepsItsGuideAndItsEndClosesIt) {
    // A long import: the main window answers nothing for 2.5 s.
    main.write("hang 2500\n");
    ASSERT_TRUE(waitUntil([&] { return readText(out).contains(QStringLiteral("AWAKE")); }, 10s));
    QTest::qWait(1500);
    EXPECT_TRUE(alive(guidePid)) << readText(err).right(3000).toStdString();
    EXPECT_FALSE(windowsOf(guidePid).isEmpty());
    // The main process ends without a word: the guide follows at once (its close begins when
    // the connection drops; a loaded machine may take a few seconds to end the process).
    main.kill();
    ASSERT_TRUE(main.waitForFinished(5'000));
    EXPECT_TRUE(waitUntil([&] { return !alive(guidePid); }, 10s))
        << "the guide window stayed open\n" << readText(err).right(3000).toStdString();
}

TEST_F(GuideWindowProcess, TheMainWindowsCloseRequestClosesTheGuide) {
    ASSERT_GT(guideId, 0);
    main.write(QByteArray("close ") + QByteArray::number(guideId) + "\n");
    ASSERT_TRUE(waitUntil([&] { return readText(out).contains(QStringLiteral("CLOSED ")); }, 10s))
        << readText(out).toStdString();
    EXPECT_TRUE(waitUntil([&] { return !alive(guidePid); }, 10s)) << "the guide window stayed open";
    EXPECT_EQ(main.state(), QProcess::Running);
}

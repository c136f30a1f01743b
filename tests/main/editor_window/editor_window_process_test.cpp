// The editor child window as a process of the real program on an X display: a scripted main
// window starts it, the test types into it through the window system (xdotool), and checks
// what reaches the main window and its disk. Typing saves through "write_primary_json"; the
// vault's auto-lock and the main window's quit close the child only after its edits are on
// disk; after the main window is killed the child keeps running with its text and says it
// could not save.
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <sys/types.h>

using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

QString readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool running(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// Runs xdotool and answers its output; none when it failed.
std::optional<QString> runXdotool(const QStringList &args, int timeoutMs = 10'000) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
QString xdotool(const QStringList &args, int timeoutMs = 10'000) { return runXdotool(args, timeoutMs).value_or(QString()); }

class EditorWindowProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run through on_display.sh)";
        out = dir.filePath(QStringLiteral("main.out"));
        err = dir.filePath(QStringLiteral("main.err"));
        main.setStandardOutputFile(out);
        // The child's own output goes where the main window's goes: to files, which outlive
        // the main window.
        main.setStandardErrorFile(err);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false;default.info=true"));
        main.setProcessEnvironment(env);
        main.start(QStringLiteral(ZD_SCRIPTED_MAIN),
                   {QStringLiteral(ZD_HOST_BINARY), dir.path(), QStringLiteral("n1"), QStringLiteral("Child"),
                    QStringLiteral("first line")});
        ASSERT_TRUE(main.waitForStarted(10'000));
        main.write("open\n");
        ASSERT_TRUE(waitUntil([&] { return readAll(out).contains(QStringLiteral("CHILD ")); }, 10s)) << readAll(err).toStdString();
        const QString line = readAll(out).section(QStringLiteral("CHILD "), 1).section(QLatin1Char('\n'), 0, 0);
        childPid = line.section(QLatin1Char(' '), 1, 1).toLongLong();
        ASSERT_GT(childPid, 0);
        ASSERT_TRUE(waitUntil([&] { return findWindow(); }, 30s)) << readAll(err).toStdString();
        // The note is loaded and its editor built.
        QTest::qWait(2'500);
    }

    void TearDown() override {
        if (running(childPid))
            ::kill(pid_t(childPid), SIGKILL);
        if (main.state() != QProcess::NotRunning) {
            main.kill();
            main.waitForFinished(5'000);
        }
    }

    // The child's window: its largest visible one, looked up again each time, since a window
    // the toolkit recreates (or a short-lived popup of the child) leaves an old id unviewable.
    bool findWindow() {
        const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--pid"), QString::number(childPid)})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        qint64 bestArea = -1;
        for (const QString &id : ids) {
            const QString shape = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
            qint64 w = 0, h = 0;
            for (const QString &line : shape.split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("WIDTH=")))
                    w = line.mid(6).toLongLong();
                else if (line.startsWith(QLatin1String("HEIGHT=")))
                    h = line.mid(7).toLongLong();
            }
            if (w * h > bestArea) {
                bestArea = w * h;
                window = id;
            }
        }
        return bestArea >= 0;
    }

    void typeIntoChild(const QString &text) {
        // Setting the X focus can fail for a moment on a loaded machine (the server answers a
        // window still being redrawn with an error); it is asked again until it holds.
        ASSERT_TRUE(waitUntil([&] {
            return findWindow() && runXdotool({QStringLiteral("windowfocus"), window}).has_value();
        }, 20s)) << "windows of the child: "
                 << xdotool({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(childPid)}).toStdString()
                 << "\n" << readAll(err).right(3000).toStdString();
        ASSERT_TRUE(runXdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("300"),
                                QStringLiteral("200"), QStringLiteral("click"), QStringLiteral("1")}));
        QTest::qWait(300);
        ASSERT_TRUE(runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")}));
        ASSERT_TRUE(runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}, 30'000));
    }

    // The window shows the red "could not save" line across its top.
    bool bannerShown() {
        const QString shot = dir.filePath(QStringLiteral("shot.png"));
        QFile::remove(shot);
        if (!findWindow())
            return false;
        if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), window, shot}) != 0)
            return false;
        const QImage image(shot);
        if (image.isNull())
            return false;
        const QColor c = image.pixelColor(image.width() / 2, 6);
        return std::abs(c.red() - 0xB3) < 12 && std::abs(c.green() - 0x26) < 12 && std::abs(c.blue() - 0x1E) < 12;
    }

    QString stored() const { return readAll(dir.filePath(QStringLiteral("n1.stored.json"))); }

    // The main window tells the child to go while its last words are unwritten; it must write
    // them before it ends.
    void closesAfterItsEditsAreOnDisk(const char *message) {
        ASSERT_NO_FATAL_FAILURE(typeIntoChild(QStringLiteral(" saved words")));
        ASSERT_TRUE(waitUntil([&] { return stored().contains(QStringLiteral("saved words")); }, 15s))
            << readAll(out).toStdString() << readAll(err).right(4000).toStdString();
        // The write is told on the bus, from the child's window id.
        ASSERT_TRUE(waitUntil([&] { return readAll(out).contains(QStringLiteral("BUS note_updated 1")); }))
            << readAll(out).toStdString() << readAll(err).right(3000).toStdString();
        ASSERT_NO_FATAL_FAILURE(typeIntoChild(QStringLiteral(" last words")));
        main.write(QByteArray("broadcast ") + message + "\n");
        ASSERT_TRUE(waitUntil([&] { return !running(childPid); }, 25s)) << "the child did not close";
        EXPECT_TRUE(stored().contains(QStringLiteral("last words"))) << stored().toStdString();
    }

    QTemporaryDir dir;
    QProcess main;
    QString out;
    QString err;
    qint64 childPid = 0;
    QString window;
};

TEST_F(EditorWindowProcess, AutoLockClosesTheChildOnlyAfterItsEditsAreOnDisk) { closesAfterItsEditsAreOnDisk("vault_auto_locked"); }

TEST_F(EditorWindowProcess, QuitClosesTheChildOnlyAfterItsEditsAreOnDisk) { closesAfterItsEditsAreOnDisk("main_window_closing"); }

TEST_F(EditorWindowProcess, AfterTheMainWindowIsKilledTheChildKeepsItsTextAndSaysItCouldNotSave) {
    ASSERT_NO_FATAL_FAILURE(typeIntoChild(QStringLiteral(" orphan words")));
    ::kill(pid_t(main.processId()), SIGKILL);
    ASSERT_TRUE(main.waitForFinished(5'000));
    // Missed pings start the close, whose writes fail: the window shows why, over its text.
    ASSERT_TRUE(waitUntil([&] { return bannerShown() || !running(childPid); }, 30s)) << readAll(err).right(3000).toStdString();
    // Past the close sequence's bounded writes (5 s each) the child is still there.
    QTest::qWait(12'000);
    EXPECT_TRUE(running(childPid)) << "the child closed over its unwritten text";
    EXPECT_TRUE(bannerShown());
    EXPECT_FALSE(stored().contains(QStringLiteral("orphan words")));
    const QString keep = QStringLiteral(ZD_SCREENSHOT_DIR "/child_after_main_killed.png");
    QDir().mkpath(QStringLiteral(ZD_SCREENSHOT_DIR));
    QFile::remove(keep);
    QFile::copy(dir.filePath(QStringLiteral("shot.png")), keep);
}

} // namespace

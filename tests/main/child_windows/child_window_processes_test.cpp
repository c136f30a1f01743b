// Child windows as processes: what a started child gets (its arguments, frame, title and
// the extra environment), that it is listed while it runs, and that a program that cannot
// start raises and leaves nothing listed.
#include "main/child_window_processes.h"

#include <gtest/gtest.h>

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QSignalSpy>

#include <csignal>

namespace zd {
namespace {

using namespace std::chrono_literals;

// A small shell script plays the child program: it writes its arguments and environment to a file
// named after its window id, then sleeps so it can be seen running. The tests create an id, set
// its frame and title, show it and poll for that file. Setup must come first, since the script
// path is what the process list is given to start. The script and its output live in a temporary
// directory that goes away with the fixture.
class ChildProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_script = m_dir.filePath(QStringLiteral("child.sh"));
        QFile script(m_script);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Writes what it was given, then waits for its end.
        script.write("#!/bin/sh\n"
                     "out=\"$ZD_TEST_OUT.$2\"\n"
                     "printf '%s\\n' \"$1\" \"$2\" \"$3\" \"$ZD_CHILD_WINDOW_FRAME\" \"$ZD_CHILD_WINDOW_TITLE\" "
                     "\"$ZD_TEST_EXTRA\" > \"$out.part\"\n"
                     "mv \"$out.part\" \"$out\"\n"
                     "exec sleep 30\n");
        // Closed before any start, because Linux refuses to run a file that is still open for
        // writing.
        script.close();
        ASSERT_TRUE(QFile::setPermissions(m_script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Set in the test's own environment, from which the child inherits it.
        qputenv("ZD_TEST_OUT", m_dir.filePath(QStringLiteral("out")).toUtf8());
    }
    // The script writes to a .part file and renames it when done, so a file found here is
    // complete. An empty list means the child has not got that far.
    QStringList written(qint64 id) {
        QFile f(m_dir.filePath(QStringLiteral("out.%1").arg(id)));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    }
    QTemporaryDir m_dir;
    QString m_script;
};

TEST_F(ChildProcesses, AChildStartsWithItsArgumentsFrameTitleAndExtraEnvironmentAndIsListedWhileItRuns) {
    ChildWindowProcesses processes(m_script);
    // The hook runs per child with its id, so each one can receive a different value.
    processes.setEnvironmentHook([](qint64 id, QProcessEnvironment &env) {
        env.insert(QStringLiteral("ZD_TEST_EXTRA"), QStringLiteral("secret-for-%1").arg(id));
    });
    const qint64 first = processes.create(QStringLiteral(R"({"type":"editor","note_id":"a","note_path":"/v/a"})"));
    const qint64 second = processes.create(QStringLiteral(R"({"type":"editor","note_id":"b","note_path":"/v/b"})"));
    EXPECT_NE(first, second);
    EXPECT_NE(first, 0);
    processes.setFrame(first, QRect(60, 70, 1200, 800));
    processes.setTitle(first, QStringLiteral("Alpha"));
    EXPECT_TRUE(processes.childWindowIds().isEmpty()) << "nothing runs before show";
    test::wait(processes.show(first));
    test::wait(processes.show(second));
    EXPECT_EQ(processes.childWindowIds(), (QList<qint64>{first, second}));
    // Six lines are printed, and the newline at the end adds an empty seventh part to the split,
    // hence at least 6.
    ASSERT_TRUE(test::waitUntil([&] { return written(first).size() >= 6; }, 10s));
    const QStringList got = written(first);
    EXPECT_EQ(got[0], QStringLiteral("multi_window"));
    EXPECT_EQ(got[1], QString::number(first));
    EXPECT_EQ(got[2], QStringLiteral(R"({"type":"editor","note_id":"a","note_path":"/v/a"})"));
    EXPECT_EQ(got[3], QStringLiteral("60,70,1200,800"));
    EXPECT_EQ(got[4], QStringLiteral("Alpha"));
    EXPECT_EQ(got[5], QStringLiteral("secret-for-%1").arg(first));

    // A child that ends leaves the list.
    QSignalSpy exited(&processes, &ChildWindowProcesses::childExited);
    // The script ends in exec, so sleep has taken over the shell's process id and the signal ends
    // the child directly.
    ASSERT_EQ(::kill(pid_t(processes.processId(first)), SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !processes.isRunning(first); }, 10s));
    EXPECT_EQ(processes.childWindowIds(), (QList<qint64>{second}));
    ::kill(pid_t(processes.processId(second)), SIGTERM);
    // Both children are ended by the test itself rather than left to sleep out their 30 seconds.
    ASSERT_TRUE(test::waitUntil([&] { return processes.childWindowIds().isEmpty(); }, 10s));
}

TEST_F(ChildProcesses, AProgramThatCannotStartRaisesAndIsNotListed) {
    ChildWindowProcesses processes(m_dir.filePath(QStringLiteral("missing-program")));
    const qint64 id = processes.create(QStringLiteral("{}"));
    // The failure arrives through the awaited task, so it is the wait that throws, not create(),
    // which starts nothing.
    EXPECT_THROW(test::wait(processes.show(id)), std::exception);
    EXPECT_TRUE(processes.childWindowIds().isEmpty());
    EXPECT_FALSE(processes.isRunning(id));
    EXPECT_THROW(test::wait(processes.show(id)), std::exception) << "a failed id is forgotten";
}

} // namespace
} // namespace zd

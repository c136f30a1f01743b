/*
 * Checks where errors end up once the handlers are installed: in the diagnostic log with private
 * parts replaced, in a start-up failure file, in an error view, or in a hook that counts one kind
 * of input method error. The first fixture resets the handlers around each test because they are
 * process-wide. The second opens a log file in a temporary vault and routes Qt's own messages into
 * it, so its tests read that file back.
 */
#include "core/diagnostics/diagnostic_log.h"
#include "main/startup/error_handlers.h"
#include "test_util.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <thread>

using namespace zd;

namespace {

// The newest entry without its prefix: everything up to the first "] " is cut, so later brackets
// in the message stay. Gives an empty string when nothing has been logged.
QString lastLogLine() {
    const QStringList entries = DiagnosticLog::instance().entries();
    if (entries.isEmpty())
        return {};
    const QString line = entries.last();
    return line.mid(line.indexOf(QStringLiteral("] ")) + 2);
}

class ErrorHandlers : public ::testing::Test {
protected:
    // Start-up tests of the same run install the handlers too.
    void SetUp() override { resetErrorHandlersForTesting(); }
    // Reset afterwards too, so that the builders and hooks set by a test do not reach the next
    // one.
    void TearDown() override { resetErrorHandlersForTesting(); }
};

} // namespace

TEST_F(ErrorHandlers, ErrorViewsKeepTheBuilderFromBeforeTheFirstInstall) {
    auto &builder = errorViewBuilder();
    // Set before the first install, so this is the builder the handlers have to remember; its
    // "original: " prefix shows that it was the one called.
    builder = [](const ErrorReport &r) -> QWidget * { return new QLabel(QStringLiteral("original: ") + r.exceptionText); };
    installErrorHandlers();
    installErrorHandlers(); // a second install keeps the first saved builder
    ErrorReport ordinary{QStringLiteral("StateError"), QStringLiteral("boom"), {}, true, {}};
    // The view has no parent, so the test owns and deletes it.
    std::unique_ptr<QWidget> view(errorViewBuilder()(ordinary));
    auto *label = qobject_cast<QLabel *>(view.get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("original: boom"));
}

TEST_F(ErrorHandlers, FrameworkErrorsAreLoggedWithTheirStack) {
    installErrorHandlers();
    int imeTicks = 0;
    setImeCorruptionHook([&] { ++imeTicks; });
    reportFrameworkError({QStringLiteral("StateError"), QStringLiteral("layout failed in /home/u/v/a.md"),
                          QStringLiteral("#0 layout\n#1 paint"), true, {}});
    // The path in the message is replaced, while the stack follows unchanged on its own lines.
    EXPECT_EQ(lastLogLine(), QStringLiteral("StateError: layout failed in <path>\n#0 layout\n#1 paint"));
    EXPECT_EQ(imeTicks, 0);

    ErrorReport ime{QStringLiteral("StateError"), QStringLiteral("Couldn't map an IME position to a document position"),
                    {}, true, {}};
    // The same message is reported twice and only the first report counts, so the counter ends at
    // 1.
    reportFrameworkError(ime);
    ime.isException = false; // a programming error does not count
    reportFrameworkError(ime);
    EXPECT_EQ(imeTicks, 1);
}

TEST_F(ErrorHandlers, PlatformErrorsGoToTheLogAndTheFailureFileUnhandled) {
    EnvGuard appdata("APPDATA");
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    // False tells the caller that the error was recorded but not handled.
    EXPECT_FALSE(reportPlatformError(QStringLiteral("Bad state: x"), QStringLiteral("#0 main")));
    EXPECT_EQ(lastLogLine(), QStringLiteral("PlatformError: Bad state: x\n#0 main"));
    QFile f(dir.filePath(QStringLiteral("DaveruzNotes_startup_error.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("=== "))) << qPrintable(text);
    // One record is a line with the time between "===" marks, the error, the stack and an empty
    // line. Unlike the log entry, it has no "PlatformError: " in front.
    EXPECT_TRUE(text.endsWith(QStringLiteral(" ===\nBad state: x\n#0 main\n\n"))) << qPrintable(text);
}

TEST_F(ErrorHandlers, FailureFileFolderFallsBackFromAppdataToHomeToTemp) {
    EnvGuard appdata("APPDATA"), home("HOME"), tmp("TMPDIR");
    QTemporaryDir a, h, t;
    qputenv("APPDATA", a.path().toUtf8());
    qputenv("HOME", h.path().toUtf8());
    qputenv("TMPDIR", t.path().toUtf8());
    EXPECT_EQ(startupFailureFilePath(), a.filePath(QStringLiteral("DaveruzNotes_startup_error.log")));
    // Removing one variable after the other uncovers the next folder in the order, each being a
    // separate temporary one.
    qunsetenv("APPDATA");
    EXPECT_EQ(startupFailureFilePath(), h.filePath(QStringLiteral("DaveruzNotes_startup_error.log")));
    qunsetenv("HOME");
    // An empty stack still takes up its line, so "e1" is followed by three line breaks: its own,
    // the empty stack's and the one that closes the record.
    recordStartupFailure(QStringLiteral("e1"), QString());
    recordStartupFailure(QStringLiteral("e2"), QStringLiteral("s2"));
    QFile f(t.filePath(QStringLiteral("DaveruzNotes_startup_error.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Anchored at both ends, so the file must hold exactly the two records, the second appended
    // after the first.
    const QRegularExpression whole(QStringLiteral("^=== \\d{4}-\\d\\d-\\d\\dT[0-9:.]+ ===\\ne1\\n\\n\\n"
                                                  "=== \\d{4}-\\d\\d-\\d\\dT[0-9:.]+ ===\\ne2\\ns2\\n\\n$"));
    EXPECT_TRUE(whole.match(text).hasMatch()) << qPrintable(text);
}

TEST_F(ErrorHandlers, UnwritableFailureFolderIsIgnored) {
    EnvGuard appdata("APPDATA");
    // No folder can be created under /proc, so the write fails; recording a failure must not raise
    // another one.
    qputenv("APPDATA", "/proc/no-such-folder");
    EXPECT_NO_THROW(recordStartupFailure(QStringLiteral("lost"), QString()));
}

namespace {

Q_LOGGING_CATEGORY(lcHandlerTest, "zd.test.handler")

QString fileText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The App's message handler installed over a vault's storage log; both undone at the end.
class QtMessages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_vault.isValid());
        // The log file is opened before the handler goes in, so the first message caught already
        // has a file to go to.
        DiagnosticLog::instance().initFileLog(m_vault.path(), true);
        ASSERT_TRUE(DiagnosticLog::instance().fileLogEnabled());
        m_previous = installMessageHandler();
    }
    void TearDown() override {
        // The handler goes first, so that no message is sent to a log that is being closed; the
        // log is closed before the temporary folder is removed along with the fixture.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        DiagnosticLog::instance().disposeFileLog();
    }
    QString logText() {
        // Lines may still be queued for writing, so they are flushed before the file is read.
        DiagnosticLog::instance().flushAppends();
        return fileText(m_vault.filePath(QStringLiteral("logs/storage.log")));
    }

    QTemporaryDir m_vault;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST_F(QtMessages, WarningsReachTheLogFileRedacted) {
    const QString digest = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    // noquote() keeps Qt from putting quotation marks around the strings, which would break the
    // exact comparison below.
    qWarning().noquote() << QStringLiteral("[NoteService] cannot open /home/alice/vault/notes/a.json.enc key ") + digest;
    qCritical("[FileService] write refused for bob@example.org");
    // A message with a category of its own is logged with the category's name in front; the two
    // above use the default category and get no such prefix.
    qCWarning(lcHandlerTest) << "category warning";

    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("] [NoteService] cannot open <path> key <redacted>\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("] [FileService] write refused for <email>\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("] zd.test.handler: category warning\n"))) << qPrintable(text);
    // These look through the whole file, so a second, unredacted copy of a line would be found as
    // well.
    EXPECT_FALSE(text.contains(QStringLiteral("alice"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(digest)) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("bob@"))) << qPrintable(text);
    // The in-memory entries that the diagnostic package exports hold the same lines.
    EXPECT_TRUE(DiagnosticLog::instance().entries().last().endsWith(QStringLiteral("zd.test.handler: category warning")));
}

TEST_F(QtMessages, DebugAndInfoStayOutOfTheLog) {
    qDebug("debug line");
    qInfo("info line");
    qCDebug(lcHandlerTest) << "category debug line";
    // Shows that the log does receive messages; without it the checks for absence would also pass
    // on a log that is not working.
    qWarning("the only line");
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("the only line"))) << qPrintable(text);
    // Also covers the category's debug message, which contains the same words.
    EXPECT_FALSE(text.contains(QStringLiteral("debug line"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("info line"))) << qPrintable(text);
}

TEST_F(QtMessages, AWorkersWarningIsLoggedOnTheEventLoop) {
    std::thread worker([] { qWarning("[VaultIo] worker failed on /tmp/zd-worker/blob"); });
    // The worker has ended before the wait begins, so the line has to reach the log through this
    // thread's event loop, which waitUntil keeps running.
    worker.join();
    ASSERT_TRUE(zd::test::waitUntil([&] { return logText().contains(QStringLiteral("worker failed")); }));
    EXPECT_TRUE(logText().contains(QStringLiteral("] [VaultIo] worker failed on <path>\n")));
}

// An editor child window of the real program beside its real main window on an X display:
// the note menu's "Open in New Window" starts it, the test types into it through the window
// system, then the main window auto-locks, quits, or is killed with SIGKILL. Locking and
// quitting close the child only once its words are in the vault; after the kill the child
// keeps running with its text and shows that it could not save.
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "services/vault/auto_lock_activity.h"
#include "services/windows/window_ipc.h"
#include "support/shifted_clock.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "ui/library/library_list_body.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QListView>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

// Named, not anonymous: the acceptance sources are compiled in unity batches.
namespace editor_child_end {

const QString kTyped = QStringLiteral(" typed before the end");

// A tool's output once it ended well within the time; none when it failed or hung (then it
// is killed).
std::optional<QString> runTool(const QString &program, const QStringList &args, int timeoutMs) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5'000))
        return std::nullopt;
    if (!test::waitUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::milliseconds(timeoutMs))) {
        p.kill();
        p.waitForFinished(2'000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

std::optional<QString> xdotool(const QStringList &args, int timeoutMs = 20'000) {
    return runTool(QStringLiteral("xdotool"), args, timeoutMs);
}

bool running(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

QString shownWindowOf(qint64 pid) {
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)})
        .value_or(QString())
        .section(QLatin1Char('\n'), 0, 0);
}

bool openInNewWindow(AppSession &s, QWidget &window, LibraryListBody &list, const QString &file) {
    int row = -1;
    (void)test::waitUntil(
        [&] {
            row = -1;
            for (int i = 0; i < list.titles().size(); ++i)
                if (list.titles().at(i)->file() == file)
                    row = i;
            return row >= 0;
        },
        20s);
    if (row < 0)
        return s.fail(QStringLiteral("the library does not list ") + file);
    if (!s.giveKeyboardTo(window))
        return s.fail(QStringLiteral("the main window did not take the keyboard"));
    const QPoint at = list.titlesView()->viewport()->mapTo(&window, list.rowRect(row).center());
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    QWidget *entry = nullptr;
    (void)test::waitUntil(
        [&] {
            if (QWidget *panel = openFrostedMenuPanel())
                entry = panel->findChild<QWidget *>(QStringLiteral("noteMenu_open_in_new_window"));
            return entry && entry->isVisible();
        },
        5s);
    if (!entry)
        return s.fail(QStringLiteral("the note menu shows no Open in New Window"));
    AppSession::pause(300);
    QTest::mouseClick(entry->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      entry->mapTo(entry->window(), entry->rect().center()));
    return true;
}

// Opens the note in a child window, types into it, then ends the main window the way `end`
// names: "autolock", "quit" or "kill" (the test kills this process once it reports KILL_NOW).
void editorChildEndPhase(AppSession &s, QWidget &window, const QStringList &args) {
    // The activity record's clock: moved ahead on demand, so the vault locks now.
    static test::ShiftedClock activityClock;
    AutoLockActivity::instance().setClockForTesting(&activityClock);
    WindowIpc::instance().setChildProgram(phaseArg(args, QStringLiteral("host")));
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    auto *page = static_cast<HomePage *>(s.page());
    const QString file = phaseArg(args, QStringLiteral("alpha"));
    if (!s.openListedNote(file) || !openInNewWindow(s, window, *page->libraryList(), file))
        return;
    if (!test::waitUntil([&] { return !WindowIpc::instance().childWindowIds().isEmpty(); }, 15s)) {
        s.fail(QStringLiteral("no child window started"));
        return;
    }
    const qint64 child = WindowIpc::instance().childWindowIds().first();
    const qint64 pid = WindowIpc::instance().childProcess(child)->processId();
    AppSession::report(QStringLiteral("CHILD_PID"), QString::number(pid));
    QString xWindow;
    (void)test::waitUntil([&] { return !(xWindow = shownWindowOf(pid)).isEmpty(); }, 30s);
    if (xWindow.isEmpty()) {
        s.fail(QStringLiteral("the child window never showed"));
        return;
    }
    AppSession::report(QStringLiteral("CHILD_X_WINDOW"), xWindow);
    AppSession::pause(2'500); // the child's editor is built
    if (!xdotool({QStringLiteral("windowfocus"), xWindow}) ||
        !xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), xWindow, QStringLiteral("300"), QStringLiteral("200"),
                  QStringLiteral("click"), QStringLiteral("1")}) ||
        !xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")}) ||
        !xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), kTyped}, 30'000)) {
        s.fail(QStringLiteral("xdotool could not type into the child"));
        return;
    }
    const QString end = phaseArg(args, QStringLiteral("end"));
    if (end == QLatin1String("kill")) {
        // Killed inside the child's save debounce.
        AppSession::report(QStringLiteral("KILL_NOW"), QString::number(pid));
        AppSession::pause(60'000);
        return;
    }
    if (end == QLatin1String("autolock")) {
        // Sixteen idle minutes at once. The child's last activity notice may still be on the
        // bus and land after the shift: then shift again.
        const auto locked = [] { return findShown(QStringLiteral("autoLockedTitle"), "QWidget") != nullptr; };
        for (int i = 0; i < 20 && !locked(); ++i) {
            activityClock.shift(16 * 60'000);
            (void)test::waitUntil(locked, 2s);
        }
        if (!s.waitForShown<QWidget>(QStringLiteral("autoLockedTitle"), 5s))
            return;
        (void)test::waitUntil([&] { return !running(pid); }, 30s);
        AppSession::report(QStringLiteral("CHILD_RUNNING"), running(pid) ? QStringLiteral("yes") : QStringLiteral("no"));
        closeMainWindow(s, window);
        return;
    }
    closeMainWindow(s, window);
}

const bool kEditorChildEndPhase = registerPhase(QStringLiteral("editor-child-end"), editorChildEndPhase);

struct EndCase {
    const char *name;
    const char *end;
};

class EditorChildWindowEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(EditorChildWindowEnd, TheChildsWordsReachTheVaultOrStayInItsWindow) {
    ASSERT_TRUE(kEditorChildEndPhase);
    if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0)
        GTEST_SKIP() << "xdotool is not installed";
    const EndCase c = GetParam();
    const QString shots = freshScreenshotFolder();
    QDir().mkpath(shots);
    const QString vault = freshVaultFolder(QStringLiteral("EditorChildWindow"), currentTestName());
    openVaultService(vault);
    const Json blocks = {{"p", {{"id", "p"}, {"type", "paragraph"}, {"content", {{"text", "first line"}}}}}};
    const StoredNote alpha = createStoredNote(QStringLiteral("Alpha"), Json::array({"p"}), blocks, Json::object());
    (void)createStoredNote(QStringLiteral("Beta"));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 200s;
    const bool kill = QLatin1String(c.end) == QLatin1String("kill");
    if (kill)
        options.killAt = QStringLiteral("KILL_NOW");
    const PhaseRun r = runApplicationPhase(QStringLiteral("editor-child-end"),
                                           {QStringLiteral("host=") + QStringLiteral(ZD_ACCEPT_HOST_BINARY),
                                            QStringLiteral("alpha=") + alpha.file, QStringLiteral("end=") + QString::fromLatin1(c.end)},
                                           shots, options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    const qint64 pid = r.value("CHILD_PID").toLongLong();
    ASSERT_GT(pid, 0) << r.all();
    const QString stored = QString::fromStdString(readStoredDocument(vault, alpha.id).dump());
    if (!kill) {
        ASSERT_EQ(r.exitCode, 0) << r.all();
        if (c.end == std::string("autolock")) {
            EXPECT_EQ(r.value("CHILD_RUNNING"), QStringLiteral("no")) << r.all();
        }
        // The quit tells the child, which writes, then closes.
        EXPECT_TRUE(test::waitUntil([&] { return !running(pid); }, 20s)) << "the child outlived the quit";
        EXPECT_NE(stored.indexOf(kTyped.trimmed()), -1) << stored.toStdString();
        return;
    }
    ASSERT_TRUE(r.crashed) << r.all();
    // Missed pings start the child's close; its writes fail, so it stays, saying so in the red
    // line across its top, over its text.
    const QString xWindow = r.value("CHILD_X_WINDOW");
    const QString shot = shots + QStringLiteral("/child-after-main-killed.png");
    const auto bannerShown = [&] {
        QFile::remove(shot);
        if (!runTool(QStringLiteral("import"), {QStringLiteral("-window"), xWindow, shot}, 10'000))
            return false;
        const QImage image(shot);
        if (image.isNull())
            return false;
        const QColor top = image.pixelColor(image.width() / 2, 6);
        return std::abs(top.red() - 0xB3) < 12 && std::abs(top.green() - 0x26) < 12 && std::abs(top.blue() - 0x1E) < 12;
    };
    EXPECT_TRUE(test::waitUntil([&] { return bannerShown() || !running(pid); }, 30s));
    QTest::qWait(12'000); // past the close's bounded writes
    EXPECT_TRUE(running(pid)) << "the child closed over its unwritten words";
    EXPECT_TRUE(bannerShown());
    EXPECT_FALSE(shownWindowOf(pid).isEmpty());
    if (running(pid))
        ::kill(pid_t(pid), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Ends, EditorChildWindowEnd,
                         ::testing::Values(EndCase{"autoLock", "autolock"}, EndCase{"quit", "quit"}, EndCase{"mainKilled", "kill"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace editor_child_end

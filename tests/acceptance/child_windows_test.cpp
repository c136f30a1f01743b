// Notes in child windows in the real program on an X display: the note menu's "Open in New
// Window" starts the host program as an editor window that loads the note through the main
// window's requests; what is typed into that window (through the window system) is saved
// through the main window, whose own view of the note then offers "Reload" and shows the
// child's words; "Merge All Windows Here" closes the child and the main window shows the note.
#include "app_session.h"
#include "stored_vault.h"

#include "core/overlay/app_toast.h"
#include "main/home/home_page.h"
#include "main/home/home_page_child_windows.h"
#include "models/note/note_entry.h"
#include "services/windows/window_ipc.h"
#include "services/windows/window_requests.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "ui/library/library_list_body.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

// Runs xdotool while the application goes on answering its child; its output, or none.
std::optional<QString> xdotool(const QStringList &args, int timeoutMs = 20'000) {
    // The process object is local, so each path out of this function must leave it finished.
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    // A program that cannot be started within 5 s, such as when xdotool is missing, gives no
    // value.
    if (!p.waitForStarted(5'000))
        return std::nullopt;
    // The state is polled instead of blocking in waitForFinished, because the child window may
    // need an answer from this process before xdotool's input takes effect.
    if (!test::waitUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::milliseconds(timeoutMs))) {
        // A command that overruns its time is killed and given 2 s to end, so that p is not
        // destroyed with its process still running.
        p.kill();
        p.waitForFinished(2'000);
        return std::nullopt;
    }
    // No value means failure, while a command that succeeds and prints nothing gives an empty
    // string. Callers that test only the optional therefore see success for commands such as key
    // or type, which print nothing.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Right-clicks the library row of the given file and then clicks the menu entry with the given
// object name. True means that the click was sent, not that its action has happened, so callers
// wait for the effect themselves.
bool chooseFromNoteMenu(AppSession &s, QWidget &window, LibraryListBody &list, const QString &file, const QString &entryName) {
    int row = -1;
    (void)test::waitUntil(
        [&] {
            // The row is looked up afresh at each poll, so an index found in an earlier state of
            // the list is not kept after the list changes.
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
    // The row's rectangle lies in the list viewport's coordinates, while the click below goes to
    // the top-level window, so the centre has to be mapped.
    const QPoint at = list.titlesView()->viewport()->mapTo(&window, list.rowRect(row).center());
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    QWidget *entry = nullptr;
    (void)test::waitUntil(
        [&] {
            // The panel is looked up again at each poll, since it may open only some time after
            // the right click.
            if (QWidget *panel = openFrostedMenuPanel())
                entry = panel->findChild<QWidget *>(entryName);
            return entry && entry->isVisible();
        },
        5s);
    if (!entry)
        return s.fail(QStringLiteral("the note menu shows no ") + entryName);
    AppSession::pause(300);
    // The click is sent to whatever top-level window holds the entry, so it works whether the menu
    // is a window of its own or lies inside the main one.
    QTest::mouseClick(entry->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      entry->mapTo(entry->window(), entry->rect().center()));
    return true;
}

// Gives an empty string when no toast is up, so comparisons in the waits below simply fail until
// one appears.
QString toastText() {
    const auto &m = AppToast::instance().message();
    return m ? m->text : QString();
}

// Signal 0 delivers nothing and only checks that the process exists. The test for a positive pid
// matters because kill treats 0 and negative numbers as process groups. A child that has exited
// still counts as running until it has been reaped.
bool running(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// Runs inside the application and hands its findings to the test as named reports. A failed step
// is recorded and ends the phase early, because the later steps build on the earlier ones.
void childWindowsPhase(AppSession &s, QWidget &window, const QStringList &args) {
    // Child windows are the real host program beside this one.
    WindowIpc::instance().setChildProgram(phaseArg(args, QStringLiteral("host")));
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    // The cast is unchecked and relies on the unlocked session showing the home page.
    auto *page = static_cast<HomePage *>(s.page());
    HomePageChildWindows *children = page->childWindows();
    if (!children || !children->requestHandlers()) {
        s.fail(QStringLiteral("the main window serves no child windows"));
        return;
    }
    // Every request a child makes is written down, then answered as always.
    auto requests = std::make_shared<QStringList>();
    // The handler installed below keeps this raw pointer and is not removed here, so the handlers
    // must live as long as requests can arrive. The log is shared by pointer for the same reason:
    // it may be written to after this function has returned.
    WindowRequestHandlers *handlers = children->requestHandlers();
    WindowIpc::instance().setHandler([handlers, requests](QString method, QVariantMap arguments, qint64 from) {
        // An entry reads sender, method, note id, for example "1 decrypt_note" followed by the id.
        // It must be built before the next line moves the method and the arguments away.
        requests->append(QStringLiteral("%1 %2 %3").arg(from).arg(method, arguments.value(QStringLiteral("note_id")).toString()));
        return handlers->handle(std::move(method), std::move(arguments), from);
    });
    const QString alphaFile = phaseArg(args, QStringLiteral("alpha"));
    const QString alphaId = phaseArg(args, QStringLiteral("alphaId"));
    // Alpha is opened in the main window first, so that MAIN_SHOWS can tell whether the note left
    // it when the child took it over.
    if (!s.openListedNote(alphaFile))
        return;

    // Open in New Window.
    if (!chooseFromNoteMenu(s, window, *page->libraryList(), alphaFile, QStringLiteral("noteMenu_open_in_new_window")))
        return;
    qint64 child = 0;
    if (!test::waitUntil([&] { return !WindowIpc::instance().childWindowIds().isEmpty(); }, 15s)) {
        s.fail(QStringLiteral("no child window started"));
        return;
    }
    child = WindowIpc::instance().childWindowIds().first();
    // The pid is copied now because it is still needed after the merge, when the child may no
    // longer be registered.
    const qint64 pid = WindowIpc::instance().childProcess(child)->processId();
    AppSession::report(QStringLiteral("CHILD_WINDOW"), QString::number(child));
    AppSession::report(QStringLiteral("MAIN_SHOWS"), page->state().currentNote() ? page->state().currentNote()->title() : QString());
    // Both strings follow the log format above. Either request proves that the child got its note
    // through the main window, so the wait accepts whichever comes.
    const QString load = QStringLiteral("%1 decrypt_note %2").arg(child).arg(alphaId);
    const QString loadJson = QStringLiteral("%1 read_primary_json %2").arg(child).arg(alphaId);
    if (!test::waitUntil([&] { return requests->contains(load) || requests->contains(loadJson); }, 30s)) {
        s.fail(QStringLiteral("the child did not load its note through the main window: ") + requests->join(QStringLiteral("; ")));
        return;
    }
    AppSession::report(QStringLiteral("LOADED_THROUGH_MAIN"), QStringLiteral("yes"));
    QString xWindow;
    (void)test::waitUntil(
        [&] {
            // The search fails while no visible window belongs to the pid, which value_or turns
            // into an empty string and so into another poll. If several windows match, the first
            // line is taken.
            xWindow = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)})
                          .value_or(QString())
                          .section(QLatin1Char('\n'), 0, 0);
            return !xWindow.isEmpty();
        },
        30s);
    if (xWindow.isEmpty()) {
        s.fail(QStringLiteral("the child window never showed"));
        return;
    }
    AppSession::pause(2'500); // the child's editor is built
    s.screenshotScreen(QStringLiteral("child-open"));

    // The main window shows the note too (as a tab would) while the child types into it.
    if (!s.openListedNote(alphaFile))
        return;
    // The order matters: focus the window, click into the editor, go to the end of the text, then
    // type. The leading space joins the words to the stored text as "first line typed in the
    // child". The || chain stops at the first command that fails.
    if (!xdotool({QStringLiteral("windowfocus"), xWindow}) ||
        !xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), xWindow, QStringLiteral("300"), QStringLiteral("200"),
                  QStringLiteral("click"), QStringLiteral("1")}) ||
        !xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")}) ||
        !xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral(" typed in the child")},
                 30'000)) {
        s.fail(QStringLiteral("xdotool could not type into the child"));
        return;
    }
    const QString prompt = QStringLiteral("Note \"Alpha\" has been modified in another window");
    if (!test::waitUntil([&] { return toastText() == prompt; }, 30s)) {
        s.fail(QStringLiteral("no reload offer; the toast says: ") + toastText() + QStringLiteral("; requests: ") +
               requests->join(QStringLiteral("; ")));
        return;
    }
    AppSession::report(QStringLiteral("RELOAD_OFFERED"), toastText());
    // Counts the log entries that contain the child's number and the write method, whatever note
    // they name.
    AppSession::report(QStringLiteral("WRITES_FROM_CHILD"),
                       QString::number(requests->filter(QStringLiteral("%1 write_primary_json").arg(child)).size()));
    s.screenshot(QStringLiteral("reload-offered"));
    auto *action = s.waitForShown<QWidget>(QStringLiteral("toastAction"), 5s);
    if (!action || !s.click(action, QStringLiteral("the toast's Reload")))
        return;
    (void)test::waitUntil([&] { return s.shownText().contains(QStringLiteral("typed in the child")); }, 15s);
    // Reported even when the wait above ran out, so that the test's message shows what was on
    // screen instead.
    AppSession::report(QStringLiteral("RELOADED"), s.shownText());

    // Merge All Windows Here.
    if (!chooseFromNoteMenu(s, window, *page->libraryList(), alphaFile, QStringLiteral("noteMenu_merge_all_windows")))
        return;
    (void)test::waitUntil([&] { return toastText().startsWith(QStringLiteral("Merged")); }, 15s);
    AppSession::report(QStringLiteral("MERGED"), toastText());
    (void)test::waitUntil([&] { return !running(pid); }, 20s);
    // The merge toast can appear before the process has ended, hence the separate wait of up to 20
    // s before this is asked.
    AppSession::report(QStringLiteral("CHILD_RUNNING"), running(pid) ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("MAIN_SHOWS_AFTER_MERGE"),
                       page->state().currentNote() ? page->state().currentNote()->title() : QString());
    closeMainWindow(s, window);
}

// Registered during static initialisation, so the phase is known before main runs; the test
// asserts the result.
const bool kChildWindowsPhase = registerPhase(QStringLiteral("child-windows"), childWindowsPhase);

TEST(ChildWindowsInTheApp, OpenInNewWindowLoadsThroughTheMainWindowReloadIsOfferedAndMergeBringsItBack) {
    ASSERT_TRUE(kChildWindowsPhase);
    // execute gives a negative number when the program cannot start or crashes, so that case skips
    // the test too.
    if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0)
        GTEST_SKIP() << "xdotool is not installed";
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("ChildWindows"), currentTestName());
    openVaultService(vault);
    // Braced lists of pairs that begin with a string become JSON objects, so this is an object
    // with the one block "p", whose content is an object as well.
    const Json blocks = {{"p", {{"id", "p"}, {"type", "paragraph"}, {"content", {{"text", "first line"}}}}}};
    const StoredNote alpha = createStoredNote(QStringLiteral("Alpha"), Json::array({"p"}), blocks, Json::object());
    // Beta gives the main window something to show once Alpha has moved to the child.
    const StoredNote beta = createStoredNote(QStringLiteral("Beta"));
    // The vault is closed here before the application opens it, so the two processes do not hold
    // it at once.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    // The phase chains several waits of up to 30 s, so it gets a generous limit.
    options.timeout = 200s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("child-windows"),
                                           {QStringLiteral("host=") + QStringLiteral(ZD_ACCEPT_HOST_BINARY),
                                            QStringLiteral("alpha=") + alpha.file, QStringLiteral("alphaId=") + alpha.id},
                                           shots, options);
    // These two are fatal because a phase that stopped early leaves later reports unwritten, and
    // the checks below would only add noise.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("CHILD_WINDOW"), QStringLiteral("1")) << r.all();
    // The note went to the child; the main window shows the other note.
    EXPECT_EQ(r.value("MAIN_SHOWS"), QStringLiteral("Beta")) << r.all();
    EXPECT_EQ(r.value("LOADED_THROUGH_MAIN"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("RELOAD_OFFERED"), QStringLiteral("Note \"Alpha\" has been modified in another window")) << r.all();
    // Only a lower bound is checked, since the typing may be saved in one write or in several.
    EXPECT_GE(r.number("WRITES_FROM_CHILD"), 1) << r.all();
    EXPECT_TRUE(r.value("RELOADED").contains(QStringLiteral("first line typed in the child"))) << r.all();
    EXPECT_EQ(r.value("MERGED"), QStringLiteral("Merged 1 note")) << r.all();
    EXPECT_EQ(r.value("CHILD_RUNNING"), QStringLiteral("no")) << r.all();
    EXPECT_EQ(r.value("MAIN_SHOWS_AFTER_MERGE"), QStringLiteral("Alpha")) << r.all();
    // The child's words are in the vault.
    const Json stored = readStoredDocument(vault, alpha.id);
    // The whole dump is searched, so the check does not depend on which block or field holds the
    // words.
    EXPECT_NE(QString::fromStdString(stored.dump()).indexOf(QStringLiteral("typed in the child")), -1) << stored.dump();
    (void)beta;
}

} // namespace

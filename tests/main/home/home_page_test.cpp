/*
 * Drives the home page through its launch, the building and showing of its workspace, its timers,
 * its templates and the switching of notes. Each test sets up a page state alone or a whole page
 * over a host, whose overridden methods count calls, note them in order or give a fixed answer, so
 * that the test can check what was asked and when. Timed behaviour mostly runs on a clock moved by
 * hand. What depends on painting, layout or posted events runs the real event loop and waits for a
 * condition. Asynchronous steps are coroutines, waited for to their end or deliberately left
 * hanging.
 */
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_search_bar.h"
#include "main/library/library_sidebar.h"
#include "utils/clock.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTimer>
#include <QToolButton>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <stdexcept>

using namespace zd;

// The test library finds a printer by argument-dependent lookup, so this one has to sit in the
// namespace of QString. The macros open that namespace where Qt is built with one and expand to
// nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Hooks that note what the launch step asks of the other areas.
struct LaunchRecorder {
    // In the order the calls came; the launch test compares the whole list, so a host method that
    // starts noting itself here changes that expectation.
    QStringList calls;
    // Without a value there is no vault to reopen, and the launch releases leftovers instead of
    // setting one up.
    std::optional<QString> lastUsed;
    AppSettings settings;
    // Makes loadSettings throw instead of answering with the settings above.
    bool settingsFail = false;

};

// A host that notes what the launch step asks of the other areas in `rec`; `Base` serves
// the rest (a page state alone, or a page in a window).
template <class Base>
struct RecordingHost : Base {
    // Held by reference, so the test still reads the notes after the host has been moved into a
    // page. The recorder has to exist for as long as the host may be asked something.
    LaunchRecorder &rec;
    explicit RecordingHost(LaunchRecorder &recorder) : rec(recorder) {}
    void note(const char *name) { rec.calls << QString::fromLatin1(name); }

    void cleanupSecureTempOrphans() override { note("tempOrphans"); }
    void updateAgentApiServer() override { note("agentServer"); }
    // A QCoro task starts running when it is called, so the note is made at the call and not when
    // the result is awaited. That keeps the list in true call order.
    QCoro::Task<void> restoreWindowLayout() override {
        rec.calls << QStringLiteral("restoreLayout");
        co_return;
    }
    void showAndFocusWindow() override { note("show"); }
    QCoro::Task<void> beginScopedAccessForAllBookmarks() override {
        rec.calls << QStringLiteral("allBookmarks");
        co_return;
    }
    // Answered but not noted, so it is absent from the call lists that tests compare.
    QCoro::Task<bool> isMacSandbox() override { co_return false; }
    QCoro::Task<std::optional<QString>> lastUsedVault() override {
        rec.calls << QStringLiteral("lastUsed");
        co_return rec.lastUsed;
    }
    QCoro::Task<bool> beginScopedAccess(QString) override {
        rec.calls << QStringLiteral("scopedAccess");
        co_return true;
    }
    void releaseVaultLeftovers() override { note("release"); }
    // The throw happens inside a coroutine: the task carries the error and hands it to whoever
    // awaits it, and the call itself returns normally.
    QCoro::Task<AppSettings> loadSettings() override {
        if (rec.settingsFail)
            throw std::runtime_error("unreadable");
        co_return rec.settings;
    }
};
using StateRecorder = RecordingHost<DefaultHomePageHost>;
using PageRecorder = RecordingHost<PageHomePageHost>;

} // namespace

// Closing the window while the launch waits on another area must leave the gone page
// alone: nothing of it is asked again once the wait ends.
TEST(HomeLaunch, APageClosedDuringTheLaunchIsNotTouchedAfterItsWait) {
    LaunchRecorder rec;
    // The flags are shared because the waiting coroutine holds its own references to them,
    // whatever happens to the objects that started it.
    auto released = std::make_shared<bool>(false);
    auto waiting = std::make_shared<bool>(false);
    auto sandboxAsks = std::make_shared<int>(0);
    struct Host : StateRecorder {
        using StateRecorder::StateRecorder;
        std::shared_ptr<bool> released, waiting;
        std::shared_ptr<int> sandboxAsks;
        // The wait keeps what it needs in its own frame.
        QCoro::Task<void> beginScopedAccessForAllBookmarks() override {
            // The lambda captures nothing and takes the flags as parameters. Parameters are copied
            // into the coroutine's frame, while captures would stay in the lambda object, which is
            // gone as soon as this statement returns and long before the wait ends.
            return [](std::shared_ptr<bool> until, std::shared_ptr<bool> started) -> QCoro::Task<void> {
                *started = true;
                // Looks at the flag again every 5 ms and gives the event loop its turn in between,
                // so the test can go on while the launch hangs here.
                while (!*until)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            }(released, waiting);
        }
        QCoro::Task<bool> isMacSandbox() override {
            // Stands for any question asked once the bookmark wait is over; a launch that carries
            // on for a gone page would raise this count.
            ++*sandboxAsks;
            co_return false;
        }
    } host(rec);
    // Set after construction because the inherited constructor takes the recorder alone, and a
    // local struct cannot reach the variables of the function around it.
    host.released = released;
    host.waiting = waiting;
    host.sandboxAsks = sandboxAsks;
    auto state = std::make_unique<HomePageState>(AppSettings(), host);
    auto launch = state->bootstrapOnLaunch();
    // The state may be destroyed only once the launch is really inside the wait; sooner, the test
    // would not cover a page closed in the middle of it.
    ASSERT_TRUE(test::waitUntil([&] { return *waiting; }));
    // Destroyed before the flag is released, so that the launch resumes with its page already
    // gone.
    state.reset();
    *released = true;
    // Twenty times the 5 ms polling step: the wait ends and whatever follows it has time to run
    // before the count is read.
    QTest::qWait(100);
    EXPECT_EQ(*sandboxAsks, 0);
}

TEST(HomeLaunch, OpensTheLastUsedVault) {
    QTemporaryDir vault;
    LaunchRecorder rec;
    rec.lastUsed = vault.path();
    // The state needs its host when it is constructed and the host needs the state in setupVault.
    // The host is therefore given the address of this pointer, which is filled in once the state
    // exists.
    HomePageState *statePtr = nullptr;
    struct Host : StateRecorder {
        using StateRecorder::StateRecorder;
        HomePageState **state = nullptr;
        QCoro::Task<void> setupVault(QString path) override {
            // Opens the folder in the state as well as noting the call, so the test can check the
            // vault folder the launch ends with.
            rec.calls << QStringLiteral("setup");
            (*state)->setVaultFolder(path);
            co_return;
        }
    } host(rec);
    host.state = &statePtr;
    HomePageState state(AppSettings(), host);
    statePtr = &state;
    // True from construction on, before the launch step has been called at all.
    EXPECT_TRUE(state.bootstrapping());
    QCoro::waitFor(state.bootstrapOnLaunch());
    // The full order counts: the window is shown before the last vault is looked up, and scoped
    // access to the folder is begun before the vault is set up.
    EXPECT_EQ(rec.calls, (QStringList{QStringLiteral("tempOrphans"), QStringLiteral("agentServer"),
                                      QStringLiteral("restoreLayout"), QStringLiteral("show"),
                                      QStringLiteral("allBookmarks"), QStringLiteral("lastUsed"),
                                      QStringLiteral("scopedAccess"), QStringLiteral("setup")}));
    EXPECT_EQ(state.vaultFolder(), vault.path());
    EXPECT_FALSE(state.bootstrapping());
}

TEST(HomeLaunch, UnreadableSettingsGiveDefaultsSoTheLastVaultIsTried) {
    LaunchRecorder rec;
    rec.settingsFail = true;
    StateRecorder host(rec);
    HomePageState state(AppSettings(), host);
    QCoro::waitFor(state.bootstrapOnLaunch());
    // The launch swallowed the read error and went on with default settings, in which opening the
    // last vault is on.
    EXPECT_TRUE(state.settings().openLastVaultOnLaunch);
    EXPECT_TRUE(state.settingsLoaded());
    // Proof that the default was acted on and not merely stored: the last vault was asked for.
    EXPECT_TRUE(rec.calls.contains(QStringLiteral("lastUsed")));
    EXPECT_TRUE(rec.calls.contains(QStringLiteral("release"))) << "no last vault: nothing opens";
    EXPECT_FALSE(state.bootstrapping());
}

TEST(HomeLaunch, OpenLastVaultOffReleasesAndEndsAtTheGate) {
    QTemporaryDir vault;
    LaunchRecorder rec;
    // An existing folder, so that nothing but the setting below can be what keeps the vault
    // closed.
    rec.lastUsed = vault.path();
    rec.settings.openLastVaultOnLaunch = false;
    bool setupCalled = false;
    struct Host : PageRecorder {
        using PageRecorder::PageRecorder;
        // Points to a variable of the test, because the host itself is moved into the page and is
        // out of the test's hands afterwards.
        bool *setupCalled = nullptr;
        QCoro::Task<void> setupVault(QString) override {
            *setupCalled = true;
            co_return;
        }
    };
    auto host = std::make_unique<Host>(rec);
    host->setupCalled = &setupCalled;
    HomePage page(AppSettings(), std::move(host));
    QCoro::waitFor(page.state().bootstrapOnLaunch());
    EXPECT_FALSE(setupCalled);
    // With the setting off the launch does not even ask which vault was last used.
    EXPECT_FALSE(rec.calls.contains(QStringLiteral("lastUsed")));
    EXPECT_TRUE(rec.calls.contains(QStringLiteral("release")));
    EXPECT_FALSE(page.state().bootstrapping());
    EXPECT_EQ(page.body(), HomePage::Body::VaultGate);
}

TEST(HomeLaunch, DeletedLastVaultOpensNothing) {
    QTemporaryDir root;
    LaunchRecorder rec;
    // A path inside an existing folder that is never created, like a vault deleted since the last
    // run.
    rec.lastUsed = root.filePath(QStringLiteral("gone"));
    bool setupCalled = false;
    struct Host : PageRecorder {
        using PageRecorder::PageRecorder;
        bool *setupCalled = nullptr;
        QCoro::Task<void> setupVault(QString) override {
            *setupCalled = true;
            co_return;
        }
    };
    auto host = std::make_unique<Host>(rec);
    host->setupCalled = &setupCalled;
    HomePage page(AppSettings(), std::move(host));
    // Until the launch step has ended the page shows its splash; the gate checked below takes its
    // place afterwards.
    EXPECT_EQ(page.body(), HomePage::Body::Splash);
    QCoro::waitFor(page.state().bootstrapOnLaunch());
    EXPECT_FALSE(setupCalled);
    EXPECT_TRUE(rec.calls.contains(QStringLiteral("release")));
    EXPECT_EQ(page.body(), HomePage::Body::VaultGate);
}

TEST(HomeLaunch, FailingVaultOpenStillEndsBootstrapping) {
    QTemporaryDir vault;
    LaunchRecorder rec;
    rec.lastUsed = vault.path();
    struct Host : StateRecorder {
        using StateRecorder::StateRecorder;
        QCoro::Task<void> setupVault(QString) override {
            throw std::runtime_error("Password incorrect or canceled");
            // Never reached, but its presence makes the function a coroutine. Without it the error
            // would leave the call directly instead of travelling through the task.
            co_return;
        }
    } host(rec);
    HomePageState state(AppSettings(), host);
    // The error is caught inside a coroutine that awaits the launch and comes back as its text. An
    // empty string would mean that the launch ended without an error.
    const auto run = [&]() -> QCoro::Task<QString> {
        try {
            co_await state.bootstrapOnLaunch();
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    EXPECT_EQ(QCoro::waitFor(run()), QStringLiteral("Password incorrect or canceled"));
    // The error reaches the caller, yet the state does not stay in its start-up phase.
    EXPECT_FALSE(state.bootstrapping());
}

TEST(HomeLaunch, ShowRefreshRebuildsFifteenTimes) {
    ManualClock clock;
    LaunchRecorder rec;
    StateRecorder host(rec);
    HomePageState state(AppSettings(), host, &clock);
    QCoro::waitFor(state.bootstrapOnLaunch());
    int rebuilds = 0;
    // Connected after the launch has finished, so the count holds only what moving the clock
    // brings.
    QObject::connect(&state, &HomePageState::rebuilt, [&] { ++rebuilds; });
    // One rebuild for every 150 ms: 14 steps, or 2100 ms, give 14 of them.
    clock.advance(150 * 14);
    EXPECT_EQ(rebuilds, 14);
    // Another 1500 ms would have room for ten more, but the count stops at 15, so the refresh ends
    // by itself.
    clock.advance(150 * 10);
    EXPECT_EQ(rebuilds, 15);
}

TEST(HomeLaunch, StartedPageRunsTheLaunchAndShowsTheWindow) {
    QMainWindow window;
    LaunchRecorder rec;
    struct Host : PageRecorder {
        using PageRecorder::PageRecorder;
        // The recorder's override would only note the call and the window would stay hidden.
        void showAndFocusWindow() override { PageHomePageHost::showAndFocusWindow(); } // the page's own: show the window
    };
    auto *page = new HomePage(AppSettings(), std::make_unique<Host>(rec));
    window.setCentralWidget(page);
    EXPECT_FALSE(window.isVisible());
    page->start();
    // The start does not wait for the launch, so its end is waited for here. With no last vault
    // noted it ends at the gate.
    ASSERT_TRUE(zd::test::waitUntil([&] { return !page->state().bootstrapping(); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(page->body(), HomePage::Body::VaultGate);
}

// The launch shows the window without raising it, which is a warning logged at every start
// on platforms that cannot raise windows (offscreen); a window already shown is raised.
// Notes whether the open vault's body existed when a widget of `window` first painted.
class FirstPaintProbe : public QObject {
public:
    // Installed on the application, the filter sees the events of every widget before they are
    // delivered. It has to exist before the window is shown, or the first paint goes by unseen.
    FirstPaintProbe(QWidget &window, HomePage &page) : m_window(&window), m_page(&page) {
        qApp->installEventFilter(this);
    }
    ~FirstPaintProbe() override { qApp->removeEventFilter(this); }
    // Has no value until a paint is seen. The first one sets it and later paints leave it alone.
    std::optional<bool> workspaceAtFirstPaint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The type check comes before the cast because events of objects that are not widgets pass
        // through here too. Comparing the top-level window leaves out the paints of other windows.
        if (!workspaceAtFirstPaint && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window)
            workspaceAtFirstPaint = m_page->findChild<LibrarySidebar *>() != nullptr;
        // False lets the event go on to its widget; true would swallow the paint.
        return false;
    }

private:
    QWidget *m_window;
    HomePage *m_page;
};

// The open vault's body is built while the start-up view is on screen, after that view's
// first frame: the frame is drawn without it, and opening a vault finds it ready.
TEST(HomeWorkspace, IsBuiltOnceTheStartUpViewHasDrawn) {
    QMainWindow window;
    auto *page = new HomePage(AppSettings(), std::make_unique<PageHomePageHost>());
    window.setCentralWidget(page);
    window.resize(900, 700);
    EXPECT_EQ(page->findChild<LibrarySidebar *>(), nullptr);
    FirstPaintProbe probe(window, *page);
    window.show();
    ASSERT_TRUE(zd::test::waitUntil([&] { return page->findChild<LibrarySidebar *>() != nullptr; }));
    ASSERT_TRUE(probe.workspaceAtFirstPaint.has_value());
    // Checked for a value just above, since reading an empty optional is undefined.
    EXPECT_FALSE(*probe.workspaceAtFirstPaint);
    // Built, not shown: the start-up splash stays the body.
    EXPECT_EQ(page->body(), HomePage::Body::Splash);
    EXPECT_EQ(page->bodyView()->objectName(), QStringLiteral("bootstrap-splash"));
    EXPECT_TRUE(page->bodyView()->isVisible());
    EXPECT_FALSE(page->findChild<LibrarySidebar *>()->isVisible());
    // Styled and coloured already, so that showing it costs no styling.
    const auto *sidebar = page->findChild<LibrarySidebar *>();
    // Qt sets this attribute when a widget has been polished by its style, which normally waits
    // for the first show; here it is set while the sidebar is still hidden.
    EXPECT_TRUE(sidebar->testAttribute(Qt::WA_WState_Polished));
    const auto *fieldBox = sidebar->findChild<QWidget *>(QStringLiteral("librarySearchFieldBox"));
    ASSERT_NE(fieldBox, nullptr);
    EXPECT_TRUE(fieldBox->testAttribute(Qt::WA_WState_Polished));
    const auto *searchIcon = sidebar->findChild<QToolButton *>(QStringLiteral("searchSettingsButton"));
    ASSERT_NE(searchIcon, nullptr);
    EXPECT_FALSE(searchIcon->icon().isNull());
    // Laid out already at the size it will show at: its list pane has its place and width.
    EXPECT_EQ(sidebar->geometry(), page->bodyView()->geometry());
    const auto *pane = sidebar->findChild<QWidget *>(QStringLiteral("libraryPane"));
    ASSERT_NE(pane, nullptr);
    // Qt gives a child widget that was never laid out a width of 100, so a larger width shows that
    // the layout has run.
    EXPECT_GT(pane->width(), 100);
    EXPECT_GT(pane->height(), sidebar->height() / 2);
}

// A page in a window, shown until its workspace is built behind the start-up view.
static LibrarySidebar *showUntilTheWorkspaceIsBuilt(QMainWindow &window, HomePage *page) {
    window.setCentralWidget(page);
    window.resize(900, 700);
    window.show();
    if (!QTest::qWaitFor([&] { return page->findChild<LibrarySidebar *>() != nullptr; }, 5000))
        return nullptr;
    return page->findChild<LibrarySidebar *>();
}

// Opening a vault shows its body at once; the leaving start-up view is hidden at once and
// taken apart only after the events already waiting (the arriving body's first drawing among
// them): a deletion handled before them finds it still there. Then it goes.
TEST(HomeWorkspace, TheLeavingBodyGoesAfterTheEventsAlreadyWaiting) {
    QTemporaryDir vault;
    QMainWindow window;
    auto *page = new HomePage(AppSettings(), std::make_unique<PageHomePageHost>());
    auto *sidebar = showUntilTheWorkspaceIsBuilt(window, page);
    ASSERT_NE(sidebar, nullptr);
    // A guarded pointer, which turns null when the widget is deleted; that is how the test tells a
    // hidden body from one already taken apart.
    const QPointer<QWidget> leaving = page->bodyView();
    ASSERT_TRUE(leaving);
    ASSERT_NE(leaving.data(), static_cast<QWidget *>(sidebar));
    // The swap happens within this call: the checks that follow run without any event having been
    // handled.
    page->state().setVaultFolder(vault.path());
    EXPECT_EQ(page->bodyView(), static_cast<QWidget *>(sidebar));
    ASSERT_TRUE(leaving);
    EXPECT_FALSE(leaving->isVisible());
    // Handles the deferred deletions posted so far and no other event. A body that had been given
    // to deleteLater during the swap would disappear here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(leaving) << "taken apart before the events already waiting";
    // Waited for in a running event loop, as the program runs.
    QEventLoop loop;
    // If the widget were already gone its destroyed signal would not come again, and the loop
    // would run until the time limit.
    if (leaving) {
        QObject::connect(leaving.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
        // Ends the loop after five seconds if the widget is never deleted, so the check below
        // fails instead of the test hanging.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_TRUE(leaving.isNull());
}

// Counts the paints of one widget.
class PaintCount : public QObject {
public:
    // Installed on this one widget, so paints of its children are not counted.
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        // The widget still receives its paint; swallowing it would change what is being measured.
        return false;
    }
};

// Behind the start-up view the workspace keeps the look an open vault gives it: the mode row,
// the whole search bar, the titles list. Opening a vault then shows it as it was laid out
// unseen: no height to grow into, no place of the list that moves.
TEST(HomeWorkspace, OpeningAVaultShowsTheWorkspaceAsItWasLaidOutUnseen) {
    QTemporaryDir vault;
    auto page = std::make_unique<HomePage>(AppSettings(), std::make_unique<PageHomePageHost>());
    page->resize(1280, 800);
    page->show();
    ASSERT_TRUE(zd::test::waitUntil([&] { return page->findChild<LibrarySidebar *>() != nullptr; }));
    auto *sidebar = page->findChild<LibrarySidebar *>();
    auto *modeRow = sidebar->findChild<QWidget *>(QStringLiteral("listModeRow"));
    auto *bar = sidebar->findChild<LibrarySearchBar *>();
    auto *titles = sidebar->findChild<QListView *>(QStringLiteral("titlesList"));
    ASSERT_TRUE(modeRow && bar && titles);
    // Asks whether the widget would show if the sidebar did. The sidebar is still hidden, so plain
    // isVisible would be false whatever the row's own state.
    EXPECT_TRUE(modeRow->isVisibleTo(sidebar));
    EXPECT_TRUE(bar->field()->isVisibleTo(sidebar));
    EXPECT_GT(bar->height(), LibrarySearchBar::kNoVaultGap);
    EXPECT_TRUE(titles->isVisibleTo(sidebar));
    // Height and place are taken while the sidebar is unseen, to be compared once the vault is
    // open.
    const int barHeight = bar->height();
    const QRect titlesPlace = titles->geometry();

    // No event is handled between this call and the checks below, so they describe the very first
    // look of the opened vault.
    page->state().setVaultFolder(vault.path());
    ASSERT_TRUE(sidebar->isVisible());
    EXPECT_EQ(bar->height(), barHeight);
    EXPECT_TRUE(modeRow->isVisible());
    EXPECT_TRUE(bar->field()->isVisible());
    EXPECT_TRUE(titles->isVisible());
    EXPECT_EQ(titles->geometry(), titlesPlace);
    // Nor does the bar grow afterwards.
    QTest::qWait(300);
    EXPECT_EQ(bar->height(), barHeight);
    EXPECT_EQ(titles->geometry(), titlesPlace);
}

// The activity bar is drawn once in a frame where it and its buttons change, as they do
// with the rest of the window when a vault opens.
TEST(HomeWorkspace, TheActivityBarIsDrawnOnceInAFrame) {
    QTemporaryDir vault;
    auto page = std::make_unique<HomePage>(AppSettings(), std::make_unique<PageHomePageHost>());
    page->resize(1280, 800);
    page->show();
    ASSERT_TRUE(zd::test::waitUntil([&] { return page->findChild<LibrarySidebar *>() != nullptr; }));
    page->state().setVaultFolder(vault.path());
    auto *activityBar = page->findChild<QWidget *>(QStringLiteral("activityBar"));
    ASSERT_TRUE(activityBar && activityBar->isVisible());
    // Lets the paints caused by opening the vault pass before the counter is installed.
    QTest::qWait(100);
    PaintCount paints(activityBar);
    activityBar->update();
    // Reaches every widget inside the bar at any depth. Qt collects these update requests and
    // serves them together, so one frame should paint the bar a single time.
    for (QWidget *button : activityBar->findChildren<QWidget *>())
        button->update();
    ASSERT_TRUE(zd::test::waitUntil([&] { return paints.count > 0; }));
    // The wait above ends at the first paint; this gives a second one time to turn up before the
    // count is checked.
    QTest::qWait(50);
    EXPECT_EQ(paints.count, 1);
}

// The workspace shown without a vault settles as a vault-less workspace looks: no mode row,
// the search bar a small gap, nothing listed.
TEST(HomeWorkspace, TheWorkspaceShownWithoutAVaultLooksVaultless) {
    QMainWindow window;
    auto *sidebar = showUntilTheWorkspaceIsBuilt(window, new HomePage(AppSettings(), std::make_unique<PageHomePageHost>()));
    ASSERT_NE(sidebar, nullptr);
    auto *bar = sidebar->findChild<LibrarySearchBar *>();
    auto *titles = sidebar->findChild<QListView *>(QStringLiteral("titlesList"));
    ASSERT_TRUE(bar && titles);
    // Shows the sidebar directly, without a vault folder being set, so it has to leave the look it
    // was laid out with behind the splash.
    sidebar->show();
    EXPECT_FALSE(sidebar->findChild<QWidget *>(QStringLiteral("listModeRow"))->isVisible());
    EXPECT_FALSE(bar->field()->isVisible());
    EXPECT_EQ(bar->height(), LibrarySearchBar::kNoVaultGap);
    EXPECT_FALSE(titles->isVisible());
}

TEST(HomeLaunch, ShowingTheWindowAtLaunchDoesNotRaiseIt) {
    // Static because a message handler is a plain function pointer: the lambda passed for it may
    // not capture, and so cannot reach an ordinary local list.
    static QStringList warnings;
    // A static list outlives the test and would still hold old messages if the test were repeated
    // in the same process.
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &message) {
            // Keeps warnings and the more serious kinds; debug and info messages are dropped.
            if (type != QtDebugMsg && type != QtInfoMsg)
                warnings << message;
        });
    QMainWindow window;
    LaunchRecorder rec;
    struct Host : PageRecorder {
        using PageRecorder::PageRecorder;
        void showAndFocusWindow() override { PageHomePageHost::showAndFocusWindow(); } // the page's own
    };
    auto *page = new HomePage(AppSettings(), std::make_unique<Host>(rec));
    window.setCentralWidget(page);
    page->start();
    // Stored instead of asserted on the spot, because a failed assertion leaves the function and
    // the message handler would not be put back.
    const bool shown = zd::test::waitUntil([&] { return !page->state().bootstrapping(); });
    // A copy of what the first launch logged; the list itself goes on growing during the second
    // one.
    const QStringList atLaunch = warnings;
    QCoro::waitFor(page->state().bootstrapOnLaunch()); // a second launch step finds it open
    // Restored before the first assertion, so that no way out of the test leaves the handler
    // installed.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(window.isVisible());
    const QString raiseWarning = QStringLiteral("This plugin does not support raise()");
    EXPECT_FALSE(atLaunch.contains(raiseWarning)) << qPrintable(atLaunch.join(QLatin1Char('\n')));
    // The second launch finds the window visible and raises it. The warning proves that raising
    // was tried, so its absence in the first list has a meaning; this needs a platform that cannot
    // raise windows.
    EXPECT_TRUE(warnings.contains(raiseWarning))
        << "raised again once open: " << qPrintable(warnings.join(QLatin1Char('\n')));
}

TEST(HomeWarmUp, ListsMarkdownFilesAndStatsThemInSlices) {
    QTemporaryDir vault;
    QDir(vault.path()).mkpath(QStringLiteral("notes/sub"));
    for (int i = 0; i < 250; ++i) {
        // Odd numbers go to notes/sub and even ones to notes, where the empty part leaves a double
        // slash that counts as one. File 7 gets the suffix in capitals, so the match must ignore
        // case.
        QFile f(vault.filePath(QStringLiteral("notes/%1/n%2.%3")
                                   .arg(i % 2 ? QStringLiteral("sub") : QString())
                                   .arg(i)
                                   .arg(i == 7 ? QStringLiteral("MD") : QStringLiteral("md"))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Ends in .enc although .md stands in its name, so it must not be taken for a Markdown file.
    QFile enc(vault.filePath(QStringLiteral("notes/secret.md.enc")));
    ASSERT_TRUE(enc.open(QIODevice::WriteOnly));
    enc.close();
    QFile::link(vault.filePath(QStringLiteral("notes/n0.md")), vault.filePath(QStringLiteral("link.md")));

    const QStringList found = QCoro::waitFor(scanMdFilesInWorker(vault.path()));
    // Exactly the files of the loop: the link would make 251, and the encrypted file one more.
    EXPECT_EQ(found.size(), 250);
    EXPECT_FALSE(found.contains(vault.filePath(QStringLiteral("notes/secret.md.enc"))));
    EXPECT_FALSE(found.contains(vault.filePath(QStringLiteral("link.md"))));
    // A missing folder gives an empty list and no error.
    EXPECT_TRUE(scanMdFiles(vault.filePath(QStringLiteral("missing"))).isEmpty());

    QList<int> slices;
    DefaultHomePageHost host;
    HomePageState state(AppSettings(), host);
    state.watchStatSlices([&](int n) { slices << n; });
    state.setVaultFolder(vault.path());
    // Runs up to its first suspension and returns, so the task is already marked as running while
    // no slice has been done.
    auto first = state.runHeavyInit();
    EXPECT_TRUE(state.heavyInitRunning());
    QCoro::waitFor(state.runHeavyInit()); // a second call returns at once
    // The second call came back without doing any of the work itself or waiting for the first to
    // finish.
    EXPECT_TRUE(slices.isEmpty());
    QCoro::waitFor(std::move(first));
    // At most 120 files to a slice: 250 files make 120, 120 and a rest of 10.
    EXPECT_EQ(slices, (QList<int>{120, 120, 10}));
    EXPECT_FALSE(state.heavyInitRunning());
}

TEST(HomeTemplates, VaultTemplateFolderIsCreatedAndLoaded) {
    QTemporaryDir vault;
    QStringList loaded;
    struct Host : DefaultHomePageHost {
        QStringList *loaded = nullptr;
        QCoro::Task<void> loadTemplatesFromFolder(QString f) override {
            *loaded << f;
            co_return;
        }
    } host;
    host.loaded = &loaded;
    HomePageState state(AppSettings(), host);
    QCoro::waitFor(state.reloadTemplatesForCurrentVault());
    EXPECT_TRUE(loaded.isEmpty()) << "no vault, nothing happens";
    state.setVaultFolder(vault.path());
    QCoro::waitFor(state.reloadTemplatesForCurrentVault());
    EXPECT_TRUE(QDir(vault.filePath(QStringLiteral("templates/full"))).exists());
    EXPECT_TRUE(QDir(vault.filePath(QStringLiteral("templates/snippet"))).exists());
    // One entry only, from the explicit reload: opening the vault brought none by itself, since
    // the start-up choice of templates has not run in this test.
    EXPECT_EQ(loaded, QStringList{vault.filePath(QStringLiteral("templates"))});
}

// The vault is opened while the start-up choice runs or after it: either way its own folder
// ends up in use, and so does the folder of each vault switched to later.
TEST(HomeTemplates, AVaultOpenedAfterTheStartUpChoiceBringsItsFolder) {
    QTemporaryDir first, second;
    QStringList loaded;
    struct Host : DefaultHomePageHost {
        QStringList *loaded = nullptr;
        QCoro::Task<void> loadTemplatesFromFolder(QString f) override {
            *loaded << f;
            co_return;
        }
        QCoro::Task<void> initPersistentTemplateDir() override { co_return; }
    } host;
    host.loaded = &loaded;
    HomePageState state(AppSettings(), host);
    state.setVaultFolder(first.path());
    EXPECT_TRUE(loaded.isEmpty()) << "before the start-up choice the choice itself brings it";
    QCoro::waitFor(state.initTemplates());
    const QString firstTemplates = first.filePath(QStringLiteral("templates"));
    // The start-up choice loads the folder of the vault already open, and the expected list has it
    // twice.
    EXPECT_EQ(loaded, (QStringList{firstTemplates, firstTemplates}));
    // Emptied so that the wait below cannot be satisfied by the first vault's entries.
    loaded.clear();
    state.setVaultFolder(second.path());
    // Opening a vault gives no task to wait on, so the load it sets off is waited for through its
    // effect.
    ASSERT_TRUE(zd::test::waitUntil([&] { return !loaded.isEmpty(); }));
    EXPECT_EQ(loaded, QStringList{second.filePath(QStringLiteral("templates"))});
    EXPECT_TRUE(QDir(second.filePath(QStringLiteral("templates/full"))).exists());
}

TEST(HomeTimers, AutosaveSavesADirtyNoteEveryEightSeconds) {
    ManualClock clock;
    int saves = 0;
    // What the host's save reports: false stands for a save that wrote nothing.
    bool answer = false;
    struct Host : DefaultHomePageHost {
        int *saves = nullptr;
        bool *answer = nullptr;
        QCoro::Task<bool> saveCurrentNote() override {
            ++*saves;
            co_return *answer;
        }
    } host;
    host.saves = &saves;
    host.answer = &answer;
    HomePageState state(AppSettings(), host, &clock);
    state.ensurePeriodicAutosave();
    clock.advance(8000);
    EXPECT_EQ(saves, 0) << "nothing dirty";
    state.setCurrentNoteDirty(true);
    // The tick at 16 s finds the note dirty and saves. The answer is false, so the mark stays and
    // the next tick tries again.
    clock.advance(8000);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(state.currentNoteDirty()) << "a save that did not write leaves the mark";
    answer = true;
    // From 16 s to 23.999 s, one millisecond short of the third tick; the step after it reaches 24
    // s and brings the second save.
    clock.advance(7999);
    EXPECT_EQ(saves, 1);
    clock.advance(1);
    EXPECT_EQ(saves, 2);
    EXPECT_FALSE(state.currentNoteDirty());
    state.dispose();
    state.setCurrentNoteDirty(true);
    // Two full periods with a dirty note and no save: disposing of the state has stopped the
    // timer.
    clock.advance(16000);
    EXPECT_EQ(saves, 2);
}

TEST(HomeTimers, DayChangeOpensTheWelcomePanelOnceAndItCollapses) {
    const QDateTime justAfterMidnight(QDate(2026, 12, 18), QTime(0, 0, 0));
    // The clock starts at 23:59:30 on the 17th, so the first one-minute tick falls at 00:00:30 on
    // the 18th.
    ManualClock clock(justAfterMidnight.toMSecsSinceEpoch() - 30'000);
    int navSaves = 0;
    struct Host : DefaultHomePageHost {
        int *navSaves = nullptr;
        void saveNavPrefs() override { ++*navSaves; }
    } host;
    host.navSaves = &navSaves;
    HomePageState state(AppSettings(), host, &clock);
    // The panel has already been shown on the 17th, so only the change of day can open it.
    state.setLastWelcomePanelDate(QStringLiteral("2026-12-17"));
    state.startCrossDayCheck(); // first tick at 00:00:30
    clock.advance(60'000);
    EXPECT_TRUE(state.welcomePanelExpanded());
    EXPECT_EQ(state.lastWelcomePanelDate(), QStringLiteral("2026-12-18"));
    EXPECT_EQ(navSaves, 1);
    // To 00:04:30. The ticks find today's date already remembered, so the panel is not opened anew
    // and the prefs are not saved again.
    clock.advance(240'000); // four more ticks the same day
    EXPECT_EQ(navSaves, 1);
    EXPECT_TRUE(state.welcomePanelExpanded());
    // To 00:05:30, five minutes after the opening at 00:00:30. Collapsing by itself does not save
    // the prefs either.
    clock.advance(60'000); // 300 s after opening
    EXPECT_FALSE(state.welcomePanelExpanded());
    EXPECT_EQ(navSaves, 1);
}

TEST(HomeTimers, ClosingTheWelcomePanelByHandCancelsTheCollapse) {
    ManualClock clock;
    DefaultHomePageHost pageHost;
    HomePageState state(AppSettings(), pageHost, &clock);
    // No date has been remembered, so the first tick counts as a new day and opens the panel.
    state.startCrossDayCheck();
    clock.advance(60'000);
    ASSERT_TRUE(state.welcomePanelExpanded());
    int rebuilds = 0;
    QObject::connect(&state, &HomePageState::rebuilt, [&] { ++rebuilds; });
    state.collapseWelcomePanel();
    EXPECT_EQ(rebuilds, 1);
    // The 300 seconds after which the panel would have collapsed by itself go by. A collapse timer
    // still alive would bring a second rebuild.
    clock.advance(300'000);
    EXPECT_EQ(rebuilds, 1);
}

TEST(HomeInit, UpdateCheckStartsAfterFiveSeconds) {
    ManualClock clock;
    int checks = 0;
    struct Host : DefaultHomePageHost {
        int *checks = nullptr;
        void startUpdateCheck() override { ++*checks; }
        QCoro::Task<bool> isMacSandbox() override { co_return false; }
        QCoro::Task<AppSettings> loadSettings() override { co_return AppSettings(); }
    } host;
    host.checks = &checks;
    HomePageState state(AppSettings(), host, &clock);
    state.initState(nullptr);
    // One millisecond before the five seconds are over; the next step reaches them exactly.
    clock.advance(4999);
    EXPECT_EQ(checks, 0);
    clock.advance(1);
    EXPECT_EQ(checks, 1);
    // Starting the state also set the launch going, which runs on the real event loop. It is
    // waited for before the state and its host go out of scope.
    EXPECT_TRUE(zd::test::waitUntil([&] { return !state.bootstrapping(); }));
}

TEST(HomePageText, CreationDateFromTheFileNameOrItsTimes) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("no date here.md"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    struct Case {
        const char *name;
        QDate date;
    };
    // None of these names exists on disk, so the date has to come from the name itself. In the
    // last one 2024-01-0x has no two-digit day and is passed over, and the search goes on to
    // 19990102.
    const Case cases[] = {
        {"journal 2024-02-29.md.enc", QDate(2024, 2, 29)},
        {"20240315 meeting notes.md", QDate(2024, 3, 15)},
        {"2023-13-01.md", QDate(2024, 1, 1)},   // month 13 rolls over
        {"2024-02-30 x.md", QDate(2024, 3, 1)}, // so does the day
        {"2024-01-0x then 19990102.md", QDate(1999, 1, 2)},
    };
    for (const Case &c : cases) {
        const QDateTime at = inferCreatedFromFileNameOrStat(dir.filePath(QString::fromUtf8(c.name)), QFileInfo(plain));
        // A date taken from a name stands for midnight local time of that day.
        EXPECT_EQ(at, QDateTime(c.date, QTime(0, 0))) << c.name;
    }
    // No date in the name: the file's own times.
    const QFileInfo info(plain);
    const QDateTime fromStat = inferCreatedFromFileNameOrStat(plain, info);
    EXPECT_TRUE(fromStat.isValid());
    // Which of the file's times is used depends on what the file system offers; it may not be
    // later than the last change.
    EXPECT_LE(fromStat, info.lastModified());
}

namespace {

// Builds the note in memory only and writes no file. The id is both the meta's id and the file
// name before .md.enc.
std::shared_ptr<NoteEntry> noteAt(const QString &folder, const QString &id, bool notePassword = false, bool hidden = false) {
    auto meta = std::make_shared<NoteMeta>(id);
    meta->hasNp = notePassword;
    meta->hidden = hidden;
    return std::make_shared<NoteEntry>(folder + QLatin1Char('/') + id + QStringLiteral(".md.enc"), meta, QString());
}

QString fileText(const QString &path) {
    QFile f(path);
    // The marker keeps a missing file apart from an empty one, which would give an empty text.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
}

} // namespace

// The last opened note is remembered in the vault, but never one with its own password nor a
// hidden one; an empty id removes the file and a file of white space names no note.
TEST(HomeSwitching, LastOpenedNoteSkipsLockedAndHiddenNotes) {
    QTemporaryDir vault;
    DefaultHomePageHost pageHost;
    HomePageState state{AppSettings(), pageHost};
    state.setVaultFolder(vault.path());
    const QString file = vault.filePath(QStringLiteral("last_opened_note.txt"));
    // The order matters: the locked and the hidden note come after a plain one, so the file must
    // still name that one, and the last step shows that remembering goes on afterwards.
    const struct {
        std::shared_ptr<NoteEntry> note;
        const char *remembered;
    } steps[] = {
        {noteAt(vault.path(), QStringLiteral("plain")), "plain"},
        {noteAt(vault.path(), QStringLiteral("locked"), true), "plain"},
        {noteAt(vault.path(), QStringLiteral("hidden"), false, true), "plain"},
        {noteAt(vault.path(), QStringLiteral("other")), "other"},
    };
    for (const auto &step : steps) {
        QCoro::waitFor(state.switchToNote(step.note));
        // Notes that are not remembered still become the current note.
        EXPECT_EQ(state.currentNote(), step.note);
        EXPECT_EQ(fileText(file), QString::fromLatin1(step.remembered)) << step.note->file().toStdString();
    }
    // Forgets the note both on disk and in memory.
    QCoro::waitFor(state.saveLastOpenedNote(QString()));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(state.lastOpenedNoteId().has_value());
    QFile blank(file);
    ASSERT_TRUE(blank.open(QIODevice::WriteOnly));
    blank.write(" \n\t ");
    blank.close();
    QCoro::waitFor(state.loadLastOpenedNote());
    EXPECT_FALSE(state.lastOpenedNoteId().has_value());
}

// Typing in the title field saves 800 ms after the last key; a save finding nothing changed
// writes nothing unless forced; switching to the note already current changes nothing.
TEST(HomeSwitching, TitleTypingSavesAfterTheLastKeyAndUnchangedSavesWriteNothing) {
    QTemporaryDir vault;
    ManualClock clock;
    QStringList written;
    struct Host : DefaultHomePageHost {
        QStringList *written = nullptr;
        QCoro::Task<bool> saveNoteEntry(std::shared_ptr<NoteEntry> note, bool force) override {
            *written << note->title() + (force ? QStringLiteral(" (forced)") : QString());
            // Reports a successful write, which is what lets the state clear the dirty mark.
            co_return true;
        }
    } host;
    host.written = &written;
    HomePageState state(AppSettings(), host, &clock);
    state.setVaultFolder(vault.path());
    const auto note = noteAt(vault.path(), QStringLiteral("n"));
    QCoro::waitFor(state.switchToNote(note));
    EXPECT_FALSE(state.currentNoteDirty()) << "showing a note marks nothing";

    state.setTitleField(QStringLiteral("P"));
    clock.advance(500);
    // Typed at 500 ms, this starts the 800 ms anew: the save is due at 1300 ms and not at 800 ms.
    state.setTitleField(QStringLiteral("Plan"));
    EXPECT_TRUE(state.currentNoteDirty());
    // To 1299 ms. A wait still counting from the first key would have saved on the way.
    clock.advance(799);
    EXPECT_TRUE(written.isEmpty());
    clock.advance(1);
    // A single save with the final title; the half-typed one was never written.
    EXPECT_EQ(written, QStringList{QStringLiteral("Plan")});
    EXPECT_FALSE(state.currentNoteDirty());

    EXPECT_FALSE(QCoro::waitFor(state.save()));
    EXPECT_EQ(written.size(), 1) << "nothing changed, nothing written";
    EXPECT_TRUE(QCoro::waitFor(state.save(true)));
    EXPECT_EQ(written.last(), QStringLiteral("Plan (forced)"));

    // The number should change with a real switch, so an equal value shows that the second call
    // stopped early.
    const int generation = state.switchGeneration();
    QCoro::waitFor(state.switchToNote(note));
    EXPECT_EQ(state.switchGeneration(), generation);
    // Still the timed save and the forced one: the repeated switch wrote nothing.
    EXPECT_EQ(written.size(), 2);
}

// Leaving a note whose editor flushed a Markdown export on the way out saves the note left,
// though nothing else marked it changed; a flush that exported nothing saves nothing.
TEST(HomeSwitching, LeavingANoteWhoseExportWasFlushedSavesIt) {
    for (const bool exported : {true, false}) {
        SCOPED_TRACE(exported);
        QTemporaryDir vault;
        QStringList written;
        struct Host : DefaultHomePageHost {
            QStringList *written = nullptr;
            bool exported = false;
            int flushes = 0;
            bool flushCurrentEditor() override {
                ++flushes;
                return exported;
            }
            QCoro::Task<bool> saveNoteEntry(std::shared_ptr<NoteEntry> note, bool) override {
                *written << note->title();
                co_return true;
            }
        } host;
        host.written = &written;
        host.exported = exported;
        HomePageState state(AppSettings(), host);
        state.setVaultFolder(vault.path());
        const auto left = noteAt(vault.path(), QStringLiteral("left"));
        QCoro::waitFor(state.switchToNote(left));
        ASSERT_FALSE(left->dirty());
        // The first switch may have asked for a flush as well, so only the difference is checked.
        const int flushesBefore = host.flushes;
        QCoro::waitFor(state.switchToNote(noteAt(vault.path(), QStringLiteral("next"))));
        EXPECT_EQ(host.flushes, flushesBefore + 1) << "the editor was not flushed before the switch";
        // With an export, the save may come after the switch has returned and is waited for.
        // Without one the condition holds at once and the list is checked as it is.
        ASSERT_TRUE(test::waitUntil([&] { return !exported || !written.isEmpty(); }, std::chrono::seconds(10)));
        EXPECT_EQ(written, exported ? QStringList{left->title()} : QStringList());
    }
}

// Nav prefs handed over with the settings read at start-up are in force as the page starts,
// before any event is handled, and the page asks for them once only.
TEST(HomeLaunch, NavPrefsHandedOverAreInForceAsThePageStarts) {
    LaunchRecorder rec;
    // Keeps the launch away from any vault, so the prefs are all that this test depends on.
    rec.settings.openLastVaultOnLaunch = false;
    NavPrefs handed;
    handed.searchBarHidden = true;
    handed.lastWelcomePanelDate = QStringLiteral("2026-03-04");
    int reads = 0;
    struct Host : PageRecorder {
        using PageRecorder::PageRecorder;
        int *reads = nullptr;
        NavPrefs handed;
        QCoro::Task<std::optional<NavPrefs>> readNavPrefs() override {
            ++*reads;
            co_return NavPrefs(handed); // a copy: g++ 12 moves a member that a coroutine returns
        }
    };
    auto host = std::make_unique<Host>(rec);
    host->reads = &reads;
    host->handed = handed;
    HomePage page(AppSettings(), std::move(host));
    // Off beforehand, so the value found after the start can only come from the prefs handed over.
    ASSERT_FALSE(page.state().searchBarHidden());
    // Nothing below runs the event loop, so the prefs have to be read and applied within this
    // call. That works because the host answers without suspending.
    page.start();
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(page.state().searchBarHidden());
    EXPECT_EQ(page.state().lastWelcomePanelDate(), handed.lastWelcomePanelDate);
    EXPECT_TRUE(page.navPrefs().searchBarHidden);
}

/*
 * Runs the whole start-up sequence with hooks that only record their names, and compares the order
 * of the steps for the main window, for a child window and for the ways a child launch can fall
 * back to the main one. The recorder supplies the hooks, the fixture passes them to mainImpl and
 * waits for its task, and the tests then read the recorded steps, the printed warnings and the
 * process-wide launch arguments and child window flag. Tests of failures swap single hooks for
 * throwing ones. The last tests use the real default hooks and the first-frame helper on real
 * windows.
 */
#include "main/startup/app_startup.h"
#include "main/startup/launch_context.h"
#include "main/startup/license_notices.h"
#include "config/app_config.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QMainWindow>
#include <QTest>
#include <stdexcept>
#include <system_error>

#include "utils/errors.h"
#include "support/wait_until.h"

using namespace zd;

namespace {

// Hooks that write what ran into one list, so the order can be compared whole.
struct Recorder {
    QStringList steps;
    // Lines given to the warn hook; an empty list means that no step reported a failure.
    QStringList printed;
    // The launch the child hook was given; it stays empty when that hook was not called.
    std::optional<ChildWindowLaunch> child;
    bool childStarts = true;
    QString rootLocale; // the locale of the settings the root was given

    // Builds a fresh set of hooks that all write into this recorder, so a test can replace one and
    // still record the rest. The hooks hold a pointer to the recorder, which therefore has to
    // outlive the run.
    StartupHooks hooks() {
        StartupHooks h;
        // Makes a hook that appends its name when called. Only the pointer to the name is kept, so
        // it has to be a string literal.
        auto note = [this](const char *name) { return [this, name] { steps << QString::fromLatin1(name); }; };
        h.ensureUiBinding = note("uiBinding");
        h.installTextInputControl = note("textInput");
        h.registerLicenseCollector = note("licenses");
        h.startChildWindow = [this](const ChildWindowLaunch &l) {
            steps << QStringLiteral("child");
            child = l;
            return childStarts;
        };
        h.setUpMainWindow = [this](QWidget &) { steps << QStringLiteral("window"); };
        h.prepareFirstFrame = [this](QWidget &) { steps << QStringLiteral("firstFrame"); };
        h.installErrorHandlers = note("errorHandlers");
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame,
        // so the hooks must stay alive until the start-up task has finished. This holds for the
        // coroutine hooks below as well.
        h.isMacSandbox = [this]() -> QCoro::Task<bool> {
            steps << QStringLiteral("sandbox");
            co_return false;
        };
        h.warmUpFonts = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("fonts");
            co_return;
        };
        h.initializeCommands = note("commands");
        h.appConfigInit = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("appConfig");
            co_return;
        };
        h.materialLibraryInit = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("stickers");
            co_return;
        };
        h.startReviewPrompt = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("review");
            co_return;
        };
        h.vaultMigrationWarmUp = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("migration");
            co_return;
        };
        h.loadLaunchSettings = [this]() -> QCoro::Task<std::optional<LaunchSettings>> {
            steps << QStringLiteral("settings");
            LaunchSettings read;
            // A locale that can be recognised again in runRoot, to show that what was read here is
            // what the root receives.
            read.app.locale = QStringLiteral("de");
            co_return read;
        };
        h.runRoot = [this](QWidget &, std::optional<LaunchSettings> settings) {
            steps << QStringLiteral("root");
            // With no settings the locale is recorded as empty, which no test could mistake for
            // the "de" read above.
            rootLocale = settings ? settings->app.locale : QString();
        };
        h.warn = [this](const QString &line) { printed << line; };
        return h;
    }
};

// The order of a plain main window start. The settings are read before the error handlers are
// installed and well before the root that uses them, and "child" does not occur.
const QStringList kMainSteps = {
    QStringLiteral("uiBinding"), QStringLiteral("textInput"), QStringLiteral("licenses"),
    QStringLiteral("window"), QStringLiteral("firstFrame"), QStringLiteral("settings"),
    QStringLiteral("errorHandlers"), QStringLiteral("sandbox"), QStringLiteral("fonts"), QStringLiteral("commands"),
    QStringLiteral("appConfig"), QStringLiteral("stickers"), QStringLiteral("review"), QStringLiteral("migration"),
    QStringLiteral("root")};

class AppStartup : public ::testing::Test {
protected:
    // The launch arguments and the child window flag outlive a single test, so both are put back
    // before each one; otherwise a child window test would leave the flag set for the next.
    void SetUp() override {
        setLaunchArgs({});
        setRunningInChildWindow(false);
    }
    // Blocks until the whole start-up task is done, so the recorder is complete when this returns.
    // The temporary hooks live to the end of the statement and thus through the wait.
    void run(const QStringList &args) { QCoro::waitFor(mainImpl(args, &window, rec.hooks())); }
    Recorder rec;
    QMainWindow window;
};

} // namespace

TEST_F(AppStartup, MainWindowRunsEveryStepInOrder) {
    run({});
    EXPECT_EQ(rec.steps, kMainSteps);
    // The settings read as start-up began reach the root.
    EXPECT_EQ(rec.rootLocale, QStringLiteral("de"));
    EXPECT_FALSE(runningInChildWindow());
    EXPECT_TRUE(rec.printed.isEmpty());
}

TEST_F(AppStartup, KeepsTheLaunchArguments) {
    run({QStringLiteral("--open"), QStringLiteral("/tmp/a.md")});
    EXPECT_EQ(launchArgs(), (QStringList{QStringLiteral("--open"), QStringLiteral("/tmp/a.md")}));
    EXPECT_FALSE(runningInChildWindow());
    EXPECT_EQ(rec.steps, kMainSteps);
}

TEST_F(AppStartup, ChildWindowStartsItsViewAndNoMainWindowStep) {
    // The second argument is the window number and the third the JSON that describes the view.
    run({QStringLiteral("multi_window"), QStringLiteral("3"),
         QStringLiteral(R"({"type":"editor","note_id":"n1","note_path":"/v/n1.md.enc"})")});
    // The child path leaves the shared steps after "licenses", installs the error handlers at once
    // and ends with its view; neither the settings nor the root are reached.
    EXPECT_EQ(rec.steps, (QStringList{QStringLiteral("uiBinding"), QStringLiteral("textInput"),
                                      QStringLiteral("licenses"), QStringLiteral("errorHandlers"),
                                      QStringLiteral("child")}));
    EXPECT_TRUE(runningInChildWindow());
    ASSERT_TRUE(rec.child);
    EXPECT_EQ(rec.child->windowId, 3);
}

TEST_F(AppStartup, MalformedChildArgumentsStartTheMainWindowWithTheFlagSet) {
    // "x" is not a window number, so no launch can be parsed, yet the first argument alone is
    // enough to set the flag.
    run({QStringLiteral("multi_window"), QStringLiteral("x"), QStringLiteral("{}")});
    EXPECT_TRUE(runningInChildWindow());
    QStringList expected = kMainSteps;
    // The handlers are installed on the child path, right after the three shared steps (index 3),
    // and again at their usual place once the main path takes over, so the step appears twice.
    expected.insert(3, QStringLiteral("errorHandlers"));
    EXPECT_EQ(rec.steps, expected);
}

// A guide window whose arguments cannot be read (a locale that is no text, broken JSON)
// never starts: the main application does.
TEST_F(AppStartup, UnreadableGuideArgumentsStartTheMainApplication) {
    for (const char *json : {R"({"type":"user_guide","locale":5})", R"({"type":"user_guide","locale":["zh"]})",
                             R"({"type":"user_guide",)"}) {
        // The recorder is shared by the three cases and steps are appended, so it is emptied
        // before each run.
        rec.steps.clear();
        rec.child.reset();
        run({QStringLiteral("multi_window"), QStringLiteral("2"), QString::fromUtf8(json)});
        EXPECT_FALSE(rec.child) << json;
        QStringList expected = kMainSteps;
        expected.insert(3, QStringLiteral("errorHandlers"));
        EXPECT_EQ(rec.steps, expected) << json;
    }
}

TEST_F(AppStartup, ChildViewThatFailsToStartFallsBackToTheMainWindow) {
    StartupHooks h = rec.hooks();
    // This replacement does not record "child"; that it ran is seen from its message in the
    // printed line.
    h.startChildWindow = [](const ChildWindowLaunch &) -> bool { throw std::runtime_error("no view"); };
    QCoro::waitFor(mainImpl({QStringLiteral("multi_window"), QStringLiteral("2"),
                             QStringLiteral(R"({"type":"user_guide"})")},
                            &window, h));
    EXPECT_EQ(rec.steps.last(), QStringLiteral("root"));
    EXPECT_TRUE(runningInChildWindow());
    EXPECT_EQ(rec.printed, QStringList{QStringLiteral("[mainImpl] child window did not start: no view")});
}

TEST_F(AppStartup, FailingStepsArePrintedAndStartUpGoesOn) {
    StartupHooks h = rec.hooks();
    h.initializeCommands = [] { throw std::runtime_error("duplicate id"); };
    h.appConfigInit = []() -> QCoro::Task<void> {
        throw std::runtime_error("no version");
        // Never reached, but it makes the lambda a coroutine: the exception is then kept in the
        // task and comes out when that is awaited, not at the call itself.
        co_return;
    };
    h.startReviewPrompt = []() -> QCoro::Task<void> {
        throw std::runtime_error("no store");
        co_return;
    };
    QCoro::waitFor(mainImpl({}, &window, h));
    // The lines come in the order of the steps. None of the three failures stops the ones after
    // it, so the root is still reached.
    EXPECT_EQ(rec.printed, (QStringList{QStringLiteral("[mainImpl] initializeCommands failed: duplicate id"),
                                        QStringLiteral("[mainImpl] AppConfig.init failed: no version"),
                                        QStringLiteral("[mainImpl] ReviewPrompt start failed: no store")}));
    EXPECT_EQ(rec.steps.last(), QStringLiteral("root"));
}

// Each kind of failure is printed with words that say what went wrong, then its own message.
TEST_F(AppStartup, FailuresAreNamedByTheirKind) {
    // The message of the exception follows the words for its kind, except for bad_alloc, which has
    // fixed words only. what() of a system_error already joins its own text and the system's,
    // giving "open: Permission denied". An ordinary runtime_error prints just its message, so an
    // empty one needs words of its own.
    const struct {
        std::function<void()> raise;
        QString printed;
    } cases[] = {
        {[] { throw IoError(QStringLiteral("No space left on device")); },
         QStringLiteral("a file could not be read or written: No space left on device")},
        {[] { throw FormatError(QStringLiteral("bad header")); }, QStringLiteral("stored data is damaged or of an unknown format: bad header")},
        {[] { throw StateError(QStringLiteral("Vault not unlocked")); }, QStringLiteral("not possible in the current state: Vault not unlocked")},
        {[] { throw std::bad_alloc(); }, QStringLiteral("out of memory")},
        {[] { throw std::system_error(std::make_error_code(std::errc::permission_denied), "open"); },
         QStringLiteral("the system refused (error 13): open: Permission denied")},
        {[] { throw std::out_of_range("index 9"); }, QStringLiteral("internal error: index 9")},
        {[] { throw std::runtime_error(""); }, QStringLiteral("unknown error")},
    };
    for (const auto &c : cases) {
        // Only the printed lines are compared here, so the steps may pile up over the cases.
        rec.printed.clear();
        StartupHooks h = rec.hooks();
        h.initializeCommands = c.raise;
        QCoro::waitFor(mainImpl({}, &window, h));
        EXPECT_EQ(rec.printed, QStringList{QStringLiteral("[mainImpl] initializeCommands failed: ") + c.printed});
    }
}

TEST_F(AppStartup, DefaultHooksConfigureTheWindowAndShowTheStartRoot) {
    // The path is process-wide, so it is set for the licence step of this run and cleared again at
    // the end.
    setOpenSourceNoticesPathForTesting(QStringLiteral(ZD_OPEN_SOURCE_NOTICES_FILE));
    StartupHooks h = defaultStartupHooks(&window);
    // Start-up also has to work with no warn hook set.
    h.warn = nullptr;
    QCoro::waitFor(mainImpl({}, &window, h));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zodozad Erire"));
    EXPECT_EQ(window.minimumSize(), QSize(680, 480));
    ASSERT_NE(window.centralWidget(), nullptr);
    // The home page shows the window in its launch step.
    EXPECT_TRUE(zd::test::waitUntil([&] { return window.isVisible(); }));
    // Both are filled by default hooks: a version shows that the configuration step ran, licence
    // entries that the collector was registered and found the notices.
    EXPECT_FALSE(AppConfig::version().isEmpty());
    EXPECT_FALSE(LicenseRegistry::entries().isEmpty());
    setOpenSourceNoticesPathForTesting({});
}

TEST(FirstFrame, ActionRunsOnceAfterTheWindowHasPainted) {
    QWidget window;
    window.resize(200, 100);
    int runs = 0;
    runAfterFirstFrame(window, [&] { ++runs; });
    // The window is still hidden, so handling events paints nothing and the action has to wait.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0) << "nothing painted yet";
    window.show();
    ASSERT_TRUE(zd::test::waitUntil([&] { return runs == 1; }));
    // Asks for a second paint and gives it 50 ms to happen; the count must stay at 1.
    window.update();
    QTest::qWait(50);
    EXPECT_EQ(runs, 1);
}

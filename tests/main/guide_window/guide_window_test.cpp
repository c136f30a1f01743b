// The guide window beside its main window: its theme and language from the settings, and how
// it notices that the main window has gone.
#include "main/guide_window/guide_window.h"

#include "support/wait_until.h"
#include "ui/user_guide/user_guide_content.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// A main window that answers each ping after `delay`, or fails it, as the test says.
class ScriptedMain : public GuideMainWindowLink {
public:
    std::chrono::milliseconds delay{0};
    bool answering = true;
    int pings = 0;
    int inFlight = 0;
    int mostInFlight = 0;
    std::function<void()> closed;

    QCoro::Task<void> ping(std::chrono::milliseconds timeout) override {
        ++pings;
        ++inFlight;
        mostInFlight = std::max(mostInFlight, inFlight);
        const bool late = delay > timeout;
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(late ? timeout : delay);
        co_await qCoro(&wait, &QTimer::timeout);
        --inFlight;
        if (late)
            throw std::runtime_error("no answer to \"ping\" in time");
        if (!answering)
            throw std::runtime_error("window unavailable");
    }
    void watchMainWindow(QObject *, std::function<void()> onClosed) override { closed = std::move(onClosed); }
};

class GuideWindowTest : public ::testing::Test {
protected:
    void open(AppSettings settings = {}, Json ui = Json::object()) {
        GuideWindow::Services services;
        services.link = &main;
        services.loadSettings = [settings, ui]() -> QCoro::Task<std::pair<AppSettings, Json>> {
            co_return std::make_pair(settings, ui);
        };
        window = std::make_unique<GuideWindow>(4, QStringLiteral("zh"), services);
        window->show();
        window->initState();
        ASSERT_TRUE(test::waitUntil([&] { return window->isVisible(); }, 5s));
    }
    // A ping still waiting resumes into the scripted main window: it ends before the main does.
    void TearDown() override {
        window.reset();
        EXPECT_TRUE(test::waitUntil([&] { return main.inFlight == 0; }, 5s));
    }
    ScriptedMain main;
    std::unique_ptr<GuideWindow> window;
};

} // namespace

TEST_F(GuideWindowTest, AMainWindowBusyForTwoSecondsKeepsItsGuide) {
    ASSERT_NO_FATAL_FAILURE(open());
    main.delay = 2100ms; // each ping goes unanswered for the whole time-out
    ASSERT_TRUE(test::waitUntil([&] { return main.pings >= 2; }, 10s));
    main.delay = 0ms;
    ASSERT_TRUE(test::waitUntil([&] { return main.pings >= 4 && window->missedPings() == 0; }, 10s));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(main.mostInFlight, 1);
}

TEST_F(GuideWindowTest, ThreeUnansweredPingsInARowCloseTheWindow) {
    ASSERT_NO_FATAL_FAILURE(open());
    main.answering = false;
    ASSERT_TRUE(test::waitUntil([&] { return !window->isVisible(); }, 10s));
    EXPECT_EQ(window->missedPings(), GuideWindow::kMissedPingsToClose);
    EXPECT_FALSE(window->aliveTimerRunning());
}

TEST_F(GuideWindowTest, TheMainProcessGoingClosesTheWindowAtOnce) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(main.closed);
    main.closed();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(GuideWindowTest, OnceHiddenTheWindowNoLongerFollowsTheMainWindow) {
    ASSERT_NO_FATAL_FAILURE(open());
    window->didChangeAppLifecycleState(Qt::ApplicationHidden);
    EXPECT_FALSE(window->aliveTimerRunning());
    main.answering = false;
    main.closed();
    QTest::qWait(2000);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(GuideWindowTest, ThemeAndSeedComeFromTheSettingsAndTheGuideFromTheLaunchLocale) {
    AppSettings settings;
    settings.themeMode = QStringLiteral("dark");
    settings.locale = QStringLiteral("en");
    const struct {
        Json ui;
        ThemeMode mode;
        QColor seed;
    } cases[] = {
        {Json{{"seed", "#FF6495ED"}, {"mode", "light"}}, ThemeMode::light, QColor(0xFF6495ED)},
        {Json{{"mode", "editor"}}, ThemeMode::system, QColor(0xFF339D82)},
        {Json::object(), ThemeMode::dark, QColor(0xFF339D82)},
        {Json{{"seed", 5}, {"mode", 3}}, ThemeMode::dark, QColor(0xFF339D82)},
    };
    for (const auto &c : cases) {
        ASSERT_NO_FATAL_FAILURE(open(settings, c.ui));
        ASSERT_TRUE(test::waitUntil([&] { return window->settings().locale == QLatin1String("en"); }, 5s));
        EXPECT_EQ(window->themeMode(), c.mode) << c.ui.dump();
        EXPECT_EQ(window->seedColor(), c.seed) << c.ui.dump();
        ASSERT_TRUE(window->content());
        // The launch asked for Chinese; the window's own texts follow the interface language.
        EXPECT_EQ(window->content()->state().locale(), QStringLiteral("zh"));
        EXPECT_TRUE(window->content()->forceWideLayout());
        EXPECT_EQ(window->resolveLocale(), std::optional<QLocale>(QLocale(QStringLiteral("en"))));
    }
}

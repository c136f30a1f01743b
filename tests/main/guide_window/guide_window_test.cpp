// The guide window beside its main window: its theme and language from the settings, and how
// it notices that the main window has gone.
#include "main/guide_window/guide_window.h"

#include "support/wait_until.h"
#include "ui/user_guide/user_guide_content.h"

#include "theme/theme.h"
#include "ui/common/theme_cross_fade.h"

#include <QAnimationDriver>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
    // `gate` given: the stored settings arrive when it fires.
    void open(AppSettings settings = {}, Json ui = Json::object(), QTimer *gate = nullptr) {
        GuideWindow::Services services;
        services.link = &main;
        services.loadSettings = [settings, ui, gate]() -> QCoro::Task<std::pair<AppSettings, Json>> {
            if (gate)
                co_await qCoro(gate, &QTimer::timeout);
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

namespace {

QColor guideShownAt(QWidget &window, QPoint at) { return window.grab().toImage().pixelColor(at); }

// The largest distance of a channel of `c` from the colour the way `part` from `a` to `b`.
int guideDistanceFromBlend(const QColor &c, const QColor &a, const QColor &b, double part) {
    const auto blend = [part](int from, int to) { return from + (to - from) * part; };
    return int(std::max({std::abs(c.red() - blend(a.red(), b.red())), std::abs(c.green() - blend(a.green(), b.green())),
                         std::abs(c.blue() - blend(a.blue(), b.blue()))}) +
               0.5);
}

// Drives the application's animations by hand: time stands still until the test moves it.
class GuideSteppedClock : public QAnimationDriver {
public:
    GuideSteppedClock() { install(); }
    ~GuideSteppedClock() override { uninstall(); }
    qint64 elapsed() const override { return m_now; }
    void advanceBy(qint64 ms) {
        m_now += ms;
        advance();
    }

private:
    qint64 m_now = 0;
};

// The side navigation's left margin shows its background and nothing else.
const QPoint kGuideNavBackground(4, 400);

} // namespace

TEST_F(GuideWindowTest, TheStoredDarkThemeArrivingEasesTheWindowIntoItOver200Ms) {
    AppSettings settings;
    settings.locale = QStringLiteral("en");
    QTimer gate;
    gate.setSingleShot(true);
    ASSERT_NO_FATAL_FAILURE(open(settings, Json{{"mode", "dark"}}, &gate));
    window->resize(1100, 760);
    QTest::qWait(50);
    const QColor seed = QColor::fromRgba(GuideWindow::kDefaultSeed);
    const QColor light = Theme::getLightTheme(seed).colorScheme.surface;
    const QColor dark = Theme::getDarkTheme(seed).colorScheme.surface;
    ASSERT_EQ(guideShownAt(*window, kGuideNavBackground).rgb(), light.rgb());

    bool loaded = false;
    QObject::connect(window.get(), &GuideWindow::settingsLoaded, [&] { loaded = true; });
    // Painting a whole window takes longer than the fade in a checking build: the test keeps
    // the animation clock.
    GuideSteppedClock clock;
    gate.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return loaded; }, 10s));
    QPointer<ThemeCrossFade> fade = window->findChild<ThemeCrossFade *>();
    ASSERT_TRUE(fade) << "the new theme came without a fade";
    // The first frame that shows the new theme starts the fade.
    ASSERT_TRUE(test::waitUntil([&] { return fade && fade->fading(); }, 10s));
    // The animation joins the clock once the event loop has run.
    ASSERT_TRUE(test::waitUntil([&] { return clock.isRunning(); }, 10s));
    // Linear: half-way at 100 ms, almost there at 190, the new theme alone at 200.
    int now = 0;
    const struct {
        int atMs;
        double part;
    } frames[] = {{100, 0.5}, {190, 0.95}, {GuideWindow::kThemeAnimationMs, 1.0}};
    for (const auto &frame : frames) {
        clock.advanceBy(frame.atMs - now);
        now = frame.atMs;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QColor shown = guideShownAt(*window, kGuideNavBackground);
        EXPECT_LE(guideDistanceFromBlend(shown, light, dark, frame.part), 3)
            << "at " << frame.atMs << " ms " << shown.name().toStdString() << " from " << light.name().toStdString()
            << " to " << dark.name().toStdString();
        EXPECT_EQ(bool(fade), frame.atMs < GuideWindow::kThemeAnimationMs) << "at " << frame.atMs << " ms";
    }
    EXPECT_EQ(guideShownAt(*window, kGuideNavBackground).rgb(), dark.rgb());
}

TEST_F(GuideWindowTest, StoredSettingsThatKeepTheThemeChangeTheWindowAtOnce) {
    AppSettings settings;
    settings.locale = QStringLiteral("en");
    QTimer gate;
    gate.setSingleShot(true);
    ASSERT_NO_FATAL_FAILURE(open(settings, Json{{"mode", "light"}}, &gate));
    window->resize(1100, 760);
    QTest::qWait(50);
    const QColor light = Theme::getLightTheme(QColor::fromRgba(GuideWindow::kDefaultSeed)).colorScheme.surface;
    ASSERT_EQ(guideShownAt(*window, kGuideNavBackground).rgb(), light.rgb());
    bool loaded = false;
    QObject::connect(window.get(), &GuideWindow::settingsLoaded, [&] { loaded = true; });
    gate.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return loaded; }, 10s));
    EXPECT_FALSE(window->findChild<ThemeCrossFade *>());
    EXPECT_EQ(guideShownAt(*window, kGuideNavBackground).rgb(), light.rgb());
}

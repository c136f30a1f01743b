/*
 * Runs the user guide as a child window with its own window session. startGuideChildWindow() opens
 * the session, creates the window and calls initState(), which starts the settings load and a
 * timer that pings the main window. The constructor already builds the page with default settings;
 * loadSettings() stores the values it read and builds again. Missed pings, a closed connection or
 * a "close" call from the main window end in close(). The shared m_alive token tells a resumed
 * coroutine whether the window still exists.
 */
#include "main/guide_window/guide_window.h"

#include "config/app_config.h"
#include "core/channel/distribution_channel.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/settings/settings_service.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "main/child_windows/child_window_args.h"
#include "main/child_windows/child_window_launch.h"
#include "main/child_windows/child_window_look.h"
#include "services/windows/window_ipc.h"
#include "services/windows/window_session.h"
#include "ui/common/app_toast_host.h"
#include "ui/common/theme_cross_fade.h"
#include "ui/user_guide/user_guide_content.h"
#include "utils/errors.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace zd {

namespace {

QString guideTagged(const QString &text) { return QStringLiteral("[GuideWindow] ") + text; }

void guideLog(const QString &line) { DiagnosticLog::instance().record(guideTagged(line)); }

// The palette's own window colour tells whether the desktop prefers dark.
bool guideSystemPrefersDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

} // namespace

GuideWindow::GuideWindow(qint64 windowId, std::optional<QString> locale, Services services, QWidget *parent)
    : QWidget(parent), m_windowId(windowId), m_locale(std::move(locale)), m_services(std::move(services)) {
    setObjectName(QStringLiteral("guideWindow"));
    build();
}

GuideWindow::~GuideWindow() {
    // Dropping the only strong reference here makes the weak copies held by suspended coroutines
    // expire before the members and the QWidget base are torn down.
    stopAliveTimer();
    m_alive.reset();
}

void GuideWindow::initState() {
    std::weak_ptr<bool> alive = m_alive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this, alive](Qt::ApplicationState state) {
        if (!alive.expired())
            didChangeAppLifecycleState(state);
    });
    // The window is passed as a parameter, not captured: parameters are copied into the coroutine
    // frame, while captures would die with this temporary lambda at the first suspension.
    [](QPointer<GuideWindow> self) -> QCoro::Task<void> {
        if (self)
            co_await self->loadSettings();
    }(QPointer<GuideWindow>(this));
    if (m_services.link)
        m_services.link->watchMainWindow(this, [this] {
            // After the application was hidden once the window no longer follows the main one.
            if (m_aliveTimer)
                closeForMainWindow(QStringLiteral("the main window's connection closed"));
        });
    m_aliveTimer = new QTimer(this);
    m_aliveTimer->setInterval(kAlivePeriodMs);
    connect(m_aliveTimer, &QTimer::timeout, this, [this] {
        [](QPointer<GuideWindow> self) -> QCoro::Task<void> {
            if (self)
                co_await self->checkMainWindowAlive();
        }(QPointer<GuideWindow>(this));
    });
    m_aliveTimer->start();
}

QCoro::Task<void> GuideWindow::loadSettings() {
    // This copy lives in the coroutine frame, so it can be checked after the wait without touching
    // a window that may be gone.
    const std::weak_ptr<bool> alive = m_alive;
    try {
        auto loading = loadChildWindowLook(m_services.loadSettings);
        ChildWindowLook look = co_await std::move(loading);
        if (alive.expired())
            co_return;
        m_settings = std::move(look.settings);
        // Without a stored seed the current one stays, at first kDefaultSeed.
        if (look.seed)
            m_seedColor = *look.seed;
        const QString &mode = look.themeMode;
        // Any text other than "light" or "dark", the empty one included, means system.
        m_themeMode = mode == QLatin1String("light")  ? ThemeMode::light
                      : mode == QLatin1String("dark") ? ThemeMode::dark
                                                      : ThemeMode::system;
        build();
        emit settingsLoaded();
    } catch (const std::exception &e) {
        if (!alive.expired())
            guideLog(QStringLiteral("Failed to load settings: ") + errorMessage(e));
    }
}

QCoro::Task<void> GuideWindow::checkMainWindowAlive() {
    // The timer ticks every 500 ms but a ping may take 2000 ms, so ticks during a running ping are
    // skipped and misses are counted one after another. Three pings that each use their full
    // timeout close the window roughly 6 to 7 seconds after the first was sent.
    if (m_pingInFlight || m_closing || !m_services.link)
        co_return;
    m_pingInFlight = true;
    const std::weak_ptr<bool> alive = m_alive;
    QString failure;
    try {
        co_await m_services.link->ping(kPingTimeout);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // Members may be touched only after this check; until here the outcome is kept in the local
    // failure text.
    if (alive.expired())
        co_return;
    m_pingInFlight = false;
    if (failure.isEmpty()) {
        // One answer wipes the count, so two misses, an answer and two more misses leave the
        // window open.
        m_missedPings = 0;
        co_return;
    }
    ++m_missedPings;
    // The timer is null once the application was hidden, so a ping still under way at that moment
    // can raise the count but no longer closes the window.
    if (m_missedPings >= kMissedPingsToClose && m_aliveTimer)
        closeForMainWindow(QStringLiteral("%1 pings unanswered, the last: %2").arg(m_missedPings).arg(failure));
}

void GuideWindow::closeForMainWindow(const QString &why) {
    if (m_closing)
        return;
    // Set before close() and never cleared: the ping count and the closed connection can both lead
    // here, and only the first may act.
    m_closing = true;
    stopAliveTimer();
    guideLog(QStringLiteral("Main window not responding, closing window %1... (%2)").arg(m_windowId).arg(why));
    close();
}

void GuideWindow::stopAliveTimer() {
    if (!m_aliveTimer)
        return;
    m_aliveTimer->stop();
    // Deferred deletion, because the stop can be reached from within the timer's own timeout
    // signal. The null pointer then also serves as the mark that the main window is no longer
    // followed.
    m_aliveTimer->deleteLater();
    m_aliveTimer = nullptr;
}

bool GuideWindow::aliveTimerRunning() const { return m_aliveTimer && m_aliveTimer->isActive(); }

void GuideWindow::didChangeAppLifecycleState(Qt::ApplicationState state) {
    // This is final: returning to the active state does not start the timer again.
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
        stopAliveTimer();
}

std::optional<QLocale> GuideWindow::resolveLocale() const {
    if (kLanguageLocked())
        return kChannelConfig().lockedLocale;
    const QString code = m_settings.locale.trimmed();
    if (code.isEmpty() || code == QLatin1String("system"))
        return std::nullopt;
    return QLocale(code);
}

// Runs once from the constructor and again after the settings load, so the localization scope and
// the content are created only the first time and merely updated later.
void GuideWindow::build() {
    if (!m_localization)
        m_localization = new LocalizationScope(this);
    std::optional<RequestedLocale> requested;
    if (const std::optional<QLocale> locale = resolveLocale())
        requested = requestedLocaleOf(*locale);
    const QLocale chosen = m_localization->resolveAndLoad(requested);
    // Changes the default for the whole process, so QLocale objects made without a name follow the
    // guide's language too.
    QLocale::setDefault(chosen);
    S::init(this);
    // Needs the strings loaded above. Only an empty title is filled, so one set from the launch
    // placement survives the second build.
    if (windowTitle().isEmpty())
        setWindowTitle(S::current().help_user_guide());
    const bool dark = m_themeMode == ThemeMode::dark || (m_themeMode == ThemeMode::system && guideSystemPrefersDark());
    const ThemeData theme = dark ? Theme::getDarkTheme(m_seedColor) : Theme::getLightTheme(m_seedColor);
    if (!m_content) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_content = new UserGuideContent(m_locale, true);
        // The window's toasts, menus and dialogs draw over the guide.
        layout->addWidget(new AppToastHost(m_content, nullptr, nullptr, this));
    }
    const std::pair<bool, QRgb> shown{dark, m_seedColor.rgba()};
    // The first build has nothing to compare with and is styled at once. Later, going from light
    // to dark with the same seed fades, while a change of language alone does not.
    const bool themeChanged = m_shownTheme && *m_shownTheme != shown;
    m_shownTheme = shown;
    // Holds references to locals of build(), so it must not be kept or called after build()
    // returns.
    auto restyle = [this, &theme, &chosen] {
        setPalette(theme.palette());
        m_content->setLocale(chosen);
        m_content->setColorScheme(theme.colorScheme);
    };
    if (themeChanged)
        ThemeCrossFade::run(this, restyle, kThemeAnimationMs);
    else
        restyle();
}

// ---- the window session

QCoro::Task<void> WindowSessionGuideLink::ping(std::chrono::milliseconds timeout) {
    // Window 0 is the main window. The reply's content is ignored; a failure travels as an
    // exception to checkMainWindowAlive(), which counts it.
    co_await WindowIpc::instance().invoke(0, QStringLiteral("ping"), QVariantMap(), timeout);
}

void WindowSessionGuideLink::watchMainWindow(QObject *context, std::function<void()> closed) {
    // Using context as the receiver ends the connection when that object is destroyed, so the
    // callback cannot outlive the window it captured.
    QObject::connect(&WindowIpc::instance(), &WindowIpc::connectionClosed, context,
                     [closed = std::move(closed)](qint64 windowId) {
                         if (windowId == 0 && closed)
                             closed();
                     });
}

bool startGuideChildWindow(const ChildWindowLaunch &launch) {
    QString error;
    // The guide answers one call, "close", with which the main window takes every window
    // back; everything else it leaves unanswered.
    static QPointer<GuideWindow> shown;
    WindowIpc::Handler handler = [](QString method, QVariantMap, qint64) -> QCoro::Task<QVariant> {
        if (method != QLatin1String("close"))
            throw WindowCallError(QStringLiteral("not_implemented"), QStringLiteral("Unknown method: ") + method);
        if (shown)
            QTimer::singleShot(0, shown.data(), [] {
                if (shown)
                    shown->close();
            });
        co_return QVariant();
    };
    if (!startChildWindowSession(launch.windowId, std::move(handler), &error)) {
        guideLog(QStringLiteral("not starting window %1: %2").arg(launch.windowId).arg(error));
        std::fprintf(stderr, "[GuideWindow] refused: %s\n", qPrintable(error));
        // Queued because exit() has no effect before the event loop runs.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return true;
    }
    // The footer shows the same version the main window's about box does.
    [] () -> QCoro::Task<void> {
        try {
            // Nothing waits for this task, so a failure is caught here and logged while the window
            // opens regardless.
            co_await AppConfig::init();
        } catch (const std::exception &e) {
            guideLog(QStringLiteral("the version could not be read: ") + errorMessage(e));
        }
    }();
    // The window keeps a plain pointer to the link, which therefore has to outlive it.
    static WindowSessionGuideLink link;
    GuideWindow::Services services;
    services.link = &link;
    auto *window = new GuideWindow(launch.windowId, launch.locale, services);
    shown = window;
    // Closing hides the window but does not free it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    const ChildWindowPlacement placement = placementFromEnvironment(QProcessEnvironment::systemEnvironment());
    if (placement.frame)
        window->setGeometry(*placement.frame);
    else
        window->resize(1200, 800);
    if (!placement.title.isEmpty())
        window->setWindowTitle(placement.title);
    window->show();
    // Comes after show(), so the stored theme is applied to a window that already stands with its
    // default look.
    window->initState();
    return true;
}

} // namespace zd

#pragma once
// The user guide in a window of its own, beside the main window that opened it: the guide
// page under the user's theme and language, closed when the main window stops answering.
// It reads the settings file and never writes it.
#include "core/settings/app_settings.h"
#include "theme/theme.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTimer;

namespace zd {

class LocalizationScope;
class UserGuideContent;

// The guide window's line to the main window.
class GuideMainWindowLink {
public:
    virtual ~GuideMainWindowLink() = default;
    // Asks the main window whether it is there; raises when it does not answer in time.
    virtual QCoro::Task<void> ping(std::chrono::milliseconds timeout) = 0;
    // `closed` runs when the connection to the main window closes (the main process ended).
    virtual void watchMainWindow(QObject *context, std::function<void()> closed) = 0;
};

class GuideWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAlivePeriodMs = 500;
    static constexpr std::chrono::milliseconds kPingTimeout{2000};
    // One ping at a time: a main window busy for a moment (a long import) keeps its guide;
    // this many unanswered pings in a row close it.
    static constexpr int kMissedPingsToClose = 3;
    static constexpr QRgb kDefaultSeed = 0xFF339D82;
    // A change of theme (the stored one arriving, another mode or seed) eases over this long.
    static constexpr int kThemeAnimationMs = 200;

    struct Services {
        GuideMainWindowLink *link = nullptr;
        // The "app" record and the "ui_editor" section; the settings file when none.
        std::function<QCoro::Task<std::pair<AppSettings, Json>>()> loadSettings;
    };

    GuideWindow(qint64 windowId, std::optional<QString> locale, Services services, QWidget *parent = nullptr);
    ~GuideWindow() override;

    void initState();
    QCoro::Task<void> loadSettings();
    QCoro::Task<void> checkMainWindowAlive();
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    // The language the window asks for: the build's fixed one, else the settings' (none for
    // "system" or empty).
    std::optional<QLocale> resolveLocale() const;
    void build();

    qint64 windowId() const { return m_windowId; }
    const std::optional<QString> &locale() const { return m_locale; }
    const AppSettings &settings() const { return m_settings; }
    QColor seedColor() const { return m_seedColor; }
    ThemeMode themeMode() const { return m_themeMode; }
    bool aliveTimerRunning() const;
    int missedPings() const { return m_missedPings; }
    UserGuideContent *content() const { return m_content; }

signals:
    void settingsLoaded();

private:
    void closeForMainWindow(const QString &why);
    void stopAliveTimer();

    qint64 m_windowId;
    std::optional<QString> m_locale;
    Services m_services;
    AppSettings m_settings;
    QColor m_seedColor = QColor::fromRgba(kDefaultSeed);
    ThemeMode m_themeMode = ThemeMode::system;
    QTimer *m_aliveTimer = nullptr;
    bool m_pingInFlight = false;
    int m_missedPings = 0;
    bool m_closing = false;
    LocalizationScope *m_localization = nullptr;
    UserGuideContent *m_content = nullptr;
    // The brightness and seed last shown; none before the first build.
    std::optional<std::pair<bool, QRgb>> m_shownTheme;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The line to the main window over this process's window session.
class WindowSessionGuideLink : public GuideMainWindowLink {
public:
    QCoro::Task<void> ping(std::chrono::milliseconds timeout) override;
    void watchMainWindow(QObject *context, std::function<void()> closed) override;
};

// Shows the guide window the launch describes. A process no main window started ends
// (logged). True either way: the launch was handled.
struct ChildWindowLaunch;
bool startGuideChildWindow(const ChildWindowLaunch &launch);

} // namespace zd

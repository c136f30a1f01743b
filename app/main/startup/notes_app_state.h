#pragma once
// The state of the main window's root: the application-wide appearance (theme-mode
// preference and effective mode, seed and highlight colours, paper tint), the language,
// and the settings record the home page works with. It loads them at start and saves
// them after every change; child windows learn of a change through "settings_changed".
#include "core/settings/app_settings.h"
#include "core/settings/settings_service.h"
#include "theme/theme.h"
#include "utils/clock.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QLocale>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace zd {

// A language from the settings: its language code and, when given, its country code.
struct LocaleName {
    QString languageCode;
    std::optional<QString> countryCode;
    bool operator==(const LocaleName &) const = default;
};

// "#" removed, upper-cased, "FF" put in front of six digits, read as base 16 (ARGB);
// 0xFF9E9E9E when that fails.
QColor parseHex(const QString &text);
// Editor font sizes stay within 12 … 80.
double clampEditorFont(double size);

// What the root's state uses of other services; empty members take the process-wide ones.
struct NotesAppServices {
    SettingsService *settings = nullptr; // the process-wide service when null
    Clock *clock = nullptr;              // the system clock when null
    // Sends a window message to every window (the window message bus).
    std::function<void(const QString &type, const QVariantMap &data, int senderWindowId)> broadcast;
    // The code of the AI writing service's translation target language, "" for none.
    std::function<QString()> translateTargetLangCode;
};

class NotesAppState : public QObject {
    Q_OBJECT
public:
    static constexpr QRgb kFirstRunSeed = 0xFF339D82;
    static constexpr QRgb kReturningSeed = 0xFF5B7553;
    static constexpr QRgb kDefaultHighlight = 0xFFFFEB3B;
    static constexpr qint64 kBroadcastDelayMs = 500;

    using Services = NotesAppServices;

    explicit NotesAppState(Services services = Services(), QObject *parent = nullptr);
    ~NotesAppState() override;

    // Starts loading the settings; until they arrive the initial values apply. Settings
    // already read at start-up are taken at once instead, so the first frame uses them.
    void initState(std::optional<LaunchSettings> preloaded = std::nullopt);
    QCoro::Task<void> loadAppSettings();
    QCoro::Task<void> saveAppSettings();

    const QString &themeModePref() const { return m_themeModePref; }
    ThemeMode effectiveMode() const { return m_effectiveMode; }
    std::optional<QColor> paperTint() const { return m_paperTint; }
    bool followEditorTint() const { return m_followEditorTint; }
    QColor seedColor() const { return m_seedColor; }
    QColor highlightColor() const { return m_highlightColor; }
    const AppSettings &settings() const { return m_settings; }

    // The home page's setters: each changes the state in one rebuild and saves.
    void updateFullSettings(const AppSettings &settings);
    void updateWeights(double title, double tag, double body, double pin);
    void setFollowEditorTint(bool on);
    void setThemeModePref(const QString &preference);
    void toggleThemeMode();
    void pickSeed(const QColor &color);
    void pickHighlight(const QColor &color);
    void setEditorFontSize(double size);

    // The paper of the note the home page shows (the active-paper notifier).
    std::optional<QColor> activePaper() const { return m_activePaper; }
    void setActivePaper(const std::optional<QColor> &paper);

    // The themes of the shell: the paper tint goes to the theme whose brightness it has.
    ThemeData lightTheme() const;
    ThemeData darkTheme() const;
    // The language of the settings; none follows the system.
    std::optional<LocaleName> resolveLocale() const;
    // The interface locale: the channel's fixed one, else the settings' language,
    // matched against the supported locales.
    QLocale appLocale() const;

    static QString colorHex(const QColor &color);
    // English, German, French, Chinese: English first.
    static const QList<QLocale> &supportedLocales();
    // The first offered locale (English, German, Chinese) with the requested language, else
    // English.
    static QLocale resolveSupportedLocale(const std::optional<QLocale> &requested);
    static QLocale resolveSupportedLocale(const std::optional<LocaleName> &requested);

signals:
    // The state changed; the shell rebuilds from it.
    void rebuilt();
    // A save reached the settings file.
    void saved();

private:
    void rebuild(const std::function<void()> &change);
    // Takes what was read from the settings file: first-run defaults are written back,
    // then the state changes in one rebuild.
    void applyLoaded(bool persisted, AppSettings loaded, const Json &ui);
    void startSave();
    void recomputeEffectiveMode();
    SettingsService &settingsService() const;
    Clock &clock() const;

    Services m_services;
    QString m_themeModePref = QStringLiteral("system");
    ThemeMode m_effectiveMode = ThemeMode::system;
    std::optional<QColor> m_paperTint;
    bool m_followEditorTint = false;
    QColor m_seedColor = QColor::fromRgba(kFirstRunSeed);
    QColor m_highlightColor = QColor::fromRgba(kDefaultHighlight);
    AppSettings m_settings;
    std::optional<QColor> m_activePaper;
    std::optional<Clock::TimerId> m_broadcastTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd

#pragma once
// The state of the main window's home page as far as its start-up and own timers go:
// what initialisation wires, the launch step after the first frame (settings, window,
// last vault), the background warm-up of the vault's files, the vault templates, and
// the autosave, day-change and welcome-panel timers. Services of other areas are
// reached through hooks; a hook left empty is skipped.
#include "core/settings/app_settings.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zd {

struct InAppReminder {
    QString id;
    QString title;
    QString reminderType;
    std::optional<QString> noteId;
    std::optional<QString> reminderId;
    QDateTime shownAt;
    qint64 remindAtMs = 0;
    bool standalone = false;
};

struct HomePageHooks {
    // Initialisation.
    std::function<void()> loadNavPrefs;
    std::function<QCoro::Task<void>()> cleanupStaleWindowRegistry;
    std::function<void()> startUpdateCheck;
    std::function<void()> bindGlobalCommands;
    // Launch step.
    std::function<void()> cleanupSecureTempOrphans;
    std::function<QCoro::Task<void>()> migrateAiKeysAndConnections;
    std::function<void()> updateAgentApiServer;
    std::function<QCoro::Task<void>()> restoreWindowLayout;
    std::function<void()> showAndFocusWindow;
    std::function<QCoro::Task<void>()> beginScopedAccessForAllBookmarks;
    std::function<QCoro::Task<bool>()> isMacSandbox;
    std::function<QCoro::Task<void>()> checkSandboxMigration;
    std::function<QCoro::Task<std::optional<QString>>()> lastUsedVault;
    std::function<QCoro::Task<bool>(QString path)> beginScopedAccess;
    // Opens the vault at launch (the vault folder becomes the page's vault).
    std::function<QCoro::Task<void>(QString path)> setupVault;
    // Releases what a vault left behind when none opens (image cache, secure temporary
    // files, note-service bookkeeping, derived-index timers).
    std::function<void()> releaseVaultLeftovers;
    // The current note's save; true when it was written.
    std::function<QCoro::Task<bool>()> saveCurrentNote;
    std::function<void()> saveNavPrefs;
    // Templates.
    std::function<void(const QString &folder)> loadTemplatesFromFolder;
    std::function<void()> initPersistentTemplateDir;
    // Reads the "app" section of the settings file.
    std::function<QCoro::Task<AppSettings>()> loadSettings;
    // Watches the heavy warm-up's metadata slices (tests).
    std::function<void(int sliceSize)> onStatSlice;
};

class HomePageState : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kAutosaveMs = 8'000;
    static constexpr qint64 kDayCheckMs = 60'000;
    static constexpr qint64 kWelcomeCollapseMs = 300'000;
    static constexpr qint64 kShowRefreshMs = 150;
    static constexpr int kShowRefreshRebuilds = 15;
    static constexpr qint64 kUpdateCheckDelayMs = 5'000;
    static constexpr int kStatSlice = 120;

    HomePageState(AppSettings settingsInput, HomePageHooks hooks, Clock *clock = nullptr, QObject *parent = nullptr);
    ~HomePageState() override;

    // Wires handlers and timers; `firstFrameOf` is the view whose first frame starts the
    // launch step, the templates and the warm-up (none: they start on the event loop).
    void initState(QWidget *firstFrameOf);
    QCoro::Task<void> bootstrapOnLaunch();
    QCoro::Task<void> runHeavyInit();
    QCoro::Task<void> reloadTemplatesForCurrentVault();
    void ensurePeriodicAutosave();
    void startCrossDayCheck();
    void startWelcomePanelAutoCollapse();
    void collapseWelcomePanel();
    // An in-app reminder to list; answers whether the page is the top route.
    bool onInAppReminder(const InAppReminder &reminder);
    // The page is gone: timers stop, late answers are ignored.
    void dispose();

    static QStringList scanMdFiles(const QString &vaultPath);
    static QCoro::Task<QStringList> scanMdFilesInWorker(QString vaultPath);
    static QCoro::Task<void> batchStatInWorker(QStringList paths);

    const AppSettings &settings() const { return m_settings; }
    void setSettings(const AppSettings &settings) { m_settings = settings; }
    bool settingsLoaded() const { return m_settingsLoaded; }
    bool bootstrapping() const { return m_bootstrapping; }
    const std::optional<QString> &vaultFolder() const { return m_vaultFolder; }
    void setVaultFolder(const std::optional<QString> &folder);
    bool currentNoteDirty() const { return m_currentNoteDirty; }
    void setCurrentNoteDirty(bool dirty) { m_currentNoteDirty = dirty; }
    bool heavyInitRunning() const { return m_heavyInitRunning; }
    bool welcomePanelExpanded() const { return m_welcomePanelExpanded; }
    const std::optional<QString> &lastWelcomePanelDate() const { return m_lastWelcomePanelDate; }
    void setLastWelcomePanelDate(const std::optional<QString> &date) { m_lastWelcomePanelDate = date; }
    const QList<InAppReminder> &inAppReminders() const { return m_inAppReminders; }
    bool shown() const { return *m_alive; }
    // A short message for the user.
    void showToast(const QString &message);
    const QString &lastToast() const { return m_lastToast; }

signals:
    // One rebuild of the page.
    void rebuilt();
    void toastShown(const QString &message);

private:
    void rebuild(const std::function<void()> &change = {});
    void warn(const QString &line) const; // a warning line, kept by the diagnostics log
    void armRepeating(std::optional<Clock::TimerId> &slot, qint64 periodMs, std::function<bool()> tick);
    void cancel(std::optional<Clock::TimerId> &slot);
    void onAutosaveTick();
    void onDayCheckTick();
    QCoro::Task<void> initTemplates();
    QCoro::Task<void> openVaultAtLaunch();

    AppSettings m_settings;
    HomePageHooks m_hooks;
    Clock *m_clock;
    bool m_settingsLoaded = false;
    bool m_bootstrapping = true;
    std::optional<QString> m_vaultFolder;
    bool m_currentNoteDirty = false;
    bool m_heavyInitRunning = false;
    bool m_welcomePanelExpanded = false;
    std::optional<QString> m_lastWelcomePanelDate;
    QList<InAppReminder> m_inAppReminders;
    QString m_lastToast;
    std::optional<Clock::TimerId> m_autosaveTimer;
    std::optional<Clock::TimerId> m_dayCheckTimer;
    std::optional<Clock::TimerId> m_welcomeCollapseTimer;
    std::optional<Clock::TimerId> m_showRefreshTimer;
    std::optional<Clock::TimerId> m_updateCheckTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd

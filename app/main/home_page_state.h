#pragma once
// The state of the main window's home page as far as its start-up and own timers go:
// what initialisation wires, the launch step after the first frame (settings, window,
// last vault), the background warm-up of the vault's files, the vault templates, and
// the autosave, day-change and welcome-panel timers. Services of other areas are
// reached through hooks; a hook left empty is skipped.
#include "core/settings/app_settings.h"
#include "main/home_page_library.h"
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QFileInfo;
class QWidget;

namespace zd {

class NoteEntry;
struct CreateVaultRequest;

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
    // Note switching: the open editor writes what it holds; a note's metadata is written
    // into its index record (true when written). Empty: the application's note service.
    std::function<void()> flushCurrentEditor;
    std::function<QCoro::Task<bool>(std::shared_ptr<NoteEntry> note, bool force)> saveNoteEntry;
    // The editor's font size was changed from the keyboard; the app keeps it as its setting.
    std::function<void(double size)> setEditorFontSize;
    // Writes the welcome note into the vault just created and opens it; empty: the new
    // vault opens without one.
    std::function<QCoro::Task<void>()> writeWelcomeNote;
};

class HomePageState : public QObject, public HomePageLibrary {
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
    const HomePageHooks &hooks() const { return m_hooks; }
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
    // ---- the current note, switching and the page's save
    static constexpr qint64 kSaveDebounceMs = 800;
    const std::shared_ptr<NoteEntry> &currentNote() const { return m_currentNote; }
    // Makes `note` the current note: the open editor is flushed and a save of the left note
    // is started when it changed.
    QCoro::Task<void> switchToNote(std::shared_ptr<NoteEntry> note);
    bool switchingNote() const { return m_switchingNote; }
    int switchGeneration() const { return m_switchGeneration; }
    // Writes the current note's metadata; true when the note service wrote it. A save of a
    // note whose save is running waits for it and runs once more after it, so that no
    // change made meanwhile is lost.
    QCoro::Task<bool> save(bool force = false);
    QCoro::Task<bool> saveNote(std::shared_ptr<NoteEntry> note, bool force);
    void markDirtyAndDebounce();
    void flushCurrentEditorIfDirty();
    // The page's title field; it becomes the current note's title at its next save.
    const QString &titleField() const { return m_titleField; }
    void setTitleField(const QString &title);
    QString snapshotForCompare() const;
    const std::optional<QString> &lastOpenedNoteId() const { return m_lastOpenedNoteId; }
    std::optional<QString> lastOpenedNoteFile() const;
    QCoro::Task<void> saveLastOpenedNote(QString id);
    QCoro::Task<void> loadLastOpenedNote();
    bool saveInProgress() const;
    // Plain text of a stored note document: its blocks' texts in order, one per line, from
    // the heading `headingAnchor` names (all blocks without one), stopping once past 600
    // characters.
    // A creation time for a note without one: a date in its file name (2024-02-29 or
    // 20240229, rolled over as calendar arithmetic does), else the earlier of the file's
    // change and modification times.
    static QDateTime inferCreatedFromFileNameOrStat(const QString &noteFile, const QFileInfo &status);
    static QString extractTextFromPrimaryJson(const Json &document, const std::optional<QString> &headingAnchor = std::nullopt);

    // Runs `change` inside one rebuild; setters it calls share that rebuild.
    void rebuildWith(const std::function<void()> &change) { rebuild(change); }

    // ---- vault gates
    // Creates the very first vault from the first-run screen and opens it: none when it
    // was made, else the message for the form ("" when already reported).
    QCoro::Task<std::optional<QString>> createFirstVault(CreateVaultRequest request);
    // Makes the vault the request names and opens it, answered as createFirstVault.
    QCoro::Task<std::optional<QString>> createVaultSteps(CreateVaultRequest request);
    // Writes and opens the welcome note of the vault just created (when the build has one).
    QCoro::Task<void> openWelcomeNoteAfterFirstVault();
    // The open vault was locked for inactivity: its note list is emptied, its folder stays.
    bool autoLocked() const { return m_autoLocked; }
    void onVaultAutoLocked();
    void clearAutoLocked();

    // A short message for the user.
    void showToast(const QString &message);
    const QString &lastToast() const { return m_lastToast; }

signals:
    // One rebuild of the page.
    void rebuilt();
    void toastShown(const QString &message);
    void currentNoteChanged();
    // One run of a note's save finished (`run` counts the note's runs).
    void noteSaveRunFinished(const QString &file, int run, bool written);

protected:
    // The library's questions to its page.
    void libraryRebuild(const std::function<void()> &change) override { rebuild(change); }
    bool libraryShown() const override { return *m_alive; }
    const AppSettings &librarySettings() const override { return m_settings; }
    std::optional<QString> libraryVaultDir() const override { return m_vaultFolder; }
    std::shared_ptr<NoteEntry> libraryCurrentNote() const override { return m_currentNote; }
    QCoro::Task<bool> librarySaveCurrent() override { return save(false); }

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
    bool m_autoLocked = false;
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
    std::shared_ptr<NoteEntry> m_currentNote;
    bool m_switchingNote = false;
    int m_switchGeneration = 0;
    QString m_lastSavedSnapshot;
    QString m_titleField;
    bool m_suppressDirty = false;
    std::optional<Clock::TimerId> m_saveDebounceTimer;
    std::optional<QString> m_lastOpenedNoteId;
    // Per note file: whether a save runs, whether one more is queued behind it, and how
    // many runs have finished.
    struct SaveSlot {
        bool running = false;
        bool queued = false;
        bool queuedForce = false;
        int runs = 0;
        bool lastWritten = false;
    };
    QHash<QString, SaveSlot> m_saveSlots;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_indexStampHooked = false;
    int m_rebuildDepth = 0;
};

} // namespace zd

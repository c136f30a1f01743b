#pragma once
// The state of the main window's home page as far as its start-up and own timers go:
// what initialisation wires, the launch step after the first frame (settings, window,
// last vault), the background warm-up of the vault's files, the vault templates, and
// the autosave, day-change and welcome-panel timers. Services of other areas are
// reached through the page's host (home_page_host.h).
#include "core/settings/app_settings.h"
#include "core/settings/vault_paths.h"
#include "main/home/home_page_host.h"
#include "main/library/nav_prefs.h"
#include "main/vault/vault_session.h"
#include "ui/library/home_page_library.h"
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QFileInfo;
class QWidget;

namespace zd {

class PreparedLibraryEntries;

namespace sync {
class SyncController;
class SyncStatusService;
struct VaultLabel;
struct SyncLocalChanges;
} // namespace sync

class MultiSelectToolbar;
class NoteEntry;
class EncryptedRepo;
class StartupUnlockRequest;
class VaultPasswordPrompts;
class VaultReinit;
class HomePageGates;
class HomePageLocks;
class HomePageVaultSwitch;
class HomePageMaintenance;
class HomePageConflicts;
class HomePageNoteCreation;
class HomePageSync;
class HomePageVaultLabel;
class HomePageCloudSync;
class HomePageAi;
class HomePageTags;
class HomePageLegacyMigration;
class HomePageRepairFlows;
class NoteTabs;
struct CreateVaultRequest;
struct UnlockDialogRequest;
enum class VaultEnteredKind;
struct VaultSwitchHooks;
struct TagRemovalResult;
struct CloudSyncWizardResult;
struct MaintenanceCenterInputs;
class MaintenanceCenterPanel;
class CloudSyncJoin;
namespace sync {
class SyncClient;
}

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

    // `host` serves this state for its whole lifetime.
    HomePageState(AppSettings settingsInput, HomePageHost &host, Clock *clock = nullptr, QObject *parent = nullptr);
    HomePageHost &host() const { return *m_host; }
    // Watches the heavy warm-up's metadata slices (tests).
    void watchStatSlices(std::function<void(int sliceSize)> watcher) { m_statSliceWatcher = std::move(watcher); }
    ~HomePageState() override;

    // Wires handlers and timers; `firstFrameOf` is the view whose first frame starts the
    // launch step, the templates and the warm-up (none: they start on the event loop).
    void initState(QWidget *firstFrameOf);
    QCoro::Task<void> bootstrapOnLaunch();
    // The launch opens no vault: what a vault left behind is released and the page shows none.
    void openNoVaultAtLaunch();
    // Starts the AI secret migration after the window's first frame (at once when no window shows).
    void startAiMigrationAfterFirstFrame();
    QCoro::Task<void> runHeavyInit();
    QCoro::Task<void> reloadTemplatesForCurrentVault();
    // After the first frame: the folder chosen at start, then the open vault's own. A vault
    // opened later brings its folder in as it opens.
    QCoro::Task<void> initTemplates();
    void ensurePeriodicAutosave();
    void startCrossDayCheck();
    // Shows the welcome panel (and starts its 300-second timer) when the date changed since it
    // last showed.
    void onDayCheckTick();
    void startWelcomePanelAutoCollapse();
    void collapseWelcomePanel();
    // Reminder times for the agenda: the day and time as a person says them (the day alone
    // when all-day), and how long a passed time is overdue.
    QString formatHumanTime(qint64 timeMs, bool isAllDay = false) const;
    QString formatOverdueTime(qint64 timeMs) const;
    // The page is gone: timers stop, late answers are ignored.
    void dispose();

    const AppSettings &settings() const { return m_settings; }
    // A change of the idle minutes restarts the idle checks.
    void setSettings(const AppSettings &settings);
    // The AI start-up: keys, service and what the AI may see (home_page_ai.h).
    HomePageAi &ai() { return *m_ai; }
    bool settingsLoaded() const { return m_settingsLoaded; }
    bool bootstrapping() const { return m_bootstrapping; }
    const std::optional<QString> &vaultFolder() const { return m_vaultFolder; }
    // The open vault's store and tags; none while no vault is open (or its store is gone).
    VaultSession *session() const { return m_session && m_session->storeAlive() ? m_session.get() : nullptr; }
    void setVaultFolder(const std::optional<QString> &folder);
    // After a copy or cut the page made or saw: when the settings clear the clipboard after a
    // number of seconds, (re)starts that wait; at its end the clipboard is emptied, whatever
    // it holds then.
    void armClipClearTimer();
    bool currentNoteDirty() const { return m_currentNoteDirty; }
    void setCurrentNoteDirty(bool dirty) { m_currentNoteDirty = dirty; }
    bool heavyInitRunning() const { return m_heavyInitRunning; }
    bool welcomePanelExpanded() const { return m_welcomePanelExpanded; }
    const std::optional<QString> &lastWelcomePanelDate() const { return m_lastWelcomePanelDate; }
    void setLastWelcomePanelDate(const std::optional<QString> &date) { m_lastWelcomePanelDate = date; }
    bool shown() const { return *m_alive; }
    // ---- the current note, switching and the page's save
    static constexpr qint64 kSaveDebounceMs = 800;
    const std::shared_ptr<NoteEntry> &currentNote() const { return m_currentNote; }
    // Makes `note` the current note: the open editor is flushed and a save of the left note
    // is started when it changed.
    QCoro::Task<void> switchToNote(std::shared_ptr<NoteEntry> note);
    // No note is current any more (its note went to the trash); the editor closes.
    void clearCurrentNote();
    // The note a wiki link's title names: by title or alias, else the displayed note whose id
    // it is; none when no note has it.
    std::shared_ptr<NoteEntry> noteForWikiLink(const QString &title);
    // Makes a note of the title a wiki link named (tagged "Wikilink", in Chinese "双链"), writes it and opens it.
    QCoro::Task<void> createAndSwitchTo(QString title);
    bool switchingNote() const { return m_switchingNote; }
    int switchGeneration() const { return m_switchGeneration; }
    // Writes the current note's metadata; true when the note service wrote it. A save of a
    // note whose save is running waits for it and runs once more after it, so that no
    // change made meanwhile is lost.
    QCoro::Task<bool> save(bool force = false);
    QCoro::Task<bool> saveNote(std::shared_ptr<NoteEntry> note, bool force);
    void markDirtyAndDebounce();
    // True when the editor's Markdown export rewrote the current note's body.
    bool flushCurrentEditorIfDirty();
    // The page's title field; it becomes the current note's title at its next save.
    const QString &titleField() const { return m_titleField; }
    void setTitleField(const QString &title);
    QString snapshotForCompare() const;
    const std::optional<QString> &lastOpenedNoteId() const { return m_lastOpenedNoteId; }
    std::optional<QString> lastOpenedNoteFile() const;
    QCoro::Task<void> saveLastOpenedNote(QString id);
    QCoro::Task<void> loadLastOpenedNote();
    bool saveInProgress() const;
    // ---- the library of the open vault
    // Rebuilds the library list from the vault's index (pinned notes first, then newest),
    // then opens the last opened note when no note is shown yet. Raises the store's error
    // (refused unlock) before the list is touched.
    QCoro::Task<void> scan();
    // What an opened vault reads before its first scan (pin order, last opened note),
    // then the scan; failures are logged and leave the library as the scan left it.
    QCoro::Task<void> openVaultLibrary();
    // Readies a note listed from the index for the editor: true when its document can be
    // read; a note with its own password stays masked.
    QCoro::Task<bool> ensureNoteContentLoaded(std::shared_ptr<NoteEntry> note);
    // The user closed the last open note: a scan opens none by itself.
    bool tabClosedByUser() const { return m_tabClosedByUser; }
    void setTabClosedByUser(bool closed) { m_tabClosedByUser = closed; }
    // The main window's note tabs and their session (note_tabs.h).
    NoteTabs &tabs() { return *m_noteTabs; }

    // ---- note password locks and the auto-lock
    static constexpr qint64 kAutoLockTickMs = 20'000;
    enum class MainView { editor, graph, dizuda, topics };
    // Note passwords, re-locking and the idle watchdog (home_page_locks.h).
    HomePageLocks &locks() { return *m_locks; }
    const HomePageLocks &locks() const { return *m_locks; }
    void resetMainViewForVaultBoundary();
    MainView mainView() const { return m_mainView; }
    // Writes the welcome note into the vault that was just created and opens it.
    QCoro::Task<void> openWelcomeNoteAfterFirstVault();
    // Runs `change` inside one rebuild; setters it calls share that rebuild.
    void rebuildWith(const std::function<void()> &change) { rebuild(change); }
    // ---- opening, switching and re-opening vaults
    // True when `folder` is the open vault afterwards; see VaultReinit.
    QCoro::Task<bool> reinitForVault(QString folder, bool silent = false);
    VaultReinit &vaultReinit();
    bool vaultSwitching() const;
    // Starts, without waiting, the work over the vault's earlier master-key copies for the
    // vault just opened (home_page_legacy_keys.h); it prompts only while this page shows it.
    void startLegacyKeyCopyMaintenance(QString vaultDir);
    // The views leave the open vault: no current note (its editor hands over its edits), an
    // empty library, no pending save of the page.
    void resetViewsForVaultBoundary();
    // ---- vault passwords, style hints and tags
    // The page's vault password prompts and its session password.
    VaultPasswordPrompts &passwordPrompts();
    // Reads "style_hints.json" of the open vault: a missing file keeps the hints, a damaged
    // one empties them. Without an open vault: nothing.
    void loadStyleHints();
    const QHash<QString, QString> &styleHints() const { return m_styleHints; }
    // The tag service's side: its loading for the open vault and its hooks (home_page_tags.h).
    HomePageTags &tagService() { return *m_tags; }
    // The paper colour of a note; the whole map is written to the vault atomically. False
    // (and logged) when it could not be written.
    bool setStyleHint(const QString &noteId, const std::optional<QString> &paperColor);
    // Every tag of `entries` (purged ones left out) and how often each is used.
    void rebuildAllTagsAndFreq(const QList<std::shared_ptr<NoteEntry>> &entries);
    // The same over the library's notes (after every scan).
    void rebuildAllTagsAndFreq() { rebuildAllTagsAndFreq(notes()); }
    const QStringList &allTags() const { return m_allTags; }
    // The recent vaults that still exist, other than the open one, most recent first.
    QCoro::Task<void> refreshOtherVaults();
    const QStringList &otherVaults() const { return m_otherVaults; }
    const QHash<QString, int> &tagFrequencies() const { return m_tagFrequencies; }
    // ---- note creation (home_page_note_creation.h)
    HomePageNoteCreation &noteCreation() { return *m_noteCreation; }
    // Adds a new note's tags to the tag list (at its end) and to their usage counts.
    void updateTagsIncremental(const QStringList &tags);
    const QHash<QString, int> &tagUsage() const { return m_tagFrequencies; }
    bool currentNoteProtected() const { return m_currentNoteProtected; }
    void setCurrentNoteProtected(bool on) { m_currentNoteProtected = on; }

    // ---- vault gates, splashes and lock screens (vault_gates.h)
    // The home page's body: which one the vault state asks for (see HomePageGates).
    enum class BodyKind { bootstrapUnlock, bootstrapSplash, vaultSwitching, autoLocked, vaultGate, workspace };
    HomePageGates &gates() { return *m_gates; }
    const HomePageGates &gates() const { return *m_gates; }

    // ---- the multi-selection toolbar
    // Outside multi-selection: none. In it: `current` showing the selection's count, or a
    // new toolbar under `parent` when there is none. Its buttons select every note of the
    // vault, invert the selection of the displayed notes and leave multi-selection.
    MultiSelectToolbar *buildMultiSelectToolbar(MultiSelectToolbar *current, QWidget *parent);

    // ---- joining a vault another device syncs (home_page_cloud_sync.h)
    HomePageCloudSync &cloudSync() { return *m_cloudSync; }
    // ---- switching to another vault and creating one (vault_switch.h)
    HomePageVaultSwitch &vaultSwitch() { return *m_vaultSwitch; }
    // Sync of the open vault (home_page_sync.h).
    HomePageSync &vaultSync() { return *m_sync; }
    // The vault's display name (home_page_vault_label.h).
    HomePageVaultLabel &vaultLabel() { return *m_vaultLabel; }

    // ---- the Vault Center (home_page_maintenance.h)
    HomePageMaintenance &maintenance() { return *m_maintenance; }
    // Sync conflicts: note markers, the compare dialog, the conflict manager (home_page_conflicts.h).
    HomePageConflicts &conflicts() { return *m_conflicts; }
    // Its repair flows: sync state rebuild, unopenable index entries (home_page_repair_flows.h).
    HomePageRepairFlows &repairFlows() { return *m_repairFlows; }
    // The quiet conversion of legacy notes after a scan (home_page_legacy_migration.h).
    HomePageLegacyMigration &legacyMigration() { return *m_legacyMigration; }

    // A short message for the user.
    void showToast(const QString &message);
    // Where the page's dialogs open (the page's window).
    QWidget *dialogParent() const;
    const QString &lastToast() const { return m_lastToast; }

signals:
    // One rebuild of the page.
    void rebuilt();
    void toastShown(const QString &message);
    void currentNoteChanged();
    // One run of a note's save finished (`run` counts the note's runs).
    void noteSaveRunFinished(const QString &file, int run, bool written);
    // The idle watchdog locked the open vault (`autoLocked` is now true).
    void vaultAutoLocked();
    // Every note with its own password was locked again (child windows showing one close).
    void allNotesLocked();
    // `setSettings` changed the settings record (the open editor pane follows it).
    void settingsChanged();
    // New Note put a note at the top of the list (the search that would hide it goes).
    void newNoteListed();

protected:
    // The library's questions to its page.
    void libraryRebuild(const std::function<void()> &change) override { rebuild(change); }
    bool libraryShown() const override { return *m_alive; }
    const AppSettings &librarySettings() const override { return m_settings; }
    std::optional<QString> libraryVaultDir() const override { return m_vaultFolder; }
    std::shared_ptr<NoteEntry> libraryCurrentNote() const override { return m_currentNote; }
    QCoro::Task<bool> librarySaveCurrent() override { return save(false); }
    const NoteTagResolver &libraryTags() const override { return tagsOf(session()); }

private:
    friend class HomePageGates;
    friend class HomePageLocks;
    friend class HomePageVaultSwitch;
    friend class HomePageMaintenance;
    friend class HomePageNoteCreation;
    friend class HomePageSync;
    friend class HomePageVaultLabel;
    friend class HomePageCloudSync;
    friend class HomePageAi;
    friend class HomePageTags;
    void rebuild(const std::function<void()> &change = {});
    void warn(const QString &line) const; // a warning line, kept by the diagnostics log
    void armRepeating(std::optional<Clock::TimerId> &slot, qint64 periodMs, std::function<bool()> tick);
    void cancel(std::optional<Clock::TimerId> &slot);
    void onAutosaveTick();
    QCoro::Task<void> openVaultAtLaunch();
    bool eventFilter(QObject *watched, QEvent *event) override;

    AppSettings m_settings;
    HomePageHost *m_host;
    std::function<void(int sliceSize)> m_statSliceWatcher;
    Clock *m_clock;
    bool m_settingsLoaded = false;
    bool m_bootstrapping = true;
    std::optional<QString> m_vaultFolder;
    std::unique_ptr<VaultSession> m_session;
    // A large vault's entries made ahead for the scan (see setVaultFolder).
    std::shared_ptr<PreparedLibraryEntries> m_preparedEntries;
    bool m_currentNoteDirty = false;
    bool m_heavyInitRunning = false;
    // The templates folder was chosen at start: a vault opened from now on brings its own.
    bool m_templatesReady = false;
    bool m_welcomePanelExpanded = false;
    std::optional<QString> m_lastWelcomePanelDate;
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
    std::unique_ptr<VaultPasswordPrompts> m_passwordPrompts;
    std::unique_ptr<HomePageCloudSync> m_cloudSync;
    VaultReinit *m_reinit = nullptr;
    QHash<QString, QString> m_styleHints;
    QStringList m_allTags;
    QStringList m_otherVaults;
    QHash<QString, int> m_tagFrequencies;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<HomePageSync> m_sync;
    // Note locks and the auto-lock.
    std::unique_ptr<HomePageLocks> m_locks;
    bool m_activityFilterInstalled = false;
    // Empties the clipboard a set time after the last copy (the security setting).
    std::optional<Clock::TimerId> m_clipClearTimer;
    MainView m_mainView = MainView::editor;
    bool m_graphViewBuilt = false;
    bool m_dizudaPaneBuilt = false;
    bool m_topicsPaneBuilt = false;
    bool m_topicsSidePanelOpen = false;
    bool m_indexStampHooked = false;
    int m_rebuildDepth = 0;
    bool m_currentNoteProtected = false;
    bool m_tabClosedByUser = false;
    // Vault gates and lock screens.
    std::unique_ptr<HomePageGates> m_gates;
    std::unique_ptr<HomePageVaultSwitch> m_vaultSwitch;
    std::unique_ptr<HomePageMaintenance> m_maintenance;
    std::unique_ptr<HomePageNoteCreation> m_noteCreation;
    std::unique_ptr<HomePageVaultLabel> m_vaultLabel;
    std::unique_ptr<HomePageAi> m_ai;
    std::unique_ptr<HomePageTags> m_tags;
    NoteTabs *m_noteTabs = nullptr;
    std::unique_ptr<HomePageLegacyMigration> m_legacyMigration;
    std::unique_ptr<HomePageRepairFlows> m_repairFlows;
    std::unique_ptr<HomePageConflicts> m_conflicts;
};

// The background warm-up's file helpers: the ".md" files under a vault folder (none when it
// is not a folder), that listing on a pool thread, and a stat of each path on one.
QStringList scanMdFiles(const QString &vaultPath);
QCoro::Task<QStringList> scanMdFilesInWorker(QString vaultPath);
QCoro::Task<void> batchStatInWorker(QStringList paths);
// A creation time for a note without one: a date in its file name (2024-02-29 or
// 20240229, rolled over as calendar arithmetic does), else the earlier of the file's
// change and modification times.
QDateTime inferCreatedFromFileNameOrStat(const QString &noteFile, const QFileInfo &status);

} // namespace zd

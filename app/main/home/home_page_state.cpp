/*
 * Runs the home page's state: launch, the open vault's session, the current note and its saves,
 * and the timers around them. initState hooks the page up and, after the first frame, starts
 * bootstrapOnLaunch, which loads settings and opens the last vault. Edits pass through
 * markDirtyAndDebounce to save and saveNote, which lets one write per note run at a time, while
 * switchToNote saves the note being left before the next becomes current. Much of the work is
 * coroutines, so code resumed after a wait checks the shared m_alive flag before it touches the
 * page; dispose clears that flag first.
 */
#include "main/home/home_page_state.h"
#include "main/home/home_page_conflicts.h"

#include "services/demo_vault/demo_vault_installer.h"
#include "main/home/home_page_inbound.h"
#include "main/startup/launch_context.h"
#include "main/vault/cloud_sync_join.h"
#include "l10n/localization_scope.h"

#include "core/sync/sync_controller.h"
#include "core/sync/sync_status.h"

#include "core/settings/settings_service.h"
#include "core/settings/vault_paths.h"
#include "import/notes_package_import.h"
#include "main/home/home_page_locks.h"
#include "main/vault/vault_gates.h"
#include "main/vault/vault_switch.h"
#include "main/home/home_page_maintenance.h"
#include "main/home/home_page_note_creation.h"
#include "main/home/home_page_sync.h"
#include "main/home/home_page_cloud_sync.h"
#include "main/home/home_page_vault_label.h"
#include "main/home/home_page_ai.h"
#include "main/home/home_page_tags.h"
#include "main/startup/app_startup.h"
#include "main/startup/error_handlers.h"
#include "main/library/library_scan.h"
#include "main/library/library_tags.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_password_prompts.h"
#include "main/vault/vault_prompt_dialogs.h"
#include "main/vault/vault_reinit.h"
#include "core/tags/tag_service.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "models/note/legacy_note_text.h"
#include "main/home/note_tabs.h"
#include "main/home/home_page_legacy_migration.h"
#include "main/home/home_page_repair_flows.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDebug>
#include "utils/detached_task.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// The note service's index-stamp hook of one page; the page removes it only while it is its own.
struct IndexStampHook {
    // A plain pointer, so the hook must leave the note service before the page goes; dispose sees
    // to that.
    HomePageState *page;
    void operator()(const QString &noteId, qint64 updatedMs) const { page->onNoteIndexStamped(noteId, updatedMs); }
};

} // namespace

// The helpers receive the page while it is still being built, so their constructors may keep the
// reference but must not use members initialised after them. A null clock means the system clock;
// one passed in is not owned and has to outlive the page's timers. The note tabs are a QObject
// child of the page, the other helpers are held by unique_ptr.
HomePageState::HomePageState(AppSettings settingsInput, HomePageHost &host, Clock *clock, QObject *parent)
    : QObject(parent), HomePageLibrary(clock), m_settings(std::move(settingsInput)), m_host(&host),
      m_clock(clock ? clock : &Clock::system()), m_cloudSync(std::make_unique<HomePageCloudSync>(*this)),
      m_sync(std::make_unique<HomePageSync>(*this)),
      m_locks(std::make_unique<HomePageLocks>(*this)),
      m_gates(std::make_unique<HomePageGates>(*this)), m_vaultSwitch(std::make_unique<HomePageVaultSwitch>(*this)),
      m_maintenance(std::make_unique<HomePageMaintenance>(*this)),
      m_noteCreation(std::make_unique<HomePageNoteCreation>(*this)),
      m_vaultLabel(std::make_unique<HomePageVaultLabel>(*this)), m_ai(std::make_unique<HomePageAi>(*this)),
      m_tags(std::make_unique<HomePageTags>(*this)), m_noteTabs(new NoteTabs(*this, this)),
      m_legacyMigration(std::make_unique<HomePageLegacyMigration>(*this, *m_clock)),
      m_repairFlows(std::make_unique<HomePageRepairFlows>(*this)),
      m_conflicts(std::make_unique<HomePageConflicts>(*this)) {
    m_host->m_state = this;
}

// dispose may have run already when the page was closed; the second call then returns at its first
// check.
HomePageState::~HomePageState() { dispose(); }

// Ends the page's activity once, however often it is called. The flag falls before anything is
// taken down, so a timer callback or coroutine that comes back during or after the teardown sees a
// dead page and returns.
void HomePageState::dispose() {
    if (!*m_alive)
        return;
    *m_alive = false;
    for (auto *slot : {&m_autosaveTimer, &m_dayCheckTimer, &m_welcomeCollapseTimer, &m_showRefreshTimer, &m_updateCheckTimer,
                       &m_saveDebounceTimer})
        cancel(*slot);
    m_locks->dispose();
    m_gates->dispose();
    if (m_activityFilterInstalled && qApp)
        qApp->removeEventFilter(this);
    m_activityFilterInstalled = false;
    disposeLibrary();
    m_sync->dispose();
    if (m_indexStampHooked) {
        // The note service is shared by the process, so a page opened later may have put its own
        // hook here. target gives null for a function of another type, and the page comparison
        // keeps another page's hook in place.
        auto &hook = NoteService::instance().onNoteIndexStamped;
        if (const auto *own = hook.target<IndexStampHook>(); own && own->page == this)
            hook = nullptr;
        m_indexStampHooked = false;
    }
}

// Applies a change and announces it once. A rebuild called inside change raises the depth from 1
// to 2 and brings it back to 1, which emits nothing; the outer call then reaches 0 and emits
// rebuilt after both changes are in place. Without a change it only asks for a redraw.
void HomePageState::rebuild(const std::function<void()> &change) {
    // Changes made inside another change's rebuild are drawn by that one.
    ++m_rebuildDepth;
    if (change)
        change();
    if (--m_rebuildDepth == 0)
        emit rebuilt();
}

void HomePageState::showToast(const QString &message) {
    if (!*m_alive)
        return;
    m_lastToast = message;
    emit toastShown(message);
}

void HomePageState::warn(const QString &line) const { qWarning().noquote() << line; }

// The slot is emptied even when it held no timer, so callers can cancel without asking first.
void HomePageState::cancel(std::optional<Clock::TimerId> &slot) {
    if (slot)
        m_clock->cancelTimer(*slot);
    slot.reset();
}

// Builds a repeating timer from single shots: each firing runs tick and arms the next shot only
// when tick returned true. The period therefore starts again after tick has returned. The slot is
// captured by reference and written on later firings, so it must be a member of the page, never a
// local of the caller.
void HomePageState::armRepeating(std::optional<Clock::TimerId> &slot, qint64 periodMs, std::function<bool()> tick) {
    cancel(slot);
    const auto alive = m_alive;
    slot = m_clock->startTimer(periodMs, [this, alive, &slot, periodMs, tick] {
        if (!*alive)
            return;
        // The fired id is dropped before tick runs, so a cancel from within tick does not act on a
        // timer that has already gone off.
        slot.reset();
        if (tick())
            armRepeating(slot, periodMs, tick);
    });
}

// Each call starts the wait anew, so the clipboard is emptied the set number of seconds after the
// last call: with 30 seconds set and calls at 0 and 20, it happens at 50. Zero or a negative
// setting turns the clearing off, though a timer armed before keeps running.
void HomePageState::armClipClearTimer() {
    const int seconds = m_settings.clearClipboardAfterSeconds;
    if (seconds <= 0)
        return;
    cancel(m_clipClearTimer);
    const auto alive = m_alive;
    m_clipClearTimer = m_clock->startTimer(qint64(seconds) * 1000, [this, alive] {
        if (!*alive)
            return;
        m_clipClearTimer.reset();
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(QString());
    });
}

// Makes folder the open vault, or none when it is empty of a value. A session is built only when
// the file service holds a store as well, so the store has to be opened before this call;
// otherwise m_session stays null and readers of it must cope with that.
void HomePageState::setVaultFolder(const std::optional<QString> &folder) {
    // A large vault's entries are made ahead on helpers of the pool while the page switches
    // to it; the scan takes them when its store's list is still the same.
    m_preparedEntries.reset();
    // The folder with the store the file service holds now is the open vault's session; the
    // one before goes, and with it its tags.
    if (m_session)
        m_session->tags().unload();
    // The tags are unloaded through the session, so this reset has to come after it. The tag
    // service itself is shared and lives on for the next session.
    m_session.reset();
    if (EncryptedRepo *repo = EncryptedRepo::currentOrNull(); repo && folder) {
        m_session = std::make_unique<VaultSession>(*repo, *folder, TagService::instance());
        m_preparedEntries = PreparedLibraryEntries::startForStore(*repo, *folder);
    }
    // The folder changes only after the session has been replaced, so whoever redraws on rebuilt
    // finds folder and session of the same vault.
    rebuild([&] {
        m_vaultFolder = folder;
        m_locks->setAutoLocked(false);
    });
    // The tags belong to the open vault only: a new folder loads its own.
    // Staging folders a notes-package import left when it was cut short go first.
    if (folder) {
        sweepStaleImportStaging(*folder);
        m_tags->loadTagStyles(*folder);
        // Its templates folder becomes the one in use (before the start-up choice, that
        // choice picks it up when it ends).
        if (m_templatesReady)
            runDetachedTask(reloadTemplatesForCurrentVault(), QStringLiteral("[HomePageState] the vault's templates"));
    }
}

// Hooks the page to the shared services and starts its timers at once, but leaves the launch work
// until the first frame is out. firstFrameOf is the widget whose frame is waited for; null means
// there is none to wait for.
void HomePageState::initState(QWidget *firstFrameOf) {
    m_settingsLoaded = true; // the page's settings input, given at construction
    m_host->loadNavPrefs();
    // The library hears the note service's index stamps and tells the assistant whether
    // hidden notes are shown.
    NoteService::instance().onNoteIndexStamped = IndexStampHook{this};
    m_indexStampHooked = true;
    if (libraryServices().setAiNoteVisibility)
        libraryServices().setAiNoteVisibility(showHidden());

    const auto alive = m_alive;
    m_updateCheckTimer = m_clock->startTimer(kUpdateCheckDelayMs, [this, alive] {
        if (!*alive)
            return;
        m_updateCheckTimer.reset();
        m_host->startUpdateCheck();
    });
    ensurePeriodicAutosave();
    m_locks->startAutoLockWatchdog();
    // Notes packages opened with the application reach this page.
    wireInboundService(*this, InboundFileService::instance(), launchArgs());

    // After the first frame: A (window registry, launch step), B (templates),
    // C (warm-up), D (global commands), each started and left running.
    auto afterFirstFrame = [this, alive] {
        if (!*alive)
            return;
        // The lambda captures nothing and takes what it needs as parameters: parameters are copied
        // into the coroutine's frame, while captures would vanish with the temporary lambda at the
        // first wait. The same form is used for the other tasks left running here.
        [](HomePageState *self, std::shared_ptr<bool> guard) -> QCoro::Task<void> {
            // A failed cleanup is only logged, and the launch goes on without it.
            try {
                co_await self->m_host->cleanupStaleWindowRegistry();
            } catch (const std::exception &e) {
                self->warn(QStringLiteral("[HomePageState] cleanupStaleWindowRegistry failed: ") + errorMessage(e));
            }
            if (!*guard)
                co_return;
            try {
                // An exception from opening the vault passes through bootstrapOnLaunch and ends
                // here as a reported platform error, since nobody awaits this task.
                co_await self->bootstrapOnLaunch();
            } catch (const std::exception &e) {
                reportPlatformError(errorMessage(e), currentStackTrace());
            } catch (...) {
                reportPlatformError(QStringLiteral("unknown error"), currentStackTrace());
            }
        }(this, alive);
        [](HomePageState *self) -> QCoro::Task<void> { co_await self->initTemplates(); }(this);
        // The tasks begin to run as soon as they are called, up to their first wait, so an earlier
        // one may already have closed the page. Hence the check before each further step.
        if (*alive)
            [](HomePageState *self) -> QCoro::Task<void> { co_await self->runHeavyInit(); }(this);
        if (*alive)
            m_host->bindGlobalCommands();
        if (*alive)
            m_host->offerFirstStartTour();
    };
    // With no widget, a zero timer runs the work on the next turn of the event loop, after
    // initState has returned. The page is the timer's context, so Qt drops the call if the page is
    // destroyed before then.
    if (firstFrameOf)
        runAfterFirstFrame(*firstFrameOf, afterFirstFrame);
    else
        QTimer::singleShot(0, this, afterFirstFrame);
}

void HomePageState::startAiMigrationAfterFirstFrame() {
    const auto alive = m_alive;
    auto migrate = [this, alive] {
        if (!*alive)
            return;
        // Only the host is handed over, and a failure is logged with qWarning rather than the
        // page's warn, because the page may be gone when the wait ends.
        [](HomePageHost *host) -> QCoro::Task<void> {
            try {
                co_await host->migrateAiKeysAndConnections();
            } catch (const std::exception &e) {
                qWarning().noquote() << "[HomePageState] bootstrapOnLaunch: AI secret migration failed (non-fatal): " + errorMessage(e);
            }
        }(m_host);
    };
    // The AI keys move to the keychain and the AI service starts once the window's first
    // frame is out: nothing on it waits for them, and the keychain's library loads then.
    const auto *page = qobject_cast<const QWidget *>(parent());
    // A page without a parent widget, or one whose window is not visible, has no frame to wait
    // for, so the migration starts directly.
    QWidget *top = page ? page->window() : nullptr;
    if (top && top->isVisible())
        runAfterFirstFrame(*top, std::move(migrate));
    else
        migrate();
}

// The launch sequence: settings, window layout, showing the window, access to bookmarked folders,
// then the vault. The order matters: the vault step reads the loaded settings, and the folders
// need their access before they are looked at. Failures of the settings, the API server and the
// window are logged and the launch continues.
QCoro::Task<void> HomePageState::bootstrapOnLaunch() {
    const auto alive = m_alive;
    m_host->cleanupSecureTempOrphans();

    AppSettings loaded;
    try {
        loaded = co_await m_host->loadSettings();
    } catch (const std::exception &e) {
        warn(QStringLiteral("[HomePageState] bootstrapOnLaunch: settings unreadable, defaults used: ") + errorMessage(e));
        // Defaults replace whatever a failed load left, and also the settings given at
        // construction.
        loaded = AppSettings();
    }
    if (!*alive)
        co_return;
    m_settings = loaded;
    m_settingsLoaded = true;
    rebuild();

    try {
        m_host->updateAgentApiServer();
    } catch (const std::exception &e) {
        warn(QStringLiteral("[HomePageState] bootstrapOnLaunch: non-critical init failed: ") + errorMessage(e));
    }

    co_await m_host->restoreWindowLayout();
    if (!*alive)
        co_return;

    try {
        m_host->showAndFocusWindow();
        // The counter is shared because armRepeating copies the tick function each time it arms
        // again; the copies must count on together.
        auto ticks = std::make_shared<int>(0);
        armRepeating(m_showRefreshTimer, kShowRefreshMs, [this, ticks] {
            ++*ticks;
            // With a limit of 3, ticks 1 to 3 rebuild and tick 4 returns false, which ends the
            // timer.
            if (*ticks > kShowRefreshRebuilds)
                return false;
            rebuild();
            return true;
        });
    } catch (const std::exception &e) {
        warn(QStringLiteral("[HomePageState] bootstrapOnLaunch: window show/focus failed: ") + errorMessage(e));
    }
    startAiMigrationAfterFirstFrame();

    // The page may be gone after each wait (the window closed during the launch): its
    // host and members are checked for life before they are touched again.
    co_await m_host->beginScopedAccessForAllBookmarks();
    if (!*alive)
        co_return;
    // Awaited into a local: g++ 12 mishandles a co_await inside a condition.
    bool sandboxed = false;
    sandboxed = co_await m_host->isMacSandbox();
    if (!*alive)
        co_return;
    if (sandboxed)
        co_await m_host->checkSandboxMigration();
    if (!*alive)
        co_return;

    try {
        co_await openVaultAtLaunch();
    } catch (...) {
        // m_bootstrapping falls on both ways out. While it is set, passwordPrompts sends unlock
        // requests to the start-up screen, so leaving it set after a failure would keep later
        // prompts off the normal dialog.
        if (*alive)
            rebuild([this] { m_bootstrapping = false; });
        throw;
    }
    if (*alive)
        rebuild([this] { m_bootstrapping = false; });
}

// Opens the last used vault when the settings ask for it and its folder is there; in the other
// cases the page starts with no vault.
QCoro::Task<void> HomePageState::openVaultAtLaunch() {
    const auto alive = m_alive;
    if (m_settings.openLastVaultOnLaunch) {
        const std::optional<QString> last = co_await m_host->lastUsedVault();
        if (last && !last->isEmpty()) {
            // Access to the folder is asked for before isDir, since a sandboxed application may
            // not see the folder without it.
            co_await m_host->beginScopedAccess(*last);
            if (*alive && QFileInfo(*last).isDir()) {
                co_await m_host->setupVault(*last);
                // A vault that opened starts the idle checks afresh.
                if (*alive && m_vaultFolder) {
                    m_locks->setAutoLocked(false);
                    m_locks->startAutoLockWatchdog();
                }
                // This returns even when setupVault ended without an open vault, for example after
                // a cancelled password; openNoVaultAtLaunch covers only the cases where no vault
                // was tried.
                co_return;
            }
        }
    }
    if (!*alive)
        co_return;
    openNoVaultAtLaunch();
}

// Host leftovers, folder and session all go, so that nothing on the page still refers to a vault.
// The tags are unloaded before the session that gives access to them is reset.
void HomePageState::openNoVaultAtLaunch() {
    m_host->releaseVaultLeftovers();
    rebuild([this] {
        m_vaultFolder.reset();
        m_currentNoteDirty = false;
    });
    if (m_session)
        m_session->tags().unload();
    m_session.reset();
}

QStringList scanMdFiles(const QString &vaultPath) {
    QStringList out;
    if (!QFileInfo(vaultPath).isDir())
        return out;
    // Hidden files count and symbolic links do not, which also keeps a link back to a parent
    // folder from being followed in circles.
    QDirIterator it(vaultPath, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The name is lowered for the test only, so README.MD is listed under its real path. A
        // missing folder gives an empty list, not an error.
        if (it.fileName().toLower().endsWith(QLatin1String(".md")))
            out << path;
    }
    return out;
}

QCoro::Task<QStringList> scanMdFilesInWorker(QString vaultPath) {
    // The worker is started in a statement of its own: a temporary inside a co_await
    // expression is not safe with this compiler.
    QFuture<QStringList> listing = QtConcurrent::run([path = vaultPath] { return scanMdFiles(path); });
    co_return co_await listing;
}

QCoro::Task<void> batchStatInWorker(QStringList paths) {
    // The list is captured by value, as the worker reads it on another thread. The sizes and times
    // are thrown away: reading them once is the purpose, so that the system has the files'
    // metadata at hand for later reads.
    QFuture<void> stat = QtConcurrent::run([copied = paths] {
        for (const QString &p : copied) {
            QFileInfo info(p);
            info.refresh();
            (void)info.size();
            (void)info.lastModified();
        }
    });
    co_await stat;
}

// Warms up the open vault's note files in slices, with the listing and reading done on workers. A
// call made while one is running returns at once; without an open vault there is nothing to read.
QCoro::Task<void> HomePageState::runHeavyInit() {
    if (m_heavyInitRunning)
        co_return;
    m_heavyInitRunning = true;
    const auto alive = m_alive;
    try {
        if (m_vaultFolder) {
            const QStringList paths = co_await scanMdFilesInWorker(*m_vaultFolder);
            for (qsizetype start = 0; start < paths.size() && *alive; start += kStatSlice) {
                // The short sleep returns to the event loop between slices, so the window stays
                // responsive in a large vault. The page may close during it, hence the check that
                // follows.
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                if (!*alive)
                    break;
                // mid stops at the end of the list: with a slice of 100, 250 paths give slices of
                // 100, 100 and 50.
                const QStringList slice = paths.mid(start, kStatSlice);
                if (m_statSliceWatcher)
                    m_statSliceWatcher(static_cast<int>(slice.size()));
                co_await batchStatInWorker(slice);
            }
            if (*alive)
                rebuild();
        }
    } catch (const std::exception &e) {
        warn(QStringLiteral("[HomePageState] runHeavyInit failed: ") + errorMessage(e));
    }
    // The flag is cleared after a failure too, or no later warm-up could start.
    if (*alive)
        m_heavyInitRunning = false;
}

QCoro::Task<void> HomePageState::initTemplates() {
    const auto alive = m_alive;
    try {
        if (m_vaultFolder) {
            const QString folder = QDir(*m_vaultFolder).filePath(QStringLiteral("templates"));
            co_await m_host->loadTemplatesFromFolder(folder);
        }
        if (!*alive)
            co_return;
        co_await m_host->initPersistentTemplateDir();
        if (!*alive)
            co_return;
        // From here on setVaultFolder loads the templates of a new vault itself. The reload below
        // picks up a vault that was opened while the start-up steps were waiting and so skipped
        // its own.
        m_templatesReady = true;
        co_await reloadTemplatesForCurrentVault();
    } catch (const std::exception &e) {
        // Set on failure as well, so a start-up problem does not stop vaults opened later from
        // loading their templates.
        if (*alive)
            m_templatesReady = true;
        qWarning().noquote() << QStringLiteral("[HomePageState] initTemplates failed: ") + errorMessage(e);
    }
}

// Loads the templates of the vault that is open now, creating the folder first when it is missing.
// A folder that cannot be created is logged and the load is still tried; an existing one is left
// as it is, even without its two subfolders.
QCoro::Task<void> HomePageState::reloadTemplatesForCurrentVault() {
    if (!m_vaultFolder)
        co_return;
    const QDir templates(QDir(*m_vaultFolder).filePath(QStringLiteral("templates")));
    if (!templates.exists() && (!makeOwnerOnlyPath(templates.filePath(QStringLiteral("full"))) ||
                                !makeOwnerOnlyPath(templates.filePath(QStringLiteral("snippet")))))
        qWarning().noquote() << QStringLiteral("[HomePageState] cannot create the vault's templates folder ") + templates.path();
    const QString folder = templates.path();
    co_await m_host->loadTemplatesFromFolder(folder);
}

void HomePageState::ensurePeriodicAutosave() {
    armRepeating(m_autosaveTimer, kAutosaveMs, [this] {
        onAutosaveTick();
        return true;
    });
}

// Saves through the host when the current note has unsaved edits. A save that fails or writes
// nothing leaves the dirty flag set, so the next tick tries again.
void HomePageState::onAutosaveTick() {
    if (!*m_alive || !m_currentNoteDirty)
        return;
    [](HomePageState *self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        bool saved = false;
        try {
            saved = co_await self->m_host->saveCurrentNote();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[HomePageState] onAutosaveTick: save failed: " + errorMessage(e);
        }
        // The result is used only while the page lives; self may point to a destroyed page after
        // the wait.
        if (saved && *alive)
            self->m_currentNoteDirty = false;
    }(this, m_alive);
}

void HomePageState::startCrossDayCheck() {
    armRepeating(m_dayCheckTimer, kDayCheckMs, [this] {
        onDayCheckTick();
        return true;
    });
}

// Opens the welcome panel when the date differs from the one last recorded. The date is in local
// time and comes from the first ten characters of the ISO form: 2024-03-09T08:15:00 gives
// 2024-03-09.
void HomePageState::onDayCheckTick() {
    const QString today =
        QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()).toString(Qt::ISODate).left(10);
    if (m_lastWelcomePanelDate == today)
        return;
    // Recorded before saveNavPrefs, so the host saves with the new date already in place, and
    // further ticks on the same day stop at the comparison.
    m_lastWelcomePanelDate = today;
    m_host->saveNavPrefs();
    rebuild([this] { m_welcomePanelExpanded = true; });
    startWelcomePanelAutoCollapse();
}

// Starting it again replaces the running countdown, so the panel gets the full time after each
// expansion.
void HomePageState::startWelcomePanelAutoCollapse() {
    cancel(m_welcomeCollapseTimer);
    const auto alive = m_alive;
    m_welcomeCollapseTimer = m_clock->startTimer(kWelcomeCollapseMs, [this, alive] {
        if (!*alive)
            return;
        m_welcomeCollapseTimer.reset();
        if (m_welcomePanelExpanded)
            rebuild([this] { m_welcomePanelExpanded = false; });
    });
}

void HomePageState::collapseWelcomePanel() {
    cancel(m_welcomeCollapseTimer);
    if (m_welcomePanelExpanded)
        rebuild([this] { m_welcomePanelExpanded = false; });
}

// ---------------------------------------------------------------- note switching and saving

bool HomePageState::flushCurrentEditorIfDirty() {
    return m_host->flushCurrentEditor();
}

void HomePageState::setTitleField(const QString &title) {
    m_titleField = title;
    // The field takes the text in any case, but the note changes only for a real edit: filling the
    // field under m_suppressDirty, or with the title the note already has, must not mark it dirty.
    if (!m_suppressDirty && m_currentNote && m_currentNote->title() != title) {
        m_currentNote->setTitle(title);
        markDirtyAndDebounce();
    }
}

// Records an edit and puts off the save until the typing pauses: each edit cancels the pending
// timer and starts a new one, so a run of edits with gaps shorter than kSaveDebounceMs leads to
// one save after the last. The timer saves whichever note is current when it fires, which is why
// leaving a note cancels it.
void HomePageState::markDirtyAndDebounce() {
    if (m_suppressDirty || !*m_alive)
        return;
    m_currentNoteDirty = true;
    m_noteTabs->noteEdited();
    cancel(m_saveDebounceTimer);
    const auto alive = m_alive;
    m_saveDebounceTimer = m_clock->startTimer(kSaveDebounceMs, [this, alive] {
        if (!*alive)
            return;
        m_saveDebounceTimer.reset();
        [](HomePageState *self) -> QCoro::Task<void> {
            try {
                co_await self->save();
            } catch (const std::exception &e) {
                qWarning().noquote() << "[HomePageState] debounced save failed: " + errorMessage(e);
            }
        }(this);
    });
}

QString HomePageState::snapshotForCompare() const {
    if (!m_currentNote)
        return QString();
    // A fingerprint of the note as text, compared with the one kept at the last save. It goes
    // through the session's tags, so it is meant for comparing states of a note within one open
    // vault.
    return QString::number(computeNoteFingerprint(*m_currentNote, tagsOf(m_session.get())));
}

bool HomePageState::saveInProgress() const {
    // value reads a copy and adds no slot for a note that has never been saved.
    return m_currentNote && m_saveSlots.value(m_currentNote->file()).running;
}

// Saves the current note when its fingerprint differs from the last saved one, or regardless with
// force. False means that nothing was written, which covers an unchanged note as well as a failed
// save.
QCoro::Task<bool> HomePageState::save(bool force) {
    const std::shared_ptr<NoteEntry> note = m_currentNote;
    if (!note)
        co_return false;
    if (note->masked()) {
        qDebug().noquote() << QStringLiteral("[HomePageState] save: a masked note is not saved");
        m_currentNoteDirty = false;
        co_return false;
    }
    const QString snapshot = snapshotForCompare();
    if (!force && snapshot == m_lastSavedSnapshot) {
        m_currentNoteDirty = false;
        co_return false;
    }
    const auto alive = m_alive;
    const bool written = co_await saveNote(note, force);
    if (!*alive)
        co_return written;
    // The user may have switched notes during the wait; the snapshot and the dirty flag then
    // belong to another note and are left alone.
    if (written && m_currentNote == note) {
        m_lastSavedSnapshot = snapshotForCompare();
        m_currentNoteDirty = false;
    }
    co_return written;
}

// Writes one note through the host, with a slot per file that keeps two writes of the same note
// from overlapping. Failures do not throw: they show a toast and return false. A masked note is
// refused, as its real text is not loaded.
QCoro::Task<bool> HomePageState::saveNote(std::shared_ptr<NoteEntry> note, bool force) {
    if (!note || note->masked())
        co_return false;
    const auto alive = m_alive;
    const QString file = note->file();
    // The title field belongs to the note that is current now: it is taken before anything
    // waits, so that a switch right after keeps it with its own note.
    if (note == m_currentNote && !m_titleField.trimmed().isEmpty())
        note->meta().title = m_titleField.trimmed();
    SaveSlot &slot = m_saveSlots[file];
    if (slot.running) {
        // One save per note runs at a time; a save asked for meanwhile runs once after it,
        // whatever changed in between included.
        slot.queued = true;
        slot.queuedForce = slot.queuedForce || force;
        // The run under way will end as runs + 1 and may have missed the latest edits, so the
        // caller waits for the one after it. With 3 runs finished, run 4 is being written and the
        // wait ends at 5. Callers arriving during the same run share that one extra run.
        const int target = slot.runs + 2;
        // The signal is sent for saves of any note, so the loop looks at this file's count again
        // after each wake-up.
        while (*alive && m_saveSlots.value(file).runs < target)
            co_await qCoro(this, &HomePageState::noteSaveRunFinished);
        co_return *alive && m_saveSlots.value(file).lastWritten;
    }
    slot.running = true;
    // The first caller stays in the loop for a queued run too, and returns the outcome of the last
    // run it made.
    bool runForce = force;
    bool written = false;
    while (true) {
        try {
            written = co_await m_host->saveNoteEntry(note, runForce);
        } catch (const std::exception &e) {
            written = false;
            qWarning().noquote() << "[HomePageState] save of " + file + " failed: " + errorMessage(e);
        }
        if (!*alive)
            co_return written;
        // Looked up again rather than using the reference from before the wait: saves of other
        // notes may have added slots meanwhile, and that can move the entries of the container.
        SaveSlot &s = m_saveSlots[file];
        ++s.runs;
        s.lastWritten = written;
        const bool again = s.queued;
        runForce = s.queuedForce;
        s.queued = false;
        s.queuedForce = false;
        // running stays set when another run follows, so a save asked for between the two is
        // queued instead of starting a second write.
        if (!again)
            s.running = false;
        if (!written)
            showToast(S::current().home_save_failed_tap_to_retry());
        // Sent after the slot is up to date, because the waiting callers read runs and lastWritten
        // from it as soon as they wake.
        emit noteSaveRunFinished(file, s.runs, written);
        if (!again)
            break;
    }
    co_return written;
}

// Leaves the current note, unlocks the new one if it is masked, then makes it current. Calls for
// no note, for the note already open or during another switch do nothing. The save of the note
// being left is not waited for, so its failure does not hold up the switch.
QCoro::Task<void> HomePageState::switchToNote(std::shared_ptr<NoteEntry> note) {
    if (!note || m_switchingNote)
        co_return;
    if (m_currentNote && m_currentNote->file() == note->file())
        co_return;
    const auto alive = m_alive;
    // Leave the current note: its editor writes what it holds, and a save of its metadata
    // starts when it changed.
    const bool exported = flushCurrentEditorIfDirty();
    ++m_switchGeneration;
    if (const std::shared_ptr<NoteEntry> left = m_currentNote) {
        if (left->dirty() || m_currentNoteDirty || exported) {
            cancel(m_saveDebounceTimer);
            // The task runs up to its first wait right here, so saveNote takes the title field
            // while this note is still the current one.
            [](HomePageState *self, std::shared_ptr<NoteEntry> n) -> QCoro::Task<void> {
                try {
                    co_await self->saveNote(n, false);
                } catch (const std::exception &e) {
                    qWarning().noquote() << "[HomePageState] save on leaving a note failed: " + errorMessage(e);
                }
            }(this, left);
        }
        // With the cache policy none, a note with its own password is masked again on leaving and
        // its cached content dropped. This follows the start of the save, because saveNote turns a
        // masked note away.
        if (m_settings.npCachePolicy == QLatin1String("none") && left->meta().hasNp) {
            left->setMasked(true);
            FileService::instance().clearSessionCache(left->id());
            NoteService::instance().clearPrimaryJsonCache(left->id());
        }
    }
    // Set before the password prompt below can wait, so a second switch asked for meanwhile is
    // refused. The ways out on a living page clear it again.
    rebuild([this] { m_switchingNote = true; });
    if (note->masked()) {
        // A masked note opens once its note password is given; cancelled, the previous
        // note stays current.
        const std::optional<QString> opened = co_await m_locks->unlockMaskedNote(note);
        if (!*alive)
            co_return;
        if (!opened || note->masked()) {
            rebuild([this] { m_switchingNote = false; });
            co_return;
        }
        // The text read, or none for a note the editor reads from its stored document: either
        // way the list's placeholder goes, or every draft of the note would be refused.
        note->setBodyFromLoad(*opened);
    }
    note->setDirty(false);
    m_currentNote = note;
    // Taken after m_currentNote has changed, as the fingerprint is made from the current note. It
    // is the state that later saves compare with.
    m_lastSavedSnapshot = snapshotForCompare();
    m_currentNoteDirty = false;
    // Notes with a password of their own and hidden notes are not recorded, so their ids do not
    // end up in the plain last-opened file in the vault folder.
    if (!note->meta().hasNp && !note->meta().hidden)
        saveLastOpenedNote(note->id());
    m_suppressDirty = true;
    m_titleField = note->title();
    m_suppressDirty = false;
    if (!*alive)
        co_return;
    // The switch is marked as finished before currentNoteChanged goes out, so a listener that asks
    // for another note is not refused.
    rebuild([this] { m_switchingNote = false; });
    emit currentNoteChanged();
}

// Guesses a note's creation time: a date in the file name wins, read as local midnight, first with
// dashes and then as eight digits in a row. Without one, the earlier of the file's two change
// times is used.
QDateTime inferCreatedFromFileNameOrStat(const QString &noteFile, const QFileInfo &status) {
    // Only the part before the last dot is searched. A name that begins with its only dot is kept
    // whole, as the dot is then at position 0.
    QString name = QFileInfo(noteFile).fileName();
    if (const int dot = int(name.lastIndexOf(QLatin1Char('.'))); dot > 0)
        name = name.left(dot);
    static const QRegularExpression dashed(QStringLiteral(R"((\d{4})-(\d{2})-(\d{2}))"));
    static const QRegularExpression packed(QStringLiteral(R"((\d{4})(\d{2})(\d{2}))"));
    QRegularExpressionMatch m = dashed.match(name);
    if (!m.hasMatch())
        m = packed.match(name);
    if (m.hasMatch()) {
        // Months and days are added to 1 January, so values out of range roll over instead of
        // giving an invalid date: 2024-02-31 becomes 1 February plus 30 days, 2 March 2024.
        const QDate date = QDate(m.captured(1).toInt(), 1, 1).addMonths(m.captured(2).toInt() - 1).addDays(m.captured(3).toInt() - 1);
        return QDateTime(date, QTime(0, 0));
    }
    const QDateTime changed = status.metadataChangeTime();
    const QDateTime modified = status.lastModified();
    // Not all file systems report a metadata change time; the modification time then stands alone.
    if (!changed.isValid())
        return modified;
    return changed < modified ? changed : modified;
}

std::optional<QString> HomePageState::lastOpenedNoteFile() const {
    if (!m_vaultFolder)
        return std::nullopt;
    return QDir(*m_vaultFolder).filePath(QStringLiteral("last_opened_note.txt"));
}

// Stores the id for the next opening of the vault; an empty id removes the file. It has no wait
// inside, so it is finished when the call returns and callers need not await it. The member
// changes only after the file did, and a failure is logged while the previous id stays.
QCoro::Task<void> HomePageState::saveLastOpenedNote(QString id) {
    const std::optional<QString> file = lastOpenedNoteFile();
    if (!file)
        co_return;
    QFile f(*file);
    if (id.isEmpty()) {
        if (f.exists() && !f.remove()) {
            warn(QStringLiteral("[HomePageState] last opened note file not removed: ") + f.errorString());
            co_return;
        }
    } else {
        // The id already stored is not written again: opening the vault reopens the same note.
        const QByteArray bytes = id.toUtf8();
        bool unchanged = false;
        if (f.open(QIODevice::ReadOnly)) {
            // The sizes are compared first, so a file of another length is not read.
            unchanged = f.size() == bytes.size() && f.readAll() == bytes;
            f.close();
        }
        if (unchanged) {
            m_lastOpenedNoteId = id;
            co_return;
        }
        // Replaced whole: a crash mid-write leaves the previous id, never a torn one.
        try {
            writeFileAtomic(*file, bytes);
        } catch (const std::exception &e) {
            warn(QStringLiteral("[HomePageState] last opened note not written: ") + errorMessage(e));
            co_return;
        }
    }
    m_lastOpenedNoteId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// Forgets the previous vault's id first, so a missing, unreadable or blank file leaves none.
// Trimming accepts a file that ends in a line break.
QCoro::Task<void> HomePageState::loadLastOpenedNote() {
    m_lastOpenedNoteId.reset();
    const std::optional<QString> file = lastOpenedNoteFile();
    if (!file)
        co_return;
    QFile f(*file);
    if (!f.open(QIODevice::ReadOnly))
        co_return;
    const QString id = QString::fromUtf8(f.readAll()).trimmed();
    if (!id.isEmpty())
        m_lastOpenedNoteId = id;
}

// ---- opening, switching and re-opening vaults

VaultReinit &HomePageState::vaultReinit() {
    // Made on first use and then kept as a QObject child of the page, which deletes it.
    if (!m_reinit)
        m_reinit = new VaultReinit(*this, this);
    return *m_reinit;
}

QCoro::Task<bool> HomePageState::reinitForVault(QString folder, bool silent) {
    return vaultReinit().reinitForVault(std::move(folder), silent);
}

// Asks without creating the helper: if none was made, no switch can be under way.
bool HomePageState::vaultSwitching() const { return m_reinit && m_reinit->vaultSwitching(); }

// Closes the current note without saving it, so a caller that wants its edits kept must save
// first. The pending debounced save is cancelled even when no note is open.
void HomePageState::clearCurrentNote() {
    cancel(m_saveDebounceTimer);
    if (!m_currentNote)
        return;
    rebuild([this] {
        m_currentNote.reset();
        m_currentNoteDirty = false;
        m_lastSavedSnapshot.clear();
        m_suppressDirty = true;
        m_titleField.clear();
        m_suppressDirty = false;
    });
    emit currentNoteChanged();
}

// Empties the page between two vaults: note, title, list and tabs. Nothing is saved here; what the
// editor still holds is handed over when it hears the signal.
void HomePageState::resetViewsForVaultBoundary() {
    cancel(m_saveDebounceTimer);
    const bool hadNote = m_currentNote != nullptr;
    rebuild([this] {
        m_currentNote.reset();
        m_currentNoteDirty = false;
        m_lastSavedSnapshot.clear();
        m_suppressDirty = true;
        m_titleField.clear();
        m_suppressDirty = false;
        setNotes({});
    });
    m_noteTabs->clearForVaultBoundary();
    // The editor going away hands its edits to the note service; they belong to no page
    // note any more.
    if (hadNote) {
        // The editor's last edits may come back through markDirtyAndDebounce, which returns early
        // under this flag. Without it they would mark the emptied page dirty and arm a save.
        m_suppressDirty = true;
        emit currentNoteChanged();
        m_suppressDirty = false;
    }
    // Cancelled a second time because closing the tabs and the signal run other code that may have
    // armed the timer or set the dirty flag since the first cancel.
    cancel(m_saveDebounceTimer);
    m_currentNoteDirty = false;
}

// ---- vault passwords, style hints and tags

VaultPasswordPrompts &HomePageState::passwordPrompts() {
    if (!m_passwordPrompts) {
        VaultPromptServices services;
        const std::shared_ptr<bool> alive = m_alive;
        services.pageShown = [alive] { return *alive; };
        services.session = [this, alive] { return *alive ? session() : nullptr; };
        services.demoSilentUnlockPassword = [](QString folder) { return DemoVaultInstaller::silentUnlockPassword(std::move(folder)); };
        // After a password reset with the recovery key the vault opens again.
        services.reopenVault = [this, alive](QString folder) -> QCoro::Task<void> {
            if (!*alive)
                co_return;
            co_await reinitForVault(std::move(folder));
        };
        // While the page starts, the vault's password is typed on the start-up unlock
        // screen; afterwards in the master password dialog.
        services = withVaultPromptDialogs(std::move(services), nullptr);
        // The dialog function is copied into the capture before the assignment replaces it, so the
        // new function wraps the old one instead of calling itself.
        services.showUnlockDialog = [this, alive, dialog = services.showUnlockDialog](
                                        UnlockDialogRequest request) -> QCoro::Task<std::optional<QString>> {
            if (*alive && m_bootstrapping) {
                const std::optional<QString> typed = co_await m_gates->askOnStartupUnlockScreen(std::move(request));
                co_return typed;
            }
            // Copied into a local, which lives in the coroutine's frame: the captured one belongs
            // to the stored function and would go with it if the prompts were destroyed while the
            // dialog is open.
            const std::function<QCoro::Task<std::optional<QString>>(UnlockDialogRequest)> ask = dialog;
            const std::optional<QString> typed = co_await ask(std::move(request));
            co_return typed;
        };
        // Once the password of the vault being opened is in hand, the page names it.
        services.showBrandCanvas = [this, alive](QString label, std::optional<QString> previous, QString folder) {
            if (*alive)
                m_gates->setVaultLoading(label, vaultEnteredKind(previous, folder));
        };
        // The settings are passed as a function, so the prompts see the values in force at the
        // time of asking, not those from when they were built.
        m_passwordPrompts = std::make_unique<VaultPasswordPrompts>([this] { return m_settings; }, std::move(services),
                                                                   m_clock);
    }
    return *m_passwordPrompts;
}

QCoro::Task<void> HomePageState::refreshOtherVaults() {
    const std::shared_ptr<bool> alive = m_alive;
    QStringList others = co_await VaultLabels::refreshOtherVaults(m_vaultFolder);
    if (!*alive)
        co_return;
    rebuild([&] { m_otherVaults = std::move(others); });
}

void HomePageState::loadStyleHints() {
    if (!m_vaultFolder || m_vaultFolder->isEmpty())
        return;
    if (std::optional<QHash<QString, QString>> hints = LibraryTags::loadStyleHints(*m_vaultFolder))
        m_styleHints = std::move(*hints);
}

// Sets a note's paper colour, or removes it when none is given, and writes the whole table of
// hints. False means it was not stored: either no vault is open, or the write failed, in which
// case the change in memory stays.
bool HomePageState::setStyleHint(const QString &noteId, const std::optional<QString> &paperColor) {
    if (!m_vaultFolder || m_vaultFolder->isEmpty())
        return false;
    if (paperColor)
        m_styleHints.insert(noteId, *paperColor);
    else
        m_styleHints.remove(noteId);
    try {
        LibraryTags::saveStyleHints(*m_vaultFolder, m_styleHints);
    } catch (const std::exception &e) {
        warn(QStringLiteral("[Main] style hints not saved: ") + errorMessage(e));
        return false;
    }
    return true;
}

// Collects the tags of the given notes, skipping null entries, and rebuilds the tag list and its
// counts together, so the page never draws one without the other.
void HomePageState::rebuildAllTagsAndFreq(const QList<std::shared_ptr<NoteEntry>> &entries) {
    QList<NoteTagsInput> notes;
    notes.reserve(entries.size());
    const TagService *tags = m_session ? &m_session->tags() : nullptr;
    const NoteTagResolver &resolver = tagsOf(m_session.get());
    for (const auto &entry : entries)
        if (entry)
            notes.append(NoteTagsInput{entry->id(), entry->tags(resolver)});
    // The tag service keeps no tag styles yet: only the notes' tags are listed.
    TagFrequencies rebuilt = LibraryTags::rebuild(
        notes, [tags](QString tag) { return tags && tags->isPurgedTagId(tag); }, QStringList());
    rebuild([&] {
        m_allTags = std::move(rebuilt.allTags);
        m_tagFrequencies = std::move(rebuilt.frequencies);
    });
}

} // namespace zd

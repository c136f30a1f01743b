/*
 * Runs the home page's start-up and its timed work. initState arms the update check and the
 * autosave and, after the first frame, starts the launch step, the templates, the warm-up and the
 * global commands; the launch step loads settings, shows the window and opens the last vault.
 * Changes the page must show go through rebuild(), which emits rebuilt(). The launch, warm-up and
 * autosave coroutines and the timer callbacks hold a copy of the shared alive_ flag and test it,
 * since dispose() may have run while they waited.
 */
#include "main/home_page_state.h"

#include "core/settings/settings_service.h"
#include "main/app_startup.h"
#include "main/error_handlers.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace zd {

namespace {

QString whatOf(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

// A null clock selects the system clock. The pointer is not owned, and the clock must outlive this
// object because the destructor still cancels timers through it.
HomePageState::HomePageState(AppSettings settingsInput, HomePageHooks hooks, Clock *clock, QObject *parent)
    : QObject(parent), settings_(std::move(settingsInput)), hooks_(std::move(hooks)),
      clock_(clock ? clock : &Clock::system()) {}

HomePageState::~HomePageState() { dispose(); }

// The destructor calls this again after an explicit call, and the first test makes that second run
// do nothing. Pending coroutines and callbacks share the flag through their own pointer, so they
// can still read it after the object is gone.
void HomePageState::dispose() {
    if (!*alive_)
        return;
    *alive_ = false;
    for (auto *slot : {&autosaveTimer_, &dayCheckTimer_, &welcomeCollapseTimer_, &showRefreshTimer_, &updateCheckTimer_})
        cancel(*slot);
}

// The change is applied before the signal, so receivers of rebuilt() read the new state. An empty
// function just emits the signal.
void HomePageState::rebuild(const std::function<void()> &change) {
    if (change)
        change();
    emit rebuilt();
}

void HomePageState::showToast(const QString &message) {
    if (!*alive_)
        return;
    // Stored before the signal, so a receiver that reads lastToast() gets this message.
    lastToast_ = message;
    emit toastShown(message);
}

void HomePageState::warn(const QString &line) const { qWarning().noquote() << line; }

void HomePageState::cancel(std::optional<Clock::TimerId> &slot) {
    if (slot)
        clock_->cancelTimer(*slot);
    slot.reset();
}

// Builds a repeating timer from single shots: tick returns true to be armed again and false to
// stop. The callback keeps a reference to slot, so slot must be a member and not a caller's local.
// The next period is counted from the end of tick.
void HomePageState::armRepeating(std::optional<Clock::TimerId> &slot, qint64 periodMs, std::function<bool()> tick) {
    cancel(slot);
    const auto alive = alive_;
    slot = clock_->startTimer(periodMs, [this, alive, &slot, periodMs, tick] {
        if (!*alive)
            return;
        // The timer has already fired, so its id is forgotten before tick runs. Otherwise
        // re-arming would cancel a spent id, and after a last tick the slot would still look
        // armed.
        slot.reset();
        if (tick())
            armRepeating(slot, periodMs, tick);
    });
}

void HomePageState::setVaultFolder(const std::optional<QString> &folder) {
    rebuild([&] { vaultFolder_ = folder; });
}

void HomePageState::initState(QWidget *firstFrameOf) {
    settingsLoaded_ = true; // the page's settings input, given at construction
    if (hooks_.loadNavPrefs)
        hooks_.loadNavPrefs();

    const auto alive = alive_;
    updateCheckTimer_ = clock_->startTimer(kUpdateCheckDelayMs, [this, alive] {
        if (!*alive)
            return;
        updateCheckTimer_.reset();
        if (hooks_.startUpdateCheck)
            hooks_.startUpdateCheck();
    });
    ensurePeriodicAutosave();

    // After the first frame: A (window registry, launch step), B (templates),
    // C (warm-up), D (global commands), each started and left running.
    auto afterFirstFrame = [this, alive] {
        if (!*alive)
            return;
        // The object and the flag are passed as parameters because these are copied into the
        // coroutine frame; captures would die with the temporary lambda while the coroutine is
        // suspended.
        [](HomePageState *self, std::shared_ptr<bool> guard) -> QCoro::Task<void> {
            if (self->hooks_.cleanupStaleWindowRegistry) {
                // A failed cleanup is logged here and does not keep the launch step below from
                // running.
                try {
                    co_await self->hooks_.cleanupStaleWindowRegistry();
                } catch (const std::exception &e) {
                    self->warn(QStringLiteral("[HomePageState] cleanupStaleWindowRegistry failed: ") + whatOf(e));
                }
            }
            if (!*guard)
                co_return;
            try {
                // The surrounding coroutine is not awaited, so errors of the launch step,
                // including the one it rethrows when opening the vault fails, have to be reported
                // here.
                co_await self->bootstrapOnLaunch();
            } catch (const std::exception &e) {
                reportPlatformError(whatOf(e), currentStackTrace());
            } catch (...) {
                reportPlatformError(QStringLiteral("unknown error"), currentStackTrace());
            }
        }(this, alive);
        // Starts when the launch step first suspends, not when it ends, so vaultFolder_ may still
        // be empty for the templates and the warm-up.
        [](HomePageState *self) -> QCoro::Task<void> { co_await self->initTemplates(); }(this);
        if (*alive)
            [](HomePageState *self) -> QCoro::Task<void> { co_await self->runHeavyInit(); }(this);
        if (*alive && hooks_.bindGlobalCommands)
            hooks_.bindGlobalCommands();
    };
    // Without a view the work is queued on the event loop and so runs after initState has
    // returned. Passing this as context drops the call if the object is destroyed first.
    if (firstFrameOf)
        runAfterFirstFrame(*firstFrameOf, afterFirstFrame);
    else
        QTimer::singleShot(0, this, afterFirstFrame);
}

QCoro::Task<void> HomePageState::bootstrapOnLaunch() {
    const auto alive = alive_;
    if (hooks_.cleanupSecureTempOrphans)
        hooks_.cleanupSecureTempOrphans();

    AppSettings loaded;
    try {
        if (hooks_.loadSettings)
            loaded = co_await hooks_.loadSettings();
        else
            loaded = co_await SettingsService::instance().loadApp();
    } catch (const std::exception &e) {
        warn(QStringLiteral("[HomePageState] bootstrapOnLaunch: settings unreadable, defaults used: ") + whatOf(e));
        loaded = AppSettings();
    }
    if (!*alive)
        co_return;
    settings_ = loaded;
    settingsLoaded_ = true;
    rebuild();

    try {
        if (hooks_.migrateAiKeysAndConnections) {
            // Started without being awaited, so the launch step goes on while the migration runs.
            // It needs its own handler: an exception in an unawaited task stays in the task and
            // never reaches the outer catch.
            [](std::function<QCoro::Task<void>()> migrate) -> QCoro::Task<void> {
                try {
                    co_await migrate();
                } catch (const std::exception &e) {
                    qWarning().noquote() << "[HomePageState] bootstrapOnLaunch: AI secret migration failed (non-fatal): " + whatOf(e);
                }
            }(hooks_.migrateAiKeysAndConnections);
        }
        if (hooks_.updateAgentApiServer)
            hooks_.updateAgentApiServer();
    } catch (const std::exception &e) {
        warn(QStringLiteral("[HomePageState] bootstrapOnLaunch: non-critical init failed: ") + whatOf(e));
    }

    if (hooks_.restoreWindowLayout)
        co_await hooks_.restoreWindowLayout();
    if (!*alive)
        co_return;

    try {
        if (hooks_.showAndFocusWindow)
            hooks_.showAndFocusWindow();
        // The count is shared because tick is copied at each re-arm. With a period of 150 ms,
        // ticks 1 to 15 rebuild, the last after about 2250 ms, and tick 16 stops the timer.
        auto ticks = std::make_shared<int>(0);
        armRepeating(showRefreshTimer_, kShowRefreshMs, [this, ticks] {
            ++*ticks;
            if (*ticks > kShowRefreshRebuilds)
                return false;
            rebuild();
            return true;
        });
    } catch (const std::exception &e) {
        warn(QStringLiteral("[HomePageState] bootstrapOnLaunch: window show/focus failed: ") + whatOf(e));
    }

    if (hooks_.beginScopedAccessForAllBookmarks)
        co_await hooks_.beginScopedAccessForAllBookmarks();
    // Awaited into a local: g++ 12 mishandles a co_await inside a condition.
    bool sandboxed = false;
    if (hooks_.isMacSandbox)
        sandboxed = co_await hooks_.isMacSandbox();
    if (sandboxed && hooks_.checkSandboxMigration)
        co_await hooks_.checkSandboxMigration();
    if (!*alive)
        co_return;

    try {
        co_await openVaultAtLaunch();
    } catch (...) {
        // The flag is cleared on failure too, or the page would stay in its bootstrapping state.
        // The exception then goes on to the handler in initState.
        if (*alive)
            rebuild([this] { bootstrapping_ = false; });
        throw;
    }
    if (*alive)
        rebuild([this] { bootstrapping_ = false; });
}

// Opens the last vault or leaves the page without one. The second outcome covers the setting being
// off, an empty hook, no remembered path and a path that is no longer a folder.
QCoro::Task<void> HomePageState::openVaultAtLaunch() {
    const auto alive = alive_;
    if (settings_.openLastVaultOnLaunch && hooks_.lastUsedVault) {
        const std::optional<QString> last = co_await hooks_.lastUsedVault();
        if (last && !last->isEmpty()) {
            if (hooks_.beginScopedAccess)
                co_await hooks_.beginScopedAccess(*last);
            // The folder is tested only after access to it was requested. The answer to that
            // request is not used; this test decides.
            if (*alive && QFileInfo(*last).isDir() && hooks_.setupVault) {
                co_await hooks_.setupVault(*last);
                co_return;
            }
        }
    }
    if (!*alive)
        co_return;
    if (hooks_.releaseVaultLeftovers)
        hooks_.releaseVaultLeftovers();
    rebuild([this] {
        vaultFolder_.reset();
        currentNoteDirty_ = false;
    });
}

// Lists Markdown files in all subfolders, hidden files included and symbolic links left out. The
// suffix is compared in lower case, so "Plan.MD" counts. A path that is not a folder gives an
// empty list. It runs on a worker thread, so it must not touch page state.
QStringList HomePageState::scanMdFiles(const QString &vaultPath) {
    QStringList out;
    if (!QFileInfo(vaultPath).isDir())
        return out;
    QDirIterator it(vaultPath, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().toLower().endsWith(QLatin1String(".md")))
            out << path;
    }
    return out;
}

QCoro::Task<QStringList> HomePageState::scanMdFilesInWorker(QString vaultPath) {
    // The worker is started in a statement of its own: a temporary inside a co_await
    // expression is not safe with this compiler.
    QFuture<QStringList> listing = QtConcurrent::run([path = vaultPath] { return scanMdFiles(path); });
    co_return co_await listing;
}

QCoro::Task<void> HomePageState::batchStatInWorker(QStringList paths) {
    // The worker gets its own copy of the list. Sizes and times are read and thrown away; reading
    // them is the whole effect.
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

QCoro::Task<void> HomePageState::runHeavyInit() {
    // A second call returns at once while a run is in progress. Both this test and the flag are on
    // the caller's side of the first co_await, so two calls cannot slip through together.
    if (heavyInitRunning_)
        co_return;
    heavyInitRunning_ = true;
    const auto alive = alive_;
    try {
        if (vaultFolder_) {
            const QStringList paths = co_await scanMdFilesInWorker(*vaultFolder_);
            // Works in slices of 120: 250 paths give 120, 120 and 10, as mid() shortens the last
            // one. The short sleep before a slice returns control to the event loop.
            for (qsizetype start = 0; start < paths.size() && *alive; start += kStatSlice) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                if (!*alive)
                    break;
                const QStringList slice = paths.mid(start, kStatSlice);
                if (hooks_.onStatSlice)
                    hooks_.onStatSlice(static_cast<int>(slice.size()));
                co_await batchStatInWorker(slice);
            }
            if (*alive)
                rebuild();
        }
    } catch (const std::exception &e) {
        warn(QStringLiteral("[HomePageState] runHeavyInit failed: ") + whatOf(e));
    }
    if (*alive)
        heavyInitRunning_ = false;
}

QCoro::Task<void> HomePageState::initTemplates() {
    try {
        if (vaultFolder_ && hooks_.loadTemplatesFromFolder)
            hooks_.loadTemplatesFromFolder(QDir(*vaultFolder_).filePath(QStringLiteral("templates")));
        if (hooks_.initPersistentTemplateDir)
            hooks_.initPersistentTemplateDir();
        co_await reloadTemplatesForCurrentVault();
    } catch (const std::exception &e) {
        warn(QStringLiteral("[HomePageState] initTemplates failed: ") + whatOf(e) + QLatin1Char('\n') + currentStackTrace());
    }
}

QCoro::Task<void> HomePageState::reloadTemplatesForCurrentVault() {
    if (!vaultFolder_)
        co_return;
    const QDir templates(QDir(*vaultFolder_).filePath(QStringLiteral("templates")));
    // The two subfolders are made only when the templates folder itself is missing; an existing
    // folder is left as it is. mkpath also creates the parent.
    if (!templates.exists()) {
        QDir().mkpath(templates.filePath(QStringLiteral("full")));
        QDir().mkpath(templates.filePath(QStringLiteral("snippet")));
    }
    if (hooks_.loadTemplatesFromFolder)
        hooks_.loadTemplatesFromFolder(templates.path());
}

void HomePageState::ensurePeriodicAutosave() {
    armRepeating(autosaveTimer_, kAutosaveMs, [this] {
        onAutosaveTick();
        return true;
    });
}

void HomePageState::onAutosaveTick() {
    // A hook left empty keeps the note dirty, because nothing has been written.
    if (!*alive_ || !currentNoteDirty_ || !hooks_.saveCurrentNote)
        return;
    [](HomePageState *self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        bool saved = false;
        try {
            saved = co_await self->hooks_.saveCurrentNote();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[HomePageState] onAutosaveTick: save failed: " + whatOf(e);
        }
        // When the save returns false or throws, the flag stays set and the next tick, 8 seconds
        // later, tries again.
        if (saved && *alive)
            self->currentNoteDirty_ = false;
    }(this, alive_);
}

void HomePageState::startCrossDayCheck() {
    armRepeating(dayCheckTimer_, kDayCheckMs, [this] {
        onDayCheckTick();
        return true;
    });
}

void HomePageState::onDayCheckTick() {
    // The first ten characters of the ISO text are the date: "2024-02-29T08:15:00" gives
    // "2024-02-29".
    const QString today =
        QDateTime::fromMSecsSinceEpoch(clock_->nowMs()).toString(Qt::ISODate).left(10);
    // With no date stored yet the comparison is false, so the first tick counts as a new day.
    if (lastWelcomePanelDate_ == today)
        return;
    // Stored before the hook runs, so that saved preferences can include the new date and the next
    // tick of the same day stops above.
    lastWelcomePanelDate_ = today;
    if (hooks_.saveNavPrefs)
        hooks_.saveNavPrefs();
    rebuild([this] { welcomePanelExpanded_ = true; });
    startWelcomePanelAutoCollapse();
}

void HomePageState::startWelcomePanelAutoCollapse() {
    // Cancelling first gives a panel that is opened again its full five minutes instead of the
    // rest of the old period.
    cancel(welcomeCollapseTimer_);
    const auto alive = alive_;
    welcomeCollapseTimer_ = clock_->startTimer(kWelcomeCollapseMs, [this, alive] {
        if (!*alive)
            return;
        welcomeCollapseTimer_.reset();
        if (welcomePanelExpanded_)
            rebuild([this] { welcomePanelExpanded_ = false; });
    });
}

void HomePageState::collapseWelcomePanel() {
    // The pending timer is dropped as well, so it cannot close a panel that is expanded again
    // later.
    cancel(welcomeCollapseTimer_);
    if (welcomePanelExpanded_)
        rebuild([this] { welcomePanelExpanded_ = false; });
}

// A reminder whose id is already listed is neither added again nor updated, but the answer is
// still true. After dispose() the answer is false and nothing is listed.
bool HomePageState::onInAppReminder(const InAppReminder &reminder) {
    if (!*alive_)
        return false;
    const bool listed = std::any_of(inAppReminders_.cbegin(), inAppReminders_.cend(),
                                    [&](const InAppReminder &r) { return r.id == reminder.id; });
    if (!listed) {
        rebuild([&] {
            InAppReminder entry = reminder;
            // The time comes from the page's clock and replaces whatever shownAt the caller had
            // set.
            entry.shownAt = QDateTime::fromMSecsSinceEpoch(clock_->nowMs());
            inAppReminders_.prepend(entry);
        });
    }
    return true; // the page has no covering routes of its own yet
}

} // namespace zd

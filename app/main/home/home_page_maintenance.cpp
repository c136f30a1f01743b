// The home page's side of the Vault Center: opening it over the open vault, filling every
// input it shows from the settings, the vault's sync configuration, the sync controller and
// the status service, and the actions behind its sync controls and the WebDAV quick set-up.
#include "main/home/home_page_maintenance.h"
#include "core/sync/sync_activity_log.h"
#include "main/home/home_page_sync.h"

#include "core/settings/settings_service.h"
#include "core/stickers/material_library_service.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/sync_account.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_status.h"
#include "core/sync/webdav_client.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_cloud_sync.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_vault_label.h"
#include "main/home/home_page.h"
#include "main/vault/vault_switch.h"
#include "main/vault/vault_switcher_sheet.h"
#include "main/vault/vault_folders.h"
#include "main/vault/vault_labels.h"
#include "services/vault_registry/vault_registry.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/maintenance/maintenance_center.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// The first two letters of the locale name, so "en_US" gives "en"; English also stands in while no
// localization is loaded.
QString languageCode() { return S::hasCurrent() ? S::current().localeName.left(2) : QStringLiteral("en"); }

// No value means that there is no sync controller at all, which the panel can tell apart from any
// status the controller reports.
std::optional<QString> statusWord(sync::SyncController *controller) {
    if (!controller)
        return std::nullopt;
    return controller->statusString();
}

QWidget *buildHint(QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("maintenanceHint"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(20, 18, 20, 16);
    auto *title = new QLabel(S::current().home_hint(), box);
    // font() hands out a copy, so the changes take effect only through setFont below.
    QFont f = title->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    v->addWidget(title);
    auto *text = new QLabel(S::current().home_please_open_a_vault_first(),
                            box);
    text->setObjectName(QStringLiteral("maintenanceHintText"));
    v->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *ok = new QPushButton(S::current().home_ok(), box);
    ok->setObjectName(QStringLiteral("maintenanceHintOk"));
    // The box is the connection's context, so the connection ends with it, and it is also how the
    // route to close is found.
    QObject::connect(ok, &QPushButton::clicked, box, [box] { DialogRoute::pop(box); });
    row->addWidget(ok);
    v->addLayout(row);
    return box;
}

} // namespace

HomePageMaintenance::HomePageMaintenance(HomePageState &state) : m_state(state) {}

MaintenanceCenterPanel *HomePageMaintenance::maintenanceCenter() const { return m_maintenanceCenter.data(); }

// An installed callback replaces the host's settings centre completely; the host is asked only
// when there is none.
void HomePageMaintenance::runOpenSettingsCenter(const QString &section) {
    if (onOpenSettingsCenter) {
        onOpenSettingsCenter(section);
        return;
    }
    runDetachedTask(m_state.m_host->openSettingsCenter(section), QStringLiteral("[Settings] open at ") + section);
}

// For callers that cannot await, such as click handlers. The dialog's whole lifetime runs inside
// the detached task.
void HomePageMaintenance::runOpenMaintenanceCenter(std::optional<QString> initialSection) {
    runDetachedTask(openMaintenanceCenter(std::move(initialSection)), QStringLiteral("[VaultCenter] opening the centre"));
}

// Builds a full snapshot each time, for the first display and again for every refresh, so nothing
// is patched in place. The callbacks hold a guarded pointer to the page instead of this, because
// the panel may call them after the page is gone.
MaintenanceCenterInputs HomePageMaintenance::maintenanceCenterInputs(std::optional<QString> initialSection) {
    MaintenanceCenterInputs in;
    // Empty when no vault is open; the rename action tests for that before it uses the folder.
    const QString folder = m_state.m_vaultFolder.value_or(QString());
    in.initialSection = std::move(initialSection);
    in.vaultDirectory = folder;
    in.vaultLabel = vaultDisplayLabel(folder, VaultLabels::readVaultLabelSync(folder));
    in.noteCount = int(m_state.notes().size());
    in.unlockMode = m_state.m_settings.getUnlockModeForVault(folder);
    QPointer<HomePageState> self(&m_state);
    // Closes the centre only when the page, the panel and the panel's route all still exist, so
    // calling it for a centre that is already closed does nothing.
    const auto closeCentre = [self] {
        if (self && self->maintenance().m_maintenanceCenter && DialogRoute::of(self->maintenance().m_maintenanceCenter))
            DialogRoute::pop(self->maintenance().m_maintenanceCenter);
    };
    in.onSwitchVault = [self, closeCentre] {
        // The centre goes first, so that the switcher does not open on top of it. The page is
        // tested again afterwards because closing can run other code.
        closeCentre();
        if (!self)
            return;
        // The vault switcher lists the recent vaults; without the page around it, the
        // open-vault dialog asks for a folder.
        if (auto *page = qobject_cast<HomePage *>(self->parent()))
            runDetachedTask(showExplorerVaultSwitcherSheet(QPointer<HomePage>(page)),
                            QStringLiteral("[VaultCenter] the vault switcher"));
        else
            self->vaultSwitch().runSwitchOrCreateVault();
    };
    // The folder is captured by value: the rename concerns the vault the centre was showing, even
    // if another has been opened since.
    in.onRenameVault = [self, closeCentre, folder] {
        closeCentre();
        if (!self || folder.isEmpty())
            return;
        runDetachedTask(self->vaultLabel().promptRenameVaultLabel(folder), QStringLiteral("[VaultCenter] renaming the vault"));
    };

    // Loaded anew from the vault folder on each call, which is how a change written by
    // saveVaultSyncConfig shows up at the next refresh.
    const sync::VaultSyncConfig config = sync::VaultSyncConfig::loadSync(folder);
    in.syncAccountConfigured = sync::isSyncAccountConfigured(m_state.m_settings);
    in.syncProvider = m_state.m_settings.syncProvider;
    in.syncEnabled = config.enabled;
    in.syncStatus = statusWord(m_state.vaultSync().syncController());
    // Only a finished cycle carries its time: none while one runs or after a failure.
    const sync::SyncState state = m_state.vaultSync().syncStatus().status().state;
    if (m_state.vaultSync().syncController() && (state == sync::SyncState::synced || state == sync::SyncState::offline))
        in.lastSyncTime = m_state.vaultSync().syncController()->lastSyncTime();
    in.conflictCount = m_state.vaultSync().syncStatus().status().conflictCount;
    // Either link may be null; the activity list then keeps its default.
    if (sync::SyncController *controller = m_state.vaultSync().syncController())
        if (sync::SyncActivityLog *activity = controller->activityLog())
            in.activityEntries = activity->entries();
    in.syncIntervalSeconds = config.intervalSeconds;
    in.syncReminders = config.syncReminders;
    in.syncAccountLabel = sync::syncAccountLabel(m_state.m_settings, languageCode());
    // The captured pointer is used only before the await. A refresh may replace the stored
    // callbacks while the task is suspended, and the closure's captures would go with them.
    in.onSyncNow = [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->maintenance().syncNowFromCenter();
    };
    // Only a page with a conflict manager offers "View Conflicts".
    if (onOpenConflictManager)
        in.onViewConflicts = [self] {
            // Tested again at the click, since the callback may have been taken away after these
            // inputs were built.
            if (self && self->maintenance().onOpenConflictManager)
                self->maintenance().onOpenConflictManager();
        };
    in.onOpenSyncSettings = [self] {
        if (self)
            self->maintenance().runOpenSettingsCenter(QStringLiteral("sync"));
    };
    in.onSyncFromCloud = [self] {
        if (!self)
            return;
        // The page is passed as a parameter because the closure is a temporary: parameters are
        // copied into the coroutine frame, captures are not.
        runDetachedTask(
            [](QPointer<HomePageState> page) -> QCoro::Task<void> {
                const QString root = co_await defaultVaultsRoot();
                // Looking up the default folder suspends, so the page may be gone or hidden by
                // now, and the wizard should not open over it.
                if (!page || !page->shown())
                    co_return;
                // True once a WebDAV address is saved; an address that is unset or empty gives
                // false.
                const bool skip = !page->m_settings.webdavUrl.value_or(QString()).isEmpty();
                co_await page->cloudSync().openCloudSyncWizard(root, skip);
            }(self),
            QStringLiteral("[VaultCenter] sync from the cloud"));
    };
    // Handing back the task lets the panel wait for the save and receive its exception, such as
    // the one thrown when no vault is open. The two callbacks below work the same way.
    in.onSyncEnabledChanged = [self](bool on) -> QCoro::Task<void> {
        if (self)
            co_await self->maintenance().setVaultSyncEnabled(on);
    };
    in.onSyncIntervalChanged = [self](int seconds) -> QCoro::Task<void> {
        if (self)
            co_await self->maintenance().setVaultSyncInterval(seconds);
    };
    in.onSyncRemindersChanged = [self](bool on) -> QCoro::Task<void> {
        if (self)
            co_await self->maintenance().setVaultSyncReminders(on);
    };
    in.webdavUrl = m_state.m_settings.webdavUrl;
    in.webdavUser = m_state.m_settings.webdavUser;
    // The strings are taken by value, so they stay valid in the frame while the connection test is
    // suspended.
    in.onTestAndConnect = [self](QString url, QString user, QString password) -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->maintenance().testAndConnectWebdav(std::move(url), std::move(user), std::move(password));
    };
    // The decorations block counts the device's material library; its archive export and
    // import come from fillDecorationInputs.
    in.decorations.libraryAvailable = [] { return MaterialLibraryService::instance().enabled(); };
    // No value means that the library is switched off or could not be listed; zero means that it
    // is there but empty.
    in.decorations.decorationCount = []() -> QCoro::Task<std::optional<int>> {
        MaterialLibraryService &library = MaterialLibraryService::instance();
        if (!library.enabled())
            co_return std::nullopt;
        std::optional<int> count;
        QString failure;
        try {
            const QList<MaterialLibraryItem> items = co_await library.listItems();
            count = int(items.size());
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!failure.isNull())
            qWarning().noquote() << QStringLiteral("[VaultCenter] listing the material library failed: ") + failure;
        co_return count;
    };
    // Runs last, so the hook sees the finished inputs and may replace what was set above.
    if (fillDecorationInputs)
        fillDecorationInputs(in);
    return in;
}

// Stays suspended for as long as the centre is open, and the code after the await is its clean-up.
// The early exits cover a hidden page, a missing parent window, no open vault and a centre that is
// already showing.
QCoro::Task<void> HomePageMaintenance::openMaintenanceCenter(std::optional<QString> initialSection) {
    if (!m_state.shown())
        co_return;
    QWidget *context = m_state.dialogParent();
    if (!context)
        co_return;
    if (!m_state.m_vaultFolder) {
        FixedDialogOptions hintOptions;
        openFixedDialog(context, buildHint, hintOptions);
        co_return;
    }
    // One centre at a time: a second would overwrite the pointer and the first would no longer be
    // refreshed. An unknown section id leaves the open panel where it is.
    if (m_maintenanceCenter) {
        // Already open: it moves to the asked section.
        if (initialSection)
            if (const auto section = vaultSectionFromId(*initialSection))
                m_maintenanceCenter->state().selectSection(*section, true);
        co_return;
    }
    QPointer<HomePageState> self(&m_state);
    // Filled by the builder and read after the dialog has closed, so both share it. It stays empty
    // if the builder never runs, and there is then nothing to remove.
    auto listenerId = std::make_shared<std::optional<int>>();
    // Does nothing once the panel or the vault is gone. The section the panel was opened with is
    // passed back in, so a refresh renews the data without changing that request.
    auto refresh = [self] {
        if (self && self->maintenance().m_maintenanceCenter && self->m_vaultFolder)
            self->maintenance().m_maintenanceCenter->setInputs(self->maintenance().maintenanceCenterInputs(
                self->maintenance().m_maintenanceCenter->state().inputs().initialSection));
    };
    const DialogBuilder builder = [self, initialSection, listenerId, refresh](QWidget *parent) -> QWidget * {
        auto *panel = new MaintenanceCenterPanel(self->maintenance().maintenanceCenterInputs(initialSection), parent);
        // Set before the installers and the listener, since refresh finds the panel through this
        // pointer and would otherwise do nothing.
        self->maintenance().m_maintenanceCenter = panel;
        for (const auto &install : self->maintenance().sectionInstallers)
            install(*panel);
        // Every published sync status and every page rebuild feed the panel afresh.
        *listenerId = self->vaultSync().syncStatus().addListener([refresh](const sync::SyncStatus &) { refresh(); });
        // The panel is the context, so Qt drops this connection when the panel is destroyed. The
        // status listener above has no such tie and is removed by hand after the dialog closes.
        QObject::connect(self.data(), &HomePageState::rebuilt, panel, refresh);
        return panel;
    };
    MovableDialogOptions options;
    options.barrierDismissible = true;
    options.workbench = true;
    options.avoidSideSafeArea = true;
    QCoro::Task<std::optional<QVariant>> showing = showMovableDialog(context, builder, options);
    co_await showing;
    // The page may have been destroyed while the dialog was open. Its sync status can be reached
    // only through it, so the clean-up below needs the page.
    if (!self)
        co_return;
    if (*listenerId)
        self->vaultSync().syncStatus().removeListener(**listenerId);
    self->maintenance().m_maintenanceCenter = nullptr;
}

QCoro::Task<void> HomePageMaintenance::saveVaultSyncConfig(std::optional<bool> enabled, std::optional<int> interval,
                                                           std::optional<bool> reminders) {
    // Throws instead of returning quietly, so that the control that asked for the change can
    // report that it was not saved.
    if (!m_state.m_vaultFolder)
        throw StateError(S::current().home_no_vault_is_open());
    // Copied before the first await, so loading and saving concern the same vault even if the page
    // moves to another one meanwhile.
    const QString folder = *m_state.m_vaultFolder;
    QPointer<HomePageState> self(&m_state);
    // A part without a value keeps what is stored: passing only an interval of 300 leaves the
    // enabled flag and the reminders as they were.
    const sync::VaultSyncConfig next = sync::VaultSyncConfig::loadSync(folder).copyWith(enabled, interval, reminders);
    co_await next.save(folder);
    if (!self)
        co_return;
    // The file is written first, then the running sync takes it over. Without a controller the
    // saved file is all that changes.
    if (m_state.vaultSync().syncController())
        co_await m_state.vaultSync().syncController()->configureSyncForCurrentVault();
    // The rebuild also refreshes an open centre, which listens to the page's rebuilt signal.
    if (self)
        m_state.rebuild();
}

QCoro::Task<void> HomePageMaintenance::setVaultSyncEnabled(bool on) {
    co_await saveVaultSyncConfig(on, std::nullopt, std::nullopt);
}

QCoro::Task<void> HomePageMaintenance::setVaultSyncInterval(int seconds) {
    co_await saveVaultSyncConfig(std::nullopt, seconds, std::nullopt);
}

QCoro::Task<void> HomePageMaintenance::setVaultSyncReminders(bool on) {
    co_await saveVaultSyncConfig(std::nullopt, std::nullopt, on);
}

// Without a controller or its service the vault's sync is set up; otherwise one cycle runs.
// Failures are logged and not passed on, so the closing rebuild shows the resulting state either
// way.
QCoro::Task<void> HomePageMaintenance::syncNowFromCenter() {
    QPointer<HomePageState> self(&m_state);
    QString failure;
    try {
        if (!m_state.vaultSync().syncController() || !m_state.vaultSync().syncController()->service()) {
            co_await m_state.vaultSync().configureSyncForCurrentVault();
        } else {
            const sync::SyncCycleOutcome outcome = co_await m_state.vaultSync().syncController()->runSyncCycle();
            // The cycle found its client closed, so it is set up again. The status changes to
            // syncing first, so that the centre shows activity while that runs.
            if (self && outcome == sync::SyncCycleOutcome::clientClosed) {
                m_state.vaultSync().syncStatus().setSyncing();
                co_await m_state.vaultSync().configureSyncForCurrentVault();
            }
        }
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull())
        qWarning().noquote() << QStringLiteral("[SyncNow] reconfigure after manual sync failed: ") + failure;
    if (self)
        m_state.rebuild();
}

// Works in a fixed order: find the password, check the server, store the settings and password,
// switch the vault's sync on, start it. A failure before the server check is through leaves
// everything stored as it was.
QCoro::Task<void> HomePageMaintenance::testAndConnectWebdav(QString url, QString user, QString typed) {
    QPointer<HomePageState> self(&m_state);
    url = url.trimmed();
    user = user.trimmed();
    // The keychain key is the trimmed address and user joined by a bar, so " ann " and "ann" share
    // one entry. Reading and saving must use the same form.
    const QString account = url + QLatin1Char('|') + user;
    std::optional<QString> stored;
    // The keychain is asked only when the field was left blank or holds nothing but white space; a
    // typed password makes the stored one unnecessary.
    if (typed.trimmed().isEmpty())
        stored = co_await sync::SyncKeychain::readPassword(account);
    // A typed password counts without surrounding white space.
    const std::optional<QString> password = sync::resolveEffectiveSyncPassword(typed.trimmed(), stored);
    if (!password)
        throw StateError(S::current().home_please_enter_or_save_a());
    // The server check comes before anything is stored; the client is closed either way.
    auto client = std::make_shared<sync::WebDavClient>(url, *password, user, m_state.m_settings.webdavSkipCertVerification);
    // The exception is kept aside so that the client is closed in one place on both paths, and is
    // then thrown on to the caller unchanged.
    std::exception_ptr checkFailure;
    try {
        co_await client->ensureDir(QStringLiteral("QuenVaults"));
    } catch (...) {
        checkFailure = std::current_exception();
    }
    client->close();
    if (checkFailure)
        std::rethrow_exception(checkFailure);
    if (!self)
        co_return;
    // Names only the three fields that change; the rest of the settings is carried over from the
    // current ones.
    AppSettingsPatch patch;
    patch.syncProvider = QStringLiteral("webdav");
    patch.webdavUrl = url;
    patch.webdavUser = user;
    // Applied in memory before the profile step, which takes the page's current settings as its
    // starting point. Writing them to storage waits until that step has returned the final
    // version.
    m_state.setSettings(m_state.m_settings.copyWith(patch));
    co_await sync::SyncKeychain::savePassword(account, *password);
    if (!self)
        co_return;
    const AppSettings followed =
        co_await sync::ConnectionProfileApplier::syncProfileAfterExternalWebdavSave(m_state.m_settings, *password, url, user);
    if (!self)
        co_return;
    m_state.setSettings(followed);
    co_await SettingsService::instance().saveApp(followed);
    // The account is kept even when no vault is open or the page is hidden; only the steps from
    // here on need an open vault.
    if (!self || !m_state.shown() || !m_state.m_vaultFolder)
        co_return;
    const QString folder = *m_state.m_vaultFolder;
    sync::VaultSyncConfig config = sync::VaultSyncConfig::loadSync(folder);
    // Switches sync on only when it was off, which saves a needless write; interval and reminders
    // keep their values.
    if (!config.enabled) {
        const sync::VaultSyncConfig on = config.copyWith(true, std::nullopt, std::nullopt);
        co_await on.save(folder);
    }
    if (!self)
        co_return;
    // Comes after the save above, so that the set-up meets a vault whose sync is already enabled.
    co_await m_state.vaultSync().configureSyncForCurrentVault();
    if (!self || !m_state.shown())
        co_return;
    // The centre closes before the message is shown, and only if it still has a route; the user
    // may have closed it during the awaits.
    if (m_maintenanceCenter && DialogRoute::of(m_maintenanceCenter))
        DialogRoute::pop(m_maintenanceCenter);
    m_state.showToast(S::current().home_sync_configured_starting_first_sync());
}

} // namespace zd

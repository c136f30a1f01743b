// Switching the home page to another vault and creating a new one: the folder is chosen,
// the vault's password is accepted before anything of the open vault closes, and only then
// the vault is opened (VaultReinit) and recorded in the vault registry.
#include "main/home/home_page_lan_hub_join.h"
#include "main/vault/vault_switch.h"
#include "l10n/app_localizations.h"
#include "main/home/home_page_sync.h"
#include "main/library/library_chrome.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/settings/vault_paths.h"
#include "main/home/home_page_locks.h"
#include "main/home/home_page_cloud_sync.h"
#include "main/home/home_page_state.h"
#include "main/vault/vault_folders.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_password_prompts.h"
#include "main/vault/vault_reinit.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/mk_params.h"
#include "services/vault/unlock_password_match.h"
#include "services/vault/unlock_throttle.h"
#include "services/vault/vault_io.h"
#include "services/vault_registry/vault_registry.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/dialogs/recovery_key_input_dialog.h"
#include "views/onboarding/first_run_screen.h"
#include "views/onboarding/open_vault_dialog.h"
#include "views/vault_onboarding/vault_onboarding.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// A warning line; the message handler puts it in the diagnostics log.
void switchLog(const QString &line) { qWarning().noquote() << line; }

QString newerKdfMessage() {
    return library_chrome::textsFor()->main_vault_this_vault_was_encrypted_by();
}

// The parsed "mk.json" of a folder; none when missing, unreadable or not a JSON object.
std::optional<Json> readKeyFileObject(const QString &vaultPath) {
    const QString file = QDir(vaultPath).filePath(QStringLiteral("mk.json"));
    if (!QFileInfo::exists(file))
        return std::nullopt;
    // Valid JSON that is not an object, such as [1], is refused as well, because the callers look
    // members up by key.
    std::optional<Json> parsed = parseJson(vaultio::readAll(file));
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

// Hidden and system entries count, so a folder holding just ".sync" is not taken for empty. The
// `listed` flag tells an empty folder from one that could not be read, since both return an empty
// list.
QStringList listedEntriesOf(const QString &folder, bool *listed) {
    QDir dir(folder);
    if (!dir.exists() || !dir.isReadable()) {
        *listed = false;
        return {};
    }
    *listed = true;
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The folders `path` would need made, deepest first.
QStringList foldersToMake(const QString &path) {
    // With only /v existing, /v/a/b gives /v/a/b and then /v/a. The callers rely on this order:
    // they remove folders with rmdir, which needs a child gone before its parent.
    QStringList missing;
    QString p = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path));
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        missing.append(p);
        const QString parent = QFileInfo(p).absolutePath();
        // A root is its own parent, so a path on a missing drive would loop forever without this
        // stop.
        if (parent == p)
            break;
        p = parent;
    }
    return missing;
}

} // namespace

// Settles which folder a chosen path stands for. A missing path is created, and a folder whose
// single entry is an empty real subfolder gives that subfolder; other paths come back unchanged.
// If /v holds just an empty Work, the result is /v/Work; once Work contains a file, or /v a second
// entry, the result is /v.
QString resolveSwitchTarget(const QString &chosen) {
    const QFileInfo info(chosen);
    // A dangling link reports exists() as false, so isSymLink() is asked too; otherwise a folder
    // would be created at a path already taken by the link.
    if (!info.exists() && !info.isSymLink()) {
        if (!makeOwnerOnlyPath(chosen))
            switchLog(QStringLiteral("[VaultSwitch] could not create the folder ") + chosen);
        return chosen;
    }
    if (!info.isDir())
        return chosen;
    bool listed = false;
    const QStringList entries = listedEntriesOf(chosen, &listed);
    if (!listed || entries.size() != 1)
        return chosen;
    const QString inner = QDir(chosen).filePath(entries.first());
    const QFileInfo innerInfo(inner);
    // isDir() follows links, so a linked subfolder has to be ruled out separately to keep the
    // result inside the chosen folder.
    if (innerInfo.isSymLink() || !innerInfo.isDir())
        return chosen;
    bool innerListed = false;
    const QStringList innerEntries = listedEntriesOf(inner, &innerListed);
    if (!innerListed || !innerEntries.isEmpty())
        return chosen;
    if (!QFileInfo::exists(inner) && !makeOwnerOnlyPath(inner))
        switchLog(QStringLiteral("[VaultSwitch] could not create the folder ") + inner);
    return inner;
}

// ---- small operations

HomePageVaultSwitch::HomePageVaultSwitch(HomePageState &state) : m_state(state) {}

// Creates the hooks on first request. The switch code tests the pointer itself, so as long as
// nobody has called this, the real dialogs are shown.
VaultSwitchHooks &HomePageVaultSwitch::vaultSwitchHooks() {
    if (!m_vaultSwitchHooks)
        m_vaultSwitchHooks = std::make_shared<VaultSwitchHooks>();
    return *m_vaultSwitchHooks;
}

void HomePageVaultSwitch::setSessionPasswordFor(QString password, QString vaultPath) {
    m_state.passwordPrompts().setSessionPassword(std::move(password), std::move(vaultPath));
}

std::optional<QString> HomePageVaultSwitch::takeSessionPasswordFor(const QString &vaultPath) {
    return m_state.passwordPrompts().takeSessionPasswordFor(vaultPath);
}

QCoro::Task<bool> vaultHasRecoveryKey(QString vaultPath) {
    try {
        const std::optional<Json> mk = readKeyFileObject(vaultPath);
        // The contains() test has to come first: the object is const here, and nlohmann's const
        // operator[] must not be given a missing key. A "recovery" member set to null counts as no
        // recovery key.
        co_return mk && mk->contains("recovery") && !(*mk)["recovery"].is_null();
    } catch (const std::exception &e) {
        switchLog(QStringLiteral("[Keyguard] recovery entry not read: ") + errorMessage(e));
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> readVaultPasswordHint(QString vaultPath) {
    try {
        const std::optional<Json> mk = readKeyFileObject(vaultPath);
        if (!mk || !mk->contains("hint") || !(*mk)["hint"].is_string())
            co_return std::nullopt;
        // A hint made of spaces trims to nothing and is reported as none, so the password dialog
        // gets no blank hint.
        const QString hint = fromStd((*mk)["hint"].get<std::string>()).trimmed();
        co_return hint.isEmpty() ? std::nullopt : std::optional<QString>(hint);
    } catch (const std::exception &e) {
        switchLog(QStringLiteral("[Keyguard] password hint not read: ") + errorMessage(e));
        co_return std::nullopt;
    }
}

// An auto-locked vault counts as not open, which lets the same folder be opened again from the
// locked state. A comparison that throws is logged and also answers false.
bool HomePageVaultSwitch::isAlreadyOpenVault(const QString &path) const {
    if (m_state.locks().autoLocked() || !m_state.m_vaultFolder || path.trimmed().isEmpty())
        return false;
    try {
        return canonVaultPath(*m_state.m_vaultFolder) == canonVaultPath(path.trimmed());
    } catch (const std::exception &e) {
        switchLog(QStringLiteral("[VaultSwitch] path comparison failed: ") + errorMessage(e));
        return false;
    }
}

// Saves the shown note if either sign of a change is present: the dirty flag, or a snapshot that
// differs from the last saved one. With neither, nothing is written.
QCoro::Task<void> HomePageVaultSwitch::maybeSaveBeforeSwitch() {
    if (!*m_state.m_alive || !m_state.m_currentNote)
        co_return;
    const bool changed = m_state.snapshotForCompare() != m_state.m_lastSavedSnapshot;
    if (!m_state.m_currentNoteDirty && !changed)
        co_return;
    // Copied before the wait because the page may be destroyed during the save; the shared flag
    // outlives it and tells whether its members may still be touched.
    const std::shared_ptr<bool> alive = m_state.m_alive;
    // An edit known to be unsaved is written even when the fingerprint did not move.
    const bool saved = co_await m_state.save(!changed);
    // After a failed save the dirty flag stays set, so the edit still counts as unsaved.
    if (saved && *alive)
        m_state.m_currentNoteDirty = false;
}

void HomePageVaultSwitch::clearVaultSwitchingState() {
    VaultReinit &reinit = m_state.vaultReinit();
    // A successful switch comes here from runVaultSwitch and again from switchOrCreateVault; the
    // later call normally finds nothing set and spares the page a rebuild.
    if (!reinit.vaultSwitching() && !reinit.switchingVaultLabel())
        return;
    // A running open ends the switching state itself.
    if (reinit.inFlight())
        return;
    const bool shownNow = *m_state.m_alive;
    auto clear = [&reinit] {
        reinit.setSwitching(false);
        reinit.setLoading(std::nullopt, std::nullopt);
    };
    if (shownNow)
        m_state.rebuild(clear);
    else
        clear();
}

// ---- the switch

void HomePageVaultSwitch::runSwitchOrCreateVault(bool newVault, std::optional<QString> fixedPath) {
    // The lambda captures nothing and takes its values as parameters on purpose. The closure dies
    // at the end of this statement while the coroutine may still be suspended; parameters are
    // copied into the coroutine's frame, captures are not.
    [](HomePageState *self, std::shared_ptr<bool> alive, bool create,
       std::optional<QString> fixed) -> QCoro::Task<void> {
        try {
            co_await self->vaultSwitch().switchOrCreateVault(create, std::move(fixed));
        } catch (const std::exception &e) {
            // Nobody awaits this task, so an exception has to be reported here or it would be
            // lost.
            const QString message = errorMessage(e);
            switchLog(QStringLiteral("[VaultSwitch] switch failed: ") + message);
            if (*alive)
                self->showToast(message);
        }
    }(&m_state, m_state.m_alive, newVault, std::move(fixedPath));
}

// Leads to the creation form or to a switch. A switch requested while another is running returns
// silently, and a non-blank `fixedPath` replaces the folder chooser.
QCoro::Task<void> HomePageVaultSwitch::switchOrCreateVault(bool newVault, std::optional<QString> fixedPath) {
    if (newVault) {
        co_await openNewVaultDialogSimple();
        co_return;
    }
    VaultReinit &reinit = m_state.vaultReinit();
    if (reinit.vaultSwitching())
        co_return;
    // Set before the first wait, so a second request arriving while sync is being stopped or a
    // dialog is open is already turned away.
    reinit.setSwitching(true);
    const std::shared_ptr<bool> alive = m_state.m_alive;
    std::exception_ptr failure;
    try {
        co_await runVaultSwitch(std::move(fixedPath), alive);
    } catch (...) {
        // Held back so that the switching state is cleared before the caller sees the error. If
        // the page has gone meanwhile, the error is dropped, because nothing of the page may be
        // touched any more.
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    clearVaultSwitchingState();
    if (failure)
        std::rethrow_exception(failure);
}

// Runs the switch in order: stop sync, settle the target, get a verified password into the session
// slot, open, record. The open vault stays open until reinitForVault, so a cancelled dialog costs
// no more than restarting sync. After each wait `alive` is checked before the page is used again.
QCoro::Task<void> HomePageVaultSwitch::runVaultSwitch(std::optional<QString> fixedPath, std::shared_ptr<bool> alive) {
    // Remembered now because a successful open replaces m_vaultFolder, while vaultEnteredKind
    // needs the folder that was open before.
    const std::optional<QString> previous = m_state.m_vaultFolder;
    if (*m_state.m_alive)
        co_await m_state.vaultSync().stopAllSyncsImmediate();
    if (!*alive)
        co_return;

    // The target folder.
    const QString fixed = fixedPath.value_or(QString()).trimmed();
    QString target;
    // A `fixedPath` of spaces has been trimmed to empty and leads to the chooser, just as a
    // missing one does.
    if (!fixed.isEmpty()) {
        target = resolveSwitchTarget(fixed);
    } else {
        const QString root = co_await defaultVaultsRoot();
        RecentVaultsRead recents = co_await readRecentVaults();
        if (!*alive || !m_state.shown())
            co_return;
        // A problem reading the recent vaults is shown but does not end the switch; the chooser
        // opens with whatever paths were read.
        if (recents.problem)
            m_state.showToast(*recents.problem);
        std::optional<QString> chosen;
        if (m_vaultSwitchHooks && m_vaultSwitchHooks->chooseFolder) {
            // The function is copied out so that it and its captures live through the wait, even
            // if the hooks are replaced in the meantime.
            const auto choose = m_vaultSwitchHooks->chooseFolder;
            chosen = co_await choose(m_state.m_vaultFolder, root, recents.paths);
        } else {
            OpenVaultDialogConfig config;
            config.currentVaultPath = m_state.m_vaultFolder;
            config.initialPath = root;
            config.recentVaults = recents.paths;
            // The dialog keeps its callbacks for as long as it lives, so they hold a QPointer and
            // do nothing once the page is gone.
            QPointer<HomePageState> page(&m_state);
            config.onOpenFromHub = hubJoinEntryAction(page);
            config.onSyncFromCloud = [page, root] {
                if (page)
                    page->cloudSync().openCloudSyncWizard(root);
            };
            chosen = co_await showOpenVaultDialog(m_state.dialogParent(), std::move(config));
        }
        if (!*alive)
            co_return;
        // Cancelling and confirming a blank path are the same: sync was stopped above and has to
        // be brought back before leaving.
        if (!chosen || chosen->trimmed().isEmpty()) {
            co_await m_state.vaultSync().restoreSyncAfterAbortedSwitch();
            co_return;
        }
        target = resolveSwitchTarget(chosen->trimmed());
    }

    // The open vault chosen again (in any spelling) is not reopened; the auto-locked
    // panel's reopen names its folder as `fixedPath` and is.
    if (fixed.isEmpty() && !m_state.locks().autoLocked() && m_state.m_vaultFolder &&
        canonVaultPath(*m_state.m_vaultFolder) == canonVaultPath(target)) {
        // Even a switch that changes nothing has stopped sync by now, so it is restored here too.
        co_await m_state.vaultSync().restoreSyncAfterAbortedSwitch();
        co_return;
    }

    // A folder without a key file, such as one just created by resolveSwitchTarget, skips the
    // whole password part and goes straight to the open.
    const bool hasKeyFile = QFileInfo::exists(QDir(target).filePath(QStringLiteral("mk.json")));
    // The installed example vault opens with its built-in password without a dialog.
    std::optional<QString> builtIn;
    if (hasKeyFile && m_state.passwordPrompts().services().demoSilentUnlockPassword) {
        const auto silent = m_state.passwordPrompts().services().demoSilentUnlockPassword;
        builtIn = co_await silent(target);
        if (!*alive)
            co_return;
        // Stored under the canonical path, so that the password is found again however the folder
        // is spelled. Without a built-in password the normal dialog below is used.
        if (builtIn)
            m_state.passwordPrompts().sessionPasswordSlot().setKeepingTaken(*builtIn, canonVaultPath(target),
                                                                            m_state.m_clock->nowMs());
    }
    if (hasKeyFile && !builtIn) {
        // Label, throttle state, hint and recovery flag are collected before the dialog is built,
        // because its options carry them as plain values.
        const QString label = VaultLabels::readVaultLabelSync(target);
        const ThrottleState throttle = co_await UnlockThrottle::instance().getState(target);
        const std::optional<QString> hint = co_await readVaultPasswordHint(target);
        const bool hasRecovery = co_await vaultHasRecoveryKey(target);
        if (!*alive)
            co_return;
        auto recoveryDone = std::make_shared<bool>(false);

        // A key derivation this version does not know ends the switch before any password.
        bool newerKdf = false;
        try {
            // Parsed just for the exception it may throw; the result is discarded. Only an
            // unsupported key derivation ends the switch here, while other faults in the file are
            // logged and the password dialog still appears.
            if (const std::optional<Json> mk = readKeyFileObject(target))
                (void)MkParams::fromJson(*mk);
        } catch (const UnsupportedKdfException &e) {
            switchLog(QStringLiteral("[Keyguard] %1 needs a newer version: ").arg(target) + QString::fromUtf8(e.what()));
            newerKdf = true;
        } catch (const std::exception &e) {
            // The open reports what is wrong with the key file.
            switchLog(QStringLiteral("[Keyguard] key file of %1 not checked: ").arg(target) + errorMessage(e));
        }
        // Handled outside the catch block because C++ does not allow co_await inside an exception
        // handler.
        if (newerKdf) {
            if (m_state.shown())
                m_state.showToast(newerKdfMessage());
            co_await m_state.vaultSync().restoreSyncAfterAbortedSwitch();
            co_return;
        }
        if (!*alive || !m_state.shown())
            co_return;

        // Shared between this coroutine and the validator given to the dialog: the validator
        // leaves the accepted password here and the code after the dialog reads it.
        auto accepted = std::make_shared<std::optional<QString>>();
        MasterPasswordOptions options;
        options.vaultName = label;
        options.initialThrottleState = throttle;
        options.passwordHint = hint;
        options.hasRecoveryKey = hasRecovery;
        QPointer<HomePageState> self(&m_state);
        // The returned task is not awaited. QCoro tasks start running when called, so recovery
        // proceeds while this coroutine still waits for the password dialog, and `recoveryDone`
        // carries its outcome back.
        options.onUseRecoveryKey = [self, target, recoveryDone] {
            if (self)
                self->vaultSwitch().runSwitchRecovery(target, recoveryDone);
        };
        options.onValidate = makeUnlockValidation(
            [target](QString candidate) { return EncryptedRepo::verifyPasswordForVault(target, candidate); }, target,
            m_state.passwordPrompts().services(), accepted);
        const MasterPasswordResult result =
            co_await showMasterPasswordDialog(m_state.dialogParent(), MasterPasswordMode::unlock, std::move(options));
        if (!*alive)
            co_return;
        // Both are needed: the dialog must have ended with a password, and the validator must have
        // accepted a non-empty one. After a completed recovery, sync is not restored here, since
        // the recovery opens the vault itself.
        if (!result.password || !accepted->has_value() || (*accepted)->isEmpty()) {
            if (!*recoveryDone)
                co_await m_state.vaultSync().restoreSyncAfterAbortedSwitch();
            co_return;
        }
        // The slot gets the password the validator accepted, not the dialog's own result, and gets
        // it before the open begins.
        m_state.passwordPrompts().sessionPasswordSlot().setKeepingTaken(**accepted, canonVaultPath(target), m_state.m_clock->nowMs());
    }

    // The open.
    VaultReinit &reinit = m_state.vaultReinit();
    // The label has to be set before the open starts, because the loading splash needs both it and
    // the switching flag.
    if (m_state.shown())
        m_state.rebuild([&] { reinit.setLoading(readVaultDisplayLabelSync(target), vaultEnteredKind(previous, target)); });
    const bool opened = co_await m_state.reinitForVault(target, true);
    if (!*alive)
        co_return;
    if (!opened) {
        // The password was stored ahead of the open, so a failed open must remove it again or it
        // would linger for a vault that is not open.
        m_state.passwordPrompts().sessionPasswordSlot().clearCredentials();
        m_state.showToast(library_chrome::textsFor()->main_vault_not_switched_canceled_or_password());
        co_return;
    }
    // A reported success is checked against the folder the page now shows. If that is another
    // folder or none, the target is not entered in the registry and the user is told.
    if (!m_state.m_vaultFolder || canonVaultPath(*m_state.m_vaultFolder) != canonVaultPath(target)) {
        co_await m_state.vaultSync().restoreSyncAfterAbortedSwitch();
        m_state.showToast(library_chrome::textsFor()->main_vault_vault_switch_error_current_vault());
        co_return;
    }
    // Cleared before the registry is updated, so the loading splash does not stay up during that
    // bookkeeping.
    clearVaultSwitchingState();
    co_await recordOpenedVault(target);
    // Sync of the opened vault would be configured here once a sync controller exists.
}

// Runs when the vault is already open, so failures are logged and do not undo the switch. The two
// blocks are separate: a registry that cannot be written does not keep the label from being
// written.
QCoro::Task<void> HomePageVaultSwitch::recordOpenedVault(QString folder) {
    try {
        VaultRegistry registry;
        co_await registry.addRecent(folder);
        co_await registry.setLastUsed(folder);
        co_await registry.createAndSaveBookmark(folder);
    } catch (const std::exception &e) {
        switchLog(QStringLiteral("[VaultSwitch] vault registry update failed: ") + errorMessage(e));
    }
    try {
        const QString syncDir = QDir(folder).filePath(QStringLiteral(".sync"));
        if (!makeOwnerOnlyPath(syncDir))
            throw IoError(QStringLiteral("cannot create ") + syncDir);
        QFile label(VaultLabels::vaultLabelPath(folder));
        bool usable = false;
        if (label.exists() && label.open(QIODevice::ReadOnly))
            usable = !QString::fromUtf8(label.readAll()).trimmed().isEmpty();
        // Closed before the label may be rewritten, since on Windows a file still held open can
        // generally not be replaced.
        label.close();
        // Arguments of an awaited call are named first: this compiler releases a temporary
        // made inside an awaited expression twice.
        const QString baseName = QFileInfo(QDir::cleanPath(folder)).fileName();
        // A missing, unreadable or blank label is replaced by the folder's name; other labels are
        // kept. For /v/Work/ the result is "Work": cleanPath drops the trailing slash, with which
        // fileName() would be empty.
        if (!usable)
            co_await VaultLabels::writeVaultLabel(folder, baseName);
    } catch (const std::exception &e) {
        switchLog(QStringLiteral("[VaultSwitch] vault label not written: ") + errorMessage(e));
    }
}

// Resets a vault's password by recovery key, then opens the vault. It works on a store of its own,
// apart from the open vault's, whose password callback returns none: init is expected to refuse
// with StateError, and the recovery dialog then works on that store.
QCoro::Task<void> HomePageVaultSwitch::runSwitchRecovery(QString folder, std::shared_ptr<bool> recoveryDone) {
    const std::shared_ptr<bool> alive = m_state.m_alive;
    auto store = std::make_shared<EncryptedRepo>(
        [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, FileService::instance().writer(),
        false);
    store->setFileWriter(FileService::instance().fileWriter());
    store->setByteWriter(FileService::instance().byteWriter());
    store->setSealWriter(FileService::instance().sealWriter());
    try {
        co_await store->init(folder);
    } catch (const StateError &) {
        // The expected refusal: the store has no password.
    } catch (const std::exception &e) {
        switchLog(QStringLiteral("[Keyguard] recovery key info not loaded: ") + errorMessage(e));
        if (*alive && m_state.shown())
            m_state.showToast(library_chrome::textsFor()->main_vault_could_not_load_recovery_key() +
                      errorMessage(e));
        co_return;
    }
    if (!*alive || !m_state.shown())
        co_return;
    RecoveryKeyInputOptions options;
    VaultPasswordPrompts *prompts = &m_state.passwordPrompts();
    options.onRecoveryKeyMark = [prompts, alive](std::optional<QString> markerId, bool saved) -> QCoro::Task<void> {
        if (*alive)
            co_await prompts->markRecoveryKey(std::move(markerId), saved);
    };
    bool reset = false;
    try {
        // The dialog gets a raw pointer, so `store` must stay owned here until the wait is over.
        reset = co_await showRecoveryKeyInputDialog(m_state.dialogParent(), store.get(), folder, std::move(options));
    } catch (const std::exception &e) {
        switchLog(QStringLiteral("[Keyguard] recovery key input failed: ") + errorMessage(e));
        co_return;
    }
    // Let go before the vault is opened below, so that this coroutine holds no second store on the
    // same folder during the open.
    store.reset();
    // Leaving here keeps `recoveryDone` false, so the switch waiting behind the password dialog
    // still restores sync if that dialog is cancelled.
    if (!reset || !*alive || !m_state.shown())
        co_return;
    *recoveryDone = true;
    m_state.showToast(library_chrome::textsFor()->main_vault_vault_password_reset());
    try {
        co_await m_state.reinitForVault(folder);
    } catch (const std::exception &e) {
        switchLog(QStringLiteral("[Keyguard] opening after the reset failed: ") + errorMessage(e));
    }
    // The key file would be uploaded to the other devices here once sync exists.
}

// ---- creating a vault

QCoro::Task<void> HomePageVaultSwitch::openNewVaultDialogSimple() {
    if (!*m_state.m_alive)
        co_return;
    const std::shared_ptr<bool> alive = m_state.m_alive;
    const QString root = co_await defaultVaultsRoot();
    if (!*alive || !m_state.shown())
        co_return;
    // The form's check prepares the folder; what it made is taken back should the
    // creation fail afterwards.
    auto madeByCheck = std::make_shared<QStringList>();
    const std::function<QCoro::Task<std::optional<QString>>(CreateVaultRequest)> check =
        [madeByCheck](CreateVaultRequest request) -> QCoro::Task<std::optional<QString>> {
        // Listed before the folder is prepared, because afterwards nothing would be missing and
        // there would be no record of what to take back.
        const QStringList missing = foldersToMake(request.path);
        const std::optional<QString> message = co_await prepareNewVaultDir(request.path);
        if (!message)
            *madeByCheck = missing;
        co_return message;
    };
    std::optional<CreateVaultRequest> request;
    if (m_vaultSwitchHooks && m_vaultSwitchHooks->createVaultForm) {
        const auto form = m_vaultSwitchHooks->createVaultForm;
        request = co_await form(root, check);
    } else {
        request = co_await showCreateVaultForm(m_state.dialogParent(), root, check);
    }
    if (!*alive)
        co_return;
    if (!request) {
        // rmdir removes empty folders only. Going deepest first, /v/a/b goes before /v/a, and the
        // first refusal ends the loop because the parents are then not empty either.
        for (const QString &dir : std::as_const(*madeByCheck))
            if (!QDir().rmdir(dir))
                break;
        co_return;
    }
    // Sync is stopped once the form has been confirmed, so a cancelled form leaves it running.
    co_await m_state.vaultSync().stopAllSyncsImmediate();
    // The outcome has three forms: none means the vault was created and opened, a text is a
    // failure to show, and an empty text is a failure that ends without a toast.
    const std::optional<QString> outcome = co_await createVaultSteps(*request);
    if (!*alive)
        co_return;
    if (outcome) {
        // If the failed creation left files behind, rmdir refuses that folder and it stays with
        // its contents.
        for (const QString &dir : std::as_const(*madeByCheck))
            if (!QDir().rmdir(dir))
                break;
    }
    if (!outcome) {
        if (m_state.shown())
            m_state.showToast(library_chrome::textsFor()->main_vault_created_and_opened() + request->name);
    } else if (!outcome->isEmpty()) {
        m_state.showToast(*outcome);
    }
}

// Supplies runCreateVaultSteps with the operations it needs from the page. Those that touch the
// page hold a QPointer and do nothing, or report false, once it is gone.
QCoro::Task<std::optional<QString>> HomePageVaultSwitch::createVaultSteps(CreateVaultRequest request) {
    const std::shared_ptr<bool> alive = m_state.m_alive;
    // Copied before the steps run, because they can overwrite the session password; restoreSession
    // puts this copy back so that the vault still open keeps its own.
    const SessionPassword saved = m_state.passwordPrompts().sessionPassword();
    QPointer<HomePageState> self(&m_state);
    CreateVaultOps ops;
    ops.prepareNewVaultDir = [](QString path) { return prepareNewVaultDir(std::move(path)); };
    ops.openQuietly = [self](QString path) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        const bool opened = co_await self->reinitForVault(std::move(path), true);
        co_return opened;
    };
    ops.restoreSession = [self, saved] {
        if (!self)
            return;
        self->passwordPrompts().sessionPasswordSlot() = saved;
        // A hint set for the vault being created must not remain pending for another one.
        self->passwordPrompts().setPendingVaultHint(std::nullopt);
    };
    ops.setPendingHint = [self](std::optional<QString> hint) {
        if (self)
            self->passwordPrompts().setPendingVaultHint(std::move(hint));
    };
    // The order of arguments turns round here: the operation receives path then password,
    // setSessionPasswordFor takes password then path. Both are QString, so the compiler would not
    // notice a mix-up.
    ops.setSessionPassword = [self](QString path, QString password) {
        if (self)
            self->vaultSwitch().setSessionPasswordFor(std::move(password), std::move(path));
    };
    ops.writeLabel = [](QString path, QString name) -> QCoro::Task<void> {
        co_await VaultLabels::writeVaultLabel(std::move(path), std::move(name));
    };
    const std::optional<QString> outcome = co_await runCreateVaultSteps(std::move(request), std::move(ops));
    co_return outcome;
}

} // namespace zd

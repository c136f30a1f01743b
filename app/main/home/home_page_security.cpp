/*
 * Runs the security actions of the home page: changing the vault password, moving the vault to
 * Argon2id, switching the unlock mode, and setting or clearing a note's password. The flows keep
 * the page and the store in QPointers and test them after dialogs and other waits, since both can
 * vanish meanwhile. The vault password flows change the store first, then push the key file, then
 * refresh the page; the note flows change the store, then the page's own copies, then save and
 * rescan. Errors are caught into a string that is null on success and shown after the catch block,
 * because a handler cannot co_await.
 */
#include "main/home/home_page_security.h"

#include "core/keychain/local_auth_service.h"
#include "core/keychain/vault_keychain.h"
#include "core/settings/settings_service.h"
#include "core/sync/sync_controller.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_maintenance.h"
#include "main/home/home_page_locks.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_sync.h"
#include "main/vault/vault_password_prompts.h"
#include "main/vault/vault_reinit.h"
#include "models/note/note_entry.h"
#include "services/demo_vault/demo_vault_installer.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/mk_params.h"
#include "services/vault/recovery_key.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/dialogs/kdf_upgrade_dialog.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/dialogs/recovery_key_flow.h"
#include "views/dialogs/remove_note_password_dialog.h"

#include <QDebug>
#include <QPointer>

namespace zd {

namespace {

// Raises StateError when no store is loaded. The reference should not be kept across a wait: the
// flows either wrap it in a QPointer or call this again.
EncryptedRepo &requireRepo() {
    FileService &files = FileService::instance();
    if (!files.hasRepo())
        throw StateError(QStringLiteral("FileService not initialized"));
    return files.repo();
}

// Makes `note` the current note; the note current after the switch, none when there is none
// or the page went meanwhile.
QCoro::Task<std::shared_ptr<NoteEntry>> madeCurrent(QPointer<HomePageState> self, std::shared_ptr<NoteEntry> note) {
    if (!self || !note)
        co_return std::shared_ptr<NoteEntry>();
    QCoro::Task<void> switching = self->switchToNote(std::move(note));
    co_await std::move(switching);
    // The page is asked again instead of returning `note`, so the caller works on the note that is
    // current now, even if that is not the one it requested.
    std::shared_ptr<NoteEntry> current = self ? self->currentNote() : std::shared_ptr<NoteEntry>();
    co_return current;
}

// The check of the current vault password: exactly as typed.
PasswordCheck currentPasswordCheck(QPointer<EncryptedRepo> repo) {
    // Built for the dialog's validation: no value accepts the password, a text is the reason for
    // refusing it. The store is guarded because the user may type long after the dialog was
    // opened, when the vault may already be closed.
    return [repo](QString typed) -> QCoro::Task<std::optional<QString>> {
        if (!repo)
            co_return S::current().home_no_vault_is_open();
        QCoro::Task<bool> verifying = repo->verifyVaultPassword(typed);
        const bool right = co_await std::move(verifying);
        co_return right ? std::nullopt : std::optional<QString>(S::current().dialog_incorrect_password_please_try_again());
    };
}

// The new key file goes to the other devices; a failure is only logged.
QCoro::Task<void> pushKeyFile(QPointer<HomePageState> state, QString what) {
    if (!state || !state->vaultFolder())
        co_return;
    // Without a sync controller there is nowhere to send the file, and the flow goes on as usual.
    sync::SyncController *controller = state->vaultSync().syncController();
    if (!controller)
        co_return;
    // The store has already been changed when this runs, so an error in the push must not reach
    // the caller, which would report the whole change as failed.
    try {
        QCoro::Task<void> pushing = controller->pushMkJson(*state->vaultFolder());
        co_await std::move(pushing);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Keyguard] pushMkJson after %1 failed: %2").arg(what, errorMessage(e));
    }
}

// The cast yields null for other parameter types and also for missing parameters, so both count as
// not Argon2id.
bool isArgon2id(const EncryptedRepo &repo) {
    return bool(std::dynamic_pointer_cast<const Argon2idMkParams>(repo.mkParams()));
}

// Combines what the store says with the "later" marks in the page's settings. The marker id is
// computed from the wrapped recovery key, which ties a mark to that key and not to the vault
// folder. No open vault gives `none`.
RecoveryKeyState recoveryStateOf(const HomePageState &state) {
    FileService &files = FileService::instance();
    if (!files.hasRepo())
        return RecoveryKeyState::none;
    const EncryptedRepo &repo = files.repo();
    return resolveRecoveryKeyState(repo.hasRecovery(), state.settings().recoveryKeyLaterMarks,
                                   recoveryKeyMarkerId(repo.recoveryWrappedMk()));
}

} // namespace

// Asks for the old password, then the new one, and touches the store only when both dialogs
// succeeded; cancelling either ends the flow without a message. `state` is used before the first
// wait only, and `self` takes its place from then on.
QCoro::Task<void> changeMasterPasswordFlow(HomePageState &state) {
    QPointer<EncryptedRepo> repo(&requireRepo());
    QPointer<HomePageState> self(&state);
    QPointer<QWidget> context(state.dialogParent());
    MasterPasswordOptions oldOptions;
    oldOptions.onValidate = currentPasswordCheck(repo);
    QCoro::Task<MasterPasswordResult> askingOld =
        showMasterPasswordDialog(context.data(), MasterPasswordMode::enterOldMaster, std::move(oldOptions));
    const MasterPasswordResult old = co_await std::move(askingOld);
    if (!old.isSuccess() || !self || !repo)
        co_return;
    MasterPasswordOptions newOptions;
    // The present hint is offered in the dialog; whatever the dialog returns replaces it below.
    newOptions.existingHint = repo->hint();
    QCoro::Task<MasterPasswordResult> askingNew =
        showMasterPasswordDialog(context.data(), MasterPasswordMode::setNewMaster, std::move(newOptions));
    const MasterPasswordResult fresh = co_await std::move(askingNew);
    if (!fresh.isSuccess() || !self || !repo)
        co_return;
    // Read before the change, because the change invalidates the recovery key and the closing
    // notice must know whether there was one to lose.
    const bool hadRecovery = repo->hasRecovery();
    QString failure;
    try {
        QCoro::Task<void> changing = repo->changeMasterPassword(*old.password, *fresh.password);
        co_await std::move(changing);
        // The store may have been closed while the password was changing; the guard turns that
        // into a reported failure instead of a call through a null pointer.
        if (!repo)
            throw StateError(S::current().home_no_vault_is_open());
        QCoro::Task<void> hinting = repo->setVaultPasswordHint(fresh.hint);
        co_await std::move(hinting);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
        qWarning().noquote() << QStringLiteral("[Keyguard] password change failed: ") + failure;
    }
    if (!failure.isNull()) {
        if (self && self->shown()) {
            QCoro::Task<void> notice = showVaultNoticeDialog(context.data(), S::current().pwchange_failed_title(),
                                                             S::current().pwchange_failed_text(failure));
            co_await std::move(notice);
        }
        co_return;
    }
    // The example vault's built-in password and recovery key no longer open it: it is the
    // user's own private vault from now on.
    if (const std::optional<QString> folder = self ? self->vaultFolder() : std::nullopt;
        folder && DemoVaultInstaller::isInstalledDemoNow(*folder) && *fresh.password != kDemoVaultPassword())
        DemoVaultInstaller::unmark(*folder);
    // Pushed before testing whether the page is shown, so leaving the page during the change does
    // not keep the new key file from the other devices.
    QCoro::Task<void> pushing = pushKeyFile(self, QStringLiteral("password change"));
    co_await std::move(pushing);
    if (!self || !self->shown())
        co_return;
    self->rebuildWith({});
    // The extra line about the recovery key appears only if one existed before the change.
    QCoro::Task<void> notice = showVaultNoticeDialog(
        context.data(), S::current().pwchange_done_title(), S::current().pwchange_done_text(),
        hadRecovery ? std::optional<QString>(S::current().kdf_recovery_invalidated()) : std::nullopt);
    co_await std::move(notice);
}

// Does nothing on a vault that already uses Argon2id. Otherwise the user picks a mode, confirms
// the current password, and in the changePassword mode also chooses a new one. The store is left
// alone until these answers are in.
QCoro::Task<void> upgradeVaultKdfFlow(HomePageState &state) {
    QPointer<EncryptedRepo> repo(&requireRepo());
    if (isArgon2id(*repo))
        co_return;
    QPointer<HomePageState> self(&state);
    QPointer<QWidget> context(state.dialogParent());
    QCoro::Task<std::optional<KdfUpgradeMode>> choosing = showKdfUpgradeDialog(context.data());
    const std::optional<KdfUpgradeMode> mode = co_await std::move(choosing);
    if (!mode || !self || !repo)
        co_return;
    MasterPasswordOptions oldOptions;
    oldOptions.onValidate = currentPasswordCheck(repo);
    QCoro::Task<MasterPasswordResult> askingOld =
        showMasterPasswordDialog(context.data(), MasterPasswordMode::enterOldMaster, std::move(oldOptions));
    const MasterPasswordResult old = co_await std::move(askingOld);
    if (!old.isSuccess() || !self || !self->shown() || !repo)
        co_return;
    // Stays empty when the password is kept, and this decides the route below: empty calls
    // upgradeKdfToArgon2id with the old password, filled calls changeMasterPassword and then
    // stores the new hint.
    std::optional<MasterPasswordResult> fresh;
    if (*mode == KdfUpgradeMode::changePassword) {
        MasterPasswordOptions newOptions;
        newOptions.existingHint = repo->hint();
        QCoro::Task<MasterPasswordResult> askingNew =
            showMasterPasswordDialog(context.data(), MasterPasswordMode::setNewMaster, std::move(newOptions));
        fresh = co_await std::move(askingNew);
        if (!fresh->isSuccess() || !self || !repo)
            co_return;
    }
    const bool hadRecovery = repo->hasRecovery();
    QString failure;
    try {
        if (!fresh) {
            QCoro::Task<bool> upgrading = repo->upgradeKdfToArgon2id(*old.password);
            (void)co_await std::move(upgrading);
        } else {
            QCoro::Task<void> changing = repo->changeMasterPassword(*old.password, *fresh->password, true);
            co_await std::move(changing);
            if (!repo)
                throw StateError(S::current().home_no_vault_is_open());
            QCoro::Task<void> hinting = repo->setVaultPasswordHint(fresh->hint);
            co_await std::move(hinting);
        }
        // pushKeyFile logs errors of the push itself, so a sync problem here does not end in the
        // "upgrade failed" toast.
        QCoro::Task<void> pushing = pushKeyFile(self, QStringLiteral("KDF upgrade"));
        co_await std::move(pushing);
        if (self && self->shown()) {
            self->rebuildWith({});
            // The flag is true only when a new password was set and a recovery key existed. With a
            // recovery key but the password kept it is false, as it is for a new password without
            // a recovery key.
            QCoro::Task<void> done = showKdfUpgradeDoneDialog(context.data(), fresh.has_value() && hadRecovery);
            co_await std::move(done);
        }
    } catch (const std::exception &e) {
        failure = errorMessage(e);
        qWarning().noquote() << QStringLiteral("[Keyguard] KDF upgrade failed: ") + failure;
    }
    if (!failure.isNull() && self)
        self->showToast(S::current().kdf_upgrade_failed() + failure);
}

// Works from the outside in: the keychain first, then the stored settings, then the page's copy,
// so that a mode is not recorded when its keychain step failed. Returns true only after the stored
// settings were updated; a false tells the caller that the mode was not switched.
QCoro::Task<bool> changeVaultUnlockMode(HomePageState &state, QString mode) {
    QPointer<HomePageState> self(&state);
    if (!state.vaultFolder())
        co_return false;
    const QString folder = *state.vaultFolder();
    QString failure;
    try {
        // Mode "password" means typing it each time, so the remembered one is deleted. Other modes
        // need it in the keychain, and "biometric" must first pass the device check.
        if (mode == QLatin1String("password")) {
            QCoro::Task<void> forgetting = VaultKeychain::instance().deletePassword(folder);
            co_await std::move(forgetting);
        } else {
            if (mode == QLatin1String("biometric")) {
                QCoro::Task<bool> asking = LocalAuthService::isSupported();
                if (!co_await std::move(asking)) {
                    if (self)
                        self->showToast(S::current().sec_biometrics_not_available());
                    co_return false;
                }
                QCoro::Task<bool> verifying = LocalAuthService::authenticate(S::current().sec_verify_biometric_reason());
                // A declined or failed check ends without a toast. Nothing has been written at
                // this point, so the former mode stays in force.
                if (!co_await std::move(verifying))
                    co_return false;
            }
            if (!self)
                co_return false;
            // Only the password of this unlock can be remembered; it is never asked for here.
            const std::optional<QString> password = self->passwordPrompts().sessionPassword().reuseFor(folder);
            // Missing when this run holds no password for the folder. The mode is refused then,
            // because it would have nothing to unlock with.
            if (!password || password->isEmpty()) {
                self->showToast(S::current().sec_no_password_in_memory());
                co_return false;
            }
            // Only the saving is skipped for the example vault; the chosen mode is still stored
            // below and the call still returns true.
            if (DemoVaultInstaller::isInstalledDemoNow(folder)) {
                qInfo().noquote() << QStringLiteral("[VaultCenter] the example vault's password is not kept in the keychain");
            } else {
                const QString fingerprint = VaultReinit::fingerprintOf(folder);
                QCoro::Task<void> saving =
                    VaultKeychain::instance().savePasswordWithFingerprint(folder, fingerprint, *password);
                co_await std::move(saving);
            }
        }
        // Changes the mode inside the stored settings handed to the callback, instead of writing
        // the page's copy over them, which could undo changes the page does not have yet.
        QCoro::Task<> storing = SettingsService::instance().updateApp([folder, mode](AppSettings &stored) {
            stored = stored.withVaultUnlockMode(folder, mode);
            return true;
        });
        co_await std::move(storing);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[VaultCenter] unlock mode not switched: ") + failure;
        if (self)
            self->showToast(S::current().sec_unlock_mode_failed(failure));
        co_return false;
    }
    // The page keeps its own copy of the settings, so it gets the same change. If the page is gone
    // the mode is stored all the same, and the answer stays true.
    if (self)
        self->setSettings(self->settings().withVaultUnlockMode(folder, mode));
    co_return true;
}

// Switches to the note first, because the later steps save and redraw the page's current note.
// `origin` affects only the wording of the toasts, not the work done.
QCoro::Task<void> setNotePasswordFlow(HomePageState &state, std::shared_ptr<NoteEntry> note, NoteLockOrigin origin) {
    QPointer<HomePageState> self(&state);
    QCoro::Task<std::shared_ptr<NoteEntry>> switching = madeCurrent(self, std::move(note));
    const std::shared_ptr<NoteEntry> current = co_await std::move(switching);
    if (!self || !current)
        co_return;
    QString failure;
    try {
        MasterPasswordOptions options;
        options.paperColorHex = self->settings().editorPaperColorHex;
        QCoro::Task<MasterPasswordResult> asking =
            showMasterPasswordDialog(self->dialogParent(), MasterPasswordMode::setNotePassword, std::move(options));
        const MasterPasswordResult answer = co_await std::move(asking);
        if (!self || !answer.isSuccess())
            co_return;
        const QString id = current->id();
        // The store is fetched after the dialog, not before. If the vault was closed while the
        // user typed, this raises and ends in the failure toast.
        QCoro::Task<void> setting = requireRepo().setNotePassword(id, *answer.password, answer.hint);
        co_await std::move(setting);
        if (!self)
            co_return;
        // Known for this run: the user who just locked the note is not asked for it again.
        FileService::instance().cacheNpPassword(id, *answer.password);
        // The password is remembered in two places with different keys: the file service uses the
        // note's id, the page's locks use its file.
        self->locks().notePasswords().insert(current->file(), *answer.password);
        // Set once the store has accepted the password, and before the rebuild, so the page is
        // redrawn with the note already marked as locked.
        current->meta().hasNp = true;
        self->rebuildWith({});
        current->notifyChanged();
        QCoro::Task<bool> saving = self->save(true);
        (void)co_await std::move(saving);
        if (!self)
            co_return;
        // Runs after the save, so the scan sees the saved note; the success toast waits for both.
        QCoro::Task<void> scanning = self->scan();
        co_await std::move(scanning);
        if (self)
            self->showToast(origin == NoteLockOrigin::editor ? S::current().notelock_locked()
                                                             : S::current().notelock_locked_successfully());
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[Locks] setting a note password failed: ") + failure;
        if (self)
            self->showToast(origin == NoteLockOrigin::editor ? S::current().notelock_set_failed(failure)
                                                             : S::current().notelock_lock_failed(failure));
    }
}

// The counterpart of setNotePasswordFlow with the same order of steps, except that the current
// password must be proved in the dialog before the store is touched. Cancelling there leaves the
// note locked and shows nothing.
QCoro::Task<void> clearNotePasswordFlow(HomePageState &state, std::shared_ptr<NoteEntry> note, NoteLockOrigin origin) {
    QPointer<HomePageState> self(&state);
    QCoro::Task<std::shared_ptr<NoteEntry>> switching = madeCurrent(self, std::move(note));
    const std::shared_ptr<NoteEntry> current = co_await std::move(switching);
    if (!self || !current)
        co_return;
    QString failure;
    try {
        EncryptedRepo &repo = requireRepo();
        const QString id = current->id();
        // The typed password is checked against the note's own wrap: a document the note
        // service holds in memory would open with any password.
        QPointer<EncryptedRepo> store(&repo);
        // If the store goes while the dialog is open, `right` stays false and the answer reads as
        // a wrong password, so the dialog cannot succeed without a real check.
        PasswordCheck validate = [id, store](QString typed) -> QCoro::Task<std::optional<QString>> {
            bool right = false;
            if (store) {
                QCoro::Task<bool> verifying = store->verifyNotePassword(id, typed);
                right = co_await std::move(verifying);
            }
            co_return right ? std::nullopt : std::optional<QString>(S::current().home_incorrect_note_password());
        };
        QCoro::Task<bool> asking = showRemoveNotePasswordDialog(self->dialogParent(), std::move(validate), repo.index().getNpHint(id));
        if (!co_await std::move(asking) || !self)
            co_return;
        // requireRepo is called again because `repo` was taken before the dialog and may no longer
        // refer to a living store.
        QCoro::Task<void> clearing = requireRepo().index().clearNotePassword(id);
        co_await std::move(clearing);
        if (!self)
            co_return;
        // The page's flag and remembered password go only after the store has cleared the lock; if
        // clearing raises, the note still shows as locked.
        current->meta().hasNp = false;
        self->locks().notePasswords().remove(current->file());
        self->rebuildWith({});
        current->notifyChanged();
        QCoro::Task<bool> saving = self->save(true);
        (void)co_await std::move(saving);
        if (!self)
            co_return;
        QCoro::Task<void> scanning = self->scan();
        co_await std::move(scanning);
        if (self)
            self->showToast(S::current().removenp_note_unlocked());
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[Locks] clearing a note password failed: ") + failure;
        if (self)
            self->showToast(origin == NoteLockOrigin::editor ? S::current().msg_operation_failed(failure)
                                                             : S::current().removenp_clear_failed(failure));
    }
}

// Collects the callbacks of the security section. Each one that needs the page tests it when
// called, because the section may outlive it. The coroutine lambdas read their captures from the
// function object, so the inputs must stay alive while such a task runs.
SecuritySectionInputs homePageSecuritySectionInputs(HomePageState &state) {
    SecuritySectionInputs in;
    QPointer<HomePageState> self(&state);
    // The button's callback returns nothing and cannot be awaited, so the flow is started as a
    // detached task. The flow guards itself against the page closing.
    in.onChangePassword = [self] {
        if (self)
            runDetachedTask(changeMasterPasswordFlow(*self), QStringLiteral("[VaultCenter] changing the vault password"));
    };
    in.getRecoveryKeyState = [self] { return self ? recoveryStateOf(*self) : RecoveryKeyState::none; };
    in.onSetupRecoveryKey = [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        RecoveryKeyFlowHost host;
        host.context = self->dialogParent();
        // The host gets functions, not values, so the recovery key flow sees the page and the
        // vault as they are at each step and not as they were at the start.
        host.pageShown = [self] { return self && self->shown(); };
        host.vaultFolder = [self] { return self ? self->vaultFolder() : std::nullopt; };
        host.showSnack = [self](QString message) {
            if (self)
                self->showToast(message);
        };
        // The mark is recorded twice: recordRecoveryLaterMark handles the lasting one, then the
        // same update is applied to the page's settings, which recoveryStateOf reads. Without the
        // second step the section would go on showing the old state.
        host.markRecoveryKey = [self](std::optional<QString> markerId, bool confirmed) -> QCoro::Task<void> {
            QCoro::Task<void> marking = recordRecoveryLaterMark(markerId, confirmed);
            co_await std::move(marking);
            // The section reads the marks from the page's settings.
            if (self) {
                AppSettings settings = self->settings();
                settings.recoveryKeyLaterMarks = updateRecoveryLaterMarks(settings.recoveryKeyLaterMarks, markerId, confirmed);
                self->setSettings(settings);
            }
        };
        QCoro::Task<void> flow = setupRecoveryKeyFlow(std::move(host));
        co_await std::move(flow);
    };
    // Asks the store at each call, so the answer changes after an upgrade without rebuilding the
    // inputs. No open vault answers false.
    in.usesArgon2id = [] {
        FileService &files = FileService::instance();
        return files.hasRepo() && isArgon2id(files.repo());
    };
    in.onUpgradeEncryption = [self] {
        if (self)
            runDetachedTask(upgradeVaultKdfFlow(*self), QStringLiteral("[VaultCenter] upgrading the vault encryption"));
    };
    in.onUnlockModeChanged = [self](QString mode) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        QCoro::Task<bool> changing = changeVaultUnlockMode(*self, mode);
        co_return co_await std::move(changing);
    };
    return in;
}

void installHomePageSecuritySection(HomePageState &state) {
    QPointer<HomePageState> self(&state);
    // Runs once for a panel being opened and builds new inputs for it. If the page has gone by
    // then, the panel gets no security section.
    state.maintenance().sectionInstallers.append([self](MaintenanceCenterPanel &panel) {
        if (self)
            SecuritySection::install(panel, homePageSecuritySectionInputs(*self));
    });
}

} // namespace zd

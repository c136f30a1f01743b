/*
 * Finds the password for a vault being opened and asks the user only when the quieter sources have
 * none. An attempt tries the example vault's password, the session password, the keychain and then
 * a dialog or form, and keeps the answer for later requests of the same opening. Its caller lends
 * it the store under trial and withdraws it with a null store; if that store is unlocked by then,
 * the keychain is updated. Master password prompts and the recovery-key path outside an attempt
 * share the same services and validation. An alive flag, shared with attempts and callbacks, tells
 * them whether the prompts object still exists.
 */
#include "main/vault/vault_password_prompts.h"

#include "core/keychain/local_auth_service.h"
#include "l10n/localization_scope.h"
#include "core/keychain/vault_keychain.h"
#include "core/settings/vault_paths.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_session.h"
#include "services/demo_vault/demo_vault_installer.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/recovery_key.h"
#include "services/vault/unlock_ask_gate.h"
#include "services/vault/unlock_password_match.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

namespace zd {

namespace {

// The fixed context lets the free functions and VaultOpenAttempt find their texts under the same
// translation entry as VaultPasswordPrompts.
QString promptText(const char *text) { return QCoreApplication::translate("zd::VaultPasswordPrompts", text); }

// The message with which the store refuses a wrong (or missing) password.
QString refusedPasswordMessage() { return S::current().main_vault_password_incorrect_or_canceled(); }

} // namespace

// ---- session password

void SessionPassword::set(QString password, QString vaultPath, qint64 nowMs) {
    m_password = std::move(password);
    m_path = std::move(vaultPath);
    m_atMs = nowMs;
    // A newly set password may be handed out by takeFor once more.
    m_taken = false;
}

// Replaces the password without touching `m_taken`: if the earlier one was already taken, takeFor
// keeps refusing, while reuseFor gives out the new one.
void SessionPassword::setKeepingTaken(QString password, QString vaultPath, qint64 nowMs) {
    m_password = std::move(password);
    m_path = std::move(vaultPath);
    m_atMs = nowMs;
}

void SessionPassword::clearCredentials() {
    if (m_password)
        m_password->fill(QChar(0));
    m_password.reset();
    m_path.reset();
    m_atMs.reset();
}

// Looks neither at the password's age nor at `m_taken`, so it can answer repeatedly until the
// credentials are cleared. Paths are compared in canonical form, so two spellings of one folder
// match.
std::optional<QString> SessionPassword::reuseFor(const QString &vaultPath) const {
    if (!m_password || !m_path || canonVaultPath(*m_path) != canonVaultPath(vaultPath))
        return std::nullopt;
    return m_password;
}

std::optional<QString> SessionPassword::takeFor(const QString &vaultPath, qint64 nowMs) {
    if (m_taken || !m_password || !m_path || !m_atMs)
        return std::nullopt;
    // A password exactly as old as the window is still accepted; one millisecond more and it is
    // refused.
    if (nowMs - *m_atMs > kSessionPasswordTakeWindowMs)
        return std::nullopt;
    if (canonVaultPath(*m_path) != canonVaultPath(vaultPath))
        return std::nullopt;
    // Marked only after all the tests have passed, so a request for another vault does not use up
    // the single take.
    m_taken = true;
    return m_password;
}

// ---- validation

std::function<QCoro::Task<std::optional<QString>>(QString)>
makeUnlockValidation(std::function<QCoro::Task<bool>(QString)> verify, QString throttlePath,
                     const VaultPromptServices &services, std::shared_ptr<std::optional<QString>> accepted) {
    // The two callbacks are copied because `services` is only a reference and the returned
    // function may run after it is gone. The captures live in the function object and not in the
    // coroutine's frame, so that object must outlive a check it has started.
    auto fail = services.throttleFail;
    auto success = services.throttleSuccess;
    return [verify, throttlePath, fail, success, accepted](QString typed) -> QCoro::Task<std::optional<QString>> {
        const std::optional<QString> form = co_await matchVaultUnlockPassword(typed, verify);
        // The form that matched is handed over through `accepted`, since the return value only
        // says whether there is a message to show. Callers pass on this form and not the typed
        // text.
        if (form) {
            *accepted = form;
            // An empty throttle path turns the counting off, for successes here and for failures
            // below.
            if (!throttlePath.isEmpty() && success)
                co_await success(throttlePath);
            co_return std::nullopt;
        }
        if (!throttlePath.isEmpty() && fail)
            co_await fail(throttlePath);
        co_return promptText(kIncorrectPasswordText);
    };
}

// ---- one opening

struct VaultOpenAttempt::Pending {
    // Held by shared pointer, so a request that joined the wait still has the signal object after
    // the attempt has dropped its pending entry.
    std::shared_ptr<detail::PendingUnlockAsk> signal = std::make_shared<detail::PendingUnlockAsk>();
    bool done = false;
};

// The attempt keeps a reference to its owner and a share of the owner's alive flag. The flag
// outlives the owner, so it can be read when the reference can no longer be used.
VaultOpenAttempt::VaultOpenAttempt(VaultPasswordPrompts &owner, QString folder,
                                   std::optional<QString> previousVaultPath, bool brandNew, QString fingerprint)
    : m_owner(owner), m_ownerAlive(owner.m_alive), m_folder(std::move(folder)),
      m_previousVaultPath(std::move(previousVaultPath)), m_brandNew(brandNew), m_fingerprint(std::move(fingerprint)) {}

VaultOpenAttempt::~VaultOpenAttempt() = default;

// Asks at most once at a time: a known password is returned straight away, a request arriving
// during an ask joins it, and otherwise a new ask starts. The argument is not used.
QCoro::Task<std::optional<QString>> VaultOpenAttempt::promptPassword(QString) {
    // Keeps the attempt alive across the waits below, even if its caller lets go of it.
    const auto self = shared_from_this();
    // Once the user has cancelled, later requests of this opening get nothing instead of another
    // dialog.
    if (!*m_ownerAlive || !m_owner.pageShown() || m_promptCancelled)
        co_return std::nullopt;
    const auto brandCanvas = [this] {
        if (m_owner.m_services.showBrandCanvas)
            m_owner.m_services.showBrandCanvas(VaultLabels::readVaultLabelSync(m_folder), m_previousVaultPath,
                                               m_folder);
    };
    // Answers go out as copies: a coroutine's return moves from whatever it is given, and
    // these are kept for the next request.
    if (m_password) {
        brandCanvas();
        std::optional<QString> known = m_password;
        co_return known;
    }
    if (m_pending && !m_pending->done) {
        const auto joined = m_pending;
        // Waits for the ask already running and takes its result, so two requests at the same time
        // show one dialog.
        co_await qCoro(joined->signal.get(), &detail::PendingUnlockAsk::finished);
        std::optional<QString> shared = joined->signal->result;
        co_return shared;
    }
    const auto pending = std::make_shared<Pending>();
    m_pending = pending;
    // Stores the result and clears the pending entry before the signal goes out, because a waiter
    // reads the result as soon as it resumes. The comparison keeps a newer pending entry from
    // being cleared by an older ask.
    const auto finish = [this, pending](std::optional<QString> result) {
        pending->done = true;
        pending->signal->result = result;
        if (m_pending == pending)
            m_pending.reset();
        emit pending->signal->finished();
    };
    std::optional<QString> answer;
    try {
        answer = co_await obtain();
    } catch (...) {
        // Without this, joined requests would wait forever after an error. They get no password,
        // while the first caller gets the exception; the attempt does not count as cancelled, so a
        // later request asks again.
        finish(std::nullopt);
        throw;
    }
    if (!answer) {
        m_promptCancelled = true;
        finish(std::nullopt);
        co_return std::nullopt;
    }
    m_password = answer;
    brandCanvas();
    finish(answer);
    co_return answer;
}

// Tries the sources in a fixed order, records in `m_source` which one answered, and treats an
// empty password from any of them as no answer. keychainPasswordRefused later relies on that
// record.
QCoro::Task<std::optional<QString>> VaultOpenAttempt::obtain() {
    const VaultPromptServices &services = m_owner.m_services;
    if (services.demoSilentUnlockPassword) {
        const std::optional<QString> demo = co_await services.demoSilentUnlockPassword(m_folder);
        if (demo && !demo->isEmpty()) {
            m_source = Source::exampleVault;
            co_return demo;
        }
    }
    if (const std::optional<QString> session = m_owner.m_session.reuseFor(m_folder); session && !session->isEmpty()) {
        m_source = Source::session;
        co_return session;
    }
    const AppSettings settings = m_owner.settings();
    const bool wantKeychain = settings.wantKeychainFor(m_folder);
    // Forced re-authentication and a missing fingerprint both skip the keychain. The session
    // password above is not affected by either setting.
    if (wantKeychain && !settings.forceReauthOnSwitch && !m_fingerprint.isEmpty()) {
        try {
            bool allowed = true;
            if (settings.requireBiometricFor(m_folder)) {
                const QString reason = promptText("Verify to unlock vault");
                if (services.authenticate)
                    allowed = co_await services.authenticate(reason);
                else
                    allowed = co_await LocalAuthService::authenticate(reason);
            }
            if (allowed) {
                const std::optional<QString> stored =
                    co_await VaultKeychain::instance().readPasswordIfFingerprintMatches(m_folder, m_fingerprint);
                // A refused authentication, or no stored password for this fingerprint, is not an
                // error: control falls through to the dialog.
                if (stored && !stored->isEmpty()) {
                    m_source = Source::keychain;
                    co_return stored;
                }
            }
        } catch (const std::exception &e) {
            // A keychain or authentication error must not block the opening, so it is logged and
            // the user is asked instead.
            qWarning().noquote() << QStringLiteral("[Main] keychain unlock skipped: ") + errorMessage(e);
        }
    }
    // The owner may have gone during the waits above, and both ways of asking below go through it.
    if (!*m_ownerAlive)
        co_return std::nullopt;
    std::optional<QString> typed;
    if (m_brandNew) {
        typed = co_await m_owner.askNewVaultPasswordWithForm(m_folder);
    } else {
        typed = co_await askUnlockPassword();
    }
    if (!typed || typed->isEmpty() || !*m_ownerAlive)
        co_return std::nullopt;
    m_source = Source::dialog;
    // The keychain is brought in line with the typed password once the vault opened with it
    // (setTrialStore): a keychain that answers late never holds the unlock up.
    m_typedForKeychain = typed;
    co_return typed;
}

// Shows the unlock dialog with whatever is known of the vault. Hint and recovery key come from the
// trial store, so without one the dialog has neither.
QCoro::Task<std::optional<QString>> VaultOpenAttempt::askUnlockPassword() {
    const VaultPromptServices &services = m_owner.m_services;
    if (!services.showUnlockDialog)
        co_return std::nullopt;
    UnlockDialogRequest request;
    request.vaultPath = m_folder;
    if (services.throttleState)
        request.initialThrottleState = co_await services.throttleState(m_folder);
    request.vaultName = VaultLabels::readVaultLabelSync(m_folder);
    if (m_trialEnc) {
        request.passwordHint = m_trialEnc->hint();
        request.hasRecoveryKey = m_trialEnc->hasRecovery();
        request.openingStore = m_trialEnc;
    }
    const QString folder = m_folder;
    auto accepted = std::make_shared<std::optional<QString>>();
    // Candidates are checked against the vault folder and not through the trial store, so this
    // works without a trial store too.
    request.onValidate = makeUnlockValidation(
        [folder](QString candidate) { return EncryptedRepo::verifyPasswordForVault(folder, candidate); }, folder,
        services, accepted);
    if (services.showRecoveryKeyInput) {
        // A weak reference, so that a dialog holding on to the request does not keep the attempt
        // alive; after its end the action does nothing.
        const std::weak_ptr<VaultOpenAttempt> weak = weak_from_this();
        request.onUseRecoveryKey = [weak] {
            if (const auto self = weak.lock())
                self->runRecoveryAction();
        };
    }
    const std::optional<QString> closed = co_await services.showUnlockDialog(std::move(request));
    if (!closed)
        co_return std::nullopt;
    // The dialog's own answer only tells that it was not cancelled. The password is the form
    // accepted by the validation, and none if no check succeeded.
    co_return accepted->has_value() ? *accepted : std::nullopt;
}

void VaultOpenAttempt::runRecoveryAction() {
    if (!*m_ownerAlive)
        return;
    // The shared pointer goes along to keep the store alive while the recovery key is typed, even
    // if the attempt gives it up meanwhile. The task is not awaited: a QCoro task starts at once
    // and runs on by itself.
    m_owner.runRecovery(QPointer<EncryptedRepo>(m_trialEnc.get()), m_trialEnc, m_folder);
}

// A null store that replaces an unlocked one means the opening succeeded. A null store after a
// failed trial, or a new trial store, leaves the typed password waiting. The old store's state
// must therefore be read before it is replaced.
void VaultOpenAttempt::setTrialStore(std::shared_ptr<EncryptedRepo> store) {
    const bool opened = !store && m_trialEnc && m_trialEnc->isUnlocked();
    m_trialEnc = std::move(store);
    if (!opened || !m_typedForKeychain)
        return;
    // Taking the password out of the member makes the keychain update happen once, even if this is
    // called again.
    const QString typed = *std::exchange(m_typedForKeychain, std::nullopt);
    const bool wanted = m_owner.settings().wantKeychainFor(m_folder);
    // The values are passed as parameters because those are copied into the coroutine's frame.
    // Captures would be destroyed with the temporary lambda at the end of this statement, while
    // the task is still running.
    runDetachedTask(
        [](QString folder, QString fingerprint, QString password, bool wanted) -> QCoro::Task<void> {
            // A vault no longer wanted in the keychain has its entry deleted; a wanted one is
            // saved only with a fingerprint, since reading it back requires a match.
            if (!wanted)
                co_await VaultKeychain::instance().deletePassword(folder);
            else if (DemoVaultInstaller::isInstalledDemoNow(folder))
                qInfo().noquote() << QStringLiteral("[Main] the example vault's password is not kept in the keychain");
            else if (!fingerprint.isEmpty())
                co_await VaultKeychain::instance().savePasswordWithFingerprint(folder, fingerprint, password);
        }(m_folder, m_fingerprint, typed, wanted),
        QStringLiteral("[Main] bringing the keychain in line"));
}

// Recognises the refusal by its message text, so `openError` must be the very wording of
// refusedPasswordMessage in the current language. A password from another source is not blamed on
// the keychain.
bool VaultOpenAttempt::keychainPasswordRefused(const QString &openError) const {
    return m_source == Source::keychain && m_password && !m_promptCancelled && openError == refusedPasswordMessage();
}

// True only when the refused entry has really been deleted; a failed deletion is logged and
// answers false, as does an error of another kind.
QCoro::Task<bool> VaultOpenAttempt::forgetKeychainPasswordIfRefused(QString openError) {
    if (!keychainPasswordRefused(openError))
        co_return false;
    try {
        co_await VaultKeychain::instance().deletePassword(m_folder);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Main] refused keychain password not deleted: ") + errorMessage(e);
        co_return false;
    }
    co_return true;
}

// ---- the prompts of the page

VaultPasswordPrompts::VaultPasswordPrompts(std::function<AppSettings()> settings, VaultPromptServices services,
                                           Clock *clock)
    : m_settings(std::move(settings)), m_services(std::move(services)), m_clock(clock ? clock : &Clock::system()) {}

// Flips the flag shared with attempts and callbacks, which check it before using this object
// again.
VaultPasswordPrompts::~VaultPasswordPrompts() { *m_alive = false; }

std::shared_ptr<VaultOpenAttempt> VaultPasswordPrompts::beginAttempt(QString folder,
                                                                    std::optional<QString> previousVaultPath,
                                                                    bool brandNew, QString fingerprint) {
    return std::make_shared<VaultOpenAttempt>(*this, std::move(folder), std::move(previousVaultPath), brandNew,
                                              std::move(fingerprint));
}

void VaultPasswordPrompts::setSessionPassword(QString password, QString vaultPath) {
    m_session.set(std::move(password), std::move(vaultPath), m_clock->nowMs());
}

std::optional<QString> VaultPasswordPrompts::takeSessionPasswordFor(const QString &vaultPath) {
    return m_session.takeFor(vaultPath, m_clock->nowMs());
}

// Drops the hint and label that askNewVaultPasswordWithForm left behind, so they cannot be applied
// to a later vault.
void VaultPasswordPrompts::clearPendingVaultForm() {
    m_pendingVaultHint.reset();
    m_pendingVaultLabel.reset();
}

// Asks for a master password outside an opening. With `validateAgainstLocal` the typed text is
// checked against the session's store; without it the text is returned unchecked, with no hint,
// recovery action or throttle.
QCoro::Task<std::optional<QString>> VaultPasswordPrompts::askMasterPasswordDialog(QString vaultPath,
                                                                                  QString sourceLabel,
                                                                                  bool validateAgainstLocal) {
    const auto alive = m_alive;
    auto ask = [this, alive, vaultPath, sourceLabel, validateAgainstLocal]() -> QCoro::Task<std::optional<QString>> {
        // Throttling needs both a check that can fail and a vault to count it for.
        const bool throttled = validateAgainstLocal && !vaultPath.isEmpty();
        UnlockDialogRequest request;
        request.vaultPath = vaultPath;
        if (throttled && m_services.throttleState)
            request.initialThrottleState = co_await m_services.throttleState(vaultPath);
        // Waiting for the throttle state may have outlasted this object, so the flag is tested
        // before the session is looked up.
        if (!*alive)
            co_return std::nullopt;
        EncryptedRepo &store = requireSession(m_services.session ? m_services.session() : nullptr).store();
        request.skipAnimation = true;
        if (!vaultPath.isEmpty())
            request.vaultName = VaultLabels::readVaultLabelSync(vaultPath);
        request.sourceLabel = sourceLabel;
        auto accepted = std::make_shared<std::optional<QString>>();
        if (validateAgainstLocal) {
            request.passwordHint = store.hint();
            request.hasRecoveryKey = store.hasRecovery();
            EncryptedRepo *storePtr = &store;
            // The dialog can stay open longer than the store exists. The pointer then turns null,
            // and a candidate is answered with false instead of reaching a destroyed store.
            QPointer<EncryptedRepo> guard(storePtr);
            request.onValidate = makeUnlockValidation(
                [guard](QString candidate) -> QCoro::Task<bool> {
                    if (!guard)
                        co_return false;
                    const bool ok = co_await guard->verifyVaultPassword(candidate);
                    co_return ok;
                },
                vaultPath, m_services, accepted);
            if (!vaultPath.isEmpty() && m_services.showRecoveryKeyInput) {
                request.onUseRecoveryKey = [this, alive, guard, vaultPath] {
                    // Both the prompts object and the store must still exist when the user picks
                    // the action. No shared pointer is passed, because the session's store is not
                    // owned here.
                    if (*alive && guard)
                        runRecovery(guard, nullptr, vaultPath);
                };
            }
        }
        if (!m_services.showUnlockDialog)
            co_return std::nullopt;
        const std::optional<QString> typed = co_await m_services.showUnlockDialog(std::move(request));
        if (!typed)
            co_return std::nullopt;
        if (validateAgainstLocal)
            co_return *accepted;
        co_return typed;
    };
    // The gate receives the vault path and the function that asks. `ask` is a local whose captures
    // the running coroutine uses, so it has to be awaited here and not returned unfinished.
    const std::optional<QString> answer = co_await UnlockAskGate::instance().run(vaultPath, ask);
    co_return answer;
}

QCoro::Task<std::optional<QString>> VaultPasswordPrompts::askNewVaultPasswordWithForm(QString folder) {
    if (!pageShown() || !m_services.showCreateVaultForm)
        co_return std::nullopt;
    const auto alive = m_alive;
    const std::optional<NewVaultFormAnswer> answer = co_await m_services.showCreateVaultForm(folder);
    if (!*alive || !answer)
        co_return std::nullopt;
    // An empty hint is stored as no hint. Hint and label stay in the members because only the
    // password fits in the return value.
    m_pendingVaultHint = answer->hint.isEmpty() ? std::nullopt : std::optional<QString>(answer->hint);
    m_pendingVaultLabel = answer->displayName;
    co_return answer->password;
}

QCoro::Task<void> VaultPasswordPrompts::markRecoveryKey(std::optional<QString> markerId, bool saved) {
    // Logs its own failures ("[Recovery] record later mark failed: ...").
    co_await recordRecoveryLaterMark(std::move(markerId), saved);
}

// Takes the recovery key, reports the reset and reopens the vault, in that order. `keepAlive` is
// null when someone else owns the store.
QCoro::Task<void> VaultPasswordPrompts::runRecovery(QPointer<EncryptedRepo> store,
                                                    std::shared_ptr<EncryptedRepo> keepAlive, QString folder) {
    const auto alive = m_alive;
    if (!store || !m_services.showRecoveryKeyInput)
        co_return;
    bool ok = false;
    try {
        ok = co_await m_services.showRecoveryKeyInput(store.data(), folder);
        // Released before the reopening below, so that this coroutine does not hold the old store
        // while the same folder is opened again.
        keepAlive.reset();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Recovery] recovery key input failed: ") + errorMessage(e);
        co_return;
    }
    // Nothing is shown or reopened when the input was not completed, or when the page went away
    // while it was open.
    if (!ok || !*alive || !pageShown())
        co_return;
    if (m_services.snack)
        m_services.snack(promptText("Vault Password Reset"));
    if (m_services.reopenVault) {
        try {
            co_await m_services.reopenVault(folder);
        } catch (const std::exception &e) {
            // The password has been reset by now, so a failed reopening is only logged.
            qWarning().noquote() << QStringLiteral("[Recovery] reopening after the reset failed: ") + errorMessage(e);
        }
    }
    // No sync controller exists yet, so there is no key file to push to other devices.
}

} // namespace zd

#pragma once
// How the home page comes by a vault password. While a folder opens, its candidate store
// asks `VaultOpenAttempt::promptPassword`, which tries every way without a dialog first
// (the example vault's password, the session password, the keychain) and only then shows
// the unlock dialog or, for a new location, the create-vault form. While a vault is open,
// `askMasterPasswordDialog` asks for its password (the sync engine, after a password
// change on another device). Both dialogs check what is typed against the vault's key file
// before closing and count refusals per vault. Also: the session password handed once to
// the sync engine, and the marks of recovery keys not yet confirmed as saved.
//
// The dialogs, the unlock throttle and the recovery-key input are reached through
// `VaultPromptServices`; a service left empty answers as absent (no throttle counted, no
// example vault, no recovery option, no dialog: cancelled).
#include "core/settings/app_settings.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class EncryptedRepo;
class VaultSession;


// The throttle's view of one vault: failures since the last success and the wait left.
struct PromptThrottleState {
    qint64 failures = 0;
    qint64 remainingMs = 0;
};

// One request to the master password dialog in unlock mode.
struct UnlockDialogRequest {
    QString vaultPath;
    std::optional<QString> vaultName;
    std::optional<QString> sourceLabel;
    std::optional<PromptThrottleState> initialThrottleState;
    std::optional<QString> passwordHint;
    bool hasRecoveryKey = false;
    bool skipAnimation = false;
    // Answers the error text to show (the dialog stays open) or none (the dialog closes).
    std::function<QCoro::Task<std::optional<QString>>(QString typed)> onValidate;
    // Set only when the recovery option is offered; runs after the dialog closed.
    std::function<void()> onUseRecoveryKey;
    // The store being opened, when the request comes from an open (the start-up unlock
    // screen's recovery path works on it).
    std::shared_ptr<EncryptedRepo> openingStore;
};

// What the create-vault form hands back when used as a password prompt.
struct NewVaultFormAnswer {
    QString password;
    QString hint;
    QString displayName;
};

struct VaultPromptServices {
    std::function<bool()> pageShown;
    // The open vault, read when its password is asked for; empty or none: no vault open.
    std::function<VaultSession *()> session;
    // The example vault's built-in password when `folder` is the installed example vault
    // and that password opens it.
    std::function<QCoro::Task<std::optional<QString>>(QString folder)> demoSilentUnlockPassword;
    // The system's local authentication; empty: `LocalAuthService::authenticate`.
    std::function<QCoro::Task<bool>(QString reason)> authenticate;
    // The master password dialog in unlock mode: the password it closed with, or none.
    std::function<QCoro::Task<std::optional<QString>>(UnlockDialogRequest request)> showUnlockDialog;
    // The create-vault form locked to `folder`; none when dismissed.
    std::function<QCoro::Task<std::optional<NewVaultFormAnswer>>(QString folder)> showCreateVaultForm;
    // The unlock throttle (failures counted per vault folder).
    std::function<QCoro::Task<PromptThrottleState>(QString path)> throttleState;
    std::function<QCoro::Task<void>(QString path)> throttleFail;
    std::function<QCoro::Task<void>(QString path)> throttleSuccess;
    // The recovery-key input over `store`: true when the password was reset.
    std::function<QCoro::Task<bool>(EncryptedRepo *store, QString vaultPath)> showRecoveryKeyInput;
    // Opens the vault again after a reset (the home page's re-initialisation).
    std::function<QCoro::Task<void>(QString folder)> reopenVault;
    std::function<void(QString message)> snack;
    // The opening splash: the label of the vault being opened, and the previous vault.
    std::function<void(QString label, std::optional<QString> previousVaultPath, QString folder)> showBrandCanvas;
};

inline constexpr qint64 kSessionPasswordTakeWindowMs = 300'000;

// The password of the last unlock, for the next open of the same vault and, once and
// within five minutes, for the sync engine.
class SessionPassword {
public:
    void set(QString password, QString vaultPath, qint64 nowMs);
    // The same, the taken mark left as it was.
    void setKeepingTaken(QString password, QString vaultPath, qint64 nowMs);
    // Forgets password, path and time; the taken mark stays.
    void clearCredentials();
    // Any age, any number of times: the open of the same vault (canonical path) again.
    std::optional<QString> reuseFor(const QString &vaultPath) const;
    // Once, within five minutes (inclusive), for the same vault; otherwise none.
    std::optional<QString> takeFor(const QString &vaultPath, qint64 nowMs);

    const std::optional<QString> &password() const { return m_password; }
    const std::optional<QString> &path() const { return m_path; }
    std::optional<qint64> atMs() const { return m_atMs; }
    bool taken() const { return m_taken; }

private:
    std::optional<QString> m_password;
    std::optional<QString> m_path;
    std::optional<qint64> m_atMs;
    bool m_taken = false;
};

inline const char *const kIncorrectPasswordText = "Incorrect password. Please try again.";

// A check of the dialogs: tries the trimmed and then the typed form with `verify`, counts
// the verdict in the throttle for `throttlePath` (skipped when empty) and remembers the
// accepted form in `accepted`.
std::function<QCoro::Task<std::optional<QString>>(QString)>
makeUnlockValidation(std::function<QCoro::Task<bool>(QString)> verify, QString throttlePath,
                     const VaultPromptServices &services, std::shared_ptr<std::optional<QString>> accepted);

class VaultPasswordPrompts;

// One opening of a folder: the password callback of its candidate store.
class VaultOpenAttempt : public std::enable_shared_from_this<VaultOpenAttempt> {
public:
    enum class Source { none, exampleVault, session, keychain, dialog };

    VaultOpenAttempt(VaultPasswordPrompts &owner, QString folder, std::optional<QString> previousVaultPath,
                     bool brandNew, QString fingerprint);
    ~VaultOpenAttempt();

    // The candidate store; its hint and recovery block are read before it asks. A recovery
    // started from the unlock dialog keeps it alive until it ends. Letting go of a store that
    // opened with a typed password brings the keychain in line with it, in the background.
    void setTrialStore(std::shared_ptr<EncryptedRepo> store);
    // The store's password callback; the prompt text is not shown.
    QCoro::Task<std::optional<QString>> promptPassword(QString promptText);

    const QString &folder() const { return m_folder; }
    const std::optional<QString> &password() const { return m_password; }
    Source source() const { return m_source; }
    bool promptCancelled() const { return m_promptCancelled; }
    // Whether a failed open means the keychain's password is wrong: only when that password
    // was the one tried and the store refused it (`openError` is the store's message). A
    // cancelled prompt, a newer vault or an unreadable folder keeps the keychain entry.
    bool keychainPasswordRefused(const QString &openError) const;
    // Deletes the keychain's password when `keychainPasswordRefused`; failures are logged.
    QCoro::Task<bool> forgetKeychainPasswordIfRefused(QString openError);

private:
    struct Pending;
    QCoro::Task<std::optional<QString>> obtain();
    QCoro::Task<std::optional<QString>> askUnlockPassword();
    void runRecoveryAction();

    VaultPasswordPrompts &m_owner;
    std::shared_ptr<bool> m_ownerAlive;
    QString m_folder;
    std::optional<QString> m_previousVaultPath;
    bool m_brandNew;
    QString m_fingerprint;
    std::optional<QString> m_password;
    Source m_source = Source::none;
    std::shared_ptr<Pending> m_pending;
    bool m_promptCancelled = false;
    std::shared_ptr<EncryptedRepo> m_trialEnc;
    // The typed password, for the keychain once the vault opened with it.
    std::optional<QString> m_typedForKeychain;
};

class VaultPasswordPrompts {
public:
    VaultPasswordPrompts(std::function<AppSettings()> settings, VaultPromptServices services,
                         Clock *clock = nullptr);
    ~VaultPasswordPrompts();

    std::shared_ptr<VaultOpenAttempt> beginAttempt(QString folder, std::optional<QString> previousVaultPath,
                                                  bool brandNew, QString fingerprint);

    // Asks for the open vault's (`vaultPath`, empty when none) password through one dialog per
    // vault. Validating: the verified form; otherwise the password as typed. None when cancelled.
    // Raises StateError when no vault is open.
    QCoro::Task<std::optional<QString>> askMasterPasswordDialog(QString vaultPath, QString sourceLabel,
                                                                bool validateAgainstLocal = true);
    QCoro::Task<std::optional<QString>> askNewVaultPasswordWithForm(QString folder);
    // Records whether the user confirmed saving a recovery key ("recoveryKeyLaterMarks").
    QCoro::Task<void> markRecoveryKey(std::optional<QString> markerId, bool saved);

    // Written after every successful unlock road.
    void setSessionPassword(QString password, QString vaultPath);
    std::optional<QString> takeSessionPasswordFor(const QString &vaultPath);
    const SessionPassword &sessionPassword() const { return m_session; }
    // The session password as a whole (password, path, time and taken mark), for putting
    // back what a failed attempt replaced.
    SessionPassword &sessionPasswordSlot() { return m_session; }
    void setPendingVaultHint(std::optional<QString> hint) { m_pendingVaultHint = std::move(hint); }

    const std::optional<QString> &pendingVaultHint() const { return m_pendingVaultHint; }
    const std::optional<QString> &pendingVaultLabel() const { return m_pendingVaultLabel; }
    void clearPendingVaultForm();

    const VaultPromptServices &services() const { return m_services; }
    AppSettings settings() const { return m_settings ? m_settings() : AppSettings(); }
    bool pageShown() const { return !m_services.pageShown || m_services.pageShown(); }
    // Runs the recovery-key input over `store` for `folder`; on a reset the vault is opened
    // again. Started after the dialog that offered it closed; `keepAlive` holds the store.
    QCoro::Task<void> runRecovery(QPointer<EncryptedRepo> store, std::shared_ptr<EncryptedRepo> keepAlive,
                                  QString folder);

private:
    friend class VaultOpenAttempt;
    std::function<AppSettings()> m_settings;
    VaultPromptServices m_services;
    Clock *m_clock;
    SessionPassword m_session;
    std::optional<QString> m_pendingVaultHint;
    std::optional<QString> m_pendingVaultLabel;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd

#pragma once
// What the home page does with the cloud sync wizard's answer (and with the join dialogs'
// answers that come with a connected client): stores the sync password in the keychain and
// the sync settings, refuses a second copy of a vault the device holds unless the user
// insists, creates the local folder, fetches the key file, checks that the vault can be
// verified, asks for and verifies the vault password against the remote metadata, names the
// folder after the vault's label, writes its identity and sync settings and opens it, each
// step shown in the join progress overlay and cleaned up after a failure.
#include "core/settings/app_settings.h"
#include "core/sync/sync_client.h"
#include "views/sync/cloud_sync_wizard.h"
#include "views/sync/join_progress_overlay.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class SettingsService;
class UnlockThrottle;

struct SyncResultButton {
    QString label;
    std::optional<QVariant> value; // none: closes without a value
    bool emphasised = false;
};

// A typed vault password is checked by this: none when it is right, else the message.
using VaultPasswordCheck = std::function<QCoro::Task<std::optional<QString>>(QString password)>;

struct CloudJoinHooks {
    std::function<bool()> shown;
    std::function<QWidget *()> context;
    // The page's settings and the service that stores them.
    std::function<AppSettings()> settings;
    std::function<void(AppSettings)> setSettings;
    SettingsService *settingsService = nullptr;
    UnlockThrottle *throttle = nullptr;
    // The folders of the device's vaults and a folder's vault identity (empty when none).
    std::function<QCoro::Task<QStringList>()> localVaultDirs;
    std::function<QString(QString folder)> fingerprintOf;
    // Opens the folder silently; true when it opened.
    std::function<QCoro::Task<bool>(QString folder)> openVault;
    std::function<void(QString password, QString folder)> setSessionPassword;
    // Empties the one-shot session password when it still names the folder.
    std::function<void(QString folder)> clearSessionPasswordFor;
    std::function<QCoro::Task<void>(QString folder, QString label)> writeVaultLabel;
    std::function<void()> rebuild;
    // The vault password dialog in unlock mode: the typed password once `check` accepted it,
    // none when cancelled. Default: the master-password dialog.
    std::function<QCoro::Task<std::optional<QString>>(QString vaultName, std::optional<QString> hint,
                                                      VaultPasswordCheck check)>
        askVaultPassword;
    // The result dialog. Default: a fixed dialog with the buttons right-aligned.
    std::function<QCoro::Task<std::optional<QVariant>>(QString title, QString message, QList<SyncResultButton> buttons)>
        resultDialog;
    // Called once a joined vault is open with its sync settings written: where the sync
    // controller starts the vault's first round. Empty: nothing is started here.
    std::function<void(QString folder)> startSync;
};

class CloudSyncJoin {
public:
    explicit CloudSyncJoin(CloudJoinHooks hooks);

    // The retry loop over one result; the overlay is hidden afterwards.
    QCoro::Task<void> handleCloudSyncResult(CloudSyncWizardResult result,
                                            std::shared_ptr<sync::SyncClient> joinClient = nullptr);
    // The wizard's result and then each extra vault, one after another.
    QCoro::Task<void> handleWizardResult(CloudSyncWizardResult result);
    // One attempt; true asks for another.
    QCoro::Task<bool> handleCloudSyncResultInner(CloudSyncWizardResult result,
                                                 std::shared_ptr<sync::SyncClient> joinClient);
    QCoro::Task<std::optional<QString>> findLocalVaultById(QString vaultId);
    static std::optional<QString> readVaultPasswordHint(const QString &vaultPath);
    static void cleanupWizardArtifacts(const QString &folder, bool wasEmpty);
    static QString joinSourceLabel(const QString &provider);

    JoinProgressOverlay &overlay() { return m_overlay; }

private:
    bool shown() const { return !m_hooks.shown || m_hooks.shown(); }
    QWidget *context() const { return m_hooks.context ? m_hooks.context() : nullptr; }
    QCoro::Task<std::optional<QVariant>> resultDialog(QString title, QString message, QList<SyncResultButton> buttons);
    QCoro::Task<void> saveSettings(AppSettings settings);

    CloudJoinHooks m_hooks;
    JoinProgressOverlay m_overlay;
};

// The frosted result dialog of the join flow: title, message and right-aligned buttons;
// a click outside does not close it.
QCoro::Task<std::optional<QVariant>> showFrostedSyncResultDialog(QWidget *context, QString title, QString message,
                                                                 QList<SyncResultButton> buttons);

} // namespace zd

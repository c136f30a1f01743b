#pragma once
// The home page's vault switch: the one way the page leaves its vault for another, and the
// creation of a new vault. What it asks outside itself, so that tests can answer it: the
// open-vault dialog and the create-vault form. The page owns the switch and hands it out
// (`state.vaultSwitch()`).
#include "services/vault/create_vault_steps.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

struct VaultSwitchHooks {
    // The open-vault dialog: the folder chosen, none when dismissed. Empty: the dialog.
    std::function<QCoro::Task<std::optional<QString>>(std::optional<QString> currentVaultPath, QString initialPath,
                                                      QStringList recentVaults)>
        chooseFolder;
    // The create-vault form with its creation check; the request it closed with, none when
    // dismissed. Empty: the form.
    std::function<QCoro::Task<std::optional<CreateVaultRequest>>(
        QString root, std::function<QCoro::Task<std::optional<QString>>(CreateVaultRequest)> check)>
        createVaultForm;
};

class HomePageState;

// The page's part that switches vaults and creates them.
class HomePageVaultSwitch {
public:
    explicit HomePageVaultSwitch(HomePageState &state);

    // The one way the page leaves its vault for another: a folder from the open-vault
    // dialog (or `fixedPath`), its password accepted in the master password dialog before
    // anything closes, then the open and the registry. With `newVault` the create flow.
    QCoro::Task<void> switchOrCreateVault(bool newVault = false, std::optional<QString> fixedPath = std::nullopt);
    // switchOrCreateVault for buttons and commands: a failure is logged and told.
    void runSwitchOrCreateVault(bool newVault = false, std::optional<QString> fixedPath = std::nullopt);
    // The create-vault form, the create steps, then a message.
    QCoro::Task<void> openNewVaultDialogSimple();
    // Makes the vault the request names and opens it: none when created and open; a
    // message for the user; "" when it failed and was already reported.
    QCoro::Task<std::optional<QString>> createVaultSteps(CreateVaultRequest request);
    // The session password becomes `password` for `vaultPath`, now, not taken.
    void setSessionPasswordFor(QString password, QString vaultPath);
    // Hands the session password out once, within five minutes, for the same vault.
    std::optional<QString> takeSessionPasswordFor(const QString &vaultPath);
    // Whether `path` names the open, unlocked vault (any spelling of it).
    bool isAlreadyOpenVault(const QString &path) const;
    // Saves the current note when it has unsaved changes.
    QCoro::Task<void> maybeSaveBeforeSwitch();
    VaultSwitchHooks &vaultSwitchHooks();

private:
    QCoro::Task<void> runVaultSwitch(std::optional<QString> fixedPath, std::shared_ptr<bool> alive);
    QCoro::Task<void> runSwitchRecovery(QString folder, std::shared_ptr<bool> recoveryDone);
    QCoro::Task<void> recordOpenedVault(QString folder);
    void clearVaultSwitchingState();

    HomePageState &m_state;
    std::shared_ptr<VaultSwitchHooks> m_vaultSwitchHooks;
};

// Whether the folder's "mk.json" holds a recovery entry; false on any error.
QCoro::Task<bool> vaultHasRecoveryKey(QString vaultPath);
// The trimmed "hint" of the folder's "mk.json"; none when blank, missing or on any error.
QCoro::Task<std::optional<QString>> readVaultPasswordHint(QString vaultPath);

// The folder a switch opens for a chosen folder: an existing folder that holds nothing but
// one empty folder stands for that inner folder (created again should it have gone
// meanwhile); a missing folder is created with its parents. Links are not followed.
QString resolveSwitchTarget(const QString &chosen);

} // namespace zd

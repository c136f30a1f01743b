#pragma once
// What the home page's vault switch asks outside itself, so that tests can answer it: the
// open-vault dialog and the create-vault form. The flow itself is HomePageState's
// (switchOrCreateVault, openNewVaultDialogSimple, createVaultSteps and their helpers, in
// vault_switch.cpp).
#include "services/vault/create_vault_steps.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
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

// The folder a switch opens for a chosen folder: an existing folder that holds nothing but
// one empty folder stands for that inner folder (created again should it have gone
// meanwhile); a missing folder is created with its parents. Links are not followed.
QString resolveSwitchTarget(const QString &chosen);

} // namespace zd

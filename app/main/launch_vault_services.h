#pragma once
// What opening the last vault at launch needs of the other areas: the vault registry, the
// store through the file service, the keychain by the vault's unlock mode and the password
// dialog. Fills the home page's vault hooks that a caller left empty.
#include "core/settings/app_settings.h"
#include "main/home_page_state.h"
#include "services/vault/unlock_password_match.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace zd {

// The stored password of a vault whose unlock mode keeps one; none in mode "password",
// when nothing is stored, when the keychain fails, or when a biometric check is refused.
QCoro::Task<std::optional<QString>> tryKeychainUnlock(AppSettings settings, QString vaultPath);

// Moves the old global unlock mode to the vault when no vault has its own mode yet; the
// global mode becomes "password". True when the settings changed.
bool migrateVaultUnlockMode(AppSettings &settings, const QString &vaultPath);

// Asks for a vault's password; `validate` answers the accepted form of a typed password.
using VaultPasswordAsker = std::function<QCoro::Task<std::optional<QString>>(
    QWidget *parent, QString label, QString displayName, QString vaultPath,
    std::function<QCoro::Task<std::optional<QString>>(QString)> validate)>;
// Tests answer in place of the dialog; an empty asker restores the dialog.
void setVaultPasswordAskerForTesting(VaultPasswordAsker asker);

// Opens `folder` as the page's vault (the launch step's vault opening).
QCoro::Task<void> setupLaunchVault(HomePageState &page, QString folder, QWidget *viewContext);

// Fills the empty vault hooks (last used vault, folder access, the opening) with this
// build's services; `page` gives the state once it exists.
HomePageHooks withVaultServices(HomePageHooks hooks, std::function<HomePageState *()> page, QWidget *viewContext);

} // namespace zd

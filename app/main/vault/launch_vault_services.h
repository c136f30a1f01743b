#pragma once
// What opening the last vault at launch needs of the other areas: the vault registry, the
// unlock mode of the settings and the page's open road. The home page's host serves them.
#include "core/settings/app_settings.h"
#include "main/home/home_page_state.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace zd {

// Moves the old global unlock mode to the vault when no vault has its own mode yet; the
// global mode becomes "password". True when the settings changed.
bool migrateVaultUnlockMode(AppSettings &settings, const QString &vaultPath);

// Opens `folder` as the page's vault (the launch step's vault opening).
QCoro::Task<void> setupLaunchVault(HomePageState &page, QString folder);

// The vault registry's last used vault and its folder access (one folder, every bookmark).
QCoro::Task<std::optional<QString>> registryLastUsed();
QCoro::Task<bool> registryBeginScopedAccess(QString path);
QCoro::Task<void> registryBeginAllScopedAccess();

} // namespace zd

/*
 * Serves the launch step with short-lived VaultRegistry queries, the move of the unlock mode and
 * the opening of the last vault. setupLaunchVault asks the registry first, then migrates the
 * settings and opens the folder last, so the vault's own unlock mode is already in the page's
 * settings when the page opens it.
 */
#include "main/vault/launch_vault_services.h"

#include "core/clipboard/internal_rich_clipboard.h"
#include "l10n/localization_scope.h"
#include "core/settings/settings_service.h"
#include "main/vault/vault_launch.h"
#include "services/vault_registry/vault_registry.h"
#include "utils/errors.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace zd {

QCoro::Task<std::optional<QString>> registryLastUsed() {
    VaultRegistry registry;
    const std::optional<QString> last = co_await registry.lastUsedOrNull();
    co_return last;
}

QCoro::Task<bool> registryBeginScopedAccess(QString path) {
    VaultRegistry registry;
    const bool ok = co_await registry.beginScopedAccess(path);
    co_return ok;
}

QCoro::Task<void> registryBeginAllScopedAccess() {
    VaultRegistry registry;
    co_await registry.beginScopedAccessForAllBookmarks();
}

bool migrateVaultUnlockMode(AppSettings &settings, const QString &vaultPath) {
    // A global mode of "password" means there is nothing to move. As the migration leaves exactly
    // that value behind, a second call changes nothing.
    if (!settings.vaultUnlockModes.isEmpty() || settings.vaultUnlockMode == QLatin1String("password"))
        return false;
    // The global mode is copied to the vault before it is reset; the other way round the vault
    // would get "password".
    AppSettings migrated = settings.withVaultUnlockMode(vaultPath, settings.vaultUnlockMode);
    migrated.vaultUnlockMode = QStringLiteral("password");
    settings = migrated;
    return true;
}

QCoro::Task<void> setupLaunchVault(HomePageState &pageRef, QString folder) {
    QPointer<HomePageState> page(&pageRef);

    VaultRegistry registry;
    const QStringList recents = co_await registry.listRecent();
    const std::optional<QString> last = co_await registry.lastUsedOrNull();
    if (!page)
        co_return;
    // Both must be missing for the page to be left without a vault; a recent entry or a last used
    // vault is enough to go on with the given folder.
    if (recents.isEmpty() && (!last || last->isEmpty())) {
        page->setVaultFolder(std::nullopt);
        co_return;
    }

    AppSettings settings = page->settings();
    if (migrateVaultUnlockMode(settings, folder)) {
        page->setSettings(settings);
        // A failed save is only logged: the page already holds the migrated settings, and the
        // opening goes on with them.
        try {
            co_await SettingsService::instance().saveApp(settings);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[setupLaunchVault] unlock mode migration not saved: ") + errorMessage(e);
        }
        if (!page)
            co_return;
    }

    // The last vault opens through the page's one open road, as a later switch does; its
    // password is typed on the start-up unlock screen while the page starts.
    InternalRichClipboard::clear();
    bool opened = false;
    try {
        opened = co_await page->reinitForVault(folder);
    } catch (const std::exception &e) {
        const QString why = errorMessage(e);
        qWarning().noquote() << QStringLiteral("[setupLaunchVault] opening %1 failed: %2").arg(folder, why);
        if (page)
            page->showToast(S::current().main_vault_could_not_be_opened(why));
        co_return;
    }
    if (opened && page)
        co_await ensureVaultLabel(folder);
}

} // namespace zd

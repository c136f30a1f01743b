/*
 * Carries a launch from a folder path to an open vault by supplying the callbacks the opening
 * steps run on. withVaultServices plugs setupLaunchVault into the page's hooks; that migrates the
 * unlock mode, then hands openVaultAtLaunch the ways to open the store, read the keychain, ask for
 * a password and finish up. A typed password passes through validateWithStore, and its accepted
 * form is what travels on to afterLaunchOpen. Nearly everything is a coroutine, so page and widget
 * are held by QPointer and the page is tested again after a suspension before it is used.
 */
#include "main/launch_vault_services.h"

#include "core/cache/image_lru_cache.h"
#include "core/clipboard/internal_rich_clipboard.h"
#include "core/keychain/vault_keychain.h"
#include "core/settings/settings_service.h"
#include "main/vault_launch.h"
#include "main/vault_open_maintenance.h"
#include "main/vault_password_prompts.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/unlock_ask_gate.h"
#include "services/vault_registry/vault_registry.h"
#include "services/vault/unlock_throttle.h"
#include "utils/errors.h"
#include "views/dialogs/master_password_dialog.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace zd {

namespace {

// Empty unless setVaultPasswordAskerForTesting fills it. The reference lets that setter replace
// the one process-wide instance, which is built on first use.
VaultPasswordAsker &askerOverride() {
    static VaultPasswordAsker asker;
    return asker;
}

QString whatOf(const std::exception &e) {
    // ZdError carries its message as a QString, so it is taken directly; other exceptions offer
    // only the bytes of what(), read as UTF-8.
    if (const auto *zd = dynamic_cast<const ZdError *>(&e))
        return zd->message();
    return QString::fromUtf8(e.what());
}

// Keychain writes run on their own; their failures (no keychain service) are logged only.
void detachKeychain(QString what, std::function<QCoro::Task<void>()> op) {
    // The lambda captures nothing and takes both values as parameters, because parameters are
    // copied into the coroutine frame while captures die with the temporary lambda. The discarded
    // task keeps running, and `op` with its captured folder and password lives until it ends.
    [](QString what, std::function<QCoro::Task<void>()> op) -> QCoro::Task<void> {
        try {
            co_await op();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[detachKeychain] keychain %1 failed (ignored): ").arg(what) + whatOf(e);
        }
    }(std::move(what), std::move(op));
}

// Answers the form of the typed text that the open store accepts, or nullopt when it accepts none.
// With no store open there is nothing to compare with, so the text comes back unchanged.
QCoro::Task<std::optional<QString>> validateWithStore(QString typed) {
    if (!EncryptedRepo::currentOrNull())
        co_return typed;
    // The store is looked up again for each candidate, since it may have been closed while an
    // earlier check was suspended; a candidate without a store counts as no match.
    const auto verify = [](QString candidate) -> QCoro::Task<bool> {
        EncryptedRepo *repo = EncryptedRepo::currentOrNull();
        if (!repo)
            co_return false;
        const bool ok = co_await repo->verifyVaultPassword(candidate);
        co_return ok;
    };
    const std::optional<QString> accepted = co_await matchVaultUnlockPassword(typed, verify);
    co_return accepted;
}

// The start-up prompt's check: the store's verdict, recorded in the vault's unlock throttle;
// the accepted form of the typed text goes to `accepted`. A vault that cannot be read gives
// no verdict on the password and counts nothing.
QCoro::Task<std::optional<QString>> checkLaunchPassword(QString typed, QString vaultPath,
                                                        std::shared_ptr<std::optional<QString>> accepted) {
    std::optional<QString> form;
    try {
        form = co_await validateWithStore(typed);
    } catch (const std::exception &e) {
        // Throwing here leaves before the throttle is touched, so an unreadable vault ends as an
        // error with its reason and not as a wrong password.
        throw StateError(QObject::tr("The vault could not be read: %1").arg(whatOf(e)));
    }
    // The throttle is kept by vault path, so without a path neither success nor failure is
    // recorded.
    if (!vaultPath.isEmpty()) {
        if (form)
            co_await UnlockThrottle::instance().recordSuccess(vaultPath);
        else
            co_await UnlockThrottle::instance().recordFail(vaultPath);
    }
    if (!form)
        co_return QObject::tr("Incorrect password. Please try again.");
    *accepted = form;
    // The meaning is the reverse of validateWithStore: here nullopt says the password was
    // accepted, and a text is the message for the refusal.
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> askWithDialog(QPointer<QWidget> view, QString label, QString displayName,
                                                  QString vaultPath) {
    const std::function<QCoro::Task<std::optional<QString>>(QString)> validate = &validateWithStore;
    // The asker is copied, so replacing the override while this one is awaited does not destroy
    // it. It receives the plain store check, so its attempts do not pass through the throttle.
    if (const VaultPasswordAsker asker = askerOverride()) {
        const std::optional<QString> answer = co_await asker(view.data(), label, displayName, vaultPath, validate);
        co_return answer;
    }
    MasterPasswordOptions options;
    options.vaultName = displayName;
    options.sourceLabel = label;
    if (!vaultPath.isEmpty())
        options.initialThrottleState = co_await UnlockThrottle::instance().getState(vaultPath);
    // Shared between this coroutine and the dialog's callback: the callback can only answer with
    // an error text, so the accepted form comes back by this side channel.
    auto accepted = std::make_shared<std::optional<QString>>();
    options.onValidate = [vaultPath, accepted](QString typed) {
        return checkLaunchPassword(std::move(typed), vaultPath, accepted);
    };
    const MasterPasswordResult result = co_await showMasterPasswordDialog(view.data(), MasterPasswordMode::unlock, options);
    if (!result.isSuccess())
        co_return std::nullopt;
    // The accepted form wins over the text as typed, since the two may differ; the typed text
    // serves when no form was recorded.
    co_return accepted->value_or(*result.password);
}

// Runs once the store is open. The page may vanish during the registry calls, while `prompt` is
// kept alive by its shared pointer.
QCoro::Task<void> afterLaunchOpen(QPointer<HomePageState> page, QString folder,
                                  std::shared_ptr<LaunchPasswordPrompt> prompt) {
    if (!page)
        co_return;
    // The keychain follows the vault's unlock mode.
    const AppSettings settings = page->settings();
    if (settings.wantKeychainFor(folder)) {
        // Both conditions must hold for a write; otherwise the stored entry stays as it is. The
        // password is copied out because the write may outlast the prompt.
        if (prompt->typed() && prompt->rememberedPassword()) {
            const QString password = *prompt->rememberedPassword();
            detachKeychain(QStringLiteral("save"), [folder, password] {
                return VaultKeychain::instance().savePassword(folder, password);
            });
        }
    } else {
        detachKeychain(QStringLiteral("delete"), [folder] { return VaultKeychain::instance().deletePassword(folder); });
    }

    // The cache is one for the whole process, so what it held before this open is dropped.
    ImageLruCache::instance().clear();

    VaultRegistry registry;
    // One try covers the three steps: if addRecent throws, the last used vault and the bookmark
    // are skipped too, yet the opening goes on.
    try {
        co_await registry.addRecent(folder);
        co_await registry.setLastUsed(folder);
        co_await registry.createAndSaveBookmark(folder);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[afterLaunchOpen] vault registry update failed: ") + whatOf(e);
    }

    if (!page)
        co_return;
    // The password of this unlock, for the next open of this vault and once for its sync.
    if (prompt->rememberedPassword())
        page->passwordPrompts().setSessionPassword(*prompt->rememberedPassword(), folder);
    page->loadStyleHints();

    // Housekeeping of the opened vault runs on its own and never delays or breaks the open.
    VaultOpenMaintenance::runVaultOpenMaintenance(folder);
    VaultOpenMaintenance::cleanupTrashOlderThanDays();
}

// The registry is a local of this coroutine and so lives until the awaited call ends; a plain
// function returning the registry's own task would destroy it at once. The two wrappers below
// follow the same pattern.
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

// A finished task for the setupVault hook, which is no coroutine itself and still has to return
// one.
QCoro::Task<void> nothingToOpen() { co_return; }

} // namespace

QCoro::Task<std::optional<QString>> tryKeychainUnlock(AppSettings settings, QString vaultPath) {
    const QString mode = settings.getUnlockModeForVault(vaultPath);
    if (mode == QLatin1String("password"))
        co_return std::nullopt;
    // No biometric check exists here: such a vault keeps asking for its password.
    if (mode == QLatin1String("biometric"))
        co_return std::nullopt;
    try {
        const std::optional<QString> stored = co_await VaultKeychain::instance().readPassword(vaultPath);
        // An empty stored password counts as none, just like a failed read below.
        if (!stored || stored->isEmpty())
            co_return std::nullopt;
        co_return stored;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[tryKeychainUnlock] keychain read failed: ") + whatOf(e);
        co_return std::nullopt;
    }
}

bool migrateVaultUnlockMode(AppSettings &settings, const QString &vaultPath) {
    // A vault with its own mode, or a global mode already at "password", ends the migration, so a
    // second call changes nothing.
    if (!settings.vaultUnlockModes.isEmpty() || settings.vaultUnlockMode == QLatin1String("password"))
        return false;
    // The old global mode is read before it is overwritten. With no vault modes and a global
    // "biometric", this vault gets "biometric" and the global one becomes "password".
    AppSettings migrated = settings.withVaultUnlockMode(vaultPath, settings.vaultUnlockMode);
    migrated.vaultUnlockMode = QStringLiteral("password");
    settings = migrated;
    return true;
}

void setVaultPasswordAskerForTesting(VaultPasswordAsker asker) { askerOverride() = std::move(asker); }

QCoro::Task<void> setupLaunchVault(HomePageState &pageRef, QString folder, QWidget *viewContext) {
    QPointer<HomePageState> page(&pageRef);
    QPointer<QWidget> view(viewContext);

    VaultRegistry registry;
    const QStringList recents = co_await registry.listRecent();
    const std::optional<QString> last = co_await registry.lastUsedOrNull();
    if (!page)
        co_return;
    // With no recent vault and no last used one, `folder` is not opened and the page is left
    // without a vault.
    if (recents.isEmpty() && (!last || last->isEmpty())) {
        page->setVaultFolder(std::nullopt);
        co_return;
    }

    AppSettings settings = page->settings();
    if (migrateVaultUnlockMode(settings, folder)) {
        // The page takes the migrated settings before they are saved, so the keychain hook below
        // sees the vault's new mode even if saving fails.
        page->setSettings(settings);
        try {
            co_await SettingsService::instance().saveApp(settings);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[setupLaunchVault] unlock mode migration not saved: ") + whatOf(e);
        }
        if (!page)
            co_return;
    }

    LaunchVaultHooks hooks;
    hooks.openStore = [](QString dir, std::function<QCoro::Task<std::optional<QString>>(QString)> ask) {
        // Blocks and attachment bytes copied in another vault never reach this one.
        InternalRichClipboard::clear();
        return FileService::instance().init(std::move(dir), std::move(ask));
    };
    hooks.prompt.pageShown = [page] { return page && page->shown(); };
    // The settings are read when the hook runs, not now, so a change made in between counts; a
    // vanished page gives default settings.
    hooks.prompt.tryKeychain = [page, folder] {
        return tryKeychainUnlock(page ? page->settings() : AppSettings(), folder);
    };
    // Password dialogs for one vault are joined process-wide: a request made while one is
    // open gets that dialog's answer.
    hooks.prompt.ask = [view](QString label, QString displayName, QString path) {
        return UnlockAskGate::instance().run(path, [view, label, displayName, path] {
            return askWithDialog(view, label, displayName, path);
        });
    };
    hooks.toast = [page](const QString &message) {
        if (page)
            page->showToast(message);
    };
    hooks.forgetKeychainPassword = [](QString dir) {
        detachKeychain(QStringLiteral("delete"), [dir] { return VaultKeychain::instance().deletePassword(dir); });
    };
    hooks.afterOpen = [page](QString dir, std::shared_ptr<LaunchPasswordPrompt> prompt) {
        return afterLaunchOpen(page, std::move(dir), std::move(prompt));
    };
    hooks.storageLogEnabled = settings.storageLogEnabled;
    // The dereference relies on the page check after the last suspension: nothing between that
    // check and this call awaits.
    co_await openVaultAtLaunch(*page, folder, std::move(hooks));
}

// Hooks the caller has set are kept: one with its own setupVault still gets the three registry
// hooks if those are empty.
HomePageHooks withVaultServices(HomePageHooks hooks, std::function<HomePageState *()> page, QWidget *viewContext) {
    if (!hooks.lastUsedVault)
        hooks.lastUsedVault = &registryLastUsed;
    if (!hooks.beginScopedAccess)
        hooks.beginScopedAccess = &registryBeginScopedAccess;
    if (!hooks.beginScopedAccessForAllBookmarks)
        hooks.beginScopedAccessForAllBookmarks = &registryBeginAllScopedAccess;
    if (!hooks.setupVault) {
        QPointer<QWidget> view(viewContext);
        // The state is asked for when the hook runs, because it need not exist yet when the hooks
        // are built. Not being a coroutine, the lambda reads its captures before it returns.
        hooks.setupVault = [page, view](QString path) -> QCoro::Task<void> {
            HomePageState *state = page ? page() : nullptr;
            if (!state)
                return nothingToOpen();
            return setupLaunchVault(*state, std::move(path), view.data());
        };
    }
    return hooks;
}

} // namespace zd

/*
 * Puts the bundled demo vault on disk, hands its folder to the page's vault switch, and separately
 * offers a password of the user's own for that vault. The coroutines hold the page in a QPointer
 * and test it after waiting, because the page can be destroyed while a dialog or an installation
 * is pending. Installing and switching are separate steps with separate error messages. The
 * password offer keeps its memory both in the page's settings and in the stored ones, keyed by the
 * canonical folder path.
 */
#include "main/vault/example_vault_open.h"

#include "core/settings/vault_paths.h"
#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_security.h"
#include "main/home/home_page_state.h"
#include "main/vault/vault_folders.h"
#include "main/vault/vault_switch.h"
#include "services/demo_vault/demo_vault_installer.h"
#include "ui/common/fixed_confirm.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QPointer>

namespace zd {

namespace {

// The window the page's dialogs open over.
QWidget *exampleWindowOf(const HomePageState &state) {
    // A widget parent, however deeply nested, leads to its top-level window. Without one the
    // application's active window serves, which is null while none of its windows has the focus.
    if (auto *widget = qobject_cast<QWidget *>(state.parent()))
        return widget->window();
    return QApplication::activeWindow();
}

} // namespace

// A fixed literal outside the translations: an installed copy is looked up by this name, so a
// translated or changed name would miss it.
QString exampleVaultFolderName() { return QStringLiteral("Example Vault"); }

bool exampleVaultAvailable() { return DemoVaultInstaller::metaNow().has_value(); }

QCoro::Task<void> openExampleVault(HomePageState &state) {
    QPointer<HomePageState> self(&state);
    std::optional<QString> target;
    try {
        const QString root = co_await defaultVaultsRoot();
        if (!self)
            co_return;
        const QString folder = QDir(root).filePath(exampleVaultFolderName());
        const bool installed = co_await DemoVaultInstaller::isInstalledDemo(folder);
        // Both paths are made canonical first, so two spellings of one folder count as the same
        // vault. The optional is tested before it is read, as the page may have no vault.
        const bool isOpen = state.vaultFolder() && canonVaultPath(*state.vaultFolder()) == canonVaultPath(folder);
        // Becomes true only by the user's answer. Not installed: no question, install gets false.
        // Installed and kept: install gets false as well. Installed and "start fresh": install
        // gets true.
        bool replace = false;
        // The open vault is never replaced under its own store: it is simply shown.
        if (installed && !isOpen) {
            FixedConfirmTexts ask;
            ask.title = S::current().example_vault_replace_title();
            ask.text = S::current().example_vault_replace_text();
            ask.no = S::current().example_vault_keep();
            ask.yes = S::current().example_vault_start_fresh();
            ask.objectName = QStringLiteral("exampleVaultReplace");
            replace = co_await askFixedConfirm(exampleWindowOf(state), ask);
            if (!self)
                co_return;
        }
        if (isOpen)
            co_return;
        target = co_await DemoVaultInstaller::install(exampleVaultFolderName(), replace, root);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[DemoVault] install failed: ") + errorMessage(e);
        if (self)
            self->showToast(S::current().example_vault_install_failed(errorMessage(e)));
        co_return;
    }
    if (!self)
        co_return;
    // No folder without an exception is a separate outcome from a failed installation and has its
    // own message.
    if (!target) {
        self->showToast(S::current().example_vault_unavailable());
        co_return;
    }
    // Stands outside the try above, so an error while switching is not reported as a failed
    // installation; runOpenExampleVault catches it and shows its own toast.
    co_await self->vaultSwitch().switchOrCreateVault(false, *target);
}

void runOpenExampleVault(HomePageState &state) {
    QPointer<HomePageState> self(&state);
    // The page goes in as a parameter, not as a capture: parameters are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement.
    runDetachedTask(
        [](QPointer<HomePageState> page) -> QCoro::Task<void> {
            if (!page)
                co_return;
            try {
                co_await openExampleVault(*page);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[DemoVault] opening failed: ") + errorMessage(e);
                if (page)
                    page->showToast(S::current().main_vault_failed_to_open());
            }
        }(self),
        QStringLiteral("[DemoVault] open"));
}

QCoro::Task<void> offerExampleVaultPassword(HomePageState &state) {
    QPointer<HomePageState> self(&state);
    const std::optional<QString> folder = state.vaultFolder();
    if (!folder || !DemoVaultInstaller::isInstalledDemoNow(*folder))
        co_return;
    const QString key = canonVaultPath(*folder);
    if (state.settings().exampleVaultPasswordOffered.contains(key))
        co_return;
    try {
        // Remembered before asking: however the question ends, it is not asked again.
        AppSettings settings = state.settings();
        settings.exampleVaultPasswordOffered.append(key);
        // The page's copy is updated before the first wait, so a second call made while the save
        // is pending already finds the key and returns.
        state.setSettings(settings);
        // Adds the key to the stored settings themselves instead of saving the page's whole copy
        // over them. A key already there returns false and is not added twice.
        QCoro::Task<> storing = SettingsService::instance().updateApp([key](AppSettings &stored) {
            if (stored.exampleVaultPasswordOffered.contains(key))
                return false;
            stored.exampleVaultPasswordOffered.append(key);
            return true;
        });
        // A failed save goes to the handler below, so the question is not shown in that case.
        co_await std::move(storing);
        if (!self)
            co_return;
        FixedConfirmTexts ask;
        ask.title = S::current().example_vault_password_offer_title();
        ask.text = S::current().example_vault_password_offer_text();
        ask.no = S::current().example_vault_password_offer_later();
        ask.yes = S::current().example_vault_password_offer_set();
        ask.objectName = QStringLiteral("exampleVaultPasswordOffer");
        QCoro::Task<bool> asking = askFixedConfirm(exampleWindowOf(state), ask);
        const bool wanted = co_await std::move(asking);
        if (!wanted || !self)
            co_return;
        QCoro::Task<void> changing = changeMasterPasswordFlow(*self);
        co_await std::move(changing);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[DemoVault] the password offer failed: ") + errorMessage(e);
        if (self)
            self->showToast(errorMessage(e));
    }
}

} // namespace zd

/*
 * Connects the import-all-vaults flow to the home page. importAllVaultsFromBundle builds the
 * callbacks, awaits the default vaults root and runs the flow, which reaches the page only through
 * those callbacks. Imported vaults come back through onImported and go to registerImportedVaults.
 * The page and its widget are held as QPointers, because either may be destroyed while a coroutine
 * is suspended.
 */
#include "main/home/home_page_vault_bundle.h"

#include "l10n/localization_scope.h"
#include "main/home/home_page_state.h"
#include "main/vault/vault_folders.h"
#include "main/vault/vault_switch.h"
#include "services/vault_registry/vault_registry.h"
#include "utils/errors.h"

#include <QDebug>
#include <QPointer>

namespace zd {

// Takes the vector by value, so the coroutine frame owns the list across its suspensions.
QCoro::Task<void> registerImportedVaults(HomePageState &state, std::vector<ImportedVault> vaults) {
    QPointer<HomePageState> self(&state);
    for (const ImportedVault &vault : vaults) {
        const QString folder = vault.path;
        // The try sits inside the loop, so one failing vault does not stop the rest. If addRecent
        // throws, that vault gets no bookmark either.
        try {
            VaultRegistry registry;
            QCoro::Task<void> adding = registry.addRecent(folder);
            co_await std::move(adding);
            QCoro::Task<void> bookmarking = registry.createAndSaveBookmark(folder);
            co_await std::move(bookmarking);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[ImportAllVaults] %1 was not added to the recent vaults: %2")
                                        .arg(folder, errorMessage(e));
        }
    }
    // Registering needs no page, so the loop runs on without one; only this refresh is dropped.
    if (self)
        co_await self->refreshOtherVaults();
}

ImportAllVaultsCallbacks homePageImportAllVaultsCallbacks(HomePageState &state, QWidget *view) {
    QPointer<HomePageState> self(&state);
    QPointer<QWidget> owner(view);
    ImportAllVaultsCallbacks cb;
    // Captures of a coroutine lambda live in the closure object, not in the coroutine frame. These
    // lambdas read theirs only before their co_await; keep it so when adding steps.
    cb.pickBundleFile = [self, owner]() -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        QStringList extensions{QStringLiteral("zip")};
        QCoro::Task<std::optional<QString>> picking = self->host().pickOpenFile(
            owner, S::current().maint_import_all_vaults(), S::current().bundles_bundle_file(), std::move(extensions));
        std::optional<QString> picked = co_await std::move(picking);
        co_return picked;
    };
    cb.onImported = [self](std::vector<ImportedVault> vaults) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<void> registering = registerImportedVaults(*self, std::move(vaults));
        co_await std::move(registering);
    };
    // The page's switch asks for the vault's own password before it leaves the open one.
    cb.openVault = [self](QString folder) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<void> switching = self->vaultSwitch().switchOrCreateVault(false, folder);
        co_await std::move(switching);
    };
    cb.showMessage = [self](QString text) {
        if (self)
            self->showToast(text);
    };
    return cb;
}

QCoro::Task<void> importAllVaultsFromBundle(HomePageState &state, QWidget *view) {
    QPointer<HomePageState> self(&state);
    QPointer<QWidget> owner(view);
    ImportAllVaultsCallbacks callbacks = homePageImportAllVaultsCallbacks(state, view);
    QCoro::Task<QString> rooting = defaultVaultsRoot();
    const QString root = co_await std::move(rooting);
    // Both are checked again after the wait, before any dialog opens over the widget.
    if (!self || !owner)
        co_return;
    QCoro::Task<void> flow = runImportAllVaultsFlow(owner, std::move(callbacks), root);
    co_await std::move(flow);
}

} // namespace zd

/*
 * Ties the home page to the upkeep of a vault's older key copies by wrapping the page in small
 * callbacks and starting the flow as a detached task. The callbacks hold the page by QPointer and
 * read its state when they are called, so the flow can outlast the page or a vault switch.
 */
#include "main/home/home_page_legacy_keys.h"

#include "core/settings/vault_paths.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_tags.h"
#include "main/vault/legacy_key_recovery_flow.h"
#include "main/vault/vault_session.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QPointer>
#include <QWidget>

namespace zd {

namespace {

// Both paths are compared in canonical form, and a page without a folder matches no vault.
bool showsVault(const HomePageState &page, const QString &vaultDir) {
    const std::optional<QString> &folder = page.vaultFolder();
    return folder && canonVaultPath(*folder) == canonVaultPath(vaultDir);
}

} // namespace

void HomePageState::startLegacyKeyCopyMaintenance(QString vaultDir) {
    const QPointer<HomePageState> page(this);
    // A prompt only over this vault's workspace: never over the start-up, a switch or another vault.
    auto canPrompt = [page, vaultDir] {
        return page && page->shown() && !page->bootstrapping() && !page->vaultSwitching() && showsVault(*page, vaultDir);
    };
    auto context = [page]() -> QWidget * { return page && page->shown() ? page->dialogParent() : nullptr; };
    auto reloadTags = [page, vaultDir]() -> QCoro::Task<void> {
        if (page && showsVault(*page, vaultDir))
            co_await page->tagService().loadTagStyles(vaultDir);
    };
    LegacyKeyRunEnvironment env;
    // The store of the vault the page has open, handed by its session.
    env.currentStore = [page]() -> EncryptedRepo * {
        // The store is looked up on each call, so it belongs to the vault open at that moment.
        // Without one this raises, and the flow never receives null.
        EncryptedRepo *store = page ? storeOf(page->session()) : nullptr;
        if (!store)
            throw StateError(QStringLiteral("No vault is open"));
        return store;
    };
    env.toast = [page](QString message) {
        if (page)
            page->showToast(message);
    };
    // The callbacks captured their own copies of vaultDir above, so moving it here takes nothing
    // from them.
    runDetachedTask(runLegacyKeyCopyMaintenance(std::move(canPrompt), std::move(context), std::move(reloadTags),
                                                std::move(vaultDir), std::move(env)),
                    QStringLiteral("[LegacyKeys] maintenance"));
}

PerVaultService legacyKeyCopyVaultService(HomePageState &page) {
    PerVaultService s;
    s.name = QStringLiteral("legacy key copies");
    const QPointer<HomePageState> p(&page);
    s.start = [p](QString folder) -> QCoro::Task<void> {
        if (p)
            p->startLegacyKeyCopyMaintenance(std::move(folder));
        // Nothing is awaited, so the service counts as started while the maintenance still runs.
        co_return;
    };
    return s;
}

} // namespace zd

/*
 * Connects the nearby transfer service to the home page by filling in the service's callbacks.
 * Package contents come from the loaders of the home page's export, while the vault's path and
 * name are read from the page state when asked for. The callbacks can outlive that state, so those
 * that need it hold a QPointer and give an empty answer or do nothing once it is gone.
 */
#include "main/home_page_nearby.h"

#include "main/home_page_export.h"
#include "main/home_page_state.h"
#include "core/nearby/nearby_lan_transport.h"
#include "services/nearby/nearby_package_hooks.h"
#include "services/vault/auto_lock_activity.h"
#include "utils/detached_task.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace zd {

void installHomeNearbyHooks(HomePageState &state, NearbyTransferService &service) {
    QPointer<HomePageState> page(&state);
    const HomeExportLoaders loaders = homeExportLoaders();
    NearbyPackageSources sources;
    sources.loadDraftJson = loaders.loadDraftJson;
    sources.loadMarkdown = loaders.loadMarkdown;
    sources.resolveResource = loaders.resolveResource;
    sources.getMetadata = loaders.getMetadata;
    sources.listAttachments = loaders.listAttachments;
    sources.resolveDecorationBlob = loaders.resolveDecorationBlob;
    sources.vaultPath = [page] { return page && page->vaultFolder() ? *page->vaultFolder() : QString(); };
    sources.vaultName = [page] {
        // cleanPath drops a trailing slash, which would leave fileName() empty: "/home/me/Notes/"
        // becomes "/home/me/Notes" and gives "Notes".
        return page && page->vaultFolder() ? QFileInfo(QDir::cleanPath(*page->vaultFolder())).fileName() : QString();
    };
    // The import works on whichever vault store is open when a package arrives.
    static NotesPackageImportOps openVaultOps;
    installNearbyPackageHooks(service, std::move(sources), openVaultOps);
    // The local network is the first transport: a device it sees is tried over it first.
    bool hasLan = false;
    // Looks for an existing transport first, so installing the hooks again on one service does not
    // register a second one.
    for (const auto &t : service.supportedTransports())
        hasLan = hasLan || t->id() == QLatin1String("lan");
    if (!hasLan)
        service.registerTransport(std::make_shared<LanTransport>());
    service.onImported = [page](QStringList) {
        if (page)
            runDetachedTask(page->scan(), QStringLiteral("[NearbyTransfer] rescanning the library after an import"));
    };
    service.deviceNameOverride = [page]() -> std::optional<QString> {
        if (!page)
            return std::nullopt;
        return page->settings().nearbyDeviceName;
    };
    service.holdActivity = [](const QString &tag) -> std::function<void()> {
        const AutoLockActivity::HoldToken token = AutoLockActivity::instance().acquire(tag);
        // The hold lasts until the caller runs the returned function, which carries the token it
        // has to give back.
        return [token] { AutoLockActivity::instance().release(token, /*feed=*/true); };
    };
}

} // namespace zd

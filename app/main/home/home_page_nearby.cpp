/*
 * Connects one home page to the nearby transfer service and opens its send and receive dialogs.
 * Both commands first wait for the vault to be unlocked, then set the service's hooks anew, and
 * only then show a dialog over the page's window. The hooks and dialog callbacks hold the page
 * through a guarded pointer, because the service and a suspended coroutine can outlive it.
 * Received packages go through the shared store slot, and the page rescans once an import is
 * reported.
 */
#include "main/home/home_page_nearby.h"
#include "main/home/home_page_note_creation.h"
#include "l10n/localization_scope.h"

#include "services/vault/encrypted_repo.h"
#include "import/nearby_package_hooks.h"
#include "main/home/home_page_export.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "core/nearby/nearby_lan_transport.h"
#include "core/settings/settings_service.h"
#include "services/vault/auto_lock_activity.h"
#include "utils/detached_task.h"
#include "views/nearby/nearby_receive_dialog.h"

#include <QDebug>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace zd {

// Built on the first call and shared from then on; callers get the slot itself, so a store bound
// later is seen by hooks that were installed earlier.
StoreSlot &nearbyImportStore() {
    static StoreSlot slot;
    return slot;
}

// Safe to run before each dialog: the callbacks are simply assigned again, now for this page, and
// the LAN transport is added only once.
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
    // cleanPath drops a trailing slash first: "/data/Work/" becomes "/data/Work" and gives "Work",
    // where fileName() alone would give an empty name.
    sources.vaultName = [page] {
        return page && page->vaultFolder() ? QFileInfo(QDir::cleanPath(*page->vaultFolder())).fileName() : QString();
    };
    // The import works on the store the open vault bound when a package arrives.
    static NotesPackageImportOps openVaultOps([] { return nearbyImportStore().get(); });
    // The ops object is static and built by the first call only, so this assignment is what moves
    // it to the page of the latest call.
    openVaultOps.vaultTags = [page]() -> TagService * {
        VaultSession *session = page ? page->session() : nullptr;
        return session ? &session->tags() : nullptr;
    };
    installNearbyPackageHooks(service, std::move(sources), openVaultOps);
    // The local network is the first transport: a device it sees is tried over it first.
    bool hasLan = false;
    // Transports stay registered between calls; without this check each opened dialog would add
    // another LAN transport.
    for (const auto &t : service.supportedTransports())
        hasLan = hasLan || t->id() == QLatin1String("lan");
    if (!hasLan)
        service.registerTransport(std::make_shared<LanTransport>());
    // The imported ids are not used: the whole library is scanned again, detached because this
    // callback cannot wait.
    service.onImported = [page](QStringList) {
        if (page)
            runDetachedTask(page->scan(), QStringLiteral("[NearbyTransfer] rescanning the library after an import"));
    };
    service.deviceNameOverride = [page]() -> std::optional<QString> {
        if (!page)
            return std::nullopt;
        return page->settings().nearbyDeviceName;
    };
    // The hold lasts until the returned function is called, so whoever asks for it has to call
    // that function on failure paths too.
    service.holdActivity = [](const QString &tag) -> std::function<void()> {
        const AutoLockActivity::HoldToken token = AutoLockActivity::instance().acquire(tag);
        return [token] { AutoLockActivity::instance().release(token, /*feed=*/true); };
    };
}

namespace {
// The window the home page's dialogs open over.
QWidget *dialogContext(const HomePageState &page) {
    if (auto *widget = qobject_cast<QWidget *>(page.parent()))
        return widget->window();
    return QApplication::activeWindow();
}

// After the vault is unlocked (asked for `action`), the nearby hooks installed: the window the
// dialog opens over; null when the unlock was refused or the page went away.
QCoro::Task<QWidget *> unlockedDialogContext(HomePageState &state, QString action, NearbyTransferService &service) {
    QPointer<HomePageState> page(&state);
    // The page may be destroyed while the password is being asked for, hence the second test
    // before it is used again.
    const bool unlocked = co_await state.noteCreation().ensureUnlockedOrSnack(std::move(action));
    if (!unlocked || !page)
        co_return nullptr;
    installHomeNearbyHooks(*page, service);
    co_return dialogContext(*page);
}
} // namespace

QCoro::Task<void> sendHomeNotesToDevice(HomePageState &state, QStringList noteIds, QStringList noteTitles,
                                        NearbyShareAsFile shareAsFile, NearbyTransferService &service) {
    if (noteIds.isEmpty())
        co_return;
    QPointer<HomePageState> page(&state);
    QWidget *context = co_await unlockedDialogContext(state, S::current().home_send_to_device(), service);
    // Null stands for a refused unlock, a page that is gone, or no window to open over; the
    // command then ends quietly.
    if (!context || !page)
        co_return;
    co_await NearbySendDialog::show(context, std::move(noteIds), std::move(noteTitles), std::move(shareAsFile), service);
}

QCoro::Task<void> openHomeNearbyReceivePanel(HomePageState &state, NearbyTransferService &service) {
    QPointer<HomePageState> page(&state);
    QWidget *context = co_await unlockedDialogContext(state, S::current().home_receive_from_nearby_device(), service);
    if (!context || !page)
        co_return;
    // Looks the id up in the list as it is at the click. If the rescan after the import has not
    // listed the note yet, only a log line is written.
    NearbyOpenNote openNote = [page](const QString &noteId) {
        if (!page)
            return;
        for (const std::shared_ptr<NoteEntry> &entry : page->notes())
            if (entry && entry->id() == noteId) {
                runDetachedTask(page->switchToNote(entry), QStringLiteral("[NearbyReceive] opening a received note"));
                return;
            }
        qWarning().noquote() << QStringLiteral("[NearbyReceive] the received note is not in the library yet: ") + noteId;
    };
    NearbyDeviceNameChanged rename = [page](QString name) -> QCoro::Task<void> {
        SettingsService &settings = SettingsService::instance();
        // Loads the stored settings afresh and changes just the name, so other stored values are
        // kept. The page's own copy follows only after the save succeeded, and a page that is gone
        // does not stop the save.
        AppSettings stored = co_await settings.loadApp();
        stored.nearbyDeviceName = name;
        co_await settings.saveApp(stored); // a failure reaches the panel, which says so
        if (page) {
            AppSettings current = page->settings();
            current.nearbyDeviceName = name;
            page->setSettings(current);
        }
    };
    co_await NearbyReceiveDialog::show(context, std::move(openNote), std::move(rename), service);
}

} // namespace zd

#include "main/wiring/sticker_wiring.h"

#include "core/stickers/material_library_migration.h"
#include "core/stickers/material_library_service.h"
#include "core/stickers/recent_usage_service.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDebug>
#include <QPointer>

namespace zd {

namespace {

QCoro::Task<void> openLibrary(QString folder) {
    // Answers at once after the first call of the process; a keychain that does not work
    // leaves the library closed (logged by the library).
    MaterialLibraryService &library = MaterialLibraryService::instance();
    if (!co_await library.init() || !FileService::instance().hasRepo())
        co_return;
    // The vault's older sticker library comes in once, read through the vault's own store.
    const QPointer<EncryptedRepo> store(&FileService::instance().repo());
    const MaterialLibraryMigration::ReadLegacyBlob read = [store](QString name) -> QCoro::Task<std::optional<QByteArray>> {
        if (!store)
            throw StateError(QStringLiteral("the vault of the sticker migration is closed"));
        co_return co_await store->readVaultBlob(name);
    };
    try {
        const MaterialLibraryMigrationResult result =
            co_await MaterialLibraryMigration::tryMigrateFromVault(library, folder, read);
        if (result.copied > 0 || result.failed > 0)
            qInfo().noquote() << QStringLiteral("[Main] MaterialLibrary migration: ") + result.toString();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Main] MaterialLibrary migration failed: ") + errorMessage(e);
    }
}

} // namespace

PerVaultService stickerVaultService() {
    PerVaultService s;
    s.name = QStringLiteral("stickers");
    s.stop = []() -> QCoro::Task<void> {
        RecentUsageService::instance().dispose();
        MaterialLibraryService::instance().dispose();
        co_return;
    };
    s.start = [](QString folder) -> QCoro::Task<void> {
        RecentUsageService::instance().init(folder);
        // Not awaited: the keychain may answer slowly and nothing of the vault opening needs it.
        runDetachedTask(openLibrary(folder), QStringLiteral("[MaterialLibrary] init"));
        co_return;
    };
    return s;
}

} // namespace zd

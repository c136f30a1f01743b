#include "main/wiring/sticker_wiring.h"

#include "core/stickers/material_library_service.h"
#include "core/stickers/recent_usage_service.h"
#include "utils/detached_task.h"

namespace zd {

namespace {

QCoro::Task<void> openLibrary() {
    // Answers at once after the first call of the process; a keychain that does not work
    // leaves the library closed (logged by the library).
    co_await MaterialLibraryService::instance().init();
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
        runDetachedTask(openLibrary(), QStringLiteral("[MaterialLibrary] init"));
        co_return;
    };
    return s;
}

} // namespace zd

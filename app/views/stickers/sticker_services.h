#pragma once
// The sticker services the panel and its sections work with: the pack registry, the open
// vault's recent stickers and style default, and the machine's material library. Any that is
// not given is the process's own.
#include "core/stickers/material_library_service.h"
#include "core/stickers/recent_usage_service.h"
#include "core/stickers/sticker_pack_registry.h"

namespace zd {

struct StickerServices {
    StickerPackRegistry *registry = nullptr;
    RecentUsageService *recents = nullptr;
    MaterialLibraryService *library = nullptr;

    StickerPackRegistry &packs() const { return registry ? *registry : StickerPackRegistry::instance(); }
    RecentUsageService &recent() const { return recents ? *recents : RecentUsageService::instance(); }
    MaterialLibraryService &materials() const { return library ? *library : MaterialLibraryService::instance(); }
};

} // namespace zd

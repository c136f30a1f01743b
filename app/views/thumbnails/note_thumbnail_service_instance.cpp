/*
 * Builds the shared service on first use from vault-backed sources, the generator's painter and
 * the vault's tag colours.
 */
#include "views/thumbnails/note_thumbnail_service.h"

#include "views/thumbnails/thumbnail_generator.h"
#include "views/thumbnails/vault_thumbnail_sources.h"

namespace zd {

NoteThumbnailService &NoteThumbnailService::instance() {
    // Held by a plain pointer, so no destructor runs at exit and the reference stays usable during
    // static destruction.
    static NoteThumbnailService *service = [] {
        ThumbnailLookSources look;
        look.tagColors = std::make_shared<VaultThumbnailTagColorSource>();
        return new NoteThumbnailService(std::make_shared<VaultThumbnailSources>(),
                                        std::make_shared<ThumbnailGeneratorPainter>(), NoteThumbnailService::kDrawLimit,
                                        std::move(look));
    }();
    return *service;
}

} // namespace zd

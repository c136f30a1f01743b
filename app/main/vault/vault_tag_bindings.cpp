/*
 * Hands the vault's tag service to three process-wide holders on construction and takes it back
 * from them in reverse order on destruction, so the service must outlive this object, which stores
 * only a reference.
 */
#include "main/vault/vault_tag_bindings.h"

#include "core/tags/handed_tags.h"
#include "core/tags/tag_service.h"
#include "main/wiring/export_wiring.h"
#include "services/notes/note_service.h"
#include "services/slides/slides_generation_service.h"

namespace zd {

VaultTagBindings::VaultTagBindings(TagService &tags) : m_tags(tags) {
    NoteService::instance().handedTags().hand(m_tags);
    SlidesGenerationService::vaultTags().hand(m_tags);
    exportVaultTags().hand(m_tags);
}

VaultTagBindings::~VaultTagBindings() {
    exportVaultTags().takeBack(m_tags);
    SlidesGenerationService::vaultTags().takeBack(m_tags);
    NoteService::instance().handedTags().takeBack(m_tags);
}

} // namespace zd

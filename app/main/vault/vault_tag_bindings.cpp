#include "main/vault/vault_tag_bindings.h"

#include "core/tags/handed_tags.h"
#include "core/tags/tag_service.h"
#include "services/notes/note_service.h"

namespace zd {

VaultTagBindings::VaultTagBindings(TagService &tags) : m_tags(tags) {
    NoteService::instance().handedTags().hand(m_tags);
}

VaultTagBindings::~VaultTagBindings() {
    NoteService::instance().handedTags().takeBack(m_tags);
}

} // namespace zd

/*
 * Wires three slide look-ups to the search index, tag service and embedding service, whose answers
 * are fetched anew at each call.
 */
#include "core/ai/slides/slides_vault_access.h"

#include "core/ai/embedding_service.h"
#include "core/derived/derived_service.h"
#include "core/tags/tag_service_v2.h"

namespace zd {

// The look-ups capture the services by reference, so all three must outlive the returned object
// and its copies.
SlidesVaultAccess derivedIndexSlidesAccess(DerivedService &derived, TagServiceV2 &tags, EmbeddingService &embeddings) {
    SlidesVaultAccess access;
    access.searchEntry = [&derived](const QString &noteId) -> std::optional<SlidesVaultAccess::Entry> {
        const std::optional<SearchIndexEntry> entry = derived.getSearchEntry(noteId);
        if (!entry)
            return std::nullopt;
        return SlidesVaultAccess::Entry{entry->title, entry->plainText};
    };
    access.notesWithTag = [&derived, &tags](const QString &name) {
        QStringList ids;
        // An unknown tag name gives an empty list, the same answer as a tag without notes.
        const std::optional<QString> tagId = tags.findActiveTagIdByName(name);
        if (!tagId)
            return ids;
        for (const TagIndexEntry &entry : derived.record().getNotesWithTag(*tagId))
            ids << entry.noteId;
        return ids;
    };
    access.embeddingsAvailable = [&embeddings] { return embeddings.isAvailable(); };
    return access;
}

} // namespace zd

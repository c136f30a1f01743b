/*
 * Fills the lookup struct of the deck generation in two steps: derivedIndexSlidesAccess makes one
 * with the index lookups, then addVaultStoreSlidesAccess adds the note, attachment and image
 * functions to it. Neither sets nowMicros. The lambdas hold references to the index, tags,
 * embeddings and store slot they were given, so those objects must outlive the struct and its
 * copies.
 */
#include "services/slides/slides_vault_access.h"

#include "core/ai/embedding_service.h"
#include "core/derived/derived_service.h"
#include "core/tags/handed_tags.h"
#include "core/tags/tag_service.h"
#include "services/images/image_compression_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace zd {

SlidesVaultAccess derivedIndexSlidesAccess(DerivedService &derived, const HandedTags &tags, EmbeddingService &embeddings) {
    SlidesVaultAccess access;
    access.searchEntry = [&derived](const QString &noteId) -> std::optional<SlidesVaultAccess::Entry> {
        const std::optional<SearchIndexEntry> entry = derived.getSearchEntry(noteId);
        if (!entry)
            return std::nullopt;
        return SlidesVaultAccess::Entry{entry->title, entry->plainText};
    };
    access.notesWithTag = [&derived, &tags](const QString &name) {
        QStringList ids;
        const TagService *open = tags.get();
        if (!open)
            return ids;
        // The index is asked by tag id, so the name is resolved first; a name without an active
        // tag gives an empty list.
        const std::optional<QString> tagId = open->findActiveTagIdByName(name);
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

namespace zd {

SlidesVaultAccess::Compressed compressDeckImage(CompressionResult result) {
    SlidesVaultAccess::Compressed out;
    out.bytes = std::move(result.bytes);
    // With the flag set, deckImageExtAndMime gives ("jpg", "image/jpeg"); left false, it goes by
    // the file name.
    out.reencodedAsJpeg = result.compressed;
    return out;
}

StoreSlot &slidesDeckStore() {
    static StoreSlot slot;
    return slot;
}

void addVaultStoreSlidesAccess(SlidesVaultAccess &access, const StoreSlot &store) {
    // The coroutine reaches the captured slot through the closure, so the std::function has to
    // stay alive until the task is done.
    access.readPrimaryJson = [&store](QString noteId) -> QCoro::Task<std::optional<OwnedJson>> {
        std::optional<Json> doc = co_await store.require().notes().readPrimaryJson(noteId);
        if (!doc)
            co_return std::nullopt;
        co_return OwnedJson(std::move(*doc));
    };
    access.readAttachment = [&store](QString noteId, QString resourceId) -> QCoro::Task<QByteArray> {
        co_return co_await store.require().notes().readAttachment(noteId, resourceId);
    };
    access.compressImage = [](QByteArray bytes, int longestSide, int quality) -> QCoro::Task<SlidesVaultAccess::Compressed> {
        QCoro::Task<CompressionResult> running = ImageCompressionService::instance().compress(std::move(bytes), longestSide, quality);
        CompressionResult result = co_await std::move(running);
        co_return compressDeckImage(std::move(result));
    };
    access.saveDeckAttachment = [&store](QByteArray bytes, QString name, QString noteId) -> QCoro::Task<std::optional<QString>> {
        try {
            // A failed save is logged and becomes nullopt, while the two read functions above let
            // their exceptions reach the awaiting caller.
            const QString saved = co_await store.require().saveAttachment(bytes, noteId, name);
            co_return saved;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NoteService] saveDeckAttachment failed:" << errorMessage(e);
        }
        co_return std::nullopt;
    };
}

} // namespace zd

#pragma once
// The deck generation's look-ups into the open vault's derived index: search entries, the
// notes of a tag (named tags only, never created, none while no tags were handed), and
// whether embeddings are available.
#include "services/slides/slides_generation_service.h"
#include "services/vault/store_slot.h"

namespace zd {

struct CompressionResult;
class DerivedService;
class EmbeddingService;
class HandedTags;

SlidesVaultAccess derivedIndexSlidesAccess(DerivedService &derived, const HandedTags &tags, EmbeddingService &embeddings);

// The store the deck generation reads and writes: the open vault binds it.
StoreSlot &slidesDeckStore();

// Adds the note documents and attachments of the store in `store` (read and written through
// the store bound at the time of each call) and the image compression.
void addVaultStoreSlidesAccess(SlidesVaultAccess &access, const StoreSlot &store);

// A deck picture as the shared image compression gave it back: JPEG when it was re-encoded,
// else the source bytes as they were.
SlidesVaultAccess::Compressed compressDeckImage(CompressionResult result);

} // namespace zd

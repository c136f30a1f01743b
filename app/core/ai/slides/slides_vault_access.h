#pragma once
// The deck generation's look-ups into the open vault's derived index: search entries, the
// notes of a tag (named tags only, never created), and whether embeddings are available.
#include "core/ai/slides/slides_generation_service.h"

namespace zd {

class DerivedService;
class EmbeddingService;
class TagServiceV2;

// The note document and attachment look-ups stay unset; the vault store installs them.
SlidesVaultAccess derivedIndexSlidesAccess(DerivedService &derived, TagServiceV2 &tags, EmbeddingService &embeddings);

} // namespace zd

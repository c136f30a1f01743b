#pragma once
// The rich editor's reference and embed block builders, made for one build of its body from
// the editor's settings: the pane's note loader, its link handling and the paper.
#include "views/editor/embed_block_builder.h"
#include "views/editor/ref_block_builder.h"

#include <memory>

namespace zd {

class RichDocEditor;

std::shared_ptr<RefBlockSimpleBuilder> makeRefBlockBuilder(RichDocEditor &owner, std::shared_ptr<LinkedNoteContents> contents);
std::shared_ptr<EmbedBlockComponentBuilder> makeEmbedBlockBuilder(RichDocEditor &owner,
                                                                  std::shared_ptr<LinkedNoteContents> contents);

} // namespace zd

#pragma once

#include "folivane/editor/editor.h"
#include "folivane/editor/reactions.h"

#include <memory>
#include <vector>

namespace folivane {

class MutableDocument;
class MutableDocumentComposer;

// The library's request handlers, in priority order; copy the list to extend it.
const std::vector<EditRequestHandler> &defaultRequestHandlers();
// A fresh set of the default reactions, in order (each editor gets its own objects). The
// image-address reaction asks `imageUrlProbe`; an empty one converts nothing.
std::vector<EditReactionPtr> defaultEditorReactions(ImageUrlProbe imageUrlProbe);

// An editor over the document and composer with the default handlers and reactions; the
// editables are "document" then "composer". The caller keeps both alive as long as the editor
// and chooses the image-address check (an empty one checks nothing).
std::unique_ptr<Editor> createDefaultDocumentEditor(std::shared_ptr<MutableDocumentComposer> composer,
                                                    std::shared_ptr<MutableDocument> document,
                                                    ImageUrlProbe imageUrlProbe);

} // namespace folivane

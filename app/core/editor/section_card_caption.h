#pragma once
// The caption of an image card: an empty paragraph right after the image that names it, added
// from the card's caption slot, and the alignment a caption takes from its image.
#include "folivane/layout/text_style.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QString>

#include <optional>

namespace zd {

class RichDocEditorState;

class SectionCardCaption {
public:
    explicit SectionCardCaption(RichDocEditorState &state) : m_state(state) {}
    // One undo step: the caption goes in right after the image and takes the caret. Nothing for
    // a node that is not an image or an image that has a caption already.
    void addSectionCardCaption(const QString &cardId);

private:
    RichDocEditorState &m_state;
};

// Centre or right for an image caption after an image aligned "center" or "right"; none (the
// default alignment) for anything else.
std::optional<folivane::TextAlign> captionAlignFollowingImage(const folivane::MutableDocument &document,
                                                              const folivane::DocumentNode &node);

} // namespace zd

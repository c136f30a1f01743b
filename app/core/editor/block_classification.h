#pragma once
// The questions every keyboard, input-method, deletion and caret rule asks of a block: may its
// text be edited, is it an indivisible block, a surface, an embed, code, an image caption.
// Side-effect free; the state owns it and lends it the document and composer.
#include "folivane/model/document_node.h"

#include <QString>

namespace zd {

using folivane::DocumentNodePtr;

class RichDocEditorState;

// A horizontal rule: a paragraph typed as a rule, ending in the rule style or holding only
// a Markdown rule.
bool isHrNode(const DocumentNodePtr &node);

class BlockClassification {
public:
    explicit BlockClassification(RichDocEditorState &state) : m_state(state) {}
    BlockClassification(const BlockClassification &) = delete;
    BlockClassification &operator=(const BlockClassification &) = delete;

    static bool isTextlessPlaceholderNode(const DocumentNodePtr &node);
    static bool isUneditableSurfaceNode(const DocumentNodePtr &node);
    static bool isEmbeddedBlockNode(const DocumentNodePtr &node);
    static bool isBlockForComposition(const DocumentNodePtr &node);
    static bool isOpaqueBlockNode(const DocumentNodePtr &node);
    static bool isCodeBlockNode(const DocumentNodePtr &node);
    static bool captionShouldBeDemoted(const DocumentNodePtr &caption, const DocumentNodePtr &before);
    bool isCaretInStructuralBlock() const;
    bool isEmptyCaptionNode(const QString &nodeId) const;
    bool isImageCaptionAt(int index) const;
    bool imageHasCaption(const QString &imageNodeId) const;

private:
    RichDocEditorState &m_state;
};

} // namespace zd

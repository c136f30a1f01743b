// The questions every keyboard, input-method, deletion and caret rule asks of a block:
// may its text be edited, is it one indivisible block, a rule, a surface, an embed, an
// image caption. Side-effect free; they read the state's document and composer.
#include "core/editor/block_classification.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/markdown_syntax.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "core/editor/table_node.h"

namespace zd {

using namespace folivane;

namespace {

// The node must not be null. A node without the metadata value gives an empty string, which equals
// none of the kinds.
QString storedBlockTypeOf(const DocumentNodePtr &node) {
    return node->getMetadataValue(QStringLiteral("qxBlockType")).toString();
}

// True when the stored type equals one of the kinds exactly, case included. A node with no stored
// type matches nothing. The node is dereferenced at once, so callers rule out null first.
bool hasKind(const DocumentNodePtr &node, std::initializer_list<const char *> kinds) {
    const QVariant value = node->getMetadataValue(QStringLiteral("qxBlockType"));
    if (!value.isValid()) return false;
    const QString kind = value.toString();
    for (const char *k : kinds)
        if (kind == QLatin1String(k)) return true;
    return false;
}

// A block may hold this single placeholder character instead of no text at all, so tests for
// emptiness must accept both forms.
bool isLoneZwsp(const QString &text) { return text.size() == 1 && text.at(0) == QChar(kZwsp); }

bool isEmptyText(const QString &text) { return text.isEmpty() || isLoneZwsp(text); }

} // namespace

// Any one of three signs is enough: the stored type, the rule attribution, or the text itself. A
// paragraph in which a rule was merely typed therefore counts before its type is ever set.
bool isHrNode(const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    if (!p)
        return false;
    if (storedBlockTypeOf(p) == QStringLiteral("hr"))
        return true;
    const AttributedText &text = p->text();
    // Only the last character is checked for the attribution. The emptiness test comes first
    // because length() - 1 would be -1 on empty text.
    if (!text.isEmpty() && hasAttributionInRange(text, named(QStringLiteral("hr_line")), text.length() - 1))
        return true;
    // Trimming removes only whitespace, so the placeholder character is turned into empty text
    // separately. Spaces around a rule do not matter: "  ---  " reaches the pattern as "---".
    const QString body = isLoneZwsp(text.text()) ? QString() : text.text().trimmed();
    return md::hrRe().match(body).hasMatch();
}

// Covers paragraphs only; images and tables answer false here although they hold no paragraph text
// either.
bool BlockClassification::isTextlessPlaceholderNode(const DocumentNodePtr &node) {
    if (!nodeAs<ParagraphNode>(node))
        return false;
    if (isHrNode(node))
        return true;
    // The value's type decides, not its content: any string marks the paragraph as an embed, while
    // a value of another type is ignored.
    const QVariant target = node->getMetadataValue(QStringLiteral("embedTarget"));
    if (target.isValid() && target.typeId() == QMetaType::QString)
        return true;
    return hasKind(node, {"hr", "canvas", "ink_canvas", "deck", "spatial_section", "opaque"});
}

// Adds paragraphs under an edit guard to the textless ones, so a block that does hold text can
// still be refused for editing.
bool BlockClassification::isUneditableSurfaceNode(const DocumentNodePtr &node) {
    return nodeAs<ParagraphNode>(node) && (isTextlessPlaceholderNode(node) || EditGuards::isEditGuardedNode(node));
}

// A diagram is recognised by blockType(), the other paragraph kinds by their stored type. Rules
// and decks are not embeds here, unlike in isBlockForComposition.
bool BlockClassification::isEmbeddedBlockNode(const DocumentNodePtr &node) {
    if (!node)
        return false;
    if (nodeAs<ParagraphNode>(node))
        return node->blockType() == QStringLiteral("diagram") ||
               hasKind(node, {"canvas", "ink_canvas", "opaque", "spatial_section"});
    return nodeAs<ImageNode>(node) || nodeAs<TableNode>(node);
}

// Wider than isEmbeddedBlockNode: rules, assets, math blocks, reference blocks and decks count
// too. The isHrNode test also catches a rule recognised only by its text or attribution.
bool BlockClassification::isBlockForComposition(const DocumentNodePtr &node) {
    if (!node)
        return false;
    if (nodeAs<ParagraphNode>(node))
        return hasKind(node, {"hr", "asset", "math_block", "diagram", "canvas", "ink_canvas", "opaque", "spatial_section",
                              "ref_block", "deck"}) ||
               isHrNode(node);
    return nodeAs<ImageNode>(node) || nodeAs<TableNode>(node);
}

bool BlockClassification::isOpaqueBlockNode(const DocumentNodePtr &node) { return node && hasKind(node, {"opaque"}); }

bool BlockClassification::isCodeBlockNode(const DocumentNodePtr &node) { return node && hasKind(node, {"code_block"}); }

// A caption stays one only while it has text and directly follows an image. Losing either is
// enough, so an emptied caption is demoted even below its image.
bool BlockClassification::captionShouldBeDemoted(const DocumentNodePtr &caption, const DocumentNodePtr &before) {
    auto text = nodeAs<TextNode>(caption);
    if (!text || isEmptyText(text->text().text()))
        return true;
    return !nodeAs<ImageNode>(before);
}

bool BlockClassification::isCaretInStructuralBlock() const {
    if (!m_state.m_composer || !m_state.m_document)
        return false;
    const auto selection = m_state.m_composer->selection();
    if (!selection)
        return false;
    // The extent is the moving end of the selection. A range that starts in plain text and ends in
    // a code block therefore counts as inside the code block.
    const DocumentNodePtr node = m_state.m_document->getNodeById(selection->extent().nodeId());
    if (!nodeAs<ParagraphNode>(node))
        return false;
    return hasKind(node, {"code_block", "math_block", "diagram"}) || node->blockType() == QStringLiteral("blockquote");
}

// Looks at the block's type and text only; whether an image stands before it is left to
// isImageCaptionAt.
bool BlockClassification::isEmptyCaptionNode(const QString &nodeId) const {
    if (!m_state.m_document)
        return false;
    auto p = nodeAs<ParagraphNode>(m_state.m_document->getNodeById(nodeId));
    return p && hasKind(p, {"image_caption"}) && isEmptyText(p->text().text());
}

// The first node can never be a caption, since nothing precedes it. Refusing index 0 also keeps
// the lookup at index - 1 in range.
bool BlockClassification::isImageCaptionAt(int index) const {
    if (!m_state.m_document || index <= 0 || index >= m_state.m_document->nodeCount())
        return false;
    const DocumentNodePtr node = m_state.m_document->getNodeAt(index);
    return nodeAs<ParagraphNode>(node) && hasKind(node, {"image_caption"}) &&
           nodeAs<ImageNode>(m_state.m_document->getNodeAt(index - 1));
}

// The same relation as isImageCaptionAt, seen from the image. Only the following node is tested,
// so the caller must pass an image's id.
bool BlockClassification::imageHasCaption(const QString &imageNodeId) const {
    if (!m_state.m_document)
        return false;
    const int index = m_state.m_document->getNodeIndexById(imageNodeId);
    // The last node has nothing after it: with five nodes, index 4 gives 4 + 1 >= 5 and the answer
    // is false.
    if (index < 0 || index + 1 >= m_state.m_document->nodeCount())
        return false;
    const DocumentNodePtr next = m_state.m_document->getNodeAt(index + 1);
    return nodeAs<ParagraphNode>(next) && hasKind(next, {"image_caption"});
}

} // namespace zd

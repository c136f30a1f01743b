/*
 * Adds a caption paragraph to an image and works out how such a paragraph is aligned. The two
 * halves rely on position: insertion puts the caption directly after its image, and the alignment
 * lookup reads the node directly before the caption without consulting _captionFor.
 */
#include "core/editor/section_card_caption.h"

#include "core/editor/block_classification.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_ops.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"

namespace zd {

using namespace folivane;

void SectionCardCaption::addSectionCardCaption(const QString &cardId) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const int index = doc ? doc->getNodeIndexById(cardId) : -1;
    if (index < 0 || !m_state.editor() || !nodeAs<ImageNode>(doc->getNodeAt(index)) ||
        m_state.blockClassification().imageHasCaption(cardId))
        return;
    const QString id = m_state.ids().uniqueNid();
    // Taken before the edit, so that the snapshot holds the state without the caption.
    m_state.sections().pushSectionSnapshot(QStringLiteral("addCardCaption"));
    auto caption = std::make_shared<ParagraphNode>(
        id, AttributedText(QString()),
        QVariantMap{{QStringLiteral("qxBlockType"), QStringLiteral("image_caption")}, {QStringLiteral("_captionFor"), cardId}});
    // The insertion has to come first, because the selection names the new node; offset 0 is the
    // one position an empty text has.
    m_state.editor()->execute(EditRequests{
        std::make_shared<InsertNodeAtIndexRequest>(index + 1, caption),
        std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(0))),
                                                 SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
}

std::optional<TextAlign> captionAlignFollowingImage(const MutableDocument &document, const DocumentNode &node) {
    if (!dynamic_cast<const ParagraphNode *>(&node) ||
        node.getMetadataValue(QStringLiteral("qxBlockType")).toString() != QLatin1String("image_caption"))
        return std::nullopt;
    const int at = document.getNodeIndexById(node.id());
    // The first node (index 0) and a node outside the document (index -1) leave this null, which
    // ends in no alignment.
    const DocumentNodePtr before = at > 0 ? document.getNodeAt(at - 1) : nullptr;
    if (!nodeAs<ImageNode>(before))
        return std::nullopt;
    const QString align = before->getMetadataValue(QStringLiteral("align")).toString();
    if (align == QLatin1String("center"))
        return TextAlign::center;
    if (align == QLatin1String("right"))
        return TextAlign::right;
    return std::nullopt;
}

} // namespace zd

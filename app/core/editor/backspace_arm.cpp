// The armed backspace: the first backspace at a block's start selects it whole and arms it;
// the arm expires when the selection leaves the block.
#include "core/editor/backspace_arm.h"

#include "core/editor/edit_guards.h"
#include "core/editor/edit_request_handlers.h"
#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/composer_commands.h"

namespace zd {

using namespace folivane;

EditCommandPtr BackspaceArm::blockStartBackspaceSelectFirst(const DocumentNodePtr &node) {
    auto text = nodeAs<TextNode>(node);
    if (text && !text->text().isEmpty() && text->text().text() != QString(QChar(0x200B))) {
        m_armedBlockId = node->id();
        return std::make_shared<ChangeSelectionCommand>(
            DocumentSelection(DocumentPosition(node->id(), node->beginningPosition()),
                              DocumentPosition(node->id(), node->endPosition())),
            SelectionChangeType::expandSelection);
    }
    m_armedBlockId.reset();
    return std::make_shared<ReplaceWithEmptyParagraphCommand>(node->id(), EditGuards::emptyParagraphReplacing(node));
}

void BackspaceArm::expireBackspaceArm() {
    if (!m_armedBlockId)
        return;
    if (!m_state.m_document || !m_state.m_composer ||
        !EditGuards::selectionIsWholeNode(*m_state.m_document, m_state.m_composer->selection(), *m_armedBlockId))
        m_armedBlockId.reset();
}

} // namespace zd

#pragma once
// The armed backspace of a rich editor: the first backspace at the start of a block with text
// selects it whole and arms it, the next one removes it; the arm expires when the selection
// leaves the block. The state owns it and lends it the document and composer.
#include "folivane/editor/editor.h"
#include "folivane/model/document_node.h"

#include <QString>

#include <optional>

namespace zd {

using folivane::DocumentNodePtr;

class RichDocEditorState;

class BackspaceArm {
public:
    explicit BackspaceArm(RichDocEditorState &state) : m_state(state) {}
    BackspaceArm(const BackspaceArm &) = delete;
    BackspaceArm &operator=(const BackspaceArm &) = delete;

    // First backspace on a block: selects a block with text whole and arms it; an empty one
    // becomes an empty paragraph.
    folivane::EditCommandPtr blockStartBackspaceSelectFirst(const DocumentNodePtr &node);
    // Disarms once the selection no longer holds the armed block whole.
    void expireBackspaceArm();
    const std::optional<QString> &armedBlockId() const { return m_armedBlockId; }
    void clearBackspaceArm() { m_armedBlockId.reset(); }

private:
    RichDocEditorState &m_state;
    std::optional<QString> m_armedBlockId;
};

} // namespace zd

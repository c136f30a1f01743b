#pragma once
// The body of the open document, between the virtual header and footer: its nodes and ids in
// order, the trailing caret paragraph it keeps, and the last selection put back when the
// composer lost it. The state owns it and lends it the document and composer.
#include "folivane/editor/composer.h"
#include "folivane/model/document_node.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace zd {

using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

class RichDocEditorState;

class BodyNodes {
public:
    explicit BodyNodes(RichDocEditorState &state) : m_state(state) {}
    BodyNodes(const BodyNodes &) = delete;
    BodyNodes &operator=(const BodyNodes &) = delete;

    // Puts the last known selection back when the composer has none.
    std::optional<folivane::DocumentSelection> restoreSelectionIfNeeded();
    void ensureTrailingCaretParagraph();
    NodeList getCurrentBodyNodes() const;
    QStringList documentIdsInOrder() const;
    // The index of the first body node: 1 when the document starts with the virtual header.
    int virtualHeaderOffset() const;

private:
    RichDocEditorState &m_state;
};

} // namespace zd

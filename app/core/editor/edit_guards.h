#pragma once
// The edit guards of a rich editor, as the request handlers and the clipboard ask them: which
// blocks are protected, whole-block selections, caret places after a removal, the plan of a
// protected selection delete and the input-method batch the interceptor runs. The state owns
// it and lends it the document and composer.
#include "folivane/editor/composer.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

using folivane::DocumentNodePtr;

class RichDocEditorState;

// A paragraph that stands for a block edited whole (a rule, asset, formula, code, drawing...).
bool isAtomicParagraphNode(const DocumentNodePtr &node);

// A selection delete that touches the virtual header or footer or a protected block: the part
// that may go the ordinary way and the covered protected blocks to remove whole.
struct ProtectedDeletePlan {
    std::optional<folivane::DocumentSelection> trimmed;
    QStringList deleteIds;
    bool isNoop() const { return !trimmed && deleteIds.isEmpty(); }
};

class EditGuards {
public:
    explicit EditGuards(RichDocEditorState &state) : m_state(state) {}
    EditGuards(const EditGuards &) = delete;
    EditGuards &operator=(const EditGuards &) = delete;

    static bool isSelectFirstOnBackspaceNode(const DocumentNodePtr &node);
    static bool isSurfaceBlockNode(const DocumentNodePtr &node);
    static bool isEditGuardedNode(const DocumentNodePtr &node);
    // An empty paragraph with the node's id that keeps only its layout record.
    static DocumentNodePtr emptyParagraphReplacing(const DocumentNodePtr &node);
    static bool selectionIsWholeNode(const folivane::MutableDocument &document,
                                     const std::optional<folivane::DocumentSelection> &selection, const QString &nodeId);
    std::optional<QString> wholeSurfaceSelectedNodeId() const;
    std::optional<folivane::DocumentPosition> caretPositionNearRemoved(int index, bool preferPrevious) const;
    DocumentNodePtr nearestCaretParagraph(int index) const;
    std::optional<ProtectedDeletePlan> planProtectedDelete(const folivane::MutableDocument &document,
                                                           const folivane::DocumentSelection &selection) const;
    // The input-method interceptor's batch boundaries and its text-batch flag.
    void beginImeBatch(bool textBatch);
    void endImeBatch();
    bool isApplyingImeTextBatch() const { return m_imeTextBatch; }
    std::optional<folivane::DocumentPosition> recordedCaretPosition;
    std::optional<QString> parkedParagraphId;

private:
    RichDocEditorState &m_state;
    bool m_imeTextBatch = false;
};

} // namespace zd

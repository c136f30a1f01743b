#pragma once
// Formulas in the document: new sources written back into inline formulas (placeholder,
// attribution and marker forms) and math blocks, inline formulas turned into math blocks and
// back, a math block's alignment, and the press and caret rules that open the formula dialog.
// Every operation finds its node again by id and checks that the formula is still where it
// was: the dialog is awaited, and the document may change meanwhile.
#include "core/editor/rich_doc_editor_state.h"

#include <QString>

#include <functional>
#include <optional>

namespace zd {

// One inline formula of the placeholder form: where it was met and its source. Two
// references name the same formula when node, offset and source agree.
struct InlineMathRef {
    QString nodeId;
    int offset = 0;
    QString latex;
    bool operator==(const InlineMathRef &) const = default;
};

// What the editor remembers between presses and caret moves around inline formulas.
struct MathEditingMemo {
    static constexpr qint64 kDoublePressMs = 400;
    static constexpr qint64 kReopenGuardMs = 600;
    static constexpr qint64 kTypingGuardMs = 200;

    bool inlineMathDialogOpen = false;
    qint64 lastMathDialogClosedMs = 0;
    struct Candidate {
        qint64 atMs = 0;
        QString nodeId;
        int offset = 0;
    };
    std::optional<Candidate> mathClickCandidate;
    qint64 lastMathPointerDownMs = 0;
    std::optional<InlineMathRef> lastMathPointerDown;
    std::optional<InlineMathRef> pendingMathPlaceholderTap;
};

// The services the math editing borrows from the clipboard's block insertion.
struct MathInsertHooks {
    std::function<void(const QString &latex)> insertMathInlineAtCaret;
    std::function<void(const QString &latex)> insertMathBlockNodeAtCaret;
};

// Callers make one for a call and drop it; work deferred to the next frame holds a copy.
class MathEditing {
public:
    MathEditing(RichDocEditorState &state, MathEditingMemo &memo, MathInsertHooks hooks = {})
        : m_state(state), m_memo(memo), m_hooks(std::move(hooks)) {}

    // Carriage returns removed, line feeds turned into spaces.
    static QString inlineCleaned(const QString &latex);
    // The paragraph metadata of a math block.
    static QVariantMap mathBlockMetadata();

    // The formula a reference names: that very formula when it is still at its place, else the
    // first placeholder formula in document order with the same source.
    std::optional<InlineMathRef> findInlinePlaceholder(const InlineMathRef &ref) const;
    // The placeholder formula at `offset` of a text node, when there is one.
    std::optional<InlineMathRef> placeholderAt(const QString &nodeId, int offset) const;

    // A press on an inline formula at `nowMs`: two presses within 400 ms on one formula arm
    // its dialog for the release, unless a dialog closed less than 600 ms ago.
    void onInlineMathPointerDown(const InlineMathRef &placeholder, qint64 nowMs);
    // The armed formula, taken by the pointer release.
    std::optional<InlineMathRef> takePendingMathPlaceholderTap();
    // A selection change at `nowMs`: a caret beside a formula arms it; a further change in the
    // same block within 400 ms answers the formula whose dialog opens.
    std::optional<InlineMathRef> checkInlineMathPlaceholderClick(qint64 nowMs);
    // Before and after the dialog of a placeholder formula.
    bool beginInlineDialog();
    void endInlineDialog(qint64 nowMs);

    void replaceInlineMathPlaceholderContent(int offset, const QString &latex, const QString &nodeId);
    void convertInlinePlaceholderToBlock(int offset, const QString &latex, const QString &nodeId);
    void insertBlockMathAtIndex(int index, const QString &latex);
    void replaceInlineMathContent(int offset, const QString &latex, const QString &nodeId);
    void convertInlineMathToBlock(int offset, const QString &latex, const QString &nodeId);
    void replaceBlockMathContent(const QString &latex, const QString &nodeId);
    void convertBlockMathToInline(const QString &latex, const QString &nodeId);
    void setMathBlockAlign(const QString &nodeId, const QString &align);

private:
    bool restoring() const { return m_state.history().undoPhase() == UndoPhase::restoring; }
    void placeCaretAfterFrame(const QString &nodeId, int offset);
    void snapshotBefore(const QString &reason);
    // Puts the node rebuilt around `text` in place of `node` as one undo step; false when it cannot be rebuilt.
    bool replaceTextNode(const DocumentNodePtr &node, const QString &nodeId, const AttributedText &text, const QString &reason);

    RichDocEditorState &m_state;
    MathEditingMemo &m_memo;
    MathInsertHooks m_hooks;
    bool m_skipSnapshots = false;
};

} // namespace zd

#pragma once
// New blocks next to the caret: attachments, images, math, diagrams, rules, tables, converted
// handwriting and the to-do skeleton. Every insertion goes through the edit pipeline in one
// edit, records an undo snapshot and writes the draft.
#include "core/editor/rich_doc_editor_state.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zd {

struct ImageResource {
    QString mime;
    QString resourceId;
    bool operator==(const ImageResource &) const = default;
};

// Callers make one for a single call and drop it at once, so work it defers to the next frame
// holds a copy of it, never `this`.
class BlockInsertion {
public:
    explicit BlockInsertion(RichDocEditorState &state) : m_state(state) {}

    static QString guessMimeFromName(const QString &name);
    static bool isAssetBlockNode(const DocumentNodePtr &node);

    void insertAssetBlockNodeAtCaret(const QString &name, const QString &mime, const QString &reference,
                                     std::optional<qint64> sizeBytes);
    void insertImageNodeAtCaret(const QString &reference);
    void insertMathBlockNodeAtCaret(const QString &latex);
    // A reference block to a note (and one of its blocks when `blockId` is not empty) and a
    // trailing paragraph after the caret block. `noteId`: the id the title resolved to; the
    // title stands in for it when it resolved to none.
    void insertRefBlockNodeAtCaret(const QString &blockId, const QString &label, const QString &mode,
                                   const QString &preview, const QString &title, const std::optional<QString> &noteId);
    void insertMathInlineAtCaret(const QString &latex);
    void insertDiagramNodeAtCaret();
    void insertHrBlock();
    void insertTableNodeAtCaret(int columns, int rows);
    void insertParagraphsAfterBlocks(const std::vector<std::pair<std::optional<QString>, QString>> &items, bool moveCaret);
    void appendTodoSkeleton();
    std::vector<ImageResource> getImageResources() const;

private:
    std::optional<folivane::DocumentSelection> selection() const;
    // The index of the block holding the caret; -1 without a caret or a document.
    int caretBlockIndex() const;
    bool restoring() const { return m_state.history().undoPhase() == UndoPhase::restoring; }
    void insertAfterCaretWithTrailing(const DocumentNodePtr &block, const QString &reason);
    // Puts a block at the caret block: replaces an empty paragraph, else follows the caret
    // block; answers the id of the node that takes the caret afterwards.
    std::optional<QString> placeBlockAtCaret(const DocumentNodePtr &block, bool firstMayBeReplaced);
    void caretInto(const QString &nodeId);

    RichDocEditorState &m_state;
};

} // namespace zd

#pragma once
// The document side of the ghost text and of the writing actions' context: which text a block
// gives the completion (with list and task prefixes), the context before the cursor, whether
// a change re-arms the ghost pause, and the view's ghost-text hooks. The state owns it and
// lends it the document and the caret.
#include "folivane/editor/composer.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QString>

#include <functional>
#include <optional>

namespace zd {

using folivane::DocumentNodePtr;

class RichDocEditorState;

class GhostContext {
public:
    explicit GhostContext(RichDocEditorState &state) : m_state(state) {}
    GhostContext(const GhostContext &) = delete;
    GhostContext &operator=(const GhostContext &) = delete;

    // What the editor view does for the ghost text; each is optional.
    struct GhostTextHooks {
        // The composer's selection changed (the ghost goes when it moved away).
        std::function<void()> selectionChanged;
        // The document changed; the log tells which blocks.
        std::function<void(const folivane::DocumentChangeLog &)> documentChanged;
        // Floating overlays closed or the editor went away: the ghost goes, its request stops.
        std::function<void()> dismiss;
    };
    GhostTextHooks ghostHooks;
    // The text of a paragraph (not an asset, diagram or rule), list item or task; none else.
    static std::optional<QString> extractTextFromNode(const DocumentNodePtr &node);
    // "- [ ] " / "- [x] " for a task, two spaces per indent level and "1. " or "- " for a list
    // item, nothing for other blocks.
    static QString ghostContextLinePrefix(const DocumentNodePtr &node);
    // A change that re-arms the ghost pause: a collapsed caret whose block the log touched.
    bool ghostArmingChange(const folivane::DocumentChangeLog &log) const;
    // The block holding the selection's base and up to five body blocks before it, each whole,
    // empty ones skipped, joined with line breaks.
    QString getContextBeforeCursor(const folivane::DocumentSelection &selection) const;
    // The caret's block up to the caret and up to four text blocks before it, each with its
    // line prefix; empty when the caret is not in a text block.
    QString getGhostTextContext(const folivane::DocumentPosition &caret) const;
    // Only white space (or nothing) follows the caret in a text block that is not edit-guarded.
    bool isCaretAtLineOrParagraphEnd(const folivane::DocumentPosition &caret) const;
    // What an extraction reads: the text of every text block in order (placeholders kept),
    // each followed by a line break.
    QString aiExtractionInputText() const;
    // The accepted ghost text at the caret, line breaks turned to spaces, as one undo step;
    // false when nothing was inserted.
    bool acceptGhostText(const QString &text);

private:
    RichDocEditorState &m_state;
};

} // namespace zd

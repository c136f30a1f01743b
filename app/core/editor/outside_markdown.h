#pragma once
// Markdown handed in from outside (templates, assistant results) at the caret, at the end of
// the body or in place of the whole document, an AI result written back, the echo guard on the
// editor's own Markdown coming back, and the outside-Markdown decision of a configuration
// update. The state owns it and lends it the document, the Markdown reader and writer, the
// snapshot undo and the save timer's counters.
#include "folivane/editor/composer.h"
#include "folivane/model/document_node.h"

#include <QString>

#include <optional>
#include <vector>

namespace zd {

class RichDocEditorState;

class OutsideMarkdown {
public:
    explicit OutsideMarkdown(RichDocEditorState &state) : m_state(state) {}
    OutsideMarkdown(const OutsideMarkdown &) = delete;
    OutsideMarkdown &operator=(const OutsideMarkdown &) = delete;

    // At the caret (an empty caret paragraph gives way to it), else at the end of the body.
    void insertMarkdownAtCursorFromOutside(const QString &markdown);
    void appendMarkdownAtEnd(const QString &markdown);
    // The whole document read afresh from the Markdown, keeping the undo entries.
    void replaceAllMarkdownFromOutside(const QString &markdown);
    // An AI result written back as one undo step: invisible characters dropped, the text made
    // blocks (aiTextToNodes) that replace `at` (a selection captured when the request started;
    // else the current one) joined with the text before and after it, or follow the block
    // when the caret is at its end; with no selection at all they end the body. True also
    // when there was nothing to write; false when writing failed (and was undone).
    bool applyAiWriteback(const std::optional<folivane::DocumentSelection> &at, const QString &text);
    // Markdown read into blocks; plain text one paragraph per run between blank lines.
    std::vector<folivane::DocumentNodePtr> aiTextToNodes(const QString &text);
    // Records the Markdown the editor hands out, so that it is known when it comes back.
    void markPendingExternalMdEcho(const QString &markdown);
    static QString normalizeMarkdownForLoopGuard(const QString &markdown);
    // The echo guard on a changed Markdown input: true when it is the editor's own text
    // coming back (then nothing is rebuilt).
    bool swallowExternalMdEcho(const QString &input);
    const std::optional<QString> &pendingExternalMdEcho() const { return m_pendingExternalMdEcho; }
    // The outside-Markdown decision of a configuration update, steps before the reload: true
    // when the new Markdown is to be loaded.
    bool outsideMarkdownNeedsReload(const QString &markdown);

private:
    // The Markdown callback, a block draft of the new text, the undo count and a rebuild.
    void announceOutsideChange(const QString &markdown);

    RichDocEditorState &m_state;
    std::optional<QString> m_pendingExternalMdEcho;
    std::optional<qint64> m_pendingExternalMdEchoAt;
    // The edit count when the echo was recorded: edits made after it are not in the echo.
    qint64 m_pendingExternalMdEchoEdits = 0;
};

} // namespace zd

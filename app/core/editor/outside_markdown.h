#pragma once
// Markdown handed in from outside (templates, assistant results) at the end of the body, the
// echo guard on the editor's own Markdown coming back, and the outside-Markdown decision of a
// configuration update. The state owns it and lends it the document, the Markdown reader and
// writer and the save timer's counters.
#include <QString>

#include <optional>

namespace zd {

class RichDocEditorState;

class OutsideMarkdown {
public:
    explicit OutsideMarkdown(RichDocEditorState &state) : m_state(state) {}
    OutsideMarkdown(const OutsideMarkdown &) = delete;
    OutsideMarkdown &operator=(const OutsideMarkdown &) = delete;

    void appendMarkdownAtEnd(const QString &markdown);
    static QString normalizeMarkdownForLoopGuard(const QString &markdown);
    // The echo guard on a changed Markdown input: true when it is the editor's own text
    // coming back (then nothing is rebuilt).
    bool swallowExternalMdEcho(const QString &input);
    const std::optional<QString> &pendingExternalMdEcho() const { return m_pendingExternalMdEcho; }
    // The outside-Markdown decision of a configuration update, steps before the reload: true
    // when the new Markdown is to be loaded.
    bool outsideMarkdownNeedsReload(const QString &markdown);

private:
    // The state records the echo it hands out.
    friend class RichDocEditorState;
    RichDocEditorState &m_state;
    std::optional<QString> m_pendingExternalMdEcho;
    std::optional<qint64> m_pendingExternalMdEchoAt;
    // The edit count when the echo was recorded: edits made after it are not in the echo.
    qint64 m_pendingExternalMdEchoEdits = 0;
};

} // namespace zd

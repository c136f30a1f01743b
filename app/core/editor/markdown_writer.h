#pragma once
// The document written out as Markdown, block by block, and the last text so written: what
// the editor hands the note's Markdown copy and the source mode. The state owns it and lends
// it the document and whether an open is still loading.
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QString>

namespace zd {

class RichDocEditorState;

class MarkdownWriter {
public:
    explicit MarkdownWriter(RichDocEditorState &state) : m_state(state) {}
    MarkdownWriter(const MarkdownWriter &) = delete;
    MarkdownWriter &operator=(const MarkdownWriter &) = delete;

    // The open document as Markdown; the last written text while there is none, and the
    // text being loaded while an open is under way.
    QString exportMarkdown() const;
    QString exportMarkdown(const folivane::MutableDocument &document) const;
    // One block's Markdown lines appended to `out`.
    void writeNodeMarkdown(const folivane::DocumentNodePtr &node, QString &out) const;
    // The Markdown last written (or handed in as the note's text).
    void setLastExported(const QString &markdown);
    const QString &lastExported() const;
    // Whether an edit since then left the last written text behind.
    bool markdownExportStale() const;
    void setMarkdownExportStale(bool stale);

private:
    RichDocEditorState &m_state;
};

} // namespace zd

#pragma once
// The Markdown reader of a rich editor: Markdown text into document nodes (with the lines
// where a run may be cut), the code block's styled text, the legacy list and task prefixes
// made blocks, and a code block split into plain paragraphs. The state owns it and lends it
// the node ids and the editor.
#include "core/editor/inline_attributions.h"

#include "folivane/model/document_node.h"

#include <QString>

#include <vector>

namespace zd {

using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

class RichDocEditorState;

class MarkdownReader {
public:
    explicit MarkdownReader(RichDocEditorState &state) : m_state(state) {}
    MarkdownReader(const MarkdownReader &) = delete;
    MarkdownReader &operator=(const MarkdownReader &) = delete;

    // A line where the reader's run can be cut: the nodes of the lines before it are the first
    // `nodes` of the result, and reading the lines from it on alone gives the rest.
    struct MarkdownCut {
        int line = 0;
        int nodes = 0;
    };
    // With `cuts`, the lines where the text may be cut are listed, in order.
    NodeList markdownToParagraphNodes(const QString &markdown, std::vector<MarkdownCut> *cuts = nullptr);
    static AttributedText buildCodeBlockText(const QString &code);
    void convertLegacyPrefixParagraphsToListTask(NodeList &nodes) const;
    // One plain paragraph per line of a code block, as one edit.
    void splitOneCodeBlockToParagraphs(const DocumentNodePtr &codeBlock, int index);

private:
    RichDocEditorState &m_state;
};

} // namespace zd

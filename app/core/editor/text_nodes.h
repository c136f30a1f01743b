#pragma once
// Text-node operations the load, save and edit paths share: a text node rebuilt or given new
// text with its kind, indent and metadata, attributed text copied or split with its spans, and
// the inline styling of a range replaced through the editor. The state owns it and lends it
// the editor.
#include "core/editor/inline_attributions.h"

#include "folivane/model/document_node.h"

#include <QString>

#include <utility>
#include <vector>

namespace zd {

using folivane::DocumentNodePtr;

class RichDocEditorState;

// An empty plain paragraph (or one holding only its placeholder).
bool isBlankLine(const DocumentNodePtr &node);

class TextNodes {
public:
    explicit TextNodes(RichDocEditorState &state) : m_state(state) {}
    TextNodes(const TextNodes &) = delete;
    TextNodes &operator=(const TextNodes &) = delete;

    static DocumentNodePtr rebuildTextNode(const DocumentNodePtr &node);
    static DocumentNodePtr cloneTextNodeWithText(const DocumentNodePtr &node, const AttributedText &text);
    static DocumentNodePtr cloneTextNodeWithNewText(const DocumentNodePtr &node, const AttributedText &text);
    static AttributedText cloneAttributedTextKeepingAllSpans(const AttributedText &text);
    static std::pair<AttributedText, AttributedText> splitAttributedTextKeepingSpans(const AttributedText &text,
                                                                                     int offset);
    static int lineStartOf(const QString &text, int offset);
    // Drops bold, italics, underline, strikethrough, inline code, super- and subscript and
    // every colour, highlight and size span from [first, last] (inclusive), then adds
    // `attributions` there without overwriting conflicting spans.
    static void repaintInlineStyles(AttributedText &text, int first, int last,
                                    const std::vector<AttributionPtr> &attributions);
    // Replaces the inline styling of [start, end) and sends the rebuilt node through the editor.
    void applyInlineAttributions(const DocumentNodePtr &node, int start, int end,
                                 const std::vector<AttributionPtr> &attributions);

private:
    RichDocEditorState &m_state;
};

} // namespace zd

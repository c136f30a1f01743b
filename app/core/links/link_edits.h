#pragma once
// The edits behind the link menus: a link span replaced by a new web or wiki link (other
// styles around it kept), raw link markup rewritten, a link removed keeping its text, and a
// link deleted with its text; and where raw "[[...]]" and "[...](...)" markup around a span
// begins and ends.
#include "folivane/model/attributed_text.h"
#include "folivane/model/attribution.h"
#include "folivane/model/document_node.h"

#include <QString>

#include <optional>

namespace zd {

class RichDocEditorState;

// The text with [start, end] (inclusive, clamped) replaced by `display`, web and wiki links
// over the range dropped, other spans kept around it and moved, and `link` over the new text.
// Returns the text and the end of the new link (exclusive); none for an empty text or range.
struct LinkSpanReplacement {
    folivane::AttributedText text;
    int caret = 0;
};
std::optional<LinkSpanReplacement> replaceLinkSpanText(const folivane::AttributedText &text, int start, int end,
                                                       const QString &display,
                                                       const folivane::AttributionPtr &link);
// The text with every web and wiki link over [start, end] removed there, all else kept.
std::optional<folivane::AttributedText> removeLinksInRange(const folivane::AttributedText &text, int start, int end);

// What the wiki-link edit starts from.
struct WikiLinkEditSource {
    bool native = false;
    QString target;
    QString displayText; // empty when it equals the target
    // Raw markup: from its "[[" to just after its "]]".
    int markupStart = 0;
    int markupEnd = 0;
};
// None when the link is raw markup whose brackets cannot be found.
std::optional<WikiLinkEditSource> wikiLinkEditSource(const folivane::AttributedText &text, int start, int end,
                                                     const QString &target);
// "[[target|text]]", or "[[target]]" for an empty text.
QString wikiLinkMarkup(const QString &target, const QString &text);
// The raw web-link markup around a span: the last "[" at or before start to just after the
// first ")" at or after end; none when either is missing.
std::optional<std::pair<int, int>> webLinkMarkupRange(const QString &text, int start, int end);

class LinkEdits {
public:
    explicit LinkEdits(RichDocEditorState &state) : m_state(state) {}

    void replaceNativeWebLinkSpanInParagraph(const folivane::DocumentNodePtr &node, const QString &display,
                                             const QString &url, int start, int end);
    void replaceNativeWikiLinkSpanInParagraph(const folivane::DocumentNodePtr &node, const QString &display,
                                              const QString &target, int start, int end);
    // Rewrites [start, end) of a paragraph's raw text by the markup; the caret after it.
    void replaceLinkInRange(const folivane::DocumentNodePtr &node, int start, int end, const QString &markup);
    void removeUniversalLinkAtNodeRange(const folivane::DocumentNodePtr &node, int start, int end);
    void deleteUniversalLinkAtNodeRange(const folivane::DocumentNodePtr &node, int start, int end);

private:
    void replaceSpan(const folivane::DocumentNodePtr &node, const QString &display, int start, int end,
                     const folivane::AttributionPtr &link);
    void replaceTextPlacingCaret(const folivane::DocumentNodePtr &node, const folivane::AttributedText &text,
                                 int caret);
    RichDocEditorState &m_state;
};

} // namespace zd

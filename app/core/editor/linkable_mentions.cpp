/*
 * Finds a place in the note's plain text that can become a wiki link and puts the link there, or
 * adds a line of its own that carries the link. Both searches walk the blocks in document order,
 * skip those that nodeAcceptsWikiLink refuses and return a node with a start offset, which is what
 * linkOccurrence takes. linkOccurrence and appendRelatedLink change the document through editor
 * requests and stop there. The caller therefore finishes with afterLinkEdit, which gets the draft
 * written and the view rebuilt.
 */
#include "core/editor/linkable_mentions.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

namespace zd {

using namespace folivane;

namespace {

bool lmHasKind(const DocumentNodePtr &node, const QString &key, std::initializer_list<const char *> kinds) {
    const QString kind = node->getMetadataValue(key).toString();
    for (const char *k : kinds)
        if (kind == QLatin1String(k))
            return true;
    return false;
}

// Both ranges have inclusive ends, so callers pass start + length - 1. A link on 4..7 and a
// mention on 8..10 merely touch: 7 >= 8 fails and the mention stays linkable.
bool lmWikiLinkOverlaps(const AttributedText &text, int start, int end) {
    for (const AttributionSpan &span : text.spans())
        if (dynamic_cast<const WikiLinkAttribution *>(span.attribution.get()) && span.start <= end && span.end >= start)
            return true;
    return false;
}

} // namespace

bool LinkableMentions::nodeAcceptsWikiLink(const DocumentNodePtr &node) {
    const auto text = nodeAs<TextNode>(node);
    if (!text)
        return false;
    if (node->id() == kVirtualHeaderId || node->id() == kVirtualFooterId)
        return false;
    // Text blocks of other types are accepted here; the code and formula tests below apply to
    // paragraphs alone.
    const auto paragraph = nodeAs<ParagraphNode>(node);
    if (!paragraph)
        return true;
    // The kind of a block may stand under either of two metadata keys, so both are read.
    if (lmHasKind(node, QStringLiteral("qxBlockType"), {"code_block", "math_block", "diagram"}))
        return false;
    if (lmHasKind(node, NodeMetadata::blockType, {"code_block", "math_block"}))
        return false;
    if (paragraph->text().isEmpty())
        return true;
    // Code can also be marked by an attribution on the text; one such span rules out the whole
    // paragraph.
    for (const AttributionSpan &span : paragraph->text().spans())
        if (span.attribution && span.attribution->id() == QLatin1String("code_block"))
            return false;
    return true;
}

// Without a boundary test nothing passes, and both searches come back empty.
bool LinkableMentions::passes(const QString &text, int start, int end, const QString &title) const {
    return m_boundary && m_boundary(text, start, end, title);
}

std::optional<MentionOccurrence> LinkableMentions::findLinkableOccurrence(const QString &mention,
                                                                          const QString &title) const {
    const MutableDocument *document = m_state.tryGetDocumentOrNull();
    if (mention.isEmpty() || !document)
        return std::nullopt;
    const QString needle = mention.toLower();
    const int length = int(needle.size());
    for (int i = 0; i < document->nodeCount(); ++i) {
        const DocumentNodePtr node = document->getNodeAt(i);
        if (!nodeAcceptsWikiLink(node))
            continue;
        const AttributedText &attributed = nodeAs<TextNode>(node)->text();
        const QString text = attributed.text();
        const QString lowered = text.toLower();
        int from = 0;
        while (from <= lowered.size()) {
            const int c = int(lowered.indexOf(needle, from));
            if (c < 0)
                break;
            // A refused match moves the search on by one character, since the next match may
            // overlap it: "ana" lies in "banana" at 1 and 3, and stepping by its full length from
            // 1 would start at 4 and miss the second.
            if (!passes(text, c, c + length, title)) {
                from = c + 1;
                continue;
            }
            if (lmWikiLinkOverlaps(attributed, c, c + length - 1)) {
                from = c + length;
                continue;
            }
            return MentionOccurrence{node, c};
        }
    }
    return std::nullopt;
}

std::optional<MentionOccurrence> LinkableMentions::findLinkableOccurrenceByContext(const QString &mention,
                                                                                   const QString &title,
                                                                                   const QString &before,
                                                                                   const QString &after) const {
    const MutableDocument *document = m_state.tryGetDocumentOrNull();
    if (mention.isEmpty() || !document)
        return std::nullopt;
    const QString needle = mention.toLower();
    const int length = int(needle.size());
    for (int i = 0; i < document->nodeCount(); ++i) {
        const DocumentNodePtr node = document->getNodeAt(i);
        if (!nodeAcceptsWikiLink(node))
            continue;
        const AttributedText &attributed = nodeAs<TextNode>(node)->text();
        const QString text = attributed.text();
        const QString lowered = text.toLower();
        for (int j = int(lowered.indexOf(needle)); j >= 0; j = int(lowered.indexOf(needle, j + 1))) {
            // The length test comes first so that mid never gets a negative start. In "see Ann
            // today", with "see " before and " today" after, j is 4: the 4 characters before it
            // match, and 13 - 7 = 6 characters are left for the 6 of the text after. Letter case
            // counts here, unlike in the mention itself.
            if (j < before.size() || QStringView(text).mid(j - before.size(), before.size()) != before)
                continue;
            if (text.size() - (j + length) < after.size() || QStringView(text).mid(j + length, after.size()) != after)
                continue;
            if (!passes(text, j, j + length, title) || lmWikiLinkOverlaps(attributed, j, j + length - 1))
                continue;
            return MentionOccurrence{node, j};
        }
    }
    return std::nullopt;
}

void LinkableMentions::linkOccurrence(const DocumentNodePtr &node, int start, int length, const QString &title) {
    const auto text = nodeAs<TextNode>(node);
    Editor *editor = m_state.editor();
    if (!text || !editor || length <= 0 || start < 0 || start + length > text->text().length())
        return;
    // The copy is made from the node passed in, not from the one now in the document, so pass a
    // node that is still current: a later change to that block would be overwritten.
    AttributedText next = text->text();
    next.addAttribution(makeAttribution<WikiLinkAttribution>(title), {start, start + length - 1});
    // Nodes are values: every kind of text block is replaced by its copy with the new text.
    editor->execute(std::make_shared<ReplaceNodeRequest>(node->id(), TextNodes::cloneTextNodeWithText(node, next)));
}

void LinkableMentions::appendRelatedLink(const QString &prefix, const QString &title) {
    const MutableDocument *document = m_state.tryGetDocumentOrNull();
    Editor *editor = m_state.editor();
    if (!document || !editor)
        return;
    DocumentNodePtr last;
    // Searching from the end passes over a virtual footer, so the new line lands above it.
    for (int i = document->nodeCount() - 1; i >= 0; --i) {
        const DocumentNodePtr node = document->getNodeAt(i);
        if (node->id() != kVirtualHeaderId && node->id() != kVirtualFooterId) {
            last = node;
            break;
        }
    }
    AttributedText text(prefix + title);
    // Attribution ranges include their last character: "Related: " and "Ann" give 9..11. An empty
    // title would end before it starts, so it gets no link.
    if (!title.isEmpty())
        text.addAttribution(makeAttribution<WikiLinkAttribution>(title),
                            {int(prefix.size()), int(prefix.size() + title.size()) - 1});
    auto paragraph = std::make_shared<ParagraphNode>(m_state.ids().nid(), text);
    if (last)
        editor->execute(std::make_shared<InsertNodeAfterNodeRequest>(last->id(), paragraph));
    else
        editor->execute(std::make_shared<InsertNodeAtIndexRequest>(0, paragraph));
}

void LinkableMentions::afterLinkEdit(const QString &reason) {
    // Both marks are set before the draft goes out, so that whoever handles it already finds the
    // Markdown out of date.
    m_state.drafts().setMdDirty(true);
    m_state.markdownWriter().setMarkdownExportStale(true);
    m_state.drafts().emitDraftNowFromDoc(reason);
    if (m_state.mounted())
        m_state.rebuild();
}

} // namespace zd

/*
 * Computes link edits on attributed text and applies them to the document. The free functions work
 * on text values alone: they return a new text, a markup range or none, and touch no editor.
 * LinkEdits looks up the node's text, calls them and sends the result to the editor as one batch
 * of a content change followed by a caret placement; raw markup goes through the editor state's
 * setParagraphText instead. Span ends are inclusive, while markup ends and carets are exclusive,
 * so conversions by one occur where the two meet.
 */
#include "core/links/link_edits.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/inline_codec.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/links/web_links.h"

#include "folivane/editor/requests.h"

#include <algorithm>

namespace zd {

using namespace folivane;

namespace {

// Both link kinds count, so a new link of one kind also displaces an old one of the other kind.
bool leIsLinkAttribution(const AttributionPtr &a) {
    return dynamic_cast<const WikiLinkAttribution *>(a.get()) || dynamic_cast<const LinkAttribution *>(a.get());
}

} // namespace

std::optional<LinkSpanReplacement> replaceLinkSpanText(const AttributedText &text, int start, int end,
                                                       const QString &display, const AttributionPtr &link) {
    const int length = text.length();
    if (length == 0)
        return std::nullopt;
    // The start may clamp to length but the end only to length - 1, so a range wholly past the
    // text ends up with e < s and is refused.
    const int s = std::clamp(start, 0, length);
    const int e = std::clamp(end, 0, length - 1);
    if (e < s)
        return std::nullopt;
    const int d = int(display.size());
    const int c = s + d;
    // The shift for what follows the range. With s = 4, e = 8 and a three-character display, c is
    // 7 and delta is -2, so a span that began at 9 now begins at 7.
    const int delta = c - (e + 1);
    const QString next = text.text().left(s) + display + text.text().mid(e + 1);
    QMap<int, QVariant> placeholders;
    // Placeholders are keyed by offset, so those after the range must move with the text; those
    // inside it go with the characters they stood on.
    for (auto it = text.placeholders().cbegin(); it != text.placeholders().cend(); ++it) {
        if (it.key() < s)
            placeholders.insert(it.key(), it.value());
        else if (it.key() > e)
            placeholders.insert(it.key() + delta, it.value());
    }
    AttributedText out(next, {}, placeholders);
    for (const AttributionSpan &span : text.spans()) {
        const bool overlaps = span.start <= e && span.end >= s;
        // An overlapping link is dropped whole, including its parts outside the range: a link over
        // 2 to 10 disappears entirely when 4 to 8 is replaced.
        if (overlaps && leIsLinkAttribution(span.attribution))
            continue;
        if (span.end < s) {
            addAttributionNoOverwrite(out, span.attribution, span.start, span.end);
        } else if (span.start > e) {
            addAttributionNoOverwrite(out, span.attribution, span.start + delta, span.end + delta);
        } else {
            // The new display text takes none of the styles it replaces; their parts
            // before and after it stay.
            if (span.start < s)
                addAttributionNoOverwrite(out, span.attribution, span.start, s - 1);
            // The tail starts right after the new text. With the numbers above, bold over 2 to 12
            // becomes 2 to 3 and 7 to 10.
            if (span.end > e)
                addAttributionNoOverwrite(out, span.attribution, c, span.end + delta);
        }
    }
    // An empty display leaves no character to carry the link, and s to c - 1 would run backwards.
    if (d > 0 && link)
        addAttributionNoOverwrite(out, link, s, c - 1);
    return LinkSpanReplacement{out, c};
}

std::optional<AttributedText> removeLinksInRange(const AttributedText &text, int start, int end) {
    const int length = text.length();
    if (length == 0)
        return std::nullopt;
    const int s = std::clamp(start, 0, length);
    const int e = std::clamp(end, 0, length - 1);
    if (e < s)
        return std::nullopt;
    // The edits go to a copy while the loop reads the original's spans, so a removal cannot
    // disturb the iteration.
    AttributedText copy = TextNodes::cloneAttributedTextKeepingAllSpans(text);
    for (const AttributionSpan &span : text.spans()) {
        if (!leIsLinkAttribution(span.attribution) || span.start > e || span.end < s)
            continue;
        // Only the overlap is removed: for a link over 2 to 10 and a range of 4 to 6, that is 4 to
        // 6.
        copy.removeAttribution(span.attribution, {std::max(span.start, s), std::min(span.end, e)});
    }
    return copy;
}

// Looks for a wiki link attribution at start first and falls back to searching the plain text for
// brackets, so a native link wins even when brackets surround it.
std::optional<WikiLinkEditSource> wikiLinkEditSource(const AttributedText &text, int start, int end,
                                                     const QString &target) {
    const int length = text.length();
    if (length == 0)
        return std::nullopt;
    WikiLinkEditSource source;
    if (start >= 0 && start < length) {
        const std::optional<UniversalLinkSpan> span = findUniversalLinkSpanAtOffset(text, start);
        if (span && span->isWiki() && start >= span->start && start <= span->end) {
            // The static cast relies on the isWiki test above.
            const auto *wiki = static_cast<const WikiLinkAttribution *>(span->attribution.get());
            source.native = true;
            // The attribution's own target wins; the caller's is used only when that one is empty.
            source.target = wiki->target().isEmpty() ? target : wiki->target();
            const int s = std::clamp(span->start, 0, length - 1);
            const int e = std::clamp(span->end, 0, length - 1);
            source.displayText = text.text().mid(s, e - s + 1);
            // Clearing a display equal to the target lets wikiLinkMarkup write the short form
            // without a bar.
            if (source.displayText == source.target)
                source.displayText.clear();
            source.markupStart = s;
            source.markupEnd = e + 1;
            return source;
        }
    }
    const QString &raw = text.text();
    // Searches backwards from start for the opening and forwards from end for the closing. In "see
    // [[Home|start]] now" with start 6 and end 10, open is 4 and close is 16, so the markup is 4
    // to 18.
    const int open = int(raw.lastIndexOf(QStringLiteral("[["), std::clamp(start, 0, length - 1)));
    const int close = int(raw.indexOf(QStringLiteral("]]"), std::clamp(end, 0, length)));
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    source.markupStart = open;
    source.markupEnd = close + 2;
    const QString markup = raw.mid(open, source.markupEnd - open);
    if (markup.size() >= 4) {
        const QString inner = markup.mid(2, markup.size() - 4);
        // The first bar divides target from text, so further bars stay in the display text.
        // Without a bar the display text stays empty.
        const int bar = int(inner.indexOf(QLatin1Char('|')));
        if (bar >= 0) {
            source.target = inner.left(bar);
            source.displayText = inner.mid(bar + 1);
        } else {
            source.target = inner;
        }
    }
    return source;
}

QString wikiLinkMarkup(const QString &target, const QString &text) {
    // Both values are passed in a single arg call, so a "%2" inside the target is kept as text and
    // not filled in.
    return text.isEmpty() ? QStringLiteral("[[%1]]").arg(target) : QStringLiteral("[[%1|%2]]").arg(target, text);
}

// In "go [a](b) on" with start and end at 4, the bracket is at 3 and the parenthesis at 8, which
// gives 3 and 9.
std::optional<std::pair<int, int>> webLinkMarkupRange(const QString &text, int start, int end) {
    if (text.isEmpty())
        return std::nullopt;
    const int open = int(text.lastIndexOf(QLatin1Char('['), std::clamp(start, 0, int(text.size()) - 1)));
    const int close = int(text.indexOf(QLatin1Char(')'), std::clamp(end, 0, int(text.size()))));
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    return std::make_pair(open, close + 1);
}

void LinkEdits::replaceTextPlacingCaret(const DocumentNodePtr &node, const AttributedText &text, int caret) {
    Editor *editor = m_state.editor();
    if (!editor)
        return;
    // The replacement comes first so that the caret offset is applied to the new text. The
    // selection names the old node's id, so the replacing node has to carry the same one.
    editor->execute(EditRequests{
        std::make_shared<ReplaceNodeRequest>(node->id(), TextNodes::cloneTextNodeWithNewText(node, text)),
        std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed(DocumentPosition(node->id(), TextNodePosition(caret, TextAffinity::downstream))),
            SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
}

void LinkEdits::replaceSpan(const DocumentNodePtr &node, const QString &display, int start, int end,
                            const AttributionPtr &link) {
    const auto text = nodeAs<TextNode>(node);
    if (!text)
        return;
    // A refused range sends no request, so neither the document nor the caret changes.
    const auto replaced = replaceLinkSpanText(text->text(), start, end, display, link);
    if (replaced)
        replaceTextPlacingCaret(node, replaced->text, replaced->caret);
}

void LinkEdits::replaceNativeWebLinkSpanInParagraph(const DocumentNodePtr &node, const QString &display,
                                                    const QString &url, int start, int end) {
    replaceSpan(node, display, start, end, makeAttribution<LinkAttribution>(url));
}

void LinkEdits::replaceNativeWikiLinkSpanInParagraph(const DocumentNodePtr &node, const QString &display,
                                                     const QString &target, int start, int end) {
    replaceSpan(node, display, start, end, makeAttribution<WikiLinkAttribution>(target));
}

void LinkEdits::replaceLinkInRange(const DocumentNodePtr &node, int start, int end, const QString &markup) {
    const auto paragraph = nodeAs<ParagraphNode>(node);
    // Here end is exclusive and bounds are checked, not clamped: an empty, reversed or overlong
    // range does nothing.
    if (!paragraph || start < 0 || start >= end || end > paragraph->text().length())
        return;
    const QString &raw = paragraph->text().text();
    const QString next = raw.left(start) + markup + raw.mid(end);
    RichDocEditorState::SetParagraphTextOptions options;
    options.recordHistory = true;
    options.explicitSelectionAfterEdit = DocumentSelection::collapsed(
        DocumentPosition(node->id(), TextNodePosition(start + int(markup.size()), TextAffinity::downstream)));
    m_state.setParagraphText(node, next, options);
    // The rebuild waits until after the frame and checks that the editor is still mounted by then.
    // The lambda captures the state itself, not this LinkEdits, so only the state has to outlive
    // the wait.
    m_state.afterFrame([&state = m_state] {
        if (state.mounted())
            state.rebuild();
    });
}

void LinkEdits::removeUniversalLinkAtNodeRange(const DocumentNodePtr &node, int start, int end) {
    const auto text = nodeAs<TextNode>(node);
    if (!text)
        return;
    const auto next = removeLinksInRange(text->text(), start, end);
    // Only attributions were removed, so the length is unchanged and the old start, once clamped,
    // is still a valid caret.
    if (next)
        replaceTextPlacingCaret(node, *next, std::clamp(start, 0, text->text().length()));
}

void LinkEdits::deleteUniversalLinkAtNodeRange(const DocumentNodePtr &node, int start, int end) {
    const auto text = nodeAs<TextNode>(node);
    Editor *editor = m_state.editor();
    if (!text || !editor)
        return;
    const int length = text->text().length();
    const int s = std::clamp(start, 0, length);
    // The inclusive end becomes exclusive before clamping: a span of 4 to 8 deletes from 4 up to
    // 9.
    const int e = std::clamp(end + 1, 0, length);
    if (s >= e)
        return;
    // The caret goes to s, which lies before the deleted text and so keeps its meaning after the
    // deletion.
    editor->execute(EditRequests{
        std::make_shared<DeleteContentRequest>(
            DocumentRange(DocumentPosition(node->id(), TextNodePosition(s)), DocumentPosition(node->id(), TextNodePosition(e)))),
        std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed(DocumentPosition(node->id(), TextNodePosition(s, TextAffinity::downstream))),
            SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
}

} // namespace zd

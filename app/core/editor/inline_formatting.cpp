// Inline formatting: bold, italics, underline, strikethrough, inline code, super- and
// subscript, colours, highlight and relative font size on selections and on the typing
// style; the typing style kept in step with the caret; the caret's formatting report.
#include "core/editor/inline_formatting.h"

#include "core/editor/inline_codec.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "core/editor/table_node.h"
#include "core/editor/task_registries.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

#include <QLocale>

#include <typeinfo>

namespace zd {

using namespace folivane;

namespace {

// Both kinds of link go by the same rules here: each of the four typing filters below lets them
// pass, and clearing takes both off. For sameKind() they still differ, being two classes.
bool isLink(const AttributionPtr &a) { return attrAs<LinkAttribution>(a) || attrAs<WikiLinkAttribution>(a); }
// The attributions that carry a value, a scale or a colour. sameKind() compares them by class
// alone, so that a new value can take the place of an old one.
bool isValued(const AttributionPtr &a) {
    return attrAs<FontScaleAttribution>(a) || attrAs<TextColorAttribution>(a) || attrAs<HighlightAttribution>(a);
}
bool isAnyNamed(const AttributionPtr &a, std::initializer_list<const char *> ids) {
    for (const char *id : ids)
        if (isNamed(a, QLatin1String(id)))
            return true;
    return false;
}
// A heading's level is carried by a style on its text as well as by metadata, so the typing style
// has to hold this style inside a heading and lose it elsewhere.
bool isHeadingBody(const AttributionPtr &a) {
    return isAnyNamed(a, {"h1_body", "h2_body", "h3_body", "h4_body", "h5_body", "h6_body"});
}

// The typing style a plain toggle at the caret may leave. Superscript, subscript, colours,
// highlight, font scale and heading body styles do not pass, so rebuildTypingStyle() drops them.
bool passesInlineToggle(const AttributionPtr &a) {
    return isAnyNamed(a, {"bold", "italics", "underline", "strikethrough", "inline_code", "math_inline"}) || isLink(a);
}
// As above with the valued attributions added, since the colour being set has to get through its
// own filter.
bool passesColorToggle(const AttributionPtr &a) { return passesInlineToggle(a) || isValued(a); }
// Lets superscript and subscript pass, which the plain toggle's filter refuses, but not inline
// code.
bool passesScriptToggle(const AttributionPtr &a) {
    return isAnyNamed(a, {"bold", "italics", "underline", "strikethrough", "superscript", "subscript", "math_inline"}) ||
           isLink(a);
}
// The filter for a caret that moved. Inline code, inline formulas, superscript and subscript are
// refused, so text typed right after such a character does not carry them on.
bool passesKeepRule(const AttributionPtr &a) {
    return isAnyNamed(a, {"bold", "italics", "underline", "strikethrough", "list_ul", "list_ol", "todo_unchecked",
                          "todo_checked"}) ||
           isValued(a) || isHeadingBody(a) || isLink(a);
}

// Two attributions are of one kind when they are of one class (and, for named ones, one id).
bool sameKind(const AttributionPtr &a, const AttributionPtr &b) {
    // Both pointers must be set, as each is dereferenced; typeid then gives the class of the
    // object itself.
    if (typeid(*a) != typeid(*b))
        return false;
    // Of one class by now. Red and blue text colour are one kind whatever their values, and so are
    // two links with different targets; for the rest the id decides, which tells bold from
    // italics.
    return isValued(a) || isLink(a) || a->id() == b->id();
}

// The attributions on the character before offset k (at 0 when k < 1).
AttributionSet attrsBefore(const AttributedText &text, int k) {
    k = std::clamp(k, 0, text.length());
    // With the text "abc", k = 3 reads index 2 and k = 1 reads index 0; k = 0 has no character
    // before it and reads index 0 too.
    return text.getAllAttributionsAt(k < 1 ? 0 : k - 1);
}

// Replaces the whole typing style: what `filter` refuses is gone even if it was set before. `set`
// has to be a set of its own, because the preferences are cleared before it is read.
void rebuildTypingStyle(ComposerPreferences &prefs, const AttributionSet &set, bool (*filter)(const AttributionPtr &)) {
    prefs.clearStyles();
    for (const auto &a : set)
        if (filter(a))
            prefs.addStyles(AttributionSet{a});
}

// Both ends belong to the range. An empty range, with last < first, gives true, so callers that
// must not take "no characters" for "all styled" have to check for it first.
bool everyCharHas(const AttributedText &text, int first, int last, const AttributionPtr &a) {
    for (int i = first; i <= last; ++i)
        if (!text.hasAttributionAt(i, a))
            return false;
    return true;
}

// Spans of attributions matching `match` that overlap [first, last].
std::vector<AttributionSpan> spansWithin(const AttributedText &text, int first, int last,
                                         const std::function<bool(const AttributionPtr &)> &match) {
    return attributionSpansInRange(text, first, last, match);
}

QString clearFormattingToast() {
    // Only the start of the locale name is compared, so "de_DE" and "de_AT" get the same text;
    // languages other than these two get English.
    const QString lang = QLocale().name();
    if (lang.startsWith(QStringLiteral("zh")))
        return QStringLiteral("请先选择要清除格式的文本");
    if (lang.startsWith(QStringLiteral("de")))
        return QStringLiteral("Wähle Text aus, um die Formatierung zu entfernen");
    return QStringLiteral("Select text to clear formatting");
}

// One text node and the characters of it that a selection takes in, both ends included.
// coveredNodes() makes these so that 0 <= first <= last < length holds, which lets users index the
// text without checks.
struct Covered {
    std::shared_ptr<const TextNode> node;
    int first;
    int last;
};

} // namespace

const std::vector<AttributionPtr> &InlineFormatting::hiddenAttributions() {
    // Built on the first call and kept from then on, so the returned reference stays valid and
    // later calls cost nothing.
    static const std::vector<AttributionPtr> set = [] {
        std::vector<AttributionPtr> v{wikiSyntaxAttr()};
        for (const char *id : {"inline_code_marker", "quote_prefix", "header_prefix", "h1_prefix", "h2_prefix", "h3_prefix",
                               "h4_prefix", "h5_prefix", "h6_prefix", "code_fence_marker", "latex_block", "hr_line",
                               "table_line"})
            v.push_back(named(QLatin1String(id)));
        return v;
    }();
    return set;
}

AttributionPtr InlineFormatting::wikiSyntaxAttr() { return WikiSyntaxAttribution::shared(); }

// No composer and no selection give the same null. A selection therefore proves that there is a
// composer, which the methods below rely on when they use m_composer without a test.
std::optional<DocumentSelection> RichDocEditorState::currentSelection() const {
    return m_composer ? m_composer->selection() : std::nullopt;
}

// Sets the selection on the composer itself instead of through an editor request, with a user
// interaction as the reason. Nothing happens without a composer.
void RichDocEditorState::placeCaretDirect(const DocumentSelection &selection) {
    if (m_composer)
        m_composer->setSelectionWithReason(selection, SelectionReason::userInteraction);
}

// Gives the nodes in document order with start and end to match. With the base in node 5 and the
// extent in node 2, start is the extent, end is the base and the nodes run from 2 to 5.
InlineFormatting::SelectedNodes InlineFormatting::getNodesInSelection(const DocumentSelection &selection) const {
    SelectedNodes out;
    if (!m_state.m_document)
        return out;
    const int b = m_state.m_document->getNodeIndexById(selection.base().nodeId());
    const int e = m_state.m_document->getNodeIndexById(selection.extent().nodeId());
    // Compares nodes only. Inside a single node a backward selection keeps its base as start, and
    // textRangeForNodeInSelection() puts the offsets in order.
    const bool extentFirst = e < b;
    out.start = extentFirst ? selection.extent() : selection.base();
    out.end = extentFirst ? selection.base() : selection.extent();
    const int lo = std::min(b, e), hi = std::max(b, e);
    // Indexes outside the document are passed over, so the list can be empty; callers test for
    // that before they go on.
    for (int i = lo; i <= hi; ++i)
        if (i >= 0 && i < m_state.m_document->nodeCount())
            out.nodes.push_back(m_state.m_document->getNodeAt(i));
    return out;
}

// The part of one node that a selection covers, as [from, to), or null when it covers no
// character. With nodes of lengths 5, 3 and 4, start offset 2 and end offset 1, the ranges are [2,
// 5), [0, 3) and [0, 1).
std::optional<std::pair<int, int>> InlineFormatting::textRangeForNodeInSelection(const DocumentNodePtr &node,
                                                                                   const NodeList &nodes,
                                                                                   const DocumentPosition &start,
                                                                                   const DocumentPosition &end) {
    auto t = nodeAs<TextNode>(node);
    if (!t || t->text().isEmpty() || nodes.empty())
        return std::nullopt;
    const int length = t->text().length();
    const bool isFirst = nodes.front()->id() == node->id();
    const bool isLast = nodes.back()->id() == node->id();
    // A position that is not a text offset gives none; the code below then takes the start of the
    // text for `start` and its length for `end`.
    const auto textOffset = [](const DocumentPosition &p) -> std::optional<int> {
        if (p.nodePosition().isText())
            return p.nodePosition().asText().offset();
        return std::nullopt;
    };
    int from = 0, to = length;
    if (isFirst && isLast) {
        const int s = textOffset(start).value_or(0);
        const int e = textOffset(end).value_or(length);
        // The two offsets may come in either order here: base 7 and extent 3 give [3, 7).
        from = std::min(s, e);
        to = std::max(s, e);
    } else if (isFirst) {
        from = textOffset(start).value_or(0);
        // A selection that begins behind the last character takes nothing from its first node. The
        // last node has the mirror case, an end offset of 0.
        if (from >= length)
            return std::nullopt;
        to = length;
    } else if (isLast) {
        to = textOffset(end).value_or(length);
        if (to < 1)
            return std::nullopt;
        from = 0;
    }
    // Catches two equal offsets in a single node, which cover no character.
    if (from >= to)
        return std::nullopt;
    return std::make_pair(from, to);
}

namespace {

// The covered text nodes of a selection with their inclusive ranges.
std::vector<Covered> coveredNodes(const InlineFormatting::SelectedNodes &sel) {
    std::vector<Covered> out;
    for (const auto &n : sel.nodes) {
        auto t = nodeAs<TextNode>(n);
        if (!t)
            continue;
        const auto r = InlineFormatting::textRangeForNodeInSelection(n, sel.nodes, sel.start, sel.end);
        if (!r)
            continue;
        const int len = t->text().length();
        // From a half-open range to inclusive indexes: [3, 7) becomes 3 to 6. The length is at
        // least 1 here, because an empty text has no range, so len - 1 is a valid index; the
        // clamps bring an offset behind the text back to its last character.
        const int first = std::clamp(r->first, 0, len - 1);
        const int last = std::clamp(r->second - 1, 0, len - 1);
        if (last < first)
            continue;
        out.push_back({t, first, last});
    }
    return out;
}

// Whether every covered character carries `a`.
bool everyCoveredCharHas(const std::vector<Covered> &covered, const AttributionPtr &a) {
    // True for an empty list. toggleColorAttribution() returns before it asks in that case, and
    // toggleInlineAttribution() then has no node to build a request for.
    return std::all_of(covered.begin(), covered.end(),
                       [&](const Covered &c) { return everyCharHas(c.node->text(), c.first, c.last, a); });
}

// The caret's text node and offset, for a collapsed selection at a text position.
std::optional<std::pair<std::shared_ptr<const TextNode>, int>> caretTextNode(const MutableDocument &doc,
                                                                             const DocumentSelection &sel) {
    auto t = nodeAs<TextNode>(doc.getNodeById(sel.extent().nodeId()));
    if (!t || !sel.extent().nodePosition().isText())
        return std::nullopt;
    // The offset is passed on as the position holds it. Callers clamp it before they index the
    // text, as attrsBefore() does.
    return std::make_pair(t, sel.extent().nodePosition().asText().offset());
}

} // namespace

// Takes one of three ways: a table cell's formatter, the typing style for a caret in text, or the
// text itself for a range. A range loses the style only when each of its characters has it. With
// "ab" bold in a selected "abcd", the first toggle makes all four bold and the next one none.
void InlineFormatting::toggleInlineAttribution(const AttributionPtr &a) {
    const auto sel = m_state.currentSelection();
    if (!sel || !m_state.m_document || !m_state.m_editor)
        return;
    // A caret in the table cell being edited: the cell's formatter takes the style.
    if (sel->isCollapsed() && m_state.formattingHooks.activeTableCell && m_state.formattingHooks.cellFormatter) {
        if (const auto cell = m_state.formattingHooks.activeTableCell()) {
            auto table = nodeAs<TableNode>(m_state.m_document->getNodeById(sel->extent().nodeId()));
            // The active cell must belong to the table the caret is in; a cell of another table is
            // not touched.
            if (table && table->id() == cell->tableId) {
                // Only an answer of true ends the toggle here. False or no answer goes on to the
                // caret's way below.
                if (m_state.formattingHooks.cellFormatter(table->id(), a).value_or(false)) {
                    syncFormattingToController();
                    return;
                }
            }
        }
    }
    if (sel->isCollapsed()) {
        const auto caret = caretTextNode(*m_state.m_document, *sel);
        if (!caret)
            return;
        AttributionSet s = attrsBefore(caret->first->text(), caret->second);
        if (s.contains(a))
            s.remove(a);
        else
            s.insert(a);
        // At a caret the style goes to the preferences, for the characters typed next. Unlike the
        // range below, this way pushes no history snapshot and does not mark the draft.
        rebuildTypingStyle(m_state.m_composer->preferences(), s, &passesInlineToggle);
        m_state.m_editor->execute(std::make_shared<ReplaceNodeRequest>(caret->first->id(), TextNodes::rebuildTextNode(caret->first)));
        syncFormattingToController();
        return;
    }
    const SelectedNodes selected = getNodesInSelection(*sel);
    if (selected.nodes.empty())
        return;
    const std::vector<Covered> covered = coveredNodes(selected);
    // Decided once for the whole selection, before anything changes. Deciding node by node would
    // switch the style off in one paragraph and on in the next.
    const bool all = everyCoveredCharHas(covered, a);
    m_state.m_drafts.setMdDirty(true);
    // Pushed before the editor runs the requests, so the snapshot holds the document as it was.
    m_state.m_history.pushHistorySnapshot(QStringLiteral("formatting"));
    EditRequests requests;
    for (const auto &c : covered) {
        // A copy is changed, as the node is const and shared with the document. The change arrives
        // there through the replace request, under the same node id.
        AttributedText text = c.node->text();
        if (all)
            text.removeAttribution(a, {c.first, c.last});
        else
            addAttributionNoOverwrite(text, a, c.first, c.last);
        requests.push_back(std::make_shared<ReplaceNodeRequest>(c.node->id(), TextNodes::cloneTextNodeWithText(c.node, text)));
    }
    if (!requests.empty()) {
        // The requests for all the nodes go to the editor in one call, not one call for each node.
        m_state.m_editor->execute(requests);
        m_state.m_input.noteFormattingEdit();
    }
    syncFormattingToController();
}

// Sets one value of a kind, replacing other values of that kind, or takes it off when the whole
// range already has exactly this value. With "ab" red and "cd" blue, toggling red makes all four
// red; toggling red again leaves them without a colour.
void InlineFormatting::toggleColorAttribution(const AttributionPtr &a) {
    const auto sel = m_state.currentSelection();
    if (!sel || !m_state.m_document || !m_state.m_editor)
        return;
    if (sel->isCollapsed()) {
        const auto caret = caretTextNode(*m_state.m_document, *sel);
        if (!caret)
            return;
        const AttributionSet s = attrsBefore(caret->first->text(), caret->second);
        AttributionSet next;
        // Every value of this kind is left out first, so the typing style cannot end up with two
        // colours of one kind; the new one is added only if it was not there.
        for (const auto &x : s)
            if (!sameKind(x, a))
                next.insert(x);
        if (!s.contains(a))
            next.insert(a);
        rebuildTypingStyle(m_state.m_composer->preferences(), next, &passesColorToggle);
        return;
    }
    const SelectedNodes selected = getNodesInSelection(*sel);
    if (selected.nodes.empty())
        return;
    const std::vector<Covered> covered = coveredNodes(selected);
    // Needed before the next step, as everyCoveredCharHas() gives true for no nodes at all.
    if (covered.empty())
        return;
    // Asks for this very value, not for its kind: a range that is all blue counts as not having
    // red.
    const bool all = everyCoveredCharHas(covered, a);
    m_state.m_drafts.setMdDirty(true);
    m_state.m_history.pushHistorySnapshot(QStringLiteral("formatting"));
    EditRequests requests;
    for (const auto &c : covered) {
        AttributedText text = c.node->text();
        // Old values have to go before the new one is added, because addAttributionNoOverwrite()
        // does not replace another value of the same kind. Each is removed over the covered range
        // only, even where its span reaches further.
        for (const auto &s : spansWithin(text, c.first, c.last, [&](const AttributionPtr &x) { return sameKind(x, a); }))
            text.removeAttribution(s.attribution, {c.first, c.last});
        // When the whole range had the value, the removal above was the entire job.
        if (!all)
            addAttributionNoOverwrite(text, a, c.first, c.last);
        requests.push_back(std::make_shared<ReplaceNodeRequest>(c.node->id(), TextNodes::cloneTextNodeWithText(c.node, text)));
    }
    m_state.m_editor->execute(requests);
    m_state.m_input.noteFormattingEdit();
}

// `type` only names a kind: for a colour or a link its value plays no part. A range loses the kind
// on its covered characters, while a caret takes off the whole span it touches.
void InlineFormatting::removeAttributionOfType(const AttributionPtr &type) {
    const auto sel = m_state.currentSelection();
    if (!sel || !m_state.m_document || !m_state.m_editor || !type)
        return;
    const auto matches = [&](const AttributionPtr &x) { return sameKind(x, type); };
    if (sel->isCollapsed()) {
        const auto caret = caretTextNode(*m_state.m_document, *sel);
        if (!caret || caret->first->text().isEmpty())
            return;
        const AttributedText &old = caret->first->text();
        // A caret behind the last character counts as on it: offset 4 in a text of length 4 gives
        // k = 3. The empty text was ruled out above, so the upper bound is not negative.
        const int k = std::clamp(caret->second, 0, old.length() - 1);
        std::optional<AttributionSpan> hit;
        // Touching either edge is enough: a span over 2 to 5 is found for k from 2 to 6. The first
        // match in the order of the list is taken.
        for (const auto &s : spansWithin(old, 0, old.length() - 1, matches))
            if ((s.start <= k && k <= s.end) || (k >= 1 && s.start <= k - 1 && k - 1 <= s.end)) {
                hit = s;
                break;
            }
        if (!hit)
            return;
        m_state.m_drafts.setMdDirty(true);
        m_state.m_history.pushHistorySnapshot(QStringLiteral("formatting"));
        AttributedText text = old;
        // The bounds are the span's own, so a link goes as a whole wherever the caret stands in
        // it.
        text.removeAttribution(hit->attribution, {hit->start, hit->end});
        m_state.m_editor->execute(
            std::make_shared<ReplaceNodeRequest>(caret->first->id(), TextNodes::cloneTextNodeWithText(caret->first, text)));
        m_state.m_input.noteFormattingEdit();
        return;
    }
    const SelectedNodes selected = getNodesInSelection(*sel);
    if (selected.nodes.empty())
        return;
    m_state.m_drafts.setMdDirty(true);
    m_state.m_history.pushHistorySnapshot(QStringLiteral("formatting"));
    EditRequests requests;
    for (const auto &c : coveredNodes(selected)) {
        AttributedText text = c.node->text();
        const auto found = spansWithin(text, c.first, c.last, matches);
        // A node without a match gets no request and is not replaced.
        if (found.empty())
            continue;
        // `found` is a list of its own, so the text can change while it is walked.
        for (const auto &s : found)
            text.removeAttribution(s.attribution, {c.first, c.last});
        requests.push_back(std::make_shared<ReplaceNodeRequest>(c.node->id(), TextNodes::cloneTextNodeWithText(c.node, text)));
    }
    if (requests.empty())
        return;
    m_state.m_editor->execute(requests);
    m_state.m_input.noteFormattingEdit();
}

// Sets one of the two scripts and takes the other off, since a character should not be raised and
// lowered at once. The two have different ids and so are not one kind for sameKind(); the opposite
// has to be removed by name.
void InlineFormatting::toggleSuperSubscript(bool superscript) {
    const auto sel = m_state.currentSelection();
    if (!sel || !m_state.m_document || !m_state.m_editor)
        return;
    // A is the script asked for and B its opposite; everything below is written in these two and
    // so serves both directions.
    const AttributionPtr A = named(superscript ? QStringLiteral("superscript") : QStringLiteral("subscript"));
    const AttributionPtr B = named(superscript ? QStringLiteral("subscript") : QStringLiteral("superscript"));
    if (sel->isCollapsed()) {
        const auto caret = caretTextNode(*m_state.m_document, *sel);
        if (!caret)
            return;
        AttributionSet s = attrsBefore(caret->first->text(), caret->second);
        if (s.contains(A)) {
            s.remove(A);
        } else {
            // The opposite leaves the typing style along with the insert, so the next typed
            // character gets one script only.
            s.remove(B);
            s.insert(A);
        }
        rebuildTypingStyle(m_state.m_composer->preferences(), s, &passesScriptToggle);
        m_state.m_editor->execute(std::make_shared<ReplaceNodeRequest>(caret->first->id(), TextNodes::rebuildTextNode(caret->first)));
        return;
    }
    const SelectedNodes selected = getNodesInSelection(*sel);
    if (selected.nodes.empty())
        return;
    const std::vector<Covered> covered = coveredNodes(selected);
    // Both answers are gathered over all covered characters before any node changes. For "x2" with
    // only the 2 in subscript, asking for superscript gives allA = false and anyB = true:
    // subscript comes off and both characters become superscript.
    bool allA = true, anyB = false;
    for (const auto &c : covered)
        for (int i = c.first; i <= c.last; ++i) {
            const AttributionSet at = c.node->text().getAllAttributionsAt(i);
            allA = allA && at.contains(A);
            anyB = anyB || at.contains(B);
        }
    m_state.m_drafts.setMdDirty(true);
    m_state.m_history.pushHistorySnapshot(QStringLiteral("formatting"));
    EditRequests requests;
    for (const auto &c : covered) {
        AttributedText text = c.node->text();
        if (allA) {
            text.removeAttribution(A, {c.first, c.last});
        } else {
            // One node with the opposite script is enough to clear it from each covered range; a
            // range without it has nothing to lose.
            if (anyB)
                text.removeAttribution(B, {c.first, c.last});
            addAttributionNoOverwrite(text, A, c.first, c.last);
        }
        requests.push_back(std::make_shared<ReplaceNodeRequest>(c.node->id(), TextNodes::cloneTextNodeWithText(c.node, text)));
    }
    if (!requests.empty()) {
        m_state.m_editor->execute(requests);
        m_state.m_input.noteFormattingEdit();
    }
}

// For a range this resets the blocks as well as the characters: headings, quotes, list items and
// tasks become plain paragraphs under their old ids. A caret only has its typing style cleared,
// and a hint to select text is shown.
void InlineFormatting::clearInlineFormatting() {
    const auto sel = m_state.currentSelection();
    if (!sel || !m_state.m_document || !m_state.m_editor)
        return;
    if (sel->isCollapsed()) {
        clearInlineFormattingFromPreferences();
        if (m_state.formattingHooks.showToast)
            m_state.formattingHooks.showToast(clearFormattingToast());
        return;
    }
    m_state.m_history.pushHistorySnapshot(QStringLiteral("clearInlineFormatting"));
    const SelectedNodes selected = getNodesInSelection(*sel);
    if (selected.nodes.empty())
        return;
    EditRequests requests;
    for (const auto &n : selected.nodes) {
        // Nodes that are not text nodes stay as they are.
        auto t = nodeAs<TextNode>(n);
        if (!t)
            continue;
        auto p = nodeAs<ParagraphNode>(n);
        // Set for whatever is more than a plain paragraph. The metadata key is looked for besides
        // the level, because headingLevelOf() gives none when the value is not a number, and the
        // key has to go in that case too.
        const bool structural = !p || headingLevelOf(n) || p->metadata().contains(QStringLiteral("qxHeadingLevel")) ||
                                p->blockType() == QStringLiteral("blockquote");
        AttributedText text = t->text();
        // Only the character styles depend on the covered range. The block below is rebuilt in any
        // case, so an empty heading or list item in the selection becomes a plain paragraph too.
        if (!text.isEmpty()) {
            if (const auto r = textRangeForNodeInSelection(n, selected.nodes, selected.start, selected.end)) {
                const int len = text.length();
                const int first = std::clamp(r->first, 0, len - 1);
                const int last = std::clamp(r->second - 1, 0, len - 1);
                if (last >= first) {
                    for (const char *id : {"bold", "italics", "underline", "strikethrough", "inline_code", "superscript",
                                           "subscript"})
                        text.removeAttribution(named(QLatin1String(id)), {first, last});
                    // These hold values, so they cannot be listed by id as above: the ones present
                    // are looked up and each is removed as itself.
                    for (const auto &s : spansWithin(text, first, last,
                                                     [](const AttributionPtr &a) { return isLink(a) || isValued(a); }))
                        text.removeAttribution(s.attribution, {first, last});
                }
            }
        }
        DocumentNodePtr replacement;
        if (p && structural) {
            // Stripped from the whole text, not just the selected part, because headingLevelOf()
            // takes a single remaining span as a sign of a heading.
            stripHeadingBodyAttrs(text);
            // Only the heading level and the block type are dropped; the other metadata and the
            // indent go over to the new paragraph.
            QVariantMap meta = p->metadata();
            meta.remove(QStringLiteral("qxHeadingLevel"));
            meta.remove(QStringLiteral("blockType"));
            replacement = std::make_shared<ParagraphNode>(p->id(), text, meta, p->indent());
        } else if (p) {
            replacement = std::make_shared<ParagraphNode>(p->id(), text, p->metadata(), p->indent());
        } else {
            // The new paragraph keeps the task's id, so a reminder left under that id would belong
            // to something that is no longer a task.
            if (nodeAs<TaskNode>(n))
                m_state.listTasks().removeTaskReminder(n->id());
            // List items and tasks pass on their id and text alone, not their indent.
            replacement = std::make_shared<ParagraphNode>(n->id(), text);
        }
        requests.push_back(std::make_shared<ReplaceNodeRequest>(n->id(), replacement));
    }
    if (!requests.empty())
        m_state.m_editor->execute(requests);
    clearInlineFormattingFromPreferences();
    m_state.rebuild();
}

void InlineFormatting::stripHeadingBodyAttrs(AttributedText &text) {
    // The range below includes its end, so an empty text would ask for 0 to -1.
    if (text.isEmpty())
        return;
    // Goes through all six levels, so the caller need not know which one the text carries.
    for (int level = 1; level <= 6; ++level)
        text.removeAttribution(named(QStringLiteral("h%1_body").arg(level)), {0, text.length() - 1});
}

// Looks at the text first and at the metadata second. A body style on any part of the text
// decides, the smallest level number first if there are several; nodes that are not paragraphs
// have no level.
std::optional<int> InlineFormatting::headingLevelOf(const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    if (!p)
        return std::nullopt;
    const AttributedText &text = p->text();
    if (!text.isEmpty()) {
        for (int level = 1; level <= 6; ++level) {
            const AttributionPtr marker = named(QStringLiteral("h%1_body").arg(level));
            for (const auto &s : text.spans())
                if (s.start <= text.length() - 1 && s.end >= 0 && s.attribution->sameAs(*marker))
                    return level;
        }
    }
    const QVariant v = p->getMetadataValue(QStringLiteral("qxHeadingLevel"));
    // The type is tested, not converted: the numbers 2 and 2.0 both give level 2, while the text
    // "2" gives none.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::UInt ||
        v.typeId() == QMetaType::ULongLong)
        return v.toInt();
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return int(v.toDouble());
    return std::nullopt;
}

// Makes the typing style follow the character before the caret, with two corrections: a link is
// left at its end, and a heading's body style comes from the block's level. A selected range
// leaves the typing style alone.
void InlineFormatting::syncComposerStylesAtCaret() {
    const auto sel = m_state.currentSelection();
    if (!sel || !sel->isCollapsed() || !m_state.m_document || !m_state.m_composer)
        return;
    const DocumentNodePtr node = m_state.m_document->getNodeById(sel->extent().nodeId());
    const std::optional<int> level = headingLevelOf(node);
    // Done before the node is known to be a text node, so a heading's style is gone even when the
    // caret moved to a block of another type.
    if (!level)
        dropHeadingBodyStylesFromComposerPreferences();
    auto t = nodeAs<TextNode>(node);
    if (!t)
        return;
    // With no character to read, the present typing style stays except for what the clearing takes
    // off; a colour chosen before typing survives.
    if (t->text().isEmpty()) {
        clearInlineFormattingFromPreferences();
        return;
    }
    if (!sel->extent().nodePosition().isText())
        return;
    const AttributedText &text = t->text();
    const int k = sel->extent().nodePosition().asText().offset();
    AttributionSet s = attrsBefore(text, k);
    bool hasLink = false;
    for (const auto &a : s)
        hasLink = hasLink || isLink(a);
    // Text typed behind a link should not become part of it. With a link over 0 to 3 and plain
    // text after it, k = 2 keeps the link, as index 2 has one, and k = 4 drops it.
    if (k > 0 && hasLink) {
        bool linkGoesOn = false;
        // At the end of the text there is no next character, so the link counts as finished.
        if (k < text.length())
            for (const auto &a : text.getAllAttributionsAt(k))
                linkGoesOn = linkGoesOn || isLink(a);
        if (!linkGoesOn) {
            AttributionSet kept;
            for (const auto &a : s)
                if (!isLink(a))
                    kept.insert(a);
            s = kept;
        }
    }
    // Replaces any body style that was read with the one for the block's level. A heading known
    // only from its metadata, with no style on its characters, thus still passes the style on to
    // typed text.
    if (level) {
        AttributionSet kept;
        for (const auto &a : s)
            if (!isHeadingBody(a))
                kept.insert(a);
        kept.insert(BlockReader::headingBodyAttrForLevel(*level));
        s = kept;
    }
    rebuildTypingStyle(m_state.m_composer->preferences(), s, &passesKeepRule);
}

// Takes off the named inline styles, heading body styles and links; other styles, such as colours
// and font scale, stay.
void InlineFormatting::clearInlineFormattingFromPreferences() {
    if (!m_state.m_composer)
        return;
    ComposerPreferences &prefs = m_state.m_composer->preferences();
    const AttributionSet &current = prefs.currentAttributions();
    if (current.isEmpty())
        return;
    AttributionSet kept;
    for (const auto &a : current)
        if (!isAnyNamed(a, {"bold", "italics", "underline", "strikethrough", "inline_code", "superscript", "subscript"}) &&
            !isHeadingBody(a) && !isLink(a))
            kept.insert(a);
    // Only removals happen above, so equal sizes mean that nothing changed and the preferences
    // need no rewriting.
    if (kept.size() == current.size())
        return;
    // `kept` has to be complete before this call, which takes away the styles it was filled from.
    prefs.clearStyles();
    for (const auto &a : kept)
        prefs.addStyles(AttributionSet{a});
}

// Removes heading body styles only. Bold, links and the rest are put back as they were.
void InlineFormatting::dropHeadingBodyStylesFromComposerPreferences() {
    if (!m_state.m_composer)
        return;
    ComposerPreferences &prefs = m_state.m_composer->preferences();
    AttributionSet kept;
    for (const auto &a : prefs.currentAttributions())
        if (!isHeadingBody(a))
            kept.insert(a);
    prefs.clearStyles();
    for (const auto &a : kept)
        prefs.addStyles(AttributionSet{a});
}

// Reports on the extent of the selection: a table goes to activeCellFormatting(), and a position
// outside text gives the empty report.
WysActiveFormatting InlineFormatting::activeFormatting() const {
    const auto sel = m_state.currentSelection();
    if (!sel || !m_state.m_document)
        return WysActiveFormatting::empty();
    const DocumentNodePtr node = m_state.m_document->getNodeById(sel->extent().nodeId());
    if (nodeAs<TableNode>(node))
        return activeCellFormatting(node);
    auto t = nodeAs<TextNode>(node);
    if (!t || !sel->extent().nodePosition().isText())
        return WysActiveFormatting::empty();
    const AttributedText &text = t->text();
    const int k = std::clamp(sel->extent().nodePosition().asText().offset(), 0, text.length());
    // The composer needs no test, since a selection comes only from one.
    const AttributionSet &typing = m_state.m_composer->preferences().currentAttributions();
    // The typing style counts for a caret when it holds anything, and for an empty text. Otherwise
    // the character before the extent decides: an extent at 4 reads index 3, one at 0 reads index
    // 0.
    const AttributionSet styles =
        ((sel->isCollapsed() && !typing.isEmpty()) || text.isEmpty()) ? typing : text.getAllAttributionsAt(k < 1 ? 0 : k - 1);
    WysActiveFormatting f;
    f.bold = styles.contains(named(QStringLiteral("bold")));
    f.italic = styles.contains(named(QStringLiteral("italics")));
    f.underline = styles.contains(named(QStringLiteral("underline")));
    f.strikethrough = styles.contains(named(QStringLiteral("strikethrough")));
    f.inlineCode = styles.contains(named(QStringLiteral("inline_code")));
    if (auto p = nodeAs<ParagraphNode>(node)) {
        // The style in the text comes before the metadata, as in headingLevelOf(); 0 stands for no
        // heading.
        if (const auto level = BlockWriter::detectHeadingLevelFromAttr(text)) {
            f.headingLevel = *level;
        } else {
            const QVariant v = p->getMetadataValue(QStringLiteral("qxHeadingLevel"));
            bool ok = false;
            // A missing or non-numeric value leaves `ok` false and gives level 0; a fraction is
            // cut off.
            const double d = v.toDouble(&ok);
            f.headingLevel = ok ? int(d) : 0;
        }
    }
    return f;
}

// Stores the selection, if there is one, and then sends the report. The report goes out without a
// selection as well, as an empty one, so the receiver does not keep showing old styles.
void InlineFormatting::syncFormattingToController() {
    const auto sel = m_state.currentSelection();
    if (sel && m_state.formattingHooks.recordLastSelection)
        m_state.formattingHooks.recordLastSelection(*sel);
    if (sel)
        m_state.m_lastSelection = sel;
    if (m_state.formattingHooks.syncActiveFormatting)
        m_state.formattingHooks.syncActiveFormatting(activeFormatting());
}

// The open cell editor's styles come first, when its hook gives any. Otherwise the stored cell
// text is judged as a whole: a style counts only if every character has it.
WysActiveFormatting InlineFormatting::activeCellFormatting(const DocumentNodePtr &node) const {
    auto table = nodeAs<TableNode>(node);
    const auto cell = m_state.formattingHooks.activeTableCell ? m_state.formattingHooks.activeTableCell() : std::nullopt;
    // The cell comes from a hook, so its table id, row and column are checked against this table
    // before they are used as indexes.
    if (!table || !cell || cell->tableId != table->id() || cell->row < 0 || cell->col < 0 ||
        cell->row >= table->rowCount() || cell->col >= table->colCount())
        return WysActiveFormatting::emptyTable();
    // Maps the five styles to their flags once; the two sources differ only in how `has` answers.
    const auto flagsFrom = [](const std::function<bool(const AttributionPtr &)> &has) {
        WysActiveFormatting f = WysActiveFormatting::emptyTable();
        f.bold = has(named(QStringLiteral("bold")));
        f.italic = has(named(QStringLiteral("italics")));
        f.underline = has(named(QStringLiteral("underline")));
        f.strikethrough = has(named(QStringLiteral("strikethrough")));
        f.inlineCode = has(named(QStringLiteral("inline_code")));
        return f;
    };
    if (m_state.formattingHooks.cellEditorStyles)
        if (const auto styles = m_state.formattingHooks.cellEditorStyles(table->id()))
            return flagsFrom([&](const AttributionPtr &a) { return styles->contains(a); });
    const AttributedText &text = table->cell(cell->row, cell->col);
    const QString display =
        m_state.formattingHooks.cellDisplayText ? m_state.formattingHooks.cellDisplayText(node, cell->row, cell->col) : text.text();
    // The test for an empty stored text is needed because everyCharHas() gives true over 0 to -1,
    // which would set every flag. A display text that is empty or begins with '=' gets no flags
    // either.
    if (display.isEmpty() || display.startsWith(QLatin1Char('=')) || text.isEmpty())
        return WysActiveFormatting::emptyTable();
    return flagsFrom([&](const AttributionPtr &a) { return everyCharHas(text, 0, text.length() - 1, a); });
}

// Reads highlight, text colour and font scale from a single character; fields without a matching
// attribution keep their defaults.
ActiveInlineStyles InlineFormatting::getActiveStylesAtSelection() const {
    ActiveInlineStyles out;
    const auto sel = m_state.currentSelection();
    if (!sel || !m_state.m_document)
        return out;
    auto t = nodeAs<TextNode>(m_state.m_document->getNodeById(sel->extent().nodeId()));
    if (!t || t->text().isEmpty() || !sel->extent().nodePosition().isText())
        return out;
    const int len = t->text().length();
    const int extent = sel->extent().nodePosition().asText().offset();
    // Picks the character to read. A caret at 4 takes index 3; a range from 2 to 6 inside one node
    // takes index 2 in either direction; a range over several nodes takes the extent's offset.
    int at = extent;
    if (sel->isCollapsed())
        at = extent < 1 ? 0 : extent - 1;
    else if (sel->base().nodeId() == sel->extent().nodeId() && sel->base().nodePosition().isText())
        at = std::min(extent, sel->base().nodePosition().asText().offset());
    // An offset at the end of the text would be one too far; the text is not empty here, so len -
    // 1 is valid.
    at = std::clamp(at, 0, len - 1);
    // Takes off one leading '#', so "#ff0000" is reported as "ff0000"; a colour without it passes
    // unchanged.
    const auto stripHash = [](QString c) {
        if (c.startsWith(QLatin1Char('#')))
            c.remove(0, 1);
        return c;
    };
    for (const auto &a : t->text().getAllAttributionsAt(at)) {
        if (auto h = attrAs<HighlightAttribution>(a))
            out.highlight = stripHash(h->color());
        else if (auto c = attrAs<TextColorAttribution>(a))
            out.textColor = stripHash(c->color());
        else if (auto f = attrAs<FontScaleAttribution>(a))
            out.fontSize = f->scale();
    }
    return out;
}

// Captures the block format and the inline styles at the extent. Tasks and list items give their
// indent and paragraphs their heading level; any other node gives an empty capture.
FormatCapture InlineFormatting::getFormatAtCursor() const {
    FormatCapture out;
    const auto sel = m_state.currentSelection();
    if (!sel || !m_state.m_document)
        return out;
    const DocumentNodePtr node = m_state.m_document->getNodeById(sel->extent().nodeId());
    BlockFormat f;
    if (auto task = nodeAs<TaskNode>(node)) {
        f.nodeType = QStringLiteral("task");
        f.indent = task->indent();
    } else if (auto p = nodeAs<ParagraphNode>(node)) {
        f.nodeType = QStringLiteral("paragraph");
        f.headingLevel = headingLevelOf(node);
    } else if (auto l = nodeAs<ListItemNode>(node)) {
        f.nodeType = QStringLiteral("listItem");
        f.listType = l->type() == ListItemType::ordered ? QStringLiteral("ordered") : QStringLiteral("unordered");
        f.indent = l->indent();
    } else {
        return out;
    }
    // Stored before the text is looked at, so an empty paragraph still yields its block format.
    out.block = f;
    auto t = nodeAs<TextNode>(node);
    if (!sel->extent().nodePosition().isText() || t->text().isEmpty())
        return out;
    const int len = t->text().length();
    int k = std::clamp(sel->extent().nodePosition().asText().offset(), 0, len);
    // The extent of a forward range lies behind its last character, hence the step back: 2 to 6
    // reads index 5. Going backward from 6 to 2 it reads index 2, and a caret reads the character
    // that follows it.
    if (!sel->isCollapsed() && sel->base().nodePosition().isText() &&
        sel->base().nodePosition().asText().offset() < sel->extent().nodePosition().asText().offset() && k > 0)
        --k;
    // A caret at the end has no character after it and takes the last one.
    if (k >= len && k > 0)
        k = len - 1;
    // Links, inline formulas and heading body styles are not captured.
    for (const auto &a : t->text().getAllAttributionsAt(k))
        if (isAnyNamed(a, {"bold", "italics", "underline", "strikethrough", "inline_code", "superscript", "subscript"}) ||
            isValued(a))
            out.inlineStyles.insert(a);
    return out;
}

// The namespace has to be written out: the bare name would find this method itself and recurse
// without end.
bool InlineFormatting::hasInlineStyles(const QString &text) { return zd::hasInlineStyles(text); }

} // namespace zd

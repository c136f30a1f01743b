// Find and replace in the open document: matches in text blocks, table cells and collapsible
// blocks, stepping through them, replacing one or all (one undo step each), and find hits
// shown without the panel.
#include "core/editor/find_replace.h"

#include "core/editor/inline_codec.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/search_hit_styler.h"
#include "core/editor/table_node.h"

#include "folivane/editor/requests.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <optional>

namespace zd {

using namespace folivane;

namespace {

// The one editor whose find hits show, and whether it still lives.
struct HitOwner {
    RichDocEditorState *state = nullptr;
    // The raw pointer beside this can outlive its editor, so it is read only through get(), which
    // gives null once the editor's m_alive token has expired. A default-made owner has no token
    // and also reads as null.
    std::weak_ptr<int> alive;
    RichDocEditorState *get() const { return alive.lock() ? state : nullptr; }
};
HitOwner &hitOwner() {
    static HitOwner owner;
    return owner;
}
// The one editor whose find panel shows.
HitOwner &panelOwner() {
    static HitOwner owner;
    return owner;
}

// The end is exclusive: a match over characters 3 to 5 becomes the offsets 3 and 6, as a selection
// dragged over it would.
DocumentSelection textMatch(const QString &id, int start, int end) {
    return {DocumentPosition(id, TextNodePosition(start, TextAffinity::downstream)),
            DocumentPosition(id, TextNodePosition(end, TextAffinity::downstream))};
}

// A match inside a table or collapsible block selects the whole block, from its upstream to its
// downstream edge. Where in the block it lies is kept apart, in the map keyed by the match's
// index.
DocumentSelection blockMatch(const QString &id) {
    return {DocumentPosition(id, UpstreamDownstreamNodePosition::upstream()),
            DocumentPosition(id, UpstreamDownstreamNodePosition::downstream())};
}

// Every non-empty match of the pattern in the text, left to right.
std::vector<std::pair<int, int>> matchesIn(const QRegularExpression &re, const QString &text) {
    std::vector<std::pair<int, int>> out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // A pattern such as "a*" also matches between characters. On "baa" just (1, 3) is kept,
        // since an empty range could be neither shown nor usefully replaced.
        if (m.capturedLength() > 0)
            out.emplace_back(int(m.capturedStart()), int(m.capturedEnd()));
    }
    return out;
}

} // namespace

RichDocEditorState *EditorFindReplace::activeSearchHitOwner() { return hitOwner().get(); }

// Rebuilds the match list in document order and returns its size. Replacing, stepping and
// revealing all work from the list this leaves behind, so its indexes hold only until the next
// search or clearSearchState().
int EditorFindReplace::findAll(const QString &query, bool autoSelect, bool keepIndex) {
    m_lastFindQuery = query;
    m_findError.reset();
    const int oldIndex = m_currentMatchIndex;
    m_findMatches.clear();
    if (!keepIndex)
        m_currentMatchIndex = -1;
    if (query.isEmpty())
        return 0;
    // Outside regex mode the query is taken literally: "a.b" finds "a.b" but not "axb".
    QString pattern = findUseRegex ? query : QRegularExpression::escape(query);
    // The inner group keeps an alternation whole: without it, "cat|dog" would have its left
    // boundary tested only for "cat" and its right one only for "dog". A word here is made of
    // ASCII letters, digits and the underscore, so "cat" is not found in "cat_1".
    if (findWholeWord)
        pattern = QStringLiteral("(?<![A-Za-z0-9_])(?:") + pattern + QStringLiteral(")(?![A-Za-z0-9_])");
    // Lets ^ and $ match at the line breaks inside a block, not just at the ends of its text.
    QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
    if (!findCaseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression re(pattern, options);
    // A half-typed regex ends up here. The message stays in m_findError until the next search
    // resets it, and the match list is already empty.
    if (!re.isValid()) {
        m_findError = QStringLiteral("Regex error: ") + re.errorString();
        return 0;
    }
    // Both maps are keyed by index into m_findMatches, so entries left from an earlier list would
    // mark the wrong matches as lying in a table or collapsible block.
    m_tableMatches.clear();
    m_collapsibleMatches.clear();
    if (m_state.m_document) {
        for (const auto &n : m_state.m_document->nodes()) {
            if (auto t = nodeAs<TextNode>(n)) {
                // Paragraphs of these two block types are passed over, so their text is neither
                // found nor changed by a replacement.
                if (nodeAs<ParagraphNode>(n) &&
                    (n->blockType() == QStringLiteral("ref_block") || n->blockType() == QStringLiteral("asset_block")))
                    continue;
                if (n->id() == kVirtualHeaderId || n->id() == kVirtualFooterId)
                    continue;
                for (const auto &[s, e] : matchesIn(re, t->text().text()))
                    m_findMatches.push_back(textMatch(n->id(), s, e));
            } else if (auto table = nodeAs<TableNode>(n)) {
                for (int r = 0; r < table->rowCount(); ++r)
                    for (int c = 0; c < table->colCount(); ++c)
                        for (const auto &[s, e] : matchesIn(re, table->cell(r, c).text())) {
                            // The key is the list's size before the match is appended, which is
                            // the index the match is about to get: with 3 matches listed, the next
                            // is stored under 3. Appending first would shift every key by one.
                            m_tableMatches.insert(int(m_findMatches.size()), TableMatchInfo{r, c, s, e});
                            m_findMatches.push_back(blockMatch(n->id()));
                        }
            } else if (auto box = nodeAs<CollapsibleBlockNode>(n)) {
                // Title matches come before content matches, so stepping through them follows that
                // order.
                for (const bool inTitle : {true, false})
                    for (const auto &[s, e] : matchesIn(re, (inTitle ? box->titleText() : box->contentText()).text())) {
                        m_collapsibleMatches.insert(int(m_findMatches.size()), CollapsibleMatchInfo{inTitle, s, e});
                        m_findMatches.push_back(blockMatch(n->id()));
                    }
            }
        }
    }
    const int count = int(m_findMatches.size());
    if (count == 0) {
        m_currentMatchIndex = -1;
        return 0;
    }
    // With keepIndex the place in the list survives a new search as far as it can: index 4 with
    // only 4 matches left becomes 3. Otherwise the first match becomes current.
    m_currentMatchIndex = keepIndex && oldIndex >= 0 ? std::clamp(oldIndex, 0, count - 1) : 0;
    if (autoSelect)
        selectMatch(m_currentMatchIndex);
    return count;
}

// An index outside the list, such as the -1 that stands for no current match, is ignored.
void EditorFindReplace::selectMatch(int index) {
    if (index < 0 || index >= int(m_findMatches.size()))
        return;
    const DocumentSelection match = m_findMatches[size_t(index)];
    m_state.placeCaretDirect(match);
    scrollMatchIntoView(match);
}

int EditorFindReplace::navigateMatch(int step) {
    const int count = int(m_findMatches.size());
    if (count == 0)
        return -1;
    // Wraps in both directions. The % of a negative number is negative or zero in C++, hence the
    // added count: with 5 matches, index 0 and step -1 give -1, then 4; index 4 and step 1 give 0.
    m_currentMatchIndex = (((m_currentMatchIndex + step) % count) + count) % count;
    selectMatch(m_currentMatchIndex);
    return m_currentMatchIndex;
}

void EditorFindReplace::scrollMatchIntoView(const DocumentSelection &match) {
    // The position is measured after the frame, once the layout reflects the caret or hits just
    // set. The match is captured by value because the list it came from may have been cleared by
    // then, as revealSearchHits() does.
    m_state.afterFrame([this, match] {
        if (!m_state.m_mounted || !m_state.formattingHooks.positionRect || !m_state.viewHooks.scrollPosition || !m_state.formattingHooks.animateScrollTo)
            return;
        const auto rect = m_state.formattingHooks.positionRect(match.base());
        const auto position = m_state.viewHooks.scrollPosition();
        if (!rect || !position)
            return;
        const auto [offset, maxExtent] = *position;
        // An unknown viewport height counts as 0, so a match with any height fails the visibility
        // test below and is scrolled to.
        const double viewport = m_state.formattingHooks.viewportHeight ? m_state.formattingHooks.viewportHeight().value_or(0) : 0;
        // A match already wholly in view causes no movement. With offset 200 and a height of 600,
        // a match at 300 to 320 stays put, while one at 790 to 810 is scrolled to.
        if (rect->top() >= offset && rect->bottom() <= offset + viewport)
            return;
        if (m_state.formattingHooks.revealPosition)
            m_state.formattingHooks.revealPosition(match.base(), 60, 250);
        else
            m_state.formattingHooks.animateScrollTo(std::clamp(rect->top() - 60, 0.0, std::max(0.0, maxExtent)), 250);
    });
}

// Shows hits without the panel: the search runs without selecting, its text matches are turned
// into ranges per node, and the match list is then dropped. Matches in tables and collapsible
// blocks get no range, yet they count in the result and may be the one scrolled to.
int EditorFindReplace::revealSearchHits(const QString &query) {
    const int count = findAll(query, false);
    if (count == 0) {
        clearSearchState();
        return 0;
    }
    QHash<QString, QList<HitRange>> hits;
    for (int i = 0; i < count; ++i) {
        if (m_tableMatches.contains(i) || m_collapsibleMatches.contains(i))
            continue;
        const DocumentSelection &m = m_findMatches[size_t(i)];
        if (!m.base().nodePosition().isText() || !m.extent().nodePosition().isText())
            continue;
        hits[m.base().nodeId()].append(
            HitRange{m.base().nodePosition().asText().offset(), m.extent().nodePosition().asText().offset()});
    }
    // Copied before the next line empties the list, since the scroll at the end still needs it.
    const DocumentSelection first = m_findMatches.front();
    clearSearchState();
    // Hits show in one editor at a time. The previous owner has to be looked up and cleared before
    // ownership is overwritten below, as afterwards there would be no way to find it.
    if (RichDocEditorState *other = hitOwner().get(); other && other != &m_state && other->mounted())
        other->find().clearSearchHits();
    hitOwner() = HitOwner{&m_state, m_state.m_alive};
    // Opening the find panel later without a preset query searches for this text again.
    findFieldText = query;
    setSearchHits(hits);
    scrollMatchIntoView(first);
    return count;
}

void EditorFindReplace::clearSearchHits() {
    // Ownership is given up only when it is this editor's, so clearing here can't take it from
    // another editor that shows hits.
    if (hitOwner().get() == &m_state)
        hitOwner() = HitOwner{};
    if (!m_searchHits.isEmpty())
        setSearchHits({});
}

const std::shared_ptr<SearchHitStyler> &EditorFindReplace::searchHitStyler() const {
    // Created on first use and kept, so every caller shares one styler and sees the hits set on
    // it.
    if (!m_searchHitStyler)
        m_searchHitStyler = std::make_shared<SearchHitStyler>();
    return m_searchHitStyler;
}

void EditorFindReplace::setSearchHits(const QHash<QString, QList<HitRange>> &hits) {
    // The copy kept here tells maybeClearSearchHitsFromDocChange() which nodes carry hits; the
    // styler gets the same ranges.
    m_searchHits = hits;
    searchHitStyler()->setHits(hits);
}

// The list, its two index maps and the current index describe one search and are reset together.
// The hits shown by the styler and the query texts are left alone.
void EditorFindReplace::clearSearchState() {
    m_findMatches.clear();
    m_tableMatches.clear();
    m_collapsibleMatches.clear();
    m_currentMatchIndex = -1;
}

void EditorFindReplace::maybeClearSearchHitsFromDocChange(const DocumentChangeLog &log) {
    if (m_searchHits.isEmpty())
        return;
    // While the editor has focus, any document change ends the hits. Without focus they go only
    // when a node carrying hits has changed, so an edit to another block leaves them showing.
    if (m_state.m_input.hasFocus()) {
        clearSearchHits();
        return;
    }
    for (auto it = m_searchHits.cbegin(); it != m_searchHits.cend(); ++it)
        if (log.wasNodeChanged(it.key())) {
            clearSearchHits();
            return;
        }
}

AttributedText EditorFindReplace::applySearchHits(const AttributedText &text, const QList<HitRange> &ranges) {
    AttributedText copy = text;
    static const AttributionPtr hit = named(QStringLiteral("qx_search_hit"));
    // Marks a copy, so the text passed in stays without the mark. Ranges that no longer fit the
    // text are skipped, and the exclusive end becomes an inclusive one: 3 to 6 marks characters 3
    // to 5.
    for (const HitRange &r : ranges)
        if (r.start >= 0 && r.start < r.end && r.end <= copy.length())
            addAttributionNoOverwrite(copy, hit, r.start, r.end - 1);
    return copy;
}

AttributedText EditorFindReplace::replaceRangeInAttributedText(const AttributedText &text, int start, int end,
                                                                const QString &replacement, bool inheritStartFormat) {
    AttributionSet attrs;
    // The style is read before anything is removed. At the end of the text there is no character
    // at start, so the one before is used: start 5 in a text of length 5 reads character 4. In an
    // empty text this gives -1 and nothing is inherited.
    const int probe = start >= text.length() ? start - 1 : start;
    if (inheritStartFormat && probe >= 0 && probe < text.length())
        for (const auto &a : text.getAllAttributionsAt(probe))
            if (!isNamed(a, QStringLiteral("inline_code_marker")))
                attrs.insert(a);
    // Start is clamped first and then bounds the end, so a range reaching past the text is cut to
    // fit, and a reversed one becomes an insertion.
    start = std::clamp(start, 0, text.length());
    end = std::clamp(end, start, text.length());
    AttributedText copy = text;
    if (start < end)
        copy = copy.removeRegion(start, end);
    if (!replacement.isEmpty())
        copy = copy.insertString(start, replacement, attrs);
    return copy;
}

AttributedText EditorFindReplace::replaceRangesInAttributedText(const AttributedText &text,
                                                                 const std::vector<std::pair<int, int>> &ranges,
                                                                 const QString &replacement, bool inheritStartFormat) {
    // Works out the text, spans and placeholders of the result directly from the original offsets,
    // so the cost does not grow by a full copy of the text for each range.
    const int length = text.length();
    // The ranges that can be replaced: ascending, apart, inside the text.
    std::vector<std::pair<int, int>> cuts;
    cuts.reserve(ranges.size());
    // Ranges must come in ascending order, as one that starts before the last accepted range ends
    // is dropped. From (0, 2), (1, 4), (4, 6) the middle one goes; (4, 6) stays, since ranges may
    // touch.
    for (const auto &[start, end] : ranges)
        if (start >= (cuts.empty() ? 0 : cuts.back().second) && start <= end && end <= length)
            cuts.emplace_back(start, end);
    if (cuts.empty())
        return text;
    const int n = int(replacement.size());
    const QString &old = text.text();
    QString out;
    out.reserve(length + int(cuts.size()) * n);
    // shift[i]: how far the text after the i-th cut moved once the first i cuts are replaced.
    std::vector<int> shift(cuts.size() + 1, 0);
    int pos = 0;
    // Replacing (1, 2) and (3, 4) in "aXbXc" by "YY" builds "aYYbYYc", and shift becomes 0, 1, 2.
    // The same example serves for the steps below.
    for (size_t i = 0; i < cuts.size(); ++i) {
        out.append(QStringView(old).mid(pos, cuts[i].first - pos));
        out.append(replacement);
        pos = cuts[i].second;
        shift[i + 1] = shift[i] + n - (cuts[i].second - cuts[i].first);
    }
    out.append(QStringView(old).mid(pos));
    // The cut holding an offset, or none when it is kept text.
    const auto cutHolding = [&](int offset) -> std::optional<size_t> {
        // Finds the last cut that starts at or before the offset and then checks that the offset
        // lies before its end. In the example offset 3 is in the second cut, while offset 2, the
        // "b", is kept text.
        auto it = std::upper_bound(cuts.begin(), cuts.end(), offset, [](int o, const std::pair<int, int> &c) { return o < c.first; });
        if (it == cuts.begin())
            return std::nullopt;
        --it;
        return offset < it->second ? std::optional<size_t>(size_t(it - cuts.begin())) : std::nullopt;
    };
    // Where a kept offset lands: moved by every cut that ends at or before it.
    const auto moved = [&](int offset) {
        // Counts the cuts whose end is not past the offset and adds their shift: "b" moves from 2
        // to 3, and "c" from 4 to 6. This holds for kept offsets only, so callers first step out
        // of the cuts.
        const auto it = std::upper_bound(cuts.begin(), cuts.end(), offset, [](int o, const std::pair<int, int> &c) { return o < c.second; });
        return offset + shift[size_t(it - cuts.begin())];
    };
    std::vector<AttributionSpan> spans;
    spans.reserve(text.spans().size());
    // A span keeps the kept characters it covers, and every replacement between them: one
    // inserted where the span went on across the cut grows it.
    for (const AttributionSpan &span : text.spans()) {
        // Span ends are inclusive. Both are moved inward to kept characters: a span 1 to 3 in the
        // example shrinks to 2 to 2 and lands on 3, while a span 0 to 4 becomes 0 to 6 and so
        // covers both replacements.
        int first = span.start, last = span.end;
        // Ranges may follow one another without a kept character between them.
        while (const auto c = cutHolding(first))
            first = cuts[*c].second;
        while (const auto c = cutHolding(last))
            last = cuts[*c].first - 1;
        // Nothing kept is left of this span. If a replacement should carry its attribution, that
        // is added further down.
        if (first > last)
            continue;
        spans.push_back({span.attribution, moved(first), moved(last)});
    }
    // What each replacement is styled with. Replacing from the last range back, the text after
    // a range is already final when it is replaced: the replacement carries what its range
    // started with (without a code marker) when asked to, and every attribution that the
    // character before the range and the first character after it share, since removing the
    // range joins their spans and the insertion then lies inside the joined span.
    if (n > 0) {
        std::vector<AttributionSet> styled(cuts.size());
        // What the first character after the i-th range carries in the result (none at the end).
        AttributionSet after;
        // Runs from the last cut to the first because a cut that touches the next one needs that
        // one's finished styles: the first character after it in the result belongs to the next
        // replacement.
        for (size_t i = cuts.size(); i-- > 0;) {
            const int end = cuts[i].second;
            if (end >= length)
                after = AttributionSet();
            else if (i + 1 < cuts.size() && cuts[i + 1].first == end)
                after = styled[i + 1];
            else
                after = text.getAllAttributionsAt(end);
            AttributionSet own;
            const int start = cuts[i].first;
            if (inheritStartFormat) {
                const int probe = start >= length ? start - 1 : start;
                if (probe >= 0)
                    for (const auto &a : text.getAllAttributionsAt(probe))
                        if (!isNamed(a, QStringLiteral("inline_code_marker")))
                            own.insert(a);
            }
            // The character before is read from the original text, since in this right-to-left
            // order the ranges before it have not been replaced yet. With bold on "a" and "b" but
            // not on the "X" of "aXb", the replacement of "X" turns bold even when no format is
            // inherited.
            if (start > 0)
                for (const auto &a : text.getAllAttributionsAt(start - 1))
                    if (after.contains(a))
                        own.insert(a);
            // The start in the new text: the second cut of the example moves from 3 to 4, so its
            // two characters are styled from 4 to 5 inclusive.
            const int at = start + shift[i];
            for (const auto &a : own)
                spans.push_back({a, at, at + n - 1});
            styled[i] = std::move(own);
        }
    }
    QMap<int, QVariant> placeholders;
    // A placeholder inside a replaced range goes with it; the others move with their character.
    for (auto it = text.placeholders().cbegin(); it != text.placeholders().cend(); ++it)
        if (!cutHolding(it.key()))
            placeholders.insert(moved(it.key()), it.value());
    return AttributedText(std::move(out), std::move(spans), std::move(placeholders));
}

void EditorFindReplace::replaceRangeInTextNode(const DocumentNodePtr &node, int start, int end, const QString &replacement) {
    replaceRangesInTextNode(node, {{start, end}}, replacement);
}

void EditorFindReplace::replaceRangesInTextNode(const DocumentNodePtr &node, const std::vector<std::pair<int, int>> &ranges,
                                                 const QString &replacement) {
    // Swaps the node for a copy under the same id. No history snapshot is taken here, so a caller
    // that wants an undo step must push it first.
    auto t = nodeAs<TextNode>(node);
    if (!t || !m_state.m_editor)
        return;
    const AttributedText text = ranges.size() == 1
                                    ? replaceRangeInAttributedText(t->text(), ranges[0].first, ranges[0].second, replacement, true)
                                    : replaceRangesInAttributedText(t->text(), ranges, replacement, true);
    m_state.m_editor->execute(std::make_shared<ReplaceNodeRequest>(t->id(), t->copyTextNodeWith(text)));
    const auto sel = m_state.currentSelection();
    if (!sel)
        return;
    const int length = text.length();
    // The selection may now point past a shortened text. If 10 characters became 7, an end at
    // offset 9 is pulled back to 7; ends that still fit, or lie in other nodes, stay as they are.
    const auto clampEnd = [&](const DocumentPosition &p) {
        if (p.nodeId() == t->id() && p.nodePosition().isText() && p.nodePosition().asText().offset() > length)
            return DocumentPosition(t->id(), TextNodePosition(length, TextAffinity::downstream));
        return p;
    };
    const DocumentSelection moved(clampEnd(sel->base()), clampEnd(sel->extent()));
    if (!(moved == *sel))
        m_state.placeCaretDirect(moved);
}

// Each branch checks the stored match against the node as it is now before it pushes a history
// snapshot, so a refused replacement leaves no empty undo step.
void EditorFindReplace::replaceCurrentMatch(const QString &replacement) {
    const int count = int(m_findMatches.size());
    if (count == 0 || m_currentMatchIndex < 0 || m_currentMatchIndex >= count || !m_state.m_document || !m_state.m_editor)
        return;
    const int index = m_currentMatchIndex;
    const DocumentSelection match = m_findMatches[size_t(index)];
    const DocumentNodePtr node = m_state.m_document->getNodeById(match.base().nodeId());
    if (!node)
        return;
    if (auto table = nodeAs<TableNode>(node)) {
        if (!m_tableMatches.contains(index))
            return;
        const TableMatchInfo m = m_tableMatches.value(index);
        if (m.row >= table->rowCount() || m.col >= table->colCount())
            return;
        const AttributedText &cell = table->cell(m.row, m.col);
        if (m.start < 0 || m.end > cell.length())
            return;
        m_state.history().pushHistorySnapshot(QStringLiteral("_replaceTableMatch"));
        // Unlike titles, contents and text blocks, a cell replacement does not take over the
        // format at the start of the match.
        m_state.m_editor->execute(std::make_shared<UpdateTableCellAttributedTextRequest>(
            table->id(), m.row, m.col, replaceRangeInAttributedText(cell, m.start, m.end, replacement, false)));
    } else if (auto box = nodeAs<CollapsibleBlockNode>(node)) {
        if (!m_collapsibleMatches.contains(index))
            return;
        const CollapsibleMatchInfo m = m_collapsibleMatches.value(index);
        const AttributedText &text = m.inTitle ? box->titleText() : box->contentText();
        if (m.start < 0 || m.end > text.length())
            return;
        const AttributedText next = replaceRangeInAttributedText(text, m.start, m.end, replacement, true);
        m_state.history().pushHistorySnapshot(QStringLiteral("_replaceCollapsibleMatch"));
        // Only the part that held the match is filled in on the request.
        auto request = std::make_shared<UpdateCollapsibleBlockTextRequest>(box->id());
        (m.inTitle ? request->newTitleText : request->newContentText) = next;
        m_state.m_editor->execute(request);
    } else if (auto t = nodeAs<TextNode>(node)) {
        if (!match.base().nodePosition().isText() || !match.extent().nodePosition().isText())
            return;
        const int a = match.base().nodePosition().asText().offset();
        const int b = match.extent().nodePosition().asText().offset();
        const int start = std::min(a, b), end = std::max(a, b);
        if (start < 0 || end > t->text().length())
            return;
        m_state.history().pushHistorySnapshot(QStringLiteral("_replaceMatch"));
        replaceRangeInTextNode(t, start, end, replacement);
        m_state.rebuild();
    } else {
        return;
    }
    if (m_lastFindQuery.isEmpty())
        return;
    // Offsets after the replacement have moved, so the document is searched again with the query
    // that produced the matches. Keeping the index steps forward: once match 1 is replaced by text
    // that does not match, the former match 2 has its index.
    const int remaining = findAll(m_lastFindQuery, false, true);
    if (remaining > 0) {
        m_currentMatchIndex = std::clamp(m_currentMatchIndex, 0, remaining - 1);
        selectMatch(m_currentMatchIndex);
    } else {
        m_currentMatchIndex = -1;
    }
}

void EditorFindReplace::replaceAllMatches(const QString &query, const QString &replacement) {
    if (query.isEmpty() || !m_state.m_document || !m_state.m_editor)
        return;
    // Searching afresh makes the ranges fit the document as it is now, and returning here keeps a
    // search without matches out of the history.
    if (findAll(query) == 0)
        return;
    // Taken once, before the first change: it makes the whole operation a single undo step and is
    // the state the catch block goes back to.
    m_state.history().pushHistorySnapshot(QStringLiteral("replaceAll"));
    // All replacements reach the document listeners as one change.
    folivane::EditTransaction transaction(*m_state.m_editor);
    try {
        // Table cells, each cell once, last match first.
        std::map<std::tuple<QString, int, int>, std::vector<TableMatchInfo>> cells;
        // The stored match info has no table id, so it is taken from the listed match with the
        // same index.
        for (auto it = m_tableMatches.cbegin(); it != m_tableMatches.cend(); ++it)
            cells[{m_findMatches[size_t(it.key())].base().nodeId(), it->row, it->col}].push_back(*it);
        for (auto &[key, list] : cells) {
            const auto &[id, row, col] = key;
            // Fetched anew for each cell, so that it includes the updates already made to other
            // cells of the same table.
            auto table = nodeAs<TableNode>(m_state.m_document->getNodeById(id));
            if (!table || row >= table->rowCount() || col >= table->colCount())
                continue;
            std::vector<std::pair<int, int>> ranges;
            for (const auto &m : list)
                ranges.emplace_back(m.start, m.end);
            // replaceRangesInAttributedText() drops ranges that are out of order.
            std::sort(ranges.begin(), ranges.end());
            const AttributedText text = replaceRangesInAttributedText(table->cell(row, col), ranges, replacement, false);
            m_state.m_editor->execute(std::make_shared<UpdateTableCellAttributedTextRequest>(id, row, col, text));
        }
        // Collapsible titles and contents.
        std::map<std::pair<QString, bool>, std::vector<CollapsibleMatchInfo>> parts;
        // Title and content of one block are separate entries, each with its own request. The
        // block is fetched again for the second, after the first has been applied.
        for (auto it = m_collapsibleMatches.cbegin(); it != m_collapsibleMatches.cend(); ++it)
            parts[{m_findMatches[size_t(it.key())].base().nodeId(), it->inTitle}].push_back(*it);
        for (auto &[key, list] : parts) {
            auto box = nodeAs<CollapsibleBlockNode>(m_state.m_document->getNodeById(key.first));
            if (!box)
                continue;
            std::vector<std::pair<int, int>> ranges;
            for (const auto &m : list)
                ranges.emplace_back(m.start, m.end);
            std::sort(ranges.begin(), ranges.end());
            const AttributedText text =
                replaceRangesInAttributedText(key.second ? box->titleText() : box->contentText(), ranges, replacement, true);
            auto request = std::make_shared<UpdateCollapsibleBlockTextRequest>(box->id());
            (key.second ? request->newTitleText : request->newContentText) = text;
            m_state.m_editor->execute(request);
        }
        // Text blocks: every match of a block replaced in one pass and one change, so a long
        // block with many matches costs its length once, not once per match.
        std::vector<std::pair<QString, std::vector<std::pair<int, int>>>> perNode;
        for (int i = 0; i < int(m_findMatches.size()); ++i) {
            if (m_tableMatches.contains(i) || m_collapsibleMatches.contains(i))
                continue;
            const DocumentSelection &m = m_findMatches[size_t(i)];
            if (!m.base().nodePosition().isText() || !m.extent().nodePosition().isText())
                continue;
            const int a = m.base().nodePosition().asText().offset();
            const int b = m.extent().nodePosition().asText().offset();
            // Comparing with the last entry is enough because findAll() lists all matches of a
            // node one after another.
            if (perNode.empty() || perNode.back().first != m.base().nodeId())
                perNode.emplace_back(m.base().nodeId(), std::vector<std::pair<int, int>>{});
            perNode.back().second.emplace_back(std::min(a, b), std::max(a, b));
        }
        for (const auto &[id, ranges] : perNode) {
            auto t = nodeAs<TextNode>(m_state.m_document->getNodeById(id));
            if (!t)
                continue;
            std::vector<std::pair<int, int>> fitting;
            for (const auto &r : ranges)
                if (r.first >= 0 && r.second <= t->text().length())
                    fitting.push_back(r);
            if (!fitting.empty())
                replaceRangesInTextNode(t, fitting, replacement);
        }
    } catch (const std::exception &e) {
        // The transaction is ended before undo() so that the undo does not run inside it.
        // Replacements made before the exception are taken back with the snapshot, and the match
        // list, which may no longer fit, is dropped.
        transaction.end();
        qWarning("[RichDocEditorState] replace all stopped: %s", e.what());
        m_state.history().undo();
        m_state.rebuild();
        clearSearchState();
        return;
    }
    transaction.end();
    m_state.rebuild();
    clearSearchState();
}

RichDocEditorState *EditorFindReplace::activeFindPanelOwner() { return panelOwner().get(); }

void EditorFindReplace::openFindPanel(bool showReplace, const std::optional<QString> &presetQuery) {
    if (!m_state.m_mounted)
        return;
    if (m_state.formattingHooks.hideSelectionToolbar)
        m_state.formattingHooks.hideSelectionToolbar();
    // The hits shown without the panel end here, as the panel works with its own match list and
    // current match.
    clearSearchHits();
    // Both flags are set before the overlay is requested, so a hook that reads them finds the new
    // state.
    findPanelVisible = true;
    findReplaceVisible = showReplace;
    ensureFindOverlay();
    // Without a preset the text left in the field is searched again. A preset replaces that text
    // even when it is empty, which leaves no matches.
    if (!presetQuery) {
        if (!findFieldText.isEmpty())
            findAll(findFieldText);
    } else {
        findFieldText = *presetQuery;
        findAll(*presetQuery);
    }
    m_state.rebuild();
    // Focus is requested after the frame, to give the overlay asked for above time to appear. The
    // editor may be unmounted in between, so that is checked again.
    m_state.afterFrame([this] {
        if (m_state.m_mounted && m_state.formattingHooks.focusFindField)
            m_state.formattingHooks.focusFindField();
    });
}

void EditorFindReplace::ensureFindOverlay() {
    if (!m_state.m_mounted)
        return;
    // One editor has the panel at a time. The other's is dismissed, with its texts cleared, while
    // it is still the recorded owner; after the assignment below it could no longer be found.
    if (RichDocEditorState *other = panelOwner().get(); other && other != &m_state && other->mounted())
        other->find().dismissFindPanel(true);
    panelOwner() = HitOwner{&m_state, m_state.m_alive};
    if (m_state.formattingHooks.ensureFindOverlay)
        m_state.formattingHooks.ensureFindOverlay();
}

void EditorFindReplace::dismissFindPanel(bool clearQuery) {
    if (!m_state.m_mounted)
        return;
    findPanelVisible = false;
    findReplaceVisible = false;
    // A reopened panel starts from its undragged place.
    findPanelOffset = QPointF();
    removeFindOverlay();
    clearSearchState();
    // When the texts are kept, the next openFindPanel() without a preset searches for them again.
    if (clearQuery) {
        findFieldText.clear();
        replaceFieldText.clear();
    }
    m_state.rebuild();
}

void EditorFindReplace::removeFindOverlay() {
    if (m_state.formattingHooks.removeFindOverlay)
        m_state.formattingHooks.removeFindOverlay();
    // Another editor may have taken over the panel, and its ownership must survive this call.
    if (panelOwner().get() == &m_state)
        panelOwner() = HitOwner{};
}

void EditorFindReplace::onFindQueryChanged(const QString &text) {
    findFieldText = text;
    findAll(text);
    m_state.rebuild();
}

void EditorFindReplace::onFindToggleReplaceRow() {
    findReplaceVisible = !findReplaceVisible;
    m_state.rebuild();
}

void EditorFindReplace::onFindToggleCaseSensitive() {
    findCaseSensitive = !findCaseSensitive;
    // The option goes into the pattern's flags, so the current matches are out of date until the
    // search is run again.
    findAll(findFieldText);
    m_state.rebuild();
}

void EditorFindReplace::onFindToggleWholeWord() {
    findWholeWord = !findWholeWord;
    findAll(findFieldText);
    m_state.rebuild();
}

void EditorFindReplace::onFindToggleRegex() {
    findUseRegex = !findUseRegex;
    // The same field text is now read the other way. Text that was fine as a literal may be an
    // invalid regex, such as "(", and then findAll() sets the error and finds nothing.
    findAll(findFieldText);
    m_state.rebuild();
}

void EditorFindReplace::onFindReplace() {
    if (!findFieldText.isEmpty())
        replaceCurrentMatch(replaceFieldText);
    m_state.rebuild();
}

void EditorFindReplace::onFindReplaceAll() {
    if (!findFieldText.isEmpty()) {
        replaceAllMatches(findFieldText, replaceFieldText);
        // replaceAllMatches() leaves no match list, so the panel needs a new search. It can find
        // matches again: after "cat" is replaced by "cats", each one still contains the query.
        findAll(findFieldText);
    }
    m_state.rebuild();
}

void EditorFindReplace::onFindPanelDrag(const QPointF &delta) {
    // Drag steps add up in the offset. The hook is then called directly to have the overlay
    // follow, without the ownership steps of the method of the same name.
    findPanelOffset += delta;
    if (m_state.formattingHooks.ensureFindOverlay)
        m_state.formattingHooks.ensureFindOverlay();
}

} // namespace zd

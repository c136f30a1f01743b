// Find and replace in the open document: matches in text blocks, table cells and collapsible
// blocks, stepping through them, replacing one or all (one undo step each), and find hits
// shown without the panel.
#include "core/editor/inline_codec.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/search_hit_styler.h"
#include "core/editor/table_node.h"

#include "folivane/editor/requests.h"

#include <QRegularExpression>

#include <map>

namespace zd {

using namespace folivane;

namespace {

// The one editor whose find hits show, and whether it still lives.
struct HitOwner {
    RichDocEditorState *state = nullptr;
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

DocumentSelection textMatch(const QString &id, int start, int end) {
    return {DocumentPosition(id, TextNodePosition(start, TextAffinity::downstream)),
            DocumentPosition(id, TextNodePosition(end, TextAffinity::downstream))};
}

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
        if (m.capturedLength() > 0)
            out.emplace_back(int(m.capturedStart()), int(m.capturedEnd()));
    }
    return out;
}

} // namespace

RichDocEditorState *RichDocEditorState::activeSearchHitOwner() { return hitOwner().get(); }

int RichDocEditorState::findAll(const QString &query, bool autoSelect, bool keepIndex) {
    m_lastFindQuery = query;
    m_findError.reset();
    const int oldIndex = m_currentMatchIndex;
    m_findMatches.clear();
    if (!keepIndex)
        m_currentMatchIndex = -1;
    if (query.isEmpty())
        return 0;
    QString pattern = findUseRegex ? query : QRegularExpression::escape(query);
    if (findWholeWord)
        pattern = QStringLiteral("(?<![A-Za-z0-9_])(?:") + pattern + QStringLiteral(")(?![A-Za-z0-9_])");
    QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
    if (!findCaseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression re(pattern, options);
    if (!re.isValid()) {
        m_findError = QStringLiteral("Regex error: ") + re.errorString();
        return 0;
    }
    m_tableMatches.clear();
    m_collapsibleMatches.clear();
    if (m_document) {
        for (const auto &n : m_document->nodes()) {
            if (auto t = nodeAs<TextNode>(n)) {
                if (nodeAs<ParagraphNode>(n) &&
                    (n->blockType() == QStringLiteral("ref_block") || n->blockType() == QStringLiteral("asset_block")))
                    continue;
                if (n->id() == kVirtualHeaderId || n->id() == kVirtualFooterId)
                    continue;
                for (const auto &[s, e] : matchesIn(re, t->text().text()))
                    m_findMatches.push_back(textMatch(n->id(), s, e));
            } else if (auto table = nodeAs<QXTableNode>(n)) {
                for (int r = 0; r < table->rowCount(); ++r)
                    for (int c = 0; c < table->colCount(); ++c)
                        for (const auto &[s, e] : matchesIn(re, table->cell(r, c).text())) {
                            m_tableMatches.insert(int(m_findMatches.size()), TableMatchInfo{r, c, s, e});
                            m_findMatches.push_back(blockMatch(n->id()));
                        }
            } else if (auto box = nodeAs<QXCollapsibleBlockNode>(n)) {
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
    m_currentMatchIndex = keepIndex && oldIndex >= 0 ? std::clamp(oldIndex, 0, count - 1) : 0;
    if (autoSelect)
        selectMatch(m_currentMatchIndex);
    return count;
}

void RichDocEditorState::selectMatch(int index) {
    if (index < 0 || index >= int(m_findMatches.size()))
        return;
    const DocumentSelection match = m_findMatches[size_t(index)];
    placeCaretDirect(match);
    scrollMatchIntoView(match);
}

int RichDocEditorState::navigateMatch(int step) {
    const int count = int(m_findMatches.size());
    if (count == 0)
        return -1;
    m_currentMatchIndex = (((m_currentMatchIndex + step) % count) + count) % count;
    selectMatch(m_currentMatchIndex);
    return m_currentMatchIndex;
}

void RichDocEditorState::scrollMatchIntoView(const DocumentSelection &match) {
    afterFrame([this, match] {
        if (!m_mounted || !formattingHooks.positionRect || !viewHooks.scrollPosition || !formattingHooks.animateScrollTo)
            return;
        const auto rect = formattingHooks.positionRect(match.base());
        const auto position = viewHooks.scrollPosition();
        if (!rect || !position)
            return;
        const auto [offset, maxExtent] = *position;
        const double viewport = formattingHooks.viewportHeight ? formattingHooks.viewportHeight().value_or(0) : 0;
        if (rect->top() >= offset && rect->bottom() <= offset + viewport)
            return;
        if (formattingHooks.revealPosition)
            formattingHooks.revealPosition(match.base(), 60, 250);
        else
            formattingHooks.animateScrollTo(std::clamp(rect->top() - 60, 0.0, std::max(0.0, maxExtent)), 250);
    });
}

int RichDocEditorState::revealSearchHits(const QString &query) {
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
    const DocumentSelection first = m_findMatches.front();
    clearSearchState();
    if (RichDocEditorState *other = hitOwner().get(); other && other != this && other->mounted())
        other->clearSearchHits();
    hitOwner() = HitOwner{this, m_alive};
    findFieldText = query;
    setSearchHits(hits);
    scrollMatchIntoView(first);
    return count;
}

void RichDocEditorState::clearSearchHits() {
    if (hitOwner().get() == this)
        hitOwner() = HitOwner{};
    if (!m_searchHits.isEmpty())
        setSearchHits({});
}

const std::shared_ptr<SearchHitStyler> &RichDocEditorState::searchHitStyler() const {
    if (!m_searchHitStyler)
        m_searchHitStyler = std::make_shared<SearchHitStyler>();
    return m_searchHitStyler;
}

void RichDocEditorState::setSearchHits(const QHash<QString, QList<HitRange>> &hits) {
    m_searchHits = hits;
    searchHitStyler()->setHits(hits);
}

void RichDocEditorState::clearSearchState() {
    m_findMatches.clear();
    m_tableMatches.clear();
    m_collapsibleMatches.clear();
    m_currentMatchIndex = -1;
}

void RichDocEditorState::maybeClearSearchHitsFromDocChange(const DocumentChangeLog &log) {
    if (m_searchHits.isEmpty())
        return;
    if (m_hasFocus) {
        clearSearchHits();
        return;
    }
    for (auto it = m_searchHits.cbegin(); it != m_searchHits.cend(); ++it)
        if (log.wasNodeChanged(it.key())) {
            clearSearchHits();
            return;
        }
}

AttributedText RichDocEditorState::applySearchHits(const AttributedText &text, const QList<HitRange> &ranges) {
    AttributedText copy = text;
    static const AttributionPtr hit = named(QStringLiteral("qx_search_hit"));
    for (const HitRange &r : ranges)
        if (r.start >= 0 && r.start < r.end && r.end <= copy.length())
            addAttributionNoOverwrite(copy, hit, r.start, r.end - 1);
    return copy;
}

AttributedText RichDocEditorState::replaceRangeInAttributedText(const AttributedText &text, int start, int end,
                                                                const QString &replacement, bool inheritStartFormat) {
    AttributionSet attrs;
    const int probe = start >= text.length() ? start - 1 : start;
    if (inheritStartFormat && probe >= 0 && probe < text.length())
        for (const auto &a : text.getAllAttributionsAt(probe))
            if (!isNamed(a, QStringLiteral("inline_code_marker")))
                attrs.insert(a);
    start = std::clamp(start, 0, text.length());
    end = std::clamp(end, start, text.length());
    AttributedText copy = text;
    if (start < end)
        copy = copy.removeRegion(start, end);
    if (!replacement.isEmpty())
        copy = copy.insertString(start, replacement, attrs);
    return copy;
}

void RichDocEditorState::replaceRangeInTextNode(const DocumentNodePtr &node, int start, int end, const QString &replacement) {
    auto t = nodeAs<TextNode>(node);
    if (!t || !m_editor)
        return;
    const AttributedText text = replaceRangeInAttributedText(t->text(), start, end, replacement, true);
    m_editor->execute(std::make_shared<ReplaceNodeRequest>(t->id(), t->copyTextNodeWith(text)));
    const auto sel = currentSelection();
    if (!sel)
        return;
    const int length = text.length();
    const auto clampEnd = [&](const DocumentPosition &p) {
        if (p.nodeId() == t->id() && p.nodePosition().isText() && p.nodePosition().asText().offset() > length)
            return DocumentPosition(t->id(), TextNodePosition(length, TextAffinity::downstream));
        return p;
    };
    const DocumentSelection moved(clampEnd(sel->base()), clampEnd(sel->extent()));
    if (!(moved == *sel))
        placeCaretDirect(moved);
}

void RichDocEditorState::replaceCurrentMatch(const QString &replacement) {
    const int count = int(m_findMatches.size());
    if (count == 0 || m_currentMatchIndex < 0 || m_currentMatchIndex >= count || !m_document || !m_editor)
        return;
    const int index = m_currentMatchIndex;
    const DocumentSelection match = m_findMatches[size_t(index)];
    const DocumentNodePtr node = m_document->getNodeById(match.base().nodeId());
    if (!node)
        return;
    if (auto table = nodeAs<QXTableNode>(node)) {
        if (!m_tableMatches.contains(index))
            return;
        const TableMatchInfo m = m_tableMatches.value(index);
        if (m.row >= table->rowCount() || m.col >= table->colCount())
            return;
        const AttributedText &cell = table->cell(m.row, m.col);
        if (m.start < 0 || m.end > cell.length())
            return;
        pushHistorySnapshot(QStringLiteral("_replaceTableMatch"));
        m_editor->execute(std::make_shared<QXUpdateTableCellAttributedTextRequest>(
            table->id(), m.row, m.col, replaceRangeInAttributedText(cell, m.start, m.end, replacement, false)));
    } else if (auto box = nodeAs<QXCollapsibleBlockNode>(node)) {
        if (!m_collapsibleMatches.contains(index))
            return;
        const CollapsibleMatchInfo m = m_collapsibleMatches.value(index);
        const AttributedText &text = m.inTitle ? box->titleText() : box->contentText();
        if (m.start < 0 || m.end > text.length())
            return;
        const AttributedText next = replaceRangeInAttributedText(text, m.start, m.end, replacement, true);
        pushHistorySnapshot(QStringLiteral("_replaceCollapsibleMatch"));
        auto request = std::make_shared<QXUpdateCollapsibleBlockTextRequest>(box->id());
        (m.inTitle ? request->newTitleText : request->newContentText) = next;
        m_editor->execute(request);
    } else if (auto t = nodeAs<TextNode>(node)) {
        if (!match.base().nodePosition().isText() || !match.extent().nodePosition().isText())
            return;
        const int a = match.base().nodePosition().asText().offset();
        const int b = match.extent().nodePosition().asText().offset();
        const int start = std::min(a, b), end = std::max(a, b);
        if (start < 0 || end > t->text().length())
            return;
        pushHistorySnapshot(QStringLiteral("_replaceMatch"));
        replaceRangeInTextNode(t, start, end, replacement);
        rebuild();
    } else {
        return;
    }
    if (m_lastFindQuery.isEmpty())
        return;
    const int remaining = findAll(m_lastFindQuery, false, true);
    if (remaining > 0) {
        m_currentMatchIndex = std::clamp(m_currentMatchIndex, 0, remaining - 1);
        selectMatch(m_currentMatchIndex);
    } else {
        m_currentMatchIndex = -1;
    }
}

void RichDocEditorState::replaceAllMatches(const QString &query, const QString &replacement) {
    if (query.isEmpty() || !m_document || !m_editor)
        return;
    if (findAll(query) == 0)
        return;
    pushHistorySnapshot(QStringLiteral("replaceAll"));
    // All replacements reach the document listeners as one change.
    m_editor->startTransaction();
    try {
        // Table cells, each cell once, last match first.
        std::map<std::tuple<QString, int, int>, std::vector<TableMatchInfo>> cells;
        for (auto it = m_tableMatches.cbegin(); it != m_tableMatches.cend(); ++it)
            cells[{m_findMatches[size_t(it.key())].base().nodeId(), it->row, it->col}].push_back(*it);
        for (auto &[key, list] : cells) {
            const auto &[id, row, col] = key;
            auto table = nodeAs<QXTableNode>(m_document->getNodeById(id));
            if (!table || row >= table->rowCount() || col >= table->colCount())
                continue;
            std::sort(list.begin(), list.end(), [](const TableMatchInfo &a, const TableMatchInfo &b) { return a.start > b.start; });
            AttributedText text = table->cell(row, col);
            for (const auto &m : list)
                if (m.start >= 0 && m.end <= text.length())
                    text = replaceRangeInAttributedText(text, m.start, m.end, replacement, false);
            m_editor->execute(std::make_shared<QXUpdateTableCellAttributedTextRequest>(id, row, col, text));
        }
        // Collapsible titles and contents.
        std::map<std::pair<QString, bool>, std::vector<CollapsibleMatchInfo>> parts;
        for (auto it = m_collapsibleMatches.cbegin(); it != m_collapsibleMatches.cend(); ++it)
            parts[{m_findMatches[size_t(it.key())].base().nodeId(), it->inTitle}].push_back(*it);
        for (auto &[key, list] : parts) {
            auto box = nodeAs<QXCollapsibleBlockNode>(m_document->getNodeById(key.first));
            if (!box)
                continue;
            std::sort(list.begin(), list.end(),
                      [](const CollapsibleMatchInfo &a, const CollapsibleMatchInfo &b) { return a.start > b.start; });
            AttributedText text = key.second ? box->titleText() : box->contentText();
            for (const auto &m : list)
                if (m.start >= 0 && m.end <= text.length())
                    text = replaceRangeInAttributedText(text, m.start, m.end, replacement, true);
            auto request = std::make_shared<QXUpdateCollapsibleBlockTextRequest>(box->id());
            (key.second ? request->newTitleText : request->newContentText) = text;
            m_editor->execute(request);
        }
        // Text blocks, last match first so earlier offsets stay valid.
        for (int i = int(m_findMatches.size()) - 1; i >= 0; --i) {
            if (m_tableMatches.contains(i) || m_collapsibleMatches.contains(i))
                continue;
            const DocumentSelection &m = m_findMatches[size_t(i)];
            auto t = nodeAs<TextNode>(m_document->getNodeById(m.base().nodeId()));
            if (!t || !m.base().nodePosition().isText() || !m.extent().nodePosition().isText())
                continue;
            const int a = m.base().nodePosition().asText().offset();
            const int b = m.extent().nodePosition().asText().offset();
            const int start = std::min(a, b), end = std::max(a, b);
            if (start >= 0 && end <= t->text().length())
                replaceRangeInTextNode(t, start, end, replacement);
        }
    } catch (const std::exception &e) {
        m_editor->endTransaction();
        qWarning("[RichDocEditorState] replace all stopped: %s", e.what());
        undoWys();
        rebuild();
        clearSearchState();
        return;
    }
    m_editor->endTransaction();
    rebuild();
    clearSearchState();
}

RichDocEditorState *RichDocEditorState::activeFindPanelOwner() { return panelOwner().get(); }

void RichDocEditorState::openFindPanel(bool showReplace, const std::optional<QString> &presetQuery) {
    if (!m_mounted)
        return;
    if (formattingHooks.hideSelectionToolbar)
        formattingHooks.hideSelectionToolbar();
    clearSearchHits();
    findPanelVisible = true;
    findReplaceVisible = showReplace;
    ensureFindOverlay();
    if (!presetQuery) {
        if (!findFieldText.isEmpty())
            findAll(findFieldText);
    } else {
        findFieldText = *presetQuery;
        findAll(*presetQuery);
    }
    rebuild();
    afterFrame([this] {
        if (m_mounted && formattingHooks.focusFindField)
            formattingHooks.focusFindField();
    });
}

void RichDocEditorState::ensureFindOverlay() {
    if (!m_mounted)
        return;
    if (RichDocEditorState *other = panelOwner().get(); other && other != this && other->mounted())
        other->dismissFindPanel(true);
    panelOwner() = HitOwner{this, m_alive};
    if (formattingHooks.ensureFindOverlay)
        formattingHooks.ensureFindOverlay();
}

void RichDocEditorState::dismissFindPanel(bool clearQuery) {
    if (!m_mounted)
        return;
    findPanelVisible = false;
    findReplaceVisible = false;
    findPanelOffset = QPointF();
    removeFindOverlay();
    clearSearchState();
    if (clearQuery) {
        findFieldText.clear();
        replaceFieldText.clear();
    }
    rebuild();
}

void RichDocEditorState::removeFindOverlay() {
    if (formattingHooks.removeFindOverlay)
        formattingHooks.removeFindOverlay();
    if (panelOwner().get() == this)
        panelOwner() = HitOwner{};
}

void RichDocEditorState::onFindQueryChanged(const QString &text) {
    findFieldText = text;
    findAll(text);
    rebuild();
}

void RichDocEditorState::onFindToggleReplaceRow() {
    findReplaceVisible = !findReplaceVisible;
    rebuild();
}

void RichDocEditorState::onFindToggleCaseSensitive() {
    findCaseSensitive = !findCaseSensitive;
    findAll(findFieldText);
    rebuild();
}

void RichDocEditorState::onFindToggleWholeWord() {
    findWholeWord = !findWholeWord;
    findAll(findFieldText);
    rebuild();
}

void RichDocEditorState::onFindToggleRegex() {
    findUseRegex = !findUseRegex;
    findAll(findFieldText);
    rebuild();
}

void RichDocEditorState::onFindReplace() {
    if (!findFieldText.isEmpty())
        replaceCurrentMatch(replaceFieldText);
    rebuild();
}

void RichDocEditorState::onFindReplaceAll() {
    if (!findFieldText.isEmpty()) {
        replaceAllMatches(findFieldText, replaceFieldText);
        findAll(findFieldText);
    }
    rebuild();
}

void RichDocEditorState::onFindPanelDrag(const QPointF &delta) {
    findPanelOffset += delta;
    if (formattingHooks.ensureFindOverlay)
        formattingHooks.ensureFindOverlay();
}

} // namespace zd

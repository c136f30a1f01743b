/*
 * Offers note titles and blocks while a wiki link is typed and turns the chosen one into
 * attributed link text. A selection change runs the trigger check, which reads the text before the
 * caret and opens a title list or a block list that may wait for a loader. A chosen title first
 * stands as raw "[[target]]" and becomes a link when the caret leaves it, while a target with "#"
 * becomes one at once. Separately, a delayed repair shortens link spans that have grown past their
 * target. Delayed callbacks test a lifetime token before they touch the object.
 */
#include "core/links/wiki_completion.h"

#include <utility>

#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/common_editor_operations.h"
#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <QRegularExpression>

#include <algorithm>

namespace zd {

using namespace folivane;

std::vector<WikiCompletion> buildInlineWikiCompletions(bool blockReference, const std::vector<NoteBlockInfo> &blocks,
                                                       const QString &noteTitle, bool sameNote, const QString &blockQuery) {
    const QString query = blockQuery.trimmed().toLower();
    std::vector<WikiCompletion> rows;
    for (const auto &b : blocks) {
        // A "#" link names a heading, while a "#^" link names a block of any kind by its id. For
        // note "Plan", a heading "Goals" with id b1 gives "Plan#Goals" in the first case and
        // "Plan#^b1" in the second.
        const bool heading = b.kind.startsWith(QLatin1String("heading"));
        if (!blockReference && !heading)
            continue;
        const bool hasHeadingText = heading && b.headingText && !b.headingText->isEmpty();
        const QString label = hasHeadingText ? *b.headingText : b.preview;
        if (!query.isEmpty() && !label.toLower().contains(query))
            continue;
        WikiCompletion row;
        row.target = blockReference ? noteTitle + QStringLiteral("#^") + b.id
                                    : noteTitle + QLatin1Char('#') + (hasHeadingText ? *b.headingText : b.preview);
        row.label = label;
        // A heading of another note gets that note's title in front, so the inserted text still
        // tells where it leads.
        row.displayText = (blockReference || sameNote) ? label : noteTitle + QStringLiteral(" \u203A ") + label;
        row.kind = b.kind;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<CompletionIcon> iconForCompletion(const WikiCompletion &c) {
    if (!c.kind)
        return std::nullopt;
    const QString &k = *c.kind;
    if (k.startsWith(QLatin1String("heading")))
        return CompletionIcon{0xE9EF, false};
    static const struct {
        const char *kind;
        char16_t code;
        bool mirrored;
    } table[] = {{"code", 0xE86F, false},  {"list", 0xE896, true},        {"task", 0xE9DE, false},
                 {"table", 0xE265, false}, {"math", 0xE24A, false},       {"blockquote", 0xE244, false},
                 {"image", 0xE3F4, false}, {"attachment", 0xE226, false}, {"hr", 0xF108, false}};
    for (const auto &row : table)
        if (k == QLatin1String(row.kind))
            return CompletionIcon{row.code, row.mirrored};
    // A kind the table lacks still gets an icon, unlike a row without a kind, such as a note
    // title.
    return CompletionIcon{0xE261, true};
}

WikiOverlayPlacement wikiOverlayPlacement(const QRectF &caret, double viewHeight, double overlayWidth, int rowCount,
                                          bool loading) {
    const int rows = loading ? 1 : std::clamp(rowCount, 1, 999);
    const double listHeight = std::clamp(rows * kWikiRowHeight, 0.0, kWikiListMaxHeight);
    const double needed = listHeight + 2 + 20;
    const double roomBelow = viewHeight - caret.bottom();
    const double roomAbove = caret.top();
    WikiOverlayPlacement p;
    p.listHeight = listHeight;
    // The list goes below the caret when it fits there, and also when neither side has room. With
    // a list height of 200, needed is 222: 100 below and 300 above puts the top 210 above the
    // caret's top, while 100 below and 150 above leaves it 8 under the caret.
    p.top = (roomBelow >= needed || roomAbove <= needed) ? caret.bottom() + 8 : caret.top() - (listHeight + 2) - 8;
    // From a width of 390 on, width - 380 is at least 10, so the clamp has valid bounds. Narrower
    // views take the fixed margin.
    p.left = overlayWidth < 390 ? 10 : std::clamp(caret.left(), 10.0, overlayWidth - 380);
    return p;
}

// The end is exclusive, and spans and placeholders behind the range move with the text. Replacing
// the three characters from 2 up to 5 by seven gives a delta of 4, so a span 5..8 moves to 9..12.
AttributedText replaceTextRangeMovingSpans(const AttributedText &text, int start, int end, const QString &replacement) {
    const int delta = int(replacement.size()) - (end - start);
    QString s = text.text();
    s.replace(start, end - start, replacement);
    std::vector<AttributionSpan> spans;
    for (const auto &sp : text.spans()) {
        // Span ends are inclusive, hence the strict test here and the non-strict one below. A span
        // that overlaps the range matches neither and is dropped, even when start equals end and
        // text is inserted inside it. A caller that wants the new text attributed adds that span
        // itself.
        if (sp.end < start)
            spans.push_back(sp);
        else if (sp.start >= end)
            spans.push_back({sp.attribution, sp.start + delta, sp.end + delta});
    }
    QMap<int, QVariant> placeholders;
    for (auto it = text.placeholders().begin(); it != text.placeholders().end(); ++it) {
        if (it.key() < start)
            placeholders.insert(it.key(), it.value());
        else if (it.key() >= end)
            placeholders.insert(it.key() + delta, it.value());
    }
    return AttributedText(s, std::move(spans), placeholders);
}

namespace {

// A copy of the text node of the same kind and id with the new text.
DocumentNodePtr textNodeWithText(const DocumentNodePtr &node, const AttributedText &text) {
    if (auto t = nodeAs<TaskNode>(node))
        return std::make_shared<TaskNode>(t->id(), text, t->isComplete(), t->metadata(), t->indent());
    if (auto p = nodeAs<ParagraphNode>(node))
        return std::make_shared<ParagraphNode>(p->id(), text, p->metadata(), p->indent());
    if (auto l = nodeAs<ListItemNode>(node))
        return std::make_shared<ListItemNode>(l->id(), l->type(), text, l->metadata(), l->indent());
    // Other kinds of node cannot be rebuilt here, and the callers take null as a reason to leave
    // the document as it is.
    return nullptr;
}

bool hasWikiAttributionAt(const AttributedText &text, int offset) {
    for (const auto &s : text.spans()) {
        if (s.start > offset)
            break;
        if (s.end >= offset && (attrAs<WikiLinkAttribution>(s.attribution) || attrAs<WikiSyntaxAttribution>(s.attribution)))
            return true;
    }
    return false;
}

folivane::AttributionRef<WikiLinkAttribution> wikiLinkAt(const AttributedText &text, int offset) {
    for (const auto &s : text.spans()) {
        if (s.start > offset)
            break;
        if (s.end >= offset && attrAs<WikiLinkAttribution>(s.attribution))
            return folivane::AttributionRef<WikiLinkAttribution>(static_cast<const WikiLinkAttribution *>(s.attribution.get()));
    }
    return nullptr;
}

} // namespace

WikiLinkCompletion::WikiLinkCompletion(RichDocEditorState &state) : m_state(state) {}

// The state's hooks call into this object, so they are cleared before it goes.
WikiLinkCompletion::~WikiLinkCompletion() {
    detach();
    dismissWikiLinkOverlay();
}

void WikiLinkCompletion::attach() {
    auto *composer = m_state.composer();
    // Calling this again with the same composer adds no second listener, while the hooks below are
    // set anew.
    if (composer != m_listenedComposer) {
        // A replaced composer may be gone already: its listener stays with it and checks that
        // its composer is still the current one.
        m_listenedComposer = composer;
        m_selectionListener = 0;
        std::weak_ptr<int> alive = m_alive;
        if (composer)
            m_selectionListener = composer->selectionNotifier().addListener([this, alive, composer] {
                if (alive.lock() && m_state.composer() == composer)
                    checkForWikiLinkTrigger();
            });
    }
    m_state.repairHooks.wikiLinkRepairBusy = [this] { return repairBusy(); };
    m_state.repairHooks.scheduleWikiLinkRepairIfNeeded = [this](const QString &id) { scheduleWikiLinkRepairIfNeeded(id); };
}

void WikiLinkCompletion::detach() {
    // The listener is removed only from a composer that is still current, since the pointer to a
    // replaced one may no longer be valid.
    if (m_listenedComposer && m_selectionListener && m_listenedComposer == m_state.composer())
        m_listenedComposer->selectionNotifier().removeListener(m_selectionListener);
    m_listenedComposer = nullptr;
    m_selectionListener = 0;
    m_state.repairHooks.wikiLinkRepairBusy = nullptr;
    m_state.repairHooks.scheduleWikiLinkRepairIfNeeded = nullptr;
}

// Takes the extent of the selection, collapsed or not, so a caller that needs a plain caret has to
// test for that itself.
std::optional<std::pair<std::shared_ptr<const TextNode>, int>> WikiLinkCompletion::caretTextNode() const {
    auto *composer = m_state.composer();
    auto *document = m_state.tryGetDocumentOrNull();
    if (!composer || !document)
        return std::nullopt;
    const auto sel = composer->selection();
    if (!sel || !sel->extent().nodePosition().isText())
        return std::nullopt;
    auto node = nodeAs<TextNode>(document->getNodeById(sel->extent().nodeId()));
    if (!node)
        return std::nullopt;
    return std::make_pair(node, sel->extent().nodePosition().asText().offset());
}

std::optional<int> WikiLinkCompletion::wikiLinkSpanStartCovering(const AttributedText &text, int offset) {
    if (offset < 0 || text.isEmpty())
        return std::nullopt;
    for (const auto &s : text.spans()) {
        if (s.start > offset)
            break;
        if (s.end >= offset && attrAs<WikiLinkAttribution>(s.attribution))
            return s.start;
    }
    return std::nullopt;
}

void WikiLinkCompletion::checkForWikiLinkTrigger() {
    // A pending link is settled before anything is read, because that can rewrite the node and
    // move the caret. Selection and caret below are then the new ones.
    maybeFinalizePendingWikiLink();
    // insertWikiLink sets this for its own edit, and one check uses it up, so writing "[[target]]"
    // does not reopen the list it came from.
    if (m_suppressNextCheck) {
        m_suppressNextCheck = false;
        return;
    }
    auto *composer = m_state.composer();
    const auto sel = composer ? composer->selection() : std::nullopt;
    const auto caret = caretTextNode();
    if (!sel || !sel->isCollapsed() || !caret) {
        dismissWikiLinkOverlay();
        return;
    }
    const AttributedText &text = caret->first->text();
    const int a = std::clamp(caret->second, 0, text.length());
    if (!text.isEmpty() && hasWikiAttributionAt(text, std::max(a - 1, 0))) {
        dismissWikiLinkOverlay();
        return;
    }
    // Both patterns must reach up to the caret and see at most the 50 characters before it. In
    // "see [[Pro" with the caret at 9 the match starts at 4, giving trigger start 4 and query
    // "Pro".
    const int windowStart = std::max(a - 50, 0);
    const QString window = text.text().mid(windowStart, a - windowStart);
    static const QRegularExpression open(QStringLiteral("\\[\\[([^\\[\\]\\n]*)$"));
    static const QRegularExpression hash(QStringLiteral("#(\\^?)([^\\[\\]\\n#]*)$"));
    if (const auto m = open.match(window); m.hasMatch()) {
        openWikiCompletion(windowStart + int(m.capturedStart(0)), m.captured(1));
        return;
    }
    if (const auto m = hash.match(window); m.hasMatch()) {
        const int h = windowStart + int(m.capturedStart(0));
        if (h >= 1) {
            // A "#" typed right behind a finished link extends it. With the link "Note" at 0..3
            // and "#In" after it, h is 4 and index 3 lies in the link, so the list opens with
            // start 0 and query "Note#In". The choice then replaces link and typed text together.
            if (const auto start = wikiLinkSpanStartCovering(text, h - 1)) {
                const auto link = wikiLinkAt(text, h - 1);
                // An anchor the target already has is cut off, so the new one takes its place.
                const QString notePart = link->target().section(QLatin1Char('#'), 0, 0);
                openWikiCompletion(*start, notePart + QLatin1Char('#') + m.captured(1) + m.captured(2));
                return;
            }
        }
    }
    dismissWikiLinkOverlay();
}

void WikiLinkCompletion::setNoteTitles(const QSet<QString> &titles) {
    // The titles are just stored here. Sorting waits until a list needs them, and a set handed
    // over before that replaces the earlier one unsorted.
    m_handedTitles = titles;
}

const QStringList &WikiLinkCompletion::noteTitles() {
    if (!m_handedTitles)
        return wikiNoteTitles;
    const QSet<QString> titles = *std::exchange(m_handedTitles, std::nullopt);
    // The list counts as unchanged while it shares its data with the one sorted here. An
    // assignment from elsewhere breaks the sharing, and then even an equal set is sorted again.
    if (wikiNoteTitles.isSharedWith(m_sortedTitles) && titles == m_sortedTitlesOf)
        return wikiNoteTitles;
    QStringList sorted(titles.begin(), titles.end());
    sorted.sort(Qt::CaseInsensitive);
    wikiNoteTitles = sorted;
    m_sortedTitles = std::move(sorted);
    m_sortedTitlesOf = titles;
    return wikiNoteTitles;
}

void WikiLinkCompletion::openWikiCompletion(int triggerStart, const QString &query) {
    m_triggerStart = triggerStart;
    const int hashAt = int(query.indexOf(QLatin1Char('#')));
    // Without "#" the query names a note, and titles come from wikiLinkQuery when it is set, else
    // from a case-insensitive search. With "#" the part before it must be a known title in full.
    if (hashAt < 0) {
        m_loadingBlocks = false;
        QStringList titles;
        if (wikiLinkQuery) {
            titles = wikiLinkQuery(query);
        } else {
            const QString lower = query.toLower();
            for (const QString &t : noteTitles())
                if (t.toLower().contains(lower))
                    titles << t;
        }
        if (titles.isEmpty()) {
            dismissWikiLinkOverlay();
            return;
        }
        m_completions.clear();
        for (const QString &t : titles)
            m_completions.push_back({t, t, t, std::nullopt});
        m_selectedIndex = 0;
        presentWikiOverlay();
        return;
    }
    const QString notePart = query.left(hashAt).trimmed();
    QString blockQuery = query.mid(hashAt + 1);
    // "Note#^ab" gives a block reference with the query "ab", and "Note#ab" a heading search with
    // the same query.
    const bool blockReference = blockQuery.startsWith(QLatin1Char('^'));
    if (blockReference)
        blockQuery.remove(0, 1);
    // The lower-case title serves for comparison and as the cache key, so "note" and "Note" share
    // one entry. Row targets keep the spelling of the known title.
    const QString key = notePart.toLower();
    const QStringList &known = noteTitles();
    const auto found = std::find_if(known.begin(), known.end(), [&](const QString &t) { return t.toLower() == key; });
    if (found == known.end()) {
        dismissWikiLinkOverlay();
        return;
    }
    const QString title = *found;
    const bool sameNote = noteTitle.trimmed().toLower() == key;
    if (const auto cached = m_blockCache.constFind(key); cached != m_blockCache.constEnd()) {
        m_loadingBlocks = false;
        applyWikiBlockCandidates(*cached, blockReference, blockQuery, title, sameNote);
        return;
    }
    // The loading state is set before presenting, which reads it, and before the request, whose
    // answer can come at once, as it does when there is no loader.
    m_loadingBlocks = true;
    m_completions.clear();
    m_selectedIndex = 0;
    presentWikiOverlay();
    const int seq = ++m_blockRequestSeq;
    std::weak_ptr<int> alive = m_alive;
    auto done = [this, alive, seq, key, blockReference, blockQuery, title, sameNote](
                    std::optional<std::vector<NoteBlockInfo>> blocks) {
        // An answer overtaken by a newer load is dropped, so a slow reply does not replace the
        // rows of a later request.
        if (!alive.lock() || seq != m_blockRequestSeq)
            return;
        if (!blocks) {
            m_loadingBlocks = false;
            dismissWikiLinkOverlay();
            return;
        }
        // The blocks are cached even when the list was closed meanwhile, but the list is then not
        // reopened. A failed load is not cached, so a later check asks again.
        m_blockCache.insert(key, *blocks);
        if (m_overlayShown) {
            m_loadingBlocks = false;
            applyWikiBlockCandidates(*blocks, blockReference, blockQuery, title, sameNote);
        }
    };
    if (noteBlocksLoader)
        noteBlocksLoader(title, std::move(done));
    else
        done(std::nullopt);
}

void WikiLinkCompletion::applyWikiBlockCandidates(const std::vector<NoteBlockInfo> &blocks, bool blockReference,
                                                  const QString &blockQuery, const QString &title, bool sameNote) {
    m_completions = buildInlineWikiCompletions(blockReference, blocks, title, sameNote, blockQuery);
    if (m_completions.empty()) {
        dismissWikiLinkOverlay();
        return;
    }
    m_selectedIndex = 0;
    // A list already on screen, such as the loading one, is redrawn in place, since presenting
    // would close and reopen it.
    if (m_overlayShown && m_view)
        m_view->rebuild();
    else
        presentWikiOverlay();
}

void WikiLinkCompletion::presentWikiOverlay() {
    // Closing the shown list forgets the loading flag; a presentation while loading keeps it.
    const bool loading = m_loadingBlocks;
    dismissWikiLinkOverlay();
    m_loadingBlocks = loading;
    // The view's answer decides whether the list counts as shown. Without a view it stays hidden
    // and its keys pass through.
    if (m_view)
        m_overlayShown = m_view->present();
}

// The rows stay in m_completions after closing, so key handling has to test m_overlayShown and not
// the rows alone.
void WikiLinkCompletion::dismissWikiLinkOverlay() {
    if (m_overlayShown && m_view)
        m_view->dismiss();
    m_overlayShown = false;
    m_loadingBlocks = false;
}

void WikiLinkCompletion::scrollToSelectedWikiLink() {
    if (m_view && m_overlayShown)
        m_view->scrollToRow(m_selectedIndex);
}

void WikiLinkCompletion::replaceNodeText(const DocumentNodePtr &node, const AttributedText &text, int caret) {
    auto *editor = m_state.editor();
    auto replacement = textNodeWithText(node, text);
    if (!editor || !replacement)
        return;
    // The selection request comes second because the caret offset is meant for the new text and
    // may lie beyond the end of the old one.
    editor->execute(EditRequests{
        std::make_shared<ReplaceNodeRequest>(node->id(), replacement),
        std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed(DocumentPosition(node->id(), TextNodePosition(caret, TextAffinity::downstream))),
            SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
}

void WikiLinkCompletion::insertWikiLink(const QString &target, int start, const QString &displayText) {
    clearWikiLinkPending();
    const auto caret = caretTextNode();
    if (!caret)
        return;
    const auto &node = caret->first;
    const AttributedText &text = node->text();
    int o = caret->second;
    if (target.contains(QLatin1Char('#'))) {
        // Takes in the rest of the markup after the caret, up to the first "]]" with no "[" or
        // line break before it. With the caret after "In" in "[[Note#In]]" the end moves by 2, so
        // no stray brackets remain.
        static const QRegularExpression rest(QStringLiteral("^[^\\[\\n]*?\\]\\]"));
        if (o >= 0 && o < text.length())
            if (const auto m = rest.match(text.text().mid(o)); m.hasMatch())
                o += int(m.capturedLength(0));
        insertWikiLinkCore(displayText, node, o, start, target);
    } else if (start >= 0 && start + 2 <= o && o <= text.length()) {
        // This state is set before the edit, because the edit moves the caret and can run the
        // trigger check. For "see [[Pro" with start 4, caret 9 and target "Project", the text
        // becomes "see [[Project]]" and the caret 13, right before "]]".
        m_suppressNextCheck = true;
        m_pendingTarget = target;
        m_pendingNodeId = node->id();
        m_pendingStart = start;
        const AttributedText next = replaceTextRangeMovingSpans(text, start + 2, o, target + QStringLiteral("]]"));
        replaceNodeText(node, next, start + 2 + int(target.size()));
    }
    dismissWikiLinkOverlay();
    if (requestFocus)
        requestFocus();
}

void WikiLinkCompletion::insertWikiLinkCore(const std::optional<QString> &displayText, const DocumentNodePtr &node,
                                            int end, int start, const QString &target) {
    const QString display = displayText && !displayText->isEmpty() ? *displayText : target;
    auto textNode = nodeAs<TextNode>(node);
    if (display.isEmpty() || target.trimmed().isEmpty() || !textNode)
        return;
    const AttributedText &text = textNode->text();
    if (start < 0 || end < start || end > text.length())
        return;
    AttributedText next = replaceTextRangeMovingSpans(text, start, end, display);
    // The attribution's end is inclusive: "Project" put at 4 is covered from 4 to 10, and the
    // caret goes to 11.
    next.addAttribution(folivane::makeAttribution<WikiLinkAttribution>(target), {start, start + int(display.size()) - 1});
    replaceNodeText(node, next, start + int(display.size()));
    // The link is taken out of the typing styles so that text typed after it does not join it.
    removeWikiLinkFromComposerPreferences();
}

void WikiLinkCompletion::removeWikiLinkFromComposerPreferences() {
    auto *composer = m_state.composer();
    if (!composer)
        return;
    auto &prefs = composer->preferences();
    // The styles are cleared as a whole and the others put back, so unrelated ones survive.
    // Without a wiki link among them the preferences are not touched.
    AttributionSet keep;
    bool hadWiki = false;
    for (const auto &a : prefs.currentAttributions()) {
        if (attrAs<WikiLinkAttribution>(a))
            hadWiki = true;
        else
            keep.insert(a);
    }
    if (!hadWiki)
        return;
    prefs.clearStyles();
    if (!keep.isEmpty())
        prefs.addStyles(keep);
}

void WikiLinkCompletion::clearWikiLinkPending() {
    m_pendingTarget.reset();
    m_pendingNodeId.reset();
    m_pendingStart.reset();
}

void WikiLinkCompletion::maybeFinalizePendingWikiLink() {
    if (!m_pendingTarget)
        return;
    // The link stays raw while the caret is in the same node right before "]]", so typing can go
    // on inside the brackets. Anywhere else, or with no text caret at all, it is finalized.
    if (const auto caret = caretTextNode(); caret && caret->first->id() == m_pendingNodeId) {
        const QString &t = caret->first->text().text();
        const int o = caret->second;
        if (o >= 0 && o < t.size() - 1 && QStringView(t).mid(o, 2) == QLatin1String("]]"))
            return;
    }
    finalizePendingWikiLink();
}

void WikiLinkCompletion::finalizePendingWikiLink() {
    // The fields are copied and cleared first: the edit below moves the caret and can bring the
    // trigger check back here, which must then find nothing pending.
    const auto target = m_pendingTarget;
    const auto nodeId = m_pendingNodeId;
    const auto start = m_pendingStart;
    clearWikiLinkPending();
    auto *document = m_state.tryGetDocumentOrNull();
    if (!target || !nodeId || !start || !document)
        return;
    auto node = nodeAs<TextNode>(document->getNodeById(*nodeId));
    if (!node)
        return;
    const QString syntax = QStringLiteral("[[") + *target + QStringLiteral("]]");
    // If the raw text was changed meanwhile, or text was put before it, it no longer matches at
    // its start and stays as typed.
    if (*start < 0 || QStringView(node->text().text()).mid(*start, syntax.size()) != syntax)
        return;
    insertWikiLinkCore(std::nullopt, node, *start + int(syntax.size()), *start, *target);
}

void WikiLinkCompletion::chooseRow(int index) {
    if (index < 0 || index >= int(m_completions.size()))
        return;
    // This is a copy, since inserting can run the trigger check, which may refill m_completions
    // while the row is still in use.
    const WikiCompletion row = m_completions[size_t(index)];
    insertWikiLink(row.target, m_triggerStart, row.displayText);
}

ExecutionInstruction WikiLinkCompletion::wikiLinkKeyboardAction(const FolivaneContext &context, const KeyEvent &event) {
    constexpr auto go = ExecutionInstruction::continueExecution, halt = ExecutionInstruction::haltExecution;
    const bool rows = !m_completions.empty();
    // A list that is still loading also takes the keys, so the arrows and Enter do not act on the
    // text behind it.
    if (!m_overlayShown || (!rows && !m_loadingBlocks) || !event.isDownOrRepeat())
        return go;
    const int n = int(m_completions.size());
    switch (event.logicalKey) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (rows) {
            // Adding n before the remainder keeps the index from going negative: with three rows,
            // Up from 0 gives 2.
            m_selectedIndex = event.logicalKey == Qt::Key_Down ? (m_selectedIndex + 1) % n : (m_selectedIndex - 1 + n) % n;
            scrollToSelectedWikiLink();
            if (m_view)
                m_view->rebuild();
        }
        return halt;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (!rows)
            return halt;
        const auto sel = context.composer ? context.composer->selection() : std::nullopt;
        auto *document = context.document ? context.document : m_state.tryGetDocumentOrNull();
        if (sel && document && sel->extent().nodePosition().isText()) {
            auto p = nodeAs<ParagraphNode>(document->getNodeById(sel->extent().nodeId()));
            const int o = sel->extent().nodePosition().asText().offset();
            // The stored start fits only while the caret is in a paragraph and not before the
            // trigger. Otherwise the list is closed and Enter does its normal work.
            if (p && 0 <= m_triggerStart && m_triggerStart <= o && o <= p->text().length()) {
                chooseRow(std::clamp(m_selectedIndex, 0, n - 1));
                return halt;
            }
        }
        dismissWikiLinkOverlay();
        return go;
    }
    case Qt::Key_Escape:
        dismissWikiLinkOverlay();
        return halt;
    default:
        return go;
    }
}

void WikiLinkCompletion::scheduleWikiLinkRepairIfNeeded(const QString &nodeId) {
    // Calls that come while a repair waits or runs are dropped, so the waiting timer keeps the
    // node of the first call.
    if (m_repairRunning || m_repairScheduled)
        return;
    m_repairNodeId = nodeId;
    m_repairScheduled = true;
    std::weak_ptr<int> alive = m_alive;
    m_state.clock().startTimer(50, [this, alive] {
        if (!alive.lock())
            return;
        // The flag is reset before the early returns, otherwise a missing document would block
        // later repairs. The node is looked up again by id, as it may have been replaced or
        // removed during the wait.
        const auto id = m_repairNodeId;
        m_repairNodeId.reset();
        m_repairScheduled = false;
        if (!m_state.mounted() || !id)
            return;
        auto *document = m_state.tryGetDocumentOrNull();
        if (!document)
            return;
        if (auto node = nodeAs<TextNode>(document->getNodeById(*id)))
            repairWikiLinkAttributions(node);
    });
}

void WikiLinkCompletion::repairWikiLinkAttributions(const DocumentNodePtr &node) {
    auto textNode = nodeAs<TextNode>(node);
    if (m_repairRunning || !textNode || textNode->text().isEmpty())
        return;
    const AttributedText &text = textNode->text();
    const int length = text.length();
    struct Repair {
        AttributionSpan span;
        int newEnd;
    };
    std::vector<Repair> repairs;
    std::vector<AttributionSpan> others, otherLinks;
    for (const auto &s : text.spans()) {
        auto wiki = attrAs<WikiLinkAttribution>(s.attribution);
        if (!wiki) {
            if (0 <= s.start && s.start <= s.end && s.end < length)
                others.push_back(s);
            continue;
        }
        const QString covered = text.text().mid(s.start, s.end - s.start + 1);
        const QString &target = wiki->target();
        // A link has grown when its text starts with the target and goes on: target "Note" over
        // "Note is" at 0..6 is cut back to 0..3. A link whose text does not start with its target
        // is kept as it is.
        if (target.size() < covered.size() && covered.startsWith(target))
            repairs.push_back({s, s.start + int(target.size()) - 1});
        else
            otherLinks.push_back(s);
    }
    if (repairs.empty())
        return;
    // This stays set until the frame callback runs, which keeps a second repair from starting in
    // between.
    m_repairRunning = true;
    const QString remembered = text.text();
    AttributedText next(text.text(), {}, text.placeholders());
    next.addAttributions(others);
    // An empty target gives a new end one before the start, so that link is not added back.
    for (const auto &r : repairs)
        if (r.span.start <= r.newEnd && r.newEnd < length)
            next.addAttribution(r.span.attribution, {r.span.start, r.newEnd});
    next.addAttributions(otherLinks);
    const QString id = textNode->id();
    std::weak_ptr<int> alive = m_alive;
    m_state.afterFrame([this, alive, id, remembered, next] {
        if (!alive.lock())
            return;
        m_repairRunning = false;
        auto *document = m_state.tryGetDocumentOrNull();
        if (!m_state.mounted() || !document)
            return;
        const int index = document->getNodeIndexById(id);
        auto current = index >= 0 ? nodeAs<TextNode>(document->getNodeById(id)) : nullptr;
        // The spans in next were computed for the remembered text. If the text has changed since,
        // the repair is dropped instead of overwriting it.
        if (!current || current->text().text() != remembered)
            return;
        auto replacement = textNodeWithText(current, next);
        if (!replacement)
            return;
        // The node is swapped directly in the document, not through an editor request as in
        // replaceNodeText. Index and id stay the same, so positions that name the node still find
        // it.
        document->deleteNodeAt(index);
        document->insertNodeAt(index, replacement);
    });
}

} // namespace zd

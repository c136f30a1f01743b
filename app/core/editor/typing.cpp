// Text put into a block by the editor itself (symbol panel, templates, plain-text paste):
// spans and inline formulas move with the insertion; the heading body style and inline math
// stay continuous while typing; the recent-edit register; the body paragraph of a title split.
// Also installs the editing listeners and hooks of these operations.
#include "core/editor/typing.h"

#include "core/editor/inline_codec.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

namespace zd {

using namespace folivane;

namespace {

constexpr qint64 kRecentEditKeepMs = 5000;

} // namespace

// Returns newText with the spans and placeholders of old moved to fit. newText must already be old
// with [start, end) replaced by n characters, since only positions are worked out here and the
// text itself is not compared.
AttributedText Typing::carryAttributionsOverInsert(const AttributedText &old, const QString &newText, int start,
                                                               int end, int n) {
    // The shift for everything behind the replaced range: putting 5 characters in place of [2, 4)
    // gives 5 - 2 = 3.
    const int d = n - (end - start);
    QMap<int, QVariant> placeholders;
    for (auto it = old.placeholders().cbegin(); it != old.placeholders().cend(); ++it) {
        // Placeholders inside the replaced range match neither test and go away with the text they
        // stood in.
        if (it.key() < start)
            placeholders.insert(it.key(), it.value());
        else if (it.key() >= end)
            placeholders.insert(it.key() + d, it.value());
    }
    AttributedText out(newText, {}, placeholders);
    for (const auto &span : old.spans()) {
        int s = span.start, e = span.end;
        // Span ends are inclusive, so a span that stops just before the insertion is left alone
        // and does not grow over the new text.
        if (e >= start) {
            // A span that begins right at the caret of a plain insertion lands here too, so it
            // moves behind the new text instead of taking it in.
            if (s >= end) {
                s += d;
                e += d;
            } else {
                // The span overlaps the replaced range and is stretched over all of the new text.
                // With 5 characters in place of [2, 4), a span 1 to 3 becomes 1 to 6, and a span 3
                // to 6 becomes 2 to 9.
                if (start <= s)
                    s = start;
                if (start <= e && e < end)
                    e = start + n - 1;
                else if (e >= end)
                    e += d;
            }
        }
        s = std::max(s, 0);
        if (!out.isEmpty())
            e = std::min(e, out.length() - 1);
        // A span that lay wholly in a deleted range ends before it starts: removing [2, 4) turns a
        // span 2 to 3 into 2 to 1, and it is dropped.
        if (e < s || out.isEmpty())
            continue;
        addAttributionNoOverwrite(out, span.attribution, s, e);
    }
    return out;
}

// Puts text in place of the selection. The target is the current paragraph, else the list item or
// task that holds the whole selection, else the end of the document's last paragraph; if the last
// node is no paragraph, nothing is inserted.
void Typing::insertCharacter(const QString &text) {
    m_state.m_find.clearSearchHits();
    if (!m_state.m_document || !m_state.m_editor)
        return;
    std::optional<ParagraphCtx> c = m_state.m_liveText.ctx();
    if (!c) {
        const auto sel = m_state.currentSelection();
        if (sel && sel->base().nodeId() == sel->extent().nodeId()) {
            const DocumentNodePtr node = m_state.m_document->getNodeById(sel->extent().nodeId());
            if (nodeAs<TextNode>(node) && !nodeAs<ParagraphNode>(node)) {
                insertCharacterInNonParagraphTextNode(node, *sel, text);
                return;
            }
        }
        auto last = nodeAs<ParagraphNode>(m_state.m_document->lastOrNull());
        if (!last)
            return;
        c = ParagraphCtx{last, last->text().length(), last->text().length()};
    }
    // Holds on to the paragraph, because old refers into it and is still needed while the document
    // gets a replacement node.
    const auto p = c->node;
    const AttributedText &old = p->text();
    const int length = old.length();
    const int start = std::clamp(c->start, 0, length);
    int end = std::clamp(c->end, start, length);
    // The paragraph holds only its placeholder character, so the range is widened to replace it;
    // otherwise it would stay behind the inserted text.
    if (start == 0 && !text.isEmpty() && old.text() == QString(QChar(kZwsp)))
        end = length;
    const QString newPlain = old.text().left(start) + text + old.text().mid(end);
    const int caretOffset = start + int(text.size());
    // Both flags are read and reset in one step, so they apply to a single insertion and the next
    // one converts as usual.
    const bool suppressMd = std::exchange(pasteSuppressMdPrefix, false);
    const bool suppressBlock = std::exchange(pasteSuppressBlockConvert, false);
    // Only with both conversions off does the text go straight into the node; if one is still
    // allowed, setParagraphText has to see the new text.
    if (!suppressMd || !suppressBlock) {
        const AttributedText carried = Typing::carryAttributionsOverInsert(old, newPlain, start, end, int(text.size()));
        RichDocEditorState::SetParagraphTextOptions options;
        options.allowMdPrefixAutoConvert = !suppressMd;
        options.allowBlockAutoConvert = !suppressBlock;
        options.explicitSelectionAfterEdit =
            DocumentSelection::collapsed(DocumentPosition(p->id(), TextNodePosition(caretOffset, TextAffinity::downstream)));
        options.recordHistory = true;
        m_state.setParagraphText(p, newPlain, options);
        // The conversion builds the paragraph from its plain text: put the spans and inline
        // formulas that moved with the insertion back, shifted past a converted prefix.
        auto now = nodeAs<ParagraphNode>(m_state.m_document->getNodeById(p->id()));
        // The spans can go back only if the paragraph's text is still the tail of what was
        // inserted, because then each position differs by the same cut. A paragraph that became a
        // special block, or ended up empty, is left as it is.
        if (now && !now->metadata().contains(QStringLiteral("qxBlockType")) && !now->text().isEmpty() &&
            newPlain.endsWith(now->text().text()) && (!carried.spans().empty() || !carried.placeholders().isEmpty())) {
            // If "# Title" was converted to "Title", the cut is 7 - 5 = 2, and a placeholder at 4
            // moves to 2.
            const int cut = int(newPlain.size()) - now->text().length();
            const AttributedText shifted = cut > 0 ? m_state.m_blockFormatting.stripPrefixPreserveAttributions(carried, cut) : carried;
            QMap<int, QVariant> placeholders = now->text().placeholders();
            for (auto it = carried.placeholders().cbegin(); it != carried.placeholders().cend(); ++it)
                if (it.key() >= cut)
                    placeholders.insert(it.key() - cut, it.value());
            // Starts from the spans the conversion set and adds the carried ones without
            // overwriting, so the conversion wins where two conflict.
            AttributedText merged(now->text().text(), now->text().spans(), placeholders);
            for (const auto &s : shifted.spans())
                addAttributionNoOverwrite(merged, s.attribution, s.start, s.end);
            // Skips the swap when nothing was lost, which avoids a needless node replacement.
            if (!(merged == now->text()))
                m_state.installParagraphInPlace(now, std::make_shared<ParagraphNode>(now->id(), merged, now->metadata(), now->indent()));
        }
    } else {
        insertTextInParagraphPreservingAttributions(p, caretOffset, end, text, start);
    }
    if (m_state.viewHooks.requestFocus)
        m_state.viewHooks.requestFocus();
}

// Inserts without any conversion. The range is clamped here but caretOffset is used as given, so
// the caller must pass start plus the length of the text.
void Typing::insertTextInParagraphPreservingAttributions(const std::shared_ptr<const ParagraphNode> &paragraph,
                                                                     int caretOffset, int end, const QString &text, int start) {
    if (!paragraph || !m_state.m_editor)
        return;
    // The snapshot has to come before the edit to hold the old text. None is taken while an undo
    // is being restored, so the restore does not add a step of its own.
    if (m_state.m_history.undoPhase() != UndoPhase::restoring)
        m_state.m_history.pushHistorySnapshot(QStringLiteral("_insertCharPreserveAttrs"));
    const AttributedText &old = paragraph->text();
    start = std::clamp(start, 0, old.length());
    end = std::clamp(end, start, old.length());
    const QString newPlain = old.text().left(start) + text + old.text().mid(end);
    const AttributedText next = carryAttributionsOverInsert(old, newPlain, start, end, int(text.size()));
    // The node goes first and the caret second: the caret may lie past the end of the old text, as
    // when 3 characters are added to "ab" and it moves to 5.
    m_state.m_editor->execute(EditRequests{
        std::make_shared<ReplaceNodeRequest>(paragraph->id(), std::make_shared<ParagraphNode>(paragraph->id(), next, paragraph->metadata(),
                                                                                              paragraph->indent())),
        std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed(DocumentPosition(paragraph->id(), TextNodePosition(caretOffset, TextAffinity::downstream))),
            SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
    m_state.rebuild();
}

// Does for list items and tasks what the paragraph path does, with no conversions. Both ends of
// the selection must be text positions in this node; the offsets are read without checking the
// node ids, which insertCharacter has compared.
void Typing::insertCharacterInNonParagraphTextNode(const DocumentNodePtr &node, const DocumentSelection &selection,
                                                               const QString &text) {
    auto t = nodeAs<TextNode>(node);
    if (!t || !m_state.m_editor || !selection.base().nodePosition().isText() || !selection.extent().nodePosition().isText())
        return;
    const AttributedText &old = t->text();
    const int a = selection.base().nodePosition().asText().offset();
    const int b = selection.extent().nodePosition().asText().offset();
    // A selection made backwards has its base behind its extent: base 5 and extent 2 still give
    // the range 2 to 5.
    const int start = std::clamp(std::min(a, b), 0, old.length());
    const int end = std::clamp(std::max(a, b), start, old.length());
    DocumentNodePtr replacement;
    const QString newPlain = old.text().left(start) + text + old.text().mid(end);
    const int n = int(text.size());
    // Checked before the snapshot, so a kind that cannot be rebuilt leaves no empty undo step.
    if (!nodeAs<ListItemNode>(node) && !nodeAs<TaskNode>(node))
        return;
    if (m_state.m_history.undoPhase() != UndoPhase::restoring)
        m_state.m_history.pushHistorySnapshot(QStringLiteral("_insertCharTextNode"));
    const AttributedText next = carryAttributionsOverInsert(old, newPlain, start, end, n);
    if (auto item = nodeAs<ListItemNode>(node))
        replacement = std::make_shared<ListItemNode>(item->id(), item->type(), next, QVariantMap{}, item->indent());
    else if (auto task = nodeAs<TaskNode>(node))
        replacement = std::make_shared<TaskNode>(task->id(), next, task->isComplete(), QVariantMap{}, task->indent());
    m_state.m_editor->execute(std::make_shared<ReplaceNodeRequest>(node->id(), replacement));
    m_state.placeCaretDirect(DocumentSelection::collapsed(DocumentPosition(node->id(), TextNodePosition(start + n, TextAffinity::downstream))));
    m_state.rebuild();
    // Sent after the replacement, since the draft is taken from the document and would otherwise
    // miss the new text.
    m_state.m_drafts.emitDraftNowFromDoc(QStringLiteral("insertCharTextNode"));
    if (m_state.viewHooks.requestFocus)
        m_state.viewHooks.requestFocus();
}

namespace {

// The caret offset when the selection is a caret at a text position in this node.
std::optional<int> caretIn(const std::optional<DocumentSelection> &sel, const QString &id) {
    if (!sel || !sel->isCollapsed() || sel->extent().nodeId() != id || !sel->extent().nodePosition().isText())
        return std::nullopt;
    return sel->extent().nodePosition().asText().offset();
}

} // namespace

// Typing at the edge of a heading can leave new characters outside its body marker. This lays the
// marker over the whole text again, and returns true only if it sent an edit.
bool Typing::applyStickyHeadingBodyAtCaretIfNeeded(const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    if (!p || !m_state.m_editor)
        return false;
    const auto caret = caretIn(m_state.currentSelection(), p->id());
    const auto level = m_state.m_inlineFormatting.headingLevelOf(p);
    if (!caret || !level || p->text().isEmpty())
        return false;
    const AttributionPtr marker = BlockReader::headingBodyAttrForLevel(*level);
    const AttributedText &text = p->text();
    int count = 0;
    bool whole = false;
    for (const auto &s : text.spans())
        if (s.attribution->sameAs(*marker)) {
            ++count;
            // One span must cover the text from end to end. In a heading of 5 characters a marker
            // over 0 to 3 fails the test and is laid over 0 to 4; two spans that meet in the
            // middle are joined up the same way.
            whole = s.start == 0 && s.end == text.length() - 1;
        }
    // A heading that is already covered sends no edit, so calling this after every keystroke costs
    // no node replacement.
    if (count == 1 && whole)
        return false;
    AttributedText next = TextNodes::cloneAttributedTextKeepingAllSpans(text);
    next.addAttribution(marker, {0, next.length() - 1});
    QVariantMap meta = p->metadata();
    meta.insert(QStringLiteral("qxHeadingLevel"), std::clamp(*level, 1, 6));
    m_state.m_editor->execute(EditRequests{
        std::make_shared<ReplaceNodeRequest>(p->id(), std::make_shared<ParagraphNode>(p->id(), next, meta, p->indent())),
        std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed(DocumentPosition(p->id(), TextNodePosition(*caret, TextAffinity::downstream))),
            SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
    return true;
}

// Lets the character just typed join an inline formula it touches. It looks at one character only,
// the one before the caret, so it is meant to be called after each one typed.
bool Typing::applyStickyInlineMathAtCaretIfNeeded(const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    if (!p || !m_state.m_editor)
        return false;
    const auto caret = caretIn(m_state.currentSelection(), p->id());
    const AttributedText &text = p->text();
    if (!caret || text.isEmpty())
        return false;
    const int a = *caret, b = a - 1;
    static const AttributionPtr math = named(QStringLiteral("math_inline"));
    // A space stays outside the formula, which is how typing gets out of one; a character that is
    // already math needs nothing.
    if (b < 0 || b >= text.length() || QString(text.text().at(b)).trimmed().isEmpty() || text.hasAttributionAt(b, math))
        return false;
    // Either neighbour is enough: with math on 0 to 1 and the caret at 3, the character at 2 joins
    // because 1 is math. The other test covers typing right in front of a formula.
    const bool before = b - 1 >= 0 && text.hasAttributionAt(b - 1, math);
    const bool after = a < text.length() && text.hasAttributionAt(a, math);
    if (!before && !after)
        return false;
    AttributedText next = TextNodes::cloneAttributedTextKeepingAllSpans(text);
    next.addAttribution(math, {b, b});
    m_state.m_editor->execute(EditRequests{
        std::make_shared<ReplaceNodeRequest>(p->id(), std::make_shared<ParagraphNode>(p->id(), next, p->metadata(), p->indent())),
        std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed(DocumentPosition(p->id(), TextNodePosition(a, TextAffinity::downstream))),
            SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
    return true;
}

void Typing::recordRecentEdits(const DocumentChangeLog &log) {
    const qint64 now = m_state.m_clock.nowMs();
    // Old entries are dropped only when a new change arrives, so the register may hold stale ones
    // while nothing is edited. An entry exactly 5000 ms old stays.
    for (auto it = m_recentEdits.begin(); it != m_recentEdits.end();)
        it = now - it.value() > kRecentEditKeepMs ? m_recentEdits.erase(it) : std::next(it);
    for (const auto &c : log.changes())
        if (auto *n = dynamic_cast<const NodeDocumentChange *>(c.get()))
            m_recentEdits.insert(n->nodeId(), now);
}

// Puts the text split off from the title into a new paragraph ahead of the body's first block and
// sets the caret at its start. The suppressed caret and the focus are dealt with first, so they
// apply even when no paragraph has to be added.
void Typing::insertParagraphAtBodyStart(const QString &bodyText, const std::optional<QString> &keptTitle,
                                        const std::optional<QString> &fullTitle) {
    if (!m_state.m_document || !m_state.m_editor)
        return;
    if (m_state.m_ime.caretSuppressed())
        m_state.m_ime.setCaretSuppressed(false);
    if (m_state.viewHooks.requestFocus)
        m_state.viewHooks.requestFocus();
    DocumentNodePtr first;
    // The virtual header and footer are nodes of the document too, and the body starts at the
    // first node that is neither.
    for (const auto &n : m_state.m_document->nodes())
        if (n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId) {
            first = n;
            break;
        }
    if (bodyText.isEmpty()) {
        auto p = nodeAs<ParagraphNode>(first);
        // With no text to move and an empty plain paragraph already waiting, only the caret moves:
        // no node, no undo step, and the Markdown is not marked dirty.
        if (p && p->text().isEmpty() && p->blockType() == QStringLiteral("paragraph")) {
            m_state.m_editor->execute(std::make_shared<ChangeSelectionRequest>(
                DocumentSelection::collapsed(DocumentPosition(p->id(), TextNodePosition(0))), SelectionChangeType::placeCaret,
                SelectionReason::userInteraction));
            return;
        }
    }
    if (m_state.m_history.undoPhase() != UndoPhase::restoring) {
        m_state.m_history.pushHistorySnapshot(QStringLiteral("titleSplit"), true);
        // Must follow the push, since it writes the titles on the top step; undoing the split can
        // then bring back the full title along with the body.
        if (fullTitle && keptTitle && !m_state.m_history.undoStack().empty())
            m_state.m_history.setTopUndoTitles(*fullTitle, *keptTitle);
    }
    const QString id = Editor::createNodeId();
    auto paragraph = std::make_shared<ParagraphNode>(id, AttributedText(bodyText), QVariantMap{{QStringLiteral("blockType"), QStringLiteral("paragraph")}});
    // With no body node the paragraph goes at the end, but in front of a footer: a header and a
    // footer make a count of 2, and the index becomes 1. This relies on the footer being the last
    // node.
    int index = first ? m_state.m_document->getNodeIndexById(first->id()) : m_state.m_document->nodeCount();
    if (!first && m_state.m_document->getNodeById(kVirtualFooterId))
        --index;
    // One batch in this order, because the caret can only be placed in a node that is already in
    // the document.
    m_state.m_editor->execute(EditRequests{std::make_shared<InsertNodeAtIndexRequest>(index, paragraph),
                                   std::make_shared<ChangeSelectionRequest>(
                                       DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(0))),
                                       SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
    m_state.m_drafts.setMdDirty(true);
}

// Finds the start and end that both texts share and replaces only what lies between, so formatting
// outside the change stays put. From "the cat sat" to "the cow sat", 5 characters match in front
// and 4 behind, and "at" is replaced by "ow".
AttributedText replacePlainTextKeepingFormat(const AttributedText &text, const QString &newPlain) {
    const QString &old = text.text();
    if (newPlain == old)
        return text;
    const int shorter = int(std::min(old.size(), newPlain.size()));
    int p = 0;
    while (p < shorter && old.at(p) == newPlain.at(p))
        ++p;
    int s = 0;
    // The limit keeps the shared end from reusing characters of the shared start: from "aa" to
    // "aaa" the start takes both, the end gets none, and one "a" is inserted at 2.
    while (s < shorter - p && old.at(old.size() - 1 - s) == newPlain.at(newPlain.size() - 1 - s))
        ++s;
    return EditorFindReplace::replaceRangeInAttributedText(text, p, int(old.size()) - s,
                                                            newPlain.mid(p, newPlain.size() - s - p), true);
}

// Connects the editor's events to the parts that react to them. Call it once per composer and
// document, since each call adds the listeners again, and only after the owner has set its own
// hooks, because only empty ones are filled here. The lambdas hold this, so the state must live as
// long as they can be called.
void RichDocEditorState::installEditingListeners() {
    if (!m_composer || !m_document)
        return;
    m_composer->selectionNotifier().addListener([this] {
        m_inlineFormatting.syncComposerStylesAtCaret();
        m_inlineFormatting.syncFormattingToController();
        if (m_ghost.ghostHooks.selectionChanged)
            m_ghost.ghostHooks.selectionChanged();
    });
    m_document->addListener([this](const DocumentChangeLog &log) {
        // The edit is recorded before the viewport is told, so whatever reacts to the notice
        // already finds the node in the recent-edit register.
        m_typing.recordRecentEdits(log);
        m_liveText.onDocumentChangedNotifyViewport(log);
    });
    // Hooks the owner did not set itself.
    if (!saveHooks.refreshFooterWordCountThrottled)
        saveHooks.refreshFooterWordCountThrottled = [this](qint64 now) { m_liveText.refreshFooterWordCountThrottled(now); };
    if (!saveHooks.refreshFooterWordCount)
        saveHooks.refreshFooterWordCount = [this] { m_liveText.refreshFooterWordCount(); };
    if (!saveHooks.footerRecountPending)
        saveHooks.footerRecountPending = [this] { return m_liveText.footerRecountPending(); };
    if (!saveHooks.clearFindHits)
        saveHooks.clearFindHits = [this] { m_find.clearSearchHits(); };
    if (!repairHooks.applyStickyInlineMathAtCaretIfNeeded)
        repairHooks.applyStickyInlineMathAtCaretIfNeeded = [this](const DocumentNodePtr &n) {
            return m_typing.applyStickyInlineMathAtCaretIfNeeded(n);
        };
    if (!repairHooks.applyStickyHeadingBodyAtCaretIfNeeded)
        repairHooks.applyStickyHeadingBodyAtCaretIfNeeded = [this](const DocumentNodePtr &n) {
            return m_typing.applyStickyHeadingBodyAtCaretIfNeeded(n);
        };
}

} // namespace zd

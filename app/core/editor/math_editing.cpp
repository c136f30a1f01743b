/*
 * Edits the formulas of a document and converts them between inline and block form. An inline
 * formula is either a placeholder value at a text offset, an object character carrying its source
 * as an attribution, or source text between two isolate markers; a block formula is a paragraph
 * with math_block metadata. Content edits look the node up by id, push a history snapshot, execute
 * editor requests and mark the draft dirty, and several place the caret one frame later. Two press
 * detectors decide when a formula was double-clicked, sharing a timing memo that the dialog's
 * begin and end calls also update.
 */
#include "core/editor/math_editing.h"

#include "core/editor/inline_attributions.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"

#include <QtGlobal>

namespace zd {

using folivane::ChangeSelectionRequest;
using folivane::DocumentPosition;
using folivane::DocumentSelection;
using folivane::ListItemNode;
using folivane::ParagraphNode;
using folivane::SelectionChangeType;
using folivane::TaskNode;
using folivane::TextNode;
using folivane::TextNodePosition;

namespace {

// One such character stands in the text for a whole formula; the source is on the
// MathInlineAttribution covering it.
const QChar kMathObjectChar(0xFFFC);
// The same character opens and closes a run, so the two ends are told apart by search direction
// alone.
const QChar kMathIsolateMarker(0x2066);
// Gives an empty formula block one zero-width character instead of no text at all.
const QString kMathEmptyBlockText = QString(QChar(0x200B));

// Compares the exact type, so placeholders of other kinds are turned away before value() is called
// on them.
bool isMathPlaceholderValue(const QVariant &value) {
    return value.metaType() == QMetaType::fromType<InlineMathPlaceholder>();
}

// The same block with another text: tasks keep their state and indent, list items their type
// and indent, paragraphs their metadata; other node classes are not rebuilt.
DocumentNodePtr mathRebuiltTextNode(const DocumentNodePtr &node, const AttributedText &text) {
    // The id is kept, so a caret or a lookup by id still finds the block after the replacement. A
    // null result makes replaceTextNode give up before it has touched history or document.
    if (const auto task = nodeAs<TaskNode>(node))
        return std::make_shared<TaskNode>(task->id(), text, task->isComplete(), QVariantMap(), task->indent());
    if (const auto item = nodeAs<ListItemNode>(node))
        return std::make_shared<ListItemNode>(item->id(), item->type(), text, QVariantMap(), item->indent());
    if (const auto paragraph = nodeAs<ParagraphNode>(node))
        return std::make_shared<ParagraphNode>(paragraph->id(), text, paragraph->metadata(), paragraph->indent());
    return nullptr;
}

// Has to accept the same classes as mathRebuiltTextNode. convertInlinePlaceholderToBlock relies on
// it: for a class that can't be rebuilt, the placeholder would stay while its block copy was
// inserted.
bool isFormulaHolderBlock(const DocumentNodePtr &node) {
    return nodeAs<TaskNode>(node) || nodeAs<ParagraphNode>(node) || nodeAs<ListItemNode>(node);
}

// A block that can take an inline formula: a text block that is no block of its own kind
// (math, code, caption and the other custom blocks keep their text as it is).
bool takesInlineFormula(const DocumentNodePtr &node) {
    if (!nodeAs<TextNode>(node) || node->id() == kVirtualHeaderId || node->id() == kVirtualFooterId)
        return false;
    if (BlockClassification::isBlockForComposition(node) || BlockClassification::isCodeBlockNode(node))
        return false;
    // The mere presence of the qxBlockType key is enough to refuse a block, whatever its value.
    return !node->metadata().contains(QStringLiteral("qxBlockType")) && node->blockType() != u"math_block";
}

// The pointer is borrowed from an attribution on the text, so it must not be used after that
// attribution is gone. Null means the character carries no formula.
const MathInlineAttribution *mathAttributionAt(const AttributedText &text, int offset) {
    for (const AttributionPtr &a : text.getAllAttributionsAt(offset))
        if (const auto *math = attrAs<MathInlineAttribution>(a))
            return math;
    return nullptr;
}

} // namespace

QString MathEditing::inlineCleaned(const QString &latex) {
    QString out = latex;
    // Carriage returns go first, so a CR LF pair ends up as one space: "a", CR, LF, "b" becomes "a
    // b".
    out.remove(QLatin1Char('\r'));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

// Both keys are set because readers look at either one: takesInlineFormula, for instance, refuses
// a block on qxBlockType or on its block type.
QVariantMap MathEditing::mathBlockMetadata() {
    return {{QStringLiteral("blockType"), QStringLiteral("math_block")},
            {QStringLiteral("qxBlockType"), QStringLiteral("math_block")}};
}

// Gives nothing for an unknown node, an offset without a placeholder, or a placeholder of another
// kind, so callers can use it as the test for a formula being there.
std::optional<InlineMathRef> MathEditing::placeholderAt(const QString &nodeId, int offset) const {
    const auto node = nodeAs<TextNode>(m_state.tryGetNodeById(nodeId));
    if (!node)
        return std::nullopt;
    const auto it = node->text().placeholders().constFind(offset);
    if (it == node->text().placeholders().constEnd() || !isMathPlaceholderValue(*it))
        return std::nullopt;
    return InlineMathRef{nodeId, offset, it->value<InlineMathPlaceholder>().latex};
}

// Edits made since the reference was taken can shift its offset or move the formula to another
// block. The recorded place is tried first, then the document is searched in order for the same
// source. With two equal formulas the first one in the document is returned.
std::optional<InlineMathRef> MathEditing::findInlinePlaceholder(const InlineMathRef &ref) const {
    if (const auto here = placeholderAt(ref.nodeId, ref.offset); here && here->latex == ref.latex)
        return here;
    const auto *document = m_state.tryGetDocumentOrNull();
    if (!document)
        return std::nullopt;
    for (int i = 0; i < document->nodeCount(); ++i) {
        const auto node = nodeAs<TextNode>(document->getNodeAt(i));
        if (!node)
            continue;
        const auto &placeholders = node->text().placeholders();
        for (auto it = placeholders.constBegin(); it != placeholders.constEnd(); ++it)
            if (isMathPlaceholderValue(*it) && it->value<InlineMathPlaceholder>().latex == ref.latex)
                return InlineMathRef{node->id(), it.key(), ref.latex};
    }
    return std::nullopt;
}

// Finds a double press on a formula. The first press is remembered; a second one within
// kDoublePressMs leaves a pending tap for takePendingMathPlaceholderTap to collect.
void MathEditing::onInlineMathPointerDown(const InlineMathRef &placeholder, qint64 nowMs) {
    const auto &last = m_memo.lastMathPointerDown;
    // A press on a formula with different source starts a new pair. The source is compared as well
    // as the place, so a formula whose offset moved between the two presses still counts as the
    // same one.
    if (last && !(*last == placeholder) && last->latex != placeholder.latex) {
        m_memo.lastMathPointerDownMs = nowMs;
        m_memo.lastMathPointerDown = placeholder;
        return;
    }
    if (last && nowMs - m_memo.lastMathPointerDownMs < MathEditingMemo::kDoublePressMs) {
        // The pair is used up before the guard below is tested, so a third quick press begins a
        // new pair instead of completing a second one.
        m_memo.lastMathPointerDownMs = 0;
        m_memo.lastMathPointerDown.reset();
        // Presses that arrive just after the dialog closed are swallowed, so they don't open it
        // again.
        if (nowMs - m_memo.lastMathDialogClosedMs < MathEditingMemo::kReopenGuardMs)
            return;
        m_memo.pendingMathPlaceholderTap = placeholder;
        return;
    }
    m_memo.lastMathPointerDownMs = nowMs;
    m_memo.lastMathPointerDown = placeholder;
}

std::optional<InlineMathRef> MathEditing::takePendingMathPlaceholderTap() {
    auto pending = std::move(m_memo.pendingMathPlaceholderTap);
    // Moving from an optional leaves it engaged, so without this reset the same tap would be
    // handed out again on the next call.
    m_memo.pendingMathPlaceholderTap.reset();
    return pending;
}

// Finds a double click from caret positions instead of pointer events. The first call with the
// caret beside a formula records a candidate and returns nothing; a later call within
// kDoublePressMs, with the selection still touching that block, returns the formula.
std::optional<InlineMathRef> MathEditing::checkInlineMathPlaceholderClick(qint64 nowMs) {
    if (m_memo.inlineMathDialogOpen || m_state.open().isOpening())
        return std::nullopt;
    if (nowMs - m_memo.lastMathDialogClosedMs < MathEditingMemo::kReopenGuardMs)
        return std::nullopt;
    // Typing moves the caret too, so a caret beside a formula shortly after input is not taken for
    // a click.
    if (const auto input = m_state.input().lastUserInputAt(); input && nowMs - *input < MathEditingMemo::kTypingGuardMs)
        return std::nullopt;
    const auto selection = m_state.caretGuards().getCurrentSelection();
    if (!selection)
        return std::nullopt;
    // Must run before the collapsed test: the second click of a double click may select a range,
    // and either end of that range in the candidate's block is enough.
    if (const auto &candidate = m_memo.mathClickCandidate;
        candidate && nowMs - candidate->atMs < MathEditingMemo::kDoublePressMs &&
        (selection->base().nodeId() == candidate->nodeId || selection->extent().nodeId() == candidate->nodeId)) {
        if (const auto formula = placeholderAt(candidate->nodeId, candidate->offset)) {
            // The formula found is already a copy of its own, so clearing the candidate it was
            // looked up through does not affect it.
            m_memo.mathClickCandidate.reset();
            return formula;
        }
    }
    if (!selection->isCollapsed())
        return std::nullopt;
    const DocumentPosition &caret = selection->extent();
    if (!caret.nodePosition().isText() || !nodeAs<TextNode>(m_state.tryGetNodeById(caret.nodeId())))
        return std::nullopt;
    // The caret can stand on either side of a formula. At offset 4 the placeholder at 4 is tried
    // first, then the one at 3.
    const int b = caret.nodePosition().asText().offset();
    std::optional<InlineMathRef> beside = placeholderAt(caret.nodeId(), b);
    if (!beside && b >= 1)
        beside = placeholderAt(caret.nodeId(), b - 1);
    if (beside)
        m_memo.mathClickCandidate = MathEditingMemo::Candidate{nowMs, beside->nodeId, beside->offset};
    else
        m_memo.mathClickCandidate.reset();
    return std::nullopt;
}

// Returns false while a dialog is already open, in which case the caller must not open one. Each
// true result needs an endInlineDialog call, or checkInlineMathPlaceholderClick keeps returning
// nothing.
bool MathEditing::beginInlineDialog() {
    if (m_memo.inlineMathDialogOpen)
        return false;
    m_memo.inlineMathDialogOpen = true;
    return true;
}

void MathEditing::endInlineDialog(qint64 nowMs) {
    m_memo.inlineMathDialogOpen = false;
    // The closing time feeds the reopen guard in both press detectors.
    m_memo.lastMathDialogClosedMs = nowMs;
}

// Must be called before the edit it belongs to. While m_skipSnapshots is set it pushes nothing,
// which lets a conversion made of several edits keep a single snapshot.
void MathEditing::snapshotBefore(const QString &reason) {
    // The history keeps the state before each edit; none while a restore runs.
    if (!restoring() && !m_skipSnapshots)
        m_state.history().pushHistorySnapshot(reason);
}

// The caller must have checked that the editor exists. The node is rebuilt first, so a refusal
// returns false with no snapshot pushed. After that the order matters: snapshot before the
// request, and the draft emitted last, when the document already holds the new text.
bool MathEditing::replaceTextNode(const DocumentNodePtr &node, const QString &nodeId, const AttributedText &text,
                                   const QString &reason) {
    const DocumentNodePtr rebuilt = mathRebuiltTextNode(node, text);
    if (!rebuilt)
        return false;
    snapshotBefore(reason);
    m_state.editor()->execute(std::make_shared<folivane::ReplaceNodeRequest>(nodeId, rebuilt));
    m_state.drafts().setMdDirty(true);
    m_state.rebuild();
    m_state.drafts().emitDraftNowFromDoc(reason);
    return true;
}

void MathEditing::placeCaretAfterFrame(const QString &nodeId, int offset) {
    RichDocEditorState *state = &m_state;
    // The callback holds the node id and not the node, and looks everything up again, because the
    // editor or the block may be gone by the time the frame has passed.
    m_state.afterFrame([state, nodeId, offset] {
        if (!state->mounted() || !state->editor())
            return;
        const auto node = nodeAs<TextNode>(state->tryGetNodeById(nodeId));
        if (!node)
            return;
        // Callers pass the position after the formula, which lies past the end when a formula in
        // last place was just removed: offset 4 in a text of length 5 asks for 5, and the
        // remaining length of 4 caps it.
        const int at = std::clamp(offset, 0, node->text().length());
        state->editor()->execute(std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed(DocumentPosition(nodeId, TextNodePosition(at))), SelectionChangeType::placeCaret,
            folivane::SelectionReason::userInteraction));
    });
}

// Empty source removes the formula from the text, any other replaces its source in place. Nothing
// happens when the offset holds no formula placeholder.
void MathEditing::replaceInlineMathPlaceholderContent(int offset, const QString &latex, const QString &nodeId) {
    const DocumentNodePtr node = m_state.tryGetNodeById(nodeId);
    const auto textNode = nodeAs<TextNode>(node);
    if (!textNode || !m_state.editor())
        return;
    const AttributedText &old = textNode->text();
    const auto it = old.placeholders().constFind(offset);
    if (it == old.placeholders().constEnd() || !isMathPlaceholderValue(*it))
        return;
    AttributedText text;
    if (latex.isEmpty()) {
        text = old.removeRegion(offset, offset + 1);
    } else {
        // A placeholder takes up one offset, so swapping the value under the same key moves
        // nothing, and the old text and spans can be reused as they are.
        QMap<int, QVariant> placeholders = old.placeholders();
        placeholders.insert(offset, mathPlaceholder(latex));
        text = AttributedText(old.text(), old.spans(), placeholders);
    }
    if (replaceTextNode(node, nodeId, text, QStringLiteral("editMathInlinePH")))
        placeCaretAfterFrame(nodeId, offset + 1);
}

void MathEditing::convertInlinePlaceholderToBlock(int offset, const QString &latex, const QString &nodeId) {
    const DocumentNodePtr node = m_state.tryGetNodeById(nodeId);
    const auto *document = m_state.tryGetDocumentOrNull();
    // Everything that could stop the first half is tested up front, because the second half
    // inserts the block without checking whether the placeholder was really removed.
    if (!isFormulaHolderBlock(node) || !document || !placeholderAt(nodeId, offset))
        return;
    const int index = document->getNodeIndexById(nodeId);
    if (index < 0)
        return;
    // One undo step for both halves.
    snapshotBefore(QStringLiteral("convertToMathBlock"));
    // The earlier value is put back afterwards instead of plain false, so a caller that had
    // already turned snapshots off keeps them off.
    const bool skipping = m_skipSnapshots;
    m_skipSnapshots = true;
    // Empty source is what removes the placeholder. The node is replaced under the same id and in
    // the same place, so index + 1 is still the position right below it.
    replaceInlineMathPlaceholderContent(offset, QString(), nodeId);
    insertBlockMathAtIndex(index + 1, latex);
    m_skipSnapshots = skipping;
}

// Inserts the formula block and an empty paragraph after it, so there is a text line below the
// formula for the caret to go to. Its own snapshot has no effect when a conversion has already
// taken one.
void MathEditing::insertBlockMathAtIndex(int index, const QString &latex) {
    if (!m_state.editor())
        return;
    const QString mathId = folivane::Editor::createNodeId();
    const QString emptyId = folivane::Editor::createNodeId();
    snapshotBefore(QStringLiteral("convertToMathBlock"));
    // The second index counts on the first insertion having happened, so the two requests have to
    // stay in this order.
    m_state.editor()->execute(folivane::EditRequests{
        std::make_shared<folivane::InsertNodeAtIndexRequest>(
            index, std::make_shared<ParagraphNode>(mathId, AttributedText(latex.isEmpty() ? kMathEmptyBlockText : latex),
                                                   mathBlockMetadata())),
        std::make_shared<folivane::InsertNodeAtIndexRequest>(
            index + 1, std::make_shared<ParagraphNode>(emptyId, AttributedText(kMathEmptyBlockText)))});
    m_state.drafts().setMdDirty(true);
    m_state.rebuild();
    RichDocEditorState *state = &m_state;
    // The caret goes into the empty paragraph, and the draft is emitted after that, so this edit's
    // draft comes one frame later than the edit itself.
    m_state.afterFrame([state, emptyId] {
        if (!state->mounted() || !state->editor())
            return;
        if (state->tryGetNodeById(emptyId))
            state->editor()->execute(std::make_shared<ChangeSelectionRequest>(
                DocumentSelection::collapsed(DocumentPosition(emptyId, TextNodePosition(0))),
                SelectionChangeType::placeCaret, folivane::SelectionReason::userInteraction));
        state->caretGuards().ensureFocus();
        state->drafts().emitDraftNowFromDoc(QStringLiteral("convertToMathBlock"));
    });
}

// Handles the two forms that keep the formula in the text itself: an object character with an
// attribution, and source between isolate markers. Placeholder formulas go through
// replaceInlineMathPlaceholderContent.
void MathEditing::replaceInlineMathContent(int offset, const QString &latex, const QString &nodeId) {
    const DocumentNodePtr node = m_state.tryGetNodeById(nodeId);
    const auto textNode = nodeAs<TextNode>(node);
    if (!textNode || !m_state.editor())
        return;
    const AttributedText &old = textNode->text();
    const QString &plain = old.text();
    if (offset < 0 || offset >= plain.size())
        return;
    if (plain.at(offset) == kMathObjectChar) {
        if (const MathInlineAttribution *current = mathAttributionAt(old, offset)) {
            AttributedText text = old;
            // The old attribution is removed by its own source before the new one is added;
            // otherwise the character would carry two formulas. Attribution ranges include both
            // ends, so {offset, offset} is a single character.
            text.removeAttribution(folivane::makeAttribution<MathInlineAttribution>(current->latex()), {offset, offset});
            // An emptied formula leaves nothing behind: its character goes with it.
            if (latex.isEmpty())
                text = text.removeRegion(offset, offset + 1);
            else
                text.addAttribution(folivane::makeAttribution<MathInlineAttribution>(latex), {offset, offset});
            if (replaceTextNode(node, nodeId, text, QStringLiteral("editMathInline")))
                placeCaretAfterFrame(nodeId, offset + 1);
            return;
        }
    }
    // The marker form: the source between two isolate markers.
    const int open = plain.lastIndexOf(kMathIsolateMarker, offset);
    if (open < 0)
        return;
    // The opening marker is the nearest one at or before the offset, and the closing marker is the
    // next one after it. When either is missing the text is left alone.
    const int close = plain.indexOf(kMathIsolateMarker, open + 1);
    if (close < 0)
        return;
    // Spans and placeholders outside the source move with the change in length.
    AttributedText text = old.removeRegion(open + 1, close).insertString(open + 1, latex);
    // Where the closing marker sits after the edit: with the opening marker at 1 and a new source
    // of two characters it is 1 + 1 + 2 = 4.
    const int end = open + 1 + int(latex.size());
    if (end < text.length()) {
        const AttributionPtr run = named(QStringLiteral("math_inline"));
        const AttributionPtr marker = named(QStringLiteral("inline_code_marker"));
        // Both attributions are cleared over the whole run and set again, so the inserted source
        // ends up with the same styling whatever it picked up from its neighbours. The run covers
        // both markers, while the marker attribution covers just the two marker characters.
        text.removeAttribution(run, {open, end});
        text.removeAttribution(marker, {open, end});
        text.addAttribution(run, {open, end});
        text.addAttribution(marker, {open, open});
        text.addAttribution(marker, {end, end});
    }
    replaceTextNode(node, nodeId, text, QStringLiteral("editMathInline"));
}

void MathEditing::convertInlineMathToBlock(int offset, const QString &latex, const QString &nodeId) {
    const DocumentNodePtr node = m_state.tryGetNodeById(nodeId);
    const auto *document = m_state.tryGetDocumentOrNull();
    if (!isFormulaHolderBlock(node) || !document || !m_state.editor())
        return;
    // Index and length are read before the deletion; the new block then goes right after the block
    // the formula came from.
    const int index = document->getNodeIndexById(nodeId);
    const int length = nodeAs<TextNode>(node)->text().length();
    if (index < 0 || offset < 0 || offset >= length)
        return;
    snapshotBefore(QStringLiteral("convertToMathBlock"));
    m_state.editor()->execute(std::make_shared<folivane::DeleteContentRequest>(folivane::DocumentRange(
        DocumentPosition(nodeId, TextNodePosition(offset)), DocumentPosition(nodeId, TextNodePosition(offset + 1)))));
    const bool skipping = m_skipSnapshots;
    // The snapshot above already holds the state before the deletion, so the one in
    // insertBlockMathAtIndex is suppressed and a single undo step covers both changes.
    m_skipSnapshots = true;
    insertBlockMathAtIndex(index + 1, latex);
    m_skipSnapshots = skipping;
}

void MathEditing::replaceBlockMathContent(const QString &latex, const QString &nodeId) {
    const auto paragraph = nodeAs<ParagraphNode>(m_state.tryGetNodeById(nodeId));
    if (!paragraph || !m_state.editor())
        return;
    // The block keeps what else it carries (its alignment, its section).
    QVariantMap metadata = paragraph->metadata();
    // Inserting a map overwrites equal keys and keeps the others, so the block is marked as math
    // again without losing the rest of its metadata.
    metadata.insert(mathBlockMetadata());
    snapshotBefore(QStringLiteral("editMathBlock"));
    m_state.editor()->execute(std::make_shared<folivane::ReplaceNodeRequest>(
        nodeId, std::make_shared<ParagraphNode>(nodeId, AttributedText(latex.isEmpty() ? kMathEmptyBlockText : latex), metadata,
                                                paragraph->indent())));
    m_state.drafts().setMdDirty(true);
    m_state.rebuild();
    m_state.drafts().emitDraftNowFromDoc(QStringLiteral("editMathBlock"));
    RichDocEditorState *state = &m_state;
    m_state.afterFrame([state, nodeId] {
        const auto *document = state->tryGetDocumentOrNull();
        if (!state->mounted() || !state->editor() || !document)
            return;
        // The index is looked up again after the frame, since blocks may have moved. The caret
        // goes to the start of the following block; when there is none, or it is not a text block
        // or is the virtual footer, the caret stays where it is.
        const int index = document->getNodeIndexById(nodeId);
        if (index < 0 || index + 1 >= document->nodeCount())
            return;
        const DocumentNodePtr next = document->getNodeAt(index + 1);
        if (!nodeAs<TextNode>(next) || next->id() == kVirtualFooterId)
            return;
        state->editor()->execute(std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed(DocumentPosition(next->id(), TextNodePosition(0))), SelectionChangeType::placeCaret,
            folivane::SelectionReason::userInteraction));
    });
}

void MathEditing::convertBlockMathToInline(const QString &latex, const QString &nodeId) {
    const auto *document = m_state.tryGetDocumentOrNull();
    if (!document || !m_state.editor() || !nodeAs<ParagraphNode>(m_state.tryGetNodeById(nodeId)))
        return;
    // Tested before anything is changed: the block is deleted further down, and without the hook
    // its formula would have nowhere to go.
    if (!m_hooks.insertMathInlineAtCaret) {
        qWarning("[MathEditing] no inline formula insertion: the math block %s stays", qPrintable(nodeId));
        return;
    }
    const int index = document->getNodeIndexById(nodeId);
    if (index < 0)
        return;
    // Both neighbours are fetched before the deletion, while index still points at the math block.
    const DocumentNodePtr before = index > 0 ? document->getNodeAt(index - 1) : nullptr;
    const DocumentNodePtr after = index + 1 < document->nodeCount() ? document->getNodeAt(index + 1) : nullptr;
    folivane::EditRequests requests{std::make_shared<folivane::DeleteNodeRequest>(nodeId)};
    std::optional<DocumentPosition> caret;
    // The end of the block above is preferred, then the start of the block below.
    if (before && takesInlineFormula(before)) {
        caret = DocumentPosition(before->id(), TextNodePosition(nodeAs<TextNode>(before)->text().length()));
    } else if (after && takesInlineFormula(after)) {
        caret = DocumentPosition(after->id(), TextNodePosition(0));
    } else {
        // No text beside the block: the formula takes a new paragraph of its own where the
        // block stood, so it is never lost.
        const QString id = folivane::Editor::createNodeId();
        // The deletion comes first in the list, so index is then the gap the math block left and
        // the new paragraph fills exactly that place.
        requests.push_back(std::make_shared<folivane::InsertNodeAtIndexRequest>(
            index, std::make_shared<ParagraphNode>(id, AttributedText(QString()))));
        caret = DocumentPosition(id, TextNodePosition(0));
    }
    snapshotBefore(QStringLiteral("convertMathBlockToInline"));
    m_state.editor()->execute(requests);
    m_state.drafts().setMdDirty(true);
    // The hook receives the source but no position, so the caret has to be in place before it is
    // called. The block is already deleted by then, and the snapshot taken above holds it for
    // undo.
    m_state.caretGuards().setSelection(DocumentSelection::collapsed(*caret));
    m_hooks.insertMathInlineAtCaret(latex);
}

void MathEditing::setMathBlockAlign(const QString &nodeId, const QString &align) {
    if (!m_state.editor() || !nodeAs<ParagraphNode>(m_state.tryGetNodeById(nodeId)))
        return;
    // The names left and right are matched exactly; any other value, an empty one included,
    // centres the block.
    const folivane::TextAlignment alignment = align == u"left"    ? folivane::TextAlignment::left
                                              : align == u"right" ? folivane::TextAlignment::right
                                                                  : folivane::TextAlignment::center;
    m_state.editor()->execute(std::make_shared<folivane::ChangeParagraphAlignmentRequest>(nodeId, alignment));
}

} // namespace zd

/*
 * Joins the block drag controller to the rich editor: it tells the controller which blocks move
 * together and what lies under the pointer, and passes finished drops on to the move and drop
 * helpers. Drags of a section pill or of a card pulled off its board are fed into the same
 * controller from here. Three records live across calls: the dragged group, kept until its
 * selection is restored after the drag, the card being pulled out, and the recent card drops whose
 * grip gap may still be corrected. Controller and session are both made on first use, and a
 * controller listener updates the highlight, the hint and the selection.
 */
#include "views/editor/block_drag_session.h"

#include "core/editor/block_selection.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_membership.h"
#include "core/editor/whole_block_selection.h"
#include "views/editor/free_region_queries.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/section_rows.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cmath>

namespace zd {

using folivane::DocumentPosition;
using folivane::DocumentSelection;
using folivane::MutableDocument;

namespace {

// How long after a drop the card's grip may still be corrected, and the slack of a stored box.
constexpr qint64 kDropGapWindowMs = 1500;
// A difference of exactly 0.5 still counts as the same place.
constexpr double kBoxSlack = 0.5;

// Compares position and width; the height plays no part in whether a card counts as moved.
bool boxesDiffer(const FreeCardBox &a, const FreeCardBox &b) {
    return std::abs(a.x() - b.x()) > kBoxSlack || std::abs(a.y() - b.y()) > kBoxSlack || std::abs(a.w() - b.w()) > kBoxSlack;
}

} // namespace

BlockDragSession::BlockDragSession(RichDocEditor &editor) : m_editor(editor) {}

BlockDragSession::~BlockDragSession() { dispose(); }

// Also run by the destructor, so it may run twice on one session. The member is tested directly,
// because controller() would make one just to dispose of it.
void BlockDragSession::dispose() {
    m_cardDragOut.reset();
    if (m_controller)
        m_controller->dispose();
}

RichDocEditorState &BlockDragSession::editorState() const { return m_editor.state(); }

// The listeners are added here, right after the controller is made, so they can use m_controller
// without a null test. Methods that merely ask about a drag test m_controller instead of calling
// this, and so do not create it.
BlockDragController &BlockDragSession::controller() {
    if (!m_controller) {
        m_controller = std::make_unique<BlockDragController>(*this, m_layout, m_moves, &editorState().clock());
        m_controller->addListener([this] { syncSectionDropHighlight(); });
        m_controller->addListener([this] { onBlockDragStateForHint(); });
        m_controller->addListener([this] { reselectDraggedGroup(); });
    }
    return *m_controller;
}

// ---- listeners

void BlockDragSession::syncSectionDropHighlight() {
    const auto &drop = m_controller->sectionDrop();
    // Without a running drag the value is none, which puts out the highlight on the first notice
    // after a drop or cancel.
    m_dropTargetSection.set(m_controller->isDragging() && drop ? std::optional(drop->sectionId) : std::nullopt);
}

void BlockDragSession::onBlockDragStateForHint() {
    if (m_controller->isDragging() && m_hintVisible)
        dismissBlockDragHint();
}

void BlockDragSession::dismissBlockDragHint() {
    if (m_hintDismissed)
        return;
    // Both flags are set before the callback, so a call made from inside it returns at once and
    // the hint is reported a single time.
    m_hintDismissed = true;
    m_hintVisible = false;
    if (onBlockDragHintShown)
        onBlockDragHintShown();
}

void BlockDragSession::reselectDraggedGroup() {
    // Runs on each notice of the controller, but goes on only when a group is recorded and no drag
    // is running.
    if (!m_draggedGroup || m_controller->isDragging())
        return;
    // The group is taken out before the selection changes, so a further notice finds nothing left
    // to do. It is given up even if the restoring fails below.
    const QStringList group = *std::exchange(m_draggedGroup, std::nullopt);
    const MutableDocument *doc = editorState().tryGetDocumentOrNull();
    auto *composer = editorState().composer();
    if (!doc || !composer)
        return;
    // Starts with an empty range that each block widens: indices 7, 5 and 6 end as low 5 and high
    // 7. If a block of the group is no longer in the document, the selection is left alone.
    int low = doc->nodeCount(), high = -1;
    for (const QString &id : group) {
        const int i = doc->getNodeIndexById(id);
        if (i < 0)
            return;
        low = std::min(low, i);
        high = std::max(high, i);
    }
    // Still -1 when the group was empty; getNodeAt must not be asked for it.
    if (high < 0)
        return;
    const auto first = doc->getNodeAt(low), last = doc->getNodeAt(high);
    const DocumentSelection span(DocumentPosition(first->id(), first->beginningPosition()),
                                 DocumentPosition(last->id(), last->endPosition()));
    const auto whole = wholeBlocksSelection(*doc, span);
    // Setting an equal selection again is avoided, so nothing is told of a change that did not
    // happen.
    if (whole && editorState().caretGuards().getCurrentSelection() != *whole)
        composer->setSelectionWithReason(*whole, folivane::SelectionReason::userInteraction);
}

// ---- the editor's answers to the drag

std::optional<DragMoveAdjustment> BlockDragSession::adjustDragMove(const QStringList &ids, int targetIndex) {
    // The move engine decides and its plan is repacked in the controller's type; no plan is passed
    // on as none.
    const auto plan = moves().adjustDragMove(ids, targetIndex);
    if (!plan)
        return std::nullopt;
    return DragMoveAdjustment{plan->ids, plan->target, plan->resolved};
}

bool BlockDragSession::commitDragMove(const QStringList &ids, int targetIndex) {
    return moves().commitDragMove(ids, targetIndex);
}

QStringList BlockDragSession::dragGroupFor(const QString &nodeId) {
    // An empty list means there is no group. The record of an earlier drag is cleared first, so
    // none of the early returns leaves an old group behind.
    m_draggedGroup.reset();
    if (m_cardDragOut)
        return {};
    const MutableDocument *doc = editorState().tryGetDocumentOrNull();
    const auto selection = editorState().caretGuards().getCurrentSelection();
    // A caret, or a selection inside one block, does not make a group; at least two blocks must be
    // touched.
    if (!doc || !selection || selection->isCollapsed() || selection->base().nodeId() == selection->extent().nodeId())
        return {};
    const QStringList ids = BlockMoveEngine::getSelectedBodyNodeIds(*doc, selection);
    // A handle outside the selected blocks does not drag the selection along.
    if (ids.size() < 2 || !ids.contains(nodeId))
        return {};
    // One member of a free section among the blocks is enough to rule out the group.
    if (const SectionRowState *rows = m_editor.sectionRowState())
        for (const QString &id : ids)
            if (rows->freeSectionMembers.contains(id))
                return {};
    // Kept for reselectDraggedGroup, and for onBlockHandleTap, which leaves the selection alone
    // for a block of this group.
    m_draggedGroup = ids;
    return ids;
}

std::optional<BlockHit> BlockDragSession::hitTestNodeAt(QPointF globalPoint) { return m_layout.hitTestNodeAt(globalPoint); }

void BlockDragSession::onBlockHandleTap(const QString &nodeId) {
    if (m_draggedGroup && m_draggedGroup->contains(nodeId))
        return;
    const MutableDocument *doc = editorState().tryGetDocumentOrNull();
    auto *composer = editorState().composer();
    const DocumentNodePtr node = doc ? doc->getNodeById(nodeId) : nullptr;
    if (!node || !composer)
        return;
    const auto current = editorState().caretGuards().getCurrentSelection();
    std::optional<DocumentSelection> selection;
    // Asks for the keys held right now, as no event is passed in. If there is nothing to extend,
    // the selection stays empty and the block is selected alone below.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
        selection = extendWholeBlocksTo(*doc, current, nodeId);
    if (!selection)
        selection = DocumentSelection(DocumentPosition(nodeId, node->beginningPosition()),
                                      DocumentPosition(nodeId, node->endPosition()));
    if (current != *selection)
        composer->setSelectionWithReason(*selection, folivane::SelectionReason::userInteraction);
    // Runs even when the selection was already right, since the focus may be elsewhere.
    editorState().caretGuards().focusEditorForBlockSelection();
}

void BlockDragSession::onSectionDrop(const QString &nodeId, const SectionDropTarget &target) {
    drops().onSectionDrop(nodeId, target);
}

void BlockDragSession::onSideDrop(const QStringList &ids, const SideDropTarget &target) { drops().onSideDrop(ids, target); }

std::optional<SectionDropTarget> BlockDragSession::sectionDropAt(const QString &nodeId, QPointF globalPoint) {
    return drops().sectionDropAt(nodeId, globalPoint);
}

std::optional<SideDropTarget> BlockDragSession::sideDropAt(const QStringList &ids, QPointF globalPoint) {
    return drops().sideDropAt(ids, globalPoint);
}

bool BlockDragSession::dropGapAllowedBefore(const QString &nodeId) const {
    folivane::FolivaneView *view = m_editor.editorView();
    // Without a view there is no layout to ask, and the answer is no.
    return view && FreeRegionQueries(view->documentLayout()).isStandaloneRow(nodeId);
}

// ---- geometry

std::optional<QRectF> BlockDragSession::nodeGlobalRect(const QString &nodeId) const { return m_layout.globalRectOf(nodeId); }

std::optional<BlockHit> BlockDragSession::hitTestNodeAt(QPointF globalPoint) const { return m_layout.hitTestNodeAt(globalPoint); }

std::optional<double> BlockDragSession::pointerY() const {
    if (!m_controller || !m_controller->isDragging())
        return std::nullopt;
    return m_controller->currentPosition().y();
}

double BlockDragSession::lastLayoutWidth() const {
    const SectionRowState *rows = m_editor.sectionRowState();
    // Zero stands for a width not known because there is no row state.
    return rows ? rows->lastLayoutWidth : 0;
}

bool BlockDragSession::isGroupedSection(const QString &headerId) const {
    const SectionRowState *rows = m_editor.sectionRowState();
    return rows && rows->groupedSections.contains(headerId);
}

std::optional<std::pair<FreeCardBox, QString>>
BlockDragSession::freeSectionDropBoxAt(QPointF globalPoint, const std::optional<QString> &excluded, QPointF grab,
                                       QPointF displayOffset, double w) const {
    folivane::FolivaneView *view = m_editor.editorView();
    if (!view)
        return std::nullopt;
    // The layout works in document coordinates, so the point goes from global to viewport and then
    // through the scrolling into the document.
    const QPointF doc = view->viewportToDocument(view->viewport()->mapFromGlobal(globalPoint));
    // The card's corner lies the grab back from the pointer.
    return FreeRegionQueries(view->documentLayout()).freeSectionDropBoxAt(doc, excluded, displayOffset, -grab, w);
}

bool BlockDragSession::showsFreeBoards() const { return m_editor.editorView() != nullptr; }

// ---- the section pill

void BlockDragSession::onSectionPillDragStart(const QString &headerId, QPointF globalPosition, bool) {
    // The pill stands for its section's header block, which is the block dragged. A start during a
    // running drag is ignored.
    if (!controller().isDragging())
        controller().startDrag(headerId, globalPosition);
}

void BlockDragSession::onSectionPillDragMove(QPointF globalPosition) { controller().dragMoveExternal(globalPosition); }
void BlockDragSession::onSectionPillDragEnd() { controller().dragEndExternal(); }
void BlockDragSession::onSectionPillDragCancel() { controller().cancelDrag(); }

// ---- a card pulled off its board

void BlockDragSession::onCardDragOutside(const QString &sectionId, const QString &cardId,
                                          std::optional<QPointF> globalPosition, QPointF grabOffset) {
    // No position means the card is no longer outside its board. The drag is cancelled only if a
    // card started it, so another drag is not ended by mistake.
    if (!globalPosition) {
        if (m_cardDragOut) {
            m_cardDragOut.reset();
            controller().cancelDrag();
        }
        return;
    }
    if (!m_cardDragOut) {
        const MutableDocument *doc = editorState().tryGetDocumentOrNull();
        const auto run = doc ? SectionMembership(*doc).freeCardRunContaining(cardId) : std::nullopt;
        // Nothing is recorded for a card without a run or while another drag is on, so the later
        // drop call finds no record and does nothing.
        if (!run || controller().isDragging())
            return;
        // The record is set before the drag starts, so that dragGroupFor, when asked about this
        // card, sees it and answers with no group.
        m_cardDragOut = CardDragOut{grabOffset, sectionId, cardId, withCaptionPairs(*doc, *run)};
        controller().startDrag(cardId, *globalPosition);
    }
    // While the pointer is still over the board, the drop target is looked for just above or
    // below it, in the flow around the board.
    std::optional<double> probeY;
    if (folivane::FolivaneView *view = m_editor.editorView())
        if (const auto region = FreeRegionQueries(view->documentLayout()).regionOf(sectionId)) {
            // The region is in document coordinates; it must be brought to the viewport and then
            // to the screen to be compared with the pointer.
            const QRectF shown = view->documentToViewport(region->geometry().region);
            const QRectF board(view->viewport()->mapToGlobal(shown.topLeft()), shown.size());
            // The nearer edge wins. For a board from 100 to 500, a pointer at 180 is 80 from the
            // top and probes at 99; one at 400 probes at 501. At equal distance it is the lower
            // edge. Off the board there is no probe height.
            if (board.contains(*globalPosition))
                probeY = globalPosition->y() - board.top() < board.bottom() - globalPosition->y() ? board.top() - 1
                                                                                                 : board.bottom() + 1;
        }
    controller().dragMoveExternal(*globalPosition, probeY);
}

void BlockDragSession::onCardDropOutside() {
    if (!m_cardDragOut)
        return;
    // The commit reads the record, so it goes only after the drop.
    controller().dragEndExternal();
    m_cardDragOut.reset();
}

void BlockDragSession::checkDropGripGap(const QString &sectionId) {
    // Each return that leaves the entry in place lets a later call try again; those that remove it
    // end the correction for this drop.
    const auto entry = m_pendingDropGaps.constFind(sectionId);
    if (entry == m_pendingDropGaps.cend() || !editorState().mounted())
        return;
    if (editorState().clock().nowMs() - entry->atMs > kDropGapWindowMs) {
        m_pendingDropGaps.remove(sectionId);
        return;
    }
    // A restore in progress must not be mixed with a new edit, so the entry waits.
    if (editorState().sections().restoring())
        return;
    const MutableDocument *doc = editorState().tryGetDocumentOrNull();
    const DocumentNodePtr card = doc ? doc->getNodeById(entry->cardId) : nullptr;
    const auto stored = card ? rawFreeCardBoxOf(card->getMetadataValue(QStringLiteral("qxSpatial"))) : std::nullopt;
    // The card is gone, has no box, or was moved or resized since the drop. The correction no
    // longer applies, and making it would override the newer place.
    if (!stored || boxesDiffer(*stored, entry->box)) {
        m_pendingDropGaps.remove(sectionId);
        return;
    }
    folivane::FolivaneView *view = m_editor.editorView();
    const auto region = view ? FreeRegionQueries(view->documentLayout()).regionOf(sectionId) : std::nullopt;
    // The board has no region in the current layout; the entry stays for a later call.
    if (!region)
        return;
    const FreeCardBox kept = region->keepGripGap(*stored, entry->cardId);
    if (std::abs(kept.x() - stored->x()) <= kBoxSlack)
        return;
    // The expected box takes the new x before the edit is made. If a card at 10 is moved to 24,
    // the next check expects 24 and does not take this correction for a move by the user. The drop
    // time is kept, so corrections do not extend the window. The insert can invalidate `entry`, so
    // it must not be read after this line.
    m_pendingDropGaps.insert(sectionId, PendingDropGap{entry->atMs, stored->copyWith({.x = kept.x(), .y = {}, .w = {}}), entry->cardId});
    editorState().sections().execute(
        {std::make_shared<folivane::ReplaceNodeRequest>(card->id(), withSectionSpatialPatch(card, Json{{"x", kept.x()}}))});
    editorState().sections().afterSectionEdit(QStringLiteral("dropGripGap"));
}

bool BlockDragSession::handleKey(QEvent *event) {
    // The type is tested before the cast, which is valid only for key events. Without a drag,
    // Escape is left to others by returning false.
    if (!m_controller || !m_controller->isDragging() || event->type() != QEvent::KeyPress ||
        static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
        return false;
    // Ends a card's pull as well, so a later onCardDropOutside finds no record and commits
    // nothing.
    m_cardDragOut.reset();
    m_controller->cancelDrag();
    return true;
}

// ---- the editor's drag, made on first use

BlockDragSession &RichDocEditor::blockDrag() {
    if (!m_blockDrag) {
        m_blockDrag = std::make_unique<BlockDragSession>(*this);
        // The board under a drag lights up: it is painted again when the target changes.
        m_blockDrag->dropTargetSection().addListener([this] {
            // The listener lives in the session and may be called while the editor is being taken
            // down, hence the test of both view and flag.
            if (m_view && !m_disposed)
                m_view->viewport()->update();
        });
    }
    return *m_blockDrag;
}

// This and blockDragLayout make the session if there is none yet, so callers need no setup call.
BlockDragController &RichDocEditor::blockDragController() { return blockDrag().controller(); }

BlockDragLayoutProviderImpl &RichDocEditor::blockDragLayout() { return blockDrag().layout(); }

} // namespace zd

/*
 * Turns a keyboard step up or down into a call of the block move engine with either a direction or
 * a target index. handleMove widens the selection to whole image-and-caption pairs, then offers it
 * to moveWithinFreeCard, and goes on to the section plan and the document's ends when that
 * declines. Targets are counted in the document as it stands before the move. StateBlockMoves
 * passes the engine's needs on to the editor state, and saveMovedBlocks is the save it ends with.
 */
#include "core/editor/section_keyboard_moves.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_moves.h"

#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd {

using folivane::EditRequests;
using folivane::ImageNode;
using folivane::MutableDocument;
using folivane::ParagraphNode;
using folivane::ReplaceNodeRequest;
using folivane::nodeAs;

// Dereferences without a check, so a document must be attached before the engine runs; handleMove
// and moveWithinFreeCard return early when there is none.
folivane::MutableDocument &StateBlockMoves::document() { return *m_state.tryGetDocumentOrNull(); }

// The number of leading nodes that blocks may not move above: 1 when the document opens with the
// virtual header, otherwise 0.
int StateBlockMoves::virtualHeaderOffset() const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    return doc && doc->nodeCount() > 0 && doc->getNodeAt(0)->id() == kVirtualHeaderId ? 1 : 0;
}

std::optional<folivane::DocumentSelection> StateBlockMoves::currentSelection() const {
    return m_state.caretGuards().getCurrentSelection();
}

void StateBlockMoves::setSelection(const folivane::DocumentSelection &selection) {
    if (m_state.composer())
        m_state.composer()->setSelectionWithReason(selection);
}

void StateBlockMoves::pushHistorySnapshot(const QString &reason) { m_state.history().pushHistorySnapshot(reason, true); }
void StateBlockMoves::invalidateCaches() { m_state.drafts().setMdDirty(true); }
// The trailing paragraph has to be added before the draft is emitted, or the draft would be
// written without it.
void saveMovedBlocks(RichDocEditorState &state, const QString &reason) {
    state.bodyNodes().ensureTrailingCaretParagraph();
    state.drafts().markMdDirty();
    state.markdownWriter().setMarkdownExportStale(true);
    state.drafts().emitDraftNowFromDoc(reason);
}

void StateBlockMoves::markDirtyAndSerialize(const QString &reason) { saveMovedBlocks(m_state, reason); }
void StateBlockMoves::refreshUI() {
    // The engine reorders the document's nodes in place, which tells the view nothing.
    if (m_state.viewHooks.nodesReordered)
        m_state.viewHooks.nodesReordered();
    m_state.rebuild();
}

namespace {

// Out-of-range indexes answer false, so callers may probe neighbours such as first - 1 or last + 2
// without checking bounds. Index 0 is refused because a caption needs an image before it.
bool isCaptionAfterImage(const MutableDocument &doc, int index) {
    if (index <= 0 || index >= doc.nodeCount())
        return false;
    const auto node = doc.getNodeAt(index);
    return nodeAs<ParagraphNode>(node) &&
           node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("image_caption") &&
           nodeAs<ImageNode>(doc.getNodeAt(index - 1));
}

} // namespace

void SectionKeyboardMoves::notice(BlockMoveNotice kind) {
    if (m_state.sections().hooks.moveNotice)
        m_state.sections().hooks.moveNotice(kind);
}

bool SectionKeyboardMoves::moveBlocks(const QStringList &ids, std::optional<int> direction, std::optional<int> target) {
    StateBlockMoves moves(m_state);
    return BlockMoveEngine::moveBlocks(moves, ids, direction, target);
}

// Expects ids in document order, since the first and last entries stand for the edges of the moved
// block. Moving block 5 up past an image at 3 and its caption at 4 gives target 3; moving it down
// past an image at 6 and a caption at 7 gives 8, the index just after the pair.
std::optional<int> SectionKeyboardMoves::keyboardTargetAroundCaptionPairs(const QStringList &ids, int direction) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || ids.isEmpty())
        return std::nullopt;
    if (direction < 0) {
        const int first = doc->getNodeIndexById(ids.front());
        if (first > 0 && isCaptionAfterImage(*doc, first - 1))
            return first - 2;
        return std::nullopt;
    }
    const int last = doc->getNodeIndexById(ids.back());
    if (last >= 0 && nodeAs<ImageNode>(doc->getNodeAt(last + 1)) && isCaptionAfterImage(*doc, last + 2))
        return last + 3;
    return std::nullopt;
}

// Handles two cases: part of a card moves among the card's own lines, while a fully selected card
// trades places with the neighbouring card of its section. False means that the first block is in
// no free card, and handleMove then carries on with its own rules.
bool SectionKeyboardMoves::moveWithinFreeCard(const QStringList &ids, int direction) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || ids.isEmpty())
        return false;
    const SectionMembership m(*doc);
    const auto card = m.freeCardRunContaining(ids.front());
    if (!card)
        return false;
    // A selection that starts in the card but reaches outside it moves nothing; answering true
    // keeps handleMove from moving it by the general rules.
    for (const QString &id : ids)
        if (!card->contains(id))
            return true;
    const qsizetype b = card->indexOf(ids.front()), e = card->indexOf(ids.back()), n = card->size();
    const bool down = direction > 0;
    // Something of the card lies outside the selection, so the lines move inside it. With three
    // lines and the middle one selected, b and e are 1 and n is 3, which leaves room both ways. A
    // card of one line fails this test and moves as a whole.
    if (b > 0 || e < n - 1) {
        const bool room = down ? e < n - 1 : b > 0;
        if (!room) {
            notice(down ? BlockMoveNotice::atBottom : BlockMoveNotice::atTop);
            return true;
        }
        const QString oldLeader = card->front();
        const int target = down ? doc->getNodeIndexById((*card)[e + 1]) + 1 : doc->getNodeIndexById((*card)[b - 1]);
        if (!moveBlocks(ids, std::nullopt, target))
            return true;
        // The run was read before the move, so it still has the old order; sorting by current
        // index shows which line now comes first.
        QStringList sorted = *card;
        std::sort(sorted.begin(), sorted.end(),
                  [&](const QString &x, const QString &y) { return doc->getNodeIndexById(x) < doc->getNodeIndexById(y); });
        const auto leaderRecord = spatialRecordOf(doc->getNodeById(oldLeader));
        // The card's box lives on its first line. When B moves above A in a card A, B, C, B takes
        // over A's record, A becomes a follower, and connectors stored under A are moved to B. The
        // record was copied out beforehand because asCardFollower discards it.
        if (sorted.front() != oldLeader && doc->getNodeById(sorted.front()) && leaderRecord) {
            EditRequests requests{
                std::make_shared<ReplaceNodeRequest>(sorted.front(), asCardLeader(doc->getNodeById(sorted.front()), *leaderRecord)),
                std::make_shared<ReplaceNodeRequest>(oldLeader, asCardFollower(doc->getNodeById(oldLeader)))};
            const EditRequests edges = m_state.sections().adoption().remapCardEdgeRequests(oldLeader, sorted.front());
            requests.insert(requests.end(), edges.begin(), edges.end());
            m_state.sections().execute(requests);
            m_state.sections().afterSectionEdit(QStringLiteral("moveWithinCard"));
        }
        return true;
    }
    const auto &hooks = m_state.sections().hooks;
    // On a free board the cards sit where their boxes say, so a whole card is not reordered here
    // and the user is pointed to dragging instead.
    if (hooks.shownAsFreeRegion && hooks.shownAsFreeRegion(card->front())) {
        notice(BlockMoveNotice::dragCards);
        return true;
    }
    const auto header = m.sectionHeaderIdFor(card->front());
    // Runs follow the section's member order, so the neighbour is the next or previous card of the
    // same section; a card at either end has none and only gives a notice.
    const CardRuns runs = header ? m.cardRunsOf(m.sectionMembers(doc->getNodeById(*header))) : CardRuns();
    std::optional<QStringList> neighbour;
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (runs[i].first == card->front()) {
            if (down && i + 1 < runs.size())
                neighbour = runs[i + 1].second;
            if (!down && i > 0)
                neighbour = runs[i - 1].second;
        }
    if (!neighbour) {
        notice(down ? BlockMoveNotice::atBottom : BlockMoveNotice::atTop);
        return true;
    }
    // A first member marked to follow leads its card only because no member precedes it. It gets a
    // leader record before the move, or it would join the card that ends up in front of it.
    const QHash<QString, FreeCardBox> orphans = m.orphanLeaderBoxes(*header);
    if (!orphans.isEmpty()) {
        EditRequests requests;
        for (auto it = orphans.cbegin(); it != orphans.cend(); ++it)
            requests.push_back(std::make_shared<ReplaceNodeRequest>(
                it.key(), asCardLeader(doc->getNodeById(it.key()), it.value().toSpatialPatch())));
        m_state.sections().execute(requests);
    }
    const int target = down ? doc->getNodeIndexById(neighbour->back()) + 1 : doc->getNodeIndexById(neighbour->front());
    moveBlocks(*card, std::nullopt, target);
    return true;
}

void SectionKeyboardMoves::handleMove(int direction) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const auto selection = m_state.caretGuards().getCurrentSelection();
    if (!doc || !selection)
        return;
    QStringList ids = BlockMoveEngine::getSelectedBodyNodeIds(*doc, selection);
    if (ids.isEmpty())
        return;
    const int first = doc->getNodeIndexById(ids.front());
    // A selected caption pulls in the image above it, and an image at the end of the selection
    // pulls in the caption below it, so a move never starts from half a pair.
    if (isCaptionAfterImage(*doc, first))
        ids.prepend(doc->getNodeAt(first - 1)->id());
    const int last = doc->getNodeIndexById(ids.back());
    if (nodeAs<ImageNode>(doc->getNodeAt(last)) && isCaptionAfterImage(*doc, last + 1))
        ids.append(doc->getNodeAt(last + 1)->id());
    if (moveWithinFreeCard(ids, direction))
        return;
    const SectionMembership m(*doc);
    const QStringList order = m.documentIds();
    const SectionChildren sections = m.sectionChildrenByHeader(order);
    // Without any section there is no plan, and the selection moves by the plain rules.
    std::optional<SectionMove> plan;
    if (!sections.empty())
        plan = sectionAwareMove(sections, direction, order, ids, std::nullopt);
    const QStringList moving = plan ? plan->ids : ids;
    if (direction > 0) {
        const int at = doc->getNodeIndexById(moving.back());
        // A negative index means the block was not found; it passes this check and is left to the
        // engine.
        if (!(at < 0 || at < BlockMoveEngine::getLastBodyNodeIndex(*doc))) {
            notice(BlockMoveNotice::atBottom);
            return;
        }
    } else {
        const int at = doc->getNodeIndexById(moving.front());
        // With a virtual header the first body block is at index 1, which equals the offset, so
        // moving it up gives the notice instead.
        if (!(at < 0 || at > StateBlockMoves(m_state).virtualHeaderOffset())) {
            notice(BlockMoveNotice::atTop);
            return;
        }
    }
    // A shaped plan keeps its own target. Otherwise an image-and-caption pair next to the moving
    // blocks decides first, then the plan's target, and with neither the engine takes one step in
    // the given direction.
    const std::optional<int> target =
        plan && plan->shaped ? std::nullopt : keyboardTargetAroundCaptionPairs(moving, direction);
    if (target)
        moveBlocks(moving, std::nullopt, target);
    else if (!plan)
        moveBlocks(moving, direction, std::nullopt);
    else
        moveBlocks(moving, std::nullopt, plan->target);
}

} // namespace zd

/*
 * Answers what a drop at the pointer would do to sections, and carries that drop out. sideDropAt
 * and sectionDropAt only read the document and geometry and return a target; onSideDrop and
 * onSectionDrop take such a target and lead to the method that edits. Each editing method finishes
 * its checks before it pushes the undo snapshot, then builds one batch of requests from the nodes
 * as they were, executes it and runs the section epilogue. The dragged group and the card drag are
 * references to state held elsewhere, so the answers follow the drag as it stands at the call.
 */
#include "core/editor/side_section_drops.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_columns.h"
#include "core/editor/section_membership.h"
#include "core/editor/section_moves.h"
#include "core/editor/styled_display.h"
#include "core/editor/text_nodes.h"

#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <nlohmann/json.hpp>

namespace zd {

using folivane::EditRequests;
using folivane::MutableDocument;
using folivane::ParagraphNode;

namespace {

int sideSign(SideDropTarget::Side side) { return side == SideDropTarget::Side::left ? -1 : 1; }

// A header without an entry gives an empty list, the same as a header without children.
QStringList childrenListOf(const SectionMembership &membership, const QString &headerId) {
    for (const auto &[h, list] : membership.sectionChildrenByHeader(membership.documentIds()))
        if (h == headerId)
            return list;
    return {};
}

bool overlaps(const QStringList &a, const QStringList &b) {
    for (const QString &id : a)
        if (b.contains(id))
            return true;
    return false;
}

} // namespace

// Both bars leave a gap of 6: for a rectangle from 100 to 500 the left bar covers 91 to 94 and the
// right one 506 to 509.
QRectF sideBarRect(const QRectF &rect, SideDropTarget::Side side) {
    const double left = side == SideDropTarget::Side::left ? rect.left() - 9 : rect.right() + 6;
    return QRectF(left, rect.top(), kSideBarWidth, rect.height());
}

// The caller passes the membership map so that a loop over many ids builds it once. An id without
// a node is refused.
bool SideSectionDrops::canJoinSection(const QString &id, const QHash<QString, QString> &membership) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const DocumentNodePtr node = doc ? doc->getNodeById(id) : nullptr;
    return node && !isSectionHeader(node) &&
           node->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QStringLiteral("opaque") &&
           !membership.contains(id) && !isBlankLine(node);
}

std::optional<int> SideSectionDrops::columnsAfterAddingSide(const DocumentNodePtr &header, const QStringList &ids) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || !header)
        return std::nullopt;
    // The dragged ids are taken out first, since a member moving to a new column may empty its old
    // one. With nothing left there is no column to stand beside, so the answer is none.
    QStringList remaining = SectionMembership(*doc).sectionMembers(header);
    remaining.removeIf([&](const QString &id) { return ids.contains(id); });
    if (remaining.isEmpty())
        return std::nullopt;
    const DragMoves moves(m_state, m_cardDragOut, m_geometry);
    const int count = DragMoves::columnCountOf(header);
    const int used = compactColumns(remaining, count, [&](const QString &id) { return moves.columnOfMember(id, count); }).second;
    // In a section of three columns, dragging the only card of the middle one leaves two in use,
    // and 2 + 1 = 3 is allowed. If that column keeps another card, 3 + 1 = 4 gives none.
    return used + 1 <= kMaxSectionColumns ? std::optional<int>(used + 1) : std::nullopt;
}

std::optional<SideDropTarget> SideSectionDrops::sideDropAt(const QStringList &rawIds, QPointF point) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    // A card drag gets no side drop. The negated comparison also refuses a NaN layout width.
    if (!doc || !m_state.sections().sectionsEnabled() || m_cardDragOut ||
        !(m_geometry.lastLayoutWidth() >= kSideDropMinLayoutWidth))
        return std::nullopt;
    // Widened before any check, so that the offer is judged on the same set of blocks that
    // onSideDrop will move.
    const QStringList ids = withCaptionPairs(*doc, rawIds);
    const auto hit = m_geometry.hitTestNodeAt(point);
    if (!hit)
        return std::nullopt;
    const DragMoves moves(m_state, m_cardDragOut, m_geometry);
    const std::optional<QString> own = moves.columnsSectionOf(ids);
    const QHash<QString, QString> membership = SectionMembership(*doc).sectionMembership();
    // Blocks that already belong to a column section would fail canJoinSection as members, so the
    // check applies only to blocks from elsewhere.
    if (!own)
        for (const QString &id : ids)
            if (!canJoinSection(id, membership))
                return std::nullopt;
    // Over a member the target is its whole section, which must be a column section currently
    // shown grouped; the block under the pointer alone cannot start a new section.
    if (const auto section = membership.constFind(hit->nodeId); section != membership.cend()) {
        const DocumentNodePtr header = doc->getNodeById(*section);
        if (!isSectionHeader(header) || isFreeSectionHeader(header) || !m_geometry.isGroupedSection(*section))
            return std::nullopt;
        // Members of one column section cannot be dropped beside another one.
        if (own && *own != *section)
            return std::nullopt;
        // The zone is measured on the whole row, not on the block that was hit, so only the outer
        // edges of the section offer a new column.
        const auto row = moves.sectionRowGlobalRect(*section);
        const auto zone = row ? sideZoneFor(*row, point) : std::nullopt;
        if (!zone || !columnsAfterAddingSide(header, ids))
            return std::nullopt;
        const auto side = *zone < 0 ? SideDropTarget::Side::left : SideDropTarget::Side::right;
        return SideDropTarget{hit->nodeId, sideBarRect(*row, side), *section, side};
    }
    // Members may only form a new column in their own section, so beside a plain block they get no
    // offer. A header under the pointer is refused by canJoinSection.
    if (own || ids.contains(hit->nodeId) || !canJoinSection(hit->nodeId, membership))
        return std::nullopt;
    const QStringList group = withCaptionPairs(*doc, {hit->nodeId});
    if (overlaps(group, ids))
        return std::nullopt;
    // The bar spans the block together with its caption pair; a partner without a rectangle on
    // screen is left out of the union.
    QRectF rect = hit->globalRect;
    for (const QString &id : group)
        if (const auto r = m_geometry.nodeGlobalRect(id))
            rect = rect.united(*r);
    const auto zone = sideZoneFor(rect, point);
    if (!zone)
        return std::nullopt;
    const auto side = *zone < 0 ? SideDropTarget::Side::left : SideDropTarget::Side::right;
    return SideDropTarget{group.front(), sideBarRect(rect, side), std::nullopt, side};
}

// The target may be older than the document, so the methods called here repeat the checks. A
// section id in it selects a new column, its absence a new section.
void SideSectionDrops::onSideDrop(const QStringList &rawIds, const SideDropTarget &target) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || !m_state.sections().sectionsEnabled())
        return;
    const QStringList ids = withCaptionPairs(*doc, rawIds);
    if (target.sectionId)
        addColumnBySideDrop(*target.sectionId, ids, target.side);
    else
        makeSectionBySideDrop(target.besideNodeId, ids, target.side);
}

void SideSectionDrops::makeSectionBySideDrop(const QString &anchorId, const QStringList &ids, SideDropTarget::Side side) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || ids.isEmpty())
        return;
    const QStringList group = withCaptionPairs(*doc, {anchorId});
    const QHash<QString, QString> membership = SectionMembership(*doc).sectionMembership();
    if (overlaps(group, ids))
        return;
    // Both sides are checked because both become members; one block that may not join refuses the
    // whole drop.
    for (const QStringList *list : {&group, &ids})
        for (const QString &id : *list)
            if (!canJoinSection(id, membership))
                return;
    // The left column comes first in the child list: dropping B and C to the left of A gives the
    // children B, C, A, and to the right A, B, C.
    const bool right = sideSign(side) >= 0;
    const QStringList &left = right ? group : ids;
    const QStringList &rightColumn = right ? ids : group;
    const QStringList children = left + rightColumn;
    const EditRequests moves = right ? moveRequestsTo(*doc, ids, group.back(), std::nullopt)
                                     : moveRequestsTo(*doc, ids, std::nullopt, group.front());
    // The header's index must hold after the moves, so the new order is worked out here in
    // advance. For X, B, A with B dropped right of A, removing B leaves X, A; B goes in at 2,
    // giving X, A, B, and the header belongs at 1.
    QStringList order;
    for (const DocumentNodePtr &node : doc->nodes())
        if (!ids.contains(node->id()))
            order.push_back(node->id());
    const qsizetype anchorAt = right ? order.indexOf(group.back()) + 1 : order.indexOf(group.front());
    if (anchorAt < 0)
        return;
    for (qsizetype i = 0; i < ids.size(); ++i)
        order.insert(anchorAt + i, ids[i]);
    const qsizetype headerAt = order.indexOf(children.front());
    if (headerAt < 0)
        return;
    SectionEdits &sections = m_state.sections();
    // Taken only after the last early return, so that a refused drop leaves no undo step.
    sections.pushSectionSnapshot(QStringLiteral("sideDropMakeSection"));
    Json attrs = Json::object();
    attrs["layout"] = "columns";
    attrs["column_count"] = 2;
    attrs["children"] = sectionIdList(children);
    const QVariantMap meta{{QStringLiteral("qxBlockType"), kSectionBlockType},
                           {QStringLiteral("isDeletable"), false},
                           {QStringLiteral("sectionAttrs"), jsonVariant(attrs)}};
    // The moves must run before the insertion, whose index counts on the moved order. The column
    // records follow and address their nodes by id, so positions no longer matter to them.
    EditRequests requests = moves;
    requests.push_back(std::make_shared<folivane::InsertNodeAtIndexRequest>(
        int(headerAt), std::make_shared<ParagraphNode>(m_state.ids().uniqueNid(),
                                                       folivane::AttributedText(QString(QChar(kZwsp))), meta)));
    for (int column = 0; column < 2; ++column)
        for (const QString &id : column == 0 ? left : rightColumn)
            requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(
                id, withSpatialRecord(doc->getNodeById(id), Json{{"column", column}})));
    sections.execute(requests);
    sections.afterSectionEdit(QStringLiteral("sideDropMakeSection"));
    if (sections.hooks.layoutFeatureUsed)
        sections.hooks.layoutFeatureUsed();
}

// Serves both blocks from outside and members that leave their columns for a new one at the edge.
void SideSectionDrops::addColumnBySideDrop(const QString &headerId, const QStringList &ids, SideDropTarget::Side side) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const DocumentNodePtr header = doc ? doc->getNodeById(headerId) : nullptr;
    if (!isSectionHeader(header) || isFreeSectionHeader(header) || ids.isEmpty())
        return;
    const SectionMembership sectionMembership(*doc);
    const QHash<QString, QString> membership = sectionMembership.sectionMembership();
    const QStringList members = sectionMembership.sectionMembers(header);
    bool allOwn = true;
    for (const QString &id : ids)
        allOwn = allOwn && members.contains(id);
    // Either all ids are members of this section already or all must be free to join. A mixture is
    // refused, because its members fail canJoinSection.
    if (!allOwn)
        for (const QString &id : ids)
            if (!canJoinSection(id, membership))
                return;
    // A count also proves that some member stays behind, which the front() and back() calls on the
    // remaining ids below depend on.
    const std::optional<int> columnCount = columnsAfterAddingSide(header, ids);
    if (!columnCount)
        return;
    QStringList remaining = members;
    remaining.removeIf([&](const QString &id) { return ids.contains(id); });
    const DragMoves moves(m_state, m_cardDragOut, m_geometry);
    const int count = DragMoves::columnCountOf(header);
    const auto stored = [&](const QString &id) { return moves.columnOfMember(id, count); };
    const auto [compacted, used] = compactColumns(remaining, count, stored);
    // With a in column 0, b in 1 and c in 2, dragging b to the right edge compacts a and c to 0
    // and 1 and gives b 2. At the left edge b gets 0 and the others shift to 1 and 2.
    const bool right = sideSign(side) >= 0;
    QList<std::pair<QString, int>> columns;
    for (const QString &id : remaining)
        columns.push_back({id, compacted.value(id) + (right ? 0 : 1)});
    for (const QString &id : ids)
        columns.push_back({id, right ? used : 0});
    Json attrs = DragMoves::sectionAttrsToRewrite(header);
    QStringList children = childrenListOf(sectionMembership, headerId);
    // Removed before they are added again, so that a block that was already a child is not listed
    // twice.
    children.removeIf([&](const QString &id) { return ids.contains(id); });
    attrs["children"] = sectionIdList(children + ids);
    attrs["column_count"] = *columnCount;
    SectionEdits &sections = m_state.sections();
    sections.pushSectionSnapshot(QStringLiteral("sideDropAddColumn"));
    EditRequests requests = right ? moveRequestsTo(*doc, ids, remaining.back(), std::nullopt)
                                  : moveRequestsTo(*doc, ids, std::nullopt, remaining.front());
    // Remaining members are rewritten only when their column number changes. The dragged blocks
    // are written in any case, whatever column the lookup reports for them.
    for (const auto &[id, column] : columns) {
        if (!ids.contains(id) && column == stored(id))
            continue;
        requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(
            id, withSectionSpatialPatch(doc->getNodeById(id), Json{{"column", column}})));
    }
    requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(headerId, withSectionAttrs(header, attrs)));
    sections.execute(requests);
    sections.afterSectionEdit(QStringLiteral("sideDropAddColumn"));
    if (sections.hooks.layoutFeatureUsed)
        sections.hooks.layoutFeatureUsed();
}

// Dragging one block of the carried group stands for the whole group, while a block outside it
// goes alone. Unlike canJoinSection this accepts blank lines; members are refused, since a card
// reaches a board through the card drag instead.
std::optional<QStringList> SideSectionDrops::blocksDroppableIntoSection(const QString &draggedId) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return std::nullopt;
    const QStringList dragged =
        m_draggedGroup && m_draggedGroup->contains(draggedId) ? *m_draggedGroup : QStringList{draggedId};
    const QStringList ids = withCaptionPairs(*doc, dragged);
    const QHash<QString, QString> membership = SectionMembership(*doc).sectionMembership();
    for (const QString &id : ids) {
        const DocumentNodePtr node = doc->getNodeById(id);
        if (!node || isSectionHeader(node) ||
            node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("opaque") ||
            membership.contains(id))
            return std::nullopt;
    }
    return ids;
}

// Only the section id of the board found is used here. The box is worked out at the drop, which is
// why the default width and empty offsets are enough.
std::optional<SectionDropTarget> SideSectionDrops::sectionDropAt(const QString &draggedId, QPointF point) const {
    if (!m_state.sections().sectionsEnabled() || !m_geometry.showsFreeBoards())
        return std::nullopt;
    const bool card = isCardDrag(draggedId);
    const auto board = m_geometry.freeSectionDropBoxAt(point, card ? std::optional(m_cardDragOut->sectionId) : std::nullopt,
                                                       QPointF(), QPointF(), free_layout::kDefaultCardWidth);
    if (!board || (!card && !blocksDroppableIntoSection(draggedId)))
        return std::nullopt;
    return SectionDropTarget{board->second, point};
}

void SideSectionDrops::onSectionDrop(const QString &draggedId, const SectionDropTarget &target) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return;
    const bool card = isCardDrag(draggedId);
    const std::optional<QStringList> blocks = card ? std::optional(m_cardDragOut->movedIds) : blocksDroppableIntoSection(draggedId);
    if (!blocks || blocks->isEmpty() || !m_geometry.showsFreeBoards())
        return;
    // A card keeps its stored width when it changes boards; plain blocks, and a card without a
    // readable box, take the default.
    double w = free_layout::kDefaultCardWidth;
    if (card)
        if (const DocumentNodePtr first = doc->getNodeById(blocks->front()))
            if (const auto box = rawFreeCardBoxOf(first->getMetadataValue(QStringLiteral("qxSpatial"))))
                w = box->w();
    // A card is placed by the point at which it was grabbed, other blocks by the fixed display
    // offset from the pointer.
    const auto board = m_geometry.freeSectionDropBoxAt(
        target.globalPosition, card ? std::optional(m_cardDragOut->sectionId) : std::nullopt,
        card ? m_cardDragOut->grabOffset : QPointF(), card ? QPointF() : kDroppedCardDisplayOffset, w);
    // The board is looked up again, and a drop that now meets another section than the target
    // names is dropped without an edit.
    if (!board || board->second != target.sectionId)
        return;
    moveBlocksIntoSection(*blocks, board->second, board->first, card ? std::optional(m_cardDragOut->sectionId) : std::nullopt);
}

void SideSectionDrops::moveBlocksIntoSection(const QStringList &ids, const QString &headerId, const FreeCardBox &box,
                                             const std::optional<QString> &leftSection) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const DocumentNodePtr header = doc ? doc->getNodeById(headerId) : nullptr;
    if (!isFreeSectionHeader(header) || ids.isEmpty())
        return;
    // Checked ahead of the snapshot, because the requests below read the node of each id without
    // testing it.
    for (const QString &id : ids)
        if (!doc->getNodeById(id))
            return;
    const SectionMembership membership(*doc);
    const QStringList members = membership.sectionMembers(header);
    // The blocks go behind the last member, or directly behind the header when the section is
    // empty.
    const QString after = members.isEmpty() ? headerId : members.back();
    SectionEdits &sections = m_state.sections();
    sections.pushSectionSnapshot(QStringLiteral("dropIntoSection"));
    EditRequests requests = moveRequestsTo(*doc, ids, after, std::nullopt);
    // The blocks form one card: the first carries the box and the others follow it without one of
    // their own.
    requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(
        ids.front(), asCardLeader(doc->getNodeById(ids.front()), box.toSpatialPatch())));
    for (qsizetype i = 1; i < ids.size(); ++i)
        requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(ids[i], asCardFollower(doc->getNodeById(ids[i]))));
    // A card from another board must also leave that section's child list, or both headers would
    // name it.
    if (leftSection)
        if (const DocumentNodePtr left = doc->getNodeById(*leftSection)) {
            QStringList rest = childrenListOf(membership, *leftSection);
            rest.removeIf([&](const QString &id) { return ids.contains(id); });
            requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(*leftSection, withSectionChildren(left, rest)));
        }
    QStringList children = childrenListOf(membership, headerId);
    for (const QString &id : ids)
        if (!children.contains(id))
            children.push_back(id);
    requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(headerId, withSectionChildren(header, children)));
    sections.execute(requests);
    // Recorded before the epilogue, so that code run from there already finds it. A second drop on
    // the same section replaces the earlier entry.
    m_pendingDropGaps.insert(headerId, PendingDropGap{m_state.clock().nowMs(), box, ids.front()});
    sections.afterSectionEdit(QStringLiteral("dropIntoSection"));
    if (sections.hooks.layoutFeatureUsed)
        sections.hooks.layoutFeatureUsed();
}

} // namespace zd

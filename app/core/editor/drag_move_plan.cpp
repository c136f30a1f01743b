/*
 * Works out where dragged blocks may land in a document with sections, and carries out the drops
 * that change a section. During a drag, adjustDragMove reads the document and turns the raw drop
 * index into a plan, which changes nothing. On the drop, commitDragMove picks between a card
 * leaving its section and blocks moving within or out of a columns section, and returns false when
 * neither applies. Both ask columnsSectionOf and columnsExitTarget, so the preview and the edit
 * follow the same rule for leaving a section. An edit first pushes a snapshot, then gathers its
 * requests from the unchanged document, executes them in one call and ends with afterSectionEdit.
 */
#include "core/editor/drag_move_plan.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_columns.h"
#include "core/editor/section_membership.h"
#include "core/editor/section_moves.h"

#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd {

using folivane::EditRequests;
using folivane::MutableDocument;

namespace {

// Keeps the order of the ids that stay, which callers rely on when they use the result as document
// order.
QStringList withoutIds(const QStringList &list, const QStringList &drop) {
    QStringList out;
    out.reserve(list.size());
    for (const QString &id : list)
        if (!drop.contains(id))
            out.push_back(id);
    return out;
}

// A header that isn't listed gives the same empty list as one listed without children.
QStringList childrenOf(const SectionChildren &children, const QString &headerId) {
    for (const auto &[h, list] : children)
        if (h == headerId)
            return list;
    return {};
}

} // namespace

// Gives a copy to modify and write back, so the other stored attributes survive the rewrite.
// Without a stored object it starts from a bare columns layout. The header must not be null.
Json DragMoves::sectionAttrsToRewrite(const DocumentNodePtr &header) {
    const Json *stored = variantJson(header->getMetadataValue(QStringLiteral("sectionAttrs")));
    if (stored && stored->is_object())
        return *stored;
    return Json{{"layout", "columns"}};
}

// A null header, or one without an attribute object, counts as two columns.
int DragMoves::columnCountOf(const DocumentNodePtr &header) {
    const Json *stored = header ? variantJson(header->getMetadataValue(QStringLiteral("sectionAttrs"))) : nullptr;
    return stored && stored->is_object() ? sectionColumnCount(*stored) : 2;
}

// A missing document, record or integer column reads as column 0, and a stored column past the end
// as the last one: column 3 in a section of 2 gives 1.
int DragMoves::columnOfMember(const QString &memberId, int count) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    int column = 0;
    if (const auto record = doc ? spatialRecordOf(doc->getNodeById(memberId)) : std::nullopt) {
        const auto it = record->find("column");
        if (it != record->end() && it->is_number_integer())
            column = it->get<int>();
    }
    // The inner max keeps the upper bound at 0 or above for a count of 0, since std::clamp needs
    // its bounds in order.
    return std::clamp(column, 0, std::max(count, 1) - 1);
}

// Unites the rects of the members that have one; members without geometry are skipped, and nothing
// comes back when none has any.
std::optional<QRectF> DragMoves::sectionRowGlobalRect(const QString &headerId) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const DocumentNodePtr header = doc ? doc->getNodeById(headerId) : nullptr;
    if (!isSectionHeader(header))
        return std::nullopt;
    std::optional<QRectF> row;
    for (const QString &id : SectionMembership(*doc).sectionMembers(header))
        if (const auto r = m_geometry.nodeGlobalRect(id))
            row = row ? row->united(*r) : *r;
    return row;
}

// Reads order and children from one membership, so the two agree. It's empty only when there is no
// document, which lets a caller that has checked the document dereference the result.
std::optional<DragMoves::Sections> DragMoves::sectionsNow() const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return std::nullopt;
    const SectionMembership membership(*doc);
    Sections sections{membership.documentIds(), {}};
    sections.children = membership.sectionChildrenByHeader(sections.order);
    return sections;
}

std::optional<QString> DragMoves::columnsSectionOf(const QStringList &ids) const {
    const auto sections = sectionsNow();
    return sections ? columnsSectionOf(ids, *sections) : std::nullopt;
}

// Answers only when every dragged block has the same owner. A header among the ids, a block
// outside any section, blocks of two sections, a free section or a pending card drag all give
// nothing.
std::optional<QString> DragMoves::columnsSectionOf(const QStringList &ids, const Sections &sections) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || ids.isEmpty() || m_cardDragOut)
        return std::nullopt;
    // The first header listing a block owns it; a header is nobody's member.
    const auto ownerOf = [&](const QString &id) -> std::optional<QString> {
        if (isSectionHeader(doc->getNodeById(id)))
            return std::nullopt;
        for (const auto &[header, list] : sections.children)
            if (header != id && list.contains(id))
                return header;
        return std::nullopt;
    };
    const std::optional<QString> owner = ownerOf(ids.front());
    if (!owner)
        return std::nullopt;
    for (const QString &id : ids)
        if (ownerOf(id) != owner)
            return std::nullopt;
    const DocumentNodePtr header = doc->getNodeById(*owner);
    if (!isSectionHeader(header) || isFreeSectionHeader(header))
        return std::nullopt;
    return owner;
}

std::optional<DragMovePlan> DragMoves::sectionAwareMove(const QStringList &ids, int target) const {
    const auto sections = sectionsNow();
    return sections ? sectionAwareMove(ids, target, *sections) : std::nullopt;
}

std::optional<DragMovePlan> DragMoves::sectionAwareMove(const QStringList &ids, int target, const Sections &sections) const {
    if (sections.children.empty())
        return std::nullopt;
    // The qualifier is needed: inside the class the member of the same name hides the free
    // function.
    const SectionMove move = zd::sectionAwareMove(sections.children, std::nullopt, sections.order, ids, target);
    return DragMovePlan{move.ids, move.target, move.shaped};
}

std::optional<DragMovePlan> DragMoves::columnsExitTarget(const QString &headerId, const QStringList &ids,
                                                         int target) const {
    auto sections = sectionsNow();
    return sections ? columnsExitTarget(headerId, ids, target, std::move(*sections)) : std::nullopt;
}

// Takes the sections by value because the children are edited below, while adjustDragMove goes on
// using its own copy if this gives nothing. An empty result means the drop still belongs to the
// section.
std::optional<DragMovePlan> DragMoves::columnsExitTarget(const QString &headerId, const QStringList &ids, int target,
                                                         Sections sections) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return std::nullopt;
    const QStringList &order = sections.order;
    SectionChildren &children = sections.children;
    const auto range = sectionUnitRange(order, children, headerId);
    if (!range)
        return std::nullopt;
    const auto [headerIndex, lastIndex] = *range;
    // With the header at 2 and the last block at 5, targets 3 to 5 are inside, 6 depends on the
    // pointer, and 2 (before the header) or 7 is outside.
    if (headerIndex < target && target <= lastIndex)
        return std::nullopt;
    if (target == lastIndex + 1) {
        // Right after the section is still inside it while the pointer is over its row.
        const auto row = sectionRowGlobalRect(headerId);
        const auto y = m_geometry.pointerY();
        // With no row or no pointer position to compare, the drop counts as still inside.
        if (!row || !y || *y <= row->bottom())
            return std::nullopt;
    }
    const QStringList rest = withoutIds(order, ids);
    // The target counts the dragged blocks too, so those before it are subtracted to get an index
    // into the rest. In a, h, b, c, d with b dragged to 4, one is taken off, and index 3 of a, h,
    // c, d is d.
    const int a = std::clamp(target, 0, int(order.size()));
    int moved = 0;
    for (int i = 0; i < a; ++i)
        if (ids.contains(order[i]))
            ++moved;
    // The dragged blocks are leaving, so the section must not claim them while the insert position
    // is worked out.
    for (auto &[h, list] : children)
        if (h == headerId)
            list = withoutIds(list, ids);
    const int i = sectionAwareInsertTarget(children, rest, a - moved);
    // Goes back to a document index through the block's id, as an index into the rest is too low
    // once dragged blocks precede it. Past the last remaining block, it's the end of the document.
    const int at = i < rest.size() ? doc->getNodeIndexById(rest[i]) : doc->nodeCount();
    return DragMovePlan{ids, at, true};
}

std::optional<DragMovePlan> DragMoves::adjustDragMove(const QStringList &rawIds, int target) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return std::nullopt;
    // A card drag has its own target rule and skips the caption and section rules below.
    if (m_cardDragOut && rawIds.size() == 1 && rawIds.front() == m_cardDragOut->cardId)
        return extractionTarget(*doc, *m_cardDragOut, target);
    const QStringList ids = withCaptionPairs(*doc, rawIds);
    int t = targetOutsideCaptionPairs(*doc, target);
    // Relies on the ids being in document order. With blocks 3 and 4 dragged, targets 4 and 5 both
    // become 3.
    if (ids.size() > 1) {
        // A drop inside the moved run, or right after it, leaves it where it is.
        const int first = doc->getNodeIndexById(ids.front()), last = doc->getNodeIndexById(ids.back());
        if (first < t && t <= last + 1)
            t = first;
    }
    // Asked on every move of a drag: a note without sections skips the section rules at once,
    // and the document is read once for all of them.
    const bool anySection = std::any_of(doc->nodes().cbegin(), doc->nodes().cend(),
                                        [](const DocumentNodePtr &node) { return isSectionHeader(node); });
    if (anySection) {
        const std::optional<Sections> sections = sectionsNow();
        // Leaving a columns section is tried first; if the drop stays inside, the general section
        // rule decides.
        if (const auto section = columnsSectionOf(ids, *sections))
            if (auto plan = columnsExitTarget(*section, ids, t, *sections))
                return plan;
        if (auto plan = sectionAwareMove(ids, t, *sections))
            return plan;
    }
    // A single block whose target wasn't shifted needs no plan of its own.
    if (ids.size() == 1 && t == target)
        return std::nullopt;
    return DragMovePlan{ids, t, false};
}

// True means the drop was dealt with here, even if nothing had to change; false means no edit was
// made.
bool DragMoves::commitDragMove(const QStringList &ids, int target) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return false;
    if (m_cardDragOut && !ids.isEmpty() && ids.front() == m_cardDragOut->cardId) {
        // Copied so the arguments don't hang on the member while the edit runs. The blocks moved
        // are the card's movedIds, not the ids passed in.
        const CardDragOut card = *m_cardDragOut;
        CardExtraction(m_state).moveCardOutOfSection(card.sectionId, card.movedIds,
                                                     blockBeforeWhichAt(*doc, card.movedIds, target));
        return true;
    }
    if (const auto section = columnsSectionOf(ids))
        return commitColumnsMemberMove(*section, ids, target);
    return false;
}

bool DragMoves::commitColumnsMemberMove(const QString &headerId, const QStringList &ids, int target) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const DocumentNodePtr header = doc ? doc->getNodeById(headerId) : nullptr;
    if (!header || ids.isEmpty())
        return false;
    // Must come first: the steps below assume that the blocks remain members of this section.
    if (const auto exit = columnsExitTarget(headerId, ids, target)) {
        moveMembersOutOfColumns(headerId, ids, blockBeforeWhichAt(*doc, ids, exit->target));
        return true;
    }
    const int count = columnCountOf(header);
    const SectionMembership membership(*doc);
    const QStringList members = membership.sectionMembers(header);
    const QStringList order = membership.documentIds();
    const auto stored = [&](const QString &id) { return columnOfMember(id, count); };
    const int destination = columnForInsert(stored, order, QSet<QString>(members.cbegin(), members.cend()),
                                            QSet<QString>(ids.cbegin(), ids.cend()), target);
    // Dropping right before the first dragged block or right after the last leaves the order
    // alone, but the column may still change.
    const bool inPlace =
        target == doc->getNodeIndexById(ids.front()) || target == doc->getNodeIndexById(ids.back()) + 1;
    // Columns are assigned as if the dragged blocks already sat in their destination, so a column
    // they empty is taken into account.
    const auto [columns, used] = compactColumns(members, count, [&](const QString &id) {
        return ids.contains(id) ? destination : stored(id);
    });
    // Can include members that weren't dragged, when their column number shifts.
    QStringList changed;
    for (const QString &id : members)
        if (columns.value(id) != stored(id))
            changed.push_back(id);
    // Returns before the snapshot, so a drop without effect leaves none behind.
    if (inPlace && changed.isEmpty() && used == count)
        return true;
    // Worked out before any edit, while the target still indexes the current document, and kept as
    // an id because indexes shift.
    const std::optional<QString> before = blockBeforeWhichAt(*doc, ids, target);
    // Fewer than two used columns no longer make a columns section, so the header goes and its
    // blocks stay.
    const bool dissolve = used < 2;
    SectionEdits &sections = m_state.sections();
    sections.pushSectionSnapshot(QStringLiteral("moveWithinColumns"));
    // Done before the header is deleted, so the selection isn't left on a node that is gone.
    if (dissolve)
        sections.parkSelectionOffSectionHeader(headerId, members);
    EditRequests requests;
    if (!inPlace)
        requests = moveRequestsTo(*doc, ids, std::nullopt, before);
    if (dissolve) {
        for (const QString &id : members)
            requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(id, withSpatialTombstone(doc->getNodeById(id))));
        requests.push_back(std::make_shared<folivane::DeleteNodeRequest>(headerId));
    } else {
        for (const QString &id : changed)
            requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(
                id, withSectionSpatialPatch(doc->getNodeById(id), Json{{"column", columns.value(id)}})));
        // The children list needs no rewrite here, since the membership stays the same; only a
        // changed count does.
        if (used != count) {
            Json attrs = sectionAttrsToRewrite(header);
            attrs["column_count"] = used;
            requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(headerId, withSectionAttrs(header, attrs)));
        }
    }
    sections.execute(requests);
    sections.afterSectionEdit(QStringLiteral("moveWithinColumns"));
    return true;
}

void DragMoves::moveMembersOutOfColumns(const QString &headerId, const QStringList &ids,
                                        const std::optional<QString> &before) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const DocumentNodePtr header = doc ? doc->getNodeById(headerId) : nullptr;
    if (!isSectionHeader(header) || ids.isEmpty())
        return;
    // One unknown id cancels the whole move before anything is edited.
    for (const QString &id : ids)
        if (!doc->getNodeById(id))
            return;
    const SectionMembership membership(*doc);
    const QStringList remaining = withoutIds(membership.sectionMembers(header), ids);
    const QStringList children = childrenOf(membership.sectionChildrenByHeader(membership.documentIds()), headerId);
    const int count = columnCountOf(header);
    const auto stored = [&](const QString &id) { return columnOfMember(id, count); };
    const auto [columns, used] = compactColumns(remaining, count, stored);
    // Two blocks can remain and still fill just one column, so both counts are checked.
    const bool dissolve = remaining.size() < 2 || used < 2;
    SectionEdits &sections = m_state.sections();
    sections.pushSectionSnapshot(QStringLiteral("moveOutOfColumns"));
    if (dissolve)
        sections.parkSelectionOffSectionHeader(headerId, remaining);
    EditRequests requests = moveRequestsTo(*doc, ids, std::nullopt, before);
    // The dragged blocks leave the section's layout whether or not the section survives, so their
    // spatial record is replaced in both cases.
    for (const QString &id : ids)
        requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(id, withSpatialTombstone(doc->getNodeById(id))));
    if (dissolve) {
        for (const QString &id : remaining)
            requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(id, withSpatialTombstone(doc->getNodeById(id))));
        requests.push_back(std::make_shared<folivane::DeleteNodeRequest>(headerId));
    } else {
        for (const QString &id : remaining)
            if (columns.value(id) != stored(id))
                requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(
                    id, withSectionSpatialPatch(doc->getNodeById(id), Json{{"column", columns.value(id)}})));
        // Unlike a move within the section, this always rewrites the header, because its children
        // list must lose the moved ids.
        Json attrs = sectionAttrsToRewrite(header);
        attrs["children"] = sectionIdList(withoutIds(children, ids));
        attrs["column_count"] = used;
        requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(headerId, withSectionAttrs(header, attrs)));
    }
    sections.execute(requests);
    sections.afterSectionEdit(QStringLiteral("moveOutOfColumns"));
}

} // namespace zd

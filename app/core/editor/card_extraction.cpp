/*
 * Works out where dragged blocks land and moves a card's blocks out of their section. The free
 * functions only read the document: they widen a selection to whole image and caption pairs, turn
 * a drop index into one that respects pairs and sections, and build move requests against a
 * simulated order. CardExtraction then takes a snapshot and runs the moves together with the
 * section's own update as one list of requests. An anchor is a block id rather than an index, so
 * it stays valid while blocks shift.
 */
#include "core/editor/card_extraction.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_membership.h"
#include "core/editor/section_moves.h"

#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <algorithm>

namespace zd {

using folivane::EditRequests;
using folivane::ImageNode;
using folivane::MutableDocument;
using folivane::ParagraphNode;
using folivane::nodeAs;

namespace {

bool isCaptionParagraph(const DocumentNodePtr &node) {
    return nodeAs<ParagraphNode>(node) &&
           node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("image_caption");
}

bool isCaptionAfterImageAt(const MutableDocument &document, int index) {
    return index > 0 && index < document.nodeCount() && isCaptionParagraph(document.getNodeAt(index)) &&
           nodeAs<ImageNode>(document.getNodeAt(index - 1));
}

} // namespace

// Looks only at the first and last id, so ids are expected in document order. With an image at 3
// and its caption at 4, either one alone comes back as both, image first.
QStringList withCaptionPairs(const MutableDocument &document, const QStringList &ids) {
    if (ids.isEmpty())
        return ids;
    QStringList out = ids;
    const int first = document.getNodeIndexById(ids.front());
    if (first >= 0 && isCaptionAfterImageAt(document, first) && !out.contains(document.getNodeAt(first - 1)->id()))
        out.prepend(document.getNodeAt(first - 1)->id());
    const int last = document.getNodeIndexById(ids.back());
    if (last >= 0 && nodeAs<ImageNode>(document.getNodeAt(last)) && isCaptionAfterImageAt(document, last + 1) &&
        !out.contains(document.getNodeAt(last + 1)->id()))
        out.append(document.getNodeAt(last + 1)->id());
    return out;
}

// An insert index that falls on a caption would land between it and its image, so it moves one
// past: with the image at 3 and caption at 4, 4 becomes 5 while 3 stays.
int targetOutsideCaptionPairs(const MutableDocument &document, int index) {
    return isCaptionAfterImageAt(document, index) ? index + 1 : index;
}

EditRequests moveRequestsTo(const MutableDocument &document, const QStringList &ids, const std::optional<QString> &after,
                            const std::optional<QString> &before) {
    // A working copy of the order is updated after each move, because every request's index must
    // fit the document as the earlier moves left it.
    QStringList order;
    order.reserve(document.nodeCount());
    for (const DocumentNodePtr &node : document.nodes())
        order.push_back(node->id());
    EditRequests requests;
    QString previous;
    for (const QString &id : ids) {
        // The id is taken out before its index is looked up, so indexes count without the moving
        // block. Moving A and C before D in A B C D gives A to 2 (B C A D), then C to 2 (B A C D).
        order.removeOne(id);
        qsizetype at = 0;
        // Only the first id uses the anchors, with after taking precedence over before; later ids
        // follow their predecessor. With neither anchor the run goes to the end.
        if (!previous.isEmpty())
            at = order.indexOf(previous) + 1;
        else if (after)
            at = order.indexOf(*after) + 1;
        else if (!before)
            at = order.size();
        else
            at = std::max<qsizetype>(order.indexOf(*before), 0);
        order.insert(at, id);
        requests.push_back(std::make_shared<folivane::MoveNodeRequest>(id, int(at)));
        previous = id;
    }
    return requests;
}

// Skips blocks that are themselves moving, since they cannot anchor their own move. Nullopt means
// nothing that stays follows the target, which moveRequestsTo() takes as the end when it has no
// after either.
std::optional<QString> blockBeforeWhichAt(const MutableDocument &document, const QStringList &moving, int target) {
    for (int i = std::max(target, 0); i < document.nodeCount(); ++i) {
        const QString id = document.getNodeAt(i)->id();
        if (!moving.contains(id))
            return id;
    }
    return std::nullopt;
}

DragMovePlan extractionTarget(const MutableDocument &document, const CardDragOut &card, int target) {
    const SectionMembership membership(document);
    const QStringList order = membership.documentIds();
    const QSet<QString> moving(card.movedIds.cbegin(), card.movedIds.cend());
    QStringList rest;
    rest.reserve(order.size());
    for (const QString &id : order)
        if (!moving.contains(id))
            rest.push_back(id);
    const int t = std::clamp(targetOutsideCaptionPairs(document, target), 0, int(order.size()));
    // Converts the target to an index in rest by subtracting the moving blocks ahead of it. For A
    // B C D E moving B and C, target 4 has two ahead and becomes 2, which is E in both lists.
    int before = 0;
    for (int i = 0; i < t; ++i)
        if (moving.contains(order[i]))
            ++before;
    SectionChildren children = membership.sectionChildrenByHeader(rest);
    for (auto &[header, list] : children)
        if (header == card.sectionId)
            list.removeIf([&](const QString &id) { return moving.contains(id); });
    const int i = sectionAwareInsertTarget(children, rest, t - before);
    // Back to an index in the full document, where the moving blocks still hold their places.
    const int at = i < rest.size() ? document.getNodeIndexById(rest[i]) : int(order.size());
    return DragMovePlan{card.movedIds, at, true};
}

void CardExtraction::moveCardOutOfSection(const QString &headerId, const QStringList &ids,
                                          const std::optional<QString> &before) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || ids.isEmpty())
        return;
    const DocumentNodePtr header = doc->getNodeById(headerId);
    if (!isSectionHeader(header))
        return;
    // One unknown id refuses the whole move, before any snapshot is taken or selection changed.
    for (const QString &id : ids)
        if (!doc->getNodeById(id))
            return;
    const SectionMembership membership(*doc);
    QStringList children;
    for (const auto &[h, list] : membership.sectionChildrenByHeader(membership.documentIds()))
        if (h == headerId)
            children = list;
    QStringList remaining = membership.sectionMembers(header);
    remaining.removeIf([&](const QString &id) { return ids.contains(id); });
    // The section dissolves when no member is left besides the moved ones; otherwise its header
    // stays with a shorter child list.
    const bool dissolve = remaining.isEmpty();
    SectionEdits &sections = m_state.sections();
    sections.pushSectionSnapshot(QStringLiteral("moveCardOutOfSection"));
    if (dissolve)
        sections.parkSelectionOffSectionHeader(headerId, ids);
    // Moves come first because their indexes were computed with the header still present and the
    // node count unchanged. The replacements address nodes by id, and deleting the header earlier
    // would shift the indexes.
    EditRequests requests = moveRequestsTo(*doc, ids, std::nullopt, before);
    for (const QString &id : ids)
        requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(id, withSpatialTombstone(doc->getNodeById(id))));
    if (dissolve) {
        requests.push_back(std::make_shared<folivane::DeleteNodeRequest>(headerId));
    } else {
        children.removeIf([&](const QString &id) { return ids.contains(id); });
        requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(headerId, withSectionChildren(header, children)));
    }
    sections.execute(requests);
    sections.afterSectionEdit(QStringLiteral("moveCardOutOfSection"));
}

} // namespace zd

/*
 * Splits, merges, moves out and deletes whole cards of a section's free board. Each edit builds a
 * SectionMembership from the current document to find the card's run and its section, and returns
 * before changing anything when a piece it needs is absent. Splitting, merging and deleting push a
 * section snapshot, run all their requests in a single execute call and finish with
 * afterSectionEdit under the same label. Moving out only works out which blocks go and where, then
 * hands over to CardExtraction. The snapshot must come before execute, because undo has to return
 * to the state before the edit.
 */
#include "core/editor/card_ops.h"

#include "core/editor/card_extraction.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_free_layout.h"
#include "core/editor/section_membership.h"

#include "folivane/editor/requests.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QRectF>

#include <limits>

#include <nlohmann/json.hpp>

namespace zd {

using folivane::DeleteNodeRequest;
using folivane::EditRequests;
using folivane::MoveNodeRequest;
using folivane::ReplaceNodeRequest;

namespace {

// Until a board is laid out a card counts this high, with this gap to the card under it.
constexpr double kUnmeasuredCardHeight = 40;

const QString kCardOpsSpatialKey = QStringLiteral("qxSpatial");

bool isCaptionParagraph(const DocumentNodePtr &node) {
    return node && std::dynamic_pointer_cast<const folivane::ParagraphNode>(node) &&
           node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("image_caption");
}

// The union of the rectangles that exist; none when none does.
std::optional<QRectF> unionOf(const QHash<QString, QRectF> &rects, const QStringList &ids) {
    // Ids without a rectangle are skipped, so a partly laid-out card gives the union of what is
    // there; with no rectangle at all splitAt keeps its fallback height.
    std::optional<QRectF> out;
    for (const QString &id : ids)
        if (const auto it = rects.constFind(id); it != rects.cend())
            out = out ? out->united(*it) : *it;
    return out;
}

// The card heads of the section holding `head`, in order; the head alone outside every section.
QStringList cardHeadsAround(const SectionMembership &m, const folivane::MutableDocument &doc, const QString &head) {
    const auto header = m.sectionHeaderIdFor(head);
    const DocumentNodePtr headerNode = header ? doc.getNodeById(*header) : nullptr;
    // With no section around it the head stands alone, so splitAt finds no other card to push
    // down.
    if (!headerNode)
        return {head};
    QStringList heads;
    for (const auto &[id, run] : m.cardRunsOf(m.sectionMembers(headerNode)))
        heads << id;
    return heads;
}

} // namespace

// No block changes its place in the document: the tail already stands behind memberId, so it is
// enough to turn that one block into a card leader with its own record.
void SectionCardOps::splitAt(const QString &cardId, const QString &memberId) {
    const folivane::MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return;
    const SectionMembership m(*doc);
    const auto run = m.freeCardRunContaining(cardId);
    // Cutting at the head would leave the old card without blocks, and a block outside the run is
    // no part of this card; both end here, before a snapshot is pushed.
    if (!run || run->isEmpty() || run->front() == memberId || !run->contains(memberId))
        return;
    const QString head = run->front();
    const DocumentNodePtr headNode = doc->getNodeById(head);
    const DocumentNodePtr splitNode = doc->getNodeById(memberId);
    if (!headNode || !splitNode)
        return;

    const QStringList heads = cardHeadsAround(m, *doc, head);
    FreeBoxMap placed;
    for (const QString &id : heads)
        if (const DocumentNodePtr node = doc->getNodeById(id))
            if (const auto box = rawFreeCardBoxOf(node->getMetadataValue(kCardOpsSpatialKey)))
                placed.insert(id, *box);
    // Heads without a readable stored box are absent from placed. The height function given here
    // is a flat 40 for every card; the measured height is used only for the split card below.
    const FreeBoxMap boxes = fillUnplacedCards(
        heads, placed, [](const QString &) { return kUnmeasuredCardHeight; }, std::numeric_limits<double>::infinity());
    const FreeCardBox box = boxes.value(head, FreeCardBox(0, 0, free_layout::kDefaultCardWidth));
    const std::optional<double> measured = hooks.cardStorageHeight ? hooks.cardStorageHeight(head) : std::nullopt;
    const double height = measured.value_or(kUnmeasuredCardHeight);
    const FreeCardBox newBox = placeAdoptedCard(box, height);

    // The new card's height: its share of the old card's laid-out height.
    double newHeight = kUnmeasuredCardHeight;
    const QStringList tail = run->mid(run->indexOf(memberId));
    const QHash<QString, QRectF> rects = m_state.sections().memberRectsInDoc(*run);
    const auto whole = unionOf(rects, *run), part = unionOf(rects, tail);
    // The document rectangles and the board may differ in scale, so only their ratio is used: a
    // run 200 high with a tail of 50, on a card measured at 240, gives 50 * 240 / 200 = 60.
    // Without a measurement, or with a run of no height, 40 stays and nothing is divided by zero.
    if (measured && whole && part && whole->height() > 0)
        newHeight = part->height() * height / whole->height();

    FreeBoxList others;
    // The split card is left out because pushDownBelow receives its box as a separate argument.
    for (const QString &id : heads)
        if (const auto it = boxes.constFind(id); id != head && it != boxes.cend())
            others.emplace_back(id, *it);
    const FreeBoxList pushed = pushDownBelow(box, others, newBox, newHeight);

    m_state.sections().pushSectionSnapshot(QStringLiteral("splitSectionCard"));
    // Only the look is copied from the old head; the box comes from newBox, so the new card does
    // not inherit the old position.
    Json patch = Json::object();
    if (const auto record = spatialRecordOf(headNode))
        for (const char *key : {"color", "frame", "shape"})
            if (const auto it = record->find(key); it != record->end())
                patch[key] = *it;
    patch = mergeSpatial(patch, newBox.toSpatialPatch());
    EditRequests requests{std::make_shared<ReplaceNodeRequest>(memberId, asCardLeader(splitNode, patch))};
    // Pushed cards move only vertically, so their patch holds y and nothing else.
    for (const auto &[id, moved] : pushed)
        if (const DocumentNodePtr node = doc->getNodeById(id))
            requests.push_back(std::make_shared<ReplaceNodeRequest>(id, asCardLeader(node, Json{{"y", moved.y()}})));
    m_state.sections().execute(requests);
    m_state.sections().afterSectionEdit(QStringLiteral("splitSectionCard"));
}

void SectionCardOps::mergeIntoPrevious(const QString &cardId) {
    const folivane::MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return;
    const SectionMembership m(*doc);
    const auto header = m.sectionHeaderIdFor(cardId);
    if (!header || !doc->getNodeById(*header))
        return;
    const QStringList heads = cardHeadsAround(m, *doc, cardId);
    const qsizetype i = heads.indexOf(cardId);
    const DocumentNodePtr node = doc->getNodeById(cardId);
    // Index 0 is the first card, with nothing before it to merge into; -1 means cardId is a block
    // that leads no card. Neither records a step.
    if (i <= 0 || !node)
        return;
    m_state.sections().pushSectionSnapshot(QStringLiteral("mergeSectionCard"));
    EditRequests requests{std::make_shared<ReplaceNodeRequest>(cardId, asCardFollower(node))};
    // The connectors are remapped in the same execute call as the head's change, so one undo takes
    // both back.
    const EditRequests edges = m_state.sections().adoption().remapCardEdgeRequests(cardId, heads.at(i - 1));
    requests.insert(requests.end(), edges.begin(), edges.end());
    m_state.sections().execute(requests);
    m_state.sections().afterSectionEdit(QStringLiteral("mergeSectionCard"));
}

void SectionCardOps::moveOut(const QString &cardId) {
    const folivane::MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return;
    const SectionMembership m(*doc);
    const auto header = m.sectionHeaderIdFor(cardId);
    const auto run = m.freeCardRunContaining(cardId);
    const DocumentNodePtr headerNode = header ? doc->getNodeById(*header) : nullptr;
    if (!header || !run || !headerNode)
        return;
    const QStringList moved = withCaptionPairs(*doc, *run);
    QStringList rest = m_state.bodyNodes().documentIdsInOrder();
    QStringList remaining = m.sectionMembers(headerNode);
    // The moved ids leave both lists first, so the block chosen as before can never be one of
    // them, which moveRequestsTo requires.
    for (const QString &id : moved) {
        rest.removeAll(id);
        remaining.removeAll(id);
    }
    // For a section H with A, B, C followed by P, moving B leaves C as the anchor and P as before.
    // Moving all three leaves the header H as the anchor, and before is still P. If nothing
    // follows the anchor, before is none and the blocks go to the end.
    const QString anchor = remaining.isEmpty() ? *header : remaining.back();
    const qsizetype at = rest.indexOf(anchor);
    const std::optional<QString> before =
        at >= 0 && at + 1 < rest.size() ? std::optional<QString>(rest.at(at + 1)) : std::nullopt;
    CardExtraction(m_state).moveCardOutOfSection(*header, moved, before);
}

void SectionCardOps::deleteCard(const QString &cardId) {
    const folivane::MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || !doc->getNodeById(cardId))
        return;
    const SectionMembership m(*doc);
    const QStringList run = m.freeCardRunContaining(cardId).value_or(QStringList{cardId});
    QStringList ids;
    for (const QString &id : run) {
        if (!ids.contains(id))
            ids << id;
        const DocumentNodePtr next = doc->getNodeAfterById(id);
        // A caption may already belong to the run or stand just behind it; the contains checks
        // keep each id to a single delete request.
        if (isCaptionParagraph(next) && !ids.contains(next->id()))
            ids << next->id();
    }
    // The last card of a board takes the board's header with it: a header over no block
    // would show its bar over nothing.
    const auto header = m.sectionHeaderIdFor(cardId);
    QStringList remaining;
    if (header && *header != cardId)
        if (const DocumentNodePtr headerNode = doc->getNodeById(*header))
            remaining = m.sectionMembers(headerNode);
    for (const QString &id : ids)
        remaining.removeAll(id);
    const bool emptied = header && *header != cardId && remaining.isEmpty();
    m_state.sections().pushSectionSnapshot(QStringLiteral("deleteSectionCard"));
    // The selection is parked while the header still exists, since the requests below delete it.
    if (emptied)
        m_state.sections().parkSelectionOffSectionHeader(*header, {});
    EditRequests requests;
    for (const QString &id : ids)
        requests.push_back(std::make_shared<DeleteNodeRequest>(id));
    if (emptied)
        requests.push_back(std::make_shared<DeleteNodeRequest>(*header));
    m_state.sections().execute(requests);
    m_state.sections().afterSectionEdit(QStringLiteral("deleteSectionCard"));
}

bool SectionCardOps::canFoldCardInPlace(const DocumentNodePtr &node) {
    if (std::dynamic_pointer_cast<const folivane::TaskNode>(node) || std::dynamic_pointer_cast<const folivane::ListItemNode>(node))
        return true;
    const auto paragraph = std::dynamic_pointer_cast<const folivane::ParagraphNode>(node);
    if (!paragraph || !paragraph->getMetadataValue(QStringLiteral("qxBlockType")).toString().isEmpty())
        return false;
    const QString type = paragraph->blockType();
    // These kinds are held in the paragraph's own blockType, not in qxBlockType, so an empty
    // qxBlockType alone does not settle the answer.
    for (const char *named : {"code_block", "ref_block", "asset_block", "math_block"})
        if (type == QLatin1String(named))
            return false;
    return true;
}

} // namespace zd

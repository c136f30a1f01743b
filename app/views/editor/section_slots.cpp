/*
 * Watches the gap around an empty card and moves the card's box and style to whatever lands there.
 * Arming snapshots the document's ids, the card's neighbours and its spatial record. A
 * self-renewing timer then calls reconcile, which compares the present ids with that snapshot.
 * Each look either keeps waiting, ends the watch, drops the card, or builds one list of requests
 * that moves the caret, deletes empty blocks and places the new content. Blocks that no section
 * owns go through the adoption object, which is lent the box and style for that one call.
 */
#include "views/editor/section_slots.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_membership.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <nlohmann/json.hpp>

namespace zd {

using namespace folivane;

namespace {

// A lone zero-width space counts as blank, so a paragraph holding only that character is still
// treated as empty.
bool blankText(const QString &text) { return text.isEmpty() || text == QStringLiteral("\u200b"); }

// Blank text is not enough: a paragraph with a block type of its own, in its metadata or as its
// node type, counts as content and is never swept up as a leftover.
bool isPlainEmptyParagraph(const DocumentNodePtr &node) {
    const auto p = nodeAs<ParagraphNode>(node);
    if (!p || !blankText(p->text().text()) || !p->getMetadataValue(QStringLiteral("qxBlockType")).toString().isEmpty())
        return false;
    const QString type = p->blockType();
    return type.isEmpty() || type == QLatin1String("paragraph");
}

QStringList idsOf(const MutableDocument &document) {
    QStringList ids;
    for (const auto &node : document)
        ids << node->id();
    return ids;
}

} // namespace

// An unknown card returns before anything is changed, so a watch already running goes on.
void SectionSlots::arm(const QString &sectionId, const QString &cardId) {
    const MutableDocument *document = m_state.tryGetDocumentOrNull();
    if (!document)
        return;
    const QStringList ids = idsOf(*document);
    const qsizetype at = ids.indexOf(cardId);
    if (at < 0)
        return;
    const DocumentNodePtr card = document->getNodeById(cardId);
    const std::optional<Json> record = spatialRecordOf(card);
    // Read now because the card may be gone by the time the content lands.
    m_cardBox = record ? rawFreeCardBoxOf(*record) : std::nullopt;
    m_cardStyle = Json::object();
    if (record)
        for (const char *key : {"color", "frame", "shape"})
            if (record->contains(key))
                m_cardStyle[key] = (*record)[key];
    clear();
    Slot slot;
    slot.nextId = at + 1 < ids.size() ? std::optional(ids.at(at + 1)) : std::nullopt;
    slot.previousId = at > 0 ? std::optional(ids.at(at - 1)) : std::nullopt;
    slot.armedAtMs = m_state.clock().nowMs();
    slot.knownIds = QSet<QString>(ids.cbegin(), ids.cend());
    slot.sectionId = sectionId;
    slot.cardId = cardId;
    m_slot = std::move(slot);
    schedule();
}

// Each timer fires once. Its id is dropped before the look, so clear() does not cancel a timer
// that already fired, and a new one starts only if the slot is still armed and nothing else
// scheduled one.
void SectionSlots::schedule() {
    m_timer = m_state.clock().startTimer(kSectionSlotTickMs, [this] {
        m_timer.reset();
        reconcile();
        if (m_slot && !m_timer)
            schedule();
    });
}

// Leaves the card's box and style alone: arm() fills them before calling this, and reconcile()
// still needs them afterwards.
void SectionSlots::clear() {
    m_slot.reset();
    if (m_timer)
        m_state.clock().cancelTimer(*m_timer);
    m_timer.reset();
}

void SectionSlots::reconcile() {
    const MutableDocument *document = m_state.tryGetDocumentOrNull();
    if (!m_slot || !document || !m_state.editor() || (m_mounted && !m_mounted()) ||
        m_state.clock().nowMs() - m_slot->armedAtMs > kSectionSlotLifeMs ||
        !isFreeSectionHeader(document->getNodeById(m_slot->sectionId))) {
        clear();
        return;
    }
    // A copy, since clear() empties the member while the ids are still needed below.
    const Slot slot = *m_slot;
    const DocumentNodePtr card = document->getNodeById(slot.cardId);
    if (const auto text = nodeAs<TextNode>(card); text && !blankText(text->text().text())) {
        clear(); // typed into: the card keeps what the user wrote
        return;
    }
    const QStringList ids = idsOf(*document);
    // The window runs between the old neighbours. With [p, c, n] armed on c and x pasted after it,
    // the ids are [p, c, x, n], so start is 1, end is 3 and x is found. If the previous block is
    // gone, the window starts at the top and the known ids filter out old blocks.
    const qsizetype previous = slot.previousId ? ids.indexOf(*slot.previousId) : -1;
    const qsizetype start = previous >= 0 ? previous + 1 : 0;
    qsizetype end = ids.size();
    if (slot.nextId) {
        end = ids.indexOf(*slot.nextId);
        if (end < 0) {
            clear();
            return;
        }
    }
    if (end < start) {
        clear();
        return;
    }
    QStringList leftovers, landed;
    for (qsizetype i = start; i < end; ++i) {
        const QString &id = ids.at(i);
        if (id == slot.cardId || slot.knownIds.contains(id) || isSectionHeader(document->getNodeById(id)))
            continue;
        (isPlainEmptyParagraph(document->getNodeById(id)) ? leftovers : landed) << id;
    }
    // The card itself may have become the content, for example an image under the same id.
    const bool filled = card && !isPlainEmptyParagraph(card);
    const auto selection = m_state.composer() ? m_state.composer()->selection() : std::nullopt;
    if (landed.isEmpty() && !filled) {
        if (!card || !selection || selection->extent().nodeId() == slot.cardId ||
            leftovers.contains(selection->extent().nodeId()))
            return;
        clear();
        // A selection that still starts in the card keeps it; only the watch ends.
        if (selection->base().nodeId() != slot.cardId) {
            m_state.sections().execute({std::make_shared<DeleteNodeRequest>(slot.cardId)});
            m_state.sections().afterSectionEdit(QStringLiteral("dropSectionSlotPlaceholder"));
        }
        return;
    }
    clear();
    const QString target = filled ? slot.cardId : landed.front();
    QStringList doomed = leftovers;
    if (card && !filled)
        doomed << slot.cardId;
    EditRequests requests;
    // The caret leaves the doomed blocks first, as requests run in order and a deletion would take
    // away the node it stands in.
    if (selection && (doomed.contains(selection->base().nodeId()) || doomed.contains(selection->extent().nodeId()))) {
        const DocumentNodePtr node = document->getNodeById(target);
        const auto text = nodeAs<TextNode>(node);
        const NodePosition end = text ? NodePosition(TextNodePosition(int(text->text().text().size())))
                                      : NodePosition(UpstreamDownstreamNodePosition::downstream());
        requests.push_back(std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(DocumentPosition(target, end)),
                                                                    SelectionChangeType::placeCaret,
                                                                    SelectionReason::userInteraction));
    }
    for (const QString &id : doomed)
        requests.push_back(std::make_shared<DeleteNodeRequest>(id));
    SectionAdoption &adoption = m_state.sections().adoption();
    if (target != slot.cardId) {
        // Content already inside a section gets the box and style patched into its record.
        // Otherwise they are left with the adoption object for the stray pass below.
        const auto owner = SectionMembership(*document).sectionHeaderIdFor(target);
        if (owner && *owner != target) {
            if (m_cardBox) {
                Json patch = m_cardBox->toSpatialPatch();
                for (auto it = m_cardStyle.begin(); it != m_cardStyle.end(); ++it)
                    patch[it.key()] = it.value();
                requests.push_back(std::make_shared<ReplaceNodeRequest>(
                    target, withSectionSpatialPatch(document->getNodeById(target), patch)));
            }
        } else {
            if (m_cardBox)
                adoption.pendingCardBoxes.insert(target, *m_cardBox);
            if (!m_cardStyle.empty())
                adoption.carriedCardSpatial.insert(target, jsonVariant(m_cardStyle));
        }
    }
    QSet<QString> strays;
    const QHash<QString, QString> owners = SectionMembership(*document).sectionMembership();
    for (const QString &id : landed)
        if (!owners.contains(id))
            strays.insert(id);
    if (!strays.isEmpty())
        for (auto &request : adoption.sectionAdoptionRequests(strays))
            requests.push_back(std::move(request));
    // Removed whether used or not, so a later adoption of the same block does not pick up this
    // card's box.
    adoption.pendingCardBoxes.remove(target);
    adoption.carriedCardSpatial.remove(target);
    if (requests.empty())
        return;
    // No undo step of its own: the hand-over joins the card's and the paste's.
    m_state.sections().execute(requests);
    m_state.sections().afterSectionEdit(QStringLiteral("adoptSectionSlot"));
}

} // namespace zd

/*
 * Keeps section membership and free-card records in step with blocks that an edit inserts, removes
 * or replaces. The reaction sorts a transaction's events into reinserted, removed and new blocks,
 * then handles them in that order: lost records are put back, a removed card leader's record
 * passes to its follower, and new blocks are adopted into sections. Adoption is planned first and
 * then turned into edit requests. The plan takes boxes from pendingCardBoxes and
 * carriedCardSpatial, so a replaced card's record must be noted before planning starts. Nothing is
 * produced while a restore is running.
 */
#include "core/editor/section_adoption.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_connectors.h"
#include "core/editor/section_free_layout.h"
#include "core/editor/styled_display.h"
#include "utils/json_util.h"

#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd {

using folivane::DeleteNodeRequest;
using folivane::EditRequests;
using folivane::MutableDocument;
using folivane::NodeInsertedEvent;
using folivane::NodeRemovedEvent;
using folivane::ReplaceNodeRequest;
using folivane::TextNode;
using folivane::changeAs;
using folivane::nodeAs;

namespace {

using namespace free_layout;


// True for a paragraph, list item or task whose text is empty or just the single kZwsp character;
// other node kinds give false even when they hold no text.
bool isEmptyTextBlock(const DocumentNodePtr &node) {
    const auto text = nodeAs<TextNode>(node);
    if (!text || !(nodeAs<folivane::ParagraphNode>(node) || nodeAs<folivane::ListItemNode>(node) ||
                   nodeAs<folivane::TaskNode>(node)))
        return false;
    const QString &t = text->text().text();
    return t.isEmpty() || t == QString(QChar(kZwsp));
}

// Linear search by id; null when absent. The pointer leads into the vector, so it must not be kept
// across a later append.
template <class T> T *entryOf(std::vector<std::pair<QString, T>> &list, const QString &id) {
    for (auto &entry : list)
        if (entry.first == id)
            return &entry.second;
    return nullptr;
}

// Overwrites the box already listed for the id or appends one, so an id appears once and the last
// box written wins.
void putBox(std::vector<std::pair<QString, FreeCardBox>> &list, const QString &id, const FreeCardBox &box) {
    if (FreeCardBox *b = entryOf(list, id))
        *b = box;
    else
        list.emplace_back(id, box);
}

} // namespace

// Makes the section's connectors that name oldId name newId instead, by replacing the header with
// one whose attributes hold rewritten edges. The section is found through its child list, so oldId
// must still be listed there even when its node is gone. The result is empty when no section lists
// it or no edge names it.
EditRequests SectionAdoption::remapCardEdgeRequests(const QString &oldId, const QString &newId) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return {};
    const SectionMembership m(*doc);
    for (const auto &[headerId, children] : m.sectionChildrenByHeader(m.documentIds())) {
        if (!children.contains(oldId))
            continue;
        const DocumentNodePtr header = doc->getNodeById(headerId);
        const Json *attrs = header ? variantJson(header->getMetadataValue(QStringLiteral("sectionAttrs"))) : nullptr;
        if (!attrs || !attrs->is_object() || !attrs->contains("edges") || !(*attrs)["edges"].is_array())
            return {};
        // Looks for a mention first, so that a header whose edges don't involve the card isn't
        // replaced for nothing.
        const std::string old = toStd(oldId);
        bool named = false;
        for (const Json &e : (*attrs)["edges"])
            if (e.is_object() && ((e.contains("from") && e["from"] == old) || (e.contains("to") && e["to"] == old)))
                named = true;
        if (!named)
            return {};
        Json copy = *attrs;
        copy["edges"] = normalizeSectionEdgesToCards((*attrs)["edges"], {{oldId, newId}});
        return {std::make_shared<ReplaceNodeRequest>(headerId, withSectionAttrs(header, copy))};
    }
    return {};
}

// When a card's leading block is removed but a follower survives, the follower becomes the leader
// and takes over the whole record and the connectors. Example: children A, B, C with A leading and
// B following; removing A gives B the box and style of A.
EditRequests SectionAdoption::handOverRemovedCards(const RemovedNodes &removed) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || m_state.sections().restoring())
        return {};
    EditRequests out;
    QSet<QString> removedIds, tookOver;
    for (const auto &entry : removed)
        removedIds.insert(entry.first);
    const SectionMembership m(*doc);
    // Read only when a removed block led a card: most removals in a note lead none.
    std::optional<SectionChildren> byHeader;
    for (const auto &[id, node] : removed) {
        // Followers and blocks without a box of their own have nothing to hand over.
        const auto record = spatialRecordOf(node);
        if (!record || spatialIsFollow(*record) || !rawFreeCardBoxOf(*record))
            continue;
        if (!byHeader)
            byHeader = m.sectionChildrenByHeader(m.documentIds());
        for (const auto &[headerId, children] : *byHeader) {
            // The stored child list still names the removed block, and its index there tells which
            // blocks came after it.
            const qsizetype at = children.indexOf(id);
            if (at < 0)
                continue;
            if (!isFreeSectionHeader(doc->getNodeById(headerId)))
                break;
            // The heir is the first later child that still exists and isn't being removed too. If
            // that child isn't a follower, it starts another card and must keep its own record.
            // The tookOver set stops one block from receiving two records; the first removal
            // handled wins.
            QString successor;
            for (qsizetype i = at + 1; i < children.size() && successor.isEmpty(); ++i)
                if (!removedIds.contains(children[i]) && doc->getNodeById(children[i]))
                    successor = children[i];
            if (successor.isEmpty() || tookOver.contains(successor) || !m.isCardFollower(successor))
                break;
            tookOver.insert(successor);
            Json patch = Json::object();
            for (auto it = record->begin(); it != record->end(); ++it)
                patch[it.key()] = it.value();
            out.push_back(std::make_shared<ReplaceNodeRequest>(successor, asCardLeader(doc->getNodeById(successor), patch)));
            const EditRequests edges = remapCardEdgeRequests(id, successor);
            out.insert(out.end(), edges.begin(), edges.end());
            break;
        }
    }
    return out;
}

// Gives blocks that were removed and inserted again under the same id their earlier record, when
// the new node came without one. A record the new node already holds is left alone.
EditRequests SectionAdoption::restoreDroppedCardSpatial(const RemovedNodes &reinserted) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || m_state.sections().restoring())
        return {};
    EditRequests out;
    for (const auto &[id, old] : reinserted) {
        const auto record = spatialRecordOf(old);
        const DocumentNodePtr now = doc->getNodeById(id);
        if (!record || !now)
            continue;
        const QVariant held = now->getMetadataValue(QStringLiteral("qxSpatial"));
        if (held.isValid() && !held.isNull())
            continue;
        out.push_back(std::make_shared<ReplaceNodeRequest>(id, withSpatialRecord(now, *record)));
    }
    return out;
}

// Remembers the replaced block's record under the new block's id. Planning reads the box from it,
// and carriedCardStyle later takes the style and drops the entry. Records without a box are not
// kept.
void SectionAdoption::onSectionCardReplaced(const QString &newId, const DocumentNodePtr &removed) {
    const auto record = spatialRecordOf(removed);
    if (record && rawFreeCardBoxOf(*record))
        carriedCardSpatial.insert(newId, jsonVariant(*record));
}

// Hands out the carried color, frame and shape once: the entry is erased, so a second call for the
// same id returns an empty object. Position and size are left out because the plan already
// supplies the box.
Json SectionAdoption::carriedCardStyle(const QString &id) {
    Json out = Json::object();
    const auto it = carriedCardSpatial.find(id);
    if (it == carriedCardSpatial.end())
        return out;
    // The record is copied before the erase, because the pointer leads into the stored value.
    const Json *held = variantJson(it.value());
    const Json record = held ? *held : Json();
    carriedCardSpatial.erase(it);
    for (const char *key : {"color", "frame", "shape"})
        if (record.is_object() && record.contains(key) && !record[key].is_null())
            out[key] = record[key];
    return out;
}

// Decides where each inserted block belongs without changing the document. It does consume
// pendingCardBoxes entries, so planning the same insertion twice can give different boxes.
std::optional<SectionAdoptionPlan> SectionAdoption::planSectionAdoption(const QSet<QString> &inserted) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || inserted.isEmpty() || m_state.sections().restoring())
        return std::nullopt;
    const SectionMembership m(*doc);
    const QStringList ids = m.documentIds();
    const SectionChildren byHeader = m.sectionChildrenByHeader(ids);
    if (byHeader.empty())
        return std::nullopt;
    const QHash<QString, QString> owners = sectionOwners(ids, byHeader);
    // The member's stored column, limited to the columns its section has: with 3 columns a stored
    // 5 becomes 2. A missing or non-integer value counts as column 0, and a header without
    // attributes as one column.
    const auto columnOf = [&](const QString &member) {
        const DocumentNodePtr header = doc->getNodeById(owners.value(member));
        const Json *attrs = header ? variantJson(header->getMetadataValue(QStringLiteral("sectionAttrs"))) : nullptr;
        const int count = attrs && attrs->is_object() ? std::min(sectionColumnCount(*attrs), kMaxSectionColumns) : 1;
        int column = 0;
        if (const auto record = spatialRecordOf(doc->getNodeById(member))) {
            const auto it = record->find("column");
            if (it != record->end() && it->is_number_integer())
                column = int(std::clamp<long long>(it->get<long long>(), 0, count - 1));
        }
        return std::clamp(column, 0, std::max(0, count - 1));
    };
    const AdoptedBlocks adopted = adoptInsertedBlocks(byHeader, columnOf, ids, inserted);
    if (adopted.children.isEmpty() && adopted.columns.isEmpty())
        return std::nullopt;

    SectionAdoptionPlan plan;
    QSet<QString> placed;
    const auto selection = m_state.caretGuards().getCurrentSelection();
    const SectionEdits &edits = m_state.sections();
    // Height of the rectangle around all the given blocks as laid out now; the fallback height
    // stands in when they have no usable layout.
    const auto heightOf = [&](const QStringList &blocks) {
        const QHash<QString, QRectF> rects = edits.memberRectsInDoc(blocks);
        QRectF all;
        for (const QRectF &r : rects)
            all = all.isNull() ? r : all.united(r);
        const double h = all.height();
        return std::isfinite(h) && h > 0 ? h : kFallbackHeight;
    };
    // Boxes already planned in this pass come before stored ones, so later blocks are placed
    // against where cards will be, not where they were.
    const auto boxOf = [&](const QString &id) {
        if (const FreeCardBox *b = entryOf(plan.cardBoxes, id))
            return *b;
        return storedCardBoxOf(doc->getNodeById(id)).value_or(FreeCardBox(0, 0, kDefaultCardWidth));
    };
    // Makes room for a new card by moving the section's other cards. Followers are skipped since
    // they move with their leader, and the results go into the plan so that the next insertion
    // sees them.
    const auto pushOthersDown = [&](const QStringList &kids, const QString &self, const QString &neighbour,
                                    const FreeCardBox &anchor, const FreeCardBox &made) {
        FreeBoxList others;
        for (const QString &kid : kids) {
            if (kid == self || kid == neighbour || m.isCardFollower(kid))
                continue;
            if (const FreeCardBox *b = entryOf(plan.cardBoxes, kid))
                others.emplace_back(kid, *b);
            else if (const auto stored = storedCardBoxOf(doc->getNodeById(kid)))
                others.emplace_back(kid, *stored);
        }
        for (const auto &[kid, box] : pushDownBelow(anchor, others, made, kFallbackHeight))
            putBox(plan.cardBoxes, kid, box);
    };

    for (const auto &[headerId, stored] : byHeader) {
        if (!adopted.children.contains(headerId) || entryOf(plan.sectionChildren, headerId))
            continue;
        const QStringList kids = adopted.children.value(headerId);
        plan.sectionChildren.emplace_back(headerId, kids);
        const bool free = isFreeSectionHeader(doc->getNodeById(headerId));
        for (const QString &id : kids) {
            // Children without an adopted column were members before this edit; they stay in the
            // child list and need no placement.
            if (!adopted.columns.contains(id))
                continue;
            if (!free) {
                plan.memberColumns.emplace_back(id, adopted.columns.value(id));
                continue;
            }
            // A reserved or carried box is used as it stands, with no measuring and no pushing of
            // other cards. The carried entry isn't erased here, because its style is still needed
            // when the requests are built.
            std::optional<FreeCardBox> reserved;
            if (const auto pending = pendingCardBoxes.find(id); pending != pendingCardBoxes.end()) {
                reserved = pending.value();
                pendingCardBoxes.erase(pending);
            }
            else if (carriedCardSpatial.contains(id))
                reserved = rawFreeCardBoxOf(carriedCardSpatial.value(id));  // a JsonValue variant
            if (reserved) {
                putBox(plan.cardBoxes, id, *reserved);
                placed.insert(id);
                continue;
            }
            const DocumentNodePtr before = doc->getNodeBeforeById(id);
            const QString lineBefore = before ? before->id() : QString();
            const qsizetype at = kids.indexOf(id);
            // The line above isn't a member of this section, for instance because it is the
            // header, so there is no card to join and the block gets a card of its own. It is
            // placed relative to the previous child, else the next one, else a default box at 0,
            // 0.
            if (lineBefore.isEmpty() || !kids.contains(lineBefore) || lineBefore == headerId) {
                const QHash<QString, FreeCardBox> orphan = m.orphanLeaderBoxes(headerId);
                for (auto it = orphan.cbegin(); it != orphan.cend(); ++it)
                    putBox(plan.cardBoxes, it.key(), it.value());
                QString neighbour;
                if (at > 0)
                    neighbour = kids[at - 1];
                else if (at + 1 < kids.size())
                    neighbour = kids[at + 1];
                const FreeCardBox anchor = neighbour.isEmpty() ? FreeCardBox(0, 0, kDefaultCardWidth) : boxOf(neighbour);
                // A neighbour placed in this same pass is not measured; the fallback height is
                // used for it.
                const double height =
                    neighbour.isEmpty() || placed.contains(neighbour) ? kFallbackHeight : heightOf({neighbour});
                const FreeCardBox made = placeAdoptedCard(anchor, height);
                putBox(plan.cardBoxes, id, made);
                placed.insert(id);
                pushOthersDown(kids, id, neighbour, anchor, made);
                continue;
            }
            const qsizetype beforeAt = kids.indexOf(lineBefore);
            // Index beforeAt + 1 is normally the new block itself, so + 2 is the child after it.
            // For children L, F, N, M with N inserted after F, this gives M.
            const QString next = beforeAt + 2 < kids.size() ? kids[beforeAt + 2] : QString();
            // Recognises Enter on an empty line inside a card: one block inserted, the caret in
            // it, and both it and the line above empty. With a follower next, the caret is
            // mid-card and the new block just follows. Otherwise the empty line was the card's
            // last, so it is deleted and the new block starts a new card.
            const bool split = inserted.size() == 1 && selection && selection->extent().nodeId() == id &&
                               isEmptyTextBlock(doc->getNodeById(lineBefore)) && isEmptyTextBlock(doc->getNodeById(id)) &&
                               !placed.contains(lineBefore) && m.isCardFollower(lineBefore);
            if (split && !(next.isEmpty() || !m.isCardFollower(next))) {
                plan.followerIds.push_back(id);
                placed.insert(id);
            } else if (split) {
                // The card being left is looked up with the new block taken out, so its run holds
                // just the old lines; their joint height decides where the new card goes.
                QStringList without = kids;
                without.removeAll(id);
                QString leader = lineBefore;
                QStringList run{lineBefore};
                for (const auto &[head, members] : m.cardRunsOf(without))
                    if (members.contains(lineBefore)) {
                        leader = head;
                        run = members;
                    }
                const FreeCardBox anchor = boxOf(leader);
                const FreeCardBox made = placeAdoptedCard(anchor, heightOf(run));
                putBox(plan.cardBoxes, id, made);
                placed.insert(id);
                plan.deletedIds.insert(lineBefore);
                // The new card starts with the style remembered for this section, if there is one.
                const Json *style = variantJson(rememberedCardStyles.value(headerId));
                if (style && style->is_object() && !style->empty())
                    plan.styleOverrides.insert(id, jsonVariant(*style));
                pushOthersDown(kids, id, leader, anchor, made);
            } else {
                plan.followerIds.push_back(id);
                placed.insert(id);
            }
        }
    }
    // A header must not go on naming a line that the same plan deletes.
    if (!plan.deletedIds.isEmpty())
        for (auto &[header, kids] : plan.sectionChildren)
            kids.removeIf([&](const QString &id) { return plan.deletedIds.contains(id); });
    return plan;
}

// Turns the plan into requests, with deletions last. Besides new cards, the box list can hold
// existing ones that were pushed down, and these are rewritten as leaders too.
EditRequests SectionAdoption::sectionAdoptionRequests(const QSet<QString> &inserted) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const auto plan = planSectionAdoption(inserted);
    if (!doc || !plan)
        return {};
    EditRequests out;
    for (const auto &[header, kids] : plan->sectionChildren)
        out.push_back(std::make_shared<ReplaceNodeRequest>(header, withSectionChildren(doc->getNodeById(header), kids)));
    for (const auto &[id, column] : plan->memberColumns)
        out.push_back(std::make_shared<ReplaceNodeRequest>(id, withSectionColumn(doc->getNodeById(id), column)));
    // The patch is built up from the box, then the remembered style, then the style carried from a
    // replaced block.
    for (const auto &[id, box] : plan->cardBoxes) {
        Json patch = box.toSpatialPatch();
        if (const Json *style = variantJson(plan->styleOverrides.value(id)))
            patch = mergeSpatial(patch, *style);
        patch = mergeSpatial(patch, carriedCardStyle(id));
        out.push_back(std::make_shared<ReplaceNodeRequest>(id, asCardLeader(doc->getNodeById(id), patch)));
    }
    for (const QString &id : plan->followerIds)
        out.push_back(std::make_shared<ReplaceNodeRequest>(id, asCardFollower(doc->getNodeById(id))));
    for (const QString &id : plan->deletedIds)
        out.push_back(std::make_shared<DeleteNodeRequest>(id));
    return out;
}

// Runs on the transaction's change list and dispatches up to three batches of follow-up requests:
// restored records, handed-over cards, adopted blocks.
void SectionAdoptionReaction::modifyContent(folivane::EditContext &, folivane::RequestDispatcher &dispatcher,
                                            const folivane::EditEvents &changeList) {
    struct Step {
        bool removed;
        QString id;
        DocumentNodePtr node;
    };
    std::vector<Step> steps;
    // Other events are kept as steps with an empty id. They separate a removal from an insertion
    // that doesn't directly follow it, and the replacement checks below rely on that adjacency.
    for (const auto &event : changeList) {
        if (const auto *r = changeAs<NodeRemovedEvent>(*event))
            steps.push_back({true, r->nodeId(), r->removedNode()});
        else if (const auto *i = changeAs<NodeInsertedEvent>(*event))
            steps.push_back({false, i->nodeId(), nullptr});
        else
            steps.push_back({false, QString(), nullptr});
    }
    // Edits that neither insert nor remove nodes, such as plain typing, end here.
    bool any = false;
    for (const Step &s : steps)
        any = any || !s.id.isEmpty();
    if (!any)
        return;
    SectionAdoption &adoption = m_state.sections().adoption();
    SectionAdoption::RemovedNodes removedNodes;
    QSet<QString> removedIds;
    for (const Step &s : steps) {
        if (!s.removed)
            continue;
        removedIds.insert(s.id);
        // If an id was removed more than once, the node from its last removal is the one kept.
        auto it = std::find_if(removedNodes.begin(), removedNodes.end(), [&](const auto &e) { return e.first == s.id; });
        if (it != removedNodes.end())
            it->second = s.node;
        else
            removedNodes.emplace_back(s.id, s.node);
    }
    SectionAdoption::RemovedNodes reinserted;
    QSet<QString> reinsertedIds;
    for (const Step &s : steps) {
        if (s.removed || s.id.isEmpty() || !removedIds.contains(s.id) || reinsertedIds.contains(s.id))
            continue;
        reinsertedIds.insert(s.id);
        for (const auto &e : removedNodes)
            if (e.first == s.id)
                reinserted.emplace_back(s.id, e.second);
    }
    if (!reinserted.empty()) {
        const EditRequests restore = adoption.restoreDroppedCardSpatial(reinserted);
        if (!restore.empty())
            dispatcher.execute(restore);
    }
    // A removal directly followed by an insertion counts as a replacement. Its record goes to the
    // inserted block, so it must not be handed to a follower as well.
    QSet<QString> replaced;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i)
        if (steps[i].removed && !steps[i + 1].removed && !steps[i + 1].id.isEmpty())
            replaced.insert(steps[i].id);
    SectionAdoption::RemovedNodes gone;
    for (const auto &e : removedNodes)
        if (!reinsertedIds.contains(e.first) && !replaced.contains(e.first))
            gone.push_back(e);
    if (!gone.empty()) {
        const EditRequests handOver = adoption.handOverRemovedCards(gone);
        if (!handOver.empty())
            dispatcher.execute(handOver);
    }
    // Ids that were also removed in this transaction are not new; their sections still list them.
    QSet<QString> inserted;
    for (const Step &s : steps)
        if (!s.removed && !s.id.isEmpty() && !removedIds.contains(s.id))
            inserted.insert(s.id);
    if (inserted.isEmpty())
        return;
    // Has to come before the adoption requests, which look up the carried record. For remove A,
    // insert B, the box and style of A are stored under B and then used to place B.
    for (std::size_t i = 0; i + 1 < steps.size(); ++i)
        if (steps[i].removed && inserted.contains(steps[i + 1].id))
            adoption.onSectionCardReplaced(steps[i + 1].id, steps[i].node);
    const EditRequests adopt = adoption.sectionAdoptionRequests(inserted);
    if (!adopt.empty())
        dispatcher.execute(adopt);
}

} // namespace zd

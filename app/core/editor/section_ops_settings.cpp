/*
 * Changes sections that already exist: between free board and columns, and in their appearance and
 * title. Each edit finds the header by id, does nothing if that block is not a section header, and
 * writes the changed attributes by replacing the header node. The layout changes also replace
 * member nodes in the same batch, as position or column is stored on the blocks. Snapshot,
 * execution and epilogue are borrowed from SectionEdits, which also keeps the settle data for new
 * boards.
 */
#include "core/editor/section_ops_settings.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_free_layout.h"
#include "utils/json_util.h"

#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace zd {

using folivane::EditRequests;
using folivane::ReplaceNodeRequest;

// Needs the setting on and at least one member, while setSectionColumns asks for neither. Boxes
// stored on the cards are reused, so a board that was shown as columns gets its old placement
// back.
void SectionSettingsEdits::setSectionLayoutFree(const QString &headerId) {
    SectionEdits &edits = m_state.sections();
    const auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc || !edits.sectionsEnabled())
        return;
    const DocumentNodePtr header = doc->getNodeById(headerId);
    if (!isSectionHeader(header))
        return;
    const SectionMembership membership(*doc);
    const QStringList members = membership.sectionMembers(header);
    if (members.isEmpty())
        return;
    edits.pushSectionSnapshot(QStringLiteral("setSectionFree"));
    // Captions are kept out of the heads so that they get no box; they are added as followers of
    // their image further down.
    const QSet<QString> captions = edits.captionsFollowingImageIn(members);
    QStringList heads;
    for (const auto &[head, run] : membership.cardRunsOf(members))
        if (!captions.contains(head))
            heads.push_back(head);
    FreeBoxMap stored;
    for (const QString &id : heads)
        if (const auto box = storedCardBoxOf(doc->getNodeById(id)))
            stored.insert(id, *box);
    FreeBoxMap boxes;
    std::optional<FreeSettle> settle;
    // Only with no stored box at all are the cards placed from their laid-out rectangles, with a
    // settle for later. With even one stored box, that placement is kept, just the missing cards
    // are filled in with the fallback height and no width limit, and there is no settle.
    if (stored.isEmpty()) {
        auto [first, s] = edits.initialFreeBoxesFor(heads, captions);
        boxes = std::move(first);
        settle = std::move(s);
    } else {
        boxes = fillUnplacedCards(
            heads, stored, [](const QString &) { return free_layout::kFallbackHeight; },
            std::numeric_limits<double>::infinity());
    }
    // Starts from the attributes in place and sets three keys; a column_count is not removed here.
    Json attrs = sectionAttrsOfNode(header);
    attrs["layout"] = "free";
    attrs["children"] = sectionIdList(members);
    EditRequests requests{std::make_shared<ReplaceNodeRequest>(headerId, withSectionAttrs(header, attrs))};
    // Heads only: the other members of a card run get no request and keep the record they have.
    for (const QString &id : heads)
        requests.push_back(std::make_shared<ReplaceNodeRequest>(
            id, withSectionSpatialPatch(doc->getNodeById(id),
                                        boxes.value(id, FreeCardBox(0, 0, free_layout::kMinCardWidth)).toSpatialPatch())));
    for (const QString &id : members)
        if (captions.contains(id))
            requests.push_back(std::make_shared<ReplaceNodeRequest>(id, asCardFollower(doc->getNodeById(id))));
    edits.execute(requests);
    // Filed before the epilogue, which rebuilds the view.
    if (settle)
        edits.pendingSettles.insert(headerId, SectionEdits::PendingSettle{m_state.clock().nowMs(), std::move(*settle)});
    edits.afterSectionEdit(QStringLiteral("setSectionFree"));
}

void SectionSettingsEdits::setSectionColumns(const QString &headerId, int columnCount) {
    SectionEdits &edits = m_state.sections();
    const auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return;
    const DocumentNodePtr header = doc->getNodeById(headerId);
    if (!isSectionHeader(header))
        return;
    const SectionMembership membership(*doc);
    const QStringList members = membership.sectionMembers(header);
    // The inner max keeps the upper bound at 1 or more. A section without members would otherwise
    // give std::clamp a range from 1 to 0, which is undefined. Asking for 4 columns with two
    // members gives at most 2.
    const int count =
        std::clamp(columnCount, 1, std::max(1, std::min<int>(kMaxSectionColumns, int(members.size()))));
    edits.pushSectionSnapshot(QStringLiteral("setSectionColumns"));
    const Json *held = variantJson(header->getMetadataValue(QStringLiteral("sectionAttrs")));
    // `attrs` below is a copy, so `held` goes on showing the old layout. Attributes that are
    // missing or not an object count as not free and start from an empty object.
    const bool wasFree = held && held->is_object() && sectionLayoutOf(*held) == QStringLiteral("free");
    Json attrs = held && held->is_object() ? *held : Json::object();
    attrs["layout"] = "columns";
    attrs["column_count"] = count;
    attrs["children"] = sectionIdList(members);
    std::vector<QStringList> columns;
    // A free board is split by where its cards stand, using the stored boxes, with whole card runs
    // as the unit. Other sections are balanced by laid-out height. Cards without a stored box are
    // missing from the map.
    if (wasFree) {
        const CardRuns runs = membership.cardRunsOf(members);
        FreeBoxMap boxes;
        for (const auto &[head, run] : runs)
            if (const auto box = storedCardBoxOf(doc->getNodeById(head)))
                boxes.insert(head, *box);
        columns = chunkCardsByX(runs, boxes, count);
    } else {
        columns = edits.balancedColumnsFor(members, count);
    }
    EditRequests requests{std::make_shared<ReplaceNodeRequest>(headerId, withSectionAttrs(header, attrs))};
    // Column numbers start at 0 and follow the order of `columns`.
    for (std::size_t c = 0; c < columns.size(); ++c)
        for (const QString &id : columns[c])
            requests.push_back(std::make_shared<ReplaceNodeRequest>(id, withSectionColumn(doc->getNodeById(id), int(c))));
    edits.execute(requests);
    edits.afterSectionEdit(QStringLiteral("setSectionColumns"));
}

// An appearance other than paper or board leaves the value empty, which removes the key.
void SectionSettingsEdits::setSectionAppearance(const QString &headerId, SpatialAppearance appearance) {
    std::optional<Json> value;
    if (appearance == SpatialAppearance::paper)
        value = Json("paper");
    else if (appearance == SpatialAppearance::board)
        value = Json("board");
    setSectionAttr(headerId, QStringLiteral("appearance"), value, QStringLiteral("sectionAppearance"));
}

// A title of spaces only removes the key, and "  Plan " is stored as "Plan".
void SectionSettingsEdits::setSectionTitle(const QString &headerId, const QString &title) {
    const QString trimmed = title.trimmed();
    setSectionAttr(headerId, QStringLiteral("title"),
                   trimmed.isEmpty() ? std::nullopt : std::optional<Json>(Json(toStd(trimmed))),
                   QStringLiteral("renameSection"));
}

// Takes its snapshot directly, not through pushSectionSnapshot, to pass the extra argument, and so
// has to test restoring() itself. Without a value the key is erased, which does no harm if it was
// not there.
void SectionSettingsEdits::setSectionAttr(const QString &headerId, const QString &key, const std::optional<Json> &value,
                                          const QString &reason) {
    SectionEdits &edits = m_state.sections();
    const auto *doc = m_state.tryGetDocumentOrNull();
    const DocumentNodePtr header = doc ? doc->getNodeById(headerId) : nullptr;
    if (!isSectionHeader(header))
        return;
    // A step even when nothing changes, so the user's undo count matches what they did.
    if (!edits.restoring())
        m_state.history().pushHistorySnapshot(reason, true);
    Json attrs = sectionAttrsOfNode(header);
    if (value)
        attrs[toStd(key)] = *value;
    else
        attrs.erase(toStd(key));
    edits.execute({std::make_shared<ReplaceNodeRequest>(headerId, withSectionAttrs(header, attrs))});
    edits.afterSectionEdit(reason);
}

} // namespace zd

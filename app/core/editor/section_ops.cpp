/*
 * Builds the edits that turn selected blocks into a section and that take a section apart again.
 * makeSection and makeFreeSection both start from makeTarget, read the document and the laid-out
 * rectangles while these are still unchanged, and collect their block changes into one batch of
 * requests. A section is a header paragraph whose attributes list its children, plus a spatial
 * record on the members, so blocks keep their place in the document order. After the batch has
 * run, afterSectionEdit brings drafts, markdown state and view up to date.
 */
#include "core/editor/section_ops.h"

#include "core/editor/block_selection.h"
#include "core/editor/inline_formatting.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "core/editor/text_nodes.h"
#include "utils/json_util.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace zd {

using folivane::CollapsibleBlockNode;
using folivane::DocumentPosition;
using folivane::DocumentSelection;
using folivane::EditRequests;
using folivane::ImageNode;
using folivane::ListItemNode;
using folivane::MutableDocument;
using folivane::ParagraphNode;
using folivane::TaskNode;
using folivane::TextNode;
using folivane::nodeAs;

namespace {


QString blockTypeOf(const DocumentNodePtr &node) {
    return node ? node->getMetadataValue(kBlockTypeKey).toString() : QString();
}

bool isImageCaptionParagraph(const DocumentNodePtr &node) {
    return nodeAs<ParagraphNode>(node) && blockTypeOf(node) == QStringLiteral("image_caption");
}


FreeRect toFreeRect(const QRectF &r) { return FreeRect{r.left(), r.top(), r.width(), r.height()}; }


} // namespace

// Built anew from the current document on each call, so no cached membership has to be dropped
// after an edit; none while there is no document.
std::optional<SectionMembership> SectionEdits::membership() const {
    if (const MutableDocument *doc = m_state.tryGetDocumentOrNull())
        return SectionMembership(*doc);
    return std::nullopt;
}

bool SectionEdits::sectionsEnabled() const { return !hooks.sectionsEnabled || hooks.sectionsEnabled(); }

bool SectionEdits::restoring() const { return m_state.history().undoPhase() == UndoPhase::restoring; }

void SectionEdits::pushSectionSnapshot(const QString &reason) {
    if (!restoring())
        m_state.history().pushHistorySnapshot(reason);
}

// An empty batch or an absent editor is skipped without a signal, so callers can pass on whatever
// they collected.
void SectionEdits::execute(const EditRequests &requests) {
    if (!requests.empty() && m_state.editor())
        m_state.editor()->execute(requests);
}

void SectionEdits::afterSectionEdit(const QString &reason) {
    m_state.drafts().setMdDirty(true);
    m_state.markdownWriter().setMarkdownExportStale(true);
    // The two flags above are set even while unmounted; only the rebuild and the immediate draft
    // need a mounted editor. The rebuild comes first.
    if (!m_state.mounted())
        return;
    m_state.rebuild();
    m_state.drafts().emitDraftNowFromDoc(reason);
}

QStringList SectionEdits::sectionCandidateIds() const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return {};
    const auto selection = m_state.caretGuards().getCurrentSelection();
    if (!selection)
        return {};
    // Both this early count and the one at the end are needed: the first saves building the
    // membership for a caret or a single block, the second catches blocks lost to the filter.
    // Three selected blocks of which one is blank and one is a header leave one candidate, so the
    // result is empty.
    const QStringList selected = selectedBodyNodeIds(*doc, selection);
    if (selected.size() < 2)
        return {};
    const QHash<QString, QString> owners = SectionMembership(*doc).sectionMembership();
    QStringList out;
    for (const QString &id : selected) {
        const DocumentNodePtr node = doc->getNodeById(id);
        if (!node || isSectionHeader(node) || blockTypeOf(node) == QStringLiteral("opaque") || owners.contains(id) ||
            isBlankLine(node))
            continue;
        out.push_back(id);
    }
    return out.size() < 2 ? QStringList() : out;
}

bool SectionEdits::canMakeFreeSection() const { return sectionsEnabled() && sectionCandidateIds().size() >= 2; }

// An id without a rectangle is left out of the map instead of getting an empty one, so callers
// test with contains() before they use a value.
QHash<QString, QRectF> SectionEdits::memberRectsInDoc(const QStringList &ids) const {
    QHash<QString, QRectF> out;
    if (!hooks.blockRect)
        return out;
    for (const QString &id : ids)
        if (const auto r = hooks.blockRect(id))
            out.insert(id, *r);
    return out;
}

// Returns a test that holds a plain pointer to the document and looks nodes up when called. Use it
// only while that document lives, and before the edit that replaces the nodes. Without a document
// each block stands alone.
std::function<bool(const QString &, const QString &)> SectionEdits::sectionUnitSameRun(const QStringList &ids) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return [](const QString &, const QString &) { return false; };
    // Maps each id to the nearest non-blank id before it in the list, so a blank line does not cut
    // a block off from what it belongs to. For heading, blank, paragraph the paragraph's anchor is
    // the heading, although the previous id is the blank. An id with no such predecessor falls
    // back to `previous`.
    QHash<QString, QString> anchorOf;
    QString lastText;
    for (const QString &id : ids) {
        if (!lastText.isEmpty())
            anchorOf.insert(id, lastText);
        if (!isBlankLine(doc->getNodeById(id)))
            lastText = id;
    }
    return [doc, anchorOf](const QString &previous, const QString &id) {
        const DocumentNodePtr b = doc->getNodeById(id);
        if (!b)
            return false;
        // A stored follow record wins over the kind of block: such a block stays with the one
        // before it.
        const Json *record = variantJson(b->getMetadataValue(QStringLiteral("qxSpatial")));
        if (record && spatialIsFollow(*record))
            return true;
        if (isBlankLine(b))
            return true;
        // A heading takes the block after it along, but not the one after that: for heading, P1,
        // P2 the anchor of P2 is P1, and a plain P2 starts a new unit.
        const DocumentNodePtr a = doc->getNodeById(anchorOf.value(id, previous));
        if (nodeAs<ParagraphNode>(a) && InlineFormatting::headingLevelOf(a))
            return true;
        const auto bList = nodeAs<ListItemNode>(b);
        const auto bTask = nodeAs<TaskNode>(b);
        // From here on only list items and tasks can continue a unit; other blocks begin their
        // own.
        if (!bList && !bTask)
            return false;
        // A non-blank paragraph without a block type counts as the lead-in of the list below it.
        if (nodeAs<ParagraphNode>(a) && blockTypeOf(a).isEmpty() && !isBlankLine(a))
            return true;
        // An indented item continues the unit whatever its anchor is, so nested items are not
        // parted from their parent.
        if ((bList && bList->indent() > 0) || (bTask && bTask->indent() > 0))
            return true;
        const auto aList = nodeAs<ListItemNode>(a);
        // Neighbouring items join only within the same list type; a change of type starts a new
        // unit, as does a task after a list item when neither is indented.
        if (aList && bList && aList->type() == bList->type())
            return true;
        return nodeAs<TaskNode>(a) && bTask;
    };
}

std::vector<QStringList> SectionEdits::balancedColumnsFor(const QStringList &ids, int count) const {
    const QHash<QString, QRectF> rects = memberRectsInDoc(ids);
    // Blocks that are not laid out are handed over with height 0.0. The run test goes along so
    // that the balancing knows which neighbours belong together.
    return balanceIntoColumns(
        ids, count, [&](const QString &id) { return rects.contains(id) ? rects.value(id).height() : 0.0; },
        sectionUnitSameRun(ids));
}

QSet<QString> SectionEdits::captionsFollowingImageIn(const QStringList &ids) const {
    QSet<QString> out;
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return out;
    const QSet<QString> listed(ids.cbegin(), ids.cend());
    for (const QString &id : ids) {
        if (!isImageCaptionParagraph(doc->getNodeById(id)))
            continue;
        // The image has to be the direct neighbour in the document and also be in the list. A
        // caption whose image is outside the list is treated as an ordinary block.
        const DocumentNodePtr before = doc->getNodeBeforeById(id);
        if (nodeAs<ImageNode>(before) && listed.contains(before->id()))
            out.insert(id);
    }
    return out;
}

std::optional<std::vector<std::pair<QString, QStringList>>>
SectionEdits::freeCardGroupsFor(const QStringList &ids, const QSet<QString> &captions) const {
    const auto sameRun = sectionUnitSameRun(ids);
    std::vector<std::pair<QString, QStringList>> groups;
    QString previous;
    for (const QString &id : ids) {
        // The first block opens a group even if it would follow something, because there is no
        // card yet to join. Captions join without the run test, which would turn down a plain
        // caption after an image. Heading, P1, P2 with plain paragraphs gives two groups: the
        // heading with P1 as follower, and P2 alone.
        if (!groups.empty() && (captions.contains(id) || sameRun(previous, id)))
            groups.back().second.push_back(id);
        else
            groups.emplace_back(id, QStringList());
        previous = id;
    }
    // One group would make a board with a single card, so none is returned and makeFreeSection
    // then gives each block except captions its own card. A heading with one paragraph becomes two
    // cards this way.
    if (groups.size() <= 1)
        return std::nullopt;
    return groups;
}

bool SectionEdits::reflowsWhenNarrowed(const DocumentNodePtr &node) {
    if (nodeAs<CollapsibleBlockNode>(node))
        return true;
    if (!nodeAs<TextNode>(node))
        return false;
    // These block types are text nodes too, but their width counts as fixed, so they have to be
    // taken out after the TextNode test.
    static const QSet<QString> fixed{"hr",     "math_block", "diagram", "canvas", "ink_canvas",
                                     "deck",   "opaque",     "spatial_section"};
    return !fixed.contains(blockTypeOf(node));
}

// Measures each card as the union of the rectangles of its head, caption and followers, then lets
// a FreeSettle place the cards. The settle is returned with the boxes, so that the caller can keep
// it in pendingSettles for a later layout.
std::pair<FreeBoxMap, FreeSettle>
SectionEdits::initialFreeBoxesFor(const QStringList &heads, const QSet<QString> &captions,
                                  const std::vector<std::pair<QString, QStringList>> &followersOf, bool row) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    // Heads, captions and followers are asked for together, but only heads become keys of `rects`;
    // the others just enlarge their head's rectangle.
    QStringList asked = heads;
    for (const QString &c : captions)
        asked.push_back(c);
    for (const auto &[head, followers] : followersOf)
        asked += followers;
    const QHash<QString, QRectF> laidOut = memberRectsInDoc(asked);
    QHash<QString, QRectF> rects;
    for (const QString &id : heads)
        if (laidOut.contains(id))
            rects.insert(id, laidOut.value(id));
    // Covers captions that are in no follower list, as when setSectionLayoutFree passes none. For
    // a caption that is also a follower the second union below changes nothing.
    if (doc) {
        for (const QString &id : heads) {
            if (!rects.contains(id) || !nodeAs<ImageNode>(doc->getNodeById(id)))
                continue;
            const DocumentNodePtr after = doc->getNodeAfterById(id);
            if (after && captions.contains(after->id()) && laidOut.contains(after->id()))
                rects[id] = rects.value(id).united(laidOut.value(after->id()));
        }
    }
    // A head at y 100 with height 40 and a follower at y 150 with height 60 give a card from 100
    // to 210, so height 110. A head that is not laid out gets no rectangle, even if its followers
    // have one.
    for (const auto &[head, followers] : followersOf) {
        if (!rects.contains(head))
            continue;
        for (const QString &f : followers)
            if (laidOut.contains(f))
                rects[head] = rects.value(head).united(laidOut.value(f));
    }
    std::optional<double> rowWidth;
    if (row && !rects.isEmpty()) {
        std::vector<FreeRect> all;
        for (const QString &id : heads)
            if (rects.contains(id))
                all.push_back(toFreeRect(rects.value(id)));
        // Before the first layout the width is unknown, and infinity then sets no upper limit for
        // the row.
        const auto width = hooks.layoutWidth ? hooks.layoutWidth() : std::nullopt;
        rowWidth = settleRowWidth(all, width.value_or(std::numeric_limits<double>::infinity()));
    }
    QHash<QString, FreeRect> freeRects;
    for (auto it = rects.cbegin(); it != rects.cend(); ++it)
        freeRects.insert(it.key(), toFreeRect(it.value()));
    QHash<QString, std::optional<double>> preferred;
    QSet<QString> reflowing;
    for (const QString &id : heads) {
        const DocumentNodePtr node = doc ? doc->getNodeById(id) : nullptr;
        // Images get no preferred width; other cards ask for the default one.
        preferred.insert(id, nodeAs<ImageNode>(node) ? std::nullopt : std::optional<double>(free_layout::kDefaultCardWidth));
        if (reflowsWhenNarrowed(node))
            reflowing.insert(id);
    }
    FreeSettle settle(heads, freeRects, preferred, reflowing, rowWidth);
    FreeBoxMap boxes = settle.layout();
    return {std::move(boxes), std::move(settle)};
}

EditRequests SectionEdits::deleteBlankLinesAmong(const QStringList &ids) const {
    EditRequests out;
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || ids.size() < 2)
        return out;
    // The ids may come in any order, since the span is taken from the smallest and largest index
    // found. Ids no longer in the document are passed over, and `last` stays -1 if none is found.
    int first = std::numeric_limits<int>::max(), last = -1;
    for (const QString &id : ids) {
        const int i = doc->getNodeIndexById(id);
        if (i < 0)
            continue;
        first = std::min(first, i);
        last = std::max(last, i);
    }
    if (last < 0)
        return out;
    const QHash<QString, QString> owners = SectionMembership(*doc).sectionMembership();
    // Both ends are left out: blocks at 4 and 9 make indexes 5 to 8 the ones looked at. Blank
    // lines owned by a section stay. Deleting by id keeps the requests valid while earlier ones
    // shift the indexes.
    for (int i = first + 1; i < last; ++i) {
        const DocumentNodePtr node = doc->getNodeAt(i);
        if (isBlankLine(node) && !owners.contains(node->id()))
            out.push_back(std::make_shared<folivane::DeleteNodeRequest>(node->id()));
    }
    return out;
}

// The node gets its id here, before it is inserted, so makeFreeSection can file the settle data
// under the same id afterwards.
DocumentNodePtr SectionEdits::newHeader(const Json &attrs) const {
    const QVariantMap meta{{kBlockTypeKey, kSectionBlockType},
                           {QStringLiteral("sectionAttrs"), jsonVariant(attrs)},
                           {QStringLiteral("isDeletable"), false}};
    return std::make_shared<ParagraphNode>(m_state.ids().uniqueNid(), folivane::AttributedText(QString(QChar(kZwsp))),
                                           meta);
}

std::optional<SectionEdits::MakeTarget> SectionEdits::makeTarget() const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc || !sectionsEnabled())
        return std::nullopt;
    QStringList candidates = sectionCandidateIds();
    if (candidates.size() < 2)
        return std::nullopt;
    // The header is inserted at this index and pushes the first candidate down by one, so it ends
    // up directly before it. The index holds only as long as nothing is inserted or removed
    // earlier in the document.
    const int at = doc->getNodeIndexById(candidates.front());
    if (at < 0)
        return std::nullopt;
    return MakeTarget{std::move(candidates), at};
}

// Counts outside the range are clamped, not refused: 0 becomes 1, and 5 for three candidates
// becomes at most 3. It returns false, with no snapshot taken, only when makeTarget finds nothing
// to work on.
bool SectionEdits::makeSection(int columnCount) {
    const std::optional<MakeTarget> target = makeTarget();
    if (!target)
        return false;
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const QStringList &candidates = target->candidates;
    const int at = target->at;
    // Any count is asked for; the row never holds more columns than blocks or than fit.
    const int count = std::clamp(columnCount, 1, std::min<int>(kMaxSectionColumns, int(candidates.size())));
    pushSectionSnapshot(QStringLiteral("makeSection"));
    Json attrs = Json::object();
    attrs["layout"] = "columns";
    attrs["column_count"] = count;
    attrs["children"] = sectionIdList(candidates);
    // Columns and blank lines are worked out before anything runs, because both read the document
    // as it is now.
    const std::vector<QStringList> columns = balancedColumnsFor(candidates, count);
    const EditRequests blanks = deleteBlankLinesAmong(candidates);
    // The insertion has to lead the batch, as it is the only request that uses an index; the
    // replacements and deletions go by id and are not disturbed by the shift.
    EditRequests requests{std::make_shared<folivane::InsertNodeAtIndexRequest>(at, newHeader(attrs))};
    for (std::size_t c = 0; c < columns.size(); ++c)
        for (const QString &id : columns[c]) {
            Json record = Json::object();
            record["column"] = int(c);
            requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(id, withSpatialRecord(doc->getNodeById(id), record)));
        }
    requests.insert(requests.end(), blanks.begin(), blanks.end());
    execute(requests);
    afterSectionEdit(QStringLiteral("makeSection"));
    if (hooks.layoutFeatureUsed)
        hooks.layoutFeatureUsed();
    return true;
}

bool SectionEdits::makeFreeSection() {
    const std::optional<MakeTarget> target = makeTarget();
    if (!target)
        return false;
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const QStringList &candidates = target->candidates;
    const int at = target->at;
    pushSectionSnapshot(QStringLiteral("makeFreeSection"));
    const QSet<QString> captions = captionsFollowingImageIn(candidates);
    const auto groups = freeCardGroupsFor(candidates, captions);
    // Followers are the captions plus the tail of each group; all other candidates are heads and
    // get a box of their own.
    QSet<QString> followers = captions;
    if (groups)
        for (const auto &[head, rest] : *groups)
            for (const QString &f : rest)
                followers.insert(f);
    QStringList heads;
    for (const QString &id : candidates)
        if (!followers.contains(id))
            heads.push_back(id);
    // Without groups no followers are passed and no row width is set, so the cards are settled one
    // by one instead of as a row.
    auto [boxes, settle] = initialFreeBoxesFor(heads, captions, groups.value_or(std::vector<std::pair<QString, QStringList>>{}),
                                               groups.has_value());
    Json attrs = Json::object();
    attrs["layout"] = "free";
    attrs["children"] = sectionIdList(candidates);
    const DocumentNodePtr header = newHeader(attrs);
    const EditRequests blanks = deleteBlankLinesAmong(candidates);
    EditRequests requests{std::make_shared<folivane::InsertNodeAtIndexRequest>(at, header)};
    for (const QString &id : candidates) {
        const DocumentNodePtr node = doc->getNodeById(id);
        // Only leaders store a box. One without a computed box starts at 0, 0 with the default
        // width.
        const DocumentNodePtr replaced =
            followers.contains(id) ? asCardFollower(node)
                                   : asCardLeader(node, boxes.value(id, FreeCardBox(0, 0, free_layout::kDefaultCardWidth)).toSpatialPatch());
        requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(id, replaced));
    }
    requests.insert(requests.end(), blanks.begin(), blanks.end());
    execute(requests);
    // Filed before the epilogue, so the entry is already there when the view is rebuilt. The
    // settle is moved from and cannot be used below.
    pendingSettles.insert(header->id(), PendingSettle{m_state.clock().nowMs(), std::move(settle)});
    afterSectionEdit(QStringLiteral("makeFreeSection"));
    if (hooks.layoutFeatureUsed)
        hooks.layoutFeatureUsed();
    return true;
}

// Moves the caret away when either end of the selection is on the header, which is about to be
// deleted. It tries the first member, then the block after the header, then the one before it; if
// there is none, the selection stays as it is.
void SectionEdits::parkSelectionOffSectionHeader(const QString &headerId, const QStringList &members) {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const auto selection = m_state.caretGuards().getCurrentSelection();
    if (!doc || !selection || !m_state.editor())
        return;
    if (selection->base().nodeId() != headerId && selection->extent().nodeId() != headerId)
        return;
    DocumentNodePtr target;
    if (!members.isEmpty())
        target = doc->getNodeById(members.front());
    if (!target)
        target = doc->getNodeAfterById(headerId);
    if (!target)
        target = doc->getNodeBeforeById(headerId);
    if (!target)
        return;
    m_state.editor()->execute(std::make_shared<folivane::ChangeSelectionRequest>(
        DocumentSelection::collapsed(DocumentPosition(target->id(), target->beginningPosition())),
        folivane::SelectionChangeType::placeCaret, folivane::SelectionReason::userInteraction));
}

// Does not ask whether sections are enabled, so an existing section can be dissolved with the
// setting off. An id that is not a header changes nothing and takes no snapshot.
void SectionEdits::dissolveSection(const QString &headerId) {
    const auto members = membership();
    if (!members)
        return;
    const DocumentNodePtr header = m_state.tryGetDocumentOrNull()->getNodeById(headerId);
    if (!isSectionHeader(header))
        return;
    // Read while the header still exists, since the member list is found through it.
    const QStringList ids = members->sectionMembers(header);
    // Taken before the caret is parked, so the snapshot precedes that change as well.
    pushSectionSnapshot(QStringLiteral("dissolveSection"));
    parkSelectionOffSectionHeader(headerId, ids);
    EditRequests requests;
    for (const QString &id : ids)
        requests.push_back(std::make_shared<folivane::ReplaceNodeRequest>(
            id, withSpatialTombstone(m_state.tryGetDocumentOrNull()->getNodeById(id))));
    requests.push_back(std::make_shared<folivane::DeleteNodeRequest>(headerId));
    execute(requests);
    afterSectionEdit(QStringLiteral("dissolveSection"));
}

bool SectionEdits::dissolveCurrentSection() {
    const auto members = membership();
    const auto selection = m_state.caretGuards().getCurrentSelection();
    if (!members || !selection)
        return false;
    // The extent decides when a selection reaches over several sections; the base is not looked
    // at.
    const auto header = members->sectionHeaderIdFor(selection->extent().nodeId());
    if (!header)
        return false;
    dissolveSection(*header);
    return true;
}

} // namespace zd

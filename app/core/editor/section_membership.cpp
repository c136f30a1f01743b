/*
 * Reads which blocks belong to which section, and how a free section's members group into cards,
 * from metadata on the document's nodes. Section headers hold a list of child ids, and members
 * hold a spatial record with a box or a follow mark. The with... and asCard... helpers return
 * changed copies of a node, which take effect once the caller puts them into the document.
 * SectionMembership derives its answers from the document on each call and keeps no cache, so they
 * reflect edits made in between. damageReasons goes over the same data and reports in words what
 * the layout does not take as stored, without repairing anything.
 */
#include "core/editor/section_membership.h"

#include "core/editor/section_connectors.h"
#include "core/editor/section_free_layout.h"
#include "utils/json_util.h"

#include "folivane/model/mutable_document.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace zd {

namespace {

// The first key holds a section header's attributes, the second a member's card record.
const QString kAttrsKey = QStringLiteral("sectionAttrs");
const QString kSpatialKey = QStringLiteral("qxSpatial");

// Entries that are not strings are dropped silently, and a value that is not a list gives no ids;
// damageReasons counts the dropped entries from the raw list.
QStringList stringEntries(const Json &list) {
    QStringList out;
    if (list.is_array())
        for (const Json &c : list)
            if (c.is_string())
                out.push_back(fromStd(c.get<std::string>()));
    return out;
}

// A column count the layout cannot take as stored; none for a usable one or none stored.
std::optional<QString> columnCountDamage(const QString &headerId, const Json &attrs) {
    const auto count = attrs.find("column_count");
    if (count == attrs.end())
        return std::nullopt;
    // Dumped as JSON so that a value of any type can be shown, such as a string with its quotes.
    const QString shown = fromStd(count->dump());
    std::optional<qint64> whole;
    // Capped before the cast: a huge unsigned value would otherwise turn negative and be reported
    // as not above 0 instead of as too many columns.
    if (count->is_number_unsigned())
        whole = qint64(std::min<quint64>(count->get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    else if (count->is_number_integer())
        whole = count->get<qint64>();
    // Floating-point numbers and non-numbers never set whole, so 2.5, "3" and 0 all end here.
    if (!whole || *whole < 1)
        return QStringLiteral("section %1 has the column count %2, not a whole number above 0; it is laid out with 2 columns")
            .arg(headerId, shown);
    if (*whole > kMaxSectionColumns)
        return QStringLiteral("section %1 has the column count %2; it is laid out with at most %3 columns")
            .arg(headerId, shown)
            .arg(kMaxSectionColumns);
    return std::nullopt;
}

// Connectors of a free section that are not drawn: a value that is no list, entries that are
// not connectors, ends outside the section, both ends in one card, a pair of cards joined
// before (either way round).
std::optional<QString> connectorDamage(const QString &headerId, const Json &attrs, const CardRuns &runs) {
    const auto edges = attrs.find("edges");
    if (edges == attrs.end())
        return std::nullopt;
    if (!edges->is_array())
        return QStringLiteral("free section %1 keeps its connectors in a value that is not a list; none is drawn").arg(headerId);
    // Connector ends may name any member of a card, so both are mapped to the card's head before
    // they are compared.
    const QHash<QString, QString> headOf = cardOfMember(runs);
    qsizetype unreadable = 0, outside = 0, inner = 0, repeated = 0;
    QSet<QString> pairs;
    // An entry adds to at most one of the four counts, because each failed test skips the later
    // ones.
    for (const Json &entry : *edges) {
        const auto edge = parseSectionEdge(entry);
        if (!edge) {
            ++unreadable;
            continue;
        }
        if (!headOf.contains(edge->fromNode) || !headOf.contains(edge->toNode)) {
            ++outside;
            continue;
        }
        const QString from = headOf.value(edge->fromNode), to = headOf.value(edge->toNode);
        if (from == to) {
            ++inner;
            continue;
        }
        // The smaller id goes first, so a connector from A to B and one from B to A give the same
        // key and the second counts as repeated.
        const QString pair = from < to ? from + QLatin1Char('\n') + to : to + QLatin1Char('\n') + from;
        if (pairs.contains(pair))
            ++repeated;
        pairs.insert(pair);
    }
    QStringList parts;
    if (unreadable)
        parts << QStringLiteral("%1 entries that are not connectors").arg(unreadable);
    if (outside)
        parts << QStringLiteral("%1 with an end outside the section").arg(outside);
    if (inner)
        parts << QStringLiteral("%1 with both ends in one card").arg(inner);
    if (repeated)
        parts << QStringLiteral("%1 joining cards joined before").arg(repeated);
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("free section %1 has connectors: %2; they are not drawn").arg(headerId, parts.join(QStringLiteral(", ")));
}

// A member's record that is there but no map, which counts as no record: held as such, or
// kept aside with the block's other stored attributes when it was read (only maps and null
// become records).
bool recordIsNoMap(const DocumentNodePtr &member) {
    if (!member)
        return false;
    // Looked at first, because a record set aside in the raw attributes is damage even when the
    // member holds no record under the spatial key.
    const Json *kept = variantJson(member->getMetadataValue(QStringLiteral("_rawAttrs")));
    if (kept && kept->is_object() && kept->contains("spatial"))
        return true;
    const QVariant held = member->getMetadataValue(kSpatialKey);
    // No value, null and the tombstone of a removed record are regular ways to have no record, so
    // they are not damage.
    if (!held.isValid() || held.isNull() || isSpatialTombstone(held))
        return false;
    const Json *record = variantJson(held);
    return !record || !record->is_object();
}

// Card boxes of a free section the layout does not take as stored: coordinates that are no
// numbers, below 0 or beyond the layout's bound, and boxes too far below the cards above them.
qsizetype unusableBoxes(const CardRuns &runs, const std::function<DocumentNodePtr(const QString &)> &nodeOf) {
    // Counts in two passes. The first finds boxes whose own numbers are out of range; the second
    // asks the layout which heads it had to stack, which also depends on the cards above. A card
    // is counted once even when both passes find it.
    QStringList heads;
    QHash<QString, FreeCardBox> stored;
    qsizetype unusable = 0;
    for (const auto &[head, run] : runs) {
        heads << head;
        const auto record = spatialRecordOf(nodeOf(head));
        if (!record)
            continue;
        const auto box = rawFreeCardBoxOf(*record);
        if (!box) {
            // A record without a readable box counts only when it holds at least one coordinate
            // key; a record with none of them is simply a card not placed yet.
            unusable += record->contains("x") || record->contains("y") || record->contains("w") ? 1 : 0;
            continue;
        }
        stored.insert(head, *box);
        const bool finite = std::isfinite(box->x()) && std::isfinite(box->y()) && std::isfinite(box->w());
        if (!finite || box->x() < 0 || box->y() < 0 || box->x() > free_layout::kLayoutBound || box->w() > free_layout::kLayoutBound)
            ++unusable;
    }
    // The laid-out boxes are thrown away; only the set of stacked heads is wanted. The infinite
    // width keeps the region's size out of the judgement.
    QSet<QString> unplaced;
    (void)layoutFreeBoxes(heads, stored, std::numeric_limits<double>::infinity(), &unplaced);
    for (const QString &head : unplaced)
        if (const auto it = stored.constFind(head); it != stored.cend()) {
            const FreeCardBox &b = *it;
            // Repeats the test of the first pass to leave out boxes counted there. What remains is
            // a box too far down: with one card at y 0, counted 40 high, a second at y 5000 lies
            // beyond 40 + 4000 and is added here.
            const bool counted = !std::isfinite(b.x()) || !std::isfinite(b.y()) || !std::isfinite(b.w()) || b.x() < 0 ||
                                 b.y() < 0 || b.x() > free_layout::kLayoutBound || b.w() > free_layout::kLayoutBound;
            unusable += counted ? 0 : 1;
        }
    return unusable;
}

} // namespace

Json sectionIdList(const QStringList &ids) {
    Json out = Json::array();
    for (const QString &id : ids)
        out.push_back(toStd(id));
    return out;
}

// A null node answers false, so lookups by id can be passed in directly.
bool isSectionHeader(const DocumentNodePtr &node) {
    return node && node->getMetadataValue(kBlockTypeKey).toString() == kSectionBlockType;
}

bool isFreeSectionHeader(const DocumentNodePtr &node) {
    if (!isSectionHeader(node))
        return false;
    const Json *attrs = variantJson(node->getMetadataValue(kAttrsKey));
    return attrs && attrs->is_object() && sectionLayoutOf(*attrs) == QStringLiteral("free");
}

Json sectionAttrsOfNode(const DocumentNodePtr &node) {
    return node ? sectionAttrsOf(node->getMetadataValue(kAttrsKey)) : Json::object();
}

// Returns a copy, which stays valid after the node is replaced in the document. A value that is
// not a map counts as no record.
std::optional<Json> spatialRecordOf(const DocumentNodePtr &node) {
    if (!node)
        return std::nullopt;
    const Json *j = variantJson(node->getMetadataValue(kSpatialKey));
    if (!j || !j->is_object())
        return std::nullopt;
    return *j;
}

std::optional<FreeCardBox> storedCardBoxOf(const DocumentNodePtr &node) {
    const auto record = spatialRecordOf(node);
    return record ? rawFreeCardBoxOf(*record) : std::nullopt;
}

// The node must not be null, unlike in the reading functions above. The whole record is replaced;
// withSectionSpatialPatch is the variant that keeps the other fields.
DocumentNodePtr withSpatialRecord(const DocumentNodePtr &node, const Json &record) {
    return node->copyWithAddedMetadata({{kSpatialKey, jsonVariant(record)}});
}

// A node without a record starts from an empty one, so the patch alone becomes its record.
DocumentNodePtr withSectionSpatialPatch(const DocumentNodePtr &node, const Json &patch) {
    return withSpatialRecord(node, mergeSpatial(spatialRecordOf(node).value_or(Json::object()), patch));
}

DocumentNodePtr withSectionColumn(const DocumentNodePtr &node, int column) {
    Json patch = Json::object();
    patch["column"] = column;
    return withSectionSpatialPatch(node, patch);
}

// The follow mark is erased after the merge, so it goes whether it came from the node or from the
// patch. Left in place, it would tie the new leader to the card before it.
DocumentNodePtr asCardLeader(const DocumentNodePtr &node, const Json &patch) {
    Json record = mergeSpatial(spatialRecordOf(node).value_or(Json::object()), patch);
    record.erase("follow");
    return withSpatialRecord(node, record);
}

// Starts from an empty record, so any box the node held is lost. A caller handing leadership over
// must read the old leader's record first.
DocumentNodePtr asCardFollower(const DocumentNodePtr &node) {
    Json record = Json::object();
    record["follow"] = true;
    return withSpatialRecord(node, record);
}

// Writes an explicit marker in place of the record, which recordIsNoMap tells apart from a damaged
// value.
DocumentNodePtr withSpatialTombstone(const DocumentNodePtr &node) {
    return node->copyWithAddedMetadata({{kSpatialKey, spatialTombstone()}});
}

DocumentNodePtr withSectionAttrs(const DocumentNodePtr &header, const Json &attrs) {
    return header->copyWithAddedMetadata({{kAttrsKey, jsonVariant(attrs)}});
}

// Other attributes are kept and only the children list is replaced. A header without an attribute
// map starts as a columns section.
DocumentNodePtr withSectionChildren(const DocumentNodePtr &header, const QStringList &ids) {
    const Json *held = variantJson(header->getMetadataValue(kAttrsKey));
    Json attrs;
    if (held && held->is_object()) {
        attrs = *held;
    } else {
        attrs = Json::object();
        attrs["layout"] = "columns";
    }
    attrs["children"] = sectionIdList(ids);
    return withSectionAttrs(header, attrs);
}

// The first header to list a block owns it, so the order of childrenByHeader matters. If H1 lists
// a and b and H2 lists b and c, then a and b belong to H1 and c to H2. Headers are never owned,
// which keeps sections from nesting, and ids of no block are left out.
QHash<QString, QString> sectionOwners(const QStringList &ids, const SectionChildren &childrenByHeader) {
    const QSet<QString> present(ids.cbegin(), ids.cend());
    QSet<QString> headers;
    for (const auto &entry : childrenByHeader)
        headers.insert(entry.first);
    QHash<QString, QString> owner;
    for (const auto &[header, children] : childrenByHeader)
        for (const QString &child : children)
            if (child != header && present.contains(child) && !headers.contains(child) && !owner.contains(child))
                owner.insert(child, header);
    return owner;
}

DocumentNodePtr SectionMembership::node(const QString &id) const { return m_document.getNodeById(id); }

QStringList SectionMembership::documentIds() const {
    QStringList out;
    out.reserve(m_document.nodeCount());
    for (int i = 0; i < m_document.nodeCount(); ++i)
        out.push_back(m_document.getNodeAt(i)->id());
    return out;
}

// Gives an empty list for a null header, missing attributes or a children value that is not a
// list. The stored ids are resolved against the ids in the document, then the header itself and
// other section headers are taken out.
QStringList SectionMembership::sectionMembers(const DocumentNodePtr &header) const {
    if (!header)
        return {};
    const Json *attrs = variantJson(header->getMetadataValue(kAttrsKey));
    if (!attrs || !attrs->is_object())
        return {};
    const auto children = attrs->find("children");
    if (children == attrs->end() || !children->is_array())
        return {};
    QStringList out;
    for (const QString &id : resolveSectionMembers(*children, documentIds()))
        if (id != header->id() && !isSectionHeader(node(id)))
            out.push_back(id);
    return out;
}

// Entries follow the order of ids, which is what lets sectionOwners prefer the earlier section. A
// header without usable attributes still gets an entry, with no children, so it is still known as
// a header.
SectionChildren SectionMembership::sectionChildrenByHeader(const QStringList &ids) const {
    SectionChildren out;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const DocumentNodePtr n = node(id);
        // A header id given twice is taken once.
        if (!isSectionHeader(n) || seen.contains(id))
            continue;
        seen.insert(id);
        const Json *attrs = variantJson(n->getMetadataValue(kAttrsKey));
        QStringList children;
        if (attrs && attrs->is_object()) {
            const auto it = attrs->find("children");
            if (it != attrs->end())
                children = stringEntries(*it);
        }
        out.emplace_back(id, children);
    }
    return out;
}

QHash<QString, QString> SectionMembership::sectionMembership() const {
    const QStringList ids = documentIds();
    return sectionOwners(ids, sectionChildrenByHeader(ids));
}

// A header answers with its own id, so a caller interested in members alone has to compare the
// result, as freeCardRunContaining does. Other blocks cost a pass over the whole document per
// call, which matters inside loops.
std::optional<QString> SectionMembership::sectionHeaderIdFor(const QString &id) const {
    const DocumentNodePtr n = node(id);
    if (!n)
        return std::nullopt;
    if (isSectionHeader(n))
        return id;
    const QString owner = sectionMembership().value(id);
    if (owner.isEmpty())
        return std::nullopt;
    return owner;
}

bool SectionMembership::isCardFollower(const QString &id) const {
    const auto record = spatialRecordOf(node(id));
    return record && spatialIsFollow(*record);
}

CardRuns SectionMembership::cardRunsOf(const QStringList &members) const {
    return resolveCardRuns(members, [this](const QString &id) { return isCardFollower(id); });
}

// Gives none for a header, for a block outside any section and for a member of a section that is
// not free. Otherwise the run holds the whole card, with its head first.
std::optional<QStringList> SectionMembership::freeCardRunContaining(const QString &id) const {
    const auto header = sectionHeaderIdFor(id);
    if (!header || *header == id)
        return std::nullopt;
    const DocumentNodePtr h = node(*header);
    if (!isFreeSectionHeader(h))
        return std::nullopt;
    for (const auto &[head, run] : cardRunsOf(sectionMembers(h)))
        if (run.contains(id))
            return run;
    return std::nullopt;
}

// Answers at most one box, for a first member that is marked to follow and yet leads its card.
// Nothing is written here; the caller stores the box, as the keyboard move does before it puts
// another card in front.
QHash<QString, FreeCardBox> SectionMembership::orphanLeaderBoxes(const QString &headerId) const {
    const DocumentNodePtr h = node(headerId);
    if (!isFreeSectionHeader(h))
        return {};
    const QStringList members = sectionMembers(h);
    if (members.isEmpty() || !isCardFollower(members.front()))
        return {};
    QStringList heads;
    FreeBoxMap placed;
    // All cards of the section take part, because the missing box is stacked below the placed
    // ones. If the first member's record does hold a readable box, that box is used unchanged.
    for (const auto &[head, run] : cardRunsOf(members)) {
        heads.push_back(head);
        const auto record = spatialRecordOf(node(head));
        if (const auto box = record ? rawFreeCardBoxOf(*record) : std::nullopt)
            placed.insert(head, *box);
    }
    const FreeBoxMap filled = fillUnplacedCards(
        heads, placed, [](const QString &) { return free_layout::kFallbackHeight; },
        std::numeric_limits<double>::infinity());
    // The default at the origin, 160 wide, applies only if the filled map has no entry for the
    // member.
    return {{members.front(), filled.value(members.front(), FreeCardBox(0, 0, free_layout::kMinCardWidth))}};
}

// Reports each section in document order: first its child list, then its column count when it is
// not free, then member records, and for free sections also the leading member, card boxes and
// connectors. An empty result means none of these checks found anything.
QStringList SectionMembership::damageReasons() const {
    QStringList out;
    const QStringList ids = documentIds();
    const QSet<QString> present(ids.cbegin(), ids.cend());
    const QHash<QString, QString> owners = sectionMembership();
    for (const auto &[headerId, children] : sectionChildrenByHeader(ids)) {
        // The header id comes from the document's own ids, so the node is there to dereference.
        const Json *attrs = variantJson(node(headerId)->getMetadataValue(kAttrsKey));
        qsizetype notIds = 0;
        // Counted from the raw list because children already lacks the entries that are not
        // strings.
        if (attrs && attrs->is_object() && attrs->contains("children") && (*attrs)["children"].is_array())
            for (const Json &c : (*attrs)["children"])
                notIds += c.is_string() ? 0 : 1;
        qsizetype self = 0, missing = 0, repeated = 0, headers = 0, owned = 0;
        QSet<QString> seen;
        for (const QString &child : children) {
            // Repeats are sorted out first, so every id is judged once by the tests below. For a
            // section H listing a, a, H and an unknown id, this gives one repeat, one mention of
            // itself and one missing id.
            if (seen.contains(child)) {
                ++repeated;
                continue;
            }
            seen.insert(child);
            if (child == headerId)
                ++self;
            else if (!present.contains(child))
                ++missing;
            else if (isSectionHeader(node(child)))
                ++headers;
            else if (owners.value(child) != headerId)
                ++owned;
        }
        QStringList parts;
        if (self)
            parts << QStringLiteral("names itself");
        if (missing)
            parts << QStringLiteral("%1 ids of no block").arg(missing);
        if (repeated)
            parts << QStringLiteral("%1 repeats").arg(repeated);
        if (notIds)
            parts << QStringLiteral("%1 entries that are not ids").arg(notIds);
        if (headers)
            parts << QStringLiteral("%1 section headers").arg(headers);
        if (owned)
            parts << QStringLiteral("%1 blocks an earlier section owns").arg(owned);
        if (!parts.isEmpty())
            out << QStringLiteral("section %1 lists %2; they are passed over").arg(headerId, parts.join(QStringLiteral(", ")));

        const DocumentNodePtr header = node(headerId);
        const bool free = isFreeSectionHeader(header);
        const QStringList members = sectionMembers(header);
        const Json held = sectionAttrsOfNode(header);
        // Only sections that are not free are checked for their column count.
        if (!free)
            if (const auto damage = columnCountDamage(headerId, held))
                out << *damage;
        qsizetype noMaps = 0;
        for (const QString &member : members)
            noMaps += recordIsNoMap(node(member)) ? 1 : 0;
        if (noMaps)
            out << QStringLiteral("section %1 has %2 member records that are not maps; they count as none").arg(headerId).arg(noMaps);
        if (!free)
            continue;
        if (!members.isEmpty() && isCardFollower(members.front()))
            out << QStringLiteral("free section %1 starts with a member marked to follow; it leads its card").arg(headerId);
        // The box and connector checks share these runs, so both judge the same grouping into
        // cards.
        const CardRuns runs = cardRunsOf(members);
        if (const qsizetype boxes = unusableBoxes(runs, [this](const QString &id) { return node(id); }))
            out << QStringLiteral("free section %1 has %2 card boxes the layout cannot use as stored; they are shown within "
                                  "bounds and kept until the card is moved")
                       .arg(headerId)
                       .arg(boxes);
        if (const auto damage = connectorDamage(headerId, held, runs))
            out << *damage;
    }
    return out;
}

} // namespace zd

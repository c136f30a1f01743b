#include "core/editor/section_membership.h"

#include "core/editor/section_free_layout.h"
#include "utils/json_util.h"

#include "folivane/model/mutable_document.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <limits>

namespace zd {

namespace {

const QString kBlockTypeKey = QStringLiteral("qxBlockType");
const QString kAttrsKey = QStringLiteral("sectionAttrs");
const QString kSpatialKey = QStringLiteral("qxSpatial");

QStringList stringEntries(const Json &list) {
    QStringList out;
    if (list.is_array())
        for (const Json &c : list)
            if (c.is_string())
                out.push_back(fromStd(c.get<std::string>()));
    return out;
}

} // namespace

Json sectionIdList(const QStringList &ids) {
    Json out = Json::array();
    for (const QString &id : ids)
        out.push_back(toStd(id));
    return out;
}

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

DocumentNodePtr withSpatialRecord(const DocumentNodePtr &node, const Json &record) {
    return node->copyWithAddedMetadata({{kSpatialKey, jsonVariant(record)}});
}

DocumentNodePtr withSectionSpatialPatch(const DocumentNodePtr &node, const Json &patch) {
    return withSpatialRecord(node, mergeSpatial(spatialRecordOf(node).value_or(Json::object()), patch));
}

DocumentNodePtr withSectionColumn(const DocumentNodePtr &node, int column) {
    Json patch = Json::object();
    patch["column"] = column;
    return withSectionSpatialPatch(node, patch);
}

DocumentNodePtr asCardLeader(const DocumentNodePtr &node, const Json &patch) {
    Json record = mergeSpatial(spatialRecordOf(node).value_or(Json::object()), patch);
    record.erase("follow");
    return withSpatialRecord(node, record);
}

DocumentNodePtr asCardFollower(const DocumentNodePtr &node) {
    Json record = Json::object();
    record["follow"] = true;
    return withSpatialRecord(node, record);
}

DocumentNodePtr withSpatialTombstone(const DocumentNodePtr &node) {
    return node->copyWithAddedMetadata({{kSpatialKey, spatialTombstone()}});
}

DocumentNodePtr withSectionAttrs(const DocumentNodePtr &header, const Json &attrs) {
    return header->copyWithAddedMetadata({{kAttrsKey, jsonVariant(attrs)}});
}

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

SectionChildren SectionMembership::sectionChildrenByHeader(const QStringList &ids) const {
    SectionChildren out;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const DocumentNodePtr n = node(id);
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

QHash<QString, FreeCardBox> SectionMembership::orphanLeaderBoxes(const QString &headerId) const {
    const DocumentNodePtr h = node(headerId);
    if (!isFreeSectionHeader(h))
        return {};
    const QStringList members = sectionMembers(h);
    if (members.isEmpty() || !isCardFollower(members.front()))
        return {};
    QStringList heads;
    FreeBoxMap placed;
    for (const auto &[head, run] : cardRunsOf(members)) {
        heads.push_back(head);
        const auto record = spatialRecordOf(node(head));
        if (const auto box = record ? rawFreeCardBoxOf(*record) : std::nullopt)
            placed.insert(head, *box);
    }
    const FreeBoxMap filled = fillUnplacedCards(
        heads, placed, [](const QString &) { return free_layout::kFallbackHeight; },
        std::numeric_limits<double>::infinity());
    return {{members.front(), filled.value(members.front(), FreeCardBox(0, 0, free_layout::kMinCardWidth))}};
}

QStringList SectionMembership::damageReasons() const {
    QStringList out;
    const QStringList ids = documentIds();
    const QSet<QString> present(ids.cbegin(), ids.cend());
    const QHash<QString, QString> owners = sectionMembership();
    for (const auto &[headerId, children] : sectionChildrenByHeader(ids)) {
        const Json *attrs = variantJson(node(headerId)->getMetadataValue(kAttrsKey));
        qsizetype notIds = 0;
        if (attrs && attrs->is_object() && attrs->contains("children") && (*attrs)["children"].is_array())
            for (const Json &c : (*attrs)["children"])
                notIds += c.is_string() ? 0 : 1;
        qsizetype self = 0, missing = 0, repeated = 0, headers = 0, owned = 0;
        QSet<QString> seen;
        for (const QString &child : children) {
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
    }
    return out;
}

} // namespace zd

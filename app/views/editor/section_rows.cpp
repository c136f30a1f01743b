#include "views/editor/section_rows.h"

#include "core/editor/section_model.h"

#include "folivane/model/mutable_document.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <cmath>

namespace zd {

std::vector<QStringList> groupMembersIntoColumns(const QStringList &members, int columnCount,
                                                 const std::function<QVariant(const QString &)> &recordOf) {
    const int n = std::max(1, columnCount);
    std::vector<QStringList> columns(static_cast<size_t>(n));
    for (const QString &id : members) {
        int column = 0;
        const QVariant held = recordOf ? recordOf(id) : QVariant();
        const Json *record = variantJson(held);
        if (record && record->is_object()) {
            auto it = record->find("column");
            if (it != record->end() && it->is_number_integer())
                column = int(std::clamp<long long>(it->get<long long>(), 0, n - 1));
        }
        columns[size_t(column)].push_back(id);
    }
    return columns;
}

std::vector<folivane::LayoutRowGroup> resolveTableRowGroups(const folivane::MutableDocument &document,
                                                         const QStringList &nodeIds, double width) {
    std::vector<folivane::LayoutRowGroup> groups;
    const bool narrow = std::isfinite(width) && width < kNarrowSectionWidth;
    QSet<QString> claimed;
    for (const QString &headerId : nodeIds) {
        const auto header = document.getNodeById(headerId);
        if (!header || header->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QStringLiteral("spatial_section"))
            continue;
        const Json *attrs = variantJson(header->getMetadataValue(QStringLiteral("sectionAttrs")));
        if (!attrs || !attrs->is_object())
            continue;
        auto children = attrs->find("children");
        if (children == attrs->end() || !children->is_array())
            continue;
        QStringList members;
        for (const QString &id : resolveSectionMembers(*children, nodeIds))
            if (id != headerId && !claimed.contains(id))
                members.push_back(id);
        if (members.isEmpty())
            continue;
        for (const QString &id : members)
            claimed.insert(id);
        // Free sections show their members one under another until their board is built;
        // narrow screens stack column sections too.
        if (sectionLayoutOf(*attrs) == QStringLiteral("free") || narrow)
            continue;
        auto spatialOf = [&](const QString &id) {
            const auto node = document.getNodeById(id);
            return node ? node->getMetadataValue(QStringLiteral("qxSpatial")) : QVariant();
        };
        const CardRuns runs = resolveCardRuns(members, [&](const QString &id) { return spatialIsFollow(spatialOf(id)); });
        const QHash<QString, QString> head = cardOfMember(runs);
        folivane::LayoutRowGroup group;
        group.id = headerId;
        group.columns = groupMembersIntoColumns(members, sectionColumnCount(*attrs),
                                                [&](const QString &id) { return spatialOf(head.value(id, id)); });
        groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace zd

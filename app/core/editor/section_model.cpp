/*
 * Turns loosely typed JSON from section headers and members into layout names, member lists, card
 * groups and boxes. A header's list is first filtered against the document by
 * resolveSectionMembers, and resolveSectionOwners settles competing headers on top of that. Card
 * grouping runs through resolveCardRuns, which cardRunsFromBlocks supplies with a follow test and
 * cardOfMember inverts into a lookup. The follow and box overloads for QVariant unwrap their JSON
 * and pass it to the Json forms.
 */
#include "core/editor/section_model.h"

#include "utils/json_util.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace zd {

FreeCardBox FreeCardBox::copyWith(const Changes &c) const {
    return FreeCardBox(c.x.value_or(m_x), c.y.value_or(m_y), c.w.value_or(m_w), m_z);
}

Json FreeCardBox::toSpatialPatch() const {
    Json patch = Json::object();
    patch["x"] = m_x;
    patch["y"] = m_y;
    patch["w"] = m_w;
    // An omitted layer reads back as 0 through rawFreeCardBoxOf, but mergeSpatial removes no keys,
    // so merging a patch without "z" keeps the old record's layer.
    if (m_z != 0)
        patch["z"] = m_z;
    return patch;
}

QString sectionLayoutOf(const Json &attrs) {
    if (attrs.is_object()) {
        auto it = attrs.find("layout");
        if (it != attrs.end() && it->is_string() && it->get<std::string>() == "free")
            return QStringLiteral("free");
    }
    return QStringLiteral("columns");
}

int sectionColumnCount(const Json &attrs) {
    if (attrs.is_object()) {
        auto it = attrs.find("column_count");
        if (it != attrs.end() && it->is_number_integer()) {
            // Read wide first so the range test sees the real number: 5000000000 falls back to 2
            // instead of being cut down to an int.
            const long long n = it->get<long long>();
            if (n > 0 && n <= std::numeric_limits<int>::max())
                return int(n);
        }
    }
    return 2;
}

QStringList resolveSectionMembers(const Json &listedChildren, const QStringList &documentIds) {
    QSet<QString> listed;
    if (listedChildren.is_array())
        for (const Json &c : listedChildren)
            if (c.is_string())
                listed.insert(fromStd(c.get<std::string>()));
    QStringList out;
    if (listed.isEmpty())
        return out;
    // Repeats in the list already collapse in the set above; this one catches an id repeated in
    // the document. A list [c, a, a] against [a, b, c] gives [a, c].
    QSet<QString> seen;
    for (const QString &id : documentIds)
        if (listed.contains(id) && !seen.contains(id)) {
            seen.insert(id);
            out.push_back(id);
        }
    return out;
}

bool spatialIsFollow(const Json &spatial) {
    if (!spatial.is_object())
        return false;
    auto it = spatial.find("follow");
    return it != spatial.end() && it->is_boolean() && it->get<bool>();
}

CardRuns resolveCardRuns(const QStringList &members, const std::function<bool(const QString &)> &follows) {
    CardRuns runs;
    for (const QString &id : members) {
        // The empty test keeps back() off an empty vector and makes the first member a head even
        // when marked as a follower. If b and d follow in a, b, c, d, the cards are [a, b] and [c,
        // d].
        if (!runs.empty() && follows && follows(id))
            runs.back().second.push_back(id);
        else
            runs.emplace_back(id, QStringList{id});
    }
    return runs;
}

CardRuns cardRunsFromBlocks(const QStringList &members, const QHash<QString, const Json *> &blocksById) {
    return resolveCardRuns(members, [&](const QString &id) {
        const Json *block = blocksById.value(id, nullptr);
        if (!block || !block->is_object())
            return false;
        auto attrs = block->find("attrs");
        if (attrs == block->end() || !attrs->is_object())
            return false;
        auto spatial = attrs->find("spatial");
        return spatial != attrs->end() && spatialIsFollow(*spatial);
    });
}

QHash<QString, QString> cardOfMember(const CardRuns &runs) {
    QHash<QString, QString> out;
    for (const auto &[head, ids] : runs)
        for (const QString &id : ids)
            out.insert(id, head);
    return out;
}

Json mergeSpatial(const Json &oldSpatial, const Json &patch) {
    Json out = oldSpatial.is_object() ? oldSpatial : Json::object();
    // The merge is shallow: a nested object is replaced whole, and a null in the patch is stored
    // as null, not treated as a removal.
    if (patch.is_object())
        for (auto it = patch.begin(); it != patch.end(); ++it)
            out[it.key()] = it.value();
    return out;
}

std::optional<FreeCardBox> rawFreeCardBoxOf(const Json &spatial) {
    if (!spatial.is_object())
        return std::nullopt;
    auto num = [&](const char *key) -> std::optional<double> {
        auto it = spatial.find(key);
        if (it == spatial.end() || !it->is_number())
            return std::nullopt;
        return it->get<double>();
    };
    const auto x = num("x"), y = num("y"), w = num("w");
    if (!x || !y || !w)
        return std::nullopt;
    int z = 0;
    auto zit = spatial.find("z");
    if (zit != spatial.end() && zit->is_number_integer()) {
        const long long v = zit->get<long long>();
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            z = int(v);
    }
    return FreeCardBox(*x, *y, *w, z);
}

QHash<QString, QString> resolveSectionOwners(const std::vector<std::pair<QString, Json>> &headers,
                                            const QStringList &documentIds) {
    // Collected before owners are assigned, so an earlier header cannot claim a later one. If H1
    // lists a and H2, and H2 lists a and b, then a goes to H1 and b to H2.
    QSet<QString> headerIds;
    for (const auto &h : headers)
        headerIds.insert(h.first);
    QHash<QString, QString> owner;
    for (const auto &[headerId, children] : headers)
        for (const QString &member : resolveSectionMembers(children, documentIds))
            if (member != headerId && !headerIds.contains(member) && !owner.contains(member))
                owner.insert(member, headerId);
    return owner;
}

namespace {
// Static so the returned reference outlives the call, which lets the overloads below pick a
// fallback without copying the stored JSON.
const Json &nullJson() {
    static const Json none;
    return none;
}
} // namespace

Json sectionAttrsOf(const QVariant &metadataValue) {
    const Json *j = variantJson(metadataValue);
    return j && j->is_object() ? *j : Json::object();
}

bool spatialIsFollow(const QVariant &metadataValue) {
    const Json *j = variantJson(metadataValue);
    return spatialIsFollow(j ? *j : nullJson());
}

std::optional<FreeCardBox> rawFreeCardBoxOf(const QVariant &metadataValue) {
    const Json *j = variantJson(metadataValue);
    return rawFreeCardBoxOf(j ? *j : nullJson());
}

} // namespace zd

#include "services/vault/vault_index.h"

#include <nlohmann/json.hpp>

namespace zd {

IndexRecord *VaultIndex::find(const QString &id) {
    // Positions are remembered and checked on use; a stale or missing entry rebuilds them.
    auto lookup = [&]() -> IndexRecord * {
        const auto it = m_idPositions.constFind(id);
        if (it != m_idPositions.constEnd() && it.value() < m_records.size() && m_records[it.value()].id == id)
            return &m_records[it.value()];
        return nullptr;
    };
    if (IndexRecord *r = lookup())
        return r;
    m_idPositions.clear();
    for (qsizetype i = m_records.size() - 1; i >= 0; --i)
        m_idPositions.insert(m_records[i].id, i);
    return lookup();
}

qsizetype VaultIndex::adopt(const Json &root) {
    QList<IndexRecord> loaded;
    if (root.contains("items") && root["items"].is_array())
        for (const Json &item : root["items"])
            loaded.append(IndexRecord::fromJson(item));
    QSet<QString> loadedIds;
    for (const auto &r : loaded)
        loadedIds.insert(r.id);
    QList<IndexRecord> kept;
    for (const auto &r : std::as_const(m_records))
        if (m_pendingInsertIds.contains(r.id) && !loadedIds.contains(r.id))
            kept.append(r);
    m_records = kept + loaded;
    return kept.size();
}

QList<Json> VaultIndex::toJsonItems() const {
    QList<Json> out;
    out.reserve(m_records.size());
    for (const auto &r : m_records)
        out.append(r.toJson());
    return out;
}

} // namespace zd

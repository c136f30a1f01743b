#pragma once
// The save timer's cache of block records by node id, with each record's JSON text.
#include <QHash>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace zd {

struct BlockCacheEntry {
    std::shared_ptr<const nlohmann::ordered_json> record;
    size_t fingerprint = 0;
    std::string json;
};

struct BlockCache {
    QHash<QString, BlockCacheEntry> entries;
};

} // namespace zd

#pragma once
// The save timer's cache of block records by node id, with each record's JSON text.
#include <QHash>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace folivane {
class DocumentNode;
}

namespace zd {

// One serialised block: the record, its JSON text and its key in the payload (the node id as a
// JSON string). Shared and never changed, so an assembly may hold it while the cache moves on.
struct CachedBlock {
    std::shared_ptr<const nlohmann::ordered_json> record;
    std::string json;
    std::string idJson;
};

struct BlockCacheEntry {
    std::shared_ptr<const CachedBlock> block;
    size_t fingerprint = 0;
    // The node whose own content gave contentFingerprint: nodes are values, so while the
    // document holds this same node that part need not be computed again.
    std::shared_ptr<const folivane::DocumentNode> node;
    size_t contentFingerprint = 0;
};

// The entry of a freshly serialised record: its JSON text and its key encoded once.
BlockCacheEntry makeBlockCacheEntry(const QString &id, nlohmann::ordered_json &&record, size_t fingerprint);

struct BlockCache {
    QHash<QString, BlockCacheEntry> entries;
};

} // namespace zd

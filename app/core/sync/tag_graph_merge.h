#pragma once
// Three-way merges of the vault's tag hierarchy and tag style registry, for sync when both
// sides changed one of the two files. Pure functions over decoded JSON giving fresh JSON text.
#include <nlohmann/json_fwd.hpp>

#include <QString>

namespace zd::sync {

using Json = nlohmann::ordered_json;

struct TagGraphMergeResult {
    QString json;     // the merged tag graph (version 3)
    int autoCount = 0;  // tags taken from one side: one-sided edits, deletions, purges applied
    int lwwCount = 0;   // tags changed on both sides, merged field by field
    int addedCount = 0; // tags on one side only without a base entry
};

// `base` may be null. Tags edited on both sides merge field by field; parent links that would
// close a cycle or name a missing tag are dropped. A "tags" member that is not a map, or an
// edge list that is not a list, raises FormatError.
TagGraphMergeResult tagGraphMerge(const Json *base, const Json &local, const Json &remote);

// Style by style; a style removed on one side comes back from the other.
QString tagStylesMerge(const Json *base, const Json &local, const Json &remote);

namespace taggraph {
// The comparison text of a value: maps with sorted keys at every depth.
QString canon(const Json &value);
} // namespace taggraph

} // namespace zd::sync

#pragma once
// The three-way merge of two versions of a stored note document block by block: blocks
// changed on one side only take that side's change, blocks changed on both sides go to
// the later side, blocks deleted on one side and untouched on the other stay deleted.
#include <nlohmann/json_fwd.hpp>

#include <QtGlobal>
#include <memory>
#include <optional>

namespace zd {

using Json = nlohmann::ordered_json;

struct BlockMergeCounts {
    int oneSided = 0;   // blocks taken from a change made on one side
    int sameChange = 0; // blocks changed the same way on both sides
    int conflicts = 0;  // blocks changed differently on both sides, decided by time
};

struct BlockLevelMergeResult {
    std::unique_ptr<Json> merged; // absent when the versions cannot be merged
    BlockMergeCounts counts;
};

// None when either side has no "doc", or when both sides re-parsed a "raw" block of the
// base. The meta's "updated_at" of the result is `nowMs`.
BlockLevelMergeResult blockLevelMerge(const std::optional<Json> &base, const Json &local, const Json &remote,
                                      qint64 nowMs);

} // namespace zd

#pragma once
// The three-way merge of a sync round (base, local, remote catalogues -> one verdict per path)
// and the safety valves that stop a round which would delete most of the vault. Pure logic:
// nothing here touches a file or the network; the remote-bytes probe is supplied by the caller.
#include "core/sync/sync_index.h"
#include "core/sync/sync_paths.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace zd::sync::merge {

// Tombstones older than this leave the index; a base row older than this may have lost its
// remote tombstone already.
inline constexpr qint64 kRetentionMs = 7'776'000'000LL; // 90 days

struct MergeContext {
    paths::SkipOptions skip;
    std::function<qint64()> now;                // ms since the epoch; the wall clock when unset
    std::function<void(const QString &)> log;   // notices
    std::function<void(const QString &)> error; // errors and warnings
    // The lower-case hex SHA-256 of the remote file's current bytes, asked only for a row a
    // directory scan gave without a hash while the local file differs from the base; none
    // when the bytes cannot be read. Unset: such a path is never uploaded over the remote.
    std::function<QCoro::Task<std::optional<QString>>(QString rel)> remoteHash;

    qint64 nowMs() const;
    bool skips(const QString &rel) const;
};

// Whether `a` is the same version as `b`: by hash when both carry one, else by ts and size.
bool sameVersion(const Idx &a, const Idx &b);
// The largest ts among the present rows; the current time when that is not above 0.
qint64 newestTs(std::initializer_list<const Idx *> rows, qint64 nowMs);

// The verdict when only timestamps and sizes can tell what changed. A side changed when it is
// not the same version as the base (every side changed when there is no base). Both changed
// to different versions: `conflict`, so neither edit is lost; one changed: that side wins.
MergeEntry tsBasedMerge(const Idx &local, const Idx &remote, const Idx *base);

// The verdict for a path alive in all three catalogues. With `remoteBytesHash` the hash of
// the remote file's bytes when a directory scan gave the remote row without one.
MergeEntry mergeWithHash(const Idx &base, const Idx &local, const Idx &remote, bool scanFallback,
                         const std::optional<QString> &remoteBytesHash);

// Decides every path of the three catalogues; never fails on data.
QCoro::Task<MergeResult> threeWayMerge(Catalogue base, Catalogue local, Catalogue remote, bool scanFallback,
                                       MergeContext context);

// True when a safety valve fires; the reason has then gone to the error callback.
bool shouldAbortForCatastrophicDeletes(const MergeResult &result, const Catalogue &base, const Catalogue &remote,
                                       const std::optional<RemoteScanView> &scanView, const Catalogue &localScan,
                                       bool scanFallback, const MergeContext &context);

// After a directory-scan fallback: deletions the scan cannot prove become `defer`.
MergeResult deferAllDeletesOnFallback(const MergeResult &result, const Catalogue &base,
                                      const std::optional<RemoteScanView> &scanView, const MergeContext &context);

} // namespace zd::sync::merge

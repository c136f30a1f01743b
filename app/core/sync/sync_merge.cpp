/*
 * Turns three catalogues of a vault into a single plan and checks that plan before anyone acts on
 * it. threeWayMerge pairs each path's base, local and remote row, then picks an action from which
 * sides are alive and which differ from the base; mergeWithHash and tsBasedMerge settle the paths
 * where both sides have a file. A caller passes the plan to shouldAbortForCatastrophicDeletes
 * first and, when the remote side came from a directory scan, to deferAllDeletesOnFallback
 * afterwards, so the abort test still counts deletions that would be deferred. The functions share
 * no state beyond the MergeContext, which supplies the clock, the skip rules, the message
 * callbacks and the remote-bytes probe.
 */
#include "core/sync/sync_merge.h"

#include "core/sync/sync_texts.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QSet>

#include <chrono>
#include <vector>

namespace zd::sync::merge {
namespace {

QString deferredDownloadsText(qsizetype n) {
    return texts()->core_sync_deferred_downloads(n);
}

QString uncomparableNewText(qsizetype n) {
    return texts()->core_sync_uncomparable_new(n);
}

QString uncomparableChangedText(qsizetype n) {
    return texts()->core_sync_uncomparable_changed(n);
}

QString missingRemotelyText(qsizetype n) {
    return texts()->core_sync_missing_remotely(n);
}

QString deferredDeletesText(qsizetype n) {
    return texts()->core_sync_deferred_deletes(n);
}

QString destinationChangedText(qsizetype deletes, qsizetype local) {
    return texts()->core_sync_destination_changed(deletes, local);
}

QString massDeleteText(qsizetype deletes, qsizetype local, qsizetype active) {
    return texts()->core_sync_mass_delete(deletes, local, active);
}

// A path has three states on a side: no row, a live row, or a tombstone. Both this test and
// tombstone() are false for a null row, so "not alive" alone does not prove that the file was
// deleted.
bool alive(const Idx *row) {
    return row && row->alive();
}

bool tombstone(const Idx *row) {
    return row && row->deleted;
}

MergeEntry entry(const Idx &row, MergeAction action) {
    return MergeEntry{row, action};
}

// The verdict pairs the action with a tombstone row, so an index built from the plan carries the
// record of the deletion along with its time.
MergeEntry deletion(qint64 ts) {
    return MergeEntry{Idx::tombstone(ts), MergeAction::deleteFile};
}

// A missing hash gives false, which means "not proven equal" rather than "different"; callers must
// not read a change out of it.
bool equalHashes(const Idx &a, const Idx &b) {
    return a.hash && b.hash && *a.hash == *b.hash;
}

} // namespace

qint64 MergeContext::nowMs() const {
    return now ? now() : QDateTime::currentMSecsSinceEpoch();
}

// Only the part of the path inside the vault is tested, so a vault kept below a folder named
// like a skipped one still syncs; a path with an empty, "." or ".." segment is never transferred.
bool MergeContext::skips(const QString &rel) const {
    return paths::skipRelPath(rel, skip);
}

bool sameVersion(const Idx &a, const Idx &b) {
    // Two hashes outrank everything else: equal hashes with different times are one version, and
    // different hashes with equal time and size are two. With a hash on one side only, ts 100 and
    // size 10 on both sides count as the same version.
    if (a.hash && b.hash)
        return *a.hash == *b.hash;
    return a.ts == b.ts && a.size == b.size;
}

qint64 newestTs(std::initializer_list<const Idx *> rows, qint64 nowMs) {
    qint64 best = 0;
    bool any = false;
    for (const Idx *row : rows) {
        if (!row)
            continue;
        // The first present row replaces the initial 0 outright, so a negative ts is not hidden by
        // it. Rows of 300 and 500 give 500; a single row of 0 ends in the fallback to nowMs.
        best = any ? std::max(best, row->ts) : row->ts;
        any = true;
    }
    return best > 0 ? best : nowMs;
}

MergeEntry tsBasedMerge(const Idx &local, const Idx &remote, const Idx *base) {
    // Without a base both flags are true, so the result can then only be noop or conflict. With a
    // base of ts 100, a local row of ts 200 and a remote row of ts 100, all of one size, only the
    // local flag is set and the file is uploaded.
    const bool localChanged = !base || !sameVersion(local, *base);
    const bool remoteChanged = !base || !sameVersion(remote, *base);
    if (localChanged && remoteChanged)
        return sameVersion(local, remote) ? entry(local, MergeAction::noop) : entry(remote, MergeAction::conflict);
    if (localChanged)
        return entry(local, MergeAction::upload);
    if (remoteChanged)
        return entry(remote, MergeAction::download);
    return entry(local, MergeAction::noop);
}

MergeEntry mergeWithHash(const Idx &base, const Idx &local, const Idx &remote, bool scanFallback,
                         const std::optional<QString> &remoteBytesHash) {
    if (scanFallback && !remote.hash) {
        // An unchanged local file ends in noop even though the remote one may have changed:
        // without a remote hash that cannot be seen here, and keeping the local row leaves both
        // files alone.
        if (equalHashes(base, local))
            return entry(local, MergeAction::noop);
        // The local file changed; the listing cannot tell whether the remote one did too. The
        // upload may replace it only when its bytes are still the base version.
        if (remoteBytesHash && base.hash && *remoteBytesHash == *base.hash)
            return entry(local, MergeAction::upload);
        // Both sides already hold the same new bytes, so there is nothing to transfer. Any other
        // probe result, or none at all, falls through to the conflict below.
        if (remoteBytesHash && local.hash && *remoteBytesHash == *local.hash)
            return entry(local, MergeAction::noop);
        return entry(remote, MergeAction::conflict);
    }
    // One missing hash makes the three-way hash comparison impossible, so the whole decision moves
    // to tsBasedMerge, which still uses hashes for the pairs that have them.
    if (!base.hash || !local.hash || !remote.hash)
        return tsBasedMerge(local, remote, &base);
    // With base A: local B and remote A gives upload, local A and remote B gives download, B on
    // both sides gives noop, and local B with remote C gives conflict.
    const bool localChanged = *local.hash != *base.hash;
    const bool remoteChanged = *remote.hash != *base.hash;
    if (!localChanged && !remoteChanged)
        return entry(local, MergeAction::noop);
    if (localChanged && !remoteChanged)
        return entry(local, MergeAction::upload);
    if (!localChanged)
        return entry(remote, MergeAction::download);
    return *local.hash == *remote.hash ? entry(local, MergeAction::noop) : entry(remote, MergeAction::conflict);
}

// The catalogues and the context are taken by value, so they live in the coroutine's frame. The
// row pointers collected below therefore stay valid across each co_await, whatever the caller does
// with its own objects meanwhile.
QCoro::Task<MergeResult> threeWayMerge(Catalogue base, Catalogue local, Catalogue remote, bool scanFallback,
                                       MergeContext context) {
    // Every path once, in the order it first appears in base, local, remote, with its row on
    // each side; each side's own look-up tells whether an earlier side already brought it.
    // The catalogues stay unchanged while the rows point into them.
    struct Sides {
        const QString *path;
        const Idx *b;
        const Idx *l;
        const Idx *r;
    };
    std::vector<Sides> order;
    order.reserve(static_cast<size_t>(base.size() + local.size() + remote.size()));
    qsizetype place = 0;
    for (const auto &[path, row] : base) {
        // Both other sides mostly list the paths in the base's order.
        order.push_back(Sides{&path, &row, local.findNear(path, place), remote.findNear(path, place)});
        ++place;
    }
    place = 0;
    for (const auto &[path, row] : local) {
        // Paths the base holds were paired in the first loop; adding them again would decide them
        // twice. The counter still advances for them, because it follows the position in the local
        // catalogue.
        if (!base.contains(path))
            order.push_back(Sides{&path, nullptr, &row, remote.findNear(path, place)});
        ++place;
    }
    for (const auto &[path, row] : remote) {
        if (!base.contains(path) && !local.contains(path))
            order.push_back(Sides{&path, nullptr, nullptr, &row});
    }

    MergeResult result;
    result.reserve(static_cast<qsizetype>(order.size()));
    // Read once, so that the deletions decided in this loop without a recorded time all carry the
    // same stamp.
    const qint64 now = context.nowMs();
    qsizetype deferredDownloads = 0;
    qsizetype uncomparableNew = 0;
    qsizetype uncomparableChanged = 0;
    qsizetype missingRemotely = 0;
    qsizetype number = 0;
    for (const Sides &sides : order) {
        // A zero sleep hands control back to the event loop at the 1024th, 2048th and following
        // paths, so a large vault does not block other work for the whole merge.
        if (++number % 1024 == 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        const QString &path = *sides.path;
        const Idx *b = sides.b;
        const Idx *l = sides.l;
        const Idx *r = sides.r;
        // A skipped path keeps its remote row, or else its base row, under an action that
        // transfers nothing. One known only locally gets no entry and so never reaches the index.
        if (context.skips(path)) {
            if (r)
                result.insert(path, entry(*r, MergeAction::defer));
            else if (b)
                result.insert(path, entry(*b, MergeAction::defer));
            continue;
        }
        const bool bAlive = alive(b);
        const bool lAlive = alive(l);
        const bool rAlive = alive(r);

        // Nothing is alive on either side. A tombstone is carried on with the newest time of the
        // rows, for example 500 from a tombstone of 500 and a base row of 300. If only the base
        // knew the path, or it has no tombstone on either side, it gets no entry.
        if (!lAlive && !rAlive) {
            if (tombstone(l) || tombstone(r))
                result.insert(path, deletion(newestTs({l, r, b}, now)));
            continue;
        }
        if (bAlive && lAlive && rAlive) {
            std::optional<QString> remoteBytes;
            // The probe may have to read the whole remote file, so it is asked only when its
            // answer can change the verdict: the listing has no hash and the local file is not
            // proven equal to the base.
            if (scanFallback && !r->hash && !equalHashes(*b, *l) && context.remoteHash)
                remoteBytes = co_await context.remoteHash(path);
            MergeEntry verdict = mergeWithHash(*b, *l, *r, scanFallback, remoteBytes);
            if (scanFallback && !r->hash && verdict.action == MergeAction::conflict)
                ++uncomparableChanged;
            result.insert(path, std::move(verdict));
            continue;
        }
        if (bAlive && lAlive) { // remote gone
            // A local edit beats a remote deletion, so this test must come before the tombstone
            // test; otherwise the edited file would be deleted.
            if (!sameVersion(*l, *b)) {
                result.insert(path, entry(*l, MergeAction::upload));
            } else if (tombstone(r)) {
                // The remote tombstone's own time is kept. Stamping it with the current time would
                // restart its retention on each device that applies it.
                result.insert(path, deletion(r->ts));
            } else if (now - b->ts > kRetentionMs) {
                // Old enough for a remote tombstone to have been forgotten already.
                result.insert(path, deletion(now));
            } else {
                // No deletion record: the remote index lost the row (rolled back or cut), so
                // the file goes up again rather than being moved aside here.
                ++missingRemotely;
                result.insert(path, entry(*l, MergeAction::upload));
            }
            continue;
        }
        if (bAlive && rAlive) { // local gone
            // The remote file is still the version this device knew, so the local deletion stands.
            // A remote file that changed since is brought back by the download below instead.
            if (sameVersion(*r, *b)) {
                result.insert(path, deletion(tombstone(l) ? l->ts : now));
            } else if (scanFallback && !r->hash) {
                ++deferredDownloads;
                // The listing cannot show whether the remote file changed, so neither deletion nor
                // download is justified. Keeping the base row lets the next round ask the same
                // question again.
                result.insert(path, entry(*b, MergeAction::defer));
            } else {
                result.insert(path, entry(*r, MergeAction::download));
            }
            continue;
        }
        // The branches above took every path with a live base and only one live side, so the base
        // row here is missing or dead. A live file wins over a tombstone on the other side, here
        // and in the next branch.
        if (lAlive && !rAlive) {
            result.insert(path, entry(*l, MergeAction::upload));
            continue;
        }
        if (rAlive && !lAlive) {
            result.insert(path, entry(*r, MergeAction::download));
            continue;
        }
        // New on both sides.
        if (l->hash && r->hash) {
            result.insert(path, *l->hash == *r->hash ? entry(*l, MergeAction::noop) : entry(*r, MergeAction::conflict));
        } else if (scanFallback && !r->hash) {
            ++uncomparableNew;
            result.insert(path, entry(*r, MergeAction::conflict));
        } else {
            // Without a base this yields noop when ts and size agree and conflict otherwise.
            result.insert(path, tsBasedMerge(*l, *r, nullptr));
        }
    }

    auto notify = [&context](const QString &text) {
        if (context.log)
            context.log(text);
        else
            qWarning("%s", qPrintable(text));
    };
    if (deferredDownloads > 0)
        notify(deferredDownloadsText(deferredDownloads));
    if (uncomparableNew > 0)
        notify(uncomparableNewText(uncomparableNew));
    if (uncomparableChanged > 0)
        notify(uncomparableChangedText(uncomparableChanged));
    if (missingRemotely > 0)
        notify(missingRemotelyText(missingRemotely));

    // An expired tombstone is forgotten: the path leaves the next index.
    const qint64 later = context.nowMs();
    // The clock is read again because the loop above can be suspended for some time. The
    // comparison is strict: a tombstone exactly kRetentionMs old still stays.
    const auto expired = [later](const MergeEntry &e) { return e.idx.deleted && later - e.idx.ts > kRetentionMs; };
    bool anyExpired = false;
    for (const auto &[path, e] : result) {
        if (expired(e)) {
            anyExpired = true;
            break;
        }
    }
    // With nothing expired the plan is returned as it is, without building a second one.
    if (!anyExpired)
        co_return result;
    MergeResult kept;
    for (const auto &[path, e] : result) {
        if (!expired(e))
            kept.insert(path, e);
    }
    co_return kept;
}

bool shouldAbortForCatastrophicDeletes(const MergeResult &result, const Catalogue &base, const Catalogue &remote,
                                       const std::optional<RemoteScanView> &scanView, const Catalogue &localScan,
                                       bool scanFallback, const MergeContext &context) {
    // Deletions are counted over the plan, while the size they are compared with below is the
    // number of rows in the local scan.
    qsizetype deletes = 0;
    for (const auto &[path, e] : result) {
        if (e.action == MergeAction::deleteFile)
            ++deletes;
    }
    const qsizetype local = localScan.size();
    auto report = [&context](const QString &text) {
        if (context.error)
            context.error(text);
        else
            qWarning("%s", qPrintable(text));
    };

    const bool trusted = !scanFallback || (scanView && scanView->complete);
    // A remote side that has no path in common with a non-empty base looks like another
    // destination, or an emptied one, whatever the number of deletions. An incomplete scan may
    // simply have missed the common paths, so it does not take part in this test. With an empty
    // base or no local files there is nothing to compare or lose.
    if (trusted && !base.isEmpty() && local > 0) {
        bool shared = false;
        for (const auto &[path, row] : remote) {
            if (base.contains(path)) {
                shared = true;
                break;
            }
        }
        if (!shared) {
            report(destinationChangedText(deletes, local));
            return true;
        }
    }
    // More than half of the local files must be affected: 6 deletions out of 11 files pass the
    // limit of 5.5, while 6 out of 12 do not exceed 6. The two lower bounds keep small vaults,
    // where a few deletions are already a large share, from stopping a round.
    if (deletes > 5 && local > 5 && static_cast<double>(deletes) > static_cast<double>(local) * 0.5) {
        qsizetype active = 0;
        for (const auto &[path, row] : remote) {
            if (row.alive() && !context.skips(path))
                ++active;
        }
        // Three or more live remote files that sync would transfer are taken as a sign that the
        // remote side is in use and the deletions are meant.
        if (active < 3) {
            report(massDeleteText(deletes, local, active));
            return true;
        }
    }
    return false;
}

MergeResult deferAllDeletesOnFallback(const MergeResult &result, const Catalogue &base,
                                      const std::optional<RemoteScanView> &scanView, const MergeContext &context) {
    MergeResult out;
    qsizetype deferred = 0;
    for (const auto &[path, e] : result) {
        if (e.action != MergeAction::deleteFile) {
            out.insert(path, e);
            continue;
        }
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash < 0 ? QString() : path.left(slash);
        // A file missing from a listing proves its deletion only if its folder really was listed.
        // For "a/b.md" that folder is "a"; for a file at the vault root the parent is empty.
        if (scanView && scanView->complete && scanView->listedDirs.contains(parent)) {
            out.insert(path, e);
            continue;
        }
        // The base row replaces the tombstone, so the path stays known as a live file and a later
        // round can decide on its deletion again.
        const Idx *b = base.find(path);
        out.insert(path, MergeEntry{b ? *b : e.idx, MergeAction::defer});
        ++deferred;
    }
    if (deferred > 0) {
        if (context.log)
            context.log(deferredDeletesText(deferred));
        else
            qWarning("%s", qPrintable(deferredDeletesText(deferred)));
    }
    return out;
}

} // namespace zd::sync::merge

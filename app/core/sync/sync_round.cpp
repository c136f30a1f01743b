// One sync round of a vault towards one endpoint, and the link state that tells whether the
// vault's next round only pulls.
#include "core/sync/vault_sync_service.h"
#include "core/sync/sync_scheduler.h"

#include "core/crypto/crypto.h"

#include "core/sync/sync_errors.h"
#include "core/sync/sync_texts.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zd::sync {
namespace {

// Process-wide count of stop requests. It only goes up, so code that remembered an earlier value
// can see that a stop was raised since, and no flag has to be cleared before new work may begin.
std::atomic<quint64> g_stopEpoch{0};

QString completeText() {
    return texts()->core_sync_sync_complete_hash_aware_three();
}

} // namespace

// What one running round shares with the calls that arrive while it runs. The future only tells
// that the round is over; a failure travels in `error`, which must therefore be set before the
// promise finishes. It is held by shared_ptr, so a waiting call can still read it after the
// service has dropped its own reference.
struct VaultSyncService::InFlight {
    QPromise<void> promise;
    QFuture<void> future;
    std::exception_ptr error;
};

quint64 syncStopEpoch() {
    return g_stopEpoch.load();
}

void raiseSyncStopEpoch() {
    g_stopEpoch.fetch_add(1);
}

bool VaultSyncService::hasLocalIndex() const {
    return QFileInfo::exists(m_vaultDir + QStringLiteral("/index.json.enc")) ||
           QFileInfo::exists(m_vaultDir + QStringLiteral("/index.json"));
}

// Sets m_bootstrap from what is on disk. An index file settles it as attached, whatever the state
// file says; without an index the state file decides; with neither, this is a first contact and
// the next round only pulls. An error is logged and the constructor or caller sees no exception
// derived from std::exception.
void VaultSyncService::loadPersistedState() {
    const auto writeState = [this](const char *state) {
        Json j = Json::object();
        j["state"] = state;
        writeFileAtomic(linkStateFile(), dumpJson(j));
    };
    try {
        if (hasLocalIndex()) {
            m_bootstrap = false;
            writeState("attached");
        } else if (QFileInfo::exists(linkStateFile())) {
            // Cleared before the file is read, so a failed open or an unsuitable value leaves the
            // vault out of bootstrap. Only a JSON object whose "state" is "bootstrap" turns it on
            // again.
            m_bootstrap = false;
            QFile f(linkStateFile());
            if (!f.open(QIODevice::ReadOnly))
                throw IoError(QStringLiteral("Cannot read the link state: %1").arg(f.errorString()));
            const auto doc = parseJson(f.readAll());
            m_bootstrap = doc && doc->is_object() && doc->value("state", std::string()) == "bootstrap";
        } else {
            m_bootstrap = true;
            writeState("bootstrap");
        }
    } catch (const std::exception &e) {
        qWarning("[Sync] link state not loaded: %s", qPrintable(errorMessage(e)));
    }
}

// Rethrows the stored exception to sort it by type, going from the narrow handler to the wide one.
// An unreachable server goes to the log only, while other failures go to the error output. The
// exception is used up here, so a caller that must fail as well rethrows its own pointer.
void VaultSyncService::reportSyncError(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SyncStopped &) {
        // Not a failure: syncNow logs the stop once.
    } catch (const std::exception &e) {
        if (isTransportUnreachableError(e))
            log(texts()->core_sync_sync_server_unreachable() +
                redactForLog(e));
        else {
            QString line = texts()->core_sync_sync_failed() +
                           redactForLog(e);
            // The decoration gets the line after redactForLog has been applied, so the callback
            // sees the same message text as the error output would.
            if (m_config.decorateFailure)
                line = m_config.decorateFailure(line);
            error(line);
        }
    } catch (...) {
        error(QStringLiteral("Sync failed: unknown error"));
    }
}

// Runs once the files are applied and before the index is published. The step is optional to the
// round's success: a std::exception from it is logged and goes no further.
void VaultSyncService::runAfterApply(const MergeResult &plan) {
    if (!m_config.afterApply)
        return;
    try {
        m_config.afterApply(plan);
    } catch (const std::exception &e) {
        qWarning("[Sync] after-apply step failed, the round goes on: %s", qPrintable(redactForLog(e)));
    }
}

// Runs one round at a time. A call that finds a round running starts none of its own: it waits for
// that round, fails with the same exception if there is one, and leaves a request for one more
// round, since its changes may have come too late for the running one. Five such calls still lead
// to a single extra round. A stopped round returns normally.
QCoro::Task<void> VaultSyncService::syncNow() {
    if (stopRequested())
        co_return;
    // The round holds its service until it ends: the owner may let it go meanwhile (the vault
    // closed or switched, the sync settings changed); the round then stops at its next check.
    const std::shared_ptr<VaultSyncService> keepAlive = weak_from_this().lock();
    // There is no co_await between this test and the assignment of m_inFlight below, so two calls
    // on the same event loop cannot both begin a round.
    if (m_inFlight) {
        m_rerunRequested = true;
        // A copy of the pointer, because m_inFlight is reset when the round ends and `error` is
        // read after that.
        const std::shared_ptr<InFlight> running = m_inFlight;
        co_await qCoro(running->future).waitForFinished();
        if (running->error)
            std::rethrow_exception(running->error);
        co_return;
    }
    auto round = std::make_shared<InFlight>();
    round->future = round->promise.future();
    round->promise.start();
    m_inFlight = round;
    std::exception_ptr failure;
    try {
        co_await doSyncNow();
    } catch (const SyncStopped &e) {
        log(QStringLiteral("[Sync] round stopped before its end: ") + errorMessage(e));
    } catch (...) {
        failure = std::current_exception();
    }
    // The error is stored before the promise finishes, so a call woken by the future finds it in
    // place. The failure is rethrown only at the very end, when m_inFlight is clear and the next
    // round can start.
    round->error = failure;
    round->promise.finish();
    m_inFlight.reset();
    // The flag is cleared before the extra round is scheduled, so a request made during that round
    // counts as a new one. After a stop no extra round is scheduled.
    if (m_rerunRequested && !stopRequested()) {
        m_rerunRequested = false;
        scheduleRerun();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void VaultSyncService::scheduleRerun() {
    const std::weak_ptr<int> life = m_life;
    // A zero timer starts the extra round from the event loop, after the present call has unwound.
    // The callback holds a bare `this`, so it asks the weak copy of m_life first whether the
    // service still exists.
    QTimer::singleShot(0, [this, life] {
        if (life.expired())
            return;
        // Detached: it runs to its end on the event loop.
        [](VaultSyncService *service, std::weak_ptr<int> alive) -> QCoro::Task<void> {
            // The service and the life token are parameters of this coroutine, not captures:
            // parameters are kept in its frame, while captures would go with the temporary lambda
            // at the first suspension.
            try {
                co_await service->syncNow();
                // syncNow keeps the service alive only for its own duration, so the token is asked
                // again before a member is used.
                if (!alive.expired() && service->m_config.onAfterRound)
                    co_await service->m_config.onAfterRound();
            } catch (const std::exception &e) {
                qWarning("[Sync] the extra round failed: %s", qPrintable(errorMessage(e)));
            }
        }(this, life);
    });
}

// Compares the remote mk.json with the local fingerprint before a round. The result is false only
// when the files differ and onMkJsonChanged did not adopt the new one. Without a local
// fingerprint, with no fetched file or with equal hashes the round goes on, and so it does after a
// failure that is neither a stop nor an unreachable server.
QCoro::Task<bool> VaultSyncService::remoteKeyCheck() {
    const QString target = stateDir() + QStringLiteral("/mk.json.tmp");
    const auto dropTarget = [&target] {
        if (QFileInfo::exists(target) && !QFile::remove(target))
            qWarning("[Sync] cannot remove the fetched key file copy");
    };
    std::exception_ptr failure;
    bool go = true;
    try {
        const QString localFp = co_await m_config.readLocalMkFingerprint();
        if (localFp.isEmpty())
            co_return true;
        co_await m_config.client->downloadFile(m_config.vaultId, QStringLiteral("mk.json"), target, std::nullopt);
        throwIfStopped();
        // With no file at the target there is nothing to compare, and the round goes on as if the
        // key were unchanged.
        if (QFileInfo::exists(target)) {
            QFile f(target);
            if (!f.open(QIODevice::ReadOnly))
                throw IoError(QStringLiteral("Cannot read the fetched mk.json: %1").arg(f.errorString()));
            const QString text = QString::fromUtf8(f.readAll());
            // The hash covers the decoded text encoded again as UTF-8, the same text that is
            // handed to the callback.
            if (crypto::sha256Hex(text.toUtf8()) != localFp) {
                log(QStringLiteral("[Keyguard] Cloud mk.json changed (password rotation detected)"));
                const bool adopted = co_await m_config.onMkJsonChanged(text);
                if (!adopted) {
                    log(QStringLiteral("[Keyguard] Sync aborted: mk.json mismatch unresolved"));
                    go = false;
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The fetched copy is removed before the failure is examined, because two of the three
    // outcomes below leave by an exception.
    dropTarget();
    if (failure) {
        bool unreachable = false;
        try {
            std::rethrow_exception(failure);
        } catch (const SyncStopped &) {
            // A stop is passed on unchanged, so that syncNow ends the round quietly instead of
            // treating it as a failed check.
            throw;
        } catch (const std::exception &e) {
            unreachable = isTransportUnreachableError(e);
            if (!unreachable)
                log(QStringLiteral("[Keyguard] Pre-sync mk.json check skipped: ") + errorMessage(e));
        }
        if (unreachable) {
            reportSyncError(failure);
            std::rethrow_exception(failure);
        }
    }
    co_return go;
}

// Prepares a round and cleans up after it. The order matters: the login is probed before anything
// is changed, the key is compared before data is moved, pending edits are flushed before the local
// scan, and the guard for the vault folder is taken last. The round itself runs in
// runGuardedRound, which reports through its argument whether another device holds the remote
// session.
QCoro::Task<void> VaultSyncService::doSyncNow() {
    if (stopRequested())
        co_return;
    // Credentials first: a refused login changes nothing and is said once.
    std::exception_ptr probeFailure;
    std::exception_ptr refused;
    try {
        co_await m_config.client->probeAuth(m_config.vaultId);
        m_authFailureReported = false;
    } catch (const AuthRequired &) {
        refused = std::current_exception();
    } catch (const std::exception &e) {
        // Only an unreachable server ends the round here. Another probe error is logged and the
        // round goes on, since the probe is a check beforehand and the later requests will show
        // whether access works.
        if (isTransportUnreachableError(e))
            probeFailure = std::current_exception();
        else
            qWarning("[Sync] authentication probe failed, going on: %s", qPrintable(redactForLog(e)));
    }
    if (refused) {
        // The message appears once per series of refusals: the flag stays set through repeated
        // rounds and is cleared by the next successful probe. The exception is still rethrown each
        // time.
        if (!m_authFailureReported)
            error(texts()->core_sync_webdav_authentication_failed_401_please());
        m_authFailureReported = true;
        // The round failed: its caller shows the refusal instead of a finished sync.
        std::rethrow_exception(refused);
    }
    if (probeFailure) {
        reportSyncError(probeFailure);
        std::rethrow_exception(probeFailure);
    }
    throwIfStopped();

    if (m_config.readLocalMkFingerprint && m_config.onMkJsonChanged) {
        const bool go = co_await remoteKeyCheck();
        if (!go)
            co_return;
        throwIfStopped();
    }

    if (m_config.preRoundFlush) {
        QString failure;
        if (m_config.onPreRoundFlush)
            m_config.onPreRoundFlush(true);
        try {
            co_await m_config.preRoundFlush();
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        // Called after a failed flush too, so the true sent above is matched by a false. The
        // failure is then reported, and the round continues with what is on disk.
        if (m_config.onPreRoundFlush)
            m_config.onPreRoundFlush(false);
        if (!failure.isNull())
            error(QStringLiteral("Pre-sync flush failed: ") + failure);
    }

    co_await SyncSessionGuard::instance().acquire(m_vaultDir);
    // The wait for the guard can be long, so the stop is checked again. The guard has to be given
    // back by hand before the exception leaves.
    if (stopRequested()) {
        // Stopped while waiting for the guard: no session of this device was begun.
        SyncSessionGuard::instance().release(m_vaultDir);
        throwIfStopped();
    }
    bool otherDevice = false;
    // The exception is kept aside because a co_await is not allowed inside a catch handler, and
    // the remote session must be ended after a failed round as well.
    std::exception_ptr failure;
    try {
        co_await runGuardedRound(otherDevice);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        reportSyncError(failure);
    // When another device holds the session it is not ours to end; ending it would tell a third
    // device that the remote side is free.
    if (!otherDevice)
        co_await m_config.client->endSyncSession(m_config.vaultId);
    SyncSessionGuard::instance().release(m_vaultDir);
    if (failure)
        std::rethrow_exception(failure);
}

// Does the round proper while the vault guard is held: session, base, local scan, remote index,
// merge, checks, apply, publish, and last the new base. A stop found between the steps returns
// early or throws; either way the stored base is left as it was unless the round got as far as
// writing it.
QCoro::Task<void> VaultSyncService::runGuardedRound(bool &otherDeviceSyncing) {
    const std::optional<QString> active = co_await m_config.client->checkActiveSyncSession(m_config.vaultId);
    // A session under this device's own id does not block the round, so one left over from a round
    // that broke off cannot lock the device out.
    if (active && *active != m_config.deviceId) {
        otherDeviceSyncing = true;
        log(texts()->core_sync_another_device_is_syncing_delaying());
        if (m_config.onRemoteSessionBusy)
            m_config.onRemoteSessionBusy();
        co_return;
    }
    if (m_config.onRemoteSessionTaken)
        m_config.onRemoteSessionTaken();
    co_await m_config.client->beginSyncSession(m_config.vaultId, m_config.deviceId);

    const Catalogue storedBase = co_await readBaseIndex();
    if (stopRequested())
        co_return;
    const Catalogue local = co_await scanLocalAsIndex(storedBase);
    if (stopRequested())
        co_return;
    const RemoteIndexResult remote = co_await readRemoteIndex();
    if (stopRequested())
        co_return;
    if (m_config.afterRemoteRead) {
        auto step = m_config.afterRemoteRead(remote.files, m_bootstrap);
        co_await std::move(step);
        if (stopRequested())
            co_return;
    }
    // What an earlier round moved before it was stopped short of writing the base.
    const Catalogue base = withPendingVersions(storedBase, remote.files);
    // A vault in bootstrap takes the pull-only path and never reaches the merge or the publishing
    // below.
    if (m_bootstrap) {
        co_await bootstrapRound(base, local, remote);
        co_return;
    }

    // Local deletions enter the merge as tombstones, so a deletion gets the tombstone's time
    // instead of the moment of the merge. The later abort check still gets the plain scan, whose
    // size is the number of files really present.
    Catalogue withTombstones = injectLocalDeletionsAsTombstones(base, local);
    MergeResult plan = co_await threeWayMerge(base, std::move(withTombstones), remote.files, remote.scanFallback);
    if (stopRequested())
        co_return;
    // Checked before anything is applied and before deletions are deferred, so it judges the full
    // number of them. Firing ends the round without an exception, without publishing and without a
    // new base.
    if (shouldAbortForCatastrophicDeletes(plan, base, remote.files, remote.scanView, local, remote.scanFallback))
        co_return;
    if (remote.scanFallback)
        plan = deferAllDeletesOnFallback(plan, base, remote.scanView);
    co_await applyActions(plan, remote.scanFallback, local, remote.files);
    if (stopRequested())
        co_return;
    co_await saveBaseNotes(plan);
    throwIfStopped();
    runAfterApply(plan);

    // publish takes this by reference and replaces it if it had to merge a second time, so the
    // base written below matches the index that was accepted.
    Catalogue nextBase = baseIndexFrom(plan, base);
    const bool published = co_await publish(plan, remote, nextBase);
    if (!published)
        co_return;
    // Stopped while publishing: the base stays as it was, the pending versions tell the next
    // round what this one moved.
    throwIfStopped();
    // The stored base already holds exactly these rows when nothing changed.
    if (!(nextBase == storedBase) || !QFileInfo::exists(baseIndexFile()))
        co_await writeBaseIndex(nextBase);
    // Only after the base is written: until then the pending versions are the sole local record of
    // what this round moved, and a stop in between must leave them for the next round.
    clearPendingVersions();

    throwIfStopped();
    // The vault metadata is synced after the base is stored, so a std::exception here costs only a
    // log line and the round still counts as completed.
    if (m_config.syncVaultMeta) {
        QString failure;
        try {
            co_await m_config.syncVaultMeta(*this);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!failure.isNull())
            log(QStringLiteral("[VaultMeta] sync: ") + failure);
    }
    log(completeText());
    ++m_roundsCompleted;
    if (m_config.onRoundSucceeded)
        m_config.onRoundSucceeded();
}

// Makes the plan the new remote index. True means that the remote index now holds the round's
// result, either written or already equal; false means that the round was stopped, a safety valve
// fired, or a second write was refused too. The caller must not write a base after false. Errors
// other than a failed precondition are thrown.
QCoro::Task<bool> VaultSyncService::publish(const MergeResult &plan, const RemoteIndexResult &read,
                                            Catalogue &nextBase) {
    Catalogue next;
    next.reserve(plan.size());
    // The index takes every row of the plan, tombstones and deferred rows included, so other
    // devices learn of deletions and do not lose sight of postponed paths.
    for (const auto &[path, entry] : plan)
        next.insert(path, entry.idx);
    const bool readInClear = !read.scanFallback && read.readInClear;
    // The write is saved only if a real index with an etag was read and its content already
    // matches. A scan has no index to match, and one read in clear is written again even when its
    // rows are equal.
    if (!read.scanFallback && read.etag && !readInClear && indexContentEquals(next, read.files)) {
        co_await persistEtag(read.etag);
        co_return true;
    }
    // Remembered in a flag because the second attempt needs co_await, which a catch handler does
    // not allow.
    bool refused = false;
    try {
        co_await writeRemoteIndex(next, read.etag);
    } catch (const std::exception &e) {
        if (!isPreconditionFailed(e))
            throw;
        refused = true;
    }
    throwIfStopped();
    if (!refused) {
        co_await persistEtag(read.etag);
        // The folded copies go only after the write was accepted; a refused write leaves them
        // where they are.
        co_await dropFoldedIndexCopies(read.foldedCopies);
        co_return true;
    }

    // Another device published since this round read the index: merge once more against it.
    log(texts()->core_sync_concurrent_remote_write_detected_retrying());
    // A short wait before reading again gives the other device time to finish its own publishing.
    co_await QCoro::sleepFor(m_config.publishRetryDelay);
    if (stopRequested())
        co_return false;
    const RemoteIndexResult again = co_await readRemoteIndex();
    if (stopRequested())
        co_return false;
    if (m_config.afterRemoteRead) {
        auto step = m_config.afterRemoteRead(again.files, false);
        co_await std::move(step);
        if (stopRequested())
            co_return false;
    }
    // This merge starts from what the first pass left on both sides, not from the round's
    // base: its uploads and merges are on the remote already, though no index names them.
    const Catalogue passBase = nextBase;
    const Catalogue remoteNow = remoteAfterOwnPass(again.files, read.files, plan);
    // Scanned again because the first pass may have downloaded, replaced or deleted local files,
    // so the round's earlier scan no longer describes the folder.
    const Catalogue local = co_await scanLocalAsIndex(passBase);
    if (stopRequested())
        co_return false;
    const Catalogue withTombstones = injectLocalDeletionsAsTombstones(passBase, local);
    MergeResult retry = co_await threeWayMerge(passBase, withTombstones, remoteNow, again.scanFallback);
    if (stopRequested())
        co_return false;
    // The second merge is a plan of its own and passes the same valves and deferrals as the first;
    // the other device's index may contain far more deletions.
    if (shouldAbortForCatastrophicDeletes(retry, passBase, remoteNow, again.scanView, local, again.scanFallback))
        co_return false;
    if (again.scanFallback)
        retry = deferAllDeletesOnFallback(retry, passBase, again.scanView);
    co_await applyActions(retry, again.scanFallback, local, remoteNow);
    if (stopRequested())
        co_return false;
    Catalogue retried;
    for (const auto &[path, entry] : retry)
        retried.insert(path, entry.idx);
    // There is one retry only. A second refusal gives up with false, which leaves the stored base
    // and the pending versions for the next round.
    bool refusedAgain = false;
    try {
        co_await writeRemoteIndex(retried, again.etag);
    } catch (const std::exception &e) {
        if (!isPreconditionFailed(e))
            throw;
        refusedAgain = true;
    }
    throwIfStopped();
    if (refusedAgain) {
        log(texts()->core_sync_remote_index_is_being_written());
        co_return false;
    }
    co_await persistEtag(again.etag);
    co_await dropFoldedIndexCopies(again.foldedCopies);
    // Replaces the first pass's base, since the accepted index is the one built from the second
    // plan.
    nextBase = baseIndexFrom(retry, passBase);
    co_return true;
}

// Corrects the newly read catalogue by what the first pass already did. Say the first read had
// version 1 of a file, this device uploaded version 2, and the index still names version 1: the
// row becomes version 2, and the merge sees both sides equal instead of an old remote file. If the
// index now names version 3, that row stays and is merged.
Catalogue VaultSyncService::remoteAfterOwnPass(const Catalogue &again, const Catalogue &firstRead,
                                               const MergeResult &plan) {
    Catalogue out = again;
    for (const auto &[path, entry] : plan) {
        if (entry.action == MergeAction::defer)
            continue; // the pass left the remote file as it was
        const Idx *before = firstRead.find(path);
        const Idx *now = again.find(path);
        // Untouched means the row is absent in both reads, or present in both with the same state.
        // Two tombstones count as equal whatever their times, while live rows must be the same
        // version.
        const bool untouched = (!before && !now) ||
                               (before && now && before->deleted == now->deleted &&
                                (before->deleted || merge::sameVersion(*before, *now)));
        // A row another device changed since stands: the merge meets it.
        if (untouched)
            out.insert(path, entry.idx);
    }
    return out;
}

// Saves the local version of a file among the conflict copies before a pull overwrites it. It
// throws when the file cannot be read, which ends the bootstrap round before applyActions has
// replaced anything.
void VaultSyncService::keepLocalBeforePull(const QString &rel) {
    const QString file = localFile(rel);
    if (!openCopyHolding(rel, file).isEmpty())
        return; // an earlier, broken pull already kept this version
    const qint64 t = QDateTime::currentMSecsSinceEpoch();
    const QString name = conflictCopyName(m_config.endpointFingerprint, rel, t);
    const QString copy = conflictsDir() + QLatin1Char('/') + name;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(rel, in.errorString()));
    writeFileAtomic(copy, in.readAll());
    log(texts()->core_sync_conflict_local_copy_saved_to() +
        name);
    // Recorded after the copy is written, so a failed write leaves no record that points to a
    // missing file. The same time t is used for the copy's name and for the record.
    recordConflict(rel, copy, t, QStringLiteral("pull_only"));
}

// First round of a newly linked vault: the plan holds only downloads and noops, so no local file
// is uploaded or deleted and no remote index is written. Remote tombstones are passed over, and a
// local file unknown to the remote side gets no entry.
QCoro::Task<void> VaultSyncService::bootstrapRound(const Catalogue &base, const Catalogue &local,
                                                   const RemoteIndexResult &remote) {
    MergeResult plan;
    for (const auto &[path, row] : remote.files) {
        if (!row.alive())
            continue;
        const Idx *mine = local.find(path);
        // Only two equal hashes prove that the download is unnecessary. With a hash missing on
        // either side the file is pulled, and the local version is kept as a copy first.
        if (mine && mine->hash && row.hash && *mine->hash == *row.hash) {
            plan.insert(path, MergeEntry{row, MergeAction::noop});
            continue;
        }
        plan.insert(path, MergeEntry{row, MergeAction::download});
        // A local file that differs is kept as a conflict copy before the pull replaces it;
        // a failure to keep it leaves the round before anything is replaced.
        if (mine && mine->alive() && !skipPath(localFile(path)) && QFileInfo(localFile(path)).isFile())
            keepLocalBeforePull(path);
    }
    co_await applyActions(plan, remote.scanFallback, local, remote.files);
    if (stopRequested())
        co_return;
    co_await saveBaseNotes(plan);
    throwIfStopped();
    runAfterApply(plan);

    Catalogue nextBase;
    // Rows from a directory scan may lack hashes, so the base is taken from a fresh scan of the
    // local folder after the pull. If that scan finds nothing, the remote rows serve as the base.
    if (remote.scanFallback) {
        nextBase = co_await scanLocalAsIndex(std::nullopt);
        if (nextBase.isEmpty())
            nextBase = remote.files;
    } else {
        nextBase = baseIndexFrom(plan, base);
    }
    throwIfStopped();
    co_await writeBaseIndex(nextBase);
    // As in a normal round, the pending versions are dropped only once the base that replaces them
    // is written.
    clearPendingVersions();
    co_await persistEtag(remote.etag);
    throwIfStopped();
    if (m_config.syncVaultMeta) {
        QString failure;
        try {
            co_await m_config.syncVaultMeta(*this);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!failure.isNull())
            log(QStringLiteral("[VaultMeta] bootstrap sync: ") + failure);
    }
    throwIfStopped();
    // Comes after all the steps that can be stopped or fail, so a pull that broke off is not
    // marked as attached. A failed metadata sync does not prevent it, as that was only logged.
    markAttached();
    log(texts()->core_sync_bootstrap_complete_pulled_history_from());
    ++m_roundsCompleted;
    if (m_config.onRoundSucceeded)
        m_config.onRoundSucceeded();
}

} // namespace zd::sync

/*
 * Gives a sync round its view of the remote vault and publishes the sealed index that describes
 * it. readRemoteIndex leads: it opens the index text, drops rows whose paths the vault does not
 * keep, and turns to a directory scan when the index is missing, unreadable or suspiciously empty.
 * A scan proves only that files exist, so results built on one carry scanFallback and the scan
 * view, which the merge wrappers pass on to the deletion checks. The sealed flag, kept in memory
 * and as a marker file, ties reading and writing together: once set, a plain index is refused. The
 * state paths, split between the vault and the endpoint, are worked out here too.
 */
#include "core/sync/vault_sync_service.h"
#include "utils/errors.h"

#include "core/sync/sync_errors.h"
#include "core/sync/sync_remote_texts.h"
#include "utils/atomic_file.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace zd::sync {
namespace {

// Attachments lie under "notes/" as well but are not notes: "notes/a.json" passes,
// "notes/attachments/a.png" does not. An index that lists attachments alone therefore still counts
// as having no notes in readRemoteIndex.
bool isNotePath(const QString &p) {
    return p.startsWith(QLatin1StringView("notes/")) && !p.startsWith(QLatin1StringView("notes/attachments/"));
}

bool isAttachmentPath(const QString &p) {
    return p.startsWith(QLatin1StringView("notes/attachments/"));
}

} // namespace

// The parameter is moved from in the first initialiser, so the later ones must read m_config. That
// works because m_config is declared before m_vaultDir and m_codec in the class, and members are
// initialised in declaration order.
VaultSyncService::VaultSyncService(VaultSyncServiceConfig config)
    : m_config(std::move(config)), m_vaultDir(paths::normalizedDir(m_config.vaultDir)), m_codec(m_config.masterKey) {
    m_options.encryptedVault = QFileInfo::exists(m_vaultDir + QStringLiteral("/index.json.enc"));
    m_options.syncReminders = m_config.syncReminders;
    // The folders are derived from the files that will live in them, so a changed file path brings
    // its folder along. A failure only warns; the service is still built.
    for (const QString &file : {baseIndexFile(), etagFile(), linkStateFile(), conflictsFile()}) {
        const QString folder = QFileInfo(file).absolutePath();
        if (!makeOwnerOnlyPath(folder))
            qWarning("[Sync] cannot create the state folder %s", qPrintable(QFileInfo(folder).fileName()));
    }
    // Only the existence of the marker counts here, not its content. It carries the refusal of a
    // plain index over from earlier runs.
    m_remoteSeenSealed = QFileInfo::exists(sealedMarkerFile());
    m_epochAtStart = syncStopEpoch();
    loadPersistedState();
}

QString VaultSyncService::stateDir() const {
    return m_vaultDir + QStringLiteral("/.sync");
}

QString VaultSyncService::endpointStateDir() const {
    static const QRegularExpression fingerprint(QStringLiteral("^[0-9a-f]{64}$"));
    // A fingerprint that does not fit the pattern, such as an empty, shorter or upper-case one,
    // never becomes part of a path; the state then lies directly in ".sync".
    if (fingerprint.match(m_config.endpointFingerprint).hasMatch())
        return stateDir() + QStringLiteral("/endpoints/") + m_config.endpointFingerprint;
    return stateDir();
}

// Kept per endpoint, so the state last agreed with one endpoint is not compared with the catalogue
// of another.
QString VaultSyncService::baseIndexFile() const {
    return endpointStateDir() + QStringLiteral("/index.base.json");
}

QString VaultSyncService::etagFile() const {
    return endpointStateDir() + QStringLiteral("/index.etag");
}

// Belongs to the vault as a whole, so it uses stateDir and stays the same when the endpoint
// changes.
QString VaultSyncService::linkStateFile() const {
    return stateDir() + QStringLiteral("/link_state.json");
}

QString VaultSyncService::conflictsFile() const {
    return conflictsFileOf(m_vaultDir);
}

QString VaultSyncService::baseNotesDir() const {
    return stateDir() + QStringLiteral("/base_notes");
}

QString VaultSyncService::sealedMarkerFile() const {
    return endpointStateDir() + QStringLiteral("/index.sealed");
}

void VaultSyncService::log(const QString &text) const {
    // The callback is optional, and calling an empty std::function would throw.
    if (m_config.log)
        m_config.log(text);
}

void VaultSyncService::error(const QString &text) const {
    if (m_config.error)
        m_config.error(text);
}

void VaultSyncService::markRemoteSealed() {
    if (m_remoteSeenSealed)
        return;
    // The flag is set before the file is written, so a failed write still leaves the rule in force
    // for the life of this object.
    m_remoteSeenSealed = true;
    try {
        writeFileAtomic(sealedMarkerFile(), QByteArrayLiteral("sealed"));
    } catch (const ZdError &e) {
        qWarning("[Sync] could not record that the remote index is sealed: %s", qPrintable(e.message()));
    }
}

std::optional<Catalogue> VaultSyncService::catalogueOfDecoded(DecodedIndex &decoded) const {
    // May move the catalogue out of the argument, so the caller must not use decoded.compactFiles
    // afterwards. An empty catalogue is a valid answer and differs from none, which means the
    // index had no usable rows.
    if (decoded.compactFiles) {
        bool allKept = true;
        for (const auto &[path, row] : *decoded.compactFiles) {
            if (!keepsRow(path)) {
                allKept = false;
                break;
            }
        }
        // The usual case hands the whole catalogue over without copying it; the filtered copy
        // below is built only when at least one path is refused.
        if (allKept)
            return std::move(decoded.compactFiles);
        Catalogue kept;
        for (const auto &[path, row] : *decoded.compactFiles) {
            if (keepsRow(path))
                kept.insert(path, row);
        }
        return kept;
    }
    return indexdoc::catalogueOf(*decoded.document, [this](const QString &p) { return keepsRow(p); }).files;
}

// ---- remote index ------------------------------------------------------------------------------

QCoro::Task<void> VaultSyncService::writeRemoteIndex(Catalogue files, std::optional<QString> expectedToken) {
    const QByteArray plain = indexdoc::remoteDocument(files);
    const QString box = co_await m_codec.encodeAsync(plain);
    // A write refused over a stale token throws here, so the remote is marked as sealed only after
    // the sealed text has been accepted.
    co_await m_config.client->writeIndexJson(m_config.vaultId, box, expectedToken);
    // What this device wrote is sealed: a plain index from now on is not an upgrade.
    markRemoteSealed();
}

// The scan's row wins where both have a path, and rows known only to the index stay. With a and b
// in the index and b and c in the scan, the result is a from the index and b and c from the scan.
Catalogue VaultSyncService::healIndexWithScan(const Catalogue &files, const Catalogue &scanFiles) {
    Catalogue out = files;
    for (const auto &[path, row] : scanFiles)
        out.insert(path, row);
    return out;
}

QCoro::Task<RemoteIndexResult> VaultSyncService::fullScanResult() {
    RemoteScanView view = co_await scanRemoteForFiles();
    RemoteIndexResult result;
    result.files = view.files;
    result.scanFallback = true;
    // Moved last, because files was copied out of the view just above. The etag stays none: these
    // rows do not come from an index version a later write could be tied to.
    result.scanView = std::move(view);
    co_return result;
}

QCoro::Task<RemoteIndexResult> VaultSyncService::healedResult(Catalogue files) {
    RemoteScanView view = co_await scanRemoteForFiles();
    RemoteIndexResult result;
    result.files = healIndexWithScan(files, view.files);
    result.scanFallback = true;
    result.scanView = std::move(view);
    co_return result;
}

// Takes rows from the conflict copies into a catalogue already read from a sealed index. Trouble
// with one copy skips that copy alone, and if the copies cannot be fetched the result stays as it
// was.
QCoro::Task<void> VaultSyncService::foldSealedCopies(RemoteIndexResult &result) {
    QList<RemoteIndexCopy> copies;
    try {
        copies = co_await m_config.client->readIndexConflictCopies(m_config.vaultId);
    } catch (const std::exception &e) {
        error(remotetexts::copiesUnreadable(errorMessage(e)));
        co_return;
    }
    for (const RemoteIndexCopy &copy : copies) {
        std::optional<Catalogue> rows;
        try {
            DecodedIndex decoded = co_await m_codec.decodeAsync(copy.text);
            // readRemoteIndex calls this only after a sealed index has set the flag, so a plain
            // copy is passed over here.
            if (decoded.readInClear && m_remoteSeenSealed) {
                log(remotetexts::copyPlainIgnored(copy.name));
                continue;
            }
            rows = catalogueOfDecoded(decoded);
        } catch (const std::exception &e) {
            log(remotetexts::copyUndecodable(copy.name, errorMessage(e)));
            continue;
        }
        if (!rows) {
            log(remotetexts::copyWithoutCatalogue(copy.name));
            continue;
        }
        for (const auto &[path, row] : *rows) {
            // Only a strictly newer row replaces the one held: against a ts of 500, a copy's row
            // with 500 is dropped and one with 501 is taken. Later copies are compared with what
            // earlier ones already brought in, so the newest wins whatever the order.
            const Idx *kept = result.files.find(path);
            if (!kept || kept->ts < row.ts)
                result.files.insert(path, row);
        }
        // Named even when none of its rows was newer, since its content is now covered. Skipped
        // copies are not named, so dropFoldedIndexCopies is not asked to delete them.
        result.foldedCopies.append(copy.name);
    }
    if (!result.foldedCopies.isEmpty()) {
        log(remotetexts::copiesFolded(result.foldedCopies.size()));
        // The scan does not change the folded rows; it goes along as evidence for the merge. The
        // etag set by the caller stays, so the folded index can still be published against the
        // version that was read.
        RemoteScanView view = co_await scanRemoteForFiles();
        result.scanFallback = true;
        result.scanView = std::move(view);
    }
}

QCoro::Task<RemoteIndexResult> VaultSyncService::readRemoteIndex() {
    const RemoteIndexRead read = co_await m_config.client->readIndexJsonWithMeta(m_config.vaultId);
    if (!read.text) {
        log(remotetexts::indexMissing());
        co_return co_await fullScanResult();
    }
    Catalogue files;
    bool readInClear = false;
    // Carries the outcome out of the try block, because co_await is not allowed in a catch handler
    // and the fallback scan has to be awaited.
    bool usable = false;
    try {
        std::optional<Catalogue> rows;
        if (m_lastRemoteIndex && m_lastRemoteIndex->text == *read.text) {
            // The very text opened last time (a round in which nothing changed remotely).
            rows = m_lastRemoteIndex->rows;
            // Kept with the cached rows because the seal check below also applies to a cached
            // text. A plain index accepted in one round is refused in the next if this device has
            // published a sealed one in between, even though its rows are still cached.
            readInClear = m_lastRemoteIndex->readInClear;
        } else {
            m_lastRemoteIndex.reset();
            DecodedIndex decoded = co_await m_codec.decodeAsync(*read.text);
            readInClear = decoded.readInClear;
            // A refused plain index is neither turned into rows nor cached. The cache gets a copy
            // of the rows, as the originals are moved into files further down.
            if (!(readInClear && m_remoteSeenSealed)) {
                rows = catalogueOfDecoded(decoded);
                if (rows)
                    m_lastRemoteIndex = OpenedRemoteIndex{*read.text, *rows, readInClear};
            }
        }
        if (readInClear && m_remoteSeenSealed) {
            // A plain index where a sealed one was before: a replaced or forged file. It is
            // taken neither as the catalogue nor as a source of keys.
            log(remotetexts::indexPlainAfterSealed());
        } else if (!rows) {
            log(remotetexts::indexIncompatible());
        } else {
            files = std::move(*rows);
            usable = true;
            // Accepting a plain index leaves the flag unset, so the same index can be read again
            // until a sealed one is seen or written.
            if (!readInClear)
                markRemoteSealed();
        }
    } catch (const std::exception &e) {
        log(remotetexts::indexDecodeFailed(errorMessage(e)));
    }
    if (!usable)
        co_return co_await fullScanResult();

    bool hasNote = false;
    bool hasAttachment = false;
    for (const auto &[path, row] : files) {
        hasNote = hasNote || isNotePath(path);
        hasAttachment = hasAttachment || isAttachmentPath(path);
        if (hasNote && hasAttachment)
            break;
    }

    // A read runs at most one of the two probes. The note probe scans the whole remote,
    // attachments included, so once it has started the second is skipped, even if the scan threw.
    bool probeAttachments = true;
    if (!hasNote && m_falseEmptyProbe.due()) {
        probeAttachments = false;
        try {
            RemoteScanView view = co_await scanRemoteForFiles();
            bool foundNote = false;
            for (const auto &[path, row] : view.files) {
                if (isNotePath(path)) {
                    foundNote = true;
                    break;
                }
            }
            if (foundNote) {
                log(remotetexts::falselyEmpty(view.files.size()));
                RemoteIndexResult healed;
                // Built from the scan, so the result has no etag, and conflict copies are not
                // folded in on this path.
                healed.files = healIndexWithScan(files, view.files);
                healed.scanFallback = true;
                healed.readInClear = readInClear;
                healed.scanView = std::move(view);
                co_return healed;
            }
            m_falseEmptyProbe.markEmpty();
        } catch (const std::exception &e) {
            log(remotetexts::probeFailed(QStringLiteral("false_empty_probe"), errorMessage(e)));
        }
    }
    if (probeAttachments && !hasAttachment && m_attachmentsProbe.due()) {
        try {
            const QString attachments = QStringLiteral("notes/attachments");
            // Lists one folder instead of scanning everything; the full scan follows only if an
            // entry turns up. A subfolder counts as an entry, while dot names and blank names do
            // not.
            const RemoteListing listing = co_await m_config.client->listRemoteFiles(m_config.vaultId, attachments);
            bool found = false;
            // A partial listing proves nothing, so it neither triggers healing nor records the
            // folder as empty.
            if (listing.complete) {
                for (const QString &name : listing.names) {
                    if (!name.startsWith(QLatin1Char('.')) && !name.trimmed().isEmpty()) {
                        found = true;
                        break;
                    }
                }
                if (!found)
                    m_attachmentsProbe.markEmpty();
            }
            if (found) {
                RemoteScanView view = co_await scanRemoteForFiles();
                log(remotetexts::falselyEmpty(view.files.size()));
                RemoteIndexResult healed;
                healed.files = healIndexWithScan(files, view.files);
                healed.scanFallback = true;
                healed.readInClear = readInClear;
                healed.scanView = std::move(view);
                co_return healed;
            }
        } catch (const std::exception &e) {
            log(remotetexts::probeFailed(QStringLiteral("attachments_probe"), errorMessage(e)));
        }
    }

    RemoteIndexResult result;
    result.files = std::move(files);
    // Only this path returns an etag: the rows are those of the index itself, so a later write can
    // be made conditional on that version.
    result.etag = read.etag;
    result.readInClear = readInClear;
    if (!readInClear)
        co_await foldSealedCopies(result);
    co_return result;
}

QCoro::Task<void> VaultSyncService::dropFoldedIndexCopies(QStringList names) {
    if (names.isEmpty())
        co_return;
    co_await m_config.client->deleteIndexConflictCopies(m_config.vaultId, names);
}

QCoro::Task<RemoteScanView> VaultSyncService::scanRemoteForFiles() {
    RemoteScanView view;
    // One start time is shared by the whole walk, so every row of a scan gets the same stamp
    // however long the listing takes.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    co_await scanRemoteSubdirRecursive(view, QString(), start, 0);
    if (!view.files.isEmpty())
        log(remotetexts::scanFound(view.files.size()));
    if (!view.complete)
        log(remotetexts::scanIncomplete());
    co_return view;
}

// Walks the remote depth first and adds to the view. A folder that cannot be listed does not end
// the walk: it clears view.complete, and its siblings are still visited. The view is held by
// reference across suspensions, so the caller has to keep it alive until the task ends.
QCoro::Task<void> VaultSyncService::scanRemoteSubdirRecursive(RemoteScanView &view, QString dir, qint64 startMs,
                                                              int depth) {
    // The root has depth 0, so "a/b/c/d/e/f" at depth 6 is still listed and "a/b/c/d/e/f/g" at
    // depth 7 is not. Stopping clears complete, so the files below are not mistaken for missing
    // ones.
    if (depth >= 7) {
        view.complete = false;
        log(remotetexts::depthLimit(dir));
        co_return;
    }
    RemoteListing listing;
    try {
        listing = co_await m_config.client->listRemoteFiles(m_config.vaultId, dir);
    } catch (const std::exception &e) {
        view.complete = false;
        log(remotetexts::probeFailed(dir, errorMessage(e)));
        co_return;
    }
    if (listing.complete) {
        // Only folders listed in full are recorded; in those alone does a missing name mean that
        // the file is not there.
        view.listedDirs.insert(dir);
    } else {
        view.complete = false;
        log(remotetexts::listedIncompletely(dir));
    }
    // Names from a partial listing are used as well, since a file that was named does exist.
    for (const QString &name : listing.names) {
        if (name.startsWith(QLatin1Char('.')) || name.trimmed().isEmpty())
            continue;
        // A trailing slash marks a folder. It is cut off before joining, so "attachments/" inside
        // "notes" becomes "notes/attachments". Folders left out by the path rules do not make the
        // scan incomplete.
        if (name.endsWith(QLatin1Char('/'))) {
            const QString bare = name.chopped(1);
            const QString sub = dir.isEmpty() ? bare : dir + QLatin1Char('/') + bare;
            if (isSafeRelPath(sub) && !skipScanDir(sub))
                co_await scanRemoteSubdirRecursive(view, sub, startMs, depth + 1);
            continue;
        }
        const QString rel = dir.isEmpty() ? name : dir + QLatin1Char('/') + name;
        if (!isSafeRelPath(rel) || paths::skipRelPath(rel, m_options) || isLocalScanExcluded(rel))
            continue;
        // A listing gives names only, so the row holds the scan's start time and no measured
        // values.
        view.files.insert(rel, Idx{startMs, 0, std::nullopt, false});
    }
}

// The callbacks capture this, so a context must not outlive the service. The skip options are
// copied as they stand at the call.
merge::MergeContext VaultSyncService::mergeContext() const {
    merge::MergeContext context;
    context.skip = m_options;
    context.log = [this](const QString &text) { log(text); };
    context.error = [this](const QString &text) { error(text); };
    context.remoteHash = [this](QString rel) { return remoteContentHash(std::move(rel)); };
    return context;
}

QCoro::Task<MergeResult> VaultSyncService::threeWayMerge(Catalogue base, Catalogue local, Catalogue remote,
                                                         bool scanFallback) {
    // The task is built first so that no context temporary shares the awaiting expression.
    auto task = merge::threeWayMerge(std::move(base), std::move(local), std::move(remote), scanFallback, mergeContext());
    MergeResult result = co_await std::move(task);
    co_return result;
}

bool VaultSyncService::shouldAbortForCatastrophicDeletes(const MergeResult &result, const Catalogue &base,
                                                         const Catalogue &remote,
                                                         const std::optional<RemoteScanView> &scanView,
                                                         const Catalogue &localScan, bool scanFallback) const {
    merge::MergeContext context = mergeContext();
    return merge::shouldAbortForCatastrophicDeletes(result, base, remote, scanView, localScan, scanFallback, context);
}

MergeResult VaultSyncService::deferAllDeletesOnFallback(const MergeResult &result, const Catalogue &base,
                                                        const std::optional<RemoteScanView> &scanView) const {
    merge::MergeContext context = mergeContext();
    return merge::deferAllDeletesOnFallback(result, base, scanView, context);
}

// None means that the remote bytes could not be read or hashed, not that they differ; the error is
// logged and goes no further.
QCoro::Task<std::optional<QString>> VaultSyncService::remoteContentHash(QString rel) const {
    const QString probe = endpointStateDir() + QStringLiteral("/remote_probe.") + atomicWriteToken() + QStringLiteral(".bin");
    std::optional<QString> hash;
    try {
        co_await m_config.client->downloadFile(m_config.vaultId, rel, probe, std::nullopt);
        hash = sha256Of(probe);
    } catch (const std::exception &e) {
        qWarning("[Sync] cannot read the remote copy of %s to compare it: %s", qPrintable(rel),
                 qPrintable(errorMessage(e)));
    }
    // Runs after success and failure alike, because a failed download or hash may leave a file
    // behind. A hash already taken is returned even if the removal fails.
    if (QFileInfo::exists(probe) && !QFile::remove(probe))
        qWarning("[Sync] cannot remove the comparison copy %s", qPrintable(QFileInfo(probe).fileName()));
    co_return hash;
}

void VaultSyncService::markAttached() {
    // Cleared before the write, so this object counts as attached even if the state cannot be
    // stored; only a later service that reads the file is affected.
    m_bootstrap = false;
    Json state = Json::object();
    state["state"] = "attached";
    try {
        writeFileAtomic(linkStateFile(), dumpJson(state));
    } catch (const std::exception &e) {
        qWarning("[Sync] link state not stored: %s", qPrintable(errorMessage(e)));
    }
}

} // namespace zd::sync

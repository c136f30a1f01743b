/*
 * Maps the sync client's vault operations onto WebDavClient requests, building each path from the
 * vault id and a relative name. Writes create the missing folders first, since a WebDAV upload
 * does not create its parent collections. After a write of the index or the vault meta, the
 * validators of the new version are kept in a pending field, and takeSelfWrittenFingerprint hands
 * both fields out once and clears them. remoteChangeFingerprint builds its result from the same
 * two files, so a caller can compare the two and tell its own write from a foreign one.
 */
#include "core/sync/webdav_sync_adapter.h"

#include "core/sync/sync_errors.h"

#include <QElapsedTimer>

namespace zd::sync {

WebDavSyncAdapter::WebDavSyncAdapter(std::shared_ptr<WebDavClient> client) : m_client(std::move(client)) {}

QString WebDavSyncAdapter::vaultPath(const QString &vault, const QString &rel) {
    // An empty `rel` names the vault folder itself, without a trailing slash: "v1" and "" give
    // "v1", "v1" and "index.json" give "v1/index.json".
    return rel.isEmpty() ? vault : vault + QLatin1Char('/') + rel;
}

QCoro::Task<void> WebDavSyncAdapter::probeAuth(QString vault) {
    // The ETag is dropped: the request is made only for the error it raises when the server
    // refuses it.
    co_await m_client->headEtag(vaultPath(vault, QStringLiteral("index.json")));
}

QCoro::Task<QStringList> WebDavSyncAdapter::listRemoteVaultIds() {
    const QStringList names = co_await m_client->listDirectory(QString());
    QStringList out;
    for (const QString &name : names) {
        // Blank names and dot names are not vault ids; the name is trimmed for this test only and
        // passed on as listed.
        if (name.trimmed().isEmpty() || name.startsWith(QLatin1Char('.')))
            continue;
        out << name;
    }
    co_return out;
}

QCoro::Task<RemoteIndexRead> WebDavSyncAdapter::readIndexJsonWithMeta(QString vault) {
    const QString path = vaultPath(vault, QStringLiteral("index.json"));
    auto [text, etag] = co_await m_client->readTextWithEtag(path);
    RemoteIndexRead out;
    // Without a text there is no version either, so the result goes back as constructed, with no
    // token.
    if (!text)
        co_return out;
    out.text = text;
    out.etag = etag;
    if (!out.etag)
        out.etag = co_await m_client->headEtag(path);
    co_return out;
}

QCoro::Task<std::optional<ResourceFingerprint>> WebDavSyncAdapter::selfWrittenFingerprint(QString path,
                                                                                        std::optional<QString> etag) {
    // An ETag from the write's own answer is enough and saves the HEAD request.
    if (const auto normal = ResourceFingerprint::normalizeEtag(etag)) {
        ResourceFingerprint fp(normal, std::nullopt, std::nullopt);
        co_return fp;
    }
    // The write has already succeeded at this point. A failure to read its validators is therefore
    // logged and answered with none; raised, it would make a finished write look failed to the
    // caller.
    try {
        const auto headers = co_await m_client->headMeta(path);
        if (!headers)
            co_return std::nullopt;
        const ResourceFingerprint fp = ResourceFingerprint::fromHeaders(*headers);
        // With neither validator there is nothing to compare a later probe with, so none is
        // returned instead of an empty fingerprint.
        if (!fp.etag() && !fp.lastModified())
            co_return std::nullopt;
        co_return fp;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[WebDavSync] cannot read the validators of own write" << path << ":"
                             << errorMessage(e);
    }
    co_return std::nullopt;
}

QCoro::Task<void> WebDavSyncAdapter::writeIndexJson(QString vault, QString text, std::optional<QString> expectedToken) {
    co_await m_client->ensureAllDirs(vault);
    const QString path = vaultPath(vault, QStringLiteral("index.json"));
    // A stale token raises here, before the pending fingerprint is touched, so a refused write is
    // never recorded as our own.
    const auto etag = co_await m_client->writeText(path, text, expectedToken);
    if (auto fp = co_await selfWrittenFingerprint(path, etag))
        m_pendingIndexFingerprint = fp;
}

QCoro::Task<RemoteListing> WebDavSyncAdapter::listRemoteFiles(QString vault, QString dir) {
    RemoteListing out;
    try {
        // Subfolders come back with a trailing "/", and the last argument demands a multi-status
        // answer, so that another kind of success is not read as an empty folder.
        WebDavListing listing = co_await m_client->listDirectoryWithEtags(vaultPath(vault, dir), true, true);
        out.names = listing.names;
        out.etags = listing.etags;
        out.complete = true;
    } catch (const std::exception &e) {
        // A folder that does not exist is a complete listing with no names. Any other failure is
        // logged without setting `complete`, so the caller must check that flag before it takes a
        // missing name for a missing file.
        if (dynamic_cast<const HttpError *>(&e) && isNotFound(e)) {
            out.complete = true;
        } else {
            qWarning().noquote() << "[WebDavSync] listing" << vaultPath(vault, dir) << "incomplete:" << errorMessage(e);
        }
    }
    co_return out;
}

QCoro::Task<void> WebDavSyncAdapter::downloadFile(QString vault, QString rel, QString localFile,
                                                  std::optional<QString> expectedSha256) {
    co_await m_client->downloadFile(vaultPath(vault, rel), localFile, expectedSha256);
}

QCoro::Task<void> WebDavSyncAdapter::uploadFile(QString vault, QString rel, QString localFile) {
    const QString path = vaultPath(vault, rel);
    const QString folder = WebDavClient::parentOf(path);
    // A path directly under the remote root has no folder to create.
    if (!folder.isEmpty() && folder != QLatin1String("."))
        co_await m_client->ensureAllDirs(folder);
    co_await m_client->uploadFile(path, localFile);
}

QCoro::Task<void> WebDavSyncAdapter::uploadFileIf(QString vault, QString rel, QString localFile,
                                                  UploadPrecondition precondition) {
    const QString path = vaultPath(vault, rel);
    const QString folder = WebDavClient::parentOf(path);
    if (!folder.isEmpty() && folder != QLatin1String("."))
        co_await m_client->ensureAllDirs(folder);
    WebDavPrecondition pre;
    // An empty `ifMatch` is a condition too: it demands that no file is there yet, so passing none
    // does not mean an unconditional upload.
    pre.ifMatch = precondition.ifMatch;
    co_await m_client->uploadFileIf(path, localFile, pre);
}

QCoro::Task<std::optional<QString>> WebDavSyncAdapter::remoteFileEtag(QString vault, QString rel) {
    co_return co_await m_client->headEtag(vaultPath(vault, rel));
}

QCoro::Task<void> WebDavSyncAdapter::deleteRemoteFile(QString vault, QString rel) {
    co_await m_client->deleteRemote(vaultPath(vault, rel));
}

QCoro::Task<bool> WebDavSyncAdapter::remoteFileExists(QString vault, QString rel) {
    co_return co_await m_client->fileExists(vaultPath(vault, rel));
}

QCoro::Task<std::optional<QString>> WebDavSyncAdapter::readVaultMeta(QString vault) {
    auto [text, etag] = co_await m_client->readTextWithEtag(vaultPath(vault, QStringLiteral("vault_meta.enc")));
    Q_UNUSED(etag);
    co_return text;
}

QCoro::Task<void> WebDavSyncAdapter::writeVaultMeta(QString vault, QString text) {
    co_await m_client->ensureAllDirs(vault);
    const QString path = vaultPath(vault, QStringLiteral("vault_meta.enc"));
    // No ETag is passed, so this write replaces whatever meta file is there, unlike the index with
    // its token.
    const auto etag = co_await m_client->writeText(path, text);
    if (auto fp = co_await selfWrittenFingerprint(path, etag))
        m_pendingMetaFingerprint = fp;
}

QCoro::Task<std::optional<QString>> WebDavSyncAdapter::checkActiveSyncSession(QString vault) {
    Q_UNUSED(vault);
    co_return std::nullopt;
}

QCoro::Task<void> WebDavSyncAdapter::beginSyncSession(QString vault, QString deviceId) {
    Q_UNUSED(vault);
    Q_UNUSED(deviceId);
    co_return;
}

QCoro::Task<void> WebDavSyncAdapter::endSyncSession(QString vault) {
    Q_UNUSED(vault);
    co_return;
}

QCoro::Task<std::optional<RemoteFingerprint>> WebDavSyncAdapter::remoteChangeFingerprint(QString vault) {
    QElapsedTimer watch;
    watch.start();
    // Both requests run at once; a failure of either is raised once both have ended.
    auto indexHead = m_client->headMeta(vaultPath(vault, QStringLiteral("index.json")));
    // A QCoro task starts when it is called, not when it is awaited, so this request is under way
    // before the first one is awaited below.
    auto metaHead = m_client->headMeta(vaultPath(vault, QStringLiteral("vault_meta.enc")));
    std::optional<QHash<QString, QString>> indexHeaders;
    std::optional<QHash<QString, QString>> metaHeaders;
    std::exception_ptr failure;
    try {
        indexHeaders = co_await std::move(indexHead);
    } catch (...) {
        // Kept instead of raised, so that the second task is still awaited; when both fail, the
        // first failure is the one raised.
        failure = std::current_exception();
    }
    try {
        metaHeaders = co_await std::move(metaHead);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    // The requests overlap, so this is about the time of the slower one: 80 ms and 120 ms give
    // roughly 120, not 200.
    const auto rtt = std::chrono::milliseconds(watch.elapsed());
    std::optional<ResourceFingerprint> index;
    std::optional<ResourceFingerprint> meta;
    if (indexHeaders)
        index = ResourceFingerprint::fromHeaders(*indexHeaders);
    if (metaHeaders)
        meta = ResourceFingerprint::fromHeaders(*metaHeaders);
    // A file that answered without ETag and Last-Modified could change unnoticed, so the whole
    // probe gives none. A file with no headers at all does not count here; its part just stays
    // empty.
    if ((index && !index->etag() && !index->lastModified()) || (meta && !meta->etag() && !meta->lastModified()))
        co_return std::nullopt;
    RemoteFingerprint fp(index, meta, rtt);
    co_return fp;
}

std::optional<RemoteFingerprint> WebDavSyncAdapter::takeSelfWrittenFingerprint() {
    if (!m_pendingIndexFingerprint && !m_pendingMetaFingerprint)
        return std::nullopt;
    // After a write of only one of the two files the other part is empty. The zero stands in for a
    // round trip, as no probe was timed.
    RemoteFingerprint fp(m_pendingIndexFingerprint, m_pendingMetaFingerprint, std::chrono::milliseconds(0));
    m_pendingIndexFingerprint.reset();
    m_pendingMetaFingerprint.reset();
    return fp;
}

} // namespace zd::sync

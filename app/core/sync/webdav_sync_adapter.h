#pragma once
// The sync client over a WebDAV server: every vault file lives below the remote root as
// "<vault>/<rel>", the server's ETag of "index.json" is the version token (sent back as
// If-Match), uploads can be made conditional on a file's ETag, and the change probe gets
// HEAD fingerprints of "index.json" and "vault_meta.enc" together with the validators of
// this adapter's own writes. No session marker is kept on the server.
#include "core/sync/sync_client.h"
#include "core/sync/webdav_client.h"

#include <memory>

namespace zd::sync {

class WebDavSyncAdapter : public SyncClient {
public:
    // `client` is rooted at the remote root ("…/QuenVaults/"); whoever built it closes it.
    explicit WebDavSyncAdapter(std::shared_ptr<WebDavClient> client);

    WebDavClient &client() const { return *m_client; }

    QCoro::Task<void> probeAuth(QString vault) override;
    QCoro::Task<QStringList> listRemoteVaultIds() override;
    QCoro::Task<RemoteIndexRead> readIndexJsonWithMeta(QString vault) override;
    QCoro::Task<void> writeIndexJson(QString vault, QString text, std::optional<QString> expectedToken) override;
    QCoro::Task<RemoteListing> listRemoteFiles(QString vault, QString dir) override;
    QCoro::Task<void> downloadFile(QString vault, QString rel, QString localFile,
                                   std::optional<QString> expectedSha256) override;
    QCoro::Task<void> uploadFile(QString vault, QString rel, QString localFile) override;
    QCoro::Task<void> deleteRemoteFile(QString vault, QString rel) override;
    QCoro::Task<bool> remoteFileExists(QString vault, QString rel) override;
    QCoro::Task<std::optional<QString>> readVaultMeta(QString vault) override;
    QCoro::Task<void> writeVaultMeta(QString vault, QString text) override;
    QCoro::Task<std::optional<QString>> checkActiveSyncSession(QString vault) override;
    QCoro::Task<void> beginSyncSession(QString vault, QString deviceId) override;
    QCoro::Task<void> endSyncSession(QString vault) override;
    QCoro::Task<std::optional<RemoteFingerprint>> remoteChangeFingerprint(QString vault) override;
    std::optional<RemoteFingerprint> takeSelfWrittenFingerprint() override;

    bool supportsConditionalUploads() const override { return true; }
    QCoro::Task<void> uploadFileIf(QString vault, QString rel, QString localFile, UploadPrecondition precondition) override;
    QCoro::Task<std::optional<QString>> remoteFileEtag(QString vault, QString rel) override;

    // The validators of a write of `path` that answered `etag`: the ETag itself, else a HEAD's
    // ETag or Last-Modified; none when neither can be had.
    QCoro::Task<std::optional<ResourceFingerprint>> selfWrittenFingerprint(QString path, std::optional<QString> etag);

private:
    static QString vaultPath(const QString &vault, const QString &rel);

    std::shared_ptr<WebDavClient> m_client;
    std::optional<ResourceFingerprint> m_pendingIndexFingerprint;
    std::optional<ResourceFingerprint> m_pendingMetaFingerprint;
};

} // namespace zd::sync

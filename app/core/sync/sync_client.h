#pragma once
// The one interface through which the sync engine reaches the remote copy of a vault, the
// small values that cross it, and the fingerprints with which a change probe sees that a
// remote vault changed. Every path is relative to the vault's remote folder, "/"-separated,
// without a leading "/"; the files travel in the enciphered form the vault stores them in.
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace zd::sync {

// One level of a remote folder. A subfolder's name ends in "/". A listing that is not
// complete says nothing about what is missing from it: never read it as empty.
struct RemoteListing {
    QStringList names;
    bool complete = false;
    // The version tag of each listed file, where the transport gives one.
    QHash<QString, QString> etags;
};

// What must still hold for a conditional upload to replace the remote file: it still has the
// version tag that was read, or, with none, there is no file yet.
struct UploadPrecondition {
    std::optional<QString> ifMatch;
};

// The remote "index.json" and its version token (opaque, issued by the client that read it).
struct RemoteIndexRead {
    std::optional<QString> text;
    std::optional<QString> etag;
};

// A cloud-drive copy of "index.json" ("index (1).json") that the transport could not fold
// itself because its content is enciphered.
struct RemoteIndexCopy {
    QString name;
    QString text;
};

// The validators of one remote resource.
class ResourceFingerprint {
public:
    ResourceFingerprint() = default;
    ResourceFingerprint(std::optional<QString> etag, std::optional<QString> lastModified,
                        std::optional<qint64> contentLength);

    // From the headers of a HEAD answer, names in lower case.
    static ResourceFingerprint fromHeaders(const QHash<QString, QString> &headers);
    // The tag without its weak mark ("W/"), none when blank.
    static std::optional<QString> normalizeEtag(const std::optional<QString> &etag);
    // A weak tag ("W/" or "w/" first): the server vouches only for the content's meaning.
    static bool isWeakEtag(const QString &etag);
    static std::optional<QString> blankToNull(const std::optional<QString> &text);

    const std::optional<QString> &etag() const { return m_etag; }
    const std::optional<QString> &lastModified() const { return m_lastModified; }
    const std::optional<qint64> &contentLength() const { return m_contentLength; }

    bool sameAs(const ResourceFingerprint &other) const;
    QString toString() const;

private:
    std::optional<QString> m_etag;
    std::optional<QString> m_lastModified;
    std::optional<qint64> m_contentLength;
};

// The state of one remote vault as the change probe sees it.
class RemoteFingerprint {
public:
    RemoteFingerprint() = default;
    RemoteFingerprint(std::optional<ResourceFingerprint> index, std::optional<ResourceFingerprint> meta,
                      std::chrono::milliseconds rtt = std::chrono::milliseconds(0));

    const std::optional<ResourceFingerprint> &index() const { return m_index; }
    const std::optional<ResourceFingerprint> &meta() const { return m_meta; }
    std::chrono::milliseconds rtt() const { return m_rtt; }

    static bool same(const std::optional<ResourceFingerprint> &a, const std::optional<ResourceFingerprint> &b);
    bool sameAs(const RemoteFingerprint &other) const;
    // The versions this device wrote itself count as seen.
    RemoteFingerprint mergedWithSelfWritten(const RemoteFingerprint &selfWritten) const;
    QString toString() const;

private:
    std::optional<ResourceFingerprint> m_index;
    std::optional<ResourceFingerprint> m_meta;
    std::chrono::milliseconds m_rtt{0};
};

class SyncClient {
public:
    virtual ~SyncClient() = default;

    // Completes when the remote accepts the credentials; AuthRequired when it refuses them.
    virtual QCoro::Task<void> probeAuth(QString vault) = 0;
    // The vault folders at the transport's root, without "/".
    virtual QCoro::Task<QStringList> listRemoteVaultIds() = 0;
    // A missing "index.json" gives both fields none and is no error.
    virtual QCoro::Task<RemoteIndexRead> readIndexJsonWithMeta(QString vault) = 0;
    // With an expected token the write happens only while the remote index still has that
    // version, else an HttpError containing "412" and nothing is written.
    virtual QCoro::Task<void> writeIndexJson(QString vault, QString text, std::optional<QString> expectedToken) = 0;
    // Never raises: every failure becomes an incomplete listing.
    virtual QCoro::Task<RemoteListing> listRemoteFiles(QString vault, QString dir) = 0;
    // Replaces the local file only with the whole remote file: the bytes go to a flushed
    // temporary sibling first and are renamed over it. With `expectedSha256`, bytes that hash
    // otherwise raise DownloadMismatch and the local file stays as it was. A missing remote
    // file raises an HttpError containing "404".
    virtual QCoro::Task<void> downloadFile(QString vault, QString rel, QString localFile,
                                           std::optional<QString> expectedSha256) = 0;
    virtual QCoro::Task<void> uploadFile(QString vault, QString rel, QString localFile) = 0;
    // A missing file is no error.
    virtual QCoro::Task<void> deleteRemoteFile(QString vault, QString rel) = 0;
    virtual QCoro::Task<bool> remoteFileExists(QString vault, QString rel) = 0;
    virtual QCoro::Task<std::optional<QString>> readVaultMeta(QString vault) = 0;
    virtual QCoro::Task<void> writeVaultMeta(QString vault, QString text) = 0;
    // The device id of a live session marker; a stale or unreadable one is removed.
    virtual QCoro::Task<std::optional<QString>> checkActiveSyncSession(QString vault) = 0;
    virtual QCoro::Task<void> beginSyncSession(QString vault, QString deviceId) = 0;
    // Never raises.
    virtual QCoro::Task<void> endSyncSession(QString vault) = 0;
    // None when no fingerprint can be had; request failures are raised.
    virtual QCoro::Task<std::optional<RemoteFingerprint>> remoteChangeFingerprint(QString vault) = 0;
    // Returns and clears the fingerprint of this client's own last writes.
    virtual std::optional<RemoteFingerprint> takeSelfWrittenFingerprint() = 0;

    // Copies of "index.json" that a cloud drive made and the transport left because it cannot
    // read them; the engine opens, folds and, once it has published, deletes them.
    virtual QCoro::Task<QList<RemoteIndexCopy>> readIndexConflictCopies(QString vault);
    virtual QCoro::Task<void> deleteIndexConflictCopies(QString vault, QStringList names);

    // Whether the transport can make an upload conditional on the remote file's version tag.
    // Without it `uploadFileIf` is a plain `uploadFile`.
    virtual bool supportsConditionalUploads() const { return false; }
    // Uploads only while the precondition holds; a refusal raises PreconditionFailed (a 412
    // HttpError) and leaves the remote file as it was: the caller treats the path as a
    // conflict for this round, never as something to overwrite.
    virtual QCoro::Task<void> uploadFileIf(QString vault, QString rel, QString localFile, UploadPrecondition precondition);
    // The current version tag of a remote file; none when it is missing or the transport has none.
    virtual QCoro::Task<std::optional<QString>> remoteFileEtag(QString vault, QString rel);
};

namespace RemoteListingCompat {
// The names of a complete listing; an incomplete one raises
// HttpError("remote listing incomplete (not a 404)").
QCoro::Task<QStringList> namesOrThrow(QCoro::Task<RemoteListing> listing);
} // namespace RemoteListingCompat

} // namespace zd::sync

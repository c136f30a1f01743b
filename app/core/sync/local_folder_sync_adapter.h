#pragma once
// The sync client over a folder of the local file system: a removable or network disk, a
// folder a cloud-drive client mirrors, or the repository this device's hub serves. Other
// programs write into the same folder, so every file goes in through a flushed temporary
// name and a rename, "index.json" is only replaced while it still has the version read,
// under a lock file, and files still changing are not copied.
#include "core/sync/sync_client.h"

#include <QByteArray>

#include <chrono>
#include <functional>

namespace zd::sync {

// The lock file ".daveruz_sync.lock" of one vault folder, held around one index write. It
// is created exclusively, held under an advisory lock while owned, taken over only when
// five minutes old, and removed only by the holder that wrote it.
class ExternalFolderLock {
public:
    explicit ExternalFolderLock(QString folder);
    ~ExternalFolderLock();
    ExternalFolderLock(const ExternalFolderLock &) = delete;
    ExternalFolderLock &operator=(const ExternalFolderLock &) = delete;

    QString lockFile() const;
    bool tryAcquire();
    void release();
    bool held() const { return m_fd >= 0; }

    static constexpr qint64 kStaleMinutes = 5;

private:
    bool takeOverStale(const QByteArray &judged);

    QString m_folder;
    int m_fd = -1;
    QByteArray m_written;
};

class LocalFolderSyncAdapter : public SyncClient {
public:
    explicit LocalFolderSyncAdapter(QString root, std::function<bool()> skipStabilityCheck = {});

    const QString &root() const { return m_root; }
    QString vaultDir(const QString &vault) const;
    QString filePath(const QString &vault, const QString &rel) const;
    const std::optional<QString> &lastIndexFingerprint() const { return m_lastIndexFingerprint; }

    // Modification time in microseconds and size of the vault's "index.json", "mtime:size".
    static std::optional<QString> repoIndexFingerprint(const QString &root, const QString &vault);
    // Writes through target + ".~daveruz.tmp", flushed, then renamed over the target.
    static void atomicWriteBytes(const QString &target, const QByteArray &bytes);
    static void atomicWriteString(const QString &target, const QString &text);
    static bool isIndexConflictCopy(const QString &name);
    // Folds index texts by each entry's "ts" (earlier texts win ties). `mergedWhole`, when
    // given, receives per text whether all its entries were taken into account.
    static QString mergeConflictIndices(const QStringList &texts, QList<bool> *mergedWhole = nullptr);
    static QString sha256String(const QString &text);
    // Whether the file kept its size and modification time over one poll interval, tried
    // three times.
    QCoro::Task<bool> isStable(QString path);
    void setStabilityPollInterval(std::chrono::milliseconds interval) { m_stablePoll = interval; }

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
    QCoro::Task<QList<RemoteIndexCopy>> readIndexConflictCopies(QString vault) override;
    QCoro::Task<void> deleteIndexConflictCopies(QString vault, QStringList names) override;

    static constexpr qint64 kSessionLiveMinutes = 2;

private:
    void noteIndexFingerprint(const QString &vault);
    QStringList conflictCopyNames(const QString &vault) const;

    QString m_root;
    std::function<bool()> m_skipStabilityCheck;
    std::optional<QString> m_lastIndexFingerprint;
    std::chrono::milliseconds m_stablePoll{500};
    // The index as last read: its bytes, their text and version token. The same bytes read
    // again have the same text and token, which are then not worked out a second time.
    struct IndexRead {
        QString vault;
        QByteArray bytes;
        QString text;
        QString token;
    };
    std::optional<IndexRead> m_lastIndexRead;
};

} // namespace zd::sync

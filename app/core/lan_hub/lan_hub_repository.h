#pragma once
// The hub's repository folder on disk: one subfolder per vault remote, named by its vault
// id. Every path a peer names is checked here before the disk is touched, and nothing is
// ever read or written outside the vault folder it names. Folders that hold a live vault
// (an "index.json.enc" file or a ".keyguard" folder) are never listed nor served.
#include "utils/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QFile;

namespace zd {

enum class LanHubRepoError { badRequest, notFound, preconditionFailed, forbiddenLiveVault };

class LanHubRepoException : public ZdError {
public:
    LanHubRepoException(LanHubRepoError code, QString detail);
    LanHubRepoError code() const noexcept { return m_code; }
    const QString &detail() const noexcept { return m_detail; }
    // The HTTP status and "error" code the hub answers this with.
    int httpStatus() const noexcept;
    const char *errorCode() const noexcept;
    static QString codeName(LanHubRepoError code);

private:
    LanHubRepoError m_code;
    QString m_detail;
};

// True when `folder` holds "index.json.enc" as a file or ".keyguard" as a folder, or when
// that cannot be told.
bool looksLikeLiveVault(const QString &folder);

class LanHubRepository {
public:
    struct IndexStat {
        qint64 modifiedUs = 0;
        qint64 size = 0;
        friend bool operator==(const IndexStat &, const IndexStat &) = default;
    };
    struct IndexText {
        QString text;
        QString tag;
    };

    explicit LanHubRepository(QString rootDir, qint64 maxUploadBytes = 536'870'912);

    const QString &rootDir() const noexcept { return m_rootDir; }
    // Folder names the last listVaultIds refused as live vaults, sorted.
    const QStringList &blockedLiveVaultIds() const noexcept { return m_blockedLiveVaultIds; }
    qint64 maxUploadBytes() const noexcept { return m_maxUploadBytes; }

    // Creates the root folder with its parents; raises IoError when that fails.
    void ensureRoot() const;

    QString vaultDir(const std::optional<QString> &id) const;
    QString fileIn(const std::optional<QString> &id, const std::optional<QString> &relPath) const;
    QString indexFile(const std::optional<QString> &id) const;
    std::optional<IndexStat> indexStat(const std::optional<QString> &id) const;
    std::optional<IndexText> readIndex(const std::optional<QString> &id) const;
    // Writes the index; with `expectedTag`, only when the current index has that tag (or
    // there is none yet). Returns the new tag.
    QString writeIndex(const std::optional<QString> &id, const QString &text,
                       const std::optional<QString> &expectedTag) const;
    // Through "<file>.~daveruz.tmp" and a rename. Raises IoError.
    static void atomicWriteBytes(const QString &file, const QByteArray &bytes);
    // Streams `chunks` (called until it answers an empty piece) into "<target>.~daveruz.part"
    // and renames it over the target; over the upload limit raises badRequest "too_large".
    // On any failure the part file is removed and the target left as it was. Returns the
    // bytes written.
    qint64 writeFileStream(const std::optional<QString> &id, const std::optional<QString> &relPath,
                           const std::function<QByteArray()> &chunks) const;
    // The open file; notFound with the path as detail when it is missing.
    std::unique_ptr<QFile> openFileRead(const std::optional<QString> &id, const std::optional<QString> &relPath) const;
    qint64 fileLength(const std::optional<QString> &id, const std::optional<QString> &relPath) const;
    bool fileExists(const std::optional<QString> &id, const std::optional<QString> &relPath) const;
    // Removes the file when it exists; a failure of the removal itself is only logged.
    void deleteFile(const std::optional<QString> &id, const std::optional<QString> &relPath) const;
    // Valid vault ids of the root's folders that are not live vaults, sorted; the refused
    // ones go to blockedLiveVaultIds.
    QStringList listVaultIds();
    // Names in a vault folder (folders end in "/"; temporaries left out), sorted; empty when
    // the folder cannot be listed.
    QStringList listEntries(const std::optional<QString> &id, const std::optional<QString> &listPath) const;

private:
    QString m_rootDir;
    QStringList m_blockedLiveVaultIds;
    qint64 m_maxUploadBytes;
};

} // namespace zd

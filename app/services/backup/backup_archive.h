#pragma once
// The worker side of a backup: lists a vault folder, writes its files into a ZIP part file,
// reads the part file back entry by entry, and puts it into the backups folder under its
// final name. Runs off the event loop; shares nothing with the caller but the job.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace zd {

struct BackupJob {
    // Normalised absolute paths: the vault folder, the backups folder, the vault's parent.
    QString vaultAbs;
    QString backupsAbs;
    QString base;
    // The vault folder's name as the caller gave it: the entries' top folder.
    QString vaultName;
    int zipLevel = 6;
    // The owner-only part file to create (it must not exist) and the final archive path.
    QString partPath;
    QString targetPath;
    // The entries' time, written in the ZIP's local date and time fields.
    QDateTime entryTime;
    std::function<void(const QStringList &relPaths)> afterListing;
    // Called with the part file once it is written, before it is read back (tests).
    std::function<void(const QString &partPath)> afterWriting;
};

struct ArchivedFile {
    QString entryName;
    quint32 crc = 0;
    qint64 size = 0;
};

// The vault files a backup archives, as entries relative to `job.base`, in archive order:
// every other file first, then the index, then the key files ("mk.json", ".keyguard/"), so
// that a note written during the backup is never archived without its key. Leaves out the
// backups folder when it lies inside the vault, and legacy master-key copies. Symbolic links
// are not followed nor stored. Raises IoError when a folder cannot be read.
QStringList listVaultFilesForBackup(const BackupJob &job);

// Streams the archive of the listed files into `job.partPath`, created owner-only, and
// answers what was written; `created` turns true once the part file exists. Raises IoError
// on any read or write failure.
QList<ArchivedFile> writeBackupArchive(const BackupJob &job, const QStringList &entries, bool *created = nullptr);

// Reads the archive at `path` back: entry count, names in order, sizes and the CRC of every
// entry's inflated bytes against `expected`. Raises IoError naming the first difference.
void verifyBackupArchive(const QString &path, const QList<ArchivedFile> &expected);

// The whole worker: list, write, verify, copy to a hidden name beside the target, flush it
// to disk, rename it into place and flush the folder. On failure removes the part file and
// the hidden copy and raises; on success removes the part file and answers the target.
QString performBackupInWorker(const BackupJob &job);

} // namespace zd

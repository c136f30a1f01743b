#pragma once
// Backups of one vault folder: each backup is a single ZIP archive "<vault>_<UTC stamp>.nbk"
// in a backups folder, holding every regular file of the vault under the vault folder's name
// (the files exactly as stored: they are encrypted already). The service also prunes the
// vault's older archives by age and by count and finds its newest archive.
//
// An archive reaches the backups folder only whole and checked: it is streamed to an
// owner-only part file in the temporary folder, every entry is read back (names, count,
// sizes and CRCs against what was read from the vault), then it is copied to a hidden name
// in the backups folder, flushed to disk and renamed into place. A failed backup leaves
// nothing behind.
//
// The service holds two paths and a few numbers; callers make a fresh one when they need it.
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace zd {

// Whether `relPath` (relative to a vault folder, "/" between components) names a legacy
// master-key copy, which backups leave out: "mk.json.bak.<something>" directly in the vault
// folder, and in ".keyguard" such a name or "mk.json.pre_rotation".
bool isLegacyMkCopyRelPath(const QString &relPath);

// Whether `path` is `folder` or lies below it, comparing whole path components ("Notes2" is
// not inside "Notes"). Both are taken as given: pass normalised absolute paths.
bool pathIsSameOrInside(const QString &path, const QString &folder);

// The stamp of an archive name for a UTC time in microseconds since the epoch:
// "20250304T050607089012Z", the microsecond digits only when they are not zero
// ("20250304T050607089Z").
QString backupStamp(qint64 utcMicros);
// "<vaultName>_<stamp>.nbk".
QString backupArchiveName(const QString &vaultName, qint64 utcMicros);
// Whether `fileName` is an archive of the vault folder `vaultName`: the vault name, "_", a
// stamp as backupStamp writes it and ".nbk". The archives of a vault "Notes_old" are not
// archives of "Notes".
bool isBackupArchiveOf(const QString &fileName, const QString &vaultName);

// "daveruznotesBackups" in the user's documents folder.
QString defaultBackupsDir();

struct BackupArchive {
    QString path;
    QDateTime modified;
};

struct BackupOptions {
    // Archives older than this are purged.
    std::chrono::milliseconds retention = std::chrono::hours(24 * 14);
    // Newest archives kept; 0 keeps any number (a negative count is taken as 0).
    int maxCount = 0;
    // Deflate level, clamped into 0..9 (0 stores entries uncompressed).
    int zipLevel = 6;
    // The time of stamps and pruning; null: the system clock.
    Clock *clock = nullptr;
    // Folder of the part file; empty: the system's temporary folder.
    QString tempDir;
    // Finishes pending writes of the vault before its files are listed; any error it
    // answers fails the backup. Empty: nothing to flush.
    std::function<QCoro::Task<QStringList>()> flushSaves;
};

class BackupService {
public:
    BackupService(QString vaultPath, QString backupsDir, BackupOptions options = {});

    const QString &vaultPath() const { return m_vaultPath; }
    const QString &backupsDir() const { return m_backupsDir; }
    std::chrono::milliseconds retention() const { return m_options.retention; }
    int maxCount() const { return m_options.maxCount; }
    int zipLevel() const { return m_options.zipLevel; }

    // Makes one backup and answers the archive's path, holding the auto-lock activity (tag
    // "backup") while it runs. Raises on any failure (IoError, StateError with a message for
    // the user); nothing is left behind then.
    QCoro::Task<QString> createBackup();
    // The backup itself, without the activity hold.
    QCoro::Task<QString> createBackupInner();

    // Deletes this vault's archives older than the retention, then all but the newest
    // `maxCount`; also hidden copies of its archives left by a backup that was cut short
    // more than a day ago. Raises only when the backups folder cannot be listed; an archive that
    // cannot be read or deleted is logged and passed over.
    void purgeOld() const;

    // This vault's newest archive (modified at or before `notAfter` when given), or none.
    // Raises only when the backups folder cannot be listed.
    std::optional<BackupArchive> latestBackup(std::optional<QDateTime> notAfter = std::nullopt) const;
    std::optional<QDateTime> lastBackupAt(std::optional<QDateTime> notAfter = std::nullopt) const;

    // This vault's archives directly in the backups folder, in listing order.
    QList<BackupArchive> listArchives() const;

    // Called on the worker with the vault-relative paths about to be archived, after they
    // were listed and before any is read: lets a test change the vault mid-backup.
    void setAfterListingForTesting(std::function<void(const QStringList &)> hook) { m_afterListing = std::move(hook); }
    // Called on the worker with the part file once written, before it is read back.
    void setAfterWritingForTesting(std::function<void(const QString &)> hook) { m_afterWriting = std::move(hook); }

private:
    Clock &clock() const { return m_options.clock ? *m_options.clock : Clock::system(); }
    qint64 nowMicros() const;

    QString m_vaultPath;
    QString m_backupsDir;
    BackupOptions m_options;
    std::function<void(const QStringList &)> m_afterListing;
    std::function<void(const QString &)> m_afterWriting;
};

} // namespace zd

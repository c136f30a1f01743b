/*
 * Builds, lists and prunes the stamped archives of one vault folder. A backup passes from
 * createBackup through the auto-lock guard to createBackupInner, which checks the folders, flushes
 * pending writes, fixes the names and hands a self-contained job to a worker thread. Archives are
 * recognised by name, the vault's folder name plus a stamp, so writing and parsing that name have
 * to change together. Pruning and the newest-archive queries build on the same listing and order
 * archives by file modification time, not by the stamp.
 */
#include "services/backup/backup_service.h"

#include "core/http/platform_paths.h"
#include "services/backup/backup_archive.h"
#include "services/vault/auto_lock_activity.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace zd {

namespace backup_service_detail {

bool isLegacyMkCopyName(QStringView name) {
    // The size test asks for at least one character after the prefix, so the bare "mk.json.bak."
    // does not match.
    static constexpr QLatin1StringView kPrefix("mk.json.bak.");
    return name.startsWith(kPrefix) && name.size() > kPrefix.size();
}

// The normalised absolute form of a folder: links resolved when it exists.
QString normalisedFolder(const QString &path) {
    // canonicalFilePath answers an empty string for a path that does not exist; the cleaned
    // absolute path is used then, with its links unresolved.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Takes ASCII digits alone, where QChar::isDigit would accept those of other scripts. An empty
// view passes, so callers check lengths first.
bool isDigits(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace backup_service_detail

using namespace backup_service_detail;

bool isLegacyMkCopyRelPath(const QString &relPath) {
    // The number of parts gives the depth: "mk.json.bak.1" is one part, ".keyguard/mk.json.bak.1"
    // two. Deeper paths do not match.
    const QList<QStringView> parts = QStringView(relPath).split(u'/');
    if (parts.size() == 1)
        return isLegacyMkCopyName(parts[0]);
    if (parts.size() == 2 && parts[0] == QLatin1String(".keyguard"))
        return isLegacyMkCopyName(parts[1]) || parts[1] == QLatin1String("mk.json.pre_rotation");
    return false;
}

bool pathIsSameOrInside(const QString &path, const QString &folder) {
    QStringView f(folder);
    // "/a/Notes/" and "/a/Notes" have to compare alike. The root keeps its single slash, which is
    // why the last test also accepts a folder ending in one: below "/" the next character of "/a"
    // is already a letter.
    while (f.size() > 1 && f.endsWith(u'/'))
        f.chop(1);
    if (!path.startsWith(f))
        return false;
    if (path.size() == f.size())
        return true;
    // Only a whole component counts: "/a/Notes2" is not inside "/a/Notes".
    return f.endsWith(u'/') || path.at(f.size()) == u'/';
}

QString backupStamp(qint64 utcMicros) {
    // Integer division truncates toward zero, so times before the epoch are shifted down first.
    // For -1 µs this gives ms = -1 and micros = 999, keeping micros within 0..999.
    const qint64 ms = utcMicros >= 0 ? utcMicros / 1000 : (utcMicros - 999) / 1000;
    const int micros = int(utcMicros - ms * 1000);
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    QString stamp = t.toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"));
    // Padded to three digits, so 12 µs becomes "012". A stamp thus has 19 characters, or 22 with
    // microseconds, the two lengths isBackupArchiveOf accepts.
    if (micros != 0)
        stamp += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return stamp + u'Z';
}

QString backupArchiveName(const QString &vaultName, qint64 utcMicros) {
    return vaultName + u'_' + backupStamp(utcMicros) + QStringLiteral(".nbk");
}

bool isBackupArchiveOf(const QString &fileName, const QString &vaultName) {
    if (!fileName.startsWith(vaultName) || !fileName.endsWith(QLatin1String(".nbk")))
        return false;
    QStringView rest = QStringView(fileName).mid(vaultName.size());
    if (!rest.startsWith(u'_'))
        return false;
    // A rest that begins with "_" and belongs to a name ending in ".nbk" has at least five
    // characters, so dropping the underscore and the last four cannot underrun.
    rest = rest.mid(1).chopped(4);
    // yyyyMMdd T HHmmss zzz [µµµ] Z
    if (rest.size() != 19 && rest.size() != 22)
        return false;
    // Size minus 10 leaves out the date, the T and the Z: 9 digits remain of a 19-character stamp,
    // 12 of one with 22. For the vault "Notes", an archive of "Notes_ab" has the right length of
    // 22 but fails here on "ab_". Only the shape is tested, so a month 99 passes.
    return isDigits(rest.left(8)) && rest.at(8) == u'T' && isDigits(rest.mid(9, rest.size() - 10)) &&
           rest.endsWith(u'Z');
}

QString defaultBackupsDir() { return QDir(userDocumentsDir()).filePath(QStringLiteral("daveruznotesBackups")); }

BackupService::BackupService(QString vaultPath, QString backupsDir, BackupOptions options)
    : m_vaultPath(std::move(vaultPath)), m_backupsDir(std::move(backupsDir)), m_options(std::move(options)) {
    // Clamped once here, so that purgeOld can use maxCount as a start index and the archive job
    // gets a level within range.
    m_options.maxCount = std::max(0, m_options.maxCount);
    m_options.zipLevel = std::clamp(m_options.zipLevel, 0, 9);
}

qint64 BackupService::nowMicros() const {
    // A clock passed in counts milliseconds, so its stamps carry no microsecond digits. The system
    // clock is read directly for the finer count, which helps two backups within one millisecond
    // to get different names.
    if (m_options.clock && m_options.clock != &Clock::system())
        return m_options.clock->nowMs() * 1000;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QCoro::Task<QString> BackupService::createBackup() {
    // The lambda and the coroutine it starts use this object across suspensions, so the service
    // has to outlive the task.
    const QString archive =
        co_await AutoLockActivity::instance().guard(QStringLiteral("backup"), [this] { return createBackupInner(); });
    co_return archive;
}

QCoro::Task<QString> BackupService::createBackupInner() {
    const QString vaultAbs = normalisedFolder(m_vaultPath);
    if (!QFileInfo(vaultAbs).isDir())
        throw IoError(QStringLiteral("The vault folder %1 does not exist").arg(m_vaultPath));
    if (m_backupsDir.trimmed().isEmpty())
        throw StateError(QStringLiteral("No backups folder is set"));
    if (!makeOwnerOnlyPath(m_backupsDir))
        throw IoError(QStringLiteral("Cannot create the backups folder %1").arg(m_backupsDir));
    // Normalised only once the folder exists, since links are resolved only in existing paths and
    // the comparison below needs both sides resolved.
    const QString backupsAbs = normalisedFolder(m_backupsDir);
    // Archives written into the vault folder itself, or a vault inside the backups folder,
    // would mix backups and vault files.
    if (pathIsSameOrInside(vaultAbs, backupsAbs))
        throw StateError(QStringLiteral("The backups folder %1 is or holds the vault folder; choose another").arg(m_backupsDir));

    // Writes still pending reach the vault before its files are read.
    if (m_options.flushSaves) {
        const QStringList errors = co_await m_options.flushSaves();
        if (!errors.isEmpty())
            throw StateError(QStringLiteral("Unsaved changes could not be written: ") + errors.join(QStringLiteral("; ")));
    }

    // One reading of the clock serves both the archive's name and its entry time.
    const qint64 micros = nowMicros();
    // The worker's lambda captures this job by value and not the service, so all it needs is
    // copied in, the test hooks included.
    BackupJob job;
    job.vaultAbs = vaultAbs;
    job.backupsAbs = backupsAbs;
    job.base = QFileInfo(vaultAbs).absolutePath();
    job.zipLevel = m_options.zipLevel;
    // Named as the caller named the vault, also when its folder is reached through a link.
    job.vaultName = QFileInfo(QDir::cleanPath(QFileInfo(m_vaultPath).absoluteFilePath())).fileName();
    const QString name = backupArchiveName(job.vaultName, micros);
    const QString tempDir = m_options.tempDir.isEmpty() ? QDir::tempPath() : m_options.tempDir;
    job.partPath = QDir(tempDir).filePath(name + QStringLiteral(".part"));
    job.targetPath = QDir(backupsAbs).filePath(name);
    job.entryTime = QDateTime::fromMSecsSinceEpoch(micros / 1000).toLocalTime();
    job.afterListing = m_afterListing;
    job.afterWriting = m_afterWriting;
    // The worker answers (archive, error): an exception would lose its text crossing the future.
    QFuture<std::pair<QString, QString>> worker = QtConcurrent::run([job] {
        try {
            return std::pair<QString, QString>(performBackupInWorker(job), QString());
        } catch (const std::exception &e) {
            return std::pair<QString, QString>(QString(), errorMessage(e));
        }
    });
    const std::pair<QString, QString> outcome = co_await worker;
    // Any std::exception of the worker reaches the caller as an IoError: its text is kept, its
    // type is not.
    if (!outcome.second.isEmpty())
        throw IoError(outcome.second);
    co_return outcome.first;
}

QList<BackupArchive> BackupService::listArchives() const {
    QList<BackupArchive> out;
    const QString vaultName = QFileInfo(QDir::cleanPath(QFileInfo(m_vaultPath).absoluteFilePath())).fileName();
    const QByteArray native = QFile::encodeName(m_backupsDir);
    // opendir and readdir report failures through errno, whereas a QDir listing would make an
    // unreadable folder look empty.
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        throw IoError(QStringLiteral("Cannot list the backups folder %1: %2")
                          .arg(m_backupsDir, QString::fromLocal8Bit(std::strerror(errno))));
    for (;;) {
        // readdir answers null both at the end and on failure; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            // Saved before closedir, which may overwrite errno.
            const int error = errno;
            ::closedir(dir);
            if (error != 0)
                throw IoError(QStringLiteral("Cannot list the backups folder %1: %2")
                                  .arg(m_backupsDir, QString::fromLocal8Bit(std::strerror(error))));
            break;
        }
        const QString fileName = QFile::decodeName(entry->d_name);
        if (!isBackupArchiveOf(fileName, vaultName))
            continue;
        const QString path = QDir(m_backupsDir).filePath(fileName);
        struct stat st {};
        // lstat does not follow links, so a link bearing an archive's name fails the regular-file
        // test below and is neither listed nor purged.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            qWarning().noquote() << QStringLiteral("[Backup] cannot read %1: %2")
                                        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
        out.append(BackupArchive{path, QDateTime::fromMSecsSinceEpoch(ms)});
    }
    return out;
}

void BackupService::purgeOld() const {
    // Without a folder there is nothing to purge, and listArchives would raise.
    if (!QFileInfo(m_backupsDir).isDir())
        return;
    const qint64 now = clock().nowMs();
    const auto remove = [](const BackupArchive &a, const char *why) {
        if (!QFile::remove(a.path))
            qWarning().noquote() << QStringLiteral("[Backup] cannot delete %1 (%2)").arg(a.path, QLatin1String(why));
    };
    // The newest archive always stays, whatever the retention: a retention of no time at all
    // would otherwise delete the backup just written.
    const QList<BackupArchive> archives = listArchives();
    // Points into `archives`, which stays unchanged through both loops, so the address identifies
    // the entry. On equal times the first one listed is kept.
    const BackupArchive *newest = nullptr;
    for (const BackupArchive &a : archives)
        if (!newest || a.modified > newest->modified)
            newest = &a;
    // Strictly older: with a retention of 1,209,600,000 ms (14 days) an archive of exactly that
    // age stays.
    for (const BackupArchive &a : archives)
        if (&a != newest && now - a.modified.toMSecsSinceEpoch() > m_options.retention.count())
            remove(a, "older than the retention");
    const QString vaultName = QFileInfo(QDir::cleanPath(QFileInfo(m_vaultPath).absoluteFilePath())).fileName();
    const QFileInfoList hidden = QDir(m_backupsDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &f : hidden) {
        const QString n = f.fileName();
        // Dropping the dot and the five characters of ".part" leaves a plain archive name, so the
        // usual test decides whether it is this vault's. The day of grace spares the copy of a
        // backup still running.
        if (n.startsWith(u'.') && n.endsWith(QLatin1String(".nbk.part")) &&
            isBackupArchiveOf(n.mid(1).chopped(5), vaultName) &&
            now - f.lastModified().toMSecsSinceEpoch() > 24LL * 3600 * 1000)
            remove(BackupArchive{f.filePath(), f.lastModified()}, "left by a backup cut short");
    }
    if (m_options.maxCount <= 0)
        return;
    // Listed afresh because the passes above have deleted files; an archive that could not be
    // deleted counts again.
    QList<BackupArchive> left = listArchives();
    std::stable_sort(left.begin(), left.end(),
                     [](const BackupArchive &a, const BackupArchive &b) { return a.modified > b.modified; });
    // Newest first, so index maxCount is the first one too many: with maxCount 3 and five
    // archives, indexes 3 and 4 go. maxCount is at least 1 here, so the newest stays.
    for (qsizetype i = m_options.maxCount; i < left.size(); ++i)
        remove(left[i], "beyond the number kept");
}

std::optional<BackupArchive> BackupService::latestBackup(std::optional<QDateTime> notAfter) const {
    // A missing folder counts as having no backup, where listArchives would raise.
    if (!QFileInfo(m_backupsDir).isDir())
        return std::nullopt;
    std::optional<BackupArchive> held;
    for (const BackupArchive &a : listArchives()) {
        if (notAfter && a.modified > *notAfter)
            continue;
        if (!held || a.modified > held->modified)
            held = a;
    }
    return held;
}

std::optional<QDateTime> BackupService::lastBackupAt(std::optional<QDateTime> notAfter) const {
    const std::optional<BackupArchive> latest = latestBackup(std::move(notAfter));
    if (!latest)
        return std::nullopt;
    return latest->modified;
}

} // namespace zd

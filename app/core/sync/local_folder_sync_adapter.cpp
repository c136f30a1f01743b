/*
 * Keeps a sync repository in an ordinary folder, one subfolder per vault. An index read returns
 * the text with a SHA-256 token; a later index write takes the folder lock and, when given that
 * token, replaces the file only if its present content still matches. Plain conflict copies are
 * folded into the index during the read, while enciphered ones are handed out raw. Uploads and
 * metadata go through a flushed temporary and a rename; downloads are hashed before they replace a
 * local file. The lock combines a stamped file, visible to other machines, with advisory locks
 * between local processes.
 */
#include "core/sync/local_folder_sync_adapter.h"

#include "core/crypto/crypto.h"
#include "core/sync/sync_errors.h"
#include "core/sync/sync_index.h"
#include "core/sync/sync_texts.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd::sync {
namespace {

// The lock and session names start with a dot, which keeps them out of both folder listings below.
const QString kLockName = QStringLiteral(".daveruz_sync.lock");
const QString kSessionName = QStringLiteral(".daveruz_syncing");
const QString kIndexName = QStringLiteral("index.json");
// Appended to the full target name, so index.json is first written as index.json.~daveruz.tmp.
// That name does not end in .json, so it is not taken for an index copy, and the listing of remote
// files leaves it out by this suffix.
const QLatin1StringView kTempSuffix(".~daveruz.tmp");

// Must be called before another library call can overwrite errno.
QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray encoded(const QString &path) {
    return QFile::encodeName(path);
}

// Texts the adapter reads whole (indexes, metadata, markers) are never larger than this;
// a bigger one is refused rather than taken into memory.
constexpr qint64 kTextCap = 64LL * 1024 * 1024;

// Gives none for a file that cannot be opened, is over the cap or breaks off while being read.
// Callers that need the reason use readOrThrow.
std::optional<QByteArray> readWhole(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (f.size() > kTextCap) {
        qWarning("[SyncFolder] %s is larger than 64 MiB; not read", qPrintable(QFileInfo(path).fileName()));
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    // readAll returns whatever it got before an error, so the error state is checked separately;
    // otherwise a cut-off text would pass as the whole file.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QByteArray readOrThrow(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    if (f.size() > kTextCap)
        throw MessageError(QStringLiteral("%1 is larger than 64 MiB (%2 bytes); refused").arg(QFileInfo(path).fileName()).arg(f.size()));
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return bytes;
}

// write may accept fewer bytes than offered, so the loop goes on from where it stopped: of 10,000
// bytes with 4,096 taken, the next call offers 5,904. `what` only names the file in the error.
void writeAllFd(int fd, const QByteArray &bytes, const QString &what) {
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IoError(QStringLiteral("Cannot write %1: %2").arg(what, errnoText()));
        }
        p += n;
        left -= n;
    }
}

// Whole minutes (truncated) from an ISO time to now; none when the text is no time.
std::optional<qint64> minutesSince(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(fromStd(it->get<std::string>()), Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    // 119,999 ms since the stamp give 1 minute; a stamp 30 seconds ahead of the clock gives 0, one
    // 5 minutes ahead gives -5.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch() - at.toMSecsSinceEpoch();
    return ms / 60000; // toward zero: a time ahead of the clock counts as fresh
}

// For clean-up that must not stop a sync: a missing file is passed over silently and a failed
// removal is only logged.
void removeQuietly(const QString &path, const char *what) {
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qWarning("[SyncFolder] could not remove %s %s", what, qPrintable(QFileInfo(path).fileName()));
}

} // namespace

// ---- the folder lock --------------------------------------------------------------------------

ExternalFolderLock::ExternalFolderLock(QString folder) : m_folder(std::move(folder)) {}

// Covers holders that leave without calling release, for example through an exception.
ExternalFolderLock::~ExternalFolderLock() {
    release();
}

QString ExternalFolderLock::lockFile() const {
    return m_folder + QLatin1Char('/') + kLockName;
}

// `judged` is the content the caller read and found stale. True means only that the path is free;
// the caller must still create its own lock and can lose that race.
bool ExternalFolderLock::takeOverStale(const QByteArray &judged) {
    // Only one process can rename the stale file away; the winner checks that what it moved
    // is still the file it judged stale and puts a fresh lock that slipped in back.
    const QString aside = lockFile() + QLatin1Char('.') + atomicWriteToken() + QStringLiteral(".stale");
    if (::rename(encoded(lockFile()).constData(), encoded(aside).constData()) != 0)
        return errno == ENOENT; // gone already: free to create
    const auto moved = readWhole(aside);
    if (!moved || *moved != judged) {
        // link refuses an existing target, where rename would overwrite a lock that someone
        // created in the meantime.
        if (::link(encoded(aside).constData(), encoded(lockFile()).constData()) != 0)
            qWarning("[SyncFolder] a lock taken over by mistake could not be put back: %s", qPrintable(errnoText()));
        ::unlink(encoded(aside).constData());
        return false;
    }
    ::unlink(encoded(aside).constData());
    return true;
}

namespace {

// Serialises the judging, taking over, creating and removing of lock files between the
// processes of this machine (an advisory lock on the vault folder itself); other machines
// only ever see the file and its age.
class FolderMutex {
public:
    // Blocks until the other process lets go. The folder is created first because flock needs an
    // open descriptor on it. If it cannot be opened, the work goes on with a warning and without
    // this exclusion.
    explicit FolderMutex(const QString &folder) {
        QDir().mkpath(folder);
        m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        } else {
            qWarning("[SyncFolder] cannot open the vault folder for locking: %s", qPrintable(errnoText()));
        }
    }
    // Closing the only descriptor also drops the flock.
    ~FolderMutex() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice and end the lock early.
    FolderMutex(const FolderMutex &) = delete;
    FolderMutex &operator=(const FolderMutex &) = delete;

private:
    int m_fd = -1;
};

} // namespace

// Does not wait for the holder: a lock file that is locked locally or younger than kStaleMinutes
// gives false, and one judged stale is moved aside and replaced. Calling it while already holding
// returns true, but acquisitions are not counted, so a single release frees the lock.
bool ExternalFolderLock::tryAcquire() {
    if (held())
        return true;
    // Kept to the end of the function, so no other local process can see the new file between its
    // creation and its stamp and take the empty file for stale.
    const FolderMutex local(m_folder);
    const QString file = lockFile();
    if (QFileInfo::exists(file)) {
        // A holder on this machine keeps an advisory lock on the file: live whatever its age.
        const int probe = ::open(encoded(file).constData(), O_RDONLY | O_CLOEXEC);
        if (probe >= 0) {
            // The probe has its own open file description, so it also conflicts with a lock held
            // by another object in this same process. Only EWOULDBLOCK means busy; if flock fails
            // for another reason, the age decides.
            const bool busy = ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            ::close(probe);
            if (busy)
                return false;
        }
        const auto bytes = readWhole(file);
        if (bytes) {
            const auto doc = parseJson(*bytes);
            if (doc && doc->is_object()) {
                // After a crash the advisory lock is gone but the file remains, so it goes on
                // blocking until its stamp has aged. A stamp ahead of this clock gives zero or
                // less and counts as held. Content without a readable time falls through to the
                // takeover.
                const auto age = minutesSince(*doc, "lockedAt");
                if (age && *age < kStaleMinutes)
                    return false;
            }
        }
        if (!takeOverStale(bytes.value_or(QByteArray())))
            return false;
    }
    if (!QDir().mkpath(m_folder))
        return false;
    // O_EXCL lets one creator succeed, even if a file arrived after the check above.
    const int fd = ::open(encoded(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false; // another holder created it first
    Json stamp = Json::object();
    stamp["lockedAt"] = toStd(indexdoc::isoUtcNow());
    stamp["pid"] = QCoreApplication::applicationPid();
    const QByteArray bytes = dumpJson(stamp);
    // The file is already in place here, so a failure below has to remove it again, or it would
    // block other devices until its stamp had aged.
    try {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            throw IoError(QStringLiteral("Cannot lock %1: %2").arg(file, errnoText()));
        writeAllFd(fd, bytes, file);
        if (::fsync(fd) != 0)
            throw IoError(QStringLiteral("Cannot flush %1: %2").arg(file, errnoText()));
    } catch (const IoError &e) {
        qWarning("[SyncFolder] lock not taken: %s", qPrintable(e.message()));
        ::close(fd);
        ::unlink(encoded(file).constData());
        return false;
    }
    // The descriptor stays open as long as the lock is held; closing it would drop the advisory
    // lock that the probes of local processes look for.
    m_fd = fd;
    // The exact bytes are the proof of ownership that release compares.
    m_written = bytes;
    return true;
}

void ExternalFolderLock::release() {
    if (!held())
        return;
    // Makes comparing and unlinking one step for other local processes, so none can take over the
    // file in between.
    const FolderMutex local(m_folder);
    // Removed only while it is still the stamp this holder wrote.
    const auto now = readWhole(lockFile());
    if (now && *now == m_written) {
        if (::unlink(encoded(lockFile()).constData()) != 0)
            qWarning("[SyncFolder] could not remove the lock file: %s", qPrintable(errnoText()));
    } else {
        qWarning("[SyncFolder] the lock file was replaced by another holder; left in place");
    }
    ::close(m_fd);
    m_fd = -1;
    m_written.clear();
}

// ---- the adapter ------------------------------------------------------------------------------

LocalFolderSyncAdapter::LocalFolderSyncAdapter(QString root, std::function<bool()> skipStabilityCheck)
    : m_root(QDir::cleanPath(root)), m_skipStabilityCheck(std::move(skipStabilityCheck)) {}

QString LocalFolderSyncAdapter::vaultDir(const QString &vault) const {
    return m_root + QLatin1Char('/') + vault;
}

QString LocalFolderSyncAdapter::filePath(const QString &vault, const QString &rel) const {
    return vaultDir(vault) + QLatin1Char('/') + rel;
}

// A cheap change mark from metadata alone: modification time in microseconds, then size.
// 1,700,000,000 s with 123,456,789 ns and 2,048 bytes give "1700000000123456:2048". None when the
// index is missing or is no regular file. A change that leaves both values the same does not show.
std::optional<QString> LocalFolderSyncAdapter::repoIndexFingerprint(const QString &root, const QString &vault) {
    struct stat st {};
    const QString path = QDir::cleanPath(root) + QLatin1Char('/') + vault + QLatin1Char('/') + kIndexName;
    if (::stat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const qint64 micros = static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000 + st.st_mtim.tv_nsec / 1000;
    return QStringLiteral("%1:%2").arg(micros).arg(static_cast<qint64>(st.st_size));
}

namespace {

// Writes what `produce` hands over to target + ".~daveruz.tmp", flushes it and renames it
// over the target; on any failure the target stays as it was.
void writeThroughTemporary(const QString &target, const std::function<void(const std::function<void(const QByteArray &)> &)> &produce) {
    // The temporary sits beside its target because rename can replace a file atomically only
    // within one filesystem. Its name is fixed, so O_TRUNC below also clears what an interrupted
    // earlier write left.
    const QString temp = target + kTempSuffix;
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        throw IoError(QStringLiteral("Cannot create folder %1").arg(folder));
    const int fd = ::open(encoded(temp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw IoError(QStringLiteral("Cannot create %1: %2").arg(temp, errnoText()));
    try {
        produce([&](const QByteArray &piece) { writeAllFd(fd, piece, temp); });
        // Flushed before the rename, because otherwise the new name could survive a power cut
        // while its content did not.
        if (::fsync(fd) != 0)
            throw IoError(QStringLiteral("Cannot flush %1: %2").arg(temp, errnoText()));
    } catch (...) {
        ::close(fd);
        ::unlink(encoded(temp).constData());
        throw;
    }
    // Some filesystems, network ones among them, report a failed write only at close, so the
    // target is not replaced until close has succeeded.
    if (::close(fd) != 0)
        throw IoError(QStringLiteral("Cannot close %1: %2").arg(temp, errnoText()));
    if (::rename(encoded(temp).constData(), encoded(target).constData()) != 0)
        throw IoError(QStringLiteral("Cannot replace %1: %2").arg(target, errnoText()));
    // The rename changes the folder's own entries, so the folder is flushed too. This is best
    // effort: the target is already replaced and a failure is not reported.
    const int dirFd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace

void LocalFolderSyncAdapter::atomicWriteBytes(const QString &target, const QByteArray &bytes) {
    writeThroughTemporary(target, [&bytes](const auto &sink) { sink(bytes); });
}

void LocalFolderSyncAdapter::atomicWriteString(const QString &target, const QString &text) {
    atomicWriteBytes(target, text.toUtf8());
}

// "index (1).json" is a copy; "index.json" itself and "index-old.json", which has no parentheses,
// are not. The beginning and the ending are compared without regard to case.
bool LocalFolderSyncAdapter::isIndexConflictCopy(const QString &name) {
    if (name == kIndexName)
        return false;
    const QString lower = name.toLower();
    return lower.startsWith(QLatin1StringView("index")) && lower.endsWith(QLatin1StringView(".json")) &&
           name.contains(QLatin1Char('(')) && name.contains(QLatin1Char(')'));
}

QString LocalFolderSyncAdapter::sha256String(const QString &text) {
    return crypto::sha256Hex(text.toUtf8());
}

// Folds index texts into one, row by row, keeping the higher ts for each path. On equal ts the
// earlier text wins, so the order of `texts` matters: a main row with ts 5 placed first stays
// against a copy's 5 but gives way to a copy's 7. `mergedWhole` gets one flag per text, in the
// same order.
QString LocalFolderSyncAdapter::mergeConflictIndices(const QStringList &texts, QList<bool> *mergedWhole) {
    OrderedMap<Json> entries;
    std::optional<Json> base;
    for (const QString &text : texts) {
        bool whole = false;
        const auto doc = parseJson(text.toUtf8());
        if (doc && doc->is_object()) {
            // The first text that is a JSON object supplies the members besides "files"; those of
            // later texts are not merged.
            if (!base)
                base = *doc;
            const auto files = doc->find("files");
            if (files == doc->end()) {
                whole = false; // nothing of it could be read (an enciphered index)
            } else if (files->is_object()) {
                whole = true;
                for (const auto &[key, entry] : files->items()) {
                    // An odd row ends the reading of this text, but rows already taken from it
                    // stay in the result. The false flag keeps readIndexJsonWithMeta from deleting
                    // such a copy.
                    if (!entry.is_object()) {
                        whole = false;
                        break;
                    }
                    // A missing ts counts as 0, so that row loses to one with a positive ts. A ts
                    // that is no number gives none and ends the text; fractions are cut off.
                    const auto tsOf = [](const Json &e) -> std::optional<qint64> {
                        const auto it = e.find("ts");
                        if (it == e.end())
                            return 0;
                        if (!it->is_number())
                            return std::nullopt;
                        return it->is_number_integer() ? it->get<qint64>() : static_cast<qint64>(it->get<double>());
                    };
                    const auto ts = tsOf(entry);
                    if (!ts) {
                        whole = false;
                        break;
                    }
                    const QString path = fromStd(key);
                    const Json *kept = entries.find(path);
                    if (kept && tsOf(*kept).value_or(0) >= *ts)
                        continue;
                    entries.insert(path, entry);
                }
            }
        }
        if (mergedWhole)
            mergedWhole->append(whole);
    }
    Json out = base ? *base : Json::object();
    out.erase("files");
    Json files = Json::object();
    // Paths in `entries` are unique, so rows are appended straight to the object's storage, which
    // spares a search for an existing key on each insert.
    auto &obj = files.get_ref<Json::object_t &>();
    for (const auto &[path, entry] : entries)
        obj.emplace_back(toStd(path), entry);
    out["files"] = std::move(files);
    return QString::fromUtf8(dumpJson(out));
}

// Takes a file as settled once size and modification time agree across one poll interval. A file
// that keeps changing, or is gone, gives false after three intervals.
QCoro::Task<bool> LocalFolderSyncAdapter::isStable(QString path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QFileInfo before(path);
        const qint64 size = before.size();
        const QDateTime mtime = before.lastModified();
        co_await QCoro::sleepFor(m_stablePoll);
        QFileInfo after(path);
        after.refresh();
        if (after.exists() && after.size() == size && after.lastModified() == mtime)
            co_return true;
    }
    co_return false;
}

// Called after index reads and writes, so the stored mark belongs to the index as this adapter
// last dealt with it.
void LocalFolderSyncAdapter::noteIndexFingerprint(const QString &vault) {
    m_lastIndexFingerprint = repoIndexFingerprint(m_root, vault);
}

QCoro::Task<void> LocalFolderSyncAdapter::probeAuth(QString vault) {
    // The folder answers when its index opens for reading and is not oversized; the round
    // reads it whole right after, so the probe does not read (or fold) it a second time.
    const QString indexPath = filePath(vault, kIndexName);
    // A vault without an index passes the probe; readIndexJsonWithMeta treats that case as an
    // empty read.
    if (!QFileInfo::exists(indexPath))
        co_return;
    QFile f(indexPath);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(indexPath, f.errorString()));
    if (f.size() > kTextCap)
        throw MessageError(QStringLiteral("%1 is larger than 64 MiB (%2 bytes); refused").arg(QFileInfo(indexPath).fileName()).arg(f.size()));
}

// Subfolders that are neither hidden nor named *.tmp are taken as vaults without looking inside. A
// listing that cannot start or breaks off is only logged, so the result may be short.
QCoro::Task<QStringList> LocalFolderSyncAdapter::listRemoteVaultIds() {
    QStringList ids;
    DIR *dir = ::opendir(encoded(m_root).constData());
    if (!dir) {
        qWarning("[SyncFolder] cannot list the sync folder: %s", qPrintable(errnoText()));
        co_return ids;
    }
    while (true) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end;
        // clearing it first is what tells the two apart.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                qWarning("[SyncFolder] listing the sync folder stopped early: %s", qPrintable(errnoText()));
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1StringView(".tmp")))
            continue;
        if (QFileInfo(m_root + QLatin1Char('/') + name).isDir())
            ids.append(name);
    }
    ::closedir(dir);
    ids.sort();
    co_return ids;
}

QStringList LocalFolderSyncAdapter::conflictCopyNames(const QString &vault) const {
    QStringList names;
    DIR *dir = ::opendir(encoded(vaultDir(vault)).constData());
    if (!dir)
        return names;
    while (true) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                qWarning("[SyncFolder] looking for index copies stopped early: %s", qPrintable(errnoText()));
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (isIndexConflictCopy(name) && QFileInfo(vaultDir(vault) + QLatin1Char('/') + name).isFile())
            names.append(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order, and the merge settles equal ts by position, so sorting makes
    // its result repeatable.
    names.sort();
    return names;
}

// Without index.json the result is empty, even when copies lie beside it. Otherwise the token is
// the hash of the returned text, ready to be passed to writeIndexJson as the expected token.
QCoro::Task<RemoteIndexRead> LocalFolderSyncAdapter::readIndexJsonWithMeta(QString vault) {
    const QString indexPath = filePath(vault, kIndexName);
    if (!QFileInfo::exists(indexPath))
        co_return RemoteIndexRead{};
    QStringList copyNames;
    QStringList copyTexts;
    for (const QString &name : conflictCopyNames(vault)) {
        const auto bytes = readWhole(vaultDir(vault) + QLatin1Char('/') + name);
        if (!bytes) {
            qWarning("[SyncFolder] index copy %s could not be read; skipped", qPrintable(name));
            continue;
        }
        copyNames.append(name);
        copyTexts.append(QString::fromUtf8(*bytes));
    }
    const QByteArray bytes = readOrThrow(indexPath);
    if (copyNames.isEmpty()) {
        // Decoding and hashing are repeated only when the vault or the bytes differ from the last
        // read kept here.
        if (!m_lastIndexRead || m_lastIndexRead->vault != vault || m_lastIndexRead->bytes != bytes) {
            const QString read = QString::fromUtf8(bytes);
            m_lastIndexRead = IndexRead{vault, bytes, read, sha256String(read)};
        }
        noteIndexFingerprint(vault);
        co_return RemoteIndexRead{m_lastIndexRead->text, m_lastIndexRead->token};
    }
    QString text = QString::fromUtf8(bytes);
    {
        // Only plain indexes are folded here; enciphered ones are left to the engine, which
        // holds the key (readIndexConflictCopies).
        const auto mainDoc = parseJson(text.toUtf8());
        // A main index without "files", such as an enciphered one, leaves the copies on disk
        // untouched.
        const bool mainPlain = mainDoc && mainDoc->is_object() && mainDoc->contains("files");
        if (mainPlain) {
            QStringList all{text};
            all += copyTexts;
            QList<bool> whole;
            const QString merged = mergeConflictIndices(all, &whole);
            ExternalFolderLock lock(vaultDir(vault));
            // If the lock is held or the write fails, the caller gets the main text as it was
            // read, and the copies stay for a later read to fold.
            if (lock.tryAcquire()) {
                bool written = false;
                try {
                    atomicWriteString(indexPath, merged);
                    written = true;
                } catch (const ZdError &e) {
                    qWarning("[SyncFolder] merged index not written: %s", qPrintable(e.message()));
                }
                lock.release();
                if (written) {
                    // The merged text is returned only after it was written, so the token computed
                    // below matches the new file and not an unsaved merge.
                    text = merged;
                    for (qsizetype i = 0; i < copyNames.size(); ++i) {
                        // Flag 0 belongs to the main index, hence the shift: copy 0 has flag 1. A
                        // copy that was not fully merged is kept, since its remaining rows exist
                        // nowhere else in the result.
                        if (whole.value(i + 1))
                            removeQuietly(vaultDir(vault) + QLatin1Char('/') + copyNames[i], "index copy");
                    }
                }
            } else {
                qWarning("[SyncFolder] index copies not folded: the folder lock is held");
            }
        }
    }
    noteIndexFingerprint(vault);
    co_return RemoteIndexRead{text, sha256String(text)};
}

// Hands out names and raw texts without merging or removing anything. The names can go to
// deleteIndexConflictCopies once the texts have been dealt with.
QCoro::Task<QList<RemoteIndexCopy>> LocalFolderSyncAdapter::readIndexConflictCopies(QString vault) {
    QList<RemoteIndexCopy> copies;
    for (const QString &name : conflictCopyNames(vault)) {
        const auto bytes = readWhole(vaultDir(vault) + QLatin1Char('/') + name);
        if (!bytes) {
            qWarning("[SyncFolder] index copy %s could not be read; skipped", qPrintable(name));
            continue;
        }
        copies.append(RemoteIndexCopy{name, QString::fromUtf8(*bytes)});
    }
    co_return copies;
}

QCoro::Task<void> LocalFolderSyncAdapter::deleteIndexConflictCopies(QString vault, QStringList names) {
    for (const QString &name : names) {
        // The names come from the caller, so they are checked again: index.json itself and paths
        // leading into another folder are skipped.
        if (isIndexConflictCopy(name) && !name.contains(QLatin1Char('/')))
            removeQuietly(vaultDir(vault) + QLatin1Char('/') + name, "index copy");
    }
    co_return;
}

// The token prevents lost updates: if another device changed the index since it was read, the
// hashes differ and the write fails with a 412 error. Without a token, or with no index present,
// the text is written unconditionally.
QCoro::Task<void> LocalFolderSyncAdapter::writeIndexJson(QString vault, QString text,
                                                         std::optional<QString> expectedToken) {
    const QString indexPath = filePath(vault, kIndexName);
    // The version check and the write both happen under the lock, so no other writer can
    // slip in between them.
    ExternalFolderLock lock(vaultDir(vault));
    if (!lock.tryAcquire())
        throw MessageError(texts()->core_sync_another_process_is_syncing_cannot());
    try {
        if (expectedToken && QFileInfo::exists(indexPath)) {
            // Hashed over the decoded text, as the read does. A hash of the raw bytes could
            // differ, for example where the file holds invalid UTF-8.
            const QString actual = sha256String(QString::fromUtf8(readOrThrow(indexPath)));
            if (actual != *expectedToken)
                throw HttpError(QStringLiteral("PUT %1/index.json => 412 (Precondition Failed): ETag mismatch "
                                               "expected=%2, actual=%3")
                                    .arg(vault, *expectedToken, actual));
        }
        atomicWriteString(indexPath, text);
        noteIndexFingerprint(vault);
    } catch (...) {
        lock.release();
        throw;
    }
    lock.release();
    co_return;
}

// Lists one level and marks subfolders with a trailing slash. `complete` tells whether a name's
// absence can be relied on: a missing folder is a complete, empty listing, while one that cannot
// be opened or breaks off is incomplete.
QCoro::Task<RemoteListing> LocalFolderSyncAdapter::listRemoteFiles(QString vault, QString dir) {
    RemoteListing listing;
    const QString folder = dir.isEmpty() ? vaultDir(vault) : filePath(vault, dir);
    if (!QFileInfo::exists(folder)) {
        listing.complete = true;
        co_return listing;
    }
    DIR *handle = ::opendir(encoded(folder).constData());
    if (!handle) {
        qWarning("[SyncFolder] cannot list %s: %s", qPrintable(dir), qPrintable(errnoText()));
        co_return listing;
    }
    bool failed = false;
    while (true) {
        errno = 0;
        const dirent *entry = ::readdir(handle);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QFileInfo info(folder + QLatin1Char('/') + name); // follows links
        if (info.isDir())
            listing.names.append(name + QLatin1Char('/'));
        else if (info.isFile() && !name.endsWith(kTempSuffix))
            listing.names.append(name);
    }
    ::closedir(handle);
    if (failed)
        qWarning("[SyncFolder] listing %s stopped early", qPrintable(dir));
    listing.complete = !failed;
    co_return listing;
}

QCoro::Task<void> LocalFolderSyncAdapter::downloadFile(QString vault, QString rel, QString localFile,
                                                       std::optional<QString> expectedSha256) {
    const QString source = filePath(vault, rel);
    if (!QFileInfo(source).isFile())
        throw HttpError(QStringLiteral("GET file %1 => 404 (Not Found)").arg(rel));
    // The callback is asked anew for each download. Returning true saves the wait, which costs at
    // least one poll interval per file.
    if (!(m_skipStabilityCheck && m_skipStabilityCheck())) {
        if (!co_await isStable(source))
            throw MessageError(
                texts()->core_sync_file_unstable_may_be_written() +
                rel);
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    // The whole file goes to a flushed temporary sibling; only bytes that hash to the row
    // replace the local file, so a break or a file still being written leaves the old one.
    writeFileAtomicStreamed(localFile, [&](const AtomicWriteSink &sink, const AtomicWritePatch &) {
        crypto::Sha256 digest;
        while (true) {
            // An empty piece means either the end or a read error; the check after the loop tells
            // them apart before the copy is accepted.
            const QByteArray piece = in.read(1 << 20);
            if (piece.isEmpty())
                break;
            digest.add(piece);
            sink(piece);
        }
        if (in.error() != QFileDevice::NoError)
            throw IoError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
        const QString got = QString::fromLatin1(digest.finish().toHex());
        // toHex writes lower case, so the expected hash is lowered before comparing. Without an
        // expected hash the copy is accepted as read.
        if (expectedSha256 && got != expectedSha256->toLower())
            throw DownloadMismatch(QStringLiteral("Downloaded %1 does not match the index (expected %2, got %3); "
                                                  "the local file was kept")
                                       .arg(rel, *expectedSha256, got));
    });
    co_return;
}

QCoro::Task<void> LocalFolderSyncAdapter::uploadFile(QString vault, QString rel, QString localFile) {
    QFile in(localFile);
    if (!in.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(localFile, in.errorString()));
    // Copied a piece at a time: an attachment of any size never sits in memory whole.
    writeThroughTemporary(filePath(vault, rel), [&in, &localFile](const auto &sink) {
        while (true) {
            const QByteArray piece = in.read(1 << 20);
            if (piece.isEmpty())
                break;
            sink(piece);
        }
        // Thrown inside the callback, so the temporary is dropped and the repository keeps its
        // previous file.
        if (in.error() != QFileDevice::NoError)
            throw IoError(QStringLiteral("Cannot read %1: %2").arg(localFile, in.errorString()));
    });
    co_return;
}

// An absent file is no error and a failed removal is only logged, so a normal return does not
// prove that the file is gone.
QCoro::Task<void> LocalFolderSyncAdapter::deleteRemoteFile(QString vault, QString rel) {
    removeQuietly(filePath(vault, rel), "remote file");
    co_return;
}

// A folder of that name gives false; links are followed to their target.
QCoro::Task<bool> LocalFolderSyncAdapter::remoteFileExists(QString vault, QString rel) {
    co_return QFileInfo(filePath(vault, rel)).isFile();
}

// Missing metadata gives none, while metadata that exists but cannot be read throws, so a fault is
// not mistaken for absence.
QCoro::Task<std::optional<QString>> LocalFolderSyncAdapter::readVaultMeta(QString vault) {
    const QString path = filePath(vault, QStringLiteral("vault_meta.enc"));
    if (!QFileInfo::exists(path))
        co_return std::nullopt;
    co_return QString::fromUtf8(readOrThrow(path));
}

QCoro::Task<void> LocalFolderSyncAdapter::writeVaultMeta(QString vault, QString text) {
    atomicWriteString(filePath(vault, QStringLiteral("vault_meta.enc")), text);
    co_return;
}

// Returns the device id from a marker that still counts as live. Asking also cleans up: markers
// that are unreadable, malformed or at least kSessionLiveMinutes old are deleted and read as no
// session.
QCoro::Task<std::optional<QString>> LocalFolderSyncAdapter::checkActiveSyncSession(QString vault) {
    const QString path = filePath(vault, kSessionName);
    if (!QFileInfo::exists(path))
        co_return std::nullopt;
    const auto bytes = readWhole(path);
    const auto doc = bytes ? parseJson(*bytes) : std::nullopt;
    if (!doc || !doc->is_object()) {
        removeQuietly(path, "unreadable session marker");
        co_return std::nullopt;
    }
    const auto started = doc->find("startedAt");
    const auto device = doc->find("deviceId");
    // A null member is accepted like an absent one; another type that is no string makes the
    // marker malformed.
    if ((started != doc->end() && !started->is_string() && !started->is_null()) ||
        (device != doc->end() && !device->is_string() && !device->is_null())) {
        removeQuietly(path, "malformed session marker");
        co_return std::nullopt;
    }
    const auto age = minutesSince(*doc, "startedAt");
    if (age && *age >= kSessionLiveMinutes) {
        removeQuietly(path, "stale session marker");
        co_return std::nullopt;
    }
    co_return jsonOptString(*doc, "deviceId");
}

// Replaces a marker that is already there, so a caller that cares about another device's session
// has to call checkActiveSyncSession first.
QCoro::Task<void> LocalFolderSyncAdapter::beginSyncSession(QString vault, QString deviceId) {
    Json marker = Json::object();
    marker["deviceId"] = toStd(deviceId);
    marker["startedAt"] = toStd(indexdoc::isoUtcNow());
    atomicWriteBytes(filePath(vault, kSessionName), dumpJson(marker));
    co_return;
}

QCoro::Task<void> LocalFolderSyncAdapter::endSyncSession(QString vault) {
    removeQuietly(filePath(vault, kSessionName), "session marker");
    co_return;
}

// Gives none for every vault; the change mark for a folder repository comes from
// repoIndexFingerprint.
QCoro::Task<std::optional<RemoteFingerprint>> LocalFolderSyncAdapter::remoteChangeFingerprint(QString vault) {
    Q_UNUSED(vault);
    co_return std::nullopt;
}

std::optional<RemoteFingerprint> LocalFolderSyncAdapter::takeSelfWrittenFingerprint() {
    return std::nullopt;
}

} // namespace zd::sync

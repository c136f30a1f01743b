#include "utils/atomic_file.h"

#include "utils/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {
namespace {

// Left alive to the end of the process, as the token below: a write may still run from a
// worker thread or a static destructor after the function-local statics made later are gone.
AtomicWriteFaultHook &faultHook() {
    static auto *hook = new AtomicWriteFaultHook;
    return *hook;
}

// A write stopped by the test hook, which stands for the process dying right there: what a
// dead process leaves on disk (its temporary file) is left as it is.
class WriteInterrupted : public IoError {
public:
    using IoError::IoError;
};

void checkpoint(AtomicWriteStep step, const QString &temp) {
    if (faultHook() && !faultHook()(step, temp))
        throw WriteInterrupted(QStringLiteral("Write interrupted: %1").arg(QFileInfo(temp).fileName()));
}

// A write that failed (a full disk, a refused flush or rename) takes its temporary file
// with it: a part-written file left behind would keep the space it took, and on a full
// disk every later write would fail for want of it.
void removeFailedTemp(const QByteArray &tempName) {
    if (::unlink(tempName.constData()) != 0 && errno != ENOENT)
        qWarning().noquote() << QStringLiteral("[AtomicFile] the temporary file %1 of a failed write stays: %2")
                                    .arg(QFile::decodeName(tempName), QString::fromLocal8Bit(std::strerror(errno)));
}

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Writes the pieces of a temporary file. Every few megabytes the written part is handed to
// the disk (without waiting), so the flush at the end finds little left to do.
class TempWriter {
public:
    TempWriter(int fd, const QString &temp) : m_fd(fd), m_temp(temp) {}

    void write(QByteArrayView data) {
        while (!data.isEmpty()) {
            const QByteArrayView part = data.first(std::min(data.size(), kStartWriteback));
            writeAll(part);
            data = data.sliced(part.size());
            if (m_written - m_started >= kStartWriteback) {
                ::sync_file_range(m_fd, m_started, m_written - m_started, SYNC_FILE_RANGE_WRITE);
                m_started = m_written;
            }
        }
    }

    void patch(qsizetype at, QByteArrayView data) {
        if (at < 0 || at + data.size() > m_written)
            throw IoError(QStringLiteral("Cannot write %1: patch outside the written bytes").arg(m_temp));
        while (!data.isEmpty()) {
            const ssize_t n = ::pwrite(m_fd, data.constData(), static_cast<size_t>(data.size()), at);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw IoError(QStringLiteral("Cannot write %1: %2").arg(m_temp, errnoText(errno)));
            }
            data = data.sliced(n);
            at += n;
        }
    }

private:
    static constexpr qsizetype kStartWriteback = 4 * 1024 * 1024;

    void writeAll(QByteArrayView data) {
        const char *p = data.constData();
        qsizetype left = data.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw IoError(QStringLiteral("Cannot write %1: %2").arg(m_temp, errnoText(errno)));
            }
            p += n;
            left -= n;
            m_written += n;
        }
    }

    int m_fd;
    const QString &m_temp;
    qsizetype m_written = 0;
    qsizetype m_started = 0;
};

void syncFolder(const QString &folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The same, raising when the folder cannot be opened or synced.
void syncFolderOrThrow(const QString &folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw IoError(QStringLiteral("Cannot open folder %1: %2").arg(folder, errnoText(errno)));
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throw IoError(QStringLiteral("Cannot flush folder %1: %2").arg(folder, errnoText(err)));
    }
    ::close(fd);
}

// The held folder trees and the folders waiting for their sync; writes may run on workers.
struct HeldSyncs {
    QMutex mutex;
    QStringList roots; // one entry per live hold
    QSet<QString> folders;
};

HeldSyncs &heldSyncs() {
    static auto *held = new HeldSyncs;
    return *held;
}

bool isUnder(const QString &folder, const QString &root) {
    return folder == root || (folder.startsWith(root) && folder.at(root.size()) == QLatin1Char('/'));
}

// Holds the sync of `folder` (and of `createdIn`, when the folder was just made there) when
// a hold covers it; false when the caller is to sync it now.
bool holdFolderSync(const QString &folder, const QString &createdIn) {
    HeldSyncs &held = heldSyncs();
    QMutexLocker lock(&held.mutex);
    if (held.roots.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(folder);
    for (const QString &root : std::as_const(held.roots)) {
        if (!isUnder(clean, root))
            continue;
        held.folders.insert(clean);
        if (!createdIn.isEmpty())
            held.folders.insert(QDir::cleanPath(createdIn));
        return true;
    }
    return false;
}

QString heldRoot(const QString &root) {
    QString clean = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

} // namespace

bool makeOwnerOnlyPath(const QString &folder) {
    if (folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The missing folders, deepest first, up to the first one that is there.
    QStringList missing;
    for (QString at = clean; !QFileInfo(at).isDir(); at = QFileInfo(at).absolutePath()) {
        if (QFileInfo::exists(at) || QFileInfo(at).absolutePath() == at)
            return false; // a file in the way, or no root at all
        missing.prepend(at);
    }
    for (const QString &at : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(at).constData(), 0700) != 0 && !(errno == EEXIST && QFileInfo(at).isDir()))
            return false;
    }
    return true;
}

bool openOwnerOnly(QFile &file, QIODevice::OpenMode mode) {
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // A file made before (by an older version) keeps its mode through open: it is narrowed
    // first, and the file's error says why when that fails.
    if (file.exists() && (file.permissions() & others) && !file.setPermissions(ownerOnly))
        return false;
    return file.open(mode, ownerOnly);
}

const QString &atomicWriteToken() {
    // Never destroyed: static destruction runs in the reverse order of construction, so a
    // token made on the first write would go before services made earlier (the settings
    // worker) that can still be writing while the process exits.
    static const QString *const token = new QString(QStringLiteral("%1-%2")
                                                        .arg(QCoreApplication::applicationPid())
                                                        .arg(QRandomGenerator::system()->bounded(2147483647)));
    return *token;
}

QString atomicTempSibling(const QString &target) {
    return target + QLatin1Char('.') + atomicWriteToken() + QStringLiteral(".tmp");
}

void writeFileAtomic(const QString &target, const QByteArray &data) {
    writeFileAtomicStreamed(target, [&data](const AtomicWriteSink &sink, const AtomicWritePatch &) { sink(data); });
}

namespace {
// When the new content is flushed to disk: before the rename (the target never holds content
// that is not on disk), after it (the target holds the new content as soon as it can), or not.
enum class Flush { beforeRename, afterRename, never };
void writeAtomically(const QString &target,
                     const std::function<void(const AtomicWriteSink &, const AtomicWritePatch &)> &produce, Flush flush);
}

void writeFileAtomicStreamed(const QString &target,
                             const std::function<void(const AtomicWriteSink &, const AtomicWritePatch &)> &produce) {
    writeAtomically(target, produce, Flush::beforeRename);
}

void writeFileAtomicUnsynced(const QString &target, const QByteArray &data) {
    writeAtomically(target, [&data](const AtomicWriteSink &sink, const AtomicWritePatch &) { sink(data); }, Flush::never);
}

void writeFileAtomicFlushedAfter(const QString &target, const QByteArray &data) {
    writeAtomically(target, [&data](const AtomicWriteSink &sink, const AtomicWritePatch &) { sink(data); }, Flush::afterRename);
}

namespace {
// Puts the temporary file over the target in one rename (tried twice).
void renameOver(const QByteArray &tempName, const QByteArray &targetName, const QString &temp, const QString &target) {
    checkpoint(AtomicWriteStep::BeforeRename, temp);
    if (::rename(tempName.constData(), targetName.constData()) != 0) {
        const int firstError = errno;
        if (!QFileInfo::exists(temp) || ::rename(tempName.constData(), targetName.constData()) != 0)
            throw IoError(QStringLiteral("Cannot replace %1: %2").arg(target, errnoText(firstError)));
    }
}

void writeAtomically(const QString &target,
                     const std::function<void(const AtomicWriteSink &, const AtomicWritePatch &)> &produce, Flush flush) {
    const bool sync = flush == Flush::beforeRename;
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QString temp = atomicTempSibling(target);
    const QByteArray tempName = QFile::encodeName(temp);
    // The folder is made only when the temporary file cannot be created for want of it:
    // it is there for every save but the first.
    int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool madeFolder = false;
    if (fd < 0 && errno == ENOENT) {
        madeFolder = true;
        if (!makeOwnerOnlyPath(folder))
            throw IoError(QStringLiteral("Cannot create folder %1").arg(folder));
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        throw IoError(QStringLiteral("Cannot create %1: %2").arg(temp, errnoText(errno)));
    try {
        checkpoint(AtomicWriteStep::TempOpened, temp);
        TempWriter writer(fd, temp);
        produce([&writer](QByteArrayView piece) { writer.write(piece); },
                [&writer](qsizetype at, QByteArrayView bytes) { writer.patch(at, bytes); });
        checkpoint(AtomicWriteStep::TempWritten, temp);
        if (sync && ::fsync(fd) != 0)
            throw IoError(QStringLiteral("Cannot flush %1: %2").arg(temp, errnoText(errno)));
        if (flush != Flush::afterRename)
            checkpoint(AtomicWriteStep::TempSynced, temp);
    } catch (const WriteInterrupted &) {
        ::close(fd);
        throw;
    } catch (...) {
        ::close(fd);
        removeFailedTemp(tempName);
        throw;
    }
    if (flush == Flush::afterRename) {
        // The file stays open across the rename: the flush afterwards is of the very file
        // now in the target's place.
        try {
            try {
                renameOver(tempName, QFile::encodeName(target), temp, target);
            } catch (const WriteInterrupted &) {
                throw;
            } catch (...) {
                removeFailedTemp(tempName);
                throw;
            }
            checkpoint(AtomicWriteStep::Renamed, temp);
            if (::fsync(fd) != 0)
                throw IoError(QStringLiteral("Cannot flush %1: %2").arg(target, errnoText(errno)));
            checkpoint(AtomicWriteStep::TempSynced, temp);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (::close(fd) != 0)
            throw IoError(QStringLiteral("Cannot close %1: %2").arg(target, errnoText(errno)));
        syncFolder(folder);
        if (madeFolder)
            syncFolder(QFileInfo(folder).absolutePath());
        return;
    }
    if (::close(fd) != 0) {
        const int err = errno;
        removeFailedTemp(tempName);
        throw IoError(QStringLiteral("Cannot close %1: %2").arg(temp, errnoText(err)));
    }

    // One rename replaces the target; the old file stays until the new one is in place.
    const QByteArray targetName = QFile::encodeName(target);
    const bool newFile = ::access(targetName.constData(), F_OK) != 0 && errno == ENOENT;
    try {
        renameOver(tempName, targetName, temp, target);
    } catch (const WriteInterrupted &) {
        throw;
    } catch (...) {
        removeFailedTemp(tempName);
        throw;
    }
    if (sync && (!newFile || !holdFolderSync(folder, madeFolder ? QFileInfo(folder).absolutePath() : QString())))
        syncFolder(folder);
    checkpoint(AtomicWriteStep::Renamed, temp);
}
} // namespace

FolderSyncHold::FolderSyncHold(const QString &root) : m_root(heldRoot(root)) {
    HeldSyncs &held = heldSyncs();
    QMutexLocker lock(&held.mutex);
    held.roots.append(m_root);
}

FolderSyncHold::~FolderSyncHold() {
    HeldSyncs &held = heldSyncs();
    {
        QMutexLocker lock(&held.mutex);
        held.roots.removeOne(m_root);
    }
    try {
        flushHeldFolderSyncs();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AtomicFile] held folder syncs failed:" << e.what();
    }
}

void flushHeldFolderSyncs() {
    HeldSyncs &held = heldSyncs();
    QMutexLocker lock(&held.mutex);
    // Deeper folders first: a folder made in a held one is synced before its parent.
    QStringList folders(held.folders.cbegin(), held.folders.cend());
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : std::as_const(folders)) {
        syncFolderOrThrow(folder);
        held.folders.remove(folder);
    }
}

qsizetype heldFolderSyncCount() {
    HeldSyncs &held = heldSyncs();
    QMutexLocker lock(&held.mutex);
    return held.folders.size();
}

void setAtomicWriteFaultHookForTesting(AtomicWriteFaultHook hook) {
    faultHook() = std::move(hook);
}

} // namespace zd

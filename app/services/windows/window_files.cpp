/*
 * Provides the folder, first content and locked access for the small files the windows share,
 * using POSIX calls directly. ensureWindowFile makes the folder and the file; LockedWindowFile
 * then opens the path and holds the lock from constructor to destructor. Reads and rewrites pass
 * explicit offsets, so they do not depend on the descriptor's position or on each other's order.
 */
#include "services/windows/window_files.h"

#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

namespace {

// Reads errno, so it must run before any call that could change it, such as close.
QString systemError(const QString &what, const QString &path) {
    return what + QStringLiteral(" ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString defaultWindowFilesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/.daveruz");
}

QString ensureWindowFile(const QString &folder, const QString &name, const QByteArray &initial) {
    if (folder.isEmpty())
        throw IoError(QStringLiteral("no folder for the shared window files"));
    if (!makeOwnerOnlyPath(folder))
        throw IoError(QStringLiteral("cannot create folder ") + folder);
    const QString path = folder + QLatin1Char('/') + name;
    const QByteArray native = QFile::encodeName(path);
    // Exclusive creation: of two windows creating the file at once only one writes `initial`,
    // and only under the lock into a file still empty: another window may have locked the new
    // file first and written its change, which the initial content must not overwrite.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Another window created the file first. It may still be empty at this moment, so readers
        // have to accept empty content.
        if (errno == EEXIST)
            return path;
        throw IoError(systemError(QStringLiteral("cannot create"), path));
    }
    // Takes the error text before closing, then throws, so nothing after a call to it runs.
    const auto fail = [&](const QString &what) {
        const QString error = systemError(what, path);
        ::close(fd);
        throw IoError(error);
    };
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        fail(QStringLiteral("cannot lock"));
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        fail(QStringLiteral("cannot read"));
    // Starting at the full size skips the loop when the file already has content. For an initial
    // "[]" that means 2 instead of 0.
    qsizetype done = info.st_size > 0 ? initial.size() : 0;
    while (done < initial.size()) {
        const ssize_t n = ::write(fd, initial.constData() + done, static_cast<size_t>(initial.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure too, since repeating it might never end.
        if (n <= 0)
            fail(QStringLiteral("cannot write"));
        done += n;
    }
    ::close(fd);
    return path;
}

LockedWindowFile::LockedWindowFile(const QString &path, Lock lock) : m_path(path) {
    const QByteArray native = QFile::encodeName(path);
    m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw IoError(systemError(QStringLiteral("cannot open"), path));
    // Shared holders can overlap, while an exclusive one waits for all others. The lock belongs to
    // this opening of the file, so a second LockedWindowFile in the same process competes with it
    // as well.
    const int operation = lock == Lock::Exclusive ? LOCK_EX : LOCK_SH;
    int rc = 0;
    do {
        rc = ::flock(m_fd, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const QString error = systemError(QStringLiteral("cannot lock"), path);
        ::close(m_fd);
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        m_fd = -1;
        throw IoError(error);
    }
}

LockedWindowFile::~LockedWindowFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray LockedWindowFile::readAll() {
    QByteArray out;
    char buffer[16384];
    off_t offset = 0;
    for (;;) {
        // A file of 20000 bytes comes as 16384, then 3616, and the read that returns 0 ends the
        // loop.
        const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw IoError(systemError(QStringLiteral("cannot read"), m_path));
        if (n == 0)
            return out;
        out.append(buffer, n);
        offset += n;
    }
}

void LockedWindowFile::rewrite(const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw IoError(systemError(QStringLiteral("cannot write"), m_path));
        done += n;
    }
    // Needed when the content shrinks: writing 40 bytes over 100 leaves 60 old ones behind until
    // the file is cut. The caller must hold the exclusive lock, or readers could see that mixture.
    int rc = 0;
    do {
        rc = ::ftruncate(m_fd, bytes.size());
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        throw IoError(systemError(QStringLiteral("cannot truncate"), m_path));
}

} // namespace zd

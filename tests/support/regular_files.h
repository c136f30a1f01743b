#pragma once
// Walking a folder in a test without ever blocking on what lies in it. Tests look through
// folders for plain bytes a run must not leave, or compare a folder before and after a step;
// a temporary folder may hold a FIFO, a socket or a device node that another program made,
// and opening one to read it can block for good (a FIFO waits for a writer) or act on a
// device. So entries are told apart by their own kind, links are never followed, and only
// regular files are ever opened.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace zd::test {

enum class Walk { Recursive, TopLevelOnly };

// One entry under a folder. A link is a link, whatever it points to; Other is a FIFO, a
// socket or a device node.
struct FolderEntry {
    enum class Kind { File, Folder, Link, Other, Gone };
    QString path;
    Kind kind;
};

// The kind of the entry at `path` itself, read without following a link or opening anything.
inline FolderEntry::Kind entryKind(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return FolderEntry::Kind::Gone;
    if (S_ISREG(st.st_mode))
        return FolderEntry::Kind::File;
    if (S_ISDIR(st.st_mode))
        return FolderEntry::Kind::Folder;
    if (S_ISLNK(st.st_mode))
        return FolderEntry::Kind::Link;
    return FolderEntry::Kind::Other;
}

// Every entry under `root`, folders, links and special files included, for a check that
// counts them all. Linked folders are not entered; nothing is opened.
inline QList<FolderEntry> entriesUnder(const QString &root, Walk walk = Walk::Recursive) {
    QList<FolderEntry> out;
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    walk == Walk::Recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        out.append({path, entryKind(path)});
    }
    return out;
}

// The regular files under `root`: no link, FIFO, socket or device node.
inline QStringList regularFilesUnder(const QString &root, Walk walk = Walk::Recursive) {
    QStringList out;
    for (const FolderEntry &entry : entriesUnder(root, walk))
        if (entry.kind == FolderEntry::Kind::File)
            out.append(entry.path);
    return out;
}

// The bytes of `path` when it is a regular file, at most `maxBytes` long (no limit when
// negative); nothing when it is missing, unreadable, too long or anything else. A link is not
// followed, and an entry swapped for a FIFO after it was listed is opened without waiting for
// a writer and closed unread.
inline std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes = -1) {
    if (entryKind(path) != FolderEntry::Kind::File)
        return std::nullopt;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (maxBytes >= 0 && st.st_size > maxBytes)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.readAll();
}

// The files and folders under `root` that anyone but their owner may read, write or enter,
// each as "<path relative to root> <octal mode>"; links and special files are not looked at.
inline QStringList openToOthersUnder(const QString &root) {
    QStringList out;
    for (const FolderEntry &entry : entriesUnder(root)) {
        if (entry.kind != FolderEntry::Kind::File && entry.kind != FolderEntry::Kind::Folder)
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(entry.path).constData(), &st) != 0 || (st.st_mode & 077) == 0)
            continue;
        out.append(QDir(root).relativeFilePath(entry.path) + QLatin1Char(' ') +
                   QString::number(st.st_mode & 0777, 8));
    }
    out.sort();
    return out;
}

} // namespace zd::test

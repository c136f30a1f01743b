#pragma once
// The small JSON files every window of the application shares (the message bus and the
// window registry): where they live, and whole-file access under the operating system's
// advisory lock on the open file, so that a read, change and rewrite of one window is a
// single step for all windows.
#include <QByteArray>
#include <QString>

namespace zd {

// The folder that holds the shared window files: ".daveruz" in the application data folder.
QString defaultWindowFilesFolder();

// Creates `folder` (with its parents) and the file `name` in it holding `initial` when it is
// missing; returns the file's path. Raises IoError.
QString ensureWindowFile(const QString &folder, const QString &name, const QByteArray &initial);

// A shared file opened for reading and writing (created owner-only when missing) and locked
// whole until it is destroyed, which closes it and so releases the lock. The lock is waited
// for. Every step raises IoError.
class LockedWindowFile {
public:
    enum class Lock { Shared, Exclusive };
    LockedWindowFile(const QString &path, Lock lock);
    ~LockedWindowFile();
    LockedWindowFile(const LockedWindowFile &) = delete;
    LockedWindowFile &operator=(const LockedWindowFile &) = delete;

    // The whole content, read from position 0.
    QByteArray readAll();
    // Writes `bytes` from position 0 and cuts the file to their length, in place (the file is
    // never replaced, so every window keeps locking the same file).
    void rewrite(const QByteArray &bytes);

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace zd

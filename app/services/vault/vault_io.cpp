/*
 * Reads, copies and removes single vault files and keeps the folder of index snapshots within its
 * limits. A copy is read whole into memory and then handed to the caller's FileWriter as one
 * replacement. snapshotIndex drives the snapshot part: it makes room, copies the index under a
 * time-stamped name, prunes by count and age, then sweeps leftover temporaries. A failed read
 * throws IoError, whereas snapshotIndex logs what goes wrong, so its caller carries on without a
 * snapshot.
 */
#include "services/vault/vault_io.h"

#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace zd::vaultio {

QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

FileWriter defaultFileWriter() {
    return [](const QString &path, const QByteArray &bytes) { writeFileAtomic(path, bytes); };
}

// The source is read before the writer is called, so an unreadable source throws while the target
// is still untouched.
void copyFile(const QString &from, const QString &to, const FileWriter &write) {
    write(to, readAll(from));
}

bool removePath(const QString &path) {
    const QFileInfo fi(path);
    // exists() follows links and is false for a dangling one, hence the second test. A path that
    // is already gone counts as removed.
    if (!fi.exists() && !fi.isSymLink())
        return true;
    // A link to a folder is removed as a link; recursing into it would empty the folder it points
    // to.
    if (fi.isDir() && !fi.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

void sweepSnapshotTemporaries(const QString &snapshotsDir) {
    // Snapshot names are used once, so a temporary left by an interrupted copy is never
    // overwritten: this process's own are finished (copies run to their end before the
    // sweep), another process's only once they are a minute old.
    const QString ownMark = QLatin1Char('.') + atomicWriteToken() + QStringLiteral(".tmp");
    const QDateTime settled = QDateTime::currentDateTime().addSecs(-60);
    const QFileInfoList temps =
        QDir(snapshotsDir).entryInfoList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &fi : temps) {
        // Another process may still be writing a young temporary: one 20 seconds old stays, one 90
        // seconds old goes.
        if (!fi.fileName().endsWith(ownMark) && fi.lastModified() > settled)
            continue;
        if (!QFile::remove(fi.absoluteFilePath()))
            qWarning().noquote() << "[Keyguard] cannot remove snapshot temporary" << fi.fileName();
    }
}

void pruneIndexSnapshots(const QString &snapshotsDir, int keep) {
    QFileInfoList snaps;
    for (const QFileInfo &fi : QDir(snapshotsDir).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden))
        if (fi.fileName().endsWith(QStringLiteral(".enc")))
            snaps.append(fi);
    // Newest first, so the position in the list decides what is kept. The names are time stamps,
    // so the larger name is the later one when file times are equal.
    std::stable_sort(snaps.begin(), snaps.end(), [](const QFileInfo &a, const QFileInfo &b) {
        if (a.lastModified() != b.lastModified())
            return a.lastModified() > b.lastModified();
        return a.fileName() > b.fileName();
    });
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-30);
    // Either test is enough: with keep 9, ten recent snapshots lose the one at position 9, and one
    // older than 30 days goes even from position 0.
    for (int i = 0; i < snaps.size(); ++i)
        if ((i >= keep || snaps[i].lastModified() < cutoff) && !QFile::remove(snaps[i].absoluteFilePath()))
            qWarning().noquote() << "[vaultio::pruneIndexSnapshots] cannot remove the snapshot" << snaps[i].fileName();
}

void snapshotIndex(const QString &indexFile, const QString &snapshotsDir, const FileWriter &write) {
    try {
        if (!QFileInfo::exists(indexFile))
            return;
        makeOwnerOnlyPath(snapshotsDir);
        // Names are exact to the second, so a second snapshot within that second replaces the
        // first and adds no file.
        const QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".enc");
        const QString target = QDir(snapshotsDir).filePath(name);
        // A copy under a new name makes one more: room for it first.
        if (!QFileInfo::exists(target))
            pruneIndexSnapshots(snapshotsDir, kKeptIndexSnapshots - 1);
        copyFile(indexFile, target, write);
        pruneIndexSnapshots(snapshotsDir);
        sweepSnapshotTemporaries(snapshotsDir);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[vaultio::snapshotIndex] index snapshot failed:" << e.what();
    }
}

} // namespace zd::vaultio

#pragma once
// Small file helpers of the vault store.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace zd {
// Writes a text crash-safely, in the order writes of the path were asked for (the file
// service's queued atomic write).
using AtomicWriter = std::function<QCoro::Task<void>(QString path, QString text)>;

// Replaces a file's content with the bytes crash-safely, at once (the file service's
// atomic write); raises IoError. Every file the store writes goes through one.
using FileWriter = std::function<void(const QString &path, const QByteArray &bytes)>;
// Writes bytes crash-safely in the order writes of the path were asked for (the file
// service's atomic write of bytes).
using AtomicByteWriter = std::function<QCoro::Task<void>(QString path, QByteArray bytes)>;
// Seals the plain bytes under the key into a cipher box and writes it as AtomicByteWriter
// does, without holding the whole box (the file service's sealed write).
using AtomicSealWriter = std::function<QCoro::Task<void>(QString path, QByteArray key, QByteArray plain)>;
} // namespace zd

namespace zd::vaultio {

// The whole file; raises IoError when it cannot be read.
QByteArray readAll(const QString &path);
// The writer of a store that was given none: the crash-safe atomic write itself.
FileWriter defaultFileWriter();
// Copies `from` over `to` through `write`; raises IoError.
void copyFile(const QString &from, const QString &to, const FileWriter &write);
// Removes a file or folder tree; false on failure.
bool removePath(const QString &path);
// Removes temporaries of interrupted snapshot copies: this process's, and other
// processes' once a minute old.
void sweepSnapshotTemporaries(const QString &snapshotsDir);
// The number of index snapshots kept.
inline constexpr int kKeptIndexSnapshots = 10;
// Keeps only the newest `keep` snapshots (by time, then by name) of the last 30 days.
// Failures are only logged.
void pruneIndexSnapshots(const QString &snapshotsDir, int keep = kKeptIndexSnapshots);
// Copies the current index file into the snapshot folder under the local time, then
// keeps only the newest 10 snapshots of the last 30 days and sweeps the temporaries of
// interrupted copies. Room for the copy is made before it, so that a process killed
// between the copy and the pruning after it leaves no more than 10. Failures are only logged.
void snapshotIndex(const QString &indexFile, const QString &snapshotsDir, const FileWriter &write);

} // namespace zd::vaultio

#pragma once
// The reminder files' reads and crash-safe, owner-only writes (writeFileAtomic): the bytes go
// to a temporary sibling ending in ".tmp", are flushed to disk, and one rename puts them over
// the target; on any failure the temporary file is removed and the target stays as it was.
#include <QByteArray>
#include <QString>

namespace zd {

// Raises IoError when the file cannot be read.
QString readVaultTextFile(const QString &path);
// Raises IoError when the write fails.
void writeVaultTextFile(const QString &path, const QByteArray &bytes);

} // namespace zd

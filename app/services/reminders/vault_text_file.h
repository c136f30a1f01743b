#pragma once
// The reminder files' reads and crash-safe writes: the bytes go to the target's name with
// ".tmp" appended, are flushed to disk, and one rename puts them over the target; on any
// failure the temporary file is removed and the target stays as it was.
#include <QByteArray>
#include <QString>

namespace zd {

// Raises IoError when the file cannot be read.
QString readVaultTextFile(const QString &path);
// Raises IoError when the write fails.
void writeVaultTextFile(const QString &path, const QByteArray &bytes);

} // namespace zd

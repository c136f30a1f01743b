#pragma once
// The free space of the disk that holds a path, read with statvfs(2). QStorageInfo finds the
// disk through the mount table, which in a chroot or a container may not list the root at
// all; statvfs asks the file system itself and answers wherever the path can be reached.
#include <QString>

#include <functional>
#include <optional>

namespace zd {

// Bytes an unprivileged user may still write on the file system that holds `path`, or that
// holds its nearest existing parent folder when `path` does not exist yet. Nothing when the
// reading fails (the reason is logged): callers decide what an unknown reading means for them.
std::optional<qint64> freeBytesAt(const QString &path);

// A reader of free space, so that callers can be handed another one (by tests).
using FreeSpaceReader = std::function<std::optional<qint64>(const QString &path)>;

} // namespace zd

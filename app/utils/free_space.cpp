#include "utils/free_space.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace zd {

std::optional<qint64> freeBytesAt(const QString &path) {
    if (path.isEmpty()) {
        qWarning("[FreeSpace] no path given to read the free space of");
        return std::nullopt;
    }
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        struct statvfs st {};
        if (::statvfs(QFile::encodeName(at).constData(), &st) == 0) {
            // f_bavail counts the blocks left to users other than root, in units of f_frsize.
            const unsigned long long unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
            const unsigned long long blocks = st.f_bavail;
            constexpr unsigned long long kMax = std::numeric_limits<qint64>::max();
            if (unit != 0 && blocks > kMax / unit)
                return std::numeric_limits<qint64>::max();
            return qint64(blocks * unit);
        }
        const int error = errno;
        // A path still to be made is measured on the folder it will be made in.
        if ((error == ENOENT || error == ENOTDIR) && at != u"/") {
            at = QFileInfo(at).path();
            continue;
        }
        qWarning("[FreeSpace] cannot read the free space at %s (for %s): %s", qPrintable(at), qPrintable(path),
                 std::strerror(error));
        return std::nullopt;
    }
}

} // namespace zd

#include "services/vault/vault_presence.h"

#include "utils/atomic_file.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zd {

namespace {

QString presenceLockPath(const QString &vaultDir) {
    return QDir(vaultDir).filePath(QStringLiteral(".sync/open.lock"));
}

QString presenceErrno() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

VaultPresence::~VaultPresence() { release(); }

void VaultPresence::hold(const QString &vaultDir) {
    if (m_fd >= 0 && vaultDir == m_vaultDir)
        return;
    release();
    if (vaultDir.isEmpty())
        return;
    if (!makeOwnerOnlyPath(QDir(vaultDir).filePath(QStringLiteral(".sync")))) {
        qWarning().noquote() << QStringLiteral("[VaultPresence] cannot make the sync folder of ") + vaultDir;
        return;
    }
    const int fd = ::open(QFile::encodeName(presenceLockPath(vaultDir)).constData(), O_CREAT | O_RDONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning().noquote() << QStringLiteral("[VaultPresence] cannot open the marker of ") + vaultDir +
                                    QStringLiteral(": ") + presenceErrno();
        return;
    }
    // Another process only holds it exclusively for the moment it takes to test it: wait a
    // little for that, never for long.
    int rc = -1;
    for (int attempt = 0; attempt < 50; ++attempt) {
        rc = ::flock(fd, LOCK_SH | LOCK_NB);
        if (rc == 0 || (errno != EINTR && errno != EWOULDBLOCK))
            break;
        ::usleep(2000);
    }
    if (rc != 0) {
        // Only a process writing into the vault right now holds it exclusively; the vault
        // opens all the same, it is just not marked.
        qWarning().noquote() << QStringLiteral("[VaultPresence] cannot mark ") + vaultDir + QStringLiteral(" open: ") +
                                    presenceErrno();
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_vaultDir = vaultDir;
}

void VaultPresence::release() {
    if (m_fd >= 0 && ::close(m_fd) != 0)
        qWarning().noquote() << QStringLiteral("[VaultPresence] close failed: ") + presenceErrno();
    m_fd = -1;
    m_vaultDir.clear();
}

bool VaultPresence::isOpenSomewhere(const QString &vaultDir) {
    const int fd = ::open(QFile::encodeName(presenceLockPath(vaultDir)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false; // never opened by a version that marks, or not readable
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const bool busy = rc != 0 && errno == EWOULDBLOCK;
    if (rc != 0 && !busy)
        qWarning().noquote() << QStringLiteral("[VaultPresence] cannot test the marker of ") + vaultDir +
                                    QStringLiteral(": ") + presenceErrno();
    ::close(fd);
    return busy;
}

} // namespace zd

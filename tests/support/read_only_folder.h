#pragma once
// A folder nothing can be written into, also for root: a read-only tmpfs mounted on it when
// the test runs as root (permissions do not hold root back), else the folder's write bit
// taken away. `full` instead mounts a writable tmpfs of `bytes` (root only) so that writes
// fail part-way. Everything is undone when the object goes.
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

namespace zd::test {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString folder) : m_folder(std::move(folder)) {
        QDir().mkpath(m_folder);
        if (::geteuid() == 0) {
            m_mounted = ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", MS_RDONLY, "size=64k") == 0;
            m_ready = m_mounted;
        } else {
            m_ready = QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
    }
    // A small writable file system on the folder; needs root.
    static ReadOnlyFolder full(QString folder, int kilobytes) {
        ReadOnlyFolder f;
        f.m_folder = std::move(folder);
        QDir().mkpath(f.m_folder);
        if (::geteuid() == 0) {
            const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
            f.m_mounted = ::mount("tmpfs", QFile::encodeName(f.m_folder).constData(), "tmpfs", 0, options.constData()) == 0;
        }
        f.m_ready = f.m_mounted;
        return f;
    }
    ReadOnlyFolder(ReadOnlyFolder &&other) noexcept
        : m_folder(std::move(other.m_folder)), m_mounted(other.m_mounted), m_ready(other.m_ready) {
        other.m_mounted = other.m_ready = false;
    }
    ~ReadOnlyFolder() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        else if (m_ready)
            QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool ready() const { return m_ready; }
    const QString &path() const { return m_folder; }
    // Every name in the folder, hidden ones too.
    QStringList entries() const {
        return QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    ReadOnlyFolder() = default;
    QString m_folder;
    bool m_mounted = false;
    bool m_ready = false;
};

} // namespace zd::test

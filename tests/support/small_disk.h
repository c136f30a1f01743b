#pragma once
// A small tmpfs mounted over a folder of the test's own, for tests of what a full disk does
// (the tests run as root in CI). Where mounting is refused, `mounted()` is false and
// `refusal()` says why, for the test to skip with.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QString>

#include <string>

namespace zd::test {

class SmallDisk {
public:
    // `options` are mount's tmpfs options, such as "size=64k".
    SmallDisk(const QString &folder, const QString &options) : m_folder(folder) {
        QDir().mkpath(folder);
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                                              QStringLiteral("tmpfs"), folder});
        if (!mount.waitForFinished(30000)) {
            mount.kill();
            mount.waitForFinished(5000);
            m_refusal = QStringLiteral("mount did not finish: %1").arg(mount.errorString());
            return;
        }
        m_mounted = mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        if (!m_mounted)
            m_refusal = QStringLiteral("mount exited with %1: %2")
                            .arg(mount.exitCode())
                            .arg(QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
    }
    ~SmallDisk() {
        if (!m_mounted)
            return;
        QProcess umount;
        umount.start(QStringLiteral("umount"), {m_folder});
        if (!umount.waitForFinished(30000) || umount.exitCode() != 0)
            ADD_FAILURE() << "cannot unmount " << m_folder.toStdString() << ": " << umount.readAllStandardError().toStdString();
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    std::string refusal() const { return m_refusal.toStdString(); }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_refusal;
};

} // namespace zd::test

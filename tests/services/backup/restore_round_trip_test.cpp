#include "services/backup/backup_service.h"
#include "services/backup/restore_archive.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace zd {
namespace {

QMap<QString, QByteArray> digestsUnder(const QString &folder) {
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        out.insert(QDir(folder).relativeFilePath(path), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    return out;
}

void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(RestoreRoundTrip, ABackupRestoresIntoAFreshFolderFileForFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString vault = dir.filePath(QStringLiteral("Notes"));
    write(vault + QStringLiteral("/mk.json"), R"({"kdf":"pbkdf2"})");
    write(vault + QStringLiteral("/index.json.enc"), QByteArray(3000, '\x17'));
    write(vault + QStringLiteral("/.keyguard/mk.sealed"), "sealed");
    for (int i = 0; i < 30; ++i)
        write(vault + QStringLiteral("/notes/n%1.json.enc").arg(i), QByteArray::number(i).repeated(100 + i));
    write(vault + QStringLiteral("/attachments/a.bin"), QByteArray(200000, '\x42'));
    // Left out of backups: legacy key copies.
    write(vault + QStringLiteral("/mk.json.bak.20240101"), "old key");
    write(vault + QStringLiteral("/.keyguard/mk.json.pre_rotation"), "older key");

    BackupService service(vault, dir.filePath(QStringLiteral("backups")));
    const QString archive = test::wait(service.createBackup());
    const QString target = dir.filePath(QStringLiteral("fresh/Restored"));
    const RestoredVault restored = restoreVaultArchive(archive, target, vault);
    EXPECT_EQ(restored.sourceName.toStdString(), "Notes");

    QMap<QString, QByteArray> expected = digestsUnder(vault);
    expected.remove(QStringLiteral("mk.json.bak.20240101"));
    expected.remove(QStringLiteral(".keyguard/mk.json.pre_rotation"));
    EXPECT_EQ(digestsUnder(target), expected);
    EXPECT_EQ(restored.files, expected.size());
}

} // namespace
} // namespace zd

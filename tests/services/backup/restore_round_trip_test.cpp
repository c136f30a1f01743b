/*
 * Backs up a small vault with BackupService, restores the archive into a folder that does not
 * exist yet and compares the two trees by content digest. The expected tree is read from the
 * source vault itself, less the two legacy key copies that a backup leaves out. So a file that is
 * lost, added or altered on the way shows up as a difference in the maps.
 */
#include "services/backup/backup_service.h"
#include "services/backup/restore_archive.h"

#include "support/qcoro_wait.h"
#include "support/regular_files.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zd {
namespace {

// Every entry under `folder` but its folders: a regular file with the digest of its bytes, a
// link or a special file by its kind alone, never opened.
QMap<QString, QByteArray> digestsUnder(const QString &folder) {
    QMap<QString, QByteArray> out;
    for (const test::FolderEntry &entry : test::entriesUnder(folder)) {
        const QString relative = QDir(folder).relativeFilePath(entry.path);
        if (entry.kind == test::FolderEntry::Kind::File) {
            const std::optional<QByteArray> bytes = test::readRegularFile(entry.path);
            // The function returns a value, so a fatal ASSERT would not compile here. The check is
            // recorded and the digest of empty bytes stands in.
            EXPECT_TRUE(bytes.has_value()) << entry.path.toStdString();
            out.insert(relative, QCryptographicHash::hash(bytes.value_or(QByteArray()), QCryptographicHash::Sha256).toHex());
        } else if (entry.kind == test::FolderEntry::Kind::Link) {
            out.insert(relative, QByteArrayLiteral("link"));
        } else if (entry.kind != test::FolderEntry::Kind::Folder) {
            out.insert(relative, QByteArrayLiteral("special"));
        }
    }
    return out;
}

// Creates missing parent folders first. A failed ASSERT leaves only this helper, not the calling
// test. The file is closed, and so flushed, when f goes out of scope.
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
    // Content and length both depend on i, so swapped notes would be noticed: note 12 is "12"
    // repeated 112 times, 224 bytes.
    for (int i = 0; i < 30; ++i)
        write(vault + QStringLiteral("/notes/n%1.json.enc").arg(i), QByteArray::number(i).repeated(100 + i));
    write(vault + QStringLiteral("/attachments/a.bin"), QByteArray(200000, '\x42'));
    // Left out of backups: legacy key copies.
    write(vault + QStringLiteral("/mk.json.bak.20240101"), "old key");
    write(vault + QStringLiteral("/.keyguard/mk.json.pre_rotation"), "older key");

    // The backup folder lies beside the vault, not inside it, so the archive does not appear among
    // the vault's own digests.
    BackupService service(vault, dir.filePath(QStringLiteral("backups")));
    const QString archive = test::wait(service.createBackup());
    const QString target = dir.filePath(QStringLiteral("fresh/Restored"));
    const RestoredVault restored = restoreVaultArchive(archive, target, vault);
    EXPECT_EQ(restored.sourceName.toStdString(), "Notes");

    // Folders are not in the map, so an empty folder that went missing would not be noticed here.
    QMap<QString, QByteArray> expected = digestsUnder(vault);
    expected.remove(QStringLiteral("mk.json.bak.20240101"));
    expected.remove(QStringLiteral(".keyguard/mk.json.pre_rotation"));
    EXPECT_EQ(digestsUnder(target), expected);
    // Of the files written above, 34 remain: three key and index files, 30 notes and one
    // attachment.
    EXPECT_EQ(restored.files, expected.size());
}

} // namespace
} // namespace zd

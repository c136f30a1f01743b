/*
 * Checks restoreVaultArchive on a tiny tmpfs whose size decides whether the last 100-byte file
 * still finds a free page. With 64 KiB the write has to fail with an IoError and leave the disk as
 * it was; with 68 KiB the same archive has to be restored whole. Both tests keep the archive
 * outside the tmpfs, so it uses none of that space, and both skip where a tmpfs cannot be mounted.
 */
#include "services/backup/restore_archive.h"

#include "utils/errors.h"

#include "zip_fixture.h"
#include "support/small_disk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

// A namespace of its own: the unity build puts this file beside others with helpers of the same names.
namespace zd::restore_last_file_test {
namespace {

using test::FixtureEntry;
using test::writeFixtureZip;
using test::pseudoRandom;
using test::snapshot;

using test::SmallDisk;

// One page for the key, fifteen for the filler: a 64 KiB tmpfs is full before the last
// 100 bytes, though the archive's 61,547 bytes pass the free-space reading.
std::vector<FixtureEntry> lastFileDoesNotFit() {
    // With 4 KiB pages, 61,440 bytes fill exactly 15 and mk.json takes one more, which makes 16
    // pages or 64 KiB. The last file needs a seventeenth.
    return {
        {QStringLiteral("Work/mk.json"), QByteArrayLiteral("{\"v\":1}")},
        {QStringLiteral("Work/notes/fill.enc"), pseudoRandom(61440, 3)},
        {QStringLiteral("Work/notes/last.enc"), pseudoRandom(100, 4)},
    };
}

TEST(RestoreOfALastSmallFile, ThatDoesNotFitFailsWithTheTargetUntouched) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("Work.nbk"));
    writeFixtureZip(archive, lastFileDoesNotFit());
    const QString disk = dir.filePath(QStringLiteral("disk"));
    SmallDisk small(disk, QStringLiteral("size=64k"));
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.refusal();
    ASSERT_TRUE(QDir().mkpath(disk + QStringLiteral("/empty")));
    // Taken after the empty folder is made, so one snapshot serves both targets. The second pass
    // also relies on the first having given back its space.
    const auto before = snapshot(disk);
    for (const QString &target : {disk + QStringLiteral("/fresh"), disk + QStringLiteral("/empty")}) {
        try {
            const RestoredVault restored = restoreVaultArchive(archive, target, std::nullopt);
            ADD_FAILURE() << "restored " << restored.files << " files onto a full disk; last.enc holds "
                          << QFileInfo(target + QStringLiteral("/notes/last.enc")).size() << " bytes";
        } catch (const IoError &e) {
            // The path starts with a dot name directly under the disk, not with the target: files
            // are written beside the target first.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("cannot write %1/.").arg(disk))) << e.message().toStdString();
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("/notes/last.enc: No space left on device")))
                << e.message().toStdString();
        } catch (const ZdError &e) {
            ADD_FAILURE() << "failed other than on the write: " << e.message().toStdString();
        }
        EXPECT_EQ(snapshot(disk), before) << target.toStdString();
    }
}

TEST(RestoreOfALastSmallFile, ThatFitsIsRestoredWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("Work.nbk"));
    writeFixtureZip(archive, lastFileDoesNotFit());
    // One page more than the failing case.
    const QString disk = dir.filePath(QStringLiteral("disk"));
    // 68 KiB is 17 pages, just enough for the three files.
    SmallDisk small(disk, QStringLiteral("size=68k"));
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.refusal();
    const QString target = disk + QStringLiteral("/fresh");
    const RestoredVault restored = restoreVaultArchive(archive, target, std::nullopt);
    EXPECT_EQ(restored.files, 3);
    // The snapshot lists the notes folder as an entry with no bytes, so it has four entries while
    // restored.files counts three.
    auto expected = QMap<QString, QByteArray>{{QStringLiteral("mk.json"), QByteArrayLiteral("{\"v\":1}")},
                                              {QStringLiteral("notes"), QByteArray()},
                                              {QStringLiteral("notes/fill.enc"), pseudoRandom(61440, 3)},
                                              {QStringLiteral("notes/last.enc"), pseudoRandom(100, 4)}};
    EXPECT_EQ(snapshot(target), expected);
}

} // namespace
} // namespace zd::restore_last_file_test

/*
 * Checks that restoring a vault archive either unpacks the whole vault or throws and leaves the
 * folders around the target as they were. Archives are built as zip fixtures, often a good vault
 * with one extra bad entry, and handed to the restore with a target folder. Refusals are checked
 * by part of their message and by comparing a snapshot taken before the call with one taken after
 * it. Further tests cover the contents of a good restore, free-space readings, targets that touch
 * the open vault, and small mounted disks that run full.
 */
#include "services/backup/restore_archive.h"
#include "utils/zip/zip_reader.h"

#include "zip_fixture.h"

#include "support/regular_files.h"
#include "support/small_disk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

namespace zd {
namespace {

using test::FixtureEntry;
using test::writeFixtureZip;
using test::pseudoRandom;
using test::snapshot;

// The smallest layout these tests use as a valid vault: one top folder with mk.json directly in
// it. The seeds are fixed, so a second call gives the same bytes and tests can compare against it.
// Pass false to store the bytes uncompressed, which flipByteOf needs.
std::vector<FixtureEntry> goodVault(bool deflate = true) {
    return {
        {QStringLiteral("Work/mk.json"), QByteArrayLiteral("{\"v\":1}"), 0100600, deflate},
        {QStringLiteral("Work/index.json.enc"), pseudoRandom(5000, 1), 0100600, deflate},
        {QStringLiteral("Work/notes/a1.json.enc"), pseudoRandom(3000, 2), 0100600, deflate},
        {QStringLiteral("Work/.keyguard/mk.sealed"), pseudoRandom(64, 3), 0100600, deflate},
    };
}

// Changes a single bit in place, so the file keeps its length and its zip structure and only the
// entry's content is wrong. The needle must occur literally in the file, which holds for stored
// entries but not for deflated ones.
void flipByteOf(const QString &path, const QByteArray &needle, int offsetInNeedle) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray all = f.readAll();
    const qsizetype at = all.indexOf(needle);
    ASSERT_GE(at, 0) << "pattern not stored in the clear";
    all[at + offsetInNeedle] = char(all[at + offsetInNeedle] ^ 0x10);
    f.seek(0);
    f.write(all);
}

// One refused archive: make writes it to the given path, and the limits stay at their defaults
// unless a case sets its own.
struct BadArchiveCase {
    const char *label;
    std::function<void(const QString &path)> make;
    const char *reason; // a part of the refusal text
    VaultArchiveLimits limits = {};
};

class BadArchiveTest : public ::testing::TestWithParam<BadArchiveCase> {};

// Runs each table row against three kinds of target, because each leaves different traces if the
// restore starts work too early: a new folder, a changed empty one, or parents created on the way.
TEST_P(BadArchiveTest, RefusedWholeTargetUntouched) {
    const BadArchiveCase c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("in.nbk"));
    c.make(archive);
    const QString parent = dir.filePath(QStringLiteral("vaults"));
    // The empty folder is one of the targets, and other.txt is a neighbour that must survive, so
    // the snapshot has something to lose.
    ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/empty")));
    QFile keep(parent + QStringLiteral("/other.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("stays");
    keep.close();
    const auto before = snapshot(parent);

    // A new folder, an empty one, and a new folder whose parents do not exist yet.
    for (const QString &target : {parent + QStringLiteral("/fresh"), parent + QStringLiteral("/empty"),
                                  parent + QStringLiteral("/deep/er/fresh")}) {
        try {
            restoreVaultArchive(archive, target, std::nullopt, c.limits);
            // Records the failure without leaving the test, so the remaining targets are still
            // tried.
            ADD_FAILURE() << c.label << ": restored into " << target.toStdString();
        } catch (const RestoreRefusedError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason)))
                << c.label << ": " << e.message().toStdString();
        }
        // Taken of the parent, not the target, so leftover staging folders and newly made parents
        // such as deep/er show up too.
        EXPECT_EQ(snapshot(parent), before) << c.label << " into " << target.toStdString();
    }
    // An entry that climbed out of the vaults folder would land beside it, where the snapshot does
    // not look.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("evil.txt"))));
}

// Returns a writer for the table to call later with a path. The entries are captured by copy,
// since the list passed in is gone by then.
std::function<void(const QString &)> zipOf(std::vector<FixtureEntry> entries) {
    return [entries](const QString &path) { writeFixtureZip(path, entries); };
}

// Adds one entry to an otherwise valid vault, so a refusal can only come from that entry.
std::vector<FixtureEntry> goodPlus(FixtureEntry extra) {
    auto entries = goodVault();
    entries.push_back(std::move(extra));
    return entries;
}

// Filled by position, so the values depend on the field order of the limits. The good vault alone
// holds 7 + 5000 + 3000 + 64 = 8071 bytes, more than the 6000 set here, even before the case adds
// 2000.
const VaultArchiveLimits kTinyTotal = {1'000'000, 6000, 100, 1024 * 1024};

INSTANTIATE_TEST_SUITE_P(
    Table, BadArchiveTest,
    ::testing::Values(
        BadArchiveCase{"truncated",
                       [](const QString &p) {
                           writeFixtureZip(p, goodVault());
                           QFile f(p);
                           // A zip keeps its directory at the end, so cutting off the second half
                           // removes the list of entries.
                           f.resize(f.size() / 2);
                       },
                       "not a readable vault archive"},
        BadArchiveCase{"bit flipped in a stored entry",
                       [](const QString &p) {
                           // Stored, not deflated, so the random bytes can be found. The flip hits
                           // byte 1007 of the note: the slice starts at 1000 and the offset is 7.
                           // The size still fits, so only the checksum can tell.
                           writeFixtureZip(p, goodVault(false));
                           flipByteOf(p, pseudoRandom(3000, 2).mid(1000, 32), 7);
                       },
                       "damaged"},
        BadArchiveCase{"bit flipped in a deflated entry",
                       [](const QString &p) {
                           auto entries = goodVault();
                           QByteArray text;
                           // The numbers vary from line to line, so the text does not shrink to
                           // almost nothing and the compressed stream is long enough to be hit
                           // inside.
                           for (int i = 0; text.size() < 20000; ++i)
                               text += "line " + QByteArray::number(i * 7919 % 1000) + " of the note\n";
                           entries.push_back({QStringLiteral("Work/text.md"), text, 0100600, true});
                           writeFixtureZip(p, entries);
                           QFile f(p);
                           ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                           // The first match of the name is the one in the local header, as the
                           // directory at the end repeats it later. The name has 12 characters, so
                           // the offset below skips it and 64 bytes more.
                           QByteArray all = f.readAll();
                           // Well inside the compressed stream that follows the local header.
                           const qsizetype at = all.indexOf("Work/text.md") + 12 + 64;
                           all[at] = char(all[at] ^ 0x01);
                           f.seek(0);
                           f.write(all);
                       },
                       "damaged"},
        BadArchiveCase{"parent step inside", zipOf(goodPlus({QStringLiteral("Work/../evil.txt"), "x"})), "climbs out"},
        BadArchiveCase{"parent step at the top", zipOf(goodPlus({QStringLiteral("../evil.txt"), "x"})), "climbs out"},
        BadArchiveCase{"backslash parent step", zipOf(goodPlus({QStringLiteral("Work\\..\\..\\evil.txt"), "x"})),
                       "climbs out"},
        BadArchiveCase{"absolute", zipOf(goodPlus({QStringLiteral("/tmp/evil.txt"), "x"})), "absolute"},
        BadArchiveCase{"drive letter", zipOf(goodPlus({QStringLiteral("C:/evil.txt"), "x"})), "absolute"},
        BadArchiveCase{"symbolic link", zipOf(goodPlus({QStringLiteral("Work/link"), "/etc/passwd", 0120777})),
                       "link"},
        BadArchiveCase{"fifo", zipOf(goodPlus({QStringLiteral("Work/pipe"), "", 0010600})), "link or special"},
        BadArchiveCase{"reparse point", zipOf(goodPlus({QStringLiteral("Work/junction"), "x", 0, true, {}, 0x400})),
                       "link"},
        BadArchiveCase{"two top folders", zipOf(goodPlus({QStringLiteral("Other/x.txt"), "x"})),
                       "more than one top folder"},
        BadArchiveCase{"file at the top level", zipOf(goodPlus({QStringLiteral("loose.txt"), "x"})),
                       "outside its vault folder"},
        BadArchiveCase{"no mk.json",
                       zipOf({{QStringLiteral("Work/index.json.enc"), pseudoRandom(100, 4)},
                              {QStringLiteral("Work/sub/mk.json"), "{}"}}),
                       "mk.json"},
        BadArchiveCase{"empty archive", zipOf({}), "not a readable vault archive"},
        BadArchiveCase{"entry twice", zipOf(goodPlus({QStringLiteral("Work/mk.json"), "{\"v\":2}"})), "twice"},
        BadArchiveCase{"empty component", zipOf(goodPlus({QStringLiteral("Work//x"), "x"})), "unsafe"},
        BadArchiveCase{"bad top folder", zipOf({{QStringLiteral("W*rk/mk.json"), "{}"}}), "valid folder name"},
        BadArchiveCase{"zip bomb", zipOf(goodPlus({QStringLiteral("Work/big.bin"), QByteArray(64 * 1024 * 1024, 0)})),
                       "inflates far beyond"},
        BadArchiveCase{"over the total limit", zipOf(goodPlus({QStringLiteral("Work/more.bin"), pseudoRandom(2000, 9)})),
                       "inflates to more than", kTinyTotal},
        BadArchiveCase{"not a zip",
                       [](const QString &p) {
                           QFile f(p);
                           ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                           // Starts with the signature of a zip entry but has no directory behind
                           // it, so a look at the first four bytes is not enough to accept it.
                           f.write(QByteArray("PK\x03\x04", 4) + pseudoRandom(500, 5));
                       },
                       "not a readable vault archive"}),
    [](const ::testing::TestParamInfo<BadArchiveCase> &info) {
        // Test names may hold only letters, digits and underscores, so "no mk.json" becomes
        // no_mk_json. Two labels that differ only in other characters would clash.
        std::string name;
        for (const char *p = info.param.label; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The plan refuses what the unpacking would refuse, so a restore stops before it stages
// anything: a name below the top folder shaped like a drive is one.
TEST(RestorePlan, ANameThatReadsAsADriveIsRefusedByThePlan) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("in.nbk"));
    // The inner call builds the writer and the second pair of brackets runs it. Without the top
    // folder the name is g:evil.sealed, which starts like a drive.
    zipOf(goodPlus({QStringLiteral("Work/g:evil.sealed"), "x"}))(archive);
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    try {
        // The plan is called directly, so no unpacking step can be the one that refuses.
        ZipReader zip(&file);
        (void)planVaultArchive(zip, VaultArchiveLimits());
        FAIL() << "the plan took the entry";
    } catch (const ZdError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("unsafe entry"))) << e.what();
    }
}

// Gives each test its own temporary folder with a freshly written good archive in it.
class RestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_archive = m_dir.filePath(QStringLiteral("Work_20240305T102030000Z.nbk"));
        writeFixtureZip(m_archive, goodVault());
    }
    QString path(const QString &rel) const { return m_dir.filePath(rel); }
    QTemporaryDir m_dir;
    QString m_archive;
};

TEST_F(RestoreTest, UnpacksWithoutTheTopFolderWithLocalTimesAndNoStagingLeft) {
    const QString target = path(QStringLiteral("vaults/Restored"));
    const RestoredVault restored = restoreVaultArchive(m_archive, target, std::nullopt);
    EXPECT_EQ(restored.folder.toStdString(), target.toStdString());
    EXPECT_EQ(restored.sourceName.toStdString(), "Work");
    EXPECT_EQ(restored.files, 4);
    QMap<QString, QByteArray> expected;
    // Cuts the five characters of "Work/", because the target folder takes the place of the top
    // folder.
    for (const FixtureEntry &e : goodVault())
        expected.insert(e.name.mid(5), e.bytes);
    QMap<QString, QByteArray> files;
    // The snapshot may list folders as well, so only plain files are kept for the comparison.
    // Comparing whole maps catches extra files as well as missing ones.
    const auto all = snapshot(target);
    for (auto it = all.begin(); it != all.end(); ++it)
        if (QFileInfo(target + u'/' + it.key()).isFile())
            files.insert(it.key(), it.value());
    EXPECT_EQ(files, expected);
    // The archive's times are local times.
    const QDateTime written(QDate(2024, 3, 5), QTime(10, 20, 30));
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/notes/a1.json.enc")).lastModified().toMSecsSinceEpoch(),
              written.toMSecsSinceEpoch());
    // Hidden entries are listed too, so a staging folder left next to the target would be seen.
    EXPECT_EQ(QDir(path(QStringLiteral("vaults"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Restored")});
}

// A target that already exists is accepted as long as it is empty, and the hidden .keyguard folder
// must arrive like the others.
TEST_F(RestoreTest, AnEmptyFolderReceivesTheVault) {
    const QString target = path(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(target));
    restoreVaultArchive(m_archive, target, std::nullopt);
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/mk.json")).isFile());
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/.keyguard/mk.sealed")).isFile());
}

// The free space the restore reads at the target: a known shortage refuses, an unreadable
// reading lets the restore go on.
qint64 goodVaultBytes() {
    // Counts the unpacked sizes, not the size of the archive: 7 + 5000 + 3000 + 64 = 8071 bytes.
    qint64 total = 0;
    for (const FixtureEntry &e : goodVault())
        total += e.bytes.size();
    return total;
}

TEST_F(RestoreTest, AKnownShortageOfFreeSpaceRefusesAndLeavesTheTargetAlone) {
    const QString parent = path(QStringLiteral("vaults"));
    ASSERT_TRUE(QDir().mkpath(parent));
    const auto before = snapshot(parent);
    QStringList askedAt;
    VaultArchiveLimits limits;
    // Stands in for the disk: it notes which path was asked about and answers 8070, one byte less
    // than the 8071 needed.
    limits.freeBytes = [&askedAt](const QString &at) -> std::optional<qint64> {
        askedAt.append(at);
        return goodVaultBytes() - 1;
    };
    try {
        restoreVaultArchive(m_archive, parent + QStringLiteral("/deep/Restored"), std::nullopt, limits);
        ADD_FAILURE() << "restored onto a disk one byte short";
    } catch (const RestoreRefusedError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("the archive needs %1 bytes, the disk has %2 free")
                                   .arg(goodVaultBytes()).arg(goodVaultBytes() - 1));
    }
    // The folder named deep did not exist before, so it must not be left behind by the refusal.
    EXPECT_EQ(snapshot(parent), before);
    // Exactly one reading, at the folder that will hold the target, since another path could lie
    // on another disk.
    EXPECT_EQ(askedAt, QStringList{parent + QStringLiteral("/deep")}) << "read where the target is made";
    // Just enough room is room enough.
    limits.freeBytes = [](const QString &) -> std::optional<qint64> { return goodVaultBytes(); };
    EXPECT_EQ(restoreVaultArchive(m_archive, parent + QStringLiteral("/Restored"), std::nullopt, limits).files, 4);
}

TEST_F(RestoreTest, AnUnreadableFreeSpaceReadingIsLoggedAndTheRestoreGoesOn) {
    VaultArchiveLimits limits;
    limits.freeBytes = [](const QString &) -> std::optional<qint64> { return std::nullopt; };
    static QStringList warnings;
    warnings.clear();
    // Static because the handler below must convert to a plain function pointer, which a capturing
    // lambda cannot do. It stays null until the install call returns, hence the check before
    // passing a message on.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (type == QtWarningMsg)
            warnings.append(message);
        if (previous)
            previous(type, context, message);
    });
    const QString target = path(QStringLiteral("vaults/Restored"));
    std::optional<RestoredVault> restored;
    // The exception is caught here so that the previous handler is put back before an assertion
    // can end the test.
    try {
        restored = restoreVaultArchive(m_archive, target, std::nullopt, limits);
    } catch (const ZdError &e) {
        ADD_FAILURE() << "refused: " << e.message().toStdString();
    }
    qInstallMessageHandler(previous);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->files, 4);
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/mk.json")).isFile());
    // One warning for the whole restore, not one for each file.
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("free space unknown"))) << warnings.front().toStdString();
}

// One refused target. The function may create folders, files or links under the root before it
// answers the path to restore into.
struct TargetCase {
    const char *label;
    std::function<QString(const QString &root, const QString &vault)> make; // answers the target
    const char *reason;
};

class RefusedTargetTest : public ::testing::TestWithParam<TargetCase> {};

// The restore gets the open vault's path as its third argument and must keep away from it, by
// whatever path the target reaches it.
TEST_P(RefusedTargetTest, RefusedAndUntouched) {
    const TargetCase c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("in.nbk"));
    writeFixtureZip(archive, goodVault());
    const QString root = dir.filePath(QStringLiteral("root"));
    const QString vault = root + QStringLiteral("/Open");
    ASSERT_TRUE(QDir().mkpath(vault + QStringLiteral("/notes")));
    QFile mk(vault + QStringLiteral("/mk.json"));
    ASSERT_TRUE(mk.open(QIODevice::WriteOnly));
    mk.write("{\"open\":true}");
    mk.close();
    // Runs before the snapshot, so the links and folders a case creates belong to the expected
    // state.
    const QString target = c.make(root, vault);
    const auto before = snapshot(root);
    try {
        restoreVaultArchive(archive, target, vault);
        ADD_FAILURE() << c.label << ": restored";
    } catch (const RestoreRefusedError &e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << c.label << ": " << e.message().toStdString();
    }
    EXPECT_EQ(snapshot(root), before) << c.label;
}

// Most rows reach the open vault by another route, so comparing the paths as text would miss them.
// The first row ends in notes/.. and means the vault itself. The last row is the folder that
// contains the vault: it is not empty either, but the refusal must name the open vault.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedTargetTest,
    ::testing::Values(
        TargetCase{"open vault (empty of notes)",
                   [](const QString &, const QString &vault) { return vault + QStringLiteral("/notes/.."); },
                   "open vault"},
        TargetCase{"empty folder inside the open vault",
                   [](const QString &, const QString &vault) { return vault + QStringLiteral("/notes"); },
                   "open vault"},
        TargetCase{"new folder inside the open vault",
                   [](const QString &, const QString &vault) { return vault + QStringLiteral("/new/one"); },
                   "open vault"},
        TargetCase{"link to the open vault's empty folder",
                   [](const QString &root, const QString &vault) {
                       // By name the alias lies outside the vault; only following the link shows
                       // that it leads inside.
                       QFile::link(vault + QStringLiteral("/notes"), root + QStringLiteral("/alias"));
                       return root + QStringLiteral("/alias");
                   },
                   "open vault"},
        TargetCase{"link to an unrelated empty folder",
                   [](const QString &root, const QString &) {
                       QDir().mkpath(root + QStringLiteral("/elsewhere"));
                       // The linked folder is empty and has nothing to do with the vault, yet a
                       // target that is itself a link is still refused.
                       QFile::link(root + QStringLiteral("/elsewhere"), root + QStringLiteral("/alias"));
                       return root + QStringLiteral("/alias");
                   },
                   "link"},
        TargetCase{"path through a link into the open vault",
                   [](const QString &root, const QString &vault) {
                       // Here the link is the parent, and the target does not exist yet, so the
                       // existing part of the path has to be resolved.
                       QFile::link(vault, root + QStringLiteral("/via"));
                       return root + QStringLiteral("/via/fresh");
                   },
                   "open vault"},
        TargetCase{"non-empty folder",
                   [](const QString &root, const QString &) {
                       QDir().mkpath(root + QStringLiteral("/full"));
                       // A listing that leaves out hidden files would take this folder for empty.
                       QFile f(root + QStringLiteral("/full/.hidden"));
                       f.open(QIODevice::WriteOnly);
                       return root + QStringLiteral("/full");
                   },
                   "not empty"},
        TargetCase{"a file",
                   [](const QString &root, const QString &) {
                       QFile f(root + QStringLiteral("/plain"));
                       // Opening for writing is enough to create the empty file.
                       f.open(QIODevice::WriteOnly);
                       return root + QStringLiteral("/plain");
                   },
                   "not a folder"},
        TargetCase{"the open vault's parent",
                   [](const QString &root, const QString &) { return root; }, "open vault"}),
    [](const ::testing::TestParamInfo<TargetCase> &info) {
        std::string name;
        for (const char *p = info.param.label; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(DosLocalTime, ReadsTheFieldsAsLocalTime) {
    // 2024-03-05 10:20:30: date (44 << 9 | 3 << 5 | 5), time (10 << 11 | 20 << 5 | 15).
    const quint32 dos = (quint32((44 << 9) | (3 << 5) | 5) << 16) | quint32((10 << 11) | (20 << 5) | 15);
    const std::optional<qint64> ms = dosLocalTimeMs(dos);
    ASSERT_TRUE(ms.has_value());
    EXPECT_EQ(*ms, QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)).toMSecsSinceEpoch());
    // Zero would mean month 0 and day 0, which is no date, so there is no value instead of a wrong
    // time.
    EXPECT_FALSE(dosLocalTimeMs(0).has_value());
}

} // namespace
} // namespace zd

namespace zd {
namespace {

using test::SmallDisk;

// Uses real small file systems to fail at two different points: the first has too few bytes, which
// the free-space check sees beforehand, and the second has bytes enough but runs out of inodes
// while files are being created.
TEST(RestoreOnAFullDisk, RefusedOrFailedCleanlyWithTheTargetUntouched) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("in.nbk"));
    auto entries = goodVault();
    // Twenty files of 20000 bytes bring the vault to 408071 bytes in 24 files, far over 64 KiB and
    // over 12 inodes, but well under 8 MiB.
    for (int i = 0; i < 20; ++i)
        entries.push_back({QStringLiteral("Work/notes/n%1.enc").arg(i), pseudoRandom(20000, 100 + i)});
    writeFixtureZip(archive, entries);
    struct DiskCase {
        const char *label, *options, *reason;
    };
    for (const DiskCase c : {DiskCase{"too little space", "size=64k", "free"},
                             DiskCase{"too few files", "size=8m,nr_inodes=12", "cannot"}}) {
        const QString disk = dir.filePath(QStringLiteral("disk"));
        // Lives inside the loop body, so it is destroyed before the next case uses the same path.
        SmallDisk small(disk, QString::fromLatin1(c.options));
        if (!small.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here";
        QDir().mkpath(disk + QStringLiteral("/empty"));
        const auto before = snapshot(disk);
        for (const QString &target : {disk + QStringLiteral("/fresh"), disk + QStringLiteral("/empty")}) {
            try {
                restoreVaultArchive(archive, target, std::nullopt);
                ADD_FAILURE() << c.label << ": restored";
            } catch (const ZdError &e) {
                EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.reason))) << c.label << ": " << e.message().toStdString();
            }
            // In the inode case some files may already have been written, so this also checks that
            // they are cleared away.
            EXPECT_EQ(snapshot(disk), before) << c.label;
        }
    }
}

// The same small disk as above, but with the reading unavailable: the early check cannot refuse,
// so the shortage first shows when a write fails.
TEST(RestoreOnAFullDisk, AnUnreadableReadingFailsOnTheWriteWithTheTargetUntouched) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("in.nbk"));
    auto entries = goodVault();
    for (int i = 0; i < 20; ++i)
        entries.push_back({QStringLiteral("Work/notes/n%1.enc").arg(i), pseudoRandom(20000, 100 + i)});
    writeFixtureZip(archive, entries);
    const QString disk = dir.filePath(QStringLiteral("disk"));
    SmallDisk small(disk, QStringLiteral("size=64k"));
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    QDir().mkpath(disk + QStringLiteral("/empty"));
    const auto before = snapshot(disk);
    VaultArchiveLimits limits;
    limits.freeBytes = [](const QString &) -> std::optional<qint64> { return std::nullopt; };
    for (const QString &target : {disk + QStringLiteral("/fresh"), disk + QStringLiteral("/empty")}) {
        try {
            restoreVaultArchive(archive, target, std::nullopt, limits);
            ADD_FAILURE() << "restored 400 kB onto a 64 kB disk";
        } catch (const IoError &e) {
            // The failing path starts with a dot directly under the disk, so the unpacking goes to
            // a hidden name beside the target and not into it.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("cannot write %1/.").arg(disk))) << e.message().toStdString();
            EXPECT_TRUE(e.message().endsWith(QStringLiteral(": No space left on device"))) << e.message().toStdString();
        }
        // Whatever was written before the disk ran full must be gone, and the empty target must
        // still be there.
        EXPECT_EQ(snapshot(disk), before) << target.toStdString();
    }
}

} // namespace
} // namespace zd

// The backup service: archive names, what an archive holds and in which order, the folders it
// refuses, that a failed backup leaves nothing behind, and pruning.
#include "backup_fixture.h"
#include "services/backup/backup_archive.h"
#include "services/backup/backup_scheduler.h"
#include "services/backup/backup_service.h"
#include "services/vault/auto_lock_activity.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <sys/mount.h>
#include <unistd.h>

using namespace zd;
using namespace zd::test;

namespace {

// The service is taken by value, so its copy lives in the coroutine's frame until the task ends;
// callers may therefore pass a temporary. Hooks set on the caller's object must travel with that
// copy to take effect.
QCoro::Task<QString> backupOf(BackupService service) {
    const QString archive = co_await service.createBackup();
    co_return archive;
}

// Drives the coroutine to its end under a 30 second limit. An error thrown inside the backup comes
// out of this call, which is what backupError relies on.
QString runBackup(const BackupService &service) { return wait(backupOf(service), std::chrono::seconds(30)); }

// Turns a failed backup into its message so that tests can search the text. An empty result means
// that no ZdError was thrown, so a test that looks for a phrase also fails when the backup wrongly
// succeeds. Exceptions of other types pass through and fail the test themselves.
QString backupError(const BackupService &service) {
    try {
        runBackup(service);
    } catch (const ZdError &e) {
        return e.message();
    }
    return QString();
}

// Keeps the order of the entries, since the test that expects the key files last compares
// positions and not just names.
QStringList namesOf(const QList<std::pair<QString, QByteArray>> &entries) {
    QStringList out;
    for (const auto &[name, bytes] : entries)
        out.append(name);
    return out;
}

// One day is 86,400,000 ms. Forty days make 3,456,000,000, which does not fit a 32-bit int, so the
// constant and the products built on it are 64-bit.
constexpr qint64 kServiceTestDay = 24LL * 3600 * 1000;

} // namespace

// A stamp is passed in microseconds: milliseconds times 1000 plus the extra part. The last three
// digits are written when they are not zero, so 089 ms with 12 µs gives 089012, with 1 µs it would
// end in 001, and with 0 µs the name stops at 089.
TEST(BackupNames, StampsAndArchiveNames) {
    struct Case {
        const char *at;
        int micros;
        const char *name;
    } cases[] = {
        {"2025-03-04T05:06:07.089Z", 12, "Work_20250304T050607089012Z.nbk"},
        {"2025-03-04T05:06:07.089Z", 0, "Work_20250304T050607089Z.nbk"},
        {"1999-12-31T23:59:59.000Z", 1, "Work_19991231T235959000001Z.nbk"},
    };
    for (const Case &c : cases) {
        // The trailing Z makes Qt read the time as UTC, so the expected names hold in whatever
        // time zone the test machine runs.
        const qint64 ms = QDateTime::fromString(QString::fromLatin1(c.at), Qt::ISODateWithMs).toMSecsSinceEpoch();
        EXPECT_EQ(backupArchiveName(QStringLiteral("Work"), ms * 1000 + c.micros), QString::fromLatin1(c.name)) << c.at;
    }
}

// What follows the vault's name must be an underscore and a complete stamp with 9 or 12 digits
// after the T. Testing for the prefix "Notes_" alone would also claim the archives of "Notes_old",
// and pruning one vault would then delete another vault's backups.
TEST(BackupNames, ArchivesOfOneVaultOnly) {
    struct Case {
        const char *file;
        const char *vault;
        bool mine;
    } cases[] = {
        {"Notes_20250304T050607089Z.nbk", "Notes", true},
        {"Notes_20250304T050607089012Z.nbk", "Notes", true},
        {"Notes_old_20250304T050607089Z.nbk", "Notes", false},
        {"Notes_old_20250304T050607089Z.nbk", "Notes_old", true},
        {"Notes2_20250304T050607089Z.nbk", "Notes", false},
        {".Notes_20250304T050607089Z.nbk.part", "Notes", false},
        {"Notes_20250304T050607089Z.nbk.part", "Notes", false},
        {"Notes_20250304T0506070Z.nbk", "Notes", false},
        {"Notes_backup.nbk", "Notes", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isBackupArchiveOf(QString::fromLatin1(c.file), QString::fromLatin1(c.vault)), c.mine) << c.file;
}

TEST(BackupNames, LegacyKeyCopiesAndWholeComponents) {
    // The match is on the whole path relative to the vault: a numbered copy counts at the top or
    // directly in .keyguard, a pre_rotation copy just in .keyguard. The same names deeper down, or
    // with nothing after "bak.", are ordinary files and must be archived.
    struct Legacy {
        const char *rel;
        bool legacy;
    } legacy[] = {
        {"mk.json.bak.1", true},          {".keyguard/mk.json.pre_rotation", true},
        {".keyguard/mk.json.bak.2", true}, {"mk.json.bak.", false},
        {"notes/mk.json.bak.1", false},    {"mk.json.pre_rotation", false},
        {"mk.json", false},                {"a/.keyguard/mk.json.bak.1", false},
    };
    for (const Legacy &c : legacy)
        EXPECT_EQ(isLegacyMkCopyRelPath(QString::fromLatin1(c.rel)), c.legacy) << c.rel;

    // Folders are compared component by component. "/a/Notes2" starts with the text "/a/Notes" but
    // is not inside it, a slash at the end of the folder changes nothing, and the root holds every
    // absolute path.
    struct Inside {
        const char *path;
        const char *folder;
        bool inside;
    } inside[] = {
        {"/a/Notes", "/a/Notes", true},   {"/a/Notes/x", "/a/Notes", true}, {"/a/Notes2", "/a/Notes", false},
        {"/a/Notes2/x", "/a/Notes", false}, {"/a/Notes/x", "/a/Notes/", true}, {"/a", "/a/Notes", false},
        {"/x", "/", true},
    };
    for (const Inside &c : inside)
        EXPECT_EQ(pathIsSameOrInside(QString::fromLatin1(c.path), QString::fromLatin1(c.folder)), c.inside)
            << c.path << " in " << c.folder;
}

TEST(BackupService, ClampsItsNumbers) {
    // Out-of-range options are brought to the nearest allowed value and do not raise an error:
    // level 12 becomes 9, level -1 becomes 0, and a count of -5 becomes 0.
    struct Case {
        int level, count, storedLevel, storedCount;
    } cases[] = {{12, -5, 9, 0}, {-1, 3, 0, 3}, {6, 0, 6, 0}};
    for (const Case &c : cases) {
        BackupOptions o;
        o.zipLevel = c.level;
        o.maxCount = c.count;
        // The two paths need not exist, because the test reads back the stored numbers and runs no
        // backup.
        const BackupService s(QStringLiteral("/v"), QStringLiteral("/b"), o);
        EXPECT_EQ(s.zipLevel(), c.storedLevel);
        EXPECT_EQ(s.maxCount(), c.storedCount);
    }
}

TEST(BackupService, ArchivesEveryFileUnderTheVaultNameKeysLast) {
    QTemporaryDir root;
    const QString vault = root.filePath(QStringLiteral("Work"));
    // The map holds each file's contents under its path relative to the vault. It serves as the
    // expected result, so whatever is written below without being added to it must be missing from
    // the archive.
    QMap<QString, QByteArray> files = makeVault(vault);
    // Left out: legacy key copies, a link, and a backups folder inside the vault.
    writeFile(QDir(vault).filePath(QStringLiteral("mk.json.bak.1")), "old key");
    writeFile(QDir(vault).filePath(QStringLiteral(".keyguard/mk.json.pre_rotation")), "old key");
    // Kept: names that only look like legacy copies.
    for (const char *rel : {"mk.json.bak.", "notes/mk.json.bak.1", "mk.json.pre_rotation"}) {
        // These go into the expected map as well as onto the disk. A filter for legacy copies that
        // matched too loosely would lose them, and the comparison of the maps would show it.
        files.insert(QString::fromLatin1(rel), QByteArray("kept ") + rel);
        writeFile(QDir(vault).filePath(QString::fromLatin1(rel)), QByteArray("kept ") + rel);
    }
    ASSERT_TRUE(QFile::link(QDir(vault).filePath(QStringLiteral("mk.json")), QDir(vault).filePath(QStringLiteral("link.json"))));
    // A backups folder inside the vault is allowed, unlike one that is or holds the vault. Its
    // contents must be skipped, or each backup would pack all the earlier ones.
    const QString backups = QDir(vault).filePath(QStringLiteral("backups"));
    writeFile(QDir(backups).filePath(QStringLiteral("older.txt")), "not archived");
    const QString temp = root.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    BackupOptions options;
    // A temp folder of the test's own makes it possible to check afterwards that the part file is
    // gone.
    options.tempDir = temp;

    const QString archive = runBackup(BackupService(vault, backups, options));

    EXPECT_TRUE(isBackupArchiveOf(QFileInfo(archive).fileName(), QStringLiteral("Work")));
    // The returned path is compared in canonical form, so the test also holds where the system's
    // temp folder is itself reached through a link.
    EXPECT_EQ(QFileInfo(archive).absolutePath(), QFileInfo(backups).canonicalFilePath());
    // The archive contains the vault's key files, so neither the group nor other users may read
    // it.
    EXPECT_EQ(QFileInfo(archive).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    const auto entries = readArchive(archive);
    // Going through a map drops the order, so this comparison is about names and contents; the
    // order is checked separately on the list.
    QMap<QString, QByteArray> archived;
    for (const auto &[name, bytes] : entries)
        archived.insert(name, bytes);
    QMap<QString, QByteArray> expected;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        expected.insert(QStringLiteral("Work/") + it.key(), it.value());
    EXPECT_EQ(archived, expected);
    // The index and then the key files come last.
    const QStringList names = namesOf(entries);
    // This must be an ASSERT: with fewer than four names the index size() - 4 below would be
    // negative.
    ASSERT_GE(names.size(), 4);
    EXPECT_EQ(names[names.size() - 4], QStringLiteral("Work/index.json.enc"));
    EXPECT_EQ(names.mid(names.size() - 3),
              (QStringList{QStringLiteral("Work/.keyguard/mk.sealed"), QStringLiteral("Work/.keyguard/vault.dek.sealed"),
                           QStringLiteral("Work/mk.json")}));
    // Nothing but the archive is left: no part file, no hidden copy.
    EXPECT_EQ(filesBelow(temp), QStringList());
    EXPECT_EQ(filesBelow(backups), (QStringList{QFileInfo(archive).fileName(), QStringLiteral("older.txt")}));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    // The check with an independent ZIP reader runs where the tool is installed and is passed over
    // elsewhere. With -t unzip reads every entry and compares its CRC; exit code 0 means that it
    // found nothing wrong.
    if (!unzip.isEmpty()) {
        QProcess p;
        p.start(unzip, {QStringLiteral("-tq"), archive});
        ASSERT_TRUE(p.waitForFinished(30'000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    }
    // Each entry is recorded as a regular Unix file, so that a reader tells links apart.
    const QString zipinfo = QStandardPaths::findExecutable(QStringLiteral("zipinfo"));
    if (!zipinfo.isEmpty()) {
        QProcess p;
        p.start(zipinfo, {QStringLiteral("-s"), archive});
        ASSERT_TRUE(p.waitForFinished(30'000));
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
        int listed = 0;
        for (const QString &line : lines) {
            // The space before "Work/" picks the rows that list an entry and skips the summary.
            // The archive's own path has a slash before "Work", so it does not match.
            if (!line.contains(QStringLiteral(" Work/")))
                continue;
            ++listed;
            // The first character of a row is the file type: "-" for a regular file, where a link
            // would show "l". "unx" says that the attributes were recorded as Unix ones.
            EXPECT_TRUE(line.startsWith(u'-') && line.contains(QStringLiteral(" unx "))) << line.toStdString();
        }
        // Without this count the loop would pass even if the filter matched no row at all.
        EXPECT_EQ(listed, entries.size());
    }
}

TEST(BackupService, StoresAtLevelZeroAndCompressesText) {
    QTemporaryDir root;
    const QString vault = root.filePath(QStringLiteral("V"));
    writeFile(QDir(vault).filePath(QStringLiteral("mk.json")), "{}");
    writeFile(QDir(vault).filePath(QStringLiteral("notes/a.json.enc")), QByteArray(100'000, 'a'));
    // Larger than what is packed in one piece: streamed through the writer.
    // Larger than what is packed in one piece: compressed in pieces that continue each other.
    QByteArray big = randomBytes(3'000'000, 3) + QByteArray(1'500'000, 'z');
    for (int i = 0; i < 40'000; ++i)
        big += "a line of text repeated in the file " + QByteArray::number(i % 97) + '\n';
    writeFile(QDir(vault).filePath(QStringLiteral("attachments/big.enc")), big);
    for (int level : {0, 6}) {
        BackupOptions o;
        // Each level writes to a backups folder of its own, b0 or b6.
        o.zipLevel = level;
        const QString archive = runBackup(BackupService(vault, root.filePath(QStringLiteral("b%1").arg(level)), o));
        const auto entries = readArchive(archive);
        ASSERT_EQ(entries.size(), 3);
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto &e) {
            return e.first == QStringLiteral("V/attachments/big.enc") && e.second == big;
        })) << "level " << level;
        // The archive is opened again at the level of its headers, because readArchive gives back
        // the unpacked contents and cannot show how an entry was stored.
        QuaZip zip(archive);
        ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
        ASSERT_TRUE(zip.setCurrentFile(QStringLiteral("V/notes/a.json.enc")));
        QuaZipFileInfo64 info;
        ASSERT_TRUE(zip.getCurrentFileInfo(&info));
        // In the ZIP format method 0 is stored and method 8 is deflate. Level 0 must be recorded
        // as stored, not as deflate without compression.
        EXPECT_EQ(info.method, level == 0 ? 0 : 8);
        EXPECT_EQ(info.uncompressedSize, 100'000u);
        if (level > 0) {
            // 100,000 equal bytes deflate to a few hundred bytes at most, so the limit of 1,000
            // leaves plenty of room.
            EXPECT_LT(info.compressedSize, 1'000u);
        }
        ASSERT_TRUE(zip.setCurrentFile(QStringLiteral("V/attachments/big.enc")));
        ASSERT_TRUE(zip.getCurrentFileInfo(&info));
        EXPECT_EQ(info.uncompressedSize, quint64(big.size()));
        if (level > 0) {
            // The run of 'z' alone can save nearly 1,500,000 bytes while the random part saves
            // almost nothing. Asking for more than 1,400,000 saved shows that the large file was
            // really compressed, with slack for the overhead of the pieces.
            EXPECT_LT(info.compressedSize, quint64(big.size()) - 1'400'000u);
        }
    }
}

namespace {

// Bytes that look random but are the same on every run.
QByteArray seededBytes(qsizetype n, quint32 seed) {
    // A fixed seed gives the same sequence on each run. The digests below were taken over exactly
    // these bytes, so a change to the generator, the seeds or the loops here makes them all
    // invalid.
    QRandomGenerator gen(seed);
    // The buffer may start uninitialized because the two loops together write every byte of it.
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i + 4 <= n; i += 4) {
        const quint32 v = gen.generate();
        std::memcpy(out.data() + i, &v, 4);
    }
    // Fills the 0 to 3 bytes left over when n is not a multiple of 4. For n = 4,194,305 the first
    // loop ends at 4,194,304 and one byte remains for this one.
    for (qsizetype i = n - n % 4; i < n; ++i)
        out[i] = char(i);
    return out;
}

// The SHA-256 of every entry as stored: name, method, CRC, size and the compressed bytes.
std::string storedEntriesDigest(const QString &archive) {
    // Entries are hashed in the order of the archive's directory, so a changed order changes the
    // digest too. Entry times and the archive's own name stay out, since they differ from run to
    // run.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QuaZip zip(archive);
    // ASSERT macros need a function that returns void, so a failure is recorded by hand here and
    // an empty string returned, which equals none of the expected digests.
    if (!zip.open(QuaZip::mdUnzip)) {
        ADD_FAILURE() << "not a ZIP archive: " << archive.toStdString();
        return {};
    }
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        EXPECT_TRUE(zip.getCurrentFileInfo(&info));
        QuaZipFile entry(&zip);
        int method = 0, level = 0;
        // The last argument asks for raw access: the bytes come as they lie in the archive,
        // without being inflated. That is what lets the digest notice a change in the compressed
        // stream even when the contents still unpack correctly.
        if (!entry.open(QIODevice::ReadOnly, &method, &level, true)) {
            ADD_FAILURE() << "cannot open " << info.name.toStdString();
            return {};
        }
        hash.addData(info.name.toUtf8() + '\n' + QByteArray::number(method) + ' ' + QByteArray::number(info.crc) + ' ' +
                     QByteArray::number(info.uncompressedSize) + '\n');
        hash.addData(entry.readAll());
        entry.close();
    }
    return hash.result().toHex().toStdString();
}

} // namespace

// Large files are compressed in slices side by side, several files at once; what the archive
// stores for each entry stays what it was when the files were compressed one after another
// (digests taken from that writer on this vault).
TEST(BackupService, LargeFilesArchiveToTheSameBytesAsBefore) {
    QTemporaryDir root;
    const QString vault = root.filePath(QStringLiteral("V"));
    writeFile(QDir(vault).filePath(QStringLiteral("mk.json")), "{}");
    // Small files of differing sizes: n00 has 18 × 50 + 1 = 901 bytes and n39 has 18 × 89 + 2 =
    // 1,604. The padded number keeps their names in numeric order.
    for (int i = 0; i < 40; ++i)
        writeFile(QDir(vault).filePath(QStringLiteral("notes/n%1.json.enc").arg(i, 2, 10, QLatin1Char('0'))),
                  QByteArray("a note of its own ").repeated(50 + i) + QByteArray::number(i));
    QByteArray text;
    for (int i = 0; text.size() < 6'500'000; ++i)
        text += "a line of text repeated in the file " + QByteArray::number(i % 997) + '\n';
    // Just past the size packed whole, a few whole slices and a short last one, a file of
    // text, and one of exactly five slices; small files between them.
    writeFile(QDir(vault).filePath(QStringLiteral("attachments/a/big1.enc")), seededBytes(4 * 1024 * 1024 + 1, 1));
    writeFile(QDir(vault).filePath(QStringLiteral("attachments/a/small.enc")), seededBytes(70'000, 2));
    // With slices of 1 MiB, five whole ones cover 5,242,880 bytes and 57,120 remain for the short
    // last slice.
    writeFile(QDir(vault).filePath(QStringLiteral("attachments/b/big2.enc")), seededBytes(5'300'000, 3));
    writeFile(QDir(vault).filePath(QStringLiteral("attachments/c/text.enc")), text);
    // Here the size divides evenly, so the last slice is a full one and no remainder marks the end
    // of the file.
    writeFile(QDir(vault).filePath(QStringLiteral("attachments/d/big3.enc")), seededBytes(5 * 1024 * 1024, 4));
    writeFile(QDir(vault).filePath(QStringLiteral("index.json.enc")), "{}");
    // The digests of levels 6 and 1 cover deflate's output, which depends on the compression
    // library as well as on the input. The one for level 0 covers the plain contents, so it tells
    // a change in the data from a change in the compression.
    const QList<std::pair<int, std::string>> expected{
        {6, "1b3e5067a40bf1c654df5d9375308d8e36ed47ba42053ebcbd36e5e330f0cb91"},
        {1, "7535514cb547b06f1619b76b5ab9230b0265fc1402aa94ef930cf31f779d8a6d"},
        {0, "5d39a6569101ca30838ad72ce6a27c4138f3052aa793dc1ed4bf87a5bc0992dc"},
    };
    for (const auto &[level, digest] : expected) {
        BackupOptions o;
        o.zipLevel = level;
        const QString archive = runBackup(BackupService(vault, root.filePath(QStringLiteral("b%1").arg(level)), o));
        EXPECT_EQ(storedEntriesDigest(archive), digest) << "level " << level;
        const auto entries = readArchive(archive);
        // 40 notes, 5 attachments, the index and mk.json make 47 entries.
        ASSERT_EQ(entries.size(), 47) << "level " << level;
        // Attachments come in path order ahead of the notes: a/big1, a/small, b/big2, then c/text
        // at position 3. Comparing it in full shows that the slices join up to the right contents,
        // which a digest of compressed bytes cannot explain when it differs.
        EXPECT_EQ(entries[3].first, QStringLiteral("V/attachments/c/text.enc"));
        EXPECT_EQ(entries[3].second, text);
    }
}

TEST(BackupService, FoldersThatShareOnlyAPrefixAreBackedUp) {
    // Vault "Notes2" beside backups "Notes": the vault's files are all archived.
    QTemporaryDir root;
    // The backups path ".../Notes" is a textual prefix of ".../Notes2". A plain prefix test would
    // take every file of the vault for part of the backups folder and leave it out.
    const QString vault = root.filePath(QStringLiteral("Notes2"));
    const QMap<QString, QByteArray> files = makeVault(vault);
    const QString archive = runBackup(BackupService(vault, root.filePath(QStringLiteral("Notes"))));
    EXPECT_EQ(readArchive(archive).size(), files.size());
}

TEST(BackupService, AVaultReachedThroughALinkKeepsItsName) {
    QTemporaryDir root;
    const QString real = root.filePath(QStringLiteral("RealFolder"));
    makeVault(real);
    const QString link = root.filePath(QStringLiteral("Notes"));
    ASSERT_TRUE(QFile::link(real, link));
    // The path is given through the link and with a slash at its end. The name must come from the
    // link, "Notes", not from the folder it leads to, and the slash must not leave it empty.
    const BackupService service(link + u'/', root.filePath(QStringLiteral("b")));
    const QString archive = runBackup(service);
    EXPECT_TRUE(isBackupArchiveOf(QFileInfo(archive).fileName(), QStringLiteral("Notes"))) << archive.toStdString();
    EXPECT_TRUE(namesOf(readArchive(archive)).contains(QStringLiteral("Notes/mk.json")));
    // Looking up archives has to use the same name as creating them, otherwise the service would
    // not find its own backup.
    EXPECT_EQ(service.latestBackup()->path, archive);
}

TEST(BackupService, RefusesABackupsFolderThatIsOrHoldsTheVault) {
    QTemporaryDir root;
    const QString vault = root.filePath(QStringLiteral("Notes"));
    makeVault(vault);
    const QStringList before = filesBelow(root.path());
    // Four ways to name a forbidden folder: the vault itself, the vault with a slash at the end,
    // its parent, and a path with ".." that leads back to the vault. The last one is caught only
    // if paths are resolved before they are compared.
    for (const QString &backups : {vault, vault + u'/', root.path(), root.filePath(QStringLiteral("Notes/../Notes"))}) {
        const QString error = backupError(BackupService(vault, backups));
        EXPECT_TRUE(error.contains(QStringLiteral("is or holds the vault folder"))) << backups.toStdString() << ": "
                                                                                  << error.toStdString();
        // The refusal has to come before anything is created, so the tree must be the same after
        // each attempt.
        EXPECT_EQ(filesBelow(root.path()), before) << backups.toStdString();
    }
}

TEST(BackupService, HoldsTheAutoLockWhileRunningAndFlushesSavesFirst) {
    QTemporaryDir root;
    const QString vault = root.filePath(QStringLiteral("V"));
    makeVault(vault);
    BackupOptions o;
    bool flushed = false;
    // The returned list names the saves that failed; an empty list lets the backup go on. As this
    // lambda is a coroutine, its captures belong to the lambda object, which must stay alive until
    // the task has ended.
    o.flushSaves = [&]() -> QCoro::Task<QStringList> {
        // A save still pending when the backup starts.
        writeFile(QDir(vault).filePath(QStringLiteral("notes/pending.json.enc")), "pending save");
        flushed = true;
        co_return QStringList{};
    };
    BackupService service(vault, root.filePath(QStringLiteral("b")), o);
    QStringList heldTags;
    QStringList listed;
    // The hook runs in the middle of the backup, after the files are listed. This is where the
    // hold can be seen, since it is gone again once runBackup returns. The list it receives shows
    // whether the pending save was written in time.
    service.setAfterListingForTesting([&](const QStringList &rel) {
        heldTags = AutoLockActivity::instance().holdTags();
        listed = rel;
    });
    const QDateTime activityBefore = AutoLockActivity::instance().lastActivity();
    const QString archive = runBackup(service);
    // The backup's end is not taken for the user's activity.
    EXPECT_EQ(AutoLockActivity::instance().lastActivity(), activityBefore);
    EXPECT_TRUE(flushed);
    EXPECT_TRUE(listed.contains(QStringLiteral("notes/pending.json.enc")));
    EXPECT_TRUE(namesOf(readArchive(archive)).contains(QStringLiteral("V/notes/pending.json.enc")));
    EXPECT_TRUE(heldTags.contains(QStringLiteral("backup")));
    EXPECT_FALSE(AutoLockActivity::instance().holdTags().contains(QStringLiteral("backup")));

    // Writes that cannot be finished fail the backup before anything is written.
    o.flushSaves = []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("note 7: disk error")}; };
    // A fresh folder, so that the archive of the successful run above does not count as something
    // left behind.
    const QString backups = root.filePath(QStringLiteral("c"));
    const QString error = backupError(BackupService(vault, backups, o));
    EXPECT_TRUE(error.contains(QStringLiteral("note 7: disk error"))) << error.toStdString();
    EXPECT_EQ(filesBelow(backups), QStringList());
    // The hold must be released on the failing path too; one left over would keep the vault from
    // locking by itself.
    EXPECT_FALSE(AutoLockActivity::instance().isHeld());
}

TEST(BackupService, AFileVanishingMidBackupFailsCleanlyAndTheRetrySucceeds) {
    QTemporaryDir root;
    const QString vault = root.filePath(QStringLiteral("V"));
    makeVault(vault, 200);
    const QString backups = root.filePath(QStringLiteral("b"));
    const QString temp = root.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    BackupOptions o;
    o.tempDir = temp;
    BackupService service(vault, backups, o);
    // The file goes after the listing and before the packing, so the writer is promised a file
    // that it can no longer open.
    service.setAfterListingForTesting([&](const QStringList &) {
        QFile::remove(QDir(vault).filePath(QStringLiteral("notes/note-150.json.enc")));
    });
    const QString error = backupError(service);
    // The backup must fail and name the file. Skipping it silently would give an archive that
    // looks complete and is not.
    EXPECT_TRUE(error.contains(QStringLiteral("notes/note-150.json.enc"))) << error.toStdString();
    EXPECT_EQ(filesBelow(backups), QStringList());
    EXPECT_EQ(filesBelow(temp), QStringList());

    service.setAfterListingForTesting({});
    const QString archive = runBackup(service);
    // The retry lists the vault anew, so it expects one file fewer than at first and does not
    // stumble over the missing one.
    EXPECT_EQ(readArchive(archive).size(), filesBelow(vault).size());
    EXPECT_EQ(filesBelow(temp), QStringList());
}

TEST(BackupService, AnArchiveThatDoesNotReadBackLeavesNothing) {
    QTemporaryDir root;
    const QString vault = root.filePath(QStringLiteral("V"));
    makeVault(vault);
    const QString backups = root.filePath(QStringLiteral("b"));
    const QString temp = root.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    BackupOptions o;
    o.tempDir = temp;
    BackupService service(vault, backups, o);
    // One bit of the stored image flips on its way to the disk.
    service.setAfterWritingForTesting([](const QString &part) {
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The first occurrence of the name is in the entry's local header, directly ahead of its
        // data; the directory at the end of the archive repeats it later. 300 bytes on lies past
        // the 15 characters of the name and inside the image's data.
        const qsizetype at = bytes.indexOf("f_image.png.enc") + 300;
        // Flipping a bit leaves the file's size and structure as they were, so the damage shows
        // only when the contents are compared with their checksum.
        bytes[at] = char(bytes[at] ^ 0x01);
        // readAll left the position at the end, so without going back the bytes would be appended.
        // The file is flushed and closed when f leaves the scope, before the service reads it
        // again.
        f.seek(0);
        f.write(bytes);
    });
    const QString error = backupError(service);
    EXPECT_TRUE(error.contains(QStringLiteral("does not read back"))) << error.toStdString();
    EXPECT_EQ(filesBelow(backups), QStringList());
    EXPECT_EQ(filesBelow(temp), QStringList());
}

TEST(BackupArchive, ReadingBackRefusesDamagedArchives) {
    QTemporaryDir root;
    const QString vault = root.filePath(QStringLiteral("V"));
    makeVault(vault, 100);
    // The job is filled in by hand so that listing, writing and checking can be called one by one,
    // without the service. base is the vault's parent folder, which makes the entry names start
    // with "V/".
    BackupJob job;
    job.vaultAbs = QFileInfo(vault).canonicalFilePath();
    job.base = QFileInfo(job.vaultAbs).absolutePath();
    job.backupsAbs = root.filePath(QStringLiteral("b"));
    job.entryTime = QDateTime::currentDateTime();
    const QStringList entries = listVaultFilesForBackup(job);
    job.partPath = root.filePath(QStringLiteral("good.part"));
    const QList<ArchivedFile> written = writeBackupArchive(job, entries);
    ASSERT_EQ(written.size(), entries.size());
    verifyBackupArchive(job.partPath, written); // the sound archive reads back

    QFile good(job.partPath);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    const qsizetype imageAt = bytes.indexOf("f_image.png.enc") + 200; // inside the stored image's data
    // Each case spoils one side of the comparison: the first two damage the archive's bytes, the
    // other three change the list of what was written. The lambdas work on copies, so the cases do
    // not affect each other, and "says" ties each one to the check that must catch it.
    struct Case {
        const char *what;
        std::function<QByteArray()> archive;
        std::function<QList<ArchivedFile>()> expected;
        const char *says;
    } cases[] = {
        {"a flipped bit", [&] { QByteArray b = bytes; b[imageAt] = char(b[imageAt] ^ 0x10); return b; },
         [&] { return written; }, "CRC"},
        {"a truncated file", [&] { return bytes.left(bytes.size() / 2); }, [&] { return written; }, "does not read back"},
        {"a missing entry", [&] { return bytes; }, [&] { auto w = written; w.append(ArchivedFile{"V/x", 0, 0}); return w; },
         "entries instead of"},
        {"another name", [&] { return bytes; }, [&] { auto w = written; w[3].entryName += u'x'; return w; }, "entry V/"},
        {"other contents than read", [&] { return bytes; }, [&] { auto w = written; w[5].crc ^= 1; return w; },
         "is not what was read"},
    };
    for (const Case &c : cases) {
        const QString path = root.filePath(QStringLiteral("bad.part"));
        QFile::remove(path);
        writeFile(path, c.archive());
        try {
            verifyBackupArchive(path, c.expected());
            // Reached only when the check did not throw. An exception other than IoError is not
            // caught below and fails the test as well.
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const IoError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.says))) << c.what << ": " << e.message().toStdString();
        }
    }
}

TEST(BackupService, FullDiskFailsAndLeavesNothingBehind) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    QTemporaryDir root;
    const QString vault = root.filePath(QStringLiteral("V"));
    makeVault(vault);
    // 600,000 random bytes, stored at level 0, cannot fit into the 256 KiB (262,144 bytes) of the
    // small file system, so the disk is sure to run full.
    writeFile(QDir(vault).filePath(QStringLiteral("attachments/n/photo.enc")), randomBytes(600'000, 11));
    const QString small = root.filePath(QStringLiteral("small"));
    const QString big = root.filePath(QStringLiteral("big"));
    QDir().mkpath(small);
    QDir().mkpath(big);
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Declared after root and so destroyed before it: the file system is detached before
    // QTemporaryDir removes the tree, also when an ASSERT leaves the test early. MNT_DETACH works
    // even while something there is still open.
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{small};
    // The part file on the full disk, then the archive's copy in the backups folder.
    struct Case {
        const char *what;
        QString temp;
        QString backups;
    } cases[] = {{"part file", small, QDir(big).filePath(QStringLiteral("backups"))},
                 {"archive copy", big, QDir(small).filePath(QStringLiteral("backups"))}};
    // In the first case the part file itself hits the full disk. In the second it is completed on
    // the roomy side and the copy into the backups folder fails, so cleaning up has to cover both
    // places.
    for (const Case &c : cases) {
        BackupOptions o;
        o.tempDir = c.temp;
        o.zipLevel = 0;
        QStringList errors;
        BackupSchedulerOptions so;
        so.onError = [&](const QString &e) { errors.append(backupFailureText(e)); };
        // Without a retry one run reports exactly one error, which the size check below counts on.
        so.retryOnFail = false;
        BackupScheduler scheduler(BackupService(vault, c.backups, o), so);
        wait(scheduler.runOnce(), std::chrono::seconds(30));
        ASSERT_EQ(errors.size(), 1) << c.what;
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Backup failed: "))) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QStringLiteral("No space left on device"))) << c.what << ": " << errors[0].toStdString();
        EXPECT_EQ(filesBelow(small), QStringList()) << c.what;
        EXPECT_EQ(filesBelow(big), QStringList()) << c.what;
    }
}

TEST(BackupService, PrunesByAgeThenByCountAndOnlyItsOwnArchives) {
    QTemporaryDir root;
    const QString backups = root.filePath(QStringLiteral("b"));
    ManualClock clock(1'750'000'000'000);
    const qint64 now = clock.nowMs();
    // The stamp in the name and the file's age are set apart on purpose: all names lie about 100
    // days back, with n just making them distinct, while the modification time carries the age.
    // Pruning by the name's stamp would delete every one of them at a retention of 10 days.
    const auto archiveAt = [&](const QString &vault, qint64 ageMs, int n) {
        const QString path = QDir(backups).filePath(backupArchiveName(vault, (now - 100 * kServiceTestDay + n) * 1000));
        writeFile(path, "zip");
        // Must follow the writing, which sets the modification time to the present.
        setModified(path, now - ageMs);
        return QFileInfo(path).fileName();
    };
    // Ages in days; retention 10 days, at most 2 kept.
    const QString exactly = archiveAt(QStringLiteral("Notes"), 10 * kServiceTestDay, 1);
    const QString tooOld = archiveAt(QStringLiteral("Notes"), 10 * kServiceTestDay + 1, 2);
    const QString ancient = archiveAt(QStringLiteral("Notes"), 40 * kServiceTestDay, 3);
    const QString d1 = archiveAt(QStringLiteral("Notes"), 1 * kServiceTestDay, 4);
    const QString d2 = archiveAt(QStringLiteral("Notes"), 2 * kServiceTestDay, 5);
    QStringList others;
    // Their ages are 1, 21, 41 and 61 days. Three are past the retention and there are more than
    // two of them, yet all stay, because they belong to another vault.
    for (int i = 0; i < 4; ++i)
        others.append(archiveAt(QStringLiteral("Notes_old"), (i * 20 + 1) * kServiceTestDay, 10 + i));
    // Hidden copies of a cut-short backup: this vault's older than a day go.
    const QString staleCopy = u'.' + archiveAt(QStringLiteral("Notes"), 0, 20) + QStringLiteral(".part");
    // archiveAt made the file under its plain name. mid(1) takes off the leading dot and
    // chopped(5) the ".part", which gives that name back for the renaming.
    QFile::rename(QDir(backups).filePath(staleCopy.mid(1).chopped(5)), QDir(backups).filePath(staleCopy));
    setModified(QDir(backups).filePath(staleCopy), now - 2 * kServiceTestDay);
    const QString freshCopy = u'.' + archiveAt(QStringLiteral("Notes"), 0, 21) + QStringLiteral(".part");
    QFile::rename(QDir(backups).filePath(freshCopy.mid(1).chopped(5)), QDir(backups).filePath(freshCopy));
    // One hour old: a copy this recent may belong to a backup that is still running, so it has to
    // stay.
    setModified(QDir(backups).filePath(freshCopy), now - 3600 * 1000);
    const QString otherCopy = u'.' + archiveAt(QStringLiteral("Notes_old"), 0, 22) + QStringLiteral(".part");
    QFile::rename(QDir(backups).filePath(otherCopy.mid(1).chopped(5)), QDir(backups).filePath(otherCopy));
    setModified(QDir(backups).filePath(otherCopy), now - 2 * kServiceTestDay);
    writeFile(QDir(backups).filePath(QStringLiteral("unrelated.nbk")), "x");
    setModified(QDir(backups).filePath(QStringLiteral("unrelated.nbk")), now - 90 * kServiceTestDay);

    BackupOptions o;
    o.clock = &clock;
    o.retention = std::chrono::milliseconds(10 * kServiceTestDay);
    // A count of 0 sets no limit, so this first pass removes by age alone and three of the vault's
    // archives remain.
    o.maxCount = 0;
    BackupService(root.filePath(QStringLiteral("Notes")), backups, o).purgeOld();
    QStringList left = QDir(backups).entryList(QDir::Files);
    EXPECT_FALSE(left.contains(tooOld));
    EXPECT_FALSE(left.contains(ancient));
    EXPECT_TRUE(left.contains(exactly)); // exactly the retention's age stays
    // Names that start with a dot are left out of a plain listing, so the hidden copies need the
    // Hidden filter.
    const QStringList hiddenLeft = QDir(backups).entryList(QDir::Files | QDir::Hidden);
    EXPECT_FALSE(hiddenLeft.contains(staleCopy));
    EXPECT_TRUE(hiddenLeft.contains(freshCopy));
    EXPECT_TRUE(hiddenLeft.contains(otherCopy));

    // Of the three left, aged 1, 2 and 10 days, the limit of two removes the oldest, which had
    // just survived the check by age.
    o.maxCount = 2;
    BackupService(root.filePath(QStringLiteral("Notes")), backups, o).purgeOld();
    left = QDir(backups).entryList(QDir::Files);
    QStringList expected = others;
    expected << d1 << d2 << QStringLiteral("unrelated.nbk");
    expected.sort();
    EXPECT_EQ(left, expected);
}

// However short the retention, the newest archive stays: a retention of nothing would
// otherwise delete the backup it was asked to keep.
TEST(BackupService, TheNewestArchiveOutlivesAnyRetention) {
    QTemporaryDir root;
    const QString backups = root.filePath(QStringLiteral("b"));
    ManualClock clock(1'750'000'000'000);
    const qint64 now = clock.nowMs();
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        const QString path = QDir(backups).filePath(backupArchiveName(QStringLiteral("Notes"), (now - 10 + i) * 1000));
        writeFile(path, "zip");
        // The ages are 3, 2 and 1 seconds, so all three are past a retention of zero and the last
        // one written is the newest.
        setModified(path, now - (3 - i) * 1000);
        names << QFileInfo(path).fileName();
    }
    BackupOptions o;
    o.clock = &clock;
    o.retention = std::chrono::milliseconds(0);
    BackupService(root.filePath(QStringLiteral("Notes")), backups, o).purgeOld();
    EXPECT_EQ(QDir(backups).entryList(QDir::Files), QStringList{names.last()});
}

TEST(BackupService, FindsItsNewestArchiveNotAfterATime) {
    QTemporaryDir root;
    const QString backups = root.filePath(QStringLiteral("b"));
    const qint64 t0 = 1'750'000'000'000;
    // Name and modification time agree here, so the cases turn on the time limit alone and not on
    // which of the two the service reads.
    const auto archiveAt = [&](const QString &vault, qint64 ms) {
        const QString path = QDir(backups).filePath(backupArchiveName(vault, ms * 1000));
        writeFile(path, "zip");
        setModified(path, ms);
        return QFileInfo(path).canonicalFilePath();
    };
    const QString older = archiveAt(QStringLiteral("Notes"), t0);
    const QString newer = archiveAt(QStringLiteral("Notes"), t0 + kServiceTestDay);
    archiveAt(QStringLiteral("Notes_old"), t0 + 2 * kServiceTestDay); // another vault's, newest of all
    const BackupService service(root.filePath(QStringLiteral("Notes")), backups);
    // The limit is inclusive: at exactly the newer archive's time that one is found, one
    // millisecond earlier the older one is, and before t0 there is none.
    struct Case {
        std::optional<qint64> notAfter;
        QString found;
    } cases[] = {{std::nullopt, newer}, {t0 + kServiceTestDay, newer}, {t0 + kServiceTestDay - 1, older}, {t0 - 1, QString()}};
    for (const Case &c : cases) {
        std::optional<QDateTime> notAfter;
        if (c.notAfter)
            notAfter = QDateTime::fromMSecsSinceEpoch(*c.notAfter);
        const std::optional<BackupArchive> latest = service.latestBackup(notAfter);
        EXPECT_EQ(latest ? QFileInfo(latest->path).canonicalFilePath() : QString(), c.found);
        const std::optional<QDateTime> at = service.lastBackupAt(notAfter);
        // Both lookups must agree on whether there is a backup at all, including the case where
        // the limit rules out every archive.
        EXPECT_EQ(at.has_value(), !c.found.isEmpty());
    }
    // A backups folder that does not exist counts as having no backup and is not an error.
    EXPECT_FALSE(BackupService(root.filePath(QStringLiteral("Notes")), root.filePath(QStringLiteral("none"))).latestBackup());
}

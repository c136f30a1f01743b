/*
 * Opens ZIP archives through ExportTree and checks the resulting names, dates and contents, the
 * limits on size and free space, and what remains after a failure. Most archives are written by
 * small Python snippets passed to test::makeZip. An archive inside an archive is first copied to a
 * folder under ZipCopiesFolder::root(), so closing a tree or failing to open one must remove that
 * folder and end the worker threads. ZipReadLimits lets a test supply its own free-space readings
 * instead of depending on the real disk.
 */
#include "import/other_apps/notes/sources/export_tree.h"
#include "import/other_apps/notes/sources/import_worker.h"
#include "import/other_apps/notes/sources/zip_copies_folder.h"

#include "qstring_print.h"
#include "support/qcoro_wait.h"
#include "zip_fixtures.h"
#include "support/small_disk.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <sys/stat.h>

namespace zd {
namespace {

using namespace std::chrono_literals;

QStringList zipPathsOf(const ExportTree &tree) {
    QStringList out;
    for (const ExportEntryPtr &e : tree.entries())
        out.append(e->relPath());
    return out;
}

// Limits whose free-space reading is ample, so that a test of nesting does not hang on how
// full the machine's own disk is (the default keeps a gigabyte free after every copy).
ZipReadLimits roomyLimits() {
    ZipReadLimits limits;
    // An ample known reading of 1 TiB, whatever path is asked about. An empty optional would mean
    // something else: that the free space could not be found out.
    limits.freeBytes = [](const QString &) -> std::optional<qint64> { return 1LL << 40; };
    return limits;
}

// Looks at the root shared by all trees, so a folder left behind by an earlier test would show up
// here too. A root that does not exist gives an empty list.
QStringList copiesFolders() {
    return QDir(ZipCopiesFolder::root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// Trees kept in m_trees are closed in TearDown, while the archives in m_dir still exist. A test
// that calls fromZip directly must add its tree to m_trees or close it itself, or its workers may
// still be running at the final check. That check polls, since threads need a moment to end after
// close().
class ZipTree : public ::testing::Test {
protected:
    QString zipPath(const char *name) { return m_dir.filePath(QString::fromUtf8(name)); }
    ExportTreePtr open(const QString &path) { return m_trees.emplace_back(test::wait(ExportTree::open(path), 30s)); }
    void TearDown() override {
        for (const ExportTreePtr &t : m_trees)
            test::wait(t->close());
        EXPECT_TRUE(test::waitUntil([] { return ImportWorker::runningThreads() == 0; })) << "worker threads left";
    }
    QTemporaryDir m_dir;
    std::vector<ExportTreePtr> m_trees;
};

// The folder Export is dropped although it holds just one file. The root name comes from the
// archive's file name without its extension, not from the dropped folder.
TEST_F(ZipTree, StripsOneCommonTopFolderEvenForASingleFile) {
    ASSERT_TRUE(test::makeZip(zipPath("one.zip"), "z.writestr('Export/only.md', '# hi')"));
    const ExportTreePtr tree = open(zipPath("one.zip"));
    EXPECT_EQ(tree->rootName(), QStringLiteral("one"));
    EXPECT_EQ(zipPathsOf(*tree), QStringList{"only.md"});
    EXPECT_EQ(test::wait(tree->byPath(QStringLiteral("only.md"))->readText()), QStringLiteral("# hi"));
}

TEST_F(ZipTree, NormalisesNamesAndDropsIgnoredOnes) {
    ASSERT_TRUE(test::makeZip(zipPath("mixed.zip"), R"(z.writestr('top.md', 'a')
z.writestr('a/./b/../c.md', 'c')
z.writestr('../x.md', 'x')
z.writestr('../../escape.md', 'e')
z.writestr('/etc/abs.md', 'abs')
z.writestr('__MACOSX/._top.md', 'junk')
z.writestr('d/.DS_Store', 'junk')
z.writestr('d/Thumbs.db', 'junk')
z.writestr('.obsidian/app.json', '{}')
z.writestr('.obsidian/', '')
z.writestr('empty/', '')
z.writestr('holder/inner/', '')
z.writestr('d/keep.md', 'k'))"));
    const ExportTreePtr tree = open(zipPath("mixed.zip"));
    EXPECT_EQ(zipPathsOf(*tree), (QStringList{".obsidian/app.json", "a/c.md", "d/keep.md", "escape.md", "etc/abs.md",
                                           "top.md", "x.md"}));
    EXPECT_EQ(tree->emptyDirTimes().keys(), (QList<QString>{"empty", "holder/inner"}));
    EXPECT_TRUE(tree->emptyDirTimes().value(QStringLiteral("empty")).isValid());
    EXPECT_EQ(test::wait(tree->byPath(QStringLiteral("escape.md"))->readText()), QStringLiteral("e"));
}

TEST_F(ZipTree, MislabelledWindowsFolderWithDataIsAFileAndFutureDatesAreDropped) {
    ASSERT_TRUE(test::makeZip(zipPath("win.zip"), R"(i = zipfile.ZipInfo('Notes\\Plan.md\\', (2021, 5, 6, 7, 8, 10))
i.create_system = 0
z.writestr(i, 'plan text')
f = zipfile.ZipInfo('future.md', (2099, 1, 1, 0, 0, 0))
z.writestr(f, 'later')
u = zipfile.ZipInfo('unixdir/', (2021, 1, 1, 0, 0, 0))
u.create_system = 3
z.writestr(u, ''))"));
    const ExportTreePtr tree = open(zipPath("win.zip"));
    EXPECT_EQ(zipPathsOf(*tree), (QStringList{"Notes/Plan.md", "future.md"}));
    const ExportEntryPtr plan = tree->byPath(QStringLiteral("Notes/Plan.md"));
    EXPECT_EQ(test::wait(plan->readText()), QStringLiteral("plan text"));
    // ZIP times carry no zone and are taken as UTC here, so the result does not depend on the
    // machine's zone. They are stored in steps of two seconds, which is why the sample uses an
    // even 10.
    EXPECT_EQ(plan->modified(), QDateTime(QDate(2021, 5, 6), QTime(7, 8, 10), QTimeZone::utc()));
    EXPECT_FALSE(tree->byPath(QStringLiteral("future.md"))->modified().isValid());
}

TEST_F(ZipTree, ArchiveOfArchivesIsOneTreeAndClosingRemovesTheCopies) {
    ASSERT_TRUE(test::makeZip(m_dir.filePath(QStringLiteral("a.zip")), "z.writestr('n/a.md', 'A')\nz.writestr('n/same.md', 'from a')"));
    ASSERT_TRUE(test::makeZip(m_dir.filePath(QStringLiteral("b.zip")), "z.writestr('n/b.md', 'B')\nz.writestr('n/same.md', 'from b')"));
    ASSERT_TRUE(test::makeZip(zipPath("outer.zip"),
                              "z.write(os.path.join(os.path.dirname(out), 'a.zip'), 'x/a.zip')\n"
                              "z.write(os.path.join(os.path.dirname(out), 'b.zip'), 'x/b.zip')"));
    const ExportTreePtr tree = test::wait(ExportTree::fromZip(zipPath("outer.zip"), roomyLimits()), 30s);
    EXPECT_EQ(zipPathsOf(*tree), (QStringList{"a.md", "b.md", "same.md"}));
    EXPECT_EQ(test::wait(tree->byPath(QStringLiteral("b.md"))->readText()), QStringLiteral("B"));
    EXPECT_EQ(test::wait(tree->byPath(QStringLiteral("same.md"))->readText()), QStringLiteral("from a"));
    const QStringList copies = copiesFolders();
    // Both inner archives share a single copies folder, which must be closed to the group and to
    // others because it holds the user's notes.
    ASSERT_EQ(copies.size(), 1);
    const QFileInfo info(ZipCopiesFolder::root() + u'/' + copies.front());
    EXPECT_EQ(info.permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther | QFile::WriteOther), QFile::Permissions());
    EXPECT_TRUE(ZipCopiesFolder::root().startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    // Entries may outlive the closed tree, but their archive is gone, so a later read must throw
    // StateError instead of returning empty bytes.
    test::wait(tree->close());
    EXPECT_TRUE(copiesFolders().isEmpty());
    EXPECT_THROW(test::wait(tree->byPath(QStringLiteral("a.md"))->readBytes()), StateError);
}

// A folder is joined only while it holds nothing but archives, with the extension matched in any
// case. Once n.md is added, the same folder lists a.zip and b.ZIP as ordinary files.
TEST_F(ZipTree, FolderOfArchivesJoinsThemAndKeepsTheFirstOfAPath) {
    QDir().mkpath(m_dir.filePath(QStringLiteral("pack")));
    ASSERT_TRUE(test::makeZip(m_dir.filePath(QStringLiteral("pack/a.zip")), "z.writestr('same.md', 'first')\nz.writestr('a.md', 'A')"));
    ASSERT_TRUE(test::makeZip(m_dir.filePath(QStringLiteral("pack/b.ZIP")), "z.writestr('same.md', 'second')"));
    const ExportTreePtr tree = open(m_dir.filePath(QStringLiteral("pack")));
    EXPECT_EQ(tree->rootName(), QStringLiteral("pack"));
    EXPECT_EQ(zipPathsOf(*tree), (QStringList{"a.md", "same.md"}));
    EXPECT_EQ(test::wait(tree->byPath(QStringLiteral("same.md"))->readText()), QStringLiteral("first"));
    // A folder with an archive and a note is an ordinary folder.
    QFile note(m_dir.filePath(QStringLiteral("pack/n.md")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    const ExportTreePtr plain = open(m_dir.filePath(QStringLiteral("pack")));
    EXPECT_EQ(zipPathsOf(*plain), (QStringList{"a.zip", "b.ZIP", "n.md"}));
}

// All twenty tasks are created before the first is awaited, so their reads of the one archive
// overlap. The numbers are padded to two digits because entries sort as text: n2 would come after
// n10, and index i would no longer match its body.
TEST_F(ZipTree, ConcurrentReadsOfOneArchiveTakeTurns) {
    ASSERT_TRUE(test::makeZip(zipPath("many.zip"), "for i in range(20):\n    z.writestr('n%02d.md' % i, 'body %d' % i)"));
    const ExportTreePtr tree = open(zipPath("many.zip"));
    std::vector<QCoro::Task<QString>> reads;
    for (const ExportEntryPtr &e : tree->entries())
        reads.push_back(readEntryText(e));
    for (size_t i = 0; i < reads.size(); ++i)
        EXPECT_EQ(test::wait(std::move(reads[i])), QStringLiteral("body %1").arg(i));
}

// A ZIP file keeps its directory at the end, so cutting the file in half loses the list of
// members. A failed open returns no tree that could be closed, so the workers have to end by
// themselves.
TEST_F(ZipTree, TruncatedOrForeignFilesFailWithoutLeavingWorkers) {
    ASSERT_TRUE(test::makeZip(zipPath("whole.zip"), "for i in range(50):\n    z.writestr('n%02d.md' % i, 'body' * 100)"));
    QFile whole(zipPath("whole.zip"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    for (const auto &[name, content] : {std::pair{"cut.zip", bytes.left(bytes.size() / 2)},
                                        std::pair{"text.zip", QByteArray("not an archive")}}) {
        QFile f(zipPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        try {
            test::wait(ExportTree::open(zipPath(name)));
            ADD_FAILURE() << name << " opened";
        } catch (const StateError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("not a readable ZIP archive"))) << e.message().toStdString();
        }
    }
    EXPECT_THROW(test::wait(ExportTree::open(zipPath("missing.zip"))), StateError);
    EXPECT_TRUE(test::waitUntil([] { return ImportWorker::runningThreads() == 0; }));
}

// The member is written as 1024 blocks of 1 MiB, so the snippet never holds the whole content
// either. After the refusal, a short prefix of the same member and the small file beside it must
// still be readable.
TEST_F(ZipTree, MemberBombIsRefusedInBoundedMemory) {
    // 1 GiB of zeros deflates to about a megabyte.
    ASSERT_TRUE(test::makeZip(zipPath("bomb.zip"), R"(with z.open('bomb.bin', 'w', force_zip64=True) as w:
    block = bytes(1 << 20)
    for _ in range(1024):
        w.write(block)
z.writestr('ok.md', 'fine'))"));
    const ExportTreePtr tree = open(zipPath("bomb.zip"));
    // Measured after opening, so the cost of listing the archive does not count towards the
    // growth.
    const qint64 before = test::residentBytes();
    const ExportEntryPtr bomb = tree->byPath(QStringLiteral("bomb.bin"));
    EXPECT_THROW(test::wait(bomb->readBytes(), 60s), EntryTooLargeError);
    const EntryText head = test::wait(bomb->readTextPrefix(4096));
    EXPECT_TRUE(head.truncated);
    EXPECT_EQ(head.text.size(), 4096);
    const qint64 growth = test::residentBytes() - before;
    EXPECT_LT(growth, 2 * kMaxImportAttachmentBytes) << "resident memory grew by " << growth;
    EXPECT_EQ(test::wait(tree->byPath(QStringLiteral("ok.md"))->readText()), QStringLiteral("fine"));
}

TEST_F(ZipTree, NestedArchiveCopiesAreCappedAndAFailureReleasesEverything) {
    // Random bytes do not compress, so inner.zip stays over 3 MiB and is certain to pass the 1 MiB
    // cap set below.
    ASSERT_TRUE(test::makeZip(m_dir.filePath(QStringLiteral("inner.zip")),
                              "z.writestr(zipfile.ZipInfo('big.bin'), os.urandom(3 << 20))"));
    ASSERT_TRUE(test::makeZip(zipPath("nest.zip"), "z.write(os.path.join(os.path.dirname(out), 'inner.zip'), 'inner.zip')"));
    ZipReadLimits limits = roomyLimits();
    limits.maxNestedCopyBytes = 1 << 20;
    try {
        test::wait(ExportTree::fromZip(zipPath("nest.zip"), limits), 30s);
        ADD_FAILURE() << "nested archive over the cap was accepted";
    } catch (const StateError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("too large"))) << e.message().toStdString();
    }
    // Checked at once, without polling: the copies must be gone by the time the exception arrives.
    // Only the threads are given time to end.
    EXPECT_TRUE(copiesFolders().isEmpty());
    EXPECT_TRUE(test::waitUntil([] { return ImportWorker::runningThreads() == 0; }));
    // With room enough the same archive opens.
    const ExportTreePtr tree = m_trees.emplace_back(test::wait(ExportTree::fromZip(zipPath("nest.zip"), roomyLimits()), 30s));
    EXPECT_EQ(zipPathsOf(*tree), QStringList{"big.bin"});
    EXPECT_EQ(test::wait(tree->entries().front()->readBytes()).size(), 3 << 20);
}

// An archive of two archives, as the free-space cases below open it.
void makeArchiveOfArchives(const QTemporaryDir &dir, const QString &outer) {
    ASSERT_TRUE(test::makeZip(dir.filePath(QStringLiteral("a.zip")), "z.writestr('n/a.md', 'A')"));
    ASSERT_TRUE(test::makeZip(dir.filePath(QStringLiteral("b.zip")), "z.writestr('n/b.md', 'B')"));
    ASSERT_TRUE(test::makeZip(outer, "z.write(os.path.join(os.path.dirname(out), 'a.zip'), 'x/a.zip')\n"
                                     "z.write(os.path.join(os.path.dirname(out), 'b.zip'), 'x/b.zip')"));
}

// The warnings logged while it lives.
class WarningLog {
public:
    // Qt takes a plain function as its handler, so the previous one and the kept lines are static,
    // not members. For that reason only one log may live at a time: a second would store keep as
    // the previous handler, and keep would then call itself.
    WarningLog() { previous() = qInstallMessageHandler(&WarningLog::keep); }
    ~WarningLog() {
        qInstallMessageHandler(previous());
        lines().clear();
    }
    static QStringList &lines() {
        static QStringList kept;
        return kept;
    }
    static bool has(const QString &part) {
        for (const QString &line : lines())
            if (line.contains(part))
                return true;
        return false;
    }

private:
    // Passes each message on after keeping the warnings, so the usual output of the test run is
    // not swallowed.
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (type == QtWarningMsg)
            lines().append(message);
        if (previous())
            previous()(type, context, message);
    }
    static QtMessageHandler &previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

TEST_F(ZipTree, AnUnreadableFreeSpaceReadingDoesNotRefuseNestedArchives) {
    makeArchiveOfArchives(m_dir, zipPath("outer.zip"));
    // As in a chroot whose root the mount table does not list.
    QStringList askedAt;
    ZipReadLimits limits;
    // An empty optional means unknown, which must not be treated as zero bytes free. The paths
    // asked about are recorded, because the reading has to concern the disk that receives the
    // copies.
    limits.freeBytes = [&askedAt](const QString &path) -> std::optional<qint64> {
        askedAt.append(path);
        return std::nullopt;
    };
    WarningLog log;
    const ExportTreePtr tree = m_trees.emplace_back(test::wait(ExportTree::fromZip(zipPath("outer.zip"), limits), 30s));
    EXPECT_EQ(zipPathsOf(*tree), (QStringList{"a.md", "b.md"}));
    EXPECT_EQ(test::wait(tree->byPath(QStringLiteral("b.md"))->readText()), QStringLiteral("B"));
    ASSERT_EQ(askedAt.size(), 2) << "one reading for each copy";
    EXPECT_TRUE(askedAt.front().startsWith(ZipCopiesFolder::root() + u'/')) << askedAt.front().toStdString();
    EXPECT_TRUE(WarningLog::has(QStringLiteral("free space unknown"))) << WarningLog::lines().join(u'\n').toStdString();
}

// An unknown reading lifts only the free-space check. The cap of 1 << 20, the 1048576 bytes named
// in the message, still applies.
TEST_F(ZipTree, AnUnreadableFreeSpaceReadingStillKeepsTheCapOnAllCopies) {
    ASSERT_TRUE(test::makeZip(m_dir.filePath(QStringLiteral("inner.zip")),
                              "z.writestr(zipfile.ZipInfo('big.bin'), os.urandom(3 << 20))"));
    ASSERT_TRUE(test::makeZip(zipPath("nest.zip"), "z.write(os.path.join(os.path.dirname(out), 'inner.zip'), 'inner.zip')"));
    ZipReadLimits limits;
    limits.maxNestedCopyBytes = 1 << 20;
    limits.freeBytes = [](const QString &) -> std::optional<qint64> { return std::nullopt; };
    try {
        test::wait(ExportTree::fromZip(zipPath("nest.zip"), limits), 30s);
        ADD_FAILURE() << "nested archive over the cap was accepted";
    } catch (const StateError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("too large (over 1048576 bytes)"))) << e.message().toStdString();
    }
    EXPECT_TRUE(copiesFolders().isEmpty());
    EXPECT_TRUE(test::waitUntil([] { return ImportWorker::runningThreads() == 0; }));
}

TEST_F(ZipTree, AKnownShortageOfFreeSpaceRefusesNestedArchives) {
    makeArchiveOfArchives(m_dir, zipPath("outer.zip"));
    ZipReadLimits limits;
    // The room for a copy is the free space less this reserve of 1 MiB. With exactly 1 MiB free
    // the room is zero, so that reading is refused just like 0 and 1 MiB less one byte.
    limits.minFreeBytesAfterCopy = 1 << 20;
    // Less than the room a copy must leave: nothing may be copied.
    for (const qint64 free : {qint64(0), qint64(1 << 20), qint64((1 << 20) - 1)}) {
        limits.freeBytes = [free](const QString &) -> std::optional<qint64> { return free; };
        try {
            test::wait(ExportTree::fromZip(zipPath("outer.zip"), limits), 30s);
            ADD_FAILURE() << "copied with " << free << " bytes free";
        } catch (const StateError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("x/a.zip: too large (no room left for nested archives)")) << free;
        }
        EXPECT_TRUE(copiesFolders().isEmpty());
        EXPECT_TRUE(test::waitUntil([] { return ImportWorker::runningThreads() == 0; }));
    }
    // Each copy reads the disk anew: room for the first copy, which then leaves none for the
    // second.
    const qint64 first = QFileInfo(m_dir.filePath(QStringLiteral("a.zip"))).size();
    ASSERT_GT(first, 0);
    // The first reading leaves room for exactly the size of a.zip, so that copy passes at the
    // limit. The second leaves none, so the error names x/b.zip. An empty list afterwards proves
    // that both readings were used, and the first copy must be removed again.
    std::vector<qint64> readings{(1 << 20) + first, 1 << 20};
    limits.freeBytes = [&readings](const QString &) -> std::optional<qint64> {
        const qint64 next = readings.empty() ? 0 : readings.front();
        if (!readings.empty())
            readings.erase(readings.begin());
        return next;
    };
    try {
        test::wait(ExportTree::fromZip(zipPath("outer.zip"), limits), 30s);
        ADD_FAILURE() << "the second copy was made on a full disk";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("x/b.zip: too large (no room left for nested archives)"));
    }
    EXPECT_TRUE(readings.empty());
    EXPECT_TRUE(copiesFolders().isEmpty());
    EXPECT_TRUE(test::waitUntil([] { return ImportWorker::runningThreads() == 0; }));
    // With room enough it opens.
    limits.freeBytes = [](const QString &) -> std::optional<qint64> { return 3 << 20; };
    const ExportTreePtr tree = m_trees.emplace_back(test::wait(ExportTree::fromZip(zipPath("outer.zip"), limits), 30s));
    EXPECT_EQ(zipPathsOf(*tree), (QStringList{"a.md", "b.md"}));
}

using test::SmallDisk;

TEST_F(ZipTree, ACopyThatFillsTheDiskFailsAndSaysSo) {
    ASSERT_TRUE(test::makeZip(m_dir.filePath(QStringLiteral("inner.zip")),
                              "z.writestr(zipfile.ZipInfo('big.bin'), os.urandom(3 << 20))"));
    ASSERT_TRUE(test::makeZip(zipPath("nest.zip"), "z.write(os.path.join(os.path.dirname(out), 'inner.zip'), 'inner.zip')"));
    // The copies folder's root lies in this test run's private home.
    const QString root = ZipCopiesFolder::root();
    // The small disk is mounted over this folder, so the test first makes sure that it lies under
    // the home directory of the run.
    ASSERT_TRUE(root.startsWith(QDir::homePath() + u'/')) << root.toStdString();
    SmallDisk small(root, QStringLiteral("size=256k"));
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    ZipReadLimits limits;
    // With the reading unknown, the check made before copying cannot refuse the archive. The 3 MiB
    // copy then starts and runs out of room on the 256 KiB disk, which is the failure wanted here.
    limits.freeBytes = [](const QString &) -> std::optional<qint64> { return std::nullopt; };
    try {
        test::wait(ExportTree::fromZip(zipPath("nest.zip"), limits), 30s);
        ADD_FAILURE() << "a 3 MiB copy fitted on a 256 KiB disk";
    } catch (const StateError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("cannot write %1/").arg(root))) << e.message().toStdString();
    }
    EXPECT_TRUE(copiesFolders().isEmpty());
    EXPECT_TRUE(test::waitUntil([] { return ImportWorker::runningThreads() == 0; }));
}

// The number in a folder's name is the id of the process that made it. 999999999 lies above the
// highest id Linux gives out, so that folder counts as stale, while the one with this process's
// own id is kept. The count of 1 holds only if no other stale folder lies in the root.
TEST(ZipCopies, StaleFoldersOfEndedProcessesAreSwept) {
    const QString root = ZipCopiesFolder::root();
    QDir().mkpath(root + QStringLiteral("/daveruz_import_zip_999999999_x"));
    QDir().mkpath(root + QStringLiteral("/daveruz_import_zip_%1_y").arg(QCoreApplication::applicationPid()));
    EXPECT_EQ(ZipCopiesFolder::sweepStale(), 1);
    EXPECT_FALSE(QDir(root + QStringLiteral("/daveruz_import_zip_999999999_x")).exists());
    EXPECT_TRUE(QDir(root + QStringLiteral("/daveruz_import_zip_%1_y").arg(QCoreApplication::applicationPid())).removeRecursively());
}

} // namespace
} // namespace zd

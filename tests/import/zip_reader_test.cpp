/*
 * Copies, reads and measures members of archives that Python builds in a temporary folder, under
 * two kinds of pressure: a tiny tmpfs that runs out of room, and data that inflates enormously.
 * The disk tests first fill the mount to a known byte with one member, then expect the next copy
 * to throw IoError with the system's reason and to leave no partial file. The ratio tests cover
 * the limit of a single member and the budget of a whole archive, which adds up over the calls
 * made on one ZipReader.
 */
#include "utils/zip/zip_reader.h"

#include "utils/errors.h"
#include "import/other_apps/notes/sources/export_tree.h"

#include "zip_fixtures.h"
#include "support/small_disk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

// A namespace of its own: the unity build puts this file beside others with helpers of the same names.
namespace zd::zip_reader_test {
namespace {

using test::SmallDisk;

// A file that cannot be opened reads as empty. The tests compare the result with members that hold
// bytes, so a missing file still shows up as a mismatch.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The archive lies outside the small disk and takes none of its room. Each test mounts the disk
// itself, so the fixture also works where mounting is refused and the test is skipped.
class ZipReaderOnAFullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // archive being there.
        ASSERT_TRUE(m_dir.isValid());
        m_archive = m_dir.filePath(QStringLiteral("in.zip"));
        // Sizes in whole 4 KiB pages, so what fits on a 64 KiB tmpfs is exact; random bytes
        // so the members do not shrink on the way in.
        ASSERT_TRUE(test::makeZip(m_archive, "import random\n"
                                             "r = random.Random(7)\n"
                                             "z.writestr('whole.bin', r.randbytes(65536))\n"
                                             "z.writestr('most.bin', r.randbytes(61440))\n"
                                             "z.writestr('middle.bin', r.randbytes(20000))\n"
                                             "z.writestr('last.txt', r.randbytes(100))"));
        m_disk = m_dir.filePath(QStringLiteral("disk"));
    }
    // Outlives the SmallDisk, which is a local of the test body and is gone before the fixture is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_archive;
    QString m_disk;
};

TEST_F(ZipReaderOnAFullDisk, ALastSmallPieceThatDoesNotFitFailsAndLeavesNoFile) {
    // 64k is 65536 bytes, 16 pages of 4096: exactly the size of whole.bin.
    SmallDisk small(m_disk, QStringLiteral("size=64k"));
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.refusal();
    ZipReader zip(m_archive);
    const int whole = zip.indexOf(QStringLiteral("whole.bin"));
    const int last = zip.indexOf(QStringLiteral("last.txt"));
    ASSERT_GE(whole, 0);
    ASSERT_GE(last, 0);
    const QString filler = m_disk + QStringLiteral("/whole.bin");
    // The cap of 1 MiB is far above every member here, so only the disk can stop a copy.
    ASSERT_EQ(zip.copyTo(whole, filler, 1 << 20), 65536) << "the filler fills the disk exactly";
    // 100 bytes stay in QFile's buffer until the end, and there the disk is full.
    const QString destination = m_disk + QStringLiteral("/last.txt");
    try {
        // The error comes up only when the buffered 100 bytes are flushed. A copy that checked its
        // writes but not that flush would answer 100 here, which is why the failure text sets the
        // answer beside the file's real size.
        const qint64 written = zip.copyTo(last, destination, 1 << 20);
        ADD_FAILURE() << "copied onto a full disk, answering " << written << " bytes; the file holds "
                      << QFileInfo(destination).size();
    } catch (const IoError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("cannot write %1: No space left on device").arg(destination))
            << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(destination)) << "the partial file is removed";
    // With room made, the same member is copied whole.
    ASSERT_TRUE(QFile::remove(filler));
    // The same reader is used again: a failed copy must not spoil it for later calls.
    EXPECT_EQ(zip.copyTo(last, destination, 1 << 20), 100);
    EXPECT_EQ(readAll(destination), zip.read(last, 1 << 20).bytes);
}

TEST_F(ZipReaderOnAFullDisk, AWriteTheDiskTakesOnlyPartOfNamesTheReason) {
    SmallDisk small(m_disk, QStringLiteral("size=64k"));
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.refusal();
    ZipReader zip(m_archive);
    const int most = zip.indexOf(QStringLiteral("most.bin"));
    const int middle = zip.indexOf(QStringLiteral("middle.bin"));
    ASSERT_GE(most, 0);
    ASSERT_GE(middle, 0);
    const QString filler = m_disk + QStringLiteral("/most.bin");
    // 61440 bytes are 15 of the 16 pages.
    ASSERT_EQ(zip.copyTo(most, filler, 1 << 20), 61440);
    // One page is left: the disk takes the first 4096 of the 20000 bytes, then refuses.
    const QString destination = m_disk + QStringLiteral("/middle.bin");
    try {
        // Unlike the 100 bytes of the other test, 20000 bytes meet the full disk in the middle of
        // the data. A partly accepted write gives a count and no reason, yet the message must
        // still name the reason.
        const qint64 written = zip.copyTo(middle, destination, 1 << 20);
        ADD_FAILURE() << "copied 20000 bytes into 4096, answering " << written;
    } catch (const IoError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("cannot write %1: No space left on device").arg(destination))
            << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(destination)) << "the partial file is removed";
    EXPECT_EQ(readAll(filler), zip.read(most, 1 << 20).bytes) << "the file before it is untouched";
}

// An archive whose central directory lists `count` members that all share one stored member
// of 1 MiB of zeros (names of one length, as the local header's): each alone stays within
// its ratio, together they would inflate to `count` MiB.
::testing::AssertionResult makeSharedMembers(const QString &out, int count) {
    // The script writes one real member, then repeats its central record with another name. A
    // record has 46 fixed bytes before the name, so bytes 46 to 50 are "x0000" and are replaced by
    // "x0001" and so on, while the offset of the local header stays the same. The end record gets
    // the new count twice, the new directory size and its start. Above 9999 the names would grow
    // to six characters and no longer match the recorded name length.
    const char *script = R"(
import sys, io, struct, zipfile
out, n = sys.argv[1], int(sys.argv[2])
b = io.BytesIO()
with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('x0000', bytes(1 << 20))
data = b.getvalue()
cd = data.find(b'PK\x01\x02')
end = data.find(b'PK\x05\x06')
record = data[cd:end]
records = b''.join(record[:46] + b'x%04d' % i + record[51:] for i in range(n))
tail = bytearray(data[end:end + 22])
struct.pack_into('<HHII', tail, 8, n, n, len(records), cd)
open(out, 'wb').write(data[:cd] + records + bytes(tail))
)";
    QProcess python;
    // With -c, Python puts "-c" in sys.argv[0], so the path and the count arrive as argv[1] and
    // argv[2].
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), out, QString::number(count)});
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        return ::testing::AssertionFailure() << python.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

TEST(ZipReaderInflateLimits, MembersInflatingFarBeyondTheirStoredBytesStopThereEachAndAllTogether) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bombPath = dir.filePath(QStringLiteral("bomb.zip"));
    ASSERT_TRUE(test::makeZip(bombPath, "z.writestr('zeros.bin', bytes(64 << 20))\n"
                                        "z.writestr('random.bin', os.urandom(2 << 20))\n"
                                        "z.writestr('small.md', bytes(4096))"));
    ZipReader zip(bombPath);
    const int zeros = zip.indexOf(QStringLiteral("zeros.bin"));
    ASSERT_GE(zeros, 0);
    // Makes sure the fixture is as extreme as the cases below assume: 64 MiB of zeros must be
    // listed at more than 500 times their compressed size.
    ASSERT_GT(zip.members()[size_t(zeros)].listedSize / zip.members()[size_t(zeros)].compressedSize, 500);
    // `measure` chooses measure() over read(), `cap` is the caller's own limit, and the last three
    // are the expected answer. Truncated alone means the cap ended the read, as for the 4096 byte
    // prefix; overRatio marks a stop by the inflate limits.
    struct Case {
        const char *name;
        int index;
        bool measure;
        qint64 cap;
        qint64 size;
        bool truncated;
        bool overRatio;
    };
    const QList<Case> cases{
        // The listing shows the ratio: nothing is inflated.
        {"zeros read", zeros, false, 256 << 20, 0, true, true},
        {"zeros measured", zeros, true, 256 << 20, 0, true, true},
        // A prefix the limits allow is read.
        {"zeros prefix", zeros, false, 4096, 4096, true, false},
        {"random, above the floor", zip.indexOf(QStringLiteral("random.bin")), false, 4 << 20, 2 << 20, false, false},
        {"zeros below the floor", zip.indexOf(QStringLiteral("small.md")), true, 1 << 20, 4096, false, false},
    };
    for (const Case &c : cases) {
        const ZipMemberRead read = c.measure ? zip.measure(c.index, c.cap) : zip.read(c.index, c.cap);
        EXPECT_EQ(read.size, c.size) << c.name;
        // measure() answers the size but hands over no bytes.
        EXPECT_EQ(read.bytes.size(), c.measure ? 0 : c.size) << c.name;
        EXPECT_EQ(read.truncated, c.truncated) << c.name;
        EXPECT_EQ(read.overRatio, c.overRatio) << c.name;
    }
    const QString destination = dir.filePath(QStringLiteral("zeros.bin"));
    try {
        // A copy reports the same limit by throwing, where read() and measure() set a flag.
        zip.copyTo(zeros, destination, 256 << 20);
        ADD_FAILURE() << "the bomb was copied";
    } catch (const EntryTooLargeError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("zeros.bin: inflates far beyond its stored size"))) << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(destination));

    const QString sharedPath = dir.filePath(QStringLiteral("shared.zip"));
    ASSERT_TRUE(makeSharedMembers(sharedPath, 1000));
    ZipReader shared(sharedPath);
    ASSERT_EQ(shared.members().size(), 1000u);
    qint64 inflated = 0;
    int stopped = 0;
    for (int i = 0; i < 1000; ++i) {
        // The cap of 2 MiB is above each member's 1 MiB, so a stop counted below comes from the
        // limits and not from the cap.
        const ZipMemberRead read = shared.measure(i, 2 << 20);
        inflated += read.size;
        stopped += read.overRatio ? 1 : 0;
    }
    // Member 0 was already measured in the loop; asking again through the same reader gets
    // nothing.
    EXPECT_EQ(shared.measure(0, 2 << 20).size, 0) << "the archive's budget is spent";
    EXPECT_LE(inflated, ZipInflateLimits{}.archiveFloorBytes) << "1000 shared members inflated to " << inflated;
    EXPECT_GE(stopped, 900);
}

} // namespace
} // namespace zd::zip_reader_test

#include "import/zip_reader.h"

#include "utils/errors.h"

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

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ZipReaderOnAFullDisk : public ::testing::Test {
protected:
    void SetUp() override {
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
    QTemporaryDir m_dir;
    QString m_archive;
    QString m_disk;
};

TEST_F(ZipReaderOnAFullDisk, ALastSmallPieceThatDoesNotFitFailsAndLeavesNoFile) {
    SmallDisk small(m_disk, QStringLiteral("size=64k"));
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.refusal();
    ZipReader zip(m_archive);
    const int whole = zip.indexOf(QStringLiteral("whole.bin"));
    const int last = zip.indexOf(QStringLiteral("last.txt"));
    ASSERT_GE(whole, 0);
    ASSERT_GE(last, 0);
    const QString filler = m_disk + QStringLiteral("/whole.bin");
    ASSERT_EQ(zip.copyTo(whole, filler, 1 << 20), 65536) << "the filler fills the disk exactly";
    // 100 bytes stay in QFile's buffer until the end, and there the disk is full.
    const QString destination = m_disk + QStringLiteral("/last.txt");
    try {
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
    ASSERT_EQ(zip.copyTo(most, filler, 1 << 20), 61440);
    // One page is left: the disk takes the first 4096 of the 20000 bytes, then refuses.
    const QString destination = m_disk + QStringLiteral("/middle.bin");
    try {
        const qint64 written = zip.copyTo(middle, destination, 1 << 20);
        ADD_FAILURE() << "copied 20000 bytes into 4096, answering " << written;
    } catch (const IoError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("cannot write %1: No space left on device").arg(destination))
            << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(destination)) << "the partial file is removed";
    EXPECT_EQ(readAll(filler), zip.read(most, 1 << 20).bytes) << "the file before it is untouched";
}

} // namespace
} // namespace zd::zip_reader_test

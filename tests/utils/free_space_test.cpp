// The free space of the disk that holds a path: read on the path's own file system, on the
// nearest existing folder for a path still to be made, and nothing (with a logged reason) when
// the path cannot be reached.
#include "utils/free_space.h"
#include "support/small_disk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

namespace zd {
namespace {

// The warnings logged while it lives.
class WarningLog {
public:
    WarningLog() { m_previous = qInstallMessageHandler(&WarningLog::keep); }
    ~WarningLog() {
        qInstallMessageHandler(m_previous);
        lines().clear();
    }
    static QStringList &lines() {
        static QStringList kept;
        return kept;
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtWarningMsg)
            lines().append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

using test::SmallDisk;

bool writeBytes(const QString &path, qsizetype size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const bool written = f.write(QByteArray(size, 'x')) == size;
    return written && f.flush();
}

TEST(FreeSpace, ReadsTheDiskOfThePathAndOfTheFolderAPathWillBeMadeIn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString disk = dir.filePath(QStringLiteral("disk"));
    SmallDisk small(disk, QStringLiteral("size=1m"));
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::optional<qint64> empty = freeBytesAt(disk);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, 1024 * 1024) << "an empty 1 MiB tmpfs";
    ASSERT_TRUE(writeBytes(disk + QStringLiteral("/quarter"), 256 * 1024));
    EXPECT_EQ(freeBytesAt(disk), std::optional<qint64>(768 * 1024));
    EXPECT_EQ(freeBytesAt(disk + QStringLiteral("/quarter")), std::optional<qint64>(768 * 1024)) << "a file's own disk";
    // A folder still to be made is measured where it would be made, not on the disk around it.
    EXPECT_EQ(freeBytesAt(disk + QStringLiteral("/not/made/yet")), std::optional<qint64>(768 * 1024));
    EXPECT_EQ(freeBytesAt(disk + QStringLiteral("/quarter/below/a/file")), std::optional<qint64>(768 * 1024));
    const QString relative = QDir::current().relativeFilePath(disk + QStringLiteral("/fresh"));
    EXPECT_EQ(freeBytesAt(relative), std::optional<qint64>(768 * 1024)) << relative.toStdString();
}

TEST(FreeSpace, AgreesWithTheMountTableWhereThatListsTheDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStorageInfo storage(dir.path());
    if (!storage.isValid())
        GTEST_SKIP() << "the mount table does not list the disk of " << dir.path().toStdString();
    const std::optional<qint64> here = freeBytesAt(dir.path());
    const std::optional<qint64> below = freeBytesAt(dir.filePath(QStringLiteral("a/b/c")));
    ASSERT_TRUE(here.has_value());
    ASSERT_TRUE(below.has_value());
    // Other processes write to the same disk meanwhile.
    constexpr qint64 kSlack = 256LL * 1024 * 1024;
    EXPECT_NEAR(double(*here), double(storage.bytesAvailable()), double(kSlack));
    EXPECT_NEAR(double(*below), double(*here), double(kSlack));
}

TEST(FreeSpace, AnUnreachablePathReadsNothingAndSaysWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString loop = dir.filePath(QStringLiteral("loop"));
    ASSERT_EQ(::symlink("loop", QFile::encodeName(loop).constData()), 0);
    const QString longName = dir.filePath(QString(300, u'n'));
    WarningLog log;
    for (const QString &path : {loop + QStringLiteral("/x"), longName, QString()}) {
        WarningLog::lines().clear();
        EXPECT_EQ(freeBytesAt(path), std::nullopt) << path.toStdString();
        ASSERT_EQ(WarningLog::lines().size(), 1) << path.toStdString();
        if (!path.isEmpty()) {
            EXPECT_TRUE(WarningLog::lines().front().contains(path)) << WarningLog::lines().front().toStdString();
        }
    }
}

} // namespace
} // namespace zd

// The shared test entry: each run gets its own owner-only home and XDG folders, which the
// settings paths use, and which are gone once the run ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <iostream>

namespace {

const char *const kFolderVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

// The folder every private folder lives in: the parent of HOME.
QString privateRoot() { return QFileInfo(qEnvironmentVariable("HOME")).path(); }

bool ownerOnly(const QString &path) {
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFileInfo(path).isDir() && !(QFileInfo(path).permissions() & others) && QFileInfo(path).isWritable();
}

TEST(PrivateHome, FoldersAreOwnerOnlyAndHoldTheSettings) {
    const QString root = privateRoot();
    EXPECT_TRUE(root.startsWith(QDir::tempPath() + QStringLiteral("/zd-test-"))) << root.toStdString();
    EXPECT_TRUE(ownerOnly(root)) << root.toStdString();
    for (const char *name : kFolderVariables) {
        const QString path = qEnvironmentVariable(name);
        EXPECT_TRUE(path.startsWith(root + QLatin1Char('/'))) << name << " = " << path.toStdString();
        EXPECT_TRUE(ownerOnly(path)) << name << " = " << path.toStdString();
    }
    // Settings and drafts go to the application data folder: inside the private home.
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    EXPECT_TRUE(appData.startsWith(qEnvironmentVariable("HOME") + QLatin1Char('/'))) << appData.toStdString();
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    std::cout << "private root: " << root.toStdString() << std::endl;
}

TEST(PrivateHome, EachRunGetsItsOwnFoldersRemovedWhenItEnds) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PrivateHome.FoldersAreOwnerOnlyAndHoldTheSettings")});
    ASSERT_TRUE(child.waitForFinished(30'000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
    const qsizetype at = out.indexOf(QStringLiteral("private root: "));
    ASSERT_GE(at, 0) << out.toStdString();
    const QString childRoot = out.mid(at + 14).section(QLatin1Char('\n'), 0, 0).trimmed();
    EXPECT_NE(childRoot, privateRoot()) << "the child run shared this run's home";
    EXPECT_TRUE(childRoot.startsWith(QDir::tempPath() + QStringLiteral("/zd-test-"))) << childRoot.toStdString();
    EXPECT_FALSE(QFileInfo::exists(childRoot)) << "left behind: " << childRoot.toStdString();
}

} // namespace

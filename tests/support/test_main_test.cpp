// The shared test entry: each run gets its own owner-only home, XDG folders and temporary
// folder, which the settings and temporary paths use, and which are gone once the run ends.
// And the shared folder walk, which never opens anything but a regular file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "support/regular_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <optional>

namespace {

namespace test = zd::test;

const char *const kFolderVariables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                        "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};

// The folder every private folder lives in: the parent of HOME.
QString privateRoot() { return QFileInfo(qEnvironmentVariable("HOME")).path(); }

// A unix socket bound at a path, closed when it goes.
class LocalSocket {
public:
    explicit LocalSocket(const QString &path) : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        if (m_fd < 0 || native.size() >= qsizetype(sizeof address.sun_path))
            return;
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~LocalSocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LocalSocket(const LocalSocket &) = delete;
    LocalSocket &operator=(const LocalSocket &) = delete;
    bool bound() const { return m_bound; }

private:
    int m_fd;
    bool m_bound = false;
};

bool ownerOnly(const QString &path) {
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFileInfo(path).isDir() && !(QFileInfo(path).permissions() & others) && QFileInfo(path).isWritable();
}

// Others may pass through to a name they know (a server that runs as another user), but
// neither list nor write.
bool passThroughOnly(const QString &path) {
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther;
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    return QFileInfo(path).isDir() && !(p & others) && (p & QFileDevice::ExeOther) && QFileInfo(path).isWritable();
}

TEST(PrivateHome, FoldersAreOwnerOnlyAndHoldTheSettings) {
    // What the temporary folder held before this test wrote anything there.
    QStringList entriesAtStart;
    for (const test::FolderEntry &entry : test::entriesUnder(QDir::tempPath()))
        entriesAtStart << QFileInfo(entry.path).fileName();
    const QString root = privateRoot();
    EXPECT_TRUE(QFileInfo(root).fileName().startsWith(QStringLiteral("zd-test-"))) << root.toStdString();
    EXPECT_TRUE(passThroughOnly(root)) << root.toStdString();
    // The temporary folder is the private one, one short step below the root.
    ASSERT_EQ(QDir::tempPath().toStdString(), (root + QStringLiteral("/tmp")).toStdString());
    QTemporaryFile temporary;
    ASSERT_TRUE(temporary.open()) << temporary.errorString().toStdString();
    EXPECT_TRUE(temporary.fileName().startsWith(root + QStringLiteral("/tmp/"))) << temporary.fileName().toStdString();
    for (const char *name : kFolderVariables) {
        const QString path = qEnvironmentVariable(name);
        EXPECT_TRUE(path.startsWith(root + QLatin1Char('/'))) << name << " = " << path.toStdString();
        if (std::string(name) == "TMPDIR")
            EXPECT_TRUE(passThroughOnly(path)) << name << " = " << path.toStdString();
        else
            EXPECT_TRUE(ownerOnly(path)) << name << " = " << path.toStdString();
    }
    // Settings and drafts go to the application data folder: inside the private home.
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    EXPECT_TRUE(appData.startsWith(qEnvironmentVariable("HOME") + QLatin1Char('/'))) << appData.toStdString();
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    std::cout << "private root: " << root.toStdString() << std::endl;
    std::cout << "temporary folder: " << QDir::tempPath().toStdString() << std::endl;
    std::cout << "temporary entries: " << entriesAtStart.join(QLatin1Char(',')).toStdString() << std::endl;
    // Left for the parent run to find gone with the root (the folder is the private one: the
    // assertion above stops the test otherwise).
    QTemporaryFile kept(QDir::tempPath() + QStringLiteral("/kept-XXXXXX"));
    kept.setAutoRemove(false);
    ASSERT_TRUE(kept.open()) << kept.errorString().toStdString();
    std::cout << "temporary file: " << kept.fileName().toStdString() << std::endl;
}

// The value a child run printed after `label`, up to the line's end.
QString printed(const QString &out, const QString &label) {
    const qsizetype at = out.indexOf(label + QStringLiteral(": "));
    return at < 0 ? QString() : out.mid(at + label.size() + 2).section(QLatin1Char('\n'), 0, 0).trimmed();
}

TEST(PrivateHome, EachRunGetsItsOwnFoldersRemovedWhenItEnds) {
    // The child starts under a system temporary folder holding a FIFO and a socket, as a
    // shared one may: its own temporary folder holds neither.
    QTemporaryDir system(QDir::tempPath() + QStringLiteral("/sys-XXXXXX"));
    ASSERT_TRUE(system.isValid()) << system.errorString().toStdString();
    ASSERT_EQ(::mkfifo(QFile::encodeName(system.filePath(QStringLiteral("a.fifo"))).constData(), 0600), 0);
    LocalSocket socket(system.filePath(QStringLiteral("a.sock")));
    ASSERT_TRUE(socket.bound());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), system.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PrivateHome.FoldersAreOwnerOnlyAndHoldTheSettings")});
    ASSERT_TRUE(child.waitForFinished(30'000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
    const QString childRoot = printed(out, QStringLiteral("private root"));
    ASSERT_FALSE(childRoot.isEmpty()) << out.toStdString();
    EXPECT_NE(childRoot, privateRoot()) << "the child run shared this run's home";
    EXPECT_TRUE(childRoot.startsWith(system.path() + QStringLiteral("/zd-test-"))) << childRoot.toStdString();
    EXPECT_EQ(printed(out, QStringLiteral("temporary folder")).toStdString(), (childRoot + QStringLiteral("/tmp")).toStdString());
    EXPECT_EQ(printed(out, QStringLiteral("temporary entries")).toStdString(), "") << "the child's temporary folder was not its own";
    const QString kept = printed(out, QStringLiteral("temporary file"));
    EXPECT_TRUE(kept.startsWith(childRoot + QStringLiteral("/tmp/"))) << kept.toStdString();
    EXPECT_FALSE(QFileInfo::exists(kept)) << "left behind: " << kept.toStdString();
    EXPECT_FALSE(QFileInfo::exists(childRoot)) << "left behind: " << childRoot.toStdString();
}

// A folder with one entry of every kind: regular files (a hidden one and one in a sub-folder),
// a link to a file, a link to a folder, a dangling link, a FIFO and a socket.
class RegularFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path();
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("sub")));
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("elsewhere")));
        write(QStringLiteral("plain.txt"), "plain bytes");
        write(QStringLiteral(".hidden"), "hidden bytes");
        write(QStringLiteral("sub/deep.txt"), "deep bytes");
        write(QStringLiteral("elsewhere/behind-link.txt"), "linked bytes");
        ASSERT_TRUE(QFile::link(path(QStringLiteral("plain.txt")), path(QStringLiteral("file-link"))));
        ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere")), path(QStringLiteral("sub/folder-link"))));
        ASSERT_TRUE(QFile::link(path(QStringLiteral("missing")), path(QStringLiteral("dangling"))));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("sub/pipe"))).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(path(QStringLiteral("sub/pipe")), path(QStringLiteral("pipe-link"))));
        m_socket = std::make_unique<LocalSocket>(path(QStringLiteral("sock")));
        ASSERT_TRUE(m_socket->bound());
    }

    QString path(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    void write(const QString &relative, const QByteArray &bytes) {
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << relative.toStdString();
        f.write(bytes);
    }
    // The paths relative to the root, sorted, in one line.
    std::string relative(QStringList paths) const {
        for (QString &p : paths)
            p = QDir(root).relativeFilePath(p);
        paths.sort();
        return paths.join(QStringLiteral(", ")).toStdString();
    }

    QString root;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<LocalSocket> m_socket;
};

TEST_F(RegularFilesTest, ListsOnlyRegularFilesAndEntersNoLinkedFolder) {
    EXPECT_EQ(relative(test::regularFilesUnder(root)), ".hidden, elsewhere/behind-link.txt, plain.txt, sub/deep.txt");
    EXPECT_EQ(relative(test::regularFilesUnder(root, test::Walk::TopLevelOnly)), ".hidden, plain.txt");
}

TEST_F(RegularFilesTest, CountsEveryEntryByItsOwnKind) {
    using Kind = test::FolderEntry::Kind;
    QStringList seen;
    for (const test::FolderEntry &entry : test::entriesUnder(root)) {
        const char *kind = entry.kind == Kind::File     ? "file"
                           : entry.kind == Kind::Folder ? "folder"
                           : entry.kind == Kind::Link   ? "link"
                           : entry.kind == Kind::Other  ? "other"
                                                        : "gone";
        seen << QDir(root).relativeFilePath(entry.path) + QLatin1Char(' ') + QLatin1String(kind);
    }
    seen.sort();
    EXPECT_EQ(seen.join(QStringLiteral(", ")).toStdString(),
              ".hidden file, dangling link, elsewhere folder, elsewhere/behind-link.txt file, file-link link, "
              "pipe-link link, plain.txt file, sock other, sub folder, sub/deep.txt file, sub/folder-link link, "
              "sub/pipe other");
}

// The read runs on a thread of its own: if it blocks on the FIFO, a writer opened here lets
// it go and the test fails instead of hanging.
std::optional<QByteArray> readWithoutHanging(const QString &path, qint64 maxBytes = -1) {
    auto reading = std::async(std::launch::async, [path, maxBytes] { return test::readRegularFile(path, maxBytes); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "reading blocked on " << path.toStdString();
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    return reading.get();
}

TEST_F(RegularFilesTest, ReadsRegularFilesOnlyAndNeverWaitsOnAFifo) {
    EXPECT_EQ(test::readRegularFile(path(QStringLiteral("plain.txt"))), QByteArray("plain bytes"));
    EXPECT_EQ(test::readRegularFile(path(QStringLiteral("sub/deep.txt")), 10), QByteArray("deep bytes"));
    EXPECT_EQ(test::readRegularFile(path(QStringLiteral("sub/deep.txt")), 9), std::nullopt) << "longer than the limit";
    EXPECT_EQ(test::readRegularFile(path(QStringLiteral("file-link"))), std::nullopt) << "a link is not followed";
    EXPECT_EQ(test::readRegularFile(path(QStringLiteral("dangling"))), std::nullopt);
    EXPECT_EQ(test::readRegularFile(path(QStringLiteral("missing"))), std::nullopt);
    EXPECT_EQ(test::readRegularFile(path(QStringLiteral("sub"))), std::nullopt);
    EXPECT_EQ(test::readRegularFile(path(QStringLiteral("sock"))), std::nullopt);
    EXPECT_EQ(readWithoutHanging(path(QStringLiteral("sub/pipe"))), std::nullopt);
    EXPECT_EQ(readWithoutHanging(path(QStringLiteral("pipe-link"))), std::nullopt);
}

// A device node, where this run may make one (as root): listed as such and never read.
TEST_F(RegularFilesTest, NeverReadsADeviceNode) {
    const QString node = path(QStringLiteral("null-like"));
    if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    EXPECT_EQ(test::entryKind(node), test::FolderEntry::Kind::Other);
    EXPECT_FALSE(test::regularFilesUnder(root).contains(node));
    EXPECT_EQ(test::readRegularFile(node), std::nullopt);
}

} // namespace

// The private temporary folder: per-file sub-folders with strict modes, clean-up of what
// this run handed out, and of what earlier runs left behind.
#include "services/saving/secure_temp_manager.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zd;
using zd::test::wait;

namespace {

// Runs the process-wide SecureTempManager against a throwaway base folder, so that real files,
// modes and links can be checked on disk. The manager outlives each test, so the fixture points it
// at a fresh base and empties it first, which starts the tracked count at 0. Afterwards it empties
// the manager again and only then resets the base, because the clean-up has to work on the folder
// the test used. Tests expect a file at base, root name, session id, a sub-folder of its own, then
// the file name.
class SecureTempTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_base.isValid());
        SecureTempManager::instance().setTempBaseForTesting(m_base.path());
        wait(SecureTempManager::instance().cleanupAll());
    }
    void TearDown() override {
        wait(SecureTempManager::instance().cleanupAll());
        SecureTempManager::instance().setTempBaseForTesting(QString());
    }
    // ASSERT_TRUE returns from this helper only, so a test goes on after a failed open. The QFile
    // closes on return, which puts the bytes on disk before the next check.
    static void writeFile(const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Masking leaves values up to 0777, so the 0xFFFF of a failed stat can't equal an expected
    // mode.
    static unsigned mode(const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
    }
    QString root() const { return m_base.path() + "/" + SecureTempManager::rootName(); }
    QTemporaryDir m_base;
};

TEST_F(SecureTempTest, SameNameTwiceLandsInTwoPrivateFolders) {
    auto &m = SecureTempManager::instance();
    const QString a = wait(m.createTrackedFile("report.pdf"));
    const QString b = wait(m.createTrackedFile("report.pdf"));
    EXPECT_NE(a, b);
    EXPECT_FALSE(QFileInfo::exists(a)) << "the file itself is the caller's to write";
    writeFile(a, "first");
    writeFile(b, "second");
    wait(m.setStrictPermissions(a));
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll(), "first");
    EXPECT_EQ(fb.readAll(), "second");

    const QString session = root() + "/" + m.sessionId();
    // section drops the last path part: for ".../S/ab/report.pdf" the absolute path is ".../S/ab",
    // which leaves ".../S".
    EXPECT_EQ(QFileInfo(a).absolutePath().section('/', 0, -2), session);
    EXPECT_EQ(mode(session), 0700u);
    EXPECT_EQ(mode(QFileInfo(a).absolutePath()), 0700u);
    EXPECT_EQ(mode(a), 0600u);
    // Nothing tightened b, so its mode follows the umask: 022 gives 0644.
    EXPECT_NE(mode(b), 0600u) << "only the file given to setStrictPermissions changes";
    EXPECT_EQ(m.trackedCount(), 2);
}

TEST_F(SecureTempTest, HostileNamesStayInsideTheirFolder) {
    // Both kinds of slash separate parts and the last part is kept. A name with nothing usable
    // left becomes "file".
    struct Case {
        const char *name;
        const char *expected;
    } cases[] = {{"../../escape.txt", "escape.txt"}, {"..\\..\\win.txt", "win.txt"}, {"..", "file"},
                 {"", "file"},  {".hidden", "hidden"}, {"a\nb\u0001.png", "ab.png"}, {"/etc/passwd", "passwd"}};
    auto &m = SecureTempManager::instance();
    for (const Case &c : cases) {
        const QString path = wait(m.createTrackedFile(QString::fromUtf8(c.name)));
        EXPECT_EQ(QFileInfo(path).fileName(), QString::fromUtf8(c.expected)) << c.name;
        // cleanPath resolves "..", so a path that climbs out loses the prefix. The closing slash
        // keeps a sibling folder whose name merely begins with the session id from matching.
        EXPECT_TRUE(QDir::cleanPath(path).startsWith(root() + "/" + m.sessionId() + "/")) << c.name;
    }
}

TEST_F(SecureTempTest, RootPlantedAsALinkIsRefused) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), root()));
    EXPECT_THROW(wait(SecureTempManager::instance().createTrackedFile("plain.txt")), IoError);
    EXPECT_EQ(SecureTempManager::instance().trackedCount(), 0) << "no file is handed out";
    // Removes the link itself, not the folder it points to, before TearDown cleans up under the
    // same root.
    QFile::remove(root());
}

TEST_F(SecureTempTest, CleanupAllDeletesEverythingAndTheRunFolderComesBackUnderTheSameName) {
    auto &m = SecureTempManager::instance();
    const QString a = wait(m.createTrackedFile("a.bin"));
    const QString b = wait(m.createTrackedFile("b.bin"));
    writeFile(a, "secret");
    writeFile(b, "secret");
    const QString session = root() + "/" + m.sessionId();
    EXPECT_EQ(wait(m.cleanupAll()), 2);
    EXPECT_FALSE(QFileInfo::exists(session));
    EXPECT_EQ(m.trackedCount(), 0);
    EXPECT_EQ(wait(m.cleanupAll()), 0);

    const QString c = wait(m.createTrackedFile("c.bin"));
    EXPECT_TRUE(c.startsWith(session + "/"));
}

TEST_F(SecureTempTest, OrphansOfEarlierRunsGoAndThisRunsFolderStays) {
    auto &m = SecureTempManager::instance();
    // A crashed run's folder, old or fresh, and a stray link to a folder outside.
    ASSERT_TRUE(QDir().mkpath(root() + "/deadbeef/12345678"));
    writeFile(root() + "/deadbeef/12345678/plain.txt", "left behind");
    ASSERT_TRUE(QDir().mkpath(root() + "/0badf00d"));
    QTemporaryDir outside;
    writeFile(outside.path() + "/keep.txt", "not ours");
    ASSERT_TRUE(QFile::link(outside.path(), root() + "/cafebabe"));

    const QString mine = wait(m.createTrackedFile("mine.txt"));
    writeFile(mine, "in use");
    // One for each entry directly under the root, whatever it holds: deadbeef, 0badf00d and the
    // cafebabe link.
    EXPECT_EQ(wait(m.cleanupOrphans()), 3);
    EXPECT_TRUE(QFileInfo::exists(mine));
    EXPECT_FALSE(QFileInfo::exists(root() + "/deadbeef"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/cafebabe"));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.txt")) << "a link is removed, never followed";

    // Next start: this run's folder is an orphan to the next one, and the empty root goes.
    wait(m.cleanupAll());
    ASSERT_TRUE(QDir().mkpath(root() + "/11111111"));
    EXPECT_EQ(wait(m.cleanupOrphans()), 1);
    EXPECT_FALSE(QFileInfo::exists(root()));
}

} // namespace

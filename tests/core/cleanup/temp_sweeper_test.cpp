/*
 * Tests the sweep that empties an export folder below a given parent, and the provider that names
 * the paths to keep. Each test builds a tree with make, runs purgeNamedDir on the parent, then
 * looks at what is left on disk and at the Qt messages caught meanwhile. The keep set holds full
 * paths, and an empty one lets the whole folder go, so a provider that fails must be told apart
 * from one that returns nothing.
 */
#include "core/cleanup/temp_sweeper.h"

#include "support/qcoro_wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace zd;

namespace temp_sweeper_test {

// Static storage, because a Qt message handler is a plain function pointer and cannot carry a
// reference to the fixture.
QStringList &captured() {
    static QStringList lines;
    return lines;
}

void capture(QtMsgType, const QMessageLogContext &, const QString &message) { captured().append(message); }

class TempSweeperTest : public ::testing::Test {
protected:
    // Old lines are cleared before the handler goes in, so a test sees only its own messages. The
    // export folder is only named here. It comes into being with the first make, which lets a test
    // run without it.
    void SetUp() override {
        captured().clear();
        previous = qInstallMessageHandler(capture);
        exportDir = QDir(temp.path()).filePath(QStringLiteral("daveruz_export"));
    }
    void TearDown() override {
        qInstallMessageHandler(previous);
        // The provider outlives the fixture, so it is reset here to keep it from reaching the next
        // test.
        setTransientKeepSetProvider({});
        // An immutable folder cannot be emptied even by the superuser, so the flag has to go
        // before temp is destroyed and deletes its tree.
        if (!immutable.isEmpty())
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), immutable});
        // Put permissions back so the temporary folder can go.
        QFile::setPermissions(QDir(exportDir).filePath(QStringLiteral("stuck")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A trailing slash makes a folder, anything else a one-byte file with its parent folders. The
    // returned path is absolute and without the slash, ready for the keep set.
    QString make(const QString &relative) {
        const QString full = QDir(exportDir).filePath(relative);
        if (relative.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(full);
        } else {
            QDir().mkpath(QFileInfo(full).absolutePath());
            QFile f(full);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        return QDir::cleanPath(full);
    }
    // Hidden and System are needed to see dot files and broken links, which would otherwise be
    // missed. Sorting by name makes the result comparable with a fixed list.
    QStringList left() const {
        return QDir(exportDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir temp;
    QString exportDir;
    QtMessageHandler previous = nullptr;
    // Set only by the test that had to use chattr. Empty means there is nothing to undo.
    QString immutable;
};

} // namespace temp_sweeper_test

using namespace temp_sweeper_test;

TEST_F(TempSweeperTest, NoFolderMeansNothingHappensAndNothingIsLogged) {
    test::wait(purgeNamedDir(temp.path(), {}));
    EXPECT_FALSE(QFileInfo::exists(exportDir));
    EXPECT_TRUE(captured().isEmpty()) << captured().join("\n").toStdString();
}

TEST_F(TempSweeperTest, AnEmptyKeepSetRemovesTheFolderItself) {
    make(QStringLiteral("2025-03-01 14-05-09/notes.qxn"));
    make(QStringLiteral("loose.txt"));
    // A sibling of the export folder, to show that the sweep does not touch the rest of the
    // parent.
    const QString beside = QDir(temp.path()).filePath(QStringLiteral("other.txt"));
    QFile f(beside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    test::wait(purgeNamedDir(temp.path(), {}));
    EXPECT_FALSE(QFileInfo::exists(exportDir));
    EXPECT_TRUE(QFileInfo::exists(beside));
}

TEST_F(TempSweeperTest, KeptEntriesStayAndEverythingElseGoes) {
    const QString keptFolder = make(QStringLiteral("share-a/"));
    make(QStringLiteral("share-a/a.qxn"));
    const QString deepKept = make(QStringLiteral("share-c/inner/waiting.qxn"));
    make(QStringLiteral("share-c/other.qxn"));
    make(QStringLiteral("share-b/b.qxn"));
    make(QStringLiteral(".hidden"));
    // One kept path is a folder and the other a file two levels down. share-b and .hidden are
    // neither kept nor above a kept path, so they go.
    test::wait(purgeNamedDir(temp.path(), {keptFolder, deepKept}));
    EXPECT_EQ(left(), (QStringList{"share-a", "share-c"}));
    EXPECT_TRUE(QFileInfo::exists(QDir(keptFolder).filePath(QStringLiteral("a.qxn"))));
    // A file still waiting deep inside a share folder keeps that folder.
    EXPECT_TRUE(QFileInfo::exists(deepKept));
}

TEST_F(TempSweeperTest, LinksAreRemovedWithoutFollowingThem) {
    QTemporaryDir outside;
    const QString precious = QDir(outside.path()).filePath(QStringLiteral("precious.txt"));
    QFile f(precious);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    // Keeping one entry keeps the export folder itself, so that the remaining entries can be
    // listed.
    const QString kept = make(QStringLiteral("kept.txt"));
    QDir().mkpath(exportDir);
    ASSERT_TRUE(QFile::link(outside.path(), QDir(exportDir).filePath(QStringLiteral("link-to-outside"))));
    make(QStringLiteral("share/"));
    // The second link lies inside a folder that is removed with its contents. Following either
    // link would delete the file outside.
    ASSERT_TRUE(QFile::link(outside.path(), QDir(exportDir).filePath(QStringLiteral("share/inner-link"))));
    test::wait(purgeNamedDir(temp.path(), {kept}));
    EXPECT_EQ(left(), QStringList{"kept.txt"});
    EXPECT_TRUE(QFileInfo::exists(precious));
}

TEST_F(TempSweeperTest, AnEntryThatCannotGoIsLoggedAndTheRestStillGoes) {
    make(QStringLiteral("stuck/inner.qxn"));
    make(QStringLiteral("free/a.qxn"));
    const QString kept = make(QStringLiteral("kept.qxn"));
    // Without write permission on the folder, the file inside cannot be unlinked, and so the
    // folder cannot be removed either.
    ASSERT_TRUE(QFile::setPermissions(QDir(exportDir).filePath(QStringLiteral("stuck")), QFile::ReadOwner | QFile::ExeOwner));
    const QString stuck = QDir(exportDir).filePath(QStringLiteral("stuck"));
    // A probe that can still be created means permissions do not bind this user, as for root.
    if (QFile(QDir(stuck).filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly)) {
        // Rights that ignore folder permissions: make the folder immutable instead.
        QFile::remove(QDir(stuck).filePath(QStringLiteral("probe")));
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), stuck}) != 0)
            GTEST_SKIP() << "no way to make a folder undeletable here";
        immutable = stuck;
    }
    test::wait(purgeNamedDir(temp.path(), {kept}));
    EXPECT_EQ(left(), (QStringList{"kept.qxn", "stuck"}));
    // The log names the entry relative to the export folder and in quotes.
    EXPECT_TRUE(captured().contains(QStringLiteral("[TempSweeper] skip \"stuck\""))) << captured().join("\n").toStdString();
}

TEST_F(TempSweeperTest, AFailingKeepSetProviderSkipsTheSweep) {
    setTransientKeepSetProvider([]() -> QSet<QString> { throw std::runtime_error("queue unreadable"); });
    // An exception becomes "no value", not an empty set, because an empty set would mean that
    // everything may be deleted.
    EXPECT_FALSE(transientKeepSet().has_value());
    setTransientKeepSetProvider([]() { return QSet<QString>{QStringLiteral("/a")}; });
    ASSERT_TRUE(transientKeepSet().has_value());
    EXPECT_EQ(*transientKeepSet(), QSet<QString>{QStringLiteral("/a")});
    setTransientKeepSetProvider({});
    // Having no provider is not a failure: the answer is an empty set.
    EXPECT_EQ(transientKeepSet(), std::optional<QSet<QString>>(QSet<QString>{}));
}

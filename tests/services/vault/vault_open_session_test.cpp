/*
 * Checks a session that holds back the writes of an open until they are committed, and the
 * hand-over of a verified master key from one caller to a later unlock. Staged bytes are served
 * from the session until the commit, and from disk after it. The verified key is kept behind
 * static functions, so it outlives any one session and is shared by the whole process; each test
 * has to leave it empty for the next.
 */
#include "services/vault/vault_open_session.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zd;
using zd::test::wait;
using zd::test::waitUntil;

namespace {

// A file that cannot be opened reads as empty bytes, just like an empty file.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Until the password is accepted the session answers with what it staged and writes
// nothing; the commit then runs the lay-out, mk.json and the deferred work in that order,
// once.
TEST(VaultOpenSession, StagedWritesWaitForTheCommitAndRunOnceInOrder) {
    QTemporaryDir dir;
    const QString mk = dir.filePath(QStringLiteral("mk.json"));
    const QString index = dir.filePath(QStringLiteral("index.json.enc"));
    // The bytes on disk differ from the staged ones, so each read below shows which source it came
    // from.
    writeFile(mk, "on disk");
    writeFile(index, "index on disk");
    VaultOpenSession session;
    session.bind(dir.path(), mk, index);
    session.beginStaging();
    session.stageMkJson("staged");
    session.stageRotationRollBack(QByteArray("old index"));
    QStringList order;
    session.defer([&order]() -> QCoro::Task<void> {
        order.append(QStringLiteral("deferred"));
        co_return;
    });
    EXPECT_EQ(session.mkFileBytes(), "staged");
    // The rollback's old index stands in for the file on disk as long as it is staged.
    EXPECT_EQ(session.unlockIndexBytes(), "old index");
    EXPECT_TRUE(session.rotationRollBackStaged());
    EXPECT_EQ(readFile(mk), "on disk");
    EXPECT_TRUE(order.isEmpty());

    const auto layOut = [&order] { order.append(QStringLiteral("layout")); };
    // Only records the file name and bytes and writes nothing, which is why mkFileBytes() gives
    // "on disk" again after the commit.
    const FileWriter write = [&order](const QString &path, const QByteArray &bytes) {
        order.append(QFileInfo(path).fileName() + QLatin1Char('=') + QString::fromUtf8(bytes));
    };
    wait(session.commitOpenWrites(layOut, write));
    // The old index from the rollback does not appear here: the commit passes only mk.json to the
    // writer.
    EXPECT_EQ(order, (QStringList{"layout", "mk.json=staged", "deferred"}));
    EXPECT_FALSE(session.staging());
    EXPECT_FALSE(session.rotationRollBackStaged());
    EXPECT_EQ(session.mkFileBytes(), "on disk");
    EXPECT_EQ(session.unlockIndexBytes(), "index on disk");
    // Nothing is left to run, and the lay-out is not repeated either, so the list stays at 3
    // entries.
    wait(session.commitOpenWrites(layOut, write));
    EXPECT_EQ(order.size(), 3);
}

// The verified key goes only to an unlock of the same folder, parameters and password,
// once; closing a session drops the key kept for its folder and leaves another's.
TEST(VaultOpenSession, VerifiedKeyIsHandedOverOnceAndDroppedOnClose) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b"));
    QDir().mkpath(a);
    QDir().mkpath(b);
    const auto params = MkKdfParams::newDefault();
    const QByteArray key(32, 'k');

    VaultOpenSession::offerVerifiedMk(a, *params, QStringLiteral("pw"), key);
    // A take with the wrong folder or password returns nothing and leaves the key in place, so the
    // matching take further down still succeeds.
    EXPECT_EQ(VaultOpenSession::takeVerifiedMk(b, *params, QStringLiteral("pw")), std::nullopt);
    EXPECT_EQ(VaultOpenSession::takeVerifiedMk(a, *params, QStringLiteral("other")), std::nullopt);
    // "a/../a" is another spelling of the same folder and has to match it.
    EXPECT_EQ(VaultOpenSession::takeVerifiedMk(a + QStringLiteral("/../a"), *params, QStringLiteral("pw")),
              std::optional<QByteArray>(key));
    EXPECT_FALSE(VaultOpenSession::hasVerifiedMkForTesting());

    VaultOpenSession::offerVerifiedMk(a, *params, QStringLiteral("pw"), key);
    {
        // Bound to b while the kept key belongs to a, so closing this session must not drop it.
        VaultOpenSession other;
        other.bind(b, QDir(b).filePath(QStringLiteral("mk.json")), QDir(b).filePath(QStringLiteral("index.json.enc")));
        other.close();
    }
    EXPECT_TRUE(VaultOpenSession::hasVerifiedMkForTesting());
    VaultOpenSession session;
    session.bind(a, QDir(a).filePath(QStringLiteral("mk.json")), QDir(a).filePath(QStringLiteral("index.json.enc")));
    // masterKey() gives a reference to the session's own key. close() has to clear this one as
    // well as the copy kept for the folder.
    session.masterKey() = crypto::SecretKey(key);
    session.close();
    EXPECT_TRUE(session.masterKey().isNull());
    EXPECT_FALSE(VaultOpenSession::hasVerifiedMkForTesting());
}

// A verified key nobody takes is wiped when its time is up, without waiting for a later
// unlock to look; an offer made meanwhile keeps its own time.
TEST(VaultOpenSession, AnUntakenVerifiedKeyGoesWhenItsTimeIsUp) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a"));
    QDir().mkpath(a);
    const auto params = MkKdfParams::newDefault();
    const QByteArray key(32, 'k');
    VaultOpenSession::setVerifiedMkLifetimeForTesting(150);
    VaultOpenSession::offerVerifiedMk(a, *params, QStringLiteral("pw"), key);
    ASSERT_TRUE(VaultOpenSession::hasVerifiedMkForTesting());
    // With a lifetime of 150 ms the first offer ends at 150 and the second, made at about 100, at
    // 250. The check at about 200 falls between the two.
    QTest::qWait(100);
    VaultOpenSession::offerVerifiedMk(a, *params, QStringLiteral("pw"), key);
    QTest::qWait(100);
    EXPECT_TRUE(VaultOpenSession::hasVerifiedMkForTesting()) << "the first offer's timer dropped the second";
    // Polls without calling takeVerifiedMk(), so the key has to go by itself and not because
    // someone asked for it.
    EXPECT_TRUE(waitUntil([] { return !VaultOpenSession::hasVerifiedMkForTesting(); }, std::chrono::seconds(5)));
    EXPECT_EQ(VaultOpenSession::takeVerifiedMk(a, *params, QStringLiteral("pw")), std::nullopt);
    // The lifetime is static as well; left at 150 ms it would carry over into later tests.
    VaultOpenSession::setVerifiedMkLifetimeForTesting(0);
}

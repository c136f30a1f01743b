/*
 * Runs the folder-backed sync adapter against a real temporary directory in which each vault is a
 * subfolder, and checks both what a call answers and which files it leaves behind. The fixture
 * gives each test a fresh root with an empty vault v1; its put and get helpers bypass the adapter,
 * to play another device or to inspect the disk. Adapter calls are tasks that test::wait carries
 * to a result or an exception. Index tests pass the etag of a read into the next write, while the
 * lock tests use ExternalFolderLock directly, in one case from several forked processes.
 */
#include "core/crypto/crypto.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_errors.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QDeadlineTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zd::sync {
namespace {

class LocalFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a root that
        // could not be created.
        ASSERT_TRUE(m_tmp.isValid());
        QDir().mkpath(vaultDir());
    }
    QString root() const { return m_tmp.path(); }
    QString vaultDir() const { return root() + QStringLiteral("/v1"); }
    QString inVault(const QString &name) const { return vaultDir() + QLatin1Char('/') + name; }
    // Creates the parent folders first, so a test can name a nested file or a second vault
    // directly. The file is closed when f goes out of scope, so the bytes are visible to the
    // adapter once this returns. ASSERT_TRUE needs a void function, and a failure there ends only
    // this helper, not the calling test.
    static void put(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The marker text for a file that cannot be opened keeps a missing file apart from an empty
    // one in a failed comparison.
    static QByteArray get(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Builds a two-key JSON stamp whose time lies secondsAgo in the past, in UTC with
    // milliseconds. For example ("lockedAt", 3600, "pid", "1") gives a lock taken an hour ago. A
    // negative age gives a time in the future, as on a device whose clock runs ahead.
    static QByteArray stampedAgo(const char *key, qint64 secondsAgo, const char *extraKey, const char *extra) {
        const QString at =
            QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
        return QStringLiteral("{\"%1\":\"%2\",\"%3\":\"%4\"}")
            .arg(QLatin1StringView(key), at, QLatin1StringView(extraKey), QLatin1StringView(extra))
            .toUtf8();
    }

    // Has to stay declared before m_adapter: members are built in declaration order and the
    // adapter's initializer reads this path. Destruction runs the other way, so the folder
    // outlives the adapter.
    QTemporaryDir m_tmp;
    LocalFolderSyncAdapter m_adapter{m_tmp.path()};
};

TEST_F(LocalFolderTest, RecognisesCloudDriveIndexCopies) {
    struct Case {
        const char *name;
        bool copy;
    };
    // The parentheses decide: a copy has a parenthesised part after "index", with or without a
    // space before it and in either letter case. A bare number, as in "index 2.json", is an
    // ordinary name.
    const Case cases[] = {{"index (1).json", true},   {"Index (conflicted copy).json", true},
                          {"index(2).JSON", true},    {"index-2.json", false},
                          {"index 2.json", false},    {"index.json", false}};
    for (const auto &c : cases)
        EXPECT_EQ(LocalFolderSyncAdapter::isIndexConflictCopy(QString::fromUtf8(c.name)), c.copy) << c.name;
}

TEST_F(LocalFolderTest, FoldsPlainIndexCopiesByTimestamp) {
    // Row a is newer in copy (1), 7 against 5, so its size becomes 2. Row c has ts 4 on both
    // sides, and the sizes 1 and 2 show which side was kept. Row b exists only here and must
    // survive the fold.
    put(inVault(QStringLiteral("index.json")),
        R"({"version":3,"files":{"a":{"ts":5,"size":1},"b":{"ts":9,"size":1},"c":{"ts":4,"size":1}}})");
    put(inVault(QStringLiteral("index (1).json")), R"({"files":{"a":{"ts":7,"size":2},"c":{"ts":4,"size":2}}})");
    // A readable copy with no rows adds nothing, yet it counts as folded and is removed, unlike
    // the unparsable copy below.
    put(inVault(QStringLiteral("index (2).json")), R"({"files":{}})");
    put(inVault(QStringLiteral("index (3).json")), "not json");
    const RemoteIndexRead read = test::wait(m_adapter.readIndexJsonWithMeta(QStringLiteral("v1")));
    ASSERT_TRUE(read.text);
    const Json doc = *parseJson(*read.text);
    EXPECT_EQ(doc["files"]["a"]["size"], 2); // the newer copy wins
    EXPECT_EQ(doc["files"]["c"]["size"], 1); // a tie keeps the main index
    EXPECT_EQ(doc["files"]["b"]["ts"], 9);
    EXPECT_EQ(doc["version"], 3);
    // The folded index is written back to disk, and the caller gets exactly that text.
    EXPECT_EQ(QString::fromUtf8(get(inVault(QStringLiteral("index.json")))), *read.text);
    // The etag is the hash of the folded text, not of the index as it was before the read, so it
    // fits the file now on disk.
    EXPECT_EQ(read.etag, crypto::sha256Hex(read.text->toUtf8()));
    EXPECT_FALSE(QFileInfo::exists(inVault(QStringLiteral("index (1).json"))));
    EXPECT_FALSE(QFileInfo::exists(inVault(QStringLiteral("index (2).json"))));
    EXPECT_TRUE(QFileInfo::exists(inVault(QStringLiteral("index (3).json")))); // unreadable: kept
    EXPECT_FALSE(QFileInfo::exists(inVault(QStringLiteral(".daveruz_sync.lock"))));
    // The fingerprint the adapter remembers must describe the folder after the fold; one taken
    // before it would differ from what is computed here.
    EXPECT_EQ(m_adapter.lastIndexFingerprint(), LocalFolderSyncAdapter::repoIndexFingerprint(root(), QStringLiteral("v1")));
}

TEST_F(LocalFolderTest, LeavesEncipheredCopiesToTheEngine) {
    // Both boxes are sealed under random keys that are dropped at once, so the adapter has no
    // means of folding their rows. It can only hand the copy on by name and text.
    const QByteArray box = crypto::sealBox(crypto::randomBytes(32), R"({"files":{}})");
    const QByteArray copy = crypto::sealBox(crypto::randomBytes(32), R"({"files":{}})");
    put(inVault(QStringLiteral("index.json")), box);
    put(inVault(QStringLiteral("index (1).json")), copy);
    const RemoteIndexRead read = test::wait(m_adapter.readIndexJsonWithMeta(QStringLiteral("v1")));
    EXPECT_EQ(read.text->toUtf8(), box); // untouched: no empty "files" grafted onto the box
    EXPECT_EQ(get(inVault(QStringLiteral("index.json"))), box);
    const auto copies = test::wait(m_adapter.readIndexConflictCopies(QStringLiteral("v1")));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].name, QStringLiteral("index (1).json"));
    EXPECT_EQ(copies[0].text.toUtf8(), copy);
    // The second name carries a path out of the vault folder. The call must still return normally
    // with such a name in the list and delete the real copy.
    test::wait(m_adapter.deleteIndexConflictCopies(QStringLiteral("v1"), {QStringLiteral("index (1).json"),
                                                                          QStringLiteral("../outside.json")}));
    EXPECT_FALSE(QFileInfo::exists(inVault(QStringLiteral("index (1).json"))));
}

TEST_F(LocalFolderTest, OnlyACopyAndNoIndexReadsAsMissing) {
    // A copy is not promoted to the main index: without index.json the read gives neither text nor
    // etag, and the copy stays on disk for later.
    put(inVault(QStringLiteral("index (1).json")), R"({"files":{"a":{"ts":1}}})");
    const RemoteIndexRead read = test::wait(m_adapter.readIndexJsonWithMeta(QStringLiteral("v1")));
    EXPECT_FALSE(read.text);
    EXPECT_FALSE(read.etag);
    EXPECT_TRUE(QFileInfo::exists(inVault(QStringLiteral("index (1).json"))));
}

TEST_F(LocalFolderTest, AHugeIndexIsABoundedError) {
    // Both files are read whole as text, so each needs its own size bound. A file of 65 MiB must
    // raise MessageError rather than be loaded.
    for (const char *name : {"index.json", "vault_meta.enc"}) {
        QFile f(inVault(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(65LL * 1024 * 1024)); // sparse: no disk used
    }
    EXPECT_THROW(test::wait(m_adapter.readIndexJsonWithMeta(QStringLiteral("v1"))), MessageError);
    EXPECT_THROW(test::wait(m_adapter.readVaultMeta(QStringLiteral("v1"))), MessageError);
}

TEST_F(LocalFolderTest, TheProbeChangesNothingAndRefusesAHugeIndex) {
    // The copy's row is newer, 7 against 5, so a fold would change these bytes; finding them
    // unchanged shows that the probe did not fold.
    const QByteArray index = R"({"version":3,"files":{"a":{"ts":5,"size":1}}})";
    put(inVault(QStringLiteral("index.json")), index);
    put(inVault(QStringLiteral("index (1).json")), R"({"files":{"a":{"ts":7,"size":2}}})");
    test::wait(m_adapter.probeAuth(QStringLiteral("v1")));
    // The copy is folded by the round's own read of the index, not by the probe.
    EXPECT_EQ(get(inVault(QStringLiteral("index.json"))), index);
    EXPECT_TRUE(QFileInfo::exists(inVault(QStringLiteral("index (1).json"))));
    test::wait(m_adapter.probeAuth(QStringLiteral("absent"))); // no index yet: nothing to refuse

    QFile f(inVault(QStringLiteral("index.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(65LL * 1024 * 1024)); // sparse: no disk used
    // f lives to the end of the test, so it is closed by hand before the probe looks at the file.
    f.close();
    EXPECT_THROW(test::wait(m_adapter.probeAuth(QStringLiteral("v1"))), MessageError);
}

TEST_F(LocalFolderTest, RefusesAStaleIndexWrite) {
    const QString v = QStringLiteral("v1");
    test::wait(m_adapter.writeIndexJson(v, QStringLiteral("first"), QStringLiteral("whatever"))); // no file yet
    EXPECT_EQ(get(inVault(QStringLiteral("index.json"))), QByteArray("first"));
    // The etag read here stands for "first". The put that follows plays another device writing in
    // between, so a write that still carries this etag must fail the precondition and leave the
    // other device's bytes alone.
    const RemoteIndexRead read = test::wait(m_adapter.readIndexJsonWithMeta(v));
    put(inVault(QStringLiteral("index.json")), "changed by another device");
    try {
        test::wait(m_adapter.writeIndexJson(v, QStringLiteral("mine"), read.etag));
        FAIL() << "a stale write went through";
    } catch (const HttpError &e) {
        EXPECT_TRUE(isPreconditionFailed(e)) << e.message().toStdString();
    }
    EXPECT_EQ(get(inVault(QStringLiteral("index.json"))), QByteArray("changed by another device"));
    EXPECT_FALSE(QFileInfo::exists(inVault(QStringLiteral(".daveruz_sync.lock")))); // released on failure too
    // After a refusal a new read is the way forward: its etag matches the changed file, and the
    // same write then goes through.
    const RemoteIndexRead fresh = test::wait(m_adapter.readIndexJsonWithMeta(v));
    test::wait(m_adapter.writeIndexJson(v, QStringLiteral("mine"), fresh.etag));
    EXPECT_EQ(get(inVault(QStringLiteral("index.json"))), QByteArray("mine"));
}

// Reading the index again gives the text and token of what the file holds now: the same
// after no change, new ones after a change of the same length, of other bytes written back
// to the earlier ones, and for another vault with other contents.
TEST_F(LocalFolderTest, EachIndexReadShowsTheFileAsItIsNow) {
    const QString v = QStringLiteral("v1");
    const QString index = inVault(QStringLiteral("index.json"));
    // Compares text and etag with the bytes expected on disk. All calls share one adapter, so
    // anything it keeps from an earlier read would show up as a stale answer.
    const auto expectRead = [&](const QString &vault, const QByteArray &bytes) {
        const RemoteIndexRead read = test::wait(m_adapter.readIndexJsonWithMeta(vault));
        ASSERT_TRUE(read.text.has_value());
        EXPECT_EQ(*read.text, QString::fromUtf8(bytes));
        EXPECT_EQ(read.etag, LocalFolderSyncAdapter::sha256String(QString::fromUtf8(bytes)));
    };
    put(index, "{\"files\":{\"a\":1}}");
    expectRead(v, "{\"files\":{\"a\":1}}");
    expectRead(v, "{\"files\":{\"a\":1}}");
    // This text and the one before it are both 17 bytes long, so file size alone cannot reveal the
    // change.
    put(index, "{\"files\":{\"a\":2}}");
    expectRead(v, "{\"files\":{\"a\":2}}");
    put(index, "{\"files\":{\"a\":1}}");
    expectRead(v, "{\"files\":{\"a\":1}}");
    put(root() + QStringLiteral("/v2/index.json"), "{\"files\":{\"b\":1}}");
    // Reading v2 and then v1 again shows that one vault's contents are not given out for the
    // other.
    expectRead(QStringLiteral("v2"), "{\"files\":{\"b\":1}}");
    expectRead(v, "{\"files\":{\"a\":1}}");
}

TEST_F(LocalFolderTest, LockFileAgesOutAfterFiveMinutes) {
    struct Case {
        qint64 secondsAgo;
        bool blocks;
    };
    // The limit itself counts as expired: 299 seconds blocks, 300 does not. A stamp an hour in the
    // future also blocks, so a holder whose clock runs ahead keeps its lock.
    const Case cases[] = {{4 * 60 + 59, true}, {5 * 60, false}, {-3600, true}};
    for (const auto &c : cases) {
        put(inVault(QStringLiteral(".daveruz_sync.lock")), stampedAgo("lockedAt", c.secondsAgo, "pid", "1"));
        bool refused = false;
        try {
            test::wait(m_adapter.writeIndexJson(QStringLiteral("v1"), QStringLiteral("x"), std::nullopt));
        } catch (const MessageError &e) {
            refused = true;
            EXPECT_TRUE(e.message().contains(QLatin1StringView("index.json")));
        }
        EXPECT_EQ(refused, c.blocks) << c.secondsAgo;
        // A refused write leaves the other holder's lock in place. A write that took over an
        // expired lock removes the file when it is done, so existence follows the same flag as the
        // refusal.
        EXPECT_EQ(QFileInfo::exists(inVault(QStringLiteral(".daveruz_sync.lock"))), c.blocks) << c.secondsAgo;
        QFile::remove(inVault(QStringLiteral(".daveruz_sync.lock")));
    }
    // A lock file that is no readable stamp does not block. The write also carries no etag, and so
    // replaces the "x" left by the expired case without a precondition.
    put(inVault(QStringLiteral(".daveruz_sync.lock")), "garbage");
    test::wait(m_adapter.writeIndexJson(QStringLiteral("v1"), QStringLiteral("y"), std::nullopt));
    EXPECT_EQ(get(inVault(QStringLiteral("index.json"))), QByteArray("y"));
}

TEST_F(LocalFolderTest, LockIsExclusiveAndReleasedOnlyByItsHolder) {
    ExternalFolderLock first(vaultDir());
    ASSERT_TRUE(first.tryAcquire());
    // A separate object on the same folder plays a second program; it must be refused even though
    // both live in this process.
    ExternalFolderLock second(vaultDir());
    EXPECT_FALSE(second.tryAcquire());
    // Even when its stamp reads old (a clock jump, a write longer than five minutes), a lock
    // a live holder keeps is not taken over.
    {
        // The inner scope closes f, so the old stamp is on disk before the next attempt. That
        // close must not cost the first holder its lock either, since the attempt is still
        // expected to fail.
        QFile f(first.lockFile());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)); // same file, no truncation of the inode's lock
        const QByteArray old = stampedAgo("lockedAt", 3600, "pid", "1");
        // Emptying and rewriting in place keeps the same inode. Replacing the file by a rename
        // would put a new one there, on which the first holder has no lock.
        f.resize(0);
        f.write(old);
    }
    EXPECT_FALSE(second.tryAcquire());
    first.release();
    // `first` no longer owns what is there, so it left it; the old stamp is now free to take.
    EXPECT_TRUE(QFileInfo::exists(first.lockFile()));
    EXPECT_TRUE(second.tryAcquire());
    const QByteArray mine = get(second.lockFile());
    const Json stamp = *parseJson(mine);
    std::vector<std::string> keys;
    for (const auto &[k, v] : stamp.items())
        keys.push_back(k);
    // Pins the stamp to exactly the two keys that stampedAgo writes for a lock, so the hand-made
    // stamps in these tests keep the shape of real ones.
    EXPECT_EQ(keys, (std::vector<std::string>{"lockedAt", "pid"}));
    second.release();
    EXPECT_FALSE(QFileInfo::exists(second.lockFile()));
}

TEST_F(LocalFolderTest, ProcessesRacingForAStaleLockHoldItOneAtATime) {
    // Starting from an expired lock makes the processes compete for the takeover itself, not just
    // for creating a new file.
    put(inVault(QStringLiteral(".daveruz_sync.lock")), stampedAgo("lockedAt", 3600, "pid", "1"));
    // The paths are encoded to bytes before the fork, because the children pass them straight to
    // system calls.
    const QByteArray inside = QFile::encodeName(inVault(QStringLiteral("inside")));
    const QByteArray tally = QFile::encodeName(inVault(QStringLiteral("tally")));
    const QByteArray clash = QFile::encodeName(inVault(QStringLiteral("clash")));
    std::vector<pid_t> children;
    for (int c = 0; c < 6; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int round = 0; round < 40; ++round) {
                // Built inside the child and anew each round, so no lock object or descriptor is
                // shared across the fork.
                ExternalFolderLock lock(vaultDir());
                if (!lock.tryAcquire()) {
                    ::usleep(500);
                    continue;
                }
                // O_EXCL makes this the detector: creation fails if another process is still
                // between its acquire and its release, and the failure is recorded in the clash
                // file, which the parent can see.
                const int fd = ::open(inside.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0)
                    ::close(::open(clash.constData(), O_WRONLY | O_CREAT, 0644));
                // Each successful acquire appends one byte, so the size of this file is the number
                // of times the lock was held. O_APPEND keeps the children from overwriting one
                // another.
                const int t = ::open(tally.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                (void)!::write(t, "x", 1);
                ::close(t);
                ::usleep(1000);
                // Only the process that created the file removes it. This comes before the
                // release: in the other order the next holder could find it still there and report
                // a clash that did not happen.
                if (fd >= 0) {
                    ::close(fd);
                    ::unlink(inside.constData());
                }
                lock.release();
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // One deadline of 20 seconds covers all the children together. They are polled without
    // blocking, so a child stuck on the lock is killed and reported instead of hanging the test
    // run.
    const QDeadlineTimer deadline(20000);
    for (const pid_t pid : children) {
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (deadline.hasExpired()) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "a racing process did not finish in time";
                break;
            }
            ::usleep(2000);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(inVault(QStringLiteral("clash")))) << "two processes held the lock at once";
    // Guards against passing because hardly anyone got the lock. Six processes with 40 rounds each
    // can reach 240 bytes, and at least 7 are required.
    EXPECT_GT(QFileInfo(inVault(QStringLiteral("tally"))).size(), 6);
    EXPECT_FALSE(QFileInfo::exists(inVault(QStringLiteral(".daveruz_sync.lock"))));
}

TEST_F(LocalFolderTest, SessionMarkerLivesTwoMinutes) {
    struct Case {
        QByteArray marker;
        std::optional<QString> answer;
        bool kept;
    };
    // A marker is live at 119 seconds and expired at 120. The check also deletes what it cannot
    // use: the expired marker, the broken JSON and the one whose device id is a number are all
    // gone afterwards.
    const Case cases[] = {
        {stampedAgo("startedAt", 119, "deviceId", "dev-b"), QStringLiteral("dev-b"), true},
        {stampedAgo("startedAt", 120, "deviceId", "dev-b"), std::nullopt, false},
        {R"({"deviceId":"dev-c"})", QStringLiteral("dev-c"), true}, // no time: live
        {"{broken", std::nullopt, false},
        {R"({"deviceId":5,"startedAt":"x"})", std::nullopt, false},
    };
    for (const auto &c : cases) {
        put(inVault(QStringLiteral(".daveruz_syncing")), c.marker);
        EXPECT_EQ(test::wait(m_adapter.checkActiveSyncSession(QStringLiteral("v1"))), c.answer) << c.marker.constData();
        EXPECT_EQ(QFileInfo::exists(inVault(QStringLiteral(".daveruz_syncing"))), c.kept) << c.marker.constData();
    }
    test::wait(m_adapter.beginSyncSession(QStringLiteral("v1"), QStringLiteral("me")));
    // The check does not filter out the caller's own marker; it returns whichever device id the
    // marker holds.
    EXPECT_EQ(test::wait(m_adapter.checkActiveSyncSession(QStringLiteral("v1"))), QStringLiteral("me"));
    test::wait(m_adapter.endSyncSession(QStringLiteral("v1")));
    // Ending a session twice is allowed: the second call finds no marker and must not throw.
    test::wait(m_adapter.endSyncSession(QStringLiteral("v1")));
    EXPECT_EQ(test::wait(m_adapter.checkActiveSyncSession(QStringLiteral("v1"))), std::nullopt);
}

TEST_F(LocalFolderTest, ListsVaultsAndFilesWithoutHiddenOrTemporaryNames) {
    // Beside v1 from SetUp, only v2 is a vault: .trash is hidden, x.tmp has a temporary name and
    // loose.json is not a folder.
    QDir().mkpath(root() + QStringLiteral("/.trash"));
    QDir().mkpath(root() + QStringLiteral("/x.tmp"));
    QDir().mkpath(root() + QStringLiteral("/v2"));
    put(root() + QStringLiteral("/loose.json"), "{}");
    EXPECT_EQ(test::wait(m_adapter.listRemoteVaultIds()), (QStringList{QStringLiteral("v1"), QStringLiteral("v2")}));

    put(inVault(QStringLiteral("notes/a.json.enc")), "a");
    put(inVault(QStringLiteral("notes/a.json.~daveruz.tmp")), "t");
    put(inVault(QStringLiteral("notes/.DS_Store")), "d");
    QDir().mkpath(inVault(QStringLiteral("notes/attachments")));
    RemoteListing notes = test::wait(m_adapter.listRemoteFiles(QStringLiteral("v1"), QStringLiteral("notes")));
    // Sorted so that the test does not depend on the order of the listing. The trailing slash is
    // what tells a subfolder from a file in the result.
    notes.names.sort();
    EXPECT_TRUE(notes.complete);
    EXPECT_EQ(notes.names, (QStringList{QStringLiteral("a.json.enc"), QStringLiteral("attachments/")}));
    // A folder that does not exist is a complete listing with no names, not an error and not a
    // partial answer.
    const RemoteListing none = test::wait(m_adapter.listRemoteFiles(QStringLiteral("v1"), QStringLiteral("nope")));
    EXPECT_TRUE(none.complete);
    EXPECT_TRUE(none.names.isEmpty());
}

TEST_F(LocalFolderTest, DownloadReplacesTheLocalFileOnlyWithMatchingWholeBytes) {
    const QString local = root() + QStringLiteral("/local/notes/a.json.enc");
    put(local, "old note");
    put(inVault(QStringLiteral("notes/a.json.enc")), "new note");
    // The adapter polls a remote file for stability before copying it, and a short interval keeps
    // this test quick.
    m_adapter.setStabilityPollInterval(std::chrono::milliseconds(10));
    const QString good = crypto::sha256Hex("new note");

    // The bytes do not hash to the row (a file still being replaced): the old file stays.
    try {
        test::wait(m_adapter.downloadFile(QStringLiteral("v1"), QStringLiteral("notes/a.json.enc"), local,
                                          crypto::sha256Hex("other")));
        FAIL() << "a mismatching download replaced the file";
    } catch (const DownloadMismatch &e) {
        EXPECT_TRUE(e.message().contains(QLatin1StringView("notes/a.json.enc")));
    }
    EXPECT_EQ(get(local), QByteArray("old note"));

    // A break just before the rename leaves the old file whole.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::BeforeRename; });
    EXPECT_THROW(test::wait(m_adapter.downloadFile(QStringLiteral("v1"), QStringLiteral("notes/a.json.enc"), local, good)),
                 IoError);
    // The hook is set through a free function and not on the adapter, so leaving it in place would
    // break later atomic writes in this process too. EXPECT_THROW does not end the test, so this
    // line is reached even when that check fails.
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(get(local), QByteArray("old note"));

    test::wait(m_adapter.downloadFile(QStringLiteral("v1"), QStringLiteral("notes/a.json.enc"), local, good));
    EXPECT_EQ(get(local), QByteArray("new note"));
    // The exact listing, hidden files included, shows that neither the mismatch nor the
    // interrupted write left a temporary file beside the target.
    EXPECT_EQ(QDir(QFileInfo(local).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.json.enc")});

    try {
        // Without an expected hash there is nothing to compare, so the failure must come from the
        // missing source itself, as a not-found HttpError.
        test::wait(m_adapter.downloadFile(QStringLiteral("v1"), QStringLiteral("notes/gone.json.enc"), local, std::nullopt));
        FAIL() << "a missing file downloaded";
    } catch (const HttpError &e) {
        EXPECT_TRUE(isNotFound(e));
    }
}

TEST_F(LocalFolderTest, AGrowingFileIsNotCopied) {
    const QString remote = inVault(QStringLiteral("notes/big.bin"));
    put(remote, "x");
    const QString local = root() + QStringLiteral("/local/big.bin");
    // At 60 ms per poll against growth every 15 ms, the file gains bytes several times between two
    // looks.
    m_adapter.setStabilityPollInterval(std::chrono::milliseconds(60));
    QTimer grow;
    int n = 1;
    // The timer needs a running event loop, so the file grows while the download is awaited. The
    // appended blocks have 2, 3, 4 and more bytes, so the size is different after each one.
    QObject::connect(&grow, &QTimer::timeout, [&] {
        QFile f(remote);
        if (f.open(QIODevice::Append))
            f.write(QByteArray(++n, 'x'));
    });
    grow.start(15);
    try {
        test::wait(m_adapter.downloadFile(QStringLiteral("v1"), QStringLiteral("notes/big.bin"), local, std::nullopt));
        FAIL() << "a growing file was copied";
    } catch (const MessageError &e) {
        EXPECT_TRUE(e.message().endsWith(QLatin1StringView("notes/big.bin")));
        EXPECT_TRUE(e.message().startsWith(QLatin1StringView("File unstable")));
    }
    EXPECT_FALSE(QFileInfo::exists(local));
    // From here on the remote file has to hold still, because the last check compares it with the
    // downloaded copy.
    grow.stop();

    // The predicate passed here answers true, and this adapter then copies without the stability
    // wait.
    LocalFolderSyncAdapter hubFolder(root(), [] { return true; });
    hubFolder.setStabilityPollInterval(std::chrono::seconds(60)); // would time the wait out if used
    test::wait(hubFolder.downloadFile(QStringLiteral("v1"), QStringLiteral("notes/big.bin"), local, std::nullopt));
    EXPECT_EQ(get(local), get(remote));
}

TEST_F(LocalFolderTest, UploadsAndMetadataGoThroughTheTemporaryName) {
    const QString local = root() + QStringLiteral("/local/n.json.enc");
    put(local, "cipher");
    // The folder notes/deep does not exist yet, so the upload has to create it.
    test::wait(m_adapter.uploadFile(QStringLiteral("v1"), QStringLiteral("notes/deep/n.json.enc"), local));
    EXPECT_EQ(get(inVault(QStringLiteral("notes/deep/n.json.enc"))), QByteArray("cipher"));
    EXPECT_TRUE(test::wait(m_adapter.remoteFileExists(QStringLiteral("v1"), QStringLiteral("notes/deep/n.json.enc"))));
    EXPECT_FALSE(QFileInfo::exists(inVault(QStringLiteral("notes/deep/n.json.enc.~daveruz.tmp"))));
    EXPECT_EQ(test::wait(m_adapter.readVaultMeta(QStringLiteral("v1"))), std::nullopt);
    test::wait(m_adapter.writeVaultMeta(QStringLiteral("v1"), QStringLiteral("meta")));
    EXPECT_EQ(test::wait(m_adapter.readVaultMeta(QStringLiteral("v1"))), QStringLiteral("meta"));
    test::wait(m_adapter.deleteRemoteFile(QStringLiteral("v1"), QStringLiteral("notes/deep/n.json.enc")));
    // Deleting a file that is already gone must succeed, so a repeated deletion raises no error.
    test::wait(m_adapter.deleteRemoteFile(QStringLiteral("v1"), QStringLiteral("notes/deep/n.json.enc")));
    EXPECT_FALSE(test::wait(m_adapter.remoteFileExists(QStringLiteral("v1"), QStringLiteral("notes/deep/n.json.enc"))));
    // This adapter answers with no change fingerprint even though the vault folder exists and
    // holds a metadata file.
    EXPECT_EQ(test::wait(m_adapter.remoteChangeFingerprint(QStringLiteral("v1"))), std::nullopt);
}

TEST_F(LocalFolderTest, LargeUploadArrivesWholeAndAFailedOneLeavesTheOldFile) {
    // The 17 extra bytes leave a partial block at the end for a copy made in chunks. The pattern
    // repeats every 251 bytes, a prime, so a lost, repeated or swapped power-of-two block changes
    // the contents.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 % 251);
    const QString local = root() + QStringLiteral("/local/big.bin");
    put(local, big);
    test::wait(m_adapter.uploadFile(QStringLiteral("v1"), QStringLiteral("notes/attachments/a/big.bin"), local));
    EXPECT_EQ(get(inVault(QStringLiteral("notes/attachments/a/big.bin"))), big);

    // A missing source must fail without touching the earlier upload at the same remote name.
    EXPECT_THROW(test::wait(m_adapter.uploadFile(QStringLiteral("v1"), QStringLiteral("notes/attachments/a/big.bin"),
                                                 root() + QStringLiteral("/local/none.bin"))),
                 IoError);
    // A source that fails while it is read: a folder opens but cannot be read as a file.
    QDir().mkpath(root() + QStringLiteral("/local/folder.bin"));
    EXPECT_THROW(test::wait(m_adapter.uploadFile(QStringLiteral("v1"), QStringLiteral("notes/attachments/a/big.bin"),
                                                 root() + QStringLiteral("/local/folder.bin"))),
                 IoError);
    // Checked after both failures: the remote file still holds the first upload byte for byte, and
    // no temporary file is left next to it.
    EXPECT_EQ(get(inVault(QStringLiteral("notes/attachments/a/big.bin"))), big);
    EXPECT_FALSE(QFileInfo::exists(inVault(QStringLiteral("notes/attachments/a/big.bin.~daveruz.tmp"))));
}

} // namespace
} // namespace zd::sync

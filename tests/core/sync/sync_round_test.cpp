// Whole rounds between two vault folders that sync through one shared folder.
#include "core/crypto/crypto.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_conflict_apply.h"
#include "core/sync/sync_errors.h"
#include "core/sync/vault_sync_service.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace zd::sync {
namespace {

// The shared folder as one device reaches it, with faults a test can switch on.
class Transport : public LocalFolderSyncAdapter {
public:
    explicit Transport(const QString &root) : LocalFolderSyncAdapter(root, [] { return true; }) {}
    QCoro::Task<void> probeAuth(QString vault) override {
        if (probeDelay.count() > 0)
            co_await QCoro::sleepFor(probeDelay);
        if (refuseAuth)
            throw AuthRequired(QStringLiteral("401 Unauthorized"));
        co_await LocalFolderSyncAdapter::probeAuth(vault);
    }
    QCoro::Task<void> uploadFile(QString vault, QString rel, QString localFile) override {
        if (failUploadOf == rel)
            throw SocketError(QStringLiteral("connection reset by peer"));
        co_await LocalFolderSyncAdapter::uploadFile(vault, rel, localFile);
    }
    QCoro::Task<void> downloadFile(QString vault, QString rel, QString localFile,
                                   std::optional<QString> expectedSha256) override {
        if (tearDownloadOf == rel) {
            // Part of the bytes straight into the target, then the line drops.
            QFile out(localFile);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write("torn");
            throw SocketError(QStringLiteral("connection reset by peer"));
        }
        co_await LocalFolderSyncAdapter::downloadFile(vault, rel, localFile, expectedSha256);
    }
    QCoro::Task<void> writeIndexJson(QString vault, QString text, std::optional<QString> expectedToken) override {
        ++indexWrites;
        if (refuseIndexWrites > 0) {
            --refuseIndexWrites;
            throw HttpError(QStringLiteral("PUT index.json => 412 (Precondition Failed)"));
        }
        co_await LocalFolderSyncAdapter::writeIndexJson(vault, text, expectedToken);
    }
    bool refuseAuth = false;
    std::chrono::milliseconds probeDelay{0};
    QString failUploadOf;
    QString tearDownloadOf;
    int refuseIndexWrites = 0;
    int indexWrites = 0;
};

struct Device {
    QString dir;
    std::shared_ptr<Transport> transport;
    std::unique_ptr<VaultSyncService> service;
    QStringList logs;
    QStringList errors;
};

class SyncRoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        QDir().mkpath(shared() + QStringLiteral("/v1"));
    }
    QString shared() const { return m_tmp.path() + QStringLiteral("/shared"); }
    // A device whose vault already has its local index (it set sync up), or a fresh one
    // that joins and pulls first.
    void makeDevice(Device &d, const QString &name, bool joining,
                    const std::function<void(VaultSyncServiceConfig &)> &tweak = {}) {
        d.dir = m_tmp.path() + QLatin1Char('/') + name;
        QDir().mkpath(d.dir);
        if (!joining)
            put(d.dir + QStringLiteral("/index.json.enc"), "local index");
        d.transport = std::make_shared<Transport>(shared());
        VaultSyncServiceConfig config;
        config.vaultDir = d.dir;
        config.vaultId = QStringLiteral("v1");
        config.client = d.transport;
        config.masterKey = m_key;
        config.deviceId = name;
        config.backendLabel = QStringLiteral("Folder");
        config.publishRetryDelay = std::chrono::milliseconds(1);
        config.log = [&d](const QString &line) { d.logs.append(line); };
        config.error = [&d](const QString &line) { d.errors.append(line); };
        config.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        if (tweak)
            tweak(config);
        d.service = std::make_unique<VaultSyncService>(config);
    }
    static void put(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray get(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The vault's synced files and their bytes, without state, backups and conflicts.
    static QMap<QString, QByteArray> content(const QString &dir) {
        QMap<QString, QByteArray> out;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = QDir(dir).relativeFilePath(it.next());
            if (rel.startsWith(QStringLiteral(".sync/")) || rel.startsWith(QStringLiteral("daveruznotesBackups/")) ||
                rel.startsWith(QStringLiteral("conflicts/")) || rel == QStringLiteral("index.json.enc"))
                continue;
            out.insert(rel, get(it.filePath()));
        }
        return out;
    }
    static QStringList filesBelow(const QString &dir) {
        QStringList out;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(dir).relativeFilePath(it.next()));
        out.sort();
        return out;
    }
    static void round(Device &d) { test::wait(d.service->syncNow()); }
    // The rows of the shared index, opened with the vault key.
    Json remoteIndex() const {
        const QByteArray box = get(shared() + QStringLiteral("/v1/index.json"));
        return *parseJson(crypto::openBox(m_key.bytes(), box));
    }

    QTemporaryDir m_tmp;
    crypto::SecretKey m_key{crypto::randomBytes(32)};
    Device a, b;
};

TEST_F(SyncRoundTest, NotesEditsAndDeletesCrossBothWays) {
    makeDevice(a, QStringLiteral("A"), false);
    makeDevice(b, QStringLiteral("B"), true);
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "first note");
    put(a.dir + QStringLiteral("/notes/n2.json.enc"), "second note");
    put(a.dir + QStringLiteral("/notes/attachments/n1/pic.png"), "picture bytes");
    round(a);
    EXPECT_TRUE(a.logs.contains(QStringLiteral("Sync complete (hash-aware three-way merge / ETag)")));
    // The shared folder holds the sealed index; the note paths are not readable in it.
    EXPECT_FALSE(get(shared() + QStringLiteral("/v1/index.json")).contains("n1.json.enc"));
    EXPECT_EQ(remoteIndex()["version"], 3);

    // B joins: the first round only pulls.
    round(b);
    EXPECT_TRUE(b.logs.contains(QStringLiteral("Bootstrap complete: pulled history from remote (pull-only)")))
        << b.logs.join('\n').toStdString();
    EXPECT_EQ(content(b.dir), content(a.dir));

    // B edits, deletes and adds; A takes all of it.
    put(b.dir + QStringLiteral("/notes/n1.json.enc"), "first note, edited on B");
    QFile::remove(b.dir + QStringLiteral("/notes/n2.json.enc"));
    put(b.dir + QStringLiteral("/notes/n3.json.enc"), "third note from B");
    round(b);
    EXPECT_TRUE(b.errors.isEmpty()) << b.errors.join('\n').toStdString();
    round(a);
    EXPECT_TRUE(a.errors.isEmpty()) << a.errors.join('\n').toStdString();
    EXPECT_EQ(content(a.dir), content(b.dir));
    EXPECT_EQ(get(a.dir + QStringLiteral("/notes/n1.json.enc")), QByteArray("first note, edited on B"));
    // The delete moved A's copy aside; nothing was destroyed.
    const QStringList kept = filesBelow(a.dir + QStringLiteral("/daveruznotesBackups"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("notes/n2.json.enc.deleted_")));
    EXPECT_EQ(get(a.dir + QStringLiteral("/daveruznotesBackups/") + kept[0]), QByteArray("second note"));
    EXPECT_TRUE(remoteIndex()["files"]["notes/n2.json.enc"].value("deleted", false));

    // A round with nothing to do writes no index.
    const int writes = a.transport->indexWrites;
    round(a);
    EXPECT_EQ(a.transport->indexWrites, writes);
    EXPECT_EQ(a.service->roundsCompleted(), 3);
}

TEST_F(SyncRoundTest, BothSidesEditedKeepsARecordedConflictCopy) {
    makeDevice(a, QStringLiteral("A"), false);
    makeDevice(b, QStringLiteral("B"), true);
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "shared start");
    round(a);
    round(b);
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "edited on A");
    put(b.dir + QStringLiteral("/notes/n1.json.enc"), "edited on B, differently");
    round(a);
    round(b);
    // B holds A's version and keeps its own as a recorded copy.
    EXPECT_EQ(get(b.dir + QStringLiteral("/notes/n1.json.enc")), QByteArray("edited on A"));
    const QList<ConflictRecord> records = b.service->loadConflicts();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].originalPath, QStringLiteral("notes/n1.json.enc"));
    EXPECT_EQ(get(records[0].conflictPath), QByteArray("edited on B, differently"));
    EXPECT_EQ(b.service->getUnresolvedConflictCount(), 1);
    // The next rounds agree and make no further copies.
    round(a);
    round(b);
    EXPECT_EQ(content(a.dir), content(b.dir));
    EXPECT_EQ(b.service->loadConflicts().size(), 1);
    EXPECT_TRUE(a.service->loadConflicts().isEmpty());
}

TEST_F(SyncRoundTest, AnInterruptedRoundConvergesOnTheNext) {
    makeDevice(a, QStringLiteral("A"), false);
    makeDevice(b, QStringLiteral("B"), false);
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "one");
    put(a.dir + QStringLiteral("/notes/n2.json.enc"), "two");
    put(a.dir + QStringLiteral("/notes/n3.json.enc"), "three");
    a.transport->failUploadOf = QStringLiteral("notes/n2.json.enc");
    EXPECT_THROW(round(a), SocketError);
    EXPECT_FALSE(QFileInfo::exists(shared() + QStringLiteral("/v1/index.json")));
    // A dropped connection reads as unreachable, not as a failed sync.
    EXPECT_TRUE(a.errors.isEmpty()) << a.errors.join('\n').toStdString();
    ASSERT_FALSE(a.logs.isEmpty());
    EXPECT_TRUE(a.logs.last().startsWith(QStringLiteral("Sync server unreachable: "))) << a.logs.last().toStdString();
    a.transport->failUploadOf.clear();
    round(a);

    // B's first download breaks part-way; its vault keeps no torn file and the next round
    // brings everything.
    put(b.dir + QStringLiteral("/notes/n2.json.enc"), "B's own two");
    b.transport->tearDownloadOf = QStringLiteral("notes/n2.json.enc");
    EXPECT_THROW(round(b), SocketError);
    EXPECT_EQ(get(b.dir + QStringLiteral("/notes/n2.json.enc")), QByteArray("B's own two"));
    b.transport->tearDownloadOf.clear();
    round(b);
    round(a);
    EXPECT_EQ(content(a.dir), content(b.dir));
    EXPECT_EQ(content(a.dir).size(), 3);
    // B's own version of n2 met A's as a conflict: kept, not lost.
    bool keptB = false;
    for (const ConflictRecord &r : b.service->loadConflicts())
        keptB = keptB || get(r.conflictPath) == QByteArray("B's own two");
    EXPECT_TRUE(keptB);
}

TEST_F(SyncRoundTest, TheFirstPullKeepsADifferingLocalFile) {
    makeDevice(a, QStringLiteral("A"), false);
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "from the server");
    put(a.dir + QStringLiteral("/notes/same.json.enc"), "identical");
    round(a);
    makeDevice(b, QStringLiteral("B"), true);
    put(b.dir + QStringLiteral("/notes/n1.json.enc"), "written on B before joining");
    put(b.dir + QStringLiteral("/notes/same.json.enc"), "identical");
    put(b.dir + QStringLiteral("/notes/mine.json.enc"), "only on B");
    // The first try breaks on the download; the second keeps no second copy.
    b.transport->tearDownloadOf = QStringLiteral("notes/n1.json.enc");
    EXPECT_THROW(round(b), SocketError);
    EXPECT_EQ(get(b.dir + QStringLiteral("/notes/n1.json.enc")), QByteArray("written on B before joining"));
    EXPECT_TRUE(b.service->bootstrapping());
    b.transport->tearDownloadOf.clear();
    round(b);
    EXPECT_EQ(get(b.dir + QStringLiteral("/notes/n1.json.enc")), QByteArray("from the server"));
    const QList<ConflictRecord> records = b.service->loadConflicts();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].originalPath, QStringLiteral("notes/n1.json.enc"));
    EXPECT_EQ(get(records[0].conflictPath), QByteArray("written on B before joining"));
    // Nothing was pushed by the pull-only round; the next round uploads B's own note.
    EXPECT_FALSE(QFileInfo::exists(shared() + QStringLiteral("/v1/notes/mine.json.enc")));
    round(b);
    EXPECT_EQ(get(shared() + QStringLiteral("/v1/notes/mine.json.enc")), QByteArray("only on B"));
}

TEST_F(SyncRoundTest, ARefusedPublishIsRetriedOnceThenDeferred) {
    makeDevice(a, QStringLiteral("A"), false);
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "one");
    a.transport->refuseIndexWrites = 1;
    round(a);
    EXPECT_TRUE(a.logs.contains(QStringLiteral("Concurrent remote write detected, retrying merge...")));
    EXPECT_EQ(remoteIndex()["files"]["notes/n1.json.enc"]["size"], 3);
    EXPECT_EQ(a.service->roundsCompleted(), 1);

    put(a.dir + QStringLiteral("/notes/n2.json.enc"), "two");
    const QByteArray baseBefore = get(a.service->baseIndexFile());
    a.transport->refuseIndexWrites = 2;
    round(a);
    EXPECT_TRUE(a.logs.last().startsWith(QStringLiteral("Remote index is being written by another device")))
        << a.logs.last().toStdString();
    EXPECT_EQ(get(a.service->baseIndexFile()), baseBefore);
    EXPECT_EQ(a.service->roundsCompleted(), 1);
    round(a);
    EXPECT_TRUE(remoteIndex()["files"].contains("notes/n2.json.enc"));
    EXPECT_EQ(a.service->roundsCompleted(), 2);
}

// B merges A's edit with its own and uploads the merge; its index write is refused (as by a
// server whose version tag of the index was still weak, or another device publishing in
// between). Once refused, the merge once more starts from what the first pass left: the
// remote file is B's merge already, though the index read again still names A's version.
// Twice refused, the publish waits for B's next round, which uploads the merge again over the
// version the index still names instead of meeting it as a conflict.
TEST_F(SyncRoundTest, ARefusedPublishKeepsTheMergeTheRoundUploaded) {
    for (const int refusals : {1, 2}) {
        SCOPED_TRACE(refusals);
        const auto mergeBoth = [](VaultSyncServiceConfig &config) {
            ConflictHandlingConfig handling;
            handling.onBlockLevelMerge = [](QString, QString localFile, QString remoteFile,
                                            std::optional<QString>) -> QCoro::Task<BlockMergeOutcome> {
                BlockMergeOutcome out;
                out.mergedBytes = get(localFile) + " + " + get(remoteFile);
                out.mergedBlockCount = 2;
                co_return out;
            };
            installConflictHandling(config, std::move(handling));
        };
        Device a, b;
        makeDevice(a, QStringLiteral("A%1").arg(refusals), false, mergeBoth);
        makeDevice(b, QStringLiteral("B%1").arg(refusals), true, mergeBoth);
        const QString shared = this->shared() + QStringLiteral("/v1");
        QDir(shared).removeRecursively();
        QDir().mkpath(shared);
        put(a.dir + QStringLiteral("/notes/n1.json.enc"), "start");
        round(a);
        round(b);
        put(a.dir + QStringLiteral("/notes/n1.json.enc"), "by A");
        round(a);
        put(b.dir + QStringLiteral("/notes/n1.json.enc"), "by B");
        b.transport->refuseIndexWrites = refusals;
        round(b);
        ASSERT_TRUE(b.logs.contains(QStringLiteral("Concurrent remote write detected, retrying merge...")));
        if (refusals == 2)
            round(b);
        EXPECT_TRUE(b.errors.isEmpty()) << b.errors.join('\n').toStdString();
        EXPECT_EQ(get(b.dir + QStringLiteral("/notes/n1.json.enc")), QByteArray("by B + by A"));
        EXPECT_TRUE(b.service->loadConflicts().isEmpty());
        EXPECT_EQ(QString::fromStdString(remoteIndex()["files"]["notes/n1.json.enc"]["hash"].get<std::string>()),
                  crypto::sha256Hex(QByteArray("by B + by A")));
        // A takes the merge; the next rounds change nothing.
        round(a);
        EXPECT_EQ(get(a.dir + QStringLiteral("/notes/n1.json.enc")), QByteArray("by B + by A"));
        round(b);
        round(a);
        EXPECT_EQ(content(a.dir), content(b.dir));
        EXPECT_TRUE(b.service->loadConflicts().isEmpty());
        EXPECT_TRUE(a.service->loadConflicts().isEmpty());
    }
}

TEST_F(SyncRoundTest, CallsDuringARoundShareItAndOneMoreFollows) {
    makeDevice(a, QStringLiteral("A"), false);
    a.transport->probeDelay = std::chrono::milliseconds(30);
    auto first = a.service->syncNow();
    auto second = a.service->syncNow();
    auto third = a.service->syncNow();
    test::wait(std::move(second));
    test::wait(std::move(third));
    test::wait(std::move(first));
    EXPECT_TRUE(test::waitUntil([&] { return a.service->roundsCompleted() == 2; }));
    ::zd::test::wait(QCoro::sleepFor(std::chrono::milliseconds(100)));
    EXPECT_EQ(a.service->roundsCompleted(), 2);
}

TEST_F(SyncRoundTest, RefusedCredentialsAreReportedOnceUntilAccepted) {
    makeDevice(a, QStringLiteral("A"), false);
    const QString text = QStringLiteral(
        "WebDAV authentication failed (401). Please check URL, username, and password/token in Settings.");
    // A refused round fails (its caller shows the error state, not a finished sync); the
    // refusal is said once until the credentials are taken again.
    a.transport->refuseAuth = true;
    EXPECT_THROW(round(a), AuthRequired);
    EXPECT_THROW(round(a), AuthRequired);
    EXPECT_EQ(a.errors.count(text), 1);
    a.transport->refuseAuth = false;
    round(a);
    a.transport->refuseAuth = true;
    EXPECT_THROW(round(a), AuthRequired);
    EXPECT_EQ(a.errors.count(text), 2);
    EXPECT_EQ(a.service->roundsCompleted(), 1);
}

TEST_F(SyncRoundTest, AStoppedServiceDoesNothing) {
    makeDevice(a, QStringLiteral("A"), false);
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "one");
    raiseSyncStopEpoch();
    round(a);
    EXPECT_FALSE(QFileInfo::exists(shared() + QStringLiteral("/v1/notes/n1.json.enc")));
    EXPECT_EQ(a.service->roundsCompleted(), 0);
}

TEST_F(SyncRoundTest, AnotherDevicesLiveMarkerDelaysTheRound) {
    makeDevice(a, QStringLiteral("A"), false);
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "one");
    test::wait(a.transport->beginSyncSession(QStringLiteral("v1"), QStringLiteral("Other")));
    round(a);
    EXPECT_TRUE(a.logs.contains(QStringLiteral("Another device is syncing, delaying this round")));
    EXPECT_EQ(test::wait(a.transport->checkActiveSyncSession(QStringLiteral("v1"))), QStringLiteral("Other"));
    EXPECT_FALSE(QFileInfo::exists(shared() + QStringLiteral("/v1/notes/n1.json.enc")));
    // Its own marker (left by a crash) does not stop it, and the round removes it.
    test::wait(a.transport->endSyncSession(QStringLiteral("v1")));
    test::wait(a.transport->beginSyncSession(QStringLiteral("v1"), QStringLiteral("A")));
    round(a);
    EXPECT_EQ(a.service->roundsCompleted(), 1);
    EXPECT_FALSE(test::wait(a.transport->checkActiveSyncSession(QStringLiteral("v1"))));
}

TEST_F(SyncRoundTest, AChangedRemoteKeyFileStopsTheRoundUntilAdopted) {
    put(shared() + QStringLiteral("/v1/mk.json"), "remote key text");
    QStringList offered;
    bool adopt = false;
    QString localFp = crypto::sha256Hex("remote key text");
    int flushes = 0;
    makeDevice(a, QStringLiteral("A"), false, [&](VaultSyncServiceConfig &config) {
        config.readLocalMkFingerprint = [&localFp]() -> QCoro::Task<QString> { co_return localFp; };
        config.onMkJsonChanged = [&offered, &adopt](QString text) -> QCoro::Task<bool> {
            offered.append(text);
            co_return adopt;
        };
        config.preRoundFlush = [&flushes]() -> QCoro::Task<void> {
            ++flushes;
            co_return;
        };
    });
    round(a);
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(a.service->roundsCompleted(), 1);
    EXPECT_FALSE(QFileInfo::exists(a.dir + QStringLiteral("/.sync/mk.json.tmp")));

    localFp = crypto::sha256Hex("the old key text");
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "one");
    round(a);
    EXPECT_EQ(offered, QStringList{QStringLiteral("remote key text")});
    EXPECT_TRUE(a.logs.contains(QStringLiteral("[Keyguard] Sync aborted: mk.json mismatch unresolved")));
    EXPECT_EQ(flushes, 1);
    EXPECT_FALSE(QFileInfo::exists(shared() + QStringLiteral("/v1/notes/n1.json.enc")));
    EXPECT_FALSE(QFileInfo::exists(a.dir + QStringLiteral("/.sync/mk.json.tmp")));

    adopt = true;
    round(a);
    EXPECT_EQ(flushes, 2);
    EXPECT_EQ(get(shared() + QStringLiteral("/v1/notes/n1.json.enc")), QByteArray("one"));
}

TEST_F(SyncRoundTest, ARoundStoppedMidwayIsFinishedByTheNextService) {
    makeDevice(a, QStringLiteral("A"), false);
    for (int i = 1; i <= 3; ++i)
        put(a.dir + QStringLiteral("/notes/n%1.json.enc").arg(i), QByteArray("note ") + QByteArray::number(i));
    round(a);
    int swaps = 0;
    makeDevice(b, QStringLiteral("B"), false, [&swaps](VaultSyncServiceConfig &config) {
        config.apply.onExternalNoteSwap = [&swaps](QString, std::optional<QByteArray>) -> QCoro::Task<void> {
            if (++swaps == 1)
                raiseSyncStopEpoch(); // the app closes the vault while the round runs
            co_return;
        };
    });
    round(b);
    EXPECT_EQ(content(b.dir).size(), 1);
    EXPECT_EQ(b.service->roundsCompleted(), 0);
    // The stopped round ended its session and released the vault's lock.
    EXPECT_FALSE(test::wait(b.transport->checkActiveSyncSession(QStringLiteral("v1"))));
    makeDevice(b, QStringLiteral("B"), false);
    round(b);
    EXPECT_EQ(b.service->roundsCompleted(), 1);
    EXPECT_EQ(content(b.dir), content(a.dir));
    EXPECT_TRUE(b.service->loadConflicts().isEmpty());
}

// A round that pulled another device's new note and stopped before writing its base (a crash
// there leaves the same): the next round knows that version as shared, so the other device's
// next edit of the note is a plain download, not a conflict.
TEST_F(SyncRoundTest, ANotePulledByAStoppedRoundIsNoConflictWhenEditedAgain) {
    const QString n1 = QStringLiteral("/notes/n1.json.enc");
    makeDevice(a, QStringLiteral("A"), false);
    makeDevice(b, QStringLiteral("B"), false);
    put(a.dir + QStringLiteral("/notes/a1.json.enc"), "A's note");
    round(a);
    round(b);
    put(b.dir + n1, "B's note v1");
    put(b.dir + QStringLiteral("/notes/n2.json.enc"), "B's second note");
    round(b);
    int swaps = 0;
    makeDevice(a, QStringLiteral("A"), false, [&swaps](VaultSyncServiceConfig &config) {
        config.apply.onExternalNoteSwap = [&swaps](QString, std::optional<QByteArray>) -> QCoro::Task<void> {
            if (++swaps == 1)
                raiseSyncStopEpoch();
            co_return;
        };
    });
    round(a);
    ASSERT_EQ(a.service->roundsCompleted(), 0);
    ASSERT_EQ(get(a.dir + n1), QByteArray("B's note v1"));

    // The app opens the vaults again; B edits the note once more.
    makeDevice(a, QStringLiteral("A"), false);
    makeDevice(b, QStringLiteral("B"), false);
    put(b.dir + n1, "B's note, edited again");
    round(b);
    round(a);
    EXPECT_EQ(a.service->roundsCompleted(), 1);
    EXPECT_EQ(get(a.dir + n1), QByteArray("B's note, edited again"));
    EXPECT_EQ(content(a.dir), content(b.dir));
    EXPECT_TRUE(a.service->loadConflicts().isEmpty());
    EXPECT_FALSE(QDir(a.dir + QStringLiteral("/conflicts")).exists() &&
                 !QDir(a.dir + QStringLiteral("/conflicts")).isEmpty());
}

TEST_F(SyncRoundTest, TagFileStepsRunAfterTheRemoteReadAndTheApply) {
    makeDevice(a, QStringLiteral("A"), false);
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "one");
    round(a);
    QStringList steps;
    makeDevice(b, QStringLiteral("B"), true, [&steps](VaultSyncServiceConfig &config) {
        config.afterRemoteRead = [&steps](Catalogue remote, bool joining) -> QCoro::Task<void> {
            steps.append(QStringLiteral("read %1 %2").arg(remote.size()).arg(joining ? "joining" : "attached"));
            co_return;
        };
        config.afterApply = [&steps](const MergeResult &plan) {
            steps.append(QStringLiteral("applied %1").arg(plan.size()));
            throw IoError(QStringLiteral("tag base copy not written"));
        };
    });
    round(b);
    round(b);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("read 1 joining"), QStringLiteral("applied 1"),
                                  QStringLiteral("read 1 attached"), QStringLiteral("applied 1")}));
    EXPECT_EQ(b.service->roundsCompleted(), 2);
}

TEST_F(SyncRoundTest, TheLinkStateIsWrittenWholeOrNotAtAll) {
    // A joining vault records that it pulls first; a write cut off leaves no torn file.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &temp) {
        return !(step == AtomicWriteStep::TempWritten && temp.contains(QStringLiteral("link_state.json")));
    });
    makeDevice(b, QStringLiteral("B"), true);
    setAtomicWriteFaultHookForTesting({});
    EXPECT_TRUE(b.service->bootstrapping());
    EXPECT_FALSE(QFileInfo::exists(b.service->linkStateFile()));
    makeDevice(b, QStringLiteral("B"), true);
    EXPECT_EQ(parseJson(get(b.service->linkStateFile())), std::optional<Json>(Json({{"state", "bootstrap"}})));
    // A damaged link state is not taken for a joining vault.
    put(b.service->linkStateFile(), "{\"state\":\"boot");
    makeDevice(b, QStringLiteral("B"), true);
    EXPECT_FALSE(b.service->bootstrapping());
}


// The shared index replaced behind the devices' backs: whatever it holds, the next round
// moves no note aside and leaves every note as it was, and a later round publishes a
// sound index again.
TEST_F(SyncRoundTest, AReplacedRemoteIndexMovesNoNoteAside) {
    struct Case {
        const char *name;
        // The index text that replaces the shared one, from the sealed rows of the moment
        // and those of an earlier moment.
        std::function<QByteArray(const Json &now, const QByteArray &earlierBox)> replacement;
        bool refusedByTheValve = false;
    };
    const Case cases[] = {
        {"plain text", [](const Json &now, const QByteArray &) { return dumpJson(now); }},
        {"garbage", [](const Json &, const QByteArray &) { return QByteArray("garbage \x01\x02 not an index"); }},
        {"an empty list", [](const Json &, const QByteArray &) { return QByteArray("[]"); }},
        {"an older copy", [](const Json &, const QByteArray &earlier) { return earlier; }},
        {"a plan deleting most notes",
         [this](const Json &now, const QByteArray &) {
             Json plan = now;
             int n = 0;
             for (auto it = plan["files"].begin(); it != plan["files"].end(); ++it)
                 if (it.key().rfind("notes/", 0) == 0 && n++ < 7) {
                     (*it)["deleted"] = true;
                     (*it)["ts"] = it->value("ts", qint64(0)) + 60'000;
                 }
             return crypto::sealBox(m_key.bytes(), dumpJson(plan));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(shared()).removeRecursively();
        QDir().mkpath(shared() + QStringLiteral("/v1"));
        makeDevice(a, QStringLiteral("A-%1").arg(&c - cases), false);
        for (int i = 1; i <= 2; ++i)
            put(a.dir + QStringLiteral("/notes/n%1.json.enc").arg(i), QByteArray("note ") + QByteArray::number(i));
        round(a);
        const QByteArray earlier = get(shared() + QStringLiteral("/v1/index.json"));
        for (int i = 3; i <= 8; ++i)
            put(a.dir + QStringLiteral("/notes/n%1.json.enc").arg(i), QByteArray("note ") + QByteArray::number(i));
        round(a);
        const QMap<QString, QByteArray> before = content(a.dir);
        ASSERT_EQ(before.size(), 8);

        put(shared() + QStringLiteral("/v1/index.json"), c.replacement(remoteIndex(), earlier));
        a.errors.clear();
        try {
            round(a);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "the round raised: " << e.what();
        }
        EXPECT_EQ(content(a.dir), before);
        EXPECT_TRUE(filesBelow(a.dir + QStringLiteral("/daveruznotesBackups")).isEmpty())
            << filesBelow(a.dir + QStringLiteral("/daveruznotesBackups")).join(' ').toStdString();
        EXPECT_TRUE(a.service->loadConflicts().isEmpty());
        // Every note is still in the shared folder too.
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_EQ(get(shared() + QStringLiteral("/v1/") + it.key()), it.value()) << it.key().toStdString();
        // A sound index again on the next round, or, for the plan, the safety valve's refusal
        // until someone looks.
        round(a);
        if (c.refusedByTheValve) {
            ASSERT_FALSE(a.errors.isEmpty());
            EXPECT_TRUE(a.errors.last().startsWith(QStringLiteral("[Safety valve] Sync aborted: three-way merge would "
                                                                  "delete 7 files")))
                << a.errors.last().toStdString();
            continue;
        }
        EXPECT_TRUE(a.errors.isEmpty()) << a.errors.join('\n').toStdString();
        int live = 0;
        const Json idx = remoteIndex();
        for (auto it = idx["files"].begin(); it != idx["files"].end(); ++it)
            live += it->value("deleted", false) ? 0 : 1;
        EXPECT_EQ(live, 8);
    }
}

} // namespace
} // namespace zd::sync

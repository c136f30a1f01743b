/*
 * Runs apply passes of the sync service against a real folder standing in for the remote, and
 * checks what is left on both sides. A test puts files on either side, builds a plan by hand that
 * gives paths a row and an action, and hands it to the service, which carries it out and writes
 * its findings back into the same plan. The fixture collects what the service reports through its
 * callbacks, so a test can compare files, plan, log lines and progress. The folder adapters add
 * the failures: torn downloads, ignored hashes, refused uploads and version tags that have moved
 * on.
 */
#include "core/crypto/crypto.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_errors.h"
#include "core/sync/vault_sync_service.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace zd::sync {
namespace {

// A shared folder that can misbehave the way a careless transport would: write part of a
// download straight into the target and break, or ignore the hash it is given.
class FaultyFolder : public LocalFolderSyncAdapter {
public:
    using LocalFolderSyncAdapter::LocalFolderSyncAdapter;
    QCoro::Task<void> downloadFile(QString vault, QString rel, QString localFile,
                                   std::optional<QString> expectedSha256) override {
        // Counted before anything can fail, so broken attempts are included.
        ++downloads;
        if (tearDownloads) {
            QFile in(filePath(vault, rel));
            if (!in.open(QIODevice::ReadOnly))
                throw IoError(QStringLiteral("cannot read the remote file"));
            const QByteArray all = in.readAll();
            QFile out(localFile);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw IoError(QStringLiteral("cannot write the local file"));
            // Half of the bytes go straight to the path the service passed in, and then the
            // connection breaks. A note survives this only if the service gave a path other than
            // the note itself.
            out.write(all.left(all.size() / 2));
            out.close();
            throw SocketError(QStringLiteral("connection reset by peer"));
        }
        // Without the hash the base adapter has nothing to compare with, so wrong bytes arrive as
        // a success and the service's own check is the only one left.
        if (ignoreHash)
            expectedSha256.reset();
        co_await LocalFolderSyncAdapter::downloadFile(vault, rel, localFile, expectedSha256);
    }
    QCoro::Task<void> uploadFile(QString vault, QString rel, QString localFile) override {
        // Breaks before a single byte is sent, so the remote file stays as it was. The name must
        // equal the relative path exactly.
        if (failUploadOf == rel)
            throw SocketError(QStringLiteral("connection reset by peer"));
        co_await LocalFolderSyncAdapter::uploadFile(vault, rel, localFile);
    }
    bool tearDownloads = false;
    bool ignoreHash = false;
    QString failUploadOf;
    int downloads = 0;
};

// A shared folder whose files carry version tags (a hash of their bytes), with uploads that
// can be made conditional on them, as a WebDAV server with ETags offers.
class TaggedFolder : public FaultyFolder {
public:
    using FaultyFolder::FaultyFolder;
    bool supportsConditionalUploads() const override { return true; }
    // The tag is the first 16 hex digits of the content's SHA-256, so it changes with the bytes
    // and not with the time of writing. No tag means the file could not be opened, which the tests
    // use as "not there".
    QCoro::Task<std::optional<QString>> remoteFileEtag(QString vault, QString rel) override {
        QFile f(filePath(vault, rel));
        if (!f.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        co_return crypto::sha256Hex(f.readAll()).left(16);
    }
    QCoro::Task<void> uploadFileIf(QString vault, QString rel, QString localFile,
                                   UploadPrecondition precondition) override {
        // Refused uploads count as well, because the check comes after.
        ++conditionalUploads;
        const std::optional<QString> now = co_await remoteFileEtag(vault, rel);
        // With a tag given, the remote file must still carry it, and a file that has gone fails
        // too. Without a tag, the remote must hold no file at all. So a new note passes on an
        // empty spot, and is refused when another device has already put one there.
        if (precondition.ifMatch ? now != precondition.ifMatch : now.has_value())
            throw PreconditionFailed(QStringLiteral("PUT %1 => 412 (Precondition Failed)").arg(rel));
        co_await uploadFile(vault, rel, localFile);
    }
    int conditionalUploads = 0;
};

class SyncApplyTest : public ::testing::Test {
protected:
    // The order matters: the service takes its client from the fixture, so the client has to exist
    // before the service is made.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        QDir().mkpath(remoteVault());
        QDir().mkpath(localVault());
        m_client = std::make_shared<TaggedFolder>(m_tmp.path() + QStringLiteral("/remote"), [] { return true; });
        m_service = makeService();
    }
    // Runs even when an assertion ended the test early, so a fault hook cannot leak into the next
    // test.
    void TearDown() override { setAtomicWriteFaultHookForTesting({}); }
    // Makes a service over the same folders, client and key. Calling it again within a test acts
    // like a restart: what the new service knows of earlier passes must come from the disk. The
    // recording lists belong to the fixture and are not cleared, so they run on across services.
    std::unique_ptr<VaultSyncService> makeService(ConflictMergeHook hook = {}) {
        VaultSyncServiceConfig config;
        config.vaultDir = localVault();
        config.vaultId = QStringLiteral("v1");
        config.client = m_client;
        config.masterKey = m_key;
        config.backendLabel = QStringLiteral("Folder");
        config.log = [this](const QString &line) { m_logs.append(line); };
        config.error = [this](const QString &line) { m_errors.append(line); };
        config.apply.onProgress = [this](int up, int down, int upDone, int downDone) {
            m_progress.append({up, down, upDone, downDone});
        };
        // The suffix keeps the second argument visible in the recorded text: "down@round" is the
        // note "down" replaced by a sync round.
        config.apply.onNoteReplaced = [this](const QString &id, bool fromRound) {
            m_replaced.append(id + (fromRound ? QStringLiteral("@round") : QStringLiteral("@user")));
        };
        config.apply.onNoteDisplaced = [this](const QString &id, const QString &copy) {
            m_displaced.append(id + QLatin1Char('>') + QFileInfo(copy).fileName());
        };
        config.apply.onExternalNoteSwap = [this](QString rel, std::optional<QByteArray> before) -> QCoro::Task<void> {
            m_swaps.append(rel + QLatin1Char('=') + QString::fromUtf8(before.value_or("<none>")));
            if (m_onSwap)
                m_onSwap();
            co_return;
        };
        config.apply.conflictMergeHook = std::move(hook);
        return std::make_unique<VaultSyncService>(config);
    }
    QString remoteVault() const { return m_tmp.path() + QStringLiteral("/remote/v1"); }
    QString localVault() const { return m_tmp.path() + QStringLiteral("/local"); }
    static void put(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray get(const QString &path) {
        QFile f(path);
        // A missing file reads as "<missing>" and not as empty bytes, so a comparison can tell the
        // two apart.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void putRemote(const QString &rel, const QByteArray &bytes) { put(remoteVault() + '/' + rel, bytes); }
    void putLocal(const QString &rel, const QByteArray &bytes) { put(localVault() + '/' + rel, bytes); }
    // The index row that truthfully describes these bytes. Tests also use it with other bytes than
    // those on disk, to stand for a stale row or a file changed since.
    static Idx rowOf(const QByteArray &bytes, qint64 ts = 1000) {
        return Idx{ts, bytes.size(), crypto::sha256Hex(bytes), false};
    }
    // Every file below a folder, relative, sorted.
    static QStringList filesBelow(const QString &dir) {
        QStringList out;
        // Hidden and system files are listed too, so a temporary file left behind shows up in the
        // comparison whatever its name.
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(dir).relativeFilePath(it.next()));
        // The iterator promises no order, and tests compare whole lists or pick entries by
        // position.
        out.sort();
        return out;
    }
    // Blocks until the pass has ended, and an error from the pass comes out here as an exception.
    // The plan is changed in place. Note that the fallback flag is last here, so that it can be
    // left out, but second in the service's own call.
    void apply(MergeResult &plan, const Catalogue &local, const Catalogue &remote, bool scanFallback = false) {
        test::wait(m_service->applyActions(plan, scanFallback, local, remote));
    }

    QTemporaryDir m_tmp;
    crypto::SecretKey m_key{crypto::randomBytes(32)};
    std::shared_ptr<TaggedFolder> m_client;
    std::unique_ptr<VaultSyncService> m_service;
    QStringList m_logs, m_errors, m_replaced, m_displaced, m_swaps;
    // One inner list per progress call: uploads planned, downloads planned, uploads done,
    // downloads done.
    QList<QList<int>> m_progress;
    std::function<void()> m_onSwap;
};

// The id in the callbacks is the file name without its endings, here "k3x9". The tests store plain
// words under this name, which works because the pass moves the bytes as they are.
const QString kNote = QStringLiteral("notes/k3x9.json.enc");

TEST_F(SyncApplyTest, ABrokenDownloadLeavesTheLocalNoteWhole) {
    putLocal(kNote, "local words, all of them");
    putRemote(kNote, "remote words that are longer than the local ones");
    m_client->tearDownloads = true;
    MergeResult plan;
    plan.insert(kNote, MergeEntry{rowOf("remote words that are longer than the local ones"), MergeAction::download});
    EXPECT_THROW(apply(plan, Catalogue{}, Catalogue{}), SocketError);
    EXPECT_EQ(get(localVault() + '/' + kNote), QByteArray("local words, all of them"));
    // The half-written bytes must be gone as well; a leftover temporary file would appear in this
    // list.
    EXPECT_EQ(filesBelow(localVault() + QStringLiteral("/notes")), QStringList{QStringLiteral("k3x9.json.enc")});
}

TEST_F(SyncApplyTest, AFileWithTheLongestNameStillArrives) {
    // 251 letters and ".png" make 255, the longest file name common file systems take. A temporary
    // name made by adding an ending to this one would not fit, so the download would fail before
    // it began.
    const QString rel = QStringLiteral("notes/attachments/n1/") + QString(251, QLatin1Char('p')) + QStringLiteral(".png");
    putLocal(rel, "old picture");
    putRemote(rel, "new picture");
    MergeResult plan;
    plan.insert(rel, MergeEntry{rowOf("new picture"), MergeAction::download});
    apply(plan, Catalogue{}, Catalogue{});
    EXPECT_EQ(get(localVault() + '/' + rel), QByteArray("new picture"));
    EXPECT_EQ(filesBelow(localVault() + QStringLiteral("/notes/attachments/n1")), QStringList{rel.section('/', -1)});
}

TEST_F(SyncApplyTest, RemoteBytesThatMissTheRowHashAreDeferred) {
    // Both with the transport's own check and with a transport that ignores the hash.
    for (const bool transportChecks : {true, false}) {
        SCOPED_TRACE(transportChecks);
        // Both turns expect the same log line. Without clearing, the second turn would pass on the
        // line left by the first.
        m_logs.clear();
        putLocal(kNote, "local");
        putRemote(kNote, "half-written remote");
        m_client->ignoreHash = !transportChecks;
        // The row promises other bytes than the remote holds, as when the index arrived before the
        // file was completely written.
        const Idx promised = rowOf("the whole remote version");
        MergeResult plan;
        plan.insert(kNote, MergeEntry{promised, MergeAction::download});
        plan.insert(QStringLiteral("notes/other.json.enc"), MergeEntry{rowOf("x"), MergeAction::noop});
        apply(plan, Catalogue{}, Catalogue{});
        EXPECT_EQ(get(localVault() + '/' + kNote), QByteArray("local"));
        // Only the action changes. The row keeps the promised hash, so the entry still names the
        // version that is expected to arrive.
        EXPECT_EQ(*plan.find(kNote), (MergeEntry{promised, MergeAction::defer}));
        EXPECT_TRUE(m_logs.contains(QStringLiteral("⏸ ") + kNote + ": remote bytes do not match the index, download deferred"))
            << m_logs.join('\n').toStdString();
        EXPECT_EQ(filesBelow(localVault() + QStringLiteral("/notes")), QStringList{QStringLiteral("k3x9.json.enc")})
            << filesBelow(localVault() + QStringLiteral("/notes")).join(',').toStdString();
        EXPECT_TRUE(m_replaced.isEmpty());
    }
}

TEST_F(SyncApplyTest, EachActionLeavesTheVaultAndRemoteAsPlanned) {
    putLocal(QStringLiteral("notes/up.json.enc"), "to upload");
    putRemote(QStringLiteral("notes/down.json.enc"), "downloaded");
    putLocal(QStringLiteral("notes/down.json.enc"), "old local");
    putRemote(QStringLiteral("notes/attachments/n1/new.png"), "picture");
    putLocal(QStringLiteral("notes/gone.json.enc"), "deleted elsewhere");
    putLocal(QStringLiteral("history/gone/1.json"), "a version");
    putRemote(QStringLiteral("notes/gone.json.enc"), "deleted elsewhere");
    putLocal(QStringLiteral("notes/guarded.json.enc"), "edited after the scan");
    putRemote(QStringLiteral("notes/guarded.json.enc"), "remote guarded");

    Catalogue local;
    local.insert(QStringLiteral("notes/down.json.enc"), rowOf("old local"));
    // The scan saw other bytes than the disk holds now. This difference is what tells the pass
    // that the note was edited in between and must not be overwritten.
    local.insert(QStringLiteral("notes/guarded.json.enc"), rowOf("as scanned"));
    Catalogue remote;
    remote.insert(QStringLiteral("notes/gone.json.enc"), rowOf("deleted elsewhere"));
    remote.insert(QStringLiteral("notes/tomb.json.enc"), Idx::tombstone(5));

    MergeResult plan;
    plan.insert(QStringLiteral("notes/up.json.enc"), MergeEntry{rowOf("to upload"), MergeAction::upload});
    // No such file is put in the local vault, so this upload has nothing to send.
    plan.insert(QStringLiteral("notes/vanished.json.enc"), MergeEntry{rowOf("v"), MergeAction::upload});
    plan.insert(QStringLiteral("notes/down.json.enc"), MergeEntry{rowOf("downloaded"), MergeAction::download});
    // A row as a plain listing of the remote would give it: a time, but no hash and no real size.
    // The pass has to fill these in from the file it downloaded.
    const Idx scanRow{777, 0, std::nullopt, false};
    plan.insert(QStringLiteral("notes/attachments/n1/new.png"), MergeEntry{scanRow, MergeAction::download});
    plan.insert(QStringLiteral("notes/gone.json.enc"), MergeEntry{Idx::tombstone(4242), MergeAction::deleteFile});
    plan.insert(QStringLiteral("notes/tomb.json.enc"), MergeEntry{Idx::tombstone(5), MergeAction::deleteFile});
    plan.insert(QStringLiteral("notes/guarded.json.enc"), MergeEntry{rowOf("remote guarded"), MergeAction::download});
    // Planned for download but never put on the remote, which with the fallback flag set leads to
    // the placeholder row checked below.
    plan.insert(QStringLiteral("notes/lost.json.enc"), MergeEntry{scanRow, MergeAction::download});

    apply(plan, local, remote, /*scanFallback=*/true);

    // Upload, and a planned upload whose file went: no transfer, still counted.
    EXPECT_EQ(get(remoteVault() + QStringLiteral("/notes/up.json.enc")), QByteArray("to upload"));
    EXPECT_EQ(get(remoteVault() + QStringLiteral("/notes/vanished.json.enc")), QByteArray("<missing>"));
    EXPECT_TRUE(m_logs.contains(QStringLiteral("↑ notes/up.json.enc")));
    EXPECT_FALSE(m_logs.contains(QStringLiteral("↑ notes/vanished.json.enc")));
    // Downloads: the editor hears of the changed note with its old bytes; a row without a
    // hash is measured on disk.
    EXPECT_EQ(get(localVault() + QStringLiteral("/notes/down.json.enc")), QByteArray("downloaded"));
    EXPECT_TRUE(m_replaced.contains(QStringLiteral("down@round")));
    EXPECT_TRUE(m_swaps.contains(QStringLiteral("notes/down.json.enc=old local")));
    EXPECT_EQ(get(localVault() + QStringLiteral("/notes/attachments/n1/new.png")), QByteArray("picture"));
    const Idx measured = plan.find(QStringLiteral("notes/attachments/n1/new.png"))->idx;
    EXPECT_EQ(measured.hash, crypto::sha256Hex("picture"));
    // "picture" is 7 bytes long; the planned row said 0.
    EXPECT_EQ(measured.size, 7);
    // The deleted note and its history go aside, never away.
    EXPECT_FALSE(QFileInfo::exists(localVault() + QStringLiteral("/notes/gone.json.enc")));
    const QStringList kept = filesBelow(localVault() + QStringLiteral("/daveruznotesBackups"));
    ASSERT_EQ(kept.size(), 2) << kept.join(',').toStdString();
    // The list is sorted, so the history comes before the note. The version folder's new name ends
    // in the tombstone's time, 4242, taken from the plan. For the note only the start of the
    // ending is checked.
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("history/gone.deleted_4242/1.json"))) << kept[0].toStdString();
    EXPECT_TRUE(kept[1].startsWith(QStringLiteral("notes/gone.json.enc.deleted_"))) << kept[1].toStdString();
    EXPECT_EQ(get(localVault() + QStringLiteral("/daveruznotesBackups/") + kept[1]), QByteArray("deleted elsewhere"));
    EXPECT_FALSE(QFileInfo::exists(remoteVault() + QStringLiteral("/notes/gone.json.enc")));
    // A tombstone row makes no remote call.
    EXPECT_FALSE(m_logs.contains(QStringLiteral("🗑 Remote file deleted notes/tomb.json.enc")));
    // The local-edit guard: no download, the entry waits for the next round.
    EXPECT_EQ(get(localVault() + QStringLiteral("/notes/guarded.json.enc")), QByteArray("edited after the scan"));
    EXPECT_EQ(plan.find(QStringLiteral("notes/guarded.json.enc"))->action, MergeAction::defer);
    // A file missing remotely after a scan gets the placeholder row.
    EXPECT_EQ(*plan.find(QStringLiteral("notes/lost.json.enc")),
              (MergeEntry{Idx{0, 0, std::nullopt, false}, MergeAction::download}));
    EXPECT_TRUE(m_logs.contains(QStringLiteral("⚠ notes/lost.json.enc: remote file not found, skipped")));
    // Progress: one start call, then one per counted step; deletes are not counted.
    ASSERT_FALSE(m_progress.isEmpty());
    // Two uploads (up, vanished) and four downloads (down, new.png, guarded, lost). The vanished,
    // guarded and lost entries count as done although nothing was transferred, otherwise the
    // progress would never reach its total. One start call and six steps make the seven calls.
    EXPECT_EQ(m_progress.first(), (QList<int>{2, 4, 0, 0}));
    EXPECT_EQ(m_progress.last(), (QList<int>{2, 4, 2, 4}));
    EXPECT_EQ(m_progress.size(), 7);
    // Two entries carry the delete action, but only gone had a file to remove; the one that was
    // already a tombstone does not count.
    EXPECT_EQ(m_service->localChanges().del, 1);
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

// Entries are taken in the order they were put in. The first is deferred, the second downloaded
// and measured, the third breaks the pass and the fourth is not reached. The findings of the first
// two must be in the plan although the call ends in an exception, or they would be lost with it.
TEST_F(SyncApplyTest, AnUploadErrorStillWritesWhatThePassLearnt) {
    putLocal(QStringLiteral("notes/guarded.json.enc"), "edited after the scan");
    putRemote(QStringLiteral("notes/guarded.json.enc"), "remote");
    putRemote(QStringLiteral("notes/a.png"), "png");
    putLocal(QStringLiteral("notes/up.json.enc"), "up");
    m_client->failUploadOf = QStringLiteral("notes/up.json.enc");
    Catalogue local;
    local.insert(QStringLiteral("notes/guarded.json.enc"), rowOf("as scanned"));
    MergeResult plan;
    plan.insert(QStringLiteral("notes/guarded.json.enc"), MergeEntry{rowOf("remote"), MergeAction::download});
    plan.insert(QStringLiteral("notes/a.png"), MergeEntry{Idx{5, 0, std::nullopt, false}, MergeAction::download});
    plan.insert(QStringLiteral("notes/up.json.enc"), MergeEntry{rowOf("up"), MergeAction::upload});
    plan.insert(QStringLiteral("notes/later.json.enc"), MergeEntry{rowOf("later"), MergeAction::download});
    EXPECT_THROW(apply(plan, local, Catalogue{}), SocketError);
    EXPECT_EQ(plan.find(QStringLiteral("notes/guarded.json.enc"))->action, MergeAction::defer);
    EXPECT_EQ(plan.find(QStringLiteral("notes/a.png"))->idx.hash, crypto::sha256Hex("png"));
    // Still exactly the planned entry, so a later round can take it up unchanged.
    EXPECT_EQ(*plan.find(QStringLiteral("notes/later.json.enc")), (MergeEntry{rowOf("later"), MergeAction::download}));
}

TEST_F(SyncApplyTest, AStopBetweenEntriesLeavesTheRestAsPlanned) {
    putRemote(QStringLiteral("notes/a.json.enc"), "a");
    putRemote(QStringLiteral("notes/b.json.enc"), "b");
    MergeResult plan;
    plan.insert(QStringLiteral("notes/a.json.enc"), MergeEntry{rowOf("a"), MergeAction::download});
    plan.insert(QStringLiteral("notes/b.json.enc"), MergeEntry{rowOf("b"), MergeAction::download});
    // The first download's note swap asks every round to stop: the second entry is not reached.
    m_onSwap = [] { raiseSyncStopEpoch(); };
    apply(plan, Catalogue{}, Catalogue{});
    EXPECT_EQ(m_client->downloads, 1);
    EXPECT_EQ(get(localVault() + QStringLiteral("/notes/b.json.enc")), QByteArray("<missing>"));
    EXPECT_EQ(*plan.find(QStringLiteral("notes/b.json.enc")), (MergeEntry{rowOf("b"), MergeAction::download}));
    // Later passes of that service return at once.
    apply(plan, Catalogue{}, Catalogue{});
    EXPECT_EQ(m_client->downloads, 1);
    // Must come before the new service runs, or its first download would raise another stop.
    m_onSwap = nullptr;
    // A new service (made after the stop) runs.
    m_service = makeService();
    apply(plan, Catalogue{}, Catalogue{});
    // One download from before the stop and two now: the plan still says download for both notes,
    // so the first is fetched again.
    EXPECT_EQ(m_client->downloads, 3);
    EXPECT_EQ(get(localVault() + QStringLiteral("/notes/b.json.enc")), QByteArray("b"));
}

TEST_F(SyncApplyTest, AConflictKeepsBothVersionsWithARecord) {
    putLocal(kNote, "my edit");
    putRemote(kNote, "their edit");
    putLocal(QStringLiteral("notes/attachments/n1/img.png"), "my picture");
    putRemote(QStringLiteral("notes/attachments/n1/img.png"), "their picture");
    MergeResult plan;
    plan.insert(kNote, MergeEntry{rowOf("their edit"), MergeAction::conflict});
    plan.insert(QStringLiteral("notes/attachments/n1/img.png"), MergeEntry{rowOf("their picture"), MergeAction::conflict});
    // Both catalogues are empty because the conflicts were already decided in the plan; the pass
    // only has to carry them out.
    apply(plan, Catalogue{}, Catalogue{});

    EXPECT_EQ(get(localVault() + '/' + kNote), QByteArray("their edit"));
    const QStringList copies = filesBelow(m_service->conflictsDir());
    // Everything below the folder is counted, so a temporary file left there, or a record stored
    // beside the copies, would fail this.
    ASSERT_EQ(copies.size(), 2) << copies.join(',').toStdString();
    const QList<ConflictRecord> records = m_service->loadConflicts();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].originalPath, kNote);
    EXPECT_EQ(get(records[0].conflictPath), QByteArray("my edit"));
    EXPECT_EQ(records[0].backendLabel, QStringLiteral("Folder"));
    EXPECT_FALSE(records[0].resolved);
    EXPECT_EQ(get(records[1].conflictPath), QByteArray("my picture"));
    EXPECT_EQ(get(localVault() + QStringLiteral("/notes/attachments/n1/img.png")), QByteArray("their picture"));
    EXPECT_EQ(m_service->getUnresolvedConflictCount(), 2);
    // Only the note is reported as displaced, with the name of its copy. The picture is kept in
    // the same way but has no editor to tell.
    EXPECT_EQ(m_displaced, QStringList{QStringLiteral("k3x9>") + QFileInfo(records[0].conflictPath).fileName()});
    EXPECT_TRUE(m_logs.contains(QStringLiteral("↓ ") + kNote + QStringLiteral(" (conflict: downloaded remote version)")));
    EXPECT_EQ(m_service->localChanges().conf, 2);
    // The action stays as conflict after it was settled, so the plan still shows what happened to
    // the note.
    EXPECT_EQ(plan.find(kNote)->action, MergeAction::conflict);
}

TEST_F(SyncApplyTest, AConflictOnADeepLongPathStillKeepsBoth) {
    // The relative path is 383 characters long and its last part 244. A name for the copy made by
    // joining the whole path, or by adding much to the file name, would pass the usual limit of
    // 255, so the copy could not be written.
    const QString rel = QStringLiteral("notes/attachments/") + QString(120, QLatin1Char('d')) + QLatin1Char('/') +
                        QString(240, QLatin1Char('f')) + QStringLiteral(".png");
    putLocal(rel, "mine");
    putRemote(rel, "theirs");
    MergeResult plan;
    plan.insert(rel, MergeEntry{rowOf("theirs"), MergeAction::conflict});
    apply(plan, Catalogue{}, Catalogue{});
    EXPECT_EQ(get(localVault() + '/' + rel), QByteArray("theirs"));
    ASSERT_EQ(m_service->loadConflicts().size(), 1);
    EXPECT_EQ(get(m_service->loadConflicts()[0].conflictPath), QByteArray("mine"));
}

TEST_F(SyncApplyTest, AConflictMetAgainAfterAStopIsNotCopiedTwice) {
    putLocal(kNote, "my edit");
    putRemote(kNote, "their edit");
    m_client->tearDownloads = true; // the round breaks right after the copy was kept
    MergeResult plan;
    plan.insert(kNote, MergeEntry{rowOf("their edit"), MergeAction::conflict});
    EXPECT_THROW(apply(plan, Catalogue{}, Catalogue{}), SocketError);
    // The copy is made before the download starts, so a break between the two steps costs nothing:
    // the edit is now in both places.
    EXPECT_EQ(get(localVault() + '/' + kNote), QByteArray("my edit"));
    m_client->tearDownloads = false;
    // A fresh plan with the same conflict, as the next round would find it, since the local note
    // has not changed.
    MergeResult again;
    again.insert(kNote, MergeEntry{rowOf("their edit"), MergeAction::conflict});
    apply(again, Catalogue{}, Catalogue{});
    EXPECT_EQ(get(localVault() + '/' + kNote), QByteArray("their edit"));
    // The edit kept by the broken pass is recognised, so there is still one record, one file and
    // one report to the editor after two passes.
    ASSERT_EQ(m_service->loadConflicts().size(), 1);
    EXPECT_EQ(filesBelow(m_service->conflictsDir()).size(), 1);
    EXPECT_EQ(m_displaced.size(), 1);
    // A later, different local version is a new conflict with its own copy.
    putLocal(kNote, "my second edit");
    putRemote(kNote, "their second edit");
    MergeResult third;
    third.insert(kNote, MergeEntry{rowOf("their second edit"), MergeAction::conflict});
    apply(third, Catalogue{}, Catalogue{});
    // Recognising an earlier copy must depend on the content and not on the path alone, or this
    // second edit would be overwritten without a copy.
    EXPECT_EQ(m_service->loadConflicts().size(), 2);
}

TEST_F(SyncApplyTest, TheMergeHookSettlesOrDeclinesAConflict) {
    putLocal(kNote, "my edit");
    putRemote(kNote, "their edit");
    putLocal(QStringLiteral("notes/b.json.enc"), "mine b");
    putRemote(QStringLiteral("notes/b.json.enc"), "theirs b");
    QStringList asked;
    // Stands in for the block merge. It settles the first conflict by writing the merged text
    // itself, and declines the second with a reason.
    m_service = makeService([&asked](VaultSyncService &service, ApplyPass &pass, QString path,
                                     MergeEntry) -> QCoro::Task<ConflictMergeResult> {
        asked.append(path);
        if (path == kNote) {
            VaultSyncService::replaceThroughTemporary(service.localFile(path), "merged", QStringLiteral(".merge.tmp"));
            // A hook that settles a conflict also has to count the step, because the pass leaves
            // the whole entry to it. A declined conflict is counted by the usual path that keeps
            // both versions.
            ++pass.downloadsDone;
            co_return ConflictMergeResult{true, std::nullopt};
        }
        co_return ConflictMergeResult{false, QStringLiteral("same_block")};
    });
    MergeResult plan;
    plan.insert(kNote, MergeEntry{rowOf("their edit"), MergeAction::conflict});
    plan.insert(QStringLiteral("notes/b.json.enc"), MergeEntry{rowOf("theirs b"), MergeAction::conflict});
    apply(plan, Catalogue{}, Catalogue{});
    // The hook is asked in the order of the plan, not by name: k3x9 comes before b.
    EXPECT_EQ(asked, (QStringList{kNote, QStringLiteral("notes/b.json.enc")}));
    EXPECT_EQ(get(localVault() + '/' + kNote), QByteArray("merged"));
    const QList<ConflictRecord> records = m_service->loadConflicts();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].originalPath, QStringLiteral("notes/b.json.enc"));
    // The reason given by the hook reaches the record, where it explains why two versions were
    // kept. The settled note gets no record.
    EXPECT_EQ(records[0].mergeDeclineReason, QStringLiteral("same_block"));
}

TEST_F(SyncApplyTest, AFailingMergeHookFallsBackToKeepingBoth) {
    putLocal(kNote, "my edit");
    putRemote(kNote, "their edit");
    m_service = makeService([](VaultSyncService &, ApplyPass &, QString, MergeEntry) -> QCoro::Task<ConflictMergeResult> {
        throw IoError(QStringLiteral("merge engine broke"));
        // Not reached, but needed: it makes the lambda a coroutine, so the error travels inside
        // the returned task and appears where that is awaited, not at the call.
        co_return ConflictMergeResult{};
    });
    MergeResult plan;
    plan.insert(kNote, MergeEntry{rowOf("their edit"), MergeAction::conflict});
    apply(plan, Catalogue{}, Catalogue{});
    EXPECT_TRUE(m_logs.contains(QStringLiteral("[BlockMerge] ") + kNote + " merge attempt failed: merge engine broke"))
        << m_logs.join('\n').toStdString();
    const QList<ConflictRecord> records = m_service->loadConflicts();
    ASSERT_EQ(records.size(), 1);
    // A hook that throws gives no reason of its own, so the record gets the fixed word "error" and
    // the details go to the log.
    EXPECT_EQ(records[0].mergeDeclineReason, QStringLiteral("error"));
    EXPECT_EQ(get(records[0].conflictPath), QByteArray("my edit"));
    EXPECT_EQ(get(localVault() + '/' + kNote), QByteArray("their edit"));
}

TEST_F(SyncApplyTest, KeepingBothWhenTheRemoteVanishedKeepsTheLocalFile) {
    putLocal(kNote, "my edit");
    MergeResult plan;
    // No remote file is put down for this conflict, although the row describes one.
    plan.insert(kNote, MergeEntry{rowOf("their edit"), MergeAction::conflict});
    apply(plan, Catalogue{}, Catalogue{});
    EXPECT_EQ(get(localVault() + '/' + kNote), QByteArray("my edit"));
    // The copy is made before the remote is found missing, so a record exists even though the
    // local note stays in place.
    ASSERT_EQ(m_service->loadConflicts().size(), 1);
    EXPECT_TRUE(m_logs.contains(QStringLiteral("⚠ ") + kNote + ": remote file not found, conflict skipped"));
    // A conflict counts as a planned download, and one that finds no remote file still counts as
    // done.
    EXPECT_EQ(m_progress.last(), (QList<int>{0, 1, 0, 1}));
}

TEST_F(SyncApplyTest, ADownloadedNoteGetsItsLayoutRestoredOrKeepsTheDownload) {
    putLocal(kNote, "local with layout");
    putRemote(kNote, "remote text");
    put(m_service->baseNotesDir() + QStringLiteral("/k3x9.json.enc"), "base");
    struct Case {
        bool fail;
        QByteArray expected;
        const char *line;
    };
    const Case cases[] = {{false, "remote text + local layout", nullptr},
                          {true, "remote text", "[mle-restore] notes/k3x9.json.enc: layout unreadable"}};
    for (const Case &c : cases) {
        // The previous turn replaced both the note and its base copy, so they are put back before
        // the next one.
        putLocal(kNote, "local with layout");
        put(m_service->baseNotesDir() + QStringLiteral("/k3x9.json.enc"), "base");
        m_logs.clear();
        // Built by hand because the fixture's own services have no restore callback. The rest uses
        // the same folders, client and key.
        VaultSyncServiceConfig config;
        config.vaultDir = localVault();
        config.vaultId = QStringLiteral("v1");
        config.client = m_client;
        config.masterKey = m_key;
        config.log = [this](const QString &line) { m_logs.append(line); };
        QStringList seen;
        const bool fail = c.fail;
        config.apply.onAfterDownloadRestore = [&seen, fail](QString rel, QString file, QByteArray before,
                                                            QString base) -> QCoro::Task<std::optional<QByteArray>> {
            // Reads the files while the callback runs, which fixes what it may rely on: the file
            // holds the fresh download, the old bytes are passed along, and the base copy still
            // has the earlier agreed text. Updating the base before this call would take away the
            // third of the three versions.
            seen << rel << QString::fromUtf8(get(file)) << QString::fromUtf8(before) << QString::fromUtf8(get(base));
            if (fail)
                throw FormatError(QStringLiteral("layout unreadable"));
            co_return QByteArray("remote text + local layout");
        };
        config.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        m_service = std::make_unique<VaultSyncService>(config);
        MergeResult plan;
        plan.insert(kNote, MergeEntry{rowOf("remote text"), MergeAction::download});
        apply(plan, Catalogue{}, Catalogue{});
        EXPECT_EQ(seen, (QStringList{kNote, QStringLiteral("remote text"), QStringLiteral("local with layout"),
                                     QStringLiteral("base")}));
        EXPECT_EQ(get(localVault() + '/' + kNote), c.expected);
        if (c.line)
            EXPECT_TRUE(m_logs.contains(QString::fromUtf8(c.line))) << m_logs.join('\n').toStdString();
        EXPECT_EQ(filesBelow(localVault() + QStringLiteral("/notes")), QStringList{QStringLiteral("k3x9.json.enc")});
        // The base copy now holds what the vault holds.
        EXPECT_EQ(get(m_service->baseNotesDir() + QStringLiteral("/k3x9.json.enc")), c.expected);
    }
}

TEST_F(SyncApplyTest, LongPlansGiveTheEventLoopATurn) {
    // The sizes lie around a step of 1024 entries: 1023 stays below it, and 2048 covers it twice.
    for (const int entries : {0, 1023, 2048}) {
        SCOPED_TRACE(entries);
        m_progress.clear();
        MergeResult plan;
        for (int i = 0; i < entries; ++i)
            plan.insert(QStringLiteral("notes/n%1.json.enc").arg(i), MergeEntry{Idx{1, 1, std::nullopt, false}, MergeAction::noop});
        // A pass that has nothing to do must leave the plan as it was, so a copy is kept for
        // comparison.
        const MergeResult planned = plan;
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        // A timer of 0 ms fires whenever the event loop gets a turn, so the ticks show whether the
        // pass let it run. Short plans must finish without giving way at all.
        ticker.start(0);
        apply(plan, Catalogue{}, Catalogue{});
        ticker.stop();
        EXPECT_EQ(plan, planned);
        // Entries without work are left out of the totals, so even 2048 of them give just the
        // start call with four zeros.
        EXPECT_EQ(m_progress, (QList<QList<int>>{{0, 0, 0, 0}}));
        if (entries < 1024)
            EXPECT_EQ(ticks, 0);
        else
            EXPECT_GE(ticks, 2);
    }
}

TEST_F(SyncApplyTest, AnUploadNeverReplacesAVersionThisDeviceHasNotSeen) {
    // n1 came down from the remote (its version tag is remembered); n2 is new here.
    putRemote(QStringLiteral("notes/n1.json.enc"), "agreed");
    MergeResult first;
    first.insert(QStringLiteral("notes/n1.json.enc"), MergeEntry{rowOf("agreed"), MergeAction::download});
    apply(first, Catalogue{}, Catalogue{});
    ASSERT_EQ(get(localVault() + QStringLiteral("/notes/n1.json.enc")), QByteArray("agreed"));

    // Another device writes both files after this round read the index.
    putLocal(QStringLiteral("notes/n1.json.enc"), "edited here");
    putLocal(QStringLiteral("notes/n2.json.enc"), "new here");
    putLocal(QStringLiteral("notes/n3.json.enc"), "new here only");
    putRemote(QStringLiteral("notes/n1.json.enc"), "edited elsewhere meanwhile");
    putRemote(QStringLiteral("notes/n2.json.enc"), "also new elsewhere");
    // The index as this round read it, before the other device wrote: it knows the agreed n1 and
    // has no row for n2 or n3.
    Catalogue remote;
    remote.insert(QStringLiteral("notes/n1.json.enc"), rowOf("agreed"));
    MergeResult plan;
    plan.insert(QStringLiteral("notes/n1.json.enc"), MergeEntry{rowOf("edited here"), MergeAction::upload});
    plan.insert(QStringLiteral("notes/n2.json.enc"), MergeEntry{rowOf("new here"), MergeAction::upload});
    plan.insert(QStringLiteral("notes/n3.json.enc"), MergeEntry{rowOf("new here only"), MergeAction::upload});
    // The upload of n1 asks for the tag of "agreed", which the remote no longer carries, and that
    // of n2 asks for an empty spot, which is taken. Both are refused and turn into conflicts: the
    // remote version comes down and the local one is kept as a copy. For n3 the spot is free and
    // the upload goes through.
    apply(plan, Catalogue{}, remote);

    // An empty copy means that no conflict is expected for the path, so there must be no record
    // either.
    struct Case {
        const char *rel, *remote, *local, *copy;
    };
    const Case cases[] = {
        {"notes/n1.json.enc", "edited elsewhere meanwhile", "edited elsewhere meanwhile", "edited here"},
        {"notes/n2.json.enc", "also new elsewhere", "also new elsewhere", "new here"},
        {"notes/n3.json.enc", "new here only", "new here only", nullptr},
    };
    const QList<ConflictRecord> records = m_service->loadConflicts();
    for (const Case &c : cases) {
        const QString rel = QString::fromUtf8(c.rel);
        SCOPED_TRACE(c.rel);
        EXPECT_EQ(get(remoteVault() + '/' + rel), QByteArray(c.remote));
        EXPECT_EQ(get(localVault() + '/' + rel), QByteArray(c.local));
        const MergeEntry *entry = plan.find(rel);
        // The index will name what the remote holds.
        EXPECT_EQ(entry->idx.hash, crypto::sha256Hex(c.remote));
        std::optional<ConflictRecord> record;
        for (const ConflictRecord &r : records) {
            if (r.originalPath == rel)
                record = r;
        }
        EXPECT_EQ(record.has_value(), c.copy != nullptr);
        if (record)
            EXPECT_EQ(get(record->conflictPath), QByteArray(c.copy));
        EXPECT_EQ(entry->action, c.copy ? MergeAction::conflict : MergeAction::upload);
    }
    // Three attempts, including the two refused ones. None of the uploads went out without a
    // condition.
    EXPECT_EQ(m_client->conditionalUploads, 3);

    // The tags survive the service: an upload over the version it last wrote goes through.
    m_service = makeService();
    putLocal(QStringLiteral("notes/n3.json.enc"), "edited again here");
    MergeResult again;
    again.insert(QStringLiteral("notes/n3.json.enc"), MergeEntry{rowOf("edited again here"), MergeAction::upload});
    Catalogue remoteNow;
    remoteNow.insert(QStringLiteral("notes/n3.json.enc"), rowOf("new here only"));
    apply(again, Catalogue{}, remoteNow);
    // Had the new service asked for an empty spot, for want of the tag, the upload would have been
    // refused and the remote would still read "new here only".
    EXPECT_EQ(get(remoteVault() + QStringLiteral("/notes/n3.json.enc")), QByteArray("edited again here"));
}

} // namespace
} // namespace zd::sync

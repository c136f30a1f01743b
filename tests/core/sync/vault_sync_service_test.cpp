/*
 * Runs VaultSyncService against real temporary folders, one as the remote vault and one as the
 * local vault. The first half publishes, damages and reads the remote index.json and checks when
 * the service believes it and when it falls back to a directory scan. The second half covers the
 * local side: scanning with hash reuse, the base index, tombstones and the base copies of notes.
 * The base index ties rounds together, because a live row in it whose file is gone locally is
 * turned into a tombstone. Many checks compare log text, so the default locale must be left as it
 * was found.
 */
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_errors.h"
#include "core/sync/vault_sync_service.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zd::sync {
namespace {

// A shared folder whose listings of some folders come back incomplete, and which counts
// the listings asked for.
class ScriptedFolder : public LocalFolderSyncAdapter {
public:
    using LocalFolderSyncAdapter::LocalFolderSyncAdapter;
    // The call is counted before the await, so a listing that throws still counts. The entries are
    // passed on unchanged; only the complete flag is cleared for the chosen folders.
    QCoro::Task<RemoteListing> listRemoteFiles(QString vault, QString dir) override {
        ++listings;
        RemoteListing listing = co_await LocalFolderSyncAdapter::listRemoteFiles(vault, dir);
        if (incomplete.contains(dir))
            listing.complete = false;
        co_return listing;
    }
    QSet<QString> incomplete;
    int listings = 0;
};

// Keeps the remote and the local vault in one temporary directory. The service reports into m_logs
// and m_errors, which is how the tests see why a read fell back.
class VaultSyncServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        QDir().mkpath(remoteVault());
        QDir().mkpath(localVault());
        m_client = std::make_shared<ScriptedFolder>(m_tmp.path() + QStringLiteral("/remote"));
        m_client->setStabilityPollInterval(std::chrono::milliseconds(1));
        m_service = makeService();
    }
    // Uses the same folders, key and endpoint fingerprint each time, so replacing m_service acts
    // like a restart: only what was stored on disk carries over.
    std::unique_ptr<VaultSyncService> makeService() {
        VaultSyncServiceConfig config;
        config.vaultDir = localVault();
        config.vaultId = QStringLiteral("v1");
        config.client = m_client;
        config.masterKey = m_key;
        config.endpointFingerprint = QString(64, QLatin1Char('a'));
        config.log = [this](const QString &line) { m_logs.append(line); };
        config.error = [this](const QString &line) { m_errors.append(line); };
        return std::make_unique<VaultSyncService>(config);
    }
    QString remoteVault() const { return m_tmp.path() + QStringLiteral("/remote/v1"); }
    QString localVault() const { return m_tmp.path() + QStringLiteral("/local"); }
    // Creates missing parent folders, so tests can name deep paths directly. The file is closed,
    // and so flushed, when f leaves the scope.
    static void put(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The marker text keeps a missing file apart from an empty one in comparisons.
    static QByteArray get(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void putRemote(const QString &rel, const QByteArray &bytes = "cipher") { put(remoteVault() + '/' + rel, bytes); }
    void putLocal(const QString &rel, const QByteArray &bytes = "cipher") { put(localVault() + '/' + rel, bytes); }
    QByteArray sealed(const QByteArray &plain) const { return crypto::sealBox(m_key.bytes(), plain); }
    bool logged(const QString &start) const {
        for (const QString &line : m_logs) {
            if (line.startsWith(start))
                return true;
        }
        return false;
    }

    QTemporaryDir m_tmp;
    crypto::SecretKey m_key{crypto::randomBytes(32)};
    std::shared_ptr<ScriptedFolder> m_client;
    std::unique_ptr<VaultSyncService> m_service;
    QStringList m_logs;
    QStringList m_errors;
};

// Rows keep the given order, which matters because several tests compare keys() as an ordered
// list.
Catalogue catalogueOf(std::initializer_list<std::pair<const char *, Idx>> rows) {
    Catalogue c;
    for (const auto &[path, row] : rows)
        c.insert(QString::fromUtf8(path), row);
    return c;
}

// Has the length of a SHA-256 hex digest but is not computed from a file; it serves where a hash
// is only carried along.
const QString kHash = QString(64, QLatin1Char('b'));

TEST_F(VaultSyncServiceTest, PublishesASealedIndexAndReadsItBack) {
    putRemote(QStringLiteral("notes/a.json.enc"));
    // Four rows go in and two come back: the tombstone is published like a live file, while
    // mk.json and the path leading out of the vault are dropped.
    const Catalogue files = catalogueOf({{"notes/a.json.enc", Idx{10, 6, kHash, false}},
                                         {"notes/old.json.enc", Idx::tombstone(9)},
                                         {"mk.json", Idx{1, 1, std::nullopt, false}},
                                         {"../escape", Idx{1, 1, std::nullopt, false}}});
    test::wait(m_service->writeRemoteIndex(files, std::nullopt));
    const QByteArray onServer = get(remoteVault() + QStringLiteral("/index.json"));
    EXPECT_TRUE(crypto::looksLikeBox(onServer));
    EXPECT_FALSE(onServer.contains("notes/a.json.enc"));
    const Json plain = *parseJson(crypto::openBox(m_key.bytes(), onServer));
    EXPECT_EQ(plain["version"], 3);

    const RemoteIndexResult read = test::wait(m_service->readRemoteIndex());
    EXPECT_FALSE(read.scanFallback);
    EXPECT_FALSE(read.readInClear);
    // The token is the hash of the sealed bytes on the server, not of the plain text inside.
    EXPECT_EQ(read.etag, crypto::sha256Hex(onServer));
    EXPECT_EQ(read.files.keys(), (QStringList{QStringLiteral("notes/a.json.enc"), QStringLiteral("notes/old.json.enc")}));
    EXPECT_EQ(*read.files.find(QStringLiteral("notes/a.json.enc")), (Idx{10, 6, kHash, false}));

    // A stale token is refused by the transport and nothing changes.
    EXPECT_THROW(test::wait(m_service->writeRemoteIndex(files, QStringLiteral("stale"))), HttpError);
    EXPECT_EQ(get(remoteVault() + QStringLiteral("/index.json")), onServer);
}

// Six files are put and two are found: the system file, the backup folder, the history folder and
// mk.json are skipped.
TEST_F(VaultSyncServiceTest, MissingIndexFallsBackToADirectoryScan) {
    putRemote(QStringLiteral("notes/a.json.enc"));
    putRemote(QStringLiteral("notes/attachments/n1/img.png"));
    putRemote(QStringLiteral("notes/.DS_Store"));
    putRemote(QStringLiteral("daveruznotesBackups/old.json.enc"));
    putRemote(QStringLiteral("notes/history/h.json"));
    putRemote(QStringLiteral("mk.json"));
    // Taken after the files were written, so the later check on ts shows that the row carries the
    // time of the scan. Neither size nor hash is known from a scan.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const RemoteIndexResult read = test::wait(m_service->readRemoteIndex());
    EXPECT_TRUE(logged(QStringLiteral("[Sync] Remote index.json does not exist")));
    EXPECT_TRUE(m_logs.contains(QStringLiteral("[Sync] Directory scan found 2 files (index.json missing or incompatible)")))
        << m_logs.join('\n').toStdString();
    EXPECT_TRUE(read.scanFallback);
    EXPECT_FALSE(read.etag);
    ASSERT_TRUE(read.scanView);
    EXPECT_TRUE(read.scanView->complete);
    QStringList paths = read.files.keys();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("notes/a.json.enc"), QStringLiteral("notes/attachments/n1/img.png")}));
    const Idx row = *read.files.find(QStringLiteral("notes/a.json.enc"));
    EXPECT_GE(row.ts, before);
    EXPECT_EQ(row.size, 0);
    EXPECT_FALSE(row.hash);
    // The empty string stands for the vault's root. The backup folder is absent because it was
    // skipped, so the view says nothing about its content.
    EXPECT_TRUE(read.scanView->listedDirs.contains(QString()));
    EXPECT_TRUE(read.scanView->listedDirs.contains(QStringLiteral("notes")));
    EXPECT_FALSE(read.scanView->listedDirs.contains(QStringLiteral("daveruznotesBackups")));
}

// An empty catalogue from a damaged index would read as a vault without files, so each payload
// must lead to a scan that still finds the note. The message depends on how far decoding gets:
// unsealed junk is a decode failure, while a box that opens to a list or to null files is
// incompatible, and so is one sealed with another key. A row with a text ts is a decode failure
// again.
TEST_F(VaultSyncServiceTest, UnusableIndexIsNeverAnEmptyVault) {
    putRemote(QStringLiteral("notes/a.json.enc"));
    struct Case {
        QByteArray payload;
        const char *logStart;
    };
    const Case cases[] = {
        {"garbage", "[Sync] Remote index.json decode failed: index payload is neither"},
        {"   ", "[Sync] Remote index.json decode failed: index payload is empty"},
        {"[]", "[Sync] Remote index.json decode failed: index payload is neither"},
        {sealed("[1,2]"), "[Sync] Remote index.json format incompatible"},
        {sealed(R"({"files":null})"), "[Sync] Remote index.json format incompatible"},
        {sealed(R"({"files":[]})"), "[Sync] Remote index.json decode failed"},
        {sealed(R"({"files":{"notes/a.json.enc":{"ts":"1"}}})"), "[Sync] Remote index.json decode failed"},
        {crypto::sealBox(crypto::randomBytes(32), R"({"files":{}})"), "[Sync] Remote index.json format incompatible"},
    };
    for (const auto &c : cases) {
        putRemote(QStringLiteral("index.json"), c.payload);
        m_logs.clear();
        const RemoteIndexResult read = test::wait(m_service->readRemoteIndex());
        EXPECT_TRUE(read.scanFallback) << c.payload.constData();
        EXPECT_FALSE(read.etag) << c.payload.constData();
        EXPECT_TRUE(read.files.contains(QStringLiteral("notes/a.json.enc"))) << c.payload.constData();
        EXPECT_TRUE(logged(QString::fromUtf8(c.logStart))) << c.payload.constData() << "\n"
                                                            << m_logs.join('\n').toStdString();
    }
}

// While the endpoint was not yet seen sealed, a plain index is still read, with its token, and
// readInClear reports it so that the round can seal it.
TEST_F(VaultSyncServiceTest, PlainIndexIsAcceptedOnlyAsTheFirstUpgrade) {
    putRemote(QStringLiteral("notes/a.json.enc"));
    const QByteArray plain = R"({"version":2,"files":{"notes/a.json.enc":{"ts":3,"size":6}}})";
    putRemote(QStringLiteral("index.json"), plain);
    const RemoteIndexResult first = test::wait(m_service->readRemoteIndex());
    EXPECT_TRUE(first.readInClear);
    EXPECT_FALSE(first.scanFallback);
    EXPECT_TRUE(first.etag);
    EXPECT_EQ(first.files.find(QStringLiteral("notes/a.json.enc"))->ts, 3);
    EXPECT_FALSE(m_service->remoteSeenSealed());

    // The round rewrites it sealed; from then on a plain index is a replaced file.
    test::wait(m_service->writeRemoteIndex(first.files, first.etag));
    EXPECT_TRUE(m_service->remoteSeenSealed());
    // The empty files map makes the difference visible: if this plain file were accepted, the note
    // would vanish from the result.
    putRemote(QStringLiteral("index.json"), R"({"files":{}})");
    // The first pass uses the service that wrote the sealed index, the second a new one that has
    // to find that state on disk.
    for (int pass = 0; pass < 2; ++pass) {
        m_logs.clear();
        const RemoteIndexResult again = test::wait(m_service->readRemoteIndex());
        EXPECT_TRUE(again.scanFallback) << pass;
        EXPECT_FALSE(again.etag) << pass;
        EXPECT_TRUE(again.files.contains(QStringLiteral("notes/a.json.enc"))) << pass;
        EXPECT_TRUE(logged(QStringLiteral("[Sync] Remote index.json is not encrypted although it was before"))) << pass;
        m_service = makeService(); // the memory survives a new service
    }
}

// The index opens but lists no note although the server has one, so it is not believed. The scan
// finds 2 files, and its row replaces the one in the index: the hash cc of the tag graph is gone.
// No token is returned, although the index itself was readable.
TEST_F(VaultSyncServiceTest, FalselyEmptyIndexIsHealedByAScan) {
    putRemote(QStringLiteral("index.json"), sealed(R"({"files":{"tag_graph_v2.json.enc":{"ts":4,"size":2,"hash":"cc"}}})"));
    putRemote(QStringLiteral("notes/a.json.enc"));
    putRemote(QStringLiteral("tag_graph_v2.json.enc"));
    const RemoteIndexResult read = test::wait(m_service->readRemoteIndex());
    EXPECT_TRUE(m_logs.contains(
        QStringLiteral("[Sync] Remote index.json appears falsely empty; scan found 2 files, will rebuild the index automatically")))
        << m_logs.join('\n').toStdString();
    EXPECT_TRUE(read.scanFallback);
    EXPECT_FALSE(read.etag);
    EXPECT_EQ(read.files.keys(), (QStringList{QStringLiteral("tag_graph_v2.json.enc"), QStringLiteral("notes/a.json.enc")}));
    EXPECT_FALSE(read.files.find(QStringLiteral("tag_graph_v2.json.enc"))->hash); // the scan row lies over
}

// An index without files is checked by listing before it is believed. The first read finds
// nothing, keeps the token and leaves the probe not due; the second adds one listing, for
// attachments, and the third none. The clock is not moved, so the end of the waiting time is not
// covered here.
TEST_F(VaultSyncServiceTest, TrulyEmptyVaultIsProbedOnceInThirtyMinutes) {
    putRemote(QStringLiteral("index.json"), sealed(R"({"version":3,"files":{}})"));
    const RemoteIndexResult first = test::wait(m_service->readRemoteIndex());
    EXPECT_FALSE(first.scanFallback);
    EXPECT_TRUE(first.etag);
    const int listed = m_client->listings;
    EXPECT_GT(listed, 0);
    EXPECT_FALSE(m_service->falseEmptyProbe().due());
    const RemoteIndexResult second = test::wait(m_service->readRemoteIndex());
    EXPECT_EQ(m_client->listings, listed + 1); // only the attachment probe lists, once
    EXPECT_EQ(second.etag, first.etag);
    test::wait(m_service->readRemoteIndex());
    EXPECT_EQ(m_client->listings, listed + 1);
}

// The index has a row for the note, so it is not empty, but none for the attachment on the server.
// The probe finds that file, and the full scan that follows counts both.
TEST_F(VaultSyncServiceTest, MissingAttachmentRowsAreFoundByTheProbe) {
    putRemote(QStringLiteral("index.json"), sealed(R"({"files":{"notes/a.json.enc":{"ts":4,"size":6,"hash":"aa"}}})"));
    putRemote(QStringLiteral("notes/a.json.enc"));
    putRemote(QStringLiteral("notes/attachments/n1/img.png"));
    const RemoteIndexResult read = test::wait(m_service->readRemoteIndex());
    EXPECT_TRUE(read.scanFallback);
    EXPECT_TRUE(read.files.contains(QStringLiteral("notes/attachments/n1/img.png")));
    EXPECT_TRUE(logged(QStringLiteral("[Sync] Remote index.json appears falsely empty; scan found 2 files")));
}

TEST_F(VaultSyncServiceTest, ScanMarksUnlistedAndTooDeepFoldersUnknown) {
    putRemote(QStringLiteral("notes/a.json.enc"));
    putRemote(QStringLiteral("d1/d2/d3/d4/d5/d6/ok.bin"));
    putRemote(QStringLiteral("d1/d2/d3/d4/d5/d6/d7/deep.bin"));
    m_client->incomplete.insert(QStringLiteral("notes"));
    const RemoteScanView view = test::wait(m_service->scanRemoteForFiles());
    EXPECT_FALSE(view.complete);
    // Files from a partial listing count as present, but the folder is not marked as listed, so
    // absence from it proves nothing.
    EXPECT_FALSE(view.listedDirs.contains(QStringLiteral("notes")));
    EXPECT_TRUE(view.files.contains(QStringLiteral("notes/a.json.enc"))); // names are still used
    EXPECT_TRUE(view.files.contains(QStringLiteral("d1/d2/d3/d4/d5/d6/ok.bin")));
    EXPECT_FALSE(view.files.contains(QStringLiteral("d1/d2/d3/d4/d5/d6/d7/deep.bin")));
    EXPECT_TRUE(logged(QStringLiteral("[Sync] Remote notes/ could not be listed completely")));
    EXPECT_TRUE(logged(QStringLiteral("[Sync] Remote scan stopped at the depth limit under d1/d2/d3/d4/d5/d6/d7/")));
    EXPECT_EQ(m_logs.last(), QStringLiteral("[Sync] The remote directory scan is incomplete — deletions are deferred "
                                            "until the remote can be listed in full"));
}

// Folding goes row by row on ts: a has 5 in the main index and 7 in the copy, so a7 wins; b is
// only in the copy and is taken; c ties at 9, and the main index's size 1 stays over 5. The
// damaged copy is neither folded nor deleted.
TEST_F(VaultSyncServiceTest, SealedCloudDriveCopiesAreFoldedByTimestamp) {
    putRemote(QStringLiteral("notes/a.json.enc"));
    putRemote(QStringLiteral("notes/b.json.enc"));
    putRemote(QStringLiteral("index.json"),
              sealed(R"({"files":{"notes/a.json.enc":{"ts":5,"size":1,"hash":"a5"},"notes/c.json.enc":{"ts":9,"size":1}}})"));
    putRemote(QStringLiteral("index (1).json"),
              sealed(R"({"files":{"notes/a.json.enc":{"ts":7,"size":2,"hash":"a7"},"notes/b.json.enc":{"ts":1,"size":1,"hash":"b1"},"notes/c.json.enc":{"ts":9,"size":5}}})"));
    putRemote(QStringLiteral("index (2).json"), "damaged");
    const RemoteIndexResult read = test::wait(m_service->readRemoteIndex());
    EXPECT_EQ(read.foldedCopies, QStringList{QStringLiteral("index (1).json")});
    EXPECT_EQ(read.files.find(QStringLiteral("notes/a.json.enc"))->hash, QStringLiteral("a7"));
    EXPECT_EQ(read.files.find(QStringLiteral("notes/b.json.enc"))->hash, QStringLiteral("b1"));
    EXPECT_EQ(read.files.find(QStringLiteral("notes/c.json.enc"))->size, 1); // tie: the main index
    EXPECT_TRUE(read.scanFallback); // deletions held back until the copies are gone
    ASSERT_TRUE(read.scanView);
    // The main index was readable, so its token is still returned for the next write even though
    // scanFallback is set.
    EXPECT_TRUE(read.etag);
    // The transport left every copy; the engine deletes the folded one after publishing.
    EXPECT_TRUE(QFileInfo::exists(remoteVault() + QStringLiteral("/index (1).json")));
    // Deletes the names passed in, so the damaged copy stays. It belongs after the merged index is
    // published, or rows that only the copy had, such as b, would be lost.
    test::wait(m_service->dropFoldedIndexCopies(read.foldedCopies));
    EXPECT_FALSE(QFileInfo::exists(remoteVault() + QStringLiteral("/index (1).json")));
    EXPECT_TRUE(QFileInfo::exists(remoteVault() + QStringLiteral("/index (2).json")));
    const RemoteIndexResult after = test::wait(m_service->readRemoteIndex());
    EXPECT_TRUE(after.foldedCopies.isEmpty());
    EXPECT_FALSE(after.scanFallback);
}

TEST_F(VaultSyncServiceTest, NoticesFollowTheApplicationLanguage) {
    putRemote(QStringLiteral("notes/a.json.enc"));
    // Saves the default in force. The notice is built at the time of the read, so one service can
    // log in several languages; one and then two files check the German singular and plural.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German));
    test::wait(m_service->readRemoteIndex());
    putRemote(QStringLiteral("notes/b.json.enc"));
    test::wait(m_service->readRemoteIndex());
    QLocale::setDefault(QLocale(QLocale::Chinese));
    test::wait(m_service->readRemoteIndex());
    // The default locale is process-wide, so leaving it changed could break later tests that
    // compare English log lines.
    QLocale::setDefault(before);
    EXPECT_TRUE(m_logs.contains(QStringLiteral("[Sync] Verzeichnisscan fand 1 Datei (index.json fehlt oder ist inkompatibel)")))
        << m_logs.join('\n').toStdString();
    EXPECT_TRUE(m_logs.contains(QStringLiteral("[Sync] Verzeichnisscan fand 2 Dateien (index.json fehlt oder ist inkompatibel)")));
    EXPECT_TRUE(m_logs.contains(QStringLiteral("[Sync] 目录扫描发现 2 个文件（index.json 缺失或不兼容）")));
}

// ---- local side --------------------------------------------------------------------------------

TEST_F(VaultSyncServiceTest, ScansTheVaultWithHashesReusingUnchangedOnes) {
    // Four of the ten entries are indexed. A hidden folder counts as ordinary content, while
    // .sync, conflicts, history, the local index file and the symbolic link are left out.
    putLocal(QStringLiteral("notes/a.json.enc"), "alpha");
    putLocal(QStringLiteral("notes/b.json.enc"), "beta");
    putLocal(QStringLiteral("notes/history/h.json"), "skip");
    putLocal(QStringLiteral(".sync/index.base.json"), "{}");
    putLocal(QStringLiteral("index.json.enc"), "idx");
    putLocal(QStringLiteral(".hidden/file.txt"), "hid");
    putLocal(QStringLiteral(".sync/base_notes/a.json.enc"), "base copy");
    putLocal(QStringLiteral("conflicts/a.json.enc"), "kept");
    putLocal(QStringLiteral("notes/sub/deeper/c.json.enc"), "gamma");
    ASSERT_TRUE(QFile::link(localVault() + QStringLiteral("/notes/a.json.enc"), localVault() + QStringLiteral("/link.enc")));
    const Catalogue first = test::wait(m_service->scanLocalAsIndex(std::nullopt));
    QStringList paths = first.keys();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral(".hidden/file.txt"), QStringLiteral("notes/a.json.enc"),
                                  QStringLiteral("notes/b.json.enc"), QStringLiteral("notes/sub/deeper/c.json.enc")}));
    const Idx a = *first.find(QStringLiteral("notes/a.json.enc"));
    EXPECT_EQ(a.hash, crypto::sha256Hex("alpha"));
    EXPECT_EQ(a.size, 5);
    EXPECT_EQ(a.ts, QFileInfo(localVault() + QStringLiteral("/notes/a.json.enc")).lastModified().toMSecsSinceEpoch());

    // Same ts and size: the base's hash is reused without reading the file.
    Catalogue previous = first;
    // A planted hash shows whether the file was read. For a both ts and size match, so from-base
    // is passed on; for b the size 4 matches but ts 1 does not, so the file is hashed anew.
    previous.insert(QStringLiteral("notes/a.json.enc"), Idx{a.ts, a.size, QStringLiteral("from-base"), false});
    previous.insert(QStringLiteral("notes/b.json.enc"), Idx{1, 4, QStringLiteral("stale"), false});
    const Catalogue second = test::wait(m_service->scanLocalAsIndex(previous));
    EXPECT_EQ(second.find(QStringLiteral("notes/a.json.enc"))->hash, QStringLiteral("from-base"));
    EXPECT_EQ(second.find(QStringLiteral("notes/b.json.enc"))->hash, crypto::sha256Hex("beta"));
}

TEST_F(VaultSyncServiceTest, UnreadableBaseIsEmpty) {
    struct Case {
        QByteArray text;
        qsizetype rows;
    };
    // One bad row is enough to empty the whole base, as the text ts shows. In the last case the
    // four rows are well formed and three are dropped because of their paths, leaving a.
    const Case cases[] = {
        {"", 0},
        {"not json", 0},
        {R"({"files":[]})", 0},
        {R"({"files":{"a":{"ts":"x"}}})", 0},
        {R"({"files":{"a":{"ts":1},"mk.json":{"ts":1},".sync/x":{"ts":1},"../b":{"ts":1}}})", 1},
    };
    EXPECT_TRUE(test::wait(m_service->readBaseIndex()).isEmpty()); // no file
    for (const auto &c : cases) {
        put(m_service->baseIndexFile(), c.text);
        EXPECT_EQ(test::wait(m_service->readBaseIndex()).size(), c.rows) << c.text.constData();
    }
    // The base lies in a folder named by the endpoint fingerprint, so endpoints do not share one.
    EXPECT_TRUE(m_service->baseIndexFile().contains(QStringLiteral("/.sync/endpoints/") + QString(64, QLatin1Char('a'))));
}

TEST_F(VaultSyncServiceTest, BaseIndexIsReplacedAtomically) {
    const Catalogue base = catalogueOf({{"notes/a.json.enc", Idx{1, 2, kHash, false}}});
    test::wait(m_service->writeBaseIndex(base));
    EXPECT_EQ(test::wait(m_service->readBaseIndex()), base);
    const QByteArray before = get(m_service->baseIndexFile());
    // The hook fails the write once the temporary file is written. The old base must then still be
    // there byte for byte: writeBaseIndex throws, while persistEtag only logs and leaves no etag
    // file.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempWritten; });
    EXPECT_THROW(test::wait(m_service->writeBaseIndex(catalogueOf({{"notes/b.json.enc", Idx{}}}))), IoError);
    test::wait(m_service->persistEtag(QStringLiteral("tok"))); // fails quietly (logged)
    // Clears the hook, which would otherwise fail the writes that follow.
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(get(m_service->baseIndexFile()), before);
    EXPECT_FALSE(QFileInfo::exists(m_service->etagFile()));
    test::wait(m_service->persistEtag(QStringLiteral("tok")));
    // A null token leaves the stored one in place.
    test::wait(m_service->persistEtag(QString()));
    EXPECT_EQ(get(m_service->etagFile()), QByteArray("tok"));
}

// A live base row without a local file becomes a tombstone. The others do not: here still exists,
// dead is a tombstone already and is not repeated, and mk.json is not a synced path. The new
// tombstone carries the current time and follows the local rows; the catalogue passed in stays
// unchanged.
TEST_F(VaultSyncServiceTest, LocalDeletionsBecomeTombstones) {
    const Catalogue base = catalogueOf({{"notes/gone.json.enc", Idx{1, 2, kHash, false}},
                                        {"notes/here.json.enc", Idx{1, 2, kHash, false}},
                                        {"notes/dead.json.enc", Idx::tombstone(1)},
                                        {"mk.json", Idx{1, 1, std::nullopt, false}}});
    const Catalogue local = catalogueOf({{"notes/here.json.enc", Idx{1, 2, kHash, false}}});
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const Catalogue out = m_service->injectLocalDeletionsAsTombstones(base, local);
    EXPECT_EQ(out.keys(), (QStringList{QStringLiteral("notes/here.json.enc"), QStringLiteral("notes/gone.json.enc")}));
    const Idx t = *out.find(QStringLiteral("notes/gone.json.enc"));
    EXPECT_TRUE(t.deleted);
    EXPECT_GE(t.ts, before);
    EXPECT_EQ(local.size(), 1);
}

// A base row must mean that the version really arrived. The download without a file is left out,
// because injectLocalDeletionsAsTombstones would take such a row for a local deletion in a later
// round.
TEST_F(VaultSyncServiceTest, NextBaseKeepsOnlyWhatArrived) {
    putLocal(QStringLiteral("notes/arrived.json.enc"));
    MergeResult merge;
    // A deferred path keeps its old row, 1 and 1 rather than 9 and 9, so the difference is still
    // there next time. Without an old row it gets none.
    merge.insert(QStringLiteral("notes/deferred.json.enc"), MergeEntry{Idx{9, 9, kHash, false}, MergeAction::defer});
    merge.insert(QStringLiteral("notes/new-deferred.json.enc"), MergeEntry{Idx{9, 9, kHash, false}, MergeAction::defer});
    merge.insert(QStringLiteral("notes/arrived.json.enc"), MergeEntry{Idx{5, 6, kHash, false}, MergeAction::download});
    merge.insert(QStringLiteral("notes/missing.json.enc"), MergeEntry{Idx{5, 6, kHash, false}, MergeAction::download});
    merge.insert(QStringLiteral("notes/deleted.json.enc"), MergeEntry{Idx::tombstone(7), MergeAction::deleteFile});
    // No local file is put for this path: an upload row enters the base without the check that a
    // download gets.
    merge.insert(QStringLiteral("notes/up.json.enc"), MergeEntry{Idx{3, 3, kHash, false}, MergeAction::upload});
    const Catalogue oldBase = catalogueOf({{"notes/deferred.json.enc", Idx{1, 1, std::nullopt, false}}});
    const Catalogue next = m_service->baseIndexFrom(merge, oldBase);
    EXPECT_EQ(next.keys(), (QStringList{QStringLiteral("notes/deferred.json.enc"), QStringLiteral("notes/arrived.json.enc"),
                                        QStringLiteral("notes/deleted.json.enc"), QStringLiteral("notes/up.json.enc")}));
    EXPECT_EQ(*next.find(QStringLiteral("notes/deferred.json.enc")), (Idx{1, 1, std::nullopt, false}));
    EXPECT_TRUE(next.find(QStringLiteral("notes/deleted.json.enc"))->deleted);
}

// The copies follow the action: noop copies the current note, deleteFile removes the copy, and
// upload makes none here although the local file exists.
TEST_F(VaultSyncServiceTest, RefreshesBaseCopiesOfNotes) {
    putLocal(QStringLiteral("notes/same.json.enc"), "same");
    putLocal(QStringLiteral("notes/captured.json.enc"), "now");
    putLocal(QStringLiteral("notes/up.json.enc"), "up");
    const QString copies = m_service->baseNotesDir();
    put(copies + QStringLiteral("/gone.json.enc"), "old");
    put(copies + QStringLiteral("/captured.json.enc"), "taken while applying");
    MergeResult merge;
    merge.insert(QStringLiteral("notes/same.json.enc"), MergeEntry{Idx{}, MergeAction::noop});
    merge.insert(QStringLiteral("notes/gone.json.enc"), MergeEntry{Idx::tombstone(1), MergeAction::deleteFile});
    merge.insert(QStringLiteral("notes/captured.json.enc"), MergeEntry{Idx::tombstone(1), MergeAction::deleteFile});
    merge.insert(QStringLiteral("notes/up.json.enc"), MergeEntry{Idx{}, MergeAction::upload});
    merge.insert(QStringLiteral("other.json.enc"), MergeEntry{Idx{}, MergeAction::noop});
    // Has to be set before saveBaseNotes. A captured path is left alone: its copy is neither
    // deleted by the action nor overwritten with the current local text.
    m_service->capturedBaseNotes().insert(QStringLiteral("notes/captured.json.enc"));
    test::wait(m_service->saveBaseNotes(merge));
    EXPECT_EQ(get(copies + QStringLiteral("/same.json.enc")), QByteArray("same"));
    EXPECT_FALSE(QFileInfo::exists(copies + QStringLiteral("/gone.json.enc")));
    EXPECT_EQ(get(copies + QStringLiteral("/captured.json.enc")), QByteArray("taken while applying"));
    EXPECT_FALSE(QFileInfo::exists(copies + QStringLiteral("/up.json.enc")));
    EXPECT_FALSE(QFileInfo::exists(copies + QStringLiteral("/other.json.enc")));
}

} // namespace
} // namespace zd::sync

// The checks before a cloud vault is joined, over the WebDAV adapter and a real Apache.
#include "services/sync_join/cloud_join_checks.h"
#include "core/sync/sync_errors.h"
#include "core/sync/webdav_sync_adapter.h"
#include "services/vault/mk_params.h"
#include "services/vault/vault_crypto.h"

#include "support/apache_dav_server.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zd;
using namespace zd::sync;
using zd::test::wait;

namespace {

const QString kVault = QStringLiteral("vault-1");
const QString kPassword = QStringLiteral("correct horse");
const QString kWrong = QStringLiteral("Incorrect password. Please try again.");
const QString kNewer = QStringLiteral("This vault was encrypted by a newer version of Zodozad Erire.");

class CloudJoinTest : public ::testing::Test {
protected:
    // The server comes first because the adapter needs its address and password. A failed ASSERT
    // in SetUp keeps the test body from running.
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
        ASSERT_TRUE(m_local.isValid());
        m_adapter = adapterWith(m_server.password());
        // The same parameters go into mk.json and into the derivation, so m_key equals the key
        // that kPassword gives when a check reads the file. The salt is fixed, which keeps the key
        // the same in every run.
        const auto params = std::make_shared<MkKdfParams>(QString::fromLatin1(QByteArray(16, 's').toBase64()), 1000);
        writeLocal(mkFile(), dumpJson(params->toJson()));
        m_key = wait(deriveMkFromParams(kPassword, params));
    }
    std::shared_ptr<WebDavSyncAdapter> adapterWith(const QString &password) {
        return std::make_shared<WebDavSyncAdapter>(
            std::make_shared<WebDavClient>(m_server.davUrl(), password, m_server.user()));
    }
    // An ASSERT in here leaves only this helper, not the calling test. The file is flushed and
    // closed when f goes out of scope, so callers can read it at once.
    void writeLocal(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Writes straight into the server's folder on disk, not over WebDAV. handOver follows the
    // write and covers the whole root, because writeLocal may have created folders as well.
    void putRemote(const QString &rel, const QByteArray &bytes) {
        writeLocal(m_server.davRoot() + QLatin1Char('/') + rel, bytes);
        m_server.handOver(m_server.davRoot());
    }
    QString mkFile() const { return m_local.filePath(QStringLiteral("new/mk.json")); }
    QString workDir() const { return m_local.filePath(QStringLiteral("new/.sync")); }
    RemoteFileDownload download(std::shared_ptr<WebDavSyncAdapter> adapter = {}) {
        auto a = adapter ? adapter : m_adapter;
        return [a](QString remote, QString local) -> QCoro::Task<void> {
            // Splits at the first slash: vault-1/vault_meta.enc becomes folder vault-1 and file
            // vault_meta.enc. A later slash would stay in the file part.
            const qsizetype slash = remote.indexOf(QLatin1Char('/'));
            co_await a->downloadFile(remote.left(slash), remote.mid(slash + 1), local, std::nullopt);
        };
    }
    // Metadata and note listing come through separate functions, so a case can refuse one while
    // the other still works.
    QCoro::Task<CloudClonePreflight> preflight(std::shared_ptr<WebDavSyncAdapter> metaSide,
                                               std::function<QCoro::Task<QStringList>()> notes) {
        const QString temp = workDir() + QStringLiteral("/preflight_meta.tmp");
        MetaDownload meta = [metaSide](QString local) -> QCoro::Task<void> {
            co_await metaSide->downloadFile(kVault, QStringLiteral("vault_meta.enc"), local, std::nullopt);
        };
        return preflightCloudClone(meta, notes, temp);
    }
    std::function<QCoro::Task<QStringList>()> notesOf(std::shared_ptr<WebDavSyncAdapter> adapter) {
        return [adapter]() -> QCoro::Task<QStringList> {
            co_return co_await RemoteListingCompat::namesOrThrow(adapter->listRemoteFiles(kVault, QStringLiteral("notes")));
        };
    }
    // Hidden files count too. A folder that was never created also gives an empty list.
    QStringList leftovers() const {
        return QDir(workDir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    test::ApacheDavServer m_server;
    QTemporaryDir m_local;
    std::shared_ptr<WebDavSyncAdapter> m_adapter;
    QByteArray m_key;
};

} // namespace

TEST_F(CloudJoinTest, PreflightTellsWhetherThePasswordCanBeVerified) {
    // Puts the vault folder on the server, so the first case lacks only the metadata and the notes
    // folder.
    putRemote(kVault + QStringLiteral("/index.json"), "{}");
    const auto unreadable = [](QString text) {
        return [text]() -> QCoro::Task<QStringList> {
            throw HttpError(text);
            // Not reached, but it makes the lambda a coroutine: the error then comes out when the
            // task is awaited, as with a failing listing, and not when the function is called.
            co_return QStringList{};
        };
    };
    struct Case {
        const char *name;
        std::function<void()> arrange;
        bool wrongPasswordForMeta;
        std::function<QCoro::Task<QStringList>()> notes; // none: the adapter's listing
        CloudClonePreflight expected;
    };
    // The cases share one server and build on each other, so their order matters: readme.txt is
    // still there when n1.json.enc is added, and in the last case the metadata file exists but the
    // wrong password is refused. One listing error has 404 in its text and must still block, not
    // count as a missing folder.
    const std::vector<Case> cases = {
        {"no metadata, no notes folder", [] {}, false, {}, CloudClonePreflight::confirmEmptyVault},
        {"no metadata, other files only", [&] { putRemote(kVault + QStringLiteral("/notes/readme.txt"), "x"); }, false,
         {}, CloudClonePreflight::confirmEmptyVault},
        {"no metadata, an encrypted note", [&] { putRemote(kVault + QStringLiteral("/notes/n1.json.enc"), "x"); },
         false, {}, CloudClonePreflight::blockMissingMeta},
        {"listing fails without 404", [] {}, false, unreadable(QStringLiteral("PROPFIND x => 500")),
         CloudClonePreflight::blockUnknown},
        {"incomplete listing is not a missing folder", [] {}, false,
         unreadable(QStringLiteral("remote listing incomplete (not a 404)")), CloudClonePreflight::blockUnknown},
        {"metadata present", [&] { putRemote(kVault + QStringLiteral("/vault_meta.enc"), "box"); }, false, {},
         CloudClonePreflight::verifyAgainstMeta},
        {"metadata refused (401)", [] {}, true, {}, CloudClonePreflight::blockUnknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto metaSide = c.wrongPasswordForMeta ? adapterWith(QStringLiteral("nope")) : m_adapter;
        // An empty function in the case means the real listing with the good password, also where
        // the metadata side uses the wrong one.
        EXPECT_EQ(wait(preflight(metaSide, c.notes ? c.notes : notesOf(m_adapter))), c.expected);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(CloudJoinTest, PasswordCheckAndLabelOpenTheSealedMetadata) {
    // The spaces around the label are part of the test: it is expected back as Work notes,
    // trimmed.
    const QByteArray plain = R"({"version":1,"items":[],"vaultLabel":"  Work notes "})";
    // No metadata yet: any password is accepted, there is nothing to check it against.
    EXPECT_EQ(wait(verifyVaultPasswordViaCloudMeta(download(), mkFile(), kNewer, QStringLiteral("any"), workDir(), kVault, kWrong)),
              std::nullopt);

    // Sealed with m_key, so the check has to derive the same key from mk.json and the password to
    // open it.
    putRemote(kVault + QStringLiteral("/vault_meta.enc"), crypto::sealBox(m_key, plain));
    struct Case {
        const char *name;
        QString password;
        std::optional<QString> expected;
    };
    for (const Case &c : {Case{"right", kPassword, std::nullopt}, Case{"wrong", QStringLiteral("guess"), kWrong}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wait(verifyVaultPasswordViaCloudMeta(download(), mkFile(), kNewer, c.password, workDir(), kVault, kWrong)),
                  c.expected);
        EXPECT_TRUE(leftovers().isEmpty());
    }
    EXPECT_EQ(wait(readVaultLabelFromCloudMeta(download(), mkFile(), kPassword, workDir(), kVault)),
              QStringLiteral("Work notes"));
    EXPECT_EQ(wait(readVaultLabelFromCloudMeta(download(), mkFile(), QStringLiteral("guess"), workDir(), kVault)),
              std::nullopt);

    // A file in the clear proves no password and gives no label.
    putRemote(kVault + QStringLiteral("/vault_meta.enc"), plain);
    EXPECT_EQ(wait(verifyVaultPasswordViaCloudMeta(download(), mkFile(), kNewer, kPassword, workDir(), kVault, kWrong)),
              kWrong);
    EXPECT_EQ(wait(readVaultLabelFromCloudMeta(download(), mkFile(), kPassword, workDir(), kVault)), std::nullopt);

    // A key derivation this version does not know.
    const QString newerMk = m_local.filePath(QStringLiteral("newer-mk.json"));
    writeLocal(newerMk, R"({"kdf":"balloon-2030","salt":"c2FsdHNhbHQ="})");
    // The clear file is still on the server and gave kWrong under the known derivation, so kNewer
    // here comes from the derivation name in the other mk file.
    EXPECT_EQ(wait(verifyVaultPasswordViaCloudMeta(download(), newerMk, kNewer, kPassword, workDir(), kVault, kWrong)),
              kNewer);

    // The server gone: a failed download is no accepted password.
    m_server.kill();
    // mk.json is local, so the key can still be derived and only the download fails. The wait gets
    // 40 seconds, since the answer comes only after the connection has failed.
    EXPECT_EQ(wait(verifyVaultPasswordViaCloudMeta(download(), mkFile(), kNewer, kPassword, workDir(), kVault, kWrong),
                   std::chrono::milliseconds(40000)),
              kWrong);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST(CloudJoinPaths, NamesBecomeSafeDistinctFolders) {
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    QDir(parent.path()).mkpath(QStringLiteral("Busy"));
    QFile f(parent.filePath(QStringLiteral("Busy/x")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QDir(parent.path()).mkpath(QStringLiteral("Empty"));
    // Names are compared without case, so the three spellings of Notes get no number, (2) and (3).
    // Busy holds a file and counts as taken, while the empty folder is reused. Slashes and colons
    // are dropped but dots inside a name stay: ../../etc becomes ....etc. The name .. becomes
    // Untitled.
    const QStringList got = planMultiJoinLocalPaths(
        {QStringLiteral("Notes"), QStringLiteral("NOTES"), QStringLiteral("notes"), QStringLiteral("Busy"),
         QStringLiteral("Empty"), QStringLiteral("../../etc"), QStringLiteral(".."), QStringLiteral("a/b:c")},
        joinFolderTaken, parent.path());
    const QDir p(parent.path());
    const QStringList expected = {p.filePath(QStringLiteral("Notes")),     p.filePath(QStringLiteral("NOTES (2)")),
                                  p.filePath(QStringLiteral("notes (3)")), p.filePath(QStringLiteral("Busy (2)")),
                                  p.filePath(QStringLiteral("Empty")),     p.filePath(QStringLiteral("....etc")),
                                  p.filePath(QStringLiteral("Untitled")),  p.filePath(QStringLiteral("abc"))};
    EXPECT_EQ(got, expected);
    for (const QString &path : got)
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(parent.path()).absoluteFilePath()) << path.toStdString();
    EXPECT_EQ(planJoinLocalPath(QStringLiteral("Work/../../x"), joinFolderTaken, parent.path()),
              p.filePath(QStringLiteral("Work....x")));
}

// The second wrap holds the same inner key but was made with another outer key. The third has only
// the ct field; it must give false, not throw.
TEST(MkWrapOpens, OnlyAWrapMadeWithTheVaultKeyOpens) {
    const QByteArray key(32, 'm');
    const auto opens = mkWrapOpensWith(crypto::SecretKey(key));
    EXPECT_TRUE(opens(wrapDekNow(key, QByteArray(32, 'd')).toJson()));
    EXPECT_FALSE(opens(wrapDekNow(QByteArray(32, 'o'), QByteArray(32, 'd')).toJson()));
    EXPECT_FALSE(opens(*parseJson(QByteArray("{\"ct\":\"x\"}"))));
}

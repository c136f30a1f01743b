// The WebDAV client and sync adapter against a real Apache with mod_dav (tests/support).
#include "core/http/net_plugin.h"
#include "core/sync/sync_errors.h"
#include "core/sync/webdav_client.h"
#include "core/sync/webdav_sync_adapter.h"

#include "support/apache_dav_server.h"
#include "support/self_signed_server.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace zd;
using namespace zd::sync;
using zd::test::wait;

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

void writeLocal(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class WebDavTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
        ASSERT_TRUE(m_local.isValid());
    }
    std::shared_ptr<WebDavClient> client(WebDavLimits limits = {}) {
        return std::make_shared<WebDavClient>(m_server.davUrl(), m_server.password(), m_server.user(), limits);
    }
    QString local(const QString &name) const { return m_local.filePath(name); }

    test::ApacheDavServer m_server;
    QTemporaryDir m_local;
};

// Apache gives a weak ETag to a file changed within the current second, and a weak tag never
// satisfies If-Match; a test that needs a strong tag waits for that second to pass.
std::optional<QString> strongEtag(WebDavClient &c, const QString &path) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000) {
        auto tag = wait(c.headEtag(path));
        if (tag && !tag->startsWith(QLatin1String("W/")))
            return tag;
        QThread::msleep(100);
    }
    return std::nullopt;
}

} // namespace

TEST_F(WebDavTest, FoldersTextsAndFilesRoundTripThroughApache) {
    auto c = client();
    wait(c->ensureAllDirs(QStringLiteral("v1/notes/sub dir")));
    EXPECT_TRUE(c->knownDirs().contains(QStringLiteral("v1/notes/sub dir")));
    EXPECT_TRUE(QFileInfo(m_server.davRoot() + QStringLiteral("/v1/notes/sub dir")).isDir());

    // A text into a folder that does not exist yet: the folders are made and the PUT repeated.
    wait(c->writeText(QStringLiteral("v2/deep/index.json"), QStringLiteral("{\"ä\":1}")));
    auto [text, etag] = wait(c->readTextWithEtag(QStringLiteral("v2/deep/index.json")));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("{\"ä\":1}"));
    EXPECT_TRUE(etag.has_value());
    auto missing = wait(c->readTextWithEtag(QStringLiteral("v2/none.json")));
    EXPECT_FALSE(missing.first.has_value());
    EXPECT_FALSE(missing.second.has_value());

    // Files: upload through a temporary name, list, download, move, delete.
    const QByteArray payload = QByteArray(300000, 'x') + "end";
    writeLocal(local(QStringLiteral("up.bin")), payload);
    wait(c->uploadFile(QStringLiteral("v1/notes/a b ü.json.enc"), local(QStringLiteral("up.bin"))));
    EXPECT_EQ(readAll(m_server.davRoot() + QStringLiteral("/v1/notes/a b ü.json.enc")), payload);
    EXPECT_FALSE(QFileInfo::exists(m_server.davRoot() + QStringLiteral("/v1/notes/a b ü.json.enc.~sync.tmp")));

    const QStringList plain = wait(c->listDirectory(QStringLiteral("v1/notes")));
    EXPECT_EQ(QSet<QString>(plain.begin(), plain.end()),
              (QSet<QString>{QStringLiteral("sub dir"), QStringLiteral("a b ü.json.enc")}));
    const QStringList marked = wait(c->listDirectory(QStringLiteral("v1/notes/"), true, true));
    EXPECT_TRUE(marked.contains(QStringLiteral("sub dir/")));
    EXPECT_TRUE(marked.contains(QStringLiteral("a b ü.json.enc")));

    const QString down = local(QStringLiteral("got/a.bin"));
    wait(c->downloadFile(QStringLiteral("v1/notes/a b ü.json.enc"), down));
    EXPECT_EQ(readAll(down), payload);
    EXPECT_FALSE(QFileInfo::exists(down + QStringLiteral(".sync.tmp")));

    wait(c->move(QStringLiteral("v1/notes/a b ü.json.enc"), QStringLiteral("v1/notes/sub dir/moved.enc")));
    EXPECT_TRUE(wait(c->fileExists(QStringLiteral("v1/notes/sub dir/moved.enc"))));
    EXPECT_FALSE(wait(c->fileExists(QStringLiteral("v1/notes/a b ü.json.enc"))));

    wait(c->deleteRemote(QStringLiteral("v1/notes")));
    wait(c->deleteRemote(QStringLiteral("v1/notes"))); // a missing file is no error
    EXPECT_FALSE(c->knownDirs().contains(QStringLiteral("v1/notes")));
    EXPECT_FALSE(c->knownDirs().contains(QStringLiteral("v1/notes/sub dir")));
    EXPECT_TRUE(c->knownDirs().contains(QStringLiteral("v1")));
    EXPECT_FALSE(QFileInfo::exists(m_server.davRoot() + QStringLiteral("/v1/notes")));

    // A missing download is a 404 and leaves the local file alone.
    try {
        wait(c->downloadFile(QStringLiteral("v1/gone.bin"), down));
        ADD_FAILURE() << "a missing file downloaded";
    } catch (const HttpError &e) {
        EXPECT_TRUE(isNotFound(e)) << e.message().toStdString();
    }
    EXPECT_EQ(readAll(down), payload);

    // A download whose bytes do not hash to what was promised keeps the old local file.
    wait(c->writeText(QStringLiteral("v2/other.bin"), QStringLiteral("other")));
    EXPECT_THROW(wait(c->downloadFile(QStringLiteral("v2/other.bin"), down, QStringLiteral("00"))), DownloadMismatch);
    EXPECT_EQ(readAll(down), payload);
    EXPECT_FALSE(QFileInfo::exists(down + QStringLiteral(".sync.tmp")));
}

TEST_F(WebDavTest, ConditionalWritesAreRefusedWith412AndWriteNothing) {
    auto c = client();
    wait(c->writeText(QStringLiteral("v/index.json"), QStringLiteral("one")));
    const auto first = strongEtag(*c, QStringLiteral("v/index.json"));
    ASSERT_TRUE(first.has_value());
    wait(c->writeText(QStringLiteral("v/index.json"), QStringLiteral("two"), first));
    EXPECT_EQ(readAll(m_server.davRoot() + QStringLiteral("/v/index.json")), "two");

    // The tag read before the last write is stale now.
    EXPECT_THROW(wait(c->writeText(QStringLiteral("v/index.json"), QStringLiteral("three"), first)), PreconditionFailed);
    EXPECT_EQ(readAll(m_server.davRoot() + QStringLiteral("/v/index.json")), "two");

    // Files: a new file may not land over one that appeared meanwhile; a stale tag is refused;
    // the current tag passes.
    writeLocal(local(QStringLiteral("mine")), "mine");
    WebDavPrecondition none;
    wait(c->uploadFileIf(QStringLiteral("v/notes/n.enc"), local(QStringLiteral("mine")), none));
    EXPECT_EQ(readAll(m_server.davRoot() + QStringLiteral("/v/notes/n.enc")), "mine");
    writeLocal(local(QStringLiteral("theirs")), "theirs");
    try {
        wait(c->uploadFileIf(QStringLiteral("v/notes/n.enc"), local(QStringLiteral("theirs")), none));
        ADD_FAILURE() << "a new-file upload replaced an existing file";
    } catch (const PreconditionFailed &e) {
        EXPECT_TRUE(isPreconditionFailed(e)) << e.message().toStdString();
    }
    WebDavPrecondition stale;
    stale.ifMatch = first;
    EXPECT_THROW(wait(c->uploadFileIf(QStringLiteral("v/notes/n.enc"), local(QStringLiteral("theirs")), stale)),
                 PreconditionFailed);
    EXPECT_EQ(readAll(m_server.davRoot() + QStringLiteral("/v/notes/n.enc")), "mine");
    WebDavPrecondition current;
    current.ifMatch = strongEtag(*c, QStringLiteral("v/notes/n.enc"));
    ASSERT_TRUE(current.ifMatch.has_value());
    wait(c->uploadFileIf(QStringLiteral("v/notes/n.enc"), local(QStringLiteral("theirs")), current));
    EXPECT_EQ(readAll(m_server.davRoot() + QStringLiteral("/v/notes/n.enc")), "theirs");

    // Through the adapter: the index token, and the listing's tags for each file.
    WebDavSyncAdapter adapter(c);
    const RemoteIndexRead read = wait(adapter.readIndexJsonWithMeta(QStringLiteral("v")));
    ASSERT_TRUE(read.etag.has_value());
    wait(c->writeText(QStringLiteral("v/index.json"), QStringLiteral("someone else")));
    EXPECT_THROW(wait(adapter.writeIndexJson(QStringLiteral("v"), QStringLiteral("mine"), read.etag)),
                 PreconditionFailed);
    const RemoteListing listing = wait(adapter.listRemoteFiles(QStringLiteral("v"), QStringLiteral("notes")));
    ASSERT_TRUE(listing.complete);
    EXPECT_EQ(listing.etags.value(QStringLiteral("n.enc")), wait(c->headEtag(QStringLiteral("v/notes/n.enc"))).value_or(QString()));
}

// A tag read within the second after a change is weak; as a condition it stands for the
// version it names, and is refused once the file changed again.
TEST_F(WebDavTest, AWeakTagInAConditionStandsForTheVersionItNames) {
    auto c = client();
    const QString index = QStringLiteral("v/index.json");
    wait(c->writeText(index, QStringLiteral("one")));
    const std::optional<QString> weakOne = wait(c->headEtag(index));
    ASSERT_TRUE(weakOne && weakOne->startsWith(QLatin1String("W/"))) << weakOne.value_or("none").toStdString();
    wait(c->writeText(index, QStringLiteral("two"), weakOne));
    EXPECT_EQ(readAll(m_server.davRoot() + QStringLiteral("/v/index.json")), "two");

    const std::optional<QString> weakTwo = wait(c->headEtag(index));
    ASSERT_TRUE(weakTwo && weakTwo->startsWith(QLatin1String("W/"))) << weakTwo.value_or("none").toStdString();
    wait(c->writeText(index, QStringLiteral("someone else")));
    EXPECT_THROW(wait(c->writeText(index, QStringLiteral("mine"), weakTwo)), PreconditionFailed);
    EXPECT_EQ(readAll(m_server.davRoot() + QStringLiteral("/v/index.json")), "someone else");

    // Files alike.
    const QString note = QStringLiteral("v/notes/w.enc");
    writeLocal(local(QStringLiteral("first")), "first");
    wait(c->uploadFileIf(note, local(QStringLiteral("first")), WebDavPrecondition{}));
    WebDavPrecondition justWritten;
    justWritten.ifMatch = wait(c->headEtag(note));
    ASSERT_TRUE(justWritten.ifMatch && justWritten.ifMatch->startsWith(QLatin1String("W/")));
    writeLocal(local(QStringLiteral("second")), "second");
    wait(c->uploadFileIf(note, local(QStringLiteral("second")), justWritten));
    EXPECT_EQ(readAll(m_server.davRoot() + QStringLiteral("/v/notes/w.enc")), "second");
    writeLocal(local(QStringLiteral("third")), "third");
    EXPECT_THROW(wait(c->uploadFileIf(note, local(QStringLiteral("third")), justWritten)), PreconditionFailed);
    EXPECT_EQ(readAll(m_server.davRoot() + QStringLiteral("/v/notes/w.enc")), "second");
}

TEST_F(WebDavTest, WrongPasswordIsAuthRequiredEverywhere) {
    WebDavClient bad(m_server.davUrl(), QStringLiteral("wrong"), m_server.user());
    EXPECT_THROW(wait(bad.listDirectory(QString())), AuthRequired);
    EXPECT_THROW(wait(bad.readTextWithEtag(QStringLiteral("x"))), AuthRequired);
    EXPECT_THROW(wait(bad.fileExists(QStringLiteral("x"))), AuthRequired);
    EXPECT_THROW(wait(bad.ensureDir(QStringLiteral("x"))), AuthRequired);
    auto shared = std::make_shared<WebDavClient>(m_server.davUrl(), QStringLiteral("wrong"), m_server.user());
    WebDavSyncAdapter adapter(shared);
    EXPECT_THROW(wait(adapter.probeAuth(QStringLiteral("v"))), AuthRequired);
    const RemoteListing listing = wait(adapter.listRemoteFiles(QStringLiteral("v"), QStringLiteral("notes")));
    EXPECT_FALSE(listing.complete);
    EXPECT_TRUE(listing.names.isEmpty());
    // The right password passes the same probe.
    WebDavSyncAdapter good(client());
    wait(good.probeAuth(QStringLiteral("v")));
}

TEST_F(WebDavTest, ServerKilledMidDownloadLeavesTheOldLocalFile) {
    QDir().mkpath(m_server.davRoot() + QStringLiteral("/v"));
    writeLocal(m_server.davRoot() + QStringLiteral("/v/big.bin"), QByteArray(4 * 1024 * 1024, 'n'));
    m_server.handOver(m_server.davRoot() + QStringLiteral("/v"));
    const QString target = local(QStringLiteral("big.bin"));
    writeLocal(target, "old contents");
    // The slow location sends about 64 KiB/s, so the transfer is well under way when it dies.
    auto slow = std::make_shared<WebDavClient>(m_server.slowDavUrl(), m_server.password(), m_server.user());
    auto task = slow->downloadFile(QStringLiteral("v/big.bin"), target);
    // Under way: bytes have arrived somewhere on disk.
    ASSERT_TRUE(test::waitUntil(
        [&] { return QFileInfo(target + QStringLiteral(".sync.tmp")).size() > 0 || readAll(target) != "old contents"; },
        std::chrono::milliseconds(10000)));
    m_server.kill();
    try {
        wait(std::move(task), std::chrono::milliseconds(20000));
        ADD_FAILURE() << "a broken download succeeded";
    } catch (const test::WaitTimedOut &) {
        throw;
    } catch (const std::exception &e) {
        EXPECT_TRUE(isTransportUnreachableError(e) || dynamic_cast<const ClientConnectionError *>(&e))
            << errorMessage(e).toStdString();
    }
    EXPECT_EQ(readAll(target), "old contents");
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".sync.tmp")));
}

TEST_F(WebDavTest, HostileListingsEndInABoundedError) {
    // An entity bomb from the server: refused before anything is expanded.
    WebDavClient bomb(m_server.bombUrl(), m_server.password(), m_server.user());
    QElapsedTimer t;
    t.start();
    try {
        wait(bomb.listDirectory(QStringLiteral("x")));
        ADD_FAILURE() << "an entity bomb was listed";
    } catch (const HttpError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("entities"))) << e.message().toStdString();
    }
    // Generous for a slow machine; expanding the bomb would take far longer.
    EXPECT_LT(t.elapsed(), 20000);

    // A listing larger than the cap on answers held in memory.
    QDir().mkpath(m_server.davRoot() + QStringLiteral("/many"));
    for (int i = 0; i < 400; ++i)
        writeLocal(m_server.davRoot() + QStringLiteral("/many/file-%1.json.enc").arg(i), "x");
    m_server.handOver(m_server.davRoot() + QStringLiteral("/many"));
    WebDavLimits small;
    small.maxBodyBytes = 32 * 1024;
    auto capped = client(small);
    try {
        wait(capped->listDirectory(QStringLiteral("many")));
        ADD_FAILURE() << "an oversized listing was read";
    } catch (const HttpError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("larger than"))) << e.message().toStdString();
    }
    // Within the default cap the same listing is whole.
    EXPECT_EQ(wait(client()->listDirectory(QStringLiteral("many"))).size(), 400);
}

TEST_F(WebDavTest, AdapterMapsMissingFoldersAndFingerprintsOwnWrites) {
    WebDavSyncAdapter adapter(client());
    const RemoteIndexRead none = wait(adapter.readIndexJsonWithMeta(QStringLiteral("v")));
    EXPECT_FALSE(none.text.has_value());
    EXPECT_FALSE(none.etag.has_value());
    const RemoteListing missing = wait(adapter.listRemoteFiles(QStringLiteral("v"), QStringLiteral("notes")));
    EXPECT_TRUE(missing.complete);
    EXPECT_TRUE(missing.names.isEmpty());
    EXPECT_FALSE(adapter.takeSelfWrittenFingerprint().has_value());

    wait(adapter.writeVaultMeta(QStringLiteral("v"), QStringLiteral("meta")));
    auto own = adapter.takeSelfWrittenFingerprint();
    ASSERT_TRUE(own.has_value());
    EXPECT_FALSE(own->index().has_value());
    ASSERT_TRUE(own->meta().has_value());
    EXPECT_FALSE(adapter.takeSelfWrittenFingerprint().has_value());

    const auto probe = wait(adapter.remoteChangeFingerprint(QStringLiteral("v")));
    ASSERT_TRUE(probe.has_value());
    EXPECT_FALSE(probe->index().has_value());
    ASSERT_TRUE(probe->meta().has_value());
    EXPECT_TRUE(RemoteFingerprint::same(probe->meta(), own->meta())) << probe->toString().toStdString();

    wait(adapter.writeIndexJson(QStringLiteral("v"), QStringLiteral("{}"), std::nullopt));
    wait(adapter.writeIndexJson(QStringLiteral(".hidden"), QStringLiteral("{}"), std::nullopt));
    EXPECT_EQ(wait(adapter.listRemoteVaultIds()), QStringList{QStringLiteral("v")});
    EXPECT_TRUE(wait(adapter.remoteFileExists(QStringLiteral("v"), QStringLiteral("index.json"))));
    EXPECT_FALSE(wait(adapter.remoteFileExists(QStringLiteral("v"), QStringLiteral("nope.json"))));
}

TEST(WebDavParse, ListingReadsHrefsTheWayServersWriteThem) {
    const QString base = QStringLiteral("http://h:1/dav/root/x/");
    struct Case {
        const char *name;
        QByteArray body;
        bool mark;
        QStringList expected;
    };
    const QByteArray ms = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">";
    const std::vector<Case> cases = {
        {"own href with slash", ms + "<d:response><d:href>/dav/root/x/</d:href></d:response>"
                                     "<d:response><d:href>/dav/root/x/a.json</d:href></d:response></d:multistatus>",
         false, {QStringLiteral("a.json")}},
        {"own href without slash, full URL", ms + "<d:response><d:href>http://h:1/dav/root/x</d:href></d:response>"
                                                  "<d:response><d:href>http://h:1/dav/root/x/sub/</d:href></d:response>"
                                                  "</d:multistatus>",
         true, {QStringLiteral("sub/")}},
        {"unmarked folder, encoded name", ms + "<d:response><d:href>/dav/root/x/sub%20dir/</d:href></d:response>"
                                               "<d:response><d:href>/dav/root/x/%C3%BC%2520.txt</d:href></d:response>"
                                               "</d:multistatus>",
         false, {QStringLiteral("sub dir"), QStringLiteral("ü%20.txt")}},
        {"not XML: the href pattern", "<D:href>/dav/root/x/one</D:href> garbage <<< <D:href>/dav/root/x/two/</D:href>",
         true, {QStringLiteral("one"), QStringLiteral("two")}},
        {"dot names are skipped", ms + "<d:response><d:href>/dav/root/x/..</d:href></d:response>"
                                       "<d:response><d:href>/dav/root/x/a%2Fb</d:href></d:response></d:multistatus>",
         false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebDavClient::parseListing(c.body, base, c.mark, QStringLiteral("PROPFIND x")).names, c.expected);
    }
    const QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                            "<d:multistatus xmlns:d=\"DAV:\"><d:href>/dav/root/x/&b;</d:href></d:multistatus>";
    EXPECT_THROW(WebDavClient::parseListing(bomb, base, false, QStringLiteral("PROPFIND x")), HttpError);
}

namespace {

// The log lines written while it lives.
class WarningCapture {
public:
    WarningCapture() {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
            if (s_lines)
                s_lines->append(msg);
        });
    }
    ~WarningCapture() {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

private:
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST_F(WebDavTest, AListingKeepsOnlyChildrenOfTheListedFolder) {
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
    struct Case {
        QString href;
        QString name; // empty: nothing may be listed
    };
    const std::vector<Case> cases = {
        {QStringLiteral("/canned/notes/a.json"), QStringLiteral("a.json")},
        {origin + QStringLiteral("/canned/notes/b.json"), QStringLiteral("b.json")},
        {QStringLiteral("c%20d.json"), QStringLiteral("c d.json")},
        {QStringLiteral("/canned/notes/sub/"), QStringLiteral("sub")},
        {QStringLiteral("/canned/notes/%252e%252e"), QStringLiteral("%2e%2e")},
        {QStringLiteral("/canned/notes/../../etc/passwd"), {}},
        {QStringLiteral("/canned/notes/%2e%2e/up.json"), {}},
        {QStringLiteral("/canned/notes/./dot.json"), {}},
        {QStringLiteral("../../x.json"), {}},
        {QStringLiteral("/canned/notes/..%5c..%5cevil.json"), {}},
        {QStringLiteral("/canned/notes/nul%00.json"), {}},
        {QStringLiteral("/canned/notes/a%2Fb.json"), {}},
        {QStringLiteral("/canned/notes/deeper/inner.json"), {}},
        {QStringLiteral("/canned/other/sibling.json"), {}},
        {QStringLiteral("/etc/passwd"), {}},
        {QStringLiteral("http://evil.example/other/x.json"), {}},
        {QStringLiteral("http://evil.example/canned/notes/y.json"), {}},
        {QStringLiteral("//evil.example/canned/notes/v.json"), {}},
        {QStringLiteral("https://127.0.0.1:%1/canned/notes/z.json").arg(m_server.port()), {}},
        {QStringLiteral("http://127.0.0.1:%1/canned/notes/w.json").arg(m_server.port() + 1), {}},
        {QStringLiteral("http://localhost:%1/canned/notes/l.json").arg(m_server.port()), {}},
        {QStringLiteral("http://alice:hunter2@evil.example/canned/notes/u.json"), {}},
    };
    WebDavClient c(m_server.cannedUrl(), m_server.password(), m_server.user());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.href.toStdString());
        const QByteArray body = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">"
                                "<d:response><d:href>/canned/notes/</d:href></d:response>"
                                "<d:response><d:href>" + k.href.toUtf8() +
                                "</d:href><d:propstat><d:prop><d:getetag>\"e1\"</d:getetag></d:prop></d:propstat>"
                                "</d:response></d:multistatus>";
        QString error;
        ASSERT_TRUE(m_server.setCannedReply(body, &error)) << error.toStdString();
        WarningCapture log;
        const QStringList names = wait(c.listDirectory(QStringLiteral("notes")));
        if (k.name.isEmpty()) {
            EXPECT_TRUE(names.isEmpty()) << names.join(QLatin1Char('|')).toStdString();
            // Said in the log, without the credentials an href may carry.
            EXPECT_TRUE(log.text().contains(QLatin1String("ignored 1 entries"))) << log.text().toStdString();
            EXPECT_FALSE(log.text().contains(QLatin1String("hunter2"))) << log.text().toStdString();
        } else {
            EXPECT_EQ(names, QStringList{k.name});
        }
    }
}

TEST(WebDavJoin, SegmentsArePercentEncodedOnce) {
    WebDavClient c(QStringLiteral("http://h/dav/QuenVaults/"), QStringLiteral("p"), QStringLiteral("u"));
    EXPECT_EQ(c.join(QString()), QStringLiteral("http://h/dav/QuenVaults/"));
    EXPECT_EQ(c.join(QStringLiteral("/a b/ü/")), QStringLiteral("http://h/dav/QuenVaults/a%20b/%C3%BC/"));
    EXPECT_EQ(c.join(QStringLiteral("x(1)!*'~.json")), QStringLiteral("http://h/dav/QuenVaults/x(1)!*'~.json"));
    EXPECT_EQ(c.authHeader(), "Basic " + QByteArray("u:p").toBase64());
    EXPECT_EQ(WebDavClient::parentOf(QStringLiteral("/a/b/c/")), QStringLiteral("a/b"));
    c.close();
    EXPECT_THROW(wait(c.listDirectory(QString())), StateError);
}

TEST_F(WebDavTest, SilenceBeyondTheLimitEndsTheRequestWithATimeout) {
    WebDavLimits quick;
    quick.requestTimeout = std::chrono::milliseconds(600);
    struct Case {
        const char *path;
        bool bodyPart;
    };
    for (const Case c : {Case{"head", false}, Case{"body", true}}) {
        SCOPED_TRACE(c.path);
        WebDavClient stall(m_server.stallUrl(), m_server.password(), m_server.user(), quick);
        QElapsedTimer t;
        t.start();
        try {
            wait(stall.readTextWithEtag(QString::fromLatin1(c.path)));
            ADD_FAILURE() << "a stalled answer was read";
        } catch (const TimeoutError &e) {
            EXPECT_EQ(e.message().endsWith(QLatin1String(" (response body)")), c.bodyPart) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith(QLatin1String("GET /stall/"))) << e.message().toStdString();
        }
        // Not before the limit. The stall ends after 3 s, and an answer read then fails above:
        // that is the bound on the other side, however slow the machine.
        EXPECT_GE(t.elapsed(), 550);
    }
}

TEST_F(WebDavTest, ARedirectToAnotherOriginIsNotFollowed) {
    // The file is there at the redirect's target: following it would read it.
    wait(client()->writeText(QStringLiteral("x.json"), QStringLiteral("{}")));
    WebDavClient moved(m_server.elsewhereUrl(), m_server.password(), m_server.user());
    try {
        wait(moved.listDirectory(QString()));
        ADD_FAILURE() << "a cross-origin redirect was followed";
    } catch (const HttpError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("302"))) << e.message().toStdString();
    }
    try {
        wait(moved.readTextWithEtag(QStringLiteral("x.json")));
        ADD_FAILURE() << "a cross-origin redirect was followed with the credentials";
    } catch (const HttpError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("302"))) << e.message().toStdString();
    }
    // Nothing reached the other origin.
    const QStringList served = m_server.accessLog();
    EXPECT_FALSE(served.isEmpty());
    for (const QString &line : served)
        EXPECT_FALSE(line.startsWith(QLatin1String("localhost"))) << line.toStdString();
}

TEST_F(WebDavTest, AServerErrorIsNeverTakenForAbsence) {
    auto broken = std::make_shared<WebDavClient>(m_server.brokenUrl(), m_server.password(), m_server.user());
    const auto expect500 = [](auto &&call, const char *what) {
        try {
            call();
            ADD_FAILURE() << what << ": a 500 answer was read as an answer";
        } catch (const HttpError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("500"))) << what << ": " << e.message().toStdString();
            EXPECT_FALSE(isNotFound(e)) << what;
        }
    };
    expect500([&] { wait(broken->fileExists(QStringLiteral("error/x"))); }, "HEAD");
    expect500([&] { wait(broken->dirExists(QStringLiteral("error/x"))); }, "PROPFIND depth 0");
    expect500([&] { wait(broken->readTextWithEtag(QStringLiteral("error/x.json"))); }, "GET text");
    expect500([&] { wait(broken->headMeta(QStringLiteral("error/x"))); }, "HEAD headers");
    const QString local = m_local.filePath(QStringLiteral("keep.bin"));
    writeLocal(local, "kept");
    expect500([&] { wait(broken->downloadFile(QStringLiteral("error/x"), local)); }, "GET file");
    EXPECT_EQ(readAll(local), "kept");

    // The adapter: a listing that failed is incomplete (never empty and complete), a probe raises.
    WebDavSyncAdapter adapter(broken);
    const RemoteListing listing = wait(adapter.listRemoteFiles(QStringLiteral("error"), QStringLiteral("notes")));
    EXPECT_FALSE(listing.complete);
    EXPECT_THROW(wait(adapter.remoteFileExists(QStringLiteral("error"), QStringLiteral("n.json.enc"))), HttpError);
    EXPECT_THROW(wait(adapter.remoteChangeFingerprint(QStringLiteral("error"))), HttpError);
}

TEST_F(WebDavTest, ATimedOutTemporaryUploadIsRepeatedOnceThenReported) {
    WebDavLimits quick;
    quick.requestTimeout = std::chrono::milliseconds(400);
    quick.retryDelay = std::chrono::milliseconds(100);
    WebDavClient stall(m_server.stallUrl(), m_server.password(), m_server.user(), quick);
    EXPECT_THROW(wait(stall.uploadBytes(QStringLiteral("head/x.bin"), "bytes")),
                 TimeoutError);
    // The server logs a request once it has answered it (3 s later).
    auto puts = [&] {
        return m_server.accessLog().filter(QStringLiteral("PUT /stall/head/x.bin.~sync.tmp")).size();
    };
    EXPECT_TRUE(test::waitUntil([&] { return puts() >= 2; }, std::chrono::milliseconds(10000)));
    QThread::msleep(500);
    EXPECT_EQ(puts(), 2) << m_server.accessLog().join(QLatin1Char('\n')).toStdString();
}

namespace {

TEST(WebDavTls, OnlyAClientToldToSkipCertificateChecksTalksToASelfSignedServer) {
    test::SelfSignedServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    // By default the certificate is checked: the handshake fails and nothing is asked.
    WebDavClient verified(server.url(), QStringLiteral("p"), QStringLiteral("u"));
    EXPECT_FALSE(verified.skipCertVerification());
    try {
        (void)wait(verified.fileExists(QStringLiteral("a.txt")));
        ADD_FAILURE() << "a self-signed certificate was accepted";
    } catch (const ZdError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("certificate"), Qt::CaseInsensitive))
            << e.message().toStdString();
    }
    EXPECT_EQ(server.served, 0);

    // The user chose to ignore certificate errors for this server: its requests go through,
    // and another client made without the flag still refuses.
    WebDavClient unsafe(server.url(), QStringLiteral("p"), QStringLiteral("u"), true);
    EXPECT_TRUE(wait(unsafe.fileExists(QStringLiteral("a.txt"))));
    EXPECT_TRUE(wait(unsafe.headMeta(QStringLiteral("b.txt"))).has_value());
    EXPECT_EQ(server.served, 2);
    WebDavClient again(server.url(), QStringLiteral("p"), QStringLiteral("u"), WebDavLimits{});
    EXPECT_THROW((void)wait(again.fileExists(QStringLiteral("a.txt"))), ZdError);
    EXPECT_EQ(server.served, 2);
}

} // namespace

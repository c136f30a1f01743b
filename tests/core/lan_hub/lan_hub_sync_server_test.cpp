// The LAN hub server on loopback, spoken to by the pinned TLS client a paired device uses:
// login, files, the index with its tags and conditional write, listings, long polls, and
// what hostile peers get.
#include "core/lan_hub/lan_hub_sync_server.h"

#include "lan_hub_test_support.h"

#include "core/nearby/nearby_trust_store.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;
using test::HubAnswer;
using test::HubTestClient;

namespace {

// A file that can't be opened and an empty one both give empty bytes, so tests that care about
// absence ask QFile::exists instead.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Writes straight to disk, past the server, to set up states no request would create. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// Every file below `dir` with its content, paths relative to `dir`.
std::map<QString, QByteArray> snapshot(const QString &dir) {
    std::map<QString, QByteArray> out;
    // Without the Hidden flag, dot files such as .hidden would be missed. Only files are recorded,
    // so a new empty folder doesn't show in a comparison, and links to folders are not descended
    // into.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        out[QDir(dir).relativeFilePath(f)] = readAll(f);
    }
    return out;
}

// Runs one hub on loopback with one paired phone in a fresh temporary folder. Member order
// matters: members are destroyed from the bottom up, so the client goes first, then the server,
// and only then the trust store, to which the server's guard was given a plain pointer. The folder
// goes last.
struct HubFixture : ::testing::Test {
    QTemporaryDir dir;
    QString root;
    NearbyDeviceIdentity hub = NearbyDeviceIdentity::generate();
    NearbyDeviceIdentity phone = NearbyDeviceIdentity::generate();
    std::unique_ptr<NearbyTrustStore> trust;
    QStringList publicPeers;
    std::unique_ptr<LanHubSyncServer> server;
    std::unique_ptr<HubTestClient> client;
    // startServer copies this and pokeWaitMs into the options, so a new value has to be set before
    // SetUp runs; a later change reaches only a server started afterwards.
    qint64 maxUploadBytes = lan_hub::kMaxUploadBytes;
    qint64 pokeWaitMs = 2000;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("hub"));
        trust = std::make_unique<NearbyTrustStore>(dir.filePath(QStringLiteral("nearby_trust.json")));
        // Waited for, so the phone is already paired when the first test logs in.
        test::wait(trust->add(TrustedDevice::paired(phone.fingerprint(), phone.certificatePem(), QStringLiteral("Phone"),
                                                    QStringLiteral("linux"), QDateTime::currentDateTime())));
        startServer();
    }
    // Port 0 lets the system pick a free port, so the client can only be made once the server runs
    // and port() gives the real number.
    void startServer() {
        LanHubSyncServer::Options o;
        o.maxUploadBytes = maxUploadBytes;
        o.pokeWaitMs = pokeWaitMs;
        o.pokeIntervalMs = 100;
        o.peerAllowed = [this](const QString &peer) { return !publicPeers.contains(peer) && isPrivateLanAddressText(peer); };
        server = std::make_unique<LanHubSyncServer>(hub, LanHubRepository(root, maxUploadBytes),
                                                    std::make_unique<LanHubTrustAccessGuard>(hub, trust.get()), o);
        test::wait(server->start(QStringLiteral("127.0.0.1"), 0));
        ASSERT_TRUE(server->isRunning());
        client = std::make_unique<HubTestClient>(phone, hub.fingerprint(), server->port());
    }
    // Gives a client with a TLS session of its own and no token. Tests either log it in or copy
    // the token of another client to share that login.
    std::unique_ptr<HubTestClient> newClient(const NearbyDeviceIdentity &device) {
        return std::make_unique<HubTestClient>(device, hub.fingerprint(), server->port());
    }
    // The path is percent-encoded, slashes included, so "notes/a" travels as "notes%2Fa". Both
    // values go in through one arg call, which keeps the "%2" of such an encoding from being taken
    // for a place marker. The vault id is inserted as it stands.
    static QString file(const QString &vault, const QString &path) {
        return QStringLiteral("/v2/file?vault=%1&path=%2").arg(vault, QString::fromLatin1(QUrl::toPercentEncoding(path)));
    }
};

TEST_F(HubFixture, FilesGoUpComeDownAndAreListed) {
    ASSERT_EQ(client->login(), 200);
    // 300005 bytes: the explicit length 5 keeps the zero byte in front of "tail". Code that
    // treated the body as a C string would lose the end, and the comparisons below would show it.
    const QByteArray bytes = QByteArray(300'000, 'x') + QByteArray("\0tail", 5);
    HubAnswer put = client->call("PUT", file("v1", "notes/a.json.enc"), bytes);
    ASSERT_EQ(put.status, 200) << put.body.toStdString();
    EXPECT_EQ(put.json(), Json({{"ok", true}}));
    EXPECT_EQ(readAll(root + "/v1/notes/a.json.enc"), bytes);

    const HubAnswer get = client->call("GET", file("v1", "notes/a.json.enc"));
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, bytes);
    EXPECT_EQ(get.header("content-type"), "application/octet-stream");

    // HEAD has to announce the full 300005 bytes while sending none of them.
    const HubAnswer head = client->call("HEAD", file("v1", "notes/a.json.enc"));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), QByteArray::number(bytes.size()));
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_EQ(client->call("HEAD", file("v1", "notes/none")).status, 404);

    // Leftovers of interrupted writes, put on disk by hand. Neither may show up in a listing,
    // whereas an ordinary dot file does.
    writeFile(root + "/v1/notes/b.json.enc.~daveruz.part", "half");
    writeFile(root + "/v1/index.json.~daveruz.tmp", "half");
    writeFile(root + "/v1/.hidden", "h");
    const HubAnswer top = client->call("GET", QStringLiteral("/v2/list?vault=v1"));
    ASSERT_EQ(top.status, 200);
    // Folders carry a trailing slash, which is how a caller tells them from files.
    EXPECT_EQ(top.json(), Json({{"entries", {".hidden", "notes/"}}}));
    EXPECT_EQ(client->call("GET", QStringLiteral("/v2/list?vault=v1&path=notes")).json(),
              Json({{"entries", {"a.json.enc"}}}));
    // A folder that doesn't exist lists as empty, not as 404, so a client can list before anything
    // has been uploaded.
    EXPECT_EQ(client->call("GET", QStringLiteral("/v2/list?vault=v1&path=missing")).json(), Json({{"entries", Json::array()}}));
    EXPECT_EQ(client->call("GET", QStringLiteral("/v2/vaults")).json(), Json({{"vaults", {"v1"}}}));

    EXPECT_EQ(client->call("DELETE", file("v1", "notes/a.json.enc")).status, 200);
    EXPECT_FALSE(QFile::exists(root + "/v1/notes/a.json.enc"));
    EXPECT_EQ(client->call("DELETE", file("v1", "notes/a.json.enc")).status, 200) << "deleting nothing succeeds";
    const HubAnswer gone = client->call("GET", file("v1", "notes/a.json.enc"));
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.code(), "not_found");
    EXPECT_EQ(gone.detail(), "notes/a.json.enc");
    // A known route with a wrong method gives 405, which keeps it apart from the 404 of an unknown
    // route.
    EXPECT_EQ(client->call("POST", file("v1", "x")).status, 405);
    EXPECT_EQ(client->call("POST", QStringLiteral("/v2/vaults")).status, 405);
}

TEST_F(HubFixture, IndexTagsAndConditionalWrites) {
    ASSERT_EQ(client->login(), 200);
    EXPECT_EQ(client->call("GET", QStringLiteral("/v2/index?vault=v1")).status, 404);
    // The "ü" takes two bytes in UTF-8, so a mix-up of encodings would change either the tag or
    // the bytes that come back.
    const QByteArray text = "{\"v\":1,\"notes\":\"ü\"}";
    const QString tag = lan_hub::lanHubIndexTag(QString::fromUtf8(text));
    const HubAnswer first =
        client->call("PUT", QStringLiteral("/v2/index?vault=v1"), text, {{"if-match", "\"whatever\""}});
    ASSERT_EQ(first.status, 200) << "any tag is fine while there is no index";
    EXPECT_EQ(first.json(), Json({{"etag", toStd(tag)}}));
    EXPECT_EQ(first.header("etag"), '"' + tag.toLatin1() + '"');

    const HubAnswer get = client->call("GET", QStringLiteral("/v2/index?vault=v1"));
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, text);
    EXPECT_EQ(get.header("etag"), '"' + tag.toLatin1() + '"');
    EXPECT_EQ(get.header("content-type"), "application/json; charset=utf-8");

    // Without "since" the poll has nothing to compare, and as an index exists it is answered at
    // once with the current tag.
    const HubAnswer poke = client->call("GET", QStringLiteral("/v2/poke?vault=v1"));
    EXPECT_EQ(poke.json(), Json({{"changed", true}, {"etag", toStd(tag)}}));

    // The detail shows both tags without quotes, so a client can see which version the hub holds.
    const HubAnswer stale = client->call("PUT", QStringLiteral("/v2/index?vault=v1"), "{}", {{"if-match", "\"old\""}});
    EXPECT_EQ(stale.status, 412);
    EXPECT_EQ(stale.code(), "precondition_failed");
    EXPECT_EQ(stale.detail(), "expected=old, actual=" + tag.toStdString());
    EXPECT_EQ(readAll(root + "/v1/index.json"), text) << "a refused write changes nothing";

    // The weak form W/"..." of the current tag matches too, and this write replaces the index.
    const HubAnswer weak = client->call("PUT", QStringLiteral("/v2/index?vault=v1"), "{}",
                                        {{"if-match", "W/\"" + tag.toLatin1() + "\""}});
    EXPECT_EQ(weak.status, 200);
    EXPECT_EQ(readAll(root + "/v1/index.json"), "{}");
    // The byte 0xff can't occur in UTF-8, so this body is refused as 400. No If-Match is sent,
    // which rules out the tag as the reason.
    EXPECT_EQ(client->call("PUT", QStringLiteral("/v2/index?vault=v1"), "{\xff}").status, 400);
}

TEST_F(HubFixture, LiveVaultsAreNeitherListedNorServed) {
    // Only "a" should be listed in the end. "x y" and "..." fail the id check, ".sync" and
    // "old.tmp" are left out as well, and "v" is made a live vault below.
    for (const char *name : {"a", ".sync", "old.tmp", "x y", "...", "v"})
        QDir().mkpath(root + "/" + name);
    // The .keyguard folder is what marks the vault as live. An index.json alone doesn't: the index
    // test above reads and writes a vault that has one.
    QDir().mkpath(root + "/v/.keyguard");
    writeFile(root + "/v/index.json", "{}");
    ASSERT_EQ(client->login(), 200);
    EXPECT_EQ(client->call("GET", QStringLiteral("/v2/vaults")).json(), Json({{"vaults", {"a"}}}));
    EXPECT_EQ(server->repository().blockedLiveVaultIds(), QStringList{QStringLiteral("v")});
    for (const auto &[method, target] : std::vector<std::pair<QByteArray, QString>>{
             {"GET", file("v", "index.json")},
             {"PUT", file("v", "n")},
             {"GET", QStringLiteral("/v2/index?vault=v")},
             {"GET", QStringLiteral("/v2/list?vault=v")}}) {
        const HubAnswer a = client->call(method, target, method == "PUT" ? QByteArray("x") : QByteArray());
        EXPECT_EQ(a.status, 403) << target.toStdString();
        EXPECT_EQ(a.code(), "forbidden");
        EXPECT_EQ(a.detail(), "v");
    }
    // A 403 alone wouldn't prove that the upload was dropped before it reached the disk.
    EXPECT_FALSE(QFile::exists(root + "/v/n"));
    // Unlike the other routes, a poll isn't refused with 403. It answers that something changed
    // and gives no tag, although index.json exists on disk.
    EXPECT_EQ(client->call("GET", QStringLiteral("/v2/poke?vault=v&since=x")).json(), Json({{"changed", true}}))
        << "a live vault has no index for a poll";
}

TEST_F(HubFixture, LongPollsWaitForAChange) {
    ASSERT_EQ(client->login(), 200);
    // The header holds the tag in quotes, so 64 characters from position 1 are the bare hash that
    // "since" takes.
    const QString tag = client->call("PUT", QStringLiteral("/v2/index?vault=v1"), "{}").header("etag").mid(1, 64);
    ASSERT_EQ(tag.size(), 64);
    QElapsedTimer timer;
    timer.start();
    // The tag is current, so the hub holds the request for the full pokeWaitMs and then reports no
    // change. The upper bound allows one second of delay.
    const HubAnswer idle = client->call("GET", QStringLiteral("/v2/poke?vault=v1&since=") + tag);
    EXPECT_EQ(idle.json(), Json({{"changed", false}}));
    EXPECT_GE(timer.elapsed(), pokeWaitMs);
    EXPECT_LT(timer.elapsed(), pokeWaitMs + 1000);

    const std::shared_ptr<HubAnswer> waiting = client->begin("GET", QStringLiteral("/v2/poke?vault=v1&since=") + tag);
    // The write must not come before the hub holds the poll. Otherwise the poll would find a new
    // tag on arrival and answer at once, and the waking of a waiting poll would go untested.
    ASSERT_TRUE(test::waitUntil([&] { return server->activePokes() == 1; }));
    // A second session sharing the first login writes while the first client's poll is still open.
    auto writer = newClient(phone);
    writer->token = client->token;
    const HubAnswer write = writer->call("PUT", QStringLiteral("/v2/index?vault=v1"), "{\"n\":1}");
    ASSERT_EQ(write.status, 200);
    const HubAnswer changed = HubTestClient::finish(waiting);
    EXPECT_EQ(changed.json(), Json({{"changed", true}, {"etag", write.json()["etag"]}}));
    // The count has to fall back to 0, or finished polls would go on using up the places that the
    // 32-poll limit grants a peer.
    EXPECT_TRUE(test::waitUntil([&] { return server->activePokes() == 0; }));

    // No index yet: without "since" it waits; with one it answers at once, without a tag.
    timer.restart();
    EXPECT_EQ(client->call("GET", QStringLiteral("/v2/poke?vault=v2")).json(), Json({{"changed", false}}));
    EXPECT_GE(timer.elapsed(), pokeWaitMs);
    EXPECT_EQ(client->call("GET", QStringLiteral("/v2/poke?vault=v2&since=abc")).json(), Json({{"changed", true}}));
}

// The client holds a valid token, so the 403 can't come from a missing session. The address is
// checked before the route as well: /v2/hello, which otherwise needs no login, and the unknown
// /nowhere get the same answer.
TEST_F(HubFixture, PublicPeersAreRefusedBeforeAnyTokenCheck) {
    ASSERT_EQ(client->login(), 200);
    publicPeers << QStringLiteral("127.0.0.1");
    for (const QString &target : {QStringLiteral("/v2/vaults"), QStringLiteral("/v2/hello"), QStringLiteral("/nowhere")}) {
        const HubAnswer a = client->call("GET", target);
        EXPECT_EQ(a.status, 403) << target.toStdString();
        EXPECT_EQ(a.code(), "forbidden");
    }
}

// Without a session an unknown route gives 401, and only a logged-in client learns that it doesn't
// exist. The login routes answer a wrong method with 404, not with the 405 of the file routes.
TEST_F(HubFixture, UnknownRoutesAndLoginMethods) {
    EXPECT_EQ(client->call("GET", QStringLiteral("/v2/nothing")).status, 401);
    EXPECT_EQ(client->call("POST", QStringLiteral("/v2/hello")).status, 404);
    EXPECT_EQ(client->call("GET", QStringLiteral("/v2/auth")).status, 404);
    ASSERT_EQ(client->login(), 200);
    const HubAnswer a = client->call("GET", QStringLiteral("/v2/nothing"));
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.code(), "not_found");
}

TEST_F(HubFixture, ARestartEndsEverySession) {
    ASSERT_EQ(client->login(), 200);
    // Kept because port() gives 0 once the server has stopped. Starting again on the same port
    // leaves the lost sessions as the only difference a client can notice.
    const quint16 port = server->port();
    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->port(), 0);
    test::wait(server->start(QStringLiteral("127.0.0.1"), port));
    ASSERT_TRUE(server->isRunning());
    auto again = newClient(phone);
    // The old token is sent on a fresh connection, so the 401 is about the token and not about a
    // broken channel.
    again->token = client->token;
    EXPECT_EQ(again->call("GET", QStringLiteral("/v2/vaults")).status, 401);
    EXPECT_EQ(again->login(), 200);
}

// The second server asks for the port the fixture's server already holds. The error has to come
// out of the awaited start, and the object must not claim to be running afterwards.
TEST_F(HubFixture, ABindFailureIsRaised) {
    LanHubSyncServer other(hub, LanHubRepository(root), std::make_unique<LanHubTrustAccessGuard>(hub, trust.get()));
    EXPECT_THROW(test::wait(other.start(QStringLiteral("127.0.0.1"), server->port())), NearbyChannelError);
    EXPECT_FALSE(other.isRunning());
}

// The text "link/x" is a harmless relative path, so checking the string isn't enough: the refusal
// depends on where the path leads on disk. Upload, download, delete and listing are each tried,
// since each could follow the link.
TEST_F(HubFixture, ALinkOutOfTheVaultIsNotFollowed) {
    writeFile(dir.filePath(QStringLiteral("outside/x")), "outside");
    QDir().mkpath(root + "/v1");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside")), root + "/v1/link"));
    ASSERT_EQ(client->login(), 200);
    const HubAnswer put = client->call("PUT", file("v1", "link/x"), "evil");
    EXPECT_EQ(put.status, 400);
    EXPECT_EQ(put.detail(), "escape");
    const HubAnswer get = client->call("GET", file("v1", "link/x"));
    EXPECT_EQ(get.status, 400);
    EXPECT_EQ(client->call("DELETE", file("v1", "link/x")).status, 400);
    EXPECT_EQ(client->call("GET", QStringLiteral("/v2/list?vault=v1&path=link")).status, 400);
    // Checked after the delete as well as the upload, since either could have reached the file
    // through the link.
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("outside/x"))), "outside");
}

// The limit is set before the base SetUp because that call starts the server with it.
struct SmallLimitHub : HubFixture {
    void SetUp() override {
        maxUploadBytes = 1000;
        HubFixture::SetUp();
    }
};

TEST_F(SmallLimitHub, UploadsUpToTheLimitOnly) {
    ASSERT_EQ(client->login(), 200);
    // Stored first so that the oversized upload further down aims at an existing file, and a
    // refusal that had already truncated it would show.
    ASSERT_EQ(client->call("PUT", file("v1", "f"), QByteArray(10, 'o')).status, 200);
    EXPECT_EQ(client->call("PUT", file("v1", "g"), QByteArray(1000, 'e')).status, 200) << "exactly the limit";
    const HubAnswer over = client->call("PUT", file("v1", "f"), QByteArray(1001, 'n'));
    EXPECT_EQ(over.status, 400);
    EXPECT_EQ(over.code(), "bad_request");
    EXPECT_EQ(over.detail(), "too_large");
    EXPECT_EQ(readAll(root + "/v1/f"), QByteArray(10, 'o'));
    // A refused upload must not leave its partial file behind either.
    EXPECT_FALSE(QFile::exists(root + "/v1/f.~daveruz.part"));
}

// Hostile peers: each gets a clear refusal in time, nothing stored is lost or changed, and
// nothing is written outside the hub's folder.
TEST_F(HubFixture, HostilePeers) {
    ASSERT_EQ(client->login(), 200);
    const QByteArray kept = "precious bytes";
    ASSERT_EQ(client->call("PUT", file("v1", "notes/kept.json.enc"), kept).status, 200);
    // A target outside the hub's folder: vault ".." with path "outside/x" would land exactly here.
    // The path notes/../../outside/x would climb from v1 only to hub/outside/x. The snapshots
    // cover both places.
    writeFile(dir.filePath(QStringLiteral("outside/x")), "outside");
    const NearbyDeviceIdentity stranger = NearbyDeviceIdentity::generate();

    // What a case saw. An answer without an error code or detail gives empty strings.
    struct Outcome {
        int status = 0;
        std::string code;
        std::string detail;
    };
    // One hostile act and the refusal it must get. An empty detail is an expectation too: the
    // answer may not carry one.
    struct Case {
        const char *name;
        std::function<Outcome()> run;
        int status;
        const char *code;
        const char *detail;
    };
    const std::vector<Case> cases = {
        {"stale session token",
         [&] {
             auto c = newClient(phone);
             // 64 characters in the form of a token, but no login ever handed it out.
             c->token = QString(64, QLatin1Char('a'));
             const HubAnswer a = c->call("GET", file("v1", "notes/kept.json.enc"));
             return Outcome{a.status, a.code(), a.detail()};
         },
         401, "unauthorized", ""},
        {"replayed challenge",
         [&] {
             auto c = newClient(phone);
             // The same signed body is sent twice. The first login succeeds and uses up the
             // challenge, so the second gets 403 although its signature is still correct.
             const auto [id, value] = c->hello();
             const QByteArray body = c->authBody(id, value);
             EXPECT_EQ(c->call("POST", QStringLiteral("/v2/auth"), body).status, 200);
             const HubAnswer a = c->call("POST", QStringLiteral("/v2/auth"), body);
             return Outcome{a.status, a.code(), a.detail()};
         },
         403, "forbidden", ""},
        {"65 KiB auth body",
         [&] {
             auto c = newClient(phone);
             const auto [id, value] = c->hello();
             // The padding is added to a body that is otherwise valid and correctly signed, so
             // only its size, over 66560 bytes, can cause the refusal.
             Json j = parseJson(c->authBody(id, value)).value();
             j["pad"] = std::string(65 * 1024, ' ');
             const HubAnswer a = c->call("POST", QStringLiteral("/v2/auth"), dumpJson(j));
             return Outcome{a.status, a.code(), a.detail()};
         },
         400, "bad_request", ""},
        {"path with ..",
         [&] {
             const HubAnswer a = client->call("PUT", QStringLiteral("/v2/file?vault=v1&path=notes/../../outside/x"), "evil");
             return Outcome{a.status, a.code(), a.detail()};
         },
         400, "bad_request", ""},
        {"vault id ..",
         [&] {
             const HubAnswer a = client->call("PUT", QStringLiteral("/v2/file?vault=..&path=outside/x"), "evil");
             return Outcome{a.status, a.code(), a.detail()};
         },
         400, "bad_request", ""},
        {"33 long polls at once from one peer",
         [&] {
             std::vector<std::unique_ptr<HubTestClient>> pollers;
             std::vector<std::shared_ptr<HubAnswer>> waiting;
             // v1 has no index and no "since" is sent, so each poll stays open for the full wait.
             // Every poller has its own session but shares one token, so they count as one peer.
             for (int i = 0; i < 32; ++i) {
                 pollers.push_back(newClient(phone));
                 pollers.back()->token = client->token;
                 waiting.push_back(pollers.back()->begin("GET", QStringLiteral("/v2/poke?vault=v1")));
             }
             // The 33rd may only be sent once all 32 are held. They must therefore be open
             // together within pokeWaitMs, and a much shorter wait could let the first end before
             // the last arrives.
             EXPECT_TRUE(test::waitUntil([&] { return server->activePokes() == 32; }));
             QElapsedTimer timer;
             timer.start();
             const HubAnswer a = client->call("GET", QStringLiteral("/v2/poke?vault=v1"));
             EXPECT_LT(timer.elapsed(), pokeWaitMs) << "the 33rd is refused at once";
             // The refusal must not disturb the polls already waiting: each still ends with 200.
             // Finishing them here also keeps them from running on into the next case.
             for (const auto &w : waiting)
                 EXPECT_EQ(HubTestClient::finish(w).status, 200);
             return Outcome{a.status, a.code(), a.detail()};
         },
         429, "rate_limited", ""},
        {"upload announced over 512 MiB",
         [&] {
             // 536870913 is 512 * 1024 * 1024 + 1, one byte over. Only 4096 bytes follow, so the
             // refusal has to come from the announced length. The request is written by hand
             // because it promises a body that is never sent, and it aims at the kept file so that
             // an early truncation would show.
             const QByteArray head = "PUT " + file("v1", "notes/kept.json.enc").toLatin1() +
                                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nx-daveruz-sync-token: " + client->token.toLatin1() +
                                     "\r\nContent-Length: 536870913\r\n\r\n" + QByteArray(4096, 'z');
             const QByteArray raw = client->raw(head);
             const Json j = test::rawJson(raw);
             // Without a JSON body the status is still reported, so a failing case shows what did
             // arrive.
             if (!j.is_object())
                 return Outcome{test::rawStatus(raw), "", ""};
             return Outcome{test::rawStatus(raw), j.value("error", std::string()), j.value("detail", std::string())};
         },
         400, "bad_request", "too_large"},
        {"large upload without a session",
         [&] {
             // 100000000 bytes are well under the size limit, so the missing token is the only
             // reason to refuse. The answer must come after the head and 4 KiB, without waiting
             // for the rest.
             const QByteArray head = "PUT " + file("v1", "notes/kept.json.enc").toLatin1() +
                                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\n" +
                                     QByteArray(4096, 'z');
             const QByteArray raw = client->raw(head);
             const Json j = test::rawJson(raw);
             if (!j.is_object())
                 return Outcome{test::rawStatus(raw), "", ""};
             return Outcome{test::rawStatus(raw), j.value("error", std::string()), j.value("detail", std::string())};
         },
         401, "unauthorized", ""},
        {"unpaired device",
         [&] {
             // The stranger gets a challenge like any device and signs it correctly with its own
             // key. The login fails only because its fingerprint isn't in the trust store.
             auto c = newClient(stranger);
             const auto [id, value] = c->hello();
             const HubAnswer a = c->call("POST", QStringLiteral("/v2/auth"), c->authBody(id, value));
             return Outcome{a.status, a.code(), a.detail()};
         },
         403, "forbidden", ""},
    };
    // Taken of the whole temporary folder, not just the hub's root, so that writes outside the hub
    // are caught too.
    const std::map<QString, QByteArray> before = snapshot(dir.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const Outcome o = c.run();
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.detail, c.detail);
        EXPECT_LT(timer.elapsed(), 15'000) << "answered in time";
        // Compared with the same snapshot each time, so a change made by one case also fails the
        // ones after it.
        std::map<QString, QByteArray> after = snapshot(dir.path());
        after.erase(QStringLiteral("nearby_trust.json")); // the last-seen time of logins
        std::map<QString, QByteArray> expected = before;
        expected.erase(QStringLiteral("nearby_trust.json"));
        EXPECT_EQ(after, expected) << "nothing written, nothing lost";
        // The hub still serves the device afterwards.
        const HubAnswer check = client->call("GET", file("v1", "notes/kept.json.enc"));
        // This uses the token from the start of the test. The replay case logs the same phone in
        // again, and that must not end the earlier session.
        EXPECT_EQ(check.status, 200);
        EXPECT_EQ(check.body, kept);
    }
}

} // namespace

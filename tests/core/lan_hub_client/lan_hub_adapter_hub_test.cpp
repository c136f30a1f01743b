// The LAN hub adapter against the real hub server on loopback: a round's uploads, downloads
// and index publication, the conditional index write, the long poll, a hub restart that
// forgets the session, a device the hub does not know, a hub with another certificate, and
// the poke client starting a round when another device publishes.
#include "core/lan_hub/lan_hub_sync_server.h"
#include "core/lan_hub_client/lan_hub_poke_client.h"
#include "core/lan_hub_client/lan_hub_reachability.h"
#include "core/lan_hub_client/lan_hub_sync_adapter.h"
#include "core/nearby/nearby_trust_store.h"
#include "core/sync/sync_errors.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;
using namespace zd::sync;

namespace {

// Returns empty bytes when the file cannot be opened, so comparing with non-empty content also
// proves that the file exists.
QByteArray hubTestRead(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void hubTestWrite(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Waits in the event loop instead of blocking the thread, so the hub server and the adapters,
// which run in the same process, keep working during the pause.
QCoro::Task<void> hubTestSleep(int ms) {
    const std::chrono::milliseconds delay(ms);
    QCoro::Task<void> pause = QCoro::sleepFor(delay);
    co_await std::move(pause);
}

// Catches only E and returns its message; a different exception leaves the test body and fails it
// there. If nothing is thrown, the failure is recorded and an empty string is returned.
template <typename E, typename F> QString hubTestFailure(F &&call) {
    try {
        call();
    } catch (const E &e) {
        return errorMessage(e);
    }
    ADD_FAILURE() << "the expected failure did not happen";
    return {};
}

// The hub identity belongs to the fixture and not to the server, so a restarted server shows the
// same certificate and existing pins still match. The trust store is declared before the server,
// whose guard holds a raw pointer to it, and is therefore destroyed after it.
struct LanHubAdapterHubTest : ::testing::Test {
    QTemporaryDir dir;
    QString root;
    NearbyDeviceIdentity hub = NearbyDeviceIdentity::generate();
    NearbyDeviceIdentity laptop = NearbyDeviceIdentity::generate();
    NearbyDeviceIdentity desktop = NearbyDeviceIdentity::generate();
    std::unique_ptr<NearbyTrustStore> trust;
    std::unique_ptr<LanHubSyncServer> server;
    quint16 port = 0;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("hub"));
        trust = std::make_unique<NearbyTrustStore>(dir.filePath(QStringLiteral("trust.json")));
        // Both devices are paired before the server starts. An identity generated inside a test is
        // missing from the store, which is how a test gets a device the hub does not know.
        for (const NearbyDeviceIdentity *device : {&laptop, &desktop})
            test::wait(trust->add(TrustedDevice::paired(device->fingerprint(), device->certificatePem(),
                                                        QStringLiteral("Device"), QStringLiteral("linux"),
                                                        QDateTime::currentDateTime())));
        startServer(0);
    }
    // Port 0 takes any free port; a given port lets a restarted hub come back where the existing
    // adapters expect it.
    void startServer(quint16 onPort) {
        LanHubSyncServer::Options o;
        // The hub holds an unchanged poll for 3 s and uses an interval of 100 ms. The 2500 ms
        // bounds in the long poll test depend on these values and must be changed together with
        // them.
        o.pokeWaitMs = 3000;
        o.pokeIntervalMs = 100;
        // The repository is opened on the same folder each time, so stored files outlive a server
        // object while its sessions do not.
        server = std::make_unique<LanHubSyncServer>(hub, LanHubRepository(root),
                                                    std::make_unique<LanHubTrustAccessGuard>(hub, trust.get()), o);
        test::wait(server->start(QStringLiteral("127.0.0.1"), onPort));
        ASSERT_TRUE(server->isRunning());
        port = server->port();
    }
    // The port is copied into the adapter, so call this only after startServer(). Without a pin
    // the real fingerprint of the hub is used; passing another one simulates an adapter that
    // expects a different hub.
    std::shared_ptr<LanHubSyncAdapter> adapterFor(const NearbyDeviceIdentity &device,
                                                  std::optional<QString> pin = std::nullopt) {
        return std::make_shared<LanHubSyncAdapter>(QStringLiteral("127.0.0.1"), pin.value_or(hub.fingerprint()), device,
                                                   port);
    }
    QString local(const QString &name) { return dir.filePath(QStringLiteral("local/") + name); }
};

} // namespace

TEST_F(LanHubAdapterHubTest, RoundUploadsDownloadsAndPublishesTheIndex) {
    auto a = adapterFor(laptop);
    // A vault with no index yet is a normal state: the read returns neither text nor tag and does
    // not throw.
    const RemoteIndexRead none = test::wait(a->readIndexJsonWithMeta(QStringLiteral("v1")));
    EXPECT_FALSE(none.text);
    EXPECT_FALSE(none.etag);
    EXPECT_FALSE(a->lastIndexEtag());
    ASSERT_TRUE(a->token()) << "the first request logs in";
    const QString firstToken = *a->token();

    // 700,004 bytes with a zero byte near the end. Code that treated the content as a C string
    // would lose the last part.
    const QByteArray bytes = QByteArray(700'000, 'n') + QByteArray("\0end", 4);
    hubTestWrite(local(QStringLiteral("up.bin")), bytes);
    test::wait(a->uploadFile(QStringLiteral("v1"), QStringLiteral("notes/a.json.enc"), local(QStringLiteral("up.bin"))));
    // Read directly from the hub's folder, so the check does not rely on the adapter's own
    // download.
    EXPECT_EQ(hubTestRead(root + QStringLiteral("/v1/notes/a.json.enc")), bytes);
    EXPECT_EQ(a->token(), firstToken) << "later requests reuse the session";

    // An empty folder name means the top of the vault. Folders are listed with a trailing slash,
    // and the names returned are relative to the folder asked for.
    const RemoteListing top = test::wait(a->listRemoteFiles(QStringLiteral("v1"), QString()));
    EXPECT_TRUE(top.complete);
    EXPECT_TRUE(top.names.contains(QStringLiteral("notes/"))) << top.names.join(',').toStdString();
    const RemoteListing notes = test::wait(a->listRemoteFiles(QStringLiteral("v1"), QStringLiteral("notes/")));
    EXPECT_TRUE(notes.complete);
    EXPECT_EQ(notes.names, QStringList{QStringLiteral("a.json.enc")});
    // A folder that does not exist is a complete and empty listing, unlike a failed request, whose
    // listing is incomplete.
    const RemoteListing missing = test::wait(a->listRemoteFiles(QStringLiteral("v1"), QStringLiteral("nothing")));
    EXPECT_TRUE(missing.complete);
    EXPECT_TRUE(missing.names.isEmpty());

    // The check mark takes several bytes in UTF-8, so the equal text and tag further down also
    // show that encoding and decoding agree on both sides.
    const QString index = QStringLiteral(R"({"files":{"notes/a.json.enc":{"sha256":"x"}},"name":"Notizen ✓"})");
    test::wait(a->writeIndexJson(QStringLiteral("v1"), index, std::nullopt));
    ASSERT_TRUE(a->lastIndexEtag());
    // The tag depends on the text alone, so the client can compute the same value the hub reports.
    EXPECT_EQ(*a->lastIndexEtag(), lan_hub::lanHubIndexTag(index));

    // A second paired device with its own session; from here on one device reads what the other
    // has written.
    auto b = adapterFor(desktop);
    const RemoteIndexRead read = test::wait(b->readIndexJsonWithMeta(QStringLiteral("v1")));
    EXPECT_EQ(read.text, index);
    EXPECT_EQ(read.etag, a->lastIndexEtag());
    EXPECT_EQ(b->lastIndexEtag(), read.etag);

    const QString target = local(QStringLiteral("down/notes/a.json.enc"));
    test::wait(b->downloadFile(QStringLiteral("v1"), QStringLiteral("notes/a.json.enc"), target, std::nullopt));
    EXPECT_EQ(hubTestRead(target), bytes);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".sync.tmp")));
    const QString notFound = hubTestFailure<HttpError>([&] {
        // Uses the target of the successful download on purpose, so the next check can show that a
        // 404 does not touch the file already there.
        test::wait(b->downloadFile(QStringLiteral("v1"), QStringLiteral("notes/gone.json.enc"), target, std::nullopt));
    });
    EXPECT_EQ(notFound, QStringLiteral("GET file notes/gone.json.enc => 404 (Not Found)"));
    EXPECT_EQ(hubTestRead(target), bytes) << "a failed download leaves the local file";

    EXPECT_TRUE(test::wait(b->remoteFileExists(QStringLiteral("v1"), QStringLiteral("notes/a.json.enc"))));
    test::wait(b->deleteRemoteFile(QStringLiteral("v1"), QStringLiteral("notes/a.json.enc")));
    EXPECT_FALSE(test::wait(b->remoteFileExists(QStringLiteral("v1"), QStringLiteral("notes/a.json.enc"))));
    test::wait(b->deleteRemoteFile(QStringLiteral("v1"), QStringLiteral("notes/a.json.enc"))); // missing: no error

    test::wait(a->writeVaultMeta(QStringLiteral("v1"), QStringLiteral("meta-cipher")));
    EXPECT_EQ(test::wait(b->readVaultMeta(QStringLiteral("v1"))), std::optional<QString>(QStringLiteral("meta-cipher")));
    // Nothing was ever written for v2: missing metadata is an empty optional and not an error.
    EXPECT_EQ(test::wait(b->readVaultMeta(QStringLiteral("v2"))), std::nullopt);

    // The session marker lives on the hub, so the other device sees the id given here until
    // endSyncSession() removes it.
    test::wait(a->beginSyncSession(QStringLiteral("v1"), QStringLiteral("dev-a")));
    EXPECT_EQ(test::wait(b->checkActiveSyncSession(QStringLiteral("v1"))), std::optional<QString>(QStringLiteral("dev-a")));
    test::wait(a->endSyncSession(QStringLiteral("v1")));
    EXPECT_EQ(test::wait(b->checkActiveSyncSession(QStringLiteral("v1"))), std::nullopt);

    EXPECT_TRUE(test::wait(b->listRemoteVaultIds()).contains(QStringLiteral("v1")));
}

TEST_F(LanHubAdapterHubTest, StaleConditionalIndexWriteIsRefusedAndWritesNothing) {
    auto a = adapterFor(laptop);
    auto b = adapterFor(desktop);
    test::wait(a->writeIndexJson(QStringLiteral("v1"), QStringLiteral(R"({"rev":1})"), std::nullopt));
    const RemoteIndexRead seen = test::wait(b->readIndexJsonWithMeta(QStringLiteral("v1")));
    // The hub compares the given tag with its current index. It still matches rev 1, so this write
    // passes and the current tag moves on, which leaves the tag held by b out of date.
    test::wait(a->writeIndexJson(QStringLiteral("v1"), QStringLiteral(R"({"rev":2})"), seen.etag));

    const QString refused = hubTestFailure<HttpError>([&] {
        test::wait(b->writeIndexJson(QStringLiteral("v1"), QStringLiteral(R"({"rev":"b"})"), seen.etag));
    });
    EXPECT_EQ(refused, QStringLiteral("PUT index => 412 (Precondition Failed)"));
    // Read back from the hub: the refused write must leave rev 2 in place, or the change made by a
    // would be lost.
    EXPECT_EQ(test::wait(b->readIndexJsonWithMeta(QStringLiteral("v1"))).text,
              std::optional<QString>(QStringLiteral(R"({"rev":2})")));
}

TEST_F(LanHubAdapterHubTest, LongPollReturnsWhenAnotherDevicePublishes) {
    auto a = adapterFor(laptop);
    auto b = adapterFor(desktop);
    test::wait(a->writeIndexJson(QStringLiteral("v1"), QStringLiteral(R"({"rev":1})"), std::nullopt));
    const std::optional<QString> current = a->lastIndexEtag();

    // Up to date: the hub holds the poll and answers "no change" at the end of its wait.
    QElapsedTimer held;
    held.start();
    const LanHubPokeResult quiet = test::wait(LanHubPoke::pokeOnce(b, QStringLiteral("v1"), current));
    EXPECT_FALSE(quiet.changed);
    // The wait is 3000 ms; the bound of 2500 leaves room for timer variation and still excludes an
    // immediate answer.
    EXPECT_GE(held.elapsed(), 2500);

    QElapsedTimer timer;
    timer.start();
    // A QCoro task starts running when it is created, so the poll is already under way here
    // although it is awaited only further down.
    QCoro::Task<LanHubPokeResult> poll = LanHubPoke::pokeOnce(b, QStringLiteral("v1"), current);
    // Gives the poll time to reach the hub and be held there. Without the pause the write could
    // come first, and the test would show a plain comparison of tags instead of a wake-up.
    test::wait(hubTestSleep(400));
    test::wait(a->writeIndexJson(QStringLiteral("v1"), QStringLiteral(R"({"rev":2})"), current));
    const LanHubPokeResult changed = test::wait(std::move(poll));
    // Includes the pause of 400 ms, so about two seconds remain for the write, the hub's next look
    // at the index and the answer.
    EXPECT_LT(timer.elapsed(), 2500) << "the poll returned with the change, not at the end of the hub's wait";
    EXPECT_TRUE(changed.changed);
    EXPECT_EQ(changed.etag, a->lastIndexEtag());
}

TEST_F(LanHubAdapterHubTest, HubRestartCostsOneFreshLogin) {
    auto a = adapterFor(laptop);
    test::wait(a->writeIndexJson(QStringLiteral("v1"), QStringLiteral("{}"), std::nullopt));
    const QString before = a->token().value_or(QString());
    ASSERT_FALSE(before.isEmpty());
    // Saved before the stop, because the adapter keeps the port it was created with and would not
    // find a hub on a new one.
    const quint16 samePort = port;
    server->stop();
    server.reset();
    startServer(samePort);
    // The new server does not know the old token. The adapter has to log in again and repeat the
    // read by itself, so the caller sees only the result.
    const RemoteIndexRead read = test::wait(a->readIndexJsonWithMeta(QStringLiteral("v1")));
    EXPECT_EQ(read.text, std::optional<QString>(QStringLiteral("{}")));
    ASSERT_TRUE(a->token());
    EXPECT_NE(*a->token(), before);
}

TEST_F(LanHubAdapterHubTest, UnpairedDeviceIsRejectedClearly) {
    auto stranger = adapterFor(NearbyDeviceIdentity::generate());
    const QString why = hubTestFailure<AuthRequired>(
        [&] { test::wait(stranger->writeIndexJson(QStringLiteral("v1"), QStringLiteral("{}"), std::nullopt)); });
    // The refusal comes during the login, so the text says "rejected this device" and no token is
    // ever stored. The certificate check has passed by then, as the pin is the right one.
    EXPECT_EQ(why, QStringLiteral("LAN hub rejected this device (403): forbidden"));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/v1/index.json")));
    EXPECT_FALSE(stranger->token());
}

TEST_F(LanHubAdapterHubTest, HubWithAnotherCertificateIsRefusedBeforeAnyData) {
    // The server keeps its own certificate; only the expectation of the adapter is wrong. The
    // device itself is paired, so the fingerprint is the sole reason for the refusal.
    const QString otherPin = NearbyDeviceIdentity::generate().fingerprint();
    auto a = adapterFor(laptop, otherPin);
    hubTestWrite(local(QStringLiteral("up.bin")), "secret bytes");
    const QString why = hubTestFailure<AuthRequired>([&] {
        test::wait(a->uploadFile(QStringLiteral("v1"), QStringLiteral("notes/a.json.enc"), local(QStringLiteral("up.bin"))));
    });
    EXPECT_EQ(why, QStringLiteral("LAN hub fingerprint mismatch"));
    // The upload must stop before the file is sent: nothing appears in the hub's folder, and no
    // session was opened.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/v1/notes/a.json.enc")));
    EXPECT_FALSE(a->token());
}

TEST_F(LanHubAdapterHubTest, ClosedAdapterFailsAsClosedClient) {
    auto a = adapterFor(laptop);
    test::wait(a->writeIndexJson(QStringLiteral("v1"), QStringLiteral("{}"), std::nullopt));
    // The tag is current, so the hub would hold this poll for its full wait. That keeps a request
    // open at the moment close() is called.
    QCoro::Task<LanHubPokeResult> poll = LanHubPoke::pokeOnce(a, QStringLiteral("v1"), a->lastIndexEtag());
    a->close();
    EXPECT_FALSE(a->token());
    // The open request must end with StateError, not with a network error, so a caller can tell
    // its own shutdown from a hub that went away.
    const QString inFlight = hubTestFailure<StateError>([&] { test::wait(std::move(poll)); });
    EXPECT_TRUE(inFlight.contains(QStringLiteral("Client is closed"))) << inFlight.toStdString();
    // Closing is final: a later call fails in the same way and does not open a new session.
    const QString later = hubTestFailure<StateError>([&] { test::wait(a->readIndexJsonWithMeta(QStringLiteral("v1"))); });
    EXPECT_TRUE(later.contains(QStringLiteral("Client is closed")));
}

TEST_F(LanHubAdapterHubTest, PokeClientStartsOneRoundWhenAnotherDevicePublishes) {
    auto a = adapterFor(laptop);
    auto b = adapterFor(desktop);
    test::wait(b->writeIndexJson(QStringLiteral("v1"), QStringLiteral(R"({"rev":1})"), std::nullopt));
    int rounds = 0;
    // The counter is captured by reference and declared before the client, so it outlives it. Each
    // call of that last callback stands for one round being started.
    LanHubPokeClient client(b, [] { return true; }, [] { return false; }, [&rounds] { ++rounds; }, QStringLiteral("v1"));
    test::wait(client.start());
    ASSERT_EQ(client.sinceEtag(), b->lastIndexEtag()) << "seeded from the adapter's own index";
    // Three times the hub's interval of 100 ms: long enough for a wrongly detected change to show
    // up as a round.
    test::wait(hubTestSleep(300));
    EXPECT_EQ(rounds, 0) << "its own index is no change";

    test::wait(a->writeIndexJson(QStringLiteral("v1"), QStringLiteral(R"({"rev":2})"), std::nullopt));
    EXPECT_TRUE(test::waitUntil([&] { return rounds == 1; }, std::chrono::milliseconds(5000)));
    // The client moves on to the tag of the change it has reported, so its next poll waits for a
    // newer index and does not start a round for the same one again.
    EXPECT_EQ(client.sinceEtag(), a->lastIndexEtag());
    test::wait(client.stop());
    EXPECT_FALSE(client.running());
}

TEST_F(LanHubAdapterHubTest, StoppedHubIsAnUnreachableHub) {
    auto a = adapterFor(laptop);
    // The server object remains, but it no longer accepts connections. The adapter has sent
    // nothing so far, so the failure already occurs on its first contact with the hub.
    server->stop();
    std::exception_ptr failure;
    try {
        test::wait(a->readIndexJsonWithMeta(QStringLiteral("v1")));
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    // Judged by the same function as a time-out, so a caller can treat a stopped hub and a silent
    // one alike.
    EXPECT_TRUE(isLanHubUnreachableError(failure)) << errorMessage(failure).toStdString();
}

// The LAN hub adapter against a scripted hub on loopback that misbehaves: listings naming
// paths outside the vault, malformed and oversized answers, a hub that never answers or
// stops in the middle of a body, another fingerprint in hello, rate limits, a forgotten
// session, stale session markers, and targets that are no private LAN address.
#include "core/lan_hub/lan_hub_protocol.h"
#include "core/lan_hub_client/lan_hub_reachability.h"
#include "core/lan_hub_client/lan_hub_sync_adapter.h"
#include "core/nearby/nearby_secure_channel.h"
#include "core/sync/sync_errors.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/json_util.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace zd;
using namespace zd::sync;

namespace {

using HubReply = std::function<void(const HttpServerRequestHead &, const QByteArray &,
                                    const std::shared_ptr<HttpServerResponse> &)>;

// A hub that logs every device in and answers the data routes from a script.
class ScriptedHub {
public:
    // Binding happens inside the constructor, so port() is valid as soon as the hub exists. The
    // handlers capture this, which means the object must stay at one address and must not be
    // copied or moved.
    explicit ScriptedHub(NearbyDeviceIdentity identity) : m_identity(std::move(identity)) {
        // Truthful by default. The value is read again at each hello, so a test may overwrite it
        // after construction.
        helloFingerprint = m_identity.fingerprint();
        HttpListenerHandlers h;
        h.onHead = [](const HttpServerRequestHead &, const std::shared_ptr<HttpServerResponse> &) -> qint64 {
            return 64 * 1024 * 1024;
        };
        h.onRequest = [this](const HttpServerRequestHead &head, const QByteArray &body,
                             const std::shared_ptr<HttpServerResponse> &response) {
            // The query is cut off for the lookup only: "/v2/file?x=1" finds the route "GET
            // /v2/file", while the script still sees the full target in head.
            const int q = head.target.indexOf('?');
            const QByteArray path = q < 0 ? head.target : head.target.left(q);
            // Recorded before any branch, so hello, auth and unknown paths are listed too. An
            // empty list therefore means that no request reached this handler at all.
            requests << head.method + ' ' + head.target;
            heads << head;
            if (path == "/v2/hello") {
                ++hellos;
                Json j = Json::object();
                j["v"] = 2;
                j["hub_fp"] = helloFingerprint.toStdString();
                j["challenge_id"] = "c1";
                j["challenge"] = "abc";
                response->send(200, {{"Content-Type", "application/json"}}, dumpJson(j));
                return;
            }
            if (path == "/v2/auth") {
                ++logins;
                Json j = Json::object();
                // Tokens are numbered by login: the first is tok-1, the second tok-2. A test can
                // tell from the token alone which session a request used. The proof in the auth
                // request is not checked here.
                j["token"] = QStringLiteral("tok-%1").arg(logins).toStdString();
                response->send(200, {{"Content-Type", "application/json"}}, dumpJson(j));
                return;
            }
            // The map is searched anew for each request, so a test can replace a route between two
            // calls to the adapter.
            const auto script = routes.find(head.method + ' ' + path);
            if (script != routes.end()) {
                // The script receives the shared response and need not answer before it returns.
                // Keeping the pointer is how a test plays a silent or stalled hub.
                script->second(head, body, response);
                return;
            }
            response->send(404, {{"Content-Type", "application/json"}}, R"({"error":"not_found"})");
        };
        NearbyBindOptions bind;
        bind.bindAddress = QStringLiteral("127.0.0.1");
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The port
        // actually bound is read back through port().
        m_listener = test::wait(NearbySecureChannel::bindServer(m_identity, h, 0, bind));
    }
    quint16 port() const { return m_listener->port(); }
    const NearbyDeviceIdentity &identity() const { return m_identity; }

    std::map<QByteArray, HubReply> routes; // "GET /v2/list" -> answer
    QString helloFingerprint;
    QList<QByteArray> requests;
    QList<HttpServerRequestHead> heads;
    int hellos = 0;
    int logins = 0;

private:
    NearbyDeviceIdentity m_identity;
    // Declared last and so destroyed first: the listener goes away while the members its handlers
    // use still exist.
    std::unique_ptr<HttpListener> m_listener;
};

// The reply holds copies of status, body and headers, so it can be stored in routes and sent for
// any number of requests after the arguments are gone.
HubReply hubAnswer(int status, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers = {}) {
    return [status, body, headers](const HttpServerRequestHead &, const QByteArray &,
                                   const std::shared_ptr<HttpServerResponse> &response) {
        response->send(status, headers, body);
    };
}

// Runs the call and returns the message of the E it throws. An exception of another type is not
// caught here and fails the test by leaving its body.
template <typename E, typename F> QString hostileFailure(F &&call) {
    try {
        call();
    } catch (const E &e) {
        return errorMessage(e);
    }
    // ADD_FAILURE is used because the fatal assertion macros contain a plain return, which does
    // not compile in a function that returns a QString.
    ADD_FAILURE() << "the expected failure did not happen";
    return {};
}

// Member order matters: the adapter is declared after hub and slept, so it is destroyed before the
// server it talks to and before the vector its sleeper writes into.
struct LanHubHostileTest : ::testing::Test {
    QTemporaryDir dir;
    NearbyDeviceIdentity device = NearbyDeviceIdentity::generate();
    ScriptedHub hub{NearbyDeviceIdentity::generate()};
    std::vector<std::chrono::milliseconds> slept;
    std::shared_ptr<LanHubSyncAdapter> adapter;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        adapter = make(QStringLiteral("127.0.0.1"));
    }
    // Only the host varies. Fingerprint and port are those of the scripted hub, so a test with
    // another address differs from the normal setup in that one point.
    std::shared_ptr<LanHubSyncAdapter> make(const QString &host) {
        auto a = std::make_shared<LanHubSyncAdapter>(host, hub.identity().fingerprint(), device, hub.port());
        LanHubTimeouts t;
        // All four limits are 600 ms, well below the 5000 ms that the stalling tests wait, so the
        // adapter's own limit fires first.
        t.request = std::chrono::milliseconds(600);
        t.transfer = std::chrono::milliseconds(600);
        t.poke = std::chrono::milliseconds(600);
        t.bodyIdle = std::chrono::milliseconds(600);
        a->setTimeoutsForTesting(t);
        // Only records the requested delay and returns at once, so a test can check a 45 s wait
        // without spending it. The co_return is what makes the lambda a coroutine.
        a->setSleeperForTesting([this](std::chrono::milliseconds d) -> QCoro::Task<void> {
            slept.push_back(d);
            co_return;
        });
        return a;
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};

// ASSERT_TRUE returns from this helper only: if the file cannot be opened, the failure is recorded
// but the calling test goes on. Missing parent folders are created first.
void hostileWrite(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A missing file and an empty one both read as empty bytes. The tests compare with "old bytes", so
// either one would fail them.
QByteArray hostileRead(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(LanHubHostileTest, ListingNamingPathsOutsideTheVaultIsNotTrusted) {
    // Of the nine entries three survive, in their order. Dropped are the steps to a parent, the
    // absolute path, the nested "x/y", the name with a colon and the number 7. The trailing slash
    // of "sub/" marks a folder and is allowed.
    hub.routes["GET /v2/list"] =
        hubAnswer(200, R"({"entries":["a.json.enc","sub/","../../etc/passwd","/abs","x/y","..","c:d",7,"b.json.enc"]})");
    const RemoteListing listing = test::wait(adapter->listRemoteFiles(QStringLiteral("v1"), QStringLiteral("notes")));
    EXPECT_EQ(listing.names, (QStringList{QStringLiteral("a.json.enc"), QStringLiteral("sub/"), QStringLiteral("b.json.enc")}));
    EXPECT_FALSE(listing.complete) << "a listing that named unsafe entries is not read as whole";
}

// All five bodies come with status 200, so the status gives no hint. The adapter must not throw;
// it reports an empty list with complete unset, which a caller can tell from a folder that is
// really empty.
TEST_F(LanHubHostileTest, MalformedOrOversizedListingGivesAnIncompleteListing) {
    struct Case {
        const char *what;
        QByteArray body;
    };
    // A well-formed listing with a single name of 17 MiB, so this case turns on the size and not
    // on the syntax.
    const QByteArray huge = QByteArray(R"({"entries":[")") + QByteArray(17 * 1024 * 1024, 'a') + QByteArray(R"("]})");
    const std::vector<Case> cases = {
        {"not json", "<html>hello</html>"},
        {"not an object", R"(["a.json.enc"])"},
        {"no entries", R"({"files":["a.json.enc"]})"},
        {"not utf-8", QByteArray(R"({"entries":[")") + QByteArray("\xff\xfe", 2) + QByteArray(R"("]})")},
        {"oversized", huge},
    };
    for (const Case &c : cases) {
        hub.routes["GET /v2/list"] = hubAnswer(200, c.body);
        const RemoteListing listing = test::wait(adapter->listRemoteFiles(QStringLiteral("v1"), QString()));
        EXPECT_FALSE(listing.complete) << c.what;
        EXPECT_TRUE(listing.names.isEmpty()) << c.what;
    }
    // An error status is handled like an unreadable body: the result is incomplete and no
    // exception reaches the caller.
    hub.routes["GET /v2/list"] = hubAnswer(500, R"({"error":"server_error"})");
    EXPECT_FALSE(test::wait(adapter->listRemoteFiles(QStringLiteral("v1"), QString())).complete);
}

TEST_F(LanHubHostileTest, MalformedIndexIsAClearErrorAndChangesNothing) {
    hub.routes["GET /v2/index"] = hubAnswer(200, QByteArray("{\"a\":\"\xff\"}", 8), {{"etag", "\"t1\""}});
    const QString why = hostileFailure<HttpError>([&] { test::wait(adapter->readIndexJsonWithMeta(QStringLiteral("v1"))); });
    EXPECT_TRUE(why.contains(QStringLiteral("not UTF-8"))) << why.toStdString();
    // The answer carried the tag t1, but its text was refused. Keeping the tag would let a later
    // conditional write claim knowledge of an index that was never read.
    EXPECT_FALSE(adapter->lastIndexEtag());
}

TEST_F(LanHubHostileTest, HubThatNeverAnswersTimesOut) {
    // Holding the response keeps the exchange open without an answer, so the adapter has to end
    // the request by its own limit.
    std::vector<std::shared_ptr<HttpServerResponse>> held;
    hub.routes["GET /v2/index"] = [&held](const HttpServerRequestHead &, const QByteArray &,
                                          const std::shared_ptr<HttpServerResponse> &r) { held.push_back(r); };
    std::exception_ptr failure;
    try {
        test::wait(adapter->readIndexJsonWithMeta(QStringLiteral("v1")), std::chrono::milliseconds(5000));
    } catch (const TimeoutError &) {
        // Kept as an exception_ptr because isLanHubUnreachableError takes one. Only TimeoutError
        // is caught; any other type fails the test.
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << "a hub that never answers ends in a time-out";
    EXPECT_TRUE(isLanHubUnreachableError(failure));
}

TEST_F(LanHubHostileTest, DownloadStallingMidwayKeepsTheOldFileAndNoTemporary) {
    std::vector<std::shared_ptr<HttpServerResponse>> held;
    hub.routes["GET /v2/file"] = [&held](const HttpServerRequestHead &, const QByteArray &,
                                         const std::shared_ptr<HttpServerResponse> &r) {
        // Announces 100000 bytes and sends 5000. The status and the first part arrive normally, so
        // the failure comes while the body is being received and not while waiting for an answer.
        r->begin(200, {{"Content-Type", "application/octet-stream"}, {"Content-Length", "100000"}});
        r->write(QByteArray(5000, 'p'));
        held.push_back(r); // and nothing more
    };
    const QString target = path(QStringLiteral("vault/notes/a.json.enc"));
    // The old file has to exist beforehand: the test shows that a partial body never replaces it,
    // which a missing target could not show.
    hostileWrite(target, "old bytes");
    EXPECT_THROW(test::wait(adapter->downloadFile(QStringLiteral("v1"), QStringLiteral("notes/a.json.enc"), target,
                                                  std::nullopt),
                            std::chrono::milliseconds(5000)),
                 TimeoutError);
    EXPECT_EQ(hostileRead(target), QByteArray("old bytes"));
    // The partial data must not stay behind under the temporary name next to the target either.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".sync.tmp")));
}

TEST_F(LanHubHostileTest, DownloadNotMatchingTheIndexKeepsTheOldFile) {
    hub.routes["GET /v2/file"] = hubAnswer(200, "tampered");
    const QString target = path(QStringLiteral("vault/a.bin"));
    hostileWrite(target, "old bytes");
    // The transfer itself succeeds with status 200. The last argument is the hash the caller
    // expects, and the bytes sent do not have it, so the failure comes from the comparison and has
    // its own type, DownloadMismatch.
    EXPECT_THROW(test::wait(adapter->downloadFile(QStringLiteral("v1"), QStringLiteral("a.bin"), target,
                                                  QString(64, QLatin1Char('0')))),
                 DownloadMismatch);
    EXPECT_EQ(hostileRead(target), QByteArray("old bytes"));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".sync.tmp")));
}

TEST_F(LanHubHostileTest, HelloNamingAnotherHubIsAFingerprintMismatch) {
    // The certificate still matches the adapter's pin; only the fingerprint stated in the hello
    // body differs. The adapter therefore has to compare that field as well as the certificate.
    hub.helloFingerprint = QString(64, QLatin1Char('a'));
    const QString why = hostileFailure<AuthRequired>([&] { test::wait(adapter->probeAuth(QStringLiteral("v1"))); });
    EXPECT_EQ(why, QStringLiteral("LAN hub fingerprint mismatch"));
    EXPECT_EQ(hub.logins, 0) << "no proof is sent to a hub that names another fingerprint";
}

TEST_F(LanHubHostileTest, RateLimitsAreWaitedOutWithinSixtySeconds) {
    int calls = 0;
    // Each entry is the Retry-After value of one 429 answer. Once the list is used up, the route
    // answers 200, so {"0"} means one refusal followed by success.
    std::vector<QByteArray> afters = {"0"};
    hub.routes["GET /v2/index"] = [&](const HttpServerRequestHead &, const QByteArray &,
                                      const std::shared_ptr<HttpServerResponse> &r) {
        if (calls < int(afters.size())) {
            r->send(429, {{"Retry-After", afters[calls++]}}, R"({"error":"rate_limited"})");
            return;
        }
        ++calls;
        r->send(200, {{"etag", "\"t9\""}}, "{}");
    };
    const RemoteIndexRead read = test::wait(adapter->readIndexJsonWithMeta(QStringLiteral("v1")));
    // The header carries the tag in quotes, and the adapter hands it out without them.
    EXPECT_EQ(read.etag, std::optional<QString>(QStringLiteral("t9")));
    ASSERT_EQ(slept.size(), 1u);
    EXPECT_EQ(slept[0], std::chrono::milliseconds(1000)) << "Retry-After 0 waits one second";

    calls = 0;
    slept.clear();
    // The first 429 leads to a recorded wait of 45 s. The second asks for 20 s more, 65 s in
    // total, so it is passed on as the error and the 200 branch is not reached.
    afters = {"45", "20"};
    const QString why = hostileFailure<HttpError>([&] { test::wait(adapter->readIndexJsonWithMeta(QStringLiteral("v1"))); });
    EXPECT_EQ(why, QStringLiteral("GET index => 429"));
    ASSERT_EQ(slept.size(), 1u) << "45 + 20 would pass the 60 s bound: the second 429 is the answer";
    EXPECT_EQ(slept[0], std::chrono::milliseconds(45'000));

    calls = 0;
    slept.clear();
    // Not a number of seconds, so the first 429 ends the call at once.
    afters = {"soon"};
    EXPECT_THROW(test::wait(adapter->readIndexJsonWithMeta(QStringLiteral("v1"))), HttpError);
    EXPECT_TRUE(slept.empty()) << "no usable Retry-After: no waiting";
}

TEST_F(LanHubHostileTest, ForgottenSessionCostsOneLoginAndASecondRefusalEndsIt) {
    // Answers by call number, with 200 after the end of the list. The first read thus logs in as
    // tok-1, gets 401, logs in again as tok-2 and succeeds, which makes two logins for one call.
    std::vector<int> statuses = {401};
    int calls = 0;
    hub.routes["GET /v2/index"] = [&](const HttpServerRequestHead &, const QByteArray &,
                                      const std::shared_ptr<HttpServerResponse> &r) {
        const int status = calls < int(statuses.size()) ? statuses[calls] : 200;
        ++calls;
        r->send(status, {}, status == 200 ? QByteArray("{}") : QByteArray(R"({"error":"unauthorized"})"));
    };
    test::wait(adapter->readIndexJsonWithMeta(QStringLiteral("v1")));
    EXPECT_EQ(hub.logins, 2);
    EXPECT_EQ(adapter->token(), std::optional<QString>(QStringLiteral("tok-2")));
    QByteArray sentToken;
    // The last recorded request is the repeated index read. Looking at its header shows that the
    // repeat used the new token and not merely that a login took place.
    for (const auto &[name, value] : hub.heads.back().headers)
        if (name == "x-daveruz-sync-token")
            sentToken = value;
    EXPECT_EQ(sentToken, QByteArray("tok-2"));

    calls = 0;
    // The adapter still holds tok-2 here. After the first 401 it may log in once more; the second
    // 401 has to end the call, or a hub that keeps refusing would cause an endless loop of logins.
    statuses = {401, 401};
    const QString twice = hostileFailure<AuthRequired>([&] { test::wait(adapter->readIndexJsonWithMeta(QStringLiteral("v1"))); });
    EXPECT_EQ(twice, QStringLiteral("LAN hub denied (401): unauthorized"));
    // The refused token is dropped, so a later call starts with a fresh login.
    EXPECT_FALSE(adapter->token());

    calls = 0;
    statuses = {403};
    // A 403 ends in AuthRequired as well and clears the token. The message takes its last word
    // from the error field of the body.
    hub.routes["GET /v2/index"] = hubAnswer(403, R"({"error":"forbidden"})");
    const QString unpaired = hostileFailure<AuthRequired>([&] { test::wait(adapter->readIndexJsonWithMeta(QStringLiteral("v1"))); });
    EXPECT_EQ(unpaired, QStringLiteral("LAN hub denied (403): forbidden"));
    EXPECT_FALSE(adapter->token());
}

TEST_F(LanHubHostileTest, IndexWriteSendsTheQuotedTokenAndFallsBackForItsNewTag) {
    struct Case {
        const char *what;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        std::optional<QString> expected; // none: the hash of the text sent
    };
    // The first case sends two different tags, which shows that the body wins over the header. The
    // second leaves only the header, the third neither.
    const std::vector<Case> cases = {
        {"tag in the answer", R"({"etag":"from-body"})", {{"etag", "\"from-header\""}}, QStringLiteral("from-body")},
        {"tag in the header only", R"({"ok":true})", {{"etag", "\"from-header\""}}, QStringLiteral("from-header")},
        {"no tag at all", R"({"ok":true})", {}, std::nullopt},
    };
    const QString text = QStringLiteral(R"({"files":{}})");
    for (const Case &c : cases) {
        QByteArray ifMatch;
        QByteArray received;
        // The case is copied into the route, while ifMatch and received are references to
        // variables of this loop pass. The route is replaced on the next pass before another write
        // is made.
        hub.routes["PUT /v2/index"] = [&ifMatch, &received, c](const HttpServerRequestHead &head, const QByteArray &body,
                                                               const std::shared_ptr<HttpServerResponse> &r) {
            ifMatch = head.header("if-match");
            received = body;
            r->send(200, c.headers, c.body);
        };
        test::wait(adapter->writeIndexJson(QStringLiteral("v1"), text, QStringLiteral("old")));
        // The caller passes the bare tag old; the quotes required by If-Match are added by the
        // adapter.
        EXPECT_EQ(ifMatch, QByteArray("\"old\"")) << c.what;
        EXPECT_EQ(received, text.toUtf8()) << c.what;
        // With no tag from the hub, the adapter derives one from the text it sent, using the
        // shared lanHubIndexTag().
        EXPECT_EQ(adapter->lastIndexEtag(), c.expected.value_or(lan_hub::lanHubIndexTag(text))) << c.what;
    }
}

TEST_F(LanHubHostileTest, SessionMarkerAgeDecidesWhetherItIsLive) {
    struct Case {
        const char *what;
        QByteArray body;
        std::optional<QString> expected;
        bool removed;
    };
    // Builds a marker that started the given number of seconds ago. The time is taken when the
    // table is built, so a marker is slightly older by the time it is checked.
    const auto marker = [](qint64 ageSeconds) {
        Json j = Json::object();
        j["deviceId"] = "other";
        j["startedAt"] = QDateTime::currentDateTimeUtc().addSecs(-ageSeconds).toString(Qt::ISODateWithMs).toStdString();
        return dumpJson(j);
    };
    // The limit is two minutes: 119 s is live and 121 s is stale. An unreadable date counts as
    // live, since the age cannot be shown to have passed the limit, whereas a marker without a
    // usable device id names nobody and is removed.
    const std::vector<Case> cases = {
        {"1 min 59 s", marker(119), QStringLiteral("other"), false},
        {"2 min", marker(121), std::nullopt, true},
        {"date not parsable", R"({"deviceId":"other","startedAt":"yesterday"})", QStringLiteral("other"), false},
        {"not an object", R"(["other"])", std::nullopt, true},
        {"device id not a text", R"({"deviceId":5})", std::nullopt, true},
    };
    for (const Case &c : cases) {
        int deletes = 0;
        hub.routes["GET /v2/file"] = hubAnswer(200, c.body);
        hub.routes["DELETE /v2/file"] = [&deletes](const HttpServerRequestHead &head, const QByteArray &,
                                                   const std::shared_ptr<HttpServerResponse> &r) {
            // Counts only deletions that name the marker file, so removing some other file would
            // not satisfy the check.
            if (head.target.contains(".daveruz_syncing"))
                ++deletes;
            r->send(200, {}, R"({"ok":true})");
        };
        EXPECT_EQ(test::wait(adapter->checkActiveSyncSession(QStringLiteral("v1"))), c.expected) << c.what;
        // Checked in both directions: a stale or unusable marker is deleted exactly once, and a
        // live one belonging to another device is left alone.
        EXPECT_EQ(deletes, c.removed ? 1 : 0) << c.what;
    }
}

TEST_F(LanHubHostileTest, TargetsThatAreNoPrivateLanAddressFailBeforeAnyTraffic) {
    // A public IPv4 address, a host name and an IPv6 address from the documentation range. A name
    // is refused even if it might resolve to a local address.
    for (const QString &host : {QStringLiteral("8.8.8.8"), QStringLiteral("hub.local"), QStringLiteral("2001:db8::1")}) {
        auto outside = make(host);
        std::exception_ptr failure;
        try {
            test::wait(outside->readIndexJsonWithMeta(QStringLiteral("v1")));
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure) << host.toStdString();
        EXPECT_EQ(errorMessage(failure), QStringLiteral("LAN hub target rejected (not a private LAN IP): ") + host);
        EXPECT_TRUE(isLanHubUnreachableError(failure));
        // Listing and existence checks do not throw for a refused target. They answer "incomplete"
        // and "false", so a caller needing the reason has to use a call such as the index read.
        EXPECT_FALSE(test::wait(outside->listRemoteFiles(QStringLiteral("v1"), QString())).complete);
        EXPECT_FALSE(test::wait(outside->remoteFileExists(QStringLiteral("v1"), QStringLiteral("mk.json"))));
    }
    // Covers hello and auth too, since the hub records each request before routing it. The adapter
    // made in SetUp adds nothing, because creating one sends no request.
    EXPECT_TRUE(hub.requests.isEmpty());
}

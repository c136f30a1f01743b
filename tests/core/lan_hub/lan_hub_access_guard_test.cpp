// The access guard on its own, with a hand-moved clock: challenge login of paired devices,
// sessions, the three rate limits and the bounds of its tables.
#include "core/lan_hub/lan_hub_access_guard.h"

#include "lan_hub_test_support.h"

#include "core/nearby/nearby_trust_store.h"
#include "support/qcoro_wait.h"
#include "utils/clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;
using test::RecordingResponse;

namespace {

// Member order matters: the guard holds raw pointers to the trust store and the clock, and members
// are destroyed in reverse, so the guard goes first. The phone is paired during set-up, and time
// moves when a test moves the clock.
struct GuardFixture : ::testing::Test {
    QTemporaryDir dir;
    NearbyDeviceIdentity hub = NearbyDeviceIdentity::generate();
    NearbyDeviceIdentity phone = NearbyDeviceIdentity::generate();
    std::unique_ptr<NearbyTrustStore> trust;
    ManualClock clock;
    std::unique_ptr<LanHubTrustAccessGuard> guard;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        trust = std::make_unique<NearbyTrustStore>(dir.filePath(QStringLiteral("nearby_trust.json")));
        pair(phone);
        guard = std::make_unique<LanHubTrustAccessGuard>(hub, trust.get(), &clock);
    }
    void pair(const NearbyDeviceIdentity &device) {
        // Waits for the store to finish, so that a login straight afterwards already finds the
        // device.
        test::wait(trust->add(TrustedDevice::paired(device.fingerprint(), device.certificatePem(),
                                                    QStringLiteral("Phone"), QStringLiteral("linux"),
                                                    QDateTime::currentDateTime())));
    }

    static LanHubRequest request(QByteArray method, QString path, QByteArray body = {},
                                 QByteArray peer = "192.168.1.20", QString token = {}) {
        HttpServerRequestHead head;
        head.method = method;
        head.target = path.toUtf8();
        head.peerAddress = peer;
        // An empty token means that no token header is sent at all, which is how tests make an
        // anonymous request.
        if (!token.isEmpty())
            head.headers.append({lan_hub::kHeaderToken, token.toLatin1()});
        LanHubRequest r = LanHubRequest::from(head, std::move(body), std::make_shared<RecordingResponse>());
        return r;
    }
    // The cast holds for requests built by request(), which always attaches a RecordingResponse.
    static RecordingResponse &answerOf(const LanHubRequest &r) { return *static_cast<RecordingResponse *>(r.response.get()); }

    // (handled, answer) of a login route.
    std::pair<bool, RecordingResponse> login(QByteArray method, QString path, QByteArray body = {},
                                             QByteArray peer = "192.168.1.20") {
        LanHubRequest r = request(method, path, std::move(body), peer);
        const bool handled = test::wait(guard->handleAuthRequest(r, path));
        // The answer is copied out, because the request and its response end with this function.
        // When handled is false the guard left the route alone and the answer says nothing.
        return {handled, answerOf(r)};
    }
    std::pair<QString, QString> hello(QByteArray peer = "192.168.1.20") {
        const auto [handled, a] = login("GET", QStringLiteral("/v2/hello"), {}, peer);
        EXPECT_TRUE(handled);
        EXPECT_EQ(a.status, 200);
        const Json j = a.json();
        // Returns empty texts for a refusal, so that a rate-limited call shows up as a failed
        // expectation and not as a JSON exception.
        if (!j.is_object() || !j.contains("challenge_id"))
            return {};
        return {fromStd(j["challenge_id"].get<std::string>()), fromStd(j["challenge"].get<std::string>())};
    }
    QByteArray authBody(const NearbyDeviceIdentity &device, const QString &id, const QString &challenge,
                        std::optional<QString> signature = std::nullopt) const {
        // The signature covers the challenge together with the hub's fingerprint, which ties it to
        // one hub. Passing a signature replaces the valid one and leaves the other fields correct.
        return dumpJson(Json{{"v", 2},
                             {"fp", toStd(device.fingerprint())},
                             {"challenge_id", toStd(id)},
                             {"challenge", toStd(challenge)},
                             {"signature", toStd(signature.value_or(device.signChallenge(challenge, hub.fingerprint())))}});
    }
    RecordingResponse auth(const QByteArray &body, QByteArray peer = "192.168.1.20") {
        return login("POST", QStringLiteral("/v2/auth"), body, peer).second;
    }
    // Performs the whole handshake from one address, since a challenge has to be answered from
    // where it was requested. Gives an empty text if the login is refused.
    QString tokenFor(const NearbyDeviceIdentity &device, QByteArray peer = "192.168.1.20") {
        const auto [id, value] = hello(peer);
        const RecordingResponse a = auth(authBody(device, id, value), peer);
        EXPECT_EQ(a.status, 200) << a.body.toStdString();
        return a.status == 200 ? fromStd(a.json()["token"].get<std::string>()) : QString();
    }
    // An empty result means the request is allowed; otherwise it holds the denial.
    std::optional<LanHubDenial> data(QByteArray method, QString path, QString token, QByteArray peer = "192.168.1.20") {
        const LanHubRequest r = request(method, path, {}, peer, token);
        return test::wait(guard->authorizeDataRequest(r));
    }
};

// Compares against ASCII ranges, so upper-case hex and other Unicode digits fail.
bool isLowerHex(const QString &s, int length) {
    if (s.size() != length)
        return false;
    for (const QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

TEST_F(GuardFixture, HelloAndSignedLoginGiveAToken) {
    const auto [handled, a] = login("GET", QStringLiteral("/v2/hello"));
    ASSERT_TRUE(handled);
    ASSERT_EQ(a.status, 200);
    const Json j = a.json();
    EXPECT_EQ(j["v"], 2);
    EXPECT_EQ(fromStd(j["hub_fp"].get<std::string>()), hub.fingerprint());
    const QString id = fromStd(j["challenge_id"].get<std::string>());
    const QString value = fromStd(j["challenge"].get<std::string>());
    EXPECT_TRUE(isLowerHex(id, 16));
    EXPECT_TRUE(isLowerHex(value, 64));
    EXPECT_EQ(a.header("content-type"), "application/json; charset=utf-8");

    const RecordingResponse ok = auth(authBody(phone, id, value));
    ASSERT_EQ(ok.status, 200) << ok.body.toStdString();
    const QString token = fromStd(ok.json()["token"].get<std::string>());
    EXPECT_TRUE(isLowerHex(token, 64));
    // In seconds, matching the 1,800,000 ms after which a session stops working.
    EXPECT_EQ(ok.json()["expires_in"], 1800);
    EXPECT_EQ(data("GET", QStringLiteral("/v2/vaults"), token), std::nullopt);
    // The login was recorded as the device's last sighting.
    ASSERT_TRUE(test::waitUntil([&] {
        const std::optional<TrustedDevice> d = test::wait(trust->find(phone.fingerprint()));
        return d && d->lastSeenAt.has_value();
    }));
}

TEST_F(GuardFixture, OtherMethodsOnLoginPathsAreLeftToTheServer) {
    EXPECT_FALSE(login("POST", QStringLiteral("/v2/hello")).first);
    EXPECT_FALSE(login("GET", QStringLiteral("/v2/auth")).first);
}

// Separates two kinds of refusal. A body that cannot be read as the expected object gives 400,
// while a well-formed login that fails a check gives 403 with the same code whichever check it
// was.
TEST_F(GuardFixture, RefusedLogins) {
    const NearbyDeviceIdentity stranger = NearbyDeviceIdentity::generate();
    struct Case {
        const char *name;
        // Builds the body from the challenge just issued, so a case can spoil one part and keep
        // the rest valid.
        std::function<QByteArray(const QString &id, const QString &value)> body;
        QByteArray answerPeer;
        qint64 delayMs;
        int status;
        const char *code;
    };
    const std::vector<Case> cases = {
        {"unpaired device", [&](auto id, auto v) { return authBody(stranger, id, v); }, "192.168.1.20", 0, 403, "forbidden"},
        {"signature of another key",
         [&](auto id, auto v) { return authBody(phone, id, v, stranger.signChallenge(v, hub.fingerprint())); },
         "192.168.1.20", 0, 403, "forbidden"},
        {"signature for another hub",
         [&](auto id, auto v) { return authBody(phone, id, v, phone.signChallenge(v, stranger.fingerprint())); },
         "192.168.1.20", 0, 403, "forbidden"},
        {"garbage signature", [&](auto id, auto v) { return authBody(phone, id, v, QStringLiteral("!!")); },
         "192.168.1.20", 0, 403, "forbidden"},
        {"another challenge value", [&](auto id, auto) { return authBody(phone, id, QString(64, QLatin1Char('0'))); },
         "192.168.1.20", 0, 403, "forbidden"},
        {"unknown challenge id", [&](auto, auto v) { return authBody(phone, QStringLiteral("0123456789abcdef"), v); },
         "192.168.1.20", 0, 403, "forbidden"},
        {"answered from another address", [&](auto id, auto v) { return authBody(phone, id, v); }, "192.168.1.21", 0,
         403, "forbidden"},
        {"answered after 61 s", [&](auto id, auto v) { return authBody(phone, id, v); }, "192.168.1.20", 61'000, 403,
         "forbidden"},
        {"not JSON", [&](auto, auto) { return QByteArray("{nope"); }, "192.168.1.20", 0, 400, "bad_request"},
        {"a JSON array", [&](auto, auto) { return QByteArray("[]"); }, "192.168.1.20", 0, 400, "bad_request"},
        {"a number for a text",
         [&](auto id, auto v) {
             // Starting from a valid login makes the wrong type the sole reason for the refusal.
             Json j = parseJson(authBody(phone, id, v)).value();
             j["signature"] = 5;
             return dumpJson(j);
         },
         "192.168.1.20", 0, 400, "bad_request"},
        {"malformed UTF-8", [&](auto, auto) { return QByteArray("{\"fp\":\"\xff\xfe\"}"); }, "192.168.1.20", 0, 400,
         "bad_request"},
        {"over 65536 bytes",
         [&](auto id, auto v) {
             Json j = parseJson(authBody(phone, id, v)).value();
             // The padding alone is 65,536 bytes, so with the other fields the body is sure to
             // pass the limit even though the login in it is valid.
             j["pad"] = std::string(65'536, 'x');
             return dumpJson(j);
         },
         "192.168.1.20", 0, 400, "bad_request"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left in the guard, so each case answers a challenge of its
        // own.
        guard->reset();
        const auto [id, value] = hello();
        // A challenge lives for 60 s, so the 61,000 ms case arrives too late and the others, with
        // no delay, do not.
        clock.advance(c.delayMs);
        const RecordingResponse a = auth(c.body(id, value), c.answerPeer);
        EXPECT_EQ(a.status, c.status) << a.body.toStdString();
        EXPECT_EQ(a.code(), c.code);
    }
    EXPECT_EQ(guard->sessionCount(), 0);
}

// After any refused login a client has to ask for a new challenge, since repeating the old one
// with the right signature fails as well. The six requests made here stay below the limit of ten.
TEST_F(GuardFixture, AChallengeServesOneLoginOnly) {
    const auto [id, value] = hello();
    // A first use with a wrong signature still consumes it.
    EXPECT_EQ(auth(authBody(phone, id, value, QStringLiteral("AAAA"))).status, 403);
    EXPECT_EQ(auth(authBody(phone, id, value)).status, 403);
    const auto [id2, value2] = hello();
    EXPECT_EQ(auth(authBody(phone, id2, value2)).status, 200);
    EXPECT_EQ(auth(authBody(phone, id2, value2)).status, 403) << "a replay of a used challenge";
}

// Nine hellos and one request with a wrong method use up the ten. The clock stands still in
// between, so they all fall into one window.
TEST_F(GuardFixture, TheEleventhLoginRequestIn10SecondsIsRefused) {
    for (int i = 0; i < 9; ++i)
        hello();
    EXPECT_FALSE(login("POST", QStringLiteral("/v2/hello")).first) << "a wrong method counts too";
    const auto [handled, a] = login("GET", QStringLiteral("/v2/hello"));
    EXPECT_TRUE(handled);
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.code(), "rate_limited");
    // Login refusals carry no waiting time, unlike the data budget, whose denial has
    // retryAfterSeconds.
    EXPECT_TRUE(a.header("retry-after").isEmpty());
    EXPECT_EQ(login("GET", QStringLiteral("/v2/hello"), {}, "192.168.1.30").second.status, 200) << "per address";
    // One millisecond more than the 10 s window, after which the address may ask again.
    clock.advance(10'001);
    EXPECT_EQ(login("GET", QStringLiteral("/v2/hello")).second.status, 200);
}

TEST_F(GuardFixture, SixtyFourOpenChallengesFillTheTable) {
    // Eight addresses asking eight times each keep within their login budgets.
    const qint64 start = clock.nowMs();
    // Spreads 64 hellos over 6.4 s, so none of the challenges has expired when the last is issued.
    for (int i = 0; i < 64; ++i) {
        clock.advance(100);
        hello(QByteArray("10.0.0.") + QByteArray::number(i % 8));
    }
    ASSERT_EQ(guard->challengeCount(), 64);
    // Each probe from here on uses a new address, so a 429 can come from the full table alone and
    // not from a login budget.
    const auto [handled, full] = login("GET", QStringLiteral("/v2/hello"), {}, "10.9.9.9");
    EXPECT_TRUE(handled);
    EXPECT_EQ(full.status, 429);
    EXPECT_EQ(full.code(), "rate_limited");
    // The first challenge, issued at start + 100 ms, expires 60 s later.
    clock.setNow(start + 100 + 60'000 - 1);
    EXPECT_EQ(login("GET", QStringLiteral("/v2/hello"), {}, "10.9.9.8").second.status, 429);
    clock.advance(1);
    EXPECT_EQ(login("GET", QStringLiteral("/v2/hello"), {}, "10.9.9.7").second.status, 200);
}

TEST_F(GuardFixture, SessionsEndAfter1800SecondsAndTheTableIsBounded) {
    const QString first = tokenFor(phone);
    // The last millisecond of a session. One more makes it 1,800,000 ms old, and from then on the
    // token is refused with 401 like an unknown one.
    clock.advance(1'799'999);
    EXPECT_TRUE(guard->hasLiveSession(first));
    EXPECT_FALSE(guard->hasLiveSession(QStringLiteral("nope")));
    EXPECT_FALSE(guard->hasLiveSession(std::nullopt));
    EXPECT_EQ(data("GET", QStringLiteral("/v2/vaults"), first), std::nullopt);
    clock.advance(1);
    EXPECT_FALSE(guard->hasLiveSession(first));
    const std::optional<LanHubDenial> expired = data("GET", QStringLiteral("/v2/vaults"), first);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 401);
    EXPECT_EQ(expired->code, QStringLiteral("unauthorized"));

    // The loop takes about 64 s, far less than a session's life, so the sessions are all alive at
    // the end. The expired first session does not use up one of the 64 places.
    for (int i = 0; i < 64; ++i) {
        clock.advance(1001); // keeps each address under its login budget
        tokenFor(phone, QByteArray("192.168.2.") + QByteArray::number(i));
    }
    EXPECT_EQ(guard->sessionCount(), 64);
    const auto [id, value] = hello("192.168.3.1");
    // The challenge is still handed out, but a valid login is refused with 429: a full table turns
    // newcomers away and does not push out a live session.
    const RecordingResponse full = auth(authBody(phone, id, value), "192.168.3.1");
    EXPECT_EQ(full.status, 429);
    EXPECT_EQ(full.code(), "rate_limited");
}

// Nothing happens to the sessions until the next data request. That request finds the device gone,
// answers 403 and ends its sessions, so the same token and the one from the second address then
// get 401.
TEST_F(GuardFixture, UnpairingEndsEverySessionOfTheDevice) {
    const QString a = tokenFor(phone);
    const QString b = tokenFor(phone, "192.168.1.99");
    test::wait(trust->remove(phone.fingerprint()));
    const std::optional<LanHubDenial> first = data("GET", QStringLiteral("/v2/vaults"), a);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 403);
    EXPECT_EQ(first->code, QStringLiteral("forbidden"));
    EXPECT_EQ(data("GET", QStringLiteral("/v2/vaults"), a)->status, 401);
    EXPECT_EQ(data("GET", QStringLiteral("/v2/vaults"), b, "192.168.1.99")->status, 401);
}

TEST_F(GuardFixture, DataAndFileReadBudgetsPerDevice) {
    const QString token = tokenFor(phone);
    // 300 requests within one window, as the clock does not move. The next is sent from a
    // different address and still refused.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(data("PUT", QStringLiteral("/v2/file"), token), std::nullopt) << i;
    const std::optional<LanHubDenial> over = data("PUT", QStringLiteral("/v2/file"), token, "192.168.1.77");
    ASSERT_TRUE(over) << "the budget follows the device, not the address";
    EXPECT_EQ(over->status, 429);
    ASSERT_TRUE(over->retryAfterSeconds);
    // The wait is at least 1, and at most the 10 s length of the window.
    EXPECT_GE(*over->retryAfterSeconds, 1);
    EXPECT_LE(*over->retryAfterSeconds, 10);
    // Reading files by GET or HEAD draws on a separate, larger budget, so these pass although the
    // one for PUT is already spent.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(data(i % 2 ? "GET" : "HEAD", QStringLiteral("/v2/file"), token), std::nullopt) << i;
}

// Without a session there is no device to charge, so requests count against the address, and reads
// of /v2/file get the budget of 300 here. An unknown token does not help: the 301st request
// carries one and gets 429 instead of 401.
TEST_F(GuardFixture, RequestsWithoutTokenCountPerAddress) {
    for (int i = 0; i < 300; ++i) {
        const std::optional<LanHubDenial> d = data("GET", QStringLiteral("/v2/file"), {});
        ASSERT_TRUE(d);
        ASSERT_EQ(d->status, 401) << i;
    }
    const std::optional<LanHubDenial> d = data("GET", QStringLiteral("/v2/file"), QStringLiteral("stale"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->status, 429);
}

// The table of budgets holds 32 addresses. A further one is refused even on its first request,
// with a wait of 1 s, until older entries have been quiet for longer than the 10 s window.
TEST_F(GuardFixture, A33rdAddressWaitsUntilAnotherGoesQuiet) {
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(data("GET", QStringLiteral("/v2/vaults"), {}, QByteArray("10.1.1.") + QByteArray::number(i))->status, 401);
    const std::optional<LanHubDenial> d = data("GET", QStringLiteral("/v2/vaults"), {}, "10.1.2.1");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->status, 429);
    EXPECT_EQ(d->retryAfterSeconds, 1);
    clock.advance(10'001);
    EXPECT_EQ(data("GET", QStringLiteral("/v2/vaults"), {}, "10.1.2.1")->status, 401);
}

// Covers both halves of the state: a token already issued becomes unknown (401), and a challenge
// still open can no longer be answered (403).
TEST_F(GuardFixture, ResetForgetsTokensAndChallenges) {
    const QString token = tokenFor(phone);
    const auto [id, value] = hello();
    guard->reset();
    EXPECT_EQ(data("GET", QStringLiteral("/v2/vaults"), token)->status, 401);
    EXPECT_EQ(auth(authBody(phone, id, value)).status, 403);
}

// Requests without a peer address share the single key "unknown", and so would share one budget.
// An IPv6 address is used as it stands.
TEST(LanHubGuardPeerKey, UnknownWithoutAddress) {
    HttpServerRequestHead head;
    EXPECT_EQ(LanHubTrustAccessGuard::peerKeyOf(head), QStringLiteral("unknown"));
    head.peerAddress = "fe80::1";
    EXPECT_EQ(LanHubTrustAccessGuard::peerKeyOf(head), QStringLiteral("fe80::1"));
}

} // namespace

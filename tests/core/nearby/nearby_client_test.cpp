// The sending side: the transfer client against a scripted receiver (refusals, slices,
// pairing answers that must not be trusted), and the LAN transport against the real
// transfer server on loopback (phases, pairing by PIN, cancelling, a changed certificate,
// a failed advertisement).
#include "core/nearby/nearby_client.h"
#include "core/nearby/nearby_lan_transport.h"
#include "core/nearby/nearby_pairing.h"
#include "core/nearby/nearby_secure_channel.h"

#include "support/nearby_loopback_dnssd.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// A receiver that answers each route from a script and records what it was sent.
class ScriptedReceiver {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
    };
    explicit ScriptedReceiver(NearbyDeviceIdentity identity) : m_identity(std::move(identity)) {
        HttpListenerHandlers h;
        h.onHead = [](const HttpServerRequestHead &, const std::shared_ptr<HttpServerResponse> &) -> qint64 {
            return 64 * 1024 * 1024;
        };
        h.onRequest = [this](const HttpServerRequestHead &head, const QByteArray &body,
                             const std::shared_ptr<HttpServerResponse> &response) {
            const QByteArray path = head.target.left(head.target.indexOf('?') < 0 ? head.target.size() : head.target.indexOf('?'));
            requests << head.method + ' ' + head.target;
            bodies << body;
            const Reply r = script.value(path, Reply{404, R"({"error":"not_found"})"});
            response->send(r.status, {{"Content-Type", "application/json"}}, r.body);
        };
        NearbyBindOptions bind;
        bind.bindAddress = QStringLiteral("127.0.0.1");
        m_listener = test::wait(NearbySecureChannel::bindServer(m_identity, h, 0, bind));
    }
    quint16 port() const { return m_listener->port(); }

    QMap<QByteArray, Reply> script;
    QList<QByteArray> requests;
    QList<QByteArray> bodies;

private:
    NearbyDeviceIdentity m_identity;
    std::unique_ptr<HttpListener> m_listener;
};

template <typename F> NearbyProtocolException protocolFailure(F &&call) {
    try {
        call();
    } catch (const NearbyProtocolException &e) {
        return e;
    }
    ADD_FAILURE() << "no protocol failure";
    return NearbyProtocolException(QStringLiteral("none"));
}

class NearbyClientTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    NearbyTrustStore trust{dir.filePath(QStringLiteral("trust.json"))};
    NearbyDeviceIdentity sender = NearbyDeviceIdentity::generate();
    NearbyDeviceIdentity receiver = NearbyDeviceIdentity::generate();
};

} // namespace

TEST(NearbyClientTargets, OnlyPrivateAddressLiterals) {
    struct Case {
        const char *host;
        bool allowed;
    };
    const Case cases[] = {
        {"192.168.1.20", true}, {"10.0.0.7", true},     {"127.0.0.1", true},      {"fe80::1%eth0", true},
        {"fd12::1", true},      {"8.8.8.8", false},     {"2001:db8::1", false},   {"localhost", false},
        {"printer.local", false}, {"", false},          {"192.168.1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NearbyTransferClient::isAllowedTarget(QString::fromLatin1(c.host)), c.allowed) << c.host;
}

TEST_F(NearbyClientTest, HostNameIsRefusedBeforeAnyConnection) {
    ScriptedReceiver r(receiver);
    NearbyTransferClient client(QStringLiteral("localhost"), sender, receiver.fingerprint(), r.port(), &trust);
    const NearbyProtocolException e = protocolFailure([&] { test::wait(client.buildPairedAuth()); });
    EXPECT_EQ(e.code(), QStringLiteral("forbidden"));
    EXPECT_FALSE(e.httpStatus());
    EXPECT_TRUE(r.requests.isEmpty());
}

TEST_F(NearbyClientTest, RefusalsCarryTheReceiversCodeStatusAndAttempts) {
    ScriptedReceiver r(receiver);
    r.script["/v1/challenge"] = {200, R"({"challenge":"c1"})"};
    struct Case {
        const char *what;
        QByteArray route;
        ScriptedReceiver::Reply reply;
        std::function<void(NearbyTransferClient &)> call;
        QString code;
        int status;
        std::optional<std::int64_t> attempts;
    };
    const Case cases[] = {
        {"wrong PIN", "/v1/pair", {403, R"({"error":"bad_pin","attempts_left":2})"},
         [](NearbyTransferClient &c) { test::wait(c.pair(QStringLiteral("A"), QStringLiteral("111111"))); },
         QStringLiteral("bad_pin"), 403, 2},
        {"not JSON", "/v1/offer", {500, "<html>oops</html>"},
         [](NearbyTransferClient &c) {
             test::wait(c.sendOffer(QStringLiteral("A"), {QStringLiteral("t")}, std::nullopt, QStringLiteral("tok"), 10));
         },
         QStringLiteral("bad_request"), 500, std::nullopt},
        {"upload ignores attempts", "/v1/payload", {413, R"({"error":"too_large","attempts_left":4})"},
         [](NearbyTransferClient &c) { test::wait(c.uploadPayload(QByteArray(10, 'x'), {}, QStringLiteral("tid"))); },
         QStringLiteral("too_large"), 413, std::nullopt},
        {"offer without transfer id", "/v1/offer", {200, R"({"transfer_id":""})"},
         [](NearbyTransferClient &c) {
             test::wait(c.sendOffer(QStringLiteral("A"), {}, std::nullopt, QStringLiteral("tok"), 10));
         },
         QStringLiteral("bad_request"), -1, std::nullopt},
    };
    for (const Case &k : cases) {
        r.script[k.route] = k.reply;
        NearbyTransferClient client(QStringLiteral("127.0.0.1"), sender, std::nullopt, r.port(), &trust);
        const NearbyProtocolException e = protocolFailure([&] { k.call(client); });
        EXPECT_EQ(e.code(), k.code) << k.what;
        EXPECT_EQ(e.httpStatus().value_or(-1), k.status) << k.what;
        EXPECT_EQ(e.attemptsLeft(), k.attempts) << k.what;
    }
    EXPECT_TRUE(test::wait(trust.list()).isEmpty()) << "nothing stored after a refused pairing";
}

TEST_F(NearbyClientTest, UploadReportsSlicesAndCommitFailureIsOnlyLogged) {
    ScriptedReceiver r(receiver);
    r.script["/v1/payload"] = {200, "{}"};
    r.script["/v1/commit"] = {500, R"({"error":"internal"})"};
    // A small payload and one large enough for the direct socket writer.
    for (const qsizetype size : {qsizetype(262'145), qsizetype(3 * 262'144 + 1 + 1024 * 1024)}) {
        r.requests.clear();
        r.bodies.clear();
        NearbyTransferClient client(QStringLiteral("127.0.0.1"), sender, receiver.fingerprint(), r.port(), &trust);
        QByteArray payload(size, 'p');
        for (qsizetype i = 0; i < size; i += 4099)
            payload[i] = char('a' + i % 26);
        QList<std::pair<std::int64_t, std::int64_t>> progress;
        const NearbyImportSummary summary = test::wait(client.uploadPayload(
            payload, [&](std::int64_t sent, std::int64_t total) { progress.append({sent, total}); }, QStringLiteral("ab12")));
        EXPECT_EQ(summary, (NearbyImportSummary{0, 0}));
        QList<std::pair<std::int64_t, std::int64_t>> expected;
        for (std::int64_t end = 262'144; end < size; end += 262'144)
            expected.append({end, size});
        expected.append({size, size});
        EXPECT_EQ(progress, expected) << size;
        ASSERT_EQ(r.requests.size(), 1);
        EXPECT_EQ(r.requests[0], "PUT /v1/payload?tid=ab12");
        EXPECT_TRUE(r.bodies[0] == payload) << size;
        EXPECT_NO_THROW(test::wait(client.commit(QStringLiteral("ab12"))));
        EXPECT_EQ(r.requests.size(), 2) << "the commit was sent";
        EXPECT_EQ(client.serverFingerprint(), receiver.fingerprint());
    }
    // A large upload refused by the receiver, and one to a receiver with another certificate.
    r.script["/v1/payload"] = {413, R"({"error":"too_large"})"};
    NearbyTransferClient refused(QStringLiteral("127.0.0.1"), sender, receiver.fingerprint(), r.port(), &trust);
    const NearbyProtocolException e =
        protocolFailure([&] { test::wait(refused.uploadPayload(QByteArray(2 * 1024 * 1024, 'q'), {}, QStringLiteral("t"))); });
    EXPECT_EQ(e.code(), QStringLiteral("too_large"));
    EXPECT_EQ(e.httpStatus(), 413);
    NearbyTransferClient wrongPin(QStringLiteral("127.0.0.1"), sender, NearbyDeviceIdentity::generate().fingerprint(), r.port(),
                                  &trust);
    r.requests.clear();
    bool certificateRefused = false;
    try {
        test::wait(wrongPin.uploadPayload(QByteArray(2 * 1024 * 1024, 'q'), {}, QStringLiteral("t")));
    } catch (const NearbyConnectionError &c) {
        certificateRefused = c.certificateRefused();
    }
    EXPECT_TRUE(certificateRefused);
    EXPECT_TRUE(r.requests.isEmpty());
}

TEST_F(NearbyClientTest, PairingAnswersThatCannotBeTrustedAreRefused) {
    const QString pin = QStringLiteral("246810");
    const NearbyDeviceIdentity other = NearbyDeviceIdentity::generate();
    const auto answer = [&](const NearbyDeviceIdentity &cert, const QString &proofPin, bool withToken) {
        Json j{{"receiver_cert", toStd(cert.certificatePem())},
               {"proof", toStd(PairingCrypto::computeProof(proofPin, receiver.fingerprint(), sender.fingerprint()))},
               {"name", "Receiver desk"},
               {"platform", "linux"}};
        if (withToken)
            j["session_token"] = "tok";
        return dumpJson(j);
    };
    struct Case {
        const char *what;
        QByteArray reply;
        QString code; // empty: pairs
    };
    const Case cases[] = {
        {"another certificate than the TLS one", answer(other, pin, true), QStringLiteral("forbidden")},
        {"receiver does not know the PIN", answer(receiver, QStringLiteral("999999"), true), QStringLiteral("bad_pin")},
        {"no session token", answer(receiver, pin, false), QStringLiteral("bad_request")},
        {"a true answer", answer(receiver, pin, true), QString()},
    };
    ScriptedReceiver r(receiver);
    r.script["/v1/challenge"] = {200, R"({"challenge":"c1"})"};
    for (const Case &k : cases) {
        r.script["/v1/pair"] = {200, k.reply};
        NearbyTransferClient client(QStringLiteral("127.0.0.1"), sender, std::nullopt, r.port(), &trust);
        if (!k.code.isEmpty()) {
            EXPECT_EQ(protocolFailure([&] { test::wait(client.pair(QStringLiteral("Sender"), pin)); }).code(), k.code)
                << k.what;
            EXPECT_TRUE(test::wait(trust.list()).isEmpty()) << k.what;
            continue;
        }
        const NearbyPairResult paired = test::wait(client.pair(QStringLiteral("Sender"), pin));
        EXPECT_EQ(paired.sessionToken, QStringLiteral("tok"));
        EXPECT_EQ(paired.device.fingerprint, receiver.fingerprint());
        EXPECT_EQ(paired.device.name, QStringLiteral("Receiver desk"));
        const Json sent = parseJson(r.bodies.last()).value_or(Json());
        EXPECT_TRUE(PairingCrypto::verifyProof(pin, fromStd(sent.value("proof", std::string())), sender.fingerprint(),
                                               receiver.fingerprint()));
        const std::optional<TrustedDevice> stored = test::wait(trust.find(receiver.fingerprint()));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->certificatePem, receiver.certificatePem());
    }
}

TEST_F(NearbyClientTest, AnotherCertificateThanThePinnedOneFailsTheHandshake) {
    ScriptedReceiver r(NearbyDeviceIdentity::generate());
    r.script["/v1/challenge"] = {200, R"({"challenge":"c1"})"};
    NearbyTransferClient client(QStringLiteral("127.0.0.1"), sender, receiver.fingerprint(), r.port(), &trust);
    bool refused = false;
    try {
        test::wait(client.buildPairedAuth());
    } catch (const NearbyConnectionError &e) {
        refused = e.certificateRefused();
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(r.requests.isEmpty());
}

namespace {

// One receiving LAN transport on loopback and one sending one.
class LanTransportTest : public NearbyClientTest {
protected:
    void SetUp() override {
        LanTransport::Options o;
        o.bind.bindAddress = QStringLiteral("127.0.0.1");
        o.port = 0;
        o.dnsSd = &dnsSd;
        o.clock = &clock;
        receiving = std::make_unique<LanTransport>(o);
        sending = std::make_unique<LanTransport>(o);
    }
    void TearDown() override {
        if (listener)
            test::wait(listener->stop());
    }
    void listen() {
        TransportListenerConfig c;
        c.identity = receiver;
        c.deviceName = QStringLiteral("Receiver desk");
        c.platform = QStringLiteral("linux");
        c.trustStore = &receiverTrust;
        c.pin = QStringLiteral("135790");
        c.onOffer = [this](NearbyOffer offer) -> QCoro::Task<bool> {
            offers.append(offer);
            lastSeenAtOffer = test::wait(trust.find(receiver.fingerprint())).value_or(TrustedDevice{}).lastSeenAt.has_value();
            if (holdOffer) {
                NearbyOneShot<bool> gate = *holdOffer;
                co_return co_await gate;
            }
            co_return true;
        };
        c.onPayload = [this](QByteArray bytes, NearbyOffer) -> QCoro::Task<NearbyImportSummary> {
            received = bytes;
            co_return NearbyImportSummary{3, 1};
        };
        listener = test::wait(receiving->startListener(c));
        port = dynamic_cast<LanTransportListener &>(*listener).server().port();
    }
    TransportSendRequest request(std::optional<QString> pin) {
        TransportSendRequest q;
        q.identity = sender;
        NearbyDevice d{QStringLiteral("Receiver (advertised)"), QStringLiteral("127.0.0.1"), port,
                       receiver.fingerprintPrefix(), QStringLiteral("linux")};
        q.peer = LanTransport::peerOf(d);
        q.payload = QByteArray(300'000, 'n');
        q.noteTitles = {QStringLiteral("Groceries")};
        q.deviceName = QStringLiteral("Sender laptop");
        q.platform = QStringLiteral("linux");
        q.trustStore = &trust;
        q.pin = pin;
        if (!pin)
            q.trustedDevice = test::wait(trust.find(receiver.fingerprint()));
        q.cancelToken = std::make_shared<NearbySendCancelToken>();
        q.onPhase = [this](NearbySendPhase p) { phases << nearbySendPhaseName(p); };
        return q;
    }

    test::LoopbackDnsSd dnsSd;
    ManualClock clock;
    NearbyTrustStore receiverTrust{dir.filePath(QStringLiteral("receiver_trust.json"))};
    std::unique_ptr<LanTransport> receiving, sending;
    std::unique_ptr<TransportListener> listener;
    quint16 port = 0;
    QList<NearbyOffer> offers;
    QByteArray received;
    bool lastSeenAtOffer = false;
    std::optional<NearbyOneShot<bool>> holdOffer;
    QStringList phases;
};

} // namespace

TEST_F(LanTransportTest, PinSendPairsThenPairedSendPinsAndTouches) {
    listen();
    EXPECT_FALSE(listener->broadcastUnavailable());
    EXPECT_EQ(dnsSd.advertisementCount(), 1);

    const NearbySendOutcome first = test::wait(sending->sendTransfer(request(QStringLiteral("135790"))));
    EXPECT_EQ(first.peerName, QStringLiteral("Receiver desk")) << "named after the pairing answer";
    EXPECT_EQ(first.summary, (NearbyImportSummary{3, 1}));
    EXPECT_EQ(received, QByteArray(300'000, 'n'));
    const std::optional<TrustedDevice> stored = test::wait(trust.find(receiver.fingerprint()));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->lastSeenAt);
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers[0].senderName, QStringLiteral("Sender laptop"));
    EXPECT_EQ(offers[0].noteTitles, QStringList{QStringLiteral("Groceries")});
    EXPECT_EQ(offers[0].totalBytes, 300'000);

    phases.clear();
    clock.advance(60'000); // past the receiver's request rate window
    const NearbySendOutcome second = test::wait(sending->sendTransfer(request(std::nullopt)));
    EXPECT_EQ(phases, (QStringList{QStringLiteral("connecting"), QStringLiteral("waitingConfirmation"),
                                   QStringLiteral("uploading"), QStringLiteral("done")}));
    EXPECT_EQ(second.peerName, QStringLiteral("Receiver (advertised)"));
    ASSERT_EQ(offers.size(), 2);
    EXPECT_TRUE(offers[1].senderPaired);
    EXPECT_TRUE(lastSeenAtOffer) << "the paired device is touched before the offer";

    // The receiver forgot this sender: its offer answer asks for pairing again.
    test::wait(receiverTrust.remove(sender.fingerprint()));
    phases.clear();
    clock.advance(60'000);
    EXPECT_THROW(test::wait(sending->sendTransfer(request(std::nullopt))), NearbyNeedsPairingException);
    EXPECT_EQ(phases, (QStringList{QStringLiteral("connecting"), QStringLiteral("waitingConfirmation")}));
    EXPECT_EQ(offers.size(), 2);
}

TEST_F(LanTransportTest, ChangedCertificateNeedsPairingAndCancelCutsTheOfferWait) {
    listen();
    // Paired once with a certificate the receiver no longer has.
    const NearbyDeviceIdentity old = NearbyDeviceIdentity::generate();
    test::wait(trust.add(TrustedDevice::paired(old.fingerprint(), old.certificatePem(), QStringLiteral("Receiver desk"),
                                               QStringLiteral("linux"), QDateTime::currentDateTime())));
    TransportSendRequest stale = request(std::nullopt);
    stale.trustedDevice = test::wait(trust.find(old.fingerprint()));
    EXPECT_THROW(test::wait(sending->sendTransfer(std::move(stale))), NearbyNeedsPairingException);
    EXPECT_EQ(phases, QStringList{QStringLiteral("connecting")});
    EXPECT_TRUE(offers.isEmpty());

    // The receiving user never answers; the sender cancels while the offer waits.
    holdOffer.emplace();
    phases.clear();
    clock.advance(60'000);
    TransportSendRequest q = request(QStringLiteral("135790"));
    const auto token = q.cancelToken;
    auto send = sending->sendTransfer(std::move(q));
    ASSERT_TRUE(test::waitUntil([&] { return offers.size() == 1; }, std::chrono::seconds(10)));
    token->cancel();
    EXPECT_THROW(test::wait(std::move(send)), NearbyConnectionError);
    EXPECT_EQ(phases, (QStringList{QStringLiteral("connecting"), QStringLiteral("waitingConfirmation")}));
    EXPECT_TRUE(received.isEmpty());
    holdOffer->give(false);
}

TEST_F(LanTransportTest, FailedAdvertisementStillReceives) {
    dnsSd.advertiseFails = true;
    listen();
    EXPECT_TRUE(listener->broadcastUnavailable());
    EXPECT_EQ(dnsSd.advertisementCount(), 0);
    const NearbySendOutcome out = test::wait(sending->sendTransfer(request(QStringLiteral("135790"))));
    EXPECT_EQ(out.summary.imported, 3);
}

TEST_F(LanTransportTest, ScannerListsAdvertisedDevicesAsLanPeers) {
    listen();
    auto scanner = sending->createScanner(sender.fingerprintPrefix());
    test::wait(scanner->start());
    ASSERT_EQ(scanner->peers().value().size(), 1);
    const NearbyPeer peer = scanner->peers().value().first();
    EXPECT_EQ(peer.transportId, QStringLiteral("lan"));
    EXPECT_EQ(peer.displayName, QStringLiteral("Receiver desk"));
    EXPECT_EQ(peer.fingerprint, receiver.fingerprintPrefix());
    EXPECT_EQ(std::any_cast<NearbyDevice>(peer.handle).port, port);
    // Its own advertisement is left out.
    auto own = receiving->createScanner(receiver.fingerprintPrefix());
    test::wait(own->start());
    EXPECT_TRUE(own->peers().value().isEmpty());
    own->dispose();
    scanner->dispose();
    EXPECT_TRUE(scanner->peers().value().isEmpty());

    NearbyPeer wrong = peer;
    wrong.handle = QStringLiteral("mpc-peer");
    TransportPairRequest pr;
    pr.identity = sender;
    pr.peer = wrong;
    pr.pin = QStringLiteral("135790");
    pr.trustStore = &trust;
    EXPECT_EQ(protocolFailure([&] { test::wait(sending->pairOnly(pr)); }).code(), QStringLiteral("bad_request"));
    pr.peer = peer;
    const TrustedDevice paired = test::wait(sending->pairOnly(pr));
    EXPECT_EQ(paired.fingerprint, receiver.fingerprint());
}

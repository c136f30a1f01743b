// The transfer service over fake transports (send plans, fallback, receive states), the peer
// list merging of the scanners, and one receive run over the real server on loopback.
#include "core/nearby/nearby_device_name.h"
#include "core/nearby/nearby_protocol_server.h"
#include "core/nearby/nearby_transfer_service.h"

#include "nearby_test_client.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// The name doubles as the handle, so a test can tell which of several entries for one device
// survived a merge.
NearbyPeer peerOf(const char *transport, const char *fp, const char *name = "Device") {
    NearbyPeer p;
    p.transportId = QString::fromLatin1(transport);
    p.fingerprint = QString::fromLatin1(fp);
    p.displayName = QString::fromLatin1(name);
    p.platform = QStringLiteral("linux");
    p.handle = QString::fromLatin1(name);
    return p;
}

// The cast throws std::bad_any_cast when the handle holds something other than a QString, so this
// suits only peers made by peerOf().
QString handleText(const NearbyPeer &p) { return std::any_cast<QString>(p.handle); }

// A scanner whose findings the test publishes by hand through report(). It counts starts and
// disposals so that a test can check how an owner treats it.
class FakeScanner final : public NearbyPeerScanner {
public:
    explicit FakeScanner(bool failStart = false) : m_failStart(failStart) {}
    QCoro::Task<void> start() override {
        // Counted before the failure, so a start that throws is still seen as attempted. The
        // exception travels in the task and reaches whoever awaits it.
        ++starts;
        if (m_failStart)
            throw StateError(QStringLiteral("radio off"));
        co_return;
    }
    void dispose() override {
        ++disposals;
        m_peers.dispose();
    }
    void report(QList<NearbyPeer> peers) { m_peers.set(std::move(peers)); }
    int starts = 0;
    int disposals = 0;

private:
    bool m_failStart;
};

// Counts stops through a pointer into the transport, since the service owns the listener and may
// destroy it. The transport therefore has to outlive its listeners.
class FakeListener final : public TransportListener {
public:
    explicit FakeListener(int *stops, bool broadcastUnavailable = false) : m_stops(stops), m_broadcast(broadcastUnavailable) {}
    QCoro::Task<void> stop() override {
        ++*m_stops;
        co_return;
    }
    bool broadcastUnavailable() const override { return m_broadcast; }

private:
    int *m_stops;
    bool m_broadcast;
};

// Records what the service hands to a transport and lets the test choose the outcome. A recorded
// listener config carries the service's own callbacks, so a test plays the network by calling
// onOffer, onProgress or onPayload on it. sendImpl has to be set before a send, because calling an
// empty std::function throws.
class FakeTransport final : public NearbyTransport {
public:
    explicit FakeTransport(QString id) : m_id(std::move(id)) {}
    QString id() const override { return m_id; }
    // Only the transport registered as "lan" can pair without sending, which gives the tests one
    // transport of each kind.
    bool supportsPairOnly() const override { return m_id == QLatin1String("lan"); }
    std::unique_ptr<NearbyPeerScanner> createScanner(const QString &prefix) override {
        scannerPrefix = prefix;
        return std::make_unique<FakeScanner>();
    }
    QCoro::Task<std::unique_ptr<TransportListener>> startListener(TransportListenerConfig config) override {
        // Kept before the failure check, so a refused start also leaves its config behind.
        configs.append(config);
        if (listenFails)
            throw StateError(m_id + QStringLiteral(" cannot listen"));
        co_return std::make_unique<FakeListener>(&stops, broadcastUnavailable);
    }
    QCoro::Task<NearbySendOutcome> sendTransfer(TransportSendRequest request) override {
        // A copy is kept first because the request itself is moved into sendImpl on the next line.
        sends.append(request);
        co_return co_await sendImpl(std::move(request));
    }
    QCoro::Task<TrustedDevice> pairOnly(TransportPairRequest request) override {
        pairs.append(request);
        co_return TrustedDevice::paired(QStringLiteral("f").repeated(64), QStringLiteral("cert"), request.deviceName,
                                        request.platform, QDateTime::currentDateTime());
    }

    std::function<QCoro::Task<NearbySendOutcome>(TransportSendRequest)> sendImpl;
    QList<TransportSendRequest> sends;
    QList<TransportPairRequest> pairs;
    QList<TransportListenerConfig> configs;
    QString scannerPrefix;
    bool listenFails = false;
    bool broadcastUnavailable = false;
    int stops = 0;

private:
    QString m_id;
};

// Reports the phases, then succeeds.
QCoro::Task<NearbySendOutcome> sendsFine(TransportSendRequest r) {
    // Each phase goes through the request's callback, the way the service learns how far an
    // attempt has come; its choice to fall back depends on that.
    r.onPhase(NearbySendPhase::connecting);
    r.onPhase(NearbySendPhase::waitingConfirmation);
    r.onPhase(NearbySendPhase::uploading);
    r.onProgress(r.payload.size(), r.payload.size());
    r.onPhase(NearbySendPhase::done);
    co_return NearbySendOutcome{NearbyImportSummary{2, 1}, QStringLiteral("Receiver")};
}

// Connects until cancelled; then fails as a closed connection does.
QCoro::Task<NearbySendOutcome> connectsForever(TransportSendRequest r) {
    // Never gets past connecting, so the attempt stays in the one phase where a fallback is
    // allowed. The cancel callback is installed before the wait begins; it completes the one-shot,
    // which resumes this coroutine and lets it fail.
    r.onPhase(NearbySendPhase::connecting);
    const NearbyOneShot<bool> gone;
    r.cancelToken->setOnCancel([gone] { gone.give(true); });
    co_await gone;
    throw NearbyProtocolException(QStringLiteral("connection closed"));
}

// Reaches waitingConfirmation before failing. From then on the user at the other end has been
// asked, so the failure is final and no other transport is tried.
QCoro::Task<NearbySendOutcome> declinedByReceiver(TransportSendRequest r) {
    r.onPhase(NearbySendPhase::connecting);
    r.onPhase(NearbySendPhase::waitingConfirmation);
    throw NearbyProtocolException(QStringLiteral("rejected"), 403);
}

// Fails while still connecting, where an ordinary failure could lead to a fallback, which makes
// this the test that a need for pairing is passed straight to the caller.
QCoro::Task<NearbySendOutcome> asksForPairing(TransportSendRequest r) {
    r.onPhase(NearbySendPhase::connecting);
    throw NearbyNeedsPairingException();
}

// A service wired to two fake transports, a trust store in a temporary directory and a clock that
// the test moves. The counters and lists record what the service does, and each test starts with
// them empty.
struct ServiceFixture : ::testing::Test {
    QTemporaryDir dir;
    NearbyDeviceIdentity identity = NearbyDeviceIdentity::generate();
    std::unique_ptr<NearbyTrustStore> trust;
    ManualClock clock;
    // Declared after the trust store and the clock because it holds plain pointers to both;
    // members are destroyed in reverse order, so the service goes first.
    NearbyTransferService service;
    std::shared_ptr<FakeTransport> lan = std::make_shared<FakeTransport>(QStringLiteral("lan"));
    std::shared_ptr<FakeTransport> mpc = std::make_shared<FakeTransport>(QStringLiteral("mpc"));
    int renders = 0;
    QList<NearbySendPhase> phases;
    QList<std::pair<QString, QString>> fallbacks;
    QList<QStringList> importedLists;
    // The text is 4 characters times 16, or 64, a full fingerprint. The peers below carry only its
    // first 16 characters, so finding the paired device relies on a prefix match.
    const QString pairedFp = QStringLiteral("ab12").repeated(16);

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Points the hardware model lookup at a path that does not exist, so the device name comes
        // from the host name and not from the machine running the test. TearDown() sets the system
        // path again, since the setting outlives the fixture.
        setDeviceModelSourceForTesting(dir.filePath(QStringLiteral("no-dmi")));
        trust = std::make_unique<NearbyTrustStore>(dir.filePath(QStringLiteral("nearby_trust.json")));
        service.identityLoader = [this]() -> QCoro::Task<NearbyDeviceIdentity> {
            NearbyDeviceIdentity copy = identity; // g++ 12 would move a member named in co_return
            co_return copy;
        };
        service.trustStore = trust.get();
        service.hostName = [] { return QStringLiteral("deskbox"); };
        service.clock = &clock;
        // The payload spells out the ids it was made from, such as "package of n1,n2", and the
        // counter shows whether a refused send rendered anything.
        service.renderPackageBytes = [this](QStringList ids) -> QCoro::Task<std::optional<QByteArray>> {
            ++renders;
            co_return ("package of " + ids.join(QLatin1Char(','))).toUtf8();
        };
        service.onImported = [this](QStringList ids) { importedLists << ids; };
        service.registerTransport(lan);
        service.registerTransport(mpc);
        lan->sendImpl = sendsFine;
        mpc->sendImpl = sendsFine;
    }
    void TearDown() override { setDeviceModelSourceForTesting(QStringLiteral("/sys/class/dmi/id")); }

    void pairWithPeer() {
        test::wait(trust->add(TrustedDevice::paired(pairedFp, QStringLiteral("cert"), QStringLiteral("Peer"),
                                                    QStringLiteral("linux"), QDateTime::currentDateTime())));
    }
    // The shape dedupePeers() gives a device seen over both transports: the lan entry in front,
    // the mpc entry hanging from it as fallback.
    NearbyPeer mergedPeer() const {
        NearbyPeer p = peerOf("lan", "ab12ab12ab12ab12", "LAN");
        p.fallback = std::make_shared<const NearbyPeer>(peerOf("mpc", "ab12ab12ab12ab12", "MPC"));
        return p;
    }
    // Starts a send of two notes and returns the running task, so a test can move the clock or
    // cancel before it waits. Phases and fallbacks are recorded in the fixture; the two callbacks
    // that take numbers do nothing.
    QCoro::Task<NearbySendOutcome> sendTo(NearbyPeer peer, std::optional<QString> pin = std::nullopt,
                                          std::shared_ptr<NearbySendCancelToken> token = nullptr) {
        return service.send(
            std::move(token), {QStringLiteral("n1"), QStringLiteral("n2")}, {QStringLiteral("One"), QStringLiteral("Two")},
            [](int, int) {}, [this](NearbySendPhase p) { phases << p; },
            [this](QString a, QString b) { fallbacks.append({a, b}); }, [](std::int64_t, std::int64_t) {}, std::move(pin),
            std::move(peer));
    }
};

} // namespace

TEST(NearbyPeers, DedupeMergeAndPlan) {
    struct Case {
        const char *what;
        QList<NearbyPeer> input;
        // transport:handle[>fallback transport:handle] per listed peer
        QStringList expected;
    };
    // A device keeps the position of its first sighting even when a later lan entry takes over the
    // line: m-a is listed first, l-a replaces it, and l-b stays second. Among several entries of
    // one transport the earliest wins, both for the peer itself and for its fallback.
    const Case cases[] = {
        {"seen over both transports: one lan peer with the link as fallback, where first seen",
         {peerOf("mpc", "aaaa", "m-a"), peerOf("lan", "bbbb", "l-b"), peerOf("lan", "aaaa", "l-a")},
         {QStringLiteral("lan:l-a>mpc:m-a"), QStringLiteral("lan:l-b")}},
        {"seen over the link only", {peerOf("mpc", "cccc", "m-c")}, {QStringLiteral("mpc:m-c")}},
        {"two lan entries of one device: the first wins",
         {peerOf("lan", "dddd", "old"), peerOf("lan", "dddd", "new")}, {QStringLiteral("lan:old")}},
        {"two link entries and one lan", {peerOf("mpc", "eeee", "m1"), peerOf("mpc", "eeee", "m2"), peerOf("lan", "eeee", "l")},
         {QStringLiteral("lan:l>mpc:m1")}},
        {"nothing", {}, {}},
    };
    for (const Case &k : cases) {
        QStringList got;
        for (const NearbyPeer &p : dedupePeers(k.input)) {
            QString line = p.transportId + QLatin1Char(':') + handleText(p);
            if (p.fallback)
                line += QLatin1Char('>') + p.fallback->transportId + QLatin1Char(':') + handleText(*p.fallback);
            got << line;
        }
        EXPECT_EQ(got, k.expected) << k.what;
    }
    const QList<NearbyPeer> merged = dedupePeers({peerOf("mpc", "aaaa", "m"), peerOf("lan", "aaaa", "l")});
    // The plan is the peer followed by its fallback, which gives the order in which a send tries
    // them. A peer without a fallback yields a plan of one attempt.
    const QList<NearbyPeer> plan = planSendAttempts(merged.at(0));
    ASSERT_EQ(plan.size(), 2);
    EXPECT_EQ(plan[0].transportId, QStringLiteral("lan"));
    EXPECT_EQ(plan[1].transportId, QStringLiteral("mpc"));
    EXPECT_EQ(planSendAttempts(peerOf("mpc", "x")).size(), 1);
}

TEST(NearbyPeers, AggregateScannerJoinsAndSurvivesAFailedStart) {
    auto lanScanner = std::make_unique<FakeScanner>();
    auto mpcScanner = std::make_unique<FakeScanner>(/*failStart=*/true);
    // Ownership moves to the aggregate below; these pointers stay valid as long as it exists,
    // which includes the checks after dispose().
    FakeScanner *lanRaw = lanScanner.get();
    FakeScanner *mpcRaw = mpcScanner.get();
    std::vector<std::unique_ptr<NearbyPeerScanner>> scanners;
    scanners.push_back(std::move(lanScanner));
    scanners.push_back(std::move(mpcScanner));
    AggregatePeerScanner aggregate(std::move(scanners));
    QList<int> sizes;
    aggregate.peers().subscribe([&](const QList<NearbyPeer> &p) { sizes << int(p.size()); });
    // One scanner that cannot start does not stop the others, and its error is not passed on. The
    // failed scanner may still report later, as it does below.
    EXPECT_NO_THROW(test::wait(aggregate.start()));
    EXPECT_EQ(lanRaw->starts, 1);
    EXPECT_EQ(mpcRaw->starts, 1);
    EXPECT_TRUE(sizes.isEmpty()) << "nothing is computed before a scanner reports";
    lanRaw->report({peerOf("lan", "aaaa", "l")});
    mpcRaw->report({peerOf("mpc", "aaaa", "m"), peerOf("mpc", "bbbb", "m2")});
    // The first report lists one peer. The second brings two, but "aaaa" merges with the lan
    // entry, so the total becomes 2 and not 3.
    EXPECT_EQ(sizes, (QList<int>{1, 2}));
    ASSERT_EQ(aggregate.peers().value().size(), 2);
    EXPECT_TRUE(aggregate.peers().value().at(0).fallback);
    aggregate.dispose();
    EXPECT_EQ(lanRaw->disposals, 1);
    EXPECT_EQ(mpcRaw->disposals, 1);
    // Disposing also ends the aggregate's subscription, so a late report from a scanner would find
    // no observer.
    EXPECT_EQ(lanRaw->peers().observerCount(), 0u);

    std::vector<std::unique_ptr<NearbyPeerScanner>> failing;
    failing.push_back(std::make_unique<FakeScanner>(true));
    failing.push_back(std::make_unique<FakeScanner>(true));
    AggregatePeerScanner dead(std::move(failing));
    // With every scanner failing there is nothing left to listen to, so the error does come out.
    EXPECT_THROW(test::wait(dead.start()), StateError);
}

TEST_F(ServiceFixture, ScannerAndDeviceName) {
    auto scanner = service.createScanner(identity.fingerprintPrefix());
    // One scanner for each registered transport, each created with the same fingerprint prefix.
    EXPECT_EQ(scanner->scanners().size(), 2u);
    EXPECT_EQ(lan->scannerPrefix, identity.fingerprintPrefix());
    EXPECT_EQ(test::wait(service.currentDeviceName()), QStringLiteral("Linux (deskbox)"));
    // The override is trimmed before use. One made up of spaces counts as none, and the name built
    // from the host name returns.
    service.deviceNameOverride = [] { return std::optional<QString>(QStringLiteral("  Desk  ")); };
    EXPECT_EQ(test::wait(service.currentDeviceName()), QStringLiteral("Desk"));
    service.deviceNameOverride = [] { return std::optional<QString>(QStringLiteral("   ")); };
    EXPECT_EQ(test::wait(service.currentDeviceName()), QStringLiteral("Linux (deskbox)"));
}

TEST_F(ServiceFixture, SendToAnUnpairedPeerWithoutPinAsksForPairingFirst) {
    // The refusal comes before any work: nothing is rendered, no phase is reported and the lan
    // transport is not called. The user can be asked for a PIN without having waited for a
    // package.
    EXPECT_THROW(test::wait(sendTo(mergedPeer())), NearbyNeedsPairingException);
    EXPECT_EQ(renders, 0);
    EXPECT_TRUE(phases.isEmpty());
    EXPECT_TRUE(lan->sends.isEmpty());

    // With a PIN the same send goes ahead and carries it.
    const NearbySendOutcome out = test::wait(sendTo(mergedPeer(), QStringLiteral("123456")));
    EXPECT_EQ(out.summary, (NearbyImportSummary{2, 1}));
    ASSERT_EQ(lan->sends.size(), 1);
    EXPECT_EQ(lan->sends[0].pin, std::optional<QString>(QStringLiteral("123456")));
    // A PIN stands in for a stored pairing, so the request carries the one and no paired device.
    EXPECT_FALSE(lan->sends[0].trustedDevice);
    EXPECT_EQ(lan->sends[0].payload, QByteArray("package of n1,n2"));
    EXPECT_EQ(lan->sends[0].platform, QStringLiteral("linux"));
    // The service reports rendering itself, ahead of the phases that come from the transport;
    // sendsFine() starts at connecting.
    EXPECT_EQ(phases.first(), NearbySendPhase::rendering);
    EXPECT_EQ(phases.last(), NearbySendPhase::done);
}

TEST_F(ServiceFixture, PairedSendFallsBackOnlyWhileConnecting) {
    pairWithPeer();
    struct Case {
        const char *what;
        std::function<QCoro::Task<NearbySendOutcome>(TransportSendRequest)> lanBehaviour;
        bool advanceTenSeconds;
        bool succeeds;
        int mpcSends;
        int fallbackCount;
    };
    // The columns are the lan behaviour, whether ten seconds pass, the expected success, and how
    // many mpc sends and fallback notices follow. Only the attempt that is still connecting at the
    // limit moves on to the other transport.
    const Case cases[] = {
        {"lan works", sendsFine, false, true, 0, 0},
        {"lan still connecting after 10 s", connectsForever, true, true, 1, 1},
        {"declined after waiting for confirmation: final", declinedByReceiver, false, false, 0, 0},
        {"receiver asks for pairing: never a fallback", asksForPairing, false, false, 0, 0},
    };
    for (const Case &k : cases) {
        lan->sends.clear();
        mpc->sends.clear();
        fallbacks.clear();
        lan->sendImpl = k.lanBehaviour;
        // The task runs up to its first real wait as soon as it is created, so the attempt's timer
        // is already set when the clock moves below.
        auto task = sendTo(mergedPeer());
        if (k.advanceTenSeconds) {
            // Checks the limit to the millisecond: at 9,999 ms the lan attempt is still alone, and
            // one more makes 10,000 and ends it.
            clock.advance(9'999);
            EXPECT_TRUE(mpc->sends.isEmpty()) << k.what;
            clock.advance(1);
        }
        bool ok = true;
        try {
            const NearbySendOutcome out = test::wait(std::move(task));
            EXPECT_EQ(out.peerName, QStringLiteral("Receiver")) << k.what;
        } catch (const test::WaitTimedOut &) {
            throw;
        } catch (const std::exception &) {
            ok = false;
        }
        EXPECT_EQ(ok, k.succeeds) << k.what;
        EXPECT_EQ(lan->sends.size(), 1) << k.what;
        EXPECT_EQ(mpc->sends.size(), k.mpcSends) << k.what;
        EXPECT_EQ(fallbacks.size(), k.fallbackCount) << k.what;
        if (k.fallbackCount)
            EXPECT_EQ(fallbacks[0], (std::pair<QString, QString>(QStringLiteral("lan"), QStringLiteral("mpc"))));
        // The assertions stop the test here, because the lines that follow index the list and read
        // through the optional.
        ASSERT_FALSE(lan->sends.isEmpty());
        ASSERT_TRUE(lan->sends[0].trustedDevice) << k.what;
        EXPECT_EQ(lan->sends[0].trustedDevice->fingerprint, pairedFp);
    }
    EXPECT_EQ(clock.pendingTimers(), 0) << "every attempt timer is cancelled";

    // The last attempt has no time limit of its own.
    lan->sends.clear();
    // This peer has no fallback, so its first attempt is also its last. No timer exists even after
    // a minute, and only the caller's token can end the wait.
    lan->sendImpl = connectsForever;
    auto token = std::make_shared<NearbySendCancelToken>();
    auto single = sendTo(peerOf("lan", "ab12ab12ab12ab12"), std::nullopt, token);
    clock.advance(60'000);
    EXPECT_EQ(clock.pendingTimers(), 0);
    token->cancel(); // the caller's cancel reaches the running attempt
    EXPECT_THROW(test::wait(std::move(single)), NearbyProtocolException);
    // The last row of the table left this list empty, so any entry here would come from the single
    // send.
    EXPECT_TRUE(fallbacks.isEmpty());
}

TEST_F(ServiceFixture, SendRefusals) {
    pairWithPeer();
    EXPECT_THROW(
        {
            try {
                test::wait(sendTo(peerOf("bt", "ab12ab12ab12ab12")));
            } catch (const StateError &e) {
                // The message is checked inside and the exception thrown again, because
                // EXPECT_THROW looks only at the type.
                EXPECT_EQ(e.message(), QStringLiteral("unknown transport: bt"));
                throw;
            }
        },
        StateError);
    // Rendering that yields zero bytes is refused as bad_request by the service itself;
    // "http=null" in the message shows that no HTTP answer was involved.
    service.renderPackageBytes = [](QStringList) -> QCoro::Task<std::optional<QByteArray>> { co_return QByteArray(); };
    try {
        test::wait(sendTo(mergedPeer()));
        ADD_FAILURE() << "sent an empty package";
    } catch (const NearbyProtocolException &e) {
        EXPECT_EQ(e.code(), QStringLiteral("bad_request"));
        EXPECT_EQ(e.message(), QStringLiteral("NearbyProtocolException(bad_request, http=null)"));
    }
    // An unset renderer is a wiring mistake and raises a StateError, unlike the protocol error for
    // an empty package.
    service.renderPackageBytes = nullptr;
    try {
        test::wait(sendTo(mergedPeer()));
        ADD_FAILURE() << "sent without a renderer";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("NearbyTransferService.renderPackageBytes not wired"));
    }
    // Holds for all three refusals above: none of them reached the lan transport.
    EXPECT_TRUE(lan->sends.isEmpty());

    // Pair-only: the lan transport does it; the link does not.
    EXPECT_TRUE(service.transportSupportsPairOnly(QStringLiteral("lan")));
    EXPECT_FALSE(service.transportSupportsPairOnly(QStringLiteral("mpc")));
    EXPECT_FALSE(service.transportSupportsPairOnly(QStringLiteral("bt")));
    // This is the service's own pairing call, which goes to the transport; the fixture's function
    // of the same name writes directly into the trust store.
    test::wait(service.pairWithPeer(QStringLiteral("111111"), peerOf("lan", "ab12ab12ab12ab12")));
    ASSERT_EQ(lan->pairs.size(), 1);
    EXPECT_EQ(lan->pairs[0].pin, QStringLiteral("111111"));
    EXPECT_THROW(test::wait(service.pairWithPeer(QStringLiteral("111111"), peerOf("mpc", "ab12ab12ab12ab12"))), StateError);
}

TEST_F(ServiceFixture, ReceiveRunStatesAndDecisions) {
    // One transport without broadcast is enough to set the flag for the whole run, although the
    // lan listener reports no such trouble.
    mpc->broadcastUnavailable = true;
    test::wait(service.startReceive());
    const QString pin = service.currentStatus().pin;
    EXPECT_EQ(pin.size(), 6);
    EXPECT_EQ(service.currentStatus().state, NearbyReceiveState::listening);
    EXPECT_TRUE(service.currentStatus().broadcastUnavailable);
    ASSERT_EQ(lan->configs.size(), 1);
    ASSERT_EQ(mpc->configs.size(), 1);
    // Because both listeners hold the same lockout, wrong PINs entered over different transports
    // add up instead of each transport granting its own tries.
    EXPECT_EQ(lan->configs[0].lockout, mpc->configs[0].lockout) << "one lockout for every transport";
    EXPECT_EQ(lan->configs[0].pin, pin);
    test::wait(service.startReceive());
    EXPECT_EQ(service.currentStatus().pin, pin) << "a second start keeps the run";
    EXPECT_EQ(lan->configs.size(), 1);

    // An offer, declined: back to listening with the same PIN.
    NearbyOffer offer{QStringLiteral("0").repeated(32), QStringLiteral("Sender"), QStringLiteral("linux"),
                      {QStringLiteral("One")}, 100, true};
    // The callback returns a task that stays open until the offer is resolved. The test keeps it,
    // checks what the screen would show, and then reads the decision from it.
    auto decision = lan->configs[0].onOffer(offer);
    EXPECT_EQ(service.currentStatus().state, NearbyReceiveState::offerPending);
    EXPECT_EQ(service.currentStatus().offer, std::optional<NearbyOffer>(offer));
    // A rename stops and restarts the listeners, as seen further down, which would cut off the
    // sender who is waiting for this decision.
    EXPECT_FALSE(test::wait(service.refreshAdvertisedName()))
        << "no rename while an offer is on screen";
    service.resolveOffer(false);
    EXPECT_FALSE(test::wait(std::move(decision)));
    EXPECT_EQ(service.currentStatus().state, NearbyReceiveState::listening);
    EXPECT_EQ(service.currentStatus().pin, pin);

    // Accepted, progress, then an import that fails as a newer package.
    auto accepted = lan->configs[0].onOffer(offer);
    service.resolveOffer(true);
    EXPECT_TRUE(test::wait(std::move(accepted)));
    EXPECT_EQ(service.currentStatus().state, NearbyReceiveState::offerPending) << "unchanged until progress";
    // The state changes on the first progress report and not on acceptance; from here the transfer
    // counts as busy and a rename is refused as well.
    lan->configs[0].onProgress(40, 100);
    EXPECT_EQ(service.currentStatus().state, NearbyReceiveState::receiving);
    EXPECT_EQ(service.currentStatus().receivedBytes, 40);
    EXPECT_TRUE(service.isTransferBusy());
    EXPECT_FALSE(test::wait(service.refreshAdvertisedName()));

    struct ImportCase {
        const char *what;
        std::function<QCoro::Task<NearbyPackageImport>(QByteArray)> importer;
        NearbyReceiveState state;
        std::optional<QString> code;
    };
    // The kind of exception decides the code on screen: a package that is too new gives
    // version_mismatch, another failure gives import_failed. The importer that succeeds returns
    // ids, which have to arrive both in the status and in onImported.
    const ImportCase imports[] = {
        {"newer package",
         [](QByteArray) -> QCoro::Task<NearbyPackageImport> { throw NearbyPackageVersionTooNew(QStringLiteral("version 9")); },
         NearbyReceiveState::error, QStringLiteral("version_mismatch")},
        {"garbage", [](QByteArray) -> QCoro::Task<NearbyPackageImport> { throw FormatError(QStringLiteral("not a package")); },
         NearbyReceiveState::error, QStringLiteral("import_failed")},
        {"good", [](QByteArray bytes) -> QCoro::Task<NearbyPackageImport> {
             co_return NearbyPackageImport{bytes.size() > 0 ? 2 : 0, 1, {QStringLiteral("id1"), QStringLiteral("id2")}};
         },
         NearbyReceiveState::done, std::nullopt},
    };
    for (const ImportCase &k : imports) {
        // Each row ends in error or done, so the run is put back to listening before the next
        // payload; the listeners and the PIN stay as they are.
        service.resetReceiveToListening();
        service.importPackageBytes = k.importer;
        importedLists.clear();
        bool failed = false;
        try {
            // Calls the payload callback directly, with no new offer before it. A failing import
            // has to throw out of this call as well, since that is how the transport learns what
            // to tell the sender.
            const NearbyImportSummary s = test::wait(lan->configs[0].onPayload(QByteArray(100, 'p'), offer));
            EXPECT_EQ(s, (NearbyImportSummary{2, 1})) << k.what;
        } catch (const test::WaitTimedOut &) {
            throw;
        } catch (const std::exception &) {
            failed = true;
        }
        EXPECT_EQ(failed, k.code.has_value()) << k.what;
        EXPECT_EQ(service.currentStatus().state, k.state) << k.what;
        EXPECT_EQ(service.currentStatus().errorCode, k.code) << k.what;
        // The size of the payload is shown even when the import fails, because all 100 bytes did
        // arrive.
        EXPECT_EQ(service.currentStatus().receivedBytes, 100) << k.what;
        if (!k.code) {
            EXPECT_EQ(service.currentStatus().importedIds, (QStringList{QStringLiteral("id1"), QStringLiteral("id2")}));
            EXPECT_EQ(importedLists, (QList<QStringList>{{QStringLiteral("id1"), QStringLiteral("id2")}}));
        } else {
            EXPECT_TRUE(importedLists.isEmpty()) << k.what;
        }
    }

    // Interruptions count only during a transfer.
    service.resetReceiveToListening();
    // With no offer or transfer in progress the interruption concerns nobody, so the screen stays
    // on listening.
    service.onReceiveInterrupted(QStringLiteral("interrupted"));
    EXPECT_EQ(service.currentStatus().state, NearbyReceiveState::listening);
    // An offer that is still waiting for the user already counts as a transfer, so the same call
    // now ends in an error.
    auto pending = lan->configs[0].onOffer(offer);
    service.onReceiveInterrupted(QStringLiteral("interrupted"));
    EXPECT_EQ(service.currentStatus().state, NearbyReceiveState::error);
    EXPECT_EQ(service.currentStatus().errorCode, std::optional<QString>(QStringLiteral("interrupted")));
    EXPECT_FALSE(test::wait(std::move(pending))) << "an interruption declines the pending decision";

    // Rename restarts the listeners under the same PIN.
    service.resetReceiveToListening();
    EXPECT_TRUE(test::wait(service.refreshAdvertisedName()));
    EXPECT_EQ(lan->stops, 1);
    EXPECT_EQ(lan->configs.size(), 2);
    EXPECT_EQ(lan->configs[1].pin, pin);
    // The lockout is carried over along with the PIN, so a rename does not hand out fresh attempts
    // against the same PIN.
    EXPECT_EQ(lan->configs[1].lockout, lan->configs[0].lockout);

    // Stopping during an offer declines it and ends idle.
    auto lastOffer = lan->configs[1].onOffer(offer);
    test::wait(service.stopReceive());
    EXPECT_FALSE(test::wait(std::move(lastOffer)));
    EXPECT_EQ(service.currentStatus().state, NearbyReceiveState::idle);
    EXPECT_TRUE(service.currentStatus().pin.isEmpty());
    // One stop came from the rename and one from stopReceive(), for each transport.
    EXPECT_EQ(lan->stops, 2);
    EXPECT_EQ(mpc->stops, 2);
    service.resetReceiveToListening();
    EXPECT_EQ(service.currentStatus().state, NearbyReceiveState::idle) << "not receiving: nothing to reset";
}

TEST_F(ServiceFixture, ReceiveWithoutAnyListener) {
    lan->listenFails = true;
    mpc->listenFails = true;
    try {
        test::wait(service.startReceive());
        ADD_FAILURE() << "started with no listener";
    } catch (const StateError &e) {
        // Both transports fail, and the error that comes out belongs to lan, which was registered
        // first.
        EXPECT_EQ(e.message(), QStringLiteral("lan cannot listen"));
    }
    EXPECT_FALSE(service.isReceiving());

    // A second service without transports fails for a different reason and says so with its own
    // message; it shares the identity and trust store of the fixture.
    NearbyTransferService empty;
    empty.identityLoader = service.identityLoader;
    empty.trustStore = trust.get();
    empty.hostName = service.hostName;
    try {
        test::wait(empty.startReceive());
        ADD_FAILURE() << "started with no transport";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("no nearby transport available"));
    }
    EXPECT_FALSE(empty.isReceiving());
    // The next start draws a new PIN, since the failed one was cleared.
    empty.registerTransport(lan);
    lan->listenFails = false;
    test::wait(empty.startReceive());
    EXPECT_TRUE(empty.isReceiving());
    EXPECT_EQ(empty.currentStatus().pin.size(), 6);
    test::wait(empty.stopReceive());
}

namespace {

// A local-network listener as the receive screen runs it: the transfer server on loopback
// under the run's PIN, lockout and callbacks.
class ServerListener final : public TransportListener {
public:
    // Owns the running server, and stopping the listener stops that server.
    explicit ServerListener(std::unique_ptr<NearbyProtocolServer> server) : m_server(std::move(server)) {}
    QCoro::Task<void> stop() override { co_await m_server->stop(); }
    bool broadcastUnavailable() const override { return false; }
    NearbyProtocolServer &server() { return *m_server; }

private:
    std::unique_ptr<NearbyProtocolServer> m_server;
};

// Joins the service to a real protocol server: the run's PIN, lockout, trust store and callbacks
// are passed on unchanged, so requests over the network reach the same service code that the fake
// transports call directly. It only receives; sending and pairing from this side throw.
class ServerTransport final : public NearbyTransport {
public:
    QString id() const override { return QStringLiteral("lan"); }
    bool supportsPairOnly() const override { return true; }
    std::unique_ptr<NearbyPeerScanner> createScanner(const QString &) override { return std::make_unique<FakeScanner>(); }
    QCoro::Task<std::unique_ptr<TransportListener>> startListener(TransportListenerConfig c) override {
        NearbyProtocolServer::Options o;
        o.deviceName = c.deviceName;
        o.platform = c.platform;
        o.identity = c.identity;
        o.lockout = c.lockout;
        o.onOffer = c.onOffer;
        o.onPayload = c.onPayload;
        o.onInterrupted = c.onInterrupted;
        o.onProgress = c.onProgress;
        o.pin = c.pin;
        o.trustStore = c.trustStore;
        o.port = 0;
        o.bind.bindAddress = QStringLiteral("127.0.0.1");
        auto server = std::make_unique<NearbyProtocolServer>(std::move(o));
        co_await server->start();
        // The port is known only after the server has started. It is kept on the transport because
        // the listener goes to the service, out of the test's reach.
        port = server->port();
        co_return std::make_unique<ServerListener>(std::move(server));
    }
    QCoro::Task<NearbySendOutcome> sendTransfer(TransportSendRequest) override {
        throw StateError(QStringLiteral("receive only"));
    }
    QCoro::Task<TrustedDevice> pairOnly(TransportPairRequest) override { throw StateError(QStringLiteral("receive only")); }
    quint16 port = 0;
};

} // namespace

TEST_F(ServiceFixture, ReceiveRunOverTheRealServer) {
    NearbyTransferService receiver;
    // The receiver answers under the fixture's identity, which is why the client below pins that
    // fingerprint.
    receiver.identityLoader = service.identityLoader;
    receiver.trustStore = trust.get();
    receiver.hostName = [] { return QStringLiteral("receiverbox"); };
    auto transport = std::make_shared<ServerTransport>();
    receiver.registerTransport(transport);
    QStringList vault{QStringLiteral("Existing")};
    // In this test a package is a JSON array of titles, and each title becomes a note: "Alpha"
    // joins the vault and yields the id "id-Alpha". Anything else throws before the vault is
    // touched.
    receiver.importPackageBytes = [&vault](QByteArray bytes) -> QCoro::Task<NearbyPackageImport> {
        const std::optional<Json> j = parseJson(bytes);
        if (!j || !j->is_array())
            throw FormatError(QStringLiteral("not a notes package"));
        NearbyPackageImport out;
        for (const Json &t : *j) {
            vault << fromStd(t.get<std::string>());
            out.noteIds << QStringLiteral("id-") + vault.last();
            ++out.imported;
        }
        co_return out;
    };
    // Receiving and importing pass while the test is waiting for the upload's answer, so the
    // states are collected as they are published and checked afterwards.
    QList<NearbyReceiveState> states;
    receiver.status().subscribe([&](const NearbyReceiveStatus &s) { states << s.state; });
    test::wait(receiver.startReceive());
    ASSERT_NE(transport->port, 0);
    const QString pin = receiver.currentStatus().pin;
    const NearbyDeviceIdentity sender = NearbyDeviceIdentity::generate();
    auto client = NearbySecureChannel::createClient(identity.fingerprint());
    // Starts a request and waits for its end. It refers to the client variable and the transport's
    // port instead of copying them, so it follows both when the run is started anew below.
    auto call = [&](QByteArray method, const QString &path, const QByteArray &body,
                    QByteArray type = "application/json; charset=utf-8") {
        return test::finishNearbyRequest(test::beginNearbyRequest(*client, transport->port, std::move(method), path, body, type));
    };
    // The proof is computed from the typed PIN and both fingerprints, the sender's first. The
    // receiver's proof in the answer is verified with the fingerprints in the opposite order.
    auto pairWith = [&](const QString &typed) {
        const Json body{{"sender_cert", toStd(sender.certificatePem())},
                        {"proof", toStd(PairingCrypto::computeProof(typed, sender.fingerprint(), identity.fingerprint()))}};
        return call("POST", QStringLiteral("/v1/pair"), dumpJson(body));
    };

    // The right PIN pairs; the answer proves the receiver knows it too.
    const auto paired = pairWith(pin);
    ASSERT_EQ(paired.status, 200) << paired.body.toStdString() << paired.error.toStdString();
    EXPECT_EQ(paired.json()["name"], "Linux (receiverbox)");
    EXPECT_TRUE(PairingCrypto::verifyProof(pin, fromStd(paired.json()["proof"].get<std::string>()), identity.fingerprint(),
                                           sender.fingerprint()));

    // Offer: the receive screen shows it; the user accepts.
    const QByteArray package = dumpJson(Json::array({"Alpha", "Beta"}));
    // The token from pairing ties the offer to that sender, and the size is taken from the package
    // that will be uploaded.
    const Json offer{{"v", 1},
                     {"session_token", paired.json()["session_token"]},
                     {"sender_name", "Sender"},
                     {"note_titles", Json::array({"Alpha", "Beta"})},
                     {"total_bytes", package.size()}};
    // Only started here, not waited for: the server answers once the offer is resolved, so waiting
    // first would run into the time-out.
    auto pendingOffer = test::beginNearbyRequest(*client, transport->port, "POST", QStringLiteral("/v1/offer"), dumpJson(offer));
    ASSERT_TRUE(test::waitUntil([&] { return receiver.currentStatus().state == NearbyReceiveState::offerPending; },
                                std::chrono::seconds(10)));
    EXPECT_EQ(receiver.currentStatus().offer->senderName, QStringLiteral("Sender"));
    receiver.resolveOffer(true);
    const auto admitted = test::finishNearbyRequest(pendingOffer);
    ASSERT_EQ(admitted.status, 200) << admitted.body.toStdString();
    const QString tid = fromStd(admitted.json()["transfer_id"].get<std::string>());

    const auto uploaded = call("PUT", QStringLiteral("/v1/payload?tid=") + tid, package, "application/octet-stream");
    // The answer already holds the import counts, so the import has finished before the upload is
    // acknowledged.
    ASSERT_EQ(uploaded.status, 200) << uploaded.body.toStdString();
    EXPECT_EQ(uploaded.json(), (Json{{"imported", 2}, {"skipped", 0}}));
    EXPECT_EQ(call("POST", QStringLiteral("/v1/commit"), dumpJson(Json{{"transfer_id", toStd(tid)}})).status, 200);
    EXPECT_EQ(receiver.currentStatus().state, NearbyReceiveState::done);
    EXPECT_EQ(receiver.currentStatus().summary, (std::optional<NearbyImportSummary>(NearbyImportSummary{2, 0})));
    EXPECT_EQ(receiver.currentStatus().importedIds, (QStringList{QStringLiteral("id-Alpha"), QStringLiteral("id-Beta")}));
    EXPECT_EQ(vault, (QStringList{QStringLiteral("Existing"), QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    EXPECT_TRUE(states.contains(NearbyReceiveState::receiving));
    EXPECT_TRUE(states.contains(NearbyReceiveState::importing));

    // A garbage package: "import_failed" to the sender, the error on screen, the vault unchanged.
    receiver.resetReceiveToListening();
    const QByteArray garbage("PK\x03\x04 not a package", 22);
    // Keeps the session token of the first offer, which shows that one pairing serves for more
    // than one transfer in a run.
    Json second = offer;
    second["total_bytes"] = garbage.size();
    auto pendingSecond = test::beginNearbyRequest(*client, transport->port, "POST", QStringLiteral("/v1/offer"), dumpJson(second));
    ASSERT_TRUE(test::waitUntil([&] { return receiver.currentStatus().state == NearbyReceiveState::offerPending; },
                                std::chrono::seconds(10)));
    receiver.resolveOffer(true);
    const QString tid2 = fromStd(test::finishNearbyRequest(pendingSecond).json()["transfer_id"].get<std::string>());
    const auto refused = call("PUT", QStringLiteral("/v1/payload?tid=") + tid2, garbage, "application/octet-stream");
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.code(), "import_failed");
    EXPECT_EQ(receiver.currentStatus().state, NearbyReceiveState::error);
    EXPECT_EQ(receiver.currentStatus().errorCode, std::optional<QString>(QStringLiteral("import_failed")));
    EXPECT_EQ(vault.size(), 3);

    // Three wrong PINs lock this run, whatever comes next.
    const QString wrong = pin == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    EXPECT_EQ(pairWith(wrong).code(), "bad_pin");
    EXPECT_EQ(pairWith(wrong).code(), "bad_pin");
    // The third wrong PIN is itself answered with the lockout, not with bad_pin. After that the
    // right PIN is refused too, so the code no longer tells whether a guess was correct.
    EXPECT_EQ(pairWith(wrong).code(), "pin_locked_out");
    EXPECT_EQ(pairWith(pin).code(), "pin_locked_out");

    // A new run has a new lockout.
    test::wait(receiver.stopReceive());
    EXPECT_EQ(receiver.currentStatus().state, NearbyReceiveState::idle);
    test::wait(receiver.startReceive());
    // The new run has its own server, so a new client is made; it pins the same fingerprint, since
    // the identity did not change.
    client = NearbySecureChannel::createClient(identity.fingerprint());
    const QString newPin = receiver.currentStatus().pin;
    EXPECT_EQ(pairWith(newPin).status, 200);
    test::wait(receiver.stopReceive());
}

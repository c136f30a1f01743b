// Two transfer services on loopback, each with its LAN transport: A finds B through
// discovery, wrong PINs lock B's receive run, B's PIN pairs, B accepts, the notes import into
// B's vault, both sides show the counts, and the next send needs no PIN.
#include "core/nearby/nearby_lan_transport.h"
#include "core/tags/tag_service.h"
#include "import/nearby_package_hooks.h"
#include "services/vault/vault_fixture.h"
#include "support/nearby_loopback_dnssd.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Both services live in one process and share one loopback discovery object and one manual clock
// through their transport options. The documents map feeds the package sources of both sides,
// while both import ops resolve to the single repo, so whatever arrives can be read back from
// repo->index(). SetUp gives each service its transport, identity, trust store, name and package
// hooks; the test body then starts B's receive run, scans from A and sends. test::wait drives each
// task to its end, while B's status changes come in through a subscription.
Json storedDocument(const QString &noteId, const QString &title, const QString &text) {
    const Json block{{"id", "p1"}, {"type", "paragraph"}, {"content", {{"text", toStd(text)}, {"spans", Json::array()}}}};
    return Json{{"format", "qxnote.primary"},
                {"schema_version", 2},
                {"note_id", toStd(noteId)},
                {"meta", {{"title", toStd(title)}, {"created_at", 1000}, {"updated_at", 2000}}},
                {"doc", {{"payload_kind", "blocks_v2_primary"}, {"root", Json::array({"p1"})}, {"blocks", {{"p1", block}}}}},
                {"refs", {{"declared", Json::object()}}}};
}

// Pads n with zeros to twelve digits, the last group of a UUID: 1 ends in 000000000001. QMap sorts
// its keys, so documents.keys() follows n and lines up with the titles written out in send().
QString uuidOf(int n) { return QStringLiteral("7c1a0b5e-3f2d-4a6b-9c8d-%1").arg(n, 12, 10, QLatin1Char('0')); }

class NearbyLanSend : public test::VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = makeRepo({QStringLiteral("pw")}, true);
        test::wait(repo->init(vault));
        TagService::instance().load({}, {});
        opsA.vaultTags = opsB.vaultTags = [] { return &TagService::instance(); };
        for (int i = 1; i <= 3; ++i)
            documents.insert(uuidOf(i), storedDocument(uuidOf(i), QStringLiteral("Note %1").arg(i),
                                                       QStringLiteral("words of note %1").arg(i)));
        LanTransport::Options o;
        o.bind.bindAddress = QStringLiteral("127.0.0.1");
        o.port = 0;
        o.dnsSd = &dnsSd;
        o.clock = &serverClock;
        setUpService(a, o, idA, trustA, QStringLiteral("Laptop A"));
        setUpService(b, o, idB, trustB, QStringLiteral("Desk B"));
        installNearbyPackageHooks(a, sources(), opsA);
        installNearbyPackageHooks(b, sources(), opsB);
    }
    // B stops receiving first, while the repo its import ops fetch still exists. The repo is then
    // released before the base fixture's own teardown.
    void TearDown() override {
        test::wait(b.stopReceive());
        TagService::instance().unload();
        repo.reset();
        VaultTest::TearDown();
    }
    // Each service gets its own transport from the same options. Identity and name are captured by
    // value, but the trust store is kept as a pointer and has to outlive the service.
    void setUpService(NearbyTransferService &s, const LanTransport::Options &o, const NearbyDeviceIdentity &id,
                      NearbyTrustStore &trust, QString name) {
        s.registerTransport(std::make_shared<LanTransport>(o));
        s.identityLoader = [id]() -> QCoro::Task<NearbyDeviceIdentity> { co_return id; };
        s.trustStore = &trust;
        s.deviceNameOverride = [name] { return std::optional<QString>(name); };
    }
    NearbyPackageSources sources() {
        NearbyPackageSources s;
        s.loadDraftJson = [this](QString id) -> QCoro::Task<std::optional<SharedJson>> {
            if (!documents.contains(id))
                co_return std::nullopt;
            co_return SharedJson(documents.value(id));
        };
        s.getMetadata = [this](QString id) -> QCoro::Task<std::optional<IndexRecord>> {
            // Without this check documents.value() would give a null Json for an unknown id, and
            // get<std::string>() on its missing title would throw.
            if (!documents.contains(id))
                co_return std::nullopt;
            IndexRecord r;
            r.id = id;
            r.title = fromStd(documents.value(id)["meta"]["title"].get<std::string>());
            r.created = 1000;
            r.updated = 2000;
            co_return r;
        };
        s.loadMarkdown = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        s.resolveResource = [](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        s.listAttachments = [](QString) -> QCoro::Task<QStringList> { co_return QStringList(); };
        s.vaultName = [] { return QStringLiteral("Laptop vault"); };
        return s;
    }
    // Sorted, so that comparisons do not depend on index order. Duplicates stay in the list, which
    // lets a second copy of a note raise the count.
    QStringList titlesInB() const {
        QStringList out;
        for (const IndexRecord &r : repo->index().items())
            out << r.title;
        out.sort();
        return out;
    }
    // A's send of the notes to `peer`; B's user accepts every offer that reaches it.
    QCoro::Task<NearbySendOutcome> send(std::optional<QString> pin, NearbyPeer peer) {
        return a.send(nullptr, documents.keys(), {QStringLiteral("Note 1"), QStringLiteral("Note 2"), QStringLiteral("Note 3")},
                      {}, {}, {}, {}, std::move(pin), std::move(peer));
    }

    // Members are destroyed in reverse order: the discovery object, the clock and the trust stores
    // come before a and b because the services and their transports are given raw pointers to
    // them.
    test::LoopbackDnsSd dnsSd;
    ManualClock serverClock;
    NearbyDeviceIdentity idA = NearbyDeviceIdentity::generate();
    NearbyDeviceIdentity idB = NearbyDeviceIdentity::generate();
    NearbyTrustStore trustA{dir.filePath(QStringLiteral("a_trust.json"))};
    NearbyTrustStore trustB{dir.filePath(QStringLiteral("b_trust.json"))};
    NearbyTransferService a, b;
    std::unique_ptr<EncryptedRepo> repo; // B's vault
    QMap<QString, Json> documents;       // A's notes
    // The ops ask for the repo through a lambda because it is still null when the fixture is
    // built; SetUp creates it later.
    NotesPackageImportOps opsA{[this] { return repo.get(); }}, opsB{[this] { return repo.get(); }};
};

TEST_F(NearbyLanSend, FindPairAcceptImportThenSendWithoutPin) {
    // B accepts each offer once it is pending.
    int offersSeen = 0;
    // Subscribed before startReceive(), so no status of the run is missed. The counter shows later
    // how many sends got as far as an offer.
    b.status().subscribe([&](const NearbyReceiveStatus &s) {
        if (s.state == NearbyReceiveState::offerPending) {
            ++offersSeen;
            // The answer is posted to the event loop, so resolveOffer() runs after this status
            // callback has returned and not from inside it.
            QTimer::singleShot(0, [this] { b.resolveOffer(true); });
        }
    });
    test::wait(b.startReceive());
    ASSERT_EQ(b.currentStatus().state, NearbyReceiveState::listening);
    const QString pin = b.currentStatus().pin;
    ASSERT_EQ(pin.size(), 6);

    auto scanner = a.createScanner(idA.fingerprintPrefix());
    test::wait(scanner->start());
    ASSERT_TRUE(test::waitUntil([&] { return scanner->peers().value().size() == 1; }));
    NearbyPeer peerB = scanner->peers().value().first();
    EXPECT_EQ(peerB.displayName, QStringLiteral("Desk B"));
    EXPECT_EQ(peerB.transportId, QStringLiteral("lan"));

    // Unpaired and no PIN: a PIN is asked for before anything is sent.
    EXPECT_THROW(test::wait(send(std::nullopt, peerB)), NearbyNeedsPairingException);

    // The wrong PIN must not match by chance: 000000 is used unless B's PIN is just that, in which
    // case 111111 is.
    const QString wrong = pin == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    struct Attempt {
        QString pin;
        const char *code;
        std::int64_t attemptsLeft;
    };
    // Three misses count down 2, 1, 0, and the third already reports the lockout. The fourth try
    // brings the right PIN and is still refused; it carries no count, which shows as -1.
    const Attempt attempts[] = {
        {wrong, "bad_pin", 2}, {wrong, "bad_pin", 1}, {wrong, "pin_locked_out", 0}, {pin, "pin_locked_out", -1}};
    for (const Attempt &t : attempts) {
        serverClock.advance(11'000);
        // Both results start afresh for each try, so a send that does not throw leaves an empty
        // code and fails the check below.
        QString code;
        std::int64_t left = -1;
        try {
            test::wait(send(t.pin, peerB));
        } catch (const NearbyProtocolException &e) {
            code = e.code();
            left = e.attemptsLeft().value_or(-1);
        }
        EXPECT_EQ(code, QString::fromLatin1(t.code)) << t.pin.toStdString();
        EXPECT_EQ(left, t.attemptsLeft) << t.pin.toStdString();
    }
    EXPECT_EQ(offersSeen, 0);
    EXPECT_TRUE(titlesInB().isEmpty());
    EXPECT_TRUE(test::wait(trustA.list()).isEmpty());

    // A new receive run has a new PIN and a fresh lockout.
    test::wait(b.stopReceive());
    test::wait(b.startReceive());
    const QString pin2 = b.currentStatus().pin;
    // The new run's server listens where its new advertisement says (the old one was withdrawn).
    ASSERT_TRUE(test::waitUntil([&] { return scanner->peers().value().size() == 1; }));
    peerB = scanner->peers().value().first();
    serverClock.advance(11'000);
    const NearbySendOutcome first = test::wait(send(pin2, peerB));
    EXPECT_EQ(first.peerName, QStringLiteral("Desk B"));
    EXPECT_EQ(first.summary, (NearbyImportSummary{3, 0}));
    EXPECT_EQ(offersSeen, 1);
    // A's send can return before B's status has moved on, so B's final state is awaited rather
    // than read at once.
    ASSERT_TRUE(test::waitUntil([&] { return b.currentStatus().state == NearbyReceiveState::done; }, std::chrono::seconds(10)));
    ASSERT_TRUE(b.currentStatus().summary);
    EXPECT_EQ(*b.currentStatus().summary, (NearbyImportSummary{3, 0}));
    EXPECT_EQ(b.currentStatus().importedIds.size(), 3);
    EXPECT_EQ(titlesInB(), (QStringList{QStringLiteral("Note 1"), QStringLiteral("Note 2"), QStringLiteral("Note 3")}));
    const QList<TrustedDevice> pairedOnA = test::wait(trustA.list());
    ASSERT_EQ(pairedOnA.size(), 1);
    // Pairing is mutual: A stored B's fingerprint and B stored A's, which is what lets the next
    // send go without a PIN.
    EXPECT_EQ(pairedOnA[0].fingerprint, idB.fingerprint());
    EXPECT_TRUE(test::wait(trustB.find(idA.fingerprint())));

    // The next send needs no PIN: the paired device signs B's challenge.
    b.resetReceiveToListening();
    serverClock.advance(11'000);
    QStringList phases;
    const NearbySendOutcome second = test::wait(
        a.send(nullptr, {uuidOf(1)}, {QStringLiteral("Note 1")}, {}, [&](NearbySendPhase p) { phases << nearbySendPhaseName(p); },
               {}, {}, std::nullopt, peerB));
    EXPECT_EQ(second.summary.imported, 1);
    EXPECT_EQ(offersSeen, 2);
    EXPECT_EQ(phases, (QStringList{QStringLiteral("rendering"), QStringLiteral("connecting"),
                                   QStringLiteral("waitingConfirmation"), QStringLiteral("uploading"), QStringLiteral("done")}));
    // Note 1 comes in again as a further copy instead of replacing the first, so 3 + 1 titles are
    // expected.
    EXPECT_EQ(titlesInB().size(), 4);
    EXPECT_TRUE(test::wait(trustA.find(idB.fingerprint()))->lastSeenAt);
    scanner->dispose();
}

} // namespace
} // namespace zd

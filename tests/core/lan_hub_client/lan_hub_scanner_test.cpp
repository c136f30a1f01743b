// Hub discovery over an in-process DNS-SD: only hubs of paired devices are listed (named
// as paired, else as advertised, sorted by name), the others counted, this device's own
// advertisement left out.
#include "core/lan_hub_client/lan_hub_scanner.h"
#include "core/nearby/nearby_trust_store.h"

#include "support/nearby_loopback_dnssd.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;
using namespace zd::sync;

namespace {

// The name is assigned again after paired(), so the stored record holds exactly the text passed
// in, even an empty one. The fallback to the advertised name is tested through such a record.
TrustedDevice scannerPaired(const QString &fingerprint, const QString &name) {
    TrustedDevice d = TrustedDevice::paired(fingerprint, QStringLiteral("PEM"), name, QStringLiteral("linux"),
                                            QDateTime::currentDateTime());
    d.name = name; // an empty stored name stays empty
    return d;
}

} // namespace

TEST(LanHubScanner, ListsPairedHubsByNameAndCountsTheOthers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NearbyTrustStore trust(dir.filePath(QStringLiteral("trust.json")));
    // 16 + 48 characters make a full fingerprint of 64. The first 16 differ between the three
    // devices, as an advertisement carries only that prefix and the scanner has to match by it.
    const QString zulu = QStringLiteral("1111111111111111") + QString(48, QLatin1Char('a'));
    const QString alpha = QStringLiteral("2222222222222222") + QString(48, QLatin1Char('b'));
    const QString nameless = QStringLiteral("3333333333333333") + QString(48, QLatin1Char('c'));
    test::wait(trust.add(scannerPaired(zulu, QStringLiteral("Zulu desk"))));
    test::wait(trust.add(scannerPaired(alpha, QStringLiteral("alpha laptop"))));
    test::wait(trust.add(scannerPaired(nameless, QString())));

    test::LoopbackDnsSd dnsSd;
    ManualClock clock;
    // Holds the broadcasts so that they stay up during the scan. Declared after the DNS-SD and the
    // clock they point to, and so destroyed before them.
    std::vector<std::unique_ptr<NearbyBroadcast>> ads;
    const auto advertise = [&](const QString &name, const QString &prefix, quint16 port) {
        ads.push_back(std::make_unique<NearbyBroadcast>(&dnsSd, &clock));
        test::wait(ads.back()->start(name, prefix, port, QStringLiteral("sync")));
    };
    // Three advertisements belong to paired devices and must be listed. Of the other four, only
    // the two strangers count as unpaired: "me" carries the scanner's own prefix and "plain
    // nearby" is not of the "sync" kind.
    advertise(QStringLiteral("zulu-adv"), zulu.left(16), 47001);
    advertise(QStringLiteral("alpha-adv"), alpha.left(16), 47002);
    advertise(QStringLiteral("Advertised name"), nameless.left(16), 47003);
    advertise(QStringLiteral("stranger 1"), QStringLiteral("9999999999999999"), 47004);
    advertise(QStringLiteral("stranger 2"), QStringLiteral("8888888888888888"), 47005);
    advertise(QStringLiteral("me"), QStringLiteral("ownownownownown0"), 47006);
    ads.push_back(std::make_unique<NearbyBroadcast>(&dnsSd, &clock)); // nearby transfer, no hub
    test::wait(ads.back()->start(QStringLiteral("plain nearby"), QStringLiteral("7777777777777777"), 47008,
                                 QStringLiteral("nearby")));

    LanHubScanner scanner(QStringLiteral("ownownownownown0"), &trust, &dnsSd);
    test::wait(scanner.start());
    // Advertisements are picked up after start() returns, so the test waits for them. It must stop
    // here on failure, because hubs[1] is read below.
    ASSERT_TRUE(test::waitUntil([&] { return scanner.hubs().value().size() == 3; }));
    const QList<LanHubCandidate> hubs = scanner.hubs().value();
    QStringList names;
    for (const LanHubCandidate &c : hubs)
        names << c.name;
    // By character code "A" is 65, "Z" is 90 and "a" is 97, so "Zulu desk" comes before "alpha
    // laptop". A sort that ignores case would swap them.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Advertised name"), QStringLiteral("Zulu desk"), QStringLiteral("alpha laptop")}))
        << "plain character-code order: capitals first";
    // The full fingerprint can only come from the trust store, since the advertisement held its
    // first 16 characters.
    EXPECT_EQ(hubs[1].fingerprint, zulu);
    EXPECT_EQ(hubs[1].host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(hubs[1].port, 47001);
    EXPECT_EQ(scanner.unpairedCount().value(), 2);

    // Disposing must empty the list and leave no observer attached to it.
    scanner.dispose();
    EXPECT_TRUE(scanner.hubs().value().isEmpty());
    EXPECT_EQ(scanner.hubs().observerCount(), 0u);
}

TEST(LanHubScanner, TwoUnpairedHubsGiveNoCandidates) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NearbyTrustStore trust(dir.filePath(QStringLiteral("trust.json")));
    test::LoopbackDnsSd dnsSd;
    ManualClock clock;
    NearbyBroadcast a(&dnsSd, &clock);
    NearbyBroadcast b(&dnsSd, &clock);
    test::wait(a.start(QStringLiteral("a"), QStringLiteral("aaaaaaaaaaaaaaaa"), 1, QStringLiteral("sync")));
    test::wait(b.start(QStringLiteral("b"), QStringLiteral("bbbbbbbbbbbbbbbb"), 2, QStringLiteral("sync")));
    LanHubScanner scanner(QStringLiteral("ownownownownown0"), &trust, &dnsSd);
    test::wait(scanner.start());
    // Waits on the count and not on the empty list, which would also be empty before the scanner
    // had seen anything.
    ASSERT_TRUE(test::waitUntil([&] { return scanner.unpairedCount().value() == 2; }));
    EXPECT_TRUE(scanner.hubs().value().isEmpty());
}

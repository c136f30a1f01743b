// Discovery over a scripted DNS-SD: what the broadcast advertises and how long it waits for
// the system, and which services the scanner lists.
#include "core/nearby/nearby_discovery.h"

#include "support/qcoro_wait.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// A DNS-SD whose events the test sends by hand.
struct ScriptedDnsSd final : NearbyDnsSd {
    struct Browse final : NearbyDnsSdBrowse {
        ScriptedDnsSd *owner;
        explicit Browse(ScriptedDnsSd *o) : owner(o) {}
        void start(std::function<void(const NearbyDnsSdEvent &)> onEvent) override {
            if (owner->browseFails)
                throw ZdError(QStringLiteral("no daemon"));
            owner->deliver = std::move(onEvent);
            ++owner->browses;
        }
        void resolve(const NearbyServiceRecord &service) override { owner->resolveRequests << service.instanceName; }
        void stop() override {
            owner->deliver = nullptr;
            ++owner->browseStops;
        }
    };
    struct Advertiser final : NearbyDnsSdAdvertiser {
        ScriptedDnsSd *owner;
        explicit Advertiser(ScriptedDnsSd *o) : owner(o) {}
        void start(const NearbyAdvertisement &ad, std::function<void(const std::optional<QString> &)> onEvent) override {
            owner->advertised << ad;
            owner->confirm = std::move(onEvent);
        }
        void stop() override { ++owner->advertiserStops; }
    };
    std::unique_ptr<NearbyDnsSdBrowse> createBrowse(const QString &type) override {
        browseTypes << type;
        return std::make_unique<Browse>(this);
    }
    std::unique_ptr<NearbyDnsSdAdvertiser> createAdvertiser() override { return std::make_unique<Advertiser>(this); }

    void send(NearbyDnsSdEventKind kind, NearbyServiceRecord service) {
        ASSERT_TRUE(deliver) << "no browse running";
        deliver(NearbyDnsSdEvent{kind, std::move(service)});
    }

    bool browseFails = false;
    int browses = 0, browseStops = 0, advertiserStops = 0;
    QStringList browseTypes, resolveRequests;
    QList<NearbyAdvertisement> advertised;
    std::function<void(const NearbyDnsSdEvent &)> deliver;
    std::function<void(const std::optional<QString> &)> confirm;
};

NearbyServiceRecord service(const QString &instance, NearbyTxtRecord txt, QStringList addresses = {QStringLiteral("192.168.1.20")},
                            QString host = QStringLiteral("box.local")) {
    NearbyServiceRecord r;
    r.instanceName = instance;
    r.type = QString::fromLatin1(kNearbyServiceType);
    r.addresses = std::move(addresses);
    r.hostName = std::move(host);
    r.port = 47832;
    r.txt = std::move(txt);
    return r;
}

NearbyTxtRecord txt(const char *fp, const char *st = "nearby", const char *nm = "Desk", const char *pf = "linux") {
    NearbyTxtRecord t;
    if (nm)
        t.append({QStringLiteral("nm"), QString::fromLatin1(nm)});
    if (pf)
        t.append({QStringLiteral("pf"), QString::fromLatin1(pf)});
    if (fp)
        t.append({QStringLiteral("fp"), QString::fromLatin1(fp)});
    if (st)
        t.append({QStringLiteral("st"), QString::fromLatin1(st)});
    return t;
}

QStringList listed(NearbyScanner &s) {
    QStringList out;
    for (const NearbyDevice &d : s.devices().value())
        out << d.name + QLatin1Char('|') + d.platform + QLatin1Char('|') + d.fingerprint + QLatin1Char('|') + d.host +
                   QLatin1Char(':') + QString::number(d.port);
    return out;
}

} // namespace

TEST(NearbyDiscovery, AdvertisementFormat) {
    EXPECT_EQ(nearbyInstanceName(QStringLiteral("nearby"), QStringLiteral("0123456789abcdef")),
              QStringLiteral("Daveruz-0123456789abcdef"));
    EXPECT_EQ(nearbyInstanceName(QStringLiteral("sync"), QStringLiteral("0123456789abcdef")),
              QStringLiteral("Daveruz-sync-0123456789abcdef"));
    const NearbyTxtRecord t = nearbyTxtRecord(QStringLiteral("Desk"), QStringLiteral("linux"), QStringLiteral("0123"),
                                              QStringLiteral("nearby"));
    const NearbyTxtRecord expected{{QStringLiteral("v"), QStringLiteral("1")},
                                   {QStringLiteral("nm"), QStringLiteral("Desk")},
                                   {QStringLiteral("pf"), QStringLiteral("linux")},
                                   {QStringLiteral("fp"), QStringLiteral("0123")},
                                   {QStringLiteral("st"), QStringLiteral("nearby")}};
    EXPECT_EQ(t, expected);
    // A long name is cut one character at a time until "nm=" + name fits 511 bytes.
    const QString longName = QString(300, QChar(0x00e9)); // two bytes each
    const QString cut = nearbyTxtRecord(longName, QStringLiteral("linux"), QStringLiteral("0"), QStringLiteral("nearby"))[1].second;
    EXPECT_EQ(cut.size(), 254);
    EXPECT_LE((QStringLiteral("nm=") + cut).toUtf8().size(), 511);
    EXPECT_GT((QStringLiteral("nm=") + cut + QChar(0x00e9)).toUtf8().size(), 511);
}

TEST(NearbyDiscovery, BroadcastWaitsForTheSystemAtMostTenSeconds) {
    ScriptedDnsSd dnsSd;
    ManualClock clock;
    NearbyBroadcast broadcast(&dnsSd, &clock);
    auto started = broadcast.start(QStringLiteral("Desk"), QStringLiteral("0123456789abcdef"), 40000);
    ASSERT_EQ(dnsSd.advertised.size(), 1);
    EXPECT_EQ(dnsSd.advertised[0].instanceName, QStringLiteral("Daveruz-0123456789abcdef"));
    EXPECT_EQ(dnsSd.advertised[0].port, 40000);
    EXPECT_EQ(dnsSd.advertised[0].txt[2].second, QStringLiteral("linux"));
    auto again = broadcast.start(QStringLiteral("Desk"), QStringLiteral("0123456789abcdef"), 40000);
    test::wait(std::move(again));
    EXPECT_EQ(dnsSd.advertised.size(), 1) << "a second start advertises once";
    dnsSd.confirm(std::nullopt);
    test::wait(std::move(started));
    EXPECT_TRUE(broadcast.isAdvertising());
    EXPECT_EQ(clock.pendingTimers(), 0);
    test::wait(broadcast.stop());
    EXPECT_FALSE(broadcast.isAdvertising());
    EXPECT_EQ(dnsSd.advertiserStops, 1);

    // Not confirmed in time, or refused: the caller hears it and nothing stays advertised.
    auto slow = broadcast.start(QStringLiteral("Desk"), QStringLiteral("0123456789abcdef"), 40000, QStringLiteral("sync"));
    EXPECT_EQ(dnsSd.advertised.last().instanceName, QStringLiteral("Daveruz-sync-0123456789abcdef"));
    clock.advance(9'999);
    EXPECT_TRUE(broadcast.isAdvertising());
    clock.advance(1);
    EXPECT_THROW(test::wait(std::move(slow)), ZdError);
    EXPECT_FALSE(broadcast.isAdvertising());
    EXPECT_EQ(dnsSd.advertiserStops, 2);
    auto refused = broadcast.start(QStringLiteral("Desk"), QStringLiteral("0123456789abcdef"), 40000);
    dnsSd.confirm(QStringLiteral("name collision"));
    EXPECT_THROW(test::wait(std::move(refused)), ZdError);
    EXPECT_FALSE(broadcast.isAdvertising());
    EXPECT_EQ(dnsSd.advertised.size(), 3) << "a later start tries afresh";
}

TEST(NearbyDiscovery, ScannerListsResolvedPeersOfItsSubtypeOnly) {
    ScriptedDnsSd dnsSd;
    NearbyScanner scanner(QStringLiteral("ownownownownown0"), QStringLiteral("nearby"), &dnsSd);
    int publications = 0;
    scanner.devices().subscribe([&](const QList<NearbyDevice> &) { ++publications; });
    test::wait(scanner.start());
    test::wait(scanner.start());
    EXPECT_EQ(dnsSd.browses, 1);
    EXPECT_EQ(dnsSd.browseTypes, QStringList{QStringLiteral("_daveruznotes._tcp")});

    dnsSd.send(NearbyDnsSdEventKind::found, service(QStringLiteral("Daveruz-a"), {}));
    EXPECT_EQ(dnsSd.resolveRequests, QStringList{QStringLiteral("Daveruz-a")});
    EXPECT_TRUE(listed(scanner).isEmpty()) << "found but not resolved";
    EXPECT_EQ(publications, 0);

    struct Case {
        const char *what;
        NearbyServiceRecord record;
        bool listedAfter;
    };
    const Case ignored[] = {
        {"a hub", service(QStringLiteral("Daveruz-sync-b"), txt("bbbb", "sync")), false},
        {"no subtype", service(QStringLiteral("Daveruz-c"), txt("cccc", nullptr)), false},
        {"no fingerprint", service(QStringLiteral("Daveruz-d"), txt(nullptr)), false},
        {"empty fingerprint", service(QStringLiteral("Daveruz-e"), txt("")), false},
        {"this device", service(QStringLiteral("Daveruz-own"), txt("ownownownownown0")), false},
        {"no address, no host", service(QStringLiteral("Daveruz-f"), txt("ffff"), {}, QString()), false},
    };
    for (const Case &k : ignored) {
        dnsSd.send(NearbyDnsSdEventKind::resolved, k.record);
        EXPECT_TRUE(listed(scanner).isEmpty()) << k.what;
    }
    EXPECT_EQ(publications, 0);

    dnsSd.send(NearbyDnsSdEventKind::resolved, service(QStringLiteral("Daveruz-a"), txt("aaaa")));
    dnsSd.send(NearbyDnsSdEventKind::resolved,
               service(QStringLiteral("Daveruz-g"), txt("gggg", "nearby", nullptr, nullptr), {}, QStringLiteral("g.local")));
    EXPECT_EQ(listed(scanner), (QStringList{QStringLiteral("Desk|linux|aaaa|192.168.1.20:47832"),
                                            QStringLiteral("Daveruz-g|unknown|gggg|g.local:47832")}));
    // A new address for a listed instance replaces it in place.
    dnsSd.send(NearbyDnsSdEventKind::updated,
               service(QStringLiteral("Daveruz-a"), txt("aaaa"), {QStringLiteral("192.168.1.99")}));
    EXPECT_EQ(listed(scanner).value(0), QStringLiteral("Desk|linux|aaaa|192.168.1.99:47832"));
    const int before = publications;
    dnsSd.send(NearbyDnsSdEventKind::lost, service(QStringLiteral("Daveruz-unknown"), {}));
    EXPECT_EQ(publications, before) << "losing an unlisted instance publishes nothing";
    dnsSd.send(NearbyDnsSdEventKind::lost, service(QStringLiteral("Daveruz-a"), {}));
    EXPECT_EQ(listed(scanner), QStringList{QStringLiteral("Daveruz-g|unknown|gggg|g.local:47832")});

    test::wait(scanner.stop());
    EXPECT_TRUE(listed(scanner).isEmpty());
    EXPECT_EQ(dnsSd.browseStops, 1);
    const int afterStop = publications;
    test::wait(scanner.start());
    dnsSd.send(NearbyDnsSdEventKind::resolved, service(QStringLiteral("Daveruz-h"), txt("hhhh")));
    EXPECT_EQ(publications, afterStop + 1);
    scanner.dispose();
    EXPECT_EQ(scanner.devices().observerCount(), 0u);
    EXPECT_FALSE(dnsSd.deliver) << "dispose stops browsing";
}

TEST(NearbyDiscovery, AScanThatCannotStartIsResetAndRaises) {
    ScriptedDnsSd dnsSd;
    dnsSd.browseFails = true;
    NearbyScanner scanner(QStringLiteral("own"), QStringLiteral("sync"), &dnsSd);
    int publications = 0;
    scanner.devices().subscribe([&](const QList<NearbyDevice> &d) {
        ++publications;
        EXPECT_TRUE(d.isEmpty());
    });
    EXPECT_THROW(test::wait(scanner.start()), ZdError);
    EXPECT_FALSE(scanner.isBrowsing());
    EXPECT_EQ(publications, 1) << "the reset publishes the empty list";
}

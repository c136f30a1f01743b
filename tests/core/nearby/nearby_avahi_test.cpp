// Discovery through a real Avahi daemon (started beside the test by run_with_avahi.sh, in a
// network namespace of its own): one device advertises, another finds it, and the device
// never lists itself.
#include "core/nearby/nearby_discovery.h"
#include "core/nearby/nearby_secure_channel.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace zd;

TEST(NearbyAvahi, AdvertisedDeviceIsFoundByOthersAndLostWhenWithdrawn) {
    const QString own = QStringLiteral("0123456789abcdef");
    const QString other = QStringLiteral("fedcba9876543210");
    NearbyBroadcast broadcast;
    test::wait(broadcast.start(QStringLiteral("Desk in the hall"), own, 47999), std::chrono::seconds(15));
    ASSERT_TRUE(broadcast.isAdvertising());

    NearbyBroadcast hub;
    test::wait(hub.start(QStringLiteral("Hub"), own, 47998, QStringLiteral("sync")), std::chrono::seconds(15));

    NearbyScanner peer(other);
    test::wait(peer.start());
    ASSERT_TRUE(test::waitUntil([&] { return !peer.devices().value().isEmpty(); }, std::chrono::seconds(15)));
    const NearbyDevice found = peer.devices().value().first();
    EXPECT_EQ(found.name, QStringLiteral("Desk in the hall"));
    EXPECT_EQ(found.platform, QStringLiteral("linux"));
    EXPECT_EQ(found.fingerprint, own);
    EXPECT_EQ(found.port, 47999) << "the hub's service is not a nearby device";
    EXPECT_TRUE(isPrivateLanAddressText(found.host)) << found.host.toStdString();

    NearbyScanner hubs(other, QStringLiteral("sync"));
    test::wait(hubs.start());
    ASSERT_TRUE(test::waitUntil([&] { return !hubs.devices().value().isEmpty(); }, std::chrono::seconds(15)));
    EXPECT_EQ(hubs.devices().value().first().port, 47998);

    NearbyScanner self(own);
    test::wait(self.start());
    // Both advertisements reach every browser; give this one the time the other needed.
    QElapsedTimer settle;
    settle.start();
    test::waitUntil([&] { return settle.elapsed() > 1500; }, std::chrono::seconds(5));
    EXPECT_TRUE(self.devices().value().isEmpty()) << "a device does not list itself";

    test::wait(broadcast.stop());
    EXPECT_TRUE(test::waitUntil([&] { return peer.devices().value().isEmpty(); }, std::chrono::seconds(15)));
    peer.dispose();
    hubs.dispose();
    self.dispose();
    test::wait(hub.stop());
}

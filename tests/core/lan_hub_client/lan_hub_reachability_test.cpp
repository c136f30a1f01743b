// Telling an offline hub from a device that left the hub's network, the address checks it
// rests on, which failures mean "unreachable", and the hub join entry mode.
#include "core/lan_hub_client/lan_hub_reachability.h"
#include "core/settings/app_settings.h"
#include "core/sync/sync_account.h"
#include "core/sync/sync_errors.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::sync;

TEST(LanHubReachability, ClassifiesByTheHubsSubnet) {
    struct Case {
        QString hub;
        QStringList local;
        LanHubUnreachableKind expected;
    };
    // Two addresses share a subnet when their first three parts agree, and one matching local
    // address is enough to call the hub offline. With no usable local address the device counts as
    // off the network; "fe80::1" and "bad" are passed over. A hub address without an IPv4 subnet,
    // such as a name or "fd00::5", can't be compared and yields hubOffline whatever the local
    // addresses are.
    const std::vector<Case> cases = {
        {QStringLiteral("192.168.1.20"), {QStringLiteral("192.168.1.7")}, LanHubUnreachableKind::hubOffline},
        {QStringLiteral("192.168.1.20"), {QStringLiteral("10.0.0.2"), QStringLiteral("192.168.1.7")},
         LanHubUnreachableKind::hubOffline},
        {QStringLiteral("192.168.1.20"), {QStringLiteral("192.168.2.7")}, LanHubUnreachableKind::offNetwork},
        {QStringLiteral("192.168.1.20"), {}, LanHubUnreachableKind::offNetwork},
        {QStringLiteral("192.168.1.20"), {QStringLiteral("fe80::1"), QStringLiteral("bad")}, LanHubUnreachableKind::offNetwork},
        {QStringLiteral("hub.local"), {QStringLiteral("192.168.1.7")}, LanHubUnreachableKind::hubOffline},
        {QStringLiteral("fd00::5"), {}, LanHubUnreachableKind::hubOffline},
    };
    for (const Case &c : cases)
        EXPECT_EQ(classifyLanHubUnreachable(c.hub, c.local), c.expected) << c.hub.toStdString();
}

TEST(LanHubReachability, SubnetKeyNeedsFourPartsOfZeroTo255) {
    EXPECT_EQ(lanSubnetKey(QStringLiteral("192.168.1.20")), std::optional<QString>(QStringLiteral("192.168.1")));
    EXPECT_EQ(lanSubnetKey(QStringLiteral("0.0.0.0")), std::optional<QString>(QStringLiteral("0.0.0")));
    for (const QString &bad : {QStringLiteral("192.168.1"), QStringLiteral("192.168.1.256"), QStringLiteral("a.b.c.d"),
                              QStringLiteral("1.2.3.4.5"), QString()})
        EXPECT_FALSE(lanSubnetKey(bad)) << bad.toStdString();
}

TEST(LanHubReachability, PrivateIpv4Ranges) {
    // The 172 block runs from 172.16 to 172.31, so 172.15 and 172.32 test both edges, and 192.169
    // lies just outside 192.168. Link-local 169.254 counts as private, while loopback does not.
    // Text that is no complete IPv4 address is false, not an error.
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("10.1.2.3"), true},     {QStringLiteral("172.16.0.1"), true},  {QStringLiteral("172.31.9.9"), true},
        {QStringLiteral("172.15.0.1"), false},  {QStringLiteral("172.32.0.1"), false}, {QStringLiteral("192.168.0.1"), true},
        {QStringLiteral("192.169.0.1"), false}, {QStringLiteral("169.254.3.4"), true}, {QStringLiteral("8.8.8.8"), false},
        {QStringLiteral("192.168.1"), false},   {QStringLiteral("x.168.1.1"), false},  {QStringLiteral("127.0.0.1"), false},
    };
    for (const auto &[address, expected] : cases)
        EXPECT_EQ(isPrivateIpv4(address), expected) << address.toStdString();
}

TEST(LanHubReachability, OnlyConnectionFailuresMeanUnreachable) {
    EXPECT_TRUE(isLanHubUnreachableError(SocketError(QStringLiteral("connection refused"))));
    EXPECT_TRUE(isLanHubUnreachableError(TimeoutError(QStringLiteral("no answer"), std::chrono::milliseconds(30000))));
    // A refused target is an HttpError like the 500 below, so the type alone can't decide: the
    // message makes the difference. Here no connection was made, whereas a 500 is an answer from a
    // hub that was reached.
    EXPECT_TRUE(isLanHubUnreachableError(HttpError(QStringLiteral("LAN hub target rejected (not a private LAN IP): x"))));
    EXPECT_FALSE(isLanHubUnreachableError(HttpError(QStringLiteral("GET index => 500"))));
    // A wrong fingerprint means that some host did answer, so telling the user that the hub is
    // unreachable would mislead.
    EXPECT_FALSE(isLanHubUnreachableError(AuthRequired(QStringLiteral("LAN hub fingerprint mismatch"))));
    EXPECT_FALSE(isLanHubUnreachableError(StateError(QStringLiteral("LAN hub: Client is closed"))));
    // An empty exception_ptr holds no error. It must be ruled out before any rethrow, since
    // std::rethrow_exception requires a non-null pointer.
    EXPECT_FALSE(isLanHubUnreachableError(std::exception_ptr()));
}

TEST(LanHubJoinEntry, NetworkWhenTheClientIsReadyElseTheOwnRepository) {
    struct Case {
        const char *what;
        std::optional<QString> fingerprint, host;
        std::optional<int> port;
        std::optional<QString> repo;
        bool serving;
        HubJoinEntryMode expected;
    };
    const QString fp(64, QLatin1Char('a'));
    // The network mode needs a fingerprint, a host and a port that are all usable. Port 0 or a
    // host of blanks spoils it, and the choice falls to the device's own repository. That in turn
    // needs serving switched on and a path that isn't blank; failing either, the mode is none.
    const std::vector<Case> cases = {
        {"ready", fp, QStringLiteral("192.168.1.2"), 47833, std::nullopt, false, HubJoinEntryMode::network},
        {"port 0, serving", fp, QStringLiteral("192.168.1.2"), 0, QStringLiteral("/srv/hub"), true, HubJoinEntryMode::localRepo},
        {"blank host, serving", fp, QStringLiteral("  "), 47833, QStringLiteral("/srv/hub"), true, HubJoinEntryMode::localRepo},
        {"serving off", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("/srv/hub"), false, HubJoinEntryMode::none},
        {"serving, blank repo", std::nullopt, std::nullopt, std::nullopt, QStringLiteral(" "), true, HubJoinEntryMode::none},
    };
    for (const Case &c : cases) {
        // Fresh settings for each case, so no field carries over from the one before.
        AppSettings s;
        s.lanHubFingerprint = c.fingerprint;
        s.lanHubHost = c.host;
        s.lanHubPort = c.port;
        s.lanHubRepoPath = c.repo;
        s.lanHubServeEnabled = c.serving;
        EXPECT_EQ(decideHubJoinEntryMode(s), c.expected) << c.what;
    }
}

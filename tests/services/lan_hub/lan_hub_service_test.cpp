// The LAN hub service: settings in, a running hub (or a stated failure) out, with the
// repository folder's checks and lock, the announcement, and the path checks that keep the
// hub folder and the open vault apart.
#include "services/lan_hub/lan_hub_service.h"

#include "../../core/lan_hub/lan_hub_test_support.h"

#include "core/nearby/nearby_device_name.h"
#include "core/nearby/nearby_discovery.h"
#include "core/nearby/nearby_trust_store.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace zd;

namespace {

// Announcements confirmed (or refused) on the next turn of the event loop.
struct FakeDnsSd final : NearbyDnsSd {
    // Keeps a plain pointer to the fake that made it, so the FakeDnsSd must outlive its
    // advertisers.
    struct Advertiser final : NearbyDnsSdAdvertiser {
        FakeDnsSd *owner;
        explicit Advertiser(FakeDnsSd *o) : owner(o) {}
        void start(const NearbyAdvertisement &ad, std::function<void(const std::optional<QString> &)> onEvent) override {
            // Recorded before the outcome is known, so refused announcements count in the list
            // too.
            owner->advertised << ad;
            const std::optional<QString> error =
                owner->fails ? std::optional<QString>(QStringLiteral("daemon not running")) : std::nullopt;
            // The callback and the error are captured by value, so the timer does not touch this
            // advertiser, which may be gone by the time it fires. A nullopt means the announcement
            // was confirmed.
            QTimer::singleShot(0, [onEvent, error] { onEvent(error); });
        }
        void stop() override { ++owner->stops; }
    };
    std::unique_ptr<NearbyDnsSdBrowse> createBrowse(const QString &) override { return nullptr; }
    std::unique_ptr<NearbyDnsSdAdvertiser> createAdvertiser() override { return std::make_unique<Advertiser>(this); }
    bool fails = false;
    // Counted over all advertisers of this fake, which lets a test see that an earlier
    // announcement was withdrawn.
    int stops = 0;
    QList<NearbyAdvertisement> advertised;
};

// Shared state for the service tests. The services made here point into this object, so they must
// be locals of the test body, which are destroyed before the members. Tests steer a service by
// changing the members: the providers read them when called, so a change made after makeService()
// still takes effect.
struct ServiceFixture : ::testing::Test {
    QTemporaryDir dir;
    NearbyDeviceIdentity hub = NearbyDeviceIdentity::generate();
    NearbyDeviceIdentity phone = NearbyDeviceIdentity::generate();
    std::unique_ptr<NearbyTrustStore> trust;
    FakeDnsSd dnsSd;
    std::optional<QString> address = QStringLiteral("127.0.0.1");
    // Left empty, the loader hands out the hub identity; a test sets it to make loading fail.
    std::function<QCoro::Task<NearbyDeviceIdentity>()> identityLoader;
    std::optional<QString> openVault;
    // Lets a test prove that a start was refused before the identity was asked for.
    int identityLoads = 0;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        trust = std::make_unique<NearbyTrustStore>(dir.filePath(QStringLiteral("nearby_trust.json")));
        // The phone is put in the trust store so that its logins are accepted. The store's file
        // also serves as the path that exists but is not a folder in StartFailures.
        test::wait(trust->add(TrustedDevice::paired(phone.fingerprint(), phone.certificatePem(), QStringLiteral("Phone"),
                                                    QStringLiteral("linux"), QDateTime::currentDateTime())));
        openVault = dir.filePath(QStringLiteral("vault"));
        // Created on disk, so the path checks compare against a vault folder that exists.
        QDir().mkpath(*openVault);
    }

    std::unique_ptr<LanHubService> makeService() {
        LanHubService::Options o;
        o.trustStore = trust.get();
        o.dnsSd = &dnsSd;
        o.port = 0; // the system picks one; users always get 47833
        o.addressProvider = [this] { return address; };
        o.identityLoader = [this]() -> QCoro::Task<NearbyDeviceIdentity> {
            // Counted before the choice below, so loads that end in an exception are included.
            ++identityLoads;
            if (identityLoader) {
                QCoro::Task<NearbyDeviceIdentity> t = identityLoader();
                co_return co_await std::move(t);
            }
            const NearbyDeviceIdentity copy = hub; // co_return of a member would move it out
            co_return copy;
        };
        o.hostName = [] { return QStringLiteral("deskbox"); };
        auto service = std::make_unique<LanHubService>(std::move(o));
        service->setVaultPathProvider([this] { return openVault; });
        return service;
    }
    QString repo(const QString &name = QStringLiteral("hub")) const { return dir.filePath(name); }
    static AppSettings serving(const QString &path, const QString &name = QString(), bool enabled = true) {
        AppSettings s;
        s.lanHubServeEnabled = enabled;
        s.lanHubRepoPath = path;
        s.nearbyDeviceName = name;
        return s;
    }
};

// Follows one hub through its life: applied settings bring up the server, the lock and the
// announcement, a paired client writes to it, and switching the setting off takes everything down
// again.
TEST_F(ServiceFixture, ServesAndAnnouncesTheHub) {
    auto service = makeService();
    std::vector<LanHubStatus> seen;
    service->status().subscribe([&](const LanHubStatus &s) { seen.push_back(s); });
    // The padded name checks trimming: the announcement below is expected to carry "Desk" without
    // the spaces.
    test::wait(service->applySettings(serving(repo(), QStringLiteral("  Desk  "))));
    ASSERT_TRUE(service->isRunning());
    const LanHubStatus status = service->status().value();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.advertise, LanHubAdvertiseState::advertising);
    EXPECT_EQ(status.address, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(status.port);
    EXPECT_NE(*status.port, 0);
    EXPECT_EQ(status.fingerprint, hub.fingerprint());
    EXPECT_EQ(status.failure, std::nullopt);
    EXPECT_EQ(service->servingRepoPath(), repo());
    // The lock file stays for as long as the hub runs, while the file used to test writing must be
    // gone once the start has finished.
    EXPECT_TRUE(QFile::exists(repo() + "/.daveruz_hub.lock"));
    EXPECT_FALSE(QFile::exists(repo() + "/.daveruz_hub_write_test"));

    ASSERT_EQ(dnsSd.advertised.size(), 1);
    const NearbyAdvertisement &ad = dnsSd.advertised.front();
    // The instance name is built from the fingerprint, not from the device name; the readable name
    // travels in the TXT record instead.
    EXPECT_EQ(ad.instanceName, QStringLiteral("Daveruz-sync-") + hub.fingerprintPrefix());
    EXPECT_EQ(ad.type, QString::fromLatin1(kNearbyServiceType));
    EXPECT_EQ(ad.port, quint16(*status.port));
    const NearbyTxtRecord expectedTxt = nearbyTxtRecord(QStringLiteral("Desk"), QString::fromLatin1(kNearbyPlatformWord),
                                                        hub.fingerprintPrefix(), QStringLiteral("sync"));
    EXPECT_EQ(ad.txt, expectedTxt);

    // A paired device can sync with it.
    test::HubTestClient client(phone, hub.fingerprint(), quint16(*status.port));
    // An ASSERT, because the PUT that follows needs the session this login opens.
    ASSERT_EQ(client.login(), 200);
    EXPECT_EQ(client.call("PUT", QStringLiteral("/v2/index?vault=v1"), "{}").status, 200);
    // The vault name in the request becomes a folder under the repository, so "v1" ends up in
    // v1/index.json.
    EXPECT_TRUE(QFile::exists(repo() + "/v1/index.json"));

    test::wait(service->applySettings(serving(repo(), QStringLiteral("Desk"), false)));
    EXPECT_FALSE(service->isRunning());
    // Stopping leaves no remains in the status: address, port, fingerprint and failure are all
    // back at their defaults.
    EXPECT_EQ(service->status().value(), LanHubStatus{});
    EXPECT_EQ(service->servingRepoPath(), std::nullopt);
    EXPECT_EQ(dnsSd.stops, 1);
    // The lock was released: another instance may claim the folder now.
    auto other = makeService();
    test::wait(other->start(QString(), repo()));
    EXPECT_TRUE(other->isRunning());
}

TEST_F(ServiceFixture, TheDefaultNameIsBuiltFromTheHostName) {
    auto service = makeService();
    test::wait(service->start(QString(), repo()));
    ASSERT_EQ(dnsSd.advertised.size(), 1);
    const NearbyTxtRecord txt = dnsSd.advertised.front().txt;
    // The model depends on the machine running the test, so the expected name is computed from the
    // same probe instead of being written out. Only the host name is fixed, through the fixture's
    // provider.
    const std::optional<QString> model = test::wait(probeDeviceModelName());
    const QString expected = nearbyDefaultDeviceName(hub.fingerprint().left(16), QStringLiteral("deskbox"), model);
    EXPECT_TRUE(std::find(txt.begin(), txt.end(), std::pair(QStringLiteral("nm"), expected)) != txt.end());
}

// These failures concern the folder alone and must be found before the identity is loaded. The
// fixture and its counter are shared by the whole loop, so a single early load in one case would
// fail that case and the ones after it.
TEST_F(ServiceFixture, StartFailures) {
    // Created for real, so that case is refused for its place inside the vault and not for being
    // absent.
    QDir().mkpath(*openVault + "/inner");
    const struct {
        const char *name;
        QString path;
        LanHubStartFailure failure;
    } cases[] = {
        {"no folder chosen", QString(), LanHubStartFailure::repoNotConfigured},
        {"blank folder", QStringLiteral("   "), LanHubStartFailure::repoNotConfigured},
        {"relative folder", QStringLiteral("hub"), LanHubStartFailure::repoNotConfigured},
        {"the vault itself", *openVault, LanHubStartFailure::repoConflictsWithVault},
        {"the vault with a trailing slash", *openVault + "/", LanHubStartFailure::repoConflictsWithVault},
        {"inside the vault", *openVault + "/inner", LanHubStartFailure::repoConflictsWithVault},
        {"holding the vault", dir.path(), LanHubStartFailure::repoConflictsWithVault},
        {"a file, not a folder", dir.filePath(QStringLiteral("nearby_trust.json")), LanHubStartFailure::repoNotWritable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto service = makeService();
        test::wait(service->applySettings(serving(c.path)));
        EXPECT_FALSE(service->isRunning());
        const LanHubStatus status = service->status().value();
        EXPECT_FALSE(status.running);
        EXPECT_EQ(status.failure, c.failure);
        EXPECT_EQ(status.advertise, LanHubAdvertiseState::off);
        EXPECT_EQ(identityLoads, 0);
    }
    // A refused folder must not be touched: no lock may appear in the vault or in the folder that
    // holds it.
    EXPECT_FALSE(QFile::exists(*openVault + "/.daveruz_hub.lock"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral(".daveruz_hub.lock"))));
    EXPECT_TRUE(dnsSd.advertised.isEmpty());
}

TEST_F(ServiceFixture, AReadOnlyFolderIsNotWritable) {
    // Mode bits do not stop root from writing, so the start would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    QDir().mkpath(repo());
    // Read and enter, but no write: the folder can be found and listed, yet no file can be created
    // in it.
    QFile::setPermissions(repo(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    auto service = makeService();
    test::wait(service->start(QString(), repo()));
    // Restored before the check, which is unaffected because the failure is already stored in the
    // service's status.
    QFile::setPermissions(repo(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(service->status().value().failure, LanHubStartFailure::repoNotWritable);
}

// Both services live in the same process, so the lock has to refuse a second holder there too and
// not only one in another process.
TEST_F(ServiceFixture, AFolderServedElsewhereIsInUse) {
    auto first = makeService();
    test::wait(first->start(QString(), repo()));
    ASSERT_TRUE(first->isRunning());
    auto second = makeService();
    test::wait(second->start(QString(), repo()));
    EXPECT_FALSE(second->isRunning());
    EXPECT_EQ(second->status().value().failure, LanHubStartFailure::repoInUse);
    EXPECT_TRUE(first->isRunning()) << "the running hub is left alone";
}

// These failures come after the folder has been accepted. The failed service is still alive when
// the next one starts on the same folder, so the lock has to be released by the failing start
// itself; leaving that to the destructor would make the second start fail.
TEST_F(ServiceFixture, LaterFailuresReleaseTheLock) {
    struct Case {
        const char *name;
        std::function<void()> arrange;
        LanHubStartFailure failure;
    };
    // Declared ahead of the table because the arrange functions capture it by reference. It is
    // non-null just for the port case, which the loop uses to tell that case apart.
    std::unique_ptr<LanHubService> blocker;
    const std::vector<Case> cases = {
        {"identity not kept by the keychain",
         [&] {
             // The co_return after the throw is never reached, but it makes the lambda a
             // coroutine. The exception is thereby stored in the task and comes out where the
             // service awaits it, not at the call.
             identityLoader = []() -> QCoro::Task<NearbyDeviceIdentity> {
                 throw NearbyIdentityUnavailable(QStringLiteral("Device identity could not be persisted to the OS keychain"));
                 co_return NearbyDeviceIdentity();
             };
         },
         LanHubStartFailure::identityUnavailable},
        {"identity failing otherwise",
         [&] {
             identityLoader = []() -> QCoro::Task<NearbyDeviceIdentity> {
                 // Another exception type than the case above, with the same failure expected: the
                 // reason does not depend on which error the loader throws.
                 throw ZdError(QStringLiteral("keychain locked"));
                 co_return NearbyDeviceIdentity();
             };
         },
         LanHubStartFailure::identityUnavailable},
        {"no private address", [&] { address = std::nullopt; }, LanHubStartFailure::noLanInterface},
        {"port taken",
         [&] {
             // Another hub already listens on the port this one asks for.
             blocker = makeService();
             // It serves a different folder, so the clash is over the port alone and cannot be
             // reported as repoInUse.
             test::wait(blocker->start(QString(), repo(QStringLiteral("other"))));
             ASSERT_TRUE(blocker->isRunning());
         },
         LanHubStartFailure::portUnavailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from working defaults. The reset also ends the previous blocker before
        // arrange() may create a new one.
        identityLoader = nullptr;
        address = QStringLiteral("127.0.0.1");
        blocker.reset();
        c.arrange();
        auto service = makeService();
        // makeService() asks for port 0 and could not collide, so this case replaces its service
        // with one built by hand on the port the blocker was given.
        if (blocker) {
            // The same port as the running hub.
            LanHubService::Options fixed;
            fixed.trustStore = trust.get();
            fixed.dnsSd = &dnsSd;
            fixed.port = quint16(*blocker->status().value().port);
            fixed.addressProvider = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
            fixed.identityLoader = [this]() -> QCoro::Task<NearbyDeviceIdentity> {
                const NearbyDeviceIdentity copy = hub;
                co_return copy;
            };
            service = std::make_unique<LanHubService>(std::move(fixed));
        }
        test::wait(service->start(QString(), repo()));
        EXPECT_FALSE(service->isRunning());
        EXPECT_EQ(service->status().value().failure, c.failure);
        // The folder can be claimed again at once.
        identityLoader = nullptr;
        // The new service reads the address and the loader from the fixture, so both must work
        // again before it starts. It takes any free port, so a blocker still running does not
        // disturb it.
        address = QStringLiteral("127.0.0.1");
        auto next = makeService();
        test::wait(next->start(QString(), repo()));
        EXPECT_TRUE(next->isRunning());
        // Releases the folder, which the next case claims again.
        test::wait(next->stop());
    }
}

// The announcement is an extra: when it is refused, the hub keeps its server and reports the
// refusal in advertise, not in failure. The status is read as soon as start() has finished and
// must already hold that outcome.
TEST_F(ServiceFixture, AFailedAnnouncementLeavesTheHubServing) {
    dnsSd.fails = true;
    auto service = makeService();
    test::wait(service->start(QStringLiteral("Desk"), repo()));
    ASSERT_TRUE(service->isRunning());
    const LanHubStatus status = service->status().value();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.advertise, LanHubAdvertiseState::failed);
    test::HubTestClient client(phone, hub.fingerprint(), quint16(*status.port));
    EXPECT_EQ(client.login(), 200) << "clients that know the address still get in";
}

// Whether to restart is judged by the settings together with the open vault. The count of status
// notifications shows a restart, and a client session shows whether the server itself was kept.
TEST_F(ServiceFixture, ApplyingRestartsOnlyOnChange) {
    auto service = makeService();
    int sets = 0;
    service->status().subscribe([&](const LanHubStatus &) { ++sets; });
    test::wait(service->applySettings(serving(repo(), QStringLiteral("Desk"))));
    ASSERT_TRUE(service->isRunning());
    const int afterFirst = sets;
    test::HubTestClient client(phone, hub.fingerprint(), quint16(*service->status().value().port));
    ASSERT_EQ(client.login(), 200);
    test::wait(service->applySettings(serving(repo(), QStringLiteral("Desk"))));
    EXPECT_EQ(sets, afterFirst) << "same settings, same vault: left running";
    EXPECT_EQ(client.call("GET", QStringLiteral("/v2/vaults")).status, 200) << "the session survived";

    // The settings passed next are identical; only the vault provider's answer differs, and that
    // alone must cause the restart.
    openVault = dir.filePath(QStringLiteral("other-vault"));
    test::wait(service->applySettings(serving(repo(), QStringLiteral("Desk"))));
    ASSERT_TRUE(service->isRunning());
    EXPECT_GT(sets, afterFirst) << "another vault restarts the hub";
    // A new client is needed because the restarted hub may listen on another port. It takes over
    // the old token without logging in, so the 401 speaks about the session and not about the
    // device.
    test::HubTestClient again(phone, hub.fingerprint(), quint16(*service->status().value().port));
    again.token = client.token;
    EXPECT_EQ(again.call("GET", QStringLiteral("/v2/vaults")).status, 401) << "old sessions died with the old server";
}

// The second call is made before the first has been waited for. Two announcements and one stop
// show that the applies ran one after the other, the second replacing the hub of the first. Had
// they overlapped, they could have competed for the same lock.
TEST_F(ServiceFixture, ConcurrentAppliesLeaveOneHub) {
    auto service = makeService();
    QCoro::Task<void> a = service->applySettings(serving(repo(), QStringLiteral("A")));
    QCoro::Task<void> b = service->applySettings(serving(repo(), QStringLiteral("B")));
    test::wait(std::move(a));
    test::wait(std::move(b));
    ASSERT_TRUE(service->isRunning());
    EXPECT_EQ(dnsSd.advertised.size(), 2);
    EXPECT_EQ(dnsSd.stops, 1) << "the first announcement was withdrawn before the second";
    // A third service on the same folder must be refused, which shows that the restart took the
    // lock again after giving it up.
    auto other = makeService();
    test::wait(other->start(QString(), repo()));
    EXPECT_EQ(other->status().value().failure, LanHubStartFailure::repoInUse) << "one lock, still held";
}

// Folders are compared after normalising, so a trailing slash or "remote/.." still means the
// served folder, while a folder below it does not count.
TEST_F(ServiceFixture, ServedFolderAndBlockedLiveVaults) {
    auto service = makeService();
    EXPECT_FALSE(lanHubServesFolder(repo(), service->servingRepoPath())) << "nothing served while stopped";
    EXPECT_TRUE(service->scanBlockedLiveVaultDirs().isEmpty());
    // Of the two subfolders only "live" holds a .keyguard folder, and that is what marks it as
    // blocked. The scan returns names relative to the repository, not full paths.
    QDir().mkpath(repo() + "/live/.keyguard");
    QDir().mkpath(repo() + "/remote");
    test::wait(service->start(QString(), repo()));
    ASSERT_TRUE(service->isRunning());
    EXPECT_TRUE(lanHubServesFolder(repo() + "/", service->servingRepoPath()));
    EXPECT_TRUE(lanHubServesFolder(repo() + "/remote/..", service->servingRepoPath()));
    EXPECT_FALSE(lanHubServesFolder(repo() + "/remote", service->servingRepoPath()));
    EXPECT_EQ(service->scanBlockedLiveVaultDirs(), QStringList{QStringLiteral("live")});
}

// Paths are normalised and then compared by whole components, so "vault2" is not taken to be
// inside "vault". With no vault open, or with a blank path, there is no conflict to report; the
// blank path is refused separately, as repoNotConfigured, when a hub is started.
TEST(LanHubRepoPaths, CheckHubRepoPath) {
    QTemporaryDir dir;
    const QString v = dir.filePath(QStringLiteral("vault"));
    QDir().mkpath(v + "/sub");
    EXPECT_EQ(checkHubRepoPath(v, v), LanHubRepoPathIssue::sameAsVault);
    EXPECT_EQ(checkHubRepoPath(v + "/./", v), LanHubRepoPathIssue::sameAsVault);
    EXPECT_EQ(checkHubRepoPath(v + "/sub", v), LanHubRepoPathIssue::insideVault);
    EXPECT_EQ(checkHubRepoPath(dir.path(), v), LanHubRepoPathIssue::containsVault);
    EXPECT_EQ(checkHubRepoPath(v + "2", v), LanHubRepoPathIssue::none) << "a name prefix is not a parent";
    EXPECT_EQ(checkHubRepoPath(v, std::nullopt), LanHubRepoPathIssue::none);
    EXPECT_EQ(checkHubRepoPath(QStringLiteral(" "), v), LanHubRepoPathIssue::none);
    EXPECT_EQ(lanHubRepoPathIssueName(LanHubRepoPathIssue::containsVault), QStringLiteral("LanHubRepoPathIssue.containsVault"));
}

TEST(LanHubPrimaryAddress, PrefersAPrivateAddressOverLinkLocalAndNeverLoopback) {
    const struct {
        QStringList addresses;
        std::optional<QString> chosen;
    } cases[] = {
        {{QStringLiteral("8.8.8.8"), QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.2")}, QStringLiteral("192.168.1.5")},
        {{QStringLiteral("169.254.3.4"), QStringLiteral("10.0.0.2")}, QStringLiteral("10.0.0.2")},
        {{QStringLiteral("169.254.3.4"), QStringLiteral("169.254.9.9")}, QStringLiteral("169.254.3.4")},
        {{QStringLiteral("127.0.0.1"), QStringLiteral("172.16.0.9")}, QStringLiteral("172.16.0.9")},
        {{QStringLiteral("8.8.8.8"), QStringLiteral("172.32.0.1")}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LanHubService::choosePrimaryLanAddress(c.addresses), c.chosen) << c.addresses.join(',').toStdString();
}

// Uses the real documents folder of whoever runs the test, so only the end of the path can be
// fixed.
TEST(LanHubSuggestedPath, UnderTheDocumentsFolder) {
    const std::optional<QString> path = LanHubService::suggestedRepoPath();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->endsWith(QStringLiteral("/DaveruzHub")));
}

} // namespace

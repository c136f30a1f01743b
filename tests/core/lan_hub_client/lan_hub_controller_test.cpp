// The sync controller with the "lan_hub" provider against the real hub server on loopback:
// two vault folders sync through the hub, the poke client brings one device's edit to the
// other, a stopped hub shows as a hub this device cannot reach, and settings that name no
// usable hub build no client.
#include "core/keychain/keychain.h"
#include "core/lan_hub/lan_hub_sync_server.h"
#include "core/nearby/nearby_device_identity.h"
#include "core/nearby/nearby_trust_store.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_controller.h"
#include "core/sync/vault_sync_service.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zd::sync {
namespace {

// Parent folders are made first, because QFile creates a file but not its directory. Truncate
// drops the old content, so a second call on the same path acts as an edit. A failed open returns
// from this helper alone: the failure is recorded, but the calling test runs on.
void hubCtlPut(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that can't be opened reads as the marker "<missing>", which tells an absent file from an
// empty one and lets advanceUntil poll for a file that has yet to arrive.
QByteArray hubCtlGet(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// One simulated device. The callbacks set in makeDevice hold references into this object, so it
// must stay at its address while the controller lives. The controller is declared last and so is
// destroyed first, while the settings, status and logs it reaches are still there.
struct HubDevice {
    QString dir;
    AppSettings settings;
    SyncStatusService status;
    QHash<QString, QString> prefs;
    QStringList logs;
    std::unique_ptr<SyncController> controller;
};

class LanHubControllerTest : public ::testing::Test {
protected:
    // The keychain backend and the identity generator are process-wide, so they are replaced
    // before any controller exists, and TearDown puts them back for the tests that follow.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
        NearbyIdentityStore::resetForTesting();
        // The lambda captures a copy, so the generator holds no reference to the fixture.
        const NearbyDeviceIdentity device = m_device;
        NearbyIdentityStore::setGeneratorForTesting([device] { return device; });
        m_trust = std::make_unique<NearbyTrustStore>(m_tmp.filePath(QStringLiteral("trust.json")));
        // One trust entry covers both A and B, since the generator returns the same identity each
        // time.
        test::wait(m_trust->add(TrustedDevice::paired(m_device.fingerprint(), m_device.certificatePem(),
                                                      QStringLiteral("Laptop"), QStringLiteral("linux"),
                                                      QDateTime::currentDateTime())));
        // Port 0 lets the system pick a free port; makeDevice reads the real one back from the
        // server.
        startHub(0);
    }
    void TearDown() override {
        NearbyIdentityStore::setGeneratorForTesting(nullptr);
        NearbyIdentityStore::resetForTesting();
        setKeychainBackendForTesting(nullptr);
    }
    void startHub(quint16 port) {
        LanHubSyncServer::Options o;
        o.pokeWaitMs = 2000;
        o.pokeIntervalMs = 100;
        // The guard gets a plain pointer to the trust store, so m_trust has to exist before this
        // line and outlive the server.
        m_server = std::make_unique<LanHubSyncServer>(m_hub, LanHubRepository(m_tmp.filePath(QStringLiteral("hub"))),
                                                      std::make_unique<LanHubTrustAccessGuard>(m_hub, m_trust.get()), o);
        test::wait(m_server->start(QStringLiteral("127.0.0.1"), port));
        ASSERT_TRUE(m_server->isRunning());
    }

    // Fills a device in place instead of returning one, because the callbacks capture d by
    // reference. It needs a running hub, whose port it copies. Settings are read through
    // getSettings at call time, so a test may still change d.settings after this returns.
    void makeDevice(HubDevice &d, const QString &name, bool hasIndex) {
        d.dir = m_tmp.filePath(name);
        QDir().mkpath(d.dir);
        // A device without an index starts as an empty vault: B gets its notes from the hub and
        // not from its own folder.
        if (hasIndex)
            hubCtlPut(d.dir + QStringLiteral("/index.json.enc"), "local index");
        // Both devices name the same vault id, which is also the folder the hub stores under:
        // hub/v1.
        hubCtlPut(d.dir + QStringLiteral("/.sync/active_vault_id"), "v1");
        VaultSyncConfig vc;
        vc.enabled = true;
        test::wait(vc.save(d.dir));
        d.settings.syncProvider = QStringLiteral("lan_hub");
        d.settings.lanHubFingerprint = m_hub.fingerprint().toUpper(); // lower-cased by the controller
        // The padded address must still connect: the first test syncs with it, so the blanks have
        // to be stripped on the way.
        d.settings.lanHubHost = QStringLiteral(" 127.0.0.1 ");
        d.settings.lanHubPort = m_server->port();
        SyncControllerConfig c;
        c.getSettings = [&d] { return d.settings; };
        c.getVaultDir = [&d] { return std::optional<QString>(d.dir); };
        c.fingerprintOf = [](QString) -> QCoro::Task<QString> { co_return QString(); };
        c.isMounted = [] { return true; };
        c.onAfterSync = [](SyncLocalChanges) -> QCoro::Task<void> { co_return; };
        // Both devices are given the same key, as two installations of one vault would be.
        c.getVaultKey = [this] { return std::optional<crypto::SecretKey>(m_key); };
        c.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        // Plain lines and errors share one list, so logsOf shows them in the order they happened.
        // Only errors carry a prefix, which matters where a test looks for an exact line.
        c.onSyncLog = [&d](const QString &line) { d.logs.append(line); };
        c.onSyncError = [&d](const QString &line) { d.logs.append(QStringLiteral("ERROR ") + line); };
        c.readPreference = [&d](const QString &k) -> std::optional<QString> {
            // An unset preference is reported as nullopt, distinct from one stored as an empty
            // string.
            if (!d.prefs.contains(k))
                return std::nullopt;
            return d.prefs.value(k);
        };
        c.writePreference = [&d](const QString &k, const QString &v) { d.prefs.insert(k, v); };
        c.readPassword = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        // The clock is shared by all devices of a test, so one advance moves A's push debounce and
        // B's poll together.
        c.clock = &m_clock;
        c.status = &d.status;
        d.controller = std::make_unique<SyncController>(c);
    }
    // The poke loop, its jitter and the push debounce run on the hand-moved clock.
    bool advanceUntil(const std::function<bool()> &done) {
        // The condition is tested before the clock moves, so one that already holds costs nothing.
        // At the limit this adds up to 100 x 500 ms = 50 s on the manual clock and about 5 s of
        // real time.
        for (int i = 0; i < 100; ++i) {
            if (done())
                return true;
            m_clock.advance(500);
            // Let the hub and the TLS connections answer in real time.
            QEventLoop pause;
            QTimer::singleShot(50, &pause, &QEventLoop::quit);
            pause.exec();
        }
        // The last pause may have brought the awaited change, so the condition gets one more look.
        return done();
    }
    QString logsOf(const HubDevice &d) const { return d.logs.join(QLatin1Char('\n')); }

    QTemporaryDir m_tmp;
    ManualClock m_clock;
    crypto::SecretKey m_key{QByteArray(32, '\x5a')};
    NearbyDeviceIdentity m_hub = NearbyDeviceIdentity::generate();
    NearbyDeviceIdentity m_device = NearbyDeviceIdentity::generate();
    // Declared before m_server and therefore destroyed after it, since the server's guard points
    // into this store.
    std::unique_ptr<NearbyTrustStore> m_trust;
    std::unique_ptr<LanHubSyncServer> m_server;
};

} // namespace

TEST_F(LanHubControllerTest, TwoVaultsSyncThroughTheHubAndThePollBringsEdits) {
    HubDevice a, b;
    makeDevice(a, QStringLiteral("A"), true);
    makeDevice(b, QStringLiteral("B"), false);
    // Written before the first configure call, so the note is part of A's initial upload.
    hubCtlPut(a.dir + QStringLiteral("/notes/n1.json.enc"), "first words");

    // The call covers the first sync as well as the setup: the state and the hub's files are
    // checked right after it. The 30 s limit is real time, not clock time.
    test::wait(a.controller->configureSyncForCurrentVault(), std::chrono::seconds(30));
    ASSERT_NE(a.controller->service(), nullptr) << logsOf(a).toStdString();
    EXPECT_EQ(a.status.status().state, SyncState::synced) << a.status.status().errorText.toStdString();
    EXPECT_TRUE(a.controller->pokeClientActive());
    EXPECT_TRUE(logsOf(a).contains(QStringLiteral("[SyncCtrl] poke client started for v1")));
    // Looks at the hub's own folder on disk. The note must lie under the vault id with its bytes
    // unchanged.
    EXPECT_EQ(hubCtlGet(m_tmp.filePath(QStringLiteral("hub/v1/notes/n1.json.enc"))), QByteArray("first words"));

    // B is configured only after A has uploaded, so its first sync finds the note on the hub.
    test::wait(b.controller->configureSyncForCurrentVault(), std::chrono::seconds(30));
    ASSERT_NE(b.controller->service(), nullptr) << logsOf(b).toStdString();
    EXPECT_EQ(hubCtlGet(b.dir + QStringLiteral("/notes/n1.json.enc")), QByteArray("first words"));

    // An edit on A is pushed; B's long poll hears of the new index and pulls it.
    hubCtlPut(a.dir + QStringLiteral("/notes/n1.json.enc"), "first words, then more");
    // This only arms the debounce; the push goes out once advanceUntil moves the clock.
    a.controller->schedulePushSoon();
    EXPECT_TRUE(advanceUntil(
        [&] { return hubCtlGet(b.dir + QStringLiteral("/notes/n1.json.enc")) == QByteArray("first words, then more"); }))
        << logsOf(b).toStdString();

    // Stopping the syncs must also end the poke client, or its loop would go on polling.
    test::wait(a.controller->stopAllSyncsImmediate());
    EXPECT_FALSE(a.controller->pokeClientActive());
    b.controller->dispose();
}

TEST_F(LanHubControllerTest, StoppedHubShowsAsUnreachableKeepingTheLastSyncTime) {
    HubDevice a;
    makeDevice(a, QStringLiteral("A"), true);
    test::wait(a.controller->configureSyncForCurrentVault(), std::chrono::seconds(30));
    ASSERT_EQ(a.status.status().state, SyncState::synced) << logsOf(a).toStdString();
    // Copied before the outage, to compare with the value after the failed cycle.
    const std::optional<QDateTime> lastSync = a.status.status().lastSyncAt;
    ASSERT_TRUE(lastSync);

    // The hub stops after a successful sync, so the controller already has a client and a sync
    // time to keep.
    m_server->stop();
    EXPECT_EQ(test::wait(a.controller->runSyncCycle(), std::chrono::seconds(30)), SyncCycleOutcome::failed);
    // Loopback shares no subnet with this machine's private addresses: another network.
    EXPECT_EQ(a.status.status().state, SyncState::hubOffNetwork) << a.status.status().errorText.toStdString();
    // A failed cycle may neither clear nor move the time of the last good sync.
    EXPECT_EQ(a.status.status().lastSyncAt, lastSync);
    a.controller->dispose();
}

TEST_F(LanHubControllerTest, SettingsNamingNoUsableHubBuildNoClient) {
    struct Case {
        const char *what;
        QString fingerprint;
        QString host;
        std::optional<int> port;
        QString logLine;
    };
    const QString fp = m_hub.fingerprint();
    const std::vector<Case> cases = {
        {"short fingerprint", fp.left(63), QStringLiteral("127.0.0.1"), 47833,
         QStringLiteral("[SyncCtrl] buildClient(lan_hub): fingerprint missing or malformed")},
        {"not hexadecimal", QString(64, QLatin1Char('g')), QStringLiteral("127.0.0.1"), 47833,
         QStringLiteral("[SyncCtrl] buildClient(lan_hub): fingerprint missing or malformed")},
        {"port 0", fp, QStringLiteral("127.0.0.1"), 0, QStringLiteral("[SyncCtrl] buildClient(lan_hub): host/port not configured")},
        {"no port", fp, QStringLiteral("127.0.0.1"), std::nullopt,
         QStringLiteral("[SyncCtrl] buildClient(lan_hub): host/port not configured")},
        {"port too big", fp, QStringLiteral("127.0.0.1"), 70000,
         QStringLiteral("[SyncCtrl] buildClient(lan_hub): host/port not configured")},
        {"host name", fp, QStringLiteral("hub.local"), 47833,
         QStringLiteral("[SyncCtrl] buildClient(lan_hub): host is not a private LAN IP")},
        {"public address", fp, QStringLiteral("8.8.8.8"), 47833,
         QStringLiteral("[SyncCtrl] buildClient(lan_hub): host is not a private LAN IP")},
    };
    for (const Case &c : cases) {
        HubDevice d;
        makeDevice(d, QStringLiteral("X"), true);
        // Overrides the working values from makeDevice; they take effect because the controller
        // fetches its settings through the callback.
        d.settings.lanHubFingerprint = c.fingerprint;
        d.settings.lanHubHost = c.host;
        d.settings.lanHubPort = c.port;
        EXPECT_EQ(test::wait(d.controller->buildSyncClientFromSettings()), nullptr) << c.what;
        // Compares whole list entries, so the logged text must match exactly.
        EXPECT_TRUE(d.logs.contains(c.logLine)) << c.what << "\n" << logsOf(d).toStdString();
        d.controller->dispose();
    }
}

} // namespace zd::sync

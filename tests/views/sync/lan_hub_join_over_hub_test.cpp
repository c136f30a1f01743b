// The hub join dialog against the real LAN hub: this computer's hub service serving a
// repository folder on loopback, and the pinned hub client of another device. A paired device
// sees the hub's vaults; an unpaired one, and one whose pairing was removed, gets the error.
#include "views/sync/lan_hub_join_dialog.h"

#include "core/lan_hub_client/lan_hub_sync_adapter.h"
#include "core/nearby/nearby_trust_store.h"
#include "core/sync/sync_errors.h"
#include "l10n/localization_scope.h"
#include "services/lan_hub/lan_hub_service.h"
#include "support/nearby_loopback_dnssd.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// Drives the hub vault listing, both called directly and inside the join dialog, through a real
// service and client on loopback. SetUp lays out two vault folders, pairs the phone identity and
// starts the service; each test then builds a client with clientOf and either awaits
// listLanHubJoinCandidates or hands it to the dialog as its fetch function. The service holds a
// pointer to the fixture's trust store, so a test can change who is paired while the service runs.
// The dialog runs as a task that ends with the picked vault or nothing, so tests click first and
// await the task afterwards.
class LanHubJoinOverHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        // The locale is fixed because the refusal test compares the start of an English sentence.
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        ASSERT_TRUE(dir.isValid());
        repo = dir.filePath(QStringLiteral("hubrepo"));
        // The two files under notes are what the listing test expects as the count 2 for this
        // vault; plainvault has an index.json alone and is expected with 0.
        write(QStringLiteral("vaultAlpha7/notes/n1.json.enc"));
        write(QStringLiteral("vaultAlpha7/notes/n2.json.enc"));
        write(QStringLiteral("vaultAlpha7/mk.json"));
        write(QStringLiteral("vaultAlpha7/index.json"));
        write(QStringLiteral("plainvault/index.json"));
        trust = std::make_unique<NearbyTrustStore>(dir.filePath(QStringLiteral("nearby_trust.json")));
        test::wait(trust->add(TrustedDevice::paired(phone.fingerprint(), phone.certificatePem(), QStringLiteral("Phone"),
                                                    QStringLiteral("linux"), QDateTime::currentDateTime())));
        LanHubService::Options o;
        o.trustStore = trust.get();
        o.dnsSd = &dnsSd;
        // No fixed port is asked for; the one in use is read back from status() once the service
        // runs.
        o.port = 0;
        o.addressProvider = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
        // The service must present the same identity whose fingerprint clientOf pins, hence a copy
        // of the fixture's hub member.
        o.identityLoader = [this]() -> QCoro::Task<NearbyDeviceIdentity> {
            const NearbyDeviceIdentity copy = hub;
            co_return copy;
        };
        service = std::make_unique<LanHubService>(std::move(o));
        AppSettings s;
        s.lanHubServeEnabled = true;
        s.lanHubRepoPath = repo;
        test::wait(service->applySettings(s));
        ASSERT_TRUE(service->isRunning());
        // Both the status value and its port are dereferenced unchecked, so the isRunning
        // assertion has to come first.
        port = quint16(*service->status().value().port);
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The service is stopped and awaited while the trust store and DNS-SD it points to still
    // exist, and the strings are reset before their root object goes.
    void TearDown() override {
        test::wait(service->stop());
        S::resetForTesting();
    }
    void write(const QString &rel) {
        const QString path = QDir(repo).filePath(rel);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    }
    // Call this after SetUp has filled in port. The shared pointer lets the dialog's fetch lambda
    // keep the client alive by holding a copy.
    std::shared_ptr<sync::LanHubSyncAdapter> clientOf(const NearbyDeviceIdentity &device) {
        return std::make_shared<sync::LanHubSyncAdapter>(QStringLiteral("127.0.0.1"), hub.fingerprint(), device, port);
    }
    // Null before the dialog is created and after it is destroyed, so waits test the pointer
    // before using it.
    LanHubJoinDialog *dialog() { return window.findChild<LanHubJoinDialog *>(); }
    QString errorText() {
        QLabel *l = dialog() ? dialog()->findChild<QLabel *>(QStringLiteral("hubJoinErrorText")) : nullptr;
        return l ? l->text() : QString();
    }

    std::unique_ptr<QObject> l10nRoot;
    QTemporaryDir dir;
    QString repo;
    NearbyDeviceIdentity hub = NearbyDeviceIdentity::generate();
    NearbyDeviceIdentity phone = NearbyDeviceIdentity::generate();
    std::unique_ptr<NearbyTrustStore> trust;
    test::LoopbackDnsSd dnsSd;
    // Declared after trust and dnsSd, and therefore destroyed before them.
    std::unique_ptr<LanHubService> service;
    quint16 port = 0;
    QWidget window;
};

TEST_F(LanHubJoinOverHubTest, APairedDeviceListsTheHubsVaults) {
    auto client = clientOf(phone);
    QList<LanHubJoinCandidate> got = test::wait(listLanHubJoinCandidates(client, QStringLiteral("plainvault")));
    // Sorted by id so that the checks do not depend on the order in which the hub reports its
    // folders.
    std::sort(got.begin(), got.end(), [](const auto &a, const auto &b) { return a.vaultId < b.vaultId; });
    ASSERT_EQ(got.size(), 2);
    // The last field is true for plainvault because its id was passed to the listing above.
    EXPECT_EQ(got[0], (LanHubJoinCandidate{QStringLiteral("plainvault"), 0, false, true}));
    EXPECT_EQ(got[1], (LanHubJoinCandidate{QStringLiteral("vaultAlpha7"), 2, true, false}));

    auto task = showLanHubJoinDialog(&window, [client] { return listLanHubJoinCandidates(client, QString()); });
    ASSERT_TRUE(test::waitUntil([&] { return dialog() && dialog()->listingsDone() == 1; }));
    QPushButton *join = nullptr;
    for (QWidget *row : dialog()->findChildren<QWidget *>(QStringLiteral("hubJoinRow")))
        if (row->property("vaultId").toString() == QLatin1String("vaultAlpha7"))
            join = row->findChild<QPushButton *>(QStringLiteral("hubJoinRowJoin"));
    ASSERT_TRUE(join);
    QTest::mouseClick(join, Qt::LeftButton);
    const std::optional<LanHubJoinCandidate> picked = test::wait(std::move(task));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->vaultId, QStringLiteral("vaultAlpha7"));
    client->close();
}

TEST_F(LanHubJoinOverHubTest, AnUnpairedDeviceIsRefused) {
    NearbyDeviceIdentity stranger = NearbyDeviceIdentity::generate();
    auto client = clientOf(stranger);
    // The direct call pins down the error type; the dialog below gets the same failure and has to
    // turn it into text.
    EXPECT_THROW(test::wait(listLanHubJoinCandidates(client, QString())), sync::AuthRequired);
    auto task = showLanHubJoinDialog(&window, [client] { return listLanHubJoinCandidates(client, QString()); });
    ASSERT_TRUE(test::waitUntil([&] { return dialog() && dialog()->listingsDone() == 1; }));
    // Just the fixed start is compared, since the error's own detail follows the colon.
    EXPECT_TRUE(errorText().startsWith(QStringLiteral("Could not read the vault list from the hub: ")))
        << errorText().toStdString();
    EXPECT_TRUE(dialog()->findChildren<QWidget *>(QStringLiteral("hubJoinRow")).isEmpty());
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("hubJoinCancel")), Qt::LeftButton);
    EXPECT_FALSE(test::wait(std::move(task)).has_value());
    client->close();
}

TEST_F(LanHubJoinOverHubTest, RemovingThePairingStopsTheNextListing) {
    auto client = clientOf(phone);
    // This listing succeeds first, so the refusal below comes from the removal and not from a
    // client that never worked.
    EXPECT_EQ(test::wait(listLanHubJoinCandidates(client, QString())).size(), 2);
    test::wait(trust->remove(phone.fingerprint()));
    EXPECT_THROW(test::wait(listLanHubJoinCandidates(client, QString())), sync::AuthRequired)
        << "a session of a device no longer paired is not honoured";
    client->close();
}

} // namespace

// The vault and device lists at a WebDAV sync root, against a real Apache.
#include "core/sync/cloud_registry.h"
#include "core/sync/sync_errors.h"

#include "support/apache_dav_server.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

using namespace zd;
using namespace zd::sync;
using zd::test::wait;

namespace {

class CloudRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
        m_client = std::make_shared<WebDavClient>(m_server.davUrl(), m_server.password(), m_server.user());
    }
    // Writes into the server's folder on disk. The file is closed before handOver, so its bytes
    // are flushed by then; opening with WriteOnly alone replaces the old content.
    void put(const QString &rel, const QByteArray &bytes) {
        const QString path = m_server.davRoot() + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        m_server.handOver(m_server.davRoot());
    }
    // Reads the file from disk, past the registry and the server, so it shows what was really
    // saved. A file that can't be opened and one that isn't a JSON object both give an empty
    // object.
    QJsonObject stored(const QString &rel) {
        QFile f(m_server.davRoot() + QLatin1Char('/') + rel);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    VaultMetadata vault(const QString &id) {
        VaultMetadata m;
        m.vaultId = id;
        m.displayName = id + QStringLiteral(" name");
        m.createdAt = QDateTime::fromString(QStringLiteral("2026-01-02T03:04:05.678Z"), Qt::ISODateWithMs);
        return m;
    }

    test::ApacheDavServer m_server;
    std::shared_ptr<WebDavClient> m_client;
};

} // namespace

// index.json makes a folder a vault and mk.json marks it encrypted: alpha has both, beta only the
// first. gamma has mk.json alone and isn't a vault; .hidden is skipped although it has an index.
// That leaves 2 of 4.
TEST_F(CloudRegistryTest, DiscoveryRegistersTheVaultFoldersItFinds) {
    put(QStringLiteral("alpha/index.json"), "{}");
    put(QStringLiteral("alpha/mk.json"), "{}");
    put(QStringLiteral("beta/index.json"), "{}");
    put(QStringLiteral("gamma/mk.json"), "{}");
    put(QStringLiteral(".hidden/index.json"), "{}");
    CloudRegistry registry(m_client);
    const QList<VaultMetadata> found = wait(registry.discoverAllVaults());
    ASSERT_EQ(found.size(), 2);
    QHash<QString, bool> encrypted;
    for (const auto &v : found)
        encrypted.insert(v.vaultId, v.isEncrypted);
    EXPECT_EQ(encrypted, (QHash<QString, bool>{{QStringLiteral("alpha"), true}, {QStringLiteral("beta"), false}}));
    EXPECT_EQ(stored(QStringLiteral(".daveruz/registry.json"))[QStringLiteral("vaults")].toArray().size(), 2);
    // The second discovery reads the list, not the folders.
    QDir(m_server.davRoot() + QStringLiteral("/beta")).removeRecursively();
    EXPECT_EQ(wait(registry.discoverAllVaults()).size(), 2);
}

TEST_F(CloudRegistryTest, RegisteringAndRecordingSyncsKeepTheListInOrder) {
    // A list file without a vaults member counts as an empty list, and the first registration adds
    // to it.
    put(QStringLiteral(".daveruz/registry.json"), "{\"version\":1}");
    CloudRegistry registry(m_client);
    EXPECT_TRUE(wait(registry.listVaults()).isEmpty());
    wait(registry.registerVault(vault(QStringLiteral("a"))));
    wait(registry.registerVault(vault(QStringLiteral("b"))));
    VaultMetadata renamed = vault(QStringLiteral("a"));
    renamed.displayName = QStringLiteral("Renamed");
    const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00.000Z"), Qt::ISODateWithMs);
    renamed.displayNameUpdatedAt = t0;
    // The id a is already listed, so the entry is updated in place: the list stays at 2, a keeps
    // its place before b and its name changes.
    wait(registry.registerVault(renamed));
    QList<VaultMetadata> list = wait(registry.listVaults());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].vaultId, QStringLiteral("a"));
    EXPECT_EQ(list[0].displayName, QStringLiteral("Renamed"));
    EXPECT_EQ(list[0].createdAt, renamed.createdAt);
    EXPECT_EQ(list[1].vaultId, QStringLiteral("b"));

    struct Case {
        const char *name;
        std::optional<QDateTime> when;
        QString expectedName;
    };
    // A new name is taken only if its time is later than the stored one; an equal, older or absent
    // time leaves it. The case that changes the name stands last, because the cases share one list
    // and the others expect Renamed.
    const std::vector<Case> cases = {
        {"same time keeps the stored name", t0, QStringLiteral("Renamed")},
        {"older time keeps the stored name", t0.addSecs(-60), QStringLiteral("Renamed")},
        {"no time keeps the stored name", std::nullopt, QStringLiteral("Renamed")},
        {"newer time takes the name", t0.addSecs(60), QStringLiteral("Newest")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken one millisecond early, so a sync stamped in the same moment still passes. The sync
        // time and device are checked in each case, also when the name is kept.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        wait(registry.updateVaultSyncInfo(QStringLiteral("a"), QStringLiteral("dev-1"), QStringLiteral("Laptop"),
                                          QStringLiteral("Newest"), c.when));
        const auto a = wait(registry.getVault(QStringLiteral("a")));
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->displayName, c.expectedName);
        ASSERT_TRUE(a->lastSyncAt.has_value());
        EXPECT_GE(*a->lastSyncAt, before);
        EXPECT_EQ(a->lastSyncDeviceId, QStringLiteral("dev-1"));
    }
    // An unknown vault changes nothing.
    const QJsonObject beforeUnknown = stored(QStringLiteral(".daveruz/registry.json"));
    wait(registry.updateVaultSyncInfo(QStringLiteral("zz"), QStringLiteral("d"), QStringLiteral("n"), QString(), {}));
    EXPECT_EQ(stored(QStringLiteral(".daveruz/registry.json")), beforeUnknown);
}

TEST_F(CloudRegistryTest, ADeviceRegisteredTwiceIsOneEntry) {
    CloudRegistry registry(m_client);
    const DeviceInfo first = wait(registry.registerDevice(QStringLiteral("dev-9")));
    EXPECT_EQ(first.platform, QStringLiteral("linux"));
    EXPECT_TRUE(first.deviceName.startsWith(QLatin1String("Linux ("))) << first.deviceName.toStdString();
    // QDateTime counts milliseconds; without the pause both registrations could get the same
    // lastSeenAt and the strict comparison below would fail.
    QThread::msleep(5);
    const DeviceInfo second = wait(registry.registerDevice(QStringLiteral("dev-9")));
    const QList<DeviceInfo> devices = wait(registry.listDevices());
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].registeredAt, first.registeredAt);
    EXPECT_GT(devices[0].lastSeenAt, first.lastSeenAt);
    EXPECT_EQ(second.lastSeenAt, devices[0].lastSeenAt);
    // A damaged device list reads as empty; a refused password does not.
    put(QStringLiteral(".daveruz/devices.json"), "garbage");
    EXPECT_TRUE(wait(registry.listDevices()).isEmpty());
    // A refusal must throw, since an empty list would look like a sync root with no devices or
    // vaults.
    auto bad = std::make_shared<WebDavClient>(m_server.davUrl(), QStringLiteral("wrong"), m_server.user());
    CloudRegistry refused(bad);
    EXPECT_THROW(wait(refused.listDevices()), AuthRequired);
    EXPECT_THROW(wait(refused.listVaults()), AuthRequired);
}

TEST(SanitizeVaultDisplayName, MakesANameSafeForAFolder) {
    // 124 characters with a space at position 100. The expected 99 letters show that no trailing
    // space is left where the name is cut.
    const QString longName = QString(99, QLatin1Char('a')) + QStringLiteral(" bcdefghij") + QString(15, QLatin1Char('z'));
    // Control characters, separators and characters such as colon, question mark and quote are
    // dropped, and outer spaces are trimmed. If nothing is left the name becomes Untitled.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("\x01\x02//\\\x7f"), QStringLiteral("Untitled")},
        {QStringLiteral("  My: Vault?  "), QStringLiteral("My Vault")},
        {QStringLiteral("../../etc"), QStringLiteral("....etc")},
        {QStringLiteral("a<b>c|d\"e*f"), QStringLiteral("abcdef")},
        {longName, QString(99, QLatin1Char('a'))},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(sanitizeVaultDisplayName(in), out) << in.toStdString();
}

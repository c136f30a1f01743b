// The vault's display name at the start of sync over a real Apache with mod_dav: the
// registry's name replaces this device's only when it changed later, and the registry itself
// keeps whichever name changed last. Over a shared folder the name travels in the vault
// metadata of the rounds.
#include "core/sync/cloud_registry.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_controller.h"
#include "core/sync/vault_sync_service.h"
#include "core/sync/webdav_client.h"
#include "support/apache_dav_server.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

namespace zd::sync {
namespace {

using namespace std::chrono_literals;

void writeBytes(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// One device: its vault folder with a label (and maybe its time), and what the page was
// asked to adopt.
struct LabelDevice {
    QString dir;
    AppSettings settings;
    SyncStatusService status;
    QHash<QString, QString> prefs;
    VaultLabel label;
    QList<VaultLabel> adopted;
    std::unique_ptr<SyncController> controller;
};

// The label files as the home page writes them, and the label the page reads back.
void setLabel(LabelDevice &d, const QString &text, std::optional<QDateTime> time) {
    d.label = VaultLabel{text, time};
    writeBytes(d.dir + QStringLiteral("/.sync/vault.label"), text.toUtf8());
    QFile::remove(d.dir + QStringLiteral("/.sync/vault.label.meta"));
    if (time)
        writeBytes(d.dir + QStringLiteral("/.sync/vault.label.meta"),
                   QByteArray(R"({"displayNameUpdatedAt":")") + registryTimeText(*time).toUtf8() + "\"}");
}

class SyncLabelAdopt : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
    }
    void makeDevice(LabelDevice &d, const QString &name, const QString &vaultId, const QString &provider) {
        d.dir = m_tmp.path() + QLatin1Char('/') + name;
        QDir().mkpath(d.dir);
        writeBytes(d.dir + QStringLiteral("/index.json.enc"), "local index");
        writeBytes(d.dir + QStringLiteral("/.sync/active_vault_id"), vaultId.toUtf8());
        VaultSyncConfig vc;
        vc.enabled = true;
        test::wait(vc.save(d.dir));
        d.settings.syncProvider = provider;
        d.settings.webdavUrl = m_server.davUrl();
        d.settings.webdavUser = m_server.user();
        d.settings.localFolderPath = m_tmp.path() + QStringLiteral("/shared");
        SyncControllerConfig c;
        c.getSettings = [&d] { return d.settings; };
        c.getVaultDir = [&d] { return std::optional<QString>(d.dir); };
        c.getVaultKey = [this] { return std::optional<crypto::SecretKey>(m_key); };
        c.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        c.readVaultLabelWithTime = [&d] { return d.label; };
        // The vault metadata carries the label only beside index records.
        c.vaultMeta.localItems = [] {
            MetaItems items;
            items << OwnedJson(Json{{"id", "n1"}, {"updated", 1}});
            return items;
        };
        c.readPreference = [&d](const QString &k) -> std::optional<QString> {
            return d.prefs.contains(k) ? std::optional<QString>(d.prefs.value(k)) : std::nullopt;
        };
        c.writePreference = [&d](const QString &k, const QString &v) { d.prefs.insert(k, v); };
        const QString password = m_server.password();
        c.readPassword = [password](QString) -> QCoro::Task<std::optional<QString>> { co_return password; };
        c.clock = &m_clock;
        c.status = &d.status;
        d.controller = std::make_unique<SyncController>(c);
        // What the home page does with a newer name: it becomes the device's label.
        d.controller->onCloudDisplayNamePulled = [&d](QString text, std::optional<QDateTime> time) -> QCoro::Task<void> {
            d.adopted << VaultLabel{text, time};
            setLabel(d, text, time);
            co_return;
        };
    }
    std::shared_ptr<WebDavClient> rootClient() {
        return std::make_shared<WebDavClient>(m_server.davUrl() + QStringLiteral("QuenVaults/"), m_server.password(),
                                              m_server.user());
    }

    test::ApacheDavServer m_server;
    QTemporaryDir m_tmp;
    ManualClock m_clock;
    crypto::SecretKey m_key{QByteArray(32, '\x44')};
};

TEST_F(SyncLabelAdopt, TheRegistryNameWinsOnlyWhenItChangedLater) {
    const QDateTime t = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0, 250), QTimeZone::utc());
    struct Case {
        const char *name;
        std::optional<QDateTime> registryTime; // none: registered without a time
        std::optional<QDateTime> localTime;    // none: never renamed here
        bool adopted;
        const char *registryNameAfter;
    };
    const Case cases[] = {
        {"registry newer", t, t.addSecs(-60), true, "Remote name"},
        {"never renamed here", t, std::nullopt, true, "Remote name"},
        {"same time", t, t, false, "Remote name"},
        {"local newer", t, t.addSecs(60), false, "Local name"},
        {"registry without a time", std::nullopt, t, false, "Local name"},
        {"neither has a time", std::nullopt, std::nullopt, false, "Remote name"},
    };
    {
        auto server = std::make_shared<WebDavClient>(m_server.davUrl(), m_server.password(), m_server.user());
        test::wait(server->ensureDir(QStringLiteral("QuenVaults")), 30s);
        server->close();
    }
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString vaultId = QStringLiteral("v%1").arg(++n);
        // Another device registered the vault under its name.
        {
            auto client = rootClient();
            CloudRegistry registry(client);
            VaultMetadata record;
            record.vaultId = vaultId;
            record.displayName = QStringLiteral("Remote name");
            record.createdAt = t.addDays(-1);
            record.displayNameUpdatedAt = c.registryTime;
            test::wait(registry.registerVault(record), 30s);
            client->close();
        }
        LabelDevice d;
        makeDevice(d, QStringLiteral("dev%1").arg(n), vaultId, QStringLiteral("webdav"));
        setLabel(d, QStringLiteral("Local name"), c.localTime);
        test::wait(d.controller->configureSyncForCurrentVault(), 60s);
        ASSERT_NE(d.controller->service(), nullptr);
        ASSERT_EQ(d.status.status().state, SyncState::synced) << d.status.status().errorText.toStdString();

        if (c.adopted) {
            ASSERT_EQ(d.adopted.size(), 1);
            EXPECT_EQ(d.adopted[0].text, QStringLiteral("Remote name"));
            ASSERT_TRUE(d.adopted[0].updatedAt.has_value());
            EXPECT_EQ(*d.adopted[0].updatedAt, *c.registryTime);
        } else {
            EXPECT_TRUE(d.adopted.isEmpty()) << d.adopted.value(0).text.toStdString();
        }
        auto client = rootClient();
        CloudRegistry registry(client);
        const std::optional<VaultMetadata> after = test::wait(registry.getVault(vaultId), 30s);
        client->close();
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->displayName, QString::fromLatin1(c.registryNameAfter));
        d.controller->dispose();
    }
}

// The shared folder: the name set later on one device reaches the other in the vault
// metadata of a round, and the older name of that device does not come back.
TEST_F(SyncLabelAdopt, OverASharedFolderTheLaterNameTravelsInTheRounds) {
    QDir().mkpath(m_tmp.path() + QStringLiteral("/shared"));
    const QDateTime t = QDateTime(QDate(2026, 3, 1), QTime(9, 30), QTimeZone::utc());
    LabelDevice a, b;
    makeDevice(a, QStringLiteral("A"), QStringLiteral("v1"), QStringLiteral("local_folder"));
    makeDevice(b, QStringLiteral("B"), QStringLiteral("v1"), QStringLiteral("local_folder"));
    setLabel(a, QStringLiteral("Renamed on A"), t);
    setLabel(b, QStringLiteral("Old name on B"), t.addSecs(-3600));

    test::wait(a.controller->configureSyncForCurrentVault(), 60s);
    ASSERT_NE(a.controller->service(), nullptr);
    test::wait(b.controller->configureSyncForCurrentVault(), 60s);
    ASSERT_NE(b.controller->service(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !b.adopted.isEmpty(); }, 10s)) << "B kept its older name";
    EXPECT_EQ(b.adopted.last().text, QStringLiteral("Renamed on A"));
    EXPECT_EQ(b.adopted.last().updatedAt, std::optional<QDateTime>(t));

    // A round of each: A's newer name stays, nothing comes back to A.
    EXPECT_EQ(test::wait(b.controller->runSyncCycle(), 30s), SyncCycleOutcome::ok);
    EXPECT_EQ(test::wait(a.controller->runSyncCycle(), 30s), SyncCycleOutcome::ok);
    EXPECT_TRUE(a.adopted.isEmpty()) << a.adopted.value(0).text.toStdString();

    // B renames later still; A's next round takes it.
    setLabel(b, QStringLiteral("Renamed on B"), t.addSecs(120));
    EXPECT_EQ(test::wait(b.controller->runSyncCycle(), 30s), SyncCycleOutcome::ok);
    EXPECT_EQ(test::wait(a.controller->runSyncCycle(), 30s), SyncCycleOutcome::ok);
    ASSERT_TRUE(test::waitUntil([&] { return !a.adopted.isEmpty(); }, 10s));
    EXPECT_EQ(a.adopted.last().text, QStringLiteral("Renamed on B"));
    a.controller->dispose();
    b.controller->dispose();
}

} // namespace
} // namespace zd::sync

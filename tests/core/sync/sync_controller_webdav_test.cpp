// The sync controller over a real Apache with mod_dav: two vault folders sync through it,
// the vault is recorded in the server's registry, and an edit on one reaches the other
// through the push debounce and the other's remote change probe.
#include "core/sync/cloud_registry.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_scheduler.h"
#include "core/sync/vault_sync_service.h"
#include "core/sync/webdav_client.h"
#include "support/apache_dav_server.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace zd::sync {
namespace {

using namespace std::chrono_literals;

void put(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray get(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Device {
    QString dir;
    AppSettings settings;
    SyncStatusService status;
    QHash<QString, QString> prefs;
    QStringList logs;
    std::unique_ptr<SyncController> controller;
};

class SyncControllerWebDavTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
    }
    void makeDevice(Device &d, const QString &name, bool hasIndex) {
        d.dir = m_tmp.path() + QLatin1Char('/') + name;
        QDir().mkpath(d.dir);
        if (hasIndex)
            put(d.dir + QStringLiteral("/index.json.enc"), "local index");
        put(d.dir + QStringLiteral("/.sync/active_vault_id"), "v1");
        VaultSyncConfig vc;
        vc.enabled = true;
        test::wait(vc.save(d.dir));
        d.settings.syncProvider = QStringLiteral("webdav");
        d.settings.webdavUrl = m_server.davUrl();
        d.settings.webdavUser = m_server.user();
        SyncControllerConfig c;
        c.getSettings = [&d] { return d.settings; };
        c.getVaultDir = [&d] { return std::optional<QString>(d.dir); };
        c.getVaultKey = [this] { return std::optional<crypto::SecretKey>(m_key); };
        c.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        c.onSyncLog = [&d](const QString &line) { d.logs.append(line); };
        c.onSyncError = [&d](const QString &line) { d.logs.append(QStringLiteral("ERROR ") + line); };
        c.readPreference = [&d](const QString &k) -> std::optional<QString> {
            if (!d.prefs.contains(k))
                return std::nullopt;
            return d.prefs.value(k);
        };
        c.writePreference = [&d](const QString &k, const QString &v) { d.prefs.insert(k, v); };
        const QString expectedKey = m_server.davUrl() + QLatin1Char('|') + m_server.user();
        const QString password = m_server.password();
        c.readPassword = [expectedKey, password](QString key) -> QCoro::Task<std::optional<QString>> {
            if (key != expectedKey)
                co_return std::nullopt;
            co_return password;
        };
        c.clock = &m_clock;
        c.status = &d.status;
        d.controller = std::make_unique<SyncController>(c);
    }
    static void settle(std::chrono::milliseconds ms) { test::wait(QCoro::sleepFor(ms), ms + 5s); }

    test::ApacheDavServer m_server;
    QTemporaryDir m_tmp;
    ManualClock m_clock;
    crypto::SecretKey m_key{QByteArray(32, '\x33')};
};

TEST_F(SyncControllerWebDavTest, AnEditReachesTheOtherDeviceThroughTheServer) {
    Device a, b;
    makeDevice(a, QStringLiteral("A"), true);
    makeDevice(b, QStringLiteral("B"), false);
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "sealed words");

    test::wait(a.controller->configureSyncForCurrentVault(), 60s);
    ASSERT_NE(a.controller->service(), nullptr) << a.logs.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(a.status.status().state, SyncState::synced) << a.status.status().errorText.toStdString();
    EXPECT_TRUE(a.controller->remoteProbeActive());
    // The vault folder sits below "QuenVaults" and the registry names the vault and device.
    EXPECT_TRUE(QFileInfo::exists(m_server.davRoot() + QStringLiteral("/QuenVaults/v1/notes/n1.json.enc")));
    {
        auto client = std::make_shared<WebDavClient>(m_server.davUrl() + QStringLiteral("QuenVaults/"),
                                                     m_server.password(), m_server.user());
        CloudRegistry registry(client);
        const std::optional<VaultMetadata> record = test::wait(registry.getVault(QStringLiteral("v1")), 30s);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->displayName, QStringLiteral("A"));
        EXPECT_EQ(record->lastSyncDeviceId, a.prefs.value(QStringLiteral("sync_device_id_v1")));
        client->close();
    }
    // The password reaches neither the log nor the activity file.
    const QString password = m_server.password();
    EXPECT_FALSE(a.logs.join(QLatin1Char('\n')).contains(password));
    EXPECT_FALSE(get(a.dir + QStringLiteral("/.sync/activity.json")).contains(password.toUtf8()));

    test::wait(b.controller->configureSyncForCurrentVault(), 60s);
    ASSERT_NE(b.controller->service(), nullptr) << b.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(get(b.dir + QStringLiteral("/notes/n1.json.enc")), QByteArray("sealed words"));
    // Both probes take their first sight of the server. Apache tags a file changed within
    // the last second with a weak version tag, which no conditional upload can match: the
    // edit comes after that second, as a person's next edit would.
    settle(1500ms);

    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "sealed words, edited");
    const int roundsA = a.controller->service()->roundsCompleted();
    a.controller->schedulePushSoon();
    m_clock.advance(1500);
    ASSERT_TRUE(test::waitUntil([&] { return a.controller->service()->roundsCompleted() > roundsA; }, 30s));
    ASSERT_TRUE(test::waitUntil([&] { return a.status.status().state == SyncState::synced; }, 30s))
        << int(a.status.status().state) << " " << a.status.status().errorText.toStdString() << "\n"
        << a.logs.join(QLatin1Char('\n')).toStdString();

    // B's probe sees the new index at its next tick and pulls the edit.
    EXPECT_FALSE(QDir(a.dir + QStringLiteral("/conflicts")).exists()) << "the edit was refused as a conflict";
    m_clock.advance(2000);
    ASSERT_TRUE(test::waitUntil(
        [&] { return get(b.dir + QStringLiteral("/notes/n1.json.enc")) == QByteArray("sealed words, edited"); }, 30s))
        << b.logs.join(QLatin1Char('\n')).toStdString();
    // A's probe took its own write as seen: no round of its own followed.
    const int roundsA2 = a.controller->service()->roundsCompleted();
    m_clock.advance(2000);
    settle(500ms);
    m_clock.advance(2000);
    settle(500ms);
    EXPECT_EQ(a.controller->service()->roundsCompleted(), roundsA2);
}

} // namespace
} // namespace zd::sync

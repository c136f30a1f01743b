// The vault's display name between two devices through a real Apache with mod_dav: the
// vault is renamed on the home page through the Vault Center, the server's registry takes
// the name with its time, the other device takes it when its sync starts; the other device's
// later rename comes back to the page, which stores and shows it; an older name never
// replaces a newer one.
#include "core/sync/cloud_registry.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_status.h"
#include "core/sync/vault_sync_service.h"
#include "core/sync/webdav_client.h"
#include "main/home/home_page_sync.h"
#include "main/home/home_page_maintenance.h"
#include "main/home/home_page.h"
#include "main/vault/vault_labels.h"
#include "support/apache_dav_server.h"
#include "support/qcoro_wait.h"
#include "support/two_vault_window.h"
#include "support/wait_until.h"
#include "utils/clock.h"
#include "views/maintenance/maintenance_center.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

QString fileText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

QLineEdit *visibleRenameField() {
    for (QWidget *top : QApplication::topLevelWidgets())
        for (auto *edit : top->findChildren<QLineEdit *>(QStringLiteral("renameVaultField")))
            if (edit->isVisible())
                return edit;
    return nullptr;
}

// The other device: its own vault folder and controller, with the label reads and writes
// the home page does.
struct OtherDevice {
    OtherDevice(const QString &dir, const AppSettings &settings) : folder(dir) {
        QDir().mkpath(folder + QStringLiteral("/.sync"));
        QFile index(folder + QStringLiteral("/index.json.enc"));
        if (index.open(QIODevice::WriteOnly))
            index.write("other index");
        index.close();
        sync::VaultSyncConfig config;
        config.enabled = true;
        test::wait(config.save(folder));
        QFile id(folder + QStringLiteral("/.sync/active_vault_id"));
        if (id.open(QIODevice::WriteOnly | QIODevice::Truncate))
            id.write("v1");
        id.close();
        sync::SyncControllerConfig c;
        c.getSettings = [settings] { return settings; };
        c.getVaultDir = [dir]() -> std::optional<QString> { return dir; };
        c.getVaultKey = [] { return std::optional<crypto::SecretKey>(crypto::SecretKey(QByteArray(32, '\x21'))); };
        c.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        c.readVaultLabelWithTime = [dir] {
            return sync::VaultLabel{VaultLabels::readVaultLabelSync(dir), VaultLabels::readVaultLabelMeta(dir)};
        };
        c.readPreference = [this](const QString &key) -> std::optional<QString> {
            return prefs.contains(key) ? std::optional<QString>(prefs.value(key)) : std::nullopt;
        };
        c.writePreference = [this](const QString &key, const QString &value) { prefs.insert(key, value); };
        c.status = &status;
        controller = std::make_unique<sync::SyncController>(std::move(c));
        controller->onCloudDisplayNamePulled = [dir](QString name, std::optional<QDateTime> time) -> QCoro::Task<void> {
            co_await VaultLabels::writeVaultLabel(dir, name);
            if (time)
                co_await VaultLabels::writeVaultLabelMeta(dir, *time);
        };
    }
    ~OtherDevice() { controller->dispose(); }
    // B's rename: its label files and the registry.
    void rename(const QString &name, const QDateTime &time) {
        test::wait(VaultLabels::writeVaultLabel(folder, name));
        test::wait(VaultLabels::writeVaultLabelMeta(folder, time));
        test::wait(controller->registerVaultInCloud(name, time, QStringLiteral("v1")), 30s);
    }

    QString folder;
    sync::SyncStatusService status;
    QHash<QString, QString> prefs;
    std::unique_ptr<sync::SyncController> controller;
};

class VaultLabelSync : public test::TwoVaultWindowTest {
protected:
    void SetUp() override {
        test::TwoVaultWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
    }
    void enableSync(const QString &vault) {
        sync::VaultSyncConfig config;
        config.enabled = true;
        test::wait(config.save(vault));
        QDir().mkpath(vault + QStringLiteral("/.sync"));
        QFile id(vault + QStringLiteral("/.sync/active_vault_id"));
        ASSERT_TRUE(id.open(QIODevice::WriteOnly | QIODevice::Truncate));
        id.write("v1");
    }
    AppSettings webdavSettings(AppSettings settings) const {
        settings.syncProvider = QStringLiteral("webdav");
        settings.webdavUrl = m_server.davUrl();
        settings.webdavUser = m_server.user();
        return settings;
    }
    std::optional<sync::VaultMetadata> registered() {
        auto client = std::make_shared<sync::WebDavClient>(m_server.davUrl() + QStringLiteral("QuenVaults/"),
                                                           m_server.password(), m_server.user());
        sync::CloudRegistry registry(client);
        const std::optional<sync::VaultMetadata> record = test::wait(registry.getVault(QStringLiteral("v1")), 30s);
        client->close();
        return record;
    }
    QString shownVaultName() {
        auto *label = m_page->findChild<QLabel *>(QStringLiteral("vaultName"));
        return label ? label->text() : QStringLiteral("<no label>");
    }
    // The page's sync starts again, as when the vault is opened anew: its registration and
    // name pull have run when this returns.
    void restartPageSync() {
        test::wait(state().vaultSync().stopAllSyncsImmediate(), 30s);
        test::wait(state().vaultSync().configureSyncForCurrentVault(), 30s); // deferred to after a frame
        test::wait(state().vaultSync().configureSyncForCurrentVault(), 60s);
        ASSERT_NE(state().vaultSync().syncController()->service(), nullptr);
    }

    // The page opens alpha on a clock the test moves, and syncs it through the server.
    void openPageOnManualClock() {
        m_window = new QMainWindow;
        m_page = new HomePage(AppSettings(), std::make_unique<PageHomePageHost>(), &m_clock);
        m_window->setCentralWidget(m_page);
        m_window->resize(900, 700);
        m_window->show();
        m_page->start();
        ASSERT_TRUE(test::unlockAtStartup(m_page, test::kPasswordA));
        ASSERT_TRUE(waitUntil([&] { return !m_page->state().bootstrapping(); }, 20s));
        ASSERT_EQ(m_page->body(), HomePage::Body::Vault);
    }

    test::ApacheDavServer m_server;
    ManualClock m_clock;
};

TEST_F(VaultLabelSync, ARenameTravelsBothWaysAndAnOlderNameNeverReplacesANewerOne) {
    m_keychain->failing = false;
    test::wait(sync::SyncKeychain::savePassword(m_server.davUrl() + QLatin1Char('|') + m_server.user(),
                                                m_server.password()));
    ASSERT_NO_FATAL_FAILURE(enableSync(m_vaultA));
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    state().setSettings(webdavSettings(state().settings()));
    test::wait(state().vaultSync().configureSyncForCurrentVault(), 60s);
    ASSERT_NE(state().vaultSync().syncController()->service(), nullptr);
    ASSERT_EQ(state().vaultSync().syncStatus().status().state, sync::SyncState::synced)
        << state().vaultSync().syncStatus().status().errorText.toStdString();
    const QString before = VaultLabels::readVaultLabelSync(m_vaultA);
    ASSERT_TRUE(registered().has_value());
    EXPECT_EQ(registered()->displayName, before);

    // Device A renames the vault in the Vault Center.
    state().maintenance().runOpenMaintenanceCenter();
    ASSERT_TRUE(waitUntil([&] { return state().maintenance().maintenanceCenter() != nullptr; }, 10s));
    // The centre is laid out before it takes a click; a rebuild (a section's late answer)
    // replaces its buttons, so the shown one is looked up each time.
    QToolButton *rename = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        rename = nullptr;
        for (QToolButton *b : state().maintenance().maintenanceCenter()->findChildren<QToolButton *>(QStringLiteral("mcRename")))
            if (b->isVisible() && b->height() > 0)
                rename = b;
        return rename != nullptr;
    }, 10s));
    QTest::qWait(50);
    for (QToolButton *b : state().maintenance().maintenanceCenter()->findChildren<QToolButton *>(QStringLiteral("mcRename")))
        if (b->isVisible())
            rename = b;
    QTest::mouseClick(rename, Qt::LeftButton);
    QLineEdit *field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = visibleRenameField()) != nullptr; }, 10s));
    EXPECT_EQ(field->text(), before);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  Work: Journal "));
    auto *ok = field->window()->findChild<QPushButton *>(QStringLiteral("renameVaultOk"));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return state().lastToast() == QStringLiteral("Renamed to \"Work: Journal\""); }, 20s))
        << state().lastToast().toStdString();
    EXPECT_EQ(fileText(VaultLabels::vaultLabelPath(m_vaultA)), QStringLiteral("Work Journal"));
    const std::optional<QDateTime> renamedAt = VaultLabels::readVaultLabelMeta(m_vaultA);
    ASSERT_TRUE(renamedAt.has_value());
    EXPECT_LT(qAbs(renamedAt->secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_EQ(shownVaultName(), QStringLiteral("Work Journal"));
    // The server's registry has the name and the same time.
    std::optional<sync::VaultMetadata> record = registered();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->displayName, QStringLiteral("Work Journal"));
    EXPECT_EQ(record->displayNameUpdatedAt, renamedAt);

    // Device B, never renamed there, takes the name when its sync starts.
    OtherDevice b(m_root.filePath(QStringLiteral("other-device")), webdavSettings(state().settings()));
    const QString other = b.folder;
    sync::SyncController &otherController = *b.controller;
    test::wait(otherController.configureSyncForCurrentVault(), 60s);
    ASSERT_NE(otherController.service(), nullptr) << b.status.status().errorText.toStdString();
    EXPECT_EQ(VaultLabels::readVaultLabelSync(other), QStringLiteral("Work Journal"));
    EXPECT_EQ(VaultLabels::readVaultLabelMeta(other), renamedAt);

    // B renames later; the page's next start of sync stores and shows B's name.
    const QDateTime later = renamedAt->addSecs(300);
    b.rename(QStringLiteral("Life Notes"), later);
    ASSERT_NO_FATAL_FAILURE(restartPageSync());
    EXPECT_EQ(fileText(VaultLabels::vaultLabelPath(m_vaultA)), QStringLiteral("Life Notes"));
    EXPECT_EQ(VaultLabels::readVaultLabelMeta(m_vaultA), std::optional<QDateTime>(later));
    EXPECT_TRUE(waitUntil([&] { return shownVaultName() == QStringLiteral("Life Notes"); }, 10s)) << shownVaultName().toStdString();

    // An older name offered by B changes neither the registry nor the page.
    test::wait(otherController.registerVaultInCloud(QStringLiteral("Stale"), renamedAt->addSecs(-3600), QStringLiteral("v1")),
               30s);
    record = registered();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->displayName, QStringLiteral("Life Notes"));
    ASSERT_NO_FATAL_FAILURE(restartPageSync());
    EXPECT_EQ(fileText(VaultLabels::vaultLabelPath(m_vaultA)), QStringLiteral("Life Notes"));
    EXPECT_EQ(shownVaultName(), QStringLiteral("Life Notes"));
}

// Both devices keep running: B's later rename reaches the page after one of its rounds, once
// a minute has passed since the page last read the registry.
TEST_F(VaultLabelSync, WhileBothRunAnotherDevicesRenameArrivesAfterARound) {
    m_keychain->failing = false;
    test::wait(sync::SyncKeychain::savePassword(m_server.davUrl() + QLatin1Char('|') + m_server.user(),
                                                m_server.password()));
    ASSERT_NO_FATAL_FAILURE(enableSync(m_vaultA));
    ASSERT_NO_FATAL_FAILURE(openPageOnManualClock());
    state().setSettings(webdavSettings(state().settings()));
    test::wait(state().vaultSync().configureSyncForCurrentVault(), 60s);
    ASSERT_NE(state().vaultSync().syncController()->service(), nullptr);
    const QString before = VaultLabels::readVaultLabelSync(m_vaultA);

    OtherDevice b(m_root.filePath(QStringLiteral("other-device")), webdavSettings(state().settings()));
    test::wait(b.controller->configureSyncForCurrentVault(), 60s);
    ASSERT_NE(b.controller->service(), nullptr) << b.status.status().errorText.toStdString();
    const QDateTime renamedAt = QDateTime::currentDateTimeUtc().addSecs(10);
    b.rename(QStringLiteral("Travel Log"), renamedAt);

    // Within the minute the page does not ask the registry again.
    EXPECT_EQ(test::wait(state().vaultSync().syncController()->runSyncCycle(), 30s), sync::SyncCycleOutcome::ok);
    test::wait(QCoro::sleepFor(300ms));
    EXPECT_EQ(VaultLabels::readVaultLabelSync(m_vaultA), before);

    m_clock.advance(61'000);
    EXPECT_EQ(test::wait(state().vaultSync().syncController()->runSyncCycle(), 30s), sync::SyncCycleOutcome::ok);
    EXPECT_TRUE(waitUntil([&] { return VaultLabels::readVaultLabelSync(m_vaultA) == QStringLiteral("Travel Log"); }, 10s))
        << VaultLabels::readVaultLabelSync(m_vaultA).toStdString();
    EXPECT_EQ(VaultLabels::readVaultLabelMeta(m_vaultA), std::optional<QDateTime>(renamedAt));
    EXPECT_TRUE(waitUntil([&] { return shownVaultName() == QStringLiteral("Travel Log"); }, 10s))
        << shownVaultName().toStdString();
}

} // namespace
